#include "engine/sql/ZIXKeptSourceTables.h"

#include <algorithm>

#include "engine/dataset/ZIXTable.h"
#include "engine/values/ZIXBase.h"

TZIXKeptSourceTables::TZIXKeptSourceTables() = default;

TZIXKeptSourceTables::~TZIXKeptSourceTables() = default;

namespace {

bool SameTable(const TZIXTable& table, const std::string& sessionName, const std::string& databaseName,
               const std::string& tableName) {
  return table.SessionName() == sessionName && table.DatabaseName() == databaseName &&
         SameName(table.TableName(), tableName);
}

}  // namespace

std::unique_ptr<TZIXTable> TZIXKeptSourceTables::Take(const std::string& sessionName,
                                                      const std::string& databaseName,
                                                      const std::string& tableName) {
  auto kept = std::find_if(FTables.begin(), FTables.end(), [&](const TKept& entry) {
    return SameTable(*entry.Table, sessionName, databaseName, tableName);
  });
  if (kept == FTables.end()) return nullptr;
  TKept entry = std::move(*kept);
  FTables.erase(kept);
  // Closed with its database meanwhile, the claim on its file gone, or
  // another process's commit since.
  TZIXTable& table = *entry.Table;
  if (!table.Active() || !table.MayStayOpenIdle() || !entry.Mark.Holds(table.Database())) return nullptr;
  // The row its last statement stood on may be gone or changed since: the
  // table stands on its first row, as a new open leaves it.
  try {
    table.First();
  } catch (const std::exception&) {
    // Closed and freed; the statement opens the table anew.
    return nullptr;
  }
  ++FTakeCount;
  return std::move(entry.Table);
}

void TZIXKeptSourceTables::Keep(std::unique_ptr<TZIXTable> table) noexcept {
  if (table == nullptr) return;
  try {
    TZIXKeptStateMark mark;
    if (ReleasingIdleTables() || !table->ReadyForAnotherStatement() || !mark.Set(table->Database())) return;
    const std::string& name = table->TableName();
    std::erase_if(FTables, [&](const TKept& kept) {
      return SameTable(*kept.Table, table->SessionName(), table->DatabaseName(), name);
    });
    if (FTables.size() >= ZIXKeptSourceTableLimit) FTables.erase(FTables.begin());
    FTables.push_back({std::move(table), mark});
  } catch (...) {
    // Not kept: the table is closed and freed as a statement's table is.
  }
}

void TZIXKeptSourceTables::ReleaseIdleTables() { FTables.clear(); }
