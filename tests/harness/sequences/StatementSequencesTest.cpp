// Long random sequences of statements, run as the programs run them and
// compared step by step with SQLite: the engine's state kept across
// statements (open tables, kept source and result tables, plans, the
// table of a prepared INSERT, counters and pages) must stay true whatever
// came before, a failed statement included.
//
// One process opens the file single-user as the programs do; in the
// second mode another process (forked, with a database component of its
// own) writes between the first one's statements: both multi-user, or the
// other holding the file single-user while the first reads it guarded.
// After every failed step, every few hundred steps and at the end, the
// integrity check must find the file sound; at the end every table must
// read as SQLite's, and again after the database is reopened.
//
// A disagreement fails the test with the seed, the step and the steps
// before it; the same seed repeats the run. ZIX_SEQUENCE_LOG names a file
// that receives every step of the run, and ZIX_SEQUENCE_REPLAY runs the
// steps of such a file again (ALoggedRunReplaysAlike).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/sql/ZIXSQLSettings.h"
#include "platform/os/ScratchFolder.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/harness/sequences/SequenceGenerator.h"
#include "tests/harness/sequences/SqliteMirror.h"
#include "tests/harness/sequences/ZixSide.h"
#include "tests/platform/os/ChildProcess.h"

namespace statement_sequences_test {

using namespace statement_sequences;

// Each run starts on a new file with a seed of its own, this many steps long.
constexpr int32_t StepsPerRun = 1000;
// The integrity check runs this often besides after every failed step.
constexpr int32_t CheckEvery = 250;
// Steps shown before a disagreement.
constexpr size_t StepsShown = 40;

// The statements' waits cut down: nothing waits here for another process
// (the two take turns), and a failed UPDATE is tried again only once.
class TShortWaits {
 public:
  TShortWaits() : FSaved(SQLSettings()) {
    TZIXSQLSettings& settings = SQLSettings();
    settings.UpdateAttempts = 2;
    settings.UpdateRetrySleep = 1;
    settings.SelectLockAttempts = 3;
    settings.SelectLockSleep = 1;
    settings.RowChangeLockPasses = 3;
    settings.RowChangeLockSleep = 1;
    settings.InsertLockTries = 3;
    settings.InsertLockDelay = 1;
  }
  ~TShortWaits() { SQLSettings() = FSaved; }
  TShortWaits(const TShortWaits&) = delete;
  TShortWaits& operator=(const TShortWaits&) = delete;

 private:
  TZIXSQLSettings FSaved;
};

struct TCounts {
  int64_t Steps = 0;
  int64_t Failed = 0;
  int64_t ByOther = 0;
  int64_t Checks = 0;
  // Reads of table components kept open across another process's change
  // of their table, and those ZIX refused as reads of a changed table.
  int64_t KeptAcrossChange = 0;
  int64_t RefusedAsChanged = 0;
};

// Messages to the other process: a step to run, an integrity check, the end.
constexpr char RunStepMessage = 'S';
constexpr char CheckFileMessage = 'I';
constexpr char Ready = 'R';

void OtherProcess(TChildProcess& self, const std::string& file, TSequenceMode mode) {
  TZixSide side(file, mode == TSequenceMode::TwoMultiUserProcesses, true);
  self.Send(Ready);
  while (std::optional<std::string> message = self.ReceiveText()) {
    if (message->empty()) return;
    if ((*message)[0] == RunStepMessage) self.SendText(EncodeOutcome(side.Run(DecodeStep(message->substr(1)))));
    if ((*message)[0] == CheckFileMessage) self.SendText(side.IntegrityReport());
  }
}

// What SQLite binds for a parameter: the empty text is NULL there.
std::vector<TCell> SqliteParams(const std::vector<TCell>& params) {
  std::vector<TCell> mapped = params;
  for (TCell& cell : mapped)
    if (cell.Type == TCell::Text && cell.TextValue.empty()) cell = TCell::OfNull();
  return mapped;
}

// Steps and their lines in the log, which a replay reads back: the line
// of a step ends in a tab, "@" and the step (its process first) in hex.
std::string LogLine(const TPlannedStep& planned) {
  static const char Digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : std::to_string(planned.Process) + ":" + EncodeStep(planned.Step)) {
    hex += Digits[byte >> 4];
    hex += Digits[byte & 15];
  }
  return "\t@" + hex;
}

