// Cast, CASE, date, system and BLOB nodes of expression trees.
//
// TZIXExprNodeCast converts its operand to an SQL type (CAST), cutting text
// to the size given or to 4096 characters. TZIXExprNodeCase is a simple
// CASE (an input compared with each WHEN, ignoring case), a searched CASE
// (the first WHEN that is true; a NULL one is not) and COALESCE (the first
// value that is not NULL). TZIXExprNodeDateFunction gives the current date
// and time (SYSDATE, NOW, CURRENT_TIMESTAMP, CURRENT_DATE, CURRENT_TIME),
// reads and writes dates by a format mask (TODATE, TOSTRING) and takes parts
// of dates (EXTRACT). TZIXExprNodeSystem gives a table's last
// auto-increment value (LASTAUTOINC) and numbers its own evaluations
// (ROWNUM). TZIXExprNodeBlob decodes Base64 text into a BLOB (MIMETOBIN).
//
// Each declares the SQL type and size of its result. Asking a CASE or a
// concatenation for its size converts its branches: every branch of another
// type is wrapped in a cast to the node's type, so that the values it yields
// afterwards all have that type.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/expr/ZIXDateFormat.h"
#include "engine/expr/ZIXExprNode.h"

// Function nodes compare strings ignoring case and never by prefix.
inline constexpr bool FunctionCaseInsensitive = true;
inline constexpr bool FunctionPartialKey = false;

class TZIXExprNodeCast : public TZIXExprNode {
 public:
  // castSizeNode may be null (no size).
  TZIXExprNodeCast(std::unique_ptr<TZIXExprNode> node, TZIXAdvancedFieldType castType,
                   std::unique_ptr<TZIXExprNode> castSizeNode);

  TZIXVariant& GetDataValue() override;
  TZIXAdvancedFieldType GetDataType() override { return FCastType; }
  // The size given; else for a string type the longest text of the
  // operand's type (30466 for an operand of unknown type); else 0.
  int32_t GetDataSize() override;

  TZIXAdvancedFieldType FCastType;
  TZIXExprNode* LCastSizeNode;  // also the second child; null without a size
};

// Replaces child childNo of `node` by a cast of it to `type`, unless it has
// that type or is a cast already.
void WrapInCast(TZIXExprNode& node, int32_t childNo, TZIXAdvancedFieldType type);

class TZIXExprNodeCase : public TZIXExprNode {
 public:
  // A searched CASE.
  TZIXExprNodeCase();
  // A simple CASE; the input is the first child.
  explicit TZIXExprNodeCase(std::unique_ptr<TZIXExprNode> inputExpression);
  // COALESCE over the nodes, which become the children in order.
  explicit TZIXExprNodeCase(std::vector<std::unique_ptr<TZIXExprNode>> nodes);

  void AddWhenExpression(std::unique_ptr<TZIXExprNode> node);
  void AddResultExpression(std::unique_ptr<TZIXExprNode> node);
  void SetElseResultExpression(std::unique_ptr<TZIXExprNode> node);

  TZIXVariant& GetDataValue() override;
  // COALESCE: the members' common type; CASE: the THEN branches' common
  // type, combined with the ELSE's.
  TZIXAdvancedFieldType GetDataType() override;
  // The largest size among the branches, after wrapping each branch of
  // another type in a cast to the node's type.
  int32_t GetDataSize() override;

  // The lists only point at nodes the children own.
  std::vector<TZIXExprNode*> FWhenExpressions;
  std::vector<TZIXExprNode*> FResultExpressions;
  TZIXExprNode* FElseResultExpression = nullptr;
  TZIXExprNode* FInputExpression = nullptr;
  std::vector<TZIXExprNode*> FCoalesceNodes;
  bool FIsCoalesceExpression = false;

 private:
  // The branches whose values the node yields: the COALESCE members, or the
  // THEN nodes and the ELSE.
  std::vector<TZIXExprNode**> Branches();
  bool SearchedWhenHolds(TZIXExprNode& when);
};

class TZIXExprNodeDateFunction : public TZIXExprNode {
 public:
  // The current date and time functions: SYSDATE, CURRENT_DATE,
  // CURRENT_TIME.
  explicit TZIXExprNodeDateFunction(TZIXDataOperator op);
  // TODATE and TOSTRING: the mask is parsed once, here.
  TZIXExprNodeDateFunction(TZIXDataOperator op, std::unique_ptr<TZIXExprNode> node, const std::u16string& formatStr);
  // EXTRACT.
  TZIXExprNodeDateFunction(TZIXDataOperator op, TZIXDateTimeExtractField extractField,
                           std::unique_ptr<TZIXExprNode> extractSource);

  TZIXVariant& GetDataValue() override;
  TZIXAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;

  std::unique_ptr<TDateFormater> DateFormater;  // TODATE and TOSTRING only
  TZIXDateTimeExtractField ExtractDateTimeField = dtefYear;
};

// What LASTAUTOINC reads of a table: the dataset layer opens the table
// read-only and answers for its columns.
class TZIXAutoIncTable {
 public:
  virtual ~TZIXAutoIncTable() = default;
  // The SQL type of the column; aftUnknown when the table has none so named.
  virtual TZIXAdvancedFieldType FieldType(const std::string& columnName) = 0;
  // The last value the column's auto-increment gave.
  virtual int64_t LastAutoincValue(const std::string& columnName) = 0;
};

// Opens a table for LASTAUTOINC; its errors pass through.
using TZIXAutoIncTableOpener = std::function<std::unique_ptr<TZIXAutoIncTable>(
    const std::string& sessionName, const std::string& databaseName, const std::string& tableName, bool inMemory)>;
// The dataset layer installs how tables are opened; the previous opener is
// returned so that a test can put it back.
TZIXAutoIncTableOpener SetAutoIncTableOpener(TZIXAutoIncTableOpener opener);

class TZIXExprNodeSystem : public TZIXExprNode {
 public:
  // For LASTAUTOINC the table is opened here and the column looked up:
  // 30337 when the table has no such column.
  TZIXExprNodeSystem(TZIXDataOperator op, const std::string& sessionName, const std::string& databaseName,
                     const std::string& tableName, const std::string& columnName, bool inMemory);

  TZIXVariant& GetDataValue() override;
  TZIXAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override { return 0; }

  std::string FTableName;
  std::string FColumnName;
  bool FInMemory;
  std::unique_ptr<TZIXAutoIncTable> FTable;  // LASTAUTOINC only
  TZIXAdvancedFieldType FFieldType = aftUnknown;
  // Evaluations of ROWNUM so far; never reset.
  int32_t FRowNumValue = 0;

 private:
  void LastAutoInc();
  void RowNum();
};

class TZIXExprNodeBlob : public TZIXExprNode {
 public:
  TZIXExprNodeBlob(TZIXDataOperator op, std::unique_ptr<TZIXExprNode> node);

  TZIXVariant& GetDataValue() override;
  TZIXAdvancedFieldType GetDataType() override { return aftString; }
  int32_t GetDataSize() override { return 0; }
};
