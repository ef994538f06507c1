/*
 * Converts between solar and Gregorian dates through a day count. A solar date becomes the day
 * number of its year's start, computed by a closed formula of the 33-year rule, plus its day of
 * the year; the platform's EncodeDayNumber and DecodeDayNumber handle the Gregorian side. The
 * calendar-aware EncodeDate and DecodeDate, and the date texts built on them, pass through these
 * conversions to reach the platform's Gregorian date-time. TDateScanner walks a format and the
 * text together, one letter run at a time, collecting fields into its members, and builds the date
 * and time only at the end. The default format settings are function-local statics created on
 * first use.
 */
#include "daybook/utSolarDate.h"

#include <string_view>

#include "daybook/TextNumbers.h"
#include "platform/os/Exceptions.h"
#include "platform/os/Format.h"
#include "platform/os/Text.h"

const std::array<std::u16string, 12> PersianMonthNames = {
    u"فروردین", u"اردیبهشت", u"خرداد", u"تیر", u"مرداد", u"شهریور",
    u"مهر",     u"آبان",      u"آذر",   u"دی",  u"بهمن",  u"اسفند"};

const std::array<std::u16string, 12> LunarMonthNames = {
    u"محرم", u"صفر",   u"ربیع الاول", u"ربیع الثانی", u"جمادی الاول", u"جمادی الثانی",
    u"رجب",  u"شعبان", u"رمضان",      u"شوال",        u"ذیقعده",      u"ذیحجه"};

namespace {

// Day number (0001-01-01 Gregorian is 1) of 1 Farvardin of solar year 1.
constexpr int32_t PersianEpoch = 226895;
// Leap years of the 33-year rule: 8 in every 33, (25 Y + 11) mod 33 < 8.
constexpr int32_t CycleYears = 33;
constexpr int32_t LeapYearsPerCycle = 8;
// Days in a 33-year cycle: 33 * 365 + 8.
constexpr int32_t DaysPerCycle = 12053;

constexpr uint16_t MaxYear = 9999;
const std::u16string NoDateText = u"1900/00/00";

// Rounds toward negative infinity where / truncates: FloorDiv(-7, 2) is -3 - 1 = -4. This matters
// for day numbers before the epoch.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
// The result takes the sign of b: FloorMod(-7, 33) = -7 - 33 * (-1) = 26.
int64_t FloorMod(int64_t a, int64_t b) { return a - b * FloorDiv(a, b); }

// Day number of 1 Farvardin of a solar year: the years before it have
// 365 days each plus their leap days, floor((8 Y + 21) / 33) in all.
int32_t PersianYearStart(int64_t year) {
  // Year 1 is a leap year ((25 + 11) mod 33 = 3 < 8). Year 2 therefore starts at 226895 + 365 +
  // floor(37 / 33) = 226895 + 366.
  return int32_t(PersianEpoch + 365 * (year - 1) + FloorDiv(LeapYearsPerCycle * year + 21, CycleYears));
}

int32_t PersianToDayNumber(uint16_t year, uint16_t month, uint16_t day) {
  // DaysToDate is 1-based and returns 0 for an invalid date, so callers validate the date first;
  // PersianToGregorian does.
  return PersianYearStart(year) + DaysToDate(csPersian, year, month, day) - 1;
}

void DayNumberToPersian(int32_t dayNumber, int64_t& year, uint16_t& month, uint16_t& day) {
  int64_t sinceEpoch = int64_t(dayNumber) - PersianEpoch;
  // Inverts the year-start formula. For the day number epoch + 366: (33 * 366 + 3) / 12053 = 12081
  // / 12053 = 1, so the year is 2. For epoch + 365: 12048 / 12053 = 0, so the year is 1.
  year = 1 + FloorDiv(CycleYears * sinceEpoch + 3, DaysPerCycle);
  int32_t dayOfYear = int32_t(dayNumber - PersianYearStart(year));  // 0-based
  // The first six months have 31 days each. After them the months have 30 days, and subtracting 6
  // removes the six extra days: day 186 gives 180 / 30 + 1 = 7. Esfand's leap day 365 gives 359 /
  // 30 + 1 = 12, and then day 365 - 336 + 1 = 30.
  month = uint16_t(dayOfYear < DaysToMonth[csPersian][6] ? dayOfYear / 31 + 1 : (dayOfYear - 6) / 30 + 1);
  day = uint16_t(dayOfYear - DaysToMonth[csPersian][month - 1] + 1);
}

bool InUint16(int64_t value) { return value >= 0 && value <= 0xFFFF; }

}  // namespace

