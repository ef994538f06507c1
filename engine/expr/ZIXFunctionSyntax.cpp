/*
 * Parses the built-in function calls of an SQL expression grammar into expression tree nodes. It
 * covers aggregates, CAST, numeric and math functions, string and date functions, CASE and
 * COALESCE, and MIMETOBIN. Each Parse method tests the current token for its leading reserved word
 * and returns nullptr without raising when it does not match, so dispatchers can try rules in
 * turn. Once the word matches, a malformed call throws EZIXException with a numbered code and the
 * offending token's line and column. Tokens are read through FGrammar's reader and lexer, and
 * operands are parsed by calling back into FGrammar. Dispatchers save the token number first and
 * restore it before each attempt, because a failed attempt may already have consumed tokens.
 */
#include "engine/expr/ZIXFunctionSyntax.h"

#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "engine/expr/ZIXExprNodeAggregated.h"
#include "engine/expr/ZIXExprNodeArithmetic.h"
#include "engine/expr/ZIXExprNodeFunctions.h"
#include "engine/expr/ZIXExprNodeLeaves.h"
#include "platform/os/Text.h"

namespace {

// Filled in order with the expected text, the found token's text, and that token's line and
// column.
const char* const TokenExpectedPattern = "Token '%s' expected, but '%s' found at line %d, column %d";

// Builds the node with the shared case-insensitive and partial-key flags, then appends the
// children in argument order through a comma fold. For example,
// MakeNode<TZIXExprNodeStringFunction>(doPOS, searched, text) makes searched child 0 and text
// child 1.
template <typename Node, typename... Children>
std::unique_ptr<TZIXExprNode> MakeNode(TZIXDataOperator op, Children... children) {
  auto node = std::make_unique<Node>(op, FunctionCaseInsensitive, FunctionPartialKey);
  (node->AddChild(std::move(children)), ...);
  return node;
}

// Wraps a variant in a constant leaf node that carries the same flags as MakeNode.
std::unique_ptr<TZIXExprNode> Constant(const TZIXVariant& value) {
  auto node = std::make_unique<TZIXExprNodeConst>(FunctionCaseInsensitive, FunctionPartialKey);
  node->Value.Assign(value, true);
  return node;
}

// Ties a reserved word to the operator it builds and to the name shown in error messages.
struct WordOperator {
  TReservedWord Word;
  TZIXDataOperator Operator;
  const char* Name;
};

// Scanned by ParseGeneralSetFunction; COUNT(*) is handled separately before this table is
// consulted.
const WordOperator SetFunctions[] = {
    {rwCOUNT, doCOUNT, "COUNT"}, {rwAVG, doAVG, "AVG"}, {rwMAX, doMAX, "MAX"},
    {rwMIN, doMIN, "MIN"},       {rwSUM, doSUM, "SUM"},
};

// Tried in this order by ParseMathExpression, each with exactly one numeric argument in
// parentheses; RAND also takes one.
const WordOperator SingleArgMathFunctions[] = {
    {rwABS, doABS, "ABS"},   {rwACOS, doACOS, "ACOS"},   {rwASIN, doASIN, "ASIN"}, {rwATAN, doATAN, "ATAN"},
    {rwCEIL, doCEIL, "CEIL"}, {rwCOS, doCOS, "COS"},     {rwEXP, doEXP, "EXP"},    {rwFLOOR, doFLOOR, "FLOOR"},
    {rwLOG, doLOG, "LOG"},   {rwRAND, doRAND, "RAND"},   {rwSIGN, doSIGN, "SIGN"}, {rwSIN, doSIN, "SIN"},
    {rwSQR, doSQR, "SQR"},   {rwSQRT, doSQRT, "SQRT"},
};

// Scanned by ParseStringValueFunction; every entry takes one character argument.
const WordOperator CaseFunctions[] = {
    {rwUPPER, doUPPER, "UPPER"}, {rwLOWER, doLOWER, "LOWER"}, {rwTRIM, doTRIM, "TRIM"},
    {rwLTRIM, doLTRIM, "LTRIM"}, {rwRTRIM, doRTRIM, "RTRIM"},
};

// Maps an EXTRACT field word to the date-time part the node pulls out.
struct ExtractWord {
  TReservedWord Word;
  TZIXDateTimeExtractField Field;
};

const ExtractWord ExtractFields[] = {
    {rwYEAR, dtefYear}, {rwMONTH, dtefMonth},   {rwDAY, dtefDay},
    {rwHOUR, dtefHour}, {rwMINUTE, dtefMinute}, {rwSECOND, dtefSecond},
};

}  // namespace

