// Daybook's list of timetable items.
//
// TfScheduleGrid lists tbSchedule (title, day, begin, end) and inserts,
// edits and deletes items through the editor TfScheduleIns, keeping the
// view's blocks in step. "درج یادآور" turns the current item into a daily
// reminder at its begin time: a new row of tbToDo, entered by the user
// (ManageIns 0, so that it falls due), which the reminder editor then
// shows for the user to save or drop.
#pragma once

#include <QPointer>
#include <functional>

#include "daybook/uDM.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

class TfScheduleIns;
class TfScheduleView;

// The question before an item is deleted.
inline constexpr char16_t DeleteItemQuestion[] = u"آیا از حذف برنامه انتخابی اطمینان دارید؟";
// A reminder made from an item: its title begins with this; it is daily.
inline constexpr char16_t ReminderTitlePrefix[] = u"یادآور برای ";
constexpr int32_t DailyReminderType = 2;
inline constexpr char16_t DailyReminderName[] = u"روزانه";

class TfScheduleGrid : public TForm {
 public:
  // dm and dialogs outlive the window.
  TfScheduleGrid(TDM& dm, TDialogs& dialogs);
  ~TfScheduleGrid() override;

  // The editor of the items and the view whose blocks a delete removes;
  // set by the view as it is made.
  void SetParts(TfScheduleIns* ins, TfScheduleView* view);
  void InsertButtonClick();
  void EditButtonClick();
  void DeleteButtonClick();
  void ReminderButtonClick();

  // Shows the reminder editor on tbToDo's row just appended; it posts or
  // cancels the row. Without one the row is dropped.
  std::function<void()> ShowTodoIns;

  TDBGrid* DBGrid1;
  TButton* InsertButton;
  TButton* EditButton;
  TButton* DeleteButton;
  TButton* ReminderButton;

 private:
  void BuildControls();

  TDM& DM;
  TDialogs& FDialogs;
  QPointer<TfScheduleIns> FIns;
  QPointer<TfScheduleView> FView;
};
