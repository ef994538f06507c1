#include "daybook/uTodoIns.h"

#include <QFocusEvent>
#include <algorithm>
#include <functional>
#include <tuple>
#include <vector>

#include "daybook/uCalendar.h"
#include "daybook/uDayTimes.h"
#include "daybook/utSolarDate.h"
#include "platform/db/Field.h"
#include "platform/os/NumberText.h"
#include "programs/EngineFaces.h"

namespace utodoins {

constexpr int32_t EditorWidth = 440;
// Every row of the window: a caption on the right, its control to its left.
constexpr int32_t RowTop = 12;
constexpr int32_t RowStep = 34;
constexpr int32_t RowHeight = 26;
constexpr int32_t CaptionWidth = 110;
constexpr int32_t Margin = 12;
constexpr int32_t ControlRight = EditorWidth - Margin - CaptionWidth - 8;
constexpr int32_t MemoRows = 3;
constexpr int32_t DateWidth = 130;
constexpr int32_t TimeWidth = 70;
constexpr int32_t ListWidth = 160;
constexpr int32_t ButtonWidth = 90;
constexpr int32_t ButtonHeight = 30;
// The rows: the memo's three, the dates and times, the three lists, the day
// of the month, the sound file and its check box.
constexpr int32_t RowCount = MemoRows + 10;
// The buttons stand below the last row, so that no row lies under them.
constexpr int32_t EditorHeight = RowTop + RowCount * RowStep + Margin + ButtonHeight + Margin;
// A time is hours and minutes, two digits each, joined by a colon.
constexpr int32_t TimeLength = 5;
// The days a month-day reminder may name.
constexpr int32_t FirstMonthDay = 1;
constexpr int32_t LastMonthDay = 31;
constexpr char16_t TodayCaption[] = u"امروز";
// A reminder's clock: hour 0 is also written 24 (the program's own clock
// text does), minutes up to 59.
constexpr int32_t LastHour = 24;
constexpr int32_t LastMinute = 59;
// A date is the year's four digits, month and day two each, joined by "/".
constexpr size_t DateLength = 10;
constexpr size_t YearDigits = 4;

bool AllDigits(const std::u16string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// Whether text is "HH:MM" of a clock.
bool IsReminderTime(const std::u16string& text) {
  if (text.size() != size_t(TimeLength) || text[2] != u':') return false;
  const std::u16string hours = text.substr(0, 2), minutes = text.substr(3, 2);
  return AllDigits(hours) && AllDigits(minutes) && StrToInt(hours) <= LastHour && StrToInt(minutes) <= LastMinute;
}

// Whether text is "YYYY/MM/DD" of a day of the solar calendar.
bool IsSolarDateText(const std::u16string& text) {
  if (text.size() != DateLength || text[YearDigits] != u'/' || text[YearDigits + 3] != u'/') return false;
  const std::u16string year = text.substr(0, YearDigits), month = text.substr(YearDigits + 1, 2),
                       day = text.substr(YearDigits + 4, 2);
  return AllDigits(year) && AllDigits(month) && AllDigits(day) &&
         IsValidDate(csPersian, uint16_t(StrToInt(year)), uint16_t(StrToInt(month)), uint16_t(StrToInt(day)));
}

// The kinds, weekdays and states as the lists show them, with the values
// the row stores: weekdays from Saturday 0 to Friday 6, states 1 active.
const std::vector<std::u16string> KindNames = {u"یکبار", u"روزانه", u"هفتگی", u"ماهیانه"};
const std::vector<std::u16string> KindValues = {ReminderOnce, ReminderDaily, ReminderWeekly, ReminderMonthly};
const std::vector<std::u16string> WeekdayNames = {u"شنبه",     u"یکشنبه",   u"دوشنبه", u"سه شنبه",
                                                  u"چهارشنبه", u"پنج شنبه", u"جمعه"};
const std::vector<std::u16string> WeekdayValues = {u"0", u"1", u"2", u"3", u"4", u"5", u"6"};
const std::vector<std::u16string> StateNames = {u"فعال", u"غیرفعال"};
const std::vector<std::u16string> StateValues = {u"1", u"0"};

// Runs the handler when the focus moves from the watched control to
// another control; the control then handles the event as usual. The focus
// leaving with the window (another window, a message box, a menu) is no
// move within it.
class TLeaveFilter final : public QObject {
 public:
  TLeaveFilter(QObject& owner, std::function<void()> leave) : QObject(&owner), FLeave(std::move(leave)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusOut) {
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) FLeave();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> FLeave;
};

template <class Control>
Control* BoundControl(TForm& form, TDataSource& source, const char16_t* column) {
  auto* control = new Control(&form);
  control->SetDataSource(&source);
  control->SetDataField(column);
  return control;
}

}  // namespace utodoins

TfTodoIns::TfTodoIns(TDM& dm, TDialogs& dialogs, TShownDate& shown) : DM(dm), FDialogs(dialogs), FShown(shown) {
  SetCaption(TodoInsCaption);
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientSize(utodoins::EditorWidth, utodoins::EditorHeight);
  setLayoutDirection(Qt::RightToLeft);
  BuildControls();
  OnShow = [this](TForm&) { ReportingErrors([this] { FormShow(); })(); };
  OnClose = [this](TForm&, TCloseAction&) { ReportingErrors([this] { FormClose(); })(); };
}

void TfTodoIns::SetCalendar(TfCalendar* calendar) { FCalendar = calendar; }

void TfTodoIns::BuildControls() {
  using namespace utodoins;
  TDataSource& source = DM.tbToDoDS;
  RzDBMemo1 = BoundControl<TDBMemo>(*this, source, u"TTitle");
  RzDBMemo1->SetAlignment(Qt::AlignRight | Qt::AlignAbsolute);
  PlaceRow(*RzDBMemo1, u"شرح یادآور", 0, ControlRight - Margin);
  RzDBMemo1->resize(RzDBMemo1->width(), RowStep * (MemoRows - 1) + RowHeight);
  int32_t row = MemoRows;

  DateEdit1 = new TDBButtonEdit(this);
  DateEdit1->SetDataSource(&source);
  DateEdit1->SetDataField(u"TDate");
  PlaceRow(*DateEdit1, u"تاریخ", row, DateWidth);
  TodayButton1 = new TButton(this);
  TodayButton1->SetCaption(TodayCaption);
  TodayButton1->setGeometry(DateEdit1->x() - ButtonWidth - 6, DateEdit1->y(), ButtonWidth, RowHeight);
  RzDBEdit3 = BoundControl<TDBEdit>(*this, source, u"TTime");
  PlaceRow(*RzDBEdit3, u"ساعت", ++row, TimeWidth);

  DateEdit2 = new TDBButtonEdit(this);
  DateEdit2->SetDataSource(&source);
  DateEdit2->SetDataField(u"WDate");
  PlaceRow(*DateEdit2, u"تاریخ هشدار", ++row, DateWidth);
  TodayButton2 = new TButton(this);
  TodayButton2->SetCaption(TodayCaption);
  TodayButton2->setGeometry(DateEdit2->x() - ButtonWidth - 6, DateEdit2->y(), ButtonWidth, RowHeight);
  RzDBEdit2 = BoundControl<TDBEdit>(*this, source, u"WTime");
  PlaceRow(*RzDBEdit2, u"ساعت هشدار", ++row, TimeWidth);
  for (TDBEdit* time : {RzDBEdit3, RzDBEdit2}) time->setMaxLength(TimeLength);

  // The lists get their items before their columns, so that the row's
  // values find their items.
  const std::tuple<TDBValueComboBox**, const char16_t*, const char16_t*, const std::vector<std::u16string>*,
                   const std::vector<std::u16string>*>
      lists[] = {{&RzDBComboBox1, u"TType", u"نوع یادآور", &KindNames, &KindValues},
                 {&RzDBComboBox2, u"DayNum", u"روز", &WeekdayNames, &WeekdayValues},
                 {&RzDBComboBox3, u"TState", u"وضعیت", &StateNames, &StateValues}};
  for (const auto& [list, column, caption, names, values] : lists) {
    *list = new TDBValueComboBox(this);
    (*list)->SetItems(*names, *values);
    (*list)->SetDataSource(&source);
    (*list)->SetDataField(column);
    PlaceRow(**list, caption, ++row, ListWidth);
  }
  RzDBComboBox1->OnChange = ReportingErrors([this] { RzDBComboBox1Change(); });

  RzDBSpinEdit1 = new TDBSpinEdit(this);
  RzDBSpinEdit1->SetRange(FirstMonthDay, LastMonthDay);
  RzDBSpinEdit1->SetDataSource(&source);
  RzDBSpinEdit1->SetDataField(u"MonthDay");
  PlaceRow(*RzDBSpinEdit1, u"روز در ماه", ++row, TimeWidth);

  RzDBButtonEdit1 = new TDBButtonEdit(this);
  RzDBButtonEdit1->SetDataSource(&source);
  RzDBButtonEdit1->SetDataField(u"PlayFile");
  PlaceRow(*RzDBButtonEdit1, u"فایل صوتی", ++row, ControlRight - Margin);
  DoPlayChBox = new TCheckBox(this);
  DoPlayChBox->SetCaption(u"پخش فایل صوتی");
  PlaceRow(*DoPlayChBox, u"", ++row, ListWidth);

  SaveButton = new TButton(this);
  SaveButton->SetCaption(u"ذخیره");
  SaveButton->setGeometry(EditorWidth / 2 + 6, EditorHeight - Margin - ButtonHeight, ButtonWidth, ButtonHeight);
  CancelButton = new TButton(this);
  CancelButton->SetCaption(u"صرفنظر");
  CancelButton->setGeometry(EditorWidth / 2 - 6 - ButtonWidth, EditorHeight - Margin - ButtonHeight, ButtonWidth,
                            ButtonHeight);

  DateEdit1->OnButtonClick = ReportingErrors([this] { DateEdit1ButtonClick(); });
  DateEdit2->OnButtonClick = ReportingErrors([this] { DateEdit2ButtonClick(); });
  TodayButton1->OnClick = ReportingErrors([this] { TodayButton1Click(); });
  TodayButton2->OnClick = ReportingErrors([this] { TodayButton2Click(); });
  RzDBEdit3->installEventFilter(new TLeaveFilter(*this, ReportingErrors([this] { RzDBEdit3Exit(); })));
  RzDBEdit2->installEventFilter(new TLeaveFilter(*this, ReportingErrors([this] { RzDBEdit2Exit(); })));
  RzDBButtonEdit1->OnButtonClick = ReportingErrors([this] { RzDBButtonEdit1ButtonClick(); });
  SaveButton->OnClick = ReportingErrors([this] { SaveButtonClick(); });
  CancelButton->OnClick = ReportingErrors([this] { CancelButtonClick(); });
}

void TfTodoIns::PlaceRow(QWidget& control, const char16_t* caption, int32_t row, int32_t width) {
  using namespace utodoins;
  const int32_t top = RowTop + row * RowStep;
  auto* label = new TLabel(this);
  label->SetCaption(caption);
  label->setGeometry(EditorWidth - Margin - CaptionWidth, top, CaptionWidth, RowHeight);
  control.setGeometry(ControlRight - width, top, width, RowHeight);
}

void TfTodoIns::FormShow() {
  RzDBComboBox1Change();
  RzDBMemo1->setFocus();
}

void TfTodoIns::FormClose() {
  if (Editing()) DM.tbToDo.Cancel();
}

void TfTodoIns::RzDBComboBox1Change() {
  const std::u16string kind = RzDBComboBox1->Value();
  DateEdit2->setEnabled(kind == ReminderOnce);
  TodayButton2->setEnabled(kind == ReminderOnce);
  RzDBComboBox2->setEnabled(kind == ReminderWeekly);
  RzDBSpinEdit1->setEnabled(kind == ReminderMonthly);
}

void TfTodoIns::DateEdit1ButtonClick() { PickDate(u"TDate"); }
void TfTodoIns::DateEdit2ButtonClick() { PickDate(u"WDate"); }

void TfTodoIns::PickDate(const std::u16string& column) {
  if (!FCalendar) return;
  // The picker only answers; the main window's day stays.
  FShown.ChangeDate = false;
  FDialogs.ShowModalForm(*FCalendar);
  SetColumn(column, FShown.CalDate);
}

void TfTodoIns::TodayButton1Click() { SetColumn(u"TDate", GetDate(DM.Clock())); }
void TfTodoIns::TodayButton2Click() { SetColumn(u"WDate", GetDate(DM.Clock())); }

void TfTodoIns::RzDBEdit3Exit() { NormaliseTime(*RzDBEdit3, u"TTime"); }
void TfTodoIns::RzDBEdit2Exit() { NormaliseTime(*RzDBEdit2, u"WTime"); }

bool TfTodoIns::NormaliseTime(TDBEdit& edit, const std::u16string& column) {
  if (!Editing()) return true;
  const TCheckedTime checked = CheckTime(edit.Text());
  if (!checked.Message.empty()) FDialogs.ShowInformation(checked.Message, MessageBoxCaption(mtInformation));
  SetColumn(column, checked.Time);
  return checked.Message.empty();
}

std::u16string TfTodoIns::RefusedValueMessage() const {
  using namespace utodoins;
  // An empty text is a reminder not yet given that part; one that is given
  // must be a time or a date that comes.
  for (const TDBEdit* time : {RzDBEdit3, RzDBEdit2})
    if (!time->Text().empty() && !IsReminderTime(time->Text())) return ReminderTimeMessage;
  for (const TDBButtonEdit* date : {DateEdit1, DateEdit2})
    if (!date->Text().empty() && !IsSolarDateText(date->Text())) return ReminderDateMessage;
  return {};
}

void TfTodoIns::RzDBButtonEdit1ButtonClick() {
  if (const std::optional<std::u16string> file = FDialogs.OpenFileName(MusicFileFilter)) SetColumn(u"PlayFile", *file);
}

void TfTodoIns::SaveButtonClick() {
  // A time typed and not yet left is normalised as leaving its edit would;
  // a text that is no time has then been reported already.
  bool reported = false;
  if (RzDBEdit3->DataLink().Modified()) reported |= !NormaliseTime(*RzDBEdit3, u"TTime");
  if (RzDBEdit2->DataLink().Modified()) reported |= !NormaliseTime(*RzDBEdit2, u"WTime");
  if (const std::u16string refused = RefusedValueMessage(); !refused.empty()) {
    if (!reported) FDialogs.ShowInformation(refused, MessageBoxCaption(mtInformation));
    return;
  }
  TZIXTable& rows = DM.tbToDo;
  if (!Editing()) rows.Edit();
  // The month day the spin edit shows is the one kept, also when the user
  // left it as first shown over an empty column.
  if (RzDBComboBox1->Value() == ReminderMonthly)
    rows.FieldByName(u"MonthDay")->SetAsInteger(RzDBSpinEdit1->Value());
  rows.FieldByName(u"DayName")->SetAsString(RzDBComboBox2->Text());
  rows.FieldByName(u"TypeName")->SetAsString(RzDBComboBox1->Text());
  rows.FieldByName(u"DoPlay")->SetAsInteger(DoPlayChBox->Checked() ? 1 : 0);
  rows.Post();
  // Today's due list follows the change at once.
  DM.QryToDo.Close();
  DM.QryToDo.Open();
  SetModalResult(mrOk);
  if (!Modal()) Close();
}

void TfTodoIns::SetColumn(const std::u16string& column, const std::u16string& text) {
  if (Editing()) DM.tbToDo.FieldByName(column)->SetAsString(text);
}

bool TfTodoIns::Editing() const {
  const TDataSetState state = DM.tbToDo.State();
  return state == dsEdit || state == dsInsert;
}
