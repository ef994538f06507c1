/*
 * Pairs the columns of two inputs into one output row and yields the rows of UNION, INTERSECT or
 * EXCEPT without storing them itself. The constructor lists each input's shown columns, pairs
 * them, and appends one output link per pair. FFields1 and FFields2 hold each pair's field number
 * in the left and right result table, and FComparedPairs holds the pairs rows are compared on. For
 * INTERSECT and EXCEPT it also sets an index on the compared columns of both inputs, in the order
 * CompareRecords walks them. At run time UNION repoints every link from the left input to the
 * right once the left is exhausted, while the other two advance both inputs as a sorted merge.
 */
#include "engine/sql/ZIXAOUnion.h"

#include <algorithm>

#include "engine/expr/ZIXExprFunctionValues.h"
#include "engine/sql/ZIXAOTable.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "platform/os/Text.h"

// ---------------------------------------------------------------------------
// Construction

namespace {

// GUID is a string type but is left out here, so a GUID paired with text is neither widened nor
// turned into a memo and keeps the left column's settings.
bool IsText(TZIXAdvancedFieldType type) {
  return (IsStringFieldType(type) && type != aftGuid) || IsMemoType(type);
}

// Wide in either form, short or memo; AddFieldToFieldLists widens the pair when either side is.
bool IsWideText(TZIXAdvancedFieldType type) { return IsWideStringFieldType(type) || type == aftWideMemo; }

}  // namespace

TZIXAOUnion::TZIXAOUnion(std::unique_ptr<TZIXAOBase> leftAO, std::unique_ptr<TZIXAOBase> rightAO,
                         TZIXUnionType unionType, TZIXAO* /*parentQueryAO*/, TZIXCursor* /*parentCursor*/,
                         bool isCorresponding, bool bDistinct, const TZIXFields* fieldList)
    : TZIXAOBase(std::move(leftAO), std::move(rightAO), std::string(), std::string()) {
  FIsAOUnion = true;
  FIsMaterialized = false;
  // The type is checked before any column is paired, so an unknown value raises ZIXErrUnionType at
  // once.
  if (unionType != autUnion && unionType != autIntersect && unionType != autExcept)
    throw EZIXException(ZIXErrUnionType, "Invalid union type = %d", {int32_t(unionType)});
  FUnionType = unionType;
  // Columns are paired here, before either input executes, from their select lists;
  // AfterChildrenExecuted later checks that the executed result tables still hold them.
  PairColumns(isCorresponding, fieldList, bDistinct);
}

// An entry's position in the returned vector is used as the column's field number in the input's
// result table, and that position is what FFields1 and FFields2 store. With a select list, columns
// come in its order and take the alias where one is given: for a.id AS x, Name is x and FieldName
// is id.
std::vector<TZIXAOUnion::TColumn> TZIXAOUnion::ShownColumns(TZIXAOBase& input) {
  std::vector<TColumn> columns;
  auto add = [&](int32_t linkNo, const std::string& name) {
    const TZIXFieldLink& link = input.FieldLinks()[size_t(linkNo)];
    columns.push_back({linkNo, name, link.FieldName, link.FieldType, link.FieldSize, link.BLOBCompressionAlgorithm,
                       link.BLOBCompressionMode, link.BLOBBlockSize});
  };
  if (input.HasSetResultFields()) {
    const TZIXIntegerArray& order = input.ResultFieldsOrder();
    for (int32_t position = 0; position < order.ItemCount; ++position) {
      const TZIXFieldLink& link = input.FieldLinks()[size_t(order.Items[size_t(position)])];
      add(order.Items[size_t(position)], link.DisplayName.empty() ? link.FieldName : link.DisplayName);
    }
    return columns;
  }
  // A table read live shows all its columns; another input its visible
  // ones, in link order.
  const bool liveTable = dynamic_cast<TZIXAOTable*>(&input) != nullptr;
  for (int32_t linkNo = 0; linkNo < input.FieldCount(); ++linkNo)
    if (liveTable || !input.FieldLinks()[size_t(linkNo)].IsHidden)
      add(linkNo, input.FieldLinks()[size_t(linkNo)].FieldName);
  return columns;
}

