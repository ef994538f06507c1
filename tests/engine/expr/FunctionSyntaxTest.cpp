// Function texts parsed into nodes and evaluated: a table of texts with
// their result (value and type) or error code, and the shapes the rules
// build. A small stand-in grammar supplies what the function rules call
// back for: literals, a column x, + - * /, parentheses and comparisons.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "engine/expr/ZIXExprNodeAggregated.h"
#include "engine/expr/ZIXExprNodeArithmetic.h"
#include "engine/expr/ZIXExprNodeFunctions.h"
#include "engine/expr/ZIXFunctionSyntax.h"
#include "platform/os/DateText.h"
#include "platform/os/FormatSettings.h"
#include "platform/os/NumberText.h"
#include "platform/os/Text.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/expr/ExprTestSupport.h"

namespace {

// A grammar for tests that implements the callbacks TZIXFunctionParser needs. It parses literals,
// the column word x, unary minus, * /, + - ||, parentheses and a single comparison. Everything
// else is handed to the function rules.
class TTestGrammar : public TZIXExpressionGrammar {
 public:
  // Members are initialised in declaration order (lexer, reader, then function parser), so the
  // lexer is ready before the first token is read into the reader. The function parser is given
  // this grammar so that its rules can call back into it.
  explicit TTestGrammar(const std::u16string& text) : FLexer(text, nullptr, true), FFunctions(*this) {
    FLexer.GetNextCommand();
    FReader.ReadCurrent(FLexer);
  }

  // The whole text as one value expression; text left over is an error of
  // the test.
  NodePtr ParseAll() {
    // A tktNone token marks the end of the text. Any other token after the expression throws
    // runtime_error rather than an engine error, so NativeErrorOf tests do not see it as a code.
    NodePtr node = ParseValueExpression();
    if (Tok().TokenType != tktNone) throw std::runtime_error("text left at " + WideToUtf8(Tok().Text));
    return node;
  }

  // The function rules read the lexer, the token reader, the session and database names and the
  // in-memory flag through these overrides. LASTAUTOINC uses the names and the flag to open its
  // table.
  TZIXLexer& Lexer() override { return FLexer; }
  TZIXTokenReader& Reader() override { return FReader; }
  const std::string& SessionName() const override { return FSession; }
  const std::string& DatabaseName() const override { return FDatabase; }
  bool InMemory() const override { return FInMemoryQuery; }

  // Left-associative. "a - b" is built as ADD(a, SUB(b)) with a one-operand SUB, so "7 - 2 - 1"
  // becomes ADD(ADD(7, SUB(2)), SUB(1)). A missing right operand makes the whole result null.
  NodePtr ParseValueExpression() override {
    NodePtr left = ParseTerm();
    while (left && (IsText(u"+") || IsText(u"-") || IsText(u"||"))) {
      // Both + and - map to doADD here. The minus flag alone decides whether the right side is
      // negated.
      TZIXDataOperator op = IsText(u"||") ? doCONCAT : doADD;
      bool minus = IsText(u"-");
      Advance();
      NodePtr right = ParseTerm();
      if (!right) return nullptr;
      if (minus) right = std::make_unique<TZIXExprNodeArithmetic>(doSUB, std::move(right), true, false);
      // || builds a string function node, while + and - build arithmetic nodes.
      if (op == doCONCAT)
        left = std::make_unique<TZIXExprNodeStringFunction>(op, std::move(left), std::move(right), true, false);
      else
        left = std::make_unique<TZIXExprNodeArithmetic>(op, std::move(left), std::move(right), true, false);
    }
    return left;
  }
  // Numeric and character expressions share the same rules, so type errors only show up at
  // evaluation.
  NodePtr ParseNumericValueExpression() override { return ParseValueExpression(); }
  NodePtr ParseCharacterValueExpression() override { return ParseValueExpression(); }
  NodePtr ParseValueExpressionPrimary() override { return ParsePrimary(); }
  // One value expression, optionally followed by one comparison and a second value expression.
  // There is no AND, OR or NOT. Without a comparison, the value expression itself is returned,
  // which is how "CASE WHEN NULL" gets a plain NULL as its condition.
  NodePtr ParseSearchCondition() override {
    NodePtr left = ParseValueExpression();
    const std::pair<std::u16string_view, TZIXDataOperator> comparisons[] = {
        {u"=", doEQ}, {u"<>", doNE}, {u">", doGT}, {u"<", doLT}, {u">=", doGE}, {u"<=", doLE}};
    for (auto [text, op] : comparisons) {
      if (!left || !IsText(text)) continue;
      Advance();
      NodePtr right = ParseValueExpression();
      // Comparisons are built three-valued, the Cmp default.
      return right ? Cmp(op, std::move(left), std::move(right)) : nullptr;
    }
    return left;
  }
  // When the token is not the reserved word NULL, this returns null without advancing, so the
  // caller can try other rules from the same token.
  NodePtr ParseNullConst() override {
    if (!IsReservedWord(Tok(), rwNULL)) return nullptr;
    Advance();
    return Null();
  }

