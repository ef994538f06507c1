// The event's sound through the player window, the player window itself and
// the prayer notice with its call's player.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <filesystem>

#include "platform/os/Text.h"
#include "tests/daybook/DaybookTestSupport.h"

namespace player_test {

using namespace daybook_test_support;

// Casts the player the window holds to the test's fake, so the test can read its file name, its
// state and its log; a dynamic_cast of a reference throws std::bad_cast if the window holds any
// other kind of player.
TFakeMediaPlayer& Fake(const std::unique_ptr<TMediaPlayer>& player) {
  return dynamic_cast<TFakeMediaPlayer&>(*player);
}

TEST(DaybookPlayer, ThePlayButtonPlaysTheSoundOfTheEventTheWindowWasHanded) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  std::filesystem::create_directories(folder.File("Files/Event"));
  // Only sounds 5 and 7 exist on disk. Event 90020 names file 7, and event 90021 has FileN 0,
  // which means it has no sound.
  for (const char* number : {"5", "7"}) folder.WriteFile(std::string("Files/Event/") + number + ".mp3", "ID3");
  // (EID, FileN)
  for (const auto& [eid, file] : {std::pair{u"90020", u"7"}, {u"90021", u"0"}})
    folder.AddRow("tbEvent", {{u"EID", eid}, {u"ETitle", u"title"}, {u"EDesc", u"description"}, {u"Day", u"2"},
                              {u"Month", u"2"}, {u"CType", u"s"}, {u"Holiday", u"0"}, {u"FileN", file}});
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  // The main window is activated before any jump, as it is on a real start.
  run.Main().FormActivate();
  TfView& view = run.View();
  EXPECT_EQ(&view.ViewRichView->Style(), &run.Main().RVStyle1) << "one style sheet for every view";
  TfPlayer& player = run.Player();
  TFakeMediaPlayer& sound = Fake(player.WindowsMediaPlayer1);
  // Appends "Files/Event/<number>.mp3" straight to folder.Path(), so Path() must end with a
  // separator; "7" gives <folder>/Files/Event/7.mp3.
  const auto soundFile = [&](const char* number) {
    return Utf8ToWide(folder.Path() + "Files/Event/" + number + ".mp3");
  };

  run.Main().DaybookRichViewJump(90020);
  ASSERT_FALSE(view.RzBitBtn2->isHidden());
  view.RzBitBtn2->Click();
  EXPECT_EQ(sound.FileName, soundFile("7"));
  EXPECT_TRUE(sound.Playing());
  // Playing brings the player window up and keeps it above the others.
  EXPECT_TRUE(player.isVisible());
  EXPECT_TRUE(player.StayOnTop());
  EXPECT_EQ(sound.Log.back(), u"play");

  // The search window hands the view another event; the event query still
  // holds the one of the events view.
  view.FileN = 5;
  view.RzBitBtn2Click();
  EXPECT_EQ(sound.FileName, soundFile("5"));
  EXPECT_EQ(std::vector<std::u16string>(sound.Log.end() - 3, sound.Log.end()),
            (std::vector<std::u16string>{u"stop", u"open " + soundFile("5"), u"play"}))
      << "the player is closed, stopping the sound before, and plays the new one";

  player.Close();
  EXPECT_FALSE(sound.Playing());
  EXPECT_EQ(sound.Log.back(), u"stop");

  view.Close();
  // The view is closed and then handed event 90021, whose FileN is 0; its play button must then be
  // hidden.
  run.Main().DaybookRichViewJump(90021);
  EXPECT_TRUE(view.RzBitBtn2->isHidden()) << "no sound, no button";
  const size_t calls = sound.Log.size();
  // The click handler is called directly, bypassing the hidden button, and still adds nothing to
  // the player's log.
  view.RzBitBtn2Click();
  EXPECT_EQ(sound.Log.size(), calls) << "FileN 0 plays nothing";
}

// An event whose sound file is missing says so, naming the file, and
// plays nothing.
TEST(DaybookPlayer, AMissingEventSoundIsToldInPersianAndNothingPlays) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfView& view = run.View();
  TFakeMediaPlayer& sound = Fake(run.Player().WindowsMediaPlayer1);
  // No file 9 was written, so the click must raise one message: the missing-sound text, a line
  // break, then the full path it looked for.
  view.FileN = 9;
  view.RzBitBtn2Click();
  const std::u16string file = Utf8ToWide(folder.Path() + "Files/Event/9.mp3");
  EXPECT_EQ(run.Messages(), std::vector<std::u16string>{std::u16string(EventSoundMissingMessage) + u"\n" + file});
  EXPECT_FALSE(run.Player().isVisible());
  // An empty log shows that the player was never opened or stopped, not just left unplayed.
  EXPECT_TRUE(sound.Log.empty());
}

TEST(DaybookPray, TheNoticeSitsAtTheBottomRightOfTheWorkAreaShapedByItsPicture) {
  SharedApplication();
  TfPray pray(std::make_unique<TFakeMediaPlayer>());
  EXPECT_TRUE(pray.StayOnTop());
  EXPECT_EQ(pray.Caption(), ProductTitle);
  pray.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pray));
  const QRect work = pray.screen()->availableGeometry();
  const QRect frame = pray.frameGeometry();
  // The frame's top edge equals the work area's bottom minus the window's height; with a work area
  // from 0 to 1040 and a window 200 high, the top is 840.
  EXPECT_EQ(frame.top(), work.top() + work.height() - pray.height());
  EXPECT_EQ(frame.left(), work.left() + work.width() - pray.width());
  // The rounded corners are cut away; the middle stays.
  EXPECT_FALSE(pray.mask().contains(QPoint(0, 0)));
  // The mask leaves out the corner pixel (0, 0) but keeps the centre of the window.
  EXPECT_TRUE(pray.mask().contains(QPoint(pray.width() / 2, pray.height() / 2)));
  EXPECT_EQ(pray.Image1->Hint(), u"بستن");
  pray.Image1->Click();
  EXPECT_FALSE(pray.isVisible());
}

TEST(DaybookPray, ClosingTheNoticeStopsItsPlayerOnlyWhileTheCallPlays) {
  SharedApplication();
  // (AzanState, stopped on close)
  for (const bool azanState : {true, false}) {
    TfPray pray(std::make_unique<TFakeMediaPlayer>());
    TFakeMediaPlayer& call = Fake(pray.MediaPlayer1);
    call.FileName = u"azan.mp3";
    call.Open();
    call.Play();
    pray.AzanState = azanState;
    pray.Show();
    pray.Close();
    EXPECT_EQ(call.Playing(), !azanState) << "AzanState " << azanState;
  }
}

TEST(DaybookPlayerWindow, ClosingThePlayerStopsIt) {
  SharedApplication();
  TfPlayer player(std::make_unique<TFakeMediaPlayer>());
  TFakeMediaPlayer& sound = Fake(player.WindowsMediaPlayer1);
  // The player window is driven on its own, with a path the test never creates. The fake player
  // plays it anyway, and closing the window both stops the sound and hides the window.
  player.PlayFile(u"/x/Files/Event/3.mp3");
  EXPECT_TRUE(sound.Playing());
  EXPECT_TRUE(player.isVisible());
  player.Close();
  EXPECT_FALSE(sound.Playing());
  EXPECT_FALSE(player.isVisible());
}

}  // namespace player_test