FormatSettings& DefaultGregorianFormatSettings() {
  // There is one shared instance for the whole program. Changes to it reach the Persian settings
  // only if they are made before the Persian settings' first use, since those copy it at that
  // moment.
  static FormatSettings settings;
  return settings;
}

FormatSettings& DefaultPersianFormatSettings() {
  static FormatSettings settings = [] {
    FormatSettings persian = DefaultGregorianFormatSettings();
    persian.ShortMonthNames = PersianMonthNames;
    persian.LongMonthNames = PersianMonthNames;
    return persian;
  }();
  return settings;
}

bool IsLeapYear(TCalendar calendar, uint16_t year) {
  if (calendar == csGregorian) return IsGregorianLeapYear(year);
  // For 1403: 25 * 1403 + 11 = 35086, and 35086 mod 33 = 7 < 8, so 1403 is a leap year. For 1404
  // the remainder is 32, so it is not.
  return FloorMod(25 * int64_t(year) + 11, CycleYears) < LeapYearsPerCycle;
}

uint16_t DaysInMonth(TCalendar calendar, uint16_t year, uint16_t month) {
  // Returning 0 for an out-of-range year or month makes IsValidDate reject any day of it.
  if (year < 1 || year > MaxYear || month < 1 || month > 12) return 0;
  uint16_t days = DaysOfMonth[calendar][month - 1];
  // Esfand has 30 days in 1403 and 29 in 1404.
  return (month == LeapMonth[calendar] && IsLeapYear(calendar, year)) ? days + 1 : days;
}

bool IsValidDate(TCalendar calendar, uint16_t year, uint16_t month, uint16_t day) {
  return day >= 1 && day <= DaysInMonth(calendar, year, month);
}

uint16_t DaysToDate(TCalendar calendar, uint16_t year, uint16_t month, uint16_t day) {
  if (!IsValidDate(calendar, year, month, day)) return 0;
  // One day is added after the leap month. For Gregorian 2024-03-01: 59 + 1 + 1 = 61. The solar
  // leap month is the last one, so no solar date gets the extra day here.
  uint16_t days = DaysToMonth[calendar][month - 1] + day;
  return (LeapMonth[calendar] < month && IsLeapYear(calendar, year)) ? days + 1 : days;
}

bool DateOfDay(TCalendar calendar, uint16_t dayOfYear, uint16_t year, uint16_t& month, uint16_t& day) {
  // Zeroing first leaves month 0 when the loop finds no month, which makes the final test fail.
  month = 0;
  day = 0;
  bool leap = IsLeapYear(calendar, year);
  // next is the month after the candidate month, and lastDay is the day of the year on which the
  // candidate month ends. For Gregorian 2024, day 60: at next 3, lastDay is 59 + 1 = 60, so the
  // result is month 2, day 60 - 31 = 29. Day 61 moves on to month 3, day 61 - (59 + 1) = 1.
  for (uint16_t next = 2; next <= 13; ++next) {
    // Past the leap month every month starts a day later in a leap year.
    uint16_t leapDay = (leap && LeapMonth[calendar] < next - 1) ? 1 : 0;
    uint16_t lastDay = DaysToMonth[calendar][next - 1] + ((leap && LeapMonth[calendar] < next) ? 1 : 0);
    if (dayOfYear <= lastDay) {
      month = next - 1;
      day = dayOfYear - (DaysToMonth[calendar][month - 1] + leapDay);
      break;
    }
  }
  // Day of year 0 stops at month 1 with day 0, which fails this test.
  return IsValidDate(calendar, year, month, day);
}

