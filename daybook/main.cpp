// Daybook: the program.
#include <QCoreApplication>
#include <memory>

#include "daybook/Daybook.h"
#include "platform/os/Paths.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/FontSubstitutes.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Net.h"
#include "platform/ui/Shell.h"
#include "platform/ui/StartupEntry.h"
#include "programs/EngineFaces.h"

int main(int argc, char** argv) {
  // Declared first so that it outlives the windows the application owns.
  std::unique_ptr<TDM> dm;
  TApplication application(argc, argv);
  InstallFontSubstitutes();
  TQtDialogs dialogs;
  // The engine's faces are bound to the application and to the dialogs.
  TEngineFaces faces(application, dialogs);
  TXdgStartupEntry startupEntry;
  TDesktopShell shell;
  TQtNet net;
  TDaybookServices services;
  // The services hold pointers to these locals, which stay alive until main returns after Run.
  services.StartupEntry = &startupEntry;
  services.Shell = &shell;
  services.Net = &net;
  services.ExecutablePath = QCoreApplication::applicationFilePath().toStdU16String();
  // If the start fails, the program exits with 1 and never enters the event loop.
  if (!CreateDaybook(application, dm, ExecutableFolder(), dialogs, services)) return 1;
  // Run returns only when the application ends.
  application.Run();
  return 0;
}
