// Helpers of the SQL processor's tests: a database file with a query
// component on it, the error an action raises, tables made through a
// local cursor, and reading a table back through another database
// component (in this process or a forked one).
//
// Use:
//   TQueryFixture db;                              // "DSDB" on a new file
//   db.Db.CreateTable("T", {{"ID", aftInteger}});
//   db.Exec(u"CREATE INDEX ix ON T (ID)");
//   TQueryError error = QueryErrorOf([&] { db.Exec(u"DROP INDEX ix"); });
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/sql/ZIXQuery.h"
#include "platform/os/Text.h"
#include "tests/engine/dataset/DataSetTestSupport.h"
#include "tests/platform/os/ChildProcess.h"

// The native code and message of the engine error an action raises; code
// 0 and no message for none.
struct TQueryError {
  int32_t Code = 0;
  std::string Message;
};

inline TQueryError QueryErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EZIXException& error) {
    return {error.NativeError, error.Message()};
  }
  return {};
}

// Opens the file multi-user as another user of it would, runs sql and
// closes again: what a second process does between two of the test's steps.
inline void ExecInMultiUserOpen(const std::string& file, const std::u16string& sql) {
  TZIXDatabase database;
  database.SetDatabaseName("OTHER");
  database.SetDatabaseFileName(file);
  database.SetMultiUser(true);
  database.Open();
  TZIXQuery query;
  query.SetDatabaseName("OTHER");
  query.SetSQL(sql);
  query.ExecSQL();
  query.Close();
  database.Close();
}

// Another process, forked while this one has the file closed, that opens
// the file single-user (taking its claim, which this process then reads
// beside) and answers ClaimHolderReady; on each ClaimHolderGo it runs the
// next of changes through a query of its own and answers ClaimHolderDone,
// and after the last it ends on the next byte.
constexpr char ClaimHolderReady = 'R';
constexpr char ClaimHolderGo = 'G';
constexpr char ClaimHolderDone = 'D';
inline std::unique_ptr<TChildProcess> ClaimHolder(const std::string& file, std::vector<std::u16string> changes) {
  return std::make_unique<TChildProcess>([file, changes](TChildProcess& self) {
    TZIXDatabase database;
    database.SetDatabaseName("OTHER");
    database.SetDatabaseFileName(file);
    database.Open();
    self.Send(ClaimHolderReady);
    for (const std::u16string& change : changes) {
      if (self.Receive() != ClaimHolderGo) return;
      TZIXQuery query;
      query.SetDatabaseName("OTHER");
      query.SetSQL(change);
      query.ExecSQL();
      query.Close();
      self.Send(ClaimHolderDone);
    }
    self.Receive();
  });
}

// The table as a new table component of this process opens it: its field
// names, then "index " and the name of each of its indexes.
inline std::vector<std::string> TableLayoutOf(const std::string& databaseName, const std::string& tableName) {
  TZIXTable table;
  table.SetDatabaseName(databaseName);
  table.SetTableName(tableName);
  table.Open();
  std::vector<std::string> layout;
  for (int32_t fieldNo = 0; fieldNo < table.FieldCount(); ++fieldNo)
    layout.push_back(WideToUtf8(table.Fields(fieldNo)->FieldName()));
  table.UpdateIndexDefs();
  for (int32_t indexNo = 0; indexNo < table.AdvIndexDefs().GetCount(); ++indexNo)
    layout.push_back("index " + table.AdvIndexDefs().GetDef(indexNo)->FName);
  table.Close();
  return layout;
}

// A database file and a query component on it.
class TQueryFixture {
 public:
  explicit TQueryFixture(const std::string& databaseName = "DSDB", bool multiUser = true) : Db(databaseName) {
    if (multiUser) {
      Db.Database->Close();
      Db.Database->SetMultiUser(true);
      Db.Database->Open();
    }
    Query = std::make_unique<TZIXQuery>();
    Query->SetDatabaseName(databaseName);
  }

  void Exec(const std::u16string& sql) {
    Query->SetSQL(sql);
    Query->ExecSQL();
  }
  std::string File() const { return Db.Database->DatabaseFileName(); }

  TDataSetFixture Db;
  std::unique_ptr<TZIXQuery> Query;
};

// A database component of its own on a file, open for its life, with a
// table component on one of its tables.
class TTableFileReader {
 public:
  TTableFileReader(const std::string& file, const std::string& tableName, const std::string& databaseName = "READER") {
    FDatabase.SetDatabaseName(databaseName);
    FDatabase.SetDatabaseFileName(file);
    FDatabase.SetMultiUser(true);
    FDatabase.Open();
    Table.SetDatabaseName(databaseName);
    Table.SetTableName(tableName);
  }
  ~TTableFileReader() {
    Table.Close();
    FDatabase.Close();
  }
  TTableFileReader(const TTableFileReader&) = delete;
  TTableFileReader& operator=(const TTableFileReader&) = delete;

  int32_t RowCount() {
    Table.Open();
    int32_t count = Table.RecordCount();
    Table.Close();
    return count;
  }
  // The index definitions as the file holds them.
  std::vector<std::string> IndexNames() {
    Table.UpdateIndexDefs();
    std::vector<std::string> names;
    for (int32_t i = 0; i < Table.AdvIndexDefs().GetCount(); ++i)
      names.push_back(Table.AdvIndexDefs().GetDef(i)->FName);
    return names;
  }
  const TZIXAdvIndexDef* IndexDef(const std::string& name) {
    Table.UpdateIndexDefs();
    return Table.AdvIndexDefs().Find(name);
  }

  TZIXTable Table;

 private:
  TZIXDatabase FDatabase;
};
