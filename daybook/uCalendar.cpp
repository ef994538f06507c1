/*
 * Builds and runs the date picker: the constructor makes every control in code, and FormCreate
 * then sets the month box and year spinner to today, moves the shown date to today and draws the
 * grid once. Changing either box redraws the grid for the chosen year and month. A day button or
 * the today button ends the pick through Pick, which either moves the shown date or only writes
 * its CalDate, and then closes the window.
 */
#include "daybook/uCalendar.h"

#include <QFont>

#include "daybook/utSolarDate.h"
#include "platform/os/Text.h"
#include "programs/EngineFaces.h"

namespace ucalendar {

constexpr char16_t PickerCaption[] = u"تقویم";
constexpr int32_t PickerWidth = 300;
constexpr int32_t PickerHeight = 200;
constexpr int32_t CellWidth = 38;
constexpr int32_t CellHeight = 22;
// The years the spinner offers.
constexpr int32_t FirstPickableYear = 1000;
constexpr int32_t LastPickableYear = 3000;

// Reads a decimal number from a box value or a button caption; std::stoi throws on text that
// starts with no number, so DayBtn0Click passes no empty caption.
uint16_t NumberOf(const std::u16string& text) { return uint16_t(std::stoi(WideToUtf8(text))); }

}  // namespace ucalendar

TfCalendar::TfCalendar(TDM& dm, TShownDate& shown, TStartRecorder record)
    : DM(dm), FShown(shown), FRecord(std::move(record)) {
  BuildControls();
  OnCreate = [this](TForm&) { ReportingErrors([this] { FormCreate(); })(); };
  OnClose = [this](TForm&, TCloseAction&) { FormClose(); };
}

void TfCalendar::BuildControls() {
  SetCaption(ucalendar::PickerCaption);
  SetBorderStyle(bsToolWindow);
  SetStayOnTop(true);
  SetPosition(poScreenCenter);
  SetClientSize(ucalendar::PickerWidth, ucalendar::PickerHeight);
  setLayoutDirection(Qt::RightToLeft);
  RzBorder1 = new TPanel(this);
  RzBorder1->setGeometry(0, 0, ucalendar::PickerWidth, ucalendar::PickerHeight);
  RzBorder1->hide();
  MonthCmbBox = new TComboBox(this);
  MonthCmbBox->setGeometry(150, 6, 120, 24);
  // Each item shows the month's solar name and carries its number as text, the value NumberOf
  // reads back and FormCreate sets.
  std::vector<std::u16string> names, values;
  for (uint16_t month = 1; month <= 12; ++month) {
    names.push_back(GetMonthName(month, u"s"));
    values.push_back(Utf8ToWide(std::to_string(month)));
  }
  MonthCmbBox->SetItems(names, values);
  MonthCmbBox->setEditable(false);
  MonthCmbBox->OnChange = ReportingErrors([this] { MonthCmbBoxChange(); });
  YearSpinner = new TSpinEdit(this);
  YearSpinner->setGeometry(60, 6, 80, 24);
  YearSpinner->SetRange(ucalendar::FirstPickableYear, ucalendar::LastPickableYear);
  YearSpinner->OnChange = ReportingErrors([this] { YearSpinnerChange(); });
  RzToolbarButton1 = new TButton(this);
  RzToolbarButton1->SetCaption(u"امروز");
  RzToolbarButton1->setGeometry(6, 6, 48, 24);
  RzToolbarButton1->OnClick = ReportingErrors([this] { RzToolbarButton1Click(); });
  // Cells run right to left in rows of WeekDays: cell 0 sits rightmost in the top row, its left
  // 300 - 10 - 38 = 252 and its top 40, and each further row is 22 + 4 = 26 lower.
  for (int32_t cell = 0; cell < MonthGridCells; ++cell) {
    auto* button = new TButton(this);
    const int32_t column = cell % WeekDays;
    const int32_t row = cell / WeekDays;
    button->setGeometry(ucalendar::PickerWidth - 10 - (column + 1) * ucalendar::CellWidth,
                        40 + row * (ucalendar::CellHeight + 4), ucalendar::CellWidth - 2, ucalendar::CellHeight);
    // cell is captured by value, so each button reports its own index.
    button->OnClick = ReportingErrors([this, cell] { DayBtn0Click(cell); });
    DayBtn[size_t(cell)] = button;
  }
}

