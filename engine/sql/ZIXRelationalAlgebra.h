// The base of every relational operator of a query tree.
//
// A SELECT is evaluated by a tree of operators that the planner builds
// bottom-up. Each operator presents a row set through field links: a link
// reads a column of a dataset (a table, or the operator's own result
// table), a column of a child operator, or computes an expression on the
// current row. An operator can be filtered, made distinct, ordered and cut
// to a row window; when executed, an operator with children copies its rows
// into a result table of its own (a temporary table of "TEMP", or the INTO
// table of the statement) and from then on is read through that table. There
// is no sort in memory: every order is an index of a table.
//
// TZIXAO (engine/expr) is what expression trees see of an operator: its
// children, its filter and the lookup and reading of columns. TZIXAOBase
// implements all of it once for every operator, with the planner's
// services: result fields and column names, the filter, opening and
// locking the tables of the tree, and the execution scheme (ordering lists,
// distinct, the window, materialization). The leaf and table-expression
// operators are in ZIXAOTable.h.
//
// The window (FirstRowNo, TopRowCount) is applied by the one operator that
// accepted it, when it materializes. An operator passes a child no more
// than a limit on how many rows to deliver (first row 1), so that leading
// rows are never skipped twice.
//
// An operator tree belongs to one statement of one session and is used by
// one thread; its temporary result tables are private to it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/dataset/ZIXTable.h"
#include "engine/expr/ZIXExpressions.h"
#include "engine/expr/ZIXRelationalOperator.h"
#include "engine/sql/ZIXKeptResultTable.h"
#include "engine/sql/ZIXResultRowImage.h"
#include "platform/os/Text.h"

// SameName's comparison of every letter, kept out of line so that the
// tests before it stay small enough to sit in each search's loop.
bool SameNameLetters(const std::string& a, const std::string& b);

// Column and table names match whatever their letter case, as the code
// page's upper case gives it. Names of other lengths differ before any
// letter is compared, which is most of what a search by name meets, and
// most names of one length (the one-letter names of a table) differ in
// their first letter: both tests are made here, where the search's loop
// sees them. Only ASCII first letters are told apart here; any other byte
// may be part of a letter whose upper case is ASCII.
inline bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  // Two ASCII characters are the same letter only if they differ at most in
  // the bit that tells lower from upper case.
  constexpr unsigned char caseBit = 0x20;
  const auto first = static_cast<unsigned char>(a[0]), other = static_cast<unsigned char>(b[0]);
  if ((first | other) < 0x80 && (first | caseBit) != (other | caseBit)) return false;
  return SameNameLetters(a, b);
}

// Field lists name their fields separated by ';'.
inline void AppendName(std::string& names, const std::string& name) { names += (names.empty() ? "" : ";") + name; }

// Error codes of the operators.
constexpr int32_t ZIXErrAOFieldNotFound = 10305;           // "Cannot find field %s"
constexpr int32_t ZIXErrAOFieldNameNo = 10306;             // "Invalid field number ..." (GetFieldName)
constexpr int32_t ZIXErrAOFieldValueNo = 10307;            // (GetFieldValue)
constexpr int32_t ZIXErrAOFieldTypeNo = 10376;             // (GetFieldType)
constexpr int32_t ZIXErrAOFieldSizeNo = 10377;             // (GetFieldSize)
constexpr int32_t ZIXErrAOFieldPrecisionNo = 10378;        // (GetFieldPrecision)
constexpr int32_t ZIXErrAOInvalidFieldLink = 10309;        // "Invalid field link: ..."
constexpr int32_t ZIXErrAOHiddenField = 10310;             // "Cannot access hidden field: ..." (reading)
constexpr int32_t ZIXErrAOHiddenFieldOnCreate = 10312;     // (creating the result table)
constexpr int32_t ZIXErrAOHiddenFieldOnRelink = 10314;     // (relinking to the result table)
constexpr int32_t ZIXErrAOOrderByFieldNo = 20243;          // "Invalid field number in ORDER BY clause: %d"
constexpr int32_t ZIXErrAONoResultTableForIndex = 10308;   // "Nil pointer occured"
constexpr int32_t ZIXErrAOOpenTable = 10303;               // "Error on opening table ..."
constexpr int32_t ZIXErrAOInvalidTableName = 30327;        // "Invalid table name in reference. ..."
constexpr int32_t ZIXErrAONoResultTableForTransfer = 10513;  // "Nil pointer occured"

