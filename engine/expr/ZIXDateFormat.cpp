/*
 * Converts between day-count date-times and text by a parsed mask. ParseDateFormat turns the mask
 * into a list of tokens, and the other methods walk that list in order. ToString decodes the value
 * once and joins FormatToken's text for each token. ToDate feeds each token to a TDateTextReader,
 * which moves a position through the text, keeps the parts it reads, and encodes them in Result.
 * GetStringMaxSize and GetDataType read the same list without a value.
 */
#include "engine/expr/ZIXDateFormat.h"

#include <algorithm>
#include <cmath>

#include "engine/values/ZIXConst.h"
#include "engine/values/ZIXExcept.h"
#include "platform/os/DateText.h"
#include "platform/os/DateTime.h"
#include "platform/os/FormatSettings.h"
#include "platform/os/NumberText.h"
#include "platform/os/Text.h"

// Indexed by TDateFormatType. GetReservedWord returns the index as the type, and DebugGetTotenList
// looks words up by type, so the order must follow the enum's.
const std::array<std::u16string_view, DateFormatWordCount> DateFormatReservedWords{
    u"YYYY", u"YY",   u"YEAR", u"Q",   u"MONTH", u"MON", u"MM", u"M",  u"RM",
    u"DDD",  u"DD",   u"DAY",  u"DY",  u"DW",    u"D",   u"HH12", u"HH24", u"HH",
    u"H12",  u"H24",  u"H",    u"NN",  u"N",     u"SS",  u"S",  u"AMPM",
};

// Defined after the array in this file, so the array it scans is already filled. It gives 5, the
// length of MONTH.
const int32_t DateFormatReservedWordsMaxLength = [] {
  size_t longest = 0;
  for (std::u16string_view word : DateFormatReservedWords) longest = std::max(longest, word.size());
  return int32_t(longest);
}();

