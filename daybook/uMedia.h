// The album window: the pictures of one album as a slide show.
//
// TfMedia lists the albums of tbAlbum in a box; the pictures of the chosen
// album lie in the folder Files\Image\ + the album's place in that list
// (0, 1, 2 ...) beside the program, whatever the album's number, and the
// slide show steps through them every five seconds while the window shows.
// A double click on the slide show fills the screen with it; another
// brings the window back to its normal size.
#pragma once

#include "daybook/uDM.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

// How long each picture of an album shows.
constexpr int32_t AlbumPictureMilliseconds = 5000;

class TfMedia : public TForm {
 public:
  // dm outlives the window.
  explicit TfMedia(TDM& dm);

  void FormCreate();
  void RzComboBox1Change();
  void AdvSmoothSlideShow1DblClick();

  // The controls, owned by the window.
  TComboBox* RzComboBox1;
  TSlideShow* AdvSmoothSlideShow1;
  // The slide show fills the screen.
  bool FS = false;

 private:
  void BuildControls();

  TDM& DM;
  // The window's place and size before it filled the screen.
  QRect FNormalGeometry;
};
