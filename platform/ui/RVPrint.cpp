/*
 * Prints and previews a rich-text document built from a TRichView. AssignSource takes a new
 * document and resets the page count, so FormatPages must follow before anything prints: it lays
 * the document out on the printer at the content size between the millimetre margins and counts
 * its pages. PrintPages and the preview then paint page ranges through PaintPages, which orders
 * the copies and calls PaintPage for each page. PaintPage shows one page-tall slice of the
 * document's single layout; for the preview it draws through TOutlineTextDevice so that text is
 * recorded as glyph outlines. TRVPrintPreview wraps a QPrintPreviewWidget on the same printer and
 * reports page and zoom changes through OnPageChanged and OnZoomChanged.
 */
#include "platform/ui/RVPrint.h"

#include <QAbstractTextDocumentLayout>
#include <QPaintEngine>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/os/Exceptions.h"
#include "platform/ui/RichView.h"

namespace {

// Turns margins in millimetres into printer dots, together with the printer's resolution in dots
// per inch.
constexpr double kMillimetresPerInch = 25.4;
// The zoom bounds of the preview, in percent.
constexpr int32_t kMinZoomPercent = 1;
// 1000 percent is a zoom factor of 10.
constexpr int32_t kMaxZoomPercent = 1000;

// Paints on a target painter what is painted on it, with every text drawn
// as the outlines of its glyphs (the base engine's way with text): a
// recording of the target then holds shapes, not runs of text to lay out
// again.
class TOutlineTextEngine final : public QPaintEngine {
 public:
  // FBase is the target's transform at construction, which already holds the page's offset to the
  // margins. Declaring every feature keeps QPainter from emulating any of them before they reach
  // this engine.
  explicit TOutlineTextEngine(QPainter& target) : QPaintEngine(AllFeatures), FTarget(target), FBase(target.worldTransform()) {}

  // The target painter is already active, so starting and ending need no work.
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  Type type() const override { return User; }

  // Each changed piece of state is copied to the target, so shapes drawn through this engine look
  // as they would if drawn on the target directly.
  void updateState(const QPaintEngineState& state) override {
    const DirtyFlags dirty = state.state();
    if (dirty & DirtyPen) FTarget.setPen(state.pen());
    if (dirty & DirtyBrush) FTarget.setBrush(state.brush());
    if (dirty & DirtyBrushOrigin) FTarget.setBrushOrigin(state.brushOrigin());
    if (dirty & DirtyBackground) FTarget.setBackground(state.backgroundBrush());
    if (dirty & DirtyBackgroundMode) FTarget.setBackgroundMode(state.backgroundMode());
    if (dirty & DirtyFont) FTarget.setFont(state.font());
    // Composes the inner painter's transform with the base, so a translate on the inner painter
    // moves the drawing within the target's page.
    if (dirty & DirtyTransform) FTarget.setWorldTransform(state.transform() * FBase);
    if (dirty & DirtyHints) FTarget.setRenderHints(state.renderHints());
    if (dirty & DirtyCompositionMode) FTarget.setCompositionMode(state.compositionMode());
    if (dirty & DirtyOpacity) FTarget.setOpacity(state.opacity());
    // The page's clip is set on the target itself.
  }

  // Text items are not overridden; the base engine turns them into glyph paths, and they arrive
  // here.
  void drawPath(const QPainterPath& path) override { FTarget.drawPath(path); }
  // Polyline mode draws an open line without fill; the other modes pick the fill rule for a closed
  // polygon.
  void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
    if (mode == PolylineMode)
      FTarget.drawPolyline(points, count);
    else
      FTarget.drawPolygon(points, count, mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
  }
  void drawRects(const QRectF* rects, int count) override { FTarget.drawRects(rects, count); }
  void drawLines(const QLineF* lines, int count) override { FTarget.drawLines(lines, count); }
  void drawEllipse(const QRectF& rect) override { FTarget.drawEllipse(rect); }
  void drawPixmap(const QRectF& target, const QPixmap& pixmap, const QRectF& source) override {
    FTarget.drawPixmap(target, pixmap, source);
  }
  void drawImage(const QRectF& target, const QImage& image, const QRectF& source,
                 Qt::ImageConversionFlags flags) override {
    FTarget.drawImage(target, image, source, flags);
  }
  void drawTiledPixmap(const QRectF& rect, const QPixmap& pixmap, const QPointF& offset) override {
    FTarget.drawTiledPixmap(rect, pixmap, offset);
  }

