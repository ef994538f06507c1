/*
 * Tests TIniFile against real files in a scratch folder. The cases cover reading hand-edited
 * files, writes that leave every untouched byte as it was, keeping a file's encoding, deleting
 * keys and sections, refusing texts that would break the layout, and keeping both the old file and
 * the in-memory values when a save fails under TFaultyFileSystem. Each WriteString is checked by
 * reading the file with ContentOf while the TIniFile still lives, so each write must save at once.
 * DatabasePassword and ProgramSettingsPath are checked last.
 */
#include "platform/os/IniFile.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/os/Exceptions.h"
#include "platform/os/ProgramSettings.h"
#include "platform/os/ScratchFolder.h"
#include "tests/platform/os/FileTestSupport.h"
#include "tests/support/FaultyFileSystem.h"

namespace {

// The temporary stream is closed at the end of the statement, so the bytes are on disk before any
// TIniFile opens them.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A settings file as editors and old tools leave them: a byte-order mark,
// Windows line ends, comments, blanks around names and values, a blank line
// between sections and no line end after the last line.
const std::string MessyFile =
    "\xEF\xBB\xBF; verse settings\r\n"
    "[NormalText]\r\n"
    "Font = B Badr\r\n"
    "  Color=clBlack   \r\n"
    "# size in points\r\n"
    "Size=18\r\n"
    "\r\n"
    "[View]\r\n"
    "View=1\r\n"
    "Color=$00366C00";

class IniFileTest : public ::testing::Test {
 protected:
  TScratchFolder FFolder;
  // FFolder is declared before FPath, so it is constructed first and FPath can use it.
  std::string FPath = FFolder.File("Font.ini");
};

TEST_F(IniFileTest, ReadsNamesWithoutCaseAndValuesWithoutBlanks) {
  WriteBytes(FPath, MessyFile);
  TIniFile ini(FPath);
  EXPECT_EQ(ini.ReadString(u"NormalText", u"Font", u"x"), u"B Badr");
  EXPECT_EQ(ini.ReadString(u"normaltext", u"COLOR", u"x"), u"clBlack");
  EXPECT_EQ(ini.ReadString(u"View", u"Color", u"x"), u"$00366C00");
  EXPECT_EQ(ini.ReadInteger(u"NormalText", u"Size", 0), 18);
  // A value that is not a number gives the default.
  EXPECT_EQ(ini.ReadInteger(u"NormalText", u"Font", -5), -5);
  EXPECT_EQ(ini.ReadString(u"Trans", u"Font", u"none"), u"none");
  // Comment lines never become keys.
  EXPECT_EQ(ini.ReadString(u"NormalText", u"# size in points", u"none"), u"none");
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::u16string>{u"NormalText", u"View"}));
  // Keys are listed in file order.
  EXPECT_EQ(ini.ReadSection(u"NormalText"), (std::vector<std::u16string>{u"Font", u"Color", u"Size"}));
  EXPECT_TRUE(ini.SectionExists(u"VIEW"));
  EXPECT_FALSE(ini.ValueExists(u"View", u"Size"));
}

// Writing unchanged values must keep the byte-order mark, the CRLF line ends, the comments and the
// missing final line end.
TEST_F(IniFileTest, RewritingTheSameValuesKeepsTheFileByteForByte) {
  WriteBytes(FPath, MessyFile);
  TIniFile ini(FPath);
  ini.WriteString(u"NormalText", u"Font", u"B Badr");
  ini.WriteString(u"NORMALTEXT", u"color", u"clBlack");
  ini.WriteString(u"View", u"Color", u"$00366C00");
  EXPECT_EQ(ContentOf(FPath), MessyFile);
}

TEST_F(IniFileTest, AChangedValueChangesOnlyItsLine) {
  WriteBytes(FPath, MessyFile);
  TIniFile(FPath).WriteString(u"normaltext", u"color", u"clNavy");
  std::string expected = MessyFile;
  // Only the 7 bytes of the value change; the blanks before "Color" and after the value stay in
  // place.
  expected.replace(expected.find("clBlack"), 7, "clNavy");
  EXPECT_EQ(ContentOf(FPath), expected);
  EXPECT_EQ(TIniFile(FPath).ReadString(u"NormalText", u"Color", u""), u"clNavy");
}

