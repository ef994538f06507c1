// The main window's layout from the design tables: the grid's placement,
// buttons shown or hidden by their row, the tray hint, and a missing row
// leaving its control as the window built it.
#include <gtest/gtest.h>

#include "platform/os/Text.h"
#include "tests/daybook/DaybookTestSupport.h"

namespace main_design_test {

using namespace daybook_test_support;

std::pair<int32_t, int32_t> PlaceOf(const QWidget& control) { return {control.x(), control.y()}; }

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
  EXPECT_EQ(PlaceOf(*main.MPrayLabelT), std::make_pair(112, 12));
  EXPECT_EQ(PlaceOf(*main.MPrayLabel), std::make_pair(16, 12));
  EXPECT_FALSE(main.ImgNextDay->Empty());
  EXPECT_EQ(main.DaybookRichView->geometry(), QRect(8, 232, 512, 208));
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
