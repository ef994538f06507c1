/*
 * Makes the main window first and, only when it opened, the settings and search windows that take
 * it, then hands those two back to it for its buttons.
 */
#include "versebook/Versebook.h"

TVersebookWindows CreateVersebookWindows(TApplication& application, const std::string& folder, TDialogs& dialogs) {
  TVersebookWindows windows;
  windows.Main = application.CreateForm<TfMain>(folder, dialogs);
  if (windows.Main == nullptr) return windows;
  if (windows.Main->CreateFailed()) {
    application.Terminate();
    return windows;
  }
  windows.Font = application.CreateForm<TfFont>(*windows.Main, dialogs);
  windows.Search = application.CreateForm<TfSearch>(*windows.Main);
  windows.Main->SetWindows(windows.Font, windows.Search);
  return windows;
}
