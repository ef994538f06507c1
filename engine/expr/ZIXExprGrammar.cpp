// The recursive-descent grammar of conditions and value expressions, from
// search condition down to literals and column references. The function
// words are read at fixed places through ParseFunction.
#include <algorithm>
#include <exception>
#include <iterator>
#include <functional>
#include <typeinfo>

#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "engine/expr/ZIXExprNodeArithmetic.h"
#include "engine/expr/ZIXExpressions.h"
#include "engine/expr/ZIXFunctionSyntax.h"
#include "platform/os/Exceptions.h"
#include "platform/os/Text.h"

namespace {

const char* const BooleanExpectedMessage = "Boolean expression expected, but '%s' found at line %d, column %d";

// Room made at once for a conjunction's terms: the conditions of a
// program's short statements rarely join more than this many.
constexpr size_t ConjunctionTermsReserved = 8;

// The nodes the grammar builds for structure compare ignoring case and
// never by prefix.
TZIXExprNodePtr NewBoolean(TZIXDataOperator op) {
  return std::make_unique<TZIXExprNodeBoolean>(op, true, false, std::string());
}

TZIXExprNodePtr NewBoolean(TZIXDataOperator op, TZIXExprNodePtr child) {
  TZIXExprNodePtr node = NewBoolean(op);
  node->AddChild(std::move(child));
  return node;
}

TZIXExprNodePtr NewBoolean(TZIXDataOperator op, TZIXExprNodePtr first, TZIXExprNodePtr second) {
  TZIXExprNodePtr node = NewBoolean(op);
  node->Children.reserve(2);
  node->AddChild(std::move(first));
  node->AddChild(std::move(second));
  return node;
}

TZIXExprNodePtr NewArithmetic(TZIXDataOperator op, TZIXExprNodePtr first, TZIXExprNodePtr second = nullptr) {
  TZIXExprNodePtr node = std::make_unique<TZIXExprNodeArithmetic>(op, true, false);
  node->Children.reserve(second ? 2 : 1);
  node->AddChild(std::move(first));
  if (second) node->AddChild(std::move(second));
  return node;
}

std::unique_ptr<TZIXExprNodeConst> NewConst() {
  return std::make_unique<TZIXExprNodeConst>(true, false);
}

// Exactly a constant, not a node of a class derived from it.
TZIXExprNodeConst* AsPlainConst(TZIXExprNode* node) {
  return node != nullptr && typeid(*node) == typeid(TZIXExprNodeConst) ? static_cast<TZIXExprNodeConst*>(node)
                                                                        : nullptr;
}

bool IsFieldNode(const TZIXExprNode* node) {
  return FieldNodeOf(node) != nullptr;
}

bool IsText(const TZIXVariant& value) {
  return value.IsStringDataType() || value.IsWideStringDataType();
}

// A constant whose value is text or a date or time, or NULL (when
// nullToo); an empty string literal is a NULL text.
bool IsTextOrDateConst(const TZIXExprNode* node, bool nullToo) {
  auto constant = ConstNodeOf(node);
  if (constant == nullptr) return false;
  const TZIXVariant& value = constant->Value;
  bool typed = IsText(value) || value.IsDateTimeDataType();
  return value.IsNull() ? nullToo || typed : typed;
}

// Words of the lexer that are operators, never names: = <> < > <= >= + -
// * / || |. Each name of a statement is asked this, so the few texts are
// told apart by their length and characters rather than compared in turn.
bool IsOperatorWord(const TToken& token) {
  if (token.TokenType != tktString) return false;
  const std::u16string& text = token.Text;
  if (text.size() == 1) {
    switch (text[0]) {
      case u'=': case u'<': case u'>': case u'+': case u'-': case u'*': case u'/': case u'|':
        return true;
      default:
        return false;
    }
  }
  if (text.size() != 2) return false;
  return (text[0] == u'<' && (text[1] == u'>' || text[1] == u'=')) || (text[0] == u'>' && text[1] == u'=') ||
         (text[0] == u'|' && text[1] == u'|');
}

// At the cursor a parenthesis whose group AND, OR, a closing parenthesis
// or the end of the command follows. A group opening with another
// parenthesis is left out: a rule for intervals reads "((" on its own
// terms.
bool IsGroupBeforeConditionEnd(const TZIXLexer& lexer) {
  const TToken* open = lexer.TokenAhead(0);
  const TToken* first = lexer.TokenAhead(1);
  if (open == nullptr || open->TokenType != tktLeftParenthesis || first == nullptr ||
      first->TokenType == tktLeftParenthesis)
    return false;
  int32_t depth = 0;
  for (int32_t offset = 0;; ++offset) {
    const TToken* token = lexer.TokenAhead(offset);
    if (token == nullptr) return false;
    if (token->TokenType == tktLeftParenthesis) ++depth;
    if (token->TokenType != tktRightParenthesis || --depth > 0) continue;
    const TToken* after = lexer.TokenAhead(offset + 1);
    return after == nullptr || after->TokenType == tktNone || after->TokenType == tktRightParenthesis ||
           (after->TokenType == tktReservedWord && (after->ReservedWord == rwAND || after->ReservedWord == rwOR));
  }
}

// Reads a date or time literal's text; false when the text is not of the
// form or names no real date or time.
bool ReadsAs(bool (*convert)(const std::string&, TDateTime&), const std::u16string& text, TDateTime& value) {
  try {
    return convert(WideToAnsi(text), value);
  } catch (const EConvertError&) {
    return false;
  }
}

// The value of an integer literal of at most nine digits, which is below
// 2147483647 and so a 32-bit integer; -1 for any other text.
int32_t ShortDigitsValue(std::u16string_view text) {
  constexpr size_t MostDigits = 9;
  if (text.empty() || text.size() > MostDigits) return -1;
  int32_t value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return -1;
    value = value * 10 + (c - u'0');
  }
  return value;
}

// A text that is not empty and only of ASCII characters other than NUL:
// its 8-bit form has the same characters.
bool IsPlainAscii(std::u16string_view text) {
  if (text.empty()) return false;
  for (char16_t c : text)
    if (c == 0 || c > 0x7F) return false;
  return true;
}

bool IsParameterOf(const TToken& token, bool (TZIXVariant::*test)() const) {
  return token.TokenType == tktParameter && token.ParamValue != nullptr && (token.ParamValue->*test)();
}

// The number of tokens of the operand at the cursor when it is a column
// (alias.column), an integer or a text literal that a comparison, AND,
// OR, a comma, a closing parenthesis or the end follows; else 0. Such an
// operand is read by one rule and always ends there.
int32_t LoneOperandLength(const TZIXLexer& lexer);

