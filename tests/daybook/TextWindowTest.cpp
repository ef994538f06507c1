// The text window: saving its text as RTF and opening the file, playing the
// event's sound, and the print preview with its zoom, pages and printing.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPrinter>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <iterator>
#include <regex>

#include "daybook/uPreview.h"
#include "platform/os/ScratchFolder.h"
#include "platform/os/Text.h"
#include "tests/daybook/DaybookTestSupport.h"

namespace text_window_test {

using namespace daybook_test_support;

// The error text the zoom box must show for any typed zoom it refuses; both zoom tests compare the
// dialog's text with it as a whole.
constexpr char16_t RangeMessage[] = u"لطفا عددى بين 10 تا 500 وارد نماييد.";

// Reads the whole file as bytes and counts page objects in it; a path that cannot be opened gives
// an empty string and so a count of zero.
int32_t PdfPageCount(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Matching "/Type /Page" followed by any character other than 's' counts each page object but
  // skips the "/Type /Pages" tree node, so a three-page file counts 3, not 4.
  static const std::regex kPage("/Type\\s*/Page[^s]");
  return static_cast<int32_t>(
      std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), kPage), std::sregex_iterator()));
}

// A text window on its own, in Daybook's style sheet, with fake services.
class TextWindowTest : public ::testing::Test {
 protected:
  // Lines of text: a heading and described paragraphs in Daybook's styles.
  void WriteText(int32_t lines) {
    TRichView& view = *FView.ViewRichView;
    // Clearing first makes the content exactly the heading, the numbered lines and the closing
    // item, whatever a test wrote before.
    view.Clear();
    // The numbers pick styles of the sheet; the save test expects this heading's paragraph to read
    // back centred and the next one right-aligned.
    view.AddNLWTag(u"عید سعید فطر", 1, 1, 0);
    for (int32_t line = 0; line < lines; ++line)
      view.AddTextNL(u"شرح رویداد، سطر " + Utf8ToWide(std::to_string(line + 1)), 6, 0, 0);
    view.AddNLWTag(u"پیوند", 4, 2, 7);
    // Formatted after the last item, so a preview or save made next works on the whole text.
    view.Format();
  }

  // Members are built in declaration order: the application before any widget, and the folder,
  // sheet and services before the view that is built with them.
  QApplication& FApplication = SharedApplication();
  TScratchFolder FFolder;
  TRVStyle FSheet = DaybookStyleSheet();
  TFakeDialogs FDialogs;
  TFakeShell FShell;
  // The view is given the scratch folder's path with a trailing slash.
  TfView FView{FSheet, FDialogs, FShell, FFolder.Path() + "/"};
};

TEST_F(TextWindowTest, RTFFileNamesTakeTheRTFExtension) {
  // The extension is replaced, not appended, and only the last one: "a.b.c" becomes "a.b.rtf"; a
  // dot in a folder name is not an extension, and backslash paths follow the same rule.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"/home/u/notes", u"/home/u/notes.rtf"},         {u"/home/u/notes.txt", u"/home/u/notes.rtf"},
      {u"/home/u/notes.rtf", u"/home/u/notes.rtf"},     {u"/home/u.d/notes", u"/home/u.d/notes.rtf"},
      {u"C:\\docs.old\\notes", u"C:\\docs.old\\notes.rtf"}, {u"/home/u/a.b.c", u"/home/u/a.b.rtf"}};
  // The chosen name labels any failing case.
  for (const auto& [chosen, saved] : cases) EXPECT_EQ(RTFFileName(chosen), saved) << WideToUtf8(chosen);
}

TEST_F(TextWindowTest, SavingAsNotesWritesNotesRtfThatReadsBackAsTheSameText) {
  WriteText(3);
  const std::string chosen = FFolder.File("notes");
  // The queued answer is the file the save dialog returns; it has no extension, so the window
  // itself must add ".rtf".
  FDialogs.FileAnswers.push_back(Utf8ToWide(chosen));
  // On the text window this button saves the text and then opens the saved file.
  FView.RzBitBtn1Click();
  ASSERT_EQ(FDialogs.Calls.size(), 1u);
  EXPECT_EQ(FDialogs.Calls[0].Kind, "save");
  EXPECT_EQ(FDialogs.Calls[0].Text, u"Rich Text Format(*.rtf)|*.rtf");
  // Only "notes.rtf" exists, so nothing was written under the bare chosen name.
  EXPECT_EQ(FFolder.Entries(), std::vector<std::string>{"notes.rtf"});
  // The shell is asked to open exactly the file that was written.
  EXPECT_EQ(FShell.OpenedDocuments, std::vector<std::string>{chosen + ".rtf"});

  // A fresh sheet for reading: styles found in the RTF are added to it, so equal counts afterwards
  // show the file used no style beyond the sheet's own.
  TRVStyle readSheet = DaybookStyleSheet();
  TRichView readBack(readSheet);
  readBack.LoadRTF(chosen + ".rtf");
  // Comparing the dumps checks the texts and their styles item by item after the round trip.
  EXPECT_EQ(readBack.Content().Dump(), FView.ViewRichView->Content().Dump());
  EXPECT_EQ(readSheet.TextStyles.size(), FSheet.TextStyles.size()) << "every style read is one of the sheet";
  EXPECT_EQ(readSheet.ParaStyles.size(), FSheet.ParaStyles.size());
  const std::vector<TRVItem>& items = readBack.Content().Items();
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.front().Text, u"عید سعید فطر");
  EXPECT_EQ(readSheet.ParaStyle(items.front().ParaStyle).Alignment, TRVAlignment::Center);
  EXPECT_EQ(readSheet.ParaStyle(items[1].ParaStyle).Alignment, TRVAlignment::Right);
}

