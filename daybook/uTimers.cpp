// The main window's timers: the minute tick and the call to prayer.
//
// Both compare the clock's time with the data module's texts, so every time
// here is GetTime's text (two-digit parts, hour 0 written 24).
#include "daybook/uMain.h"
#include "daybook/uPray.h"
#include "daybook/uTodoView.h"
#include "daybook/utSolarDate.h"
#include "platform/db/Field.h"
#include "platform/os/File.h"
#include "platform/os/Paths.h"
#include "platform/os/Text.h"
#include "programs/EngineFaces.h"

namespace utimers {

// The minute timer ticks every second until a minute begins, then once a
// minute; the call timer ticks every second to hit the call's exact second.
constexpr int32_t SecondInterval = 1000;
constexpr int32_t MinuteInterval = 60000;
// The seconds of GetTime's "HH:MM:SS" and the hours and minutes of AzanTime.
constexpr size_t SecondsIndex = 6;
constexpr size_t SecondsLength = 2;
constexpr size_t HoursAndMinutes = 5;
constexpr int32_t MillisecondsPerSecond = 1000;
// A reminder's time in hour 00, which the clock's text writes as hour 24.
constexpr char16_t MidnightHour[] = u"00:";
constexpr char16_t ClockMidnightHour[] = u"24:";
// The call played when the settings name no file that exists.
constexpr char16_t FallbackAzanFile[] = u"Files\\Azan\\01.mp3";

// The call's name in the notices before it and at it.
std::u16string CallKindText(int32_t azanType) {
  switch (azanType) {
    case atMorning: return u"صبح";
    case atNoon: return u"ظهر";
    case atEvening: return u"مغرب";
    default: return {};
  }
}

// The settings flag that lets a call of the kind play.
const char16_t* AzanFlagField(int32_t azanType) {
  switch (azanType) {
    case atMorning: return u"Azan1";
    case atNoon: return u"Azan2";
    case atEvening: return u"Azan3";
    default: return nullptr;
  }
}

// A stored "HH:MM" as the clock's text writes it: hour 00 as 24.
std::u16string AsClockMinute(std::u16string time) {
  if (time.rfind(MidnightHour, 0) == 0) time.replace(0, 3, ClockMidnightHour);
  return time;
}

// Milliseconds from the reading to the start of its next minute.
int32_t UntilNextMinute(const TClockReading& now) {
  return MinuteInterval - (now.Second * MillisecondsPerSecond + now.Millisecond);
}

}  // namespace utimers

void TfMain::BuildTimers() {
  Timer1 = new TTimer(this);
  Timer1->SetInterval(utimers::SecondInterval);
  Timer1->OnTimer = ReportingErrors([this] { Timer1Timer(); });
  Timer2 = new TTimer(this);
  Timer2->SetInterval(utimers::SecondInterval);
  Timer2->SetEnabled(false);
  Timer2->OnTimer = ReportingErrors([this] { Timer2Timer(); });
}

void TfMain::SetPray(TfPray* pray) { FPray = pray; }

void TfMain::Timer1Timer() {
  if (Timer1->Interval() == utimers::SecondInterval) {
    const std::u16string seconds =
        GetTime(true, DM.Clock()).substr(utimers::SecondsIndex, utimers::SecondsLength);
    if (seconds != u"00") return;
  }
  Timer1->SetInterval(utimers::UntilNextMinute(DM.Clock().Now()));
  const std::u16string now = GetTime(false, DM.Clock());
  if (now == FHandledMinute) return;
  FHandledMinute = now;
  // A run that passes midnight follows the new day: its reminders and
  // calls, not the start-up day's.
  TodayTick();
  if (DM.tbProperty.FieldByName(u"AzanToDo")->AsInteger() == 1 && DM.AzanToDo == now) ShowAzanNotice();
  ArmAzan(now);
  ShowDueReminders(now);
}

void TfMain::ShowAzanNotice() {
  FDialogs.Beep();
  if (FPray == nullptr) return;
  FPray->AzanState = false;
  FPray->AzanLabel->SetCaption(DM.tbProperty.FieldByName(u"AzanToDoTime")->AsString() + u" دقیقه\r\n تا " +
                               u"اذان " + utimers::CallKindText(DM.AzanType));
  FPray->CityLabel->SetCaption(u"به افق " + DM.CityName);
  FPray->Show();
}

void TfMain::ArmAzan(const std::u16string& now) {
  if (DM.AzanTime.substr(0, utimers::HoursAndMinutes) != now) return;
  const char16_t* flag = utimers::AzanFlagField(DM.AzanType);
  if (flag != nullptr && DM.tbProperty.FieldByName(flag)->AsInteger() == 1) Timer2->SetEnabled(true);
}

void TfMain::ShowDueReminders(const std::u16string& now) {
  TZIXQuery& reminders = DM.QryToDo;
  for (reminders.First(); !reminders.Eof(); reminders.Next()) {
    if (utimers::AsClockMinute(reminders.FieldByName(u"WTime")->AsString()) != now) continue;
    TfTodoView* view = FApplication.CreateForm<TfTodoView>(DM.MakeMediaPlayer());
    if (view == nullptr) return;
    view->RzMemo1->AddLine(u"تاریخ: " + reminders.FieldByName(u"TDate")->AsString());
    view->RzMemo1->AddLine(u"ساعت: " + reminders.FieldByName(u"TTime")->AsString());
    view->RzMemo1->AddLine(u"شرح یادآور: " + reminders.FieldByName(u"TTitle")->AsString());
    if (reminders.FieldByName(u"DoPlay")->AsInteger() == 1) {
      view->MediaPlayer1->FileName = reminders.FieldByName(u"PlayFile")->AsString();
      view->MediaPlayer1->Open();
      view->MediaPlayer1->Play();
    }
    view->Show();
  }
}

void TfMain::Timer2Timer() {
  // Both texts are "HH:MM:SS" of the same day, so their order is the
  // times' order; the timer runs only from the call's minute on.
  if (GetTime(true, DM.Clock()) < DM.AzanTime) return;
  Timer2->SetEnabled(false);
  if (FPray != nullptr) AnnounceAzan();
  DM.SetAzanTime(DM.TodayDay, DM.TodayMonth, DM.TodayYear, DM.tbProperty.FieldByName(u"AzanToDoTime")->AsInteger(),
                 DM.Clock());
}

void TfMain::AnnounceAzan() {
  if (DM.tbProperty.FieldByName(u"AzanPlay")->AsInteger() == 1) {
    const std::u16string chosen = DM.tbProperty.FieldByName(u"AzanFile")->AsString();
    const bool exists = FileSystem().FileExists(NativePath(chosen));
    FPray->MediaPlayer1->FileName = exists ? chosen : Utf8ToWide(DM.ProgramFile(utimers::FallbackAzanFile));
    FPray->MediaPlayer1->Open();
    FPray->MediaPlayer1->Play();
  }
  FPray->AzanState = true;
  FPray->AzanLabel->SetCaption(u"اذان " + utimers::CallKindText(DM.AzanType) + u" به افق");
  FPray->CityLabel->SetCaption(DM.CityName);
  FPray->Show();
}
