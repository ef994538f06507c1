/*
 * Tests the shell service: which link strings OpenableLink accepts and how it rewrites them, that
 * TFakeShell and TDesktopShell refuse rejected links, and that document and program paths get
 * their backslashes turned into slashes. It also checks that TDesktopShell hands an argument full
 * of blanks and shell characters to a program unchanged.
 */
#include "platform/ui/Shell.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "platform/os/ScratchFolder.h"
#include "platform/os/Text.h"
#include "tests/platform/ui/ServiceTestSupport.h"

namespace {

TEST(Shell, OnlyWebAndMailLinksAreOpenable) {
  const std::pair<std::u16string, std::optional<std::u16string>> cases[] = {
      {u"http://example.ir/a?b=1#c", u"http://example.ir/a?b=1#c"},
      {u"HTTPS://Example.ir", u"HTTPS://Example.ir"},
      {u"  https://example.ir/feed\r\n", u"https://example.ir/feed"},
      {u"mailto:someone@example.ir", u"mailto:someone@example.ir"},
      {u"www.example.ir", u"http://www.example.ir"},
      {u"example.ir/path", u"http://example.ir/path"},
      {u"file:///etc/passwd", std::nullopt},
      {u"FILE:///etc/passwd", std::nullopt},
      {u"javascript:alert(1)", std::nullopt},
      {u"/etc/passwd", std::nullopt},
      {u"C:\\Windows\\notepad.exe", std::nullopt},
      {u"\\\\server\\share", std::nullopt},
      {u"smb://server/share", std::nullopt},
      {u"http:///etc/passwd", std::nullopt},
      {u"http:", std::nullopt},
      {u"mailto:", std::nullopt},
      {u"http://a b", std::nullopt},
      {u"http://a\nb", std::nullopt},
      {u"-x.example", std::nullopt},
      {u"", std::nullopt},
      {u"notalink", std::nullopt},
  };
  for (const auto& [link, expected] : cases) {
    SCOPED_TRACE(WideToUtf8(link));
    EXPECT_EQ(OpenableLink(link), expected);
  }
}

TEST(Shell, RefusedLinksNeverReachTheDesktopAndTheCallerIsTold) {
  TFakeShell fake;
  EXPECT_EQ(fake.OpenLink(u"file:///etc/passwd"), TOpenResult::Refused);
  EXPECT_EQ(fake.OpenLink(u"javascript:alert(1)"), TOpenResult::Refused);
  EXPECT_TRUE(fake.OpenedLinks.empty());
  EXPECT_EQ(fake.OpenLink(u" www.example.ir "), TOpenResult::Opened);
  // With Succeed false the fake still records the link but reports Failed, so a caller can tell a
  // failure from a refusal.
  fake.Succeed = false;
  EXPECT_EQ(fake.OpenLink(u"https://example.ir"), TOpenResult::Failed);
  EXPECT_EQ(fake.OpenedLinks, (std::vector<std::u16string>{u"http://www.example.ir", u"https://example.ir"}));
  // The real shell refuses before it asks the desktop anything.
  ServiceTestApplication();
  TDesktopShell desktop;
  EXPECT_EQ(desktop.OpenLink(u"file:///etc/passwd"), TOpenResult::Refused);
}

TEST(Shell, DocumentsAndProgramsUseFileSystemPaths) {
  TFakeShell fake;
  EXPECT_EQ(fake.OpenDocument(u"/run/Files\\BOOK AHKAM.pdf"), TOpenResult::Opened);
  EXPECT_EQ(fake.OpenDocument(u""), TOpenResult::Refused);
  EXPECT_TRUE(fake.StartProcess(u"/run/Quran\\Versebook", {u"a b"}));
  EXPECT_FALSE(fake.StartProcess(u"", {}));
  EXPECT_EQ(fake.OpenedDocuments, std::vector<std::string>{"/run/Files/BOOK AHKAM.pdf"});
  ASSERT_EQ(fake.Started.size(), 1u);
  EXPECT_EQ(fake.Started[0].Program, "/run/Quran/Versebook");
}

TEST(Shell, AnArgumentWithBlanksAndShellCharactersReachesTheProgramVerbatim) {
  ServiceTestApplication();
  TScratchFolder folder;
  // The name holds blanks, quotes, $, glob, pipe and backtick characters; had a shell expanded
  // them, touch would make other files or none, and the Entries check would fail.
  const std::string name = folder.File("a b  $HOME 'q' \"x\" *;|`id`");
  TDesktopShell shell;
  ASSERT_TRUE(shell.StartProcess(u"/usr/bin/touch", {Utf8ToWide(name)}));
  // The program runs detached; wait a bounded while for its work.
  for (int step = 0; step < 200 && access(name.c_str(), F_OK) != 0; ++step)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  // The folder must hold exactly this one name; the +1 skips the separator after the folder path.
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{name.substr(folder.Path().size() + 1)});
  EXPECT_FALSE(shell.StartProcess(u"/no/such/program", {}));
}

}  // namespace
