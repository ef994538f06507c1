// The query component: the dataset through which programs run SQL.
//
// TZIXQuery holds an SQL text and its parameters. Preparing makes a
// statement handle (a TZIXLocalSQLProcessor) for the text; opening runs
// the script and shows the last statement's result cursor through the
// dataset machinery, as a table is shown; ExecSQL runs it without a result
// and keeps the number of affected rows, also after the statement is
// freed. Changing the text always closes and unprepares the query; closing
// the last database flag unprepares it too. The statement handle owns the
// result cursor, and the query forgets the cursor when it unprepares.
//
// Parameters: with ParamCheck on, the text is searched for ":name"
// placeholders whenever it changes (a colon written as ":" in double
// quotes never starts one), values given earlier are kept by name, and
// before each run the values are handed to the processor as typed engine
// values. A master data source (DataSource) feeds the parameters that were
// given no value from its fields of the same name, and the query runs
// again whenever the master moves to another record.
//
// The provider operations (PS...) and the streaming of the text with a
// form are not part of this component: no program of this system uses
// them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/dataset/ZIXDataSet.h"
#include "engine/sql/ZIXKeptResultTable.h"
#include "engine/sql/ZIXKeptSourceTables.h"
#include "engine/sql/ZIXSQLProcessor.h"
#include "platform/db/DataLink.h"
#include "platform/db/Params.h"

class TZIXQuery;

// The reasons, after dbfOpened, for which a query holds its database.
constexpr int32_t dbfPrepared = 1;
constexpr int32_t dbfExecute = 2;

// "No SQL statement available": opening or executing without any text.
constexpr int32_t ZIXErrQueryWithoutSQL = 20034;
// "Cannot perform this operation on an open dataset": preparing while open.
constexpr int32_t ZIXErrPrepareOpenQuery = 30141;
// "No SQL statement available": preparing a text shorter than 2 characters.
constexpr int32_t ZIXErrQueryTextTooShort = 30142;

// The link from a master data source to the query it feeds.
class TZIXQueryDataLink : public TDetailDataLink {
 public:
  explicit TZIXQueryDataLink(TZIXQuery* query) : FQuery(query) {}
  TDataSet* GetDetailDataSet() override;

 protected:
  void ActiveChanged() override;
  void RecordChanged(TField* field) override;
  void CheckBrowseMode() override;

 private:
  TZIXQuery* FQuery;  // the query that owns the link
};

class TZIXQuery : public TZIXDataSet {
 public:
  TZIXQuery();
  ~TZIXQuery() override;

  // The SQL text. A different text closes and unprepares the query; the
  // same text changes nothing.
  const std::u16string& SQL() const { return FSQL; }
  void SetSQL(const std::u16string& value);
  // Lines of the text; 0 for an empty text.
  int32_t SQLLineCount() const;
  // The text with each parameter replaced by the platform's placeholder.
  const std::u16string& Text() const { return FText; }

  bool ParamCheck() const { return FParamCheck; }
  void SetParamCheck(bool value) { FParamCheck = value; }
  bool RequestLive() const { return FRequestLive; }
  void SetRequestLive(bool value) { CheckInactive(); FRequestLive = value; }
  TParams& Params() { return *FParams; }
  // Copies the values of value's parameters.
  void SetParams(const TParams& value) { FParams->AssignValues(value); }
  int32_t ParamCount() const { return FParams->Count(); }
  TParam& ParamByName(std::u16string_view name) { return FParams->ParamByName(name); }

  bool Prepared() const { return FPrepared; }
  // Holds the database (flag 1) and makes the statement handle.
  void Prepare();
  void UnPrepare();
  // Runs the text without a result; the query must be closed.
  void ExecSQL();
  // -1 until known; while prepared, the statement handle's count.
  int32_t RowsAffected() const;
  TZIXSQLProcessor* StmtHandle() const { return FStmtHandle.get(); }
  // The result tables kept from the last statements, one a column list
  // (ZIXKeptResultTable.h), handed to the next statement's result; the
  // query deletes what it still keeps when it goes.
  TZIXKeptResultTables TakeKeptResultTables() { return std::move(FKeptResults); }
  // Keeps kept before the tables kept already (the one of the same
  // columns, and the oldest beyond the limit, dropped).
  void KeepResultTables(TZIXKeptResultTables kept);
  // The tables its statements read, kept open for the next statements
  // (ZIXKeptSourceTables.h); closed when the query goes.
  TZIXKeptSourceTables& KeptSourceTables() { return FKeptSourceTables; }

