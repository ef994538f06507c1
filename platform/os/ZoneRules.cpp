#include "platform/os/ZoneRules.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>

#include "platform/os/DateTime.h"
#include "platform/os/Exceptions.h"
#include "platform/os/File.h"

namespace {

// Where the database lies when TZDIR names no folder.
constexpr char DefaultZoneFolder[] = "/usr/share/zoneinfo";
// A zone file is a few kilobytes; anything past this is not one.
constexpr int64_t LargestZoneFile = int64_t(1) << 20;

constexpr int64_t SecondsPerDay = 86400;
constexpr int64_t SecondsPerHour = 3600;
constexpr int64_t SecondsAtNoon = 12 * SecondsPerHour;
constexpr int32_t DaysPerWeek = 7;
// 1970-01-01, day 0 of UTC seconds, was a Thursday (0 = Sunday).
constexpr int32_t EpochWeekday = 4;
// No zone is or was further than this from UTC (RFC 8536 names -89999 to
// 93599 seconds).
constexpr int32_t LargestOffset = 26 * 3600;
// A POSIX TZ rule's change time lies within a week either side of
// midnight (RFC 8536 allows -167 to 167 hours).
constexpr int32_t LargestRuleHours = 167;
// Summer time is one hour ahead of standard time unless the rule says.
constexpr int32_t DefaultSummerShift = 3600;
// A change without its own time happens at 02:00 local time.
constexpr int32_t DefaultChangeTime = 2 * 3600;
// Julian day 60 is 1 March: in a leap year it comes a day later.
constexpr int32_t JulianFirstOfMarch = 60;
// The fifth week of a month is its last.
constexpr int32_t LastWeek = 5;

// The TZif header (RFC 8536, 3.1): magic, version, 15 unused bytes, then
// six 32-bit counts.
constexpr char TZifMagic[] = "TZif";
constexpr size_t TZifMagicSize = 4;
constexpr size_t TZifUnusedSize = 15;
// A local time type: a 32-bit offset, a summer flag, a name index.
constexpr size_t TimeTypeSize = 6;
// The most types a transition's one-byte index can name.
constexpr uint32_t MostTimeTypes = 256;

[[noreturn]] void Damaged() { throw EConvertError("Damaged time-zone file"); }
[[noreturn]] void BadRule() { throw EConvertError("Invalid time-zone rule"); }

int64_t FloorDivide(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// Days from 1970-01-01 to the Gregorian date.
int64_t EpochDays(int32_t year, int32_t month, int32_t day) {
  static const int32_t epoch = EncodeDayNumber(1970, 1, 1);
  return int64_t(EncodeDayNumber(year, month, day)) - epoch;
}

// The Gregorian date of a count of days from 1970-01-01, kept within the
// day numbers the calendar arithmetic takes.
void DateOfEpochDays(int64_t days, int32_t& year, int32_t& month, int32_t& day) {
  static const int64_t epoch = EncodeDayNumber(1970, 1, 1);
  int64_t dayNumber = std::clamp<int64_t>(days + epoch, 1, std::numeric_limits<int32_t>::max());
  DecodeDayNumber(int32_t(dayNumber), year, month, day);
}

// Big-endian fields read from the file's bytes, never past their end.
class TZifReader {
 public:
  explicit TZifReader(std::string_view bytes) : FBytes(bytes) {}

  std::string_view Take(uint64_t count) {
    if (count > FBytes.size() - FAt) Damaged();
    std::string_view taken = FBytes.substr(FAt, size_t(count));
    FAt += size_t(count);
    return taken;
  }
  uint8_t Byte() { return uint8_t(Take(1)[0]); }
  uint64_t Unsigned(size_t size) {
    uint64_t value = 0;
    for (char c : Take(size)) value = value << 8 | uint8_t(c);
    return value;
  }
  int64_t Signed(size_t size) {
    uint64_t value = Unsigned(size);
    // Sign-extended from its width, through unsigned arithmetic.
    if (size < sizeof(value) && (value >> (size * 8 - 1)) != 0) value |= ~uint64_t(0) << (size * 8);
    return int64_t(value);
  }
  std::string_view Rest() { return Take(FBytes.size() - FAt); }

 private:
  std::string_view FBytes;
  size_t FAt = 0;
};

struct TZifHeader {
  char Version = 0;
  uint32_t UtCount = 0, StdCount = 0, LeapCount = 0, TimeCount = 0, TypeCount = 0, CharCount = 0;
};

TZifHeader ReadHeader(TZifReader& reader) {
  if (reader.Take(TZifMagicSize) != TZifMagic) Damaged();
  TZifHeader header;
  header.Version = char(reader.Byte());
  reader.Take(TZifUnusedSize);
  for (uint32_t* count : {&header.UtCount, &header.StdCount, &header.LeapCount, &header.TimeCount,
                          &header.TypeCount, &header.CharCount})
    *count = uint32_t(reader.Unsigned(4));
  if (header.TypeCount == 0 || header.TypeCount > MostTimeTypes) Damaged();
  return header;
}

// One data block: transitions with timeSize-byte times, their types, the
// types' offsets; the names, leap seconds and flags are passed over.
struct TZifData {
  std::vector<int64_t> Transitions;
  std::vector<int32_t> Offsets;  // after each transition
  int32_t FirstOffset = 0;       // time type 0, before the first
};

TZifData ReadData(TZifReader& reader, const TZifHeader& header, size_t timeSize) {
  TZifData data;
  // The block's size is checked before anything is made of its counts.
  TZifReader times(reader.Take(uint64_t(header.TimeCount) * timeSize));
  std::string_view indices = reader.Take(header.TimeCount);
  TZifReader types(reader.Take(uint64_t(header.TypeCount) * TimeTypeSize));
  reader.Take(uint64_t(header.CharCount) + uint64_t(header.LeapCount) * (timeSize + 4) + header.StdCount +
              header.UtCount);
  std::vector<int32_t> typeOffsets;
  for (uint32_t type = 0; type < header.TypeCount; ++type) {
    int64_t offset = types.Signed(4);
    if (offset < -LargestOffset || offset > LargestOffset) Damaged();
    typeOffsets.push_back(int32_t(offset));
    types.Take(TimeTypeSize - 4);
  }
  data.FirstOffset = typeOffsets[0];
  for (uint32_t i = 0; i < header.TimeCount; ++i) {
    int64_t at = times.Signed(timeSize);
    if (!data.Transitions.empty() && at <= data.Transitions.back()) Damaged();
    uint8_t type = uint8_t(indices[i]);
    if (type >= header.TypeCount) Damaged();
    data.Transitions.push_back(at);
    data.Offsets.push_back(typeOffsets[type]);
  }
  return data;
}

// Reads the POSIX TZ text of a rule, left to right.
class TRuleReader {
 public:
  explicit TRuleReader(std::string_view text) : FText(text) {}

  bool AtEnd() const { return FAt == FText.size(); }
  bool Next(char c) {
    if (AtEnd() || FText[FAt] != c) return false;
    ++FAt;
    return true;
  }
  bool NextIsNameStart() const { return !AtEnd() && (FText[FAt] == '<' || IsLetter(FText[FAt])); }
  // A zone's abbreviation: three or more letters, or any of letters,
  // digits and signs in angle brackets.
  void Name() {
    size_t start = FAt;
    if (Next('<')) {
      while (!AtEnd() && FText[FAt] != '>') ++FAt;
      if (!Next('>') || FAt - start < 3) BadRule();
      return;
    }
    while (!AtEnd() && IsLetter(FText[FAt])) ++FAt;
    if (FAt - start < 3) BadRule();
  }
  // [+-]h[h][:mm[:ss]] as seconds, hours up to largestHours.
  int32_t Time(int32_t largestHours) {
    int32_t sign = Next('-') ? -1 : (Next('+'), 1);
    int32_t hours = Number(largestHours);
    int32_t minutes = 0, seconds = 0;
    if (Next(':')) {
      minutes = Number(59);
      if (Next(':')) seconds = Number(59);
    }
    return sign * int32_t(hours * SecondsPerHour + minutes * 60 + seconds);
  }
  // Digits, at least one, as a number up to largest.
  int32_t Number(int32_t largest) {
    size_t start = FAt;
    int64_t value = 0;
    while (!AtEnd() && FText[FAt] >= '0' && FText[FAt] <= '9') {
      value = value * 10 + (FText[FAt++] - '0');
      if (value > largest) BadRule();
    }
    if (FAt == start) BadRule();
    return int32_t(value);
  }
  TZoneYearRule::TDay Day() {
    TZoneYearRule::TDay day;
    if (Next('J')) {
      day.What = TZoneYearRule::TDay::Julian;
      day.Day = Number(365);
      if (day.Day < 1) BadRule();
    } else if (Next('M')) {
      day.What = TZoneYearRule::TDay::MonthWeekDay;
      day.Month = Number(12);
      if (day.Month < 1 || !Next('.')) BadRule();
      day.Week = Number(LastWeek);
      if (day.Week < 1 || !Next('.')) BadRule();
      day.Day = Number(DaysPerWeek - 1);
    } else {
      day.What = TZoneYearRule::TDay::ZeroBased;
      day.Day = Number(365);
    }
    return day;
  }

 private:
  static bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

  std::string_view FText;
  size_t FAt = 0;
};

// Days from 1970-01-01 to the day of the year the rule names.
int64_t EpochDayOf(const TZoneYearRule::TDay& day, int32_t year) {
  const int64_t newYear = EpochDays(year, 1, 1);
  switch (day.What) {
    case TZoneYearRule::TDay::Julian:
      return newYear + day.Day - 1 + (IsGregorianLeapYear(year) && day.Day >= JulianFirstOfMarch ? 1 : 0);
    case TZoneYearRule::TDay::ZeroBased: return newYear + day.Day;
    case TZoneYearRule::TDay::MonthWeekDay: break;
  }
  const int64_t first = EpochDays(year, day.Month, 1);
  const int32_t firstWeekday = int32_t(((first + EpochWeekday) % DaysPerWeek + DaysPerWeek) % DaysPerWeek);
  int32_t dayOfMonth = 1 + (day.Day - firstWeekday + DaysPerWeek) % DaysPerWeek + (day.Week - 1) * DaysPerWeek;
  while (dayOfMonth > GregorianDaysInMonth(year, day.Month)) dayOfMonth -= DaysPerWeek;
  return first + dayOfMonth - 1;
}

// The bytes of a file, read through the platform's file system.
std::string FileBytes(const std::string& path) {
  std::unique_ptr<TFile> file = FileSystem().OpenFile(path, TFileAccess::ReadOnly);
  const int64_t size = file->GetSize();
  if (size > LargestZoneFile) Damaged();
  std::string bytes(size_t(size), '\0');
  const int64_t read = file->Read(bytes.data(), size, 0);
  bytes.resize(size_t(read));
  return bytes;
}

// A name of the database: letters, digits and "_+-" in "/"-separated
// parts, none of them empty, "." or "..", so that it names a file inside
// the database's folder.
bool IsZoneName(std::string_view name) {
  if (name.empty()) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part)
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '+' ||
            c == '-' || c == '.'))
        return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

