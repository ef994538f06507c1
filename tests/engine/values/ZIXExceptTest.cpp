/*
 * Checks how EZIXException builds its text and how Check turns engine codes into EZIXEngineError.
 * A bare message is followed by the native code padded with zeros to five digits. A pattern with
 * arguments is formatted, and its code is padded with blanks to the same width. Arguments that do
 * not fit the pattern leave it unformatted, with a note appended. Check raises nothing for zero;
 * for other codes the error's text is set by the code.
 */
#include "engine/values/ZIXExcept.h"

#include <gtest/gtest.h>

TEST(EZIXException, MessageFormPadsCodeWithZeros) {
  EZIXException error(30016, "Value is Null");
  EXPECT_EQ(error.NativeError, 30016);
  EXPECT_STREQ(error.what(), "Value is Null - Native error: 30016");
  // 2011 has four digits, so the plain form shows it as 02011 to fill five.
  EXPECT_STREQ(EZIXException(2011, "x").what(), "x - Native error: 02011");
}

TEST(EZIXException, FormatFormPadsCodeWithBlanks) {
  EZIXException error(2011, "Unexpected '%s'", {"FROM"});
  // The same width filled with a blank gives two spaces after the colon.
  EXPECT_STREQ(error.what(), "Unexpected 'FROM' - Native error:  2011");
  EXPECT_STREQ(EZIXException(30100, "%d rows", {42}).what(), "42 rows - Native error: 30100");
}

TEST(EZIXException, BadArgumentsKeepThePatternAndTheCode) {
  EZIXException tooFew(30128, "Cannot cast from '%s' to '%s'", {"INTEGER"});
  EXPECT_STREQ(tooFew.what(),
               "Cannot cast from '%s' to '%s' Arguments are invalid! - Native error: 30128");
  EZIXException wrongKind(30128, "%d", {"text"});
  EXPECT_STREQ(wrongKind.what(), "%d Arguments are invalid! - Native error: 30128");
}

TEST(EZIXException, UserTextIsNeverReadAsAPattern) {
  EZIXException error(30050, "Unknown DataType: '%s'", {"%s%n%d"});
  EXPECT_STREQ(error.what(), "Unknown DataType: '%s%n%d' - Native error: 30050");
}

TEST(Check, ZeroRaisesNothing) { EXPECT_NO_THROW(Check(0, "")); }

TEST(Check, EngineCodesCarryTheirFixedTexts) {
  struct Case {
    int32_t code;
    std::string given;
    std::string text;
  };
  // Only -8 takes the given text; -13 ignores it, and -99, with no fixed text, ends with an empty
  // one.
  const Case cases[] = {
      {-1, "", "Error adding record"},
      {-4, "", "Error updating record - record was modified by other process"},
      {-8, "CHECK (A > 0)", "CHECK (A > 0)"},
      {-12, "", "Record is locked"},
      {-13, "ignored", "Table is locked"},
      {-99, "ignored", ""},
  };
  for (const Case& c : cases) {
    try {
      Check(c.code, c.given);
      FAIL() << "no exception for " << c.code;
    } catch (const EZIXEngineError& error) {
      EXPECT_EQ(error.ErrorCode(), c.code);
      EXPECT_EQ(error.ErrorMessage(), c.text);
      // For -99 the empty text still leaves the separating blank at the end of Message.
      EXPECT_EQ(error.Message(), "Zixoline Engine Error # " + std::to_string(c.code) + " " + c.text);
    }
  }
}

TEST(Check, EngineErrorIsADatabaseError) {
  EXPECT_THROW(Check(-3), EDatabaseError);
}
