// The player window: plays the sound file of an event.
//
// TfPlayer stays on top where the desktop puts it; a label filling the
// window names the file playing. The text window sets the player's file,
// starts it and shows the window; closing the window stops the sound, so
// that nothing plays on once the user has shut the player.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Forms.h"
#include "platform/ui/MediaPlayer.h"
#include "platform/ui/StdCtrls.h"

class TfPlayer : public TForm {
 public:
  explicit TfPlayer(std::unique_ptr<TMediaPlayer> player);

  // Closes the window, plays file from its start and shows the window.
  void PlayFile(const std::u16string& file);
  void FormClose();

  // The player, owned by the window.
  std::unique_ptr<TMediaPlayer> WindowsMediaPlayer1;
  // Fills the window: the name of the file playing.
  TLabel* FileLabel;
};