TZoneYearRule TZoneYearRule::Parse(std::string_view text) {
  TRuleReader reader(text);
  TZoneYearRule rule;
  reader.Name();
  // POSIX counts hours west of UTC.
  rule.StandardOffset = -reader.Time(24);
  if (reader.AtEnd()) return rule;
  reader.Name();
  rule.HasSummerTime = true;
  rule.SummerOffset = rule.StandardOffset + DefaultSummerShift;
  if (!reader.Next(',')) {
    rule.SummerOffset = -reader.Time(24);
    // The database's rules always say when summer time comes and goes.
    if (!reader.Next(',')) BadRule();
  }
  rule.StartDay = reader.Day();
  rule.StartTime = reader.Next('/') ? reader.Time(LargestRuleHours) : DefaultChangeTime;
  if (!reader.Next(',')) BadRule();
  rule.EndDay = reader.Day();
  rule.EndTime = reader.Next('/') ? reader.Time(LargestRuleHours) : DefaultChangeTime;
  if (!reader.AtEnd()) BadRule();
  return rule;
}

int32_t TZoneYearRule::OffsetAt(int64_t utcSeconds) const {
  if (!HasSummerTime) return StandardOffset;
  int32_t year, month, day;
  DateOfEpochDays(FloorDivide(utcSeconds + StandardOffset, SecondsPerDay), year, month, day);
  const int64_t start = EpochDayOf(StartDay, year) * SecondsPerDay + StartTime - StandardOffset;
  const int64_t end = EpochDayOf(EndDay, year) * SecondsPerDay + EndTime - SummerOffset;
  // South of the equator summer time spans the turn of the year.
  const bool summer = start < end ? (utcSeconds >= start && utcSeconds < end)
                                  : (utcSeconds >= start || utcSeconds < end);
  return summer ? SummerOffset : StandardOffset;
}

