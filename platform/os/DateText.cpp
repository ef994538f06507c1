/*
 * Formats date-time values by pattern and reads date and time text back, both guided by
 * FormatSettings. DateTimeFormatter decodes the value into fields once, then walks the format. It
 * copies quoted runs as written, groups repeated letters into runs and expands each run, recursing
 * into the settings' own formats up to a fixed depth. DateTimeScanner reads text from left to
 * right with one position. TryStrToDateTime scans a date and then an optional time with the same
 * scanner, and otherwise rereads the whole text as a time. The StrTo... functions wrap the Try...
 * ones and raise EConvertError on failure.
 */
#include "platform/os/DateText.h"

#include "platform/os/Exceptions.h"
#include "platform/os/FormatSettings.h"
#include "platform/os/Text.h"
#include "platform/os/TimeZone.h"

namespace {

// Formats nest (c holds ddddd and tt) at most this deep.
constexpr int MaxFormatDepth = 2;
// A number read from date or time text stops growing at four digits.
constexpr int ScanNumberLimit = 1000;

// Only ASCII a to z is folded, so format letters match in either case and every other character
// stays as it is.
char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

// An empty prefix never matches, so an empty AM or PM string in the settings is never scanned as a
// marker.
bool StartsWithIgnoringCase(std::u16string_view text, std::u16string_view prefix) {
  if (prefix.empty() || text.size() < prefix.size()) return false;
  return CompareText(text.substr(0, prefix.size()), prefix, true) == 0;
}

// Pads with zeros on the left but never truncates: Padded(7, 2) is "07", and Padded(2024, 2) stays
// "2024".
std::u16string Padded(unsigned value, size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return std::u16string(digits.begin(), digits.end());
}

class DateTimeFormatter {
 public:
  // All fields are decoded once here, so every letter of the format reads the same instant.
  DateTimeFormatter(TDateTime value, const FormatSettings& settings) : FSettings(settings) {
    DecodeDate(value, FYear, FMonth, FDay);
    DecodeTime(value, FHour, FMinute, FSecond, FMillisecond);
    FDayOfWeek = DayOfWeek(value);
  }

  std::u16string Run(std::u16string_view format) {
    // An empty format acts as "c": the short date, plus the long time unless the time is midnight.
    Append(format.empty() ? u"c" : format, 0);
    return FResult;
  }

 private:
  void Append(std::u16string_view format, int depth) {
    // Deeper nesting is dropped without output. This ends a settings format that refers to itself,
    // such as a short date format containing "c", at depth 3.
    if (depth > MaxFormatDepth) return;
    char16_t lastLetter = 0;
    size_t index = 0;
    while (index < format.size()) {
      char16_t c = format[index];
      if (c == u'\'' || c == u'"') {
        // An unclosed quote runs to the end of the format. The index then lands one past the end,
        // which stops the loop.
        size_t close = format.find(c, index + 1);
        if (close == std::u16string_view::npos) close = format.size();
        FResult.append(format.substr(index + 1, close - index - 1));
        index = close + 1;
        continue;
      }
      // Markers are handled before runs are counted, because "am/pm" and "ampm" mix letters rather
      // than repeat one.
      char16_t letter = UpperAscii(c);
      if (letter == u'A') {
        index += AppendAmPm(format.substr(index));
        continue;
      }
      // Counts the repeats of the letter in either case, so "dddd" is a run of 4.
      size_t count = 1;
      while (index + count < format.size() && UpperAscii(format[index + count]) == letter) ++count;
      // An m run after an hour means minutes. In "hh:mm" the last letter is still H when mm is
      // reached, because ":" does not change it. In "mm/dd" the run stays a month.
      if (letter == u'M' && lastLetter == u'H') letter = u'N';
      if (letter >= u'A' && letter <= u'Z') lastLetter = letter;
      // A letter with no meaning is copied with its case, one character per pass. A run such as
      // "xx" is therefore copied through two passes.
      if (!AppendField(letter, count, format.substr(index), depth)) {
        FResult += c;
        count = 1;
      }
      index += count;
    }
  }

