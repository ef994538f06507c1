// The expression object's parse entry points, token operations and the
// trees it builds from arguments (Locate, the any-record test, column
// defaults).
#include <exception>

#include "engine/values/ZIXBase.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "engine/expr/ZIXExpressions.h"
#include "platform/os/Text.h"

// The hook that builds subquery nodes; while it is null, NewSubqueryNode refuses every subquery
// with 30064, as it does under an own lexer.
TZIXSubqueryNodeMaker SubqueryNodeMaker = nullptr;
// When set, the value and row-subquery parses over a dataset have it fill FDatabaseName and
// FSessionName from that dataset before the first token is read.
TZIXDatasetNamesReader DatasetNamesReader = nullptr;

namespace {

// Rule calls of one parse. Backtracking re-parses nested parentheses, so a
// malformed text could otherwise keep the parser busy for a very long time;
// the programs' conditions take a few thousand.
constexpr int32_t MaxParseSteps = 200000;

// Both messages take only the line and column, which RaiseAtPosition and RaiseAtEnd supply.
const char* const TooComplexMessage = "Expression is too complex at line %d, column %d";
const char* const EndOfCommandMessage = "Unexpected end of SQL command found at line %d, column %d";

// Column defaults that must be computed for every record are parsed once
// per field definition and kept with it.
TZIXOwned<TZIXExpression> BuildDefaultValueExpr(const TZIXVariant& defaultValue) {
  // A default gives a kept expression only when its text parses as a whole and computes to
  // something other than its own text; any other default gives none, so its value is used as it
  // stands.
  if (!IsNonConstantExpression(defaultValue)) return NoOwned<TZIXExpression>();
  TZIXOwned<TZIXExpression> expression = MakeOwned<TZIXExpression>();
  if (!expression->ParseForDefaultValueExpression(defaultValue.AsWideString())) return NoOwned<TZIXExpression>();
  return expression;
}

// Runs once, when the program loads, so that field definitions can reach the builder through
// DefaultValueExprBuilder without knowing this file; the flag only gives the lambda a place to
// run.
const bool DefaultValueExprBuilderSet = [] {
  DefaultValueExprBuilder = BuildDefaultValueExpr;
  return true;
}();

}  // namespace

// ---------------------------------------------------------------------------
// Token operations

bool TZIXExpression::GetCurrentToken() {
  // The reader keeps its own copy of the lexer's current token; Token() reads that copy.
  return FReader.ReadCurrent(*LLex);
}

bool TZIXExpression::GetNextToken() {
  return FReader.ReadNext(*LLex);
}

// An empty set accepts every token type; otherwise a token of another type gives false, although
// the lexer has still moved on to it.
bool TZIXExpression::GetNextToken(TTokenTypes permittedTypes, bool /*raiseExceptions*/) {
  if (!GetNextToken()) return false;
  return permittedTypes.Empty() || permittedTypes.Contains(Token().TokenType);
}

// A state is only the lexer's token number: nodes built meanwhile are not undone, so the caller
// must drop them itself.
void TZIXExpression::SaveState(int32_t& savedTokenNo) {
  savedTokenNo = LLex->GetCurrentTokenNo();
}

// Going back means reading the token at the saved number again into the reader.
void TZIXExpression::RestoreState(int32_t savedTokenNo) {
  // Most alternatives fail at their first token: the copy of the token
  // there is the one in hand.
  if (LLex->GetCurrentTokenNo() == savedTokenNo) return;
  FReader.ReadAt(*LLex, savedTokenNo);
}

bool TZIXExpression::IsWord(TReservedWord reservedWord) const {
  return IsReservedWord(Token(), reservedWord);
}

bool TZIXExpression::IsSymbol(std::u16string_view symbol) const {
  // A quoted '=' is a string, never the operator.
  return Token().TokenType == tktString && Token().Text == symbol;
}

namespace {

// The error is taken by value so that the copy thrown carries the place.
[[noreturn]] void ThrowAt(EZIXException error, TZIXPlace place) {
  error.Place = place;
  throw error;
}

}  // namespace

// The arguments fill the message in order: the expected token, the found token's text, then its
// line and column.
void TZIXExpression::RaiseTokenExpected(int32_t code, const std::string& expected) const {
  ThrowAt(EZIXException(code, "Token '%s' expected, but '%s' found at line %d, column %d",
                        {expected, Token().Text, Token().LineNum, Token().ColumnNum}),
          {Token().LineNum, Token().ColumnNum});
}

void TZIXExpression::RaiseAtToken(int32_t code, const std::string& message) const {
  ThrowAt(EZIXException(code, message, {Token().Text, Token().LineNum, Token().ColumnNum}), {Token().LineNum, Token().ColumnNum});
}