// Names of result tables and of their indexes: the prefix and a new GUID,
// drawn a bounded number of times (ZIXTemporaryNames.h).
constexpr const char* ZIXTemporaryTablePrefix = "TEMPORARY_TABLE_";
constexpr const char* ZIXTemporaryIndexPrefix = "TEMPORARY_INDEX_";

class TZIXAOBase;
class TZIXRecordSorter;
class TZIXLocalCursor;

// One column an operator exposes. A dataset link reads column FieldNo of
// Dataset (its position among the table's fields); a child link reads
// link FieldNo of the child AO; an expression link computes Expr, bound
// to the operator itself (AO).
struct TZIXFieldLink {
  std::string FieldName;    // unique within the operator after SetFieldNames
  std::string DisplayName;  // the alias or the name as written; empty until result fields are set
  TZIXAdvancedFieldType FieldType = aftUnknown;
  int32_t FieldPrecision = 0;
  int32_t FieldSize = 0;
  TCompressionAlgorithm BLOBCompressionAlgorithm = TCompressionAlgorithm::caNone;
  uint8_t BLOBCompressionMode = 0;
  int32_t BLOBBlockSize = DefaultBLOBBlockSize;
  TZIXAOBase* AO = nullptr;         // not owned: a child, or the operator itself
  TZIXDataSet* Dataset = nullptr;   // not owned
  // Not part of the visible result: neither stored in result tables nor
  // readable without the access-to-hidden flag.
  bool IsHidden = false;
  int32_t FieldNo = -1;
  bool IsExpression = false;
  bool IsAggregate = false;
  // A memo computed from memos (UPPER(m), m || 'x'), not a stored one: as
  // a key of an order, a grouping or DISTINCT it is kept as text instead
  // (KeepKeyedComputedMemosAsText).
  bool ComputedMemo = false;
  std::unique_ptr<TZIXExpression> Expr;

  void CopyColumnSettings(TZIXAdvancedFieldType type, int32_t size, TCompressionAlgorithm algorithm, uint8_t mode,
                          int32_t blockSize) {
    FieldType = type;
    FieldSize = size;
    BLOBCompressionAlgorithm = algorithm;
    BLOBCompressionMode = mode;
    BLOBBlockSize = blockSize;
  }
};

// How values went into result tables: copied dataset to dataset, or read
// into a value object and written. Plain columns must take the first.
struct TZIXAOCopyCounters {
  std::atomic<int64_t> Direct{0};
  std::atomic<int64_t> ThroughValue{0};
};
TZIXAOCopyCounters& AOCopyCounters();

// The three ordering lists run parallel: a field name (upper case), "ASC"
// or "DESC", "CASE" or "NO_CASE".
struct TZIXIndexLists {
  std::vector<std::string> Fields;
  std::vector<std::string> AscDesc;
  std::vector<std::string> CaseIns;
  bool Empty() const { return Fields.empty(); }
};

// Splits ";"-separated names (trimmed, ASCII letters upper-cased) into the
// three lists: a field is "DESC" when descFields names it, "NO_CASE" when
// caseInsFields does.
void ConvertIndexFieldNamesToLists(const std::string& fieldNames, const std::string& descFields,
                                   const std::string& caseInsFields, TZIXIndexLists& lists);
// The reverse: the fields joined by ";", those exactly "DESC", those
// exactly "NO_CASE".
void ConvertListsToIndexFieldNames(std::string& fieldNames, std::string& descNames, std::string& caseInsNames,
                                   const TZIXIndexLists& lists);

