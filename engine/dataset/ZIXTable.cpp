#include "engine/dataset/ZIXTable.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXIdleTables.h"
#include "engine/dataset/ZIXKeptState.h"
#include "engine/dataset/ZIXLocalEngine.h"
#include "engine/expr/ZIXExpressions.h"
#include "engine/storage/file/ZIXDesignMode.h"
#include "engine/storage/tables/ZIXDiskDatabaseData.h"
#include "engine/values/ZIXBaseEngine.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "platform/db/DatabaseError.h"
#include "platform/os/Text.h"

TZIXAddIndexLockBudget AddIndexLockBudget;

namespace {

bool IsBlankText(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

bool NeedsSize(TZIXAdvancedFieldType type) {
  return IsStringFieldType(type) || type == aftBytes || type == aftVarBytes;
}

}  // namespace

template <typename TWork>
void TZIXTable::WithDatabase(int32_t flag, TWork work) {
  SetDBFlag(flag, true);
  try {
    work();
  } catch (...) {
    SetDBFlag(flag, false);
    throw;
  }
  SetDBFlag(flag, false);
}

// ---------------------------------------------------------------------------
// Properties

void TZIXTable::SetTableName(const std::string& value) {
  if (HasState(csReading)) {
    FTableName = value;
    return;
  }
  if (FTableName == value) return;
  CheckInactive();
  FTableName = value;
  DataEvent(dePropertyChange, 0);
}

void TZIXTable::DataEvent(TDataEvent event, intptr_t info) {
  if (event == dePropertyChange) FIndexDefsUpdated = false;
  TZIXDataSet::DataEvent(event, info);
}

void TZIXTable::DefChanged(TPersistent* sender) {
  (void)sender;
  SetStoreDefs(true);
}

void TZIXTable::SetTemporary(bool value) {
  CheckInactive();
  FTemporary = value;
  if (value) SetDatabaseName(ZIXTemporaryDatabaseName);
}

bool TZIXTable::Exists() {
  if (DatabaseName().empty()) return false;
  try {
    bool exists = false;
    WithDatabase(dbfTable, [&] { exists = Database()->TableExists(FTableName); });
    return exists;
  } catch (const std::exception&) {
    return false;
  }
}

void TZIXTable::CheckBlankTableName() const {
  if (IsBlankText(FTableName)) DatabaseError("Missing TableName property", this);
}

void TZIXTable::CheckNotInTransaction(const TZIXCursor& cursor, int32_t code, const char* operation) const {
  if (cursor.FSession != nullptr && cursor.FSession->FInTransaction)
    throw EZIXException(code, "Cannot perform '%s' operation on a database in transaction",
                        {std::string(operation)});
}

// ---------------------------------------------------------------------------
// Holders of idle tables (ZIXIdleTables.h)

namespace idle_tables {

// Every holder of the process and the thread that made it. A holder may
// end on another thread than its own, so the list is one for all, under a
// mutex; a release asks only the holders of its own thread.
struct THolder {
  TZIXIdleTableHolder* Holder;
  std::thread::id Thread;
};
std::mutex HoldersLock;
std::vector<THolder>& Holders() {
  static std::vector<THolder> holders;
  return holders;
}

bool Registered(TZIXIdleTableHolder* holder) {
  std::lock_guard<std::mutex> lock(HoldersLock);
  return std::ranges::any_of(Holders(), [&](const THolder& entry) { return entry.Holder == holder; });
}

}  // namespace idle_tables

TZIXIdleTableHolder::TZIXIdleTableHolder() {
  std::lock_guard<std::mutex> lock(idle_tables::HoldersLock);
  idle_tables::Holders().push_back({this, std::this_thread::get_id()});
}

TZIXIdleTableHolder::~TZIXIdleTableHolder() {
  std::lock_guard<std::mutex> lock(idle_tables::HoldersLock);
  std::erase_if(idle_tables::Holders(), [&](const idle_tables::THolder& entry) { return entry.Holder == this; });
}

namespace idle_tables {

// How deep this thread is in releases (a release may close tables whose
// closing asks for one again).
thread_local int32_t ReleaseDepth = 0;

}  // namespace idle_tables

bool ReleasingIdleTables() { return idle_tables::ReleaseDepth > 0; }

void ReleaseIdleTables() {
  ++idle_tables::ReleaseDepth;
  struct TDepthBack {
    ~TDepthBack() { --idle_tables::ReleaseDepth; }
  } depthBack;
  std::vector<TZIXIdleTableHolder*> ours;
  {
    std::lock_guard<std::mutex> lock(idle_tables::HoldersLock);
    for (const idle_tables::THolder& entry : idle_tables::Holders())
      if (entry.Thread == std::this_thread::get_id()) ours.push_back(entry.Holder);
  }
  // A release closes tables, which may make or free holders: each is asked
  // only while it is still there.
  for (TZIXIdleTableHolder* holder : ours)
    if (idle_tables::Registered(holder)) holder->ReleaseIdleTables();
}

// ---------------------------------------------------------------------------
// Tables kept open between statements

namespace {

// Every stored field shown in its place under its own name, as an open
// shows them before any projection.
bool ShowsEveryFieldAsStored(const TZIXCursor& cursor) {
  const TZIXFieldDefs* stored = cursor.FFieldDefs.get();
  const TZIXFieldDefs* shown = cursor.FVisibleFieldDefs.get();
  if (stored == nullptr || shown == nullptr || shown->GetCount() != stored->GetCount()) return false;
  for (int32_t fieldNo = 0; fieldNo < stored->GetCount(); ++fieldNo) {
    const TZIXFieldDef& field = *shown->GetDef(fieldNo);
    if (field.FFieldNoReference != fieldNo || field.FName != stored->GetDef(fieldNo)->FName) return false;
  }
  return true;
}

}  // namespace

bool TZIXTable::MayStayOpenIdle() const {
  if (!Active() || FTemporary || FExclusive || InMemory()) return false;
  return MayKeepOpenTables(Database());
}

bool TZIXTable::ReadyForAnotherStatement() {
  TZIXCursor* cursor = Handle();
  if (!Active() || cursor == nullptr) return false;
  cursor->SetSQLFilter(nullptr, nullptr, nullptr);
  // What a kept plan's searches kept stands for that plan's WHERE only.
  cursor->KeepIndexCandidates(false);
  if (!MayStayOpenIdle() || State() != dsBrowse || Filtered() || OnFilterRecord() != nullptr ||
      MasterSource() != nullptr || !FIndexName.empty() || !cursor->FIndexName.empty() || cursor->IsRangeApplied() ||
      cursor->IsDistinctApplied() || cursor->FRowLocksHeldByStatement || !cursor->FBLOBStreams.empty())
    return false;
  ShowEveryFieldAsStored(*cursor);
  return ShowsEveryFieldAsStored(*cursor);
}

int32_t TZIXTable::RowsState() const {
  auto* cursor = dynamic_cast<TZIXLocalCursor*>(Handle());
  const TZIXStorageTableData* data = cursor != nullptr ? cursor->TableData() : nullptr;
  return data != nullptr && data->FRecordManager ? data->FRecordManager->FTableState : -1;
}

void TZIXTable::ShowEveryFieldAsStored(TZIXCursor& cursor) {
  if (ShowsEveryFieldAsStored(cursor) || cursor.FFieldDefs == nullptr) return;
  // A statement's column list is undone as it was made: every stored field
  // named in its place, under no alias, as a new open shows them.
  const TZIXFieldDefs& stored = *cursor.FFieldDefs;
  std::vector<std::string> names, noAliases(size_t(stored.GetCount()));
  for (int32_t fieldNo = 0; fieldNo < stored.GetCount(); ++fieldNo) names.push_back(stored.GetDef(fieldNo)->FName);
  ApplyOperatorProjection(names, noAliases);
}

// ---------------------------------------------------------------------------
// Cursors

void TZIXTable::ReleaseIdleTablesFor() const {
  // A temporary table is private to its maker and never kept idle.
  if (!FTemporary) ReleaseIdleTables();
}

std::unique_ptr<TZIXLocalCursor> TZIXTable::NewCursor() {
  // Tables kept open idle would refuse an exclusive open.
  if (FExclusive) ReleaseIdleTablesFor();
  TZIXDatabase& database = *Database();
  auto cursor = std::make_unique<TZIXLocalCursor>();
  cursor->FSession = database.Handle();
  cursor->FTableName = FTableName;
  cursor->FExclusive = FExclusive;
  cursor->FOpenOnce = FOpenOnce;
  cursor->FReadOnly = ReadOnly() || database.ReadOnly();
  cursor->FInMemory = InMemory();
  cursor->FTemporary = FTemporary;
  cursor->FPrivateTemporary = FTemporary && FPrivateTemporary;
  cursor->FIsDesignMode = FIgnoreDesignMode ? false : IsDesignMode();
  cursor->FIsRepairing = FIsRepairing;
  // An in-memory table has no temporary files to give up; a table of the
  // temporary database follows its own setting, any other its database's.
  if (InMemory())
    cursor->FDisableTempFiles = true;
  else
    cursor->FDisableTempFiles = database.Temporary() ? FDisableTempFiles : database.DisableTempFiles();
  return cursor;
}

std::unique_ptr<TZIXLocalCursor> TZIXTable::NewOperationCursor() {
  // Creating, dropping, emptying and renaming a table need it closed
  // everywhere else.
  ReleaseIdleTablesFor();
  std::unique_ptr<TZIXLocalCursor> cursor = NewCursor();
  cursor->FReadOnly = false;
  cursor->FExclusive = true;
  return cursor;
}

void TZIXTable::AddPersistentFieldDefs() {
  for (TField* field : FieldList()) {
    if (field->FieldKind() != fkData || FieldDefs().IndexOf(field->FieldName()) >= 0) continue;
    FieldDefs().Add(field->FieldName(), field->DataType(), field->Size(), field->Required());
  }
}

std::unique_ptr<TZIXLocalCursor> TZIXTable::GetHandle(bool shareLockAtOpen) {
  std::unique_ptr<TZIXLocalCursor> cursor = NewCursor();
  cursor->FShareLockAtOpen = shareLockAtOpen;
  AddPersistentFieldDefs();
  // The definitions matter only where the cursor has to make a missing
  // in-memory or temporary table; then they come from the component.
  if (FTemporary || InMemory()) {
    if (IndexDefs().Count() != 0) {
      RestructureIndexes();
      ConvertIndexDefsToAdvIndexDefs(IndexDefs(), AdvIndexDefsAsRead());
      ConvertAdvIndexDefsToZIXIndexDefs(AdvIndexDefsAsRead(), FZIXIndexDefs, FieldDefs());
    }
    if (FieldDefs().Count() == 0)
      ConvertAdvFieldDefsToZIXFieldDefs(AdvFieldDefsAsRead(), FZIXFieldDefs.Edit(), FZIXIndexDefs, FZIXConstraintDefs,
                                        FTemporary);
    else
      ConvertFieldDefsToZIXFieldDefs(FieldDefs(), FZIXFieldDefs.Edit());
  }
  cursor->OpenTableByFieldDefs(FZIXFieldDefs.Edit(), FZIXIndexDefs, FZIXConstraintDefs);
  // The storage may have forced the table read-only.
  FReadOnly = cursor->FReadOnly;
  return cursor;
}

std::unique_ptr<TZIXCursor> TZIXTable::CreateHandle() {
  CheckBlankTableName();
  std::unique_ptr<TZIXLocalCursor> cursor = GetHandle(SharedLockAskedAtOpen());
  cursor->InternalInitFieldDefs();
  NoteHandleFieldDefsRead();
  // A search by an index needs the table's indexes now; otherwise they are
  // read from the cursor when first asked for, since a statement's table
  // mostly never asks.
  if (FIndexName.empty()) {
    FIndexDefsOfHandlePending = true;
    FIndexDefsUpdated = true;
  } else {
    ReadIndexDefs(*cursor->IndexDefsAsCopied());
  }
  std::string indexName = GetIndexParams(FIndexName, FFieldsIndex);
  if (!indexName.empty()) {
    cursor->SetIndexName(indexName);
    cursor->CurrentIndexID = cursor->FIndexID;
  }
  return cursor;
}

void TZIXTable::SetIndex(const std::string& value, bool fieldsIndex) {
  if (Active()) CheckBrowseMode();
  if (value == FIndexName && fieldsIndex == FFieldsIndex) return;
  if (Active()) {
    SwitchToIndex(GetIndexParams(value, fieldsIndex));
    CheckMasterRange();
  }
  FIndexName = value;
  FFieldsIndex = fieldsIndex;
  if (Active()) Resync(0);
}

std::string TZIXTable::GetIndexParams(const std::string& value, bool fieldsIndex) {
  if (value.empty()) return std::string();
  UpdateIndexDefs();
  if (!fieldsIndex) return value;
  return WideToAnsi(IndexDefs().FindIndexForFields(AnsiToWide(value)).Name());
}

// ---------------------------------------------------------------------------
// Definitions

void TZIXTable::InitFieldDefs() {
  if (Handle() != nullptr) {
    InternalInitFieldDefs();
    return;
  }
  WithDatabase(dbfFieldList, [&] {
    CheckBlankTableName();
    std::unique_ptr<TZIXLocalCursor> cursor = GetHandle();
    cursor->InternalInitFieldDefs();
    FZIXFieldDefs.Share(cursor->FVisibleFieldDefs);
    const TZIXConstraintDefs none;
    const TZIXConstraintDefs& constraints = cursor->FConstraintDefs != nullptr ? *cursor->FConstraintDefs : none;
    ConvertZIXFieldDefsToFieldDefs(*cursor->FVisibleFieldDefs, constraints, FieldDefs());
    ConvertZIXFieldDefsToAdvFieldDefs(*cursor->FVisibleFieldDefs, *cursor->FFieldDefs, constraints,
                                      AdvFieldDefsAsRead());
    FRestructureFieldsPending = true;
  });
}

void TZIXTable::ReadIndexDefs(TZIXCursor& cursor) { ReadIndexDefs(*cursor.GetIndexDefs()); }

void TZIXTable::ReadIndexDefs(const TZIXIndexDefs& indexDefs) {
  ReadEngineIndexDefs(indexDefs);
  FIndexDefsUpdated = true;
}

void TZIXTable::UpdateIndexDefs() {
  if (FIndexDefsUpdated) return;
  WithDatabase(dbfIndexList, [&] {
    InitFieldDefs();
    if (Handle() != nullptr) {
      ReadIndexDefs(*Handle());
    } else {
      std::unique_ptr<TZIXLocalCursor> cursor = GetHandle();
      ReadIndexDefs(*cursor);
    }
  });
}

// ---------------------------------------------------------------------------
// Definition rules

namespace {

// A bound of a column: none stays none and an empty text becomes none,
// either of the column's base type; any other value takes that type.
void CorrectBound(TZIXVariant& value, TZIXBaseFieldType baseType) {
  if (value.IsNull() || value.AsAnsiString().empty())
    value = TZIXVariant(baseType);
  else
    value.Cast(baseType);
}

// A default is stored in the column's base type, unless it is an
// expression computed for each record, which stays text. A BLOB or Clob
// default stays text too: values do not cast into those types, and the
// text is what a new record's stream receives.
void CorrectDefault(TZIXVariant& value, TZIXBaseFieldType baseType) {
  if (value.IsNull()) return;
  if (value.AsAnsiString().empty()) {
    value = TZIXVariant(baseType);
    return;
  }
  if (IsBLOBFieldType(baseType)) return;
  try {
    if (!IsNonConstantExpression(value)) value.Cast(baseType);
  } catch (const std::exception&) {
    // The second cast's error is the one the caller sees.
    value.Cast(baseType);
  }
}

}  // namespace

void TZIXTable::AutoCorrectAdvFieldDefs() {
  for (const auto& field : AdvFieldDefsAsRead().FDefsList) {
    TZIXBaseFieldType baseType = AdvancedFieldTypeToBaseFieldType(field->FDataType);
    CorrectDefault(field->FDefaultValue, baseType);
    CorrectBound(field->FMinValue, baseType);
    CorrectBound(field->FMaxValue, baseType);
    // Only text and byte columns have a length of their own.
    if (field->FSize != 0 && !NeedsSize(field->FDataType)) field->FSize = 0;
    if (field->FDataType == aftGuid) field->FSize = ZIXGuidFieldSize;
  }
}

void TZIXTable::CheckAdvFieldDefs() {
  const TZIXAdvFieldDefs& fields = AdvFieldDefsAsRead();
  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    const TZIXAdvFieldDef& field = *fields.GetDef(i);
    if (field.FName.empty())
      throw EZIXException(ZIXErrMissingFieldName, "Missing field name. FieldNo=%d, table '%s'", {i, FTableName});
    if (field.FSize <= 0 && NeedsSize(field.FDataType))
      throw EZIXException(ZIXErrFieldWithoutSize, "Cannot create table '%s' with field: %s %s(%d)",
                          {FTableName, field.FName, BftToStr(AdvancedFieldTypeToBaseFieldType(field.FDataType)),
                           field.FSize});
    // A mode past 9 is refused with or without compression: the stored
    // definition would read as damaged, and the table could not be opened.
    const bool compressed = field.FBLOBCompressionAlgorithm != TCompressionAlgorithm::caNone;
    if (IsBLOBFieldType(field.FDataType) &&
        ((compressed && field.FBLOBCompressionMode == 0) || field.FBLOBCompressionMode > ZIXMaxBlobCompressionMode))
      throw EZIXException(ZIXErrInvalidBlobCompressionMode,
                          "Invalid BlobCompressionMode (must be in 1..9 range) for blob field '%s'. Cannot create "
                          "table '%s'",
                          {field.FName, FTableName});
  }
}

