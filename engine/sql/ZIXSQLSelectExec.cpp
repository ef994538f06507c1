// Running a query: the tree is built, its tables opened and share-locked,
// the tree executed and, with INTO, its rows written into a named table.
//
// The shared table locks are held only while the tree executes. A table
// another session holds makes the statement release what it took, sleep
// and try the whole tree again within the budget of TZIXSQLSettings. A
// table the other session already held when the tree was built fails its
// open within the table's own lock budget (DiskTableLockBudget), and is
// reported as locked too.
//
// INTO never replaces a table: a target that exists is refused before any
// row is produced, and a target the statement created is removed again
// when the statement then fails, so no half-filled table stays behind.
// "INTO db.r" writes into the database file db, reached as a FROM db.t is,
// whichever way the rows get there.
#include <exception>
#include <string>

#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXLocalEngine.h"
#include "engine/sql/ZIXAOTable.h"
#include "engine/sql/ZIXDDLTable.h"
#include "engine/sql/ZIXQuery.h"
#include "engine/sql/ZIXSQLSelect.h"
#include "engine/sql/ZIXSQLSettings.h"
#include "engine/storage/tables/ZIXDiskDatabaseData.h"
#include "engine/storage/tables/ZIXDiskTableData.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXInterrupt.h"
#include "platform/os/Environment.h"

// "Column '%s' from ORDER BY clause not found".
constexpr int32_t ZIXErrOrderByColumnNotFound = 30195;
// "Table is locked": the lock budget ran out.
constexpr int32_t ZIXErrSelectTableLocked = 20225;
// "Cannot unlock table": releasing a partly taken tree, and after the run.
constexpr int32_t ZIXErrSelectUnlockRetry = 20226;
constexpr int32_t ZIXErrSelectUnlockAfter = 20227;
// "Error importing table. Cannot copy data due to error: %s".
constexpr int32_t ZIXErrSelectIntoImport = 10403;

namespace select_exec {

// A guarded reader's statement holds the file's header byte from its first
// table's open to its end, as its tables' shared locks hold it during the
// run: no other process's commit comes between the opens of its tables
// and their reads, so each table is read as its open loaded it, never
// after another process changed its structure, and all of them at one
// commit. An open waits for no lock of the other process's meanwhile.
class TStatementGuard {
 public:
  explicit TStatementGuard(TZIXQuery* query) {
    TZIXDatabase* database = query != nullptr ? query->FindDatabaseComponent() : nullptr;
    auto* session = database != nullptr ? dynamic_cast<TZIXLocalSession*>(database->Handle()) : nullptr;
    FData = session != nullptr ? dynamic_cast<TZIXDiskDatabaseData*>(session->DatabaseData()) : nullptr;
    if (FData != nullptr && FData->ReadsGuarded()) FData->HoldGuardForStatement(FHolds);
  }
  ~TStatementGuard() {
    if (FData != nullptr) FData->ReleaseGuardForStatement(FHolds);
  }
  TStatementGuard(const TStatementGuard&) = delete;
  TStatementGuard& operator=(const TStatementGuard&) = delete;

