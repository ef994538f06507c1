#include "platform/ui/RichRTF.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <random>

#include "tests/platform/ui/RichTestSupport.h"
#include "tests/platform/ui/UiTestApplication.h"

namespace {

// Encodes the image in the given format and returns its bytes as lowercase hex pairs, the form a
// \pict body takes.
std::string PictureHex(const QImage& picture, const char* format = "PNG") {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, format);
  return bytes.toHex().toStdString();
}

class RichRTF : public ::testing::Test {
 protected:
  void SetUp() override { UiTestApplication(); }
};

TEST_F(RichRTF, SavedRecipeLoadsToTheSameItemsAndStyles) {
  TRVStyle sheet = RecipeStyleSheet();
  TRichContent content;
  AddRecipe(content);
  std::string rtf = SaveRTFText(content, sheet);

  TRVStyle loadedSheet = RecipeStyleSheet();
  TRichContent loaded = LoadRTFText(rtf, loadedSheet);
  // Comparing dumps checks kinds, paragraph starts, style numbers, tags and texts in one step.
  EXPECT_EQ(loaded.Dump(), content.Dump());
  // Every style in the saved file already exists in the recipe sheet, so loading finds each one
  // rather than appending it.
  EXPECT_EQ(loadedSheet.TextStyles.size(), sheet.TextStyles.size()) << "no style was added";
  EXPECT_EQ(loadedSheet.ParaStyles.size(), sheet.ParaStyles.size());
  // Item 7 is the recipe's picture, the + picture line of the dump.
  const TRVItem& picture = loaded.Items()[7];
  ASSERT_EQ(picture.Kind, TRVItemKind::Picture);
  // The loaded image may use another pixel format, so it is converted before comparing.
  EXPECT_EQ(picture.Picture.convertToFormat(QImage::Format_ARGB32), RecipePicture());

  // Into an empty sheet the styles come back with their formats.
  TRVStyle emptySheet;
  TRichContent again = LoadRTFText(rtf, emptySheet);
  ASSERT_EQ(again.ItemCount(), content.ItemCount());
  for (int32_t i = 0; i < content.ItemCount(); ++i) {
    const TRVItem& original = content.Items()[i];
    if (original.Kind != TRVItemKind::Text) continue;
    // Style numbers differ between the two sheets, so each attribute is read through its own
    // sheet. EffectiveSize resolves a default size however it was spelled.
    const TRVTextStyle& want = sheet.TextStyle(original.TextStyle);
    const TRVTextStyle& got = emptySheet.TextStyle(again.Items()[i].TextStyle);
    EXPECT_EQ(got.StyleName, want.StyleName) << i;
    EXPECT_EQ(got.FontName, want.FontName) << i;
    EXPECT_EQ(emptySheet.EffectiveSize(got), sheet.EffectiveSize(want)) << i;
    EXPECT_EQ(got.Bold, want.Bold) << i;
    EXPECT_EQ(got.Italic, want.Italic) << i;
    EXPECT_EQ(got.Underline, want.Underline) << i;
    EXPECT_EQ(got.Color, want.Color) << i;
    EXPECT_EQ(got.Direction, want.Direction) << i;
    EXPECT_EQ(got.Jump, want.Jump) << i;
  }
}

TEST_F(RichRTF, TextIsWrittenAsUnicodeWithCodePageFallbacks) {
  TRVStyle sheet = RecipeStyleSheet();
  TRichContent content;
  content.AddNLWTag(u"س\u200Ca\u00E9\U0001F600\u06F1{", 0, 0, 0);
  std::string rtf = SaveRTFText(content, sheet);
  EXPECT_NE(rtf.find("\\u1587\\'d3\\u8204\\'9da\\u233\\'e9\\u-10179\\'3f\\u-8704\\'3f\\u1777\\'31\\{"), std::string::npos) << rtf;
  EXPECT_EQ(rtf.find_first_of(std::string("\x80\xFF", 2)), std::string::npos) << "7-bit only";
}

// One reader case: a label for failure messages, the RTF input and the dump it must produce.
struct TCommonCase {
  const char* Name;
  std::string Rtf;
  const char* Dump;
};

