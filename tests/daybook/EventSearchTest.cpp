// The events tab's commands and the event search window: the search finds
// titles literally and with the Persian yeh folded, the grid's hint names
// the event's solar day this year, a double click shows a description, and
// the start-up advice is shown when today has one.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "daybook/utSolarDate.h"
#include "platform/db/Field.h"
#include "platform/os/Text.h"
#include "tests/daybook/DaybookTestSupport.h"

namespace event_search_test {

using namespace daybook_test_support;

using TRow = std::vector<std::pair<std::u16string, std::u16string>>;

// An occasion row of the copy, without description unless given.
void AddEvent(const TProgramFolder& folder, const std::u16string& eid, const std::u16string& title,
              const std::u16string& type, int32_t day, int32_t month, const std::u16string& description = u"",
              int32_t fileN = 0) {
  // Day, month and FileN go in as decimal text. Holiday is always 0 and EState always empty, so
  // only the given arguments differ between events.
  folder.AddRow("tbEvent", {{u"EID", eid}, {u"ETitle", title}, {u"EDesc", description},
                            {u"Day", Utf8ToWide(std::to_string(day))}, {u"Month", Utf8ToWide(std::to_string(month))},
                            {u"CType", type}, {u"Holiday", u"0"}, {u"EState", u""},
                            {u"FileN", Utf8ToWide(std::to_string(fileN))}});
}

// The EIDs the search window lists for text typed and run with Enter.
std::set<std::u16string> SearchWithEnter(TfEvent& search, TDM& dm, const std::u16string& typed) {
  // KeyPress takes the key by reference; the handler clears it to 0 when it consumes Enter, and
  // the listed rows are then read from QryEventSearch.
  search.SearchEdit->SetText(typed);
  char16_t key = KeyEnter;
  search.SearchEdit->KeyPress(key);
  EXPECT_EQ(key, 0) << "Enter is swallowed";
  std::set<std::u16string> eids;
  // A set is collected, so row order and duplicates do not affect the comparison.
  for (dm.QryEventSearch.First(); !dm.QryEventSearch.Eof(); dm.QryEventSearch.Next())
    eids.insert(dm.QryEventSearch.FieldByName(u"EID")->AsString());
  return eids;
}

// The texts of the view's text items, "|" after each.
std::u16string ViewText(const TRichView& view) {
  std::u16string text;
  // Empty text items still add a bar, so a description view reads "title||one|two|", with an empty
  // item after the title.
  for (const TRVItem& item : view.Content().Items())
    if (item.Kind == TRVItemKind::Text) text += item.Text + u"|";
  return text;
}

// Items with Tag 0, such as the heading, are left out, so only the event lines remain.
std::vector<std::u16string> TaggedTexts(const TRichView& view) {
  std::vector<std::u16string> texts;
  for (const TRVItem& item : view.Content().Items())
    if (item.Kind == TRVItemKind::Text && item.Tag != 0) texts.push_back(item.Text);
  return texts;
}

std::u16string Text(int32_t value) { return Utf8ToWide(std::to_string(value)); }

}  // namespace event_search_test

using namespace event_search_test;

TEST(DaybookEventSearch, TheSqlFoldsTheYehAndQuotesTheText) {
  // The Persian yeh (U+06CC) becomes the Arabic yeh (U+064A) and the single quote is doubled. An
  // empty text gives '%%', which matches every title.
  EXPECT_EQ(EventSearchSQL(u"\u06CC'"), u"SELECT E.* From tbEvent E\rWhere E.ETitle Like '%\u064A''%'");
  EXPECT_EQ(EventSearchSQL(u""), u"SELECT E.* From tbEvent E\rWhere E.ETitle Like '%%'");
}

