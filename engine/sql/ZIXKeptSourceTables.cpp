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
  auto kept = std::find_if(FTables.begin(), FTables.end(), [&](const std::unique_ptr<TZIXTable>& table) {
    return SameTable(*table, sessionName, databaseName, tableName);
  });
  if (kept == FTables.end()) return nullptr;
  std::unique_ptr<TZIXTable> table = std::move(*kept);
  FTables.erase(kept);
  // Closed with its database meanwhile, or the claim on its file gone.
  if (!table->Active() || !table->MayStayOpenIdle()) return nullptr;
  ++FTakeCount;
  return table;
}

void TZIXKeptSourceTables::Keep(std::unique_ptr<TZIXTable> table) noexcept {
  if (table == nullptr) return;
  try {
    if (ReleasingIdleTables() || !table->ReadyForAnotherStatement()) return;
    const std::string& name = table->TableName();
    std::erase_if(FTables, [&](const std::unique_ptr<TZIXTable>& kept) {
      return SameTable(*kept, table->SessionName(), table->DatabaseName(), name);
    });
    if (FTables.size() >= ZIXKeptSourceTableLimit) FTables.erase(FTables.begin());
    FTables.push_back(std::move(table));
  } catch (...) {
    // Not kept: the table is closed and freed as a statement's table is.
  }
}

void TZIXKeptSourceTables::ReleaseIdleTables() { FTables.clear(); }
