// The zixsql shell run as a child process, for the tests that read files
// through it: its exit code and what it wrote to stdout and stderr.
// Needs ZIXSQL_PROGRAM, the path of the built shell, from the test's build.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/ScratchFolder.h"

namespace zixsql_run {

struct TShellRun {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};

inline std::string ReadFileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void WriteFileText(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
}

// In a child process: becomes the shell with the arguments, the
// environment's ZIXSQL_PASSWORD set to password or unset.
[[noreturn]] inline void ExecShell(const std::vector<std::string>& arguments, const char* password = nullptr) {
  if (password != nullptr)
    setenv("ZIXSQL_PASSWORD", password, 1);
  else
    unsetenv("ZIXSQL_PASSWORD");
  std::vector<char*> argv{const_cast<char*>(ZIXSQL_PROGRAM)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv(ZIXSQL_PROGRAM, argv.data());
  _exit(127);
}

// Runs the shell with the arguments, stdout and stderr kept in files of
// the folder and stdin read from input; the environment is the test's,
// without ZIXSQL_PASSWORD unless password is given.
inline TShellRun RunShell(const TScratchFolder& folder, const std::vector<std::string>& arguments,
                          const char* password = nullptr, const std::string& input = "/dev/null") {
  const std::string outPath = folder.File("shell.out");
  const std::string errPath = folder.File("shell.err");
  pid_t child = fork();
  if (child == 0) {
    if (!std::freopen(outPath.c_str(), "wb", stdout) || !std::freopen(errPath.c_str(), "wb", stderr)) _exit(127);
    if (!std::freopen(input.c_str(), "rb", stdin)) _exit(127);
    ExecShell(arguments, password);
  }
  int status = 0;
  waitpid(child, &status, 0);
  TShellRun run;
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.Out = ReadFileText(outPath);
  run.Err = ReadFileText(errPath);
  return run;
}

// A printed value back to its text: the shell escapes tab, CR, LF and
// backslash, and writes a text that reads NULL as \NULL.
inline std::string UnescapeShellText(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      plain += text[i];
      continue;
    }
    const char next = text[++i];
    plain += next == 't' ? '\t' : next == 'r' ? '\r' : next == 'n' ? '\n' : next;
  }
  return plain;
}

// A printed row's values, each back to its text.
inline std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  std::istringstream stream(line);
  while (std::getline(stream, cell, '\t')) cells.push_back(UnescapeShellText(cell));
  if (!line.empty() && line.back() == '\t') cells.emplace_back();
  return cells;
}

}  // namespace zixsql_run
