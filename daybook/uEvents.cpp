// The events view of the main window: the occasions of the shown day in
// the three calendars, and of the whole shown month, each line a link
// tagged with its event's EID. The section dispatcher re-runs the section
// showing after every change of the shown date. The events tab's commands
// (the tab's button, its day, month and search pictures) and today's advice
// at start-up live here too.
#include <QFile>
#include <QImage>

#include "daybook/TextNumbers.h"
#include "daybook/uEvent.h"
#include "daybook/uMain.h"
#include "daybook/uView.h"
#include "daybook/utSolarDate.h"
#include "platform/db/Field.h"
#include "platform/db/Quoting.h"
#include "platform/os/Text.h"
#include "programs/EngineFaces.h"

namespace uevents {

// The view's text styles by number.
constexpr int32_t HeadingStyle = 1;
// These numbers index DaybookStyleSheet's TextStyles in order: 1 Heading, 2 Normal2, 4 Jump 1, 5
// Jump 2, 10 Tahoma Black, 11 Tahoma Red.
constexpr int32_t DayHeadingStyle = 2;
constexpr int32_t HolidayLinkStyle = 4;
constexpr int32_t LinkStyle = 5;
constexpr int32_t SmallLinkStyle = 10;
constexpr int32_t SmallHolidayLinkStyle = 11;
// Paragraph styles.
constexpr int32_t RightParagraph = 0;
// These index ParaStyles: 0 is the right-aligned right-to-left paragraph, 1 the centred one.
constexpr int32_t CenteredParagraph = 1;
// A picture's middle on the line's middle.
constexpr int32_t PictureOnLineMiddle = 4;

// Index 6 is the Desc style.
constexpr int32_t DescriptionStyle = 6;
constexpr char16_t AdviceHeading[] = u"توصیه های اصلاح الگوی مصرف";
// EventList leaves out rows whose EState equals this text.
constexpr char16_t WithdrawnState[] = u"حذفي";
// Appended to the title of a holiday event.
constexpr char16_t HolidayMark[] = u"(تعطیل)";

// Decimal text of value, used to put numbers into the SQL and the headings.
std::u16string Number(int64_t value) { return Utf8ToWide(std::to_string(value)); }

// The heading picture of a calendar's occasions.
const char16_t* CalendarPicture(const std::u16string& CType) {
  // Any CType other than s or g, including m, gets the third picture.
  if (CType == u"s") return u"Pic\\shams.png";
  if (CType == u"g") return u"Pic\\ghamar.png";
  return u"Pic\\milad.png";
}

}  // namespace uevents

TRVStyle DaybookStyleSheet() {
  TRVStyle sheet;
  const auto Style = MakeTextStyle;
  constexpr TRVDirection rtl = TRVDirection::RightToLeft;
  constexpr TRVDirection plain = TRVDirection::Default;
  // The order of this list is the style numbering used in uevents, so inserting or moving an entry
  // shifts what those constants draw.
  sheet.TextStyles = {
      Style("Normal text", "IRLotus", 13, true, std::nullopt, rtl, false),
      Style("Heading", "IRANSans", 0, true, TRVColor(clBlue), rtl, false),
      Style("Normal2", "IRANSans", 0, false, TRVColor(clGreen), rtl, false),
      Style("Quran", "IRBadr", 16, true, TRVColor(clBlack), plain, false),
      Style("Jump 1", "IRANSans", 0, false, TRVColor(clGreen), plain, true),
      Style("Jump 2", "IRANSans", 0, false, TRVColor(clBlack), plain, true),
      Style("Desc", "IRANSans", 0, false, std::nullopt, plain, false),
      Style("Hadis", "IRBadr", 14, true, TRVColor(clNavy), plain, false),
      Style("HadisTrans", "Tahoma", 9, false, TRVColor(clNavy), plain, false),
      Style("Normal3", "IRANSans", 0, false, TRVColor(clBlue), rtl, false),
      Style("Tahoma Black", "Tahoma", 9, false, std::nullopt, rtl, true),
      Style("Tahoma Red", "Tahoma", 9, false, TRVColor(clRed), plain, true),
      Style("Heading", "IRBadr", 18, true, TRVColor(clMaroon), rtl, false),
      Style("Font Style", "IRANSans", 0, false, std::nullopt, plain, false),
  };
  // The paragraph numbers 0 and 1 used in uevents refer to the first two entries.
  sheet.ParaStyles = {{"Paragraph Style", TRVAlignment::Right, TRVDirection::RightToLeft},
                     {"Centered", TRVAlignment::Center, TRVDirection::Default},
                     {"Left Style", TRVAlignment::Default, TRVDirection::RightToLeft}};
  return sheet;
}

