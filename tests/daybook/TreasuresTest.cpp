// The treasures page: each section reads the row of the shown day's key
// and writes it by its recipe; the narration's pictures by WNum; blank
// notes and missing rows; the toolbar button, the dispatcher and the links;
// the page's layout rows.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>
#include <set>

#include "daybook/uShownDate.h"
#include "platform/os/Text.h"
#include "platform/ui/RichView.h"
#include "tests/daybook/DaybookTestSupport.h"
#include "tests/daybook/RichItemsSupport.h"

namespace treasures_test {

using namespace daybook_test_support;
using rich_items::Items;
using rich_items::TPictureFiles;

const std::vector<std::string> SectionPictures = {
    "Pic/quraan1.png", "Pic/quraan2.png", "Pic/quraan3.png", "Pic/ahkaam1.png", "Pic/ahkaam2.png",
    "Pic/shahid.png",  "Pic/shahid3.png", "Pic/Hadis/doa(1).png", "Pic/Hadis/doa(2).png", "Pic/Hadis/doa(3).png",
    "Pic/Hadis/doa(4).png", "Pic/Hadis/masoom (1).png", "Pic/Hadis/masoom (3).png", "Pic/Hadis/masoom (7).png",
    "Pic/Hadis/masoom (14).png"};

constexpr char AnsweringSettings[] =
    "[Links]\nAnswerTitle=answering service\nAnswerAddress=https://answers.example.org/ask\n";

// 1405/02/10 is day 41 of the year; the next days follow.
constexpr uint16_t RowMonth = 2;
// Month 1 has 31 days, so month 2 day 10 is day 31 + 10 = 41 of the year; RowKey must change
// together with RowMonth and RowDay, or the rows AddSectionRows writes are never shown.
constexpr uint16_t RowDay = 10;
constexpr char16_t RowKey[] = u"41";

// The shipped sample data has a row for every day in every section; the
// tests keep only day 1's and add the days they show.
void KeepOnlyDayOne(const TProgramFolder& folder) {
  // Each section table with its day-key column; every row but day 1's is deleted, so the rows a
  // test adds are the only ones on the days it shows.
  const std::pair<const char16_t*, const char16_t*> tables[] = {
      {u"tbQuran", u"QID"},   {u"tbHadis", u"HID"}, {u"tbQA", u"QID"},       {u"tbAhkam", u"HokmID"},
      {u"tbMoshavere", u"MID"}, {u"tbSokhan", u"SID"}, {u"tbVelayat", u"VID"}, {u"tbShohada", u"SID"}};
  // The SQL is built by joining strings; the table and key names come only from the fixed list
  // above.
  for (const auto& [table, key] : tables)
    folder.Execute(u"Delete From " + std::u16string(table) + u" Where " + key + u" <> 1");
}

// Gives each of the eight section tables a row for RowKey whose columns hold different texts, so
// the expected lists in SectionCases can tell which column went into which item.
void AddSectionRows(const TProgramFolder& folder) {
  KeepOnlyDayOne(folder);
  // The CRLF in AText makes the Quran recipe write one item per line ("verse 1", "verse 2");
  // Shohada's QText below keeps its CRLF inside one item.
  folder.AddRow("tbQuran", {{u"QID", RowKey}, {u"Subject", u"subject"}, {u"AText", u"verse 1\r\nverse 2"},
                            {u"ATrans", u"translation"}, {u"ANum", u"7"}, {u"SName", u"sura"},
                            {u"Tafsir", u"commentary"}});
  // HText has blanks around it and a trailing CRLF, yet the expected item is plain "narration", so
  // the Hadis recipe trims it; WNum 5 gives doa(2).png and masoom (7).png.
  folder.AddRow("tbHadis", {{u"HID", RowKey}, {u"HTitle", u"title"}, {u"Writer", u"writer"}, {u"WNum", u"5"},
                            {u"HText", u"  narration \r\n"}, {u"HTrans", u"translation"}, {u"Mine", u"note"}});
  folder.AddRow("tbQA", {{u"QID", RowKey}, {u"Subject", u"subject"}, {u"QText", u"question"},
                         {u"AText", u"answer"}, {u"Mine", u"footnote"}});
  folder.AddRow("tbAhkam", {{u"HokmID", RowKey}, {u"QText", u"question"}, {u"AText", u"ruling"}});
  folder.AddRow("tbMoshavere",
                {{u"MID", RowKey}, {u"Subject", u"subject"}, {u"QText", u"counsel"}, {u"Mine", u"source"}});
  folder.AddRow("tbSokhan", {{u"SID", RowKey}, {u"Subject", u"subject"}, {u"QText", u"saying"},
                             {u"Writer", u"speaker"}, {u"Mine", u"mine"}});
  folder.AddRow("tbVelayat", {{u"VID", RowKey}, {u"Subject", u"subject"}, {u"VText", u"guardianship"},
                              {u"Writer", u"writer"}, {u"Mine", u"mine"}});
  folder.AddRow("tbShohada",
                {{u"SID", RowKey}, {u"Shahid", u"name"}, {u"QText", u"line 1\r\nline 2"}, {u"Ravi", u"narrator"}});
}

// One section: the ActName its click must leave, its click handler as a member pointer, and every
// item the view must hold afterwards, in order.
struct TSectionCase {
  const char* Name;
  void (TfMain::*Click)();
  std::vector<std::string> Expected;
};

// Expected items read as Items prints them: "P" and a number opens a paragraph, "+" joins the item
// to the paragraph before it, and a picture gives its file name; a text item has two numbered
// codes and then its text. Spacer is the empty text item with code s10 that the recipes put
// between parts.
const std::string Spacer = "P1 s10 t0 ";
// Sixteen blanks: the text item between the answering service's title and its link.
const std::string Blanks16 = "                ";

// The order of these cases must match titleRows in EachSectionWritesTheShownDaysRowByItsRecipe,
// which is read by position.
std::vector<TSectionCase> SectionCases() {
  // The recipes differ in shape: Ahkam and Shohada start without a Spacer and title, the Quran row
  // puts the verse number and sura between fixed labels in one P2 paragraph, and the Ahkam link
  // shows the address without its scheme and with code t2, where QA's keeps it whole with t3.
  return {
      {"Quran", &TfMain::BtnQuranClick,
       {Spacer, "P1 s1 t0 subject", "P0 picture quraan1.png", "P0 s3 t0 verse 1", "P0 s3 t0 verse 2", Spacer,
        "P0 picture quraan2.png", "P0 s2 t0 translation", "P2 s0 t0 آیه ", "+ s2 t0 7", "+ s0 t0  از سوره مبارکه ",
        "+ s2 t0 sura", "P0 picture quraan3.png", "P0 s13 t0 commentary"}},
      {"Hadis", &TfMain::BtnHadisClick,
       {Spacer, "P1 s1 t0 title", Spacer, "P0 s0 t0 writer", "+ picture doa(2).png", "P0 s7 t0 narration", Spacer,
        "P0 s13 t0 translation", "P2 s2 t0 note", "P1 picture masoom (7).png"}},
      {"QA", &TfMain::BtnQAClick,
       {Spacer, "P1 s1 t0 subject", Spacer, "P0 picture ahkaam1.png", "P0 s2 t0 question", Spacer,
        "P0 picture ahkaam2.png", "P0 s13 t0 answer", "P0 s1 t0 ", "P0 s1 t0 پی نوشت:", "P0 s2 t0 footnote", Spacer,
        "P0 break", "P0 s9 t0 answering service", "+ s9 t0 " + Blanks16, "+ s4 t3 https://answers.example.org/ask"}},
      {"Ahkam", &TfMain::BtnAhkamClick,
       {"P0 picture ahkaam1.png", "P0 s2 t0 question", "P0 s2 t0 ", "P0 picture ahkaam2.png", "P0 s13 t0 ruling",
        Spacer, Spacer, "P0 break", "P0 s9 t0 answering service", "+ s9 t0 " + Blanks16,
        "+ s4 t2 answers.example.org/ask"}},
      {"Moshaver", &TfMain::BtnMoshavereClick,
       {Spacer, "P1 s1 t0 subject", Spacer, "P0 s13 t0 counsel", "P0 s1 t0 ", "P0 s1 t0 منبع", "P0 s2 t0 source"}},
      {"Sokhan", &TfMain::BtnSokhanClick,
       {Spacer, "P1 s1 t0 subject", Spacer, "P0 s13 t0 saying", "P2 s2 t0 ", "P2 s2 t0 speaker", "P0 s9 t0 mine"}},
      {"Velayat", &TfMain::BtnVelayatClick,
       {Spacer, "P1 s1 t0 subject", Spacer, "P0 s13 t0 guardianship", "P2 s2 t0 ", "P2 s2 t0 writer",
        "P0 s9 t0 mine"}},
      {"Shohada", &TfMain::BtnSireClick,
       {"P1 picture shahid3.png", "P0 picture shahid.png", "+ s1 t0 name", "P0 s1 t0 ", "P0 s13 t0 line 1\r\nline 2",
        "P0 s1 t0 ", "P0 s2 t0 narrator"}},
  };
}

// The layout row's FontName of a section button: the section's title.
std::u16string TitleOf(const TProgramFolder& folder, int32_t id) {
  // FirstRow gives a vector, so at(0) throws when tbMainDesign has no row for the ID, and the test
  // fails instead of comparing the caption with an empty title.
  return folder.FirstRow(u"Select FontName From tbMainDesign Where ID = " + Utf8ToWide(std::to_string(id))).at(0);
}

}  // namespace treasures_test

