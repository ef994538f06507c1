// Every window Versebook makes, shown at the size it opens with under the
// installed fonts: each visible control inside its window and its parent,
// no two input controls or buttons on each other, every button with a
// picture or a caption, the search grid with a scroll bar exactly when its
// hits overflow; and no English in a window's own texts but what the
// program is given to show.
#include <gtest/gtest.h>

#include <typeinfo>

#include "platform/os/Text.h"

#include "tests/support/FormLayoutCheck.h"
#include "tests/versebook/VersebookTestSupport.h"

using namespace versebook_test_support;
using namespace form_layout_check;

TEST(VersebookFormLayout, EveryWindowShowsEveryControlWholeAndApart) {
  SKIP_WITHOUT_VERSE_DATABASE();
  TProgramFolder folder;
  TVersebookRun run(folder);
  // Every window of the program in the order it makes them.
  const std::pair<const char*, const std::type_info&> windows[] = {
      {"fMain", typeid(TfMain)}, {"fFont", typeid(TfFont)}, {"fSearch", typeid(TfSearch)}};
  ASSERT_EQ(run.Application->FormCount(), int32_t(std::size(windows)));
  for (int32_t index = 0; index < run.Application->FormCount(); ++index) {
    TForm& window = *run.Application->Forms(index);
    SCOPED_TRACE(windows[index].first);
    ASSERT_EQ(typeid(window), windows[index].second);
    EXPECT_EQ(FormLayoutFaults(window), std::vector<std::string>());
  }
  // The search grid with a few hits and with more than it shows, each
  // searched for once the window is open.
  TfSearch& search = run.Search();
  for (const char16_t* word : {u"الفلق", u"العالمين"}) {
    SCOPED_TRACE(WideToUtf8(word));
    search.Show();
    search.SearchEdit->SetText(word);
    search.SearchEditButtonClick();
    EXPECT_EQ(FormLayoutFaults(search), std::vector<std::string>());
  }
}

TEST(VersebookFormLayout, NoWindowShowsEnglish) {
  SKIP_WITHOUT_VERSE_DATABASE();
  TProgramFolder folder;
  TVersebookRun run(folder);
  for (int32_t index = 0; index < run.Application->FormCount(); ++index) {
    TForm& window = *run.Application->Forms(index);
    SCOPED_TRACE(index);
    // The program's name, and the caption of the settings' bold boxes.
    EXPECT_EQ(EnglishWordFaults(window, {"Lumeria", "Bold"}), std::vector<std::string>());
  }
}

// The main window has no border, so a person cannot resize it, and the
// window manager may not either: maximised or resized, its layout would
// keep to the top left corner of a larger window. Its size is its design.
TEST(VersebookFormLayout, TheBorderlessMainWindowKeepsItsSize) {
  SKIP_WITHOUT_VERSE_DATABASE();
  TProgramFolder folder;
  TVersebookRun run(folder);
  TfMain& main = run.Main();
  main.Show();
  const QSize designed(816, 573);
  EXPECT_EQ(main.size(), designed);
  EXPECT_EQ(main.minimumSize(), designed);
  EXPECT_EQ(main.maximumSize(), designed);
  main.showMaximized();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(main.size(), designed);
  main.showNormal();
  main.Hide();
}