namespace {

const std::array<std::u16string_view, 12> RomanMonths{u"I",   u"II", u"III", u"IV", u"V",  u"VI",
                                                       u"VII", u"VIII", u"IX", u"X", u"XI", u"XII"};

// Both ranges depend on the enum's order: dfYYYY through dfD are date words, dfHH12 through dfAMPM
// time words. Reordering the enum changes GetDataType.
bool IsDateWord(TDateFormatType type) { return type >= dfYYYY && type <= dfD; }
bool IsTimeWord(TDateFormatType type) { return type >= dfHH12 && type <= dfAMPM; }

std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The number in decimal, at least `width` digits with leading zeros.
std::u16string Digits(int32_t value, int32_t width) {
  // The value is negated in 64 bits, so INT32_MIN does not overflow. The width counts digits only:
  // Digits(7, 2) gives "07" and Digits(-5, 3) gives "-005".
  std::string text = std::to_string(value < 0 ? -int64_t(value) : int64_t(value));
  if (int32_t(text.size()) < width) text.insert(0, size_t(width - int32_t(text.size())), '0');
  if (value < 0) text.insert(0, 1, '-');
  return Widen(text);
}

// A name of a 1-based month or 1-based weekday; empty outside the table
// (a date-time before the first day of the calendar has no month).
template <size_t N>
std::u16string NameAt(const std::array<std::u16string, N>& names, int32_t oneBased) {
  // A decoded month of 0, or a weekday outside the table, gives empty text instead of an
  // out-of-range index.
  if (oneBased < 1 || oneBased > int32_t(N)) return std::u16string();
  return names[size_t(oneBased - 1)];
}

// The hour on the 12-hour clock: 12 for midnight and noon, 1 to 11 else.
int32_t TwelveHourClock(int32_t hour) { return hour % 12 == 0 ? 12 : hour % 12; }

struct DateTimeParts {
  uint16_t Year = 0, Month = 0, Day = 0;
  uint16_t Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
};

DateTimeParts Decode(TDateTime value) {
  DateTimeParts parts;
  DecodeDate(value, parts.Year, parts.Month, parts.Day);
  DecodeTime(value, parts.Hour, parts.Minute, parts.Second, parts.MilliSecond);
  return parts;
}

// Only the token's type chooses the output; a word token's Text is used only by dfText. Quarter:
// month 5 gives (5-1)/3+1 = 2. Twelve-hour words map hour 0 to 12 and 13 to 1. dfDDD and dfDAY
// pick names by the platform's DayOfWeek, while dfDW uses DayOfTheWeek below.
std::u16string FormatToken(const TDateFormatToken& token, TDateTime value, const DateTimeParts& parts) {
  const FormatSettings& settings = DefaultFormatSettings();
  switch (token.TokenType) {
    case dfYYYY:
    case dfYEAR: return Digits(parts.Year, 4);
    case dfYY: return Digits(parts.Year % 100, 2);
    case dfQ: return Digits((parts.Month - 1) / 3 + 1, 1);
    case dfMONTH: return NameAt(settings.LongMonthNames, parts.Month);
    case dfMON: return NameAt(settings.ShortMonthNames, parts.Month);
    case dfMM: return Digits(parts.Month, 2);
    case dfM: return Digits(parts.Month, 1);
    case dfRM: return parts.Month >= 1 && parts.Month <= 12 ? std::u16string(RomanMonths[parts.Month - 1]) : u"";
    case dfDDD: return NameAt(settings.ShortDayNames, DayOfWeek(value));
    case dfDD: return Digits(parts.Day, 2);
    case dfDAY: return NameAt(settings.LongDayNames, DayOfWeek(value));
    case dfDY: return Digits(DayOfTheYear(value), 1);
    case dfDW: return Digits(DayOfTheWeek(value), 1);
    case dfD: return Digits(parts.Day, 1);
    case dfHH12:
    case dfHH: return Digits(TwelveHourClock(parts.Hour), 2);
    case dfHH24: return Digits(parts.Hour, 2);
    case dfH12:
    case dfH: return Digits(TwelveHourClock(parts.Hour), 1);
    case dfH24: return Digits(parts.Hour, 1);
    case dfNN: return Digits(parts.Minute, 2);
    case dfN: return Digits(parts.Minute, 1);
    case dfSS: return Digits(parts.Second, 2);
    case dfS: return Digits(parts.Second, 1);
    case dfAMPM: return parts.Hour > 11 ? u"PM" : u"AM";
    case dfText: return token.Text;
  }
  // Reached only for a type outside the enum's values.
  throw Exception("Unknown DateFormatType");
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Walks a text by the mask's tokens, collecting the parts it names.
class TDateTextReader {
 public:
  // Holds a view of the text, so the text must outlive the reader; ToDate keeps both within one
  // call.
  explicit TDateTextReader(std::u16string_view text) : FText(text) {}

  void Read(const TDateFormatToken& token);
  TDateTime Result() const;

 private:
  enum class TMeridiem { None, AM, PM };

  std::u16string_view Take(size_t count);
  int32_t ReadNumber(size_t count) { return StrToInt(Take(count)); }
  // One digit, or two when a second digit follows the first.
  int32_t ReadOneOrTwoDigits();
  // The index (from 1) of the longest name that the text continues with,
  // ignoring case; `what` names the kind of name in the error.
  template <size_t N>
  int32_t ReadName(const std::array<std::u16string, N>& names, const char* what);
  void ReadMeridiem();
  int32_t Hour() const;

  std::u16string_view FText;
  size_t FPos = 0;
  int32_t FYear = 0, FMonth = 0, FDay = 0, FHour = 0, FMinute = 0, FSecond = 0;
  TMeridiem FMeridiem = TMeridiem::None;
};

// The start is clamped, so reading past the end gives an empty view instead of throwing. FPos
// still moves by the full count, so every later token also reads empty text.
std::u16string_view TDateTextReader::Take(size_t count) {
  std::u16string_view part = FText.substr(std::min(FPos, FText.size()), count);
  FPos += count;
  return part;
}

int32_t TDateTextReader::ReadOneOrTwoDigits() {
  // Only the second character is checked. With dfM, "7/3" reads "7" and "12/3" reads "12".
  bool twoDigits = FPos + 1 < FText.size() && IsDigit(FText[FPos + 1]);
  return ReadNumber(twoDigits ? 2 : 1);
}

template <size_t N>
int32_t TDateTextReader::ReadName(const std::array<std::u16string, N>& names, const char* what) {
  // Both sides are upper-cased, and the longest matching name wins. A name that is the prefix of
  // another therefore never hides the longer one. Empty names are skipped.
  std::u16string_view rest = FText.substr(std::min(FPos, FText.size()));
  std::u16string upperRest = WideUpper(rest);
  int32_t found = 0;
  size_t foundLength = 0;
  for (size_t i = 0; i < N; ++i) {
    std::u16string upperName = WideUpper(names[i]);
    if (!upperName.empty() && upperName.size() > foundLength && upperRest.starts_with(upperName)) {
      found = int32_t(i + 1);
      foundLength = upperName.size();
    }
  }
  if (found == 0)
    throw EConvertError(std::string(what) + " name expected, but '" + WideToAnsi(rest) + "' found");
  FPos += foundLength;
  return found;
}

void TDateTextReader::ReadMeridiem() {
  // Always consumes two characters, whatever they are, before checking them.
  std::u16string_view word = Take(2);
  std::u16string upper = WideUpper(word);
  if (upper == u"PM")
    FMeridiem = TMeridiem::PM;
  else if (upper == u"AM")
    FMeridiem = TMeridiem::AM;
  else
    throw EZIXException(30129, "AM/PM word expected, but '%s' found", {std::u16string(word)});
}

// dfDDD and dfDAY must match a name, but the day they name is thrown away. dfRM, dfDY, dfDW and
// dfText skip as many characters as the token's Text holds, without comparing them. For a word
// token that is the length of the word as written in the mask.
void TDateTextReader::Read(const TDateFormatToken& token) {
  const FormatSettings& settings = DefaultFormatSettings();
  switch (token.TokenType) {
    case dfYYYY:
    case dfYEAR: FYear = ReadNumber(4); return;
    case dfYY: {
      int32_t year = ReadNumber(2);
      // A two-digit year pivots at 30: "29" gives 2029 and "30" gives 1930.
      FYear = year < 30 ? year + 2000 : year + 1900;
      return;
    }
    // The quarter's first month: quarter 3 gives 3*2+1 = 7.
    case dfQ: FMonth = 3 * (ReadNumber(1) - 1) + 1; return;
    case dfMONTH: FMonth = ReadName(settings.LongMonthNames, "Month"); return;
    case dfMON: FMonth = ReadName(settings.ShortMonthNames, "Month"); return;
    case dfDDD: ReadName(settings.ShortDayNames, "Day"); return;
    case dfDAY: ReadName(settings.LongDayNames, "Day"); return;
    case dfMM: FMonth = ReadNumber(2); return;
    case dfDD: FDay = ReadNumber(2); return;
    case dfHH24: FHour = ReadNumber(2); return;
    case dfNN: FMinute = ReadNumber(2); return;
    case dfSS: FSecond = ReadNumber(2); return;
    case dfM: FMonth = ReadOneOrTwoDigits(); return;
    case dfD: FDay = ReadOneOrTwoDigits(); return;
    case dfHH12:
    case dfHH:
    case dfH24:
    case dfH12:
    // Every hour word, two-digit ones included, takes a single digit when no digit follows it. The
    // value is stored as read; Hour applies AM/PM later.
    case dfH: FHour = ReadOneOrTwoDigits(); return;
    case dfN: FMinute = ReadOneOrTwoDigits(); return;
    case dfS: FSecond = ReadOneOrTwoDigits(); return;
    case dfAMPM: ReadMeridiem(); return;
    case dfRM:
    case dfDY:
    case dfDW:
    case dfText: FPos += token.Text.size(); return;
  }
}

// The hour read, on the 24-hour clock once an AM or PM word was read: 12 AM
// is midnight, 12 PM noon, and 1 to 11 PM the afternoon.
int32_t TDateTextReader::Hour() const {
  // 12 AM gives 0 and 3 PM gives 15. Without a meridiem word the hour stays as read, so "3" under
  // HH12 means 03:00.
  if (FMeridiem == TMeridiem::AM && FHour == 12) return 0;
  if (FMeridiem == TMeridiem::PM && FHour < 12) return FHour + 12;
  return FHour;
}

// A part outside what the platform's encoding takes fails as that encoding
// fails, rather than wrapping into its 16-bit argument.
uint16_t EncodingPart(int32_t part, const char* message) {
  // Keeps a negative or oversized part from wrapping silently into the 16-bit arguments.
  if (part < 0 || part > UINT16_MAX) throw EConvertError(message);
  return uint16_t(part);
}

// The date is encoded only when year, month and day are all nonzero; otherwise the date part stays
// 0. Milliseconds are always 0.
TDateTime TDateTextReader::Result() const {
  TDateTime date = 0;
  if (FYear != 0 && FMonth != 0 && FDay != 0) {
    const char* message = "Invalid argument to date encode";
    date = EncodeDate(EncodingPart(FYear, message), EncodingPart(FMonth, message), EncodingPart(FDay, message));
  }
  const char* message = "Invalid argument to time encode";
  TDateTime time = EncodeTime(EncodingPart(Hour(), message), EncodingPart(FMinute, message),
                              EncodingPart(FSecond, message), 0);
  return CombineDateTime(date, time);
}

}  // namespace

int32_t YearOf(TDateTime value) { return Decode(value).Year; }
int32_t MonthOf(TDateTime value) { return Decode(value).Month; }
int32_t HourOf(TDateTime value) { return Decode(value).Hour; }
int32_t HourOfTheDay(TDateTime value) { return HourOf(value); }

// January 1st of the value's year, with no time part.
TDateTime StartOfTheYear(TDateTime value) { return EncodeDate(uint16_t(YearOf(value)), 1, 1); }

int32_t DayOfTheYear(TDateTime value) {
  DateTimeParts parts = Decode(value);
  // The year's day number counted from 1 January: 1 February gives 31 + 1 = 32.
  return EncodeDayNumber(parts.Year, parts.Month, parts.Day) - EncodeDayNumber(parts.Year, 1, 1) + 1;
}

int32_t DayOfTheWeek(TDateTime value) {
  // The C++ remainder of a negative day number is negative, so 7 is added to keep the weekday in 0
  // to 6 before the 1-based result.
  int64_t dayNumber = int64_t(std::trunc(value)) + DayNumberOfDayZero;
  int64_t weekday = (dayNumber - 1) % 7;
  if (weekday < 0) weekday += 7;
  return int32_t(weekday + 1);
}

TDateFormater::TDateFormater(std::u16string_view dateFormat) { ParseDateFormat(dateFormat); }

// The whole word must match after upper-casing: "mon" gives dfMON, and "mo" gives dfText.
TDateFormatType TDateFormater::GetReservedWord(std::u16string_view word) {
  std::u16string upper = WideUpper(word);
  for (size_t i = 0; i < DateFormatReservedWords.size(); ++i)
    if (DateFormatReservedWords[i] == upper) return TDateFormatType(i);
  return dfText;
}

// Appends to the tokens already held; nothing is cleared. Unquoted letters still match words:
// "Date" gives dfD followed by the text "ate", so literal words belong in quotes.
void TDateFormater::ParseDateFormat(std::u16string_view dateFormat) {
  std::u16string pending;
  auto flushPending = [&] {
    if (!pending.empty()) FDateFormat.push_back({dfText, pending});
    pending.clear();
  };
  size_t pos = 0;
  while (pos < dateFormat.size()) {
    char16_t c = dateFormat[pos];
    if (c == u'\'' || c == u'"') {
      flushPending();
      size_t close = dateFormat.find(c, pos + 1);
      if (close == std::u16string_view::npos) {
        // An unclosed quote runs to the end of the mask.
        pending = dateFormat.substr(pos + 1);
        break;
      }
      // A closed quote gives its text token also when it is empty.
      FDateFormat.push_back({dfText, std::u16string(dateFormat.substr(pos + 1, close - pos - 1))});
      pos = close + 1;
      continue;
    }
    // Clamped so the candidate never runs past the end of the mask.
    size_t longest = std::min(size_t(DateFormatReservedWordsMaxLength), dateFormat.size() - pos);
    bool matched = false;
    // Longest first, so "MONTH" is tried before "MON" and "MMM" gives MM then M.
    for (size_t length = longest; length >= 1 && !matched; --length) {
      std::u16string_view candidate = dateFormat.substr(pos, length);
      TDateFormatType type = GetReservedWord(candidate);
      if (type == dfText) continue;
      flushPending();
      FDateFormat.push_back({type, std::u16string(candidate)});
      pos += length;
      matched = true;
    }
    // A character that starts no word joins the pending literal. The literal is emitted by the
    // next word or quote, or by the final flush.
    if (!matched) pending += dateFormat[pos++];
  }
  flushPending();
}

// Decoded once here, so each token reuses the same parts.
std::u16string TDateFormater::ToString(TDateTime dateTime) const {
  DateTimeParts parts = Decode(dateTime);
  std::u16string text;
  for (const TDateFormatToken& token : FDateFormat) text += FormatToken(token, dateTime, parts);
  return text;
}

// Tokens are read strictly in order, each one starting where the previous one stopped in the text.
TDateTime TDateFormater::ToDate(std::u16string_view text) const {
  TDateTextReader reader(text);
  for (const TDateFormatToken& token : FDateFormat) reader.Read(token);
  return reader.Result();
}

// Fixed widths per word: year and RM 4, long month 9, long day 12, short names and DY 3, others 2.
// Literal text counts its own length. "DD MON YYYY" gives 2+1+3+1+4 = 11.
int32_t TDateFormater::GetStringMaxSize() const {
  int32_t size = 0;
  for (const TDateFormatToken& token : FDateFormat) {
    switch (token.TokenType) {
      case dfYYYY: case dfYEAR: case dfRM: size += 4; break;
      case dfQ: size += 1; break;
      case dfMONTH: size += 9; break;
      case dfMON: case dfDDD: case dfDY: size += 3; break;
      case dfDAY: size += 12; break;
      case dfText: size += int32_t(token.Text.size()); break;
      default: size += 2; break;
    }
  }
  return size;
}

// A mask of literal text only has neither kind of word and gives aftDateTime.
TZIXAdvancedFieldType TDateFormater::GetDataType() const {
  bool hasDate = false, hasTime = false;
  for (const TDateFormatToken& token : FDateFormat) {
    hasDate = hasDate || IsDateWord(token.TokenType);
    hasTime = hasTime || IsTimeWord(token.TokenType);
  }
  if (hasTime && !hasDate) return aftTime;
  if (hasDate && !hasTime) return aftDate;
  return aftDateTime;
}

// Lines read like "1 <dfYYYY> = 'yyyy'", with the word's text as written in the mask.
std::u16string TDateFormater::DebugGetTotenList() const {
  std::u16string list;
  for (size_t i = 0; i < FDateFormat.size(); ++i) {
    const TDateFormatToken& token = FDateFormat[i];
    list += Widen(std::to_string(i + 1));
    if (token.TokenType == dfText)
      list += u" <dfText> = '";
    else
      list += u" <df" + std::u16string(DateFormatReservedWords[token.TokenType]) + u"> = '";
    list += token.Text + u"'\r\n";
  }
  return list;
}
