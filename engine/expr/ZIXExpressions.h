// The engine's expression object: one tree of expression nodes, owned.
//
// Every layer that needs a condition or a computed value goes through it:
// the dataset layer (filters, Locate), the SQL processor (WHERE, HAVING and
// ON conditions, select lists, INSERT and UPDATE values, defaults) and the
// storage layer (record tests, index scan conditions). The expression binds
// its tree's field references to data, evaluates it, forwards aggregation
// and subquery calls to it, and rearranges it for the planner and the
// storage layer:
// - AND conditions are kept flat (an AND root has no AND child) and two
//   conditions are merged by AND;
// - a WHERE or HAVING condition is split among the relational operators
//   that can evaluate its parts, and equi-join conditions are taken out;
// - the parts an index can answer are offered as index scan conditions,
//   extended over multi-column indexes, and taken out of the tree while the
//   index answers for them. Nodes taken out stay owned by the expression
//   and go back into the tree when the scan returns them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/expr/ZIXLexer.h"
#include "engine/expr/ZIXExprNodeConditions.h"
#include "platform/os/Variant.h"

class TDataSet;
class TZIXIndexDefs;
class TZIXRecordCondition;

using TZIXExprNodePtr = std::unique_ptr<TZIXExprNode>;

// Where the grammar admits a function word; each place reads its own words
// (aggregates, CASE and COALESCE, CAST, numeric, string, date-time and BLOB
// functions).
enum TZIXFunctionPlace : uint8_t {
  fpSetFunction,      // COUNT, AVG, MAX, MIN, SUM
  fpCase,             // CASE, COALESCE
  fpCast,             // CAST
  fpNumericFunction,  // POSITION, EXTRACT, LENGTH, LASTAUTOINC, ROWNUM, math
  fpStringFunction,   // UPPER, LOWER, TRIM, LTRIM, RTRIM, TOSTRING, SUBSTRING
  fpSysdate,          // SYSDATE, NOW, CURRENT_TIMESTAMP
  fpCurrentTime,      // CURRENT_TIME
  fpCurrentDate,      // CURRENT_DATE
  fpToDate,           // TODATE
  fpBlob              // MIMETOBIN
};

// A subquery node over the SELECT at the lexer's current token: it reads
// the whole SELECT, leaving the lexer after it. The SQL processor sets the
// maker; without one, subqueries are refused.
using TZIXSubqueryNodeMaker = std::unique_ptr<TZIXExprNodeSubquery> (*)(bool mustHaveOneField, bool mustHaveOneRow,
                                                                         TDataSet* dataset, TZIXLexer* lexer);
extern TZIXSubqueryNodeMaker SubqueryNodeMaker;

// Reads an engine dataset's database and session names, which LASTAUTOINC
// nodes open their table with. The dataset layer sets it; without it the
// names stay empty.
using TZIXDatasetNamesReader = void (*)(TDataSet* dataset, std::string& databaseName, std::string& sessionName);
extern TZIXDatasetNamesReader DatasetNamesReader;

// Whether a column default (its text) must be computed for every record,
// as a current-date function must; false for literals, column names and
// texts that do not parse.
bool IsNonConstantExpression(const TZIXVariant& value);

// 1 when the node is a constant string ending in '*', which it drops (a
// prefix to compare, under partial keys); else 0.
int32_t IsPartialKey(TZIXExprNode* node);

// How deeply a statement may nest. One level is a pair of parentheses
// around a condition, a value, a subquery or an IN list, the arguments of
// one function call (CASE and COALESCE included), the value after a date's
// + or -, and in a statement a parenthesised query expression, a
// parenthesised FROM item and a derived table. Levels opened by the
// statement parsers and by the expression parser add up, since they call
// each other. The parsers' recursion follows these levels, so a text nested
// deeper is refused with 30111 at its first token past the limit, long
// before the stack is at risk (a level takes about 1 KB of it, a few KB
// under the sanitizers).
constexpr int32_t MaxExpressionNesting = 100;
// How many operators of one text may nest the tree without nesting the
// text: OR, * and / put everything before them one level deeper (a OR b OR
// c is (a OR b) OR c), and the tree is walked recursively when it is
// evaluated and freed. Past this many, 30111 at the operator.
constexpr int32_t MaxNestingOperators = 1000;

