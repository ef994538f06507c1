#include "platform/ui/RichView.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <filesystem>

#include "platform/os/Text.h"
#include "platform/ui/RichRTF.h"
#include "tests/platform/ui/RichTestSupport.h"
#include "tests/platform/ui/UiTestApplication.h"
#include "tests/support/LineInk.h"

namespace {

class RichView : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTestApplication();
    FView = std::make_unique<TRichView>(FSheet);
    FView->resize(400, 300);
  }

  // The first fragment of the shown document that holds the text.
  QTextFragment FragmentOf(const QString& text) const {
    for (QTextBlock block = FView->document()->begin(); block.isValid(); block = block.next())
      for (auto it = block.begin(); !it.atEnd(); ++it)
        if (it.fragment().text().contains(text)) return it.fragment();
    return QTextFragment();
  }

  TRVStyle FSheet = RecipeStyleSheet();
  std::unique_ptr<TRichView> FView;
};

TEST_F(RichView, FormatLaysOutParagraphsStylesAndPictures) {
  AddRecipe(FView->Content());
  FView->AddNLWTag(u"tail", 1, 1, 0);
  FView->Format();
  QTextDocument* document = FView->document();
  // One block a paragraph: the recipe's fifteen and the tail.
  EXPECT_EQ(document->blockCount(), 16);
  QTextBlock first = document->begin();
  EXPECT_EQ(first.text(), QString::fromUtf16(u"سلام دنیا می\u200Cخواهم"));
  EXPECT_TRUE(first.blockFormat().alignment() & Qt::AlignRight);
  EXPECT_EQ(first.blockFormat().layoutDirection(), Qt::RightToLeft);

  QTextCharFormat heading = FragmentOf(QString::fromUtf16(u"خواهم")).charFormat();
  EXPECT_EQ(heading.fontWeight(), QFont::Bold);
  EXPECT_EQ(heading.foreground().color(), QColor(0, 0, 255));
  EXPECT_EQ(heading.fontFamilies().toStringList(), QStringList{"IRANSans"});
  QTextCharFormat red = FragmentOf("Red").charFormat();
  EXPECT_EQ(red.fontPointSize(), 9);
  EXPECT_TRUE(red.fontItalic() && red.fontUnderline());
  EXPECT_EQ(FragmentOf("tail").charFormat().fontPointSize(), TRVStyle::DefaultFontSize);

  QTextFragment picture = FragmentOf(QString(QChar::ObjectReplacementCharacter));
  ASSERT_TRUE(picture.isValid());
  QTextImageFormat image = picture.charFormat().toImageFormat();
  EXPECT_EQ(image.verticalAlignment(), QTextCharFormat::AlignMiddle);
  EXPECT_EQ(image.width(), 24);

  bool ruled = false;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
    ruled |= block.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth);
  EXPECT_TRUE(ruled);
}

TEST_F(RichView, PictureAlignmentsByNumber) {
  const std::pair<int32_t, TRVVAlign> cases[] = {
      {4, TRVVAlign::Middle}, {1, TRVVAlign::Top}, {0, TRVVAlign::Baseline}, {9, TRVVAlign::Baseline},
      {-1, TRVVAlign::Baseline}};
  for (const auto& [number, align] : cases) {
    FView->Clear();
    FView->AddPictureEx("Name", RecipePicture(), 1, number);
    EXPECT_EQ(FView->Content().Items()[0].VAlign, align) << number;
  }
}

TEST_F(RichView, AChangedStyleShowsAfterTheNextFormat) {
  FView->AddNLWTag(u"verse", 0, 1, 0);
  FView->Format();
  EXPECT_EQ(FragmentOf("verse").charFormat().fontPointSize(), 13);
  FSheet.TextStyles[0].Size = 18;
  FSheet.TextStyles[0].Color = 0x800000;
  EXPECT_EQ(FragmentOf("verse").charFormat().fontPointSize(), 13) << "not before Format";
  FView->Format();
  EXPECT_EQ(FragmentOf("verse").charFormat().fontPointSize(), 18);
  EXPECT_EQ(FragmentOf("verse").charFormat().foreground().color(), QColor(0, 0, 0x80));
  FView->Clear();
  FView->Format();
  EXPECT_TRUE(FView->document()->toPlainText().isEmpty());
}