TEST_F(RichRTF, CommonRTFReadsRight) {
  // Shared header: a code page for the \' bytes, fonts f0 and f1, and a color table whose entry 1
  // is pure red.
  const std::string header = "{\\rtf1\\ansi\\ansicpg1256\\deff0{\\fonttbl{\\f0\\fnil Tahoma;}{\\f1 Arial;}}"
                             "{\\colortbl;\\red255\\green0\\blue0;}";
  const TCommonCase cases[] = {
      {"code page bytes", header + "\\'d3\\'e1\\'c7\\'e3\\par}", "P0 text s0 tag0 \"سلام\"\n"},
      {"uc2 skips two", header + "\\uc2\\u1587\\'d3\\'d3b\\u1604 xyz\\par}", "P0 text s0 tag0 \"سbلz\"\n"},
      {"a symbol is a skipped character", header + "\\u1587\\~a\\par}", "P0 text s0 tag0 \"سa\"\n"},
      {"table cells and rows", header + "a\\cell b\\cell\\row c\\par}", "P0 text s0 tag0 \"a\tb\t\"\nP0 text s0 tag0 \"c\"\n"},
      {"uc0 skips none", header + "\\uc0\\u1587 a\\par}", "P0 text s0 tag0 \"سa\"\n"},
      {"skip ends with the group", header + "{\\u1587}a\\par}", "P0 text s0 tag0 \"سa\"\n"},
      {"skipped destinations",
       header + "{\\info{\\title T}}{\\*\\unknown hidden{\\b more}}{\\header head}x{\\*\\bkmkstart b}y\\par}",
       "P0 text s0 tag0 \"xy\"\n"},
      {"symbols", header + "a\\~b\\tab c\\emdash\\zwnj\\rtlmark\\par}", "P0 text s0 tag0 \"a\u00A0b\tc\u2014\u200C\u200F\"\n"},
      {"formats start new runs",
       header + "\\pard\\qc a{\\b b}{\\cf1\\f1\\fs40 c}\\par\\pard\\qr d\\line e\\par}",
       "P0 text s0 tag0 \"a\"\n+ text s1 tag0 \"b\"\n+ text s2 tag0 \"c\"\n"
       "P1 text s0 tag0 \"d\"\nP1 text s0 tag0 \"e\"\n"},
      {"hyperlink fields", header + "{\\field{\\*\\fldinst{HYPERLINK \"http://x\"}}{\\fldrslt{\\ul go}}}"
                               "{\\field{\\*\\fldinst{HYPERLINK \\\\l \"42\"}}{\\fldrslt here}}\\par}",
       "P0 text s0 tag0 \"go\"\n+ text s1 tag42 \"here\"\n"},
      {"empty paragraphs and a ruled one", header + "\\par\\pard\\brdrb\\brdrs \\par a}",
       "P0 text s0 tag0 \"\"\nP0 break\nP0 text s0 tag0 \"a\"\n"},
      {"unknown picture formats are left out", header + "{\\pict\\wmetafile8 0102}a\\par}", "P0 text s0 tag0 \"a\"\n"},
  };
  // Each case gets a fresh empty sheet, so the style numbers in its dump count only the styles
  // that case added.
  for (const TCommonCase& test : cases) {
    TRVStyle sheet;
    TRichContent content;
    ASSERT_NO_THROW(content = LoadRTFText(test.Rtf, sheet)) << test.Name;
    EXPECT_EQ(content.Dump(), test.Dump) << test.Name;
  }
}

TEST_F(RichRTF, CommonFormatsBecomeStyles) {
  std::string rtf =
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Tahoma;}{\\f1 B Nazanin;}}{\\colortbl;\\red0\\green0\\blue128;}"
      "\\pard\\rtlpar\\qj\\f1\\fs26\\b\\i\\ul\\cf1\\rtlch x\\par}";
  TRVStyle sheet;
  TRichContent content = LoadRTFText(rtf, sheet);
  ASSERT_EQ(content.ItemCount(), 1);
  const TRVTextStyle& text = sheet.TextStyle(content.Items()[0].TextStyle);
  EXPECT_EQ(text.FontName, "B Nazanin");
  EXPECT_EQ(text.Size, 13);
  EXPECT_TRUE(text.Bold && text.Italic && text.Underline);
  EXPECT_EQ(text.Color, std::optional<TRVColor>(0x800000));
  EXPECT_EQ(text.Direction, TRVDirection::RightToLeft);
  const TRVParaStyle& para = sheet.ParaStyle(content.Items()[0].ParaStyle);
  EXPECT_EQ(para.Alignment, TRVAlignment::Justify);
  EXPECT_EQ(para.Direction, TRVDirection::RightToLeft);
}

