// The reminder editor: one row of tbToDo, shown modally.
//
// The caller puts the row into insert or edit state and shows TfTodoIns;
// its controls are bound to the row. A reminder fires once on its alert
// date, daily, weekly on a weekday or monthly on a day of the solar month,
// at its alert time; the editor enables only the control of the chosen
// kind. Time texts are normalised as the user leaves their edits ("9:5"
// becomes "09:05"; a text that is no time is reported and kept). Saving
// refuses, with a message, a time that is no clock time and a date that is
// no solar date (a reminder that could never fire must not look saved);
// then it posts the row with the kind's and weekday's names and the sound choice,
// then reopens today's due list so that it holds the change at once;
// closing the window any other way cancels the row's pending changes.
#pragma once

#include <QPointer>
#include <string>

#include "daybook/uDM.h"
#include "daybook/uShownDate.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

class TfCalendar;

// What a refused save shows: a time that is not "HH:MM" of a day, a date
// that is not a day of the solar calendar "YYYY/MM/DD".
inline constexpr char16_t ReminderTimeMessage[] = u"ساعت وارد شده معتبر نیست؛ ساعت را بصورت HH:MM وارد نمایید";
inline constexpr char16_t ReminderDateMessage[] =
    u"تاریخ وارد شده معتبر نیست؛ تاریخ را بصورت YYYY/MM/DD وارد نمایید";

// The editor's caption, which the dialog service shows it under.
inline constexpr char16_t TodoInsCaption[] = u"ثبت یادآور";
// The kinds' values in TType: once on WDate, daily, weekly on DayNum,
// monthly on MonthDay.
inline constexpr char16_t ReminderOnce[] = u"1";
inline constexpr char16_t ReminderDaily[] = u"2";
inline constexpr char16_t ReminderWeekly[] = u"3";
inline constexpr char16_t ReminderMonthly[] = u"4";

class TfTodoIns : public TForm {
 public:
  // dm, dialogs and the shown date (through whose CalDate the date picker
  // answers) outlive the window.
  TfTodoIns(TDM& dm, TDialogs& dialogs, TShownDate& shown);

  // The date picker, made before this window; not owned.
  void SetCalendar(TfCalendar* calendar);

  // Shown: the kind's controls are enabled and the text has the focus.
  void FormShow();
  // Closed in any way: the row's pending changes are cancelled.
  void FormClose();
  // The kind changed: only the alert date (once), the weekday (weekly) or
  // the month day (monthly) can be set.
  void RzDBComboBox1Change();
  // The date edits' calendar buttons and their "today" buttons.
  void DateEdit1ButtonClick();
  void DateEdit2ButtonClick();
  void TodayButton1Click();
  void TodayButton2Click();
  // Leaving the time edits: the text normalised into TTime or WTime.
  void RzDBEdit3Exit();
  void RzDBEdit2Exit();
  // The sound file's folder button: an MP3 chosen in the open dialog.
  void RzDBButtonEdit1ButtonClick();
  void SaveButtonClick();
  void CancelButtonClick() { Close(); }

  // The controls, owned by the window.
  TDBMemo* RzDBMemo1;  // TTitle
  TDBButtonEdit* DateEdit1;  // TDate
  TButton* TodayButton1;
  TDBEdit* RzDBEdit3;  // TTime
  TDBButtonEdit* DateEdit2;  // WDate
  TButton* TodayButton2;
  TDBEdit* RzDBEdit2;  // WTime
  TDBValueComboBox* RzDBComboBox1;  // TType
  TDBValueComboBox* RzDBComboBox2;  // DayNum
  TDBValueComboBox* RzDBComboBox3;  // TState
  TDBSpinEdit* RzDBSpinEdit1;  // MonthDay
  TDBButtonEdit* RzDBButtonEdit1;  // PlayFile
  TCheckBox* DoPlayChBox;
  TButton* SaveButton;
  TButton* CancelButton;

 private:
  void BuildControls();
  // A labelled control's row of the window, from the top.
  void PlaceRow(QWidget& control, const char16_t* caption, int32_t row, int32_t width);
  void PickDate(const std::u16string& column);
  // Whether the text was a time (else its message was shown).
  bool NormaliseTime(TDBEdit& edit, const std::u16string& column);
  // The message for the first date or time the row cannot be saved with;
  // empty when it can.
  std::u16string RefusedValueMessage() const;
  // Writes a column of the row being edited; a row no longer edited (the
  // window is closing) is left alone.
  void SetColumn(const std::u16string& column, const std::u16string& text);
  bool Editing() const;

  TDM& DM;
  TDialogs& FDialogs;
  TShownDate& FShown;
  QPointer<TfCalendar> FCalendar;
};
