// Collation: the one collation text is compared by, opened, and the rank
// tables of ASCII characters and Arabic-block letters at its primary
// strength that let the comparison of index keys leave the collator out
// for such text.
//
// Working the tables out asks the collator for its whole table of
// contractions and expansions: tens of millions of instructions, more
// than the rest of a short process. So the build works them out once,
// with the ICU it builds with, and stamps them with that ICU's version; a
// process whose ICU is that version takes the build's tables as they are,
// and one whose ICU differs works them out itself. Both come from
// WorkOutPrimaryRanks, and a test holds the build's tables to it.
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

// The rank at primary strength of each letter of the Arabic block (U+0600
// to U+06FF, the Persian alphabet among them), from U+0600 on: a letter
// is ranked when it has exactly one primary weight, takes part in no
// expansion and in no contraction of letters of the block alone, and has
// no decomposition and no combining class, so that a text of such letters
// alone is already in the collator's normal form; 0 for every other. Texts
// of ranked letters alone compare at primary strength as their ranks
// compare, the shorter first where one begins the other. (A mark or a
// character of another block beside a letter may combine with it, so such
// ranks say nothing about texts that hold one.)
using TArabicRanks = std::array<uint8_t, 256>;
constexpr char16_t ArabicBlockStart = u'\u0600';

struct TPrimaryRanks {
  TAsciiRanks Ascii;
  TArabicRanks Arabic;
};

// The tables, each rank the collator's own answer.
TPrimaryRanks WorkOutPrimaryRanks();

// The version of the ICU this process runs with, as "72.1".
std::string RunningIcuVersion();

// The tables as the build worked them out, and the version of the ICU they
// came from (a file the build writes).
extern const TPrimaryRanks BuiltPrimaryRanks;
extern const char BuiltPrimaryRanksIcuVersion[];