TZoneRules TZoneRules::Fixed(int32_t utcOffsetSeconds) {
  TZoneRules zone;
  zone.FFirstOffset = utcOffsetSeconds;
  return zone;
}

std::optional<TZoneRules> TZoneRules::Load(std::string_view name) {
  if (!IsZoneName(name)) return std::nullopt;
  const char* folder = std::getenv("TZDIR");
  const std::string path =
      std::string(folder != nullptr && *folder != '\0' ? folder : DefaultZoneFolder) + "/" + std::string(name);
  if (!FileSystem().FileExists(path)) return std::nullopt;
  return FromTZif(FileBytes(path));
}

TZoneRules TZoneRules::FromTZif(std::string_view bytes) {
  TZifReader reader(bytes);
  TZifHeader header = ReadHeader(reader);
  TZifData data = ReadData(reader, header, 4);
  TZoneRules zone;
  if (header.Version != '\0') {
    // From version 2 on, the same data follows with 64-bit times, then the
    // rule for the times after them on a line of its own.
    header = ReadHeader(reader);
    data = ReadData(reader, header, 8);
    std::string_view footer = reader.Rest();
    if (footer.size() < 2 || footer.front() != '\n' || footer.back() != '\n') Damaged();
    footer = footer.substr(1, footer.size() - 2);
    if (!footer.empty()) zone.FRule = TZoneYearRule::Parse(footer);
  }
  zone.FTransitions = std::move(data.Transitions);
  zone.FOffsets = std::move(data.Offsets);
  zone.FFirstOffset = data.FirstOffset;
  return zone;
}

