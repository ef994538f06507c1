/*
 * Builds Daybook's main window and keeps it in step with the shown date. The constructor reads the
 * links, builds the styles and every control group in a fixed order, and wires each click through
 * ReportingErrors. Date commands (day steps, today, the picker, a grid cell, the selectors, the
 * day rollover) change ShownDate through ChangeCalenderDate or NextPriorDay and then call Refresh.
 * Refresh redraws the day panel, the prayer times, the month grid and the current section. The
 * free functions lay out a solar month as 35 cells and collect a month's solar and lunar holidays.
 * TfMain caches those holidays per month, so day steps inside one month run no queries.
 */
#include "daybook/uMain.h"

#include <QFont>
#include <QPalette>
#include <tuple>

#include "daybook/uCalendar.h"
#include "daybook/uSharee.h"
#include "daybook/utSolarDate.h"
#include "platform/db/Field.h"
#include "platform/db/Quoting.h"
#include "platform/os/DateTime.h"
#include "platform/os/Text.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/QtText.h"
#include "programs/EngineFaces.h"

namespace umain {

constexpr const char16_t* MainCaption = ProductTitle;
constexpr int32_t MainClientWidth = 802;
constexpr int32_t MainClientHeight = 572;
// The grid's buttons: IRANSans, 12 pixels, bold.
constexpr int32_t DayButtonPixels = 12;
constexpr int32_t DayButtonWidth = 36;
constexpr int32_t DayButtonHeight = 18;
// The weekday names over the grid: a strip this tall above its first row.
constexpr int32_t WeekdayHeaderHeight = 18;
constexpr int32_t WeekdayHeaderPixels = 11;
// The platform's number of Saturday (Sunday 1 ... Saturday 7), the grid's
// first column.
constexpr int32_t Saturday = 7;
// The years the year selector offers.
constexpr int32_t FirstSelectableYear = FirstCalendarYear;
constexpr int32_t LastSelectableYear = LastCalendarYear;
// The tool strip as designed: a column on the window's right edge, its
// panel of buttons 40 pixels square. The layout rows resize it all.
constexpr int32_t ToolStripLeft = 752;
constexpr int32_t ToolStripTop = 48;
constexpr int32_t ToolStripWidth = 44;
constexpr int32_t ToolStripHeight = 452;
constexpr int32_t ToolPanelHeight = 360;
constexpr int32_t ToolButtonSide = 40;
// The events page's pictures as designed: a column left of the grid.
constexpr int32_t EventPictureLeft = 10;
constexpr int32_t EventPictureWidth = 100;
constexpr int32_t EventPictureHeight = 56;

constexpr const char16_t* SolarMonths[] = {u"فروردین", u"اردیبهشت", u"خرداد", u"تیر", u"مرداد", u"شهریور",
                                           u"مهر", u"آبان", u"آذر", u"دی", u"بهمن", u"اسفند"};
constexpr const char16_t* GregorianMonths[] = {u"January", u"February", u"March", u"April",
                                               u"May", u"June", u"July", u"August",
                                               u"September", u"October", u"November", u"December"};
// Sunday 1 ... Saturday 7, the platform's numbering.
constexpr const char16_t* WeekdayNames[] = {u"یکشنبه", u"دوشنبه", u"سه شنبه", u"چهارشنبه",
                                            u"پنجشنبه", u"جمعه", u"شنبه"};

// Decimal text of value, e.g. 12 gives "12".
std::u16string Number(int64_t value) { return Utf8ToWide(std::to_string(value)); }

// A centred label at the given rectangle inside parent.
TLabel* MakeLabel(QWidget* parent, int32_t left, int32_t top, int32_t width, int32_t height) {
  auto* label = new TLabel(parent);
  label->setGeometry(left, top, width, height);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

// A clickable picture, 24 pixels square and stretched to fit; callers may resize it afterwards, as
// the event pictures do.
TImage* MakePictureButton(QWidget* parent, const std::u16string& hint, int32_t left, int32_t top) {
  auto* image = new TImage(parent);
  image->SetHint(hint);
  image->setGeometry(left, top, 24, 24);
  image->SetStretch(true);
  image->setCursor(Qt::PointingHandCursor);
  return image;
}

// Weekday of solar Y/M/D with Saturday as 0: Sunday 1 ... Friday 6.
int32_t SolarWeekdayFromSaturday(uint16_t Y, uint16_t M, uint16_t D) {
  // DayOfWeek counts Sunday 1 to Saturday 7. Taking that modulo 7 turns Saturday 7 into 0 and
  // leaves Sunday 1 to Friday 6 as they are, matching the grid's Saturday-first columns.
  return DayOfWeek(EncodeDate(csPersian, Y, M, D)) % WeekDays;
}

}  // namespace umain

// A month outside 1 to 12 is rejected before any table is indexed. Index M - 1 picks the name, so
// month 1 reads element 0.
std::u16string GetMonthName(uint16_t M, std::u16string_view MType) {
  if (M < 1 || M > 12) return {};
  if (MType == u"s") return umain::SolarMonths[M - 1];
  if (MType == u"g") return LunarMonthNames[M - 1];
  if (MType == u"m") return umain::GregorianMonths[M - 1];
  return {};
}

// Checked against 1 to 7 before indexing, so weekday 7 (Saturday) reads element 6.
std::u16string WeekdayName(int32_t weekday) {
  if (weekday < 1 || weekday > WeekDays) return {};
  return umain::WeekdayNames[weekday - 1];
}

// Cells with no day keep the default Day 0, black and not highlighted.
std::array<TGridCell, MonthGridCells> MonthGrid(uint16_t Y, uint16_t M, uint16_t H,
                                                 const std::function<bool(uint16_t)>& isHoliday) {
  std::array<TGridCell, MonthGridCells> cells{};
  const uint16_t days = DaysInMonth(csPersian, Y, M);
  const int32_t first = umain::SolarWeekdayFromSaturday(Y, M, 1);
  // Days past the fifth week go to the first row's free cells, in order.
  for (uint16_t day = 1; day <= days; ++day) {
    // Day d lands at first + d - 1, wrapped at 35. For example, a 31-day month starting on a
    // Friday has first 6, so day 30 goes to cell 0 and day 31 to cell 1. Those cells are empty,
    // since that month's first row only begins at cell 6.
    const int32_t cell = (first + day - 1) % MonthGridCells;
    cells[size_t(cell)].Day = day;
  }
  for (size_t cell = 0; cell < cells.size(); ++cell) {
    TGridCell& shown = cells[cell];
    if (shown.Day == 0) continue;
    // An H of 0, or one past the month's last day, highlights no cell.
    shown.Highlighted = shown.Day == H;
    // Column 6 of each row is Friday, because column 0 is Saturday; e.g. cell 13 gives 13 % 7 = 6.
    const bool friday = cell % WeekDays == WeekDays - 1;
    // Green for the highlighted day outranks the Friday red.
    shown.Color = shown.Highlighted ? clGreen : friday ? clRed : clBlack;
    // Runs last, so a holiday is red even when highlighted; Highlighted stays set, so the
    // underline still marks it.
    if (isHoliday(shown.Day)) shown.Color = clRed;
  }
  return cells;
}

// Links are read before the controls are built. BuildStyles runs before BuildControls, so RVStyle1
// exists when the rich views are made with it.
TfMain::TfMain(TApplication& application, TDM& dm, TDialogs& dialogs, TStartRecorder record)
    : FApplication(application), DM(dm), FDialogs(dialogs), FRecord(std::move(record)) {
  Links = ReadDaybookLinks(DM.ProgramSettingsFile());
  BuildStyles();
  BuildControls();
  // The wrapped call is invoked at once, so an exception from FormCreate or FormActivate is
  // reported instead of leaving the event.
  OnCreate = [this](TForm&) { ReportingErrors([this] { FormCreate(); })(); };
  OnShow = [this](TForm&) { ReportingErrors([this] { FormActivate(); })(); };
}

void TfMain::BuildControls() {
  SetCaption(umain::MainCaption);
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientSize(umain::MainClientWidth, umain::MainClientHeight);
  setLayoutDirection(Qt::RightToLeft);
  // Made first, so that it lies behind every other control.
  FormShape = new TImage(this);
  FormShape->setGeometry(0, 0, umain::MainClientWidth, umain::MainClientHeight);
  FormShape->SetStretch(true);
  // The builders run in this order because the month grid's builder makes TabEvent, which
  // BuildEventPictures then parents its pictures on.
  BuildDayPanel();
  BuildShareePanel();
  BuildMonthGrid();
  BuildEventPictures();
  BuildTreasuresPage();
  BuildAmalPage();
  BuildAboutAreas();
  BuildWindowPictures();
  BuildRssPage();
  BuildToolStrip();
  BuildToDoPage();
  BuildTimers();
  BuildTray();
  BuildSettingsCommand();
  BuildPhonePage();
  BuildSchedule();
}

void TfMain::BuildWindowPictures() {
  // Only the minimise picture gets its click here.
  MinimizeImage = umain::MakePictureButton(this, u"کوچک کردن", 10, 10);
  MinimizeImage->OnClick = ReportingErrors([this] { MinimizeImageClick(); });
  CloseImage = umain::MakePictureButton(this, u"خروج", 40, 10);
  ToolsImage = umain::MakePictureButton(this, u"تنظیمات", 70, 10);
  AlbumImage = umain::MakePictureButton(this, u"آلبوم تصاویر", 100, 10);
  ImageRss = umain::MakePictureButton(this, u"اخبار", 130, 10);
}

void TfMain::BuildToolStrip() {
  ToolsPageScroller = new TPageScroller(this);
  ToolsPageScroller->setGeometry(umain::ToolStripLeft, umain::ToolStripTop, umain::ToolStripWidth,
                                 umain::ToolStripHeight);
  ToolsPageScroller->SetOrientation(soVertical);
  // Made without a parent and handed to the scroller as its content.
  ToolsPanel = new TPanel;
  ToolsPanel->resize(umain::ToolStripWidth, umain::ToolPanelHeight);
  // The scroller's colour, the background's, shows through the panel.
  ToolsPanel->setAutoFillBackground(false);
  ToolsPageScroller->SetContent(ToolsPanel);
  // Each entry pairs a member field with its hint; the loop stores each new button through the
  // pointer. The order here is the order ToolButtons returns.
  const std::pair<TPictureButton**, const char16_t*> buttons[] = {
      {&BtnEvent, u"رویدادها"},          {&BtnToDO, u"یادآوری"},          {&BtnPhone, u"دفتر تلفن"},
      {&BtnSchedule, u"برنامه هفتگی"},   {&btnAmal, u"اعمال و ادعیه"},    {&BtnTreasures, u"گنجینه"},
      {&BtnQuranApp, u"قرآن کریم"},      {&BtnMasraf, u"اصلاح الگوی مصرف"}};
  for (const auto& [button, hint] : buttons) {
    *button = new TPictureButton(ToolsPanel);
    (*button)->SetHint(hint);
    (*button)->resize(umain::ToolButtonSide, umain::ToolButtonSide);
    (*button)->setCursor(Qt::PointingHandCursor);
  }
  // The other buttons' commands come with their sections.
  BtnEvent->OnClick = ReportingErrors([this] { BtnEventClick(); });
  BtnTreasures->OnClick = ReportingErrors([this] { BtnTreasuresClick(); });
  btnAmal->OnClick = ReportingErrors([this] { btnAmalClick(); });
  // Called once every button exists, since it places them all.
  PlaceToolButtons();
}

// Must keep the same order as the table in BuildToolStrip.
std::array<TPictureButton*, ToolButtonCount> TfMain::ToolButtons() const {
  return {BtnEvent, BtnToDO, BtnPhone, BtnSchedule, btnAmal, BtnTreasures, BtnQuranApp, BtnMasraf};
}

void TfMain::BuildDayPanel() {
  DaybookPanel = new TPanel(this);
  // Design-time geometry of the day panel; the panel's picture fills all of it.
  DaybookPanel->setGeometry(562, 40, 230, 250);
  Image9 = new TImage(DaybookPanel);
  Image9->setGeometry(0, 0, 230, 250);
  Image9->SetStretch(true);
  // The day number: 48-pixel bold text centred at the top.
  DayLabel = umain::MakeLabel(DaybookPanel, 65, 10, 100, 60);
  QFont dayFont = DayLabel->font();
  dayFont.setPixelSize(48);
  dayFont.setBold(true);
  DayLabel->setFont(dayFont);
  DayNameLabel = umain::MakeLabel(DaybookPanel, 65, 75, 100, 22);
  MonthLabel = umain::MakeLabel(DaybookPanel, 120, 100, 100, 22);
  YearLabel = umain::MakeLabel(DaybookPanel, 10, 100, 100, 22);
  // The lunar row at y 135 and the Gregorian row at 165, each split into day, month and year.
  GhDayLabel = umain::MakeLabel(DaybookPanel, 160, 135, 60, 22);
  GhMonthLabel = umain::MakeLabel(DaybookPanel, 60, 135, 100, 22);
  GhYearLabel = umain::MakeLabel(DaybookPanel, 10, 135, 50, 22);
  MDayLabel = umain::MakeLabel(DaybookPanel, 160, 165, 60, 22);
  MMonthLabel = umain::MakeLabel(DaybookPanel, 60, 165, 100, 22);
  MYearLabel = umain::MakeLabel(DaybookPanel, 10, 165, 50, 22);
  ImgPriorDay = umain::MakePictureButton(DaybookPanel, u"روز قبل", 190, 210);
  ImgNextDay = umain::MakePictureButton(DaybookPanel, u"روز بعد", 16, 210);
  ImgChoiceDate = umain::MakePictureButton(DaybookPanel, u"انتخاب تاریخ", 132, 210);
  ImgToday = umain::MakePictureButton(DaybookPanel, u"امروز", 74, 210);
  ImgPriorDay->OnClick = ReportingErrors([this] { ImgPriorDayClick(); });
  ImgNextDay->OnClick = ReportingErrors([this] { ImgNextDayClick(); });
  ImgToday->OnClick = ReportingErrors([this] { ImgTodayClick(); });
  ImgChoiceDate->OnClick = ReportingErrors([this] { ImgChoiceDateClick(); });
}

void TfMain::BuildShareePanel() {
  ShareePanel = new TPanel(this);
  ShareePanel->setGeometry(562, 300, 230, 160);
  Image5 = new TImage(ShareePanel);
  Image5->setGeometry(0, 0, 230, 160);
  Image5->SetStretch(true);
  // Each row names a caption text, the field for its caption label and the field for its value
  // label.
  const std::tuple<const char16_t*, TLabel**, TLabel**> rows[] = {
      {u"اذان صبح:", &MPrayLabelT, &MPrayLabel},       {u"طلوع آفتاب:", &SunRiseLabelT, &SunRiseLabel},
      {u"اذان ظهر:", &NPrayLabelT, &NPrayLabel},       {u"غروب آفتاب:", &SunSetLabelT, &SunSetLabel},
      {u"اذان مغرب:", &EPrayLabelT, &EPrayLabel},      {u"نیمه شب:", &MidNightLabelT, &MidNightLabel}};
  // Rows start at y 8 and step 24, so the six rows sit at 8, 32, 56, 80, 104 and 128. The last
  // ends at 150, inside the panel's 160.
  int32_t top = 8;
  for (const auto& [caption, captionLabel, value] : rows) {
    *captionLabel = umain::MakeLabel(ShareePanel, 120, top, 100, 22);
    (*captionLabel)->SetCaption(caption);
    *value = umain::MakeLabel(ShareePanel, 10, top, 100, 22);
    top += 24;
  }
}

void TfMain::BuildMonthGrid() {
  RzPageControl1 = new TPageControl(this);
  RzPageControl1->setGeometry(10, 40, 540, 520);
  TabEvent = new QWidget;
  RzPageControl1->addWidget(TabEvent);
  // Made first on the page, so that it lies behind the page's controls.
  EventImage = new TImage(TabEvent);
  // Covers the whole page control's rectangle, 540 by 520.
  EventImage->setGeometry(RzPageControl1->rect());
  EventImage->SetStretch(true);
  DaybookRichView = new TRichView(RVStyle1, TabEvent);
  DaybookRichView->setGeometry(8, 236, 512, 210);
  DaybookRichView->SetRightToLeft(true);
  // The tag is captured so that the wrapped jump handler gets it when invoked.
  DaybookRichView->OnJump = [this](int32_t tag) { ReportingErrors([this, tag] { DaybookRichViewJump(tag); })(); };
  MonthViewPanel = new TPanel(TabEvent);
  MonthViewPanel->setGeometry(120, 38, 400, 190);
  QFont buttonFont(QStringLiteral("IRANSans"));
  buttonFont.setPixelSize(umain::DayButtonPixels);
  buttonFont.setBold(true);
  // The 35 day buttons. Column c is placed at x = 315 - 38c, so Saturday sits at 315 and Friday at
  // 87. Row r is at y = 32 + 20r, so the five rows span y 32 to 130.
  for (int32_t cell = 0; cell < MonthGridCells; ++cell) {
    auto* button = new TButton(MonthViewPanel);
    // Named DayBtn0 to DayBtn34 by cell.
    button->setObjectName(QStringLiteral("DayBtn%1").arg(cell));
    button->setFont(buttonFont);
    // Saturday's column on the right.
    const int32_t column = cell % WeekDays;
    const int32_t row = cell / WeekDays;
    button->setGeometry(315 - column * (umain::DayButtonWidth + 2), 32 + row * (umain::DayButtonHeight + 2),
                        umain::DayButtonWidth, umain::DayButtonHeight);
    // Each button passes its own cell index to the shared handler.
    button->OnClick = ReportingErrors([this, cell] { DayBtn0Click(cell); });
    DayBtn[size_t(cell)] = button;
  }
  // The weekday names over the columns, Saturday's first; the holiday's red.
  QFont headerFont(QStringLiteral("IRANSans"));
  headerFont.setPixelSize(umain::WeekdayHeaderPixels);
  for (int32_t column = 0; column < WeekDays; ++column) {
    auto* header = new TLabel(MonthViewPanel);
    // Column 0 asks for weekday 7 (Saturday); columns 1 to 6 ask for 1 (Sunday) to 6 (Friday),
    // following the grid's columns.
    header->SetCaption(WeekdayName(column == 0 ? umain::Saturday : column));
    header->setFont(headerFont);
    header->setAlignment(Qt::AlignCenter);
    // Column 6, Friday, is red.
    header->SetFontColor(column == WeekDays - 1 ? clRed : clBlack);
    WeekdayHeaders[size_t(column)] = header;
  }
  // Reads the first row's geometry, so it must follow the loop that places the buttons.
  PlaceWeekdayHeaders();
  // The selectors stand on the page above the grid.
  MonthChoiceLabel = umain::MakeLabel(TabEvent, 468, 11, 48, 22);
  MonthChoiceLabel->SetCaption(u"ماه:");
  YearChoiceLabel = umain::MakeLabel(TabEvent, 292, 11, 40, 22);
  YearChoiceLabel->SetCaption(u"سال:");
  MonthChoiceCmbBox = new TComboBox(TabEvent);
  MonthChoiceCmbBox->setGeometry(340, 8, 120, 24);
  std::vector<std::u16string> names, values;
  // Each item's value is the month number as text, "1" to "12", which the click handlers parse
  // back with stoi.
  for (uint16_t month = 1; month <= 12; ++month) {
    names.push_back(GetMonthName(month, u"s"));
    values.push_back(umain::Number(month));
  }
  MonthChoiceCmbBox->SetItems(names, values);
  MonthChoiceCmbBox->OnChange = ReportingErrors([this] { MonthChoiceCmbBoxClick(); });
  YearChoiceSpinner = new TSpinEdit(TabEvent);
  YearChoiceSpinner->setGeometry(206, 8, 80, 24);
  YearChoiceSpinner->SetRange(umain::FirstSelectableYear, umain::LastSelectableYear);
  YearChoiceSpinner->SetIncrement(1);
  YearChoiceSpinner->OnChange = ReportingErrors([this] { YearChoiceSpinnerSelectedValueChanged(); });
}

void TfMain::BuildEventPictures() {
  // Each entry gives a picture field, its hint, its top and the member function its click calls.
  const std::tuple<TImage**, const char16_t*, int32_t, void (TfMain::*)()> pictures[] = {
      {&ImgEventToday, u"رویدادهای روز", 40, &TfMain::ImgEventTodayClick},
      {&ImgEventMonth, u"رویدادهای ماه", 102, &TfMain::ImgEventMonthClick},
      {&ImgEventSearch, u"جستجو", 164, &TfMain::ImgEventSearchClick}};
  // Tops 40, 102 and 164 with a height of 56 leave 6 pixels between the pictures.
  for (const auto& [image, hint, top, click] : pictures) {
    *image = umain::MakePictureButton(TabEvent, hint, umain::EventPictureLeft, top);
    (*image)->resize(umain::EventPictureWidth, umain::EventPictureHeight);
    (*image)->OnClick = ReportingErrors([this, click = click] { (this->*click)(); });
  }
}

// FRecord, when set, marks how far start-up got. FirstRun is set last, so if an earlier step
// throws, FormActivate's first-show work does not run.
void TfMain::FormCreate() {
  if (FRecord) FRecord("TfMain.FormCreate");
  FillCombo();
  DM.UPDateAPP(FDialogs, FApplication);
  if (FRecord) FRecord("UPDateAPP");
  DM.tbPhoneBook.Open();
  DM.tbRss.Open();
  SetDesign();
  if (FRecord) FRecord("SetDesign");
  ShowTrayIcon();
  ActName = u"Event";
  RzPageControl1->setCurrentWidget(TabEvent);
  FirstRun = true;
}

// Runs its work only on the first show after a completed FormCreate. It moves to today, takes the
// calendar date from the clock and refreshes, then marks ShowHelp unless the database is
// read-only.
void TfMain::FormActivate() {
  if (!FirstRun) return;
  ChangeCalenderDate(DM.TodayYear, DM.TodayMonth, DM.TodayDay);
  ShownDate.CalDate = GetDate(DM.Clock());
  Refresh();
  if (!DM.Database.ReadOnly()) {
    DM.tbProperty.Edit();
    DM.tbProperty.FieldByName(u"ShowHelp")->SetAsInteger(1);
    DM.tbProperty.Post();
  }
  // Cleared before the modal advice, so a show event raised while that is open returns at once.
  FirstRun = false;
  PrEventShow();
}

// The day panel, then the prayer times of the shown day and month, then the grid, then the current
// section's view.
void TfMain::Refresh() {
  SetDateOnForm();
  SetShareeTimeOnForm(ShownDate.CalDay, ShownDate.CalMonth);
  SetCalenderDateMonth(ShownDate.CalYear, ShownDate.CalMonth, ShownDate.CalDay);
  ActDo();
}

// Setting a selector from code would otherwise fire its change handler, which changes the date and
// calls Refresh, which calls back into here.
void TfMain::SetSelectors(uint16_t year, uint16_t month) {
  const TNotifyEvent monthHandler = std::move(MonthChoiceCmbBox->OnChange);
  const TNotifyEvent yearHandler = std::move(YearChoiceSpinner->OnChange);
  // The moved-from handlers are nulled explicitly while the values change.
  MonthChoiceCmbBox->OnChange = nullptr;
  YearChoiceSpinner->OnChange = nullptr;
  MonthChoiceCmbBox->SetValue(umain::Number(month));
  YearChoiceSpinner->SetValue(year);
  MonthChoiceCmbBox->OnChange = monthHandler;
  YearChoiceSpinner->OnChange = yearHandler;
}

void TfMain::SetDateOnForm() {
  const TShownDate& shown = ShownDate;
  // The weekday comes from the Gregorian date, numbered Sunday 1 to Saturday 7 as WeekdayName
  // expects.
  const int32_t weekday =
      DayOfWeek(EncodeDate(csGregorian, shown.CalYearM, uint16_t(shown.CalMonthM), shown.CalDayM));
  DayLabel->SetCaption(umain::Number(shown.CalDay));
  DayNameLabel->SetCaption(WeekdayName(weekday));
  MonthLabel->SetCaption(GetMonthName(shown.CalMonth, u"s"));
  YearLabel->SetCaption(umain::Number(shown.CalYear));
  SetSelectors(shown.CalYear, shown.CalMonth);
  GhDayLabel->SetCaption(umain::Number(shown.CalDayGH));
  GhMonthLabel->SetCaption(GetMonthName(uint16_t(shown.CalMonthGH), u"g"));
  GhYearLabel->SetCaption(umain::Number(shown.CalYearGH));
  MDayLabel->SetCaption(umain::Number(shown.CalDayM));
  MMonthLabel->SetCaption(GetMonthName(uint16_t(shown.CalMonthM), u"m"));
  MYearLabel->SetCaption(umain::Number(shown.CalYearM));
}

void TfMain::SetShareeTimeOnForm(uint16_t D, uint16_t M) {
  // Errors collect in times across all five computations and are reported once at the end.
  TTimeComputations times;
  SetShareeTimeOnForm(D, M, times);
  times.ReportFirstError();
}

void TfMain::SetShareeTimeOnForm(uint16_t D, uint16_t M, TTimeComputations& times) {
  const uint16_t Y = ShownDate.CalYear;
  const double lg = DM.Longitude, lat = DM.Latitude;
  const std::pair<TLabel*, std::u16string (*)(uint16_t, uint16_t, uint16_t, double, double)> panel[] = {
      {SunRiseLabel, SunRise}, {MPrayLabel, MorningPray}, {NPrayLabel, NoonPray},
      {SunSetLabel, SunSet},   {EPrayLabel, EveningPray}};
  for (const auto& [label, compute] : panel)
    label->SetCaption(times.Text([&, compute = compute] { return compute(Y, M, D, lg, lat); }));
  // The middle of the night needs both of the times it lies between.
  const bool bothEnds = !SunSetLabel->Caption().empty() && !MPrayLabel->Caption().empty();
  MidNightLabel->SetCaption(bothEnds ? MidNightTime(SunSetLabel->Caption(), MPrayLabel->Caption()) : u"");
}

// Index 0 is unused, so a 30-day month gives 31 entries.
std::vector<bool> MonthHolidays(TDM& dm, uint16_t Y, uint16_t M) {
  TZIXQuery& solar = dm.QryEvent;
  solar.Close();
  solar.SetSQL(SQLLines({u"SELECT E.Holiday, E.Day From tbEvent E", u"Where E.Month = " + umain::Number(M),
                         u"And E.CType = " + QuotedStr(u"s"), u"And E.Holiday = 1"}));
  solar.Open();
  const uint16_t days = DaysInMonth(csPersian, Y, M);
  std::vector<bool> holidays(size_t(days) + 1, false);
  for (solar.First(); !solar.Eof(); solar.Next()) {
    const int32_t day = solar.FieldByName(u"Day")->AsInteger();
    // Rows whose day lies outside the month are skipped, e.g. day 30 in a 29-day month.
    if (day >= 1 && day <= days) holidays[size_t(day)] = true;
  }
  TZIXQuery& lunar = dm.QryDefult;
  TMonthLunarDays lunarDates = dm.MonthLunarDays(Y, M);
  for (uint16_t day = 1; day <= days; ++day) {
    // A day already marked by a solar holiday skips the lunar query; each remaining day costs one
    // query.
    if (holidays[day]) continue;
    uint16_t year = Y, month = M, lunarDay = day;
    // Converts the solar date to the lunar one in place, using the month's lunar days fetched once
    // above.
    ShamsiToGhamari2(year, month, lunarDay, lunarDates);
    lunar.Close();
    const std::u16string lunarDays = dm.LunarEventDays(year, month, lunarDay);
    lunar.SetSQL(SQLLines({u"SELECT E.Holiday From tbEvent E", u"Where " + lunarDays,
                           u"And E.Month = " + umain::Number(month), u"And E.CType = " + QuotedStr(u"g"),
                           u"And E.Holiday = 1"}));
    lunar.Open();
    // Any matching row makes the day a holiday.
    holidays[day] = !lunar.IsEmpty();
    lunar.Close();
  }
  return holidays;
}

// Each name goes directly above its first-row cell and takes that cell's width. At the designed
// cell top of 32, a header sits at y 14 and shows.
void TfMain::PlaceWeekdayHeaders() {
  for (int32_t column = 0; column < WeekDays; ++column) {
    const QRect cell = DayBtn[size_t(column)]->geometry();
    TLabel& header = *WeekdayHeaders[size_t(column)];
    header.setGeometry(cell.x(), cell.y() - umain::WeekdayHeaderHeight, cell.width(), umain::WeekdayHeaderHeight);
    // A layout that leaves no room above the grid shows no names.
    header.setVisible(cell.y() >= umain::WeekdayHeaderHeight);
  }
}

void TfMain::SetCalenderDateMonth(uint16_t MyYear, uint16_t MyMonth, uint16_t MyDay) {
  // The cache starts at year 0, month 0, so the first call always queries. A change of year alone
  // also queries again.
  if (MyYear != FHolidayYear || MyMonth != FHolidayMonth) {
    FHolidays = MonthHolidays(DM, MyYear, MyMonth);
    FHolidayYear = MyYear;
    FHolidayMonth = MyMonth;
  }
  // The bounds-checked lookup is safe because MonthGrid asks only for days 1 to the month's
  // length, and the vector holds that length plus one.
  const auto cells = MonthGrid(MyYear, MyMonth, MyDay, [this](uint16_t day) { return bool(FHolidays.at(day)); });
  for (size_t cell = 0; cell < cells.size(); ++cell) ShowGridCell(*DayBtn[cell], cells[cell], true);
}

void ShowGridCell(TButton& button, const TGridCell& cell, bool underlineHighlight) {
  // Day 0 gives an empty caption, which DayBtn0Click relies on to ignore the cell.
  button.SetCaption(cell.Day == 0 ? std::u16string() : umain::Number(cell.Day));
  // A cell without a day is no button to press: it leaves its place free.
  button.setVisible(cell.Day != 0);
  QPalette palette = button.palette();
  palette.setColor(QPalette::ButtonText, ToQColor(cell.Color));
  button.setPalette(palette);
  QFont font = button.font();
  font.setUnderline(underlineHighlight && cell.Highlighted);
  button.setFont(font);
}

void TfMain::ChangeCalenderDate(uint16_t MyYear, uint16_t MyMonth, uint16_t MyDay) {
  // A step of no days: the date with its conversions and text.
  NextPriorDay(ShownDate, MyYear, MyMonth, MyDay, 0, DM);
}

void TfMain::ImgPriorDayClick() {
  const TShownDate& shown = ShownDate;
  // The first day of 1300 is the calendar's start; stepping back from it only shows the range
  // message.
  if (shown.CalYear <= FirstCalendarYear && shown.CalMonth == 1 && shown.CalDay == 1) return ShowCalendarRange();
  ShownDate.ChangeDate = true;
  NextPriorDay(ShownDate, ShownDate.CalYear, ShownDate.CalMonth, ShownDate.CalDay, -1, DM);
  Refresh();
}

void TfMain::ImgNextDayClick() {
  constexpr uint16_t LastMonth = 12;
  const TShownDate& shown = ShownDate;
  // The last day of 1500 is found with DaysInMonth, since its last month can have 29 or 30 days.
  if (shown.CalYear >= LastCalendarYear && shown.CalMonth == LastMonth &&
      shown.CalDay >= DaysInMonth(csPersian, shown.CalYear, LastMonth))
    return ShowCalendarRange();
  ShownDate.ChangeDate = true;
  NextPriorDay(ShownDate, ShownDate.CalYear, ShownDate.CalMonth, ShownDate.CalDay, 1, DM);
  Refresh();
}

void TfMain::ShowCalendarRange() { FDialogs.ShowInformation(CalendarRangeMessage, MessageBoxCaption(mtInformation)); }

void TfMain::ImgTodayClick() {
  ChangeCalenderDate(DM.TodayYear, DM.TodayMonth, DM.TodayDay);
  Refresh();
}

void TfMain::SetCalendar(TfCalendar* calendar) { FCalendar = calendar; }

void TfMain::ImgChoiceDateClick() {
  // Does nothing until SetCalendar has been given a picker. Refresh runs after the picker closes,
  // whatever it changed.
  if (!FCalendar) return;
  ShownDate.ChangeDate = true;
  FCalendar->ShowModal();
  Refresh();
}

void TfMain::DayBtn0Click(int32_t cell) {
  // The bounds-checked lookup guards against a bad cell index; an empty caption means the cell
  // shows no day.
  const std::u16string caption = DayBtn.at(size_t(cell))->Caption();
  if (caption.empty()) return;
  // Joins the year spinner, the month selector and the cell's day. For example, year 1402, month
  // "5" and caption "17" give 1402/5/17.
  ChangeCalenderDate(uint16_t(YearChoiceSpinner->Value()),
                     uint16_t(std::stoi(WideToUtf8(MonthChoiceCmbBox->Value()))),
                     uint16_t(std::stoi(WideToUtf8(caption))));
  Refresh();
}

void TfMain::MonthChoiceCmbBoxClick() {
  const uint16_t year = uint16_t(YearChoiceSpinner->Value());
  const uint16_t month = uint16_t(std::stoi(WideToUtf8(MonthChoiceCmbBox->Value())));
  // A day the chosen month lacks becomes its last day.
  const uint16_t day = std::min(ShownDate.CalDay, DaysInMonth(csPersian, year, month));
  ChangeCalenderDate(year, month, day);
  Refresh();
}

// A year change takes the same path, reading both selectors.
void TfMain::YearChoiceSpinnerSelectedValueChanged() { MonthChoiceCmbBoxClick(); }

void TfMain::MinimizeImageClick() { FApplication.Minimize(); }

void TfMain::TodayTick() {
  // The old today is kept before RollToday can move the data module's date.
  const uint16_t year = DM.TodayYear, month = DM.TodayMonth, day = DM.TodayDay;
  if (DM.RollToday()) TodayRolled(year, month, day);
}

void TfMain::TodayRolled(uint16_t oldYear, uint16_t oldMonth, uint16_t oldDay) {
  // A window showing any other day stays where it is.
  if (ShownDate.CalYear != oldYear || ShownDate.CalMonth != oldMonth || ShownDate.CalDay != oldDay) return;
  ChangeCalenderDate(DM.TodayYear, DM.TodayMonth, DM.TodayDay);
  Refresh();
}