// One or more levels of nesting of the lexer's statement while it lives;
// it raises 30111 ("Expression is too complex") at the position of token
// when they would pass MaxExpressionNesting.
class TZIXNestingLevel {
 public:
  TZIXNestingLevel(TZIXLexer& lexer, const TToken& token, int32_t levels = 1);
  ~TZIXNestingLevel() { FLexer.AddNestingDepth(-FLevels); }
  TZIXNestingLevel(const TZIXNestingLevel&) = delete;
  TZIXNestingLevel& operator=(const TZIXNestingLevel&) = delete;

 private:
  TZIXLexer& FLexer;
  int32_t FLevels;
};

// Raises 30111 at the position of token unless `levels` more levels of
// nesting fit below the lexer's current depth.
void RequireNestingRoom(const TZIXLexer& lexer, const TToken& token, int32_t levels);

class TZIXExpression {
 public:
  TZIXExpression();
  explicit TZIXExpression(std::unique_ptr<TZIXExprNode> rootNode);
  TZIXExpression(const TZIXExpression&) = delete;
  TZIXExpression& operator=(const TZIXExpression&) = delete;
  ~TZIXExpression();

  // Frees the tree.
  void Clear();
  TZIXExprNode* Root() const { return FRootExprNode.get(); }
  std::unique_ptr<TZIXExprNode> ExtractRoot() { return std::move(FRootExprNode); }

  // Evaluation: the root's value (none without a root); a NULL becomes
  // False unless trueFalseNullLogic. The value belongs to the root node.
  TZIXVariant* GetValue(bool trueFalseNullLogic);
  // The condition's truth with NULL as False; 30110 without a root.
  bool GetResult();
  // The tree made ready for testing records of the table its fields are
  // bound to, as it was at the last Prepare: a scan prepares it for its
  // run. Kept with the expression, so that scans reuse its room.
  TZIXRecordCondition& RecordCondition();
  TZIXAdvancedFieldType GetDataType();
  int32_t GetDataSize();
  int32_t GetPrecision();
  // No root, or a Boolean root without children.
  bool IsEmpty() const;
  bool IsField() const;
  // The root, or one of its direct children, is a field.
  bool IsFieldsExpression() const;
  // The root field's names; 30198 when the root is not a field.
  void GetFieldInfo(std::string& tableName, std::string& fieldName) const;
  bool CanBeUsedInGroupBy(const std::string& groupByFields);

  // Binding; each runs the root's PatchWideStrings afterwards.
  void AssignAO(TZIXAO* ao, TZIXAO* parentQueryAO, TZIXCursor* parentCursor);
  void AssignCursor(TZIXCursor* cursor, TZIXAO* parentQueryAO, TZIXCursor* parentCursor);
  void AssignCursorBuffer(uint8_t* buffer, bool applyToParentQueryFields);
  // The next record of the cursor bound last by AssignCursor, in the
  // cursor's layout: only the fields' buffer changes, and the constants
  // stay as that binding patched them.
  void MoveToRecordBuffer(uint8_t* buffer);

  // Aggregation and subqueries, forwarded to the root.
  bool IsAggregated();
  bool IsAggregatedCountAll();
  void Init();
  void Accumulate();
  void SetCountAll(int64_t recordCount);
  void ResetSubqueryFieldValues();
  TZIXVariant* GetSubqueryFieldValue(int32_t fieldNo);

  // Parsing. Each entry point fills the root from text or arguments.

  // A dataset filter: one condition over the cursor's fields, which must
  // make up the whole text (up to the first ';'). 30119 for a blank text.
  void ParseForFilter(TZIXCursor* cursor, const std::u16string& filter, bool caseInsensitive, bool partialKey);
  // Equality of each ';'-separated field with its key value (an array of
  // values for several fields), ANDed for an array. 30112 when the counts
  // differ.
  void ParseForLocate(TZIXCursor* cursor, const std::string& fieldNames, const Variant& keyValues,
                      bool caseInsensitive, bool partialKey);
  // The comparison field op value, under two-valued logic.
  void ParseForIsAnyRecordMatchCondition(TZIXCursor* cursor, const std::string& fieldName, TZIXDataOperator op,
                                         const TZIXVariant& value);
  // A search condition at the lexer's current token; the lexer is left on
  // the first token after it. 30118 at the end of the text, 30066 when no
  // condition starts there.
  void ParseForBooleanExpression(TDataSet* dataset, TZIXLexer* lexer);
  // A value expression at the lexer's current token (the root stays none
  // when none starts there). 30136 at the end of the text.
  void ParseForValueExpression(TDataSet* dataset, TZIXLexer* lexer);
  // A column (or alias.column) standing alone at the lexer's current token,
  // as ParseForValueExpression would read it, without an expression being
  // built: its names, and the lexer moved past it. False, the lexer
  // untouched, for any other value expression. A select list is mostly
  // such columns, and an expression made and freed for each cost more
  // than reading the statement's words.
  static bool ReadLoneColumn(TZIXLexer& lexer, std::string& tableName, std::string& fieldName);
  // A row subquery for UPDATE ... SET (columns) = (SELECT ...). 30497 at
  // the end of the text.
  void ParseForRowSubqueryExpression(TDataSet* dataset, TZIXLexer* lexer);
  // A column default: true when the whole text is one value expression.
  // Never raises.
  bool ParseForDefaultValueExpression(const std::u16string& defaultValue);