 private:
  QPainter& FTarget;
  QTransform FBase;
};

// A device of the target's size and resolution whose painting goes to the
// target through TOutlineTextEngine.
class TOutlineTextDevice final : public QPaintDevice {
 public:
  // The engine sends its drawing to the target painter, and the device reports the target device's
  // measurements.
  explicit TOutlineTextDevice(QPainter& target) : FEngine(target), FTarget(*target.device()) {}
  QPaintEngine* paintEngine() const override { return &FEngine; }

 protected:
  // Layout asks for these values to measure fonts and sizes, so reporting the printer's values
  // gives the same line breaks and positions as real printing.
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth: return FTarget.width();
      case PdmHeight: return FTarget.height();
      case PdmWidthMM: return FTarget.widthMM();
      case PdmHeightMM: return FTarget.heightMM();
      case PdmNumColors: return FTarget.colorCount();
      case PdmDepth: return FTarget.depth();
      case PdmDpiX: return FTarget.logicalDpiX();
      case PdmDpiY: return FTarget.logicalDpiY();
      case PdmPhysicalDpiX: return FTarget.physicalDpiX();
      case PdmPhysicalDpiY: return FTarget.physicalDpiY();
      // Both ratio values are returned as integers, truncated from the target's floating ratio.
      case PdmDevicePixelRatio: return int(FTarget.devicePixelRatio());
      case PdmDevicePixelRatioScaled: return int(FTarget.devicePixelRatio() * devicePixelRatioFScale());
      default: break;
    }
    return QPaintDevice::metric(metric);
  }

 private:
  // Mutable because paintEngine is const but must hand out a non-const engine.
  mutable TOutlineTextEngine FEngine;
  const QPaintDevice& FTarget;
};

}  // namespace

// High resolution lays out and paints at the printer's device resolution.
TRVPrint::TRVPrint() : FPrinter(QPrinter::HighResolution) {
  // The page is laid out on the whole paper; our own margins place it.
  FPrinter.setFullPage(true);
}

TRVPrint::~TRVPrint() = default;

void TRVPrint::AssignSource(const TRichView& view) {
  // Each call replaces the document, so the pages must be formatted again.
  FDocument = view.BuildDocument();
  // The margins come from ContentRect, so the document adds none of its own.
  FDocument->setDocumentMargin(0);
  FPagesCount = 0;
}

// Margins are converted at the printer's resolution. At 600 dots per inch there are 600 / 25.4 ≈
// 23.6 dots per millimetre, so a 20 mm margin is about 472 dots.
QRectF TRVPrint::ContentRect(QPrinter& printer) const {
  QRectF paper = printer.paperRect(QPrinter::DevicePixel);
  double dotsPerMillimetre = printer.resolution() / kMillimetresPerInch;
  double left = LeftMarginMM * dotsPerMillimetre, right = RightMarginMM * dotsPerMillimetre;
  double top = TopMarginMM * dotsPerMillimetre, bottom = BottomMarginMM * dotsPerMillimetre;
  // Margins wider than the paper still leave a sliver to lay text on, so
  // that layout never divides by a page of no size.
  double width = std::max(1.0, paper.width() - left - right);
  double height = std::max(1.0, paper.height() - top - bottom);
  // The rectangle's origin is in paper coordinates, because the printer covers the full page.
  return QRectF(left, top, width, height);
}

