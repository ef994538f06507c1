// The grouping operator: GROUP BY, aggregates and HAVING.
//
// This is the one operator aggregate nodes bind to. Its input is ordered
// ascending and case-sensitive on the group fields (an index on the
// input's table or result table), so that each group is a run of rows. A
// second cursor on the input's table, one row ahead of the input, tells
// where a run ends: the input is read once. Where the input sorted its
// rows for this operator alone (a copy of a table, see
// TZIXAOBase::HandSortedRowsToReader), the rows come from the sort
// instead, each shown in the input table's record buffer, and the sort
// tells where a run ends by comparing the next row's key. For each group the aggregates
// start afresh (Init) and take every row of the run (Accumulate); the
// group's row is the run's last row with the aggregate values. Two NULLs
// are equal, so the NULLs of a group field form one group.
//
// Without group fields all rows form one group, and an empty input still
// gives one row. When every aggregate, in the select list and in HAVING,
// is COUNT(*), the count is the input's record count and no row is read.
//
// HAVING is the operator's filter, evaluated on each group row as it is
// stored. The window and DISTINCT of the query are applied above it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/ZIXRelationalAlgebra.h"

class TZIXRecordSorter;

// Error codes of the grouping operator.
constexpr int32_t ZIXErrGroupByCompare = 10340;        // "Cannot compare values for fields: %s, %s. Error: %s"
constexpr int32_t ZIXErrGroupByFieldNotFound = 10341;  // "Cannot find field %s in table %s"
constexpr int32_t ZIXErrGroupByNotGrouped = 10342;     // "Field is not included in GROUP BY list. ..."
constexpr int32_t ZIXErrGroupByInvalidField = 20245;   // "Invalid field for 'GROUP BY.' ..."
constexpr int32_t ZIXErrGroupByExpression = 20269;     // "Expression (Name=..., DisplayName=...) cannot be used ..."
constexpr int32_t ZIXErrGroupBySecondCursor = 10304;   // "Cannot open table %s, InMemory = %d"

class TZIXAOGroupBy : public TZIXAOBase, public TZIXAOGroupByBase {
 public:
  // fieldList holds the GROUP BY items (none or empty: one group of all
  // rows); fieldRefs is the select list, whose aliases a GROUP BY item may
  // name.
  TZIXAOGroupBy(std::unique_ptr<TZIXAOBase> child, const TZIXFields* fieldList,
                const std::vector<TZIXSelectListItem>& fieldRefs);
  ~TZIXAOGroupBy() override;

  void InternalFirst() override;
  void InternalNext() override;
  bool InternalGetEof() override;
  int32_t InternalGetRecordCount() override;
  // The select list: aggregates and other expressions become links of
  // this operator; every plain column must be a group field (10342) and
  // every expression must use group fields outside its aggregates (20269).
  // DISTINCT is not applied here.
  void SetResultFields(std::vector<TZIXSelectListItem>& fieldRefs, bool bDistinct) override;
  void Execute(bool isRootAO, TZIXAO* parentQueryAO, TZIXCursor* parentCursor) override;

  // The group fields' names, separated by ";".
  const std::string& GroupByFields() const { return FGroupByFields; }
  // The query's aggregates are all COUNT(*): answered from the record
  // count.
  bool IsCountAll();

 protected:
  void AfterChildrenExecuted() override;
  void AfterMaterialized() override;

 private:
  void FindGroupField(const TZIXSelectListItem& item, int32_t itemNo, const std::vector<TZIXSelectListItem>& fieldRefs);
  // A plain column of the select list must be a group field: 10342 when it
  // is not, 10341 when no column answers to it.
  void CheckGroupedColumn(const TZIXSelectListItem& item);
  void OpenSecondCursor();
  TZIXCompareResult CompareRecords();
  void DoCountAll();
  void Init();
  void Accumulate();
  void MoveBothCursors();
  void Iterate(bool firstTimeCalled);
  // Binds a table input's WHERE filter to the cursor about to move.
  void BindInputFilter(TZIXTable& table);
  // The groups read from the input's sorter (FSortedInput).
  void FirstSortedGroup();
  void NextSortedGroup();
  void AccumulateSortedRun();

  // The second cursor on the input's table, one row ahead; owned.
  std::unique_ptr<TZIXTable> FTempDataset;
  // Or, where the input sorted its rows for this reading alone, the sort
  // itself: its rows are shown in turn in the input table's record buffer
  // and its key tells where a run ends, so no second cursor is needed.
  std::unique_ptr<TZIXRecordSorter> FSortedInput;
  bool FFirstTimeCalled = false;
  bool FAllFields = false;
  // The group fields as link numbers, which are also the input's.
  TZIXIntegerArray FFields{0, 4, 64};
  bool FEOF = false;
  std::string FGroupByFields;
  // Where the input's values sit in its table, per group field.
  std::vector<int32_t> FSecondCursorFieldNos;
  TZIXAO* FParentQueryAO = nullptr;
  TZIXCursor* FParentCursor = nullptr;
};
