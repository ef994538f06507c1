// The program's general text window: a rich-text view in the main window's
// styles, showing an event's description, the about pages or advice.
//
// The openers fill ViewRichView and show the window; for an event they set
// FileN, the number of its sound file, and show the play button when it is
// not 0. Printing, saving and playing are not built yet: their buttons are
// in place for them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/Forms.h"
#include "platform/ui/RichView.h"
#include "platform/ui/StdCtrls.h"

class TfView : public TForm {
 public:
  // style outlives the window (the main window's sheet).
  explicit TfView(TRVStyle& style);

  void FormClose();
  // Shows an event's title and description, not modally, under the caption
  // "شرح رویداد", with the play button when fileN is not 0.
  void ShowEvent(const std::u16string& title, const std::u16string& description, int32_t fileN);

  TRichView* ViewRichView;
  TButton* RzBitBtn3;  // print preview
  TButton* RzBitBtn1;  // save as RTF
  TButton* RzBitBtn2;  // play the event's sound
  // The shown event's sound file number; 0 for none.
  int32_t FileN = 0;
};