TEST(DaybookEventSearch, TitlesAreFoundLiterallyAndWithTheYehFolded) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  // The titles hold LIKE wildcards and a quote. "zq100%" must find 91003 but not 91004, and
  // "zqa_b" must find 91005 but not 91006, so the text is matched literally.
  const std::pair<const char16_t*, const char16_t*> titles[] = {
      {u"91001", u"zq\u064Ay"},     {u"91002", u"zq it's"},  {u"91003", u"zq100% sure"},
      {u"91004", u"zq100x sure"}, {u"91005", u"zqa_b"},     {u"91006", u"zqaxb"}};
  for (const auto& [eid, title] : titles) AddEvent(folder, eid, title, u"s", 1, 2);
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfEvent& search = run.Event();
  // (typed, the EIDs listed)
  const std::pair<std::u16string, std::set<std::u16string>> cases[] = {
      {u"zq\u06CCy", {u"91001"}},
      {u"t's", {u"91002"}},
      {u"zq100%", {u"91003"}},
      {u"zqa_b", {u"91005"}},
      {u"zq", {u"91001", u"91002", u"91003", u"91004", u"91005", u"91006"}},
      {u"no such title", {}},
  };
  for (const auto& [typed, eids] : cases) {
    SCOPED_TRACE(WideToUtf8(typed));
    EXPECT_EQ(SearchWithEnter(search, run.DM(), typed), eids);
  }
  // An empty text lists every occasion; the find button searches too.
  search.SearchEdit->SetText(u"");
  // The button runs the same search. An empty text matches every row, shipped ones included, so
  // the count equals tbEvent's row count.
  search.SearchEdit->ButtonClick();
  EXPECT_EQ(run.DM().QryEventSearch.RecordCount(), int32_t(folder.Rows(u"Select EID From tbEvent").size()));
}

TEST(DaybookEventSearch, TheGridsHintIsTheEventsSolarDayThisYear) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  // CType s, g and m place the day and month in the solar, lunar and Gregorian calendars; 91014
  // uses 30 February, which has no solar day.
  AddEvent(folder, u"91011", u"zqh solar", u"s", 4, 10);
  AddEvent(folder, u"91012", u"zqh lunar", u"g", 10, 1);
  AddEvent(folder, u"91013", u"zqh gregorian", u"m", 25, 12);
  // A day that no year has: no solar day to name.
  AddEvent(folder, u"91014", u"zqh nowhere", u"m", 30, 2);
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TDM& dm = run.DM();
  // The solar day of the day table's row for a lunar or Gregorian day.
  const auto solarDay = [&](const std::u16string& calendar, int32_t day, int32_t month, int32_t year) {
    const std::vector<std::u16string> row =
        folder.FirstRow(u"Select M.Day, M.Month, M.Year From tbMain M Where M." + calendar + u"Day = " + Text(day) +
                        u" and M." + calendar + u"Month = " + Text(month) + u" and M." + calendar +
                        u"Year = " + Text(year));
    EXPECT_EQ(row.size(), 3u);
    if (row.size() != 3) return std::u16string();
    return row[0] + u" " + PersianMonthNames[size_t(std::stoi(WideToUtf8(row[1])) - 1)] + u" " + row[2];
  };
  const std::map<std::u16string, std::u16string> hints = {
      {u"91011", u"4 دی"},
      {u"91012", solarDay(u"G", 10, 1, dm.TodayYearGH)},
      {u"91013", solarDay(u"M", 25, 12, dm.TodayYearM)},
      {u"91014", u""}};
  // Pins the helper's result for the Gregorian day to a fixed text, so a wrong lookup cannot pass
  // by agreeing with the program.
  EXPECT_EQ(hints.at(u"91013"), u"4 دی 1405");
  TfEvent& search = run.Event();
  EXPECT_EQ(SearchWithEnter(search, dm, u"zqh").size(), 4u);
  // Moving the query's cursor updates the grid's hint, so the hint is read after each move.
  for (dm.QryEventSearch.First(); !dm.QryEventSearch.Eof(); dm.QryEventSearch.Next()) {
    const std::u16string eid = dm.QryEventSearch.FieldByName(u"EID")->AsString();
    SCOPED_TRACE(WideToUtf8(eid));
    EXPECT_EQ(search.DBGrid1->Hint(), hints.at(eid));
  }
  // Right after opening: the first row's hint; an empty result clears it.
  dm.QryEventSearch.Last();
  SearchWithEnter(search, dm, u"zqh solar");
  EXPECT_EQ(search.DBGrid1->Hint(), u"4 دی");
  SearchWithEnter(search, dm, u"no such title");
  EXPECT_EQ(search.DBGrid1->Hint(), u"");
}