std::optional<TPlannedStep> StepOfLogLine(const std::string& line) {
  const size_t at = line.find("\t@");
  if (at == std::string::npos) return std::nullopt;
  std::string bytes;
  for (size_t i = at + 2; i + 1 < line.size(); i += 2) bytes += char(std::stoi(line.substr(i, 2), nullptr, 16));
  TPlannedStep planned;
  const size_t colon = bytes.find(':');
  planned.Process = std::stoi(bytes.substr(0, colon));
  planned.Step = DecodeStep(bytes.substr(colon + 1));
  return planned;
}

class TSequenceRun {
 public:
  // The next step; nullopt at the end.
  using TSource = std::function<std::optional<TPlannedStep>()>;

  // The run's steps go to logPath too, when given.
  TSequenceRun(TSequenceMode mode, uint32_t seed, const char* logPath = std::getenv("ZIX_SEQUENCE_LOG"))
      : FMode(mode), FSeed(seed) {
    const std::string file = FFolder.File("SEQ.ZIX");
    if (mode != TSequenceMode::OneProcess) {
      FOther = std::make_unique<TChildProcess>([file, mode](TChildProcess& self) { OtherProcess(self, file, mode); });
      if (FOther->Receive() != Ready) throw std::runtime_error("the other process did not start");
    }
    FSelf = std::make_unique<TZixSide>(file, mode == TSequenceMode::TwoMultiUserProcesses, mode == TSequenceMode::OneProcess);
    if (logPath != nullptr) {
      FLog.open(logPath, std::ios::app);
      FLog << "# mode " << int32_t(mode) << " seed " << seed << "\n";
    }
  }
  ~TSequenceRun() {
    FSelf.reset();
    if (FOther) {
      FOther->SendText("");
      FOther->WaitForExit();
    }
  }

  TSqliteMirror& Sqlite() { return FSqlite; }

  // Runs the steps; false after the first disagreement, which is reported.
  bool Run(const TSource& source, TCounts& counts) {
    for (int32_t i = 0; std::optional<TPlannedStep> planned = source(); ++i) {
      if (!RunStep(*planned, counts)) return false;
      if (i % CheckEvery == CheckEvery - 1 && !FInTransaction && !CheckBoth(counts)) return false;
    }
    if (FInTransaction) {
      TPlannedStep rollback;
      rollback.Step.Zix = rollback.Step.Sqlite = "ROLLBACK";
      rollback.Step.CompareChanges = false;
      rollback.Process = FTransactionProcess;
      if (!RunStep(rollback, counts, false)) return false;
    }
    if (!CheckBoth(counts) || !EveryTableAgrees("at the end", counts)) return false;
    FSelf->Reopen();
    return EveryTableAgrees("after reopening", counts);
  }

 private:
  TOutcome RunInZix(const TPlannedStep& planned) {
    if (planned.Process == 0) return FSelf->Run(planned.Step);
    FOther->SendText(std::string(1, RunStepMessage) + EncodeStep(planned.Step));
    std::optional<std::string> reply = FOther->ReceiveText();
    if (!reply) throw std::runtime_error("the other process is gone");
    return DecodeOutcome(*reply);
  }

  // The check takes the file's header lock as a writer does, which a
  // guarded reader may not: there the writer checks the file.
  std::string Integrity(int32_t process) {
    if (FMode == TSequenceMode::GuardedReader) process = 1;
    if (process == 0) return FSelf->IntegrityReport();
    FOther->SendText(std::string(1, CheckFileMessage));
    std::optional<std::string> reply = FOther->ReceiveText();
    if (!reply) throw std::runtime_error("the other process is gone");
    return *reply;
  }

