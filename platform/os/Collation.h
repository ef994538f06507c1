// Collation: the one collation text is compared by, opened, and the rank
// table of ASCII characters at its primary strength that lets the
// comparison of index keys leave the collator out for such text.
//
// Working the table out asks the collator for its whole table of
// contractions and expansions: tens of millions of instructions, more
// than the rest of a short process. So the build works it out once, with
// the ICU it builds with, and stamps it with that ICU's version; a process
// whose ICU is that version takes the build's table as it is, and one
// whose ICU differs works the table out itself. Both come from
// WorkOutPrimaryAsciiRanks, and a test holds the build's table to it.
#pragma once

#include <unicode/ucol.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

struct TCollatorCloser {
  void operator()(UCollator* collator) const { ucol_close(collator); }
};
using TCollatorPtr = std::unique_ptr<UCollator, TCollatorCloser>;

// The Persian collation at the given strength; raises Exception when ICU
// has none.
TCollatorPtr OpenPersianCollator(UColAttributeValue strength);

// The rank at primary strength of each ASCII character that the collation
// gives exactly one primary weight of its own and that takes part in no
// contraction, expansion or numeric ordering (letters and digits under
// this tailoring); 0 for every other. Texts of ranked characters compare
// at primary strength as their ranks compare, character by character, the
// shorter first where one begins the other. The table covers every byte,
// so that an 8-bit character needs no bound check (the upper half is
// never ranked).
using TAsciiRanks = std::array<uint8_t, 256>;

// The table, each rank the collator's own answer.
TAsciiRanks WorkOutPrimaryAsciiRanks();

// The version of the ICU this process runs with, as "72.1".
std::string RunningIcuVersion();

// The table as the build worked it out, and the version of the ICU it came
// from (a file the build writes).
extern const TAsciiRanks BuiltPrimaryAsciiRanks;
extern const char BuiltPrimaryAsciiRanksIcuVersion[];
