/*
 * Shows tbSchedule in a read-only grid with four buttons that act on the grid's current row.
 * Insert appends a row and hands it to the editor; edit passes the row's SID to the view. Delete
 * asks first, then removes the row and the view's block for it. The reminder button copies the
 * item into a new tbToDo row for ShowTodoIns. SetParts must run before insert and edit do
 * anything, and the QPointer fields go null if those windows are destroyed.
 */
#include "daybook/uScheduleGrid.h"

#include "daybook/uScheduleIns.h"
#include "daybook/uScheduleView.h"
#include "platform/db/Field.h"
#include "platform/os/ColorText.h"
#include "platform/os/Format.h"
#include "programs/EngineFaces.h"

namespace uschedulegrid {

constexpr char16_t GridCaption[] = u"مدیریت برنامه هفتگی";
constexpr int32_t GridWidth = 460;
constexpr int32_t GridHeight = 360;
constexpr int32_t Margin = 10;
constexpr int32_t ButtonWidth = 100;
constexpr int32_t ButtonHeight = 30;
// The times a new item starts from.
constexpr char16_t NewItemTime[] = u"00:00";

}  // namespace uschedulegrid

TfScheduleGrid::TfScheduleGrid(TDM& dm, TDialogs& dialogs) : DM(dm), FDialogs(dialogs) { BuildControls(); }

void TfScheduleGrid::SetParts(TfScheduleIns* ins, TfScheduleView* view) {
  FIns = ins;
  FView = view;
}

// The grid lets go of tbScheduleDS here, while the window's children still exist.
TfScheduleGrid::~TfScheduleGrid() { DBGrid1->SetDataSource(nullptr); }

void TfScheduleGrid::BuildControls() {
  using namespace uschedulegrid;
  SetCaption(GridCaption);
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientSize(GridWidth, GridHeight);
  setLayoutDirection(Qt::RightToLeft);
  DBGrid1 = new TDBGrid(this);
  // The grid is 440 by 300 (360 - 30 - 30), which leaves a strip along the bottom for the button
  // row.
  DBGrid1->setGeometry(Margin, Margin, GridWidth - 2 * Margin, GridHeight - 3 * Margin - ButtonHeight);
  DBGrid1->SetReadOnly(true);
  DBGrid1->SetRowSelect(true);
  DBGrid1->SetColumns({{u"STitle", u"عنوان", 180, Qt::AlignLeading},
                       {u"DayName", u"روز", 80, Qt::AlignHCenter},
                       {u"BTime", u"شروع", 70, Qt::AlignHCenter},
                       {u"ETime", u"پایان", 70, Qt::AlignHCenter}});
  DBGrid1->SetDataSource(&DM.tbScheduleDS);
  const std::pair<TButton**, const char16_t*> buttons[] = {
      {&InsertButton, u"درج"}, {&EditButton, u"ویرایش"}, {&DeleteButton, u"حذف"}, {&ReminderButton, u"درج یادآور"}};
  // The buttons run from right to left, each 110 further left: their left edges are 350, 240, 130
  // and 20, so the fourth ends at 120.
  int32_t left = GridWidth - Margin - ButtonWidth;
  for (const auto& [button, caption] : buttons) {
    *button = new TButton(this);
    (*button)->SetCaption(caption);
    (*button)->setGeometry(left, GridHeight - Margin - ButtonHeight, ButtonWidth, ButtonHeight);
    left -= ButtonWidth + Margin;
  }
  InsertButton->OnClick = ReportingErrors([this] { InsertButtonClick(); });
  EditButton->OnClick = ReportingErrors([this] { EditButtonClick(); });
  DeleteButton->OnClick = ReportingErrors([this] { DeleteButtonClick(); });
  ReminderButton->OnClick = ReportingErrors([this] { ReminderButtonClick(); });
}

void TfScheduleGrid::InsertButtonClick() {
  // Without an editor no row is appended, so tbSchedule is never left in insert state with nothing
  // to post or cancel it.
  if (!FIns) return;
  FIns->DoInsert = true;
  TZIXTable& items = DM.tbSchedule;
  items.Append();
  // Both times start at "00:00". ScheduleTimesProblem refuses an end equal to the begin, so a save
  // fails until the user changes at least the end time.
  items.FieldByName(u"BTime")->SetAsString(uschedulegrid::NewItemTime);
  items.FieldByName(u"ETime")->SetAsString(uschedulegrid::NewItemTime);
  FIns->ShowEditor();
}

void TfScheduleGrid::EditButtonClick() {
  if (DM.tbSchedule.IsEmpty() || !FView) return;
  FView->EditItem(DM.tbSchedule.FieldByName(u"SID")->AsInteger());
}

void TfScheduleGrid::DeleteButtonClick() {
  TZIXTable& items = DM.tbSchedule;
  if (items.IsEmpty()) return;
  if (!FDialogs.AskYesNo(DeleteItemQuestion, MessageBoxCaption(mtWarning), mtWarning)) return;
  // The day and the block name are read before Delete, because after Delete the current row is a
  // different item.
  const int32_t day = items.FieldByName(u"SDay")->AsInteger();
  const std::u16string name = BlockNamePrefix + IntToWideStr(items.FieldByName(u"SID")->AsInteger());
  items.Delete();
  if (FView) FView->DellPanel(name, day);
}

void TfScheduleGrid::ReminderButtonClick() {
  const TZIXTable& items = DM.tbSchedule;
  if (items.IsEmpty()) return;
  // Each call reads the tbSchedule row that is current at that moment.
  auto text = [&items](std::u16string_view column) { return items.FieldByName(column)->AsString(); };
  TZIXTable& reminders = DM.tbToDo;
  reminders.Append();
  auto set = [&reminders](std::u16string_view column, const std::u16string& value) {
    reminders.FieldByName(column)->SetAsString(value);
  };
  set(u"TTime", text(u"BTime"));
  set(u"WTime", text(u"BTime"));
  set(u"TTitle", ReminderTitlePrefix + text(u"STitle"));
  set(u"DayNum", text(u"SDay"));
  set(u"DayName", text(u"DayName"));
  reminders.FieldByName(u"TType")->SetAsInteger(DailyReminderType);
  reminders.FieldByName(u"TState")->SetAsInteger(1);
  set(u"TypeName", DailyReminderName);
  // Only the user's own reminders fall due; the table's default is not
  // relied on.
  reminders.FieldByName(u"ManageIns")->SetAsInteger(0);
  // With no reminder editor, the appended row is cancelled so that tbToDo does not stay in insert
  // state.
  if (ShowTodoIns) {
    ShowTodoIns();
  } else {
    reminders.Cancel();
  }
}
