// The main window's layout from the design tables: the grid's placement,
// buttons shown or hidden by their row, the tray hint, the tool strip's
// orientation, the background, the order the rows are applied in, and a
// missing row leaving its control as the window built it.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <map>
#include <regex>

#include "platform/os/Exceptions.h"
#include "platform/os/Text.h"
#include "tests/daybook/DaybookTestSupport.h"
#include "tools/sampledb/Pictures.h"

namespace main_design_test {

using namespace daybook_test_support;

std::pair<int32_t, int32_t> PlaceOf(const QWidget& control) { return {control.x(), control.y()}; }

QImage Comparable(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }

// The layout picture the sample database holds under picId.
QImage SamplePicture(int32_t picId) {
  for (const sampledb::TLayoutPicture& picture : sampledb::LayoutPictures())
    if (picture.PicID == picId)
      return Comparable(QImage::fromData(QByteArray::fromStdString(sampledb::DrawPng(picture.Spec)), "PNG"));
  return {};
}

// What a layout row gives a control: a window picture takes its place,
// size, hint and visibility; a tool-strip button its size, hint and
// visibility (the strip places it); a page picture its place and size.
enum class TRowUse : uint8_t { WindowPicture, ToolButton, PagePicture };

struct TShownControl {
  const QWidget* Control;
  std::u16string Hint;
  QImage Picture;
};

TShownControl Shown(const TImage* image) { return {image, image->Hint(), Comparable(image->Picture().toImage())}; }

TShownControl Shown(const TPictureButton* button) {
  const QImage picture = button->HasPicture() ? button->icon().pixmap(button->iconSize()).toImage() : QImage();
  return {button, button->Hint(), Comparable(picture)};
}

struct TRowCase {
  int32_t Row;
  int32_t Pic;
  TRowUse Use;
  TShownControl (*Control)(const TfMain&);
};

// Every row and picture of the window's buttons, the tool strip's and the
// events page's pictures, with its control.
const TRowCase ButtonRows[] = {
    {29, 12, TRowUse::WindowPicture, [](const TfMain& m) { return Shown(m.ToolsImage); }},
    {30, 13, TRowUse::WindowPicture, [](const TfMain& m) { return Shown(m.AlbumImage); }},
    {31, 14, TRowUse::WindowPicture, [](const TfMain& m) { return Shown(m.CloseImage); }},
    {57, 37, TRowUse::WindowPicture, [](const TfMain& m) { return Shown(m.MinimizeImage); }},
    {40, 23, TRowUse::WindowPicture, [](const TfMain& m) { return Shown(m.ImageRss); }},
    {32, 15, TRowUse::ToolButton, [](const TfMain& m) { return Shown(m.BtnEvent); }},
    {41, 24, TRowUse::ToolButton, [](const TfMain& m) { return Shown(m.BtnToDO); }},
    {42, 25, TRowUse::ToolButton, [](const TfMain& m) { return Shown(m.BtnPhone); }},
    {43, 26, TRowUse::ToolButton, [](const TfMain& m) { return Shown(m.BtnSchedule); }},
    {48, 30, TRowUse::ToolButton, [](const TfMain& m) { return Shown(m.btnAmal); }},
    {39, 22, TRowUse::ToolButton, [](const TfMain& m) { return Shown(m.BtnTreasures); }},
    {38, 21, TRowUse::ToolButton, [](const TfMain& m) { return Shown(m.BtnQuranApp); }},
    {68, 43, TRowUse::ToolButton, [](const TfMain& m) { return Shown(m.BtnMasraf); }},
    {54, 34, TRowUse::PagePicture, [](const TfMain& m) { return Shown(m.ImgEventToday); }},
    {55, 35, TRowUse::PagePicture, [](const TfMain& m) { return Shown(m.ImgEventMonth); }},
    {56, 36, TRowUse::PagePicture, [](const TfMain& m) { return Shown(m.ImgEventSearch); }},
};

// Runs a statement on the running program's database and lays the window
// out anew from it.
void Relayout(TDaybookRun& run, const std::u16string& sql) {
  TZIXQuery& statement = run.DM().QryDefult;
  statement.Close();
  statement.SetSQL(sql);
  statement.ExecSQL();
  // The program folder has no background picture; that is told each time.
  testing::internal::CaptureStderr();
  run.Main().SetDesign();
  testing::internal::GetCapturedStderr();
}

// The numbers that follow "row " in the text, in order.
std::vector<int32_t> RowsNamed(const std::string& text) {
  std::vector<int32_t> rows;
  const std::regex named("row ([0-9]+)");
  for (auto match = std::sregex_iterator(text.begin(), text.end(), named); match != std::sregex_iterator(); ++match)
    rows.push_back(std::stoi((*match)[1]));
  return rows;
}

}  // namespace main_design_test

