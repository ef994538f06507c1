// The leaves of expression trees: constants and column references.
//
// A constant holds its literal in its value. A field names a column,
// optionally qualified by a table name or alias, and once bound reads that
// column for the current row from one of three sources: a cursor of the
// storage layer (dataset filters, Locate, column checks), the current row
// of a relational operator (select lists, WHERE, HAVING, ON), or a record
// buffer the storage layer points it at. A field of the enclosing query of
// a correlated subquery is bound to the parent's operator or cursor and is
// constant while the subquery runs.
//
// A field bound to a record buffer reads fixed-size and string data in
// place: its value borrows the bytes of the buffer, so a filter evaluated
// per record allocates nothing. Only Clob and WideClob data are read, whole,
// through a stream of the table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/expr/ZIXExprNode.h"

class TZIXExprNodeConst final : public TZIXExprNode {
 public:
  explicit TZIXExprNodeConst(bool caseInsensitive = true, bool partialKey = false)
      : TZIXExprNode(caseInsensitive, partialKey) {}

  TZIXVariant& GetDataValue() override { return Value; }
  TZIXExprNodeConst* AsConst() override { return this; }
  // The SQL type of the value's storage type.
  TZIXAdvancedFieldType GetDataType() override;
  // Bytes of the text (2 per wide character); 0 for NULL and non-strings.
  int32_t GetDataSize() override;
  bool CanBeAssigned(TZIXAO*, TZIXAO*, TZIXCursor*, bool) override { return true; }

  // A pattern of the form prefix%: at least two characters, its first '%'
  // is its last character and no '_' stands before it.
  bool IsLikePatternEqualToPartialComparePattern() const;
  // Drops the last character (the '%'), keeping the string kind.
  void TruncateForPartialCompare();
  // A string that upper-casing (lower-casing) leaves unchanged; false for
  // other values.
  bool IsUpperCase() const;
  bool IsLowerCase() const;

  // The lexer's value of the parameter this constant was read from, or
  // none for a literal. A kept plan takes the parameter's new value from
  // there for its next run (the lexer owns it and outlives the plan).
  const TZIXVariant* ParamSource = nullptr;
};

class TZIXExprNodeField final : public TZIXExprNode {
 public:
  // Binds at once to the cursor when one is given.
  TZIXExprNodeField(TZIXCursor* cursor, const std::string& tableName, const std::string& fieldName);

  TZIXVariant& GetDataValue() override;
  TZIXExprNodeField* AsField() override { return this; }
  // Binds to the first matching column of ao, else of parentQueryAO, else
  // (a parent reference) to parentCursor; 30197 when nothing matches and
  // no operator is bound from an earlier binding.
  void AssignAO(TZIXAO* ao, TZIXAO* parentQueryAO, TZIXCursor* parentCursor) override;
  // Binds to the field of that name in the cursor (or, for a parent
  // reference, in parentCursor or parentQueryAO); 30202 without a cursor,
  // 30115 when no source has the field.
  void AssignCursor(TZIXCursor* cursor, TZIXAO* parentQueryAO, TZIXCursor* parentCursor) override;
  // Takes the buffer when applyToParentQueryFields says the node's kind.
  void AssignCursorBuffer(uint8_t* buffer, bool applyToParentQueryFields) override;
  // The bound column's SQL type; 30284 when unknown or unbound.
  TZIXAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override { return FFieldSize; }
  // Decides whether the reference belongs to ao or to the enclosing query.
  bool CanBeAssigned(TZIXAO* ao, TZIXAO* parentQueryAO, TZIXCursor* parentCursor, bool forHavingClause) override;
  // A reference to an alias takes the first select-list item so named.
  void ReplacePseudonyms(const std::vector<TZIXSelectListItem>& selectList) override;
  // True when the field's name is among the group fields (table names are
  // not compared).
  bool CanBeUsedInGroupBy(const std::string& groupByFields) override;

  // Binds to the first column of the operator that matches; false when
  // none does (nothing changes then).
  bool TryAssignAO(TZIXAO* aoToAssign);
  // Whether any column of ao, of the enclosing query's operator or of its
  // cursor answers to the reference (one or several); nothing is bound.
  bool MatchesAnywhere(TZIXAO* ao, TZIXAO* parentQueryAO, TZIXCursor* parentCursor) const;
  // "Field '%s' not found" with the reference as written, at its place.
  [[noreturn]] void RaiseNotFound(int32_t code) const;
  // The physical field number of the field in the cursor: by name among
  // its fields, then among its visible fields, then by the operator's
  // column name likewise.
  bool FindFieldInCursor(TZIXCursor* cursor, int32_t& fieldNo) const;
  // Copies the table and field name into a select-list item.
  void FillItem(TZIXSelectListItem& item) const;

  const std::string& TableName() const { return FTableName; }
  const std::string& FieldName() const { return FFieldName; }
  int32_t FieldNo() const { return FFieldNo; }
  int32_t FieldSize() const { return FFieldSize; }
  TZIXBaseFieldType BaseFieldType() const { return FBaseFieldType; }

  TZIXCursor* LCursor = nullptr;      // not owned
  TZIXAO* LAO = nullptr;              // not owned
  uint8_t* LRecordBuffer = nullptr;   // not owned
  std::string FTableName;             // empty when unqualified
  std::string FFieldName;
  std::string FFieldNameInAO;         // the operator's own name of the matched column
  int32_t FFieldNo = -1;              // physical field in the cursor, or column in the operator
  int32_t FFieldOffsetInBuffer = 0;   // 0 when bound to an operator
  TZIXAdvancedFieldType FFieldType = aftUnknown;
  TZIXBaseFieldType FBaseFieldType = bftUnknown;
  int32_t FFieldSize = 0;             // in-memory data size with a cursor
  int32_t FFieldPrecision = 0;
  bool FGetFromParent = false;        // the reference belongs to the enclosing query
  bool FScanOnlyVisibleFieldsInAO = false;

 private:
  void BindToCursorField(int32_t fieldNo);
  void ReadBlobText();
  // ReadBlobText for a wide memo the table data hands over in place; False
  // when the stream must read it.
  bool ReadWideBlobTextInPlace();
};

// Splits a ";"-separated list of field names into the list, each part
// trimmed and upper-cased; an empty text gives an empty list.
void FillFieldNames(std::vector<std::string>& list, const std::string& fieldNames);
// From the 1-based position pos, the text up to the next ";" or the end
// without leading and trailing characters up to the blank; pos ends after
// the ";".
void ExtractFieldName(const std::string& text, int32_t& pos, std::string& fieldName);