// With no document the count is zero and nothing prints.
int32_t TRVPrint::FormatPages() {
  if (!FDocument) {
    FPagesCount = 0;
    return 0;
  }
  // Measuring on the printer rather than the screen makes the page count match what prints.
  FDocument->documentLayout()->setPaintDevice(&FPrinter);
  // Each document page is exactly one printed page's content area, so page n starts at (n - 1)
  // times its height.
  FDocument->setPageSize(ContentRect(FPrinter).size());
  FPagesCount = FDocument->pageCount();
  return FPagesCount;
}

// Prints pages 1 to the count found by the last FormatPages.
void TRVPrint::Print(const std::string& title, int32_t copies, bool collate) {
  PrintPages(1, FPagesCount, title, copies, collate);
}

void TRVPrint::PrintPages(int32_t first, int32_t last, const std::string& title, int32_t copies, bool collate) {
  FPrinter.setDocName(QString::fromStdString(title));
  // A copy count below 1 is treated as 1.
  FPrinter.setCopyCount(std::max(1, copies));
  FPrinter.setCollateCopies(collate);
  PaintPages(FPrinter, first, last, copies, collate);
}

void TRVPrint::PaintPages(QPrinter& printer, int32_t first, int32_t last, int32_t copies, bool collate,
                          bool textAsOutlines) {
  // The range is clamped to the formatted pages: 0 to 99 with 5 pages prints 1 to 5.
  first = std::max(1, first);
  last = std::min(last, FPagesCount);
  QPainter painter;
  // The job starts before the range is checked, so a printer that can't start throws even when no
  // page would be painted.
  if (!painter.begin(&printer)) throw Exception("The printer cannot start the job");
  // An empty or reversed range ends the job with no page painted.
  if (!FDocument || first > last) return;
  // A printer that makes no copies of its own gets each copy painted.
  int32_t paintedCopies = printer.supportsMultipleCopies() ? 1 : std::max(1, copies);
  // With pages 2 to 4 there are 3 pages per copy.
  int32_t pagesPerCopy = last - first + 1;
  QRectF content = ContentRect(printer);
  bool firstPage = true;
  for (int32_t n = 0; n < paintedCopies * pagesPerCopy; ++n) {
    // For pages 2 to 4 and 2 painted copies, collated output runs 2,3,4,2,3,4 and uncollated
    // output runs 2,2,3,3,4,4 (first + n / 2).
    int32_t page = collate ? first + n % pagesPerCopy : first + n / paintedCopies;
    // A new sheet goes between pages, never before the first.
    if (!firstPage) printer.newPage();
    firstPage = false;
    // Saving and restoring keeps each page's translation from adding up across pages.
    painter.save();
    // Moves the origin to the top-left of the content area, inside the margins.
    painter.translate(content.topLeft());
    PaintPage(painter, page, textAsOutlines);
    painter.restore();
  }
}

// Page n is the slice of the one long layout between (n - 1) × height and n × height. With a
// height of 1000, page 3 draws layout rows 2000 to 3000, shifted up to 0 to 1000.
void TRVPrint::PaintPage(QPainter& painter, int32_t page, bool textAsOutlines) const {
  if (!FDocument) return;
  const QSizeF content = FDocument->pageSize();
  painter.save();
  // The clip keeps a line that straddles two pages from showing past the content area.
  painter.setClipRect(QRectF(QPointF(0, 0), content));
  const double pageTop = (page - 1) * content.height();
  QAbstractTextDocumentLayout::PaintContext context;
  // The layout skips what lies outside this slice; the clip is in layout coordinates, before the
  // shift.
  context.clip = QRectF(0, pageTop, content.width(), content.height());
  // Text with no colour of its own prints black, whatever the desktop palette is.
  context.palette.setColor(QPalette::Text, Qt::black);
  // Outlines are used for the preview, so its recording holds shapes instead of text to lay out
  // again.
  if (textAsOutlines) {
    TOutlineTextDevice device(painter);
    QPainter outlines(&device);
    // The shift reaches the target through the engine's composed transform, after the margin
    // offset already held in FBase.
    outlines.translate(0, -pageTop);
    FDocument->documentLayout()->draw(&outlines, context);
  } else {
    painter.translate(0, -pageTop);
    FDocument->documentLayout()->draw(&painter, context);
  }
  painter.restore();
}

