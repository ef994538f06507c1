// RVPrint: printing a rich-text view, and its print preview.
//
// TRVPrint takes a view's items as they are when AssignSource is called,
// lays them out on the printer's pages inside its margins (millimetres)
// and prints all pages or a range, under a job title, in the copies the
// printer asks for. The view's background is never printed.
//
// TRVPrintPreview shows the pages of a TRVPrint on screen: a zoom in
// percent or one of the fitting modes (page width, full page) and
// navigation among the pages. The preview records each page as a picture
// and draws it again later; a recorded run of text is laid out anew left
// to right, which would move a right-to-left line's final period to its
// start, so the preview paints the text as the outlines of the glyphs the
// page laid out: it shows every line exactly as the printout has it.
#pragma once

#include <QPrinter>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class QPrintPreviewWidget;
class QTextDocument;
class TRichView;

class TRVPrint {
 public:
  TRVPrint();
  ~TRVPrint();

  // The margins when nothing sets them.
  static constexpr double DefaultMarginMM = 20.0;

  double LeftMarginMM = DefaultMarginMM;
  double RightMarginMM = DefaultMarginMM;
  double TopMarginMM = DefaultMarginMM;
  double BottomMarginMM = DefaultMarginMM;
  // Kept for the programs that set it: the preview always shows the page
  // the way the printer lays it out.
  bool PreviewCorrection = true;

  QPrinter& Printer() { return FPrinter; }

  void AssignSource(const TRichView& view);
  // Lays the source out on the printer's pages; the number of pages.
  int32_t FormatPages();
  int32_t PagesCount() const { return FPagesCount; }

  void Print(const std::string& title, int32_t copies, bool collate);
  // Pages first to last, counted from 1 and limited to the pages there are.
  void PrintPages(int32_t first, int32_t last, const std::string& title, int32_t copies, bool collate);

  // Paints pages first to last (from 1) on a printer whose page is laid
  // out like the one of Printer(); the preview paints through it.
  // textAsOutlines paints each text as the outlines of its laid-out glyphs.
  void PaintPages(QPrinter& printer, int32_t first, int32_t last, int32_t copies, bool collate,
                  bool textAsOutlines = false);
  // Paints page (from 1) with its content's top left at the painter's
  // origin.
  void PaintPage(QPainter& painter, int32_t page, bool textAsOutlines) const;

 private:
  QRectF ContentRect(QPrinter& printer) const;

  QPrinter FPrinter;
  std::unique_ptr<QTextDocument> FDocument;
  int32_t FPagesCount = 0;
};

enum class TRVZoomMode : uint8_t { Custom, PageWidth, FullPage };

class TRVPrintPreview : public QWidget {
 public:
  // The print object outlives the preview.
  explicit TRVPrintPreview(TRVPrint& print, QWidget* parent = nullptr);
  ~TRVPrintPreview() override;

  // Builds the pages again after the print object was formatted anew.
  void UpdatePreview();

  int32_t PageNo() const;
  int32_t PageCount() const;
  void SetPageNo(int32_t page);
  void First();
  void Prior();
  void Next();
  void Last();

  int32_t ZoomPercent() const;
  void SetZoomPercent(int32_t percent);
  TRVZoomMode ZoomMode() const;
  void SetZoomMode(TRVZoomMode mode);

  // OnZoomChanged runs as soon as the zoom has changed, whether set here or
  // by the preview fitting the page to a new size.
  std::function<void()> OnZoomChanged;
  std::function<void()> OnPageChanged;

 private:
  void ReportZoom();

  TRVPrint& FPrint;
  QPrintPreviewWidget* FPreview;  // owned by this widget as its child
  int32_t FLastZoomPercent = -1;
};