using namespace main_design_test;

TEST(DaybookMainDesign, RowFiftyTwoPlacesTheGridFromTheRightRowByRow) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  folder.Execute(
      u"Update tbMainDesign Set PHeight = 16, PWidth = 35, PLeft = 315, PUp = 10, FontColor = '2', FontSize = 3 "
      u"Where ID = 52");
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  const TfMain& main = run.Main();
  const std::pair<int32_t, std::pair<int32_t, int32_t>> places[] = {
      {0, {315, 10}}, {1, {277, 10}}, {6, {87, 10}}, {7, {315, 28}}, {34, {87, 82}}};
  for (const auto& [cell, place] : places) EXPECT_EQ(PlaceOf(*main.DayBtn[size_t(cell)]), place) << cell;
  EXPECT_EQ(main.DayBtn[0]->width(), 35);
  EXPECT_EQ(main.DayBtn[0]->height(), 16);
}

TEST(DaybookMainDesign, TheRowsSetSizesHintsAndVisibility) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  folder.Execute(u"Update tbMainDesign Set FontSize = 0 Where ID = 57");
  folder.Execute(u"Update tbMainDesign Set FontName = 'hint of the tray' Where ID = 1");
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  main.Show();
  EXPECT_FALSE(main.MinimizeImage->isVisible());
  EXPECT_EQ(main.TrayHint, u"hint of the tray");
  EXPECT_EQ(main.size(), QSize(802, 572));
  EXPECT_EQ(main.DaybookPanel->geometry(), QRect(542, 48, 204, 220));
  EXPECT_EQ(PlaceOf(*main.MPrayLabelT), std::make_pair(100, 12));
  EXPECT_EQ(PlaceOf(*main.MPrayLabel), std::make_pair(16, 12));
  EXPECT_FALSE(main.ImgNextDay->Empty());
  EXPECT_EQ(main.DaybookRichView->geometry(), QRect(8, 254, 512, 186));
}

TEST(DaybookMainDesign, AMissingRowOrPictureLeavesTheControlAsDesigned) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  folder.Execute(u"Delete From tbMainDesign Where ID = 22");
  folder.Execute(u"Delete From tbPic Where PicID = 8");
  testing::internal::CaptureStderr();
  TDaybookRun run(folder);
  const std::string errors = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(run.Started);
  EXPECT_NE(errors.find("row 22"), std::string::npos) << errors;
  EXPECT_NE(errors.find("picture 8"), std::string::npos) << errors;
  // The place the window gave it, not the previous row's (row 21's
  // label), and no picture; its neighbour still follows its row.
  EXPECT_EQ(run.Main().ImgNextDay->geometry(), QRect(16, 210, 24, 24));
  EXPECT_TRUE(run.Main().ImgNextDay->Empty());
  EXPECT_EQ(run.Main().ImgPriorDay->geometry(), QRect(164, 180, 32, 32));
  EXPECT_FALSE(run.Main().ImgPriorDay->Empty());
}

TEST(DaybookMainDesign, EachButtonRowAndPictureReachesItsControl) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  // Sizes and places told apart by row, and a few buttons hidden.
  folder.Execute(
      u"Update tbMainDesign Set PHeight = ID - 10, PWidth = ID - 8, PLeft = ID * 2, PUp = ID + 3 "
      u"Where ID In (29, 30, 31, 57, 40, 32, 41, 42, 43, 48, 39, 38, 68, 54, 55, 56)");
  folder.Execute(u"Update tbMainDesign Set FontSize = 0 Where ID In (30, 42, 68)");
  std::map<int32_t, std::vector<std::u16string>> rows;
  for (std::vector<std::u16string>& row :
       folder.Rows(u"Select ID, PHeight, PWidth, PLeft, PUp, FontName, FontSize From tbMainDesign"))
    rows[std::stoi(WideToUtf8(row[0]))] = std::move(row);
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  const TfMain& main = run.Main();
  const auto number = [](const std::u16string& text) { return std::stoi(WideToUtf8(text)); };
  for (const TRowCase& entry : ButtonRows) {
    SCOPED_TRACE(entry.Row);
    const std::vector<std::u16string>& row = rows.at(entry.Row);
    const TShownControl shown = entry.Control(main);
    EXPECT_EQ(shown.Control->size(), QSize(number(row[2]), number(row[1])));
    if (entry.Use != TRowUse::ToolButton) {
      EXPECT_EQ(PlaceOf(*shown.Control), std::make_pair(number(row[3]), number(row[4])));
    }
    if (entry.Use != TRowUse::PagePicture) {
      EXPECT_EQ(shown.Hint, row[5]);
      EXPECT_EQ(shown.Control->isHidden(), row[6] != u"1");
    }
    const QImage expected = SamplePicture(entry.Pic);
    ASSERT_FALSE(expected.isNull());
    EXPECT_EQ(shown.Picture, expected);
  }
  EXPECT_TRUE(main.CloseImage->isVisibleTo(&main));
  EXPECT_FALSE(main.AlbumImage->isVisibleTo(&main));
  // The page's own picture lies under the whole page.
  EXPECT_EQ(Comparable(main.EventImage->Picture().toImage()), SamplePicture(33));
  EXPECT_EQ(main.EventImage->geometry(), main.RzPageControl1->rect());
}

