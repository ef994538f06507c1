// Parsing of query expressions, SELECT statements, FROM items and ORDER BY.
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "engine/dataset/ZIXDatabase.h"
#include "engine/expr/ZIXExpressions.h"
#include "engine/sql/ZIXQuery.h"
#include "engine/sql/ZIXRelationalAlgebra.h"
#include "engine/sql/ZIXSQLSelect.h"
#include "engine/values/ZIXBase.h"
#include "engine/values/ZIXExcept.h"
#include "platform/os/Text.h"

namespace {

// Message formats that are filled with the found token's text, then its line, then its column, in
// that order.
constexpr char FieldNameExpectedText[] = "Field name expected, but '%s' found at line %d, column %d";
constexpr char UnexpectedTokenText[] = "Unexpected token '%s' found at line %d, column %d";
constexpr char PseudonymExpectedText[] = "Field pseudonym expected, but '%s' found at line %d, column %d";

// Where a FROM item or an INTO table may be named.
constexpr TTokenTypes TableTokens{tktString, tktQuotedString, tktBracketedString, tktReservedWord, tktParameter};
// These are the table tokens plus a left parenthesis, so a FROM item may also open a parenthesised
// item or a derived table.
constexpr TTokenTypes FromItemTokens{tktString,       tktQuotedString, tktBracketedString,
                                     tktReservedWord, tktParameter,    tktLeftParenthesis};
// Used after AS and after a dot in INTO. Reserved words are excluded, so a keyword cannot become
// an alias or a table name there.
constexpr TTokenTypes NameOrParameterTokens{tktString, tktQuotedString, tktBracketedString, tktParameter};
// A bare alias may not be a parameter or a reserved word. A keyword such as FROM or JOIN therefore
// ends the item instead of naming it.
constexpr TTokenTypes AliasTokens{tktString, tktQuotedString, tktBracketedString};
// A TOP count is an integer literal or a parameter that holds one.
constexpr TTokenTypes TopTokens{tktInt, tktParameter};
// The first ORDER BY item may be a parameter.
constexpr TTokenTypes SortItemTokens{tktString, tktQuotedString, tktBracketedString, tktInt, tktReservedWord,
                                     tktParameter};
// Unlike the first item, the items after a comma may not be parameters.
constexpr TTokenTypes NextSortItemTokens{tktString, tktQuotedString, tktBracketedString, tktInt, tktReservedWord};

// The words that begin or continue a join.
bool IsJoinWord(const TToken& token) {
  // A token that starts with any of these words makes ParseJoin try to read a join.
  for (TReservedWord word : {rwCROSS, rwNATURAL, rwINNER, rwLEFT, rwRIGHT, rwFULL, rwOUTER, rwJOIN})
    if (IsReservedWord(token, word)) return true;
  return false;
}

// Throws with the expected text and the found token's text, line and column as the message
// arguments.
[[noreturn]] void RaiseTokenExpected(int32_t code, const std::string& expected, const TToken& found) {
  throw EZIXException(code, ZIXTokenExpectedText, {expected, found.Text, found.LineNum, found.ColumnNum});
}

// Counts the operator at token tokenNo, which chains queries or tables;
// past MaxChainedOperators in the statement, 30111 at the operator.
void CountChainedOperator(TZIXLexer& lexer, int32_t tokenNo, const TToken& token) {
  // The lexer keeps a running count for the whole statement. Exceeding the limit throws at the
  // operator's own position, not at the token after it.
  if (lexer.CountChainOperator(tokenNo) > MaxChainedOperators)
    throw EZIXException(30111, "Expression is too complex at line %d, column %d", {token.LineNum, token.ColumnNum});
}

// A parameter that names a table may name its database too, as a
// double-quoted file name, one separating character and the table:
// "db".t. A doubled double quote inside stands for one.
void SplitTableParameter(const std::u16string& value, std::u16string& databaseName, std::u16string& tableName) {
  // The database name is cleared first, so a value with no quoted part leaves it empty.
  databaseName.clear();
  // A value that does not open with a double quote is taken whole as the table name.
  if (value.empty() || value[0] != u'"') {
    tableName = value;
    return;
  }
  // Example: for "a""b".t the loop adds a, turns the doubled quote into one quote, adds b, and
  // stops at the quote before the dot. The database is a"b and the table is t.
  size_t position = 1;
  for (; position < value.size(); ++position) {
    if (value[position] != u'"') {
      databaseName += value[position];
    } else if (position + 1 < value.size() && value[position + 1] == u'"') {
      databaseName += u'"';
      ++position;
    } else {
      break;
    }
  }
  // Past the closing quote and the separator.
  size_t tableStart = position + 2;
  // If no closing quote is found, or nothing follows the separator, the table name is empty.
  tableName = tableStart < value.size() ? value.substr(tableStart) : std::u16string();
}

}  // namespace

// ---------------------------------------------------------------------------
// TZIXQueryExprNode

TZIXQueryExprNode::TZIXQueryExprNode() = default;
// For an operator node, Left and Right are its two operands; for a qetSelect node, SelectCommand
// holds the SELECT.
TZIXQueryExprNode::~TZIXQueryExprNode() = default;

