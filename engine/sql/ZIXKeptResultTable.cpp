#include "engine/sql/ZIXKeptResultTable.h"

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