  // One run of a format letter; false when the letter is a literal.
  bool AppendField(char16_t letter, size_t count, std::u16string_view rest, int depth) {
    switch (letter) {
      case u'C':
        Append(FSettings.ShortDateFormat, depth + 1);
        // Milliseconds alone do not count, so 00:00:00.500 prints as the date alone.
        if (FHour != 0 || FMinute != 0 || FSecond != 0) {
          FResult += u' ';
          Append(FSettings.LongTimeFormat, depth + 1);
        }
        return true;
      case u'D': AppendDay(count, depth); return true;
      case u'M': AppendMonth(count); return true;
      // One or two y give the last two digits (2024 gives "24"); three or more give the year
      // padded to four digits.
      case u'Y': FResult += count <= 2 ? Padded(FYear % 100, 2) : Padded(FYear, 4); return true;
      // On the 12-hour clock, 0 and 12 print as 12 and 13 prints as 1. Only the format after this
      // run is checked for a marker.
      case u'H': FResult += Padded(TwelveHourClock(rest.substr(count)) ? (FHour % 12 == 0 ? 12 : FHour % 12) : FHour,
                                   count == 1 ? 1 : 2);
        return true;
      case u'N': FResult += Padded(FMinute, count == 1 ? 1 : 2); return true;
      case u'S': FResult += Padded(FSecond, count == 1 ? 1 : 2); return true;
      // A single z gives milliseconds unpadded; zz or longer gives three digits, so 5 ms becomes
      // "005".
      case u'Z': FResult += Padded(FMillisecond, count == 1 ? 1 : 3); return true;
      // A single t uses the short time format; tt or longer uses the long one.
      case u'T': Append(count == 1 ? FSettings.ShortTimeFormat : FSettings.LongTimeFormat, depth + 1); return true;
      // A zero separator writes nothing, but the character is still taken as a field, so "/" is
      // not copied.
      case u'/': if (FSettings.DateSeparator) FResult += FSettings.DateSeparator; return true;
      case u':': if (FSettings.TimeSeparator) FResult += FSettings.TimeSeparator; return true;
      default: return false;
    }
  }

  // d and dd give the day number. ddd and dddd give day names indexed by FDayOfWeek - 1, and
  // nothing when it is below 1. ddddd gives the short date format, and six or more d give the long
  // date format.
  void AppendDay(size_t count, int depth) {
    switch (count) {
      case 1: case 2: FResult += Padded(FDay, count); break;
      case 3: if (FDayOfWeek >= 1) FResult += FSettings.ShortDayNames[size_t(FDayOfWeek - 1)]; break;
      case 4: if (FDayOfWeek >= 1) FResult += FSettings.LongDayNames[size_t(FDayOfWeek - 1)]; break;
      case 5: Append(FSettings.ShortDateFormat, depth + 1); break;
      default: Append(FSettings.LongDateFormat, depth + 1); break;
    }
  }

  // m and mm give the month number. Three m give the short name and four or more the long name,
  // written only for months 1 to 12.
  void AppendMonth(size_t count) {
    if (count <= 2) FResult += Padded(FMonth, count);
    else if (FMonth >= 1 && FMonth <= 12)
      FResult += (count == 3 ? FSettings.ShortMonthNames : FSettings.LongMonthNames)[size_t(FMonth - 1)];
  }

  // "am/pm" and "a/p" keep the case they are written in; "ampm" takes the
  // settings' strings. Returns the format characters used.
  size_t AppendAmPm(std::u16string_view at) {
    bool afternoon = FHour >= 12;
    if (StartsWithIgnoringCase(at, u"am/pm")) {
      // The marker is copied from the format itself, so "AM/pm" writes "AM" before noon and "pm"
      // from noon on.
      FResult.append(afternoon ? at.substr(3, 2) : at.substr(0, 2));
      return 5;
    }
    if (StartsWithIgnoringCase(at, u"a/p")) {
      FResult += afternoon ? at[2] : at[0];
      return 3;
    }
    if (StartsWithIgnoringCase(at, u"ampm")) {
      FResult += afternoon ? FSettings.TimePMString : FSettings.TimeAMString;
      return 4;
    }
    // An "a" that starts no marker is copied as written, and one character is consumed.
    FResult += at[0];
    return 1;
  }

  // An hour is written on the 12-hour clock when an AM/PM marker follows
  // before the next hour.
  static bool TwelveHourClock(std::u16string_view rest) {
    bool quoted = false;
    for (size_t i = 0; i < rest.size(); ++i) {
      char16_t c = UpperAscii(rest[i]);
      // A quote of either kind toggles quoting, so in "hh' am'" the quoted marker is skipped and
      // the hour stays on the 24-hour clock.
      if (c == u'\'' || c == u'"') quoted = !quoted;
      if (quoted) continue;
      if (c == u'H') return false;
      // The first unquoted "a" decides the clock. If it starts no marker, the hour stays on the
      // 24-hour clock even when a marker follows later.
      if (c == u'A')
        return StartsWithIgnoringCase(rest.substr(i), u"am/pm") || StartsWithIgnoringCase(rest.substr(i), u"a/p") ||
               StartsWithIgnoringCase(rest.substr(i), u"ampm");
    }
    return false;
  }