void TZIXExpression::RaiseAtPosition(int32_t code, const std::string& message) const {
  ThrowAt(EZIXException(code, message, {Token().LineNum, Token().ColumnNum}), {Token().LineNum, Token().ColumnNum});
}

void TZIXExpression::RaiseAtEnd(int32_t code) const {
  // The expression's own token is not read yet: the command's last token
  // is the one after which the text stops.
  TZIXPlace end;
  // Without a lexer the place stays at its default values.
  if (LLex != nullptr) LLex->LastTokenPlace(end.Line, end.Column);
  ThrowAt(EZIXException(code, EndOfCommandMessage, {end.Line, end.Column}), end);
}

void TZIXExpression::CountParseStep() {
  // The count starts at zero in StartParse; step 200001 of one parse raises 30111 at the current
  // token.
  if (++FParseSteps > MaxParseSteps) RaiseAtPosition(30111, TooComplexMessage);
}

void RequireNestingRoom(const TZIXLexer& lexer, const TToken& token, int32_t levels) {
  // The levels must fit into the room left below MaxExpressionNesting: with 3 levels of room left,
  // asking for 3 passes and asking for 4 throws.
  if (levels > MaxExpressionNesting - lexer.NestingDepth())
    throw EZIXException(30111, TooComplexMessage, {token.LineNum, token.ColumnNum});
}

TZIXNestingLevel::TZIXNestingLevel(TZIXLexer& lexer, const TToken& token, int32_t levels)
    : FLexer(lexer), FLevels(levels) {
  // The check comes before the depth is raised, so a failing constructor leaves the lexer's depth
  // unchanged.
  RequireNestingRoom(lexer, token, levels);
  FLexer.AddNestingDepth(levels);
}

void TZIXExpression::RequireNestingRoom(int32_t levels) const { ::RequireNestingRoom(*LLex, Token(), levels); }

// Counts a nesting operator once per token position: backtracking parses the same operator again,
// and counting it twice would reach the limit on a text that has fewer such operators than
// MaxNestingOperators.
void TZIXExpression::CountNestingOperator() {
  size_t position = size_t(LLex->GetCurrentTokenNo());
  if (position >= FNestingOperatorAt.size()) FNestingOperatorAt.resize(position + 1);
  if (FNestingOperatorAt[position]) return;
  // Raised only for a position not yet counted, when the count is already at the limit.
  if (FNestingOperators == MaxNestingOperators) RaiseAtPosition(30111, TooComplexMessage);
  FNestingOperatorAt[position] = true;
  ++FNestingOperators;
}

std::unique_ptr<TZIXExprNodeSubquery> TZIXExpression::NewSubqueryNode(bool mustHaveOneField, bool mustHaveOneRow,
                                                                     int32_t opened) {
  if (FSubqueriesRefused || SubqueryNodeMaker == nullptr)
    RaiseAtPosition(30064, "Subquery is not allowed in this expression at line %d, column %d");
  std::unique_ptr<TZIXExprNodeSubquery> node;
  {
    // The parentheses already opened count as nesting only while the maker parses the subquery, so
    // the subquery's own depth check sees them.
    TZIXNestingLevel parentheses(*LLex, Token(), opened);
    node = SubqueryNodeMaker(mustHaveOneField, mustHaveOneRow, LDataset, LLex);
  }
  // The maker moves the lexer past the subquery; the reader's copy is refreshed to the token that
  // follows it.
  GetCurrentToken();
  return node;
}

// Each parse starts with empty caches: they are keyed by token numbers, which mean other tokens
// under another lexer or command.
void TZIXExpression::StartParse(TDataSet* dataset, TZIXLexer* lexer) {
  LDataset = dataset;
  LLex = lexer;
  FParseSteps = 0;
  FNoValueExpressionAt.clear();
  FNestingOperatorAt.clear();
  FNestingOperators = 0;
  FParsedAhead.clear();
  FLastValuePrimary = nullptr;
  FLastValuePrimaryStart = -1;
}

// A node that this rule has already parsed ahead from the current token is handed over once, and
// the lexer and the reader jump to where that parse ended, so the rule is not parsed a second
// time.
TZIXExprNodePtr TZIXExpression::TakeParsedAhead(TParsedAheadRule rule) {
  auto found = FParsedAhead.find({rule, LLex->GetCurrentTokenNo()});
  if (found == FParsedAhead.end()) return nullptr;
  TZIXExprNodePtr node = std::move(found->second.Node);
  LLex->SetCurrentTokenNo(found->second.End);
  FReader.GoBack(std::move(found->second.EndToken));
  FParsedAhead.erase(found);
  return node;
}

void TZIXExpression::SetAside(TParsedAheadRule rule, int32_t start, TZIXExprNodePtr node) {
  SetAside(rule, start, std::move(node), LLex->GetCurrentTokenNo(), FReader.Mark());
}