// Upper-cases the name and returns the first SQLFieldTypes row whose SqlName equals it. Names with
// no match give aftUnknown, which ParseCastSpecification reports by their written text.
TZIXAdvancedFieldType GetFieldType(const std::string& typeName) {
  std::string upper = AnsiUpper(typeName);
  for (const TSQLFieldType& row : SQLFieldTypes)
    if (upper == row.SqlName) return row.AdvancedFieldType;
  return aftUnknown;
}

// ---------------------------------------------------------------------------
// Token steps

void TZIXFunctionParser::Advance() { FGrammar.Reader().ReadNext(FGrammar.Lexer()); }

// Reads the current token again without moving forward.
void TZIXFunctionParser::ReReadToken() { FGrammar.Reader().ReadCurrent(FGrammar.Lexer()); }

// Paired with RestorePosition, which re-reads the saved token number so that tokens consumed by a
// failed attempt are given back.
int32_t TZIXFunctionParser::SavePosition() { return FGrammar.Lexer().GetCurrentTokenNo(); }

void TZIXFunctionParser::RestorePosition(int32_t position) { FGrammar.Reader().ReadAt(FGrammar.Lexer(), position); }

// Always throws, so the code after a failed check never runs.
void TZIXFunctionParser::RaiseExpected(int32_t code, const std::string& expected) {
  throw EZIXException(code, TokenExpectedPattern, {expected, Token().Text, Token().LineNum, Token().ColumnNum});
}

void TZIXFunctionParser::RaiseArgumentExpected(int32_t code, const std::string& functionName) {
  throw EZIXException(code, "Argument expected for function '%s' at line %d, column %d",
                      {functionName, Token().LineNum, Token().ColumnNum});
}

void TZIXFunctionParser::RaiseWithToken(int32_t code, const std::string& pattern) {
  throw EZIXException(code, pattern, {Token().Text, Token().LineNum, Token().ColumnNum});
}

// Only tests the token; callers call Advance themselves once the check passes.
void TZIXFunctionParser::Require(TTokenType type, int32_t code, const char* expected) {
  if (!Is(type)) RaiseExpected(code, expected);
}

// ---------------------------------------------------------------------------
// Aggregates

std::unique_ptr<TZIXExprNode> TZIXFunctionParser::ParseSetFunctionSpecification() {
  // Lookahead for COUNT(*). With COUNT(x), the token after '(' is x rather than '*', so the
  // position returns to COUNT and the general rule parses COUNT(x) with an argument.
  int32_t start = SavePosition();
  if (IsWord(rwCOUNT)) {
    Advance();
    if (Is(tktLeftParenthesis)) {
      Advance();
      if (IsText(u"*")) {
        Advance();
        Require(tktRightParenthesis, 30073, ")");
        Advance();
        // COUNT(*) carries no argument and no DISTINCT.
        return std::make_unique<TZIXExprNodeAggregated>(doCOUNTALL);
      }
    }
  }
  RestorePosition(start);
  return ParseGeneralSetFunction();
}

