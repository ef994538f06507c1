/*
 * Checks the date mask formatter in both directions: how a mask string is split into reserved-word
 * and literal tokens, how ToDate reads text through those tokens into a TDateTime, and how
 * ToString writes a value back out. Most tests are tables that build a fresh TDateFormater for
 * each mask. A few reuse one formatter for several inputs, which shows that reading text leaves
 * its tokens as they were. The last tests cover the longest output length, the result type a mask
 * implies, and the calendar helpers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/expr/ZIXDateFormat.h"
#include "platform/os/DateText.h"
#include "platform/os/Exceptions.h"
#include "platform/os/Text.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

// One mask and the tokens it must split into, in order.
struct MaskTokens {
  std::u16string Mask;
  std::vector<TDateFormatToken> Tokens;
};

// Sizes are compared first so the loop index stays in range for both lists. Only type and text are
// compared, position by position, so order matters.
bool SameTokens(const std::vector<TDateFormatToken>& a, const std::vector<TDateFormatToken>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].TokenType != b[i].TokenType || a[i].Text != b[i].Text) return false;
  return true;
}

// Words are matched longest first, so MONTH is one token and HH24 is not split into HH and text.
// Double- or single-quoted text becomes a dfText token without its quotes. In 'it''s' the two
// quoted pieces become separate tokens and no quote character is kept. '' gives one empty text
// token. An unclosed single quote takes the rest of the mask, double quote included. An empty mask
// gives no tokens.
TEST(DateFormatTest, MasksSplitIntoLongestWordsAndText) {
  const MaskTokens cases[] = {
      {u"YYYY-MM-DD", {{dfYYYY, u"YYYY"}, {dfText, u"-"}, {dfMM, u"MM"}, {dfText, u"-"}, {dfDD, u"DD"}}},
      {u"dd.mm.yyyy", {{dfDD, u"dd"}, {dfText, u"."}, {dfMM, u"mm"}, {dfText, u"."}, {dfYYYY, u"yyyy"}}},
      {u"MONTH", {{dfMONTH, u"MONTH"}}},
      {u"MON", {{dfMON, u"MON"}}},
      {u"HH24:NN", {{dfHH24, u"HH24"}, {dfText, u":"}, {dfNN, u"NN"}}},
      {u"\"Day\" DD", {{dfText, u"Day"}, {dfText, u" "}, {dfDD, u"DD"}}},
      {u"DDD DAY AMPM", {{dfDDD, u"DDD"}, {dfText, u" "}, {dfDAY, u"DAY"}, {dfText, u" "}, {dfAMPM, u"AMPM"}}},
      {u"'it''s'", {{dfText, u"it"}, {dfText, u"s"}}},
      {u"''", {{dfText, u""}}},
      {u"x'a\"b", {{dfText, u"x"}, {dfText, u"a\"b"}}},
      {u"", {}},
  };
  for (const MaskTokens& c : cases)
    EXPECT_TRUE(SameTokens(TDateFormater(c.Mask).Tokens(), c.Tokens)) << WideToUtf8(c.Mask);
}

// Tokens are numbered from 1, and each line ends in CR LF.
TEST(DateFormatTest, DebugListNamesEachToken) {
  EXPECT_EQ(TDateFormater(u"yyyy/'Q'").DebugGetTotenList(),
            u"1 <dfYYYY> = 'yyyy'\r\n2 <dfText> = '/'\r\n3 <dfText> = 'Q'\r\n");
}

struct ReadCase {
  std::u16string Mask;
  std::u16string Text;
  TDateTime Expected;
};

// Two-digit years 29 and 30 read as 2029 and 1930, so the century switch lies between them.
// Single-letter D and M also accept a leading zero. With DY DW RM the text's day-of-year, weekday
// and roman month are consumed, but the date comes from DD-MM-YYYY. XI (November) does not stop
// the result being 1 February.
TEST(DateFormatTest, TextIsReadByTheMask) {
  const ReadCase cases[] = {
      {u"DD/MM/YY", u"05/03/29", EncodeDate(2029, 3, 5)},
      {u"DD/MM/YY", u"05/03/30", EncodeDate(1930, 3, 5)},
      {u"D/M/YYYY", u"5/3/2010", EncodeDate(2010, 3, 5)},
      {u"D/M/YYYY", u"05/03/2010", EncodeDate(2010, 3, 5)},
      {u"HH24:NN", u"13:45", EncodeTime(13, 45, 0, 0)},
      {u"HH:NN AMPM", u"01:30 PM", EncodeTime(13, 30, 0, 0)},
      {u"HH:NN AMPM", u"01:30 am", EncodeTime(1, 30, 0, 0)},
      {u"H:NN", u"7:05", EncodeTime(7, 5, 0, 0)},
      {u"YYYY-MM", u"2010-03", 0},
      {u"YYYY-MM-DD HH24:NN:SS", u"2010-05-01 13:45:07", EncodeDateTime(2010, 5, 1, 13, 45, 7, 0)},
      {u"YEAR.M.D H24.N.S", u"1999.12.31 23.5.9", EncodeDateTime(1999, 12, 31, 23, 5, 9, 0)},
      {u"DY DW RM DD-MM-YYYY", u"032 5 XI 01-02-2010", EncodeDate(2010, 2, 1)},
  };
  for (const ReadCase& c : cases)
    EXPECT_EQ(TDateFormater(c.Mask).ToDate(c.Text), c.Expected) << WideToUtf8(c.Mask) << " " << WideToUtf8(c.Text);
}

// 12 AM is midnight and 12 PM noon; the AM/PM word counts wherever it
// stands in the mask.
TEST(DateFormatTest, TwelveHourClockReadsMidnightAndNoon) {
  // One formatter reads all three times. 12 AM gives hour 0, 12 PM gives 12, 11 PM gives 23.
  TDateFormater mask(u"HH:NN AMPM");
  EXPECT_EQ(mask.ToDate(u"12:10 AM"), EncodeTime(0, 10, 0, 0));
  EXPECT_EQ(mask.ToDate(u"12:10 PM"), EncodeTime(12, 10, 0, 0));
  EXPECT_EQ(mask.ToDate(u"11:59 PM"), EncodeTime(23, 59, 0, 0));
  EXPECT_EQ(TDateFormater(u"AMPM H12:NN").ToDate(u"PM 3:00"), EncodeTime(15, 0, 0, 0));
}

// Quarter q gives month 3q−2, so 3 gives July and 4 gives October. The day still comes from DD,
// and quarters 0 and 5 raise EConvertError.
TEST(DateFormatTest, QuarterGivesItsFirstMonth) {
  TDateFormater mask(u"YYYY Q DD");
  EXPECT_EQ(mask.ToDate(u"2010 1 05"), EncodeDate(2010, 1, 5));
  EXPECT_EQ(mask.ToDate(u"2010 3 05"), EncodeDate(2010, 7, 5));
  EXPECT_EQ(mask.ToDate(u"2010 4 31"), EncodeDate(2010, 10, 31));
  EXPECT_THROW(mask.ToDate(u"2010 5 05"), EConvertError);
  EXPECT_THROW(mask.ToDate(u"2010 0 05"), EConvertError);
}

// Full and short month names are matched regardless of case ("nov"). The weekday names given agree
// with their dates here.
TEST(DateFormatTest, MonthAndDayNamesAreRead) {
  EXPECT_EQ(TDateFormater(u"DD MONTH YYYY").ToDate(u"05 September 2010"), EncodeDate(2010, 9, 5));
  EXPECT_EQ(TDateFormater(u"DD-MON-YYYY").ToDate(u"05-nov-2010"), EncodeDate(2010, 11, 5));
  EXPECT_EQ(TDateFormater(u"DAY, DD/MM/YYYY").ToDate(u"Wednesday, 03/03/2010"), EncodeDate(2010, 3, 3));
  EXPECT_EQ(TDateFormater(u"DDD DD/MM/YYYY").ToDate(u"Fri 05/03/2010"), EncodeDate(2010, 3, 5));
  EXPECT_THROW(TDateFormater(u"DD MONTH YYYY").ToDate(u"05 Brumaire 2010"), EConvertError);
}

TEST(DateFormatTest, BadTextRaisesConversionErrors) {
  // An unknown AM/PM word is reported with native error 30129. The other cases cover a letter in
  // the year, 30 February, hour 24, text shorter than the mask, and a leading minus.
  EXPECT_EQ(NativeErrorOf([] { TDateFormater(u"HH:NN AMPM").ToDate(u"01:30 XM"); }), 30129);
  EXPECT_THROW(TDateFormater(u"YYYY-MM-DD").ToDate(u"20x0-01-01"), EConvertError);
  EXPECT_THROW(TDateFormater(u"YYYY-MM-DD").ToDate(u"2010-02-30"), EConvertError);
  EXPECT_THROW(TDateFormater(u"HH24:NN").ToDate(u"24:00"), EConvertError);
  EXPECT_THROW(TDateFormater(u"YYYY-MM-DD").ToDate(u"2010-01"), EConvertError);
  EXPECT_THROW(TDateFormater(u"YYYY-MM-DD").ToDate(u"-001-01-01"), EConvertError);
}

struct WriteCase {
  std::u16string Mask;
  TDateTime Value;
  std::u16string Expected;
};

TEST(DateFormatTest, ValuesAreFormattedByTheMask) {
  // Single-letter words drop leading zeros (YY/M/D gives 10/3/5). DY for 1 February gives 31+1 =
  // 32 without padding. DW gives 5 for this Friday. HH with AMPM writes noon as 12 PM and midnight
  // as 12 AM.
  const TDateTime sample = EncodeDateTime(2010, 3, 5, 13, 4, 9, 0);  // a Friday
  const WriteCase cases[] = {
      {u"YYYY-MM-DD HH24:NN:SS", sample, u"2010-03-05 13:04:09"},
      {u"YY/M/D H24.N.S", sample, u"10/3/5 13.4.9"},
      {u"YEAR Q", sample, u"2010 1"},
      {u"DD MONTH YYYY", sample, u"05 March 2010"},
      {u"DDD DAY MON", sample, u"Fri Friday Mar"},
      {u"RM", EncodeDate(2010, 11, 20), u"XI"},
      {u"DY", EncodeDate(2010, 2, 1), u"32"},
      {u"DW", sample, u"5"},
      {u"HH12:NN AMPM", EncodeTime(12, 15, 0, 0), u"12:15 PM"},
      {u"HH:NN AMPM", EncodeTime(0, 15, 0, 0), u"12:15 AM"},
      {u"H:NN AMPM", sample, u"1:04 PM"},
      {u"H12 AMPM", EncodeTime(11, 0, 0, 0), u"11 AM"},
      {u"'at' HH24\"h\"", sample, u"at 13h"},
  };
  for (const WriteCase& c : cases)
    EXPECT_EQ(TDateFormater(c.Mask).ToString(c.Value), c.Expected) << WideToUtf8(c.Mask);
}

TEST(DateFormatTest, FormattingAndReadingRoundTripOnTheTwelveHourClock) {
  TDateFormater mask(u"DD MON YYYY HH:NN:SS AMPM");
  // Every hour is covered, including the 0 and 12 edges of the twelve-hour clock, on a leap day.
  for (int32_t hour = 0; hour < 24; ++hour) {
    TDateTime value = EncodeDateTime(2024, 2, 29, uint16_t(hour), 30, 15, 0);
    EXPECT_EQ(mask.ToDate(mask.ToString(value)), value) << hour;
  }
}

TEST(DateFormatTest, LongestTextAndResultType) {
  // The sum is 2+1+9+1+4 = 17, so MONTH counts 9 letters, as in "September". In the second mask
  // the widths add up as DAY 12, DDD 3, DY 3, RM 4, HH24 2, AMPM 2, and quoted text its own
  // length.
  EXPECT_EQ(TDateFormater(u"DD MONTH YYYY").GetStringMaxSize(), 17);
  EXPECT_EQ(TDateFormater(u"Q DAY DDD DY RM HH24 AMPM 'ab'").GetStringMaxSize(),
            1 + 1 + 12 + 1 + 3 + 1 + 3 + 1 + 4 + 1 + 2 + 1 + 2 + 1 + 2);
  // Time-only words give aftTime and date-only words give aftDate. Both kinds, or only literal
  // text, give aftDateTime.
  EXPECT_EQ(TDateFormater(u"HH24:NN").GetDataType(), aftTime);
  EXPECT_EQ(TDateFormater(u"YYYY").GetDataType(), aftDate);
  EXPECT_EQ(TDateFormater(u"YYYY HH24").GetDataType(), aftDateTime);
  EXPECT_EQ(TDateFormater(u"\"x\"").GetDataType(), aftDateTime);
}

TEST(DateFormatTest, CalendarPartsOfADateTime) {
  const TDateTime value = EncodeDateTime(2010, 3, 5, 13, 4, 9, 0);
  EXPECT_EQ(YearOf(value), 2010);
  EXPECT_EQ(MonthOf(value), 3);
  EXPECT_EQ(HourOf(value), 13);
  EXPECT_EQ(HourOfTheDay(value), 13);
  EXPECT_EQ(StartOfTheYear(value), EncodeDate(2010, 1, 1));
  // March 5 in the non-leap year 2010 is day 31+28+5 = 64.
  EXPECT_EQ(DayOfTheYear(value), 31 + 28 + 5);
  // Weekdays run Monday 1 to Sunday 7: 10 March 2024 is a Sunday.
  EXPECT_EQ(DayOfTheWeek(value), 5);
  EXPECT_EQ(DayOfTheWeek(EncodeDate(1, 1, 1)), 1);
  EXPECT_EQ(DayOfTheWeek(EncodeDate(2024, 3, 10)), 7);
  // Word lookup ignores case, and an unknown word comes back as dfText.
  EXPECT_EQ(TDateFormater::GetReservedWord(u"hH24"), dfHH24);
  EXPECT_EQ(TDateFormater::GetReservedWord(u"HH25"), dfText);
}

}  // namespace