  // A reference, so the settings must outlive the formatter; FormatDateTime uses the formatter
  // within one expression.
  const FormatSettings& FSettings;
  uint16_t FYear = 0, FMonth = 0, FDay = 0;
  uint16_t FHour = 0, FMinute = 0, FSecond = 0, FMillisecond = 0;
  // As returned by DayOfWeek; AppendDay uses values from 1 up as indexes into the day-name tables.
  int FDayOfWeek = 0;
  std::u16string FResult;
};

enum class DateOrder { MDY, DMY, YMD };

// The first y, m or d in the format decides the order: "yyyy/mm/dd" gives YMD and "dd.mm.yyyy"
// gives DMY. A format with none of these letters reads as MDY.
DateOrder DateOrderOf(std::u16string_view format) {
  for (char16_t c : format) {
    switch (UpperAscii(c)) {
      case u'Y': return DateOrder::YMD;
      case u'M': return DateOrder::MDY;
      case u'D': return DateOrder::DMY;
      default: break;
    }
  }
  return DateOrder::MDY;
}

// Reads date and time text from left to right; each Scan... advances the
// position only over what it recognised.
class DateTimeScanner {
 public:
  // Only a view is kept, so the text must outlive the scanner.
  DateTimeScanner(std::u16string_view text, const FormatSettings& settings)
      : FText(text), FSettings(settings) {}

  bool AtEnd() const { return FPosition >= FText.size(); }

  // Needs two numbers joined by the date separator. A third number makes a full date; with only
  // two, the current year is used.
  bool ScanDate(TDateTime& date) {
    unsigned first, second, third;
    size_t firstLength, secondLength, thirdLength;
    if (!(ScanNumber(first, firstLength) && ScanChar(FSettings.DateSeparator) && ScanNumber(second, secondLength)))
      return false;
    DateOrder order = DateOrderOf(FSettings.ShortDateFormat);
    unsigned year, month, day;
    if (ScanChar(FSettings.DateSeparator)) {
      if (!ScanNumber(third, thirdLength)) return false;
      size_t yearLength;
      switch (order) {
        case DateOrder::MDY: year = third, yearLength = thirdLength, month = first, day = second; break;
        case DateOrder::DMY: year = third, yearLength = thirdLength, month = second, day = first; break;
        default: year = first, yearLength = firstLength, month = second, day = third; break;
      }
      // Only a year written with one or two digits gets a century, so "024" is year 24.
      if (yearLength <= 2) year = WithCentury(year);
    } else {
      year = CurrentYear();
      // With two numbers, only DMY reads the day first; MDY and YMD both read the month first.
      // Under "dd/mm/yyyy", "5/3" is 5 March.
      if (order == DateOrder::DMY) day = first, month = second;
      else month = first, day = second;
    }
    // A separator after a full date, as in "1/2/2024/", is skipped. "1/2/" fails, because the
    // missing third number has already ended the scan.
    ScanChar(FSettings.DateSeparator);
    ScanBlanks();
    return TryEncodeDate(uint16_t(year), uint16_t(month), uint16_t(day), date);
  }

  bool ScanTime(TDateTime& time) {
    // The marker may come first ("PM 3:15") or last ("3:15 PM"). It is looked for at the end only
    // when none came first.
    int baseHour = ScanAmPm();
    if (baseHour >= 0) ScanBlanks();
    unsigned hour, minute = 0, second = 0, millisecond = 0;
    size_t length;
    if (!ScanNumber(hour, length)) return false;
    if (ScanChar(FSettings.TimeSeparator)) {
      if (!ScanNumber(minute, length)) return false;
      if (ScanChar(FSettings.TimeSeparator)) {
        if (!ScanNumber(second, length)) return false;
        // Milliseconds need seconds before them and are read as a whole number: "1:02:03.5" gives
        // 5 ms. "1:02.5" leaves ".5" unread, so TryStrToTime fails.
        if (ScanChar(FSettings.DecimalSeparator) && !ScanNumber(millisecond, length)) return false;
      }
    }
    if (baseHour < 0) baseHour = ScanAmPm();
    if (baseHour >= 0) {
      // With a marker the hour must be 1 to 12. 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes
      // 15.
      if (hour == 0 || hour > 12) return false;
      hour = hour % 12 + unsigned(baseHour);
    }
    ScanBlanks();
    return TryEncodeTime(uint16_t(hour), uint16_t(minute), uint16_t(second), uint16_t(millisecond), time);
  }

 private:
  void ScanBlanks() {
    while (FPosition < FText.size() && FText[FPosition] == u' ') ++FPosition;
  }

  // Digits are added only while the value is below 1000, so at most four are read. "20245" reads
  // 2024 and leaves "5" for the next scan.
  bool ScanNumber(unsigned& value, size_t& length) {
    ScanBlanks();
    size_t start = FPosition;
    value = 0;
    while (FPosition < FText.size() && FText[FPosition] >= u'0' && FText[FPosition] <= u'9' &&
           value < ScanNumberLimit)
      value = value * 10 + unsigned(FText[FPosition++] - u'0');
    length = FPosition - start;
    return length > 0;
  }

