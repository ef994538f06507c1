#include "daybook/uView.h"

#include "platform/ui/QtText.h"

namespace uview {

// The text and paragraph styles of the main window's sheet that an event
// is shown in.
constexpr int32_t HeadingStyle = 1;
constexpr int32_t DescriptionStyle = 6;
constexpr int32_t RightParagraph = 0;
constexpr int32_t CenteredParagraph = 1;
constexpr char16_t EventCaption[] = u"شرح رویداد";

constexpr int32_t ViewWidth = 520;
constexpr int32_t ViewHeight = 420;

TButton* MakeButton(QWidget* parent, const std::u16string& text, int32_t left) {
  auto* button = new TButton(parent);
  button->SetCaption(text);
  button->setToolTip(ToQString(text));
  button->setGeometry(left, ViewHeight - 36, 120, 28);
  return button;
}

}  // namespace uview

TfView::TfView(TRVStyle& style) {
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientSize(uview::ViewWidth, uview::ViewHeight);
  setLayoutDirection(Qt::RightToLeft);
  ViewRichView = new TRichView(style, this);
  ViewRichView->setGeometry(8, 8, uview::ViewWidth - 16, uview::ViewHeight - 52);
  ViewRichView->SetRightToLeft(true);
  RzBitBtn3 = uview::MakeButton(this, u"چاپ", 8);
  RzBitBtn1 = uview::MakeButton(this, u"ذخیره rtf", 136);
  RzBitBtn2 = uview::MakeButton(this, u"پخش فایل مناسبت", 264);
  RzBitBtn2->hide();
  OnClose = [this](TForm&, TCloseAction&) { FormClose(); };
}

void TfView::FormClose() { RzBitBtn2->hide(); }

void TfView::ShowEvent(const std::u16string& title, const std::u16string& description, int32_t fileN) {
  ViewRichView->Clear();
  ViewRichView->AddNLWTag(title, uview::HeadingStyle, uview::CenteredParagraph, 0);
  ViewRichView->AddNLWTag(u"", uview::HeadingStyle, uview::CenteredParagraph, 0);
  ViewRichView->AddTextNL(description, uview::DescriptionStyle, uview::RightParagraph, uview::RightParagraph);
  ViewRichView->Format();
  ViewRichView->ScrollTo(0);
  FileN = fileN;
  RzBitBtn2->setVisible(FileN != 0);
  SetCaption(uview::EventCaption);
  Show();
}