// Compares two column values as the operators that pair rows do: two NULLs
// are equal, and values that cannot be compared raise errorCode naming both
// fields.
TZIXCompareResult ComparePairedValues(const TZIXVariant& left, const TZIXVariant& right, int32_t errorCode,
                                      const std::string& leftField, const std::string& rightField);
// The order of grouping and set operations, which read their inputs in
// index order: NULL before every value.
TZIXCompareResult NullsFirst(TZIXCompareResult result);

// A record buffer of a cursor, for rows inserted at that cursor; freed
// with the holder.
struct TZIXRowAppender {
  explicit TZIXRowAppender(TZIXCursor& cursor) : Cursor(cursor), Buffer(cursor.AllocateRecordBuffer()) {}
  ~TZIXRowAppender() { Cursor.FreeRecordBuffer(Buffer); }
  TZIXRowAppender(const TZIXRowAppender&) = delete;
  TZIXRowAppender& operator=(const TZIXRowAppender&) = delete;

  TZIXCursor& Cursor;
  uint8_t* Buffer;
};

class TZIXAOBase : public virtual TZIXAO {
 public:
  // Every operator's construction: a new result table (or the one handed
  // in), which takes a child's session name; the children are owned. With
  // resultTableWhenMaterializing, no table is made before the operator
  // materializes (and none where it takes an offered open one): only an
  // operator whose result table no one reads before can ask that.
  TZIXAOBase(std::unique_ptr<TZIXAOBase> leftAO, std::unique_ptr<TZIXAOBase> rightAO, const std::string& tableName,
             const std::string& tableAlias, std::unique_ptr<TZIXTable> resultDataset = nullptr,
             bool resultTableWhenMaterializing = false);
  ~TZIXAOBase() override;

  // Iteration: the result table once materialized, else the operator's
  // own producers.
  virtual void InternalFirst() {}
  virtual void InternalNext() {}
  virtual bool InternalGetEof() { return false; }
  virtual int32_t InternalGetRecordCount();
  virtual void First();
  virtual void Next();
  virtual bool GetEof();
  virtual int32_t GetRecordCount();

  // Planning.
  // Makes the visible result of the select list: an empty list shows every
  // column. Expression items become expression links (the links take over
  // their expressions); the others are looked up by name (10305 when none
  // matches).
  virtual void SetResultFields(std::vector<TZIXSelectListItem>& fieldRefs, bool bDistinct);
  // Gives every link a name, unique ignoring case: A, A_1, A_12, ... while
  // that fits a field name, then the start of A and a number.
  virtual void SetFieldNames();
  void SetResultTable(bool inMemory, bool immediate, const std::string& tableName, const std::string& databaseName);
  // The order as ";"-separated names, upper-cased; with distinct applied,
  // distinct is applied again.
  // The order set by SetIndex is wanted only as the order the result's
  // rows are read in, by the caller alone (ORDER BY of a result, the runs
  // of a grouping): the rows may be sorted as they fill the result table,
  // which then needs no index.
  void OrderRowsOnlyForReading() { FOrderRowsOnlyForReading = true; }
  // With OrderRowsOnlyForReading, the one reader of the rows (a grouping)
  // takes them from the sorter itself (TakeSortedRows) instead of from the
  // filled result table: inserting every row into the table and reading
  // it back is saved.
  void HandSortedRowsToReader() { FHandSortedRowsToReader = true; }
  // Where the rows were sorted and handed on (HandSortedRowsToReader): the
  // sorter, past the first row, which the result table holds so that its
  // record buffer shows a row; the reader shows each further row by
  // copying it into that buffer (Next). None where the rows filled the
  // table (no sorter could be used); the second call gives none.
  std::unique_ptr<TZIXRecordSorter> TakeSortedRows();
  virtual void SetIndex(const std::string& indexFieldNames, const std::string& descFields,
                        const std::string& caseInsensitiveFields);
  // The window: ignored with distinct applied or an order set; a negative
  // first row is 1.
  virtual void SetTopRowCount(int32_t firstRowNo, int32_t topRowCount);
  void ApplyDistinct(const std::string& distinctFields);
  // Tells the operator to deliver at most maxRows rows (from its first),
  // under the same rule as the window; a smaller window it has stays.
  void LimitRowCount(int64_t maxRows);