using namespace treasures_test;

TEST(DaybookTreasures, EachSectionWritesTheShownDaysRowByItsRecipe) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  // The QA and Ahkam recipes end with a link to the answering service made from these settings.
  folder.WriteFile("Daybook.ini", AnsweringSettings);
  const TPictureFiles pictures(folder, SectionPictures);
  // Rows are added before TDaybookRun starts the program on the folder.
  AddSectionRows(folder);
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  main.FormActivate();
  // Shows 1405/02/10, whose key 41 is the one AddSectionRows used.
  main.ChangeCalenderDate(1405, RowMonth, RowDay);
  // The tbMainDesign IDs whose FontName is each section's caption, in the order of SectionCases:
  // Quran 33, Hadis 34, QA 36, Ahkam 35, Moshaver 37, Sokhan 44, Velayat 46, Shohada 45.
  const int32_t titleRows[] = {33, 34, 36, 35, 37, 44, 46, 45};
  int32_t place = 0;
  for (const TSectionCase& section : SectionCases()) {
    SCOPED_TRACE(section.Name);
    (main.*section.Click)();
    // The whole list is compared, so an extra, missing or reordered block fails.
    EXPECT_EQ(Items(*main.TreasuresRichView, pictures), section.Expected);
    // The martyrs' handler is BtnSireClick, but the ActName it leaves is "Shohada".
    EXPECT_EQ(WideToUtf8(main.ActName), section.Name);
    EXPECT_EQ(main.CaptionLabel->Caption(), TitleOf(folder, titleRows[place++]));
  }
}