  // The grammar. Every rule returns a new node, or none when it does not
  // start at the current token (it may then have moved the position:
  // callers that try alternatives save and restore it).

  bool GetCurrentToken();
  bool GetNextToken();
  // Advances; false at the end or when permittedTypes is not empty and the
  // new token's type is not in it.
  bool GetNextToken(TTokenTypes permittedTypes, bool raiseExceptions);
  void SaveState(int32_t& savedTokenNo);
  void RestoreState(int32_t savedTokenNo);
  // The current token is that reserved word (any reserved word: rwNone).
  bool IsWord(TReservedWord reservedWord) const;
  // The current token is that operator, written as a bare word.
  bool IsSymbol(std::u16string_view symbol) const;

  TZIXExprNodePtr ParseSearchCondition();
  TZIXExprNodePtr ParseBooleanTerm();
  TZIXExprNodePtr ParseBooleanFactor();
  TZIXExprNodePtr ParseBooleanTest();
  TZIXExprNodePtr ParseBooleanPrimary();
  TZIXExprNodePtr ParsePredicate();
  TZIXExprNodePtr ParseTrueFalseConst();
  TZIXExprNodePtr ParseQuantifiedComparisonPredicate();
  TZIXExprNodePtr ParseComparisonPredicate();
  TZIXExprNodePtr ParseLikePredicate();
  TZIXExprNodePtr ParseNullPredicate();
  TZIXExprNodePtr ParseBetweenPredicate();
  TZIXExprNodePtr ParseInPredicate();
  TZIXExprNodePtr ParseExistsPredicate();
  TZIXDataOperator ParseCompOp();
  TZIXQuantifier ParseQuantifier();
  TZIXExprNodePtr ParseRowValueConstructor();
  TZIXExprNodePtr ParseRowValueConstructorElement();
  TZIXExprNodePtr ParseNullConst();
  TZIXExprNodePtr ParseRowSubquery(bool mustHaveOneRow, bool mustHaveOneField);
  TZIXExprNodePtr ParseValueExpression();
  TZIXExprNodePtr ParseLoneOperand();
  TZIXExprNodePtr ParseNumericValueExpression();
  TZIXExprNodePtr ParseTerm();
  TZIXExprNodePtr ParseFactor();
  // -1 for a minus sign, 1 for a plus sign, 0 for none.
  int32_t ParseSign();
  TZIXExprNodePtr ParseNumericPrimary();
  TZIXExprNodePtr ParseValueExpressionPrimary();
  TZIXExprNodePtr ParseUnsignedValueSpecification();
  TZIXExprNodePtr ParseUnsignedLiteral();
  TZIXExprNodePtr ParseUnsignedNumericLiteral();
  TZIXExprNodePtr ParseGeneralLiteral();
  TZIXExprNodePtr ParseCharacterStringLiteral();
  TZIXExprNodePtr ParseDateTimeLiteral();
  TZIXExprNodePtr ParseDateLiteral();
  TZIXExprNodePtr ParseDateString();
  TZIXExprNodePtr ParseTimeLiteral();
  TZIXExprNodePtr ParseTimeString();
  TZIXExprNodePtr ParseTimeStampLiteral();
  TZIXExprNodePtr ParseTimeStampString();
  TZIXExprNodePtr ParseColumnReference();
  TZIXExprNodePtr ParseStringValueExpression();
  TZIXExprNodePtr ParseCharacterValueExpression();
  TZIXExprNodePtr ParseConcatination();
  TZIXExprNodePtr ParseCharacterFactor();
  TZIXExprNodePtr ParseCharacterPrimary();
  TZIXExprNodePtr ParseDatetimeValueExpression();
  TZIXExprNodePtr ParseIntervalValueExpression();
  // The function words admitted at a place of the grammar.
  TZIXExprNodePtr ParseFunction(TZIXFunctionPlace place);

