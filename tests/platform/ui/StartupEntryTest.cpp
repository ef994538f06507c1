/*
 * Tests the startup-entry code in three ways: the Exec value built from a program and its
 * arguments, the XDG entry written into an autostart folder, and the in-memory fake. The XDG tests
 * point XDG_CONFIG_HOME at a scratch folder in SetUp and put the earlier value back in TearDown.
 * Each check of the written file therefore reads that scratch folder.
 */
#include "platform/ui/StartupEntry.h"

#include <gtest/gtest.h>
#include <stdlib.h>


#include "platform/os/Exceptions.h"
#include "platform/os/ScratchFolder.h"
#include "tests/platform/os/FileTestSupport.h"

namespace {

// Backslash shows up here as a slash in the program path. Spaces, empty arguments, quotes, dollar
// signs, backslashes and newlines force double quotes. Inside those quotes the escaping backslash
// is itself doubled, so "$HOME" becomes "\\$HOME". A percent sign is doubled without quoting.
TEST(StartupEntry, ExecArgumentsAreQuotedByTheDesktopEntryRules) {
  struct Case {
    std::u16string Program;
    std::vector<std::u16string> Arguments;
    std::string Exec;
  };
  const Case cases[] = {
      {u"/opt/daybook/Daybook", {}, "/opt/daybook/Daybook"},
      {u"/opt/day book/Daybook", {}, "\"/opt/day book/Daybook\""},
      {u"/opt\\Daybook", {u"--hidden"}, "/opt/Daybook --hidden"},
      {u"/a", {u"x y", u""}, "/a \"x y\" \"\""},
      {u"/a", {u"$HOME"}, "/a \"\\\\$HOME\""},
      {u"/a", {u"say \"hi\""}, "/a \"say \\\\\"hi\\\\\"\""},
      {u"/a", {u"back\\slash"}, "/a \"back\\\\\\\\slash\""},
      {u"/a", {u"100%"}, "/a 100%%"},
      {u"/a", {u"it's"}, "/a \"it's\""},
      {u"/a", {u"line\nbreak"}, "/a \"line\\nbreak\""},
  };
  for (const Case& c : cases) EXPECT_EQ(DesktopExecValue(c.Program, c.Arguments), c.Exec);
}

class XdgStartupEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The earlier value is kept so TearDown can restore it.
    const char* old = getenv("XDG_CONFIG_HOME");
    if (old != nullptr) FOld = old;
    setenv("XDG_CONFIG_HOME", FConfig.Path().c_str(), 1);
  }
  void TearDown() override {
    if (FOld) {
      setenv("XDG_CONFIG_HOME", FOld->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }
  TScratchFolder FConfig;
  // Empty means the variable was unset before the test, so TearDown unsets it instead of setting
  // it to an empty string.
  std::optional<std::string> FOld;
};

TEST_F(XdgStartupEntryTest, TheEntryAppearsInTheAutostartFolderAndGoes) {
  TXdgStartupEntry entry;
  EXPECT_FALSE(entry.Exists(u"Velmora"));
  entry.Add(u"Velmora", u"/opt/my apps/Daybook", {});
  const std::string path = FConfig.Path() + "/autostart/Velmora.desktop";
  EXPECT_EQ(TXdgStartupEntry::EntryPath(u"Velmora"), path);
  EXPECT_TRUE(entry.Exists(u"Velmora"));
  EXPECT_EQ(ContentOf(path),
            "[Desktop Entry]\nType=Application\nName=Velmora\nExec=\"/opt/my apps/Daybook\"\n"
            "X-GNOME-Autostart-enabled=true\n");
  // A second Add for the same title replaces the file's Exec line; it does not add a second entry.
  entry.Add(u"Velmora", u"/opt/Daybook", {});  // written again, not twice
  EXPECT_NE(ContentOf(path).find("Exec=/opt/Daybook\n"), std::string::npos);
  entry.Remove(u"Velmora");
  EXPECT_FALSE(entry.Exists(u"Velmora"));
  // Removing an entry that no longer exists is not an error.
  EXPECT_NO_THROW(entry.Remove(u"Velmora"));
  // After removal the autostart folder stays, but no file is left in it.
  EXPECT_EQ(FConfig.Entries(), std::vector<std::string>{"autostart"});
}

// Empty titles, dot names and titles with a slash throw EConvertError before anything is made, not
// even the autostart folder.
TEST_F(XdgStartupEntryTest, TitlesThatWouldLeaveTheFolderAreRefused) {
  TXdgStartupEntry entry;
  for (const char16_t* title : {u"", u".", u"..", u"../evil", u"a/b"})
    EXPECT_THROW(entry.Add(title, u"/bin/true", {}), EConvertError);
  EXPECT_EQ(FConfig.Entries(), std::vector<std::string>{});
}

TEST(StartupEntry, TheFakeKeepsEntriesByTitle) {
  TFakeStartupEntry entry;
  entry.Add(u"Velmora", u"/opt/Day book", {});
  EXPECT_TRUE(entry.Exists(u"Velmora"));
  // The fake stores the quoted Exec value under the title.
  EXPECT_EQ(entry.Entries[u"Velmora"], "\"/opt/Day book\"");
  entry.Remove(u"Velmora");
  EXPECT_FALSE(entry.Exists(u"Velmora"));
}

}  // namespace