void TZIXTable::AutoCorrectAdvIndexDefs() {
  const TZIXAdvFieldDefs& fields = AdvFieldDefsAsRead();
  for (const auto& advIndexDef : AdvIndexDefsAsRead().FDefsList) {
    TZIXIndexDef indexDef;
    ConvertAdvIndexDefToZIXIndexDef(*advIndexDef, indexDef, FieldDefs());
    for (auto& column : indexDef.FIndexColumns) {
      const TZIXAdvFieldDef* field = fields.Find(column.FFieldName);
      bool ownSize = column.FMaxIndexedSize > 0 && (field == nullptr || IsSizebleFieldType(field->FDataType));
      if (!ownSize) column.FMaxIndexedSize = ZIXDefaultMaxIndexedSize;
    }
    ConvertZIXIndexDefToAdvIndexDef(indexDef, *advIndexDef);
  }
}

// ---------------------------------------------------------------------------
// Table operations

void TZIXTable::PrepareDefinitionsForCreate() {
  TZIXAdvFieldDefs& advFieldDefs = AdvFieldDefsAsRead();
  if (advFieldDefs.GetCount() == 0) {
    for (int32_t i = 0; i < FieldDefs().Count(); ++i)
      if (FieldDefs()[i].DataType() == ftGuid) FieldDefs()[i].SetSize(ZIXGuidFieldSize);
    ConvertFieldDefsToAdvFieldDefs(FieldDefs(), advFieldDefs);
    CheckAdvFieldDefs();
  } else {
    AutoCorrectAdvFieldDefs();
    CheckAdvFieldDefs();
    ConvertAdvFieldDefsToFieldDefs(advFieldDefs, FieldDefs());
  }
  TZIXAdvIndexDefs& advIndexDefs = AdvIndexDefsAsRead();
  if (advIndexDefs.GetCount() == 0)
    ConvertIndexDefsToAdvIndexDefs(IndexDefs(), advIndexDefs);
  else
    ConvertAdvIndexDefsToIndexDefs(advIndexDefs, IndexDefs());
  AutoCorrectAdvIndexDefs();
  ConvertAdvIndexDefsToZIXIndexDefs(advIndexDefs, FZIXIndexDefs, FieldDefs());
  ConvertAdvFieldDefsToZIXFieldDefs(advFieldDefs, FZIXFieldDefs.Edit(), FZIXIndexDefs, FZIXConstraintDefs, FTemporary);
}