void TZIXExpression::SetAside(TParsedAheadRule rule, int32_t start, TZIXExprNodePtr node, int32_t end,
                              TZIXTokenReader::TMark endToken) {
  // A null node is not kept; a node set aside for the same rule and start replaces the earlier
  // one.
  if (node) FParsedAhead[{rule, start}] = {std::move(node), end, std::move(endToken)};
}

// ---------------------------------------------------------------------------
// Entry points over a lexer

void TZIXExpression::ParseForBooleanExpression(TDataSet* dataset, TZIXLexer* lexer) {
  // The old tree goes first, and any failure clears again, so a failed parse never leaves a
  // partial tree behind.
  Clear();
  StartParse(dataset, lexer);
  try {
    if (!GetCurrentToken()) RaiseAtEnd(30118);
    TZIXExprNodePtr root = ParseSearchCondition();
    if (!root) RaiseAtToken(30066, "Boolean expression expected, but '%s' found at line %d, column %d");
    FRootExprNode = std::move(root);
    // MoveAndNodesToRoot works on FRootExprNode, so the root is stored first.
    MoveAndNodesToRoot();
    // Wide strings are patched only for a cursor, whose record buffers the fields then read.
    if (LCursor != nullptr) FRootExprNode->PatchWideStrings();
  } catch (...) {
    Clear();
    throw;
  }
}

void TZIXExpression::ParseForValueExpression(TDataSet* dataset, TZIXLexer* lexer) {
  // Unlike the boolean parse, this parse neither clears the old tree first nor catches errors:
  // they pass to the caller.
  StartParse(dataset, lexer);
  if (dataset != nullptr && DatasetNamesReader != nullptr) DatasetNamesReader(dataset, FDatabaseName, FSessionName);
  if (!GetCurrentToken()) RaiseAtEnd(30136);
  FRootExprNode = ParseValueExpression();
}

void TZIXExpression::ParseForRowSubqueryExpression(TDataSet* dataset, TZIXLexer* lexer) {
  StartParse(dataset, lexer);
  if (dataset != nullptr && DatasetNamesReader != nullptr) DatasetNamesReader(dataset, FDatabaseName, FSessionName);
  if (!GetCurrentToken()) RaiseAtEnd(30497);
  FRootExprNode = ParseRowSubquery(false, false);
}

// ---------------------------------------------------------------------------
// Entry points over a text of their own

// The expression reads such a text with a lexer of its own, freed when the
// parse ends: the tree must not keep anything that reads the lexer later,
// so subqueries are refused, and the expression forgets the lexer.
class TZIXExpression::TOwnLexer {
 public:
  // Subqueries stay refused for as long as this lexer lives; the destructor's body runs before
  // FLexer is destroyed, so the reader is detached while the lexer still exists.
  TOwnLexer(TZIXExpression& expression, const std::u16string& text, bool noParams)
      : FExpression(expression), FLexer(text, nullptr, noParams) {
    FExpression.FSubqueriesRefused = true;
  }
  ~TOwnLexer() {
    FExpression.FSubqueriesRefused = false;
    FExpression.FReader.Detach();
    FExpression.LLex = nullptr;
  }
  TOwnLexer(const TOwnLexer&) = delete;
  TOwnLexer& operator=(const TOwnLexer&) = delete;

  TZIXLexer& Lexer() { return FLexer; }

 private:
  TZIXExpression& FExpression;
  TZIXLexer FLexer;
};

void TZIXExpression::ParseForFilter(TZIXCursor* cursor, const std::u16string& filter, bool caseInsensitive,
                                    bool partialKey) {
  // Set before the parse, which reads LCursor to decide whether to patch wide strings.
  LCursor = cursor;
  FCaseInsensitive = caseInsensitive;
  FPartialKey = partialKey;
  TOwnLexer own(*this, filter, false);
  // A filter text with no command at all, for example an empty one, is refused here before
  // anything is parsed.
  if (own.Lexer().NumCommands() == 0) throw EZIXException(30119, "Blank SQL command");
  own.Lexer().GetNextCommand();
  ParseForBooleanExpression(nullptr, &own.Lexer());
  // A filter that is not read to its end would select rows by a part of
  // it; only a second command after ';' is left alone.
  if (GetCurrentToken()) {
    // The tree is cleared first, but Token() still holds the extra token, so the error points at
    // it.
    Clear();
    RaiseAtToken(30068, "Unexpected token '%s' found at line %d, column %d");
  }
}

bool TZIXExpression::ParseForDefaultValueExpression(const std::u16string& defaultValue) {
  bool result = false;
  try {
    // Parameters are disabled for this lexer, and any exception from the lexer or the parse makes
    // the result false.
    TOwnLexer own(*this, defaultValue, true);
    if (own.Lexer().NumCommands() > 0) {
      own.Lexer().GetNextCommand();
      ParseForValueExpression(nullptr, &own.Lexer());
      // The whole text, not only a value at its start.
      result = own.Lexer().NumCommands() == 1 && FRootExprNode != nullptr && !GetCurrentToken();
    }
  } catch (...) {
    result = false;
  }
  if (!result) Clear();
  return result;
}

