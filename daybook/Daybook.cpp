#include "daybook/Daybook.h"

#include "platform/db/Application.h"

bool CreateDaybook(TApplication& application, std::unique_ptr<TDM>& dm, const std::string& folder,
                   const TDaybookServices& services) {
  if (services.Record) services.Record("DM");
  dm = std::make_unique<TDM>(folder, services);
  try {
    dm->DataModuleCreate();
  } catch (...) {
    HandleCurrentException(nullptr);
    application.Terminate();
    return false;
  }
  return true;
}