void TZIXTable::CreateTable(bool replaceExisting) {
  CheckInactive();
  CheckBlankTableName();
  WithDatabase(dbfTable, [&] {
    std::unique_ptr<TZIXLocalCursor> cursor = NewOperationCursor();
    AddPersistentFieldDefs();
    PrepareDefinitionsForCreate();
    CheckNotInTransaction(*cursor, ZIXErrCreateTableInTransaction, "CreateTable");
    cursor->CreateTable(FZIXFieldDefs.Edit(), FZIXIndexDefs, FZIXConstraintDefs, replaceExisting);
  });
  FIndexDefsUpdated = false;
}

void TZIXTable::DeleteTable() {
  Close();
  CheckBlankTableName();
  WithDatabase(dbfTable, [&] {
    std::unique_ptr<TZIXLocalCursor> cursor = NewOperationCursor();
    CheckNotInTransaction(*cursor, ZIXErrDeleteTableInTransaction, "DeleteTable");
    cursor->DeleteTable();
  });
  FIndexDefsUpdated = false;
}

void TZIXTable::EmptyTable() {
  CheckInactive();
  WithDatabase(dbfTable, [&] { NewOperationCursor()->EmptyTable(); });
}

void TZIXTable::RenameTable(const std::string& newTableName) {
  CheckInactive();
  CheckBlankTableName();
  WithDatabase(dbfTable, [&] {
    std::unique_ptr<TZIXLocalCursor> cursor = NewOperationCursor();
    CheckNotInTransaction(*cursor, ZIXErrRenameTableInTransaction, "RenameTable");
    cursor->RenameTable(newTableName);
  });
  SetTableName(newTableName);
}