TEST_F(IniFileTest, NewKeysJoinTheirSectionAndNewSectionsTheEnd) {
  WriteBytes(FPath, MessyFile);
  TIniFile ini(FPath);
  ini.WriteString(u"NormalText", u"Style", u"1");
  ini.WriteInteger(u"Farsi", u"Fr", 2);
  std::string expected = MessyFile;
  // Adding 2 skips the line end of "Size=18", so the new key goes after the section's last key and
  // before the blank line, using the file's CRLF.
  expected.insert(expected.find("\r\n\r\n[View]") + 2, "Style=1\r\n");
  // The first CRLF ends the last line, which had no line end, before the new section is added.
  expected += "\r\n[Farsi]\r\nFr=2\r\n";
  EXPECT_EQ(ContentOf(FPath), expected);
  TIniFile again(FPath);
  EXPECT_EQ(again.ReadInteger(u"Farsi", u"Fr", -1), 2);
  EXPECT_EQ(again.ReadString(u"NormalText", u"Style", u""), u"1");
}

TEST_F(IniFileTest, AMissingFileReadsEmptyAndIsCreatedInWriteOrder) {
  TIniFile ini(FPath);
  EXPECT_FALSE(ini.SectionExists(u"NormalText"));
  ini.WriteString(u"NormalText", u"Font", u"B Badr");
  ini.WriteString(u"NormalText", u"Size", u"18");
  ini.WriteString(u"Trans", u"Font", u"B Lotus");
  // A new file gets "\n" line ends, no byte-order mark and no blank line between sections.
  EXPECT_EQ(ContentOf(FPath), "[NormalText]\nFont=B Badr\nSize=18\n[Trans]\nFont=B Lotus\n");
  // No temporary file is left beside it.
  EXPECT_EQ(FFolder.Entries(), std::vector<std::string>{"Font.ini"});
}

TEST_F(IniFileTest, PersianTextKeepsTheFilesEncoding) {
  const std::u16string name = u"\u0628 \u0628\u062F\u0631";  // a Persian font name
  WriteBytes(FPath, "[A]\nK=\xC8\n");                           // 8-bit: not valid UTF-8
  TIniFile ansi(FPath);
  EXPECT_EQ(ansi.ReadString(u"A", u"K", u""), u"\u0628");
  ansi.WriteString(u"A", u"K", name);
  // A file without the UTF-8 mark is written back in the same 8-bit encoding it was read in, not
  // converted to UTF-8.
  EXPECT_EQ(ContentOf(FPath), "[A]\nK=\xC8 \xC8\xCF\xD1\n");

  WriteBytes(FPath, "\xEF\xBB\xBF[A]\nK=x\n");
  TIniFile(FPath).WriteString(u"A", u"K", name);
  EXPECT_EQ(ContentOf(FPath), "\xEF\xBB\xBF[A]\nK=\xD8\xA8 \xD8\xA8\xD8\xAF\xD8\xB1\n");
  EXPECT_EQ(TIniFile(FPath).ReadString(u"a", u"k", u""), name);
}

TEST_F(IniFileTest, DeletingAKeyOrASectionTakesOnlyItsLines) {
  WriteBytes(FPath, MessyFile);
  TIniFile ini(FPath);
  ini.DeleteKey(u"NormalText", u"Size");
  ini.EraseSection(u"View");
  // Deleting from a missing section is not an error.
  ini.DeleteKey(u"NoSuchSection", u"Size");
  // The blank line before [View] stays as part of NormalText: the expected text ends with "# size
  // in points\r\n" followed by "\r\n".
  EXPECT_EQ(ContentOf(FPath), MessyFile.substr(0, MessyFile.find("Size=18")) + "\r\n");
}