std::unique_ptr<TZIXExprNode> TZIXFunctionParser::ParseGeneralSetFunction() {
  // The words are distinct, so at most one entry matches; the loop keeps the last match.
  const WordOperator* function = nullptr;
  for (const WordOperator& candidate : SetFunctions)
    if (IsWord(candidate.Word)) function = &candidate;
  // No token has been consumed here, so the caller's position is unchanged.
  if (!function) return nullptr;
  Advance();
  // DISTINCT stands inside the parentheses, as SQL writes it, or before
  // them.
  bool distinct = IsWord(rwDISTINCT);
  if (distinct) Advance();
  Require(tktLeftParenthesis, 30074, "(");
  Advance();
  if (IsWord(rwDISTINCT)) {
    distinct = true;
    Advance();
  }
  NodePtr argument = FGrammar.ParseValueExpression();
  // The error names the matched function, for example 'SUM'.
  if (!argument) RaiseArgumentExpected(30102, function->Name);
  Require(tktRightParenthesis, 30075, ")");
  Advance();
  // distinct holds if DISTINCT appeared before the parenthesis, inside it, or in both places.
  return std::make_unique<TZIXExprNodeAggregated>(function->Operator, distinct, std::move(argument));
}

// ---------------------------------------------------------------------------
// CAST

std::unique_ptr<TZIXExprNode> TZIXFunctionParser::ParseCastSpecification() {
  // After CAST is consumed, a missing '(' or operand returns nullptr without putting the tokens
  // back.
  if (!IsWord(rwCAST)) return nullptr;
  // Recorded before CAST is skipped, so the node points at the CAST word itself.
  const TZIXPlace castPlace{Token().LineNum, Token().ColumnNum};
  Advance();
  if (!Is(tktLeftParenthesis)) return nullptr;
  Advance();
  NodePtr operand = ParseCastOperand();
  if (!operand) return nullptr;
  // AS or a comma may separate the operand from the type, or be left out; any other token is then
  // read as the type name.
  if (Is(tktComma) || IsWord(rwAS)) Advance();
  TZIXAdvancedFieldType castType = GetFieldType(WideToAnsi(Token().Text));
  if (!IsConvertableFieldType(castType)) {
    // A name that is no type is named as written.
    EZIXException error(30077, "Cannot convert an expression to specified type: '%s'",
                        {castType == aftUnknown ? WideToAnsi(Token().Text) : AftToStr(castType)});
    error.Place = {Token().LineNum, Token().ColumnNum};
    throw error;
  }
  // Skips the type name that has just been accepted.
  Advance();
  NodePtr sizeNode;
  if (Is(tktLeftParenthesis)) {
    Advance();
    sizeNode = FGrammar.ParseNumericValueExpression();
    // The token after the size is taken as its closing parenthesis.
    Advance();
    Require(tktRightParenthesis, 30465, ")");
  } else {
    // With no size, the closing parenthesis must follow the type directly.
    Require(tktRightParenthesis, 30076, ")");
  }
  Advance();
  // sizeNode stays null when no size was written.
  auto cast = std::make_unique<TZIXExprNodeCast>(std::move(operand), castType, std::move(sizeNode));
  cast->Place = castPlace;
  return cast;
}

// NULL, or a value expression. The AS or comma after a NULL is left for
// the caller, like after any other operand.
std::unique_ptr<TZIXExprNode> TZIXFunctionParser::ParseCastOperand() {
  int32_t start = SavePosition();
  // NULL is tried first; on failure the position is restored, because ParseNullConst may have
  // consumed tokens.
  if (NodePtr null = FGrammar.ParseNullConst()) return null;
  RestorePosition(start);
  return FGrammar.ParseValueExpression();
}

// ---------------------------------------------------------------------------
// Numeric functions

std::unique_ptr<TZIXExprNode> TZIXFunctionParser::ParseNumericValueFunction() {
  // Six rules are tried in order, each from the same start, and the first non-null result wins. An
  // error raised inside a rule after its word matched propagates and ends the search.
  int32_t start = SavePosition();
  for (auto rule : {&TZIXFunctionParser::ParsePositionExpression, &TZIXFunctionParser::ParseExtractExpression,
                    &TZIXFunctionParser::ParseLengthExpression, &TZIXFunctionParser::ParseLastAutoIncExpression,
                    &TZIXFunctionParser::ParseRowNumExpression, &TZIXFunctionParser::ParseMathExpression}) {
    RestorePosition(start);
    if (NodePtr node = (this->*rule)()) return node;
  }
  // On total failure every token is given back, so the caller sees the position it passed in.
  RestorePosition(start);
  return nullptr;
}