// The preview paints on the print's own printer, so it shows the same paper, resolution and page
// size.
TRVPrintPreview::TRVPrintPreview(TRVPrint& print, QWidget* parent)
    : QWidget(parent), FPrint(print), FPreview(new QPrintPreviewWidget(&print.Printer(), this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FPreview);
  connect(FPreview, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* printer) {
    // The preview shows every formatted page once, uncollated, with text as outlines.
    FPrint.PaintPages(*printer, 1, FPrint.PagesCount(), 1, false, true);
  });
  // The page callback runs on every preview change; the zoom callback runs only when the rounded
  // percent has moved.
  connect(FPreview, &QPrintPreviewWidget::previewChanged, this, [this] {
    ReportZoom();
    if (OnPageChanged) OnPageChanged();
  });
}

void TRVPrintPreview::ReportZoom() {
  int32_t zoom = ZoomPercent();
  // Repeated notices at the same percent are dropped, so OnZoomChanged runs once per real change.
  if (zoom == FLastZoomPercent) return;
  FLastZoomPercent = zoom;
  if (OnZoomChanged) OnZoomChanged();
}

TRVPrintPreview::~TRVPrintPreview() = default;

void TRVPrintPreview::UpdatePreview() { FPreview->updatePreview(); }

int32_t TRVPrintPreview::PageNo() const { return FPreview->currentPage(); }

int32_t TRVPrintPreview::PageCount() const { return FPreview->pageCount(); }

// The page is clamped to 1 up to the page count: Next on page 5 of 5 asks for 6 and stays on 5.
// Prior on page 1 stays on 1.
void TRVPrintPreview::SetPageNo(int32_t page) {
  int32_t count = PageCount();
  // With no pages there is nothing to show and no callback runs.
  if (count == 0) return;
  FPreview->setCurrentPage(std::clamp(page, 1, count));
  if (OnPageChanged) OnPageChanged();
}

void TRVPrintPreview::First() { SetPageNo(1); }
void TRVPrintPreview::Prior() { SetPageNo(PageNo() - 1); }
void TRVPrintPreview::Next() { SetPageNo(PageNo() + 1); }
void TRVPrintPreview::Last() { SetPageNo(PageCount()); }

int32_t TRVPrintPreview::ZoomPercent() const {
  // A factor of 1.254 rounds to 125.
  return static_cast<int32_t>(std::lround(FPreview->zoomFactor() * 100.0));
}

void TRVPrintPreview::SetZoomPercent(int32_t percent) {
  FPreview->setZoomMode(QPrintPreviewWidget::CustomZoom);
  // The percent is clamped first: 0 gives 1%, and 5000 gives 1000%, a factor of 10.0.
  FPreview->setZoomFactor(std::clamp(percent, kMinZoomPercent, kMaxZoomPercent) / 100.0);
  ReportZoom();
}

// Any mode other than the two fitting modes reports Custom.
TRVZoomMode TRVPrintPreview::ZoomMode() const {
  switch (FPreview->zoomMode()) {
    case QPrintPreviewWidget::FitToWidth: return TRVZoomMode::PageWidth;
    case QPrintPreviewWidget::FitInView: return TRVZoomMode::FullPage;
    default: return TRVZoomMode::Custom;
  }
}

// Fitting changes the zoom factor, so the zoom is reported again after each change of mode.
void TRVPrintPreview::SetZoomMode(TRVZoomMode mode) {
  switch (mode) {
    case TRVZoomMode::PageWidth: FPreview->fitToWidth(); break;
    case TRVZoomMode::FullPage: FPreview->fitInView(); break;
    case TRVZoomMode::Custom: FPreview->setZoomMode(QPrintPreviewWidget::CustomZoom); break;
  }
  ReportZoom();
}
