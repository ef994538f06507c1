// The deeds page: the weekday's picture and texts from the shown date, the
// deeds of the lunar day and month, the re-run on a date change, and the
// page's layout rows.
#include <gtest/gtest.h>

#include "platform/os/Text.h"
#include "tests/daybook/DaybookTestSupport.h"
#include "tests/daybook/RichItemsSupport.h"

namespace amal_test {

using namespace daybook_test_support;
using rich_items::Items;
using rich_items::TPictureFiles;

// Seven pictures, one for each weekday. The tests expect index 6 on a Friday and index 0 on a
// Saturday, which matches the DayNum that tbDoa gives each day.
const std::vector<std::string> ZekrPictures = {"Pic/Zekr/0.png", "Pic/Zekr/1.png", "Pic/Zekr/2.png", "Pic/Zekr/3.png",
                                               "Pic/Zekr/4.png", "Pic/Zekr/5.png", "Pic/Zekr/6.png"};

// Items reports std::string values, so UTF-16 texts read from the tables are converted to UTF-8
// before they are compared.
std::string Text(const std::u16string& text) { return WideToUtf8(text); }

// The solar date of a lunar one, from the day table of the copy.
std::tuple<uint16_t, uint16_t, uint16_t> SolarOf(const TProgramFolder& folder, int32_t year, int32_t month,
                                                 int32_t day) {
  // The three lunar parts are written into the SQL as decimal text and matched against GYear,
  // GMonth and GDay. Year, Month and Day of that row are read back.
  const std::vector<std::u16string> row = folder.FirstRow(
      u"Select M.Year, M.Month, M.Day From tbMain M Where M.GYear = " + Utf8ToWide(std::to_string(year)) +
      u" and M.GMonth = " + Utf8ToWide(std::to_string(month)) + u" and M.GDay = " + Utf8ToWide(std::to_string(day)));
  // If no row matches, the result is (0, 0, 0), so no empty field is ever parsed.
  if (row.size() != 3) return {0, 0, 0};
  // Each column comes back as text and is parsed with std::stoi. The values must fit in uint16_t.
  return {uint16_t(std::stoi(Text(row[0]))), uint16_t(std::stoi(Text(row[1]))), uint16_t(std::stoi(Text(row[2])))};
}

}  // namespace amal_test

using namespace amal_test;

TEST(DaybookAmal, TheWeekdaysPictureAndTextsFollowTheShownDate) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  // The pictures are set up in the folder before the program starts, so the page can load them at
  // start-up.
  const TPictureFiles pictures(folder, ZekrPictures);
  // Saturday's prayer is blanks, its pilgrimage text two lines.
  folder.Execute(u"Delete From tbDoa Where DayNum = 0");
  folder.AddRow("tbDoa", {{u"DayNum", u"0"}, {u"Day", u"شنبه"}, {u"Doa", u"d"}, {u"Namaz", u" \r\n "},
                          {u"Ziyarat", u" first\r\nsecond "}});
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  main.FormActivate();
  // 1405/09/20 is a Friday.
  main.ChangeCalenderDate(1405, 9, 20);
  // The deeds button shows TabAmal and records its name in ActName.
  main.btnAmalClick();
  EXPECT_EQ(main.RzPageControl1->currentWidget(), main.TabAmal);
  EXPECT_EQ(main.ActName, u"Amal");
  // The page opens on an empty line followed by Friday's picture, which is index 6 of
  // ZekrPictures.
  EXPECT_EQ(Items(*main.AmalRichView, pictures), (std::vector<std::string>{"P1 s13 t0 ", "P1 picture 6.png"}));
  main.ImgDoaClick();
  // The expected prayer text comes from tbDoa itself, so the check follows whatever Friday's Doa
  // holds.
  const std::vector<std::u16string> friday = folder.FirstRow(u"Select D.Day, D.Doa From tbDoa D Where D.DayNum = 6");
  ASSERT_EQ(friday.size(), 2u);
  EXPECT_EQ(friday[0], u"جمعه");
  EXPECT_EQ(Items(*main.AmalRichView, pictures),
            (std::vector<std::string>{"P1 s1 t0 دعای روز جمعه", "P0 break", "P1 s1 t0 ", "P1 s13 t0 " + Text(friday[1])}));

  // The step to Saturday brings the picture back, not the text chosen last.
  main.ImgNextDayClick();
  EXPECT_EQ(main.ActName, u"Amal");
  EXPECT_EQ(Items(*main.AmalRichView, pictures), (std::vector<std::string>{"P1 s13 t0 ", "P1 picture 0.png"}));
  // A text of blanks: the heading alone, without a rule.
  main.ImgNamazClick();
  EXPECT_EQ(Items(*main.AmalRichView, pictures), (std::vector<std::string>{"P1 s1 t0 نماز روز شنبه"}));
  main.ImgZiyaratClick();
  // The padded " first\r\nsecond " is trimmed at both ends and split at the CRLF. The second line
  // continues the same paragraph (P0).
  EXPECT_EQ(Items(*main.AmalRichView, pictures),
            (std::vector<std::string>{"P1 s1 t0 زیارت روز شنبه", "P0 break", "P1 s1 t0 ", "P1 s13 t0 first",
                                      "P0 s13 t0 second"}));
}

