// Versebook's start: the windows in their order, and the program's run.
//
// The main window comes first, then the settings window and the search
// window, all right to left with the font substitutes and the engine's
// faces installed by the caller. A main window that could not open its
// database (the error already shown) ends the program before any window
// is shown.
#pragma once

#include <string>

#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "versebook/uFont.h"
#include "versebook/uMain.h"
#include "versebook/uSearch.h"

struct TVersebookWindows {
  TfMain* Main = nullptr;
  TfFont* Font = nullptr;
  TfSearch* Search = nullptr;
};

// Creates the three windows for the program folder (ending in a slash);
// after a failed start the application is terminated and only Main is set.
TVersebookWindows CreateVersebookWindows(TApplication& application, const std::string& folder, TDialogs& dialogs);
