// Parsing texts in tests: conditions and values over a lexer of their own,
// the shape of the tree a text gives, the error it raises, and a stand-in
// for the SQL processor's subquery node.
#pragma once

#include <memory>
#include <string>

#include "engine/values/ZIXExcept.h"
#include "engine/expr/ZIXExpressions.h"
#include "platform/os/Text.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/expr/ExprTestSupport.h"

// The name of an operator in a shape: the operator's own text where it has
// one, else the name of its member without "do".
inline std::string OperatorShapeName(TZIXDataOperator op) {
  switch (op) {
    case doIN: return "IN";
    case doNOTIN: return "NOT IN";
    case doEXISTS: return "EXISTS";
    case doBETWEEN: return "BETWEEN";
    case doSYSDATE: return "SYSDATE";
    case doCURRENT_DATE: return "CURRENT_DATE";
    case doLENGTH: return "LENGTH";
    case doNOTBETWEEN: return "NOT BETWEEN";
    default: return GetOperatorName(op);
  }
}

// Fields by name, constants by value (texts quoted), subqueries as
// SUBQUERY, quantified comparisons with their quantifier, other nodes by
// operator with their children in parentheses.
inline std::string TreeShape(const TZIXExprNode* node) {
  if (node == nullptr) return "-";
  if (auto field = dynamic_cast<const TZIXExprNodeField*>(node))
    return field->FTableName.empty() ? field->FFieldName : field->FTableName + "." + field->FFieldName;
  if (dynamic_cast<const TZIXExprNodeSubquery*>(node) != nullptr) return "SUBQUERY";
  if (dynamic_cast<const TZIXExprNodeConst*>(node) != nullptr) {
    const TZIXVariant& value = node->Value;
    if (value.IsNull()) return "NULL";
    if (value.DataType() == bftLogical) return value.AsBoolean() ? "TRUE" : "FALSE";
    if (value.IsStringDataType() || value.IsWideStringDataType()) return "'" + value.AsAnsiString() + "'";
    return value.AsAnsiString();
  }
  std::string name = OperatorShapeName(node->Operator);
  if (auto comparison = dynamic_cast<const TZIXExprNodeComparison*>(node))
    if (comparison->FQuantifier != qUNDEFINED) name += comparison->FQuantifier == qALL ? " ALL" : " ANY";
  std::string text = name + "(";
  for (int32_t childNo = 0; childNo < node->ChildCount(); ++childNo)
    text += (childNo > 0 ? ", " : "") + TreeShape(node->Children[size_t(childNo)].get());
  return text + ")";
}

// A text read as one command by the parser, as the SQL processor hands it
// over: the lexer stands on the command's first token.
class TParsedText {
 public:
  explicit TParsedText(const std::u16string& text) : Lexer(text, nullptr, false) { Lexer.GetNextCommand(); }

  // The token number where the parse stopped.
  int32_t StoppedAt() const { return Lexer.GetCurrentTokenNo(); }
  int32_t TokenCount() const { return Lexer.Commands().at(0).NumTokens(); }

  TZIXLexer Lexer;
  TZIXExpression Expression;
};

inline std::string ConditionShape(const std::string& text) {
  TParsedText parsed(AnsiToWide(text));
  parsed.Expression.ParseForBooleanExpression(nullptr, &parsed.Lexer);
  return TreeShape(parsed.Expression.Root());
}

inline std::string ValueShape(const std::string& text) {
  TParsedText parsed(AnsiToWide(text));
  parsed.Expression.ParseForValueExpression(nullptr, &parsed.Lexer);
  return TreeShape(parsed.Expression.Root());
}

// The code and message of the engine error a parse raises; code 0 when it
// raises none.
struct TParseError {
  int32_t Code = 0;
  std::string Message;
};

template <typename Action>
TParseError ParseErrorOf(const Action& action) {
  try {
    action();
  } catch (const EZIXException& error) {
    return {error.NativeError, error.what()};
  }
  return {};
}

// Stands for the SQL processor's subquery node: it reads the tokens of the
// SELECT up to the parenthesis that closes the enclosing one (or up to a
// word STOP, or the end), as the processor's parser leaves the lexer after
// the query.
class TTextSubquery : public TZIXExprNodeSubquery {
 public:
  explicit TTextSubquery(TZIXLexer& lexer) {
    TToken token;
    int32_t depth = 0;
    while (lexer.GetCurrentToken(token)) {
      if (token.TokenType == tktString && token.Text == u"STOP") break;
      if (token.TokenType == tktLeftParenthesis) ++depth;
      if (token.TokenType == tktRightParenthesis && --depth < 0) break;
      lexer.GetNextToken(token);
    }
  }
  TZIXVariant& GetDataValue() override { return Value; }
  bool Exists() override { return false; }
  bool IsValueIn(const TZIXVariant&) override { return false; }
  bool QuantifiedCompare(TZIXDataOperator, TZIXQuantifier, const TZIXVariant&) override { return false; }
};

// Makes subqueries with TTextSubquery while it lives.
class TTextSubqueries {
 public:
  TTextSubqueries() {
    SubqueryNodeMaker = [](bool, bool, TDataSet*, TZIXLexer* lexer) -> std::unique_ptr<TZIXExprNodeSubquery> {
      return std::make_unique<TTextSubquery>(*lexer);
    };
  }
  ~TTextSubqueries() { SubqueryNodeMaker = nullptr; }
  TTextSubqueries(const TTextSubqueries&) = delete;
  TTextSubqueries& operator=(const TTextSubqueries&) = delete;
};