TEST(DaybookTreasures, NarrationPicturesFollowWNumAndBlankNotesOrMissingRowsAddNoBlock) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  const TPictureFiles pictures(folder, SectionPictures);
  // With only day 1's rows left, days 42 to 47 hold just the rows this test adds.
  KeepOnlyDayOne(folder);
  // Days 42 to 45 (1405/02/11 to 14): one narration for each WNum.
  const std::pair<const char16_t*, const char16_t*> narrations[] = {
      {u"42", u"0"}, {u"43", u"12"}, {u"44", u"13"}, {u"45", u"14"}};
  // Each narration's Mine is blanks and a line break, so no note block is expected in the lists
  // below.
  for (const auto& [key, wnum] : narrations)
    folder.AddRow("tbHadis", {{u"HID", key}, {u"HTitle", u"t"}, {u"Writer", u"w"}, {u"WNum", wnum},
                              {u"HText", u"h"}, {u"HTrans", u"r"}, {u"Mine", u" \r\n "}});
  // Day 46 (1405/02/15): notes and sources of blanks and line breaks.
  folder.AddRow("tbQA", {{u"QID", u"46"}, {u"Subject", u"s"}, {u"QText", u"q"}, {u"AText", u"a"}, {u"Mine", u"\r\n  \r\n"}});
  // A Mine of blanks only, as against the line breaks in the QA row above.
  folder.AddRow("tbMoshavere", {{u"MID", u"46"}, {u"Subject", u"s"}, {u"QText", u"q"}, {u"Mine", u"   "}});
  // A tab and a line break; the "mine" item must not appear for it either.
  folder.AddRow("tbSokhan", {{u"SID", u"46"}, {u"Subject", u"s"}, {u"QText", u"q"}, {u"Writer", u"w"}, {u"Mine", u"\t\r\n"}});
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  main.FormActivate();

  // Each day maps to a narration's WNum: day 11 (key 42, WNum 0) gives doa(1) and masoom (1), day
  // 12 (WNum 12) gives doa(3) and masoom (14), day 13 (WNum 13) gives doa(4) and masoom (3), and
  // day 14 (WNum 14) gives doa(2) and no closing picture.
  const std::tuple<uint16_t, const char*, const char*> pictureCases[] = {
      {11, "doa(1).png", "masoom (1).png"}, {12, "doa(3).png", "masoom (14).png"},
      {13, "doa(4).png", "masoom (3).png"}, {14, "doa(2).png", nullptr}};
  for (const auto& [day, doa, masoom] : pictureCases) {
    SCOPED_TRACE(day);
    main.ChangeCalenderDate(1405, 2, day);
    main.BtnHadisClick();
    std::vector<std::string> expected = {Spacer,  "P1 s1 t0 t", Spacer, "P0 s0 t0 w", std::string("+ picture ") + doa,
                                         "P0 s7 t0 h", Spacer, "P0 s13 t0 r"};
    // A null masoom means the recipe writes no closing picture paragraph.
    if (masoom != nullptr) expected.push_back(std::string("P1 picture ") + masoom);
    EXPECT_EQ(Items(*main.TreasuresRichView, pictures), expected);
  }

  main.ChangeCalenderDate(1405, 2, 15);
  main.BtnQAClick();
  const std::vector<std::string> qa = Items(*main.TreasuresRichView, pictures);
  // The footnote label must not be written for a Mine that is only blanks and line breaks.
  EXPECT_EQ(std::count(qa.begin(), qa.end(), "P0 s1 t0 پی نوشت:"), 0);
  // In the first test QA writes 16 items; leaving out the blank line, the label and the footnote
  // gives 16 − 3 = 13.
  EXPECT_EQ(qa.size(), 13u);
  main.BtnMoshavereClick();
  // Moshaver drops its blank line, source label and source, and keeps only the title and the
  // counsel.
  EXPECT_EQ(Items(*main.TreasuresRichView, pictures),
            (std::vector<std::string>{Spacer, "P1 s1 t0 s", Spacer, "P0 s13 t0 q"}));
  main.BtnSokhanClick();
  // Sokhan keeps both writer paragraphs but drops the s9 "mine" item.
  EXPECT_EQ(Items(*main.TreasuresRichView, pictures),
            (std::vector<std::string>{Spacer, "P1 s1 t0 s", Spacer, "P0 s13 t0 q", "P2 s2 t0 ", "P2 s2 t0 w"}));

  // Day 47 has no rows: empty texts, and the narration's pictures of WNum 0.
  main.ChangeCalenderDate(1405, 2, 16);
  // A missing row still gets the recipe's blocks, with empty texts, and the pictures of WNum 0.
  main.BtnHadisClick();
  EXPECT_EQ(Items(*main.TreasuresRichView, pictures),
            (std::vector<std::string>{Spacer, "P1 s1 t0 ", Spacer, "P0 s0 t0 ", "+ picture doa(1).png", "P0 s7 t0 ",
                                      Spacer, "P0 s13 t0 ", "P1 picture masoom (1).png"}));
  main.BtnSokhanClick();
  // The missing Sokhan row writes no "mine" item, the same as a blank Mine.
  EXPECT_EQ(Items(*main.TreasuresRichView, pictures),
            (std::vector<std::string>{Spacer, "P1 s1 t0 ", Spacer, "P0 s13 t0 ", "P2 s2 t0 ", "P2 s2 t0 "}));
}