  // Tables over the tree. Open and Close answer false on the first table
  // that fails and keep its error (TableError). LockTables takes a shared
  // table lock on each table within SQLSettings' budget; the planner
  // repeats the whole tree.
  bool OpenTables();
  bool CloseTables();
  bool LockTables();
  bool UnlockTables();
  // The error of the first table of the tree that failed to open or close.
  std::exception_ptr TableError() const;

  // Runs the tree below, then materializes and orders this operator.
  virtual void Execute(bool isRootAO, TZIXAO* parentQueryAO, TZIXCursor* parentCursor);

  // Running a kept plan again. Only an operator that copies the plain
  // columns of one table's filtered rows (no order, distinct, window,
  // filter of its own or INTO table) can: it then keeps its child after
  // materializing, and RearmForRerun puts it back as it was before
  // Execute (its links read the child again; the last run's result table
  // is dropped and a new one made by the next Execute).
  bool CopiesOneTableForRerun();
  // The kept table's cursor also keeps, from run to run, which of the
  // WHERE's comparisons may use which of its indexes; only their values
  // are read anew.
  void KeepChildrenForRerun();
  void RearmForRerun();
  // Frees the kept children, as materializing would have: the result
  // stays readable, the table below is closed.
  void ReleaseKeptChildren();

  // Field access (TZIXAO).
  int32_t FieldExists(const std::string& fieldName, const std::string& tableName, bool unhide,
                      TZIXIntegerArray* fieldNumbers, bool unhideChildrenOnly, bool scanOnlyVisibleFields) override;
  void GetFieldValue(TZIXVariant& value, int32_t fieldNo, bool bCopy, bool accessToHidden) override;
  std::string GetFieldNameByColumnNo(int32_t columnNo) override;
  TZIXAdvancedFieldType GetFieldType(int32_t fieldNo) override;
  int32_t GetFieldSize(int32_t fieldNo) override;
  int32_t GetFieldPrecision(int32_t fieldNo) override;
  int32_t GetFieldNoByVisibleNumber(int32_t visibleFieldNo) override;

  bool FindFieldInFieldLinks(const std::string& fieldName, int32_t& fieldNo) const;
  std::string GetFieldName(int32_t fieldNo, bool applyOrderBy);
  std::string GetFieldNameByColumnName(const std::string& columnName) const;
  // The display name of the visible column; 20243 with the 1-based number
  // outside the result.
  std::string GetFieldNameByVisibleNumber(int32_t visibleFieldNo) const;
  // Copies link srcFieldNo into column destFieldNo of the result table:
  // straight from the source dataset for a plain column.
  void CopyFieldValue(int32_t srcFieldNo, int32_t destFieldNo);
  // Follows child links down from link srcFieldDatasetFieldNo to a dataset
  // link: its dataset and column; false at an expression or a nulled child.
  bool GetFieldDatsetAndFieldNo(TZIXDataSet*& srcFieldDataset, int32_t& srcFieldDatasetFieldNo);
  // Appends a child link to link fieldLinkNo of the left child.
  void AddFieldLink(int32_t fieldLinkNo, bool skipHiddenFields);
  // The type and size of each of the first links, copied from the left
  // child's links they stand for, after the child changed them.
  void FollowLeftColumnShapes(int32_t linkCount);
  // A table cannot index a memo, and an order, a grouping and DISTINCT
  // find their rows through an index over their key columns: a computed
  // memo named by keys becomes text of the length a cast to text gives
  // without a size, as a text computed from a memo was before; a longer
  // value is refused where it is stored (20056), never cut. A union's
  // inputs keep every computed memo as text (KeepComputedMemosAsText).
  void KeepKeyedComputedMemosAsText(const std::vector<std::string>& keys);
  void KeepComputedMemosAsText();

