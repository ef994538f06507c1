// The prayer notice: a small window at the bottom-right of the desktop.
//
// The minute timer fills CityLabel and AzanLabel and shows the notice
// before and at the call to prayer; while the call plays through
// MediaPlayer1 it sets AzanState. The window is shaped by its picture, a
// rounded card, and stays on top; the closing picture shuts it, and shutting
// it silences a call that is playing. A notice shown before the call leaves
// the player alone, as it has started nothing.
#pragma once

#include <QPixmap>
#include <memory>

#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/MediaPlayer.h"

// Places a notice at the bottom-right corner of the desktop's work area.
void PlaceAtWorkAreaCorner(TForm& form);

class TfPray : public TForm {
 public:
  explicit TfPray(std::unique_ptr<TMediaPlayer> player);

  void FormActivate();
  void FormClose();
  void Image1Click();

  // The window's picture, which also gives its shape.
  static QPixmap NoticePicture();

  TImage* BackImage;
  TGradientLabel* CityLabel;
  TGradientLabel* AzanLabel;
  TImage* Image1;  // the closing picture
  // The call's player, owned by the window; never shown.
  std::unique_ptr<TMediaPlayer> MediaPlayer1;
  // The call to prayer is being played.
  bool AzanState = false;
};
