// Date format masks of the SQL functions TODATE and TOSTRING.
//
// A mask such as 'YYYY-MM-DD HH24:NN:SS' or 'DD MON YYYY' is parsed once
// into a list of tokens: format words (matched ignoring case, the longest
// word first, so MONTH wins over MON and MM) and literal text (anything
// else, and everything inside single or double quotes). TDateFormater then
// formats day-count date-times with it, reads text back into them, and tells
// the longest text and the SQL type the mask produces. Month and day names
// come from the platform's default format settings.
//
// The 12-hour words follow the clock: 12 AM is midnight and 12 PM noon,
// both ways. A quarter read from text gives the quarter's first month; month
// and day names are read by the names they stand for.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/values/ZIXTypes.h"
#include "platform/os/DateTime.h"

enum TDateFormatType : uint8_t {
  dfYYYY,   // year, four digits
  dfYY,     // year, two digits
  dfYEAR,   // year, four digits
  dfQ,      // quarter
  dfMONTH,  // long month name
  dfMON,    // short month name
  dfMM,     // month, two digits
  dfM,      // month
  dfRM,     // month in Roman numerals
  dfDDD,    // short day name
  dfDD,     // day of the month, two digits
  dfDAY,    // long day name
  dfDY,     // day of the year
  dfDW,     // day of the week, 1 for Monday
  dfD,      // day of the month
  dfHH12,   // hour on the 12-hour clock, two digits
  dfHH24,   // hour 0 to 23, two digits
  dfHH,     // hour on the 12-hour clock, two digits
  dfH12,    // hour on the 12-hour clock
  dfH24,    // hour 0 to 23
  dfH,      // hour on the 12-hour clock
  dfNN,     // minutes, two digits
  dfN,      // minutes
  dfSS,     // seconds, two digits
  dfS,      // seconds
  dfAMPM,   // AM or PM
  dfText,   // literal text
};

// The format words, indexed by their type, upper case.
constexpr int DateFormatWordCount = dfText;
extern const std::array<std::u16string_view, DateFormatWordCount> DateFormatReservedWords;
// The length of the longest format word (MONTH).
extern const int32_t DateFormatReservedWordsMaxLength;

struct TDateFormatToken {
  TDateFormatType TokenType;
  // The mask characters of a word, in the case written; or the literal text.
  std::u16string Text;
};

// Calendar parts of a day-count date-time.
int32_t YearOf(TDateTime value);
int32_t MonthOf(TDateTime value);
int32_t HourOf(TDateTime value);
int32_t HourOfTheDay(TDateTime value);
TDateTime StartOfTheYear(TDateTime value);
// 1 for 1 January.
int32_t DayOfTheYear(TDateTime value);
// 1 for Monday through 7 for Sunday.
int32_t DayOfTheWeek(TDateTime value);

class TDateFormater {
 public:
  explicit TDateFormater(std::u16string_view dateFormat);

  // Appends the tokens of a mask. Never fails: what is not a format word is
  // literal text, and an unclosed quote runs to the end of the mask.
  void ParseDateFormat(std::u16string_view dateFormat);
  // The type of a format word (any case); dfText for any other text.
  static TDateFormatType GetReservedWord(std::u16string_view word);

  std::u16string ToString(TDateTime dateTime) const;
  // Reads `text` by the mask. A missing year, month or day gives day 0
  // (1899-12-30); text that is not a number where one is expected, and an
  // impossible date or time, raise EConvertError; a missing AM/PM word
  // raises EZIXException 30129.
  TDateTime ToDate(std::u16string_view text) const;
  // The longest text ToString can give.
  int32_t GetStringMaxSize() const;
  // aftTime for a mask of time words only, aftDate for date words only,
  // aftDateTime otherwise.
  TZIXAdvancedFieldType GetDataType() const;

  // One line per token: its number, its type and its text.
  std::u16string DebugGetTotenList() const;

  const std::vector<TDateFormatToken>& Tokens() const { return FDateFormat; }

 private:
  std::vector<TDateFormatToken> FDateFormat;
};
