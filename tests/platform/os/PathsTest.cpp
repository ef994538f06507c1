#include "platform/os/Paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/os/ScratchFolder.h"

TEST(Paths, BackslashesBecomeSlashes) {
  EXPECT_EQ(NativePath("Database\\DaybookDB.ZIX"), "Database/DaybookDB.ZIX");
  EXPECT_EQ(NativePath(u"Quran\\\u0633\u0648\u0631\u0647.txt"), "Quran/\xd8\xb3\xd9\x88\xd8\xb1\xd9\x87.txt");
}

TEST(Paths, ProgramFilesCountFromTheExecutablesFolder) {
  std::string executable = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string folder = executable.substr(0, executable.rfind('/') + 1);
  EXPECT_EQ(ExecutableFolder(), folder);
  EXPECT_EQ(ProgramFilePath(u"Database\\DaybookDB.ZIX"), folder + "Database/DaybookDB.ZIX");
  EXPECT_EQ(ProgramFilePath(u"/var/data/x.ZIX"), "/var/data/x.ZIX");
}

TEST(Paths, TemporaryFolderFollowsTMPDIR) {
  TScratchFolder folder(true);
  EXPECT_EQ(TemporaryFolder(), folder.Path());
  std::string withSlash = folder.Path() + "/";
  ::setenv("TMPDIR", withSlash.c_str(), 1);
  EXPECT_EQ(TemporaryFolder(), folder.Path());
  ::setenv("TMPDIR", "", 1);
  EXPECT_EQ(TemporaryFolder(), "/tmp");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(TemporaryFolder(), "/tmp");
}