TEST(DaybookTreasures, EachSectionReadsTheRowOfItsDayKey) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  // (section, table, key column, the column whose text the view shows whole)
  struct TTable {
    void (TfMain::*Click)();
    const char* Table;
    std::u16string Key;
    std::u16string Shown;
  };
  // Each section's table with its key column and a column the recipe shows as one item with its
  // whole text, so the test can find that text in the view.
  const TTable tables[] = {{&TfMain::BtnQuranClick, "tbQuran", u"QID", u"Subject"},
                           {&TfMain::BtnHadisClick, "tbHadis", u"HID", u"HTitle"},
                           {&TfMain::BtnQAClick, "tbQA", u"QID", u"Subject"},
                           {&TfMain::BtnAhkamClick, "tbAhkam", u"HokmID", u"QText"},
                           {&TfMain::BtnMoshavereClick, "tbMoshavere", u"MID", u"Subject"},
                           {&TfMain::BtnSokhanClick, "tbSokhan", u"SID", u"Subject"},
                           {&TfMain::BtnVelayatClick, "tbVelayat", u"VID", u"Subject"},
                           {&TfMain::BtnSireClick, "tbShohada", u"SID", u"Shahid"}};
  // The sample rows hold day 1; these days get a row of their own.
  KeepOnlyDayOne(folder);
  // 187, 365 and 366 are the first day of month 7 and the last days of month 12 in years with 29
  // and 30 days in that month.
  for (const char16_t* key : {u"187", u"365", u"366"})
    for (const TTable& table : tables)
      folder.AddRow(table.Table, {{table.Key, key}, {table.Shown, Utf8ToWide(table.Table) + u" row " + key}});
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  main.FormActivate();
  // (year, month, day, key): 1405/07/01 is 6 × 31 + 1 = 187, 1405/12/29 is 186 + 5 × 30 + 29 =
  // 365, and 1403/12/30 is 366. DayCountInDate takes only the day and the month.
  const std::tuple<uint16_t, uint16_t, uint16_t, uint16_t> days[] = {
      {1405, 1, 1, 1}, {1405, 7, 1, 187}, {1405, 12, 29, 365}, {1403, 12, 30, 366}};
  for (const auto& [year, month, day, key] : days) {
    SCOPED_TRACE(key);
    EXPECT_EQ(DayCountInDate(day, month), key);
    main.ChangeCalenderDate(year, month, day);
    for (const TTable& table : tables) {
      SCOPED_TRACE(table.Table);
      // The row is read back first, so that a missing row or an empty text cannot pass the check
      // below.
      const std::vector<std::u16string> row =
          folder.FirstRow(u"Select " + table.Shown + u" From " + Utf8ToWide(table.Table) + u" Where " + table.Key +
                          u" = " + Utf8ToWide(std::to_string(key)));
      ASSERT_EQ(row.size(), 1u);
      EXPECT_FALSE(row[0].empty());
      (main.*table.Click)();
      const auto& items = main.TreasuresRichView->Content().Items();
      // Only requires some item with the row's text; the order and the other blocks are checked in
      // the first test.
      EXPECT_TRUE(std::any_of(items.begin(), items.end(), [&](const TRVItem& item) { return item.Text == row[0]; }));
    }
  }
}

