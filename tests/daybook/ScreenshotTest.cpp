// The main window's picture for the README, checked to show more than one
// colour, with the day panel's names in Arabic script read from the right.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/ui/Screenshot.h"
#include "tests/daybook/DaybookTestSupport.h"

namespace daybook_screenshot_test {

using namespace daybook_test_support;

bool InArabicScript(const std::u16string& text) {
  if (text.empty()) return false;
  for (char16_t letter : text)
    if (letter != u' ' && (letter < 0x0600 || letter > 0x06FF)) return false;
  return true;
}

}  // namespace daybook_screenshot_test

using namespace daybook_screenshot_test;

TEST(DaybookScreenshots, TheMainWindowIsPictured) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  // The chosen background's picture, as the run folder has it.
  std::filesystem::create_directories(folder.File("Pic/bg"));
  std::filesystem::copy_file(PristineFolder() + "Pic/bg/bg1.png", folder.File("Pic/bg/bg1.png"));
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  EXPECT_FALSE(main.FormShape->Empty());
  main.Show();
  const QImage window = SaveScreenshot(main, "daybook");
  EXPECT_EQ(window.size(), QSize(802, 572));
  std::set<QRgb> colours;
  for (int32_t y = 0; y < window.height() && colours.size() < 2; y += 4)
    for (int32_t x = 0; x < window.width(); x += 4) colours.insert(window.pixel(x, y));
  EXPECT_GE(colours.size(), 2u);
  for (const TLabel* label : {main.DayNameLabel, main.MonthLabel, main.GhMonthLabel}) {
    EXPECT_TRUE(InArabicScript(label->Caption()));
    EXPECT_EQ(label->layoutDirection(), Qt::RightToLeft);
  }
  EXPECT_FALSE(InkBounds(main.DaybookPanel->grab().toImage()).isEmpty());
}