TEST(DaybookMainDesign, RowFortyNineLaysTheToolStripAcrossOnlyForOne) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  // The sample strip stands on the right edge; a horizontal one lies along
  // the top, its panel as wide as the strip.
  EXPECT_EQ(main.ToolsPageScroller->Orientation(), soVertical);
  EXPECT_EQ(main.ToolsPageScroller->geometry(), QRect(752, 48, 44, 452));
  Relayout(run, u"Update tbMainDesign Set PHeight = 44, PWidth = 452, PLeft = 300, PUp = 0 Where ID = 49");
  struct TCase {
    const char16_t* FontColor;  // nullptr: null
    const char16_t* PanelSize;  // row 69's height and width
    bool Horizontal;
  };
  const TCase cases[] = {{u"'1'", u"PHeight = 44, PWidth = 452", true},
                         {u"'0'", u"PHeight = 360, PWidth = 44", false},
                         {u"'2'", u"PHeight = 360, PWidth = 44", false},
                         {u"'$1'", u"PHeight = 44, PWidth = 452", true},
                         {nullptr, u"PHeight = 360, PWidth = 44", false}};
  for (const TCase& test : cases) {
    const std::u16string color = test.FontColor != nullptr ? test.FontColor : u"Null";
    SCOPED_TRACE(WideToUtf8(color));
    Relayout(run, u"Update tbMainDesign Set " + std::u16string(test.PanelSize) + u" Where ID = 69");
    Relayout(run, u"Update tbMainDesign Set FontColor = " + color + u" Where ID = 49");
    EXPECT_EQ(main.ToolsPageScroller->Orientation(), test.Horizontal ? soHorizontal : soVertical);
    // Each shown button after the one before it: leftwards across the
    // strip, downwards along it.
    const QPoint first = main.BtnEvent->pos(), second = main.BtnToDO->pos();
    if (test.Horizontal) {
      EXPECT_EQ(first.y(), second.y());
      EXPECT_GE(first.x() - second.x(), main.BtnToDO->width());
      EXPECT_LE(first.x() + main.BtnEvent->width(), main.ToolsPanel->width());
    } else {
      EXPECT_EQ(first.x(), second.x());
      EXPECT_GE(second.y() - first.y(), main.BtnEvent->height());
    }
  }
  // A hidden button leaves no gap: the next one takes its place.
  const QPoint toDoPlace = main.BtnToDO->pos();
  Relayout(run, u"Update tbMainDesign Set FontSize = 0 Where ID = 41");
  EXPECT_TRUE(main.BtnToDO->isHidden());
  EXPECT_EQ(main.BtnPhone->pos(), toDoPlace);
  // Row 49's FontSize shows the strip.
  Relayout(run, u"Update tbMainDesign Set FontSize = 0 Where ID = 49");
  EXPECT_TRUE(main.ToolsPageScroller->isHidden());
}