TEST(DaybookTreasures, TheToolbarButtonTheDispatcherAndTheLinks) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  folder.WriteFile("Daybook.ini", AnsweringSettings);
  KeepOnlyDayOne(folder);
  // The days after the one the program starts on: 268 for the step, 269 for the second step.
  folder.AddRow("tbSokhan", {{u"SID", u"268"}, {u"Subject", u"the next day's saying"}});
  folder.AddRow("tbShohada", {{u"SID", u"269"}, {u"Shahid", u"the martyr of the day after"}});
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  main.FormActivate();
  const auto shows = [&main](const std::u16string& text) {
    const auto& items = main.TreasuresRichView->Content().Items();
    return std::any_of(items.begin(), items.end(), [&](const TRVItem& item) { return item.Text == text; });
  };

  // The toolbar button switches to the treasures tab and shows the sayings, with the caption from
  // row 44.
  main.BtnTreasuresClick();
  EXPECT_EQ(main.RzPageControl1->currentWidget(), main.TabTreasures);
  EXPECT_EQ(main.ActName, u"Sokhan");
  EXPECT_EQ(main.CaptionLabel->Caption(), TitleOf(folder, 44));
  // 1405/09/22 is day 268: the step re-runs the sayings.
  main.ImgNextDayClick();
  EXPECT_EQ(main.ActName, u"Sokhan");
  EXPECT_TRUE(shows(u"the next day's saying"));

  // The martyrs, left for the events page, come back on a step.
  main.ActName = u"Shohada";
  main.RzPageControl1->setCurrentWidget(main.TabEvent);
  main.ImgNextDayClick();
  EXPECT_EQ(main.RzPageControl1->currentWidget(), main.TabTreasures);
  EXPECT_EQ(main.ActName, u"Shohada");
  EXPECT_TRUE(shows(u"the martyr of the day after"));
  EXPECT_EQ(main.CaptionLabel->Caption(), TitleOf(folder, 45));

  // "Sire" is taken as the martyrs' section, and ActDo leaves the name as "Shohada".
  main.ActName = u"Sire";
  main.ActDo();
  EXPECT_EQ(main.ActName, u"Shohada");
  EXPECT_TRUE(shows(u"the martyr of the day after"));

  // "Treasures" works like the toolbar button: it switches the tab and ends on the sayings.
  main.ActName = u"Treasures";
  main.RzPageControl1->setCurrentWidget(main.TabEvent);
  main.ActDo();
  EXPECT_EQ(main.RzPageControl1->currentWidget(), main.TabTreasures);
  EXPECT_EQ(main.ActName, u"Sokhan");

  // Links of a ruling or an answer lead to the answering service; others
  // nowhere.
  const std::pair<void (TfMain::*)(), size_t> sections[] = {
      {&TfMain::BtnAhkamClick, 1}, {&TfMain::BtnQAClick, 1},      {&TfMain::BtnQuranClick, 0},
      {&TfMain::BtnHadisClick, 0}, {&TfMain::BtnSokhanClick, 0}, {&TfMain::BtnSireClick, 0}};
  for (const auto& [click, opened] : sections) {
    // Cleared for each section, so every check counts only that section's jumps.
    run.Shell.OpenedLinks.clear();
    (main.*click)();
    // Both jump ids lead to the answering service for a ruling or an answer, so opened × 2 links
    // are expected.
    main.TreasuresRichViewJump(3);
    main.TreasuresRichViewJump(7);
    EXPECT_EQ(run.Shell.OpenedLinks,
              std::vector<std::u16string>(opened * 2, u"https://answers.example.org/ask")) << WideToUtf8(main.ActName);
  }
}