  bool IsMaterialized() const { return FIsMaterialized; }
  int32_t FieldCount() const { return FFieldCount; }
  TZIXTable* ResultDataset() const { return FResultDataset.get(); }
  const std::vector<TZIXFieldLink>& FieldLinks() const { return FFieldLinks; }
  const TZIXIntegerArray& ResultFieldsOrder() const { return FResultFieldsOrder; }
  bool HasSetResultFields() const { return FHasSetResultFields; }
  // A table's own operator (TZIXAOTable or one derived from it).
  bool IsTableOperator() const { return FIsAOTable; }
  bool DistinctApplied() const { return FDistinctApplied; }
  int64_t TopRowCount() const { return FTopRowCount; }
  int64_t FirstRowNo() const { return FFirstRowNo; }
  // The ordering lists; nullptr when none were made.
  const TZIXIndexLists* ResultIndexLists() const { return FResultIndexLists.get(); }
  TZIXAOBase* LeftAO() const;
  TZIXAOBase* RightAO() const;
  // The name a FROM subquery's alias gives the operator's columns.
  void SetTableAlias(const std::string& alias) { FTableAlias = alias; }
  // The table's own name belongs to another instance of it, one with no
  // alias, in the same FROM: this one answers to its alias alone.
  void AnswerToAliasOnly() { FAnswersToAliasOnly = true; }
  // Whether a reference qualified by tableName may name this operator's
  // own columns.
  bool AnswersToTableName(const std::string& tableName) const;
  // The result tables kept from the query's last statements, for this root
  // to fill the one of its columns instead of making one; the operator
  // owns them from here on.
  void OfferKeptResultTables(TZIXKeptResultTables kept);
  // The offered tables not taken, and first of them the result table,
  // emptied, when it is one to keep (a plain temporary result this
  // operator made): its component kept open where nothing of the
  // statement stayed on its cursor (ZIXKeptResultTable.h), else closed.
  // The operator no longer deletes them.
  TZIXKeptResultTables TakeResultTablesToKeep();

  // While set, every column of that child reads as NULL (outer joins).
  bool FLeftAONull = false;
  bool FRightAONull = false;

 protected:
  // Links and naming.
  // The end of SetResultFields once the result-field order is made: every
  // shown link gets a display name, and distinct is applied to them.
  void FinishResultFields(bool bDistinct);
  // FieldExists's search of the operator's own links: the first that
  // name matches, appended to fieldNumbers (1) unless there already (0).
  int32_t MatchOwnName(const std::string& fieldName, TZIXIntegerArray* fieldNumbers, bool unhideOwn,
                       bool scanOnlyVisibleFields);
  // FieldExists for a select list item, into the result-field order and
  // unhiding what it finds: an operator without children (a table's)
  // searches only its own links, without the walk over the children.
  int32_t FindResultField(const std::string& fieldName, const std::string& tableName);
  // Raises code with "Cannot access hidden field: ..." for the link.
  [[noreturn]] void RaiseHiddenField(int32_t code, int32_t linkNo) const;
  int32_t AppendLink(TZIXFieldLink link);
  // Where the search for a free name for one base name stopped: every
  // name it passed was taken, and stays taken while the set of taken names
  // only grows, so the next search for that base resumes there.
  struct TNameSearchResume {
    int32_t Extension = 1;
    std::string Name;
    int32_t Number = 1;
  };
  using TNameSearchResumes = std::unordered_map<std::string, TNameSearchResume>;
  // Gives the link a name whose NameKey is not in taken; resumes, when
  // given, belong to one growing set taken.
  void MakeLinkNameUnique(int32_t linkNo, const std::unordered_set<std::string>& taken,
                          TNameSearchResumes* resumes = nullptr);
  // Whether dataset links of this operator number a dataset's fields
  // physically (direct) or by its visible fields.
  bool UseDirectFieldAccess() const;
  void FreeChildren();

  // Ordering and distinct.
  void CreateResultIndexLists(bool toClear);
  void FreeResultIndexLists() { FResultIndexLists.reset(); }
  bool HasIndexFields() const { return FResultIndexLists && !FResultIndexLists->Empty(); }
  // The order becomes the result table's current index.
  void InternalSetIndex(bool toClearFields);
  // A table operator's distinct: the table's distinct mode over the
  // ordering fields followed by the distinct fields.
  void InternalSetDistinct();

