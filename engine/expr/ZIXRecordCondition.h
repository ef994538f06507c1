// A search condition made ready once for testing many records of one table.
//
// A scan tests every record of a table against the same condition. Through
// the tree that costs, per record and comparison, a variant filled from the
// record, the constant brought to the comparison's type again and a
// Boolean variant per node. TZIXRecordCondition walks the tree once and
// keeps, for each comparison of a column of the record with a constant
// (=, <>, <, >, <=, >=, BETWEEN, IN of constants, IS [NOT] NULL, under
// AND, OR and NOT), where the column lies in the record and the constant
// already in the type the two meet in; a record is then tested by reading
// the column's bytes in place. Integers compare as numbers and texts are
// first compared byte for byte for = and <>, since the one collation calls
// two texts equal only when they are the same characters (up to case when
// case is ignored): only texts it cannot tell apart so go to the collation.
// A [NOT] LIKE of a text column with a constant pattern keeps the pattern
// tokenized and matches the column's characters where the record holds
// them.
//
// The results are those of evaluating the tree (TZIXExpression::GetResult),
// NULLs, conversions, errors and collation included: a part it cannot make
// ready (functions, subqueries, other LIKEs, two columns, BLOB columns, a
// type pair without a common type, a constant that does not convert) is
// evaluated through its node, which then reads the record buffer its
// fields are bound to. A record can also be tested where its store keeps
// it (the stored layout, whose field offsets the store gives) when every
// part is made ready.
//
// The tree must not change between Prepare and the tests: a scan prepares
// the condition again before each run over the records.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXMemory.h"
#include "engine/values/ZIXTypes.h"

class TZIXExprNode;
class TZIXExprNodeField;
class TZIXExprNodeConst;

// Which offsets a tested record is laid out by: the memory record buffer
// the tree's fields are bound to, or the record as the table's store keeps
// it.
enum class TZIXRecordLayout : uint8_t { Memory, Stored };

class TZIXRecordCondition {
 public:
  TZIXRecordCondition();
  TZIXRecordCondition(const TZIXRecordCondition&) = delete;
  TZIXRecordCondition& operator=(const TZIXRecordCondition&) = delete;
  ~TZIXRecordCondition();

  // Walks the tree as it stands (fields bound to a cursor's record buffer);
  // none for no condition. Keeps what it allocated for the next Prepare.
  void Prepare(TZIXExprNode* root);
  // Every part reads only columns of the record through prepared steps, so
  // that a record can be tested in either layout.
  bool ReadsRecordOnly() const { return FReadsRecordOnly; }
  // The physical field numbers the prepared steps read, each once.
  const std::vector<int32_t>& FieldNumbers() const { return FFieldNumbers; }
  // Gives each field read its offset in the stored layout, asked by its
  // number and memory offset; -1 for a field the stored layout does not
  // hold as the memory one does.
  void SetStoredOffsets(const std::function<int32_t(int32_t fieldNo, int32_t memoryOffset)>& storedOffsetOf);
  // Stored offsets are known for every field read.
  bool StoredLayoutKnown() const;
  // The condition's truth with NULL as False, as GetResult of the tree
  // gives it. A record in the memory layout must be the buffer the tree's
  // fields are bound to while some part is evaluated through its node.
  bool Matches(const uint8_t* record, TZIXRecordLayout layout) const;

 private:
  enum class TTruth : uint8_t { False, True, Unknown };
  enum class TStepKind : uint8_t { And, Or, Not, Compare, IsNull, IsNotNull, Between, In, Like, Node };
  // How a non-NULL column value meets a non-NULL constant.
  enum class TMethod : uint8_t {
    Integer,       // both read as integers of the common type
    AnsiEquality,  // = or <> of 8-bit texts, bytes first
    WideEquality,  // = or <> of wide texts, characters first
    Values,        // the column already in the common type
    CastColumn     // the column converted to the common type per record
  };

