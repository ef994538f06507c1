// Versebook: the program.
#include "platform/os/Paths.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/FontSubstitutes.h"
#include "platform/ui/Forms.h"
#include "programs/EngineFaces.h"
#include "versebook/Versebook.h"

int main(int argc, char** argv) {
  TApplication application(argc, argv);
  InstallFontSubstitutes();
  TQtDialogs dialogs;
  TEngineFaces faces(application, dialogs);
  // The returned pointers are dropped here; after a failed start CreateVersebookWindows has
  // already called Terminate before Run is reached.
  CreateVersebookWindows(application, ExecutableFolder(), dialogs);
  application.Run();
  return 0;
}