// ---------------------------------------------------------------------------
// Trees built from arguments

namespace {

// A date, time or date-time key given as a number is the platform's
// date-time number.
void AssignConstValue(TZIXExprNodeConst& constant, const TZIXExprNodeField& field, const Variant& value) {
  TZIXBaseFieldType type = field.BaseFieldType();
  bool dateField = type == bftDate || type == bftTime || type == bftDateTime;
  if (dateField && (value.VarType() == varInteger || value.VarType() == varDouble))
    constant.Value.SetAsTDateTime(value.AsDouble());
  else
    constant.Value.SetAsVariant(value);
}

}  // namespace

void TZIXExpression::ParseForLocate(TZIXCursor* cursor, const std::string& fieldNames, const Variant& keyValues,
                                    bool caseInsensitive, bool partialKey) {
  Clear();
  LCursor = cursor;
  F3ValueLogic = false;
  std::vector<std::string> names;
  FillFieldNames(names, fieldNames);
  // Several key values come as a variant array; any other value is one key.
  bool isArray = (keyValues.VarType() & varArray) != 0;
  int32_t keyCount = isArray ? int32_t(keyValues.Items().size()) : 1;
  // For example "A;B" with one value that is not an array gives 30112 with 2 and 1; an empty name
  // list with a value that is not an array fails the same way.
  if (int32_t(names.size()) != keyCount)
    throw EZIXException(30112, "Count of FieldNames (%d) not equal counts of KeyValues (%d)",
                        {int32_t(names.size()), keyCount});
  std::vector<TZIXExprNodePtr> comparisons;
  for (size_t keyNo = 0; keyNo < names.size(); ++keyNo) {
    // The field binds to the cursor as it is constructed, so a name the cursor lacks throws here,
    // before the comparison exists.
    auto field = std::make_unique<TZIXExprNodeField>(LCursor, std::string(), names[keyNo]);
    auto constant = std::make_unique<TZIXExprNodeConst>();
    AssignConstValue(*constant, *field, isArray ? keyValues.Items()[keyNo] : keyValues);
    comparisons.push_back(std::make_unique<TZIXExprNodeComparison>(doEQ, std::move(field), std::move(constant),
                                                                   F3ValueLogic, caseInsensitive, partialKey));
  }
  // An array always gives an AND node, even for one key; an empty array with an empty name list
  // gives an AND with no children.
  if (isArray) {
    FRootExprNode = std::make_unique<TZIXExprNodeBoolean>(doAND, true, false, std::string());
    for (TZIXExprNodePtr& comparison : comparisons) FRootExprNode->AddChild(std::move(comparison));
  } else {
    // Here names holds exactly one entry, since the count check above passed with a key count of
    // one, so front() exists.
    FRootExprNode = std::move(comparisons.front());
  }
  if (LCursor != nullptr) FRootExprNode->PatchWideStrings();
}

void TZIXExpression::ParseForIsAnyRecordMatchCondition(TZIXCursor* cursor, const std::string& fieldName,
                                                       TZIXDataOperator op, const TZIXVariant& value) {
  Clear();
  LCursor = cursor;
  F3ValueLogic = false;
  auto field = std::make_unique<TZIXExprNodeField>(cursor, std::string(), fieldName);
  auto constant = std::make_unique<TZIXExprNodeConst>();
  // The comparison is built without three-valued logic, is case-sensitive and compares whole keys,
  // not prefixes.
  constant->Value.Assign(value, true);
  FRootExprNode =
      std::make_unique<TZIXExprNodeComparison>(op, std::move(field), std::move(constant), false, false, false);
  if (LCursor != nullptr) FRootExprNode->PatchWideStrings();
}

// ---------------------------------------------------------------------------
// Column defaults

bool IsNonConstantExpression(const TZIXVariant& value) {
  if (value.IsNull() || !(value.IsStringDataType() || value.IsWideStringDataType())) return false;
  // An empty text is no expression; this also stops a parse of nothing.
  if (value.AsAnsiString().empty()) return false;
  TZIXExpression expression;
  if (!expression.ParseForDefaultValueExpression(value.AsWideString())) return false;
  // A default that names a column has no value without a record, so it is never computed here.
  if (expression.IsFieldsExpression()) return false;
  TZIXVariant* computed = expression.GetValue(true);
  if (computed == nullptr || computed->IsNull()) return false;
  // Non-constant when the computed text differs from the default's text: for example the text 5
  // computes to 5, whose text is again 5, so it gives false.
  return computed->AsWideString() != value.AsWideString();
}