  // The master.
  TDataSource* GetDataSource() const override { return FDataLink->DataSource(); }
  // A source that leads back to this query raises "Circular datalinks are
  // not allowed".
  void SetDataSource(TDataSource* value);
  void GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) override;
  // Runs the query again when the master has an active dataset that is not
  // setting a key.
  void RefreshParams();
  // Parameters without a value take the value and type of the master's
  // field of their name.
  void SetParamsFromCursor();

  // The database component the query runs on: the one it holds, or the
  // one of its name in its session; nullptr when there is none.
  TZIXDatabase* FindDatabaseComponent() const;
  // As FindDatabaseComponent; raises when there is none.
  TZIXDatabase& DatabaseComponent() const;

  // TZIXDataSet.
  bool IsQuery() const override { return true; }
  void Disconnect() override;
  // Clearing the last flag unprepares the query first.
  void SetDBFlag(int32_t flag, bool value) override;

 protected:
  // The result cursor is the statement's: it is handed to the dataset as
  // an external cursor when the query opens, never made here.
  std::unique_ptr<TZIXCursor> CreateHandle() override { return nullptr; }
  void OpenCursor(bool infoQuery) override;
  // A result is shown once: closing forgets it, so that opening again
  // runs the statement with the parameters of that moment (a prepared
  // query keeps its statement handle, which still owns the old result
  // until that run replaces it).
  void CloseCursor() override;
  bool GetCanModify() const override;
  // A read-only result is a snapshot of its run: the script runs again. A
  // live result refreshes as a table does.
  void InternalRefresh() override;
  // A closing result keeps its field definitions aside; the next result of
  // the same columns takes them back instead of converting its own.
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  bool GiveBackKeptFieldDefs(const TZIXCursor& cursor) override;
  // FieldDefs changed by the program: what is kept no longer matches them.
  void DefChanged(TPersistent* sender) override;

 private:
  // The text changed: parameters found again, the query disconnected.
  void QueryChanged();
  // Makes (true) or frees (false) the statement handle; preparing while
  // open raises 30141, a text shorter than 2 characters 30142.
  void SetPrepared(bool value);
  void GetStatementHandle(const std::u16string& sql);
  void FreeStatement();
  // Prepares and runs: with genHandle the result cursor, else none.
  TZIXCursor* CreateCursor(bool genHandle);
  TZIXCursor* GetQueryCursor(bool genHandle);
  // The parameters as the processor's typed values.
  void FillStatementParams();
  // Forgets the statement's cursor.
  void ForgetResultCursor();

  // Before the statement handle: its statements hand their tables to it
  // as they go.
  TZIXKeptSourceTables FKeptSourceTables;
  std::unique_ptr<TZIXSQLProcessor> FStmtHandle;
  // The processor of an earlier text, emptied (TZIXSQLProcessor::Empty),
  // waiting to serve the next one; none while FStmtHandle is set.
  std::unique_ptr<TZIXSQLProcessor> FSpareStmtHandle;
  std::u16string FSQL;
  bool FPrepared = false;
  std::unique_ptr<TParams> FParams;
  std::u16string FText;
  std::unique_ptr<TZIXQueryDataLink> FDataLink;
  int32_t FRowsAffected = -1;
  bool FRequestLive = false;
  bool FParamCheck = true;
  bool FExecSQL = false;
  bool FCheckRowsAffected = false;
  // The result cursor of the last run (the statement's) and whether it
  // may be edited.
  TZIXCursor* FResultCursor = nullptr;
  bool FResultReadOnly = false;
  TZIXKeptResultTables FKeptResults;
  // The last result's field definitions in the engine's forms, kept from
  // its close while FieldDefs still show them (FFieldDefsKept).
  TZIXSharedDefs<TZIXFieldDefs> FKeptFieldDefs;
  TZIXAdvFieldDefs FKeptAdvFieldDefs;
  bool FFieldDefsKept = false;
  // FieldDefs changed by the program since they were last read from a
  // cursor: they are not what the engine's forms were converted to.
  bool FFieldDefsChanged = true;
};
