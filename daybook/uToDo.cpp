// The reminders tab: every reminder of tbToDo in a grid, active ones
// tinted, with the commands that add, change and delete them through the
// reminder editor. Rows shipped with the database (ManageIns 1) are
// neither changed nor deleted, and nothing changes while the database is
// open read-only. Deleting reopens today's due list, as saving does.
#include <tuple>

#include "daybook/uMain.h"
#include "daybook/uTodoIns.h"
#include "daybook/utSolarDate.h"
#include "platform/db/Field.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/QtText.h"
#include "programs/EngineFaces.h"

namespace utodo {

// The tab as designed: its buttons in a row above the grid.
constexpr int32_t PageMargin = 8;
constexpr int32_t CommandTop = 8;
constexpr int32_t CommandWidth = 80;
constexpr int32_t CommandHeight = 30;
constexpr int32_t CommandStep = 88;
constexpr int32_t GridTop = 46;
// The grid fills the page (528 x 452, the layout's row 2) within its margin.
constexpr int32_t GridWidth = 512;
constexpr int32_t GridHeight = 452 - GridTop - PageMargin;
// Active reminders' rows and the selected row (0xBBGGRR).
constexpr TColor ActiveReminderColor = TColor(0xE8DDBB);
constexpr TColor SelectedReminderColor = TColor(0xEACC5E);
// A new reminder alerts at midnight until the user sets its time.
constexpr char16_t NewAlertTime[] = u"00:00";
constexpr char16_t DeleteQuestion[] = u"آیا از حذف یادآور اطمینان دارید؟";

}  // namespace utodo

void TfMain::BuildToDoPage() {
  using namespace utodo;
  TabToDo = new QWidget;
  RzPageControl1->addWidget(TabToDo);
  const std::tuple<TButton**, const char16_t*, void (TfMain::*)()> commands[] = {
      {&AdvGlowButton4, u"درج", &TfMain::AdvGlowButton4Click},
      {&AdvGlowButton5, u"ویرایش", &TfMain::AdvGlowButton5Click},
      {&AdvGlowButton6, u"حذف", &TfMain::AdvGlowButton6Click}};
  // Right to left from the page's right edge.
  int32_t left = PageMargin + GridWidth - CommandWidth;
  for (const auto& [button, hint, click] : commands) {
    *button = new TButton(TabToDo);
    (*button)->SetCaption(hint);
    (*button)->setToolTip(ToQString(hint));
    (*button)->setGeometry(left, CommandTop, CommandWidth, CommandHeight);
    (*button)->OnClick = ReportingErrors([this, click = click] { (this->*click)(); });
    left -= CommandStep;
  }
  DBGrid2 = new TDBGrid(TabToDo);
  DBGrid2->setGeometry(PageMargin, GridTop, GridWidth, GridHeight);
  DBGrid2->SetReadOnly(true);
  DBGrid2->SetRowSelect(true);
  DBGrid2->SetColumns({{u"TTitle", u"عنوان", 160},
                       {u"TDate", u"تاریخ", 80},
                       {u"TTime", u"ساعت", 50},
                       {u"WDate", u"تاریخ هشدار", 80},
                       {u"WTime", u"ساعت", 50},
                       {u"TypeName", u"نوع هشدار", 90}});
  DBGrid2->SetDataSource(&DM.tbToDoDS);
  DBGrid2->OnDrawColumnCell = [this](TDBGrid& grid, TDrawColumnCell& cell) { DBGrid2DrawColumnCell(grid, cell); };
  DBGrid2->OnDblClick = ReportingErrors([this] { DBGrid2DblClick(); });
  BtnToDO->OnClick = ReportingErrors([this] { BtnToDOClick(); });
}

void TfMain::SetTodoIns(TfTodoIns* editor) { FTodoIns = editor; }

void TfMain::BtnToDOClick() {
  RzPageControl1->setCurrentWidget(TabToDo);
  CaptionLabel->SetCaption(BtnToDO->Hint());
  ActName = u"ToDo";
}

void TfMain::DBGrid2DrawColumnCell(TDBGrid&, TDrawColumnCell& cell) {
  if (DM.tbToDo.FieldByName(u"TState")->AsInteger() == 1) cell.BrushColor = utodo::ActiveReminderColor;
  if (cell.Selected) cell.BrushColor = utodo::SelectedReminderColor;
}

void TfMain::AdvGlowButton4Click() {
  if (!CanWriteDatabase() || !FTodoIns) return;
  TZIXTable& rows = DM.tbToDo;
  rows.Append();
  const std::u16string today = GetDate(DM.Clock());
  rows.FieldByName(u"TDate")->SetAsString(today);
  rows.FieldByName(u"WDate")->SetAsString(today);
  rows.FieldByName(u"TTime")->SetAsString(GetTime(false, DM.Clock()));
  rows.FieldByName(u"WTime")->SetAsString(utodo::NewAlertTime);
  rows.FieldByName(u"TState")->SetAsInteger(1);
  rows.FieldByName(u"ManageIns")->SetAsInteger(0);
  FTodoIns->DoPlayChBox->SetChecked(false);
  FDialogs.ShowModalForm(*FTodoIns);
}

void TfMain::AdvGlowButton5Click() {
  TZIXTable& rows = DM.tbToDo;
  if (rows.IsEmpty() || ManagedReminder() || !CanWriteDatabase() || !FTodoIns) return;
  FTodoIns->DoPlayChBox->SetChecked(rows.FieldByName(u"DoPlay")->AsInteger() == 1);
  rows.Edit();
  FDialogs.ShowModalForm(*FTodoIns);
}

void TfMain::AdvGlowButton6Click() {
  TZIXTable& rows = DM.tbToDo;
  if (rows.IsEmpty() || ManagedReminder() || !CanWriteDatabase()) return;
  if (!FDialogs.AskYesNo(utodo::DeleteQuestion, MessageBoxCaption(mtWarning), mtWarning)) return;
  rows.Delete();
  DM.QryToDo.Close();
  DM.QryToDo.Open();
}

bool TfMain::ManagedReminder() {
  if (DM.tbToDo.FieldByName(u"ManageIns")->AsInteger() != 1) return false;
  FDialogs.ShowInformation(ManagedRowEditMessage, MessageBoxCaption(mtInformation));
  return true;
}