bool GregorianToPersian(uint16_t& year, uint16_t& month, uint16_t& day) {
  // Validating first is what leaves an invalid triple unchanged; after this point all three values
  // are overwritten.
  if (!IsValidDate(csGregorian, year, month, day)) return false;
  int64_t persianYear;
  DayNumberToPersian(EncodeDayNumber(year, month, day), persianYear, month, day);
  year = uint16_t(persianYear);  // modulo 65536 below year 1
  return persianYear >= 1 && persianYear <= MaxYear;
}

bool PersianToGregorian(uint16_t& year, uint16_t& month, uint16_t& day) {
  // The date is validated before PersianToDayNumber, because DaysToDate's 0 for an invalid date
  // would otherwise shift the day number.
  if (!IsValidDate(csPersian, year, month, day)) return false;
  int32_t y, m, d;
  DecodeDayNumber(PersianToDayNumber(year, month, day), y, m, d);
  year = uint16_t(y);
  month = uint16_t(m);
  day = uint16_t(d);
  // Solar year 1 falls in Gregorian 622, so only the upper bound can fail. Solar years near 9999
  // land past Gregorian 9999 and return false, still writing the converted values.
  return y <= MaxYear;
}

TDateTime EncodeDate(TCalendar calendar, uint16_t year, uint16_t month, uint16_t day) {
  // A failed conversion sets day 0 so that the platform's EncodeDate raises its invalid-date
  // error.
  if (calendar == csPersian && !PersianToGregorian(year, month, day)) day = 0;
  return EncodeDate(year, month, day);
}

void DecodeDate(TCalendar calendar, TDateTime date, uint16_t& year, uint16_t& month, uint16_t& day) {
  DecodeDate(date, year, month, day);
  // The conversion's result is not tested; a year outside 1..9999 keeps the converted value
  // described in the header.
  if (calendar == csPersian) GregorianToPersian(year, month, day);
}

TDateTime StartOfMonth(TCalendar calendar, TDateTime date) {
  uint16_t year, month, day;
  DecodeDate(calendar, date, year, month, day);
  // Day 1 of the same month in the given calendar.
  return EncodeDate(calendar, year, month, 1);
}

std::u16string GetDate(const TClock& clock) {
  TClockReading now = clock.Now();
  uint16_t year = now.Year, month = now.Month, day = now.Day;
  GregorianToPersian(year, month, day);
  // The year is written unpadded, while the month and day are padded to two digits.
  return IntToWideStr(year) + u"/" + PadTwo(month) + u"/" + PadTwo(day);
}

std::u16string GetTime(bool withSeconds, const TClock& clock) {
  TClockReading now = clock.Now();
  // Hour 0 is written 24 so that the texts of one day compare in order.
  std::u16string text = PadTwo(now.Hour == 0 ? 24 : now.Hour) + u":" + PadTwo(now.Minute);
  if (withSeconds) text += u":" + PadTwo(now.Second);
  return text;
}

void DateSplit(const std::u16string& text, std::u16string& year, std::u16string& month,
               std::u16string& day) {
  // The year is four digits, so its separator is the fifth character.
  constexpr size_t YearSeparatorIndex = 4;
  year.clear();
  month.clear();
  std::u16string buffer;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'/') {
      buffer += text[i];
      continue;
    }
    (i == YearSeparatorIndex ? year : month) = buffer;
    buffer.clear();
  }
  // The day is whatever follows the last slash, or the whole text when there is no slash.
  day = buffer;
  if (month.size() == 1) month = u"0" + month;
  if (day.size() == 1) day = u"0" + day;
}

std::u16string ShamsiToMiladi(const std::u16string& text) {
  std::u16string trimmed = Trim(text);
  if (trimmed.empty()) return NoDateText;
  std::u16string yearText, monthText, dayText;
  DateSplit(trimmed, yearText, monthText, dayText);
  int32_t y = StrToInt(yearText), m = StrToInt(monthText), d = StrToInt(dayText);
  // The range is checked before narrowing, so a value such as 65537 cannot wrap to 1 and pass as a
  // valid field.
  if (!InUint16(y) || !InUint16(m) || !InUint16(d)) return NoDateText;
  uint16_t year = uint16_t(y), month = uint16_t(m), day = uint16_t(d);
  if (!PersianToGregorian(year, month, day)) return NoDateText;
  // The three-argument platform EncodeDate is the Gregorian one, since the fields have already
  // been converted.
  return DateToStr(EncodeDate(year, month, day), DefaultGregorianFormatSettings());
}