int32_t TZoneRules::OffsetAt(int64_t utcSeconds) const {
  if (FTransitions.empty() || utcSeconds < FTransitions.front())
    return FTransitions.empty() && FRule ? FRule->OffsetAt(utcSeconds) : FFirstOffset;
  if (utcSeconds >= FTransitions.back() && FRule) return FRule->OffsetAt(utcSeconds);
  const auto after = std::upper_bound(FTransitions.begin(), FTransitions.end(), utcSeconds);
  return FOffsets[size_t(after - FTransitions.begin()) - 1];
}

int32_t TZoneRules::OffsetOnDate(int32_t year, int32_t month, int32_t day) const {
  const int64_t noon = EpochDays(year, month, day) * SecondsPerDay + SecondsAtNoon;
  // Read as UTC first: within a day of the instant, and a zone's offset
  // does not change again within hours of noon.
  return OffsetAt(noon - OffsetAt(noon));
}

TLocalTime TZoneRules::LocalTimeAt(int64_t utcSeconds, uint16_t millisecond) const {
  const int64_t local = utcSeconds + OffsetAt(utcSeconds);
  const int64_t days = FloorDivide(local, SecondsPerDay);
  const int64_t seconds = local - days * SecondsPerDay;
  int32_t year, month, day;
  DateOfEpochDays(days, year, month, day);
  TLocalTime time;
  time.Year = uint16_t(year);
  time.Month = uint16_t(month);
  time.Day = uint16_t(day);
  time.Hour = uint16_t(seconds / SecondsPerHour);
  time.Minute = uint16_t(seconds % SecondsPerHour / 60);
  time.Second = uint16_t(seconds % 60);
  time.Millisecond = millisecond;
  return time;
}

TLocalTime TZoneRules::Now() const {
  struct timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  return LocalTimeAt(int64_t(now.tv_sec), uint16_t(now.tv_nsec / 1000000));
}
