// The function words of the expression language and the nodes they build.
//
// TZIXFunctionParser reads the aggregates, CAST, CASE, COALESCE, the string,
// position, length, extract, date and conversion functions, LASTAUTOINC,
// ROWNUM, MIMETOBIN and the math functions. The expression grammar calls
// its rules at the places where a function may stand (a value primary, a
// numeric primary, a character primary, a date-time value, a value
// expression) and the rules call back into the grammar for their arguments,
// through TZIXExpressionGrammar.
//
// Every rule starts at the current token. A rule that does not find its
// word yields no node and leaves the position for the caller to restore.
// Once its word is consumed, malformed input raises EZIXException with the
// code of the place that failed and the token found there; what was built
// before the error is freed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/expr/ZIXLexer.h"
#include "engine/expr/ZIXExprNode.h"

// What the function rules need of the expression grammar: its lexer and
// current token, the rules that parse arguments, and the expression's
// settings for LASTAUTOINC.
class TZIXExpressionGrammar {
 public:
  virtual ~TZIXExpressionGrammar() = default;

  virtual TZIXLexer& Lexer() = 0;
  // The grammar's reader of the lexer's current token; the function rules
  // move it as they move.
  virtual TZIXTokenReader& Reader() = 0;

  virtual std::unique_ptr<TZIXExprNode> ParseValueExpression() = 0;
  virtual std::unique_ptr<TZIXExprNode> ParseNumericValueExpression() = 0;
  virtual std::unique_ptr<TZIXExprNode> ParseCharacterValueExpression() = 0;
  virtual std::unique_ptr<TZIXExprNode> ParseValueExpressionPrimary() = 0;
  virtual std::unique_ptr<TZIXExprNode> ParseSearchCondition() = 0;
  // The word NULL as a constant.
  virtual std::unique_ptr<TZIXExprNode> ParseNullConst() = 0;

  virtual const std::string& SessionName() const = 0;
  virtual const std::string& DatabaseName() const = 0;
  // LASTAUTOINC refers to an in-memory table even without the word MEMORY.
  virtual bool InMemory() const = 0;
};

class TZIXFunctionParser {
 public:
  explicit TZIXFunctionParser(TZIXExpressionGrammar& grammar) : FGrammar(grammar) {}

  // From the value primary rule.
  std::unique_ptr<TZIXExprNode> ParseSetFunctionSpecification();
  std::unique_ptr<TZIXExprNode> ParseCaseExpression();
  std::unique_ptr<TZIXExprNode> ParseCastSpecification();
  // From the numeric primary rule: POSITION, EXTRACT, LENGTH, LASTAUTOINC,
  // ROWNUM and the math functions.
  std::unique_ptr<TZIXExprNode> ParseNumericValueFunction();
  std::unique_ptr<TZIXExprNode> ParseMathExpression();
  // From the character primary rule: UPPER, LOWER, TRIM, LTRIM, RTRIM,
  // TOSTRING, SUBSTRING.
  std::unique_ptr<TZIXExprNode> ParseStringValueFunction();
  // From the date-time value rule.
  std::unique_ptr<TZIXExprNode> ParseSysdateFunction();
  std::unique_ptr<TZIXExprNode> ParseCurrentTimeFunction();
  std::unique_ptr<TZIXExprNode> ParseCurrentDateFunction();
  std::unique_ptr<TZIXExprNode> ParseToDateFunction();
  // From the value expression rule: MIMETOBIN.
  std::unique_ptr<TZIXExprNode> ParseBlobExpression();

 private:
  using NodePtr = std::unique_ptr<TZIXExprNode>;

  NodePtr ParseGeneralSetFunction();
  NodePtr ParseCoalesce();
  NodePtr ParseCaseSpecification();
  NodePtr ParseSimpleCase();
  NodePtr ParseSearchedCase();
  NodePtr ParseCastOperand();
  NodePtr ParsePositionExpression();
  NodePtr ParseExtractExpression();
  NodePtr ParseLengthExpression();
  NodePtr ParseLastAutoIncExpression();
  NodePtr ParseRowNumExpression();
  NodePtr ParseSingleArgMathExpression(TReservedWord reservedWord, TZIXDataOperator op, const char* functionName);
  NodePtr ParsePOWERExpression();
  NodePtr ParseROUNDExpression();
  NodePtr ParseCaseFunction(TZIXDataOperator op);
  NodePtr ParseToStringFunction();
  NodePtr ParseSubstringFunction();

  // Token steps.
  const TToken& Token() { return FGrammar.Reader().Token(); }
  bool IsWord(TReservedWord word) { return IsReservedWord(Token(), word); }
  bool Is(TTokenType type) { return Token().TokenType == type; }
  bool IsText(std::u16string_view text) { return Token().TokenType == tktString && Token().Text == text; }
  void Advance();
  void ReReadToken();
  int32_t SavePosition();
  void RestorePosition(int32_t position);
  // Raises `code` unless the current token has the type; `expected` names
  // the symbol in the message.
  void Require(TTokenType type, int32_t code, const char* expected);
  [[noreturn]] void RaiseExpected(int32_t code, const std::string& expected);
  [[noreturn]] void RaiseArgumentExpected(int32_t code, const std::string& functionName);
  [[noreturn]] void RaiseWithToken(int32_t code, const std::string& pattern);

  TZIXExpressionGrammar& FGrammar;
};

// The SQL-level type of a type name of the SQL type table (any case);
// aftUnknown for a name it does not have.
TZIXAdvancedFieldType GetFieldType(const std::string& typeName);