// ---------------------------------------------------------------------------
// Parsing date and time text by a format.

namespace {

// Nested formats (C, ddddd, dddddd, t, tt) are followed this deep at most.
constexpr int MaxScanDepth = 2;

// Only ASCII letters are upper-cased, and they are the only ones format letters are compared by.
char16_t UpperLetter(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }

bool StartsWithIgnoringCase(std::u16string_view text, std::u16string_view prefix) {
  // An empty prefix never matches, so an empty AM or PM setting consumes no text.
  return !prefix.empty() && text.size() >= prefix.size() &&
         WideUpper(text.substr(0, prefix.size())) == WideUpper(prefix);
}

// Holds the text and settings by reference, so it must not outlive them; ScanDateTime uses it as a
// temporary.
class TDateScanner {
 public:
  TDateScanner(TCalendar calendar, const std::u16string& text, const FormatSettings& settings,
               const TClock& clock)
      : FCalendar(calendar), FText(text), FSettings(settings), FClock(clock) {}

  TDateTime Scan(const std::u16string& format) {
    // An empty format means "C", which is the short date format followed by the long time format.
    ScanFormat(format.empty() ? u"C" : format, 0);
    // Each part is 0 when none of its fields was read, so a text with only a time yields only the
    // time fraction.
    return DatePart() + TimePart();
  }

 private:
  void ScanFormat(std::u16string_view format, int depth);
  size_t ScanLetter(std::u16string_view format, size_t i, size_t run, int depth);
  size_t ScanA(std::u16string_view format, size_t i, size_t run);
  void ScanMonth(size_t run, char16_t stop);
  void ScanYear(size_t run);
  void Nest(std::u16string_view format, int depth) {
    // A format that refers to itself, for example a short date format containing "ddddd", stops
    // nesting after two levels instead of recursing without end.
    if (depth < MaxScanDepth) ScanFormat(format, depth + 1);
  }

  std::u16string_view Rest() const {
    // Skip can move FPos past the end, and substr would throw there.
    return FPos < FText.size() ? std::u16string_view(FText).substr(FPos) : std::u16string_view();
  }
  void Skip(size_t count) { FPos += count; }
  // The number at the text position; `read` tells whether there was one.
  int64_t ReadDigits(bool& read);
  // Reads a number and marks `flag` when the text held one.
  int64_t ReadField(bool& flag) {
    bool read;
    int64_t value = ReadDigits(read);
    flag = flag || read;
    return value;
  }
  std::u16string ReadName(char16_t stop);
  uint16_t CurrentYear() const;

  TDateTime DatePart() const;
  TDateTime TimePart() const;