TEST_F(RichView, ClickingALinkGivesItsTag) {
  std::vector<int32_t> jumps;
  FView->OnJump = [&](int32_t tag) { jumps.push_back(tag); };
  FView->SetRightToLeft(false);
  FView->AddNLWTag(u"plain text ", 0, 0, 5);
  FView->AddNLWTag(u"LINKLINK", 3, -1, 7);
  FView->AddNLWTag(u"OTHERLINK", 4, 0, 12);
  FView->Format();
  FView->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(FView.get()));

  auto pointOf = [&](const QString& text) {
    QTextCursor found = FView->document()->find(text);
    QTextCursor middle(FView->document());
    middle.setPosition(found.selectionStart() + 2);
    return FView->cursorRect(middle).center();
  };
  EXPECT_EQ(FView->LinkTagAt(pointOf("LINKLINK")), 7);
  EXPECT_EQ(FView->LinkTagAt(pointOf("plain")), -1) << "a tag on plain text makes no link";
  QTest::mouseClick(FView->viewport(), Qt::LeftButton, {}, pointOf("OTHERLINK"));
  QTest::mouseClick(FView->viewport(), Qt::LeftButton, {}, pointOf("plain"));
  QTest::mouseClick(FView->viewport(), Qt::LeftButton, {}, pointOf("LINKLINK"));
  EXPECT_EQ(jumps, (std::vector<int32_t>{12, 7}));

  // The shown links keep their tags until the next Format.
  FView->Clear();
  FView->AddNLWTag(u"LINKLINK", 3, 0, 99);
  EXPECT_EQ(FView->LinkTagAt(pointOf("LINKLINK")), 7);
}

TEST_F(RichView, ScrollToAndTiledBackground) {
  for (int32_t i = 0; i < 200; ++i) FView->AddNLWTag(u"line", 0, 0, 0);
  FView->Format();
  FView->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(FView.get()));
  QScrollBar* bar = FView->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 100);
  FView->ScrollTo(100);
  EXPECT_EQ(bar->value(), 100);
  FView->ScrollTo(0);
  EXPECT_EQ(bar->value(), 0);

  FView->SetColor(0x00366C00);
  EXPECT_EQ(FView->viewport()->palette().brush(QPalette::Base).color(), QColor(0x00, 0x6C, 0x36));
  QImage tile = RecipePicture();
  FView->SetBackgroundPicture(tile);
  QBrush brush = FView->viewport()->palette().brush(QPalette::Base);
  EXPECT_EQ(brush.style(), Qt::TexturePattern);
  EXPECT_EQ(brush.textureImage().size(), tile.size());
}

// How high over the ink beneath it a pause mark may stand, as a share of
// its font's height: the room between a vowel mark and its letter.
constexpr double MarkGapShare = 0.1;

// Two verses whose pause marks stand high over their words, and a
// translation line between them, as a whole sura shows them; and the same
// verse with a rule under it, as one verse shows.
void AddVersesWithMarks(TRichContent& content, int32_t verse, int32_t number, int32_t translation) {
  const std::u16string verses[] = {u"ثُمَّ سَوَّىٰهُ وَنَفَخَ فِيهِ مِن رُّوحِهِۦۖ وَجَعَلَ لَكُمُ ٱلسَّمۡعَ",
                                   u"وَقَالُوٓاْ أَءِذَا ضَلَلۡنَا فِي ٱلۡأَرۡضِ أَءِنَّا لَفِي خَلۡقٖ جَدِيدِۭۚ بَلۡ هُم"};
  for (const std::u16string& text : verses) {
    content.AddNLWTag(text, verse, 1, 0);
    content.AddNLWTag(u"(9)", number, TRichContent::ContinueParagraph, 0);
    content.AddNLWTag(u"*بدون ترجمه*", translation, 1, 0);
  }
  content.AddNLWTag(verses[1], verse, 1, 0);
  content.AddBreak();
  content.AddNLWTag(u"*بدون ترجمه*", translation, 1, 0);
}

TEST_F(RichView, LinesLeaveRoomForTheMarksOverAndUnderThem) {
  const int32_t verse = int32_t(FSheet.TextStyles.size());
  FSheet.TextStyles.push_back(MakeTextStyle("Verse", "Amiri", 18, true, 0x000000, TRVDirection::Default, false));
  FSheet.TextStyles.push_back(MakeTextStyle("Number", "Amiri", 12, false, 0x0000FF, TRVDirection::Default, false));
  FSheet.TextStyles.push_back(MakeTextStyle("Translation", "Nazli", 13, false, 0x800000, TRVDirection::Default, false));
  // (verse size, view width): one line a verse, and verses wrapped.
  for (const auto& [size, width] : {std::pair{18, 700}, std::pair{40, 700}, std::pair{40, 300}}) {
    SCOPED_TRACE(std::to_string(size) + " at " + std::to_string(width));
    FSheet.TextStyles[size_t(verse)].Size = size;
    FView->Clear();
    AddVersesWithMarks(FView->Content(), verse, verse + 1, verse + 2);
    FView->Format();
    FView->resize(width, 400);
    FView->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FView.get()));
    EXPECT_EQ(line_ink::InkOverlaps(*FView->document()), std::vector<std::string>());
    // Each pause mark sits on its word, not up in the room over the line.
    QFont verseFont(QStringLiteral("Amiri"), size, QFont::Bold);
    const int maxGap = int(QFontMetricsF(verseFont).height() * MarkGapShare);
    EXPECT_EQ(line_ink::FloatingPauseMarks(*FView->document(), maxGap), std::vector<std::string>());
    EXPECT_FALSE(line_ink::PauseMarkGaps(*FView->document()).empty());
    // The printed copy is laid out again for its page; the room holds.
    std::unique_ptr<QTextDocument> printed = FView->BuildDocument();
    printed->setTextWidth(width * 2);
    EXPECT_EQ(line_ink::InkOverlaps(*printed), std::vector<std::string>()) << "printed";
    FView->hide();
  }
}