// Turns this node into an operator node in place. A new left child takes over everything the node
// held, and rightNode becomes the right child. Repeated calls build a left-leaning tree: A UNION B
// UNION C becomes ((A, B), C). The caller's pointer to the root stays valid throughout.
void TZIXQueryExprNode::AddNode(TZIXQueryExprType newType, std::unique_ptr<TZIXQueryExprNode> rightNode,
                                std::unique_ptr<std::vector<std::string>> correspondingFields, bool corresponding,
                                bool all) {
  auto left = std::make_unique<TZIXQueryExprNode>();
  left->NodeType = NodeType;
  left->Left = std::move(Left);
  left->Right = std::move(Right);
  left->All = All;
  left->Corresponding = Corresponding;
  left->CorrespondingFields = std::move(CorrespondingFields);
  left->SelectCommand = std::move(SelectCommand);
  NodeType = newType;
  Left = std::move(left);
  Right = std::move(rightNode);
  All = all;
  Corresponding = corresponding;
  CorrespondingFields = std::move(correspondingFields);
}

// Leaves ask their SELECT. An operator node is true only when both operands are true.
bool TZIXQueryExprNode::AllConditionsApplied() {
  if (NodeType == qetSelect) return SelectCommand->AllConditionsApplied();
  return Left->AllConditionsApplied() && Right->AllConditionsApplied();
}

// True when any SELECT leaf, however deeply nested, names an INTO table.
bool TZIXQueryExprNode::HasInto() const {
  if (NodeType == qetSelect) return !SelectCommand->IntoTableName().empty();
  return Left->HasInto() || Right->HasInto();
}

// ---------------------------------------------------------------------------
// TZIXTableReference

TZIXTableReference::TZIXTableReference() = default;
// For a joined table, LeftTable and RightTable are the two sides; for a derived table, SubQuery
// holds the query.
TZIXTableReference::~TZIXTableReference() = default;

// Works like AddNode for FROM items. The current contents move into a new left side, and this
// reference becomes the join of it and rightNode. The names, place, password and memory flag are
// copied, not moved, so the joined reference still carries those of its first table.
void TZIXTableReference::MakeJoin(std::unique_ptr<TZIXTableReference> rightNode, TZIXJoinType joinType,
                                  bool isNatural, std::unique_ptr<std::vector<std::string>> fields,
                                  std::unique_ptr<TZIXExpression> onCondition) {
  auto left = std::make_unique<TZIXTableReference>();
  left->TableType = TableType;
  left->Place = Place;
  left->DatabaseName = DatabaseName;
  left->TableName = TableName;
  left->Pseudonym = Pseudonym;
  left->Password = Password;
  left->InMemory = InMemory;
  left->NaturalJoin = NaturalJoin;
  left->JoinType = JoinType;
  left->LeftTable = std::move(LeftTable);
  left->RightTable = std::move(RightTable);
  left->UsingFields = std::move(UsingFields);
  left->SearchCondition = std::move(SearchCondition);
  left->SubQuery = std::move(SubQuery);
  TableType = attJoinedTable;
  LeftTable = std::move(left);
  RightTable = std::move(rightNode);
  JoinType = joinType;
  NaturalJoin = isNatural;
  UsingFields = std::move(fields);
  SearchCondition = std::move(onCondition);
}

// The derived table is held as a TZIXSQLUnion command built on the same lexer and query, so it may
// chain set operators of its own.
void TZIXTableReference::MakeSubQuery(TZIXLexer* lexer, TZIXQuery* query) {
  TableType = attSubQuery;
  SubQuery = MakeParsedCommand<TZIXSQLUnion>(lexer, query);
}

// ---------------------------------------------------------------------------
// ORDER BY, shared by the statements that produce rows

bool TZIXSQLCursorCommand::ParseOrderByClause() {
  // Refreshes Token() from the lexer, which another command may have moved. Without ORDER BY,
  // false is returned and nothing is consumed.
  GetCurrentToken();
  if (!IsReservedWord(Token(), rwORDER)) return false;
  GetNextToken();
  if (!IsReservedWord(Token(), rwBY)) RaiseTokenExpected(ZIXErrOrderByExpected, "BY", Token());
  // Text that ends right after BY is an unexpected end, not a missing item.
  if (!GetNextToken()) RaiseUnexpectedEnd();
  if (!SortItemTokens.Contains(Token().TokenType)) RaiseAtToken(ZIXErrOrderByItemExpected, FieldNameExpectedText);
  // Each item is parsed in turn while a comma follows it. The first token that is not a comma ends
  // the clause and is left for the caller.
  for (;;) {
    ParseSortSpecification();
    if (Token().TokenType != tktComma) return true;
    GetNextToken(NextSortItemTokens, ZIXErrOrderByNextItem, UnexpectedTokenText);
  }
}

void TZIXSQLCursorCommand::ParseSortSpecification() {
  // Value-initialised, so the item sorts ascending unless DESC is found.
  TZIXSortSpecification spec{};
  spec.Place = PlaceOf(Token());
  spec.ColumnName = NameTextAt(NameOf(Token()), Token());
  GetNextToken();
  // A dot turns the first name into the table's: for ORDER BY t.a, TableName is t and ColumnName
  // is a.
  if (Token().TokenType == tktDot) {
    spec.TableName = spec.ColumnName;
    GetNextToken(TableTokens, ZIXErrOrderByDotName, UnexpectedTokenText);
    spec.ColumnName = NameTextAt(NameOf(Token()), Token());
    GetNextToken();
  }
  // ASC is consumed but changes nothing, since ascending is the default.
  if (IsReservedWord(Token(), rwASC)) {
    GetNextToken();
  } else if (IsReservedWord(Token(), rwDESC)) {
    spec.Descending = true;
    GetNextToken();
  }
  OrderBySpecs.push_back(std::move(spec));
}

