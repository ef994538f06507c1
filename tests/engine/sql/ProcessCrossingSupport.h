// Helpers of the tests where one process's statement is stopped at a
// chosen step while another process works on the same file: each in its
// own forked process, both opening the file multi-user as the shell opens
// it. The stopped process's file calls pass the test file system's step
// hook, which stops it after its n-th unlock of a byte of the file while
// its statement runs; the test then lets the other process act, once,
// with its waits for locks cut short (a lock the stopped process holds
// fails it at once instead of waiting for a process that waits for the
// test), and then lets the stopped one go on. Swept over n, every window
// between two unlocks of the statement is crossed.
//
// Use:
//   TCrossing crossing(file, pause,
//       [](TSharedFileProcess& p) { p.Exec(u"ALTER TABLE T ADD (C INTEGER)"); return 0; },
//       [](TSharedFileProcess& p) { return p.TryExec(u"INSERT ..."); });
//   if (!crossing.Stopped()) break;              // fewer unlocks than pause
//   crossing.StoppedResult(), crossing.OtherResult() ...
#pragma once

#include <sys/select.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXLocalCursor.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/sql/ZIXQuery.h"
#include "engine/sql/ZIXSQLSettings.h"
#include "engine/storage/file/ZIXTableLocks.h"
#include "engine/storage/tables/ZIXDiskDatabaseData.h"
#include "engine/storage/tables/ZIXDiskTableData.h"
#include "engine/storage/tables/ZIXTableIntegrity.h"
#include "engine/values/ZIXExcept.h"
#include "platform/os/Text.h"
#include "tests/engine/sql/DDLTableTestSupport.h"
#include "tests/engine/sql/QueryTestSupport.h"
#include "tests/engine/storage/tables/DiskDatabaseDataTestSupport.h"
#include "tests/platform/os/ChildProcess.h"
#include "tests/support/FaultyFileSystem.h"

namespace process_crossing {

// The code of the error an action raised: the engine's result code (-1 to
// -13) for a record or lock error, the native code of any other engine
// error, 1 for anything else; 0 when it succeeded.
inline int32_t ErrorCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EZIXEngineError& error) {
    return error.ErrorCode();
  } catch (const EZIXException& error) {
    return error.NativeError;
  } catch (...) {
    return 1;
  }
  return 0;
}

// One process's database component and query on the shared file.
class TSharedFileProcess {
 public:
  TSharedFileProcess(const std::string& file, const std::string& name) {
    FDatabase.SetDatabaseName(name);
    FDatabase.SetDatabaseFileName(file);
    FDatabase.SetSilentMode(true);
    FDatabase.SetMultiUser(true);
    FDatabase.Open();
    FQuery.SetDatabaseName(name);
    FQuery.SetParamCheck(false);
  }
  ~TSharedFileProcess() {
    FQuery.Close();
    FDatabase.Close();
  }
  TSharedFileProcess(const TSharedFileProcess&) = delete;
  TSharedFileProcess& operator=(const TSharedFileProcess&) = delete;

  void Exec(const std::u16string& sql) {
    FQuery.Close();
    FQuery.SetSQL(sql);
    FQuery.ExecSQL();
  }
  // The code of the error the script raised, 0 when it ran.
  int32_t TryExec(const std::u16string& sql) {
    return ErrorCodeOf([&] { Exec(sql); });
  }
  // The rows a query gives, columns joined by '|', NULL as "~".
  std::vector<std::string> Rows(const std::u16string& sql) {
    FQuery.Close();
    FQuery.SetSQL(sql);
    FQuery.Open();
    std::vector<std::string> rows = ddl_table_test_support::DataRows(FQuery);
    FQuery.Close();
    return rows;
  }
  int32_t RowsAffected() { return FQuery.RowsAffected(); }
  // The table's field names, then "index " and the name of each index.
  std::vector<std::string> Layout(const std::string& table) { return TableLayoutOf(FDatabase.DatabaseName(), table); }
  std::vector<std::string> Tables() {
    std::vector<std::string> tables;
    FDatabase.GetTablesList(tables);
    return tables;
  }
  // The one integer a query gives.
  int64_t Number(const std::u16string& sql) {
    const std::vector<std::string> rows = Rows(sql);
    if (rows.size() != 1) throw std::runtime_error("one row expected");
    return std::stoll(rows.front());
  }
  // Runs the statements in one transaction and commits; on a failure
  // rolls back and answers the failure's code.
  int32_t TryTransaction(const std::vector<std::u16string>& statements) {
    const int32_t code = ErrorCodeOf([&] {
      Exec(u"START TRANSACTION");
      for (const std::u16string& sql : statements) Exec(sql);
      Exec(u"COMMIT");
    });
    if (code != 0) RollBackQuietly();
    return code;
  }
  void RollBackQuietly() {
    try {
      Exec(u"ROLLBACK");
    } catch (const Exception&) {
      // Not in a transaction any more: nothing to roll back.
    }
  }