TEST_F(IniFileTest, AFailedSaveLeavesTheOldFileAndTheReadValues) {
  WriteBytes(FPath, MessyFile);
  TIniFile ini(FPath);
  TFaultyFileSystem faulty;
  TFileSystemScope scope(faulty);
  faulty.FailWritesAfter(10);  // the disk fills up inside the new file
  EXPECT_THROW(ini.WriteString(u"View", u"View", u"2"), EOSError);
  faulty.Heal();
  faulty.FailFlush(EIO);
  EXPECT_THROW(ini.WriteString(u"Farsi", u"Fr", u"1"), EOSError);
  faulty.Heal();
  EXPECT_EQ(ContentOf(FPath), MessyFile);
  EXPECT_EQ(FFolder.Entries(), std::vector<std::string>{"Font.ini"});
  // A failed save must also leave the values in memory as they were before the write.
  EXPECT_EQ(ini.ReadString(u"View", u"View", u""), u"1");
  EXPECT_FALSE(ini.SectionExists(u"Farsi"));
  // Once healed, the same write goes through.
  ini.WriteString(u"View", u"View", u"2");
  EXPECT_EQ(TIniFile(FPath).ReadString(u"View", u"View", u""), u"2");
}

TEST_F(IniFileTest, TextsThatWouldAddLinesOrNotReadBackAreRefused) {
  WriteBytes(FPath, MessyFile);
  TIniFile ini(FPath);
  const std::u16string_view bad[][3] = {
      {u"View", u"View", u"1\r\n[Database]\r\nPassword=x"},
      {u"View", u"View", u"2\n"},
      {u"View\nX", u"View", u"1"},
      {u"Vi]ew", u"View", u"1"},
      {u"View", u"a=b", u"1"},
      {u"View", u"[x]", u"1"},
      {u"View", u";x", u"1"},
      {u"View", u"", u"1"},
      {u"", u"View", u"1"},
      // The reader takes the blanks off a name first: what is left must
      // read back too.
      {u"View", u" [x]", u"1"},
      {u"View", u"\t;x", u"1"},
      {u"View", u" \t#x", u"1"},
      {u"View", u" \t", u"1"},
      {u" \t", u"View", u"1"},
  };
  for (const auto& texts : bad) EXPECT_THROW(ini.WriteString(texts[0], texts[1], texts[2]), EConvertError);
  // Every refused write must leave the file exactly as it was.
  EXPECT_EQ(ContentOf(FPath), MessyFile);
}

TEST_F(IniFileTest, BlanksAroundAWrittenNameAreNoPartOfIt) {
  WriteBytes(FPath, MessyFile);
  {
    TIniFile ini(FPath);
    ini.WriteString(u" View\t", u"  Padded\t", u"v");
    // Names are trimmed before use, so this write replaces the value just written rather than
    // adding a second key.
    ini.WriteString(u"View", u"Padded", u"w");
    EXPECT_EQ(ini.ReadString(u"View", u" Padded ", u"x"), u"w");
  }
  TIniFile again(FPath);
  EXPECT_EQ(again.ReadString(u"View", u"Padded", u"x"), u"w");
  // The key appears once, and no second View section was created.
  EXPECT_EQ(again.ReadSection(u"View"), (std::vector<std::u16string>{u"View", u"Color", u"Padded"}));
  EXPECT_EQ(again.ReadSections(), (std::vector<std::u16string>{u"NormalText", u"View"}));
}

TEST_F(IniFileTest, DatabasePasswordComesFromTheSettingsOrIsTheShippedOne) {
  // When the file is missing, or has no [Database] Password key, the shipped password is returned.
  EXPECT_EQ(DatabasePassword(FPath), ShippedDatabasePassword);
  WriteBytes(FPath, "[Database]\r\nPassword=other pass\r\n");
  EXPECT_EQ(DatabasePassword(FPath), u"other pass");
  WriteBytes(FPath, "[Update]\r\nHost=\r\n");
  EXPECT_EQ(DatabasePassword(FPath), ShippedDatabasePassword);
  EXPECT_TRUE(ProgramSettingsPath("Daybook").ends_with("/Daybook.ini"));
}

}  // namespace
