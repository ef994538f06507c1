// Daybook's editor of one timetable item.
//
// TfScheduleIns edits tbSchedule's current row, which its opener has put in
// insert or edit state: the title, the teacher, the begin and end times,
// the weekday and the block's colour. Saving keeps the day free of double
// bookings: two items of one day overlap when each begins before the other
// ends (an item may begin at the very minute another ends), and the check
// runs for new and changed items alike, on the day chosen now, leaving out
// the item itself. Times must be "HH:MM" with the end after the begin. A
// refused save tells why and leaves the editor open on the unsaved row; a
// saved one moves the item's block to its new day and place. Closing the
// editor in any other way drops the pending changes.
#pragma once

#include <QPointer>
#include <cstdint>
#include <optional>
#include <string>

#include "daybook/uDM.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

class TfScheduleView;

// The colour a new item's block gets until the user picks another.
constexpr TColor DefaultBlockColor = clAqua;
// What a refused save shows: overlapping items, a time that is not "HH:MM",
// an end not after the begin, no weekday chosen.
inline constexpr char16_t OverlapMessage[] = u"برنامه موردنظر با برنامه دیگر تداخل زمانی دارد؟";
inline constexpr char16_t ScheduleTimeFormatMessage[] = u"ساعت شروع و پایان را بصورت HH:MM وارد نمایید";
inline constexpr char16_t ScheduleTimeOrderMessage[] = u"ساعت پایان باید بعد از ساعت شروع باشد";
inline constexpr char16_t ScheduleDayMessage[] = u"روز برنامه را انتخاب نمایید";

// Whether text is a clock time "HH:MM" from 00:00 to 24:00 (the day's last
// minute ends at 24:00, the left edge of a day row).
bool IsClockTime(const std::u16string& text);
// Why an item from begin to end cannot be saved, or empty when it can:
// both "HH:MM", the end after the begin.
std::u16string ScheduleTimesProblem(const std::u16string& begin, const std::u16string& end);
// The query of the items of day (a weekday number of the editor's own list)
// that overlap begin to end, leaving out the item exceptSid.
std::u16string ScheduleOverlapSQL(const std::u16string& begin, const std::u16string& end, const std::u16string& day,
                                  std::optional<int32_t> exceptSid);

class TfScheduleIns : public TForm {
 public:
  // dm and dialogs outlive the window.
  TfScheduleIns(TDM& dm, TDialogs& dialogs);
  ~TfScheduleIns() override;

  // The view whose blocks a save moves; set by the view as it is made.
  void SetView(TfScheduleView* view) { FView = view; }
  // Shows the editor modally on tbSchedule's current row.
  void ShowEditor();
  void FormActivate();
  // Leaving a time edit: the typed time normalised into its column.
  void BTimeExit();
  void ETimeExit();
  void SaveButtonClick();
  void CancelButtonClick();

  // Set by whoever opens the editor: the row is new; the key of the row
  // edited and its weekday before the edit.
  bool DoInsert = false;
  int32_t SID = 0;
  int32_t DayNumber = 0;

  TDBEdit* STitle;
  TDBEdit* Teacher;
  TDBEdit* BTime;
  TDBEdit* ETime;
  TComboBox* RzDBComboBox1;
  TColorEdit* RzColorEdit1;
  TButton* SaveButton;
  TButton* CancelButton;

 private:
  void BuildControls();
  void TimeExit(TDBEdit& edit, const std::u16string& column);
  // Whether an item of the chosen day overlaps begin to end.
  bool Overlaps(const std::u16string& begin, const std::u16string& end, const std::u16string& day);
  // The next free key for a new row.
  int32_t NextSID();
  void ShowMessage(std::u16string_view text);

  TDM& DM;
  TDialogs& FDialogs;
  QPointer<TfScheduleView> FView;
};