// Names the operator in error messages: INTERSECT with bDistinct false gives INTERSECT ALL.
std::string TZIXAOUnion::OperatorText(bool bDistinct) const {
  std::string text = FUnionType == autUnion ? "UNION" : FUnionType == autIntersect ? "INTERSECT" : "EXCEPT";
  return bDistinct ? text : text + " ALL";
}

void TZIXAOUnion::PairColumns(bool isCorresponding, const TZIXFields* fieldList, bool bDistinct) {
  // Rows compared are compared through indexes, which a memo column
  // cannot have: then the inputs keep the texts they compute from memos as
  // text. UNION ALL compares nothing and keeps every value whole.
  if (FUnionType != autUnion || bDistinct) {
    LeftAO()->KeepComputedMemosAsText();
    RightAO()->KeepComputedMemosAsText();
  }
  const std::vector<TColumn> left = ShownColumns(*LeftAO());
  const std::vector<TColumn> right = ShownColumns(*RightAO());
  // Returns the first column whose name matches, or -1 when none does.
  auto findByName = [](const std::vector<TColumn>& columns, const std::string& name) {
    for (size_t i = 0; i < columns.size(); ++i)
      if (SameName(columns[i].Name, name)) return int32_t(i);
    return -1;
  };
  std::vector<std::pair<int32_t, int32_t>> pairs;
  if (fieldList == nullptr) {
    // By position, the longer input's extra columns are left out: three left columns against two
    // right pair as (0,0) and (1,1). With CORRESPONDING, a left column that no right column shares
    // a name with is left out.
    for (size_t i = 0; i < left.size(); ++i) {
      const int32_t partner = isCorresponding ? findByName(right, left[i].Name) : (i < right.size() ? int32_t(i) : -1);
      if (partner >= 0) pairs.emplace_back(int32_t(i), partner);
    }
  } else {
    // An empty BY list is refused, while a BY name missing on either side is skipped rather than
    // refused.
    if (fieldList->ItemCount() == 0)
      throw EZIXException(ZIXErrUnionEmptyByList, "Empty field list, item count = %d", {fieldList->ItemCount()});
    for (const TZIXSelectListItem& item : fieldList->Items) {
      const int32_t leftIndex = findByName(left, item.FieldName);
      const int32_t rightIndex = findByName(right, item.FieldName);
      if (leftIndex >= 0 && rightIndex >= 0) pairs.emplace_back(leftIndex, rightIndex);
    }
  }
  for (const auto& [leftIndex, rightIndex] : pairs) {
    const TColumn& l = left[size_t(leftIndex)];
    const TColumn& r = right[size_t(rightIndex)];
    const bool comparable = IsConvertableFieldType(l.Type) && IsConvertableFieldType(r.Type);
    // Rows are compared on every column but by UNION ALL, which compares
    // nothing; UNION compares on the columns that can be compared.
    if (!comparable && FUnionType != autUnion)
      throw EZIXException(ZIXErrUnionNotComparable, "Column '%s' cannot be compared in %s",
                          {l.Name, OperatorText(bDistinct)});
    AddFieldToFieldLists(l, leftIndex, r, rightIndex, comparable);
  }
  if (FFields1.ItemCount != FFields2.ItemCount)
    throw EZIXException(ZIXErrUnionListLengths, "Error - different list lengths. L1 = %d, L2 = %d",
                        {FFields1.ItemCount, FFields2.ItemCount});
  // No pair at all, as with CORRESPONDING over inputs that share no name, is refused.
  if (FFields1.ItemCount == 0)
    throw EZIXException(ZIXErrUnionNoPair, "Empty field list, item count = %d", {FFields1.ItemCount});
  // The index strings use each input's own field names, which its table is ordered by, and the
  // distinct string uses the output's names. All three follow FComparedPairs, so the inputs are
  // sorted on the same key CompareRecords reads.
  std::string leftIndex, rightIndex, distinctFields;
  for (int32_t pair : FComparedPairs) {
    AppendName(leftIndex, left[size_t(FFields1.Items[size_t(pair)])].FieldName);
    AppendName(rightIndex, right[size_t(FFields2.Items[size_t(pair)])].FieldName);
    AppendName(distinctFields, FFieldLinks[size_t(pair)].FieldName);
  }
  // The merge reads both inputs in the order of the compared columns;
  // UNION merges nothing and needs no order.
  if (FUnionType != autUnion && !leftIndex.empty()) {
    LeftAO()->SetIndex(leftIndex, "", "");
    RightAO()->SetIndex(rightIndex, "", "");
  }
  // Repeats are judged on the compared columns only, so a UNION without ALL ignores a BLOB column
  // when deciding them.
  if (bDistinct) ApplyDistinct(distinctFields);
}

