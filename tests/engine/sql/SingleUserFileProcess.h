// A process's own database component on a file other processes share,
// opened single-user as the programs open one (the first process to open
// the file holds its claim and writes; a later one reads it guarded), with
// a query component on it: what the tests of a writer and guarded readers
// in forked processes give each of their processes.
//
// Use:
//   TSingleUserFileProcess reader(file, "READER");
//   reader.Open(u"SELECT SUM(BAL) FROM ACC");
//   reader.Query().Fields(0)->AsLargeInt();
#pragma once

#include <stdexcept>
#include <string>

#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXLocalEngine.h"
#include "engine/sql/ZIXQuery.h"
#include "engine/storage/tables/ZIXDiskDatabaseData.h"

class TSingleUserFileProcess {
 public:
  TSingleUserFileProcess(const std::string& file, const std::string& name) : FName(name) {
    FDatabase.SetDatabaseName(name);
    FDatabase.SetDatabaseFileName(file);
    FDatabase.SetSilentMode(true);
    FDatabase.Open();
    FQuery.SetDatabaseName(name);
    FQuery.SetParamCheck(false);
  }
  ~TSingleUserFileProcess() {
    try {
      FQuery.Close();
      FDatabase.Close();
    } catch (const Exception&) {
      // What could not close goes with the process.
    }
  }
  const std::string& Name() const { return FName; }
  TZIXDatabase& Database() { return FDatabase; }
  TZIXDiskDatabaseData& File() {
    auto* session = dynamic_cast<TZIXLocalSession*>(FDatabase.Handle());
    auto* file = session != nullptr ? dynamic_cast<TZIXDiskDatabaseData*>(session->DatabaseData()) : nullptr;
    if (file == nullptr) throw std::runtime_error("no database file");
    return *file;
  }
  TZIXQuery& Query() { return FQuery; }
  void Exec(const std::u16string& sql) { Prepare(sql).ExecSQL(); }
  void Open(const std::u16string& sql) { Prepare(sql).Open(); }

 private:
  TZIXQuery& Prepare(const std::u16string& sql) {
    FQuery.Close();
    FQuery.SetSQL(sql);
    return FQuery;
  }

  std::string FName;
  TZIXDatabase FDatabase;
  TZIXQuery FQuery;
};