std::unique_ptr<TZIXExprNode> TZIXFunctionParser::ParsePositionExpression() {
  // POSITION and POS are synonyms; errors name the function POS.
  if (!IsWord(rwPOSITION) && !IsWord(rwPOS)) return nullptr;
  Advance();
  Require(tktLeftParenthesis, 30078, "(");
  Advance();
  NodePtr searched = FGrammar.ParseCharacterValueExpression();
  if (!searched) RaiseArgumentExpected(30079, "POS");
  // Accepts both POS('a', s) and POSITION('a' IN s).
  if (!Is(tktComma) && !IsWord(rwIN)) RaiseExpected(30080, ",' or 'IN");
  Advance();
  NodePtr text = FGrammar.ParseCharacterValueExpression();
  if (!text) RaiseArgumentExpected(30081, "POS");
  Require(tktRightParenthesis, 30082, ")");
  Advance();
  // Child 0 is the searched text and child 1 is the text searched in.
  return MakeNode<TZIXExprNodeStringFunction>(doPOS, std::move(searched), std::move(text));
}

std::unique_ptr<TZIXExprNode> TZIXFunctionParser::ParseExtractExpression() {
  if (!IsWord(rwEXTRACT)) return nullptr;
  Advance();
  Require(tktLeftParenthesis, 20277, "(");
  Advance();
  const char* fieldWords = "YEAR or MONTH or DAY or HOUR or MINUTE or SECOND";
  if (!IsWord(rwNone)) RaiseExpected(20278, fieldWords);
  const ExtractWord* field = nullptr;
  for (const ExtractWord& candidate : ExtractFields)
    if (IsWord(candidate.Word)) field = &candidate;
  if (!field) RaiseExpected(20279, fieldWords);
  Advance();
  if (!IsWord(rwFROM)) RaiseExpected(20280, "FROM");
  Advance();
  // Only a primary is parsed here. In EXTRACT(YEAR FROM a + b), parsing stops at '+', so the next
  // check raises 20282.
  NodePtr source = FGrammar.ParseValueExpressionPrimary();
  if (!source) RaiseArgumentExpected(20281, "EXTRACT (... FROM ...)");
  Require(tktRightParenthesis, 20282, ")");
  Advance();
  return std::make_unique<TZIXExprNodeDateFunction>(doEXTRACT, field->Field, std::move(source));
}

std::unique_ptr<TZIXExprNode> TZIXFunctionParser::ParseLengthExpression() {
  if (!IsWord(rwLENGTH)) return nullptr;
  Advance();
  Require(tktLeftParenthesis, 30083, "(");
  Advance();
  NodePtr text = FGrammar.ParseCharacterValueExpression();
  if (!text) RaiseArgumentExpected(30085, "LENGTH");
  Require(tktRightParenthesis, 30084, ")");
  Advance();
  return MakeNode<TZIXExprNodeStringFunction>(doLENGTH, std::move(text));
}

std::unique_ptr<TZIXExprNode> TZIXFunctionParser::ParseLastAutoIncExpression() {
  if (!IsWord(rwLAST_AUTOINC)) return nullptr;
  Advance();
  Require(tktLeftParenthesis, 30086, "(");
  Advance();
  // The table name comes from the token right after '('.
  std::string tableName = NameTextAt(Token().Text, Token());
  Advance();
  // An optional MEMORY word after the table name marks the table as in-memory.
  bool inMemory = IsWord(rwMEMORY);
  if (inMemory) Advance();
  Require(tktComma, 30334, ",");
  Advance();
  std::string columnName = NameTextAt(Token().Text, Token());
  Advance();
  Require(tktRightParenthesis, 30089, ")");
  Advance();
  // The node is also marked in-memory when the grammar itself is.
  return std::make_unique<TZIXExprNodeSystem>(doLASTAUTOINC, FGrammar.SessionName(), FGrammar.DatabaseName(),
                                              tableName, columnName, inMemory || FGrammar.InMemory());
}

