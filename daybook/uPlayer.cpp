/*
 * Sets up the stay-on-top window that owns a media player and names the file playing in a centred
 * label. PlayFile closes the window, loads and plays the file, then labels and shows the window;
 * closing the window runs FormClose, which stops the player.
 */
#include "daybook/uPlayer.h"

#include <QVBoxLayout>

namespace uplayer {

constexpr int32_t PlayerWidth = 320;
constexpr int32_t PlayerHeight = 90;
constexpr char16_t PlayerCaption[] = u"پخش فایل مناسبت";

}  // namespace uplayer

TfPlayer::TfPlayer(std::unique_ptr<TMediaPlayer> player) : WindowsMediaPlayer1(std::move(player)) {
  SetCaption(uplayer::PlayerCaption);
  SetStayOnTop(true);
  SetClientSize(uplayer::PlayerWidth, uplayer::PlayerHeight);
  setLayoutDirection(Qt::RightToLeft);
  FileLabel = new TLabel(this);
  FileLabel->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FileLabel);
  // The close handler stops the sound, so shutting the window by any means silences the file.
  OnClose = [this](TForm&, TCloseAction&) { FormClose(); };
}

void TfPlayer::PlayFile(const std::u16string& file) {
  Close();
  WindowsMediaPlayer1->FileName = file;
  WindowsMediaPlayer1->Open();
  WindowsMediaPlayer1->Play();
  FileLabel->SetCaption(file);
  Show();
}

void TfPlayer::FormClose() { WindowsMediaPlayer1->Stop(); }