TEST(DaybookEventSearch, ADoubleClickShowsTheDescriptionWithTheSoundButtonIffTheEventHasOne) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  AddEvent(folder, u"91021", u"zqd sound", u"s", 3, 3, u"one\r\ntwo", 7);
  AddEvent(folder, u"91022", u"zqd silent", u"s", 3, 3, u"quiet", 0);
  // The description is only blanks and a line break, so the view must not open even though FileN
  // is 4.
  AddEvent(folder, u"91023", u"zqd blank", u"s", 3, 3, u" \r\n ", 4);
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfEvent& search = run.Event();
  TfView& view = run.View();
  // (typed, shown, FileN, the view's text)
  const std::tuple<std::u16string, bool, int32_t, std::u16string> cases[] = {
      {u"zqd sound", true, 7, u"zqd sound||one|two|"},
      {u"zqd silent", true, 0, u"zqd silent||quiet|"},
      {u"zqd blank", false, 0, u""},
  };
  for (const auto& [typed, shown, fileN, text] : cases) {
    SCOPED_TRACE(WideToUtf8(typed));
    ASSERT_EQ(SearchWithEnter(search, run.DM(), typed).size(), 1u);
    // The double click acts on the current row. The one view window is reused and closed after
    // each case.
    search.DBGrid1->DblClick();
    EXPECT_EQ(view.isVisible(), shown);
    EXPECT_EQ(view.FileN, fileN);
    // The sound button is hidden exactly when FileN is 0; the blank case leaves FileN at 0.
    EXPECT_EQ(view.RzBitBtn2->isHidden(), fileN == 0);
    if (shown) {
      EXPECT_EQ(view.Caption(), u"شرح رویداد");
      EXPECT_EQ(ViewText(*view.ViewRichView), text);
    }
    view.Close();
  }
  // Nothing listed: nothing to show.
  SearchWithEnter(search, run.DM(), u"no such title");
  // With no row listed, the double click must not open the view.
  search.DBGrid1->DblClick();
  EXPECT_FALSE(view.isVisible());
}

TEST(DaybookEventSearch, OddRowsAndTheSelectedRowHaveTheirBrush) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  // (RecNo, selected, brush)
  const std::tuple<int32_t, bool, TColor> cases[] = {
      {1, false, EventOddRowColor}, {2, false, clWindow}, {3, true, EventSelectedRowColor}, {4, true, EventSelectedRowColor}};
  for (const auto& [recNo, selected, brush] : cases) {
    TDrawColumnCell cell;
    cell.RecNo = recNo;
    cell.Selected = selected;
    cell.BrushColor = clWindow;
    run.Event().DBGrid1DrawColumnCell(cell);
    EXPECT_EQ(cell.BrushColor, brush) << recNo;
  }
  // Pins the colour values themselves as well as which rows get them.
  EXPECT_EQ(EventOddRowColor, 0xDDEBEE);
  EXPECT_EQ(EventSelectedRowColor, 0xEACC5E);
}