  TCalendar FCalendar;
  const std::u16string& FText;
  const FormatSettings& FSettings;
  const TClock& FClock;
  size_t FPos = 0;
  // Fields the format never names stay 0; for example, "hh:nn" leaves FSecond at 0.
  int64_t FYear = 0, FMonth = 0, FDay = 0, FHour = 0, FMinute = 0, FSecond = 0, FMillisecond = 0;
  bool FDateSeen = false, FTimeSeen = false, FAfternoon = false;
  char16_t FLastLetter = 0;
};

int64_t TDateScanner::ReadDigits(bool& read) {
  constexpr int64_t Limit = 1'000'000'000;  // far past any field; stops overflow
  int64_t value = 0;
  // When there is no digit at the position, read is false, the value is 0 and the position stays
  // where it was.
  read = FPos < FText.size() && FText[FPos] >= u'0' && FText[FPos] <= u'9';
  while (FPos < FText.size() && FText[FPos] >= u'0' && FText[FPos] <= u'9') {
    // Digits past the limit are still consumed but no longer accumulated, so the value stays below
    // 10^10.
    if (value < Limit) value = value * 10 + (FText[FPos] - u'0');
    ++FPos;
  }
  return value;
}

// The text up to the next occurrence of `stop` (to the end when stop is 0).
std::u16string TDateScanner::ReadName(char16_t stop) {
  size_t begin = FPos;
  while (FPos < FText.size() && (stop == 0 || FText[FPos] != stop)) ++FPos;
  return FText.substr(begin, FPos - begin);
}

uint16_t TDateScanner::CurrentYear() const {
  TClockReading now = FClock.Now();
  uint16_t year = now.Year, month = now.Month, day = now.Day;
  // The year in the scanner's calendar, so that two-digit solar years are widened against the
  // solar year.
  if (FCalendar == csPersian) GregorianToPersian(year, month, day);
  return year;
}

void TDateScanner::ScanFormat(std::u16string_view format, int depth) {
  size_t i = 0;
  while (i < format.size()) {
    char16_t c = format[i];
    if (c == u'"' || c == u'\'') {
      size_t end = format.find(c, i + 1);
      if (end == std::u16string_view::npos) end = format.size();
      // A quoted literal skips as many text characters as the quote holds: for "'at' hh", 3 - 0 -
      // 1 = 2. An unterminated quote runs to the end of the format.
      Skip(end - i - 1);
      i = end + 1;
    } else if (c == u'/' || c == u':') {
      // A separator consumes one text character without checking it, and only when the
      // corresponding setting is nonzero.
      if ((c == u'/' ? FSettings.DateSeparator : FSettings.TimeSeparator) != 0) Skip(1);
      ++i;
    } else {
      size_t run = 1;
      while (i + run < format.size() && UpperLetter(format[i + run]) == UpperLetter(c)) ++run;
      i = ScanLetter(format, i, run, depth);
    }
  }
}

// Scans the run of `run` equal letters at format[i]; returns the index of
// the format character after what it consumed.
size_t TDateScanner::ScanLetter(std::u16string_view format, size_t i, size_t run, int depth) {
  char16_t letter = UpperLetter(format[i]);
  char16_t stop = i + run < format.size() ? format[i + run] : char16_t(0);
  if (letter == u'M' && FLastLetter == u'H') letter = u'N';  // "h:m" is minutes
  // Only letters update FLastLetter, so "hh m" still reads minutes, while in "hh dd/mm" the D in
  // between makes "mm" a month.
  if (letter >= u'A' && letter <= u'Z') FLastLetter = letter;
  switch (letter) {
    case u'A': return ScanA(format, i, run);
    // Each C is handled on its own, whatever its run length.
    case u'C': Nest(FSettings.ShortDateFormat + u" " + FSettings.LongTimeFormat, depth); return i + 1;
    case u'D':
      // d and dd read a number, ddd and dddd read a day name and discard it, ddddd nests the short
      // date format, and longer runs nest the long date format.
      if (run <= 2) {
        FDay = ReadField(FDateSeen);
      } else if (run <= 4) {
        ReadName(stop);
      } else {
        Nest(run == 5 ? FSettings.ShortDateFormat : FSettings.LongDateFormat, depth);
      }
      return i + run;
    case u'M': ScanMonth(run, stop); return i + run;
    case u'Y': ScanYear(run); return i + run;
    case u'H': FHour = ReadField(FTimeSeen); return i + run;
    case u'N': FMinute = ReadField(FTimeSeen); return i + run;
    case u'S': FSecond = ReadField(FTimeSeen); return i + run;
    case u'Z': FMillisecond = ReadField(FTimeSeen); return i + run;
    // t nests the short time format, and tt or longer nests the long time format.
    case u'T': Nest(run == 1 ? FSettings.ShortTimeFormat : FSettings.LongTimeFormat, depth); return i + run;
    // Any other character consumes one text character.
    default: Skip(1); return i + 1;
  }
}

size_t TDateScanner::ScanA(std::u16string_view format, size_t i, size_t run) {
  std::u16string_view rest = format.substr(i);
  if (StartsWithIgnoringCase(rest, u"AM/PM")) {
    // AM/PM consumes two text characters whether the text holds AM or PM.
    FAfternoon = StartsWithIgnoringCase(Rest(), u"PM");
    Skip(2);
    return i + 5;
  }
  if (StartsWithIgnoringCase(rest, u"A/P")) {
    FAfternoon = StartsWithIgnoringCase(Rest(), u"P");
    Skip(1);
    return i + 3;
  }
  if (StartsWithIgnoringCase(rest, u"AMPM")) {
    // When the text matches neither setting, nothing is consumed and the hour stays as read.
    if (StartsWithIgnoringCase(Rest(), FSettings.TimeAMString)) {
      Skip(FSettings.TimeAMString.size());
    } else if (StartsWithIgnoringCase(Rest(), FSettings.TimePMString)) {
      FAfternoon = true;
      Skip(FSettings.TimePMString.size());
    }
    return i + 4;
  }
  // A run of three a's reads a day name up to the character after them. A run of four or more
  // consumes four, and the rest are handled on the next pass.
  if (run >= 3) {  // a day name
    size_t length = run >= 4 ? 4 : 3;
    ReadName(i + length < format.size() ? format[i + length] : char16_t(0));
    return i + length;
  }
  Skip(1);
  return i + 1;
}

void TDateScanner::ScanMonth(size_t run, char16_t stop) {
  if (run <= 2) {
    FMonth = ReadField(FDateSeen);
    return;
  }
  // mmm uses the short names and mmmm or longer uses the long names; with the Persian settings
  // both are the solar month names.
  const auto& names = run == 3 ? FSettings.ShortMonthNames : FSettings.LongMonthNames;
  std::u16string name = WideUpper(ReadName(stop));
  // Any non-empty name counts as a date, even one that matches no month, in which case FMonth
  // stays 0 and DatePart's encoding raises.
  FDateSeen = FDateSeen || !name.empty();
  FMonth = 0;
  for (size_t k = 0; k < names.size() && FMonth == 0; ++k)
    if (WideUpper(names[k]) == name) FMonth = int64_t(k + 1);
}

void TDateScanner::ScanYear(size_t run) {
  bool read = false;
  FYear = ReadField(read);
  FDateSeen = FDateSeen || read;
  // Only a one- or two-letter year format with a value under 100 is widened.
  if (!read || run > 2 || FYear >= 100) return;
  // With current year 1403 and window 50: base 1353, so 1300 is added. "05" becomes 1305, which is
  // below 1353, so it becomes 1405; "60" stays 1360. With window 0, "99" becomes 1499.
  int64_t base = int64_t(CurrentYear()) - FSettings.TwoDigitYearCenturyWindow;
  FYear += FloorDiv(base, 100) * 100;
  if (FSettings.TwoDigitYearCenturyWindow != 0 && FYear < base) FYear += 100;
}

TDateTime TDateScanner::DatePart() const {
  if (!FDateSeen) return 0;
  if (!InUint16(FYear) || !InUint16(FMonth) || !InUint16(FDay))
    return EncodeDate(0, 0, 0);  // raises the platform's invalid-date error
  // The calendar-aware EncodeDate converts a solar date first.
  return EncodeDate(FCalendar, uint16_t(FYear), uint16_t(FMonth), uint16_t(FDay));
}

TDateTime TDateScanner::TimePart() const {
  if (!FTimeSeen) return 0;
  // With PM, an hour up to 12 moves to the afternoon: 3 becomes 15. Hours above 12 are kept as
  // read.
  int64_t hour = (FAfternoon && FHour <= 12) ? (FHour + 12) % 24 : FHour;
  if (!InUint16(hour) || !InUint16(FMinute) || !InUint16(FSecond) || !InUint16(FMillisecond))
    return EncodeTime(24, 0, 0, 0);  // raises the platform's invalid-time error
  return EncodeTime(uint16_t(hour), uint16_t(FMinute), uint16_t(FSecond), uint16_t(FMillisecond));
}

}  // namespace

TDateTime ScanDateTime(TCalendar calendar, const std::u16string& format, const std::u16string& text,
                       const FormatSettings& settings, const TClock& clock) {
  return TDateScanner(calendar, text, settings, clock).Scan(format);
}

TDateTime StrToDate(TCalendar calendar, const std::u16string& text, const TClock& clock) {
  // The Persian defaults carry the solar month names, so mmm and mmmm read solar months.
  const FormatSettings& settings =
      calendar == csPersian ? DefaultPersianFormatSettings() : DefaultGregorianFormatSettings();
  return ScanDateTime(calendar, settings.ShortDateFormat, text, settings, clock);
}