TEST(DaybookAmal, TheDeedsOfTheLunarDayAndMonth) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  // After the clear, only three deed rows exist: month 9 as a whole (Day 0), and its days 1 and 3.
  folder.Execute(u"Delete From tbAmal");
  folder.AddRow("tbAmal", {{u"Month", u"9"}, {u"Day", u"0"}, {u"DayName", u""}, {u"MonthName", u"رمضان"},
                           {u"AText", u" month deeds\r\n"}});
  folder.AddRow("tbAmal", {{u"Month", u"9"}, {u"Day", u"1"}, {u"DayName", u"روز اول"}, {u"MonthName", u"رمضان"},
                           {u"AText", u"day deeds 1\r\nday deeds 2"}});
  folder.AddRow("tbAmal", {{u"Month", u"9"}, {u"Day", u"3"}, {u"DayName", u"روز سوم"}, {u"MonthName", u"رمضان"},
                           {u"AText", u"another day"}});
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  main.FormActivate();
  // Each lunar 1447 date is turned into its solar date through tbMain and shown. The lambda checks
  // that the shown lunar day matches, opens the deeds, and reads the page with no pictures.
  const auto deedsOf = [&](int32_t month, int32_t day) {
    const auto [Y, M, D] = SolarOf(folder, 1447, month, day);
    main.ChangeCalenderDate(Y, M, D);
    EXPECT_EQ(main.ShownDate.CalDayGH, day);
    main.ImgAmalClick();
    return Items(*main.AmalRichView, TPictureFiles());
  };
  // Day 1 has a day row and a month row. Its two CRLF lines and an empty line come first, then a
  // break, then the month heading. The month text " month deeds\r\n" is reduced to a single line.
  EXPECT_EQ(deedsOf(9, 1), (std::vector<std::string>{"P1 s1 t0 ( اعمال و ادعیه روز روز اول ماه رمضان )",
                                                      "P0 s13 t0 day deeds 1", "P0 s13 t0 day deeds 2", "P0 s13 t0 ",
                                                      "P0 break", "P1 s1 t0 ( اعمال و ادعیه ماه رمضان )",
                                                      "P0 s13 t0 month deeds"}));
  // Day 2 has no row of its own, so only the month section appears.
  EXPECT_EQ(deedsOf(9, 2),
            (std::vector<std::string>{"P1 s1 t0 ( اعمال و ادعیه ماه رمضان )", "P0 s13 t0 month deeds"}));
  // Month 2 has no rows at all. The page stays empty and ActName moves to Event.
  EXPECT_TRUE(deedsOf(2, 5).empty());
  EXPECT_TRUE(main.ActName == u"Event");
}

TEST(DaybookAmal, MissingLayoutRowsAndPicturesLeaveThePageAsDesigned) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  // Design row 64 and picture 39 are removed. Row 71 is given colour names in both FontColor and
  // FontName.
  folder.Execute(u"Delete From tbMainDesign Where ID = 64");
  folder.Execute(u"Delete From tbPic Where PicID = 39");
  folder.Execute(u"Update tbMainDesign Set FontColor = 'clRed', FontName = 'clYellow' Where ID = 71");
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  // With those rows gone, ImgDoa keeps this geometry and has no picture, while ImgZekr still gets
  // one.
  EXPECT_EQ(main.ImgDoa->geometry(), QRect(392, 8, 56, 48));
  EXPECT_TRUE(main.ImgDoa->Empty());
  EXPECT_FALSE(main.ImgZekr->Empty());
  // The clRed written to row 71's FontColor is expected as the tab's window colour.
  EXPECT_EQ(main.TabAmal->palette().color(QPalette::Window), QColor(Qt::red));
}
