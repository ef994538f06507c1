// Daybook's style sheet: its text and paragraph styles by number, in fonts
// the desktop stands in for.
#include <gtest/gtest.h>

#include <algorithm>

#include "daybook/uMain.h"
#include "platform/ui/FontSubstitutes.h"

namespace style_sheet_test {

// One expected text style; an empty Color means the style must have no colour set.
struct TTextRow {
  const char* Name;
  const char* Font;
  int32_t Size;
  bool Bold;
  std::optional<TRVColor> Color;
  TRVDirection Direction;
  bool Jump;
};

// Styles are matched by their index, not their name, since "Heading" is used twice, at 1 and 12.
TEST(DaybookStyleSheet, FourteenTextStylesByNumber) {
  constexpr auto rtl = TRVDirection::RightToLeft;
  constexpr auto plain = TRVDirection::Default;
  const std::optional<TRVColor> none;
  const TTextRow rows[] = {
      {"Normal text", "IRLotus", 13, true, none, rtl, false},
      {"Heading", "IRANSans", 0, true, TRVColor(clBlue), rtl, false},
      {"Normal2", "IRANSans", 0, false, TRVColor(clGreen), rtl, false},
      {"Quran", "IRBadr", 16, true, TRVColor(clBlack), plain, false},
      {"Jump 1", "IRANSans", 0, false, TRVColor(clGreen), plain, true},
      {"Jump 2", "IRANSans", 0, false, TRVColor(clBlack), plain, true},
      {"Desc", "IRANSans", 0, false, none, plain, false},
      {"Hadis", "IRBadr", 14, true, TRVColor(clNavy), plain, false},
      {"HadisTrans", "Tahoma", 9, false, TRVColor(clNavy), plain, false},
      {"Normal3", "IRANSans", 0, false, TRVColor(clBlue), rtl, false},
      {"Tahoma Black", "Tahoma", 9, false, none, rtl, true},
      {"Tahoma Red", "Tahoma", 9, false, TRVColor(clRed), plain, true},
      {"Heading", "IRBadr", 18, true, TRVColor(clMaroon), rtl, false},
      {"Font Style", "IRANSans", 0, false, none, plain, false},
  };
  const TRVStyle sheet = DaybookStyleSheet();
  // A style added or removed anywhere shifts every later number, so the count is checked first.
  ASSERT_EQ(sheet.TextStyles.size(), std::size(rows));
  for (size_t number = 0; number < std::size(rows); ++number) {
    const TTextRow& row = rows[number];
    const TRVTextStyle& style = sheet.TextStyles[number];
    SCOPED_TRACE("text style " + std::to_string(number));
    EXPECT_EQ(style.StyleName, row.Name);
    EXPECT_EQ(style.FontName, row.Font);
    EXPECT_EQ(style.Size, row.Size);
    EXPECT_EQ(style.Bold, row.Bold);
    // No text style is expected to be italic or underlined.
    EXPECT_FALSE(style.Italic);
    EXPECT_FALSE(style.Underline);
    EXPECT_EQ(style.Color, row.Color);
    EXPECT_EQ(style.Direction, row.Direction);
    EXPECT_EQ(style.Jump, row.Jump);
  }
}

// Each paragraph style is checked by index for its name, alignment and direction.
TEST(DaybookStyleSheet, ThreeParagraphStylesByNumber) {
  const std::tuple<const char*, TRVAlignment, TRVDirection> rows[] = {
      {"Paragraph Style", TRVAlignment::Right, TRVDirection::RightToLeft},
      {"Centered", TRVAlignment::Center, TRVDirection::Default},
      {"Left Style", TRVAlignment::Default, TRVDirection::RightToLeft},
  };
  const TRVStyle sheet = DaybookStyleSheet();
  ASSERT_EQ(sheet.ParaStyles.size(), std::size(rows));
  for (size_t number = 0; number < std::size(rows); ++number) {
    const auto& [name, alignment, direction] = rows[number];
    EXPECT_EQ(sheet.ParaStyles[number].StyleName, name) << number;
    EXPECT_EQ(sheet.ParaStyles[number].Alignment, alignment) << number;
    EXPECT_EQ(sheet.ParaStyles[number].Direction, direction) << number;
  }
}

// Every font named by a text style must be the Family of some entry in FontSubstitutes, so the
// desktop has a font to show in its place.
TEST(DaybookStyleSheet, EveryFontHasADesktopStandIn) {
  const std::vector<TFontSubstitute>& substitutes = FontSubstitutes();
  for (const TRVTextStyle& style : DaybookStyleSheet().TextStyles)
    EXPECT_TRUE(std::any_of(substitutes.begin(), substitutes.end(),
                            [&](const TFontSubstitute& entry) { return style.FontName == entry.Family; }))
        << style.FontName;
}

}  // namespace style_sheet_test
