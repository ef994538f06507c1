/*
 * Builds and runs the print preview window: a bar with a print button, a zoom box, four page
 * buttons and a status label sits above a TRVPrintPreview that shows the form's RVPrint. The zoom
 * box's text is applied on Enter, on losing focus, or when an item is chosen. Named items pick a
 * fitting mode, and numbers in range set a percentage. Each zoom change of the preview is written
 * back into the box as a percentage. The page buttons share one handler keyed by tag, which moves
 * the preview and then refreshes the buttons and status.
 */
#include "daybook/uPreview.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "daybook/TextNumbers.h"
#include "platform/os/Exceptions.h"
#include "platform/os/Text.h"

namespace upreview {

constexpr char16_t PreviewCaption[] = u"پيش نمايش چاپ";
constexpr char16_t StatusDesignText[] = u"صفحه";
constexpr char16_t PageWidthItem[] = u"عرض صفحه";
constexpr char16_t FullPageItem[] = u"تمام صفحه";
constexpr char16_t ZoomRangeMessage[] = u"لطفا عددى بين 10 تا 500 وارد نماييد.";
constexpr char16_t ZoomCaption[] = u"بزرگنمايى";
constexpr char16_t PrintCaption[] = u"چاپ";
// The job title every print of the preview goes under.
constexpr char PrintJobTitle[] = "Test";
// The zoom box drops down its whole list.
constexpr int32_t ZoomDropDownCount = 20;
// The window's client size in pixels, set in the constructor.
constexpr int32_t PreviewWidth = 760;
constexpr int32_t PreviewHeight = 560;

// Built once on first use. The percentages come first in the order shown, and the last two items
// are the mode names that UpdateZoom compares against.
const std::vector<std::u16string>& ZoomItems() {
  static const std::vector<std::u16string> items = {u"200%", u"150%", u"100%", u"75%", u"50%",
                                                    u"25%",  u"10%",  PageWidthItem, FullPageItem};
  return items;
}

// The box's number the platform's way, 0 when it is none.
int32_t ZoomNumber(const std::u16string& text) {
  // For example "abc" or "" gives 0, which is below MinZoomPercent, so UpdateZoom shows the range
  // message.
  try {
    return StrToInt(text);
  } catch (const EConvertError&) {
    return 0;
  }
}

}  // namespace upreview

TZoomComboBox::TZoomComboBox(QWidget* parent) : TComboBox(parent) {}

void TZoomComboBox::keyPressEvent(QKeyEvent* event) {
  // Only a handler that returns true keeps the key from the box; other keys still edit the text as
  // usual.
  if (OnKeyDown && OnKeyDown(event->key())) {
    event->accept();
    return;
  }
  TComboBox::keyPressEvent(event);
}

void TZoomComboBox::focusOutEvent(QFocusEvent* event) {
  // The base handler runs first, then the window is told, so the text it reads is whatever was
  // typed.
  TComboBox::focusOutEvent(event);
  if (OnExit) OnExit();
}

TPreviewForm::TPreviewForm(TDialogs& dialogs, QWidget* owner) : TForm(owner), FDialogs(dialogs) {
  SetCaption(upreview::PreviewCaption);
  SetPosition(poScreenCenter);
  SetClientSize(upreview::PreviewWidth, upreview::PreviewHeight);
  RVPrint.PreviewCorrection = true;
  RVPrint.RightMarginMM = TRVPrint::DefaultMarginMM;
  RVPrint.BottomMarginMM = TRVPrint::DefaultMarginMM;

  auto* bar = new QHBoxLayout;
  btnPrintFirst = MakeNavigationButton(u"اول", FirstPageTag);
  btnPrintPrior = MakeNavigationButton(u"قبلی", PriorPageTag);
  btnPrintNext = MakeNavigationButton(u"بعدی", NextPageTag);
  btnPrintLast = MakeNavigationButton(u"آخر", LastPageTag);
  cmbZoom = new TZoomComboBox(this);
  cmbZoom->setEditable(true);
  cmbZoom->setInsertPolicy(QComboBox::NoInsert);
  // What is typed is the zoom asked for: "5" must not complete to "50%".
  cmbZoom->setCompleter(nullptr);
  cmbZoom->SetItems(upreview::ZoomItems());
  cmbZoom->setMaxVisibleItems(upreview::ZoomDropDownCount);
  cmbZoom->OnKeyDown = [this](int key) { return cmbZoomKeyDown(key); };
  cmbZoom->OnExit = [this] { cmbZoomExit(); };
  // Choosing an item from the list applies it at once, without waiting for Enter or a focus
  // change.
  QObject::connect(cmbZoom, &QComboBox::activated, this, [this] { cmbZoomExit(); });
  lblPrintPreviewStatus = new TLabel(this);
  lblPrintPreviewStatus->SetCaption(upreview::StatusDesignText);
  RzBitBtn1 = new TButton(this);
  RzBitBtn1->SetCaption(upreview::PrintCaption);
  RzBitBtn1->OnClick = [this] { RzBitBtn1Click(); };
  for (QWidget* control : std::initializer_list<QWidget*>{RzBitBtn1, cmbZoom, btnPrintFirst, btnPrintPrior,
                                                         btnPrintNext, btnPrintLast, lblPrintPreviewStatus})
    bar->addWidget(control);
  bar->addStretch();

  rvpp = new TRVPrintPreview(RVPrint, this);
  rvpp->OnZoomChanged = [this] { rvppZoomChanged(); };
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addWidget(rvpp, 1);
}

