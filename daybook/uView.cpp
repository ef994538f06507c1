/*
 * Builds a right-to-left text window: a rich view with three buttons along the bottom and two
 * hidden orientation radio buttons, and wires each button and the view's jump event to the member
 * handlers. ShowEvent replaces the view's content and sets FileN, which decides both whether the
 * play button shows and which sound file RzBitBtn2Click plays; closing the window hides the play
 * button but keeps FileN. The print path builds a preview from whatever the view holds at that
 * moment, and the save path writes that content as RTF and then opens the written file through the
 * shell.
 */
#include "daybook/uView.h"

#include "daybook/uDM.h"
#include "daybook/uPlayer.h"
#include "daybook/uPreview.h"
#include "platform/os/File.h"
#include "platform/os/Paths.h"
#include "platform/os/Text.h"
#include "platform/ui/QtText.h"
#include "programs/EngineFaces.h"

namespace uview {

// The text and paragraph styles of the main window's sheet that an event
// is shown in.
constexpr int32_t HeadingStyle = 1;
constexpr int32_t DescriptionStyle = 6;
constexpr int32_t RightParagraph = 0;
constexpr int32_t CenteredParagraph = 1;
constexpr char16_t EventCaption[] = u"شرح رویداد";

// The rich view leaves 52 pixels below it: it ends at 8 + 368 = 376, and the buttons sit at 420 -
// 36 = 384 with a height of 28, ending 8 pixels above the bottom edge.
constexpr int32_t ViewWidth = 520;
constexpr int32_t ViewHeight = 420;
// The preview's margins where the text window sets them, in millimetres.
constexpr double PrintRightMarginMM = 15.0;
constexpr double PrintTopMarginMM = 15.0;
// The link of the telephone row, which has no address to open.
constexpr int32_t TelephoneTag = 2;
constexpr char16_t RTFExtension[] = u".rtf";

// Buttons are 120 wide, so the left positions 8, 136 and 264 leave an 8-pixel gap between
// neighbours.
TButton* MakeButton(QWidget* parent, const std::u16string& text, int32_t left) {
  auto* button = new TButton(parent);
  button->SetCaption(text);
  button->setToolTip(ToQString(text));
  button->setGeometry(left, ViewHeight - 36, 120, 28);
  return button;
}

TRadioButton* MakeOrientation(QWidget* parent, const std::u16string& caption) {
  auto* button = new TRadioButton(parent);
  button->SetCaption(caption);
  button->hide();
  return button;
}

}  // namespace uview

std::u16string RTFFileName(const std::u16string& path) {
  return ChangeFileExt(path, uview::RTFExtension);
}

TfView::TfView(TRVStyle& style, TDialogs& dialogs, TShell& shell, std::string folder)
    : FDialogs(dialogs), FShell(shell), FFolder(std::move(folder)) {
  SetCaption(ProductTitle);
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientSize(uview::ViewWidth, uview::ViewHeight);
  setLayoutDirection(Qt::RightToLeft);
  ViewRichView = new TRichView(style, this);
  ViewRichView->setGeometry(8, 8, uview::ViewWidth - 16, uview::ViewHeight - 52);
  ViewRichView->SetRightToLeft(true);
  // Link clicks reach ViewRichViewJump with the link's tag, which is looked up in Channels.
  ViewRichView->OnJump = [this](int32_t tag) { ViewRichViewJump(tag); };
  RzBitBtn3 = uview::MakeButton(this, u"چاپ", 8);
  RzBitBtn1 = uview::MakeButton(this, u"ذخیره rtf", 136);
  RzBitBtn2 = uview::MakeButton(this, u"پخش فایل مناسبت", 264);
  // The play button stays hidden until ShowEvent is given a nonzero fileN.
  RzBitBtn2->hide();
  RzBitBtn3->OnClick = [this] { RzBitBtn3Click(); };
  RzBitBtn1->OnClick = [this] { RzBitBtn1Click(); };
  RzBitBtn2->OnClick = [this] { RzBitBtn2Click(); };
  RzRadioButton1 = uview::MakeOrientation(this, u"Portrait");
  // Portrait is checked here and both radio buttons stay hidden, so MakePreview always reads
  // Checked() as true.
  RzRadioButton1->SetChecked(true);
  RzRadioButton2 = uview::MakeOrientation(this, u"Landscape");
  // Closing hides the play button; FileN keeps its value until the next ShowEvent.
  OnClose = [this](TForm&, TCloseAction&) { FormClose(); };
}

