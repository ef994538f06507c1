// The about pages: the click areas by their layout rows, each page's RTF
// file in the text window, the maker's channel list and its links.
#include <gtest/gtest.h>

#include <QTimer>

#include "platform/os/Text.h"
#include "tests/daybook/DaybookTestSupport.h"
#include "tests/daybook/RichItemsSupport.h"

namespace about_test {

using namespace daybook_test_support;

// Opens a page with its click handler; the text window, shown modally,
// closes as soon as it runs.
std::vector<std::string> OpenPage(TDaybookRun& run, void (TfMain::*click)()) {
  TfView& view = run.View();
  QTimer::singleShot(0, &view, [&view] { view.Close(); });
  (run.Main().*click)();
  return rich_items::Items(*view.ViewRichView, rich_items::TPictureFiles());
}

const std::string Gap = "                ";

}  // namespace about_test

using namespace about_test;

TEST(DaybookAbout, TheMakersPageWithoutItsFileShowsTheChannelListAndItsLinksOpen) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  folder.WriteFile("Daybook.ini",
                   "[Links]\nChannel1=https://portal.example.org/\nChannel2=021-000\nChannel3=file:///etc/passwd\n");
  folder.Execute(u"Update tbMainDesign Set FontSize = 0 Where ID = 27");
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  main.Show();
  EXPECT_TRUE(main.AboutMarkazBorder->isVisible());
  EXPECT_FALSE(main.AboutProgramBorder->isVisible());
  EXPECT_TRUE(main.AboutSazmanBorder->isVisible());

  const std::vector<std::string> items = OpenPage(run, &TfMain::AboutMarkazBorderClick);
  const std::vector<std::string> head(items.begin(), items.begin() + std::min<size_t>(items.size(), 12));
  EXPECT_EQ(head, (std::vector<std::string>{"P0 s0 t0 ", "P0 break", "P0 s1 t0 درگاه های پاسخگویی", "P0 s0 t0 ",
                                            "P0 s0 t0 1- ", "+ s0 t0 نمونه: درگاه رسمی", "+ s0 t0 " + Gap,
                                            "+ s4 t1 portal.example.org/", "P0 s0 t0 2- ",
                                            "+ s0 t0 نمونه: تلفن پاسخگویی", "+ s0 t0 " + Gap, "+ s4 t2 021-000"}));
  // Five answering rows, the channels' heading, nine channel rows.
  ASSERT_EQ(items.size(), 4u + 5 * 4 + 4 + 9 * 4);
  EXPECT_EQ(items[24], "P0 s0 t0 ");
  EXPECT_EQ(items[26], "P0 s1 t0 درگاه های ارتباطی و کانال های انتشار محتواهای پرسمانی");
  EXPECT_EQ(items[28], "P0 s0 t0 - ");
  EXPECT_EQ(items.back(), "+ s4 t14 example.org/channel/14");

  // The window's links: the portal and a channel open, the telephone and
  // unknown tags do nothing, a file address is refused.
  for (int32_t tag : {1, 2, 0, 15, 3, 14}) run.View().ViewRichView->OnJump(tag);
  EXPECT_EQ(run.Shell.OpenedLinks,
            (std::vector<std::u16string>{u"https://portal.example.org/", u"https://example.org/channel/14"}));
}

TEST(DaybookAbout, EachPageShowsItsRichTextFile) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  std::filesystem::create_directories(folder.File("Files"));
  folder.WriteFile("Files/About.rtf", "{\\rtf1 about the program\\par}");
  folder.WriteFile("Files/Sazman.rtf", "{\\rtf1 about the organisation\\par}");
  folder.WriteFile("Files/Markaz.rtf", "{\\rtf1 about the maker\\par}");
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  const auto text = [](const std::vector<std::string>& items) { return items.empty() ? std::string() : items[0]; };
  const std::vector<std::string> program = OpenPage(run, &TfMain::AboutProgramBorderClick);
  EXPECT_NE(text(program).find("about the program"), std::string::npos) << text(program);
  EXPECT_EQ(program.size(), 1u);
  const std::vector<std::string> organisation = OpenPage(run, &TfMain::AboutSazmanBorderClick);
  EXPECT_NE(text(organisation).find("about the organisation"), std::string::npos) << text(organisation);
  EXPECT_EQ(organisation.size(), 1u);
  const std::vector<std::string> maker = OpenPage(run, &TfMain::AboutMarkazBorderClick);
  EXPECT_NE(text(maker).find("about the maker"), std::string::npos) << text(maker);
  EXPECT_EQ(maker.size(), 1u + 64);
}

// The text window shows the program's title, never the program file's name
// that an untitled window gets, also after an event gave it its own.
TEST(DaybookAbout, TheTextWindowOfAPageCarriesTheProgramsTitle) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  EXPECT_EQ(run.View().Caption(), ProductTitle);
  run.View().ShowEvent(u"an event", u"its description", 0);
  EXPECT_NE(run.View().Caption(), ProductTitle);
  run.View().Close();
  run.Dialogs.Calls.clear();
  run.Main().AboutProgramBorderClick();
  ASSERT_FALSE(run.Dialogs.Calls.empty());
  EXPECT_EQ(run.Dialogs.Calls.back().Kind, "modal");
  EXPECT_EQ(run.Dialogs.Calls.back().Text, ProductTitle);
}
