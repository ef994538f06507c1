#include "engine/sql/ZIXQuery.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXMain.h"
#include "engine/sql/ZIXSQLSelect.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXVariant.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/Field.h"
#include "platform/os/Text.h"
#include "platform/os/TryFinally.h"

namespace {

// A colon written between double quotes stands for itself; while the
// parameters are searched it hides behind this placeholder.
constexpr char16_t QuotedColon[] = u"\":\"";
constexpr char16_t CutColon[] = u"\"<cut colon>\"";

std::u16string ReplaceAll(std::u16string text, std::u16string_view from, std::u16string_view to) {
  for (size_t at = text.find(from); at != std::u16string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Raw bytes as the engine value of type.
void SetBytes(TZIXVariant& value, const void* bytes, size_t size, TZIXBaseFieldType type) {
  value.SetData(const_cast<void*>(bytes), int32_t(size), type);
}

// One parameter as the processor's value: a NULL of the parameter's
// storage type unless it has a value, which is stored in that type.
void FillStatementParam(const TParam& param, TZIXVariant& value) {
  TFieldType type = param.DataType();
  if (type == ftUnknown) return;
  value.Clear(AdvancedFieldTypeToBaseFieldType(FieldTypeToZIXAdvFieldType(type)));
  if (param.IsNull()) return;
  switch (type) {
    case ftTime: value.SetAsTTime(param.AsDateTime()); break;
    case ftBlob: case ftGraphic: {
      std::string bytes = param.AsBlob();
      SetBytes(value, bytes.data(), bytes.size(), bftBlob);
      break;
    }
    case ftMemo: case ftFmtMemo: {
      std::string text = param.AsMemo();
      SetBytes(value, text.data(), text.size(), bftVarchar);
      break;
    }
    case ftWideMemo: {
      std::u16string text = param.AsWideString();
      SetBytes(value, text.data(), text.size() * sizeof(char16_t), bftWideVarchar);
      break;
    }
    case ftString: {
      // 8-bit text where the code page holds the text as it is; any other
      // text arrives whole, as a literal does, and what takes it takes it
      // as it takes a literal: a wide column keeps it, an 8-bit column
      // refuses a character it lacks (30507), a comparison with 8-bit text
      // spells it as that text keeps it.
      const std::u16string text = param.AsString();
      const std::string ansi = WideToAnsi(text);
      if (AnsiToWide(ansi) == text) {
        value.SetAsAnsiString(ansi);
      } else {
        value.Clear(bftWideVarchar);
        value.SetAsWideString(text);
      }
      break;
    }
    default: value.SetAsVariant(param.Value()); break;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// TZIXQueryDataLink

TDataSet* TZIXQueryDataLink::GetDetailDataSet() { return FQuery; }

void TZIXQueryDataLink::ActiveChanged() {
  if (FQuery->Active()) FQuery->RefreshParams();
}

void TZIXQueryDataLink::RecordChanged(TField* field) {
  if (field == nullptr && FQuery->Active()) FQuery->RefreshParams();
}

void TZIXQueryDataLink::CheckBrowseMode() {
  if (FQuery->Active()) FQuery->CheckBrowseMode();
}

// ---------------------------------------------------------------------------
// TZIXQuery

TZIXQuery::TZIXQuery()
    : FParams(std::make_unique<TParams>(this)), FDataLink(std::make_unique<TZIXQueryDataLink>(this)) {
  // Every SQL text runs through a query component: expressions read
  // subqueries from the first one on.
  InstallSubqueryNodeMaker();
}

TZIXQuery::~TZIXQuery() {
  CloseBeforeDestruction();
  UnPrepare();
  FKeptResults.DropAll();
  FDataLink.reset();
}

void TZIXQuery::SetSQL(const std::u16string& value) {
  // The units compared as bytes: the string's own comparison goes a unit
  // at a time, and a shell's statements of one length are compared whole.
  if (value.size() == FSQL.size() && std::memcmp(value.data(), FSQL.data(), value.size() * sizeof(char16_t)) == 0)
    return;
  Disconnect();
  FSQL = value;
  QueryChanged();
}

int32_t TZIXQuery::SQLLineCount() const {
  if (FSQL.empty()) return 0;
  int32_t lines = 1 + int32_t(std::count(FSQL.begin(), FSQL.end(), u'\n'));
  return FSQL.back() == u'\n' ? lines - 1 : lines;
}

void TZIXQuery::QueryChanged() {
  Disconnect();
  if (FParamCheck) {
    auto params = std::make_unique<TParams>(this);
    std::u16string parsed = params->ParseSQL(ReplaceAll(FSQL, QuotedColon, CutColon), true);
    FText = ReplaceAll(parsed, CutColon, QuotedColon);
    params->AssignValues(*FParams);
    FParams = std::move(params);
  } else {
    FText = FSQL;
  }
  DataEvent(dePropertyChange, 0);
}

// --- Preparing ----------------------------------------------------------------

void TZIXQuery::Prepare() {
  SetDBFlag(dbfPrepared, true);
  try {
    SetPrepared(true);
  } catch (...) {
    SetDBFlag(dbfPrepared, false);
    throw;
  }
}

void TZIXQuery::UnPrepare() {
  SetPrepared(false);
  SetDBFlag(dbfPrepared, false);
}

void TZIXQuery::SetPrepared(bool value) {
  if (Handle() != nullptr) {
    if (value) throw EZIXException(ZIXErrPrepareOpenQuery, "Cannot perform this operation on an open dataset");
    DestroyHandle();
    ForgetResultCursor();
  }
  if (value == FPrepared) return;
  if (value) {
    FRowsAffected = -1;
    FCheckRowsAffected = true;
    if (FSQL.size() < 2) throw EZIXException(ZIXErrQueryTextTooShort, "No SQL statement available");
    GetStatementHandle(FSQL);
  } else {
    if (FCheckRowsAffected) FRowsAffected = RowsAffected();
    ForgetResultCursor();
    FreeStatement();
  }
  FPrepared = value;
}

void TZIXQuery::GetStatementHandle(const std::u16string& sql) {
  // The last text's processor, kept for the tables it holds open, or
  // emptied when its text went.
  if (!FStmtHandle && FSpareStmtHandle) FStmtHandle = std::move(FSpareStmtHandle);
  if (FStmtHandle) {
    FStmtHandle->SetRequestLive(FRequestLive);
    FStmtHandle->SetInMemory(InMemory());
    FStmtHandle->ReuseFor(sql);
    return;
  }
  auto handle = std::make_unique<TZIXLocalSQLProcessor>(this);
  handle->SetRequestLive(FRequestLive);
  handle->SetInMemory(InMemory());
  handle->PrepareStatement(sql);
  FStmtHandle = std::move(handle);
}

void TZIXQuery::KeepResultTables(TZIXKeptResultTables kept) { FKeptResults.KeepAll(std::move(kept)); }

void TZIXQuery::FreeStatement() {
  if (FStmtHandle) KeepResultTables(FStmtHandle->TakeResultTablesToKeep());
  if (FStmtHandle && FStmtHandle->KeepsTablesForTransaction()) {
    FStmtHandle->PrepareStatement(u"");
    return;
  }
  if (FStmtHandle == nullptr) return;
  FStmtHandle->Empty();
  FSpareStmtHandle = std::move(FStmtHandle);
}

void TZIXQuery::ForgetResultCursor() {
  FResultCursor = nullptr;
  SetExternalHandle(nullptr);
}

int32_t TZIXQuery::RowsAffected() const {
  if (!FPrepared || FStmtHandle == nullptr) return FRowsAffected;
  int64_t rows = FStmtHandle->RowsAffected();
  return int32_t(std::clamp<int64_t>(rows, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// --- Running --------------------------------------------------------------------

void TZIXQuery::ExecSQL() {
  CheckInactive();
  SetDBFlag(dbfExecute, true);
  TryFinally([&] { CreateCursor(false); }, [&] { SetDBFlag(dbfExecute, false); });
}

TZIXCursor* TZIXQuery::CreateCursor(bool genHandle) {
  // A text has no lines only when it is empty: counting them at every
  // statement only to find that out cost as much as reading its words.
  if (FSQL.empty()) throw EZIXException(ZIXErrQueryWithoutSQL, "No SQL statement available");
  FExecSQL = !genHandle;
  TryFinally([&] { SetPrepared(true); }, [&] { FExecSQL = false; });
  if (DataSource() != nullptr && DataSource()->DataSet() != nullptr) SetParamsFromCursor();
  TZIXCursor* cursor = GetQueryCursor(genHandle);
  // A result's rows are not rows affected; but a script that changed rows
  // before its closing SELECT keeps that count once its statements go.
  FCheckRowsAffected = cursor == nullptr || FStmtHandle->RowsAffected() != 0;
  return cursor;
}

TZIXCursor* TZIXQuery::GetQueryCursor(bool genHandle) {
  FillStatementParams();
  if (!genHandle) {
    FStmtHandle->ExecuteQuery();
    return nullptr;
  }
  TZIXCursor* cursor = FStmtHandle->OpenQuery();
  if (cursor != nullptr) {
    // Its visible fields survive when its field definitions are read.
    cursor->FSettingProjection = true;
    TZIXDatabase* database = FindDatabaseComponent();
    FResultReadOnly = FStmtHandle->ReadOnly() || (database != nullptr && database->ReadOnly());
  }
  return cursor;
}

void TZIXQuery::FillStatementParams() {
  if (FParams->Count() == 0) return;
  TZIXSQLParams& params = FStmtHandle->SQLParams();
  params.Clear();
  for (int32_t i = 0; i < FParams->Count(); ++i) {
    const TParam& param = FParams->Items(i);
    TZIXSQLParam* value = params.AddCreated();
    value->Name = param.Name();
    FillStatementParam(param, *value);
  }
}

void TZIXQuery::OpenCursor(bool infoQuery) {
  if (DatabaseName().empty()) DatabaseError("DatabaseName property is blank", this);
  SetDBFlag(dbfOpened, true);
  try {
    if (FResultCursor == nullptr) {
      // The run shows no password dialog.
      TZIXDatabase& database = DatabaseComponent();
      bool silent = database.SilentMode();
      database.SetSilentMode(true);
      TryFinally([&] { FResultCursor = CreateCursor(true); }, [&] { database.SetSilentMode(silent); });
      if (FResultCursor != nullptr) SetExternalHandle(FResultCursor);
    }
    TZIXDataSet::OpenCursor(infoQuery);
  } catch (...) {
    if (!Active()) SetDBFlag(dbfOpened, false);
    throw;
  }
}

void TZIXQuery::CloseCursor() {
  TryFinally([&] { TZIXDataSet::CloseCursor(); }, [&] { ForgetResultCursor(); });
}

bool TZIXQuery::GetCanModify() const { return !FResultReadOnly && TZIXDataSet::GetCanModify(); }

void TZIXQuery::InternalRefresh() {
  if (!Active()) return;
  if (FRequestLive && !FResultReadOnly) {
    TZIXDataSet::InternalRefresh();
    return;
  }
  Close();
  // A prepared query would show the old cursor again.
  ForgetResultCursor();
  Open();
}

void TZIXQuery::InternalClose() {
  FFieldDefsKept = false;
  // Definitions read under constraints carry them into FieldDefs; those are
  // converted again.
  TZIXCursor* cursor = Handle();
  if (cursor != nullptr && !FFieldDefsChanged && FieldDefs().Updated() && ZIXFieldDefs().GetCount() == FieldDefs().Count() &&
      (cursor->FConstraintDefs == nullptr || cursor->FConstraintDefs->GetCount() == 0)) {
    SetEngineFieldDefsAside(FKeptFieldDefs, FKeptAdvFieldDefs);
    FFieldDefsKept = true;
  }
  TZIXDataSet::InternalClose();
}

namespace {

// Whether two lists of a cursor's visible fields give the same dataset
// fields: names, types, sizes and places in the record (the physical field
// a visible one shows is not copied into the dataset's lists).
bool SameVisibleFields(const TZIXFieldDefs& a, const TZIXFieldDefs& b) {
  if (a.GetCount() != b.GetCount()) return false;
  for (int32_t i = 0; i < a.GetCount(); ++i) {
    const TZIXFieldDef& x = *a.GetDef(i);
    const TZIXFieldDef& y = *b.GetDef(i);
    if (x.FName != y.FName || x.FBaseFieldType != y.FBaseFieldType || x.FAdvancedFieldType != y.FAdvancedFieldType ||
        x.FFieldSize != y.FFieldSize || x.FMemoryDataSize != y.FMemoryDataSize ||
        x.FMemoryOffset != y.FMemoryOffset || x.FDiskDataSize != y.FDiskDataSize ||
        x.FDiskOffset != y.FDiskOffset ||
        x.FObjectID != y.FObjectID || x.FBLOBCompressionAlgorithm != y.FBLOBCompressionAlgorithm ||
        x.FBLOBCompressionMode != y.FBLOBCompressionMode || x.FBLOBBlockSize != y.FBLOBBlockSize ||
        !x.FDefaultValue.IsNull() || !y.FDefaultValue.IsNull())
      return false;
  }
  return true;
}

}  // namespace

bool TZIXQuery::GiveBackKeptFieldDefs(const TZIXCursor& cursor) {
  const bool same = FFieldDefsKept && FKeptFieldDefs && FKeptFieldDefs->GetCount() == FieldDefs().Count() &&
                    (cursor.FConstraintDefs == nullptr || cursor.FConstraintDefs->GetCount() == 0) &&
                    SameVisibleFields(*cursor.FVisibleFieldDefs, *FKeptFieldDefs);
  FFieldDefsKept = false;
  if (!same) {
    // The restructure may still be to copy the list dropped here.
    RestructureFields();
    FKeptFieldDefs.reset();
    FKeptAdvFieldDefs.Clear();
    return false;
  }
  // FieldDefs still hold what these were converted to.
  GiveBackEngineFieldDefs(FKeptFieldDefs, FKeptAdvFieldDefs);
  FKeptFieldDefs.reset();
  FKeptAdvFieldDefs.Clear();
  return true;
}

void TZIXQuery::InternalInitFieldDefs() {
  FFieldDefsChanged = true;
  TZIXDataSet::InternalInitFieldDefs();
  FFieldDefsChanged = Handle() == nullptr;
}

void TZIXQuery::DefChanged(TPersistent* sender) {
  FFieldDefsKept = false;
  FFieldDefsChanged = true;
  TZIXDataSet::DefChanged(sender);
}

void TZIXQuery::Disconnect() {
  Close();
  UnPrepare();
}

void TZIXQuery::SetDBFlag(int32_t flag, bool value) {
  if (!value && DBFlag(flag) && !OtherDBFlagSet(flag)) SetPrepared(false);
  TZIXDataSet::SetDBFlag(flag, value);
}

TZIXDatabase* TZIXQuery::FindDatabaseComponent() const {
  if (Database() != nullptr) return Database();
  TZIXSession* session = DBSession();
  return session != nullptr ? session->FindDatabase(DatabaseName()) : nullptr;
}

TZIXDatabase& TZIXQuery::DatabaseComponent() const {
  TZIXDatabase* database = FindDatabaseComponent();
  if (database == nullptr) DatabaseErrorFmt("Database '%s' not found", {DatabaseName()}, this);
  return *database;
}

// --- The master -------------------------------------------------------------------

void TZIXQuery::SetDataSource(TDataSource* value) {
  if (value != nullptr && IsLinkedTo(value)) DatabaseError("Circular datalinks are not allowed", this);
  FDataLink->SetDataSource(value);
}

void TZIXQuery::RefreshParams() {
  DisableControls();
  TryFinally(
      [&] {
        TDataSet* master = DataSource() != nullptr ? DataSource()->DataSet() : nullptr;
        if (master != nullptr && master->Active() && master->State() != dsSetKey) {
          Close();
          Open();
        }
      },
      [&] { EnableControls(); });
}

void TZIXQuery::SetParamsFromCursor() {
  TDataSet* master = DataSource() != nullptr ? DataSource()->DataSet() : nullptr;
  if (master == nullptr) return;
  master->FieldDefs().Update();
  for (int32_t i = 0; i < FParams->Count(); ++i) {
    TParam& param = FParams->Items(i);
    if (param.Bound()) continue;
    param.AssignField(*master->FieldByName(param.Name()));
    param.SetBound(false);
    if (param.IsNull()) param.SetDataType(ftInteger);
  }
}

void TZIXQuery::GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) {
  masterFields.clear();
  detailFields.clear();
  TDataSet* master = DataSource() != nullptr ? DataSource()->DataSet() : nullptr;
  if (master == nullptr) return;
  for (int32_t i = 0; i < FParams->Count(); ++i) {
    const std::u16string& name = FParams->Items(i).Name();
    TField* masterField = master->FindField(name);
    if (masterField == nullptr) continue;
    masterFields.push_back(masterField);
    if (TField* detailField = FindField(name)) detailFields.push_back(detailField);
  }
}