void TZIXTable::HoldStructure() {
  if (FStructureHold) return;
  CheckBlankTableName();
  WithDatabase(dbfTable, [&] {
    std::unique_ptr<TZIXLocalCursor> cursor = NewOperationCursor();
    cursor->OpenTableByFieldDefs(FZIXFieldDefs.Edit(), FZIXIndexDefs, FZIXConstraintDefs);
    FStructureHold = std::move(cursor);
  });
}

void TZIXTable::ReleaseStructureHold() { FStructureHold.reset(); }

void TZIXTable::RenameField(const std::string& fieldName, const std::string& newFieldName) {
  CheckInactive();
  bool wasExclusive = FExclusive;
  FExclusive = true;
  try {
    Open();
    CheckNotInTransaction(*Handle(), ZIXErrRenameFieldInTransaction, "RenameField");
    Handle()->RenameField(fieldName, newFieldName);
  } catch (...) {
    Close();
    FExclusive = wasExclusive;
    throw;
  }
  Close();
  FExclusive = wasExclusive;
  FIndexDefsUpdated = false;
}

// ---------------------------------------------------------------------------
// Indexes

template <typename TWork>
void TZIXTable::WithIndexCursor(TWork work) {
  // A kept table would go on with the index list it read.
  ReleaseIdleTablesFor();
  WithDatabase(dbfIndexList, [&] {
    if (Handle() != nullptr) {
      CheckBrowseMode();
      CursorPosChanged();
      work(*Handle());
    } else {
      std::unique_ptr<TZIXLocalCursor> cursor = GetHandle();
      work(*cursor);
    }
  });
  FIndexDefsUpdated = false;
}