// No file answer is queued, so the save dialog returns with no name, as a cancel does.
TEST_F(TextWindowTest, CancellingTheSaveDialogWritesAndOpensNothing) {
  WriteText(1);
  FView.RzBitBtn1Click();
  // The dialog is still asked once; only writing and opening are skipped.
  EXPECT_EQ(FDialogs.Calls.size(), 1u);
  EXPECT_TRUE(FFolder.Entries().empty());
  EXPECT_TRUE(FShell.OpenedDocuments.empty());
}

TEST_F(TextWindowTest, ChannelLinksOpenTheirAddressAndTheTelephoneRowNothing) {
  // Tags map to addresses; tag 2's entry is a telephone address.
  FView.Channels = {{1, u"https://portal.example/"}, {2, u"tel:0251"}, {6, u"https://channel.example/6"}};
  // Tag 3 has no entry and tag 2 is the telephone row, so only tags 1 and 6 reach the shell, in
  // the order they were jumped.
  for (int32_t tag : {1, 2, 3, 6}) FView.ViewRichViewJump(tag);
  EXPECT_EQ(FShell.OpenedLinks, (std::vector<std::u16string>{u"https://portal.example/", u"https://channel.example/6"}));
}

// The preview the print button makes, shown but not modally.
class PreviewTest : public TextWindowTest {
 protected:
  // Writes the text, has the window build its preview, and shows it without a modal loop; waiting
  // until the window is exposed lets it lay out its pages before the checks.
  TPreviewForm& Open(int32_t lines) {
    WriteText(lines);
    // The fixture owns the preview, so it is freed when the test ends.
    FPreview = FView.MakePreview();
    FPreview->Show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(FPreview.get()));
    return *FPreview;
  }
  // First, prior, next, last: which are enabled.
  static std::vector<bool> Navigation(const TPreviewForm& preview) {
    // The order first, prior, next, last matches the expected vectors in the tests.
    return {preview.btnPrintFirst->isEnabled(), preview.btnPrintPrior->isEnabled(),
            preview.btnPrintNext->isEnabled(), preview.btnPrintLast->isEnabled()};
  }
  // Setting the text alone changes nothing; the zoom is applied on Return, as when a user types
  // it.
  void TypeZoom(TPreviewForm& preview, const QString& text) {
    preview.cmbZoom->setEditText(text);
    QTest::keyClick(preview.cmbZoom, Qt::Key_Return);
  }
  // Makes the next print dialog accept, points the printer at a PDF in the scratch folder, then
  // lets the case's callback read or change the range before printing.
  std::string PrintTo(TPreviewForm& preview, const std::string& name,
                      const std::function<void(QPrinter&)>& choose) {
    const std::string path = FFolder.File(name);
    FDialogs.PrintAnswer = true;
    FDialogs.PrintChoices = [&](QPrinter& printer) {
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(QString::fromStdString(path));
      choose(printer);
    };
    // The preview's print button, which asks the print dialog first.
    preview.RzBitBtn1Click();
    return path;
  }

  std::unique_ptr<TPreviewForm> FPreview;
};

TEST_F(PreviewTest, AOnePageTextOpensOnPageOneOfOneWithNoWayToMove) {
  // Two lines fit on one page.
  TPreviewForm& preview = Open(2);
  EXPECT_EQ(preview.windowTitle().toStdU16String(), u"پيش نمايش چاپ");
  EXPECT_EQ(preview.rvpp->PageCount(), 1);
  // The status reads the current page, then the page count.
  EXPECT_EQ(preview.lblPrintPreviewStatus->Caption(), u"1 از 1");
  // On a single page every navigation button is off.
  EXPECT_EQ(Navigation(preview), (std::vector<bool>{false, false, false, false}));
  EXPECT_EQ(preview.rvpp->ZoomMode(), TRVZoomMode::PageWidth);
  // Margins are in millimetres.
  EXPECT_EQ(preview.RVPrint.RightMarginMM, 15.0);
  EXPECT_EQ(preview.RVPrint.TopMarginMM, 15.0);
  EXPECT_EQ(preview.RVPrint.BottomMarginMM, 20.0);
  EXPECT_EQ(preview.RVPrint.Printer().pageLayout().orientation(), QPageLayout::Portrait);
  EXPECT_EQ(preview.cmbZoom->Items(), (std::vector<std::u16string>{u"200%", u"150%", u"100%", u"75%", u"50%", u"25%",
                                                                   u"10%", u"عرض صفحه", u"تمام صفحه"}));
}