TEST_F(RichRTF, StyleSheetNamesTellLookalikeStylesApart) {
  // The stylesheet names paragraph style \s3 and the character styles \cs10 and \cs11, and those
  // names decide which sheet entry each run maps to.
  std::string rtf =
      "{\\rtf1{\\stylesheet{\\ql Normal;}{\\s3\\qc Centered;}{\\*\\cs10\\additive Desc;}"
      "{\\*\\cs11\\additive Font Style;}}"
      "\\pard\\plain{\\cs11 x}\\par\\pard\\plain\\s3\\qc{\\cs10 y}\\par}";
  TRVStyle sheet;
  TRichContent content = LoadRTFText(rtf, sheet);
  ASSERT_EQ(content.ItemCount(), 2);
  EXPECT_EQ(sheet.TextStyle(content.Items()[0].TextStyle).StyleName, "Font Style");
  EXPECT_EQ(sheet.TextStyle(content.Items()[1].TextStyle).StyleName, "Desc");
  EXPECT_EQ(sheet.ParaStyle(content.Items()[0].ParaStyle).StyleName, "Normal");
  EXPECT_EQ(sheet.ParaStyle(content.Items()[1].ParaStyle).StyleName, "Centered");
}

TEST_F(RichRTF, APictureThatIsNoneIsLeftOutOfTheFile) {
  TRVStyle sheet = RecipeStyleSheet();
  TRichContent content;
  content.AddNLWTag(u"a", 0, 0, 0);
  // A null QImage has nothing to write, so no \pict may appear in the output.
  content.AddPictureEx("Name", QImage(), 1, TRVVAlign::Middle);
  std::string rtf = SaveRTFText(content, sheet);
  EXPECT_EQ(rtf.find("\\pict"), std::string::npos);
  // Its paragraph stays, as an empty line.
  TRichContent loaded = LoadRTFText(rtf, sheet);
  ASSERT_EQ(loaded.ItemCount(), 2);
  EXPECT_EQ(loaded.Items()[1].Kind, TRVItemKind::Text);
  EXPECT_EQ(loaded.Items()[1].Text, u"");
  EXPECT_TRUE(loaded.Items()[1].StartsParagraph);
  // The paragraph style 1 given with the picture survives on the empty paragraph that takes its
  // place.
  EXPECT_EQ(loaded.Items()[1].ParaStyle, 1);
}

TEST_F(RichRTF, PicturesAsHexOrBinaryData) {
  QImage picture = RecipePicture();
  std::string hex = PictureHex(picture);
  QByteArray png = QByteArray::fromHex(QByteArray::fromStdString(hex));
  // \binN is followed by one space delimiter and then exactly N raw bytes, which may include
  // braces and backslashes.
  std::string binary = "{\\rtf1{\\pict\\pngblip\\bin" + std::to_string(png.size()) + " " + png.toStdString() + "}}";
  // The hex run is broken by a newline that the reader must skip. The \nonshppict alternative must
  // be ignored, so only one item results.
  std::string hexed = "{\\rtf1{\\*\\shppict{\\pict\\pngblip\\picw24 " + hex.substr(0, 10) + "\n" + hex.substr(10) +
                      "}}{\\*\\nonshppict{\\pict\\wmetafile8 00}}}";
  for (const std::string& rtf : {binary, hexed}) {
    TRVStyle sheet;
    TRichContent content = LoadRTFText(rtf, sheet);
    ASSERT_EQ(content.ItemCount(), 1);
    EXPECT_EQ(content.Items()[0].Picture.convertToFormat(QImage::Format_ARGB32), picture);
    // A picture with no alignment in the file sits on the baseline.
    EXPECT_EQ(content.Items()[0].VAlign, TRVVAlign::Baseline);
  }
  TRVStyle sheet;
  TRichContent jpeg = LoadRTFText("{\\rtf1{\\pict\\jpegblip " + PictureHex(picture, "JPEG") + "}}", sheet);
  ASSERT_EQ(jpeg.ItemCount(), 1);
  // JPEG loses detail, so only the size is compared.
  EXPECT_EQ(jpeg.Items()[0].Picture.size(), picture.size());
}

