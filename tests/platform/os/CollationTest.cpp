// The primary rank table of ASCII characters that the build works out is
// the collator's own: the table a process takes from the build equals the
// one it would work out itself with the ICU it runs, and it ranks what it
// must (letters and digits, a letter's two cases alike) and nothing that
// the collator weighs otherwise.
#include <gtest/gtest.h>

#include <unicode/ucol.h>

#include "platform/os/Collation.h"

TEST(Collation, TheBuiltRankTableIsTheCollatorsOwn) {
  const TAsciiRanks workedOut = WorkOutPrimaryAsciiRanks();
  // The build's ICU is the one the tests run with, unless the library was
  // changed under a built tree: then a process works the table out, as
  // the rest of this test does.
  if (RunningIcuVersion() != BuiltPrimaryAsciiRanksIcuVersion)
    GTEST_SKIP() << "built with ICU " << BuiltPrimaryAsciiRanksIcuVersion << ", running " << RunningIcuVersion();
  for (size_t at = 0; at < workedOut.size(); ++at)
    EXPECT_EQ(int(BuiltPrimaryAsciiRanks[at]), int(workedOut[at])) << "character " << at;
}

TEST(Collation, RanksFollowTheCollatorsPrimaryOrder) {
  const TAsciiRanks ranks = WorkOutPrimaryAsciiRanks();
  const TCollatorPtr primary = OpenPersianCollator(UCOL_PRIMARY);
  for (char16_t c : std::u16string_view(u"azAZ09")) EXPECT_NE(ranks[c], 0) << char(c);
  EXPECT_EQ(ranks['a'], ranks['A']);
  for (size_t at = 128; at < ranks.size(); ++at) EXPECT_EQ(ranks[at], 0);
  for (char16_t a = 1; a < 128; ++a)
    for (char16_t b = 1; b < 128; ++b) {
      if (ranks[a] == 0 || ranks[b] == 0) continue;
      const UCollationResult order = ucol_strcoll(primary.get(), &a, 1, &b, 1);
      const UCollationResult byRank = ranks[a] < ranks[b] ? UCOL_LESS : ranks[a] > ranks[b] ? UCOL_GREATER : UCOL_EQUAL;
      ASSERT_EQ(order, byRank) << int(a) << " " << int(b);
    }
}