 private:
  TZIXDatabase FDatabase;
  TZIXQuery FQuery;
};

// Every wait for a lock of this process cut to a try or two, for the
// process that acts while another is stopped.
inline void CutLockWaitsShort() {
  TZIXSQLSettings& settings = SQLSettings();
  settings.AOLockTries = 1;
  settings.AOLockDelay = 1;
  settings.SelectLockAttempts = 2;
  settings.SelectLockSleep = 1;
  settings.RowChangeLockPasses = 2;
  settings.RowChangeLockSleep = 1;
  settings.UpdateAttempts = 1;
  settings.InsertLockTries = 2;
  settings.InsertLockDelay = 1;
  LocalCursorLockBudget.EditTableTries = 2;
  LocalCursorLockBudget.EditTableDelay = 1;
  LocalCursorLockBudget.RecordTries = 2;
  LocalCursorLockBudget.RecordDelay = 1;
  LocalCursorLockBudget.PostAttempts = 2;
  LocalCursorLockBudget.PostSleep = 1;
  LocalCursorLockBudget.DeleteAttempts = 2;
  LocalCursorLockBudget.DeleteSleep = 1;
  LocalCursorLockBudget.BLOBStreamTries = 2;
  LocalCursorLockBudget.BLOBStreamDelay = 1;
  DiskTableLockBudget.ReadTries = 2;
  DiskTableLockBudget.ReadDelay = 1;
  DiskTableLockBudget.OpenTries = 2;
  DiskTableLockBudget.OpenDelay = 1;
  AddIndexLockBudget.Tries = 2;
  AddIndexLockBudget.Delay = 1;
  LockTablesBudget.Tries = 2;
  LockTablesBudget.Delay = 1;
  TransactionLockBudget.Tries = 2;
  TransactionLockBudget.Delay = 1;
}

// What a process does: its outcome as a number that fits a byte
// (-128 .. 127), sent to the test.
using TProcessWork = std::function<int32_t(TSharedFileProcess&)>;

// The messages between the test and the two processes.
constexpr char CrossingPause = 'P';
constexpr char CrossingGo = 'G';
constexpr char CrossingAct = 'A';
constexpr char CrossingDone = 'D';
constexpr char CrossingReady = 'R';

// One crossing on the file: the stopped process runs prepare, then stop
// (stopped at the pause-th of its stops while it runs), then
// finish with stop's outcome; meanwhile the other process runs act once
// where stop is stopped.
class TCrossing {
 public:
  using TFinish = std::function<int32_t(TSharedFileProcess&, int32_t stopOutcome)>;

  // Where the stopped process may stop: after each unlock, or also before
  // each lock it asks for.
  enum class TStops { AfterUnlocks, AroundLocks };