std::unique_ptr<TZIXExprNode> TZIXFunctionParser::ParseRowNumExpression() {
  if (!IsWord(rwROWNUM)) return nullptr;
  Advance();
  // ROWNUM takes no parentheses and no names, so the name fields are empty strings.
  return std::make_unique<TZIXExprNodeSystem>(doROWNUM, "", "", "", "", false);
}

// ---------------------------------------------------------------------------
// Math functions

std::unique_ptr<TZIXExprNode> TZIXFunctionParser::ParseMathExpression() {
  // The fourteen single-argument functions are tried first, then POWER and ROUND, each from the
  // saved start.
  int32_t start = SavePosition();
  for (const WordOperator& function : SingleArgMathFunctions) {
    RestorePosition(start);
    if (NodePtr node = ParseSingleArgMathExpression(function.Word, function.Operator, function.Name)) return node;
  }
  for (auto rule : {&TZIXFunctionParser::ParsePOWERExpression, &TZIXFunctionParser::ParseROUNDExpression}) {
    RestorePosition(start);
    if (NodePtr node = (this->*rule)()) return node;
  }
  RestorePosition(start);
  return nullptr;
}

std::unique_ptr<TZIXExprNode> TZIXFunctionParser::ParseSingleArgMathExpression(TReservedWord reservedWord,
                                                                              TZIXDataOperator op,
                                                                              const char* functionName) {
  // Shared by every entry of SingleArgMathFunctions; functionName appears only in the error for a
  // missing argument.
  if (!IsWord(reservedWord)) return nullptr;
  Advance();
  Require(tktLeftParenthesis, 20261, "(");
  Advance();
  NodePtr argument = FGrammar.ParseNumericValueExpression();
  if (!argument) RaiseArgumentExpected(20262, functionName);
  Require(tktRightParenthesis, 20263, ")");
  Advance();
  return MakeNode<TZIXExprNodeArithmetic>(op, std::move(argument));
}

std::unique_ptr<TZIXExprNode> TZIXFunctionParser::ParsePOWERExpression() {
  if (!IsWord(rwPOWER)) return nullptr;
  Advance();
  Require(tktLeftParenthesis, 20264, "(");
  Advance();
  NodePtr base = FGrammar.ParseNumericValueExpression();
  if (!base) RaiseArgumentExpected(20265, "POWER");
  // Unlike COALESCE, POWER requires the comma between its two arguments.
  if (!Is(tktComma))
    throw EZIXException(20267, "comma (\",\") expected but not found at line %d, column %d",
                        {Token().LineNum, Token().ColumnNum});
  Advance();
  NodePtr exponent = FGrammar.ParseNumericValueExpression();
  if (!exponent) RaiseArgumentExpected(20268, "POWER");
  Require(tktRightParenthesis, 20266, ")");
  Advance();
  return MakeNode<TZIXExprNodeArithmetic>(doPOWER, std::move(base), std::move(exponent));
}

// ROUND takes one to three arguments: a value, an optional digits expression, and an optional mode
// word.
std::unique_ptr<TZIXExprNode> TZIXFunctionParser::ParseROUNDExpression() {
  if (!IsWord(rwROUND)) return nullptr;
  Advance();
  Require(tktLeftParenthesis, 30502, "(");
  Advance();
  NodePtr value = FGrammar.ParseNumericValueExpression();
  if (!value) RaiseArgumentExpected(30503, "ROUND");
  // The node is created before the optional parts so that digits become child 1 and the mode
  // becomes child 2.
  NodePtr node = MakeNode<TZIXExprNodeArithmetic>(doROUND, std::move(value));
  if (Is(tktComma)) {
    Advance();
    NodePtr digits = FGrammar.ParseNumericValueExpression();
    if (!digits) RaiseArgumentExpected(30504, "ROUND");
    node->AddChild(std::move(digits));
    if (Is(tktComma)) {
      Advance();
      if (!IsWord(rwNone)) RaiseArgumentExpected(30505, "ROUND");
      TZIXVariant mode(bftSignedInt32);
      // The mode is stored as the integer value of the token's reserved-word enum, wrapped in a
      // constant; its meaning is left to the node.
      mode.SetAsInteger(int32_t(Token().ReservedWord));
      node->AddChild(Constant(mode));
      Advance();
    }
  }
  Require(tktRightParenthesis, 30506, ")");
  Advance();
  return node;
}

