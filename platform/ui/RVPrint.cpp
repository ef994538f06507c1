#include "platform/ui/RVPrint.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/os/Exceptions.h"
#include "platform/ui/RichView.h"

namespace {

constexpr double kMillimetresPerInch = 25.4;
// The zoom bounds of the preview, in percent.
constexpr int32_t kMinZoomPercent = 1;
constexpr int32_t kMaxZoomPercent = 1000;

}  // namespace

TRVPrint::TRVPrint() : FPrinter(QPrinter::HighResolution) {
  // The page is laid out on the whole paper; our own margins place it.
  FPrinter.setFullPage(true);
}

TRVPrint::~TRVPrint() = default;

void TRVPrint::AssignSource(const TRichView& view) {
  FDocument = view.BuildDocument();
  FDocument->setDocumentMargin(0);
  FPagesCount = 0;
}

QRectF TRVPrint::ContentRect(QPrinter& printer) const {
  QRectF paper = printer.paperRect(QPrinter::DevicePixel);
  double dotsPerMillimetre = printer.resolution() / kMillimetresPerInch;
  double left = LeftMarginMM * dotsPerMillimetre, right = RightMarginMM * dotsPerMillimetre;
  double top = TopMarginMM * dotsPerMillimetre, bottom = BottomMarginMM * dotsPerMillimetre;
  // Margins wider than the paper still leave a sliver to lay text on, so
  // that layout never divides by a page of no size.
  double width = std::max(1.0, paper.width() - left - right);
  double height = std::max(1.0, paper.height() - top - bottom);
  return QRectF(left, top, width, height);
}

int32_t TRVPrint::FormatPages() {
  if (!FDocument) {
    FPagesCount = 0;
    return 0;
  }
  FDocument->documentLayout()->setPaintDevice(&FPrinter);
  FDocument->setPageSize(ContentRect(FPrinter).size());
  FPagesCount = FDocument->pageCount();
  return FPagesCount;
}

void TRVPrint::Print(const std::string& title, int32_t copies, bool collate) {
  PrintPages(1, FPagesCount, title, copies, collate);
}

void TRVPrint::PrintPages(int32_t first, int32_t last, const std::string& title, int32_t copies, bool collate) {
  FPrinter.setDocName(QString::fromStdString(title));
  FPrinter.setCopyCount(std::max(1, copies));
  FPrinter.setCollateCopies(collate);
  PaintPages(FPrinter, first, last, copies, collate);
}

void TRVPrint::PaintPages(QPrinter& printer, int32_t first, int32_t last, int32_t copies, bool collate) {
  first = std::max(1, first);
  last = std::min(last, FPagesCount);
  QPainter painter;
  if (!painter.begin(&printer)) throw Exception("The printer cannot start the job");
  if (!FDocument || first > last) return;
  // A printer that makes no copies of its own gets each copy painted.
  int32_t paintedCopies = printer.supportsMultipleCopies() ? 1 : std::max(1, copies);
  int32_t pagesPerCopy = last - first + 1;
  QRectF content = ContentRect(printer);
  bool firstPage = true;
  for (int32_t n = 0; n < paintedCopies * pagesPerCopy; ++n) {
    int32_t page = collate ? first + n % pagesPerCopy : first + n / paintedCopies;
    if (!firstPage) printer.newPage();
    firstPage = false;
    painter.save();
    painter.translate(content.topLeft());
    painter.setClipRect(QRectF(0, 0, content.width(), content.height()));
    double pageTop = (page - 1) * content.height();
    painter.translate(0, -pageTop);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(0, pageTop, content.width(), content.height());
    context.palette.setColor(QPalette::Text, Qt::black);
    FDocument->documentLayout()->draw(&painter, context);
    painter.restore();
  }
}

TRVPrintPreview::TRVPrintPreview(TRVPrint& print, QWidget* parent)
    : QWidget(parent), FPrint(print), FPreview(new QPrintPreviewWidget(&print.Printer(), this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FPreview);
  connect(FPreview, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* printer) {
    FPrint.PaintPages(*printer, 1, FPrint.PagesCount(), 1, false);
  });
  connect(FPreview, &QPrintPreviewWidget::previewChanged, this, [this] {
    ReportZoom();
    if (OnPageChanged) OnPageChanged();
  });
}

void TRVPrintPreview::ReportZoom() {
  int32_t zoom = ZoomPercent();
  if (zoom == FLastZoomPercent) return;
  FLastZoomPercent = zoom;
  if (OnZoomChanged) OnZoomChanged();
}

TRVPrintPreview::~TRVPrintPreview() = default;

void TRVPrintPreview::UpdatePreview() { FPreview->updatePreview(); }

int32_t TRVPrintPreview::PageNo() const { return FPreview->currentPage(); }

int32_t TRVPrintPreview::PageCount() const { return FPreview->pageCount(); }

void TRVPrintPreview::SetPageNo(int32_t page) {
  int32_t count = PageCount();
  if (count == 0) return;
  FPreview->setCurrentPage(std::clamp(page, 1, count));
  if (OnPageChanged) OnPageChanged();
}

void TRVPrintPreview::First() { SetPageNo(1); }
void TRVPrintPreview::Prior() { SetPageNo(PageNo() - 1); }
void TRVPrintPreview::Next() { SetPageNo(PageNo() + 1); }
void TRVPrintPreview::Last() { SetPageNo(PageCount()); }

int32_t TRVPrintPreview::ZoomPercent() const {
  return static_cast<int32_t>(std::lround(FPreview->zoomFactor() * 100.0));
}

void TRVPrintPreview::SetZoomPercent(int32_t percent) {
  FPreview->setZoomMode(QPrintPreviewWidget::CustomZoom);
  FPreview->setZoomFactor(std::clamp(percent, kMinZoomPercent, kMaxZoomPercent) / 100.0);
  ReportZoom();
}

TRVZoomMode TRVPrintPreview::ZoomMode() const {
  switch (FPreview->zoomMode()) {
    case QPrintPreviewWidget::FitToWidth: return TRVZoomMode::PageWidth;
    case QPrintPreviewWidget::FitInView: return TRVZoomMode::FullPage;
    default: return TRVZoomMode::Custom;
  }
}

void TRVPrintPreview::SetZoomMode(TRVZoomMode mode) {
  switch (mode) {
    case TRVZoomMode::PageWidth: FPreview->fitToWidth(); break;
    case TRVZoomMode::FullPage: FPreview->fitInView(); break;
    case TRVZoomMode::Custom: FPreview->setZoomMode(QPrintPreviewWidget::CustomZoom); break;
  }
  ReportZoom();
}