TEST(DaybookTreasures, ARefusedAddressOpensNothing) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  // Both addresses have schemes other than a web one; no link must open for either.
  folder.WriteFile("Daybook.ini", "[Links]\nAnswerAddress=file:///etc/passwd\nRulingsSite=javascript:alert(1)\n");
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  main.FormActivate();
  main.BtnQAClick();
  // Captures stderr, where the refusal message is expected.
  testing::internal::CaptureStderr();
  main.TreasuresRichViewJump(3);
  main.ActName = u"Ahkam";
  // The Daybook view's jump 5, read with ActName set to Ahkam, must not open the rulings address
  // either.
  main.DaybookRichViewJump(5);
  // At least one "not opened" message is enough; the number of messages is not checked.
  EXPECT_NE(testing::internal::GetCapturedStderr().find("not opened"), std::string::npos);
  EXPECT_TRUE(run.Shell.OpenedLinks.empty());
  // The rulings book beside the program is a document of its own.
  main.DaybookRichViewJump(1);
  ASSERT_EQ(run.Shell.OpenedDocuments.size(), 1u);
  EXPECT_EQ(run.Shell.OpenedDocuments[0], folder.Path() + "Files/BOOK AHKAM.pdf");
}

TEST(DaybookTreasures, MissingLayoutRowsAndPicturesLeaveThePageAsDesigned) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  // With the layout rows 51, 45 (the martyrs' button) and 47 deleted, and the picture row 28
  // below, the checks that follow expect the sizes the window was built with, not values carried
  // over from another row.
  for (const char16_t* id : {u"51", u"45", u"47"})
    folder.Execute(u"Delete From tbMainDesign Where ID = " + std::u16string(id));
  folder.Execute(u"Delete From tbPic Where PicID = 28");
  // With FontSize 0 on Velayat's row 46, its button must be hidden once the tab shows.
  folder.Execute(u"Update tbMainDesign Set FontSize = 0 Where ID = 46");
  // Sokhan's row 44 sets a 30 by 30 size that the check below expects.
  folder.Execute(u"Update tbMainDesign Set PHeight = 30, PWidth = 30 Where ID = 44");
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  main.Show();
  // Missing: as the window built them, not the row before's.
  EXPECT_EQ(main.TreasuresRichView->geometry(), QRect(8, 70, 512, 370));
  EXPECT_EQ(main.BtnSire->size(), QSize(56, 44));
  EXPECT_TRUE(main.BtnSire->Hint().empty());
  EXPECT_FALSE(main.BtnSire->HasPicture());
  EXPECT_EQ(main.CaptionLabel->geometry(), QRect(176, 8, 360, 32));
  // Present: by their rows.
  EXPECT_EQ(main.BtnSokhan->size(), QSize(30, 30));
  EXPECT_EQ(main.BtnSokhan->Hint(), TitleOf(folder, 44));
  EXPECT_TRUE(main.BtnSokhan->HasPicture());
  EXPECT_FALSE(main.TreasuresImage->Empty());
  // isVisible is true only once the tab and its parents show, so the tab is selected before the
  // two checks.
  main.RzPageControl1->setCurrentWidget(main.TabTreasures);
  EXPECT_TRUE(main.BtnSokhan->isVisible());
  EXPECT_FALSE(main.BtnVelayat->isVisible());
}