void TZIXTable::AddIndex(const std::string& name, const std::string& fields, TIndexOptions options,
                         const std::string& descFields, const std::string& caseInsFields) {
  FieldDefs().Update();
  WithIndexCursor([&](TZIXCursor& cursor) {
    if (name.empty()) throw EZIXException(ZIXErrAddIndexWithoutName, "Invalid index name '%s'", {std::string()});
    if (fields.empty())
      throw EZIXException(ZIXErrAddIndexWithoutFields, "Cannot find index field '%s'", {std::string()});
    CheckNotInTransaction(cursor, ZIXErrAddIndexInTransaction, "AddIndex");
    TZIXIndexDef indexDef;
    FillZIXIndexDef(indexDef, name, fields, options, false, descFields, caseInsFields, std::string(), FieldDefs());
    cursor.InternalInitFieldDefs();
    // Building the index reads every record; nobody may change one meanwhile.
    WithTableExclusive(cursor, [&] { cursor.AddIndex(indexDef); });
  });
}

template <typename TWork>
void TZIXTable::WithTableExclusive(TZIXCursor& cursor, TWork work) {
  // Another process that has the table open holds the index list it
  // loaded, and would go on writing into an index that is gone, or past
  // one that is new.
  if (!cursor.LockTable(ltX, AddIndexLockBudget.Tries, AddIndexLockBudget.Delay, true))
    throw EZIXException(ZIXErrTableNotExclusive,
                        "Cannot access table '%s' in exclusive mode. Table is open by another user", {FTableName});
  try {
    work();
  } catch (...) {
    cursor.UnlockTable(ltX, false);
    throw;
  }
  cursor.UnlockTable(ltX, false);
}