  // A step of the checks at the end is logged without its replay.
  bool RunStep(const TPlannedStep& planned, TCounts& counts, bool replayable = true) {
    const TStep& step = planned.Step;
    const TOutcome zix = RunInZix(planned);
    TOutcome sqlite;
    std::string difference;
    if (step.Kind == TStepKind::CloseTable || step.Kind == TStepKind::Unprepare) {
      difference = zix.Failed ? "ZIX failed: " + zix.Error : "";
    } else {
      if (!step.Sqlite.empty()) sqlite = FSqlite.Run(step.Sqlite, SqliteParams(step.Params));
      if (step.Kind == TStepKind::OpenTable || step.Kind == TStepKind::ReadTable) sqlite.Changes = int64_t(sqlite.Rows.size());
      difference = OutcomeDifference(step, zix, sqlite);
    }
    Note("#" + std::to_string(counts.Steps) + " p" + std::to_string(planned.Process) + " " + StepText(step) + "  -> " +
             OutcomeText(zix, 3),
         replayable ? LogLine(planned) : "");
    ++counts.Steps;
    if (planned.Process != 0) ++counts.ByOther;
    if (step.MayFindTableChanged) {
      ++counts.KeptAcrossChange;
      if (zix.Failed && !sqlite.Failed) ++counts.RefusedAsChanged;
    }
    if (!difference.empty()) {
      Report("disagrees with SQLite: " + difference + "\n  ZIX:    " + OutcomeText(zix, 20) + "\n  SQLite: " + OutcomeText(sqlite, 20));
      return false;
    }
    if (zix.Failed) {
      ++counts.Failed;
      FCheckAfterFailure.insert(planned.Process);
    }
    if (planned.After) planned.After(zix.Failed);
    if (!zix.Failed && step.Kind == TStepKind::Statement) {
      if (step.Zix == "START TRANSACTION") {
        FInTransaction = true;
        FTransactionProcess = planned.Process;
      } else if (step.Zix == "COMMIT" || step.Zix == "ROLLBACK") {
        FInTransaction = false;
      }
    }
    // The check reads the map of free pages from the file, which holds no
    // uncommitted pages: inside a transaction it waits for its end.
    if (FInTransaction) return true;
    for (int32_t process : FCheckAfterFailure) {
      ++counts.Checks;
      if (std::string report = Integrity(process); !report.empty()) {
        Report("the integrity check after the failed step: " + report);
        return false;
      }
    }
    FCheckAfterFailure.clear();
    return true;
  }

  bool CheckBoth(TCounts& counts) {
    for (int32_t process = FMode == TSequenceMode::GuardedReader ? 1 : 0; process < (FOther ? 2 : 1); ++process) {
      ++counts.Checks;
      if (std::string report = Integrity(process); !report.empty()) {
        Report("the integrity check of process " + std::to_string(process) + ": " + report);
        return false;
      }
    }
    return true;
  }

  // Every table through a query component of its own, as a new reader
  // of the file sees it.
  bool EveryTableAgrees(const std::string& when, TCounts& counts) {
    for (const TRow& table : FSqlite.Run("SELECT name FROM sqlite_master WHERE type = 'table'").Rows) {
      TPlannedStep read;
      read.Step.Kind = TStepKind::Select;
      read.Step.Zix = read.Step.Sqlite = "SELECT * FROM " + table[0].TextValue;
      read.Step.Slot = 0;
      Note(when + ":");
      if (!RunStep(read, counts, false)) return false;
    }
    return true;
  }

  void Note(const std::string& line, const std::string& replay = "") {
    FRecent.push_back(line);
    if (FRecent.size() > StepsShown) FRecent.erase(FRecent.begin());
    if (FLog.is_open()) FLog << FSeed << " " << line << replay << "\n";
  }

  void Report(const std::string& what) {
    std::string recent;
    for (const std::string& line : FRecent) recent += "  " + line + "\n";
    ADD_FAILURE() << "seed " << FSeed << ": " << what << "\nthe last steps:\n" << recent;
  }

  TSequenceMode FMode;
  uint32_t FSeed;
  TScratchFolder FFolder;
  TSqliteMirror FSqlite;
  std::unique_ptr<TChildProcess> FOther;
  std::unique_ptr<TZixSide> FSelf;
  std::vector<std::string> FRecent;
  std::ofstream FLog;
  bool FInTransaction = false;
  int32_t FTransactionProcess = 0;
  // Processes that ran a failed step since the last check.
  std::set<int32_t> FCheckAfterFailure;
};

uint32_t FirstSeed() {
  const char* seed = std::getenv("ZIX_SEQUENCE_SEED");
  return seed == nullptr ? 1 : uint32_t(std::strtoul(seed, nullptr, 10));
}

// Runs `total` steps in runs of StepsPerRun, each on a new file.
// Runs `steps` generated steps from seed on a new file.
bool RunGenerated(TSequenceMode mode, uint32_t seed, int32_t steps, TCounts& counts,
                  const char* logPath = std::getenv("ZIX_SEQUENCE_LOG")) {
  TSequenceRun sequence(mode, seed, logPath);
  TSqliteMirror& sqlite = sequence.Sqlite();
  TSequenceGenerator generator(seed, mode, [&sqlite](const std::string& sql, const std::vector<TCell>& params) {
    return sqlite.Run(sql, SqliteParams(params));
  });
  return sequence.Run(
      [&]() -> std::optional<TPlannedStep> {
        if (steps-- == 0) return std::nullopt;
        return generator.Next();
      },
      counts);
}