TEST(DaybookMainDesign, TheBackgroundComesFromItsRowAndAMissingFileLeavesTheWindowAsDesigned) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  // The sample's first background names Pic/bg/bg1.png, which this
  // program folder lacks.
  testing::internal::CaptureStderr();
  TDaybookRun run(folder);
  const std::string errors = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  EXPECT_NE(errors.find("bg1.png"), std::string::npos) << errors;
  EXPECT_TRUE(main.FormShape->Empty());
  EXPECT_EQ(main.ToolsPageScroller->Color(), clGreen);

  // The settings choose the second: its colour and, from the program's
  // folder (not the working folder), its picture.
  std::filesystem::create_directories(folder.File("Pic/bg"));
  std::filesystem::copy_file(PristineFolder() + "Pic/bg/bg2.png", folder.File("Pic/bg/bg2.png"));
  run.DM().BackgroundID = u"2";
  main.SetBackground();
  EXPECT_EQ(main.ToolsPageScroller->Color(), clNavy);
  const QImage expected = Comparable(QImage(QString::fromStdString(folder.File("Pic/bg/bg2.png"))));
  ASSERT_FALSE(expected.isNull());
  EXPECT_EQ(Comparable(main.FormShape->Picture().toImage()), expected);
  EXPECT_EQ(main.FormShape->geometry(), main.rect());

  // A background without a row changes nothing; a setting that is not a
  // number never reaches the statement.
  testing::internal::CaptureStderr();
  run.DM().BackgroundID = u"9";
  main.SetBackground();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("background 9"), std::string::npos);
  EXPECT_EQ(main.ToolsPageScroller->Color(), clNavy);
  EXPECT_FALSE(main.FormShape->Empty());
  run.DM().BackgroundID = u"2 Or 1 = 1";
  EXPECT_THROW(main.SetBackground(), EConvertError);
}

TEST(DaybookMainDesign, TheRowsAreAppliedInTheLayoutsOrder) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  folder.Execute(u"Delete From tbMainDesign");
  testing::internal::CaptureStderr();
  TDaybookRun run(folder);
  const std::string errors = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(run.Started);
  // Row 1, the background, row 2, the treasures page, the prayer panel,
  // the day panel, the about areas, the buttons and tool strip, the events
  // page, the deeds page.
  const std::vector<int32_t> order = {
      1,  2,  2,  50, 70, 51, 47, 33, 34, 35, 36, 37, 44, 45, 46, 3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
      15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 57, 49, 69, 32, 41, 42, 43, 48, 39, 38,
      68, 40, 52, 53, 54, 55, 56, 58, 59, 60, 61, 62, 71, 63, 64, 65, 66, 67};
  EXPECT_EQ(RowsNamed(errors), order) << errors;
  EXPECT_LT(errors.find("row 1;"), errors.find("bg1.png"));
  EXPECT_LT(errors.find("bg1.png"), errors.find("row 2;"));
  // Every control stays as the window built it.
  const TfMain& main = run.Main();
  EXPECT_EQ(main.CloseImage->geometry(), QRect(40, 10, 24, 24));
  EXPECT_EQ(main.BtnToDO->size(), QSize(40, 40));
  EXPECT_EQ(main.BtnToDO->Hint(), u"یادآوری");
  EXPECT_TRUE(main.BtnToDO->HasPicture());
  EXPECT_EQ(main.ImgEventToday->geometry(), QRect(10, 40, 100, 56));
  EXPECT_EQ(main.ToolsPageScroller->Orientation(), soVertical);
}

TEST(DaybookMainDesign, AMissingButtonPictureLeavesTheButtonWithoutOne) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  folder.Execute(u"Delete From tbPic Where PicID In (24, 34)");
  testing::internal::CaptureStderr();
  TDaybookRun run(folder);
  const std::string errors = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(run.Started);
  EXPECT_NE(errors.find("picture 24"), std::string::npos) << errors;
  EXPECT_NE(errors.find("picture 34"), std::string::npos) << errors;
  EXPECT_FALSE(run.Main().BtnToDO->HasPicture());
  EXPECT_TRUE(run.Main().BtnPhone->HasPicture());
  EXPECT_TRUE(run.Main().ImgEventToday->Empty());
  EXPECT_FALSE(run.Main().ImgEventMonth->Empty());
}

TEST(DaybookMainDesign, TheToolStripOpensTheSectionsThatAreBuilt) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  main.FormActivate();
  const std::tuple<TPictureButton*, QWidget*, const char16_t*> opens[] = {
      {main.BtnTreasures, main.TabTreasures, u"Sokhan"}, {main.btnAmal, main.TabAmal, u"Amal"},
      {main.BtnEvent, main.TabEvent, u"Event"}, {main.BtnPhone, main.TabPhone, u"Phone"}};
  for (const auto& [button, page, section] : opens) {
    main.RzPageControl1->setCurrentWidget(page == main.TabEvent ? main.TabAmal : main.TabEvent);
    button->click();
    EXPECT_EQ(main.RzPageControl1->currentWidget(), page) << WideToUtf8(button->Hint());
    EXPECT_EQ(main.ActName, section);
  }
  // The strip's other buttons wait for their sections.
  main.BtnEvent->click();
  main.BtnMasraf->click();
  EXPECT_EQ(main.RzPageControl1->currentWidget(), main.TabEvent);
  EXPECT_EQ(main.ActName, u"Event");
}