  // One level of nesting while it lives; raises 30111 at the current token
  // when the level would pass MaxExpressionNesting.
  class TParseNesting;
  // Raises 30111 at the current token unless `levels` more levels of
  // nesting fit below the current one.
  void RequireNestingRoom(int32_t levels) const;
  // Counts the current token as an operator that nests the tree, once
  // however often backtracking reads it; raises 30111 past
  // MaxNestingOperators.
  void CountNestingOperator();

  // Raises code with "Token '%s' expected, but '%s' found at line %d,
  // column %d" for the current token.
  [[noreturn]] void RaiseTokenExpected(int32_t code, const std::string& expected) const;
  // Raises code with a message whose arguments are the current token's
  // text, line and column.
  [[noreturn]] void RaiseAtToken(int32_t code, const std::string& message) const;
  // Raises code with a message whose arguments are the current token's
  // line and column.
  [[noreturn]] void RaiseAtPosition(int32_t code, const std::string& message) const;
  // "Unexpected end of SQL command" at the command's last token.
  [[noreturn]] void RaiseAtEnd(int32_t code) const;

  // Tree operations.

  // Flattens nested AND nodes of an AND root into the root: their parts
  // follow the root's other children.
  void MoveAndNodesToRoot();
  // The node becomes the root, or the root's last child.
  void AddNode(std::unique_ptr<TZIXExprNode> node);
  // ANDs expr's tree into this one and leaves expr empty.
  void AddAndMoveNodesFromExpression(TZIXExpression& expr);
  void ReplacePseudonyms(const std::vector<TZIXSelectListItem>& selectList);
  // Pushes the parts of the condition that ao can evaluate into ao's
  // filter, after serving ao's children first when allowRecurse (never the
  // inputs of an outer join). What no operator can take stays here.
  void ApplyFilterParts(TZIXAO* ao, TZIXAO* parentQueryAO, TZIXCursor* parentCursor, bool allowRecurse,
                        bool forHavingClause);
  // A part no operator took may name a column that none of them has (nor
  // the enclosing query): the first such reference raises "Field '%s' not
  // found" (30197) at its place, so that the error names it. Nothing
  // happens when every reference has a column.
  void RaiseFieldMatchingNothing(TZIXAO* ao, TZIXAO* parentQueryAO, TZIXCursor* parentCursor) const;
  // Takes out the equalities that link a field of ao1 with a field of ao2,
  // appending their first operands to fieldList1 and their second operands
  // to fieldList2 in order; the result is their number.
  int32_t ExtractJoinConditions(TZIXAO* ao1, TZIXAO* ao2, TZIXFields& fieldList1, TZIXFields& fieldList2);
  // Offers a condition for each index that a top-level comparison or IS
  // [NOT] NULL can serve (parts under OR, NOT and the other predicates are
  // not offered).
  // With candidates, each pair of a node and an index that may serve
  // (TZIXExprNode::MayUseIndex) is added to it, in the order offered.
  void CreateIndexScanConditions(const TZIXIndexDefs& indexDefs, TZIXScanSearchConditionArray& scanConditions,
                                 int32_t sessionID,
                                 std::vector<TZIXKeptIndexCandidates::TCandidate>* candidates = nullptr);
  void TryCreateIndexScanConditionsFromNode(TZIXExprNode& node, const TZIXIndexDefs& indexDefs,
                                            TZIXScanSearchConditionArray& scanConditions, int32_t sessionID,
                                            std::vector<TZIXKeptIndexCandidates::TCandidate>* candidates);
  // Adds at most one further key column to the condition; true when it did.
  bool ExtendMultiFieldIndexCondition(TZIXScanSearchCondition& scanCondition, const TZIXIndexDef& indexDef);
  bool ExtendMultiFieldIndexConditionFromNode(TZIXExprNode& node, TZIXScanSearchCondition& scanCondition,
                                              const TZIXIndexDef& indexDef);
  // Takes the nodes the chosen conditions (numbers 0 to 255; -1 for none)
  // were built from out of the tree, keeping them for ReturnExtractedNode.
  void RemoveExtractedNodes(TZIXScanSearchConditionArray& scanConditions, int32_t scanConditionNo,
                            int32_t scanEndConditionNo);
  // Puts a node taken out by RemoveExtractedNodes back (AddNode); nothing
  // for a node that is not out.
  void ReturnExtractedNode(TZIXExprNode* node);