// ---------------------------------------------------------------------------
// TZIXSQLUnion

TZIXSQLUnion::TZIXSQLUnion(TZIXLexer* lexer, TZIXQuery* query) : TZIXSQLCursorCommand(lexer, query) {}

TZIXSQLUnion::~TZIXSQLUnion() {
  // The operators read the statements' tables and expressions: they go
  // first.
  RootAO.reset();
}

// Consider A UNION B ORDER BY x. B's own parse consumes ORDER BY x, so the clause check here finds
// nothing and TakeOverOrderBy moves B's ordering up to the whole statement.
void TZIXSQLUnion::Parse() {
  GetCurrentToken();
  FRootNode = ParseQueryExpression();
  if (!ParseOrderByClause()) TakeOverOrderBy();
  TakeOverInto();
}

// True only when every SELECT in the expression has applied all its conditions.
bool TZIXSQLUnion::AllConditionsApplied() { return FRootNode->AllConditionsApplied(); }

// Parses term { (UNION | EXCEPT | MINUS) [ALL] [CORRESPONDING [BY (...)]] term }. INTERSECT is
// handled inside the terms, so it binds tighter: A UNION B INTERSECT C is A with (B, C). Operators
// of equal rank group to the left.
std::unique_ptr<TZIXQueryExprNode> TZIXSQLUnion::ParseQueryExpression() {
  std::unique_ptr<TZIXQueryExprNode> node = ParseNonJoinQueryTerm();
  for (;;) {
    TZIXQueryExprType type;
    if (IsReservedWord(Token(), rwUNION))
      type = qetUnion;
    else if (IsReservedWord(Token(), rwEXCEPT) || IsReservedWord(Token(), rwMINUS))
      type = qetExcept;
    else
      return node;
    // The operator is counted before the lexer moves, so a too-complex error points at it.
    CountChainedOperator(*LLex, LLex->GetCurrentTokenNo(), Token());
    GetNextToken();
    bool all = ParseAll();
    bool corresponding = false;
    std::unique_ptr<std::vector<std::string>> fields;
    ParseCorrespondingSpec(corresponding, fields);
    node->AddNode(type, ParseNonJoinQueryTerm(), std::move(fields), corresponding, all);
  }
}

// Chains INTERSECT over primaries, left-leaning in the same way as ParseQueryExpression.
std::unique_ptr<TZIXQueryExprNode> TZIXSQLUnion::ParseNonJoinQueryTerm() {
  std::unique_ptr<TZIXQueryExprNode> node = ParseNonJoinQueryPrimary();
  while (IsReservedWord(Token(), rwINTERSECT)) {
    CountChainedOperator(*LLex, LLex->GetCurrentTokenNo(), Token());
    GetNextToken();
    bool all = ParseAll();
    bool corresponding = false;
    std::unique_ptr<std::vector<std::string>> fields;
    ParseCorrespondingSpec(corresponding, fields);
    node->AddNode(qetIntersect, ParseNonJoinQueryPrimary(), std::move(fields), corresponding, all);
  }
  return node;
}

// A parenthesised expression counts one nesting level while its inner expression is parsed. The
// level ends when the function returns.
std::unique_ptr<TZIXQueryExprNode> TZIXSQLUnion::ParseNonJoinQueryPrimary() {
  if (Token().TokenType == tktLeftParenthesis) {
    GetNextToken();
    TZIXNestingLevel level(*LLex, Token());
    std::unique_ptr<TZIXQueryExprNode> node = ParseQueryExpression();
    if (Token().TokenType == tktRightParenthesis) GetNextToken();
    return node;
  }
  if (!IsReservedWord(Token(), rwSELECT)) RaiseTokenExpected(ZIXErrSelectExpected, "SELECT", Token());
  return ParseQuerySpecification();
}

// The SELECT is built on the shared lexer. GetCurrentToken then syncs this command's token with
// wherever the SELECT stopped reading.
std::unique_ptr<TZIXQueryExprNode> TZIXSQLUnion::ParseQuerySpecification() {
  auto node = std::make_unique<TZIXQueryExprNode>();
  node->SelectCommand = MakeParsedCommand<TZIXSQLSelect>(LLex, LQuery);
  GetCurrentToken();
  return node;
}

// An optional ALL is consumed; true reports that it was there.
bool TZIXSQLUnion::ParseAll() {
  if (!IsReservedWord(Token(), rwALL)) return false;
  GetNextToken();
  return true;
}

// CORRESPONDING alone sets the flag and leaves fields null. With BY, a parenthesised column list
// must follow.
void TZIXSQLUnion::ParseCorrespondingSpec(bool& corresponding, std::unique_ptr<std::vector<std::string>>& fields) {
  if (!IsReservedWord(Token(), rwCORRESPONDING)) return;
  corresponding = true;
  GetNextToken();
  if (!IsReservedWord(Token(), rwBY)) return;
  GetNextToken();
  if (Token().TokenType != tktLeftParenthesis) RaiseTokenExpected(ZIXErrCorrespondingParenthesisExpected, "(", Token());
  GetNextToken();
  ParseColumnList(fields);
  if (Token().TokenType == tktRightParenthesis) GetNextToken();
}