// The corner picture against the text: clear of every paragraph (its text
// and its rule) wherever the view is scrolled, and drawn where it says.
TEST_F(RichView, TheCornerPictureNeverLiesOverTheText) {
  QPixmap corner(60, 60);
  corner.fill(QColor(200, 30, 30));
  FView->SetCornerPicture(corner);
  FView->resize(400, 300);
  FView->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(FView.get()));
  auto check = [&](const char* where) {
    SCOPED_TRACE(where);
    const QRect picture = FView->CornerPictureRect();
    EXPECT_FALSE(picture.isEmpty());
    const int scroll = FView->verticalScrollBar()->value();
    QAbstractTextDocumentLayout* layout = FView->document()->documentLayout();
    for (QTextBlock block = FView->document()->begin(); block.isValid(); block = block.next()) {
      const QRect text = layout->blockBoundingRect(block).toAlignedRect().translated(0, -scroll);
      EXPECT_FALSE(text.intersects(picture)) << block.blockNumber() << " " << block.text().toStdString();
    }
    const QRect shown = picture.intersected(FView->viewport()->rect());
    if (!shown.isEmpty())
      EXPECT_EQ(FView->viewport()->grab().toImage().pixelColor(shown.center()), QColor(200, 30, 30));
    return picture;
  };
  // Shorter than the view: the picture stands at the foot of the view.
  FView->AddNLWTag(u"پرسش", 0, 0, 0);
  FView->AddBreak();
  FView->AddNLWTag(u"پاسخ", 0, 0, 0);
  FView->Format();
  EXPECT_EQ(check("short").bottom(), FView->viewport()->height() - 1 - 4);
  // Longer: at the text's end, wherever the view is scrolled.
  for (int32_t line = 0; line < 40; ++line) FView->AddNLWTag(u"سطری از پاسخ", 0, 0, 0);
  FView->AddBreak();
  FView->AddNLWTag(u"https://example.org/answers", 3, 0, 1);
  FView->Format();
  QScrollBar* bar = FView->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  for (int value : {0, bar->maximum() / 2, bar->maximum()}) {
    bar->setValue(value);
    check(("scrolled to " + std::to_string(value)).c_str());
  }
  EXPECT_EQ(check("at the end").bottom(), FView->viewport()->height() - 1 - 4);
}

TEST_F(RichView, SaveAndLoadRTFThroughFiles) {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "rich-view-test";
  std::filesystem::create_directories(folder);
  std::string path = (folder / "recipe.rtf").string();
  AddRecipe(FView->Content());
  FView->SaveRTF(path);

  TRichView loaded(FSheet);
  loaded.AddNLWTag(u"old", 0, 0, 0);
  loaded.LoadRTF(path);
  EXPECT_EQ(loaded.Content().Dump(), FView->Content().Dump());

  // A damaged or missing file leaves the content as it was.
  std::string damaged = (folder / "damaged.rtf").string();
  {
    std::string text = "{\\rtf1 {\\b half";
    FILE* file = fopen(damaged.c_str(), "wb");
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
  }
  EXPECT_THROW(loaded.LoadRTF(damaged), ERTFError);
  EXPECT_THROW(loaded.LoadRTF((folder / "missing.rtf").string()), Exception);
  EXPECT_EQ(loaded.Content().Dump(), FView->Content().Dump());
  // A file larger than any real one is refused before it is read (a
  // sparse file: its size costs no disk).
  std::string huge = (folder / "huge.rtf").string();
  std::filesystem::copy_file(path, huge);
  std::filesystem::resize_file(huge, kRTFMaxFileBytes + 1);
  EXPECT_THROW(loaded.LoadRTF(huge), ERTFError);
  EXPECT_EQ(loaded.Content().Dump(), FView->Content().Dump());
  std::filesystem::resize_file(huge, kRTFMaxFileBytes);
  EXPECT_NO_THROW(loaded.LoadRTF(huge));
  std::filesystem::remove_all(folder);
}

}  // namespace