  TZIXLexer* LLex = nullptr;      // not owned: the lexer the parser reads
  // The lexer's current token, read in place.
  const TToken& Token() const { return FReader.Token(); }
  TZIXTokenReader FReader;
  TZIXCursor* LCursor = nullptr;  // not owned: the cursor fields are created against
  TDataSet* LDataset = nullptr;   // not owned
  std::unique_ptr<TZIXExprNode> FRootExprNode;
  bool FCaseInsensitive = false;
  bool FPartialKey = false;
  bool F3ValueLogic = true;
  bool FInMemory = false;
  std::string FDatabaseName;
  std::string FSessionName;

 private:
  // Makes a subquery node at the current token, or raises where subqueries
  // are refused. The subquery is read `opened` levels deeper: the
  // parentheses the caller stepped over around it, not yet counted.
  std::unique_ptr<TZIXExprNodeSubquery> NewSubqueryNode(bool mustHaveOneField, bool mustHaveOneRow,
                                                        int32_t opened);
  // Prepares a parse over the lexer.
  void StartParse(TDataSet* dataset, TZIXLexer* lexer);
  // Counts one step of a rule; raises when the text backtracks beyond
  // reason.
  void CountParseStep();
  class TOwnLexer;

  // Subqueries would keep a lexer that the expression frees when its parse
  // ends (filters and column defaults), so they are refused there.
  bool FSubqueriesRefused = false;
  // Rule calls of the current parse. (The levels of nesting that enclose
  // the current token are the lexer's.)
  int32_t FParseSteps = 0;
  // Token numbers where a value expression is known not to start in the
  // current parse, so that backtracking does not try it again.
  std::vector<bool> FNoValueExpressionAt;
  // Token numbers of the operators counted by CountNestingOperator, and
  // their number.
  std::vector<bool> FNestingOperatorAt;
  int32_t FNestingOperators = 0;

  // Nodes a rule built at a token that its caller then set aside for what
  // follows them (a text where a number was tried, a factor without ||, a
  // text without a date after it, a date without + or -, an operand
  // without the word of the predicate tried, a value in parentheses
  // without its closing one). The next alternative that
  // asks the same rule at the same token takes the node instead of parsing
  // the text again: at every level of nested parentheses or function calls
  // that would double the work. A rule gives the same node at the same
  // token throughout a parse.
  enum TParsedAheadRule : uint8_t {
    parValuePrimary,
    parCharacterFactor,
    parCharacterValue,
    parDatetimeValue,
    parValueExpression,
    parRowValue
  };
  struct TParsedAhead {
    TZIXExprNodePtr Node;
    // The token after the node's text, and the expression's copy of it as
    // the rule left it (past the end its text depends on how it was
    // reached, and messages show it).
    int32_t End;
    TZIXTokenReader::TMark EndToken;
  };
  std::map<std::pair<TParsedAheadRule, int32_t>, TParsedAhead> FParsedAhead;
  // The value primary parsed last and its first token, which tells whether
  // a term set aside is a value primary alone.
  const TZIXExprNode* FLastValuePrimary = nullptr;
  int32_t FLastValuePrimaryStart = -1;
  // The alternatives of a value primary, tried on the text.
  TZIXExprNodePtr ParseValueExpressionPrimaryText();
  // The node set aside for the rule at the current token, moving past its
  // text; none when there is none.
  TZIXExprNodePtr TakeParsedAhead(TParsedAheadRule rule);
  // Keeps the node that the rule built from token `start` up to the
  // current token, or up to token `end` with the copy `endToken`.
  void SetAside(TParsedAheadRule rule, int32_t start, TZIXExprNodePtr node);
  void SetAside(TParsedAheadRule rule, int32_t start, TZIXExprNodePtr node, int32_t end,
                TZIXTokenReader::TMark endToken);
  class TPredicateOperand;

  template <typename Visit>
  bool VisitIndexCandidates(TZIXExprNode& node, const Visit& visit);
  bool TakeOutNode(TZIXExprNode* node);

  // Nodes out of the tree while an index answers for them.
  std::vector<std::unique_ptr<TZIXExprNode>> FExtractedNodes;
  std::unique_ptr<TZIXRecordCondition> FRecordCondition;
};
