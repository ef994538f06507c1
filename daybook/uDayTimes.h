// The data module's prayer and sun times, and the time-text helpers.
//
// TDayTimes keeps what Daybook computes for the start-up day: the time of
// the next call to prayer with its kind and the time of its advance notice,
// and the day's sunrise and sunset. The minute timer compares them with
// GetTime's text of now, so they are all texts of two-digit hours with
// midnight written as 24.
//
// CheckTime and DifferenceTime normalise and subtract the hours:minutes
// texts the user types for reminders and the timetable.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "daybook/HomeZone.h"
#include "platform/os/Clock.h"

// Computes times one at a time, so that where the sun never reaches an
// angle (far north in summer) only the times it could not give are left
// blank and the rest are shown. The first error is kept and reported once,
// when the caller has done all it could, through the application's
// exception handler: the user sees it and the program goes on.
class TTimeComputations {
 public:
  // compute's text, or blank when it raises.
  std::u16string Text(const std::function<std::u16string()>& compute);
  // Runs step; whether it ended without raising.
  bool Run(const std::function<void()>& step);
  // Reports the first error kept, if any, and forgets it.
  void ReportFirstError();

 private:
  std::exception_ptr FFirstError;
};

// Which call to prayer AzanTime is.
enum TAzanType : int32_t { atMorning = 1, atNoon = 2, atEvening = 3 };

class TDayTimes {
 public:
  // The user's place in degrees, north and east positive.
  double Latitude = 0;
  double Longitude = 0;

  std::u16string AzanTime;  // HH:MM:SS of the next call today
  int32_t AzanType = atMorning;
  std::u16string AzanToDo;  // HH:MM, AzanTime less the notice minutes
  std::u16string SunRiseTime;  // HH:MM
  std::u16string SunSetTime;   // HH:MM

  // The next call to prayer of solar day Y/M/D after now; once the evening
  // call has passed, that day's morning call again. The advance notice comes
  // `azanToDoTime` minutes before it.
  void SetAzanTime(uint16_t D, uint16_t M, uint16_t Y, int32_t azanToDoTime,
                   const TClock& clock = HomeClock());
  void SetSunTime(uint16_t D, uint16_t M, uint16_t Y);
  // Both of the above; the times either could not compute are left blank
  // (no call is announced at a time that does not come) and the error is
  // kept in times.
  void SetDayTimes(uint16_t D, uint16_t M, uint16_t Y, int32_t azanToDoTime, const TClock& clock,
                   TTimeComputations& times);
};

// The outcome of CheckTime: the text to keep and, when the input was not
// hours:minutes, the message to show the user (empty otherwise).
struct TCheckedTime {
  std::u16string Time;
  std::u16string Message;
};

// Pads hours and minutes of an H:M text to two digits each.
TCheckedTime CheckTime(const std::u16string& MyTime);
// Minutes from BeginT to EndT (HH:MM or HH.MM; past midnight when EndT is
// earlier), as decimal text. A part without digits raises EConvertError.
std::u16string DifferenceTime(const std::u16string& BeginT, const std::u16string& EndT);
