// The relational operator of the SQL processor as expression trees see it.
//
// A query is evaluated by a tree of relational operators; expression nodes
// bind their column references to an operator's current row, and the
// planner hands parts of a WHERE or HAVING condition to the operators that
// can evaluate them. This unit declares what the expression layer uses of
// an operator: its two children, its filter, the join's outer flag, the
// lookup of columns by name and the reading of column values and types.
// The SQL processor implements the operators themselves: its operator base
// derives from TZIXAO, and its join (TZIXAOJoin) and grouping operator
// (TZIXAOGroupBy) also from the bases below, which is why those inherit
// TZIXAO virtually: an operator is one TZIXAO, whichever way it is reached.
//
// TZIXSelectListItem is one item of a select list or of a field list (join
// fields, GROUP BY fields); TZIXFields a list of such items.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/values/ZIXTypes.h"

class TZIXExpression;
class TZIXVariant;

struct TZIXSelectListItem {
  std::string TableName;
  bool AllFields = false;  // the item is table.* or *
  std::string FieldName;
  bool IsExpression = false;
  bool IsDuplicatedField = false;
  TZIXExpression* ValueExpr = nullptr;  // an expression item's expression; not owned by the record
  std::string Pseudonym;                // the alias
  TZIXPlace Place;                      // where the item is written, for the errors about it
};

class TZIXFields {
 public:
  // Appends a copy of the item.
  void Append(const TZIXSelectListItem& item) { Items.push_back(item); }
  int32_t ItemCount() const { return int32_t(Items.size()); }

  std::vector<TZIXSelectListItem> Items;
};

class TZIXAO {
 public:
  TZIXAO();
  TZIXAO(const TZIXAO&) = delete;
  TZIXAO& operator=(const TZIXAO&) = delete;
  virtual ~TZIXAO();

  // Appends to fieldNumbers (when given) the numbers of the output columns
  // named fieldName (ignoring case) and qualified by tableName when one is
  // given ("*" matches every column), searching the children too; the
  // result is the number of matches. unhide makes matching hidden columns
  // visible; scanOnlyVisibleFields skips hidden ones.
  virtual int32_t FieldExists(const std::string& fieldName, const std::string& tableName, bool unhide,
                              TZIXIntegerArray* fieldNumbers, bool unhideChildrenOnly,
                              bool scanOnlyVisibleFields) = 0;
  // Reads column fieldNo of the current row into value.
  virtual void GetFieldValue(TZIXVariant& value, int32_t fieldNo, bool bCopy, bool accessToHidden) = 0;
  virtual std::string GetFieldNameByColumnNo(int32_t columnNo) = 0;
  virtual TZIXAdvancedFieldType GetFieldType(int32_t fieldNo) = 0;
  virtual int32_t GetFieldSize(int32_t fieldNo) = 0;
  virtual int32_t GetFieldPrecision(int32_t fieldNo) = 0;
  // The column number of the n-th visible column.
  virtual int32_t GetFieldNoByVisibleNumber(int32_t visibleFieldNo) = 0;

  // Attaches the expression as the filter of the operator's rows; with a
  // filter already attached, the new expression's nodes are ANDed into it
  // and the new object is freed.
  void SetFilter(std::unique_ptr<TZIXExpression> filterExpr);

  std::unique_ptr<TZIXExpression> FFilterExpr;
  std::unique_ptr<TZIXAO> FLeftAO;
  std::unique_ptr<TZIXAO> FRightAO;
};

// A join of two operators. Parts of a condition above an outer join must
// not be pushed into its inputs: they would drop the rows the outer join
// pads with NULLs.
class TZIXAOJoinBase : public virtual TZIXAO {
 public:
  bool FOuterJoin = false;
};

// What the grouping operator is to expressions: the one operator that
// evaluates aggregates. Aggregates refuse every operator not derived from
// it.
class TZIXAOGroupByBase : public virtual TZIXAO {};