  // A column of the record.
  struct TColumn {
    int32_t FieldNo = -1;
    int32_t MemoryOffset = 0;
    int32_t StoredOffset = -1;
    int32_t Size = 0;
    TZIXBaseFieldType Type = bftUnknown;
  };
  // A constant made ready for one column, in the order the two are
  // compared: the column first unless ColumnRight.
  struct TComparand {
    TMethod Method = TMethod::Values;
    bool ConstantNull = false;
    bool ColumnRight = false;
    bool IgnoreCase = false;
    TZIXBaseFieldType Common = bftUnknown;
    int32_t PartialLength = -1;  // characters compared; -1: whole texts
    ZIXMemoryBlock Converted;    // the constant in Common, when its own type differs
    const void* Data = nullptr;  // the constant's bytes in Common
    int64_t Integer = 0;         // for TMethod::Integer
    size_t TextLength = 0;       // for the equality methods: units up to the zero or PartialLength
    bool TextAscii = false;
  };
  // A LIKE's pattern for a text column whose characters the node would
  // read in place: wide for a wide column, else 8-bit. A NULL column
  // matches as an empty text of the pattern's own type, whose outcome is
  // kept.
  struct TLikeMatch {
    bool Wide = false;
    bool NullMatches = false;
    std::optional<TZIXLikePattern<char16_t>> WidePattern;
    std::optional<TZIXLikePattern<char>> AnsiPattern;
  };
  struct TStep {
    TStepKind Kind = TStepKind::Node;
    uint32_t End = 0;  // the step after this one's operands
    TZIXDataOperator Operator = doUNDEFINED;
    bool ThreeValued = true;
    bool Negated = false;  // NOT BETWEEN, NOT IN, NOT LIKE
    TColumn Column;
    uint32_t FirstComparand = 0;  // into FComparands, or into FLikes for a LIKE
    uint32_t ComparandCount = 0;
    TZIXExprNode* Node = nullptr;  // for TStepKind::Node
  };

  void Add(TZIXExprNode& node);
  bool TryAddComparison(TZIXExprNode& node);
  bool TryAddNullTest(TZIXExprNode& node);
  bool TryAddBetweenOrIn(TZIXExprNode& node);
  bool TryAddLike(TZIXExprNode& node);
  void AddNodeStep(TZIXExprNode& node);
  // The column a field node reads from its bound record buffer, or false
  // for any other node and for fields read otherwise.
  bool ColumnOf(const TZIXExprNode& node, TColumn& column) const;
  static bool IsPlainConstant(const TZIXExprNode& node);
  // Prepares the constant for the column; false when the pair must be
  // compared through the nodes.
  bool PrepareComparand(const TColumn& column, const TZIXExprNodeConst& constant, bool columnRight,
                        bool ignoreCase, bool partialKey, bool equalityOnly, TComparand& comparand);
  void NoteField(const TColumn& column);

  TTruth Evaluate(uint32_t stepNo, const uint8_t* record, TZIXRecordLayout layout) const;
  TTruth EvaluateCompare(const TStep& step, const uint8_t* record, TZIXRecordLayout layout) const;
  TTruth EvaluateBetween(const TStep& step, const uint8_t* record, TZIXRecordLayout layout) const;
  TTruth EvaluateIn(const TStep& step, const uint8_t* record, TZIXRecordLayout layout) const;
  TTruth EvaluateLike(const TStep& step, const uint8_t* record, TZIXRecordLayout layout) const;
  // The comparison outcome of a non-NULL column value with the comparand,
  // the NULL outcomes when the constant is NULL.
  TZIXCompareResult Compare(const uint8_t* value, const TColumn& column, const TComparand& comparand) const;
  TZIXCompareResult CompareTexts(const uint8_t* value, const TColumn& column, const TComparand& comparand) const;
  TZIXCompareResult CompareAsValues(const void* value, TZIXBaseFieldType type, const TComparand& comparand) const;

  std::vector<TStep> FSteps;
  std::vector<TComparand> FComparands;
  std::vector<TLikeMatch> FLikes;
  std::vector<int32_t> FFieldNumbers;
  bool FReadsRecordOnly = true;
};
