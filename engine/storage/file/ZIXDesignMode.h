// The engine's process-wide design-mode flag.
//
// An engine component made inside a visual designer sets it. While it is
// set the database file is open only for the length of each operation, so
// that no handle and no byte lock outlives one (ZIXDiskEngine.h), and a few
// checks that only matter to a running program are skipped. It is off at
// start and the programs never set it.
#pragma once

bool IsDesignMode();
void SetDesignMode(bool designMode);