TEST_F(RichRTF, DamagedInputRaisesAndLeavesTheSheetAlone) {
  std::string deep = "{\\rtf1 ";
  // kRTFMaxGroupDepth + 5 opening braces go past the depth limit. The closed variant shows that
  // the depth, not the imbalance, is what fails.
  for (int32_t i = 0; i < kRTFMaxGroupDepth + 5; ++i) deep += "{";
  std::string tooDeepButClosed = deep;
  for (int32_t i = 0; i < kRTFMaxGroupDepth + 5; ++i) tooDeepButClosed += "}";
  tooDeepButClosed += "}";
  std::string manyFormats = "{\\rtf1 ";
  // Each group asks for a new size (\fs2, \fs4 and so on), so each would add a text style, and
  // kRTFMaxAddedStyles + 10 of them pass the limit.
  for (int32_t size = 1; size <= kRTFMaxAddedStyles + 10; ++size) manyFormats += "{\\fs" + std::to_string(2 * size) + " a}";
  manyFormats += "}";
  // The first 60 hex digits are 30 bytes of the PNG, too few to decode.
  std::string badPng = "{\\rtf1{\\pict\\pngblip " + PictureHex(RecipePicture()).substr(0, 60) + "}}";
  const std::pair<const char*, std::string> cases[] = {
      {"not RTF", "hello"},
      {"empty", ""},
      {"unclosed", "{\\rtf1 {\\b a}"},
      {"too deep", tooDeepButClosed},
      {"bin past the end", "{\\rtf1{\\pict\\pngblip\\bin99 abc}}"},
      {"bin negative", "{\\rtf1 \\bin-5 abc}"},
      {"bad hex byte", "{\\rtf1 \\'zz}"},
      {"hex byte cut", "{\\rtf1 \\'a"},
      {"damaged picture", badPng},
      {"empty picture", "{\\rtf1{\\pict\\jpegblip}}"},
      {"long word", "{\\rtf1 \\" + std::string(100, 'a') + "}"},
      {"long number", "{\\rtf1 \\fs123456789012345}"},
      {"ends in a control", "{\\rtf1 \\"},
      {"too many formats", manyFormats},
  };
  TQuietQtMessages quiet;
  for (const auto& [name, rtf] : cases) {
    TRVStyle sheet = RecipeStyleSheet();
    EXPECT_THROW(LoadRTFText(rtf, sheet), ERTFError) << name;
    // A refused file must not leave behind styles it added before it failed.
    EXPECT_EQ(sheet.TextStyles.size(), RecipeStyleSheet().TextStyles.size()) << name;
  }
}

TEST_F(RichRTF, MutatedFilesLoadOrRaise) {
  TRVStyle sheet = RecipeStyleSheet();
  TRichContent content;
  AddRecipe(content);
  const std::string rtf = SaveRTFText(content, sheet);
  TQuietQtMessages quiet;
  // A fixed seed makes every run try the same 500 mutations, so a failure repeats.
  std::mt19937 random(20261212);
  // Mostly RTF syntax characters plus two high bytes. Subtracting 1 from sizeof drops the string's
  // terminating zero.
  const char kAlphabet[] = "{}\\'0123456789abcdefu-; \n\x9d\xff";
  int32_t loaded = 0;
  for (int32_t round = 0; round < 500; ++round) {
    std::string mutated = rtf;
    int32_t edits = 1 + static_cast<int32_t>(random() % 4);
    // Editing stops once a cut has emptied the text, since taking % size would then divide by
    // zero.
    for (int32_t e = 0; e < edits && !mutated.empty(); ++e) {
      size_t at = random() % mutated.size();
      char ch = kAlphabet[random() % (sizeof(kAlphabet) - 1)];
      // Five edits: replace a character, insert one, erase 1 to 8 characters, cut the text at the
      // position, or paste a copy of 0 to 63 characters from elsewhere.
      switch (random() % 5) {
        case 0: mutated[at] = ch; break;
        case 1: mutated.insert(mutated.begin() + static_cast<std::ptrdiff_t>(at), ch); break;
        case 2: mutated.erase(at, 1 + random() % 8); break;
        case 3: mutated.resize(at); break;
        case 4: mutated.insert(at, mutated.substr(random() % mutated.size(), random() % 64)); break;
      }
    }
    TRVStyle target = RecipeStyleSheet();
    try {
      // Any exception other than ERTFError escapes the catch and fails the test.
      TRichContent result = LoadRTFText(mutated, target);
      ++loaded;
    } catch (const ERTFError&) {
    }
  }
  // Most single slips in text still load: the reader is not merely
  // refusing everything.
  EXPECT_GT(loaded, 100);
}

}  // namespace