// Only the root's right operand is looked at, and only if it is a plain SELECT. For A UNION (B
// UNION C), or A UNION B INTERSECT C, no ordering is moved.
void TZIXSQLUnion::TakeOverOrderBy() {
  TZIXQueryExprNode* last = FRootNode->Right.get();
  if (last == nullptr || last->NodeType != qetSelect) return;
  OrderBySpecs = std::move(last->SelectCommand->OrderBySpecs);
  // Clearing gives the moved-from vector a definite empty state, so the SELECT does not sort as
  // well.
  last->SelectCommand->OrderBySpecs.clear();
}

// A lone SELECT's INTO is copied up to this command. In a chained expression, an INTO in any leaf,
// even one nested in parentheses, is rejected.
void TZIXSQLUnion::TakeOverInto() {
  if (FRootNode->NodeType == qetSelect) {
    const TZIXSQLSelect& select = *FRootNode->SelectCommand;
    IntoTable = select.IntoTable;
    IntoDatabase = select.IntoDatabase;
    IntoMemory = select.IntoMemory;
    IntoImmediate = select.IntoImmediate;
    return;
  }
  if (FRootNode->HasInto())
    throw EZIXException(ZIXErrIntoInUnion,
                        "UNION subselect cannot contain INTO caluse. Use SELECT * INTO table FROM (select ... union "
                        "select ...) instead");
}

// ---------------------------------------------------------------------------
// TZIXSQLSelect

TZIXSQLSelect::TZIXSQLSelect(TZIXLexer* lexer, TZIXQuery* query) : TZIXSQLCursorCommand(lexer, query) {}

// RootAO is released first, as in the union. The raw value expressions that expression items took
// over are deleted here.
TZIXSQLSelect::~TZIXSQLSelect() {
  RootAO.reset();
  for (TZIXSelectListItem& item : SelectList) delete item.ValueExpr;
  FromTables.clear();
}

// Advances to the next token and raises an unexpected end if there is none.
void TZIXSQLSelect::RequireNextToken() {
  if (!GetNextToken()) RaiseUnexpectedEnd();
}

// The clauses are read in statement order. Each optional clause returns without consuming anything
// when its keyword is absent, while FROM is required.
void TZIXSQLSelect::Parse() {
  ParseSelectToken();
  ParseSetQuantifier();
  ParseTopOperator();
  ParseSelectList();
  ParseInto();
  ParseFromClause();
  ParseWhereClause();
  ParseGroupByClause();
  ParseHavingClause();
  ParseOrderByClause();
}

// True only if no subquery reported conditions left unapplied and WHERE and HAVING are both absent
// or empty.
bool TZIXSQLSelect::AllConditionsApplied() {
  if (FSubqueryHasNotAppliedConditions) return false;
  if (SearchCondition && !SearchCondition->IsEmpty()) return false;
  return !(HavingCondition && !HavingCondition->IsEmpty());
}

// A command with no token at all is reported as blank rather than as a missing SELECT.
void TZIXSQLSelect::ParseSelectToken() {
  if (!GetCurrentToken()) throw EZIXException(ZIXErrBlankSelect, "Blank SQL command");
  if (!IsReservedWord(Token(), rwSELECT))
    RaiseAtToken(ZIXErrSelectWordExpected, "SQL token expected, but '%s' found at line %d, column %d");
  RequireNextToken();
}

// ALL is consumed as the default. DISTINCT sets the flag.
void TZIXSQLSelect::ParseSetQuantifier() {
  if (IsReservedWord(Token(), rwALL)) {
    RequireNextToken();
  } else if (IsReservedWord(Token(), rwDISTINCT)) {
    Distinct = true;
    RequireNextToken();
  }
}

namespace {

// A TOP number: an integer token's text or a parameter's value.
int32_t TopNumberOf(const TToken& token) {
  // A parameter without a value counts as 0. Otherwise the token's text is read as a base-10
  // integer.
  if (token.TokenType == tktParameter) return token.ParamValue != nullptr ? token.ParamValue->AsInteger() : 0;
  return int32_t(std::strtol(WideToAnsi(token.Text).c_str(), nullptr, 10));
}

}  // namespace

// Reads TOP n [, m]: n is the row count and m the first row number. For TOP 10, 5, TopRowCount is
// 10 and FirstRowNo is 5.
void TZIXSQLSelect::ParseTopOperator() {
  if (!IsReservedWord(Token(), rwTOP)) return;
  constexpr char IntegerExpectedText[] = "Integer expected, but '%s' found at line %d, column %d";
  GetNextToken(TopTokens, ZIXErrTopCountExpected, IntegerExpectedText);
  TopRowCount = TopNumberOf(Token());
  RequireNextToken();
  if (Token().Text != u",") return;
  GetNextToken(TopTokens, ZIXErrTopFirstRowExpected, IntegerExpectedText);
  FirstRowNo = TopNumberOf(Token());
  RequireNextToken();
}

namespace {

// Room for this many items is taken at once: a list grown item by item
// moved every item it held at each growth, for the few items of most lists.
constexpr size_t SelectItemsReserved = 8;

}  // namespace

// A lone * selects all fields and ends the list at once. Otherwise items are read while a comma
// follows each one.
void TZIXSQLSelect::ParseSelectList() {
  if (Token().TokenType == tktString && Token().Text == u"*") {
    AllFields = true;
    GetNextToken();
    return;
  }
  SelectList.reserve(SelectItemsReserved);
  for (;;) {
    ParseSelectSubList();
    if (Token().TokenType != tktComma) return;
    RequireNextToken();
  }
}

