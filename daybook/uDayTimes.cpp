/*
 * Computes and formats the day's clock texts. SetDayTimes runs SetAzanTime and SetSunTime each
 * through TTimeComputations::Run, which catches a failure, keeps only the first exception, and
 * lets the caller blank just the fields whose computation failed. ReportFirstError later passes
 * that one exception to the application's handler. SetAzanTime picks the next call to prayer by
 * comparing fixed-width time texts, and works out the notice time in whole minutes modulo one day.
 * CheckTime and DifferenceTime work on typed hours:minutes texts, the latter through
 * SplitHoursMinutes.
 */
#include "daybook/uDayTimes.h"

#include "daybook/TextNumbers.h"
#include "daybook/uSharee.h"
#include "daybook/utSolarDate.h"
#include "platform/db/Application.h"
#include "platform/os/Format.h"

namespace {

// Midnight is written as hour 24.
constexpr int32_t MidnightHour = 24;
constexpr int32_t MinutesPerHour = 60;
// 1440 minutes; the notice time is reduced modulo this so that it wraps over midnight.
constexpr int32_t MinutesPerDay = MidnightHour * MinutesPerHour;

// CheckTime returns this when the text has no colon at all, and BadTimeMessage when the colon is
// not the second or third character.
const std::u16string NoColonMessage =
    u"از کارکتر \":\" برای تفکیک ساعت و دقیقه استفاده نمایید";
const std::u16string BadTimeMessage = u"فرمت ساعت وارد شده صحیح نمی باشد";

// HH:MM of `minutes` after midnight, hour 0 written as 24.
std::u16string ClockText(int32_t minutes) {
  // Example: 30 minutes gives hour 0, written as 24, so 24:30; 75 minutes gives 01:15.
  int32_t hour = minutes / MinutesPerHour;
  return PadTwo(hour == 0 ? MidnightHour : hour) + u":" + PadTwo(minutes % MinutesPerHour);
}

// The hours before the first ":" and the digits of everything after it.
void SplitHoursMinutes(const std::u16string& text, int32_t& hours, int32_t& minutes) {
  std::u16string time = text;
  // A dot is taken as the separator too, so 8.30 reads as 8:30.
  for (char16_t& c : time)
    if (c == u'.') c = u':';
  size_t colon = time.find(u':');
  std::u16string after;
  // Later separators are dropped, so 1:2:3 gives hours 1 and minutes 23.
  if (colon != std::u16string::npos)
    for (char16_t c : time.substr(colon + 1))
      if (c != u':') after += c;
  // With no separator, substr(0, npos) is the whole text and the minutes text stays empty.
  hours = StrToInt(time.substr(0, colon));
  minutes = StrToInt(after);
}

}  // namespace

void TDayTimes::SetAzanTime(uint16_t D, uint16_t M, uint16_t Y, int32_t azanToDoTime,
                            const TClock& clock) {
  // Every time is computed before any field changes, so that a day on
  // which the sun never reaches an angle leaves the fields as they were.
  std::u16string now = GetTime(true, clock);
  int32_t type = atMorning;
  std::u16string time = MorningPray(Y, M, D, Longitude, Latitude);
  // The texts are compared as strings; with the same two-digit layout on both sides, this orders
  // them as clock times.
  if (now >= time) {
    std::u16string noon = NoonPray(Y, M, D, Longitude, Latitude);
    if (now < noon) {
      time = noon;
      type = atNoon;
    } else if (std::u16string evening = EveningPray(Y, M, D, Longitude, Latitude); now < evening) {
      time = evening;
      type = atEvening;
    }
    // Otherwise, after the evening call, the day's morning call stands.
  }
  // The notice is the call's clock time less the notice minutes, wrapping
  // back over midnight.
  int32_t minutes = StrToInt(time.substr(0, 2)) * MinutesPerHour + StrToInt(time.substr(3, 2));
  // C++ % keeps the sign of the dividend, hence the added day and the second %. Call 00:10 less 20
  // gives -10, then 1430, written 23:50. Call 24:30 less 20 gives 1450, then 10, written 24:10.
  int32_t notice = ((minutes - azanToDoTime) % MinutesPerDay + MinutesPerDay) % MinutesPerDay;
  AzanTime = time;
  AzanType = type;
  AzanToDo = ClockText(notice);
}