  TCrossing(const std::string& file, int32_t pause, const TProcessWork& stop, const TProcessWork& act,
            const TFinish& finish = [](TSharedFileProcess&, int32_t outcome) { return outcome; },
            const TProcessWork& prepare = [](TSharedFileProcess&) { return 0; }, TStops stops = TStops::AfterUnlocks)
      : FStopsBeforeLocks(stops == TStops::AroundLocks) {
    TChildProcess other([=](TChildProcess& self) {
      CutLockWaitsShort();
      TSharedFileProcess process(file, "CROSSINGOTHER");
      self.Send(CrossingReady);
      if (self.Receive() != CrossingAct) return;
      self.Send(char(act(process)));
    });
    // The other process has the file open before the stopped one starts:
    // its open never waits for a step the stopped one holds.
    FValid = other.Receive() == CrossingReady;
    TChildProcess stopped([=, this](TChildProcess& self) {
      TFaultyFileSystem faulty;
      bool armed = false;
      bool unlocked = false;
      int32_t unlocks = 0;
      faulty.SetStepHook([&](TFileStep step, const std::string&, int64_t, int64_t) {
        // The hook runs before each call: the unlock was done by the last.
        const bool stopHere = unlocked || (FStopsBeforeLocks && step == TFileStep::Lock);
        if (armed && stopHere && ++unlocks == pause) {
          self.Send(CrossingPause);
          if (self.Receive() != CrossingGo) throw std::runtime_error("no go from the test");
        }
        unlocked = step == TFileStep::Unlock;
      });
      TFileSystemScope scope(faulty);
      TSharedFileProcess process(file, "CROSSINGSTOPPED");
      prepare(process);
      armed = true;
      const int32_t outcome = stop(process);
      armed = false;
      const int32_t finished = finish(process, outcome);
      self.Send(unlocks >= pause ? CrossingDone : 'N');
      self.Send(char(finished));
    });
    char message = stopped.Receive();
    if (message == CrossingPause) {
      other.Send(CrossingAct);
      FOtherResult = int32_t(static_cast<signed char>(other.Receive()));
      FOtherActed = true;
      stopped.Send(CrossingGo);
      message = stopped.Receive();
    } else {
      other.Send(CrossingDone);
    }
    FStopped = message == CrossingDone;
    FValid = FValid && (message == CrossingDone || message == 'N');
    FStoppedResult = int32_t(static_cast<signed char>(stopped.Receive()));
    FStoppedExit = stopped.WaitForExit();
    FOtherExit = other.WaitForExit();
  }

  // False when the stopped process's work had fewer unlocks than pause.
  bool Stopped() const { return FStopped; }
  // Both processes ended as they should, having said what they were to.
  bool Clean() const { return FValid && FStoppedExit == 0 && FOtherExit == 0; }
  int32_t StoppedResult() const { return FStoppedResult; }
  bool OtherActed() const { return FOtherActed; }
  int32_t OtherResult() const { return FOtherResult; }

 private:
  bool FStopsBeforeLocks;
  bool FStopped = false;
  bool FValid = false;
  int32_t FStoppedResult = 0;
  bool FOtherActed = false;
  int32_t FOtherResult = 0;
  int FStoppedExit = -1;
  int FOtherExit = -1;
};

// A database file made by running the setup statements, then closed, so
// that every process of a test opens it itself; the test reads it between
// crossings through a process of its own, opened and closed again. Fresh()
// gives a new copy of the file as the setup left it, for the next crossing.
class TSharedFile {
 public:
  explicit TSharedFile(const std::vector<std::u16string>& setup) {
    for (const std::u16string& sql : setup) FDb.Exec(sql);
    FDb.Query.reset();
    FDb.Database->Close();
    FFile = FDb.File;
  }
  const std::string& File() const { return FFile; }
  const std::string& Fresh() {
    FFile = FDb.Folder.File("copy" + std::to_string(++FCopies) + ".ZIX");
    std::filesystem::copy_file(FDb.File, FFile);
    return FFile;
  }
  std::vector<std::string> Rows(const std::u16string& sql) {
    TSharedFileProcess reader(File(), "CROSSINGREADER");
    return reader.Rows(sql);
  }
  std::vector<std::string> Tables() {
    TSharedFileProcess reader(File(), "CROSSINGREADER");
    return reader.Tables();
  }

 private:
  ddl_table_test_support::TSQLFixture FDb;
  std::string FFile;
  int32_t FCopies = 0;
};