void TfMain::BuildStyles() { RVStyle1 = DaybookStyleSheet(); }

void TfMain::ActDo() {
  const std::pair<std::u16string_view, void (TfMain::*)()> sections[] = {
      {u"Event", &TfMain::ShowDayEvents},         {u"Quran", &TfMain::BtnQuranClick},
      {u"Hadis", &TfMain::BtnHadisClick},         {u"QA", &TfMain::BtnQAClick},
      {u"Ahkam", &TfMain::BtnAhkamClick},         {u"Moshaver", &TfMain::BtnMoshavereClick},
      {u"Sokhan", &TfMain::BtnSokhanClick},       {u"Sire", &TfMain::BtnSireClick},
      {u"Shohada", &TfMain::BtnSireClick},        {u"Velayat", &TfMain::BtnVelayatClick},
      {u"Amal", &TfMain::btnAmalClick},           {u"Treasures", &TfMain::BtnTreasuresClick}};
  // A linear search on ActName: the first match runs and returns, and an unknown name does
  // nothing. Sire and Shohada both run BtnSireClick.
  for (const auto& [name, run] : sections)
    if (ActName == name) {
      (this->*run)();
      return;
    }
}

void TfMain::BtnEventClick() {
  RzPageControl1->setCurrentWidget(TabEvent);
  // Set before showing, so that DaybookRichViewJump treats the view's links as event EIDs.
  ActName = u"Event";
  ImgEventTodayClick();
}

void TfMain::ImgEventTodayClick() { ShowDayEvents(); }

// SetEvent ignores its day argument and lists the whole month.
void TfMain::ImgEventMonthClick() { SetEvent(ShownDate.CalYear, ShownDate.CalMonth, ShownDate.CalDay); }

void TfMain::SetEventSearch(TfEvent* search) { FEventSearch = search; }

void TfMain::ImgEventSearchClick() {
  // Does nothing until SetEventSearch has supplied a window.
  if (FEventSearch) FEventSearch->Show();
}

void TfMain::PrEventShow() {
  if (!FView) return;
  TZIXQuery& advice = DM.QryEvent;
  advice.Close();
  // Looks up the solar-calendar advice for the data module's today, not for the shown day.
  advice.SetSQL(SQLLines({u"SELECT E.* From tbPrEvent E", u"Where E.CType = " + QuotedStr(u"s"),
                          u"and E.Day = " + uevents::Number(DM.TodayDay),
                          u"And E.Month = " + uevents::Number(DM.TodayMonth)}));
  advice.Open();
  // No advice for today shows nothing; the query is closed once its one text is read, before the
  // modal window opens.
  if (advice.IsEmpty()) return;
  const std::u16string text = advice.FieldByName(u"EDesc")->AsString();
  advice.Close();
  TRichView& view = *FView->ViewRichView;
  view.Clear();
  view.AddNLWTag(uevents::AdviceHeading, uevents::HeadingStyle, uevents::CenteredParagraph, 0);
  // An empty heading-style line separates the heading from the text.
  view.AddNLWTag(u"", uevents::HeadingStyle, uevents::RightParagraph, 0);
  view.AddTextNL(text, uevents::DescriptionStyle, uevents::RightParagraph, uevents::RightParagraph);
  view.Format();
  FView->SetCaption(ProductTitle);
  FDialogs.ShowModalForm(*FView);
}