// Records the item's start, parses the item, then records its names. This order matters: a later
// item's duplicate check relies on the names noted from earlier items.
void TZIXSQLSelect::ParseSelectSubList() {
  // Only the item's place is wanted before the expression reads it: the
  // token is looked at where it lies, not copied (the copy is taken after).
  TZIXPlace start;
  // If the lexer has no token at that point, the place comes from the current token instead.
  if (const TToken* first = LLex->TokenAhead(0)) {
    start = PlaceOf(*first);
  } else {
    GetCurrentToken();
    start = PlaceOf(Token());
  }
  // Builds a value expression that inherits the query's in-memory flag and parses it from the
  // lexer. Each item calls it at most once.
  auto parseExpression = [this] {
    auto parsed = std::make_unique<TZIXExpression>();
    parsed->FInMemory = LQuery != nullptr && LQuery->InMemory();
    parsed->ParseForValueExpression(LQuery, LLex);
    return parsed;
  };
  // The item is built where it stays, its names read straight into it: an
  // item is several names to move. An item that fails goes again.
  TZIXSelectListItem& item = SelectList.emplace_back();
  std::unique_ptr<TZIXExpression> expression;
  try {
    expression = ParseSelectListItem(item, start, parseExpression);
  } catch (...) {
    // The unfinished item is removed, so SelectList holds only complete items when the exception
    // leaves.
    SelectList.pop_back();
    throw;
  }
  // Called only after the item is complete. Its own duplicate check therefore never saw the item
  // itself, because the noted range did not yet include it.
  NoteListItemNames();
  // Only expression items keep their expression, as a raw pointer freed in the destructor. A plain
  // column's expression is freed when this function returns.
  if (item.IsExpression) item.ValueExpr = expression.release();
}

// Reads one item. A bare column is read as names only; anything else is parsed as an expression.
// An alias may follow. The item is then classed as an expression, a plain column, or a column that
// repeats an earlier one.
template <typename TParseExpression>
std::unique_ptr<TZIXExpression> TZIXSQLSelect::ParseSelectListItem(TZIXSelectListItem& item, TZIXPlace start,
                                                                   TParseExpression parseExpression) {
  // A plain column needs no expression: only its names are kept.
  const int32_t itemStart = LLex->GetCurrentTokenNo();
  std::string& tableName = item.TableName;
  std::string& fieldName = item.FieldName;
  std::unique_ptr<TZIXExpression> expression;
  // An expression is parsed only when ReadLoneColumn returns false.
  if (!TZIXExpression::ReadLoneColumn(*LLex, tableName, fieldName)) expression = parseExpression();
  GetCurrentToken();
  // An expression with no root means nothing parseable stood where the item begins.
  if (expression && expression->Root() == nullptr) {
    RaiseAtToken(ZIXErrSelectItemExpected, "Expression expected, but '%s' found at line %d, column %d");
  }
  item.Place = start;
  // After AS, the alias may be a parameter. A bare alias may only be a name.
  if (IsReservedWord(Token(), rwAS)) {
    GetNextToken(NameOrParameterTokens, ZIXErrSelectAliasExpected, PseudonymExpectedText);
    item.Pseudonym = NameTextAt(NameOf(Token()), Token());
    GetNextToken();
  } else if (AliasTokens.Contains(Token().TokenType)) {
    item.Pseudonym = NameTextAt(Token().Text, Token());
    GetNextToken();
  }
  item.IsExpression = expression && !expression->IsField();
  if (item.IsExpression) {
    // An expression's item names no column.
    tableName.clear();
    fieldName.clear();
    return expression;
  }
  // A field expression yields the table and column names it refers to.
  if (expression) expression->GetFieldInfo(tableName, fieldName);
  // * and t.* are never treated as duplicates. item.AllFields is set only when the name is *.
  if (fieldName == "*" || !DuplicatedFieldExists(tableName, fieldName)) {
    item.AllFields = fieldName == "*";
    return expression;
  }
  // Example: in SELECT a, t.a, the second item matches the unqualified a. It becomes an expression
  // named a_1 unless it has an alias.
  item.IsExpression = true;
  item.IsDuplicatedField = true;
  // A lone column read as names only has no expression yet. The lexer is moved back to the item's
  // first token, the item is parsed again as an expression, and the lexer is restored past the
  // item and its alias.
  if (!expression) {
    // Shown as a column of its own, the item is read as an expression
    // after all, and the cursor goes back to where the item ended.
    const int32_t itemEnd = LLex->GetCurrentTokenNo();
    LLex->SetCurrentTokenNo(itemStart);
    expression = parseExpression();
    LLex->SetCurrentTokenNo(itemEnd);
  }
  // An alias the user wrote is kept; otherwise a name is generated.
  if (item.Pseudonym.empty()) item.Pseudonym = GetFieldNameForDuplicatedField(fieldName);
  tableName.clear();
  fieldName.clear();
  return expression;
}

namespace {

// Up to this many items a select list's names are searched item by item,
// which costs less than the sets for the short lists nearly every
// statement has; past it the sets keep the search linear in the list.
constexpr size_t ListNamesScannedUpTo = 16;

}  // namespace

// Calls found for each item noted so far and stops at the first true. Items not yet noted are
// never visited.
template <typename Found>
bool TZIXSQLSelect::AnyNotedItem(Found found) const {
  for (size_t i = FListNames.NotedFrom; i < FListNames.NotedFrom + FListNames.Noted; ++i)
    if (found(SelectList[i])) return true;
  return false;
}