  // These names reach the LASTAUTOINC opener, which expects "Session1/Base1/People".
  std::string FSession = "Session1", FDatabase = "Base1";
  bool FInMemoryQuery = false;
  // The value the column x stands for.
  TZIXVariant X;

 private:
  // Only plain tktString tokens match, so a quoted '+' is never taken for an operator.
  bool IsText(std::u16string_view text) const { return Tok().TokenType == tktString && Tok().Text == text; }
  void Advance() { FReader.ReadNext(FLexer); }

  // * and / bind tighter than + and -, and group to the left: "8 / 2 / 2" becomes DIV(DIV(8, 2),
  // 2).
  NodePtr ParseTerm() {
    NodePtr left = ParseFactor();
    while (left && (IsText(u"*") || IsText(u"/"))) {
      TZIXDataOperator op = IsText(u"*") ? doMUL : doDIV;
      Advance();
      NodePtr right = ParseFactor();
      if (!right) return nullptr;
      left = std::make_unique<TZIXExprNodeArithmetic>(op, std::move(left), std::move(right), true, false);
    }
    return left;
  }

  // Only one leading minus is read before a primary. "-5" becomes a one-operand SUB of 5.
  NodePtr ParseFactor() {
    if (!IsText(u"-")) return ParsePrimary();
    Advance();
    NodePtr operand = ParsePrimary();
    return operand ? std::make_unique<TZIXExprNodeArithmetic>(doSUB, std::move(operand), true, false) : nullptr;
  }

  // Literals and parenthesised expressions come first. Then each function rule is tried in turn
  // from the same token, and the first that returns a node wins.
  NodePtr ParsePrimary() {
    if (NodePtr literal = ParseLiteral()) return literal;
    if (Tok().TokenType == tktLeftParenthesis) {
      Advance();
      NodePtr inner = ParseValueExpression();
      if (!inner || Tok().TokenType != tktRightParenthesis) return nullptr;
      Advance();
      return inner;
    }
    // The token number before any rule runs, so each failed rule's reads can be undone.
    int32_t start = FLexer.GetCurrentTokenNo();
    using Rule = NodePtr (TZIXFunctionParser::*)();
    for (Rule rule : {&TZIXFunctionParser::ParseSetFunctionSpecification, &TZIXFunctionParser::ParseCaseExpression,
                      &TZIXFunctionParser::ParseCastSpecification, &TZIXFunctionParser::ParseNumericValueFunction,
                      &TZIXFunctionParser::ParseStringValueFunction, &TZIXFunctionParser::ParseSysdateFunction,
                      &TZIXFunctionParser::ParseCurrentTimeFunction, &TZIXFunctionParser::ParseCurrentDateFunction,
                      &TZIXFunctionParser::ParseToDateFunction, &TZIXFunctionParser::ParseBlobExpression}) {
      // Rewinding before each rule means a rule that reads tokens and then returns null does not
      // shift the start of the next rule.
      FReader.ReadAt(FLexer, start);
      if (NodePtr node = (FFunctions.*rule)()) return node;
    }
    // On total failure the reader is put back, so the caller sees the token that began this
    // primary.
    FReader.ReadAt(FLexer, start);
    return nullptr;
  }