void TfMain::ShowDayEvents() {
  DaybookRichView->Clear();
  DaybookRichView->AddNLWTag(u"رویدادها و مناسبت های امروز", uevents::HeadingStyle, uevents::CenteredParagraph, 0);
  DaybookRichView->AddBreak();
  // Solar and Gregorian events match by day number, while the lunar day uses the condition text
  // that LunarEventDays builds.
  EventList(u"s", u"E.Day = " + uevents::Number(ShownDate.CalDay), ShownDate.CalMonth);
  EventList(u"g",
            DM.LunarEventDays(ShownDate.CalYearGH, uint16_t(ShownDate.CalMonthGH), ShownDate.CalDayGH),
            uint16_t(ShownDate.CalMonthGH));
  EventList(u"m", u"E.Day = " + uevents::Number(ShownDate.CalDayM), uint16_t(ShownDate.CalMonthM));
  DaybookRichView->Format();
  DaybookRichView->ScrollTo(0);
}

void TfMain::EventList(const std::u16string& CType, const std::u16string& dayCondition, uint16_t M) {
  TZIXQuery& events = DM.QryEvent;
  events.Close();
  // The day condition sits inside its own parentheses, so any OR it holds stays grouped before the
  // month, state and calendar tests.
  events.SetSQL(SQLLines({u"SELECT E.EID, E.ETitle, E.Holiday From tbEvent E", u"Where (" + dayCondition,
                          u")And (E.Month = " + uevents::Number(M),
                          u")And (E.EState <> " + QuotedStr(uevents::WithdrawnState),
                          u")And E.CType = " + QuotedStr(CType)}));
  events.Open();
  // A calendar with no occasions adds nothing, not even its picture.
  if (events.IsEmpty()) return;
  // Pictures named from the working folder are the program folder's: a
  // program started at login runs elsewhere. A missing one is left out.
  QFile file(QString::fromStdString(DM.ProgramFile(uevents::CalendarPicture(CType))));
  QImage picture;
  if (file.open(QIODevice::ReadOnly) && picture.loadFromData(file.readAll(), "PNG"))
    DaybookRichView->AddPictureEx("Name", picture, uevents::RightParagraph, uevents::PictureOnLineMiddle);
  for (events.First(); !events.Eof(); events.Next()) {
    // Here only a Holiday value of 1 marks a holiday; SetEvent takes any non-zero value.
    const bool holiday = events.FieldByName(u"Holiday")->AsInteger() == 1;
    const std::u16string title = events.FieldByName(u"ETitle")->AsString();
    DaybookRichView->AddNLWTag(u" - " + title + (holiday ? uevents::HolidayMark : u""),
                               holiday ? uevents::HolidayLinkStyle : uevents::LinkStyle, uevents::RightParagraph,
                               events.FieldByName(u"EID")->AsInteger());
  }
  events.Close();
}

std::u16string MonthViewDaySQL(uint16_t month, uint16_t day, uint16_t lunarMonth,
                               const std::u16string& lunarDayCondition, uint16_t gregorianMonth,
                               uint16_t gregorianDay) {
  using uevents::Number;
  // One query per day covers three calendars: each OR branch tests the month, the day and the
  // calendar type, and the lunar branch inserts lunarDayCondition as given.
  return u"SELECT E.* From tbEvent E\r\nWhere (E.Month = " + Number(month) + u"\rand E.Day = " + Number(day) +
         u"\rand E.CType = 's')" + u"\r\nor (E.Month = " + Number(lunarMonth) + u"\rand " + lunarDayCondition +
         u"\rand E.CType = 'g')" + u"\r\nor (E.Month = " + Number(gregorianMonth) +
         u"\rand E.Day = " + Number(gregorianDay) + u"\rand E.CType = 'm')";
}

