#include "engine/sql/ZIXKeptResultTable.h"

#include <utility>

#include "engine/dataset/ZIXMain.h"
#include "engine/dataset/ZIXTable.h"

std::vector<TZIXResultColumnShape> ResultTableShape(const TZIXAdvFieldDefs& defs) {
  std::vector<TZIXResultColumnShape> shape;
  shape.reserve(size_t(defs.GetCount()));
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    const TZIXAdvFieldDef& def = *defs.GetDef(i);
    shape.push_back({def.FName, def.FDataType, def.FSize, def.FRequired, def.FBLOBCompressionAlgorithm,
                     def.FBLOBCompressionMode, def.FBLOBBlockSize});
  }
  return shape;
}

void DropKeptResultTable(TZIXKeptResultTable& kept) {
  if (kept.Empty()) return;
  TZIXKeptResultTable dropped = std::move(kept);
  kept = TZIXKeptResultTable();
  if (dropped.OpenTable != nullptr) {
    try {
      dropped.OpenTable->Close();
    } catch (...) {
      // The component goes below whatever closing said.
    }
    dropped.OpenTable.reset();
  }
  // After the engine's shutdown (a query destroyed at the program's exit)
  // the temporary store went with it.
  if (Sessions() == nullptr) return;
  try {
    TZIXTable table;
    table.SetSessionName(dropped.SessionName);
    table.SetTemporary(true);
    table.SetTableName(dropped.TableName);
    table.DeleteTable();
  } catch (...) {
    // A temporary table that cannot be deleted goes with the process's
    // temporary store.
  }
}

namespace {

bool SameColumns(const TZIXKeptResultTable& kept, const std::vector<TZIXResultColumnShape>& columns,
                 const std::string& sessionName, bool disableTempFiles) {
  return kept.Columns == columns && kept.SessionName == sessionName && kept.DisableTempFiles == disableTempFiles;
}

}  // namespace

TZIXKeptResultTables::TZIXKeptResultTables(TZIXKeptResultTables&& other) noexcept
    : FTables(std::exchange(other.FTables, {})) {}

TZIXKeptResultTables& TZIXKeptResultTables::operator=(TZIXKeptResultTables&& other) noexcept {
  if (this != &other) {
    DropAll();
    FTables = std::exchange(other.FTables, {});
  }
  return *this;
}

TZIXKeptResultTables::~TZIXKeptResultTables() { DropAll(); }

void TZIXKeptResultTables::Keep(TZIXKeptResultTable kept) {
  if (kept.Empty()) return;
  for (size_t i = 0; i < FTables.size(); ++i)
    if (SameColumns(FTables[i], kept.Columns, kept.SessionName, kept.DisableTempFiles)) {
      DropKeptResultTable(FTables[i]);
      FTables.erase(FTables.begin() + std::ptrdiff_t(i));
      break;
    }
  FTables.insert(FTables.begin(), std::move(kept));
  while (FTables.size() > Limit) {
    DropKeptResultTable(FTables.back());
    FTables.pop_back();
  }
}

void TZIXKeptResultTables::KeepAll(TZIXKeptResultTables newer) {
  // Every list holds one table of each column list at most, and no more
  // than the limit: into an empty one, the newer list goes as it is.
  if (FTables.empty()) {
    FTables = std::exchange(newer.FTables, {});
    return;
  }
  // The newest goes in last, so that it stands first.
  std::vector<TZIXKeptResultTable> tables = std::exchange(newer.FTables, {});
  for (auto table = tables.rbegin(); table != tables.rend(); ++table) Keep(std::move(*table));
}

TZIXKeptResultTable TZIXKeptResultTables::Take(const std::vector<TZIXResultColumnShape>& columns,
                                               const std::string& sessionName, bool disableTempFiles) {
  for (size_t i = 0; i < FTables.size(); ++i)
    if (SameColumns(FTables[i], columns, sessionName, disableTempFiles)) {
      TZIXKeptResultTable taken = std::move(FTables[i]);
      FTables.erase(FTables.begin() + std::ptrdiff_t(i));
      return taken;
    }
  return TZIXKeptResultTable();
}

TZIXKeptResultTable TZIXKeptResultTables::TakeOpen(const std::vector<TZIXResultColumnShape>& columns,
                                                   const std::string& sessionName, bool disableTempFiles) {
  for (size_t i = 0; i < FTables.size(); ++i) {
    if (!SameColumns(FTables[i], columns, sessionName, disableTempFiles)) continue;
    if (!FTables[i].KeptOpen()) break;
    TZIXKeptResultTable taken = std::move(FTables[i]);
    FTables.erase(FTables.begin() + std::ptrdiff_t(i));
    return taken;
  }
  return TZIXKeptResultTable();
}

void TZIXKeptResultTables::DropAll() {
  // Asked of every operator and statement that goes, which nearly all
  // hold none.
  if (FTables.empty()) return;
  std::vector<TZIXKeptResultTable> tables = std::exchange(FTables, {});
  for (TZIXKeptResultTable& table : tables) DropKeptResultTable(table);
}