  // Integers, floats read with the default format settings, quoted strings converted to ANSI, and
  // the word x as a copy of X. x is the only plain string word taken here, and any other plain
  // word gives null. TRUE, FALSE and NULL are only looked for among the other token kinds, as
  // reserved words.
  NodePtr ParseLiteral() {
    TZIXVariant value;
    switch (Tok().TokenType) {
      case tktInt: value.SetAsInteger(StrToInt(Tok().Text)); break;
      case tktFloat: value.SetAsDouble(double(StrToFloat(Tok().Text, DefaultFormatSettings()))); break;
      case tktQuotedString: value.SetAsAnsiString(WideToAnsi(Tok().Text)); break;
      case tktString:
        if (Tok().Text != u"x") return nullptr;
        // X is copied at parse time, so X must be set before parsing for the node to carry it.
        value.Assign(X, true);
        break;
      default:
        if (IsReservedWord(Tok(), rwTRUE) || IsReservedWord(Tok(), rwFALSE))
          value.SetAsBoolean(IsReservedWord(Tok(), rwTRUE));
        else
          return ParseNullConst();
    }
    // Every branch that builds a value consumes its token here. The NULL path advances inside
    // ParseNullConst.
    Advance();
    return Const(value);
  }

  TZIXLexer FLexer;
  TZIXTokenReader FReader;
  const TToken& Tok() const { return FReader.Token(); }
  TZIXFunctionParser FFunctions;
};

// Error 0 means success is expected. In that case an empty Value means NULL is expected, and
// otherwise Value is the text form of a result of type Type.
struct TextCase {
  std::u16string Text;
  std::optional<std::string> Value;  // none for NULL
  TZIXBaseFieldType Type = bftUnknown;
  int32_t Error = 0;
};

TextCase Gives(std::u16string text, std::string value, TZIXBaseFieldType type) {
  return {std::move(text), std::move(value), type, 0};
}
TextCase GivesNull(std::u16string text) { return {std::move(text), std::nullopt, bftUnknown, 0}; }
TextCase Fails(std::u16string text, int32_t code) { return {std::move(text), std::nullopt, bftUnknown, code}; }

// Error cases parse and evaluate inside NativeErrorOf, so a code raised by either step is
// compared, and X stays unset there.
void ExpectText(const TextCase& c, const TZIXVariant& x = TZIXVariant()) {
  std::string label = WideToUtf8(c.Text);
  if (c.Error != 0) {
    EXPECT_EQ(NativeErrorOf([&] { TTestGrammar(c.Text).ParseAll()->GetDataValue(); }), c.Error) << label;
    return;
  }
  TTestGrammar grammar(c.Text);
  // X has to be assigned before ParseAll, because ParseLiteral copies it into the tree.
  grammar.X.Assign(x, true);
  NodePtr node = grammar.ParseAll();
  ASSERT_NE(node, nullptr) << label;
  TZIXVariant& value = node->GetDataValue();
  if (!c.Value) {
    EXPECT_TRUE(value.IsNull()) << label;
    return;
  }
  ASSERT_FALSE(value.IsNull()) << label;
  EXPECT_EQ(value.DataType(), c.Type) << label;
  // Blobs are compared as raw bytes, leaving out the last byte that DataSize counts. Other types
  // are compared as their wide string converted to UTF-8.
  std::string text = value.DataType() == bftBlob
                         ? std::string(static_cast<const char*>(value.pData()), size_t(value.DataSize() - 1))
                         : WideToUtf8(value.AsWideString());
  EXPECT_EQ(text, *c.Value) << label;
}

// Every function word, with NULL arguments, boundaries and the rounding
// rules.
TEST(FunctionSyntaxTest, FunctionTextsGiveTheirValues) {
  // NULL handling differs by function. ABS, LOWER, CAST, TODATE, TOSTRING and EXTRACT return NULL,
  // while COS and ROUND raise 30016. Concatenation skips NULL, and LENGTH and POS of NULL give 0.
  // Without a mode, ROUND(2.5) gives 2 and ROUND(3.5) gives 4, the same as HALFEVEN in these
  // cases. SUBSTRING FROM 0 reads as FROM 1, and FROM past the end or a negative FOR gives an
  // empty string. COALESCE accepts a missing comma, and CASE NULL matches WHEN NULL.
  const TextCase cases[] = {
      Gives(u"ABS(-5)", "5", bftSignedInt32),
      GivesNull(u"ABS(NULL)"),
      Gives(u"ACOS(1)", "0", bftDouble),
      Fails(u"ACOS(2)", 30135),
      Gives(u"ASIN(0)", "0", bftDouble),
      Gives(u"ATAN(0)", "0", bftDouble),
      Gives(u"CEIL(2.1)", "3", bftSignedInt32),
      Fails(u"CEIL(1e10)", 30139),
      Gives(u"COS(0)", "1", bftDouble),
      Fails(u"COS(NULL)", 30016),
      Gives(u"EXP(0)", "1", bftDouble),
      Fails(u"EXP(1000)", 30139),
      Gives(u"FLOOR(-2.1)", "-3", bftSignedInt32),
      Gives(u"LOG(1)", "0", bftDouble),
      Fails(u"LOG(0)", 30135),
      Gives(u"POWER(2, 10)", "1024", bftDouble),
      Fails(u"POWER(-8, 0.5)", 30135),
      Gives(u"RAND(1)", "0", bftSignedInt32),
      Gives(u"SIGN(-3)", "-1", bftSignedInt32),
      Gives(u"SIN(0)", "0", bftDouble),
      Gives(u"SQR(3)", "9", bftSignedInt32),
      Gives(u"SQRT(16)", "4", bftDouble),
      Fails(u"SQRT(-1)", 30135),
      Gives(u"7 / 2", "3", bftSignedInt32),
      Gives(u"7.0 / 2", "3.5", bftDouble),
      Fails(u"1 / 0", 30128),
      Gives(u"ROUND(2.5)", "2", bftSignedInt32),
      Gives(u"ROUND(3.5)", "4", bftSignedInt32),
      Gives(u"ROUND(2.345, 2)", "2.34", bftDouble),
      Gives(u"ROUND(2.345, 2, HALFEVEN)", "2.34", bftDouble),
      Gives(u"ROUND(2.345, 2, HALFUP)", "2.35", bftDouble),
      Gives(u"ROUND(-2.345, 2, HALFDOWN)", "-2.34", bftDouble),
      Gives(u"ROUND(-2.345, 2, HALFPOS)", "-2.34", bftDouble),
      Gives(u"ROUND(-2.345, 2, HALFNEG)", "-2.35", bftDouble),
      Gives(u"ROUND(2.3, 2, RNDNEG)", "2.3", bftDouble),
      Gives(u"ROUND(2.1, 0, RNDPOS)", "3", bftDouble),
      Gives(u"ROUND(-2.31, 1, RNDDOWN)", "-2.3", bftDouble),
      Gives(u"ROUND(-2.31, 1, RNDUP)", "-2.4", bftDouble),
      Gives(u"ROUND(1234, -2)", "1200", bftDouble),
      Gives(u"ROUND(1e300, 2)", "1E300", bftDouble),
      Fails(u"ROUND(NULL, 2)", 30016),
      Gives(u"'ab' || NULL || 'c'", "abc", bftVarchar),
      Gives(u"UPPER('abc')", "ABC", bftVarchar),
      Gives(u"UPPER(5)", "5", bftVarchar),
      GivesNull(u"LOWER(NULL)"),
      Gives(u"TRIM('  a  ')", "a", bftVarchar),
      Gives(u"LTRIM('  a  ')", "a  ", bftVarchar),
      Gives(u"RTRIM('  a  ')", "  a", bftVarchar),
      Gives(u"LENGTH(NULL)", "0", bftSignedInt32),
      Gives(u"LENGTH(123)", "3", bftSignedInt32),
      Gives(u"POS('b', 'abc')", "2", bftSignedInt32),
      Gives(u"POSITION('x' IN 'abc')", "0", bftSignedInt32),
      Gives(u"POS(NULL, 'abc')", "0", bftSignedInt32),
      Gives(u"SUBSTRING('abcdef' FROM 0 FOR 2)", "ab", bftVarchar),
      Gives(u"SUBSTRING('abcdef', 5)", "ef", bftVarchar),
      Gives(u"SUBSTRING('abcdef' FROM 7)", "", bftVarchar),
      Gives(u"SUBSTRING('abcdef' FROM 2 FOR -1)", "", bftVarchar),
      Gives(u"CAST('abcdef' AS VARCHAR(3))", "abc", bftVarchar),
      Gives(u"CAST('12' AS INTEGER)", "12", bftSignedInt32),
      Gives(u"CAST('12', INTEGER)", "12", bftSignedInt32),
      Gives(u"CAST('12' INTEGER)", "12", bftSignedInt32),
      GivesNull(u"CAST(NULL AS INTEGER)"),
      GivesNull(u"CAST(NULL INTEGER)"),
      Fails(u"CAST('x' AS INTEGER)", 30051),
      Gives(u"CASE 'a' WHEN 'A' THEN 1 ELSE 2 END", "1", bftSignedInt32),
      Gives(u"CASE NULL WHEN NULL THEN 1 END", "1", bftSignedInt32),
      GivesNull(u"CASE WHEN 1 > 2 THEN 1 END"),
      Gives(u"CASE WHEN 1 > 2 THEN 'a' ELSE 'b' END", "b", bftVarchar),
      Gives(u"CASE WHEN NULL THEN 1 ELSE 2 END", "2", bftSignedInt32),
      Gives(u"COALESCE(NULL, NULL, 3, 4)", "3", bftSignedInt32),
      Gives(u"COALESCE(NULL 5)", "5", bftSignedInt32),
      GivesNull(u"COALESCE(NULL)"),
      Gives(u"TODATE('12:30', 'HH24:NN')", "12:30:00", bftTime),
      Gives(u"TODATE('2010-05-01', 'YYYY-MM-DD')", "2010/05/01", bftDate),
      Gives(u"TODATE('12:15 AM', 'HH:NN AMPM')", "00:15:00", bftTime),
      GivesNull(u"TODATE(NULL, 'YYYY')"),
      Gives(u"TOSTRING(TODATE('2010-11-05', 'YYYY-MM-DD'), 'RM/Q/DY')", "XI/4/309", bftVarchar),
      Gives(u"TOSTRING(TODATE('12:00', 'HH24:NN') FROM 'HH12 AMPM')", "12 PM", bftVarchar),
      GivesNull(u"TOSTRING(NULL, 'YYYY')"),
      Gives(u"EXTRACT(MONTH FROM TODATE('2010-05-01', 'YYYY-MM-DD'))", "5", bftUnsignedInt16),
      Gives(u"EXTRACT(MINUTE FROM (TODATE('13:45', 'HH24:NN')))", "45", bftUnsignedInt16),
      GivesNull(u"EXTRACT(YEAR FROM NULL)"),
      Gives(u"ROWNUM", "1", bftSignedInt32),
      Gives(u"MIMETOBIN('SGVsbG8=')", "Hello", bftBlob),
  };
  // Each case is parsed afresh with its own grammar, and X is left unset.
  for (const TextCase& c : cases) ExpectText(c);
}

// The FROM operand is read as a primary, so x + 1 needs parentheses (unparenthesised, it raises
// 20282 below). Adding 1 to the datetime moves it by one day, so the DAY of 1 May plus 1 is 2.
TEST(FunctionSyntaxTest, ExtractReadsAPrimary) {
  TZIXVariant moment(bftDateTime);
  moment.SetAsTDateTime(EncodeDateTime(2010, 5, 1, 13, 45, 0, 0));
  ExpectText(Gives(u"EXTRACT(HOUR FROM x)", "13", bftUnsignedInt16), moment);
  ExpectText(Gives(u"EXTRACT(DAY FROM (x + 1))", "2", bftUnsignedInt16), moment);
}

// These words take no parentheses and build a date function node with no children. SYSDATE, NOW
// and CURRENT_TIMESTAMP share doSYSDATE.
TEST(FunctionSyntaxTest, CurrentDateAndTimeWords) {
  const std::pair<std::u16string, TZIXDataOperator> words[] = {{u"SYSDATE", doSYSDATE},
                                                               {u"NOW", doSYSDATE},
                                                               {u"CURRENT_TIMESTAMP", doSYSDATE},
                                                               {u"CURRENT_DATE", doCURRENT_DATE},
                                                               {u"CURRENT_TIME", doCURRENT_TIME}};
  for (const auto& [text, op] : words) {
    NodePtr node = TTestGrammar(text).ParseAll();
    ASSERT_NE(dynamic_cast<TZIXExprNodeDateFunction*>(node.get()), nullptr) << WideToUtf8(text);
    EXPECT_EQ(node->Operator, op) << WideToUtf8(text);
    EXPECT_EQ(node->ChildCount(), 0);
  }
}

// Parse errors: each text, the code it raises.
TEST(FunctionSyntaxTest, MalformedFunctionsRaiseTheirCodes) {
  // Each malformed form raises its code while parsing, through the error path of ExpectText. An
  // unknown type name and BLOB share 30077, and a star argument to COALESCE gives the same code as
  // an empty COALESCE.
  const TextCase cases[] = {
      Fails(u"COUNT()", 30102),           Fails(u"COUNT(* 1)", 30073),
      Fails(u"SUM 5", 30074),             Fails(u"AVG(1 2)", 30075),
      Fails(u"CAST(1 AS FOO)", 30077),    Fails(u"CAST(1 AS BLOB)", 30077),
      Fails(u"CAST(1 AS INTEGER 2)", 30076), Fails(u"CAST(1 AS VARCHAR(20) 5)", 30465),
      Fails(u"POS 'a'", 30078),           Fails(u"POS(, 'a')", 30079),
      Fails(u"POS('a' 'b')", 30080),      Fails(u"POS('a',)", 30081),
      Fails(u"POS('a', 'b' 'c')", 30082),      Fails(u"EXTRACT YEAR", 20277),
      Fails(u"EXTRACT(WEEK FROM 1)", 20278), Fails(u"EXTRACT(DATE FROM 1)", 20279),
      Fails(u"EXTRACT(YEAR 1)", 20280),   Fails(u"EXTRACT(YEAR FROM)", 20281),
      Fails(u"EXTRACT(YEAR FROM 1 + 1)", 20282),
      Fails(u"LENGTH 'a'", 30083),        Fails(u"LENGTH('a' 'b')", 30084),
      Fails(u"LENGTH()", 30085),          Fails(u"LASTAUTOINC t", 30086),
      Fails(u"LASTAUTOINC(t id)", 30334), Fails(u"LASTAUTOINC(t, id x)", 30089),
      Fails(u"ABS 1", 20261),             Fails(u"ABS()", 20262),
      Fails(u"SQRT(4 5)", 20263),            Fails(u"POWER 2", 20264),
      Fails(u"POWER(, 2)", 20265),        Fails(u"POWER(2 3)", 20267),
      Fails(u"POWER(2,)", 20268),         Fails(u"POWER(2, 3 4)", 20266),
      Fails(u"ROUND 2", 30502),           Fails(u"ROUND()", 30503),
      Fails(u"ROUND(2,)", 30504),         Fails(u"ROUND(2, 2, 5)", 30505),
      Fails(u"ROUND(2, 2 HALFUP)", 30506),        Fails(u"UPPER 'a'", 30090),
      Fails(u"UPPER('a' 'b')", 30091),         Fails(u"UPPER()", 30092),
      Fails(u"TOSTRING 1", 30093),        Fails(u"TOSTRING(, 'YYYY')", 30094),
      Fails(u"TOSTRING(1 'YYYY')", 30095), Fails(u"TOSTRING(1, f)", 30096),
      Fails(u"TOSTRING(1, 'YYYY' 'x')", 30097), Fails(u"SUBSTRING 'a'", 30098),
      Fails(u"SUBSTRING(, 1)", 30099),    Fails(u"SUBSTRING('a' 1)", 30100),
      Fails(u"SUBSTRING('a',)", 30101),   Fails(u"SUBSTRING('abc', 2 3)", 30103),
      Fails(u"SUBSTRING('abc', 2, 3 4)", 30104), Fails(u"TODATE '1'", 30105),
      Fails(u"TODATE('1', 'YYYY' 'x')", 30106), Fails(u"TODATE(, 'YYYY')", 30107),
      Fails(u"TODATE('1' 'YYYY')", 30108), Fails(u"TODATE('1', YYYY)", 30109),
      Fails(u"COALESCE 1", 20275),        Fails(u"COALESCE()", 20276),
      Fails(u"COALESCE(1, 2, *)", 20276),     Fails(u"CASE WHEN", 30474),
      Fails(u"CASE END", 30467),          Fails(u"CASE 1 THEN 2 END", 30468),
      Fails(u"CASE 1 WHEN THEN 2 END", 30469), Fails(u"CASE 1 WHEN 1 'a' END", 30470),
      Fails(u"CASE 1 WHEN 1 THEN END", 30469), Fails(u"CASE 1 WHEN 1 THEN 2 ELSE END", 30471),
      Fails(u"CASE 1 WHEN 1 THEN 2", 30472), Fails(u"CASE WHEN 1 > 2 2 END", 30475),
      Fails(u"CASE WHEN 1 > 2 THEN END", 30476), Fails(u"CASE WHEN 1 > 2 THEN 1 ELSE END", 30477),
      Fails(u"CASE WHEN 1 > 2 THEN 1", 30478), Fails(u"MIMETOBIN 'a'", 30479),
      Fails(u"MIMETOBIN(x)", 30480),      Fails(u"MIMETOBIN('QQ==' 'x')", 30481),
  };
  for (const TextCase& c : cases) ExpectText(c);
}

// Messages name the expected words, the token found and its position. WEEK begins at column 9
// because "EXTRACT(" takes the first 8 columns.
TEST(FunctionSyntaxTest, ErrorMessagesNameTheTokenFound) {
  try {
    TTestGrammar(u"EXTRACT(WEEK FROM d)").ParseAll();
    FAIL() << "no error";
  } catch (const EZIXException& error) {
    EXPECT_EQ(error.NativeError, 20278);
    EXPECT_NE(error.Message().find("'YEAR or MONTH or DAY or HOUR or MINUTE or SECOND' expected, but 'WEEK' found "
                                   "at line 1, column 9"),
              std::string::npos)
        << error.Message();
  }
  try {
    TTestGrammar(u"UPPER() + 1").ParseAll();
    FAIL() << "no error";
  } catch (const EZIXException& error) {
    EXPECT_NE(error.Message().find("function 'UPPER', but '+' found"), std::string::npos) << error.Message();
  }
  try {
    TTestGrammar(u"CAST(1 AS FOO)").ParseAll();
    FAIL() << "no error";
  } catch (const EZIXException& error) {
    EXPECT_NE(error.Message().find("specified type: 'FOO'"), std::string::npos) << error.Message();
  }
}

TEST(FunctionSyntaxTest, AggregatesBuildTheirNodes) {
  // COUNT(*) becomes doCOUNTALL with no operand. DISTINCT sets the flag whether it comes inside
  // the parentheses or before them, as in "SUM DISTINCT (x)".
  NodePtr countAll = TTestGrammar(u"COUNT(*)").ParseAll();
  EXPECT_EQ(countAll->Operator, doCOUNTALL);
  EXPECT_EQ(countAll->ChildCount(), 0);
  NodePtr count = TTestGrammar(u"COUNT(DISTINCT x)").ParseAll();
  EXPECT_TRUE(static_cast<TZIXExprNodeAggregated&>(*TTestGrammar(u"SUM DISTINCT (x)").ParseAll()).distinct);
  auto* aggregate = dynamic_cast<TZIXExprNodeAggregated*>(count.get());
  ASSERT_NE(aggregate, nullptr);
  EXPECT_EQ(aggregate->Operator, doCOUNT);
  EXPECT_TRUE(aggregate->distinct);
  EXPECT_EQ(aggregate->ChildCount(), 1);
  // Without DISTINCT, each aggregate word keeps its own operator with the flag clear. The
  // static_cast relies on each of these texts building an aggregated node.
  const std::pair<std::u16string, TZIXDataOperator> words[] = {
      {u"SUM(1)", doSUM}, {u"AVG(1)", doAVG}, {u"MIN(1)", doMIN}, {u"MAX(1)", doMAX}, {u"COUNT(1)", doCOUNT}};
  for (const auto& [text, op] : words) {
    NodePtr node = TTestGrammar(text).ParseAll();
    EXPECT_EQ(node->Operator, op);
    EXPECT_FALSE(static_cast<TZIXExprNodeAggregated&>(*node).distinct);
  }
}

TEST(FunctionSyntaxTest, CastCaseAndSubstringShapes) {
  // CAST keeps the size 20 in LCastSizeNode and reports two children, and the type name VARCHAR
  // maps to aftString.
  NodePtr cast = TTestGrammar(u"CAST(x AS VARCHAR(20))").ParseAll();
  auto& castNode = dynamic_cast<TZIXExprNodeCast&>(*cast);
  EXPECT_EQ(castNode.FCastType, aftString);
  ASSERT_NE(castNode.LCastSizeNode, nullptr);
  EXPECT_EQ(castNode.LCastSizeNode->GetDataValue().AsInteger(), 20);
  EXPECT_EQ(castNode.ChildCount(), 2);
  NodePtr nullCast = TTestGrammar(u"CAST(NULL AS INTEGER)").ParseAll();
  // A NULL operand stays a constant child of the cast instead of folding the cast away.
  EXPECT_NE(dynamic_cast<TZIXExprNodeConst*>(&nullCast->Child(0)), nullptr);

  // A simple CASE has an input expression and no ELSE here. A searched CASE has no input, and with
  // one WHEN and an ELSE it has three children.
  NodePtr simple = TTestGrammar(u"CASE x WHEN 1 THEN 'a' END").ParseAll();
  auto& simpleCase = dynamic_cast<TZIXExprNodeCase&>(*simple);
  EXPECT_NE(simpleCase.FInputExpression, nullptr);
  EXPECT_EQ(simpleCase.FWhenExpressions.size(), 1u);
  EXPECT_EQ(simpleCase.FElseResultExpression, nullptr);
  NodePtr searched = TTestGrammar(u"CASE WHEN 1 > 2 THEN 'a' ELSE 'b' END").ParseAll();
  auto& searchedCase = dynamic_cast<TZIXExprNodeCase&>(*searched);
  EXPECT_EQ(searchedCase.FInputExpression, nullptr);
  EXPECT_NE(searchedCase.FElseResultExpression, nullptr);
  EXPECT_EQ(searchedCase.ChildCount(), 3);

  // The FROM/FOR form and the comma form both give three children.
  NodePtr a = TTestGrammar(u"SUBSTRING(x FROM 2 FOR 3)").ParseAll();
  NodePtr b = TTestGrammar(u"SUBSTRING(x, 2, 3)").ParseAll();
  EXPECT_EQ(a->Operator, doSUBSTRING);
  EXPECT_EQ(a->ChildCount(), 3);
  EXPECT_EQ(b->ChildCount(), 3);
  NodePtr pos = TTestGrammar(u"POSITION('b' IN 'abc')").ParseAll();
  EXPECT_EQ(pos->Operator, doPOS);
  EXPECT_EQ(pos->ChildCount(), 2);

  // The rounding mode is stored as a third child whose integer value is the reserved word code.
  NodePtr round = TTestGrammar(u"ROUND(x, 2, HALFEVEN)").ParseAll();
  ASSERT_EQ(round->ChildCount(), 3);
  EXPECT_EQ(round->Child(2).GetDataValue().AsInteger(), int32_t(rwHALFEVEN));
}

// A table that answers LASTAUTOINC for the column ID.
class TFakeAutoIncTable : public TZIXAutoIncTable {
 public:
  // Only the column ID, in any case, is an auto-increment column. Any other name gives aftUnknown,
  // which makes LASTAUTOINC raise 30337.
  TZIXAdvancedFieldType FieldType(const std::string& columnName) override {
    return AnsiUpper(columnName) == "ID" ? aftAutoIncLargeint : aftUnknown;
  }
  // A value past the 32-bit range, so the test shows the result is read as a 64-bit integer.
  int64_t LastAutoincValue(const std::string&) override { return 7000000000; }
};

TEST(FunctionSyntaxTest, LastAutoIncNamesItsTable) {
  std::string opened;
  bool inMemory = false;
  // The opener is replaced by one that records its arguments, and the previous opener is restored
  // at the end so that later tests get the original.
  TZIXAutoIncTableOpener previous = SetAutoIncTableOpener(
      [&](const std::string& session, const std::string& database, const std::string& table, bool memory) {
        opened = session + "/" + database + "/" + table;
        inMemory = memory;
        return std::make_unique<TFakeAutoIncTable>();
      });
  // MEMORY after the table name asks for the in-memory table. The session and database names come
  // from the grammar.
  NodePtr node = TTestGrammar(u"LASTAUTOINC(People MEMORY, Id)").ParseAll();
  auto& system = dynamic_cast<TZIXExprNodeSystem&>(*node);
  EXPECT_EQ(opened, "Session1/Base1/People");
  EXPECT_TRUE(inMemory);
  EXPECT_TRUE(system.FInMemory);
  EXPECT_EQ(system.FColumnName, "Id");
  EXPECT_EQ(node->GetDataValue().AsInt64(), 7000000000);
  EXPECT_EQ(node->GetDataType(), aftAutoIncLargeint);
  // Without MEMORY, the grammar's FInMemoryQuery flag is what gets passed to the opener.
  TTestGrammar inMemoryQuery(u"LASTAUTOINC(People, Id)");
  inMemoryQuery.FInMemoryQuery = true;
  inMemoryQuery.ParseAll();
  EXPECT_TRUE(inMemory);
  // Name is not an auto-increment column of the table, so parsing raises 30337.
  EXPECT_EQ(NativeErrorOf([] { TTestGrammar(u"LASTAUTOINC(People, Name)").ParseAll(); }), 30337);
  SetAutoIncTableOpener(previous);
}

// Type names match regardless of case, and an unknown name gives aftUnknown rather than an error.
TEST(FunctionSyntaxTest, FieldTypeNames) {
  EXPECT_EQ(GetFieldType("integer"), aftInteger);
  EXPECT_EQ(GetFieldType("VARCHAR"), aftString);
  EXPECT_EQ(GetFieldType("FOO"), aftUnknown);
}

}  // namespace
