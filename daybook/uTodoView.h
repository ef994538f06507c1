// The reminder notice: one small window per reminder that has come due.
//
// The minute timer makes a TfTodoView for every reminder whose time is the
// current minute, writes the reminder's date, time and text into its memo
// and, when the reminder has a sound, plays it through the window's own
// player. The window stays on top at the bottom-right corner of the desktop
// until the user dismisses it; closing it silences the sound.
#pragma once

#include <memory>

#include "platform/ui/Forms.h"
#include "platform/ui/MediaPlayer.h"
#include "platform/ui/StdCtrls.h"

// The notice's caption and its dismissing button.
inline constexpr char16_t TodoViewCaption[] = u"یادآور";
inline constexpr char16_t TodoViewDismiss[] = u"متوجه شدم";

class TfTodoView : public TForm {
 public:
  explicit TfTodoView(std::unique_ptr<TMediaPlayer> player);

  void FormActivate();
  void FormClose();
  void Button1Click() { Close(); }
  // A key typed in the memo: Escape closes the window.
  void RzMemo1KeyPress(char16_t key);

  TMemo* RzMemo1;
  TButton* Button1;
  // The reminder's sound, owned by the window; never shown.
  std::unique_ptr<TMediaPlayer> MediaPlayer1;
};
