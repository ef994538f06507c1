#include "platform/ui/MediaPlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

#include "platform/os/Paths.h"

struct TQtMediaPlayer::TState {
  QMediaPlayer Player;
  QAudioOutput Output;
};

// The desktop's audio is reached only when a sound is first opened: a
// window that never plays (most runs never call to prayer) costs nothing at
// start and says nothing of a missing sound server.
TQtMediaPlayer::TQtMediaPlayer() = default;

TQtMediaPlayer::~TQtMediaPlayer() {
  if (!FState) return;
  // No end notice may reach an owner that is going away.
  QObject::disconnect(&FState->Player, nullptr, nullptr, nullptr);
  FState->Player.stop();
}

void TQtMediaPlayer::Open() {
  if (!FState) {
    FState = std::make_unique<TState>();
    FState->Player.setAudioOutput(&FState->Output);
    QObject::connect(&FState->Player, &QMediaPlayer::mediaStatusChanged, [this](QMediaPlayer::MediaStatus status) {
      if (status == QMediaPlayer::EndOfMedia && OnEnd) OnEnd();
    });
  }
  FState->Player.stop();
  FState->Player.setSource(QUrl::fromLocalFile(QString::fromStdString(NativePath(FileName))));
}

void TQtMediaPlayer::Play() {
  if (FState) FState->Player.play();
}

void TQtMediaPlayer::Stop() {
  if (FState) FState->Player.stop();
}

bool TQtMediaPlayer::Playing() const {
  return FState && FState->Player.playbackState() == QMediaPlayer::PlayingState;
}

void TFakeMediaPlayer::Open() {
  Log.push_back(u"open " + FileName);
  FOpened = true;
  FPlaying = false;
}

void TFakeMediaPlayer::Play() {
  Log.push_back(u"play");
  FPlaying = FOpened;
}

void TFakeMediaPlayer::Stop() {
  Log.push_back(u"stop");
  FPlaying = false;
}

void TFakeMediaPlayer::ReachEnd() {
  if (!FPlaying) return;
  FPlaying = false;
  if (OnEnd) OnEnd();
}
