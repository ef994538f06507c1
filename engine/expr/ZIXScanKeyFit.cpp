#include "engine/expr/ZIXScanKeyFit.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "platform/os/Text.h"

namespace {

// The range of an integer storage type (conversions into it wrap round
// instead of checking it); False for the other types.
bool IntegerStorageRange(TZIXBaseFieldType type, int64_t& lowest, int64_t& highest) {
  switch (type) {
    case bftSignedInt8: lowest = INT8_MIN, highest = INT8_MAX; return true;
    case bftSignedInt16: lowest = INT16_MIN, highest = INT16_MAX; return true;
    case bftSignedInt32: lowest = INT32_MIN, highest = INT32_MAX; return true;
    case bftSignedInt64: lowest = INT64_MIN, highest = INT64_MAX; return true;
    case bftUnsignedInt8: lowest = 0, highest = UINT8_MAX; return true;
    case bftUnsignedInt16: lowest = 0, highest = UINT16_MAX; return true;
    case bftUnsignedInt32: lowest = 0, highest = UINT32_MAX; return true;
    default: return false;
  }
}

// The value, which lies in the range of the integer column type, as a
// value of that type: what Cast(type) makes of it as an Int64, without the
// converted copy.
void SetIntegerOfType(TZIXVariant& key, TZIXBaseFieldType type, int64_t value) {
  switch (type) {
    case bftSignedInt8: key.SetAsShortint(int8_t(value)); break;
    case bftSignedInt16: key.SetAsSmallint(int16_t(value)); break;
    case bftSignedInt32: key.SetAsInteger(int32_t(value)); break;
    case bftUnsignedInt8: key.SetAsByte(uint8_t(value)); break;
    case bftUnsignedInt16: key.SetAsWord(uint16_t(value)); break;
    case bftUnsignedInt32: key.SetAsCardinal(uint32_t(value)); break;
    default: key.SetAsInt64(value); break;
  }
}

bool IsDateLike(TZIXBaseFieldType type) { return type == bftDate || type == bftDateTime; }

// Whether column values keep their order when brought to the type of the
// comparison with a constant of this type: numbers among numbers, dates
// among dates and date-times, and a column whose own type the comparison
// reads the constant in.
bool ColumnOrderHolds(TZIXBaseFieldType column, TZIXBaseFieldType constant) {
  if (column == constant) return true;
  if (IsNumericFieldType(column) && IsNumericFieldType(constant)) return true;
  if (IsDateLike(column) && IsDateLike(constant)) return true;
  return GetCommonDataType(column, constant, true) == column && GetCommonDataType(constant, column, true) == column;
}

TZIXVariant Int64Value(int64_t value) {
  TZIXVariant result;
  result.SetAsInt64(value);
  return result;
}

// The column value nearest to the constant: the constant converted, or
// for an integer column the end of its range the constant lies beyond.
TZIXVariant NearestColumnValue(TZIXBaseFieldType columnType, const TZIXVariant& constant) {
  TZIXVariant key;
  int64_t lowest = 0, highest = 0;
  if (IntegerStorageRange(columnType, lowest, highest)) {
    if (constant.Compare(Int64Value(highest), true) == cmprGreater)
      key = Int64Value(highest);
    else if (constant.Compare(Int64Value(lowest), true) == cmprLower)
      key = Int64Value(lowest);
  }
  if (key.IsNull()) key.Assign(constant, true);
  key.Cast(columnType);
  return key;
}

bool IsIntegerType(TZIXBaseFieldType type) { return type >= bftSignedInt8 && type <= bftUnsignedInt32; }

// The operator over the rounded key that selects what op selects over the
// constant, for a key above (keyAbove) or below it.
TZIXDataOperator OperatorOverRoundedKey(TZIXDataOperator op, bool keyAbove) {
  switch (op) {
    case doGT: case doGE: return keyAbove ? doGE : doGT;
    case doLT: case doLE: return keyAbove ? doLT : doLE;
    default: return doUNDEFINED;
  }
}

}  // namespace

TZIXScanKeyFit FitScanKey(TZIXBaseFieldType columnType, TZIXDataOperator op, const TZIXVariant& constant,
                          bool threeValueLogic) {
  TZIXScanKeyFit fit;
  if (constant.IsNull()) {
    fit.Kind = threeValueLogic ? TZIXScanKeyFitKind::SelectsNothing : TZIXScanKeyFitKind::Key;
    fit.Operator = op;
    return fit;
  }
  // An 8-bit column holds no character its code page lacks, and its key
  // would hold '?' for it: such a text is left to the scan, which compares
  // it as it is.
  if (IsCodePageTextType(columnType) && constant.IsWideStringDataType() &&
      CharacterCodePageLacks(constant.AsWideString()))
    return fit;
  // Text keeps the rules it has always had (case, prefixes, wide literals
  // made 8-bit): its column is keyed with the constant as it is.
  if (IsStringFieldType(columnType) && IsStringFieldType(constant.DataType())) {
    fit.Kind = TZIXScanKeyFitKind::Key;
    fit.Operator = op;
    fit.Key.Assign(constant, true);
    return fit;
  }
  if (!ColumnOrderHolds(columnType, constant.DataType())) return fit;
  TZIXCompareResult keyToConstant;
  int64_t lowest = 0, highest = 0;
  if (IsIntegerType(constant.DataType()) && IntegerStorageRange(columnType, lowest, highest)) {
    // An integer for an integer column (a point lookup's key, mostly): the
    // same nearest value and comparison, worked out in integers.
    const int64_t value = constant.AsInt64();
    const int64_t nearest = std::clamp(value, lowest, highest);
    SetIntegerOfType(fit.Key, columnType, nearest);
    keyToConstant = nearest == value ? cmprEqual : nearest > value ? cmprGreater : cmprLower;
  } else {
    try {
      fit.Key = NearestColumnValue(columnType, constant);
      keyToConstant = fit.Key.Compare(constant, true);
    } catch (const EZIXException&) {
      // A constant the column's type cannot read is left to the scan, which
      // compares without converting it.
      fit.Key.SetNull();
      return fit;
    }
  }
  fit.Kind = TZIXScanKeyFitKind::Key;
  if (keyToConstant == cmprEqual) {
    fit.Operator = op;
  } else if (op == doEQ) {
    fit.Kind = TZIXScanKeyFitKind::SelectsNothing;
  } else {
    fit.Operator = OperatorOverRoundedKey(op, keyToConstant == cmprGreater);
  }
  return fit;
}