 private:
  TZIXDiskDatabaseData* FData = nullptr;
  int32_t FHolds = 0;
};

TZIXAOBase* AsOperator(TZIXAO* ao) { return dynamic_cast<TZIXAOBase*>(ao); }

void DropQuietly(TZIXTable& table) {
  try {
    table.Close();
    table.DeleteTable();
  } catch (...) {
    // The statement's own error is the one reported.
  }
}

// The link of the 1-based result column. An operator whose result is all
// its visible links (a set operation) numbers those. Raises the engine's
// error for a position outside the result.
int32_t LinkAtPosition(TZIXAOBase& op, int32_t position) {
  if (op.ResultFieldsOrder().ItemCount > 0) {
    op.GetFieldNameByVisibleNumber(position - 1);  // raises: no such column
    return op.GetFieldNoByVisibleNumber(position - 1);
  }
  int32_t visible = 0;
  const std::vector<TZIXFieldLink>& links = op.FieldLinks();
  for (size_t linkNo = 0; linkNo < links.size(); ++linkNo)
    if (!links[linkNo].IsHidden && ++visible == position) return int32_t(linkNo);
  op.GetFieldNameByVisibleNumber(position - 1);  // raises: no such column
  return -1;
}

// The result field an ORDER BY item sorts on.
std::string OrderByFieldName(TZIXAOBase& op, const TZIXSortSpecification& spec, bool unhide) {
  if (spec.TableName.empty()) {
    int32_t position = -1;
    try {
      size_t used = 0;
      position = std::stoi(spec.ColumnName, &used);
      if (used != spec.ColumnName.size()) position = -1;
    } catch (const std::exception&) {
      position = -1;
    }
    // A position names its column itself: the column's name may be shared
    // by another column (t.x and u.x), which a search by name finds first.
    if (position != -1) return op.GetFieldName(LinkAtPosition(op, position), true);
  }
  TZIXIntegerArray numbers(0, 4, 64);
  op.FieldExists(spec.ColumnName, spec.TableName, unhide, &numbers, false, false);
  if (numbers.ItemCount == 0)
    AtPlace(spec.Place, [&] {
      throw EZIXException(ZIXErrOrderByColumnNotFound, "Column '%s' from ORDER BY clause not found", {spec.ColumnName});
    });
  return op.GetFieldName(numbers.Items[0], true);
}

}  // namespace select_exec

TZIXAOBase* TZIXSQLCursorCommand::RootView() const {
  const TZIXAO* root = RootAO.get();
  if (root == nullptr) return nullptr;
  const std::type_info& type = typeid(*root);
  if (FRootViewOf != root || FRootViewType != &type) {
    FRootView = select_exec::AsOperator(RootAO.get());
    FRootViewOf = root;
    FRootViewType = &type;
  }
  return FRootView;
}

void TZIXSQLCursorCommand::SetRootOperator(std::unique_ptr<TZIXAOBase> tree) {
  TZIXAOBase* view = tree.get();
  RootAO = std::move(tree);
  FRootViewOf = RootAO.get();
  FRootViewType = RootAO != nullptr ? &typeid(*RootAO) : nullptr;
  FRootView = view;
}

std::unique_ptr<TZIXAOBase> TZIXSQLCursorCommand::TakeRootView() {
  TZIXAOBase* view = RootView();
  RootAO.release();
  FRootViewOf = nullptr;
  FRootViewType = nullptr;
  FRootView = nullptr;
  return std::unique_ptr<TZIXAOBase>(view);
}

using namespace select_exec;

TZIXCursor* TZIXSQLCursorCommand::GetResultCursor() {
  TZIXDataSet* dataset = GetResultDataset();
  return dataset != nullptr ? dataset->Handle() : nullptr;
}

TZIXKeptResultTables TZIXSQLCursorCommand::TakeResultTablesToKeep() {
  TZIXAOBase* root = RootView();
  return root != nullptr ? root->TakeResultTablesToKeep() : TZIXKeptResultTables();
}

TZIXDataSet* TZIXSQLCursorCommand::GetResultDataset() {
  TZIXAOBase* root = RootView();
  return root != nullptr ? root->ResultDataset() : nullptr;
}

bool TZIXSQLCursorCommand::OpenAndLockTablesBeforeSelect() {
  TZIXAOBase* root = RootView();
  if (!root->OpenTables()) {
    if (std::exception_ptr error = root->TableError()) std::rethrow_exception(error);
    return false;
  }
  const TZIXSQLSettings& settings = SQLSettings();
  for (int32_t attempt = 0; attempt < settings.SelectLockAttempts; ++attempt) {
    if (root->LockTables()) return true;
    if (!root->UnlockTables()) throw EZIXException(ZIXErrSelectUnlockRetry, "Cannot unlock table");
    // A stop asked for ends the wait: no table is locked now.
    ThrowIfInterruptRequested();
    Environment().Sleep(settings.SelectLockSleep);
  }
  return false;
}

void TZIXSQLCursorCommand::UnlockTablesAfterSelect() {
  TZIXAOBase* root = RootView();
  if (root != nullptr && !root->UnlockTables()) throw EZIXException(ZIXErrSelectUnlockAfter, "Cannot unlock table");
}

