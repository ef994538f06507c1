// Turning the constant of a comparison into an index key of its column.
//
// A comparison "field op constant" is evaluated in the common type of the
// two operands, while an index orders its keys in the column's own type.
// A constant the column cannot hold exactly (2.25 for an INTEGER, 70000
// for a SMALLINT, a time of day for a DATE) must therefore not simply be
// converted, which would round it or wrap it round: the search would then
// give rows the comparison rejects. FitScanKey finds the column value
// nearest to the constant (the type's end for one beyond its range) and
// the operator that, applied to that key, selects exactly the column
// values the comparison selects:
//   - an exact key keeps the operator;
//   - equality with a constant no column value equals selects nothing;
//   - a key above the constant makes > and >= read >=, < and <= read <;
//   - a key below the constant makes > and >= read >, < and <= read <=.
// Under three-valued logic a NULL constant satisfies no comparison, so the
// search selects nothing; under two-valued logic NULL orders below every
// value, as the index orders it, and is an exact key.
//
// Where the column's order is not the order of the comparison's type (a
// number compared as text), the constant does not convert, or it is text
// with a character an 8-bit column's code page lacks, the fit is unusable
// and the comparison is left to the scan.
#pragma once

#include "engine/values/ZIXTypes.h"
#include "engine/values/ZIXVariant.h"

enum class TZIXScanKeyFitKind : uint8_t {
  Unusable,      // no index key stands for the comparison
  SelectsNothing,
  Key,           // Key with Operator selects what the comparison selects
};

struct TZIXScanKeyFit {
  TZIXScanKeyFitKind Kind = TZIXScanKeyFitKind::Unusable;
  TZIXDataOperator Operator = doUNDEFINED;
  TZIXVariant Key;  // of the column's storage type, or NULL
};

// op is one of =, <, <=, >, >= read as "column op constant".
TZIXScanKeyFit FitScanKey(TZIXBaseFieldType columnType, TZIXDataOperator op, const TZIXVariant& constant,
                          bool threeValueLogic);