  // Execution steps an operator may add to.
  // Runs after the children executed, before this operator materializes.
  virtual void AfterChildrenExecuted() {}
  // Runs once the rows are in the result table, before the children go.
  virtual void AfterMaterialized() {}
  // Whether a plain result of this operator (no order, no distinct) may be
  // kept for the query's next statement: its table is then only its rows.
  virtual bool ResultTableMayBeKept() const { return false; }
  // Whether the operator reads the link's column of its input for its own
  // work (a join its key fields) although the link may be hidden: a
  // distinct input must still tell such rows apart.
  virtual bool ReadsLinkItself(int32_t /*linkNo*/) const { return false; }
  // Whether the operator tests its inputs' rows by a condition of its own
  // (an outer join's ON parts beyond its key), which may read columns that
  // nothing shows: its inputs must then keep their repeats.
  virtual bool TestsInputRowsByOwnCondition() const { return false; }
  // The order in the left child's column names; false where a field is not
  // a plain column of the left child.
  bool ChildIndexLists(TZIXIndexLists& childLists) const;
  // Creates, fills and finalizes the result table; a window given here is
  // cut from the ordered result after the filling.
  void DoMaterialize(int64_t windowFirst = -1, int64_t windowCount = -1);
  void CreateTableForMaterialize(std::vector<std::string>& fieldList, std::vector<std::string>& aliasList);
  void FillTableForMaterialize(const std::vector<std::string>& fieldList, const std::vector<std::string>& aliasList);
  // The cursor of the filling's only input, a table read row by row, that
  // says when it stands on the only row its lookup can find; else none.
  const TZIXLocalCursor* LookupCursorOfLeft();
  void CutToWindow(int64_t firstRowNo, int64_t topRowCount);
  void FinalizeMaterialize(const std::vector<std::string>& fieldList, const std::vector<std::string>& aliasList);
  // The ordering index: defined with the table before it is created, or
  // added to the filled table; returns its name.
  std::string CreateIndexForMaterialize(bool beforeCreateTable);
  // The order (aliases replaced) becomes an index of the filled table.
  void AddOrderToFilledTable(const std::vector<std::string>& fieldList, const std::vector<std::string>& aliasList);
  // ORDER BY may name an alias: such entries become the column's name.
  void ReplaceInIndexAliasesToFields(const std::vector<std::string>& fieldList,
                                     const std::vector<std::string>& aliasList, std::vector<std::string>& indexFields);
  bool ResultTableNameTaken(const std::string& name);
  // Makes the temporary result table, or takes the offered one where
  // the result is plain and has the same columns; a plain result is noted
  // as one the query may keep.
  void CreateTemporaryResultTable(bool plain);
  bool TakeOfferedResultTable(const std::vector<TZIXResultColumnShape>& shape);
  // Takes the offered table of these columns when it is still open: it
  // becomes the result as it stands, and nothing of a new table (its
  // definitions, its component's open) is made. False, and nothing
  // changed, otherwise.
  bool TakeOfferedOpenResultTable(std::vector<TZIXResultColumnShape>& columns);
  std::string NewIndexName();
  // The unique distinct index would take the record being inserted.
  bool ResultAcceptsRecord();
  // Rows of one table's columns, or of a join's inputs' columns, go into a
  // temporary result at its cursor, record by record, without the dataset's insert, resync and events per
  // row: no distinct, no expression and no BLOB column.
  bool RowsAppendAtCursor();
  // The columns of RowsAppendAtCursor: each one a column of a table that
  // is read, copied as it is.
  bool ColumnsCopyAtCursor();
  // Copies the current row into buffer and inserts it into the result,
  // or hands it to the sorter when there is one.
  void AppendRowAtCursor(uint8_t* buffer, TZIXRecordSorter* sorter = nullptr);
  // The copies of AppendRowAtCursor, worked out from the links: each
  // visible column's dataset, field and the input sides that read as NULL
  // for it.
  std::unique_ptr<TZIXResultRowImage> RowImageOfColumns();
  // The rows of one table read whole in its index's order, each record's
  // columns copied straight into buffer and appended (or handed to the
  // sorter), without the table dataset's step per row; the window
  // (FFirstRowNo, FTopRowCount) applied. False, nothing read, where the
  // input is not such a read or the table cannot hand its records so.
  bool FillInTableIndexOrder(uint8_t* buffer, TZIXRecordSorter* sorter, int64_t& stored);
  // Inserts the row in buffer into the result, or hands it to the sorter.
  void StoreAppendedRow(uint8_t* buffer, TZIXRecordSorter* sorter);