// ---------------------------------------------------------------------------
// String functions

std::unique_ptr<TZIXExprNode> TZIXFunctionParser::ParseStringValueFunction() {
  // Each branch checks its word before delegating, so no position is saved here. The called
  // parsers skip the current token without testing it again.
  for (const WordOperator& function : CaseFunctions)
    if (IsWord(function.Word)) return ParseCaseFunction(function.Operator);
  if (IsWord(rwTOSTRING)) return ParseToStringFunction();
  if (IsWord(rwSUBSTRING)) return ParseSubstringFunction();
  return nullptr;
}

std::unique_ptr<TZIXExprNode> TZIXFunctionParser::ParseCaseFunction(TZIXDataOperator op) {
  Advance();
  Require(tktLeftParenthesis, 30090, "(");
  Advance();
  NodePtr argument = FGrammar.ParseCharacterValueExpression();
  Require(tktRightParenthesis, 30091, ")");
  Advance();
  // The missing argument is detected only after ')' has been consumed, so the message reports the
  // token that follows it.
  if (!argument)
    throw EZIXException(30092, "String argument expected for function '%s', but '%s' found at line %d, column %d",
                        {GetOperatorName(op), Token().Text, Token().LineNum, Token().ColumnNum});
  return MakeNode<TZIXExprNodeStringFunction>(op, std::move(argument));
}

std::unique_ptr<TZIXExprNode> TZIXFunctionParser::ParseToStringFunction() {
  Advance();
  Require(tktLeftParenthesis, 30093, "(");
  Advance();
  NodePtr argument = FGrammar.ParseValueExpression();
  if (!argument) RaiseArgumentExpected(30094, "unknown");
  // FROM is accepted in place of the comma.
  if (!Is(tktComma) && !IsWord(rwFROM)) RaiseExpected(30095, ",");
  Advance();
  // The format must be a literal quoted string; its token text is stored in the node.
  if (!Is(tktQuotedString))
    RaiseWithToken(30096, "Const DateFormat string expected, but '%s' found at line %d, column %d");
  NodePtr node = std::make_unique<TZIXExprNodeDateFunction>(doTOSTRING, std::move(argument), Token().Text);
  Advance();
  Require(tktRightParenthesis, 30097, ")");
  Advance();
  return node;
}

std::unique_ptr<TZIXExprNode> TZIXFunctionParser::ParseSubstringFunction() {
  Advance();
  Require(tktLeftParenthesis, 30098, "(");
  Advance();
  NodePtr text = FGrammar.ParseCharacterValueExpression();
  if (!text) RaiseArgumentExpected(30099, "unknown");
  // Accepts SUBSTRING(s, 2, 3) as well as SUBSTRING(s FROM 2 FOR 3).
  if (!Is(tktComma) && !IsWord(rwFROM)) RaiseExpected(30100, ",' or 'from");
  Advance();
  NodePtr start = FGrammar.ParseNumericValueExpression();
  if (!start) RaiseArgumentExpected(30101, "unknown");
  // Built with two children so that an optional length can be appended as child 2.
  NodePtr node = MakeNode<TZIXExprNodeStringFunction>(doSUBSTRING, std::move(text), std::move(start));
  if (!Is(tktComma) && !IsWord(rwFOR) && !Is(tktRightParenthesis)) RaiseExpected(30103, ")' or ',' or 'FOR");
  // In SUBSTRING(s FROM 2), the token after the start is ')', so no length is read. After FOR or a
  // comma, a length that fails to parse adds nothing, and the following ')' check decides the
  // outcome.
  if (!Is(tktRightParenthesis)) {
    Advance();
    if (NodePtr length = FGrammar.ParseNumericValueExpression()) node->AddChild(std::move(length));
  }
  Require(tktRightParenthesis, 30104, ")");
  Advance();
  return node;
}

// ---------------------------------------------------------------------------
// Date functions