TEST(DaybookTreasures, ThePagesPictureCoversNoTextAndStillShows) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  main.Show();
  main.RzPageControl1->setCurrentWidget(main.TabTreasures);
  main.BtnQAClick();
  // Text and links may lie anywhere in the view, the answering service's
  // link at the bottom left: a picture on the view would hide them.
  if (main.TreasuresImage->isVisible()) {
    EXPECT_FALSE(main.TreasuresImage->geometry().intersects(main.TreasuresRichView->geometry()))
        << "the picture lies on the text";
  }
  // In the view's bottom left corner once the text has ended: clear of
  // every paragraph, its rule and the link, and showing.
  EXPECT_FALSE(main.TreasuresImage->Empty());
  TRichView& view = *main.TreasuresRichView;
  // Scrolled to the end so the corner picture can lie after the last text.
  view.ScrollTo(view.verticalScrollBar()->maximum());
  const QRect corner = view.CornerPictureRect();
  ASSERT_TRUE(view.viewport()->rect().contains(corner)) << "the picture is not at the end of the text";
  const int32_t scroll = view.verticalScrollBar()->value();
  // Block rects are in document coordinates; subtracting the scroll value moves them into the
  // viewport's coordinates, which the corner uses.
  for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
    const QRect text = view.document()->documentLayout()->blockBoundingRect(block).toAlignedRect();
    EXPECT_FALSE(text.translated(0, -scroll).intersects(corner)) << "the picture lies on " << block.text().toStdString();
  }
  const QImage drawn = view.viewport()->grab().toImage();
  std::set<QRgb> colours;
  // Every second pixel is sampled; more than two colours means something beyond the background and
  // one other shade was drawn in the corner.
  for (int32_t y = corner.top(); y <= corner.bottom(); y += 2)
    for (int32_t x = corner.left(); x <= corner.right(); x += 2) colours.insert(drawn.pixel(x, y));
  EXPECT_GT(colours.size(), 2u) << "the page's picture does not show";
  // Hides the window that Show opened above.
  main.Hide();
}