// Runs again the steps of a log (the lines with a step; lines taken out
// make a shorter case). Each "# mode" line starts a run on a new file, in
// that mode, in this same process, as the runs of a test follow each
// other.
bool Replay(const std::string& path, TCounts& counts, const char* logPath = nullptr) {
  std::ifstream log(path);
  std::vector<std::pair<int32_t, std::vector<TPlannedStep>>> runs;
  for (std::string line; std::getline(log, line);) {
    if (line.rfind("# mode ", 0) == 0) runs.push_back({std::stoi(line.substr(7)), {}});
    std::optional<TPlannedStep> planned = StepOfLogLine(line);
    if (!planned) continue;
    if (runs.empty()) {
      ADD_FAILURE() << path << ": a step before the first \"# mode\" line";
      return false;
    }
    runs.back().second.push_back(*planned);
  }
  for (const auto& [mode, steps] : runs) {
    TSequenceRun sequence(TSequenceMode(mode), 0, logPath);
    size_t next = 0;
    const bool agreed = sequence.Run(
        [&]() -> std::optional<TPlannedStep> {
          if (next == steps.size()) return std::nullopt;
          return steps[next++];
        },
        counts);
    if (!agreed) return false;
  }
  return true;
}

void PrintCounts(const TCounts& counts) {
  std::printf("%lld steps (%lld by the other process), %lld failed as both engines agreed, %lld integrity checks\n",
              (long long)counts.Steps, (long long)counts.ByOther, (long long)counts.Failed, (long long)counts.Checks);
  if (counts.KeptAcrossChange > 0)
    std::printf("%lld reads of table components kept across another process's structure change, %lld of them "
                "refused as reads of a changed table\n",
                (long long)counts.KeptAcrossChange, (long long)counts.RefusedAsChanged);
}

// Runs `total` steps in runs of StepsPerRun, each on a new file.
void RunSequences(TSequenceMode mode, int32_t total, uint32_t seedOffset) {
  TShortWaits waits;
  TCounts counts;
  for (int32_t done = 0, run = 0; done < total; done += StepsPerRun, ++run)
    if (!RunGenerated(mode, FirstSeed() + seedOffset + uint32_t(run), std::min(StepsPerRun, total - done), counts)) break;
  PrintCounts(counts);
  EXPECT_GT(counts.Failed, 0);
}

}  // namespace statement_sequences_test

using namespace statement_sequences_test;

TEST(StatementSequences, OneSingleUserProcessAgreesWithSQLite) {
  RunSequences(TSequenceMode::OneProcess, RandomRunLength("ZIX_SEQUENCE_STEPS", 3000, 600), 0);
}

TEST(StatementSequences, TwoMultiUserProcessesAgreeWithSQLite) {
  RunSequences(TSequenceMode::TwoMultiUserProcesses, RandomRunLength("ZIX_SEQUENCE_MULTI_USER_STEPS", 1000, 200), 100000);
}

TEST(StatementSequences, AGuardedReaderBesideTheWriterAgreesWithSQLite) {
  RunSequences(TSequenceMode::GuardedReader, RandomRunLength("ZIX_SEQUENCE_GUARDED_STEPS", 1000, 200), 200000);
}

// A run written to a log and replayed from it: every step again, with
// the same outcomes. ZIX_SEQUENCE_REPLAY names a log to replay instead
// (one that ZIX_SEQUENCE_LOG wrote, perhaps with steps taken out).
TEST(StatementSequences, ALoggedRunReplaysAlike) {
  TShortWaits waits;
  TCounts counts;
  if (const char* path = std::getenv("ZIX_SEQUENCE_REPLAY")) {
    Replay(path, counts, std::getenv("ZIX_SEQUENCE_LOG"));
    PrintCounts(counts);
    return;
  }
  TScratchFolder folder;
  const std::string log = folder.File("steps.log");
  ASSERT_TRUE(RunGenerated(TSequenceMode::TwoMultiUserProcesses, FirstSeed() + 300000, 200, counts, log.c_str()));
  TCounts replayed;
  ASSERT_TRUE(Replay(log, replayed));
  EXPECT_EQ(replayed.Steps, counts.Steps);
  EXPECT_EQ(replayed.Failed, counts.Failed);
  EXPECT_GT(replayed.ByOther, 0);
}