void TfCalendar::FormCreate() {
  if (FRecord) FRecord("TfCalendar.FormCreate");
  // The boxes are set without their change events: the grid is drawn once.
  const TNotifyEvent monthHandler = std::move(MonthCmbBox->OnChange);
  const TNotifyEvent yearHandler = std::move(YearSpinner->OnChange);
  MonthCmbBox->OnChange = nullptr;
  YearSpinner->OnChange = nullptr;
  MonthCmbBox->SetValue(Utf8ToWide(std::to_string(DM.TodayMonth)));
  YearSpinner->SetValue(DM.TodayYear);
  MonthCmbBox->OnChange = monthHandler;
  YearSpinner->OnChange = yearHandler;
  // The shared shown date moves to today before the grid is drawn, and its CalDate is then taken
  // from the clock's date text.
  NextPriorDay(FShown, DM.TodayYear, DM.TodayMonth, DM.TodayDay, 0, DM);
  FShown.CalDate = GetDate(DM.Clock());
  SetDateMonth(DM.TodayYear, DM.TodayMonth, DM.TodayDay);
}

void TfCalendar::SetDateMonth(uint16_t MyYear, uint16_t MyMonth, uint16_t MyDay) {
  const std::vector<bool> holidays = MonthHolidays(DM, MyYear, MyMonth);
  // MonthGrid asks the callback whether a day is a holiday; holidays.at(day) throws for a day past
  // the vector's end rather than reading beyond it.
  const auto cells = MonthGrid(MyYear, MyMonth, MyDay, [&](uint16_t day) { return bool(holidays.at(day)); });
  for (size_t cell = 0; cell < cells.size(); ++cell) ShowGridCell(*DayBtn[cell], cells[cell], false);
}

void TfCalendar::MonthCmbBoxChange() {
  // The grid is redrawn for the boxes' year and month with today's solar day passed as the day,
  // whatever day was shown before.
  SetDateMonth(uint16_t(YearSpinner->Value()), ucalendar::NumberOf(MonthCmbBox->Value()), DM.TodayDay);
}

void TfCalendar::YearSpinnerChange() { MonthCmbBoxChange(); }

// With ChangeDate set, the shown date itself moves to the pick; otherwise a scratch record is
// computed and only its CalDate is copied back, so the opener reads the pick while the rest of the
// shown date stays as it was.
void TfCalendar::Pick(uint16_t Y, uint16_t M, uint16_t D) {
  if (FShown.ChangeDate) {
    NextPriorDay(FShown, Y, M, D, 0, DM);
  } else {
    TShownDate picked;
    NextPriorDay(picked, Y, M, D, 0, DM);
    FShown.CalDate = picked.CalDate;
  }
  Close();
}

void TfCalendar::DayBtn0Click(int32_t cell) {
  const std::u16string caption = DayBtn.at(size_t(cell))->Caption();
  // A cell without a caption picks nothing.
  if (caption.empty()) return;
  Pick(uint16_t(YearSpinner->Value()), ucalendar::NumberOf(MonthCmbBox->Value()), ucalendar::NumberOf(caption));
}

void TfCalendar::RzToolbarButton1Click() {
  Pick(DM.TodayYear, DM.TodayMonth, DM.TodayDay);
}

void TfCalendar::FormClose() {
  // The border's own flag: the closing window hides its children with it.
  if (RzBorder1->isHidden()) return;
  // Puts the window back in the screen's centre and hides the border, undoing the tray placement
  // for the next opening.
  SetPosition(poScreenCenter);
  RzBorder1->hide();
}