TEST_F(PreviewTest, ALongTextPagesForwardAndBack) {
  // 160 lines give at least three pages, so the first, a middle and the last page differ.
  TPreviewForm& preview = Open(160);
  const int32_t count = preview.rvpp->PageCount();
  ASSERT_GE(count, 3);
  const std::u16string pages = Utf8ToWide(std::to_string(count));
  EXPECT_EQ(preview.lblPrintPreviewStatus->Caption(), u"1 از " + pages);
  EXPECT_EQ(Navigation(preview), (std::vector<bool>{false, false, true, true}));
  // (button, page after it, navigation after it)
  const std::tuple<TButton*, int32_t, std::vector<bool>> steps[] = {
      {preview.btnPrintNext, 2, {true, true, true, true}},
      {preview.btnPrintLast, count, {true, true, false, false}},
      {preview.btnPrintPrior, count - 1, {true, true, true, true}},
      {preview.btnPrintFirst, 1, {false, false, true, true}},
  };
  for (const auto& [button, page, enabled] : steps) {
    button->Click();
    EXPECT_EQ(preview.rvpp->PageNo(), page);
    EXPECT_EQ(preview.lblPrintPreviewStatus->Caption(), Utf8ToWide(std::to_string(page)) + u" از " + pages);
    EXPECT_EQ(Navigation(preview), enabled) << "on page " << page;
  }
}

TEST_F(PreviewTest, TypedZoomsInRangeApplyAndOthersShowTheRangeMessage) {
  TPreviewForm& preview = Open(2);
  // 300 is not an item of the list but lies in range, so it applies as a custom zoom and the box
  // shows it with a percent sign.
  TypeZoom(preview, QStringLiteral("300"));
  EXPECT_EQ(preview.rvpp->ZoomPercent(), 300);
  EXPECT_EQ(preview.rvpp->ZoomMode(), TRVZoomMode::Custom);
  EXPECT_EQ(preview.cmbZoom->Text(), u"300%");
  EXPECT_TRUE(FDialogs.Calls.empty());

  // Below 10, above 500, letters, empty text and "0%" are each refused with one error, leaving
  // both the zoom and the box at 300.
  for (const char* typed : {"5", "501", "abc", "", "0%"}) {
    FDialogs.Calls.clear();
    TypeZoom(preview, QString::fromUtf8(typed));
    ASSERT_EQ(FDialogs.Calls.size(), 1u) << typed;
    EXPECT_EQ(FDialogs.Calls[0].Kind, "error");
    EXPECT_EQ(FDialogs.Calls[0].Text, RangeMessage);
    EXPECT_EQ(FDialogs.Calls[0].Caption, u"بزرگنمايى");
    EXPECT_EQ(preview.rvpp->ZoomPercent(), 300) << typed;
    EXPECT_EQ(preview.cmbZoom->Text(), u"300%");
  }

  FDialogs.Calls.clear();
  // Both bounds, 10 and 500, are accepted, and a percent sign or surrounding spaces are allowed.
  for (const auto& [typed, percent] : {std::pair{"10%", 10}, {" 75% ", 75}, {"500", 500}}) {
    TypeZoom(preview, QString::fromUtf8(typed));
    EXPECT_EQ(preview.rvpp->ZoomPercent(), percent) << typed;
  }
  EXPECT_TRUE(FDialogs.Calls.empty());
}

// Typed key by key, as a person types, a number that begins an item of the
// list is not completed to that item.
TEST_F(PreviewTest, ATypedZoomIsNotCompletedToAnItemOfTheList) {
  TPreviewForm& preview = Open(2);
  // Starting from 300 makes any wrongly completed entry show as a change of zoom.
  TypeZoom(preview, QStringLiteral("300"));
  FDialogs.Calls.clear();
  preview.cmbZoom->lineEdit()->clear();
  // Typed key by key into the line edit; completion could turn "5" into an item of the list that
  // begins with it, such as "50%".
  QTest::keyClicks(preview.cmbZoom->lineEdit(), QStringLiteral("5"));
  EXPECT_EQ(preview.cmbZoom->Text(), u"5");
  QTest::keyClick(preview.cmbZoom, Qt::Key_Return);
  ASSERT_EQ(FDialogs.Calls.size(), 1u);
  EXPECT_EQ(FDialogs.Calls[0].Text, RangeMessage);
  EXPECT_EQ(preview.rvpp->ZoomPercent(), 300);
  preview.cmbZoom->lineEdit()->clear();
  // "75" begins the "75%" item; it must apply as 75 whether or not it matches one.
  QTest::keyClicks(preview.cmbZoom->lineEdit(), QStringLiteral("75"));
  QTest::keyClick(preview.cmbZoom, Qt::Key_Return);
  EXPECT_EQ(preview.rvpp->ZoomPercent(), 75);
}