void TZIXSQLCursorCommand::ExecuteUnderLocks(bool isRoot, TZIXAO* parentQueryAO, TZIXCursor* parentCursor) {
  if (!OpenAndLockTablesBeforeSelect()) throw EZIXException(ZIXErrSelectTableLocked, "Table is locked");
  try {
    RootView()->Execute(isRoot, parentQueryAO, parentCursor);
  } catch (...) {
    try {
      UnlockTablesAfterSelect();
    } catch (...) {
      // The execution's error is the one reported.
    }
    throw;
  }
  UnlockTablesAfterSelect();
}

void TZIXSQLCursorCommand::ApplyOrderBy(TZIXAO* ao) {
  if (OrderBySpecs.empty()) return;
  TZIXAOBase* op = AsOperator(ao);
  const bool unhide = dynamic_cast<TZIXAOGroupByBase*>(ao) == nullptr;
  std::string fields;
  std::string descending;
  for (const TZIXSortSpecification& spec : OrderBySpecs) {
    const std::string name = OrderByFieldName(*op, spec, unhide);
    fields += (fields.empty() ? "" : ";") + name;
    if (spec.Descending) descending += (descending.empty() ? "" : ";") + name;
  }
  op->SetIndex(fields, descending, "");
}

void TZIXSQLCursorCommand::BuildTreeReportingLockedTables(TZIXQuery* query, bool requestLive, TZIXAO* parentQueryAO,
                                                          TZIXCursor* parentCursor) {
  // The table operators open their tables while the tree is built, and an
  // open reads under the table's shared lock: a table another session
  // holds fails the open once the table's own lock budget has run out.
  // That is a locked table, reported as the statement's locking loop
  // reports one; any other failure to open keeps its own error.
  const int64_t refusals = TZIXDiskTableData::TableLockRefusalsOfThisThread();
  try {
    // The tree runs right after (RunQuery), and its locks go after the run.
    TZIXAOTable::THoldLocksFromOpen holdLocks;
    BuildAOTree(query, requestLive, parentQueryAO, parentCursor, false);
  } catch (const EZIXException& error) {
    if (error.NativeError == ZIXErrAOOpenTable && TZIXDiskTableData::TableLockRefusalsOfThisThread() != refusals)
      throw EZIXException(ZIXErrSelectTableLocked, "Table is locked");
    throw;
  }
}

void TZIXSQLCursorCommand::RunQuery(TZIXQuery* query, bool isRoot, bool requestLive, bool& readOnly,
                                    TZIXAO* parentQueryAO, TZIXCursor* parentCursor) {
  FRowsAffected = 0;
  RootAO.reset();
  FIntoDatabase.reset();
  FPlanKept = false;
  TStatementGuard guard(query);
  BuildTreeReportingLockedTables(query, requestLive, parentQueryAO, parentCursor);
  try {
    PrepareAndExecute(query, isRoot, requestLive, readOnly, parentQueryAO, parentCursor);
  } catch (...) {
    // The tables' shared locks held since their open go with the failure.
    try {
      UnlockTablesAfterSelect();
    } catch (...) {
      // The statement's error is the one reported.
    }
    throw;
  }
}

