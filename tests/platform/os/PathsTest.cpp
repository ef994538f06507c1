/*
 * Tests the path helpers. Backslashes become slashes and wide text becomes UTF-8. Only the last
 * name's extension is swapped. Program files resolve from the executable's folder. The temporary
 * folder follows TMPDIR with a fallback. A canonical path resolves dots, backslashes and links
 * even for files that do not exist yet.
 */
#include "platform/os/Paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/os/ScratchFolder.h"

TEST(Paths, BackslashesBecomeSlashes) {
  EXPECT_EQ(NativePath("Database\\DaybookDB.ZIX"), "Database/DaybookDB.ZIX");
  // The wide input must come out as the UTF-8 bytes shown.
  EXPECT_EQ(NativePath(u"Quran\\\u0633\u0648\u0631\u0647.txt"), "Quran/\xd8\xb3\xd9\x88\xd8\xb1\xd9\x87.txt");
}

TEST(Paths, ChangeFileExtReplacesOnlyTheLastNamesExtension) {
  const struct {
    std::u16string Path;
    std::u16string Expected;
  } cases[] = {
      {u"notes", u"notes.phone"},
      {u"notes.txt", u"notes.phone"},
      {u"a.b.txt", u"a.b.phone"},
      {u"/home/u.v/notes", u"/home/u.v/notes.phone"},
      {u"C:\\u.v\\notes", u"C:\\u.v\\notes.phone"},
      {u"/home/u/.phone", u"/home/u/.phone"},
      {u"دفتر.phone", u"دفتر.phone"},
  };
  // A dot in a folder name, whichever slash separates it, is not an extension, and a name that is
  // only ".phone" stays as it is.
  for (const auto& item : cases) EXPECT_EQ(ChangeFileExt(item.Path, u".phone"), item.Expected);
}

TEST(Paths, ProgramFilesCountFromTheExecutablesFolder) {
  std::string executable = std::filesystem::read_symlink("/proc/self/exe").string();
  // The expected folder keeps its trailing slash.
  std::string folder = executable.substr(0, executable.rfind('/') + 1);
  EXPECT_EQ(ExecutableFolder(), folder);
  EXPECT_EQ(ProgramFilePath(u"Database\\DaybookDB.ZIX"), folder + "Database/DaybookDB.ZIX");
  // An absolute path is returned unchanged rather than joined to the folder.
  EXPECT_EQ(ProgramFilePath(u"/var/data/x.ZIX"), "/var/data/x.ZIX");
}

TEST(Paths, TemporaryFolderFollowsTMPDIR) {
  // The first check expects that constructing with true makes TemporaryFolder answer this folder's
  // path.
  TScratchFolder folder(true);
  EXPECT_EQ(TemporaryFolder(), folder.Path());
  // A trailing slash in TMPDIR is stripped; an empty or unset TMPDIR falls back to /tmp.
  std::string withSlash = folder.Path() + "/";
  ::setenv("TMPDIR", withSlash.c_str(), 1);
  EXPECT_EQ(TemporaryFolder(), folder.Path());
  ::setenv("TMPDIR", "", 1);
  EXPECT_EQ(TemporaryFolder(), "/tmp");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(TemporaryFolder(), "/tmp");
}

TEST(Paths, CanonicalPathIsOneNamePerFile) {
  TScratchFolder folder;
  // The scratch path is resolved first, since a link in its own path would otherwise differ from
  // CanonicalPath's answer.
  const std::string real = std::filesystem::canonical(folder.Path()).string();
  std::filesystem::create_directory(folder.File("sub"));
  { std::FILE* f = std::fopen(folder.File("db.zix").c_str(), "w"); std::fclose(f); }
  std::filesystem::create_symlink(folder.File("db.zix"), folder.File("link.zix"));
  const struct {
    std::string Path;
    std::string Expected;
  } cases[] = {
      {folder.File("db.zix"), real + "/db.zix"},
      {folder.File("sub/../db.zix"), real + "/db.zix"},
      {folder.File("sub\\..\\db.zix"), real + "/db.zix"},
      {folder.File("link.zix"), real + "/db.zix"},
      {folder.File("DB.ZIX"), real + "/DB.ZIX"},               // not made yet; case kept
      {folder.File("sub/./new.zix"), real + "/sub/new.zix"},   // not made yet
      {folder.File("missing/x.zix"), folder.File("missing/x.zix")},  // no folder: as given
      {"", ""},
  };
  // A missing leaf inside an existing folder joins the folder's canonical form; a missing folder
  // leaves the whole path as given.
  for (const auto& c : cases) EXPECT_EQ(CanonicalPath(c.Path), c.Expected) << c.Path;
  const std::string current = std::filesystem::current_path().string();
  // Relative names resolve against the current folder, which is restored afterwards so later tests
  // are unaffected.
  std::filesystem::current_path(folder.Path());
  EXPECT_EQ(CanonicalPath("db.zix"), real + "/db.zix");
  EXPECT_EQ(CanonicalPath("fresh.zix"), real + "/fresh.zix");
  std::filesystem::current_path(current);
}