bool TZIXSQLSelect::DuplicatedFieldExists(const std::string& tableName, const std::string& fieldName) const {
  // A qualified and an unqualified reference may name the same column
  // (A and T.A); the later one is then shown as a column of its own.
  if (!FListNames.Entered)
    return AnyNotedItem([&](const TZIXSelectListItem& item) {
      return !item.IsExpression && SameName(item.FieldName, fieldName) &&
             (tableName.empty() || item.TableName.empty() || SameName(item.TableName, tableName));
    });
  // The set keys are uppercase, so the lookup uppercases the name as well.
  auto column = FListNames.PlainColumns.find(AnsiUpper(fieldName));
  if (column == FListNames.PlainColumns.end()) return false;
  if (tableName.empty() || column->second.Unqualified) return true;
  return column->second.Tables.count(AnsiUpper(tableName)) != 0;
}

// Checks both the column names and the aliases of noted items. Expression items contribute only
// their aliases, because their column names are empty.
bool TZIXSQLSelect::ResultNameTaken(const std::string& name) const {
  // The result's names are unqualified, whatever table an item reads.
  if (!FListNames.Entered)
    return AnyNotedItem([&](const TZIXSelectListItem& item) {
      return (!item.FieldName.empty() && SameName(item.FieldName, name)) ||
             (!item.Pseudonym.empty() && SameName(item.Pseudonym, name));
    });
  return FListNames.ResultNames.count(AnsiUpper(name)) != 0;
}

std::string TZIXSQLSelect::GetFieldNameForDuplicatedField(const std::string& fieldName) {
  // Each column has its own counter, starting at 1 and kept in FListNames. The reference lets the
  // loop's increments persist for that column's next duplicate.
  int32_t& n = FListNames.NextRepeatNo.try_emplace(AnsiUpper(fieldName), 1).first->second;
  // The counter stays on the number it returns. The next call retries that number, finds it taken
  // once the earlier item is noted, and moves on: a_1, then a_2.
  for (;; ++n) {
    // The number stays whole within the longest name a column keeps: cut
    // off where the result is made, a longer name would be the column's.
    const std::string suffix = "_" + std::to_string(n);
    // Example: a name already at the maximum length L keeps its first L-2 characters, followed by
    // _1.
    std::string candidate = fieldName.substr(0, ZIXMaxNameLength - suffix.size()) + suffix;
    if (!ResultNameTaken(candidate)) return candidate;
  }
}

// NotedFrom is fixed at the index of the first noted item. Noted then counts how many items have
// been noted since.
void TZIXSQLSelect::NoteListItemNames() {
  if (FListNames.Noted == 0) FListNames.NotedFrom = SelectList.size() - 1;
  ++FListNames.Noted;
  if (FListNames.Entered) {
    EnterListItemNames(SelectList.back());
  } else if (FListNames.Noted > ListNamesScannedUpTo) {
    // A visitor that always returns false, so every noted item is visited.
    AnyNotedItem([&](const TZIXSelectListItem& item) {
      EnterListItemNames(item);
      return false;
    });
    FListNames.Entered = true;
  }
}

// Only plain columns enter PlainColumns. Each non-empty column name or alias enters ResultNames,
// all uppercased.
void TZIXSQLSelect::EnterListItemNames(const TZIXSelectListItem& item) {
  if (!item.IsExpression) {
    TListNames::TPlainColumn& column = FListNames.PlainColumns[AnsiUpper(item.FieldName)];
    if (item.TableName.empty())
      column.Unqualified = true;
    else
      column.Tables.insert(AnsiUpper(item.TableName));
  }
  for (const std::string* name : {&item.FieldName, &item.Pseudonym})
    if (!name->empty()) FListNames.ResultNames.insert(AnsiUpper(*name));
}

// Reads INTO [MEMORY [IMMEDIATE]] name [. name]. The fields are reset first, so a statement
// without INTO leaves them empty for TakeOverInto to copy.
void TZIXSQLSelect::ParseInto() {
  IntoTable.clear();
  IntoDatabase.clear();
  IntoMemory = false;
  IntoImmediate = false;
  if (!IsReservedWord(Token(), rwINTO)) return;
  GetNextToken(TableTokens, ZIXErrIntoTableExpected, TableNameExpectedText);
  if (IsReservedWord(Token(), rwMEMORY)) {
    IntoMemory = true;
    RequireNextToken();
    if (IsReservedWord(Token(), rwIMMEDIATE)) {
      IntoImmediate = true;
      RequireNextToken();
    }
  }
  IntoTable = NameTextAt(NameOf(Token()), Token());
  GetNextToken();
  // With a dot, the first name becomes the database: INTO db.t gives IntoDatabase db and IntoTable
  // t.
  if (Token().TokenType == tktDot) {
    IntoDatabase = IntoTable;
    GetNextToken(NameOrParameterTokens, ZIXErrIntoTableAfterDotExpected, TableNameExpectedText);
    IntoTable = NameTextAt(NameOf(Token()), Token());
    GetNextToken();
  }
}