namespace {

TEST_F(RichRTF, AStyleSetWithNoTextAfterItInTheOuterGroupGivesAnEmptyItem) {
  // The empty item used to take its paragraph from the group left after
  // the outer one closed: there was none.
  for (const char* rtf : {"{\\rtf1\\cs5}", "{\\rtf1\\qc\\cs5}", "{\\rtf1 a\\par\\cs5}"}) {
    TRVStyle sheet = RecipeStyleSheet();
    const TRichContent content = LoadRTFText(rtf, sheet);
    ASSERT_GT(content.ItemCount(), 0) << rtf;
    EXPECT_EQ(content.Items().back().Text, u"") << rtf;
    EXPECT_EQ(content.Items().back().Kind, TRVItemKind::Text) << rtf;
  }
}

TEST_F(RichRTF, EveryNumberIsBoundToWhatItsPropertyHolds) {
  struct TCase {
    const char* Rtf;
    int32_t Size;
    std::u16string Text;
  };
  // Font sizes are clamped to the range 1 to MaxFontSize, even for numbers too long for 32 bits,
  // and \fs0 gives 1. Where the sheet keeps its default size, Size stays DefaultFontSize.
  const TCase cases[] = {
      {"{\\rtf1\\fs9999999999 x}", TRVStyle::MaxFontSize, u"x"},
      {"{\\rtf1\\fs2147483647 x}", TRVStyle::MaxFontSize, u"x"},
      {"{\\rtf1\\fs-9999999999 x}", 1, u"x"},
      {"{\\rtf1\\fs3277 x}", TRVStyle::MaxFontSize, u"x"},
      {"{\\rtf1\\fs3276 x}", TRVStyle::MaxFontSize, u"x"},
      {"{\\rtf1\\fs0 x}", 1, u"x"},
      // A \u number past a UTF-16 unit, either way, is no character.
      {"{\\rtf1\\u70000?}", TRVStyle::DefaultFontSize, u"\uFFFD"},
      {"{\\rtf1\\u-9999999999?}", TRVStyle::DefaultFontSize, u"\uFFFD"},
      {"{\\rtf1\\u-1740?}", TRVStyle::DefaultFontSize, std::u16string(1, char16_t(-1740))},
      {"{\\rtf1\\u65535?}", TRVStyle::DefaultFontSize, u"\uFFFF"},
  };
  for (const TCase& test : cases) {
    TRVStyle sheet;
    // One plain text style and one plain paragraph style give the loaded items a style 0 to use.
    sheet.TextStyles.push_back(TRVTextStyle{});
    sheet.ParaStyles.push_back(TRVParaStyle{});
    const TRichContent content = LoadRTFText(test.Rtf, sheet);
    ASSERT_EQ(content.ItemCount(), 1) << test.Rtf;
    EXPECT_EQ(content.Items()[0].Text, test.Text) << test.Rtf;
    if (test.Size != TRVStyle::DefaultFontSize) {
      EXPECT_EQ(sheet.EffectiveSize(sheet.TextStyle(content.Items()[0].TextStyle)), test.Size) << test.Rtf;
    }
  }
}

TEST_F(RichRTF, ASizeBeyondTheLargestIsWrittenAndReadAsTheLargest) {
  // MaxFontSize and three larger sizes, up to INT32_MAX, where doubling to half-points would not
  // fit in 32 bits, must all be written as twice the largest size.
  for (const int32_t size : {TRVStyle::MaxFontSize, TRVStyle::MaxFontSize + 1, 1 << 30, INT32_MAX}) {
    TRVStyle sheet;
    sheet.ParaStyles.push_back(TRVParaStyle{});
    sheet.TextStyles.push_back(MakeTextStyle("Big", "Tahoma", size, false, std::nullopt, TRVDirection::Default, false));
    TRichContent content;
    content.AddNLWTag(u"x", 0, 0, 0);
    const std::string rtf = SaveRTFText(content, sheet);
    // The writer gives sizes in half-points, so the largest appears as \fs with twice its value,
    // followed by the next control word.
    EXPECT_NE(rtf.find("\\fs" + std::to_string(2 * TRVStyle::MaxFontSize) + "\\"), std::string::npos) << size;
    TRVStyle read;
    const TRichContent back = LoadRTFText(rtf, read);
    ASSERT_EQ(back.ItemCount(), 1) << size;
    EXPECT_EQ(read.EffectiveSize(read.TextStyle(back.Items()[0].TextStyle)), TRVStyle::MaxFontSize) << size;
  }
}

}  // namespace
