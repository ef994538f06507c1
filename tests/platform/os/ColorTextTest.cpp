/*
 * Checks the conversion between colour values and their text. Every entry of the name table must
 * be unique and convert both ways. The accepted text forms (names in any case, "$" hex, "0x" hex
 * and signed decimal) must read to the expected value and write back in the canonical form. Any
 * other text must raise EConvertError.
 */
#include "platform/os/ColorText.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/os/Exceptions.h"

namespace {

TEST(ColorText, EveryNamedColourRoundTripsAndNamesAreUnique) {
  std::set<TColor> colors;
  std::set<std::string> names;
  for (const TColorName& entry : ColorNames()) {
    EXPECT_TRUE(colors.insert(entry.Color).second) << entry.Name;
    EXPECT_TRUE(names.insert(entry.Name).second) << entry.Name;
    EXPECT_EQ(ColorToString(entry.Color), entry.Name);
    EXPECT_EQ(StringToColor(std::string_view(entry.Name)), entry.Color) << entry.Name;
  }
  EXPECT_GE(ColorNames().size(), 20u);
}

TEST(ColorText, TextForms) {
  struct Case {
    const char* Text;
    TColor Color;
    const char* Written;
  };
  // A value that has a name is written by that name, and any other value is written as "$"
  // followed by eight upper-case hex digits. clSystemColor is written as "clScrollBar", the name
  // that shares its value.
  const Case cases[] = {
      {"$00366C00", 0x00366C00, "$00366C00"},
      {"$00800000", clNavy, "clNavy"},
      {"$000000FF", clRed, "clRed"},
      {"clnavy", clNavy, "clNavy"},
      {"CLBTNFACE", clBtnFace, "clBtnFace"},
      {"8388608", clNavy, "clNavy"},
      {"3566592", 0x00366C00, "$00366C00"},
      {"0", clBlack, "clBlack"},
      {"-16777201", clBtnFace, "clBtnFace"},
      {"$FF000000", clSystemColor, "clScrollBar"},
      {"$00abcdef", 0x00ABCDEF, "$00ABCDEF"},
      {"0x10", 0x10, "$00000010"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(StringToColor(std::string_view(c.Text)), c.Color);
    EXPECT_EQ(ColorToString(c.Color), c.Written);
    EXPECT_EQ(StringToColor(ColorToString(c.Color)), c.Color);
  }
  EXPECT_EQ(StringToColor(std::u16string_view(u"clTeal")), clTeal);
}

TEST(ColorText, OtherTextIsAConversionError) {
  // The rejected forms include a name without its "cl" prefix, a bare "$", nine hex digits,
  // trailing letters after a number and a "#" prefix.
  for (const char* text : {"", " ", "navy", "clNavyBlue", "$", "$1000000000", "12abc", "99999999999", "#FF0000"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(StringToColor(std::string_view(text)), EConvertError);
  }
}

}  // namespace
