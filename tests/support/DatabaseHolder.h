// A child process that opens a database file and holds it open until the
// holder is destroyed (the child is killed). A database held so is opened
// by the test's own process the way a second process opens it: read-only
// when it is single-user. Header only, for the tests of the dataset layer
// and above.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "engine/dataset/ZIXDatabase.h"

class TDatabaseHolder {
 public:
  TDatabaseHolder(const std::string& file, bool multiUser, const std::u16string& password = u"") {
    int ready[2];
    if (::pipe(ready) != 0) return;
    FPid = ::fork();
    if (FPid == 0) {
      ::close(ready[0]);
      char answer = 'F';
      try {
        TZIXDatabase database;
        database.SetDatabaseName("Held");
        database.SetDatabaseFileName(file);
        database.SetMultiUser(multiUser);
        database.SetPassword(password);
        database.Open();
        answer = database.ReadOnly() ? 'R' : 'W';
        (void)!::write(ready[1], &answer, 1);
        for (;;) ::pause();
      } catch (...) {
        (void)!::write(ready[1], &answer, 1);
      }
      ::_exit(1);
    }
    ::close(ready[1]);
    if (FPid < 0 || ::read(ready[0], &FAnswer, 1) != 1) FAnswer = 'F';
    ::close(ready[0]);
  }
  TDatabaseHolder(const TDatabaseHolder&) = delete;
  TDatabaseHolder& operator=(const TDatabaseHolder&) = delete;
  ~TDatabaseHolder() {
    if (FPid <= 0) return;
    ::kill(FPid, SIGKILL);
    ::waitpid(FPid, nullptr, 0);
  }
  // 'W' open writable, 'R' open read-only, 'F' failed.
  char Answer() const { return FAnswer; }

 private:
  pid_t FPid = -1;
  char FAnswer = 'F';
};
