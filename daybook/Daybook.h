// Daybook's start: the data module, then the windows in their order.
//
// The data module comes first and runs its creation handler; the windows
// follow, each creation handler run as its window is made, the first the
// application's main form. A data module that could not open the calendar
// database (the engine has shown its message) ends the program before any
// window is made. Each step is recorded through the services' recorder.
#pragma once

#include <memory>
#include <string>

#include "daybook/uDM.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"

// Makes the data module into dm and the windows for the program folder
// (ending in a slash). dm is the caller's so that it outlives the windows
// the application owns. False, with the application terminated, when the
// data module failed.
bool CreateDaybook(TApplication& application, std::unique_ptr<TDM>& dm, const std::string& folder,
                   TDialogs& dialogs, const TDaybookServices& services);
