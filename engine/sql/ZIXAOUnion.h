// The set operator: UNION, INTERSECT and EXCEPT, with or without ALL,
// optionally CORRESPONDING [BY].
//
// The output columns pair a column of the left input with one of the
// right: by position, by name (CORRESPONDING) or by the BY list. Each
// output column reads the left input's column or the right's, whichever
// input the current row is from; it takes the left column's name and type
// and the larger size, but a text pair loses nothing: a memo on either side
// makes it a memo (wide when either side is wide), kept as text where rows
// are compared, as a computed memo is; wide text on either side makes it
// wide.
//
// UNION shows every left row, then every right row; without ALL the
// repeats are dropped as the rows are stored (the result's unique distinct
// index). INTERSECT and EXCEPT walk both inputs, ordered on all paired
// columns through indexes, as a merge: every left row whose value occurs
// (INTERSECT) or does not occur (EXCEPT) on the right is produced,
// duplicates included; without ALL they are reduced to one as the rows are
// stored. Two NULLs are equal, and NULL is lower than any value.
//
// A column that cannot be compared (bytes, BLOB, GUID) is kept by UNION,
// which then compares rows without it; INTERSECT and EXCEPT refuse it.
//
// The inputs are executed once, by this operator's execution: their
// columns are known from their select lists beforehand.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/ZIXRelationalAlgebra.h"

// Error codes of the set operator.
constexpr int32_t ZIXErrUnionCompare = 10335;        // "Cannot compare values for fields: %s, %s. Error: %s"
constexpr int32_t ZIXErrUnionType = 10336;           // "Invalid union type = %d"
constexpr int32_t ZIXErrUnionEmptyByList = 10337;    // "Empty field list, item count = %d"
constexpr int32_t ZIXErrUnionListLengths = 10338;    // "Error - different list lengths. L1 = %d, L2 = %d"
constexpr int32_t ZIXErrUnionNoPair = 10339;         // "Empty field list, item count = %d"
constexpr int32_t ZIXErrUnionNotComparable = 10517;  // "Column '%s' cannot be compared in %s"

class TZIXAOUnion : public TZIXAOBase {
 public:
  // bDistinct is "not ALL"; fieldList is the CORRESPONDING BY list, or
  // none.
  TZIXAOUnion(std::unique_ptr<TZIXAOBase> leftAO, std::unique_ptr<TZIXAOBase> rightAO, TZIXUnionType unionType,
              TZIXAO* parentQueryAO, TZIXCursor* parentCursor, bool isCorresponding, bool bDistinct,
              const TZIXFields* fieldList);

  void InternalFirst() override;
  void InternalNext() override;
  bool InternalGetEof() override;
  int32_t InternalGetRecordCount() override;

  TZIXUnionType UnionType() const { return FUnionType; }
  // For each output column its number among the visible columns of the
  // left and of the right input.
  const TZIXIntegerArray& Fields1() const { return FFields1; }
  const TZIXIntegerArray& Fields2() const { return FFields2; }

 protected:
  void AfterChildrenExecuted() override;

 private:
  // A column an input will show: its visible number, name and settings.
  struct TColumn {
    int32_t LinkNo;
    std::string Name;       // as shown
    std::string FieldName;  // the input's own name, which orders it
    TZIXAdvancedFieldType Type;
    int32_t Size;
    TCompressionAlgorithm Algorithm;
    uint8_t Mode;
    int32_t BlockSize;
  };
  static std::vector<TColumn> ShownColumns(TZIXAOBase& input);
  void PairColumns(bool isCorresponding, const TZIXFields* fieldList, bool bDistinct);
  void AddFieldToFieldLists(const TColumn& left, int32_t leftIndex, const TColumn& right, int32_t rightIndex,
                            bool compared);
  std::string OperatorText(bool bDistinct) const;

  // Every output column reads that input's row.
  void ShowLeftAO();
  void ShowRightAO();
  // The current left row against the current right row, on the compared
  // pairs.
  TZIXCompareResult CompareRecords();
  // INTERSECT and EXCEPT: the next left row to produce.
  void MergeNext();

  bool FEof = false;
  TZIXUnionType FUnionType = autUnion;
  TZIXIntegerArray FFields1{0, 4, 64};
  TZIXIntegerArray FFields2{0, 4, 64};
  // The pairs rows are compared on (not the uncomparable ones).
  std::vector<int32_t> FComparedPairs;
  bool FFirstTimeCalled = false;
  bool FShowLeft = true;
};
