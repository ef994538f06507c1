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
  // Its rows changed since its last statement stood on one of them (which
  // may be gone): it stands on its first row, as a new open leaves it.
  if (entry.RowsState == -1 || table.RowsState() != entry.RowsState) {
    try {
      table.First();
    } catch (const std::exception&) {
      // Closed and freed; the statement opens the table anew.
      return nullptr;
    }
  }
  table.SetReadiedRowsState(table.RowsState());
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
    // Where the rows changed while the statement had the table (or it
    // opened the table itself), the row it left the table on may be one it
    // deleted: the next take readies the table whatever the state then.
    const int32_t rowsState = table->RowsState();
    const int32_t keptState = rowsState == table->ReadiedRowsState() ? rowsState : -1;
    FTables.push_back({std::move(table), mark, keptState});
  } catch (...) {
    // Not kept: the table is closed and freed as a statement's table is.
  }
}

void TZIXKeptSourceTables::ReleaseIdleTables() { FTables.clear(); }
