/*
 * Checks the item list a rich content builds and the lookups of a style sheet. Dump writes one
 * line per item. An item that starts a paragraph begins with P and a number, and one that
 * continues the paragraph before begins with +. Then come the item's kind, text style, tag and
 * quoted text, or for a picture its name, size and vertical alignment. The recipe from the test
 * support must dump to kRecipeDump exactly, empty texts and the break included.
 */
#include "platform/ui/RichContent.h"

#include <gtest/gtest.h>

#include "tests/platform/ui/RichTestSupport.h"

namespace {

const char* const kRecipeDump =
    "P0 text s0 tag0 \"سلام دنیا\"\n"
    "+ text s1 tag0 \" می\u200Cخواهم\"\n"
    "P1 text s2 tag0 \"بِسْمِ اللَّهِ الرَّحْمَٰنِ\"\n"
    "P0 text s3 tag7 \"پیوند\"\n"
    "+ text s4 tag12 \"دیگری\"\n"
    "P1 text s5 tag0 \"\"\n"
    "P2 text s5 tag0 \"Red {braces} and \\ back\tslash\"\n"
    "+ picture \"Name\" 24x16 valign4\n"
    "P0 break\n"
    "P0 text s6 tag0 \"یک\"\n"
    "P1 text s6 tag0 \"دو\"\n"
    "P1 text s6 tag0 \"\"\n"
    "P1 text s6 tag0 \"سه\"\n"
    "+ text s7 tag0 \"\"\n"
    "+ text s7 tag0 \"ادامه\"\n"
    "+ text s7 tag0 \"ادامه\"\n"
    "P2 text s6 tag0 \"\U0001F600 \u06F1\u06F2 \u200F\u200E\"\n"
    "P0 text s8 tag0 \"حدیث\"\n"
    "P1 text s9 tag0 \"عنوان\"\n"
    "P1 text s10 tag0 \"\"\n"
    "P1 text s11 tag0 \"قرآن\"\n"
    "+ text s10 tag3 \"link\"\n";

TEST(RichContent, RecipeDumpsToItsItemList) {
  TRichContent content;
  AddRecipe(content);
  EXPECT_EQ(content.Dump(), kRecipeDump);
}

TEST(RichContent, ContinuingWithNothingToContinueStartsParagraphZero) {
  TRichContent content;
  // The -1 asks to continue a paragraph. With no item before it, the text starts one numbered 0
  // instead, and so does text right after a break.
  content.AddNLWTag(u"a", 1, -1, 0);
  content.AddBreak();
  // The \r splits the text into two items, and the second starts its own paragraph.
  content.AddTextNL(u"b\rc", 2, -1, 1);
  content.AddPictureEx("p", QImage(2, 3, QImage::Format_RGB32), -1, TRVVAlign::Top);
  EXPECT_EQ(content.Dump(),
            "P0 text s1 tag0 \"a\"\n"
            "P0 break\n"
            "P0 text s2 tag0 \"b\"\n"
            "P1 text s2 tag0 \"c\"\n"
            "+ picture \"p\" 2x3 valign1\n");
  content.Clear();
  EXPECT_EQ(content.ItemCount(), 0);
}

TEST(RichStyle, OutOfRangeNumbersFallBackAndLookupsAppendOnlyWhenNew) {
  TRVStyle sheet = RecipeStyleSheet();
  // Numbers outside the sheet, high or negative, fall back to the style named Normal text. An
  // empty sheet still returns a style, with an empty font name.
  EXPECT_EQ(sheet.TextStyle(99).StyleName, "Normal text");
  EXPECT_EQ(sheet.TextStyle(-1).StyleName, "Normal text");
  EXPECT_EQ(sheet.ParaStyle(7).StyleName, "Paragraph Style");
  TRVStyle empty;
  EXPECT_EQ(empty.TextStyle(0).FontName, "");

  // "Desc" and "Font Style" look alike: the name decides, or the first.
  TRVTextStyle fontStyle = sheet.TextStyles[7];
  // When names are compared, style 7 finds itself. When they are ignored, the first lookalike, 6,
  // wins.
  EXPECT_EQ(sheet.FindOrAddTextStyle(fontStyle, true), 7);
  EXPECT_EQ(sheet.FindOrAddTextStyle(fontStyle, false), 6);
  TRVTextStyle sized = fontStyle;
  sized.Size = TRVStyle::DefaultFontSize;  // the default size spelled out
  // Writing out the default size still matches 6. Size 30 matches nothing, so it is appended at
  // index count and the sheet grows by one.
  EXPECT_EQ(sheet.FindOrAddTextStyle(sized, false), 6);
  sized.Size = 30;
  const auto count = static_cast<int32_t>(sheet.TextStyles.size());
  EXPECT_EQ(sheet.FindOrAddTextStyle(sized, false), count);
  EXPECT_EQ(static_cast<int32_t>(sheet.TextStyles.size()), count + 1);
  // The same rule holds for paragraph styles: whether the name is compared changes which index
  // comes back.
  EXPECT_EQ(sheet.FindOrAddParaStyle({"x", TRVAlignment::Center, TRVDirection::Default}, false), 1);
  EXPECT_EQ(sheet.FindOrAddParaStyle({"x", TRVAlignment::Center, TRVDirection::Default}, true), 3);
}

}  // namespace
