// Helpers of the UPDATE and DELETE tests: a database file with SQL run on
// it and its rows read back as texts, the budgets of the statements shrunk
// for one test, an environment that records the sleeps asked of it, and
// another process that holds a table while the test runs.
//
// Use:
//   TRowChangeFixture db;
//   db.Exec(u"CREATE TABLE T (K INTEGER, A INTEGER)");
//   EXPECT_EQ(db.Run(u"UPDATE T SET A = 1"), 3);         // RowsAffected
//   EXPECT_EQ(db.Select(u"SELECT A FROM T"), Texts({"1", "1", "1"}));
//   TSleepLog sleeps;                                     // until the end of the block
//   TShrunkRowChangeBudgets budgets;                      // likewise
//   TTableHolder holder(db, "T", THold::Transaction);     // another process holds T
//   ... db.ErrorOf(u"UPDATE T SET A = 1").Code is 20223 ...
//   holder.Release();
#pragma once

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/dataset/ZIXLocalCursor.h"
#include "engine/sql/ZIXQuery.h"
#include "engine/sql/ZIXSQLSettings.h"
#include "platform/os/Environment.h"
#include "tests/engine/sql/DDLTableTestSupport.h"
#include "tests/platform/os/ChildProcess.h"

namespace row_change_test_support {

using namespace ddl_table_test_support;

using TTexts = std::vector<std::string>;

// The result code (-1 to -13) of the record error an action raises, with
// its message; code 0 for none.
inline TSQLError RecordErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EZIXEngineError& error) {
    return {error.ErrorCode(), error.what()};
  }
  return {};
}

inline std::u16string IntText(int64_t value) { return Utf8ToWide(std::to_string(value)); }