void TZIXTable::DeleteIndex(const std::string& name) {
  WithIndexCursor([&](TZIXCursor& cursor) {
    CheckNotInTransaction(cursor, ZIXErrDeleteIndexInTransaction, "DeleteIndex");
    cursor.InternalInitFieldDefs();
    WithTableExclusive(cursor, [&] { cursor.DeleteIndex(name); });
  });
}

void TZIXTable::DeleteAllIndexes() {
  WithIndexCursor([&](TZIXCursor& cursor) {
    CheckNotInTransaction(cursor, ZIXErrDeleteAllIndexesInTransaction, "DeleteAllIndexes");
    cursor.InternalInitFieldDefs();
    WithTableExclusive(cursor, [&] { cursor.DeleteAllIndexes(); });
  });
}

void TZIXTable::ValidateAndRepairMostUpdatedAndRecordPageIndex() {
  WithDatabase(dbfRepair, [&] {
    FIsRepairing = true;
    try {
      GetHandle();
    } catch (...) {
      FIsRepairing = false;
      throw;
    }
    FIsRepairing = false;
  });
}

// ---------------------------------------------------------------------------
// Services for the SQL processor

std::string TZIXTable::FindOrCreateIndex(const std::vector<std::string>& fieldNamesList,
                                         const std::vector<std::string>& ascDescList,
                                         const std::vector<std::string>& caseSensitivityList, bool& isCreated) {
  return Cursor(ZIXErrFindOrCreateIndexNoCursor)
      .FindOrCreateIndex(fieldNamesList, ascDescList, caseSensitivityList, isCreated);
}