// The output column starts with the left's type and the larger size, and text pairs are then
// widened. Traced: aftChar(5) against a wide string of 20 gives aftWideChar of size 20. A string
// against a memo takes the memo's size, compression and block size, as aftMemo, or as aftWideMemo
// when either side is wide.
void TZIXAOUnion::AddFieldToFieldLists(const TColumn& left, int32_t leftIndex, const TColumn& right,
                                       int32_t rightIndex, bool compared) {
  TZIXFieldLink link;
  link.FieldName = left.Name;
  link.DisplayName = left.Name;
  link.CopyColumnSettings(left.Type, std::max(left.Size, right.Size), left.Algorithm, left.Mode, left.BlockSize);
  if (IsText(left.Type) && IsText(right.Type)) {
    // The left column's type would cut or refuse the right's values where
    // the right is a memo or wide: a memo on either side makes a memo, and
    // wide text on either side makes the column wide.
    const bool wide = IsWideText(left.Type) || IsWideText(right.Type);
    if (IsMemoType(left.Type) || IsMemoType(right.Type)) {
      const TColumn& memo = IsMemoType(left.Type) ? left : right;
      link.CopyColumnSettings(wide ? aftWideMemo : aftMemo, memo.Size, memo.Algorithm, memo.Mode, memo.BlockSize);
      // Compared or ordered, the memo is text, as a computed memo is.
      link.ComputedMemo = true;
    } else if (wide && !IsWideText(left.Type)) {
      link.FieldType = left.Type == aftChar ? aftWideChar : aftWideString;
    }
  }
  // The link reads the left input until ShowRightAO repoints it; FieldNo is the column's position
  // among the left's shown columns.
  link.Dataset = LeftAO()->ResultDataset();
  link.FieldNo = leftIndex;
  const int32_t linkNo = AppendLink(std::move(link));
  FFields1.Append(leftIndex);
  FFields2.Append(rightIndex);
  // The link number stored here is also used as the index into FFields1 and FFields2 by
  // PairColumns and CompareRecords, so links and pairs must grow in step.
  if (compared) FComparedPairs.push_back(linkNo);
}

// ---------------------------------------------------------------------------
// Rows

void TZIXAOUnion::AfterChildrenExecuted() {
  // The inputs' result tables are final now (a window may have replaced
  // one); each must show the columns its select list promised.
  for (auto [input, fields] : {std::pair{LeftAO(), &FFields1}, std::pair{RightAO(), &FFields2}}) {
    const int32_t shown = input->ResultDataset()->FieldCount();
    // A pair whose field number is at or past the executed table's field count raises
    // ZIXErrAOFieldValueNo instead of reading a field that is not there.
    for (int32_t pair = 0; pair < fields->ItemCount; ++pair)
      if (fields->Items[size_t(pair)] >= shown)
        throw EZIXException(ZIXErrAOFieldValueNo, "Invalid field number - FieldNo = %d, FieldCount = %d",
                            {fields->Items[size_t(pair)], shown});
  }
  // Reading starts on the left input.
  ShowLeftAO();
}

void TZIXAOUnion::ShowLeftAO() {
  for (int32_t pair = 0; pair < FFields1.ItemCount; ++pair) {
    FFieldLinks[size_t(pair)].Dataset = LeftAO()->ResultDataset();
    FFieldLinks[size_t(pair)].FieldNo = FFields1.Items[size_t(pair)];
  }
  FShowLeft = true;
}