TEST_F(PreviewTest, TheFittingItemsSelectPageWidthAndFullPage) {
  TPreviewForm& preview = Open(2);
  // Set to 150 first, so the change to page-width fitting is seen.
  preview.rvpp->SetZoomPercent(150);
  preview.cmbZoom->setEditText(QStringLiteral("عرض صفحه"));
  // The exit handler runs as when focus leaves the box, applying the chosen item without Return.
  preview.cmbZoomExit();
  EXPECT_EQ(preview.rvpp->ZoomMode(), TRVZoomMode::PageWidth);
  // The box then shows the percent the fitting computed, not the item's name.
  EXPECT_EQ(preview.cmbZoom->Text(), Utf8ToWide(std::to_string(preview.rvpp->ZoomPercent())) + u"%")
      << "the box shows the zoom the fitting gave";
  TypeZoom(preview, QStringLiteral("تمام صفحه"));
  EXPECT_EQ(preview.rvpp->ZoomMode(), TRVZoomMode::FullPage);
  EXPECT_TRUE(FDialogs.Calls.empty());
}

TEST_F(PreviewTest, PrintingAllPagesARangeOrTheSelection) {
  TPreviewForm& preview = Open(160);
  // The printing component's count decides the page range offered to the print dialog.
  const int32_t count = preview.RVPrint.PagesCount();
  ASSERT_GE(count, 3);
  int32_t from = 0, to = 0;
  // This callback only reads the range the dialog was given; the default range prints every page.
  const std::string all = PrintTo(preview, "all.pdf", [&](QPrinter& printer) {
    from = printer.fromPage();
    to = printer.toPage();
  });
  EXPECT_EQ(from, 1) << "the dialog offers the pages of the text";
  EXPECT_EQ(to, count);
  // Every page of the text reaches the PDF.
  EXPECT_EQ(PdfPageCount(all), count);
  EXPECT_EQ(preview.RVPrint.Printer().docName(), QStringLiteral("Test"));

  // Pages 2 to 3 inclusive give two pages in the PDF.
  const std::string range = PrintTo(preview, "range.pdf", [](QPrinter& printer) {
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(2, 3);
  });
  EXPECT_EQ(PdfPageCount(range), 2);

  const std::string selection =
      PrintTo(preview, "selection.pdf", [](QPrinter& printer) { printer.setPrintRange(QPrinter::Selection); });
  EXPECT_FALSE(std::ifstream(selection).good()) << "a selection prints nothing";

  // No answer callback and a refusing dialog; the output file is set on the printer directly, so
  // printing despite the refusal would create it.
  FDialogs.Calls.clear();
  FDialogs.PrintAnswer = false;
  FDialogs.PrintChoices = nullptr;
  preview.RVPrint.Printer().setOutputFileName(QString::fromStdString(FFolder.File("cancelled.pdf")));
  preview.RzBitBtn1Click();
  EXPECT_EQ(FDialogs.Calls.size(), 1u);
  EXPECT_FALSE(std::ifstream(FFolder.File("cancelled.pdf")).good());
}

// This button shows the preview modally and returns only after it closes, so the checks run from a
// zero-delay timer that fires inside the modal loop.
TEST_F(PreviewTest, ThePrintButtonShowsThePreviewModallyAndFreesIt) {
  WriteText(1);
  // A QPointer turns null when its object is destroyed, so it tells freed from merely hidden.
  QPointer<TPreviewForm> shown;
  bool found = false;
  QTimer::singleShot(0, &FView, [&] {
    for (QWidget* window : QApplication::topLevelWidgets())
      if (auto* preview = dynamic_cast<TPreviewForm*>(window); preview != nullptr && preview->Modal()) {
        shown = preview;
        found = true;
        EXPECT_EQ(preview->parentWidget(), &FView) << "owned by the text window";
        // Closing ends the modal loop, which lets the button's handler return.
        preview->Close();
      }
  });
  FView.RzBitBtn3Click();
  EXPECT_TRUE(found);
  EXPECT_TRUE(shown.isNull()) << "freed after it closed";
}

}  // namespace text_window_test
