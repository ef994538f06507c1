#include "engine/values/ZIXTypes.h"

// Rows and columns: IS, S, SIRW, XIRW, RW, U, X. Symmetric; an exclusive
// lock shares with nothing.
const bool LocksCompatible[ZIXLockTypeCount][ZIXLockTypeCount] = {
    {true, true, true, true, true, true, false},
    {true, true, true, true, false, true, false},
    {true, true, true, false, true, true, false},
    {true, true, false, false, false, true, false},
    {true, false, true, false, false, true, false},
    {true, true, true, true, true, true, false},
    {false, false, false, false, false, false, false},
};