inline TTexts Sorted(TTexts rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

class TRowChangeFixture : public TSQLFixture {
 public:
  // Runs a script through a new query component and returns the rows it
  // affected.
  int32_t Run(const std::u16string& sql, const std::function<void(TZIXQuery&)>& setParams = nullptr) {
    Exec(sql, setParams);
    return Query->RowsAffected();
  }
  // The rows a query gives, in its order.
  TTexts Select(const std::u16string& sql) {
    TZIXQuery query;
    query.SetDatabaseName("SQLDB");
    query.SetSQL(sql);
    query.Open();
    TTexts rows = DataRows(query);
    query.Close();
    return rows;
  }
  // Empties the table and appends the rows, one text per column ("" for
  // NULL), all in one commit.
  void Refill(const std::string& name, const std::vector<std::vector<std::u16string>>& rows) {
    std::unique_ptr<TZIXTable> table = Table(name);
    Database->StartTransaction();
    try {
      table->EmptyTable();
      table->Open();
      for (const auto& row : rows) {
        table->Append();
        for (size_t i = 0; i < row.size(); ++i)
          if (!row[i].empty()) table->Fields(int32_t(i))->SetAsString(row[i]);
        table->Post();
      }
      table->Close();
      Database->Commit();
    } catch (...) {
      Database->Rollback();
      throw;
    }
  }
  // Every row of a table in physical order, as a table component reads it.
  TTexts TableRows(const std::string& name) {
    std::unique_ptr<TZIXTable> table = Table(name);
    table->Open();
    TTexts rows = DataRows(*table);
    table->Close();
    return rows;
  }
};

// The statements' lock passes and attempts cut down, with sleeps of
// lengths no other wait of the engine uses, so that a test can count them
// (TSleepLog), and a record another process holds given up on at once;
// the previous settings come back at the end of the scope.
class TShrunkRowChangeBudgets {
 public:
  static constexpr int32_t LockSleep = 7;
  static constexpr int32_t RetrySleep = 13;

  explicit TShrunkRowChangeBudgets(int32_t lockPasses = 3, int32_t attempts = 15)
      : FSaved(SQLSettings()), FSavedCursor(LocalCursorLockBudget) {
    LocalCursorLockBudget.RecordTries = 2;
    LocalCursorLockBudget.RecordDelay = 1;
    TZIXSQLSettings& settings = SQLSettings();
    settings.RowChangeLockPasses = lockPasses;
    settings.RowChangeLockSleep = LockSleep;
    settings.UpdateAttempts = attempts;
    settings.UpdateRetrySleep = RetrySleep;
    // A SELECT waiting for a table gives up as soon.
    settings.SelectLockAttempts = 2;
    settings.SelectLockSleep = 1;
  }
  ~TShrunkRowChangeBudgets() {
    SQLSettings() = FSaved;
    LocalCursorLockBudget = FSavedCursor;
  }
  TShrunkRowChangeBudgets(const TShrunkRowChangeBudgets&) = delete;
  TShrunkRowChangeBudgets& operator=(const TShrunkRowChangeBudgets&) = delete;

 private:
  TZIXSQLSettings FSaved;
  TZIXLocalCursorLockBudget FSavedCursor;
};

// The system's environment, with every sleep recorded and cut to at most
// one millisecond, in place for the life of the object.
class TSleepLog : public TEnvironment {
 public:
  TSleepLog() : FScope(*this) {}
  uint64_t Random64() override { return DefaultEnvironment().Random64(); }
  int64_t MonotonicMilliseconds() override { return DefaultEnvironment().MonotonicMilliseconds(); }
  void Sleep(int32_t milliseconds) override {
    {
      std::lock_guard<std::mutex> guard(FLock);
      FSleeps.push_back(milliseconds);
    }
    DefaultEnvironment().Sleep(std::min(milliseconds, 1));
  }
  uint64_t AvailablePhysicalMemory() override { return DefaultEnvironment().AvailablePhysicalMemory(); }

  // How many sleeps of exactly this length were asked for.
  int32_t Count(int32_t milliseconds) {
    std::lock_guard<std::mutex> guard(FLock);
    return int32_t(std::count(FSleeps.begin(), FSleeps.end(), milliseconds));
  }

 private:
  std::mutex FLock;
  std::vector<int32_t> FSleeps;
  TEnvironmentScope FScope;
};

// What the other process holds: a transaction that changed the table's
// first row (its table lock stays until the transaction ends), or the
// record at a position, opened for editing outside a transaction.
enum class THold { Transaction, Record };

// Another process on the fixture's database file that holds a table until
// released. The fixture's database is closed while the process starts, so
// that the process opens the file itself instead of inheriting it.
class TTableHolder {
 public:
  TTableHolder(TSQLFixture& db, const std::string& tableName, THold hold, int32_t recordPosition = 0) {
    db.Query.reset();
    db.Database->Close();
    const std::string file = db.File;
    FChild = std::make_unique<TChildProcess>([file, tableName, hold, recordPosition](TChildProcess& self) {
      TZIXDatabase database;
      database.SetDatabaseName("HOLDER");
      database.SetDatabaseFileName(file);
      database.SetMultiUser(true);
      database.Open();
      TZIXTable table;
      table.SetDatabaseName("HOLDER");
      table.SetTableName(tableName);
      table.Open();
      table.First();
      table.MoveBy(recordPosition);
      if (hold == THold::Transaction) database.StartTransaction();
      table.Edit();
      table.Fields(0)->SetAsString(table.Fields(0)->AsString());
      if (hold == THold::Transaction) table.Post();
      self.Send('h');
      self.Receive();
      if (hold == THold::Transaction) database.Rollback();
      if (hold == THold::Record) table.Cancel();
      table.Close();
      database.Close();
    });
    FHeld = FChild->Receive() == 'h';
    db.Database->Open();
  }
  ~TTableHolder() { Release(); }
  TTableHolder(const TTableHolder&) = delete;
  TTableHolder& operator=(const TTableHolder&) = delete;

  bool Held() const { return FHeld; }
  // Lets the table go; true when the process ended without an error.
  bool Release() {
    if (!FChild) return true;
    FChild->Send('r');
    const bool clean = FChild->WaitForExit() == 0;
    FChild.reset();
    return clean;
  }

 private:
  std::unique_ptr<TChildProcess> FChild;
  bool FHeld = false;
};

}  // namespace row_change_test_support
