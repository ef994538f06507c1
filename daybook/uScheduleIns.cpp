/*
 * Provides the modal editor for one tbSchedule row and the time and overlap checks behind its
 * save. The opener sets DoInsert, SID and DayNumber, puts the row in insert or edit state, then
 * calls ShowEditor. Saving checks the time format and order, then a chosen day, then overlaps
 * through QryDefult. It then fills the derived columns, takes a fresh SID if the row has none,
 * posts, and moves the item's block in the view. OnClose cancels any row still unposted, so
 * Cancel, the close box and a refused save that is abandoned all drop the changes.
 */
#include "daybook/uScheduleIns.h"

#include "daybook/uDayTimes.h"
#include "daybook/uScheduleView.h"
#include "platform/db/Field.h"
#include "platform/db/Quoting.h"
#include "platform/os/ColorText.h"
#include "platform/os/Format.h"
#include "platform/os/NumberText.h"
#include "platform/os/Text.h"
#include "programs/EngineFaces.h"

namespace uscheduleins {

constexpr char16_t EditorCaption[] = u"مشخصات برنامه";
constexpr int32_t EditorWidth = 360;
constexpr int32_t EditorHeight = 250;
constexpr int32_t LabelWidth = 90;
constexpr int32_t FieldLeft = 16;
// 360 - 90 - 3 * 16 = 222: the edit runs from 16 to 238, then a gap, then the label from 254 to
// 344.
constexpr int32_t FieldWidth = EditorWidth - LabelWidth - 3 * FieldLeft;
constexpr int32_t RowHeight = 26;
constexpr int32_t RowStep = 32;
// "HH:MM": the times are kept and compared as five-character texts.
constexpr int TimeLength = 5;
constexpr int32_t LastHour = 24;
constexpr int32_t LastMinute = 59;
constexpr char16_t RowCloser[] = u")";

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace uscheduleins

bool IsClockTime(const std::u16string& text) {
  using namespace uscheduleins;
  // The text must be exactly five characters with a colon at index 2 and digits at the other four
  // places.
  if (text.size() != size_t(TimeLength) || text[2] != u':') return false;
  for (size_t i : {0, 1, 3, 4})
    if (!IsDigit(text[i])) return false;
  const int32_t hours = StrToInt(text.substr(0, 2));
  const int32_t minutes = StrToInt(text.substr(3, 2));
  // "23:59" and "24:00" pass; "24:01" and "12:60" fail.
  return minutes <= LastMinute && (hours < LastHour || (hours == LastHour && minutes == 0));
}

std::u16string ScheduleTimesProblem(const std::u16string& begin, const std::u16string& end) {
  if (!IsClockTime(begin) || !IsClockTime(end)) return ScheduleTimeFormatMessage;
  // Two "HH:MM" texts compare as the times they write.
  if (end <= begin) return ScheduleTimeOrderMessage;
  return {};
}

std::u16string ScheduleOverlapSQL(const std::u16string& begin, const std::u16string& end, const std::u16string& day,
                                  std::optional<int32_t> exceptSid) {
  // The inequalities are strict, so touching items do not overlap: an existing 08:00–09:00 against
  // a new 09:00–10:00 gives ETime "09:00" > "09:00", which is false. The day goes in unquoted, as
  // the combo's numeric value.
  std::vector<std::u16string> lines = {u"SELECT S.SID From tbSchedule S",
                                       u"Where ((S.BTime < " + QuotedStr(end) + u") and (S.ETime > " + QuotedStr(begin) +
                                           u"))",
                                       u"and (S.SDay = " + day + uscheduleins::RowCloser};
  // When editing, the item's own row is left out so it cannot clash with itself.
  if (exceptSid) lines.push_back(u"and (S.SID <> " + IntToWideStr(*exceptSid) + uscheduleins::RowCloser);
  return SQLLines(lines);
}

TfScheduleIns::TfScheduleIns(TDM& dm, TDialogs& dialogs) : DM(dm), FDialogs(dialogs) {
  BuildControls();
  OnShow = [this](TForm&) { FormActivate(); };
  // However the window closes, an unsaved row is dropped.
  OnClose = [this](TForm&, TCloseAction&) {
    if (DM.tbSchedule.State() == dsEdit || DM.tbSchedule.State() == dsInsert) DM.tbSchedule.Cancel();
  };
}

TfScheduleIns::~TfScheduleIns() {
  for (TDBEdit* edit : {STitle, Teacher, BTime, ETime}) edit->SetDataSource(nullptr);
}

void TfScheduleIns::BuildControls() {
  using namespace uscheduleins;
  SetCaption(EditorCaption);
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientSize(EditorWidth, EditorHeight);
  setLayoutDirection(Qt::RightToLeft);
  // Rows start 16 from the top and step down by 32, so the day row sits at 144 and the colour row
  // at 176.
  int32_t top = FieldLeft;
  auto label = [this, &top](const char16_t* caption) {
    auto* shown = new TLabel(this);
    shown->setGeometry(EditorWidth - FieldLeft - LabelWidth, top, LabelWidth, RowHeight);
    shown->SetCaption(caption);
  };
  auto edit = [this, &top, &label](const char16_t* caption, const char16_t* column, int maxLength) {
    label(caption);
    auto* made = new TDBEdit(this);
    made->setGeometry(FieldLeft, top, FieldWidth, RowHeight);
    made->SetDataSource(&DM.tbScheduleDS);
    made->SetDataField(column);
    // A maxLength of 0 leaves the edit without a length limit.
    if (maxLength > 0) made->setMaxLength(maxLength);
    top += RowStep;
    return made;
  };
  STitle = edit(u"عنوان", u"STitle", 0);
  Teacher = edit(u"استاد", u"Teacher", 0);
  BTime = edit(u"ساعت شروع", u"BTime", TimeLength);
  ETime = edit(u"ساعت پایان ", u"ETime", TimeLength);
  label(u"روز");
  RzDBComboBox1 = new TComboBox(this);
  RzDBComboBox1->setGeometry(FieldLeft, top, FieldWidth, RowHeight);
  std::vector<std::u16string> days, values;
  // Each combo value is the day's index as text (0 to ScheduleDays - 1). That is what SDay stores
  // and what the overlap query compares.
  for (int32_t day = 0; day < ScheduleDays; ++day) {
    days.emplace_back(ScheduleDayNames[day]);
    values.push_back(IntToWideStr(day));
  }
  RzDBComboBox1->SetItems(days, values);
  top += RowStep;
  label(u"رنگ");
  RzColorEdit1 = new TColorEdit(this);
  RzColorEdit1->setGeometry(FieldLeft, top, FieldWidth, RowHeight);
  RzColorEdit1->SetSelectedColor(DefaultBlockColor);
  RzColorEdit1->PickColor = [this](TColor current) { return FDialogs.PickColor(current); };
  top += RowStep;
  SaveButton = new TButton(this);
  SaveButton->SetCaption(u"ذخیره");
  // Save is placed at x 188 and Cancel at x 82, on either side of the form's centre at 180.
  SaveButton->setGeometry(EditorWidth / 2 + 8, top, 90, RowHeight + 4);
  SaveButton->OnClick = ReportingErrors([this] { SaveButtonClick(); });
  CancelButton = new TButton(this);
  CancelButton->SetCaption(u"صرفنظر");
  CancelButton->setGeometry(EditorWidth / 2 - 98, top, 90, RowHeight + 4);
  CancelButton->OnClick = ReportingErrors([this] { CancelButtonClick(); });
  QObject::connect(BTime, &QLineEdit::editingFinished, this, ReportingErrors([this] { BTimeExit(); }));
  QObject::connect(ETime, &QLineEdit::editingFinished, this, ReportingErrors([this] { ETimeExit(); }));
}

void TfScheduleIns::ShowEditor() {
  // The day combo shows the row's weekday; it is written back on saving.
  const TField* day = DM.tbSchedule.FieldByName(u"SDay");
  // A null SDay leaves the combo empty, so a save is refused with ScheduleDayMessage until a day
  // is picked.
  RzDBComboBox1->SetValue(day->IsNull() ? std::u16string() : IntToWideStr(day->AsInteger()));
  // The result is reset so that a result left from the previous showing does not carry over.
  SetModalResult(mrNone);
  FDialogs.ShowModalForm(*this);
}

// The title is Persian, typed in whatever layout the desktop's input method
// has: the window leaves the keyboard to it.
void TfScheduleIns::FormActivate() { STitle->setFocus(); }

void TfScheduleIns::BTimeExit() { TimeExit(*BTime, u"BTime"); }
void TfScheduleIns::ETimeExit() { TimeExit(*ETime, u"ETime"); }

void TfScheduleIns::TimeExit(TDBEdit& edit, const std::u16string& column) {
  TZIXTable& items = DM.tbSchedule;
  // Outside insert or edit state, writing the field would fail, so leaving the edit does nothing.
  if (items.State() != dsEdit && items.State() != dsInsert) return;
  // The time CheckTime returns is written even when it also returns a message.
  const TCheckedTime checked = CheckTime(edit.Text());
  if (!checked.Message.empty()) ShowMessage(checked.Message);
  items.FieldByName(column)->SetAsString(checked.Time);
}

void TfScheduleIns::ShowMessage(std::u16string_view text) {
  FDialogs.ShowInformation(text, MessageBoxCaption(mtInformation));
}

bool TfScheduleIns::Overlaps(const std::u16string& begin, const std::u16string& end, const std::u16string& day) {
  TZIXQuery& query = DM.QryDefult;
  query.Close();
  // A new row has no SID to leave out yet; an edited row leaves out SID.
  query.SetSQL(ScheduleOverlapSQL(begin, end, day, DoInsert ? std::nullopt : std::optional<int32_t>(SID)));
  query.Open();
  const bool found = !query.IsEmpty();
  query.Close();
  return found;
}

int32_t TfScheduleIns::NextSID() {
  TZIXQuery& query = DM.QryDefult;
  query.Close();
  query.SetSQL(u"SELECT MAX(S.SID) AS LastSID From tbSchedule S");
  query.Open();
  const TField* last = query.FieldByName(u"LastSID");
  // An empty table makes MAX null, giving 1; otherwise the highest key plus one, e.g. 7 gives 8.
  const int32_t next = last->IsNull() ? 1 : last->AsInteger() + 1;
  query.Close();
  return next;
}

void TfScheduleIns::SaveButtonClick() {
  const std::u16string begin = BTime->Text();
  const std::u16string end = ETime->Text();
  const std::u16string day = RzDBComboBox1->Value();
  // Each refusal returns before any field is written, leaving the row unposted and the editor
  // open.
  if (const std::u16string problem = ScheduleTimesProblem(begin, end); !problem.empty()) return ShowMessage(problem);
  if (day.empty()) return ShowMessage(ScheduleDayMessage);
  if (Overlaps(begin, end, day)) return ShowMessage(OverlapMessage);
  TZIXTable& items = DM.tbSchedule;
  // This puts the row back in edit state if it is not being edited, so the writes below are
  // accepted.
  if (items.State() != dsEdit && items.State() != dsInsert) items.Edit();
  // The table gives no key of its own; a new item takes the next one.
  if (items.FieldByName(u"SID")->IsNull()) items.FieldByName(u"SID")->SetAsInteger(NextSID());
  items.FieldByName(u"BTime")->SetAsString(begin);
  items.FieldByName(u"ETime")->SetAsString(end);
  // TotalTime is derived from the two validated times rather than typed by the user.
  items.FieldByName(u"TotalTime")->SetAsString(DifferenceTime(begin, end));
  items.FieldByName(u"SDay")->SetAsString(day);
  // DayName stores the combo's shown name beside SDay's number.
  items.FieldByName(u"DayName")->SetAsString(RzDBComboBox1->Text());
  items.FieldByName(u"SColor")->SetAsString(Utf8ToWide(ColorToString(RzColorEdit1->SelectedColor())));
  items.Post();
  // The old block goes only once the change is stored.
  if (FView) {
    // DayNumber is the day before the edit, so the block is removed from its old row even when the
    // day changed.
    if (!DoInsert) FView->DellPanel(BlockNamePrefix + IntToWideStr(SID), DayNumber);
    // The new block's day is read back from the posted row.
    FView->InsertPanel(items.FieldByName(u"SDay")->AsInteger());
  }
  SetModalResult(mrOk);
  Close();
}

void TfScheduleIns::CancelButtonClick() {
  SetModalResult(mrCancel);
  Close();
}
