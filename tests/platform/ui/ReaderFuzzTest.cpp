// The RTF reader under the seeded mutating fuzzer (tests/support/
// ReaderFuzz.h): every input is read or refused with ERTFError, and what
// was read is written and read back without an error.
#include <gtest/gtest.h>

#include "platform/ui/RichRTF.h"
#include "tests/platform/ui/RichTestSupport.h"
#include "tests/platform/ui/UiTestApplication.h"
#include "tests/support/ReaderFuzz.h"

namespace {

// Control words and symbols of RTF, with and without their numbers.
const std::vector<std::string> RtfTokens = {
    "{", "}", "\\", "\\par ", "\\pard", "\\plain", "\\cs", "\\s", "\\fs", "\\f", "\\cf", "\\u", "\\uc",
    "\\'", "\\'ed", "\\bin", "\\pict", "\\pngblip", "\\jpegblip", "{\\*", "\\stylesheet", "{\\fonttbl",
    "{\\colortbl;", "\\red", "\\field{\\*\\fldinst{HYPERLINK \\\\l \"", "{\\fldrslt ", "\\picprop", "{\\sp{\\sn ",
    "{\\sv ", "\\brdrb", "\\qc", "\\rtlpar", "\\rtlch", "-", " ", "\\~", "\\*", "\r\n", std::string("\0", 1)};

}  // namespace

TEST(ReaderFuzz, Rtf) {
  UiTestApplication();
  TQuietQtMessages quiet;
  const reader_fuzz::TMutator mutator(reader_fuzz::ReadCorpus("fuzz/rtf"), RtfTokens);
  reader_fuzz::Run("RTF", mutator, 4000, 1000, [](const std::string& input) {
    TRVStyle sheet = RecipeStyleSheet();
    TRichContent content;
    try {
      content = LoadRTFText(input, sheet);
    } catch (const ERTFError&) {
      return true;
    }
    TRVStyle again = sheet;
    try {
      LoadRTFText(SaveRTFText(content, sheet), again);
    } catch (const ERTFError&) {
      return false;
    }
    return true;
  });
}