// FROM is required. Items are separated by commas, and each comma counts as a chained operator.
// Each item may carry its own joins.
void TZIXSQLSelect::ParseFromClause() {
  if (!IsReservedWord(Token(), rwFROM)) RaiseTokenExpected(ZIXErrFromExpected, "FROM", Token());
  GetNextToken(FromItemTokens, ZIXErrFirstFromItemExpected, TableNameExpectedText);
  if (!ParseTableReference(nullptr)) RaiseAtToken(ZIXErrFirstFromItemInvalid, TableNameExpectedText);
  while (Token().TokenType == tktComma) {
    CountChainedOperator(*LLex, LLex->GetCurrentTokenNo(), Token());
    GetNextToken(FromItemTokens, ZIXErrNextFromItemExpected, TableNameExpectedText);
    if (!ParseTableReference(nullptr)) RaiseAtToken(ZIXErrNextFromItemInvalid, TableNameExpectedText);
  }
}

// With no reference given, a new one is appended to FromTables, but only if it parses. A given
// reference, such as a join's right side, is filled in place.
bool TZIXSQLSelect::ParseTableReference(TZIXTableReference* reference) {
  if (reference != nullptr) return ParseTableReferenceInto(*reference);
  auto appended = std::make_unique<TZIXTableReference>();
  if (!ParseTableReferenceInto(*appended)) return false;
  FromTables.push_back(std::move(appended));
  return true;
}

// A parameter's value may carry the database as well. DatabaseName is overwritten only when the
// parameter holds one.
std::string TZIXSQLSelect::TableNameOf(const TToken& token, std::string& databaseName) const {
  // Whole: a dot after it makes it the database's path (the caller cuts a
  // table's name).
  if (token.TokenType != tktParameter) return PathTextAt(token.Text, token);
  std::u16string database, table;
  SplitTableParameter(NameOf(token), database, table);
  if (!database.empty()) databaseName = WideToAnsi(database);
  return NameTextAt(table, token);
}

// Accepts three forms. A bare SELECT is a derived table. A table name may have a MEMORY prefix, a
// database qualifier, an alias and a password. A parenthesised item is parsed recursively. Joins
// may follow any of the three.
bool TZIXSQLSelect::ParseTableReferenceInto(TZIXTableReference& reference) {
  GetCurrentToken();
  if (TableTokens.Contains(Token().TokenType)) {
    if (IsReservedWord(Token(), rwSELECT)) {
      reference.Place = PlaceOf(Token());
      ParseFromSubquery(reference);
    } else {
      // The query's in-memory flag is the default; a MEMORY prefix sets it for this table alone.
      bool inMemory = LQuery != nullptr && LQuery->InMemory();
      if (IsReservedWord(Token(), rwMEMORY)) {
        inMemory = true;
        RequireNextToken();
      }
      reference.Place = PlaceOf(Token());
      // The names are read straight into the reference, a new one whose
      // names are empty: each is a name less to move.
      reference.TableName = TableNameOf(Token(), reference.DatabaseName);
      // False means the text ended after the name. The alias and password checks are then skipped.
      const bool more = GetNextToken();
      if (more && Token().TokenType == tktDot) {
        // FROM db.t gives DatabaseName db and TableName t.
        reference.DatabaseName = std::move(reference.TableName);
        RequireNextToken();
        std::string ignored;
        // A parameter after the dot cannot replace the database already read.
        reference.TableName = TableNameOf(Token(), ignored);
        GetNextToken();
      }
      reference.TableName = CutName(reference.TableName);
      if (more) {
        // CheckPseudonym is handed the reference's own Pseudonym to fill.
        CheckPseudonym(reference.Pseudonym);
        if (IsReservedWord(Token(), rwPASSWORD)) {
          GetNextToken(ZIXPasswordTokens, ZIXErrFromPasswordExpected, ZIXQuotedPasswordExpectedText);
          reference.Password = NameOf(Token());
          GetNextToken();
        }
      }
      reference.TableType = attTable;
      reference.InMemory = inMemory;
    }
  } else if (Token().TokenType == tktLeftParenthesis) {
    // The level is counted here only when no SELECT follows, because ParseFromSubquery counts its
    // own. That way (SELECT ...) and a bare SELECT count the same single level.
    RequireNextToken();
    // A derived table counts its own level (ParseFromSubquery), here at the
    // same token.
    std::optional<TZIXNestingLevel> level;
    if (!IsReservedWord(Token(), rwSELECT)) level.emplace(*LLex, Token());
    if (!ParseTableReferenceInto(reference)) RaiseAtToken(ZIXErrParenthesisedFromItem, FieldNameExpectedText);
    // The level ends before the closing parenthesis and the alias after it are read.
    level.reset();
    if (Token().TokenType == tktRightParenthesis) GetNextToken();
    std::string pseudonym;
    CheckPseudonym(pseudonym);
    // The stored alias is the one read after the parenthesis.
    reference.Pseudonym = pseudonym;
  } else {
    // Not a FROM item. Nothing is consumed, and the caller raises the error.
    return false;
  }
  ParseJoin(reference);
  return true;
}

void TZIXSQLSelect::ParseFromSubquery(TZIXTableReference& reference) {
  // One level, written in parentheses or not.
  TZIXNestingLevel level(*LLex, Token());
  reference.MakeSubQuery(LLex, LQuery);
  GetCurrentToken();
}

