// The program's general text window: a rich-text view in the main window's
// styles, showing an event's description, the about pages or advice.
//
// The openers fill ViewRichView and show the window; for an event they set
// FileN, the number of its sound file, and show the play button when it is
// not 0. The play button plays that very file, Files\Event\<FileN>.mp3
// beside the program, through the player window, whichever opener set it
// (the events view or the event search). The print button previews the
// text (always portrait) in a print preview made for the purpose; the save
// button writes the text as RTF and hands the file to the desktop. Links of
// the text (the about pages' channels) open their address by tag.
#pragma once

#include <QPointer>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/RichView.h"
#include "platform/ui/Shell.h"
#include "platform/ui/StdCtrls.h"

// What the event's sound button says when the sound file is not in the
// program folder; the file's path follows on the next line.
inline constexpr char16_t EventSoundMissingMessage[] = u"فایل صوتی این مناسبت پیدا نشد:";

class TfPlayer;
class TPreviewForm;

// The text's path with its extension, if any, made ".rtf".
std::u16string RTFFileName(const std::u16string& path);

class TfView : public TForm {
 public:
  // style, dialogs and shell outlive the window; folder is the program
  // folder, ending in a slash.
  TfView(TRVStyle& style, TDialogs& dialogs, TShell& shell, std::string folder);
  ~TfView() override;

  void FormClose();
  // Shows an event's title and description, not modally, under the caption
  // "شرح رویداد", with the play button when fileN is not 0.
  void ShowEvent(const std::u16string& title, const std::u16string& description, int32_t fileN);
  // Save as RTF.
  void RzBitBtn1Click();
  // Play the event's sound.
  void RzBitBtn2Click();
  // Print preview: made, shown modally and freed.
  void RzBitBtn3Click();
  // The preview of the view's text as the print button makes it, not shown.
  std::unique_ptr<TPreviewForm> MakePreview();
  void ViewRichViewJump(int32_t tag);
  // The player window, made after this one; not owned.
  void SetPlayer(TfPlayer* player);
  // The sound file of FileN.
  std::u16string EventSoundFile() const;

  TRichView* ViewRichView;
  TButton* RzBitBtn3;  // print preview
  TButton* RzBitBtn1;  // save as RTF
  TButton* RzBitBtn2;  // play the event's sound
  // Printing orientation; hidden, so the preview is always portrait.
  TRadioButton* RzRadioButton1;
  TRadioButton* RzRadioButton2;
  // The shown event's sound file number; 0 for none.
  int32_t FileN = 0;
  // The addresses of the text's links by tag (the maker's channels); the
  // telephone row's tag has none.
  std::map<int32_t, std::u16string> Channels;

 private:
  TDialogs& FDialogs;
  TShell& FShell;
  std::string FFolder;
  QPointer<TfPlayer> FPlayer;
};
