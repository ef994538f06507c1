/*
 * Checks two media players through the same calls. The fake logs each call and fires OnEnd only
 * while it is playing. The Qt-backed player must accept Play and Stop before anything is opened,
 * and must accept a missing file without throwing or reporting an end.
 */
#include "platform/ui/MediaPlayer.h"

#include <gtest/gtest.h>

#include "tests/platform/ui/ServiceTestSupport.h"

namespace {

TEST(MediaPlayer, TheFakePlaysOnlyWhatWasOpenedAndEndsWhenTold) {
  TFakeMediaPlayer player;
  int ends = 0;
  player.OnEnd = [&] { ++ends; };
  player.Play();
  EXPECT_FALSE(player.Playing());  // nothing opened yet
  player.FileName = u"Files\\Azan\\01.mp3";
  player.Open();
  player.Play();
  EXPECT_TRUE(player.Playing());
  player.ReachEnd();
  EXPECT_FALSE(player.Playing());
  player.ReachEnd();  // not playing: no second end
  player.Play();
  player.Stop();
  player.ReachEnd();
  // Three ReachEnd calls are made, but only the one that comes while the player is playing counts.
  EXPECT_EQ(ends, 1);
  // The log keeps every Play, including the first one made with nothing opened. ReachEnd adds no
  // entry.
  EXPECT_EQ(player.Log, (std::vector<std::u16string>{u"play", u"open Files\\Azan\\01.mp3", u"play", u"play", u"stop"}));
}

TEST(MediaPlayer, TheRealPlayerTakesAMissingFileQuietly) {
  ServiceTestApplication();
  TQtMediaPlayer player;
  bool ended = false;
  player.OnEnd = [&] { ended = true; };
  // Nothing opened yet: the desktop's audio is not reached at all.
  player.Play();
  player.Stop();
  EXPECT_FALSE(player.Playing());
  player.FileName = u"/no/such/folder/sound.mp3";
  EXPECT_NO_THROW(player.Open());
  player.Stop();
  EXPECT_FALSE(player.Playing());
  EXPECT_FALSE(ended);
}

}  // namespace