bool TZIXTable::IndexExists(const std::vector<std::string>& fieldNamesList,
                            const std::vector<std::string>& ascDescList,
                            const std::vector<std::string>& caseSensitivityList) {
  return Cursor(ZIXErrIndexExistsNoCursor).IndexExists(fieldNamesList, ascDescList, caseSensitivityList);
}

void TZIXTable::ApplyDistinct(const std::vector<std::string>& fieldNamesList,
                              const std::vector<std::string>& ascDescList,
                              const std::vector<std::string>& caseSensitivityList) {
  TZIXCursor& cursor = Cursor(ZIXErrApplyDistinctNoCursor);
  cursor.ApplyDistinct(fieldNamesList, ascDescList, caseSensitivityList);
  FIndexName = cursor.FIndexName;
}

void TZIXTable::ApplyDistinct(TZIXDataSet& dataSet) {
  TZIXCursor& cursor = Cursor(ZIXErrApplyDistinctNoCursor);
  if (dataSet.Handle() == nullptr) throw EZIXException(ZIXErrApplyDistinctNoCursor, "Nil pointer occured");
  // The cursor steps over repeated keys of the index it follows: it must
  // follow the same index, by object ID as well as by name.
  SetIndexName(dataSet.Handle()->FIndexName);
  cursor.FDistinctFieldCount = dataSet.Handle()->FDistinctFieldCount;
  if (cursor.FRecordBitmap != nullptr) cursor.FRecordBitmap->Clear();
}

