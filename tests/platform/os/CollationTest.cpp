// The primary rank tables of ASCII characters and Arabic-block letters that
// the build works out are the collator's own: the tables a process takes
// from the build equal the ones it would work out itself with the ICU it
// runs, and they rank what they must (letters and digits, a letter's two
// cases alike, the Persian alphabet's common letters) in the collator's
// order and nothing that the collator weighs otherwise.
#include <gtest/gtest.h>

#include <unicode/ucol.h>

#include <functional>
#include <string_view>
#include <vector>

#include "platform/os/Collation.h"

TEST(Collation, TheBuiltRankTablesAreTheCollatorsOwn) {
  const TPrimaryRanks workedOut = WorkOutPrimaryRanks();
  // The build's ICU is the one the tests run with, unless the library was
  // changed under a built tree: then a process works the table out, as
  // the rest of this test does.
  if (RunningIcuVersion() != BuiltPrimaryRanksIcuVersion)
    GTEST_SKIP() << "built with ICU " << BuiltPrimaryRanksIcuVersion << ", running " << RunningIcuVersion();
  for (size_t at = 0; at < workedOut.Ascii.size(); ++at)
    EXPECT_EQ(int(BuiltPrimaryRanks.Ascii[at]), int(workedOut.Ascii[at])) << "character " << at;
  for (size_t at = 0; at < workedOut.Arabic.size(); ++at)
    EXPECT_EQ(int(BuiltPrimaryRanks.Arabic[at]), int(workedOut.Arabic[at])) << "character " << at + ArabicBlockStart;
}

// Every pair of ranked characters of one table is in the collator's order
// at primary strength.
void ExpectCollatorsOrder(const UCollator* collator, const std::vector<char16_t>& ranked,
                          const std::function<uint8_t(char16_t)>& rankOf) {
  for (char16_t a : ranked)
    for (char16_t b : ranked) {
      const UCollationResult order = ucol_strcoll(collator, &a, 1, &b, 1);
      const UCollationResult byRank =
          rankOf(a) < rankOf(b) ? UCOL_LESS : rankOf(a) > rankOf(b) ? UCOL_GREATER : UCOL_EQUAL;
      ASSERT_EQ(order, byRank) << int(a) << " " << int(b);
    }
}

TEST(Collation, RanksFollowTheCollatorsPrimaryOrder) {
  const TPrimaryRanks ranks = WorkOutPrimaryRanks();
  const TCollatorPtr primary = OpenPersianCollator(UCOL_PRIMARY);
  for (char16_t c : std::u16string_view(u"azAZ09")) EXPECT_NE(ranks.Ascii[c], 0) << char(c);
  EXPECT_EQ(ranks.Ascii['a'], ranks.Ascii['A']);
  for (size_t at = 128; at < ranks.Ascii.size(); ++at) EXPECT_EQ(ranks.Ascii[at], 0);
  auto arabicRank = [&](char16_t c) { return ranks.Arabic[size_t(c - ArabicBlockStart)]; };
  // The Persian alphabet's letters but alef with madda (which decomposes).
  for (char16_t c : std::u16string_view(u"ابپتثجچحخدذرزژسشصضطظعغفقکگلمنوهی")) EXPECT_NE(arabicRank(c), 0) << std::hex << int(c);
  // Marks, the tatweel and letters that decompose stand beside others.
  for (char16_t c : std::u16string_view(u"\u064E\u0650\u0651\u0670\u0640\u0622\u0623\u06C0"))
    EXPECT_EQ(arabicRank(c), 0) << int(c);
  std::vector<char16_t> ascii, arabic;
  for (char16_t c = 1; c < 128; ++c)
    if (ranks.Ascii[c] != 0) ascii.push_back(c);
  for (char16_t c = ArabicBlockStart; c < ArabicBlockStart + 0x100; ++c)
    if (arabicRank(c) != 0) arabic.push_back(c);
  ExpectCollatorsOrder(primary.get(), ascii, [&](char16_t c) { return ranks.Ascii[c]; });
  ExpectCollatorsOrder(primary.get(), arabic, arabicRank);
}
