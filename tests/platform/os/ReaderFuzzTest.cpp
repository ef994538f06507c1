// INI files under the seeded mutating fuzzer (tests/support/ReaderFuzz.h):
// every file is read whole, and a name and value drawn from it are written
// and read back as the reader takes them, or refused with EConvertError.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/os/Exceptions.h"
#include "platform/os/IniFile.h"
#include "platform/os/ScratchFolder.h"
#include "platform/os/Text.h"
#include "tests/support/ReaderFuzz.h"

namespace {

// The sections, and the keys of each, the check reads back.
constexpr size_t NamesReadBack = 8;

// One input in this many is written to as well as read.
constexpr size_t WrittenEvery = 4;

// Pieces of INI files.
const std::vector<std::string> IniTokens = {
    "[", "]", "=", ";", "#", " ", "\t", "\r\n", "\n", "\r", "[Database]", "Password=", "\xEF\xBB\xBF",
    "\xD9\x8A", "\xED", std::string("\0", 1)};

// Printable ASCII of a piece of the input: a name or value the program
// could write, in every code page a file may have.
std::u16string PrintablePiece(const std::string& input, size_t from, size_t length) {
  std::u16string piece;
  for (size_t i = from; i < input.size() && piece.size() < length; ++i)
    if (input[i] >= ' ' && input[i] < 0x7F) piece += char16_t(input[i]);
  return piece;
}

std::u16string WithoutBlanks(std::u16string text) {
  while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.erase(0, 1);
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.pop_back();
  return text;
}

}  // namespace

TEST(ReaderFuzz, Ini) {
  const TScratchFolder folder;
  const std::string path = folder.File("fuzz.ini");
  const reader_fuzz::TMutator mutator(reader_fuzz::ReadCorpus("fuzz/ini"), IniTokens);
  reader_fuzz::Run("INI", mutator, 1200, 400, [&path](const std::string& input) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << input;
    TIniFile ini(path);
    // A lookup walks the lines: the first sections and keys are enough, as
    // the programs read a few of each.
    const std::vector<std::u16string> sections = ini.ReadSections();
    for (size_t section = 0; section < sections.size() && section < NamesReadBack; ++section) {
      const std::vector<std::u16string> keys = ini.ReadSection(sections[section]);
      for (size_t i = 0; i < keys.size() && i < NamesReadBack; ++i) ini.ReadString(sections[section], keys[i], u"");
    }
    // A write waits for the disk: one input in WrittenEvery writes.
    if (std::hash<std::string>()(input) % WrittenEvery != 0) return true;
    const size_t third = input.size() / 3;
    const std::u16string section = PrintablePiece(input, 0, 6), key = PrintablePiece(input, third, 6),
                         value = PrintablePiece(input, 2 * third, 8);
    try {
      ini.WriteString(section, key, value);
    } catch (const EConvertError&) {
      return true;
    }
    return TIniFile(path).ReadString(section, key, u"\x01") == WithoutBlanks(value);
  });
}