// The statements that make a table ACC (ID INTEGER, BAL INTEGER, then the
// columns given), an index ACC_<column> on the indexed column, and the
// accounts 1 to count with 100 each and the value given in the first of
// the other columns.
inline std::vector<std::u16string> AccountsSetup(int32_t count, const std::u16string& otherColumns,
                                                 const std::u16string& indexed, const std::u16string& firstOther,
                                                 const std::u16string& firstOtherValue) {
  std::vector<std::u16string> setup = {u"CREATE TABLE ACC (ID INTEGER, BAL INTEGER, " + otherColumns + u")",
                                       u"CREATE INDEX ACC_" + indexed + u" ON ACC (" + indexed + u")"};
  for (int32_t id = 1; id <= count; ++id)
    setup.push_back(u"INSERT INTO ACC (ID, BAL, " + firstOther + u") VALUES (" + Utf8ToWide(std::to_string(id)) +
                    u", 100, " + firstOtherValue + u")");
  return setup;
}

// The integrity report of a file no process holds open.
inline TZIXIntegrityReport CheckFileIntegrity(const std::string& file) {
  TOpenDatabase open(file, false);
  return CheckDatabaseIntegrity(open.Data, open.Session.FSessionID);
}

// The environment variable's count, or fallback when it is unset.
inline int32_t CountFromEnvironment(const char* name, int32_t fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

// The time of a steady clock, to measure waits with.
inline int64_t NowMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// In a child: whether the test has told it to stop (a byte waits on its
// pipe); the byte stays to be read.
inline bool StopAsked() {
  fd_set waiting;
  FD_ZERO(&waiting);
  FD_SET(TChildProcess::ChildReadDescriptor, &waiting);
  timeval now{0, 0};
  return ::select(TChildProcess::ChildReadDescriptor + 1, &waiting, nullptr, nullptr, &now) > 0;
}

// Structure changes of the accounts table drawn from a seed, on columns
// and indexes of their own: ALTER TABLE ADD and DROP, CREATE and DROP
// INDEX. Draw gives the next statement (empty when the draw fell on a
// column that keeps an index, which stays); Committed records the last
// one drawn; Layout is the table's as the committed ones leave it.
class TAccountsStructureChanges {
 public:
  std::string Draw(std::mt19937& random) {
    const uint32_t kind = random() % 4;
    if (kind == 0 || (kind == 1 && FColumns.empty())) {
      const std::string column = "C" + std::to_string(++FNamed);
      FDrawn = {&FColumns, column, true};
      return "ALTER TABLE ACC ADD (" + column + " INTEGER)";
    }
    if (kind == 1) {
      const std::string column = FColumns[random() % FColumns.size()];
      for (const std::string& index : FIndexes)
        if (index.ends_with("_" + column)) return "";
      FDrawn = {&FColumns, column, false};
      return "ALTER TABLE ACC DROP (" + column + ")";
    }
    if (kind == 2 || FIndexes.empty()) {
      std::vector<std::string> indexable = {"BAL"};
      indexable.insert(indexable.end(), FColumns.begin(), FColumns.end());
      const std::string column = indexable[random() % indexable.size()];
      const std::string index = "IX" + std::to_string(++FNamed) + "_" + column;
      FDrawn = {&FIndexes, index, true};
      return "CREATE INDEX " + index + " ON ACC (" + column + ")";
    }
    const std::string index = FIndexes[random() % FIndexes.size()];
    FDrawn = {&FIndexes, index, false};
    return "DROP INDEX ACC." + index;
  }
  void Committed() {
    if (FDrawn.Added)
      FDrawn.Names->push_back(FDrawn.Name);
    else
      std::erase(*FDrawn.Names, FDrawn.Name);
  }
  // made: the table's fields and indexes ("index " and the name) before
  // any change.
  std::vector<std::string> Layout(std::vector<std::string> made) const {
    made.insert(made.end(), FColumns.begin(), FColumns.end());
    for (const std::string& index : FIndexes) made.push_back("index " + index);
    std::sort(made.begin(), made.end());
    return made;
  }

 private:
  struct TDrawn {
    std::vector<std::string>* Names = nullptr;
    std::string Name;
    bool Added = false;
  };
  std::vector<std::string> FColumns, FIndexes;
  int32_t FNamed = 0;
  TDrawn FDrawn;
};

}  // namespace process_crossing