TfView::~TfView() = default;

void TfView::FormClose() { RzBitBtn2->hide(); }

void TfView::ShowEvent(const std::u16string& title, const std::u16string& description, int32_t fileN) {
  // Clearing first makes each call replace the previous event instead of appending to it.
  ViewRichView->Clear();
  ViewRichView->AddNLWTag(title, uview::HeadingStyle, uview::CenteredParagraph, 0);
  // The empty heading-style line is a blank gap between the title and the description.
  ViewRichView->AddNLWTag(u"", uview::HeadingStyle, uview::CenteredParagraph, 0);
  ViewRichView->AddTextNL(description, uview::DescriptionStyle, uview::RightParagraph, uview::RightParagraph);
  // Format lays out the added items; it has to come before ScrollTo so that there is a laid-out
  // document to scroll.
  ViewRichView->Format();
  ViewRichView->ScrollTo(0);
  FileN = fileN;
  // The play button's visibility follows FileN, so an event without a sound file hides a button
  // that an earlier event showed.
  RzBitBtn2->setVisible(FileN != 0);
  SetCaption(uview::EventCaption);
  Show();
}

void TfView::SetPlayer(TfPlayer* player) { FPlayer = player; }

void TfView::RzBitBtn1Click() {
  // An empty optional means the dialog was cancelled, and nothing is written.
  const std::optional<std::u16string> chosen = FDialogs.SaveFileName(RichTextFilter);
  if (!chosen) return;
  // Forcing the .rtf extension makes the file the shell opens the same file SaveRTF wrote.
  const std::u16string file = RTFFileName(*chosen);
  ViewRichView->SaveRTF(NativePath(file));
  FShell.OpenDocument(file);
}

std::u16string TfView::EventSoundFile() const {
  // The relative part is written with backslashes and goes through NativePath before it is
  // appended to FFolder. For example, FileN 12 gives the relative part Files\Event\12.mp3.
  return Utf8ToWide(FFolder + NativePath(u"Files\\Event\\" + Utf8ToWide(std::to_string(FileN)) + u".mp3"));
}

void TfView::RzBitBtn2Click() {
  // The button shows only for an event with a sound file.
  if (FileN == 0 || !FPlayer) return;
  const std::u16string file = EventSoundFile();
  // The existence check comes first, so a missing file produces a message that names its full path
  // instead of a playback attempt.
  if (!FileSystem().FileExists(WideToUtf8(file))) {
    FDialogs.ShowInformation(std::u16string(EventSoundMissingMessage) + u"\n" + file, MessageBoxCaption(mtInformation));
    return;
  }
  FPlayer->PlayFile(file);
}

// The orientation and margins are set before AssignSource and FormatPreview, so the pages are laid
// out with them; the zoom mode is set last, once there are formatted pages to fit.
std::unique_ptr<TPreviewForm> TfView::MakePreview() {
  auto preview = std::make_unique<TPreviewForm>(FDialogs, this);
  preview->RVPrint.Printer().setPageOrientation(RzRadioButton1->Checked() ? QPageLayout::Portrait
                                                                          : QPageLayout::Landscape);
  preview->RVPrint.RightMarginMM = uview::PrintRightMarginMM;
  preview->RVPrint.TopMarginMM = uview::PrintTopMarginMM;
  preview->RVPrint.AssignSource(*ViewRichView);
  preview->FormatPreview();
  preview->ShowPageStatus();
  preview->UpdatePrintPreviewControls();
  preview->rvpp->SetZoomMode(TRVZoomMode::PageWidth);
  return preview;
}

void TfView::RzBitBtn3Click() {
  // The preview is destroyed when this method returns, which is after ShowModal's dialog has
  // closed.
  std::unique_ptr<TPreviewForm> preview = MakePreview();
  preview->ShowModal();
}

void TfView::ViewRichViewJump(int32_t tag) {
  // The telephone row's link is ignored, and any other tag without an entry in Channels does
  // nothing.
  if (tag == uview::TelephoneTag) return;
  const auto channel = Channels.find(tag);
  if (channel != Channels.end()) FShell.OpenLink(channel->second);
}
