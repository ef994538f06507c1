// The built program started the way ./run.sh starts it: from the run folder
// that lay-out-run-folder.sh makes of the sample data, on the offscreen
// platform. It must come up to its main window and stay there, silent,
// until it is killed.
//
// The program says nothing when it is up; what shows it is the settings
// row's ShowHelp, which the main window's first activation sets to 1 and
// commits. The test reads the row only after a commit has ended (its
// journal deleted): the program then has the database open, so that the
// test's read can never be the first opener, which would leave the program
// with read-only access.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/storage/file/ZIXJournal.h"
#include "platform/os/ScratchFolder.h"
#include "platform/os/Text.h"
#include "tests/daybook/DaybookTestSupport.h"
#include "tests/tools/zixsql/ZixsqlRun.h"

extern char** environ;

namespace program_run_test {

namespace fs = std::filesystem;
using namespace daybook_test_support;

// How long the program may take to show its main window; a sanitizer
// build starts slowly, and a failure ends the wait at once.
constexpr std::chrono::seconds StartLimit{120};
// The longest wait between two looks at the program when nothing changes
// in the database folder.
constexpr int32_t LookAgainMilliseconds = 500;

// tree/build/app laid out by the script from the pristine sample data (as
// tree/build/sample-data, marked built), with the built program in it.
void LayOutRunFolder(const TScratchFolder& tree) {
  const fs::path sample = tree.File("build/sample-data");
  fs::create_directories(sample);
  for (const fs::directory_entry& entry : fs::directory_iterator(PristineFolder()))
    fs::create_symlink(entry.path(), sample / entry.path().filename());
  if (!fs::exists(sample / ".built")) std::ofstream(sample / ".built") << "built\n";
  fs::create_directories(tree.File("scripts"));
  fs::copy_file(RUN_FOLDER_SCRIPT, tree.File("scripts/lay-out-run-folder.sh"));
  const std::string command = "bash '" + tree.File("scripts/lay-out-run-folder.sh") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  fs::copy_file(DAYBOOK_PROGRAM, tree.File("build/app/daybook"));
  fs::permissions(tree.File("build/app/daybook"), fs::perms::owner_all, fs::perm_options::add);
}

// Starts the program of the run folder from the tree, as run.sh does, with
// its output in tree/out and tree/err. The session's folders are the
// tree's: the start-up entry, should the program write one, goes there,
// and the runtime folder is one a desktop session would give.
pid_t StartProgram(const TScratchFolder& tree) {
  const std::string runtime = tree.File("runtime");
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  const std::vector<std::string> own = {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + tree.File("config"),
                                        "XDG_RUNTIME_DIR=" + runtime};
  std::vector<std::string> settings = own;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string text = *variable;
    bool overridden = false;
    for (const std::string& setting : own) overridden |= text.rfind(setting.substr(0, setting.find('=') + 1), 0) == 0;
    if (!overridden) settings.push_back(text);
  }
  std::vector<char*> environment;
  for (std::string& text : settings) environment.push_back(text.data());
  environment.push_back(nullptr);
  std::string program = tree.File("build/app/daybook");
  std::array<char*, 2> arguments = {program.data(), nullptr};
  const std::string out = tree.File("out"), err = tree.File("err");
  const std::string root = tree.Path();
  // Between fork and exec only calls that are safe in a child of a
  // process with threads.
  const pid_t child = fork();
  if (child == 0) {
    const int input = open("/dev/null", O_RDONLY);
    const int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errors = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (input < 0 || output < 0 || errors < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0 ||
        dup2(errors, 2) < 0 || chdir(root.c_str()) != 0)
      _exit(127);
    execve(program.c_str(), arguments.data(), environment.data());
    _exit(127);
  }
  return child;
}

// The settings row's ShowHelp, read beside the running program; empty
// while the file cannot be read.
std::u16string ShowHelp(const std::string& databaseFile, std::string& failure) {
  try {
    const auto rows = DatabaseRows(databaseFile, u"Select ShowHelp From tbProperty");
    return rows.empty() || rows[0].empty() ? std::u16string() : rows[0][0];
  } catch (const std::exception& error) {
    failure = error.what();
    return {};
  }
}

// True when among the folder's pending deletions is a commit's journal.
bool CommitEnded(int watch) {
  bool ended = false;
  alignas(inotify_event) std::array<char, 4096> events;
  for (ssize_t size; (size = read(watch, events.data(), events.size())) > 0;)
    for (ssize_t at = 0; at < size;) {
      inotify_event event;
      std::memcpy(&event, events.data() + at, sizeof event);
      const std::string name(events.data() + at + sizeof event, strnlen(events.data() + at + sizeof event, event.len));
      ended |= name.ends_with(ZIXJournalSuffix);
      at += ssize_t(sizeof event + event.len);
    }
  return ended;
}

}  // namespace program_run_test

using namespace program_run_test;

TEST(DaybookProgram, StartedFromTheLaidOutRunFolderItShowsItsMainWindowUntilKilled) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TScratchFolder tree;
  ASSERT_NO_FATAL_FAILURE(LayOutRunFolder(tree));
  const std::string database = tree.File("build/app/Database/DaybookDB.ZIX");
  std::string failure;
  ASSERT_EQ(ShowHelp(database, failure), u"0") << failure;

  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, tree.File("build/app/Database").c_str(), IN_DELETE), 0);
  const pid_t child = StartProgram(tree);
  ASSERT_GT(child, 0);
  const auto deadline = std::chrono::steady_clock::now() + StartLimit;
  // committed: the program has the database open, and it may be read.
  bool up = false, ended = false, committed = false;
  int status = 0;
  while (!up && !ended && std::chrono::steady_clock::now() < deadline) {
    pollfd changes{watch, POLLIN, 0};
    poll(&changes, 1, LookAgainMilliseconds);
    ended = waitpid(child, &status, WNOHANG) == child;
    if (CommitEnded(watch)) committed = true;
    if (!ended && committed) up = ShowHelp(database, failure) == u"1";
  }
  close(watch);
  if (!ended) {
    kill(child, SIGTERM);
    waitpid(child, &status, 0);
  }
  const std::string errors = zixsql_run::ReadFileText(tree.File("err"));
  EXPECT_TRUE(up) << (ended ? "the program ended" : "the program did not come up") << "; " << failure << "\n"
                  << errors;
  // It was still running when it was killed, and it said nothing.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(errors, "");
  EXPECT_EQ(zixsql_run::ReadFileText(tree.File("out")), "");
}
