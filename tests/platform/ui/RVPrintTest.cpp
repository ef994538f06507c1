/*
 * Tests the rich-view printer against PDF output. It covers formatting pages from a view's text,
 * printing whole documents, page ranges and copies, the effect of margins, and a printer that
 * cannot open its file. It also covers the preview widget's paging and zoom, and checks that a
 * preview page replayed from a QPicture recording draws like the direct print. The fixture makes a
 * temporary folder for each process and sets the printer to A4 portrait PDF. FillPages grows the
 * view one line at a time, calling Format and AssignSource again each time so that FormatPages
 * sees the new layout.
 */
#include "platform/ui/RVPrint.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPicture>
#include <QTest>
#include <functional>
#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/os/Exceptions.h"
#include "platform/ui/RichView.h"
#include "tests/platform/ui/RichTestSupport.h"
#include "tests/platform/ui/UiTestApplication.h"

namespace {

// Counts page objects by matching /Type /Page not followed by s, so /Pages tree nodes are not
// counted.
int32_t PdfPageCount(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  static const std::regex kPage("/Type\\s*/Page[^s]");
  return static_cast<int32_t>(std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), kPage),
                                            std::sregex_iterator()));
}

class RVPrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test processes apart, and TearDown removes the whole folder.
    FFolder = std::filesystem::temp_directory_path() / ("rvprint-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(FFolder);
    FPrint.Printer().setOutputFormat(QPrinter::PdfFormat);
    FPrint.Printer().setPageSize(QPageSize(QPageSize::A4));
    FPrint.Printer().setPageOrientation(QPageLayout::Portrait);
  }
  void TearDown() override { std::filesystem::remove_all(FFolder); }

  std::string PdfPath(const std::string& name) {
    std::string path = (FFolder / name).string();
    // Points the printer at this file, so the next print writes there, and returns the path to
    // read back.
    FPrint.Printer().setOutputFileName(QString::fromStdString(path));
    return path;
  }

  // Adds lines to the view until its text just fills the pages.
  void FillPages(int32_t pages) {
    int32_t lines = 0;
    while (true) {
      // Each line is a fixed word plus a digit that cycles 0 to 9, so lines differ but each stays
      // short.
      FView.AddNLWTag(u"سطر " + std::u16string(1, u'0' + lines % 10), 0, 0, 0);
      ++lines;
      FView.Format();
      FPrint.AssignSource(FView);
      int32_t count = FPrint.FormatPages();
      // The count has to reach the wanted number exactly, never jump past it. The 10000-line cap
      // stops a layout that never grows.
      ASSERT_LE(count, pages);
      ASSERT_LT(lines, 10000);
      if (count == pages) return;
    }
  }

  // First, so that the widgets below have their application.
  QApplication& FApplication = UiTestApplication();
  std::filesystem::path FFolder;
  TRVStyle FSheet = RecipeStyleSheet();
  // FSheet is declared just before FView, so it is already built when FView's initializer reads
  // it.
  TRichView FView{FSheet};
  TRVPrint FPrint;
};

TEST_F(RVPrintTest, AThreePageTextPrintsToAThreePagePdf) {
  FillPages(3);
  EXPECT_EQ(FPrint.PagesCount(), 3);
  std::string all = PdfPath("all.pdf");
  FPrint.Print("Test", 1, false);
  EXPECT_EQ(PdfPageCount(all), 3);
  EXPECT_EQ(FPrint.Printer().docName(), "Test");

  std::string range = PdfPath("range.pdf");
  // On a three-page text, the range 2 to 7 prints only pages 2 and 3.
  FPrint.PrintPages(2, 7, "Test", 1, false);
  EXPECT_EQ(PdfPageCount(range), 2) << "a range stops at the last page";

  std::string copies = PdfPath("copies.pdf");
  FPrint.PrintPages(1, 2, "Test", 2, true);
  // Two collated copies of pages 1 and 2 give 2 PDF pages when the printer makes copies itself,
  // and 4 when the copies are printed out.
  EXPECT_EQ(PdfPageCount(copies), FPrint.Printer().supportsMultipleCopies() ? 2 : 4);
}

TEST_F(RVPrintTest, APrinterThatCannotStartRaises) {
  FillPages(1);
  // The folder named missing does not exist, so the PDF cannot be created and Print must throw.
  FPrint.Printer().setOutputFileName(QString::fromStdString((FFolder / "missing" / "x.pdf").string()));
  TQuietQtMessages quiet;
  EXPECT_THROW(FPrint.Print("Test", 1, false), Exception);
}

TEST_F(RVPrintTest, MarginsInMillimetresShapeThePages) {
  FillPages(2);
  // Margins of 100 mm at the top and bottom leave about 97 mm of A4's 297 mm height, so text that
  // filled two pages now needs more.
  FPrint.TopMarginMM = 100;
  FPrint.BottomMarginMM = 100;
  EXPECT_GT(FPrint.FormatPages(), 2) << "less room on a page, more pages";
  FPrint.TopMarginMM = FPrint.BottomMarginMM = 0;
  EXPECT_LE(FPrint.FormatPages(), 2);
  // Margins wider than the paper still give a page count, not a hang.
  FPrint.LeftMarginMM = FPrint.RightMarginMM = 500;
  FPrint.TopMarginMM = FPrint.BottomMarginMM = 200;
  EXPECT_GT(FPrint.FormatPages(), 0);
}