// Accepts CROSS JOIN and [NATURAL] [INNER | LEFT | RIGHT | FULL] [OUTER] JOIN. A bare JOIN is
// inner. OUTER is accepted right after NATURAL, LEFT, RIGHT or FULL.
void TZIXSQLSelect::ParseJoin(TZIXTableReference& reference) {
  while (Token().TokenType == tktReservedWord && IsJoinWord(Token())) {
    const int32_t joinTokenNo = LLex->GetCurrentTokenNo();
    // The first join word and its position are kept, so the complexity error points there even
    // after the lexer moves on.
    const TToken joinToken = Token();
    TZIXJoinType joinType = ajtInner;
    bool natural = false;
    bool joinWordSeen = false;
    // Each join word needs a word after it; what that word must be is
    // decided by the steps that follow (JOIN, at the latest).
    if (IsReservedWord(Token(), rwCROSS)) {
      joinType = ajtCross;
      joinWordSeen = true;
      RequireNextToken();
    } else {
      if (IsReservedWord(Token(), rwNATURAL)) {
        natural = true;
        joinWordSeen = true;
        RequireNextToken();
      }
      bool outerMayFollow = natural;
      if (IsReservedWord(Token(), rwINNER)) {
        joinWordSeen = true;
        outerMayFollow = false;
        RequireNextToken();
      } else if (IsReservedWord(Token(), rwLEFT) || IsReservedWord(Token(), rwRIGHT) || IsReservedWord(Token(), rwFULL)) {
        joinType = IsReservedWord(Token(), rwLEFT)    ? ajtLeftOuter
                   : IsReservedWord(Token(), rwRIGHT) ? ajtRightOuter
                                                    : ajtFullOuter;
        joinWordSeen = true;
        outerMayFollow = true;
        RequireNextToken();
      }
      if (outerMayFollow && IsReservedWord(Token(), rwOUTER)) RequireNextToken();
    }
    // A join word without JOIN is an error. A token such as a lone OUTER, which sets none of the
    // flags, ends the joins unconsumed.
    if (!IsReservedWord(Token(), rwJOIN)) {
      if (joinWordSeen) RaiseTokenExpected(ZIXErrJoinExpected, "JOIN", Token());
      return;
    }
    CountChainedOperator(*LLex, joinTokenNo, joinToken);
    RequireNextToken();
    auto right = std::make_unique<TZIXTableReference>();
    // The right side runs its own ParseJoin. So a CROSS JOIN b CROSS JOIN c nests as a with (b,
    // c), while a JOIN b ON x JOIN c ON y ends b at ON and nests to the left.
    if (!ParseTableReference(right.get())) RaiseAtToken(ZIXErrJoinTableExpected, TableNameExpectedText);
    std::unique_ptr<TZIXExpression> onCondition;
    std::unique_ptr<std::vector<std::string>> usingFields;
    // ON gives a condition and USING gives a column list. Neither, as after CROSS or NATURAL,
    // leaves both null.
    if (IsReservedWord(Token(), rwON)) {
      onCondition = ParseJoinCondition();
    } else if (IsReservedWord(Token(), rwUSING)) {
      ParseNamedColumnsJoin(usingFields);
    }
    // The join reshapes this reference in place, so the caller's reference now holds the whole
    // join.
    reference.MakeJoin(std::move(right), joinType, natural, std::move(usingFields), std::move(onCondition));
  }
}

// Consumes ON and parses the condition that follows.
std::unique_ptr<TZIXExpression> TZIXSQLSelect::ParseJoinCondition() {
  // The condition's parser reports a missing condition itself.
  GetNextToken();
  return ParseCondition(LQuery != nullptr && LQuery->InMemory());
}

// Reads USING ( column, ... ). A missing opening parenthesis is an error.
void TZIXSQLSelect::ParseNamedColumnsJoin(std::unique_ptr<std::vector<std::string>>& fields) {
  RequireNextToken();
  if (Token().TokenType != tktLeftParenthesis) RaiseTokenExpected(ZIXErrUsingParenthesisExpected, "(", Token());
  RequireNextToken();
  ParseColumnList(fields);
  if (Token().TokenType == tktRightParenthesis) GetNextToken();
}

// The condition gets the query's memory flag and is handed the select list for alias replacement,
// unless * was selected. The token is then synced past the condition.
std::unique_ptr<TZIXExpression> TZIXSQLSelect::ParseCondition(bool queryInMemory) {
  auto condition = std::make_unique<TZIXExpression>();
  condition->FInMemory = queryInMemory;
  condition->ParseForBooleanExpression(LQuery, LLex);
  if (!AllFields) condition->ReplacePseudonyms(SelectList);
  GetCurrentToken();
  return condition;
}

// WHERE is optional.
void TZIXSQLSelect::ParseWhereClause() {
  if (!IsReservedWord(Token(), rwWHERE)) return;
  GetNextToken();
  SearchCondition = ParseCondition(LQuery != nullptr && LQuery->InMemory());
}

// GROUP BY requires BY, then a field list.
void TZIXSQLSelect::ParseGroupByClause() {
  if (!IsReservedWord(Token(), rwGROUP)) return;
  GetNextToken();
  if (!IsReservedWord(Token(), rwBY)) RaiseTokenExpected(ZIXErrGroupByExpected, "BY", Token());
  RequireNextToken();
  ParseFieldList(GroupByFields);
  GetCurrentToken();
}

// Unlike WHERE and ON, HAVING's condition is parsed with the in-memory flag off, whatever the
// query's setting.
void TZIXSQLSelect::ParseHavingClause() {
  if (!IsReservedWord(Token(), rwHAVING)) return;
  GetNextToken();
  HavingCondition = ParseCondition(false);
}