  // Whether the rows to sort are a table's every row, read in physical
  // order as they are: then FillSorterInRuns reads them a run of records
  // at a time (one lock and page fetch a run, not a cursor move a row).
  bool SortsTableInRuns();
  // Hands the left table's every row to the sorter, counting them in
  // stored.
  void FillSorterInRuns(TZIXRecordSorter& sorter, uint8_t* buffer, int64_t& stored);
  // The sorter for the rows of the result when they are sorted as they
  // fill it (OrderRowsOnlyForReading, rows appended at the cursor, no
  // window, no distinct); else none.
  std::unique_ptr<TZIXRecordSorter> SorterForFilling(const std::vector<std::string>& fieldList,
                                                     const std::vector<std::string>& aliasList);
  // True where the order asked for holds exactly the distinct columns,
  // each compared case-sensitively (either direction): equal rows then
  // come next to each other in it, and sorting and dropping the repeats
  // gives the rows and the order the unique index gives.
  bool OrderMakesDistinct(const std::vector<std::string>& fieldList, const std::vector<std::string>& aliasList);
  // Inserts the sorted rows into the result in their order.
  void AppendSortedRows(TZIXRecordSorter& sorter, uint8_t* buffer);
  // Inserts the sorter's next row into the result; false after the last.
  bool AppendNextSortedRow(TZIXRecordSorter& sorter, uint8_t* buffer);