TEST_F(RVPrintTest, NoSourceHasNoPages) {
  // With no source there is nothing to lay out. After AssignSource, even an empty formatted view
  // takes one page.
  EXPECT_EQ(FPrint.FormatPages(), 0);
  FView.Format();
  FPrint.AssignSource(FView);
  EXPECT_EQ(FPrint.FormatPages(), 1);
}

TEST_F(RVPrintTest, PreviewPagesAndZooms) {
  FillPages(3);
  TRVPrintPreview preview(FPrint);
  int32_t zoomChanges = 0, pageChanges = 0;
  preview.OnZoomChanged = [&] { ++zoomChanges; };
  preview.OnPageChanged = [&] { ++pageChanges; };
  preview.resize(600, 500);
  preview.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
  preview.UpdatePreview();
  EXPECT_EQ(preview.PageCount(), 3);
  EXPECT_EQ(preview.PageNo(), 1);

  preview.Next();
  EXPECT_EQ(preview.PageNo(), 2);
  preview.Last();
  EXPECT_EQ(preview.PageNo(), 3);
  preview.Next();
  EXPECT_EQ(preview.PageNo(), 3) << "no page after the last";
  preview.Prior();
  EXPECT_EQ(preview.PageNo(), 2);
  preview.First();
  preview.Prior();
  EXPECT_EQ(preview.PageNo(), 1);
  // Only four of the six moves change the page, because the Next at the last page and the Prior at
  // the first do not, yet at least six reports are required.
  EXPECT_GE(pageChanges, 6);

  const int32_t changesBefore = zoomChanges;
  preview.SetZoomPercent(150);
  EXPECT_EQ(zoomChanges, changesBefore + 1) << "a zoom set is reported at once";
  EXPECT_EQ(preview.ZoomPercent(), 150);
  // Setting a percent switches the zoom mode to Custom.
  EXPECT_EQ(preview.ZoomMode(), TRVZoomMode::Custom);
  preview.SetZoomPercent(25);
  EXPECT_EQ(preview.ZoomPercent(), 25);
  EXPECT_GE(zoomChanges, 2);

  preview.SetZoomMode(TRVZoomMode::PageWidth);
  EXPECT_EQ(preview.ZoomMode(), TRVZoomMode::PageWidth);
  int32_t pageWidthZoom = preview.ZoomPercent();
  preview.SetZoomMode(TRVZoomMode::FullPage);
  EXPECT_EQ(preview.ZoomMode(), TRVZoomMode::FullPage);
  EXPECT_LT(preview.ZoomPercent(), pageWidthZoom) << "a whole portrait page is smaller than its width";
}

}  // namespace

// The preview records a page and draws it again later. A recorded run of
// text would be laid out anew left to right, moving the final period of a
// Persian line to its start; the preview's page, drawn again from its
// recording, must look as the page drawn directly (the printout) does.
TEST_F(RVPrintTest, APreviewPageDrawnAgainFromItsRecordingLooksAsThePrintedPage) {
  FPrint.Printer().setResolution(96);
  FView.AddNLWTag(u"این یک آزمون است - با نقطه.", 0, 0, 0);
  FView.Format();
  FPrint.AssignSource(FView);
  ASSERT_EQ(FPrint.FormatPages(), 1);
  const QSize size(800, 120);
  const auto page = [&](const std::function<void(QPainter&)>& paint) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paint(painter);
    painter.end();
    return image;
  };
  // The last argument is the only difference: false paints directly, as a printout does, and true
  // records the page for the preview, which is the path under test.
  const QImage printed = page([&](QPainter& painter) { FPrint.PaintPage(painter, 1, false); });
  QPicture recording;
  {
    QPainter recorder(&recording);
    FPrint.PaintPage(recorder, 1, true);
  }
  const QImage previewed = page([&](QPainter& painter) { painter.drawPicture(0, 0, recording); });
  // The ink of the two stands in the same places: an inked pixel of either
  // has ink beside it in the other (the edges' smoothing may differ).
  const auto inkAt = [&](const QImage& image, int32_t x, int32_t y) {
    // Ink means a gray level below 128 on the 0 to 255 scale. Points outside the image have no
    // ink.
    return x >= 0 && y >= 0 && x < size.width() && y < size.height() && qGray(image.pixel(x, y)) < 128;
  };
  const auto inkNear = [&](const QImage& image, int32_t x, int32_t y) {
    // Looks at the 3x3 block around the point, so a one-pixel shift from edge smoothing still
    // matches.
    for (int32_t dy = -1; dy <= 1; ++dy)
      for (int32_t dx = -1; dx <= 1; ++dx)
        if (inkAt(image, x + dx, y + dy)) return true;
    return false;
  };
  int32_t differing = 0, inked = 0;
  for (int32_t y = 0; y < size.height(); ++y)
    for (int32_t x = 0; x < size.width(); ++x) {
      inked += inkAt(printed, x, y) ? 1 : 0;
      // A pixel differs when it is inked in one image with no ink within one pixel in the other,
      // checked in both directions.
      if ((inkAt(printed, x, y) && !inkNear(previewed, x, y)) || (inkAt(previewed, x, y) && !inkNear(printed, x, y)))
        ++differing;
    }
  // At least 200 inked pixels keep a blank page from passing. Then fewer than 2% may differ, for
  // example under 10 of 500.
  ASSERT_GT(inked, 200);
  EXPECT_LT(differing, inked / 50) << differing << " of " << inked;
}