void TfMain::SetEvent(uint16_t MyYear, uint16_t MyMonth, uint16_t) {
  const std::u16string monthName = GetMonthName(ShownDate.CalMonth, u"s");
  DaybookRichView->Clear();
  DaybookRichView->AddNLWTag(u"رویدادهای و مناسبت های ماه " + monthName, uevents::HeadingStyle,
                             uevents::CenteredParagraph, 0);
  DaybookRichView->AddBreak();
  // 31 days in the first six months, 30 in the next five; Esfand has 29
  // in a common year, and its 30th, which is no day, would convert to
  // other days and list their occasions under it.
  const uint16_t days = DaysInMonth(csPersian, MyYear, MyMonth);
  TZIXQuery& events = DM.QryEvent;
  // The lunar month data is fetched once for the month and reused for every day's conversion.
  TMonthLunarDays lunarDates = DM.MonthLunarDays(MyYear, MyMonth);
  for (uint16_t day = 1; day <= days; ++day) {
    // The converters rewrite their arguments in place, hence fresh copies of the solar date for
    // each calendar on every day.
    uint16_t lunarYear = MyYear, lunarMonth = MyMonth, lunarDay = day;
    ShamsiToGhamari2(lunarYear, lunarMonth, lunarDay, lunarDates);
    uint16_t year = MyYear, month = MyMonth, gregorianDay = day;
    PersianToGregorian(year, month, gregorianDay);
    const std::u16string lunarDays = DM.LunarEventDays(lunarYear, lunarMonth, lunarDay);
    events.Close();
    events.SetSQL(MonthViewDaySQL(MyMonth, day, lunarMonth, lunarDays, month, gregorianDay));
    events.Open();
    // Days without occasions get no heading.
    if (events.IsEmpty()) continue;
    DaybookRichView->AddNLWTag(u"روز " + uevents::Number(day) + u" " + monthName, uevents::DayHeadingStyle,
                               uevents::RightParagraph, 0);
    for (events.First(); !events.Eof(); events.Next()) {
      const bool holiday = events.FieldByName(u"Holiday")->AsInteger() != 0;
      DaybookRichView->AddNLWTag(
          u"-" + Trim(events.FieldByName(u"ETitle")->AsString()) + (holiday ? uevents::HolidayMark : u""),
          holiday ? uevents::SmallHolidayLinkStyle : uevents::SmallLinkStyle, uevents::RightParagraph,
          events.FieldByName(u"EID")->AsInteger());
    }
    // A blank line follows each day's list.
    DaybookRichView->AddNLWTag(u"", uevents::SmallHolidayLinkStyle, uevents::RightParagraph, 0);
  }
  events.Close();
  DaybookRichView->Format();
  DaybookRichView->ScrollTo(0);
}

void TfMain::SetView(TfView* view) {
  FView = view;
  // The about pages' channel links open in the text window, by tag.
  if (view == nullptr) return;
  // Every tag from FirstChannelTag to LastChannelTag inclusive gets its link; a null view only
  // clears FView.
  for (int32_t tag = FirstChannelTag; tag <= LastChannelTag; ++tag) view->Channels[tag] = Links.Channel(tag);
}

void TfMain::DaybookRichViewJump(int32_t tag) {
  // In the Ahkam section the view's links are rulings, not event EIDs.
  if (ActName == u"Ahkam") {
    RulingLinkJump(tag);
    return;
  }
  // Links are taken as EIDs only while the events section is shown and the text window exists.
  if (ActName != u"Event" || !FView) return;
  TZIXQuery& event = DM.QryEvent;
  event.Close();
  event.SetSQL(SQLLines({u"SELECT E.EDesc, E.ETitle, E.FileN From tbEvent E", u"Where E.EID = " + uevents::Number(tag)}));
  event.Open();
  if (event.IsEmpty()) return;
  const std::u16string description = event.FieldByName(u"EDesc")->AsString();
  // An event whose description is blank opens nothing.
  if (Trim(description).empty()) return;
  FView->ShowEvent(event.FieldByName(u"ETitle")->AsString(), description, event.FieldByName(u"FileN")->AsInteger());
}

void TfMain::RulingLinkJump(int32_t tag) {
  // Tag 1 is the rulings book shipped beside the program; any other the
  // rulings site.
  if (tag == 1) {
    DM.Shell().OpenDocument(Utf8ToWide(DM.ProgramFile(u"Files\\BOOK AHKAM.pdf")));
    return;
  }
  OpenLink(Links.RulingsSite);
}