  bool ScanChar(char16_t c) {
    ScanBlanks();
    if (FPosition < FText.size() && FText[FPosition] == c) {
      ++FPosition;
      return true;
    }
    return false;
  }

  bool ScanString(std::u16string_view symbol) {
    ScanBlanks();
    // Blanks are skipped first and case is ignored, so "pm" and "Pm" both match "PM".
    if (!StartsWithIgnoringCase(FText.substr(FPosition), symbol)) return false;
    FPosition += symbol.size();
    return true;
  }

  // 0 for a morning marker, 12 for an afternoon one, -1 for none.
  int ScanAmPm() {
    // The settings' strings are tried first, then the English "AM" and "PM", whatever the settings
    // hold.
    if (ScanString(FSettings.TimeAMString) || ScanString(u"AM")) return 0;
    if (ScanString(FSettings.TimePMString) || ScanString(u"PM")) return 12;
    return -1;
  }

  // With the current year 2024 and a window of 50, the base is 1974: "30" gives 1930, which is
  // below the base, so it becomes 2030, while "80" gives 1980. A window of 0 or less always gives
  // 2000 plus the two digits.
  unsigned WithCentury(unsigned twoDigitYear) const {
    int base = int(CurrentYear()) - FSettings.TwoDigitYearCenturyWindow;
    int year = base / 100 * 100 + int(twoDigitYear);
    if (FSettings.TwoDigitYearCenturyWindow > 0 && year < base) year += 100;
    return unsigned(year);
  }

  std::u16string_view FText;
  const FormatSettings& FSettings;
  size_t FPosition = 0;
};

[[noreturn]] void NotA(const char* what, std::u16string_view text) {
  throw EConvertError("'" + WideToAnsi(text) + "' is not a valid " + what);
}

}  // namespace

// For a negative date the time is subtracted, so the fraction moves away from zero along with the
// days: -1 and 0.25 give -1.25.
TDateTime CombineDateTime(TDateTime date, TDateTime time) { return date >= 0 ? date + time : date - time; }

TDateTime EncodeDateTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                         uint16_t second, uint16_t millisecond) {
  return CombineDateTime(EncodeDate(year, month, day), EncodeTime(hour, minute, second, millisecond));
}

// Reads the machine's local clock directly, so two-digit years and dates without a year depend on
// the real date.
uint16_t CurrentYear() { return LocalNow().Year; }

std::u16string FormatDateTime(std::u16string_view format, TDateTime value, const FormatSettings& settings) {
  return DateTimeFormatter(value, settings).Run(format);
}

std::u16string TimeToStr(TDateTime value, const FormatSettings& settings) {
  return FormatDateTime(settings.LongTimeFormat, value, settings);
}

std::u16string DateTimeToStr(TDateTime value, const FormatSettings& settings) {
  // The "c" format gives the short date and, unless the time is midnight, the long time.
  return FormatDateTime(u"c", value, settings);
}

bool TryStrToDate(std::u16string_view text, TDateTime& value, const FormatSettings& settings) {
  DateTimeScanner scanner(text, settings);
  // The whole text must be used: anything left after the date other than blanks makes the read
  // fail.
  return scanner.ScanDate(value) && scanner.AtEnd();
}

bool TryStrToTime(std::u16string_view text, TDateTime& value, const FormatSettings& settings) {
  DateTimeScanner scanner(text, settings);
  return scanner.ScanTime(value) && scanner.AtEnd();
}

bool TryStrToDateTime(std::u16string_view text, TDateTime& value, const FormatSettings& settings) {
  DateTimeScanner scanner(text, settings);
  // time starts at 0, so a date standing alone combines with midnight.
  TDateTime date, time = 0;
  // A date may stand alone or be followed by a time. Text that does not read this way, such as
  // "14:30", is reread from the start as a time alone, with no date part.
  if (scanner.ScanDate(date) && (scanner.AtEnd() || (scanner.ScanTime(time) && scanner.AtEnd()))) {
    value = CombineDateTime(date, time);
    return true;
  }
  return TryStrToTime(text, value, settings);
}

TDateTime StrToDate(std::u16string_view text, const FormatSettings& settings) {
  TDateTime value;
  // The EConvertError message quotes the text, as in "'31/31' is not a valid date".
  if (!TryStrToDate(text, value, settings)) NotA("date", text);
  return value;
}

TDateTime StrToTime(std::u16string_view text, const FormatSettings& settings) {
  TDateTime value;
  if (!TryStrToTime(text, value, settings)) NotA("time", text);
  return value;
}

TDateTime StrToDateTime(std::u16string_view text, const FormatSettings& settings) {
  TDateTime value;
  if (!TryStrToDateTime(text, value, settings)) NotA("date and time", text);
  return value;
}