void TZIXAOUnion::ShowRightAO() {
  for (int32_t pair = 0; pair < FFields2.ItemCount; ++pair) {
    FFieldLinks[size_t(pair)].Dataset = RightAO()->ResultDataset();
    FFieldLinks[size_t(pair)].FieldNo = FFields2.Items[size_t(pair)];
  }
  FShowLeft = false;
}

// Compares pair by pair in FComparedPairs order, which is the order the inputs' indexes were set
// in, and the first unequal pair decides: (1,'b') against (1,'c') is less. NullsFirst treats two
// NULLs as equal and NULL as lower than any value.
TZIXCompareResult TZIXAOUnion::CompareRecords() {
  TZIXVariant leftValue, rightValue;
  for (int32_t pair : FComparedPairs) {
    LeftAO()->ResultDataset()->GetFieldValue(leftValue, FFields1.Items[size_t(pair)], false);
    RightAO()->ResultDataset()->GetFieldValue(rightValue, FFields2.Items[size_t(pair)], false);
    const std::string& fieldName = FFieldLinks[size_t(pair)].FieldName;
    const TZIXCompareResult result =
        NullsFirst(ComparePairedValues(leftValue, rightValue, ZIXErrUnionCompare, fieldName, fieldName));
    if (result != cmprEqual) return result;
  }
  return cmprEqual;
}

void TZIXAOUnion::InternalFirst() {
  TZIXAOBase* left = LeftAO();
  TZIXAOBase* right = RightAO();
  FEof = false;
  left->First();
  right->First();
  ShowLeftAO();
  // UNION shows the left rows first; an empty left input switches to the right at once, so the
  // first row is the right's.
  if (FUnionType == autUnion) {
    if (left->GetEof()) ShowRightAO();
    return;
  }
  // The flag keeps MergeNext from moving past the left's first row before that row is tested.
  FFirstTimeCalled = true;
  MergeNext();
  FFirstTimeCalled = false;
}

void TZIXAOUnion::InternalNext() {
  if (InternalGetEof()) return;
  if (FUnionType != autUnion) {
    MergeNext();
    return;
  }
  // Once on the right input, only the right input advances.
  if (!FShowLeft) {
    RightAO()->Next();
    return;
  }
  LeftAO()->Next();
  // When the left runs out the links move to the right; if the right is empty too, InternalGetEof
  // reports the end.
  if (LeftAO()->GetEof()) ShowRightAO();
}

// Moves the right input forward while it is behind the current left row, then produces the left
// row if it is matched (INTERSECT) or unmatched (EXCEPT). An equal right row is not passed, so
// duplicate left rows all match it. EXCEPT of 1,2,3 against 2 yields 1, skips 2, then advances the
// right past 2 to its end and yields 3.
void TZIXAOUnion::MergeNext() {
  TZIXAOBase* left = LeftAO();
  TZIXAOBase* right = RightAO();
  if (!FFirstTimeCalled) left->Next();
  for (; !left->GetEof(); left->Next()) {
    while (!right->GetEof() && CompareRecords() == cmprGreater) right->Next();
    const bool occurs = !right->GetEof() && CompareRecords() == cmprEqual;
    if (occurs == (FUnionType == autIntersect)) return;
  }
  // The left input is exhausted, so no row remains, whatever the right still holds.
  FEof = true;
}

bool TZIXAOUnion::InternalGetEof() {
  if (FEof) return true;
  // INTERSECT and EXCEPT end when the left input ends.
  if (FUnionType != autUnion) return LeftAO()->GetEof();
  // A UNION ends when the right is exhausted after the switch, or, while still on the left, when
  // both are exhausted.
  return FShowLeft ? LeftAO()->GetEof() && RightAO()->GetEof() : RightAO()->GetEof();
}

int32_t TZIXAOUnion::InternalGetRecordCount() {
  // Without a materialized result the count is 0, not the number of rows still to come.
  return FIsMaterialized && FResultDataset ? FResultDataset->RecordCount() : 0;
}
