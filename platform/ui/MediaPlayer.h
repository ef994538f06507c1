// The media player service: one sound file played from its start.
//
// A window sets FileName, calls Open and then Play; Stop ends playing early;
// OnEnd runs when a sound plays to its end. A missing or unreadable file
// does not raise: the player stays silent and Playing() is false.
// TQtMediaPlayer plays through the desktop's audio (MP3 and WAV); tests use
// TFakeMediaPlayer, which plays nothing and ends when told.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TMediaPlayer {
 public:
  virtual ~TMediaPlayer() = default;

  virtual void Open() = 0;
  virtual void Play() = 0;
  virtual void Stop() = 0;
  virtual bool Playing() const = 0;

  // The file to play; programs' backslashes are allowed.
  std::u16string FileName;
  std::function<void()> OnEnd;
};

class TQtMediaPlayer final : public TMediaPlayer {
 public:
  TQtMediaPlayer();
  ~TQtMediaPlayer() override;

  void Open() override;
  void Play() override;
  void Stop() override;
  bool Playing() const override;

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

class TFakeMediaPlayer final : public TMediaPlayer {
 public:
  void Open() override;
  void Play() override;
  void Stop() override;
  bool Playing() const override { return FPlaying; }

  // Plays the sound to its end: OnEnd runs when it was playing.
  void ReachEnd();

  // "open <file>", "play", "stop" in call order.
  std::vector<std::u16string> Log;

 private:
  bool FOpened = false;
  bool FPlaying = false;
};