void TZIXSQLCursorCommand::PrepareAndExecute(TZIXQuery* query, bool isRoot, bool requestLive, bool& readOnly,
                                             TZIXAO* parentQueryAO, TZIXCursor* parentCursor) {
  TZIXAOBase* root = RootView();
  const bool rootIsTable = root != nullptr && root->IsTableOperator();
  if (FKeepPlanIf && IntoTable.empty() && root->CopiesOneTableForRerun() &&
      FKeepPlanIf(root->LeftAO()->FFilterExpr.get())) {
    root->KeepChildrenForRerun();
    FPlanKept = true;
  }
  const bool intoMemory = IntoMemory || query->InMemory();
  // The statement's own result may be the table the query kept from its
  // last statement.
  if (isRoot && IntoTable.empty() && !rootIsTable) root->OfferKeptResultTables(query->TakeKeptResultTables());

  // The INTO table as the statement sees it, in whichever database holds
  // it; it must not exist yet.
  std::unique_ptr<TZIXTable> target;
  if (!IntoTable.empty()) {
    if (!intoMemory && !IntoDatabase.empty()) {
      CreateDbAndTableComponents(query, IntoDatabase, IntoTable, u"", false, target, FIntoDatabase);
    } else {
      target = std::make_unique<TZIXTable>();
      target->SetSessionName(query->SessionName());
      target->SetDatabaseName(intoMemory ? std::string(ZIXMemoryDatabaseName) : query->DatabaseName());
      target->SetTableName(IntoTable);
      target->SetInMemory(intoMemory);
    }
    if (target->Exists())
      throw EZIXException(ZIXErrCreateTableExists, "Cannot create table. Table '%s' already exists", {IntoTable});
    if (!rootIsTable) root->SetResultTable(intoMemory, IntoImmediate, IntoTable, target->DatabaseName());
  }

  try {
    ExecuteUnderLocks(isRoot, parentQueryAO, parentCursor);
    if (isRoot) readOnly = !requestLive || (!rootIsTable && IntoTable.empty());
    const bool filledByRoot = !rootIsTable && root->ResultDataset() != nullptr &&
                              !root->ResultDataset()->Temporary() && !IntoTable.empty();
    if (!IntoTable.empty() && !filledByRoot) {
      root->ResultDataset()->AdvIndexDefs().Clear();
      std::string log;
      TZIXDatabase* database = query->FindDatabaseComponent();
      const bool silent = database != nullptr && database->SilentMode();
      if (database != nullptr) database->SetSilentMode(true);
      bool imported = false;
      try {
        imported = target->ImportTable(*root->ResultDataset(), log);
      } catch (...) {
        if (database != nullptr) database->SetSilentMode(silent);
        throw;
      }
      if (database != nullptr) database->SetSilentMode(silent);
      if (!imported)
        throw EZIXException(ZIXErrSelectIntoImport, "Error importing table. Cannot copy data due to error: %s",
                            {log + "\r\n"});
    }
  } catch (...) {
    if (target != nullptr && target->Exists()) {
      // The table is the statement's own: nothing existed before it ran.
      if (!rootIsTable) RootAO.reset();
      DropQuietly(*target);
    }
    throw;
  }
}

TZIXExpression* TZIXSQLCursorCommand::KeptPlanFilter() const {
  TZIXAOBase* root = RootView();
  return FPlanKept && root != nullptr && root->LeftAO() != nullptr ? root->LeftAO()->FFilterExpr.get() : nullptr;
}

bool TZIXSQLCursorCommand::KeptPlanTableActive() const {
  TZIXAOBase* root = RootView();
  if (!FPlanKept || root == nullptr || root->LeftAO() == nullptr) return false;
  TZIXTable* table = root->LeftAO()->ResultDataset();
  return table != nullptr && table->Active();
}

void TZIXSQLCursorCommand::RerunKeptPlan(bool isRoot, bool& readOnly) {
  FRowsAffected = 0;
  TZIXAOBase* root = RootView();
  root->RearmForRerun();
  ExecuteUnderLocks(isRoot, nullptr, nullptr);
  // A kept plan's root is never the live table: its rows are a copy.
  if (isRoot) readOnly = true;
}

void TZIXSQLCursorCommand::ReleaseKeptPlan() {
  if (!FPlanKept) return;
  FPlanKept = false;
  if (TZIXAOBase* root = RootView()) root->ReleaseKeptChildren();
}

void TZIXSQLUnion::ExecSQL(TZIXQuery* query, bool isRoot, bool requestLive, bool& readOnly, TZIXAO* parentQueryAO,
                           TZIXCursor* parentCursor) {
  RunQuery(query, isRoot, requestLive, readOnly, parentQueryAO, parentCursor);
}

void TZIXSQLSelect::ExecSQL(TZIXQuery* query, bool isRoot, bool requestLive, bool& readOnly, TZIXAO* parentQueryAO,
                            TZIXCursor* parentCursor) {
  RunQuery(query, isRoot, requestLive, readOnly, parentQueryAO, parentCursor);
}
