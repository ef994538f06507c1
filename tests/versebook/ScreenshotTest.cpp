// Pictures of both views for the README, checked to show something, read
// from the right, and the sura's name at the right of its label.
#include <gtest/gtest.h>

#include "platform/ui/Screenshot.h"
#include "tests/versebook/VersebookTestSupport.h"

namespace versebook_screenshot_test {

using namespace versebook_test_support;

void CheckPicture(TfMain& main, const std::string& name) {
  main.Show();
  const QImage window = SaveScreenshot(main, name);
  EXPECT_EQ(window.size(), QSize(816, 573));
  EXPECT_FALSE(InkBounds(window).isEmpty());
  EXPECT_EQ(main.layoutDirection(), Qt::RightToLeft);
  const QImage view = main.RichView1->grab().toImage();
  EXPECT_FALSE(InkBounds(view).isEmpty()) << name << ": the verse view is blank";
  // The label's background is its own colour: the ink is the name, which
  // reads from the right.
  const QImage label = main.AyeLabel->grab().toImage();
  const QRect ink = InkBounds(label);
  ASSERT_FALSE(ink.isEmpty()) << name << ": the sura label is blank";
  EXPECT_GT(ink.center().x(), label.width() / 2) << name;
  EXPECT_GT(ink.right(), label.width() * 3 / 4) << name;
}

}  // namespace versebook_screenshot_test

using namespace versebook_screenshot_test;

TEST(VersebookScreenshots, BothViewsArePictured) {
  SKIP_WITHOUT_VERSE_DATABASE();
  {
    TProgramFolder verseFolder;
    TVersebookRun verse(verseFolder);
    ChooseSura(verse.Main(), 2);
    ChooseVerse(verse.Main(), 255);
    CheckPicture(verse.Main(), "versebook-verse");
  }

  TProgramFolder suraFolder;
  suraFolder.WriteFile("Font.ini", "[View]\nView=2\n");
  TVersebookRun sura(suraFolder);
  ChooseSura(sura.Main(), 36);
  CheckPicture(sura.Main(), "versebook-sura");
}

TEST(VersebookScreenshots, TheSearchAndSettingsWindowsArePictured) {
  SKIP_WITHOUT_VERSE_DATABASE();
  TProgramFolder folder;
  TVersebookRun run(folder);
  TfSearch& search = run.Search();
  search.SearchEdit->SetText(u"\u0645\u0648\u0633\u06CC");
  search.SearchEditButtonClick();
  search.Show();
  EXPECT_FALSE(InkBounds(SaveScreenshot(search, "versebook-search")).isEmpty());
  search.Hide();
  TfFont& font = run.Font();
  font.Show();
  EXPECT_EQ(font.TextFontCmb->Text(), u"B Badr");
  EXPECT_FALSE(InkBounds(SaveScreenshot(font, "versebook-settings")).isEmpty());
  font.Hide();
}
