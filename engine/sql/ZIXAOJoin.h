// The join operator: two inputs joined into one row set.
//
// A cross join is a nested loop over both inputs. Every other join (inner,
// left, right and full outer) is a merge over inputs that the join asked,
// when it was made, to be ordered ascending and case-sensitive on the join
// fields (an index on the input's table or result table): for each row of
// the driving input the scanned input is read from a bookmark at the first
// row of the current run of equal keys, so that equal keys on the driving
// side read the run again instead of the whole input. A NULL in a key never
// links. The join condition (the ON parts that are not field equalities)
// must also hold for two rows to be linked; an outer join keeps a row that
// found no partner alone, the other side reading as NULL. A full outer join
// marks the scanned rows it linked and adds the unmarked ones alone at the
// end. An inner or full join lets the input with fewer rows drive; the
// columns keep their order whichever input drives.
//
// A scanned input that is a table without an index for that order, or
// whose index for it holds the join fields and nothing more (rows of equal
// keys come through it in record ID order too), joined on integer fields,
// is not ordered at all: building a temporary index and reading the
// table in its order cost a B-tree insert and a random record read per
// row, and reading through an index of its own the random read alone. The table is read once in its own order and its records
// are kept in memory, grouped by key; each driving row then takes the rows
// of its key in record ID order, which is the order the temporary index
// gave to rows of equal keys, so the rows and their order do not change.
// Integer keys are equal exactly when their values are, so grouping by
// value finds what the merge's comparison finds. Where the keys are stored
// integers and nothing hides rows of the table, it is read a record page
// at a time straight from the storage (one lock and one page fetch per
// page, not a dataset step per record). A table with BLOB fields
// (whose record buffers point at state of the cursor), a full join (which
// lists the unlinked scanned rows in key order), an input made distinct
// and a table past the memory the rows may take are ordered by an index
// as before. Where a general sort of an input lands, it replaces the
// temporary index of the driving input (OrderInputs and the driving
// side's order in AfterChildrenExecuted).
//
// The join always materializes its rows when executed; the row production
// runs once, during that materialization.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/ZIXJoinKeyTable.h"
#include "engine/sql/ZIXRelationalAlgebra.h"

// Error codes of the join.
constexpr int32_t ZIXErrJoinCompare = 10328;          // "Cannot compare values for fields: %s, %s. Error: %s"
constexpr int32_t ZIXErrJoinListLengths = 10330;      // "Error - different list lengths. L1 = %d, L2 = %d"
constexpr int32_t ZIXErrJoinInvalidField1 = 10331;    // "Invalid field for join operation. ..." (first list)
constexpr int32_t ZIXErrJoinInvalidField2 = 10332;    // the same for the second list, and its lengths
constexpr int32_t ZIXErrJoinSameTable = 10334;        // "Both join fields are from the same table. ..."
constexpr int32_t ZIXErrJoinRecordCount = 10333;      // "Record count overflow: %d * %d"

// The most bytes of record buffers one join keeps of its scanned input (64
// MiB); a larger input is read through an index for its order instead.
constexpr size_t ZIXJoinMaxScannedRowBytes = size_t(64) << 20;
// The rows beyond the scanned table's count that its reading into memory
// makes room for at once: a run adds room for a page's slots before it
// gives back what it did not fill (a page holds fewer records).
constexpr size_t ZIXJoinRunSlackRows = 512;
// The bytes of one line of the processor's cache, the unit a prefetch
// asks for.
constexpr size_t ZIXCacheLineBytes = 64;

class TZIXAOTable;

class TZIXAOJoin : public TZIXAOBase, public TZIXAOJoinBase {
 public:
  // fieldList1 and fieldList2 hold the linked columns (item i of the one
  // with item i of the other); both must be given, maybe empty, unless the
  // join is natural. An inner join without condition and with two empty
  // lists is a cross join. The join takes over the condition.
  TZIXAOJoin(std::unique_ptr<TZIXAOBase> leftAO, std::unique_ptr<TZIXAOBase> rightAO, TZIXJoinType joinType,
             bool isNatural, const TZIXFields* fieldList1, const TZIXFields* fieldList2,
             std::unique_ptr<TZIXExpression> joinCondition);

  void InternalFirst() override;
  void InternalNext() override;
  bool InternalGetEof() override;
  int32_t InternalGetRecordCount() override;
  void Execute(bool isRootAO, TZIXAO* parentQueryAO, TZIXCursor* parentCursor) override;

  TZIXJoinType JoinType() const { return FJoinType; }
  bool OuterJoin() const { return FOuterJoin; }
  // The join field pairs as own link numbers: entry i of the first always
  // a column of the left input.
  const TZIXIntegerArray& Fields1() const { return FFields1; }
  const TZIXIntegerArray& Fields2() const { return FFields2; }
  // The inputs were swapped so that the smaller one drives.
  bool Swapped() const { return FSwapped; }
  // The scanned input was read into memory instead of in key order.
  bool ScannedRowsInMemory() const { return FRowsInMemory; }
  bool ReadsLinkItself(int32_t linkNo) const override;
  bool TestsInputRowsByOwnCondition() const override { return FJoinCondition && !FJoinCondition->IsEmpty(); }