TPreviewForm::~TPreviewForm() {
  // The children outlive this object's members: the zoom box losing its
  // focus as it goes must not reach the window, nor the preview a print
  // object that is gone.
  cmbZoom->OnExit = nullptr;
  cmbZoom->OnKeyDown = nullptr;
  // Its edit, left with a typed zoom, ends the editing as it goes.
  QObject::disconnect(cmbZoom, nullptr, this, nullptr);
  delete rvpp;
}

TButton* TPreviewForm::MakeNavigationButton(const std::u16string& caption, int32_t tag) {
  auto* button = new TButton(this);
  button->SetCaption(caption);
  // All four buttons call the same handler, and each lambda keeps its own tag by value.
  button->OnClick = [this, tag] { btnPrintFirstClick(tag); };
  return button;
}

// Pages must be laid out before the preview can refresh, and only then is the first page shown.
void TPreviewForm::FormatPreview() {
  RVPrint.FormatPages();
  rvpp->UpdatePreview();
  rvpp->First();
}

void TPreviewForm::ShowPageStatus() {
  lblPrintPreviewStatus->SetCaption(Utf8ToWide(std::to_string(rvpp->PageNo())) + u" از " +
                                    Utf8ToWide(std::to_string(rvpp->PageCount())));
}

void TPreviewForm::UpdatePrintPreviewControls() {
  const int32_t page = rvpp->PageNo();
  const int32_t count = rvpp->PageCount();
  // For example, on page 1 of 3 the first and prior buttons are disabled while next and last stay
  // enabled; with a single page all four are disabled.
  btnPrintFirst->setEnabled(page != 1);
  btnPrintPrior->setEnabled(page != 1);
  btnPrintNext->setEnabled(page != count);
  btnPrintLast->setEnabled(page != count);
}

void TPreviewForm::btnPrintFirstClick(int32_t tag) {
  switch (tag) {
    case FirstPageTag: rvpp->First(); break;
    case PriorPageTag: rvpp->Prior(); break;
    case NextPageTag: rvpp->Next(); break;
    case LastPageTag: rvpp->Last(); break;
    default: break;
  }
  UpdatePrintPreviewControls();
  ShowPageStatus();
}

void TPreviewForm::UpdateZoom() {
  // For example " 75% " is trimmed to "75%" and then cut to "75", so the zoom becomes 75. "600" is
  // out of range and shows the message.
  std::u16string text = Trim(cmbZoom->Text());
  if (text == upreview::PageWidthItem) {
    rvpp->SetZoomMode(TRVZoomMode::PageWidth);
    return;
  }
  if (text == upreview::FullPageItem) {
    rvpp->SetZoomMode(TRVZoomMode::FullPage);
    return;
  }
  // Only one trailing percent sign is removed, so "75%%" keeps one and converts to 0.
  if (!text.empty() && text.back() == u'%') text.pop_back();
  const int32_t percent = upreview::ZoomNumber(text);
  if (percent >= MinZoomPercent && percent <= MaxZoomPercent)
    rvpp->SetZoomPercent(percent);
  else
    ShowRangeMessage();
}

void TPreviewForm::ShowRangeMessage() {
  // The box takes the focus from the zoom box, whose exit would ask again.
  if (FZoomMessageShowing) return;
  FZoomMessageShowing = true;
  // The flag is cleared on both the normal path and the throwing path, so later out-of-range
  // entries are still reported.
  try {
    FDialogs.ShowError(upreview::ZoomRangeMessage, upreview::ZoomCaption);
  } catch (...) {
    FZoomMessageShowing = false;
    throw;
  }
  FZoomMessageShowing = false;
  // The zoom stays; the box shows it again so that leaving it asks no more.
  rvppZoomChanged();
}

void TPreviewForm::cmbZoomExit() { UpdateZoom(); }

bool TPreviewForm::cmbZoomKeyDown(int key) {
  // Returning false lets every other key reach the box unchanged.
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
  UpdateZoom();
  return true;
}

void TPreviewForm::rvppZoomChanged() {
  // For example a preview zoom of 75 shows as "75%" in the box.
  cmbZoom->setEditText(QString::number(rvpp->ZoomPercent()) + QStringLiteral("%"));
}

void TPreviewForm::RzBitBtn1Click() {
  QPrinter& printer = RVPrint.Printer();
  const int32_t count = RVPrint.PagesCount();
  // The dialog opens with all pages preselected, and its range defaults to 1 through the page
  // count.
  printer.setPrintRange(QPrinter::AllPages);
  printer.setFromTo(1, count);
  // When the printer dialog returns false, nothing is printed.
  if (!FDialogs.SetUpPrinter(printer)) return;
  const int32_t copies = printer.copyCount();
  const bool collate = printer.collateCopies();
  // The range is read after the dialog closes, so it reflects the user's choice.
  switch (printer.printRange()) {
    case QPrinter::AllPages: RVPrint.Print(upreview::PrintJobTitle, copies, collate); break;
    case QPrinter::PageRange:
      RVPrint.PrintPages(printer.fromPage(), printer.toPage(), upreview::PrintJobTitle, copies, collate);
      break;
    // A preview has no selection to print.
    default: break;
  }
}