std::unique_ptr<TZIXExprNode> TZIXFunctionParser::ParseSysdateFunction() {
  // SYSDATE, NOW and CURRENT_TIMESTAMP build the same node, and none of them takes parentheses.
  if (!IsWord(rwSYSDATE) && !IsWord(rwNOW) && !IsWord(rwCURRENT_TIMESTAMP)) return nullptr;
  Advance();
  return std::make_unique<TZIXExprNodeDateFunction>(doSYSDATE);
}

std::unique_ptr<TZIXExprNode> TZIXFunctionParser::ParseCurrentTimeFunction() {
  if (!IsWord(rwCURRENT_TIME)) return nullptr;
  Advance();
  return std::make_unique<TZIXExprNodeDateFunction>(doCURRENT_TIME);
}

std::unique_ptr<TZIXExprNode> TZIXFunctionParser::ParseCurrentDateFunction() {
  if (!IsWord(rwCURRENT_DATE)) return nullptr;
  Advance();
  return std::make_unique<TZIXExprNodeDateFunction>(doCURRENT_DATE);
}

// Like TOSTRING, but the comma is mandatory and the argument must be a character expression.
std::unique_ptr<TZIXExprNode> TZIXFunctionParser::ParseToDateFunction() {
  if (!IsWord(rwTODATE)) return nullptr;
  Advance();
  Require(tktLeftParenthesis, 30105, "(");
  Advance();
  NodePtr argument = FGrammar.ParseCharacterValueExpression();
  if (!argument) RaiseArgumentExpected(30107, "ToDate");
  Require(tktComma, 30108, ",");
  Advance();
  if (!Is(tktQuotedString))
    RaiseWithToken(30109, "Const DateFormat string expected, but '%s' found at line %d, column %d");
  NodePtr node = std::make_unique<TZIXExprNodeDateFunction>(doTODATE, std::move(argument), Token().Text);
  Advance();
  Require(tktRightParenthesis, 30106, ")");
  Advance();
  return node;
}

// ---------------------------------------------------------------------------
// CASE and COALESCE

std::unique_ptr<TZIXExprNode> TZIXFunctionParser::ParseCaseExpression() {
  // COALESCE is tried first; the position is restored before trying CASE.
  int32_t start = SavePosition();
  if (NodePtr coalesce = ParseCoalesce()) return coalesce;
  RestorePosition(start);
  return ParseCaseSpecification();
}

// Commas between the arguments may be left out. An argument that cannot be
// parsed (also the end of the text) ends the list with the error of a
// missing argument.
std::unique_ptr<TZIXExprNode> TZIXFunctionParser::ParseCoalesce() {
  if (!IsWord(rwCOALESCE)) return nullptr;
  Advance();
  Require(tktLeftParenthesis, 20275, "(");
  Advance();
  std::vector<NodePtr> arguments;
  while (!Is(tktRightParenthesis)) {
    NodePtr argument = FGrammar.ParseValueExpression();
    if (!argument) break;
    arguments.push_back(std::move(argument));
    if (Is(tktComma)) Advance();
  }
  // This also rejects COALESCE(), which has no arguments.
  if (arguments.empty() || !Is(tktRightParenthesis))
    throw EZIXException(20276, "COALESCE arguments are missing at line %d, column %d",
                        {Token().LineNum, Token().ColumnNum});
  Advance();
  // The collected arguments, in order, become the node's list.
  return std::make_unique<TZIXExprNodeCase>(std::move(arguments));
}

std::unique_ptr<TZIXExprNode> TZIXFunctionParser::ParseCaseSpecification() {
  if (!IsWord(rwCASE)) return nullptr;
  Advance();
  // CASE followed directly by WHEN is the searched form; anything else is read as the input
  // expression of the simple form.
  return IsWord(rwWHEN) ? ParseSearchedCase() : ParseSimpleCase();
}