// ---------------------------------------------------------------------------
// Records

void TZIXTable::DoOnNewRecord() {
  CopyMasterFieldsToNewRecord();
  TZIXDataSet::DoOnNewRecord();
  SetDefaultBlobFieldsValues();
}

namespace {

// The default text of a new record's field: its expression's value where
// it has one that evaluates, else the stored default.
std::string DefaultText(const TZIXFieldDef& field) {
  if (field.FDefaultValueExpr) {
    try {
      const TZIXVariant* computed = field.FDefaultValueExpr->GetValue(true);
      if (computed != nullptr) return computed->AsAnsiString();
    } catch (const std::exception&) {
      // A default that cannot be computed falls back to the stored one.
    }
  }
  return field.FDefaultValue.AsAnsiString();
}

}  // namespace

void TZIXTable::SetDefaultBlobFieldsValues() {
  if (Handle() == nullptr || Handle()->FVisibleFieldDefs == nullptr) return;
  const TZIXFieldDefs& fieldDefs = *Handle()->FVisibleFieldDefs;
  for (int32_t i = 0; i < fieldDefs.GetCount() && i < FieldCount(); ++i) {
    const TZIXFieldDef& field = *fieldDefs.GetDef(i);
    // The engine fills the other columns itself; a WideClob's default text
    // is 8-bit and is not applied.
    bool blobOrClob = field.FBaseFieldType == bftBlob || field.FBaseFieldType == bftClob;
    if (!blobOrClob || field.FDefaultValue.IsNull()) continue;
    std::string text = DefaultText(field);
    std::unique_ptr<TStream> stream = CreateBlobStream(Fields(i), bmWrite);
    stream->Write(text.data(), int64_t(text.size()));
  }
}

bool TZIXTable::IsRecordLocked() {
  if (Handle() == nullptr) return false;
  // The cursor asks about the record of its current buffer, which only
  // its own reads set: it is pointed at the record shown here.
  TRecordBuffer active = GetActiveRecordBuffer();
  if (active == nullptr || IsEmpty()) return false;
  TZIXCursor& cursor = *Handle();
  uint8_t* previous = cursor.FCurrentRecordBuffer;
  cursor.FCurrentRecordBuffer = active;
  bool locked = false;
  try {
    locked = cursor.IsRecordLocked();
  } catch (...) {
    cursor.FCurrentRecordBuffer = previous;
    throw;
  }
  cursor.FCurrentRecordBuffer = previous;
  return locked;
}

int64_t TZIXTable::LastAutoincValue(int32_t fieldIndex) {
  CheckActive();
  return Handle()->LastAutoincValue(fieldIndex);
}

int64_t TZIXTable::LastAutoincValue(const std::u16string& fieldName) {
  return LastAutoincValue(FieldByName(fieldName)->Index());
}