  bool FIsRootAO = false;
  bool FIsAOTable = false;
  bool FIsAOGroupBy = false;
  bool FIsAOUnion = false;
  int64_t FTopRowCount = -1;
  int64_t FFirstRowNo = -1;
  bool FHasSetResultFields = false;
  std::string FResultTableName;
  bool FResultInMemory = false;
  bool FResultImmediate = false;
  std::string FResultDatabaseName;
  std::string FTableName;
  std::string FTableAlias;
  bool FAnswersToAliasOnly = false;
  bool FIsMaterialized = true;
  std::unique_ptr<TZIXTable> FResultDataset;
  // The session of a result table made by this operator: its children's.
  std::string FResultSessionName;
  // Makes the result table where none was made yet.
  void MakeResultDataset();
  TZIXIntegerArray FResultFieldsOrder{0, 4, 64};
  // FieldExists's numbers of its children's matches, its room kept from
  // call to call (every item of a select list asks each operator of the
  // tree). Used only inside one call on this operator: a call asks its
  // children, never itself again.
  TZIXIntegerArray FChildMatches{0, 4, 64};
  // FieldExists's way from a child's column to the links that show it, in
  // link order, while SetResultFields asks for the items of a select list
  // one by one: a link-by-link search for each would cost the square of
  // the list's length. Links are only appended meanwhile, never pointed
  // elsewhere, so the index catches up with the appended ones when asked;
  // it lives only as long as that one call (TChildLinkIndexScope).
  struct TChildLinkIndex {
    bool Active = false;
    int32_t Links = 0;  // the links indexed so far, from the first
    // By the child's column number: [0] the left child's, [1] the right's.
    std::unordered_map<int32_t, std::vector<int32_t>> ByColumn[2];
  };
  TChildLinkIndex FChildLinkIndex;
  class TChildLinkIndexScope;
  // The links of child (LeftAO or RightAO) that show its column, from the
  // index brought up to date.
  const std::vector<int32_t>* IndexedChildLinks(const TZIXAOBase* child, int32_t childColumn);
  int32_t FFieldCount = 0;
  bool FDistinctApplied = false;
  std::string FDistinctFields;
  int32_t FDistinctFieldCount = 0;
  std::vector<int32_t> FDistinctFieldsMap;
  std::unique_ptr<TZIXIndexLists> FResultIndexLists;
  bool FExpressionsExists = false;
  bool FIsLocked = false;
  bool FDisableTempFiles = false;
  bool FOrderRowsOnlyForReading = false;
  // The rows were sorted into the result table: its physical order is the
  // order asked for, and no index is made.
  bool FResultRowsSorted = false;
  // The distinct rows come from the sorter (OrderMakesDistinct): the result
  // table has no unique index.
  bool FDistinctBySorter = false;
  bool FHandSortedRowsToReader = false;
  // The rows sorted for the reader (HandSortedRowsToReader), until taken.
  std::unique_ptr<TZIXRecordSorter> FSortedRows;
  TZIXVariant FValue;
  std::vector<TZIXFieldLink> FFieldLinks;
  // The error a table of this operator raised while opening or closing.
  std::exception_ptr FTableError;
  // The result table was created by this operator (and is its to delete).
  bool FResultTableCreated = false;
  // The result table as the query may keep it (TakeResultTablesToKeep);
  // empty unless it is a plain temporary result.
  TZIXKeptResultTable FResultToKeep;
  // The record buffer size the result table's own open gave its cursor: a
  // reader with calculated fields makes it larger, and the table's
  // component, whose buffers are of the first size, is then not kept open.
  int32_t FResultRecordBufferSize = 0;
  // The query's kept tables offered to this root and not (yet) taken.
  TZIXKeptResultTables FOfferedResults;
  // The component a rerun made for its result and did not need, an
  // offered table having been taken open instead: never opened and given
  // no definitions, it serves the next rerun rather than being made anew.
  std::unique_ptr<TZIXTable> FSpareResultDataset;
  // A kept plan's operator: children kept after materializing, and the
  // links as they were before it (RearmForRerun).
  bool FKeepChildrenForRerun = false;
  void KeepIndexCandidatesOfChild(bool keep);
  struct TLinkBeforeMaterialize {
    TZIXAOBase* AO;
    TZIXDataSet* Dataset;
    int32_t FieldNo;
  };
  std::vector<TLinkBeforeMaterialize> FLinksBeforeMaterialize;
  // The operator whose dataset link the last GetFieldDatsetAndFieldNo
  // reached: its rule says how that dataset's columns are numbered.
  TZIXAOBase* FCopySourceOwner = nullptr;
  // The copies of the rows appended at the result's cursor, for one
  // filling of the result table (its cursor and the inputs' stay).
  std::unique_ptr<TZIXResultRowImage> FRowImage;

 private:
  // A child's operator view, kept from the last cast: the children are
  // read through it for every row, and the cast through the virtual base
  // costs hundreds of instructions. The same object of the same type gives
  // the same view, so the kept one serves while both match.
  struct TChildView {
    const TZIXAO* Child = nullptr;
    const std::type_info* Type = nullptr;
    TZIXAOBase* View = nullptr;
  };
  // Inline: the children are asked for many times while a statement is
  // planned and run, most often while the kept view still serves.
  static TZIXAOBase* ChildView(TZIXAO* child, TChildView& kept) {
    if (child == nullptr) return nullptr;
    const std::type_info& type = typeid(*child);
    if (kept.Child != child || kept.Type != &type) kept = TChildView{child, &type, CastChild(child)};
    return kept.View;
  }
  static TZIXAOBase* CastChild(TZIXAO* child);
  mutable TChildView FLeftView;
  mutable TChildView FRightView;
};

inline TZIXAOBase* TZIXAOBase::LeftAO() const { return ChildView(FLeftAO.get(), FLeftView); }

inline TZIXAOBase* TZIXAOBase::RightAO() const { return ChildView(FRightAO.get(), FRightView); }
