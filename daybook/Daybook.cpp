#include "daybook/Daybook.h"

#include "daybook/uCalendar.h"
#include "daybook/uMain.h"
#include "daybook/uPlayer.h"
#include "daybook/uPray.h"
#include "daybook/uPreview.h"
#include "daybook/uView.h"
#include "platform/db/Application.h"

namespace udaybook {

// The desktop's shell, for a start that names none.
TShell& DesktopShell() {
  static TDesktopShell shell;
  return shell;
}

std::unique_ptr<TMediaPlayer> MakeMediaPlayer(const TDaybookServices& services) {
  if (services.MakeMediaPlayer) return services.MakeMediaPlayer();
  return std::make_unique<TQtMediaPlayer>();
}

}  // namespace udaybook

bool CreateDaybook(TApplication& application, std::unique_ptr<TDM>& dm, const std::string& folder,
                   TDialogs& dialogs, const TDaybookServices& services) {
  if (services.Record) services.Record("DM");
  dm = std::make_unique<TDM>(folder, services);
  try {
    dm->DataModuleCreate();
  } catch (...) {
    HandleCurrentException(nullptr);
    application.Terminate();
    return false;
  }
  if (services.Record) services.Record("fMain");
  TfMain* main = application.CreateForm<TfMain>(application, *dm, dialogs, services.Record);
  if (main == nullptr) return false;
  if (services.Record) services.Record("fCalendar");
  main->SetCalendar(application.CreateForm<TfCalendar>(*dm, main->ShownDate, services.Record));
  if (services.Record) services.Record("fView");
  TShell& shell = services.Shell != nullptr ? *services.Shell : udaybook::DesktopShell();
  TfView* view = application.CreateForm<TfView>(main->RVStyle1, dialogs, shell, folder);
  main->SetView(view);
  if (services.Record) services.Record("PreviewForm");
  application.CreateForm<TPreviewForm>(dialogs);
  if (services.Record) services.Record("fPray");
  application.CreateForm<TfPray>(udaybook::MakeMediaPlayer(services));
  if (services.Record) services.Record("fPlayer");
  view->SetPlayer(application.CreateForm<TfPlayer>(udaybook::MakeMediaPlayer(services)));
  return true;
}