std::unique_ptr<TZIXExprNode> TZIXFunctionParser::ParseSimpleCase() {
  NodePtr input = FGrammar.ParseValueExpression();
  if (!input) RaiseWithToken(30467, "Input expression for CASE function expected, but '%s' found at line %d, column %d");
  // WHEN values and results are appended in turn, so the n-th WHEN pairs with the n-th result.
  auto node = std::make_unique<TZIXExprNodeCase>(std::move(input));
  // The simple form needs at least one WHEN branch.
  if (!IsWord(rwWHEN)) RaiseExpected(30468, "WHEN");
  const char* whenMissing = "When Expression for CASE function expected, but '%s' found at line %d, column %d";
  while (IsWord(rwWHEN)) {
    Advance();
    NodePtr when = FGrammar.ParseValueExpression();
    if (!when) RaiseWithToken(30469, whenMissing);
    node->AddWhenExpression(std::move(when));
    if (!IsWord(rwTHEN)) RaiseExpected(30470, "THEN");
    Advance();
    NodePtr result = FGrammar.ParseValueExpression();
    // A missing result reports the same 30469 message as a missing WHEN value.
    if (!result) RaiseWithToken(30469, whenMissing);
    node->AddResultExpression(std::move(result));
  }
  // ELSE is optional; without it the node has no else expression.
  if (IsWord(rwELSE)) {
    Advance();
    NodePtr elseResult = FGrammar.ParseValueExpression();
    if (!elseResult)
      RaiseWithToken(30471, "'Else Result Expression' for CASE function expected, but '%s' found at line %d, column %d");
    node->SetElseResultExpression(std::move(elseResult));
  }
  // END closes both the branch list and the optional ELSE.
  if (!IsWord(rwEND)) RaiseExpected(30472, "END");
  Advance();
  return node;
}

std::unique_ptr<TZIXExprNode> TZIXFunctionParser::ParseSearchedCase() {
  // The searched form has no input expression; it is reached only when the current token is WHEN,
  // so the loop runs at least once.
  auto node = std::make_unique<TZIXExprNodeCase>();
  while (IsWord(rwWHEN)) {
    Advance();
    NodePtr condition = FGrammar.ParseSearchCondition();
    if (!condition)
      RaiseWithToken(30474, "Search Condition for CASE function expected, but '%s' found at line %d, column %d");
    node->AddWhenExpression(std::move(condition));
    // The current token is re-read after the condition and after the result, before THEN or the
    // next WHEN is tested.
    ReReadToken();
    if (!IsWord(rwTHEN)) RaiseExpected(30475, "THEN");
    Advance();
    NodePtr result = FGrammar.ParseValueExpression();
    if (!result)
      RaiseWithToken(30476, "When Expression for CASE function expected, but '%s' found at line %d, column %d");
    node->AddResultExpression(std::move(result));
    ReReadToken();
  }
  if (IsWord(rwELSE)) {
    Advance();
    NodePtr elseResult = FGrammar.ParseValueExpression();
    if (!elseResult)
      RaiseWithToken(30477, "'Else Result Expression' for CASE function expected, but '%s' found at line %d, column %d");
    node->SetElseResultExpression(std::move(elseResult));
  }
  // Branches, the optional ELSE and END follow the same order as in ParseSimpleCase.
  if (!IsWord(rwEND)) RaiseExpected(30478, "END");
  Advance();
  return node;
}

// ---------------------------------------------------------------------------
// BLOBs

std::unique_ptr<TZIXExprNode> TZIXFunctionParser::ParseBlobExpression() {
  // MIMETOBIN accepts only a literal quoted string, never an expression.
  if (!IsWord(rwMIMETOBIN)) return nullptr;
  Advance();
  Require(tktLeftParenthesis, 30479, "(");
  Advance();
  if (!Is(tktQuotedString))
    throw EZIXException(30480, "String argument expected for function '%s', but '%s' found at line %d, column %d",
                        {std::string("MimeToBin()"), Token().Text, Token().LineNum, Token().ColumnNum});
  // The string is converted to ANSI and held as a varchar constant, which is the blob node's only
  // child.
  TZIXVariant text(bftVarchar);
  text.SetAsAnsiString(WideToAnsi(Token().Text));
  NodePtr node = std::make_unique<TZIXExprNodeBlob>(doMIMETOBIN, Constant(text));
  Advance();
  Require(tktRightParenthesis, 30481, ")");
  Advance();
  return node;
}