 protected:
  void AfterChildrenExecuted() override;

 private:
  void BuildLinks(bool isNatural);
  void AddChildLinks(TZIXAOBase* child, bool pairByName);
  void FindJoinFields(const TZIXFields& list, TZIXIntegerArray& fields, int32_t code);
  void HideKeyLinks();
  void OrderInputs();
  void LetSmallerInputDrive();
  // Every key field of both inputs is a stored integer column.
  bool KeysStoredAsIntegers();

  // The driving and the scanned input, and their null flags.
  TZIXAOBase* Driving() const;
  TZIXAOBase* Scanned() const;
  void SetScannedNull();
  void SetDrivingNull();

  // Compares the key of the current driving row with the scanned row's,
  // NULL lowest and equal to NULL (the order of the inputs' indexes);
  // anyNull tells whether a NULL took part, which never links.
  TZIXCompareResult CompareKeys(bool& anyNull);
  bool DrivingKeyHasNull();
  bool IsJoinConditionValid();

  void DekartNext();
  // Inner, left, right and the linking part of a full join.
  void MergeNext();
  // A full join's second part: scanned rows never linked, alone.
  void UnlinkedScannedNext();
  // Moves the scanned input to the start of the driving row's run.
  void PositionScanned();
  void AdvanceScanned();

  // The scanned input in memory (see the header's paragraph).
  // Takes the order of each table input that may be read into memory.
  void DeferTableOrders();
  bool KeysAreIntegers() const;
  // Reads the scanned input into memory; false when it grew past
  // ZIXJoinMaxScannedRowBytes (nothing kept).
  bool ReadScannedRows();
  // The same for a table read in runs of records (its cursor reads them):
  // the rows alone, into FRowBytes.
  bool ReadScannedRuns(TZIXCursor& cursor);
  // Room for the table's rows in one block, within the memory they may take.
  static void ReserveScannedRows(TZIXRecordRun& run, int64_t rowCount);
  // The key of the current row of one input, each field's value a number
  // of key; false when a field is NULL.
  bool RowKey(const TZIXIntegerArray& fields, int64_t* key);
  // The same from a record buffer of the scanned table, for key fields
  // that StoredKeyFields found stored in it as integers.
  bool StoredKeyFields(const TZIXIntegerArray& fields, TZIXTable& table);
  bool StoredRowKey(const uint8_t* record, int64_t* key) const;
  // The same production as MergeNext over the rows in memory.
  void InMemoryNext();
  // Shows the kept row in the scanned input's record buffer.
  void ShowScannedRow(int32_t rowNo);

  TZIXJoinType FJoinType = ajtCross;
  bool FDekart = false;
  bool FInnerJoin = false;
  TZIXIntegerArray FFields1{0, 4, 64};
  TZIXIntegerArray FFields2{0, 4, 64};
  std::unique_ptr<TZIXExpression> FJoinCondition;
  bool FFieldsLink = false;
  bool FSwapped = false;

  // Row production, during materialization only.
  bool FEof = false;
  bool FFirstTimeCalled = false;
  // The driving row needs the next scanned row; false while the scanned
  // input is on a row not yet tried.
  bool FAdvanceScanned = false;
  bool FNeedDrivingRow = true;
  int32_t FLinkCount = 0;
  // The first scanned row at or above the driving key, and its position in
  // the scanned input's order.
  TBookmark FRightBeginBookmark;
  int64_t FRunStartOrdinal = 0;
  int64_t FScannedOrdinal = 0;
  bool FScannedExhausted = false;
  // Full join: the scanned rows that were linked, by position, and the
  // second part's state.
  std::vector<bool> FScannedLinked;
  bool FUnlinkedPart = false;

  // Table inputs whose order was taken before they executed (left, right),
  // with that order.
  TZIXAOTable* FDeferredTables[2] = {nullptr, nullptr};
  TZIXIndexLists FDeferredOrders[2];
  // The scanned input's rows in memory: their record buffers (up to and
  // with the record ID) one after the other, and for each key the first
  // row, each row linking to the next of its key in record ID order.
  bool FRowsInMemory = false;
  size_t FRowSize = 0;
  TZIXRunBytes FRowBytes;
  TZIXJoinKeyTable FFirstRowOfKey;
  std::vector<int32_t> FNextRowOfKey;
  int32_t FScannedRowNo = -1;
  // The inputs as found once: a cast to the operator type per row showed.
  TZIXAOBase* FDrivingInput = nullptr;
  TZIXTable* FScannedTable = nullptr;
  std::vector<int64_t> FKey;
  TZIXVariant FKeyValue;
  // A key field in the scanned table's record buffer.
  struct TStoredKeyField {
    int32_t FieldNo;
    int32_t Offset;
    TZIXBaseFieldType Type;
  };
  std::vector<TStoredKeyField> FStoredKeyFields;
};