// Whether token is one of the comparison operators.
// The few texts are told apart by their characters, as the operator words
// are: every operand's next token is asked this.
bool IsComparisonOperator(const TToken* token) {
  if (token == nullptr || token->TokenType != tktString) return false;
  const std::u16string& text = token->Text;
  if (text.size() == 1) return text[0] == u'=' || text[0] == u'<' || text[0] == u'>';
  if (text.size() != 2) return false;
  return (text[0] == u'<' && (text[1] == u'>' || text[1] == u'=')) || (text[0] == u'>' && text[1] == u'=');
}

// A comparison that no quantifier follows, seen from the tokens at the
// cursor: a lone operand, a comparison operator, then no ANY, ALL or
// SOME. The quantified comparison, which reads its left operand before
// it looks for the quantifier, cannot be there.
bool IsUnquantifiedComparisonAhead(const TZIXLexer& lexer) {
  const int32_t length = LoneOperandLength(lexer);
  if (length == 0 || !IsComparisonOperator(lexer.TokenAhead(length))) return false;
  const TToken* after = lexer.TokenAhead(length + 1);
  return after == nullptr ||
         !(after->TokenType == tktReservedWord &&
           (after->ReservedWord == rwANY || after->ReservedWord == rwALL || after->ReservedWord == rwSOME));
}

// Ordered choice: the first alternative that yields a node, each tried
// from the same token. An alternative is a rule of the grammar or a
// callable taking the expression.
template <typename... Alternatives>
TZIXExprNodePtr FirstOf(TZIXExpression& expression, const Alternatives&... alternatives) {
  int32_t saved;
  expression.SaveState(saved);
  TZIXExprNodePtr node;
  ((expression.RestoreState(saved), node = std::invoke(alternatives, expression), node != nullptr) || ...);
  return node;
}

// The function words of a place, as an alternative.
auto FunctionsAt(TZIXFunctionPlace place) {
  return [place](TZIXExpression& expression) { return expression.ParseFunction(place); };
}

}  // namespace

// Every path on which the grammar calls back into itself passes one of
// these, so the levels bound the parser's recursion.
class TZIXExpression::TParseNesting {
 public:
  explicit TParseNesting(TZIXExpression& expression) : FExpression(expression) {
    FExpression.RequireNestingRoom(1);
    FExpression.CountParseStep();
    FExpression.LLex->AddNestingDepth(1);
  }
  ~TParseNesting() { FExpression.LLex->AddNestingDepth(-1); }
  TParseNesting(const TParseNesting&) = delete;
  TParseNesting& operator=(const TParseNesting&) = delete;

 private:
  TZIXExpression& FExpression;
};

// The row value a predicate starts with. Every predicate rule reads it
// first; a rule that does not fit leaves it to the next one, which would
// otherwise read the whole operand again.
class TZIXExpression::TPredicateOperand {
 public:
  explicit TPredicateOperand(TZIXExpression& expression)
      : FExpression(expression),
        FStart(expression.LLex->GetCurrentTokenNo()),
        FNode(expression.ParseRowValueConstructor()),
        FEnd(expression.LLex->GetCurrentTokenNo()),
        FEndToken(expression.FReader.Mark()),
        FExceptions(std::uncaught_exceptions()) {}
  ~TPredicateOperand() {
    // Not while an error unwinds: the parse is over then.
    if (FNode && std::uncaught_exceptions() == FExceptions)
      FExpression.SetAside(parRowValue, FStart, std::move(FNode), FEnd, std::move(FEndToken));
  }
  TPredicateOperand(const TPredicateOperand&) = delete;
  TPredicateOperand& operator=(const TPredicateOperand&) = delete;

  explicit operator bool() const { return FNode != nullptr; }
  TZIXExprNode* get() const { return FNode.get(); }
  // The predicate fits: the operand is its own.
  TZIXExprNodePtr Take() { return std::move(FNode); }

 private:
  TZIXExpression& FExpression;
  int32_t FStart;
  TZIXExprNodePtr FNode;
  int32_t FEnd;
  TZIXTokenReader::TMark FEndToken;
  int FExceptions;
};

namespace {

// A rule parsed one level of nesting deeper.
template <typename Rule>
TZIXExprNodePtr OneLevelDeeper(TZIXExpression& expression, Rule rule) {
  TZIXExpression::TParseNesting level(expression);
  return std::invoke(rule, expression);
}

}  // namespace