TEST(DaybookEventsTab, TheButtonShowsTheTabWithTheShownDaysOccasionsInThreeCalendars) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  // 1405/01/02: the occasions of its solar, lunar and Gregorian days.
  const std::vector<std::u16string> other = folder.FirstRow(
      u"Select M.GDay, M.GMonth, M.MDay, M.MMonth From tbMain M Where M.Year = 1405 and M.Month = 1 and M.Day = 2");
  ASSERT_EQ(other.size(), 4u);
  const auto number = [](const std::u16string& text) { return std::stoi(WideToUtf8(text)); };
  AddEvent(folder, u"91031", u"zqt solar", u"s", 2, 1);
  AddEvent(folder, u"91032", u"zqt lunar", u"g", number(other[0]), number(other[1]));
  AddEvent(folder, u"91033", u"zqt gregorian", u"m", number(other[2]), number(other[3]));
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  main.FormActivate();
  // Another page is selected and ActName is changed first, so BtnEventClick must switch both to
  // the events tab.
  auto* elsewhere = new QWidget;
  main.RzPageControl1->addWidget(elsewhere);
  main.RzPageControl1->setCurrentWidget(elsewhere);
  main.ActName = u"Quran";
  main.ChangeCalenderDate(1405, 1, 2);
  main.BtnEventClick();
  EXPECT_EQ(main.RzPageControl1->currentWidget(), main.TabEvent);
  EXPECT_EQ(main.ActName, u"Event");
  const auto& items = main.DaybookRichView->Content().Items();
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.front().Text, u"رویدادها و مناسبت های امروز");
  std::vector<std::u16string> ours;
  for (const std::u16string& text : TaggedTexts(*main.DaybookRichView))
    if (text.find(u"zqt") != std::u16string::npos) ours.push_back(text);
  // The day view lists solar, then lunar, then Gregorian, each line prefixed " - "; the month view
  // below writes "-" without spaces.
  EXPECT_EQ(ours, (std::vector<std::u16string>{u" - zqt solar", u" - zqt lunar", u" - zqt gregorian"}));

  // The month picture: the shown month's occasions.
  main.ImgEventMonth->Click();
  EXPECT_EQ(main.DaybookRichView->Content().Items().front().Text, u"رویدادهای و مناسبت های ماه فروردین");
  const std::vector<std::u16string> month = TaggedTexts(*main.DaybookRichView);
  EXPECT_NE(std::find(month.begin(), month.end(), u"-zqt solar"), month.end());
  // The day picture again, and the search picture opens the search window.
  main.ImgEventToday->Click();
  EXPECT_EQ(main.DaybookRichView->Content().Items().front().Text, u"رویدادها و مناسبت های امروز");
  EXPECT_FALSE(run.Event().isVisible());
  main.ImgEventSearch->Click();
  EXPECT_TRUE(run.Event().isVisible());
  EXPECT_EQ(run.Event().Caption(), u"رویدادها و مناسبتها");
}

TEST(DaybookEventsTab, TheFirstActivationShowsTodaysAdviceOnlyWhenTodayHasOne) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  // (the advice rows added, the view's text when shown; today is 1405/09/21)
  const std::pair<std::vector<TRow>, std::u16string> cases[] = {
      {{}, u""},
      {{{{u"CType", u"g"}, {u"Day", u"21"}, {u"Month", u"9"}, {u"EDesc", u"lunar"}}}, u""},
      {{{{u"CType", u"s"}, {u"Day", u"21"}, {u"Month", u"9"}, {u"EDesc", u"zq advice\r\nsecond"}}},
       u"توصیه های اصلاح الگوی مصرف||zq advice|second|"},
  };
  for (const auto& [rows, text] : cases) {
    SCOPED_TRACE(WideToUtf8(text));
    // Each case gets a fresh folder and run, so the rows added in one case never reach the next.
    TProgramFolder folder;
    for (const TRow& row : rows) folder.AddRow("tbPrEvent", row);
    TDaybookRun run(folder);
    ASSERT_TRUE(run.Started);
    run.Main().FormActivate();
    // The advice opens as a modal form, counted from the fake dialogs: exactly one when advice is
    // shown, none otherwise.
    int32_t modal = 0;
    for (const TFakeDialogs::TCall& call : run.Dialogs.Calls) modal += call.Kind == "modal";
    EXPECT_EQ(modal, text.empty() ? 0 : 1);
    EXPECT_EQ(ViewText(*run.View().ViewRichView), text);
    // Later activations show nothing more.
    run.Main().FormActivate();
    // The total call count must still equal the modal count. The second activation therefore adds
    // no dialog, and no message box was shown at all.
    EXPECT_EQ(run.Dialogs.Calls.size(), size_t(modal));
  }
}