void TDayTimes::SetSunTime(uint16_t D, uint16_t M, uint16_t Y) {
  constexpr size_t HoursAndMinutes = 5;
  SunRiseTime = SunRise(Y, M, D, Longitude, Latitude).substr(0, HoursAndMinutes);
  SunSetTime = SunSet(Y, M, D, Longitude, Latitude).substr(0, HoursAndMinutes);
}

void TDayTimes::SetDayTimes(uint16_t D, uint16_t M, uint16_t Y, int32_t azanToDoTime, const TClock& clock,
                            TTimeComputations& times) {
  // On failure AzanType keeps its earlier value; only the two texts are blanked.
  if (!times.Run([&] { SetAzanTime(D, M, Y, azanToDoTime, clock); })) {
    AzanTime.clear();
    AzanToDo.clear();
  }
  // SetSunTime assigns sunrise before it computes sunset, so a failing sunset can leave a new
  // sunrise behind; clearing both here leaves neither shown.
  if (!times.Run([&] { SetSunTime(D, M, Y); })) {
    SunRiseTime.clear();
    SunSetTime.clear();
  }
}

std::u16string TTimeComputations::Text(const std::function<std::u16string()>& compute) {
  std::u16string text;
  // If compute raises, text keeps its empty initial value.
  Run([&] { text = compute(); });
  return text;
}

bool TTimeComputations::Run(const std::function<void()>& step) {
  try {
    step();
    return true;
  } catch (...) {
    // Only the first exception is kept; later ones only make Run return false.
    if (!FFirstError) FFirstError = std::current_exception();
    return false;
  }
}

void TTimeComputations::ReportFirstError() {
  if (!FFirstError) return;
  const std::exception_ptr error = FFirstError;
  // The error is forgotten before it is handled, so a second call reports nothing, whatever the
  // handler does.
  FFirstError = nullptr;
  try {
    // It is rethrown and caught so that it becomes the current exception HandleCurrentException
    // works on.
    std::rethrow_exception(error);
  } catch (...) {
    HandleCurrentException(nullptr);
  }
}

TCheckedTime CheckTime(const std::u16string& MyTime) {
  size_t colon = MyTime.find(u':');
  if (colon == std::u16string::npos) return {MyTime, NoColonMessage};
  // A colon at position 0, or past position 2, leaves no one- or two-digit hours.
  if (colon != 1 && colon != 2) return {MyTime, BadTimeMessage};
  constexpr size_t NormalLength = 5;  // HH:MM
  // Five characters with the colon at 1 or 2 are returned unchanged, e.g. 12:30.
  if (MyTime.size() == NormalLength) return {MyTime, u""};
  std::u16string hours = MyTime.substr(0, colon);
  // At most two minute characters are kept: 7:5 becomes 07:05, and 7:305 becomes 07:30.
  std::u16string minutes = MyTime.substr(colon + 1, 2);
  if (hours.size() == 1) hours = u"0" + hours;
  if (minutes.size() == 1) minutes = u"0" + minutes;
  return {hours + u":" + minutes, u""};
}

std::u16string DifferenceTime(const std::u16string& BeginT, const std::u16string& EndT) {
  int32_t h1, m1, h2, m2;
  SplitHoursMinutes(BeginT, h1, m1);
  SplitHoursMinutes(EndT, h2, m2);
  // Example 23:50 to 00:20: h2 becomes 24, then the minutes borrow an hour, so m2 is 80 and h2 is
  // 23, giving 0*60 + 80 - 50 = 30.
  if (h2 < h1) h2 += MidnightHour;
  if (m2 < m1) {
    m2 += MinutesPerHour;
    h2 -= 1;
  }
  return IntToWideStr(int64_t(h2 - h1) * MinutesPerHour + m2 - m1);
}