int32_t IsPartialKey(TZIXExprNode* node) {
  TZIXExprNodeConst* constant = AsPlainConst(node);
  if (constant == nullptr || constant->Value.IsNull() || !IsText(constant->Value)) return 0;
  TZIXVariant& value = constant->Value;
  if (value.IsWideStringDataType()) {
    std::u16string text = value.AsWideString();
    if (text.empty() || text.back() != u'*') return 0;
    text.pop_back();
    value.SetAsWideString(text);
  } else {
    std::string text = value.AsAnsiString();
    if (text.empty() || text.back() != '*') return 0;
    text.pop_back();
    value.SetAsAnsiString(text);
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Conditions

TZIXExprNodePtr TZIXExpression::ParseSearchCondition() {
  TZIXExprNodePtr left = ParseBooleanTerm();
  if (!left) return nullptr;
  while (IsWord(rwOR)) {
    CountNestingOperator();
    GetNextToken();
    TZIXExprNodePtr right = ParseBooleanTerm();
    if (!right) RaiseAtToken(30070, BooleanExpectedMessage);
    left = NewBoolean(doOR, std::move(left), std::move(right));
  }
  return left;
}

TZIXExprNodePtr TZIXExpression::ParseBooleanTerm() {
  TZIXExprNodePtr factor = ParseBooleanFactor();
  if (!factor || !IsWord(rwAND)) return factor;
  TZIXExprNodePtr node = NewBoolean(doAND);
  // A conjunction has at least two terms and often a few more: one block
  // for them instead of one more at each doubling from a single term.
  node->Children.reserve(ConjunctionTermsReserved);
  node->AddChild(std::move(factor));
  while (IsWord(rwAND)) {
    GetNextToken();
    TZIXExprNodePtr next = ParseBooleanFactor();
    if (!next) RaiseAtToken(30069, BooleanExpectedMessage);
    node->AddChild(std::move(next));
  }
  return node;
}

TZIXExprNodePtr TZIXExpression::ParseBooleanFactor() {
  bool negated = IsWord(rwNOT);
  if (negated) GetNextToken();
  TZIXExprNodePtr test = ParseBooleanTest();
  if (negated && test) return NewBoolean(doNOT, std::move(test));
  return test;
}

TZIXExprNodePtr TZIXExpression::ParseBooleanTest() {
  TZIXExprNodePtr primary = ParseBooleanPrimary();
  if (!primary || !IsWord(rwIS)) return primary;
  GetNextToken();
  bool negated = IsWord(rwNOT);
  if (negated) GetNextToken();
  if (IsWord(rwTRUE) || IsWord(rwFALSE)) {
    // IS TRUE and IS NOT FALSE keep the condition; the other two negate it.
    bool keep = IsWord(rwTRUE) != negated;
    GetNextToken();
    return keep ? std::move(primary) : NewBoolean(doNOT, std::move(primary));
  }
  if (!IsWord(rwUNKNOWN)) RaiseTokenExpected(30067, "TRUE, FALSE or UNKNOWN");
  GetNextToken();
  return NewBoolean(negated ? doISNOTNULL : doISNULL, std::move(primary));
}

TZIXExprNodePtr TZIXExpression::ParseBooleanPrimary() {
  CountParseStep();
  int32_t saved;
  SaveState(saved);
  auto conditionInParentheses = [this]() -> TZIXExprNodePtr {
    GetNextToken();
    TZIXExprNodePtr condition = OneLevelDeeper(*this, &TZIXExpression::ParseSearchCondition);
    if (!condition) return nullptr;
    // A condition in parentheses must be closed right after it: taking
    // the next token as its end would drop what it is.
    if (Token().TokenType != tktRightParenthesis) RaiseTokenExpected(30065, ")");
    GetNextToken();
    return condition;
  };
  // A group that only AND, OR, a closing parenthesis or the end follow is
  // no predicate's operand: the predicates, which would read all of it as
  // a value first, are tried after it only when it is no condition.
  if (IsGroupBeforeConditionEnd(*LLex)) {
    if (TZIXExprNodePtr condition = conditionInParentheses()) return condition;
    RestoreState(saved);
  }
  if (TZIXExprNodePtr predicate = ParsePredicate()) return predicate;
  RestoreState(saved);
  if (Token().TokenType == tktLeftParenthesis) {
    if (TZIXExprNodePtr condition = conditionInParentheses()) return condition;
    // No predicate starts here either: the predicates were tried above.
  }
  RestoreState(saved);
  return ParseRowValueConstructor();
}

TZIXExprNodePtr TZIXExpression::ParsePredicate() {
  return FirstOf(*this, &TZIXExpression::ParseTrueFalseConst, &TZIXExpression::ParseQuantifiedComparisonPredicate,
                 &TZIXExpression::ParseComparisonPredicate, &TZIXExpression::ParseLikePredicate,
                 &TZIXExpression::ParseNullPredicate, &TZIXExpression::ParseBetweenPredicate,
                 &TZIXExpression::ParseInPredicate, &TZIXExpression::ParseExistsPredicate);
}

TZIXExprNodePtr TZIXExpression::ParseTrueFalseConst() {
  std::unique_ptr<TZIXExprNodeConst> constant;
  if (IsWord(rwTRUE) || IsWord(rwFALSE)) {
    constant = NewConst();
    constant->Value.SetAsBoolean(IsWord(rwTRUE));
  } else if (Token().TokenType == tktParameter && Token().ParamValue != nullptr &&
             Token().ParamValue->DataType() == bftLogical) {
    constant = NewConst();
    constant->Value.Assign(*Token().ParamValue, true);
    constant->ParamSource = Token().ParamValue;
  } else {
    return nullptr;
  }
  GetNextToken();
  return constant;
}

TZIXExprNodePtr TZIXExpression::ParseNullConst() {
  TZIXBaseFieldType type = bftSignedInt32;
  if (Token().TokenType == tktParameter && Token().ParamValue != nullptr && Token().ParamValue->IsNull()) {
    if (Token().ParamValue->DataType() != bftUnknown) type = Token().ParamValue->DataType();
  } else if (!IsWord(rwNULL)) {
    return nullptr;
  }
  std::unique_ptr<TZIXExprNodeConst> constant = NewConst();
  constant->Value.Clear(type);
  GetNextToken();
  return constant;
}

TZIXDataOperator TZIXExpression::ParseCompOp() {
  static const std::pair<std::u16string_view, TZIXDataOperator> operators[] = {
      {u"=", doEQ}, {u"<>", doNE}, {u"<", doLT}, {u">", doGT}, {u"<=", doLE}, {u">=", doGE}};
  for (const auto& [text, op] : operators) {
    if (!IsSymbol(text)) continue;
    GetNextToken();
    return op;
  }
  return doUNDEFINED;
}

TZIXQuantifier TZIXExpression::ParseQuantifier() {
  TZIXQuantifier quantifier = IsWord(rwALL) ? qALL : IsWord(rwANY) || IsWord(rwSOME) ? qANY : qUNDEFINED;
  if (quantifier != qUNDEFINED) GetNextToken();
  return quantifier;
}

TZIXExprNodePtr TZIXExpression::ParseRowSubquery(bool mustHaveOneRow, bool mustHaveOneField) {
  int32_t saved;
  SaveState(saved);
  int32_t opened = 0;
  for (; Token().TokenType == tktLeftParenthesis; ++opened) {
    GetNextToken();
    RequireNestingRoom(opened + 1);
  }
  if (!IsWord(rwSELECT)) {
    RestoreState(saved);
    return nullptr;
  }
  std::unique_ptr<TZIXExprNodeSubquery> subquery = NewSubqueryNode(mustHaveOneField, mustHaveOneRow, opened);
  for (int32_t closed = 0; closed < opened; ++closed) {
    // Fewer closing parentheses: the outer ones enclose more than the
    // subquery, and the rule for parenthesised values reads them.
    if (Token().TokenType != tktRightParenthesis) {
      RestoreState(saved);
      return nullptr;
    }
    GetNextToken();
  }
  return subquery;
}

TZIXExprNodePtr TZIXExpression::ParseRowValueConstructor() {
  // A lone operand is what the rules below end in (no subquery, no NULL,
  // a value expression of its one rule): with nothing set aside to take
  // instead, it is read by that rule straight away.
  if (FParsedAhead.empty())
    if (TZIXExprNodePtr lone = ParseLoneOperand()) return lone;
  if (TZIXExprNodePtr node = TakeParsedAhead(parRowValue)) return node;
  if (TZIXExprNodePtr subquery = ParseRowSubquery(true, true)) return subquery;
  return ParseRowValueConstructorElement();
}

TZIXExprNodePtr TZIXExpression::ParseRowValueConstructorElement() {
  if (TZIXExprNodePtr null = ParseNullConst()) return null;
  return ParseValueExpression();
}

TZIXExprNodePtr TZIXExpression::ParseQuantifiedComparisonPredicate() {
  // One token ahead of the operator tells: without a quantifier there the
  // operand is left for the plain comparison, not read and set aside.
  if (IsUnquantifiedComparisonAhead(*LLex)) return nullptr;
  TPredicateOperand left(*this);
  if (!left) return nullptr;
  TZIXDataOperator op = ParseCompOp();
  TZIXQuantifier quantifier = ParseQuantifier();
  if (op == doUNDEFINED || quantifier == qUNDEFINED) return nullptr;
  TZIXExprNodePtr right = ParseRowSubquery(false, true);
  if (!right) return nullptr;
  return std::make_unique<TZIXExprNodeComparison>(op, quantifier, left.Take(), std::move(right), F3ValueLogic,
                                                  FCaseInsensitive, FPartialKey);
}

TZIXExprNodePtr TZIXExpression::ParseComparisonPredicate() {
  TPredicateOperand left(*this);
  if (!left) return nullptr;
  TZIXDataOperator op = ParseCompOp();
  if (op == doUNDEFINED) return nullptr;
  TZIXExprNodePtr right = ParseRowValueConstructor();
  if (!right) return nullptr;
  bool partialKey = false;
  if (FPartialKey) {
    int32_t leftPartial = IsPartialKey(left.get());
    int32_t rightPartial = IsPartialKey(right.get());
    partialKey = leftPartial + rightPartial > 0;
  }
  // Field = '' is IS NULL (the empty text is a NULL text), field <> '' is
  // IS NOT NULL.
  // Each side's kind is asked once (the tests below are free of effects).
  const bool leftField = IsFieldNode(left.get());
  const bool rightField = IsFieldNode(right.get());
  if (op == doEQ || op == doNE) {
    TZIXDataOperator nullTest = op == doEQ ? doISNULL : doISNOTNULL;
    auto isNullText = [](const TZIXExprNode* node) {
      return node->Value.IsNull() && IsTextOrDateConst(node, false);
    };
    if (leftField && isNullText(right.get())) return NewBoolean(nullTest, left.Take());
    if (rightField && isNullText(left.get())) {
      left.Take();
      return NewBoolean(nullTest, std::move(right));
    }
  }
  // A field compared with a text, date or NULL constant is two-valued:
  // NULL orders below every value and equals NULL.
  bool threeValued = true;
  if ((leftField && IsTextOrDateConst(right.get(), true)) || (rightField && IsTextOrDateConst(left.get(), true)))
    threeValued = false;
  if ((IsText(right->Value) && left.get()->Value.IsNull()) || (IsText(left.get()->Value) && right->Value.IsNull()))
    threeValued = false;
  return std::make_unique<TZIXExprNodeComparison>(op, left.Take(), std::move(right), threeValued,
                                                  FCaseInsensitive, partialKey);
}

TZIXExprNodePtr TZIXExpression::ParseLikePredicate() {
  TPredicateOperand left(*this);
  if (!left) return nullptr;
  bool negated = IsWord(rwNOT);
  if (negated) GetNextToken();
  if (!IsWord(rwLIKE)) return nullptr;
  GetNextToken();
  TZIXExprNodePtr pattern = ParseRowValueConstructor();
  if (!pattern) return nullptr;
  bool hasEscape = IsWord(rwESCAPE);
  std::u16string escape;
  if (hasEscape) {
    GetNextToken();
    if (Token().TokenType != tktParameter)
      escape = Token().Text;
    else if (Token().ParamValue != nullptr && !Token().ParamValue->IsNull())
      escape = Token().ParamValue->AsWideString();
    if (escape.size() != 1)
      RaiseAtPosition(20294, "Invalid escape character length (should be a single character) at line %d, column %d");
    GetNextToken();
  }
  // LIKE 'prefix%' compares the prefix, which an index can serve.
  auto constant = ConstNodeOf(pattern.get());
  if (!hasEscape && constant != nullptr && constant->IsLikePatternEqualToPartialComparePattern()) {
    constant->TruncateForPartialCompare();
    return std::make_unique<TZIXExprNodeComparison>(negated ? doNE : doEQ, left.Take(), std::move(pattern), false,
                                                    FCaseInsensitive, true);
  }
  TZIXExprNodePtr node = std::make_unique<TZIXExprNodeBoolean>(negated ? doNOTLIKE : doLIKE, FCaseInsensitive, false,
                                                              WideToAnsi(escape));
  node->AddChild(left.Take());
  node->AddChild(std::move(pattern));
  return node;
}

TZIXExprNodePtr TZIXExpression::ParseNullPredicate() {
  TPredicateOperand left(*this);
  if (!left || !IsWord(rwIS)) return nullptr;
  GetNextToken();
  bool negated = IsWord(rwNOT);
  if (negated) GetNextToken();
  if (!IsWord(rwNULL)) return nullptr;
  GetNextToken();
  return NewBoolean(negated ? doISNOTNULL : doISNULL, left.Take());
}

TZIXExprNodePtr TZIXExpression::ParseBetweenPredicate() {
  TPredicateOperand value(*this);
  if (!value) return nullptr;
  bool negated = IsWord(rwNOT);
  if (negated) GetNextToken();
  if (!IsWord(rwBETWEEN)) return nullptr;
  GetNextToken();
  TZIXExprNodePtr low = ParseRowValueConstructor();
  if (!low || !IsWord(rwAND)) return nullptr;
  GetNextToken();
  TZIXExprNodePtr high = ParseRowValueConstructor();
  if (!high) return nullptr;
  TZIXExprNodePtr node = NewBoolean(negated ? doNOTBETWEEN : doBETWEEN, value.Take(), std::move(low));
  node->AddChild(std::move(high));
  return node;
}

TZIXExprNodePtr TZIXExpression::ParseInPredicate() {
  TPredicateOperand value(*this);
  if (!value) return nullptr;
  bool negated = IsWord(rwNOT);
  if (negated) GetNextToken();
  if (!IsWord(rwIN)) return nullptr;
  GetNextToken();
  if (Token().TokenType != tktLeftParenthesis) return nullptr;
  GetNextToken();
  TParseNesting list(*this);
  TZIXExprNodePtr node = NewBoolean(negated ? doNOTIN : doIN, value.Take());
  if (IsWord(rwSELECT)) {
    node->AddChild(NewSubqueryNode(true, false, 0));
    if (Token().TokenType != tktRightParenthesis) RaiseTokenExpected(30063, ")");
    GetNextToken();
    return node;
  }
  // Items separated by commas, which may be left out.
  for (;;) {
    int32_t itemStart = LLex->GetCurrentTokenNo();
    TZIXExprNodePtr item = ParseValueExpression();
    if (!item || LLex->GetCurrentTokenNo() == itemStart) return nullptr;
    node->AddChild(std::move(item));
    if (Token().TokenType == tktComma) {
      GetNextToken();
    } else if (Token().TokenType == tktRightParenthesis) {
      GetNextToken();
      return node;
    }
  }
}

TZIXExprNodePtr TZIXExpression::ParseExistsPredicate() {
  if (!IsWord(rwEXISTS)) return nullptr;
  GetNextToken();
  int32_t opened = 0;
  for (; Token().TokenType == tktLeftParenthesis; ++opened) {
    GetNextToken();
    RequireNestingRoom(opened + 1);
  }
  TZIXExprNodePtr subquery = NewSubqueryNode(false, false, opened);
  for (int32_t closed = 0; closed < opened; ++closed) {
    if (Token().TokenType != tktRightParenthesis) RaiseAtPosition(30492, "Missing symbol ')' at line %d, column %d");
    GetNextToken();
  }
  return NewBoolean(doEXISTS, std::move(subquery));
}

// ---------------------------------------------------------------------------
// Value expressions

TZIXExprNodePtr TZIXExpression::ParseValueExpression() {
  size_t position = size_t(LLex->GetCurrentTokenNo());
  if (position < FNoValueExpressionAt.size() && FNoValueExpressionAt[position]) return nullptr;
  if (TZIXExprNodePtr parsed = TakeParsedAhead(parValueExpression)) return parsed;
  if (TZIXExprNodePtr lone = ParseLoneOperand()) return lone;
  TZIXExprNodePtr node =
      FirstOf(*this, &TZIXExpression::ParseNumericValueExpression, &TZIXExpression::ParseIntervalValueExpression,
              &TZIXExpression::ParseDatetimeValueExpression, &TZIXExpression::ParseStringValueExpression,
              &TZIXExpression::ParseTrueFalseConst, &TZIXExpression::ParseNullConst, FunctionsAt(fpBlob));
  if (node) return node;
  // What fails at a token fails there every time: remember it.
  if (position >= FNoValueExpressionAt.size()) FNoValueExpressionAt.resize(position + 1);
  FNoValueExpressionAt[position] = true;
  return nullptr;
}

namespace {

// A plain word that names a column or its table, never an operator or a
// reserved word.
bool IsPlainName(const TToken* token) {
  return token != nullptr && token->TokenType == tktString && token->ReservedWord == rwNone &&
         !IsOperatorWord(*token);
}

// A word after "alias.": the column reference takes any word there as the
// column's name, a reserved one too (E.Day, E.Month), or a bracketed name.
bool IsNameAfterDot(const TToken* token) {
  return token != nullptr && (IsPlainName(token) || token->TokenType == tktReservedWord ||
                              token->TokenType == tktBracketedString);
}

// A token that no rule of a value expression reads on with: what follows
// an operand is the predicate's, the condition's or the list's (FROM ends
// a select list's last item, and an argument of TRIM or SUBSTRING).
bool EndsOperand(const TToken* token) {
  if (token == nullptr) return true;
  switch (token->TokenType) {
    case tktNone:
    case tktRightParenthesis:
    case tktComma:
      return true;
    case tktReservedWord:
      return token->ReservedWord == rwAND || token->ReservedWord == rwOR || token->ReservedWord == rwFROM;
    case tktString:
      return IsComparisonOperator(token);
    default:
      return false;
  }
}

int32_t LoneOperandLength(const TZIXLexer& lexer) {
  const TToken* first = lexer.TokenAhead(0);
  if (first == nullptr) return 0;
  int32_t length = 1;
  if (IsPlainName(first)) {
    const TToken* second = lexer.TokenAhead(1);
    if (second != nullptr && second->TokenType == tktDot) {
      if (!IsNameAfterDot(lexer.TokenAhead(2))) return 0;
      length = 3;
    }
  } else if (first->TokenType != tktInt && first->TokenType != tktQuotedString) {
    return 0;
  }
  return EndsOperand(lexer.TokenAhead(length)) ? length : 0;
}

}  // namespace

// The commonest operands, a column (alias.column) or an integer or text
// literal standing alone before a comparison, AND, OR, a comma or a
// closing parenthesis, read by the one rule the alternatives would end in
// (a text literal passes every rule of numbers, intervals and dates before
// the text rules take it), so that a condition of many comparisons does
// not walk the whole grammar for each operand. The node is the one the
// alternatives give.
TZIXExprNodePtr TZIXExpression::ParseLoneOperand() {
  if (LoneOperandLength(*LLex) == 0) return nullptr;
  const TTokenType type = LLex->TokenAhead(0)->TokenType;
  TZIXExprNodePtr (TZIXExpression::*rule)() =
      type == tktInt             ? &TZIXExpression::ParseUnsignedNumericLiteral
         : type == tktQuotedString ? &TZIXExpression::ParseCharacterStringLiteral
                                   : &TZIXExpression::ParseColumnReference;
  CountParseStep();
  const int32_t start = LLex->GetCurrentTokenNo();
  TZIXExprNodePtr node = (this->*rule)();
  if (!node) {
    RestoreState(start);
    return nullptr;
  }
  // As the value primary the alternatives read would leave it.
  FLastValuePrimary = node.get();
  FLastValuePrimaryStart = start;
  return node;
}

bool TZIXExpression::ReadLoneColumn(TZIXLexer& lexer, std::string& tableName, std::string& fieldName) {
  const int32_t length = LoneOperandLength(lexer);
  if (length == 0 || !IsPlainName(lexer.TokenAhead(0))) return false;
  // The names and the places their errors point at, as the column
  // reference's rule takes them.
  const TToken& first = *lexer.TokenAhead(0);
  const TToken& field = *lexer.TokenAhead(length - 1);
  tableName = length == 1 ? std::string() : NameTextAt(first.Text, first);
  fieldName = NameTextAt(field.Text, field);
  lexer.SetCurrentTokenNo(lexer.GetCurrentTokenNo() + length);
  return true;
}

TZIXExprNodePtr TZIXExpression::ParseNumericValueExpression() {
  int32_t start = LLex->GetCurrentTokenNo();
  TZIXExprNodePtr term = ParseTerm();
  if (!term) return nullptr;
  if (IsSymbol(u"+") || IsSymbol(u"-")) {
    // a - b is a + (-b): the sign goes with the term.
    TZIXExprNodePtr sum = NewArithmetic(doADD, std::move(term));
    while (IsSymbol(u"+") || IsSymbol(u"-")) {
      TZIXExprNodePtr next = ParseTerm();
      if (!next) return nullptr;
      sum->AddChild(std::move(next));
    }
    term = std::move(sum);
  }
  if (IsSymbol(u"||")) {
    // A concatenation, which reads a value primary at its start again.
    if (term.get() == FLastValuePrimary && start == FLastValuePrimaryStart)
      SetAside(parValuePrimary, start, std::move(term));
    return nullptr;
  }
  return term;
}

TZIXExprNodePtr TZIXExpression::ParseTerm() {
  TZIXExprNodePtr factor = ParseFactor();
  if (!factor) return nullptr;
  while (IsSymbol(u"*") || IsSymbol(u"/")) {
    TZIXDataOperator op = IsSymbol(u"*") ? doMUL : doDIV;
    CountNestingOperator();
    GetNextToken();
    TZIXExprNodePtr next = ParseFactor();
    if (!next) return nullptr;
    factor = NewArithmetic(op, std::move(factor), std::move(next));
  }
  return factor;
}

TZIXExprNodePtr TZIXExpression::ParseFactor() {
  int32_t sign = ParseSign();
  TZIXExprNodePtr primary = ParseNumericPrimary();
  if (sign < 0 && primary) return NewArithmetic(doSUB, std::move(primary));
  return primary;
}

int32_t TZIXExpression::ParseSign() {
  int32_t sign = IsSymbol(u"+") ? 1 : IsSymbol(u"-") ? -1 : 0;
  if (sign != 0) GetNextToken();
  return sign;
}

TZIXExprNodePtr TZIXExpression::ParseNumericPrimary() {
  int32_t start = LLex->GetCurrentTokenNo();
  TZIXExprNodePtr primary =
      FirstOf(*this, &TZIXExpression::ParseValueExpressionPrimary, FunctionsAt(fpNumericFunction));
  // A literal that is no number leaves the value to the other rules.
  TZIXExprNodeConst* constant = AsPlainConst(primary.get());
  if (constant != nullptr && !constant->Value.IsNumericDataType()) {
    if (primary.get() == FLastValuePrimary && start == FLastValuePrimaryStart)
      SetAside(parValuePrimary, start, std::move(primary));
    return nullptr;
  }
  return primary;
}

TZIXExprNodePtr TZIXExpression::ParseValueExpressionPrimary() {
  CountParseStep();
  int32_t start = LLex->GetCurrentTokenNo();
  TZIXExprNodePtr node = TakeParsedAhead(parValuePrimary);
  if (!node) node = ParseValueExpressionPrimaryText();
  FLastValuePrimary = node.get();
  FLastValuePrimaryStart = start;
  return node;
}

TZIXExprNodePtr TZIXExpression::ParseValueExpressionPrimaryText() {
  auto parenthesised = [](TZIXExpression& expression) -> TZIXExprNodePtr {
    if (expression.Token().TokenType != tktLeftParenthesis) return nullptr;
    expression.GetNextToken();
    int32_t innerStart = expression.LLex->GetCurrentTokenNo();
    TZIXExprNodePtr inner = OneLevelDeeper(expression, &TZIXExpression::ParseValueExpression);
    if (!inner) return nullptr;
    if (expression.Token().TokenType != tktRightParenthesis) {
      // A condition in parentheses starts as a value: the rules tried
      // after this one meet the same value here.
      expression.SetAside(parValueExpression, innerStart, std::move(inner));
      return nullptr;
    }
    expression.GetNextToken();
    return inner;
  };
  auto subquery = [](TZIXExpression& expression) { return expression.ParseRowSubquery(false, true); };
  return FirstOf(*this, &TZIXExpression::ParseUnsignedValueSpecification, &TZIXExpression::ParseColumnReference,
                 FunctionsAt(fpSetFunction), subquery, FunctionsAt(fpCase), parenthesised, FunctionsAt(fpCast));
}

TZIXExprNodePtr TZIXExpression::ParseUnsignedValueSpecification() {
  return ParseUnsignedLiteral();
}

TZIXExprNodePtr TZIXExpression::ParseUnsignedLiteral() {
  return FirstOf(*this, &TZIXExpression::ParseUnsignedNumericLiteral, &TZIXExpression::ParseGeneralLiteral);
}

TZIXExprNodePtr TZIXExpression::ParseUnsignedNumericLiteral() {
  if (Token().TokenType != tktInt && Token().TokenType != tktFloat && !IsParameterOf(Token(), &TZIXVariant::IsNumericDataType))
    return nullptr;
  std::unique_ptr<TZIXExprNodeConst> constant = NewConst();
  const int32_t shortValue = Token().TokenType == tktInt ? ShortDigitsValue(Token().Text) : -1;
  if (shortValue >= 0) {
    // What reading the digits as a 64-bit integer and narrowing it gives.
    constant->Value.Clear(bftSignedInt32);
    constant->Value.SetAsInteger(shortValue);
  } else if (Token().TokenType == tktInt) {
    constant->Value.Clear(bftSignedInt64);
    constant->Value.SetAsWideString(Token().Text);
    // Literals carry no sign; 2147483647 itself stays 64-bit.
    if (constant->Value.AsInt64() < 2147483647) constant->Value.Cast(bftSignedInt32);
  } else if (Token().TokenType == tktFloat) {
    constant->Value.Clear(bftDouble);
    constant->Value.SetAsWideString(Token().Text);
  } else if (IsParameterOf(Token(), &TZIXVariant::IsNumericDataType)) {
    constant->Value.Assign(*Token().ParamValue, true);
    constant->ParamSource = Token().ParamValue;
  } else {
    return nullptr;
  }
  GetNextToken();
  return constant;
}

TZIXExprNodePtr TZIXExpression::ParseGeneralLiteral() {
  return FirstOf(*this, &TZIXExpression::ParseCharacterStringLiteral, &TZIXExpression::ParseDateTimeLiteral);
}

TZIXExprNodePtr TZIXExpression::ParseCharacterStringLiteral() {
  if (Token().TokenType != tktQuotedString && !IsParameterOf(Token(), &TZIXVariant::IsStringDataType) &&
      !IsParameterOf(Token(), &TZIXVariant::IsWideStringDataType) && !IsParameterOf(Token(), &TZIXVariant::IsBlobDataType))
    return nullptr;
  std::unique_ptr<TZIXExprNodeConst> constant = NewConst();
  if (Token().TokenType == tktQuotedString && IsPlainAscii(Token().Text)) {
    // What the wide text reduced to 8 bits gives, without the round trip.
    constant->Value.SetAsAnsiString(std::string(Token().Text.begin(), Token().Text.end()));
  } else if (Token().TokenType == tktQuotedString) {
    constant->Value.SetAsWideString(Token().Text);
    constant->Value.TryToReduceWideStringToAnsiString();
  } else if (IsParameterOf(Token(), &TZIXVariant::IsStringDataType) ||
             IsParameterOf(Token(), &TZIXVariant::IsWideStringDataType) ||
             IsParameterOf(Token(), &TZIXVariant::IsBlobDataType)) {
    constant->Value.Assign(*Token().ParamValue, true);
    constant->ParamSource = Token().ParamValue;
  } else {
    return nullptr;
  }
  GetNextToken();
  return constant;
}

TZIXExprNodePtr TZIXExpression::ParseDateTimeLiteral() {
  return FirstOf(*this, &TZIXExpression::ParseDateLiteral, &TZIXExpression::ParseTimeLiteral,
                 &TZIXExpression::ParseTimeStampLiteral);
}

TZIXExprNodePtr TZIXExpression::ParseDateLiteral() {
  if (!IsWord(rwDATE)) return nullptr;
  GetNextToken();
  return ParseDateString();
}

TZIXExprNodePtr TZIXExpression::ParseTimeLiteral() {
  if (!IsWord(rwTIME)) return nullptr;
  GetNextToken();
  return ParseTimeString();
}

TZIXExprNodePtr TZIXExpression::ParseTimeStampLiteral() {
  if (!IsWord(rwTIMESTAMP)) return nullptr;
  GetNextToken();
  return ParseTimeStampString();
}

namespace {

// The text after DATE, TIME or TIMESTAMP: how it is read, the value it
// gives and the errors for a token that is no quoted string and for a text
// that is not accepted.
struct TDateTimeText {
  bool (*Convert)(const std::string&, TDateTime&);
  void (TZIXVariant::*Set)(TDateTime);
  int32_t NotQuotedCode;
  const char* NotQuotedMessage;
  int32_t RejectedCode;
  const char* ExpectedForm;
};

const TDateTimeText DateText = {ISODateStrToDate, &TZIXVariant::SetAsTDate, 20283,
                                "Date string expected \"YYYY-MM-DD\", but found \"%s\" at line %d, column %d", 20284,
                                "YYYY-MM-DD"};
const TDateTimeText TimeText = {ISOTimeStrToTime, &TZIXVariant::SetAsTTime, 20285,
                                "Time string expected \"HH:MM:SS\", but found \"%s\" at line %d, column %d", 20286,
                                "HH:MM:SS"};
const TDateTimeText TimeStampText = {
    ISOTimeStampStrToDateTime, &TZIXVariant::SetAsTDateTime, 20287,
    "Time string expected \"HH:MM:SS\", but found \"%s\" at line %d, column %d", 20288, "YYYY-MM-DD"};

TZIXExprNodePtr ParseDateTimeText(TZIXExpression& expression, const TDateTimeText& form) {
  if (expression.Token().TokenType != tktQuotedString) expression.RaiseAtToken(form.NotQuotedCode, form.NotQuotedMessage);
  TDateTime value;
  if (!ReadsAs(form.Convert, expression.Token().Text, value)) expression.RaiseTokenExpected(form.RejectedCode, form.ExpectedForm);
  std::unique_ptr<TZIXExprNodeConst> constant = NewConst();
  (constant->Value.*form.Set)(value);
  expression.GetNextToken();
  return constant;
}

}  // namespace

TZIXExprNodePtr TZIXExpression::ParseDateString() {
  return ParseDateTimeText(*this, DateText);
}

TZIXExprNodePtr TZIXExpression::ParseTimeString() {
  return ParseDateTimeText(*this, TimeText);
}

TZIXExprNodePtr TZIXExpression::ParseTimeStampString() {
  return ParseDateTimeText(*this, TimeStampText);
}

TZIXExprNodePtr TZIXExpression::ParseColumnReference() {
  bool nameToken = Token().TokenType == tktString || Token().TokenType == tktBracketedString ||
                   Token().TokenType == tktReservedWord;
  if (!nameToken || IsOperatorWord(Token())) return nullptr;
  std::u16string tableName;
  std::u16string fieldName = Token().Text;
  // Of the tokens only their places are kept: a name that cannot be kept
  // is reported there.
  auto placeOf = [](const TToken& token) {
    TToken place;
    place.LineNum = token.LineNum;
    place.ColumnNum = token.ColumnNum;
    return place;
  };
  const TToken start = placeOf(Token());
  TToken fieldToken = start;
  bool reserved = Token().ReservedWord != rwNone;
  GetNextToken();
  if (Token().TokenType == tktDot) {
    // After "alias." any word names the column, reserved or not.
    tableName = std::move(fieldName);
    GetNextToken();
    if (Token().TokenType == tktNone) return nullptr;
    fieldName = Token().Text;
    fieldToken = placeOf(Token());
    GetNextToken();
  }
  if (reserved || Token().TokenType == tktLeftParenthesis) return nullptr;
  const std::string tableText = tableName.empty() ? std::string() : NameTextAt(tableName, start);
  auto node = std::make_unique<TZIXExprNodeField>(LCursor, tableText, NameTextAt(fieldName, fieldToken));
  // An error about the column points at the reference's first token.
  node->Place = {start.LineNum, start.ColumnNum};
  return node;
}

TZIXExprNodePtr TZIXExpression::ParseStringValueExpression() {
  return ParseCharacterValueExpression();
}

TZIXExprNodePtr TZIXExpression::ParseCharacterValueExpression() {
  if (TZIXExprNodePtr node = TakeParsedAhead(parCharacterValue)) return node;
  return FirstOf(*this, &TZIXExpression::ParseConcatination, &TZIXExpression::ParseCharacterFactor);
}

TZIXExprNodePtr TZIXExpression::ParseConcatination() {
  int32_t start = LLex->GetCurrentTokenNo();
  TZIXExprNodePtr factor = ParseCharacterFactor();
  if (!factor) return nullptr;
  if (!IsSymbol(u"||") && !IsSymbol(u"+")) {
    // A factor alone, which the caller reads next.
    SetAside(parCharacterFactor, start, std::move(factor));
    return nullptr;
  }
  TZIXExprNodePtr node = std::make_unique<TZIXExprNodeStringFunction>(doCONCAT, true, false);
  node->AddChild(std::move(factor));
  while (IsSymbol(u"||") || IsSymbol(u"+")) {
    // An operator without its operand is no concatenation: the text would
    // silently lose it.
    GetNextToken();
    TZIXExprNodePtr next = ParseCharacterFactor();
    if (!next) return nullptr;
    node->AddChild(std::move(next));
  }
  return node;
}

TZIXExprNodePtr TZIXExpression::ParseCharacterFactor() {
  if (TZIXExprNodePtr node = TakeParsedAhead(parCharacterFactor)) return node;
  return ParseCharacterPrimary();
}

TZIXExprNodePtr TZIXExpression::ParseCharacterPrimary() {
  return FirstOf(*this, &TZIXExpression::ParseValueExpressionPrimary, FunctionsAt(fpStringFunction),
                 &TZIXExpression::ParseDatetimeValueExpression);
}

TZIXExprNodePtr TZIXExpression::ParseDatetimeValueExpression() {
  if (TZIXExprNodePtr node = TakeParsedAhead(parDatetimeValue)) return node;
  auto parameter = [](TZIXExpression& expression) -> TZIXExprNodePtr {
    if (!IsParameterOf(expression.Token(), &TZIXVariant::IsDateTimeDataType)) return nullptr;
    std::unique_ptr<TZIXExprNodeConst> constant = NewConst();
    constant->Value.Assign(*expression.Token().ParamValue, true);
    constant->ParamSource = expression.Token().ParamValue;
    expression.GetNextToken();
    return constant;
  };
  return FirstOf(*this, FunctionsAt(fpSysdate), FunctionsAt(fpCurrentTime), FunctionsAt(fpCurrentDate),
                 FunctionsAt(fpToDate), parameter);
}

TZIXExprNodePtr TZIXExpression::ParseIntervalValueExpression() {
  int32_t saved;
  SaveState(saved);
  if (TZIXExprNodePtr dateTime = ParseDatetimeValueExpression()) {
    // date - value and date + value.
    if (!IsSymbol(u"-") && !IsSymbol(u"+")) {
      SetAside(parDatetimeValue, saved, std::move(dateTime));
      return nullptr;
    }
    TZIXDataOperator op = IsSymbol(u"-") ? doSUB : doADD;
    GetNextToken();
    // The tree puts the value below the date: a chain of them nests.
    TZIXExprNodePtr value = OneLevelDeeper(*this, &TZIXExpression::ParseValueExpression);
    if (!value) return nullptr;
    return NewArithmetic(doADD, std::move(dateTime), NewArithmetic(op, std::move(value)));
  }
  RestoreState(saved);
  if (TZIXExprNodePtr text = ParseStringValueExpression()) {
    // text - date.
    if (!IsSymbol(u"-")) {
      SetAside(parCharacterValue, saved, std::move(text));
      return nullptr;
    }
    GetNextToken();
    TZIXExprNodePtr dateTime = ParseDatetimeValueExpression();
    if (!dateTime) return nullptr;
    return NewArithmetic(doADD, std::move(text), NewArithmetic(doSUB, std::move(dateTime)));
  }
  RestoreState(saved);
  GetNextToken();
  if (Token().TokenType != tktLeftParenthesis) return nullptr;
  GetNextToken();
  TZIXExprNodePtr inner = OneLevelDeeper(*this, &TZIXExpression::ParseIntervalValueExpression);
  if (!inner) return nullptr;
  GetNextToken();
  // A group that goes on past the interval's own parenthesis, as
  // "((d - e) = 0 AND f = 1)" does, is a condition and no interval: giving
  // none lets the grammar read it so instead of refusing a sound text.
  if (Token().TokenType != tktRightParenthesis) return nullptr;
  return inner;
}

// ---------------------------------------------------------------------------
// Function words

namespace {

// What the function rules read of the expression and call back into. What
// a function rule reads through it stands one level deeper than the
// function.
class TExpressionGrammar : public TZIXExpressionGrammar {
 public:
  explicit TExpressionGrammar(TZIXExpression& expression) : FExpression(expression) {}

  TZIXLexer& Lexer() override { return *FExpression.LLex; }
  TZIXTokenReader& Reader() override { return FExpression.FReader; }
  TZIXExprNodePtr ParseValueExpression() override { return Argument(&TZIXExpression::ParseValueExpression); }
  TZIXExprNodePtr ParseNumericValueExpression() override {
    return Argument(&TZIXExpression::ParseNumericValueExpression);
  }
  TZIXExprNodePtr ParseCharacterValueExpression() override {
    return Argument(&TZIXExpression::ParseCharacterValueExpression);
  }
  TZIXExprNodePtr ParseValueExpressionPrimary() override {
    return Argument(&TZIXExpression::ParseValueExpressionPrimary);
  }
  TZIXExprNodePtr ParseSearchCondition() override { return Argument(&TZIXExpression::ParseSearchCondition); }
  TZIXExprNodePtr ParseNullConst() override { return Argument(&TZIXExpression::ParseNullConst); }
  const std::string& SessionName() const override { return FExpression.FSessionName; }
  const std::string& DatabaseName() const override { return FExpression.FDatabaseName; }
  bool InMemory() const override { return FExpression.FInMemory; }

 private:
  TZIXExprNodePtr Argument(TZIXExprNodePtr (TZIXExpression::*rule)()) { return OneLevelDeeper(FExpression, rule); }

  TZIXExpression& FExpression;
};

}  // namespace

TZIXExprNodePtr TZIXExpression::ParseFunction(TZIXFunctionPlace place) {
  TExpressionGrammar grammar(*this);
  TZIXFunctionParser functions(grammar);
  switch (place) {
    case fpSetFunction: return functions.ParseSetFunctionSpecification();
    case fpCase: return functions.ParseCaseExpression();
    case fpCast: return functions.ParseCastSpecification();
    case fpNumericFunction: return functions.ParseNumericValueFunction();
    case fpStringFunction: return functions.ParseStringValueFunction();
    case fpSysdate: return functions.ParseSysdateFunction();
    case fpCurrentTime: return functions.ParseCurrentTimeFunction();
    case fpCurrentDate: return functions.ParseCurrentDateFunction();
    case fpToDate: return functions.ParseToDateFunction();
    case fpBlob: return functions.ParseBlobExpression();
  }
  return nullptr;
}
