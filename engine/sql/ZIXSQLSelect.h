// The grammar of queries and the objects a parsed query is made of.
//
// Every query is held by a TZIXSQLUnion: a single SELECT, SELECTs combined
// by UNION, EXCEPT (or MINUS) and INTERSECT, a FROM subquery and a subquery
// inside an expression alike. The union holds a tree of TZIXQueryExprNode:
// a leaf is one TZIXSQLSelect, an inner node a set operation whose chains
// nest to the left. A SELECT holds its select list, INTO target, FROM items
// (TZIXTableReference: a table, a join of two references, or a subquery),
// WHERE, GROUP BY and HAVING, and its ORDER BY items. An ORDER BY written
// after the last SELECT of a set operation orders the whole result, so the
// union takes it over from that SELECT.
//
// Every statement parses when it is made (MakeParsedCommand) and consumes
// its tokens from the lexer; a parse error frees what was built and passes
// on. Planning turns the parsed objects into relational operators.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/sql/ZIXSQLCommand.h"

class TZIXAOBase;
class TZIXDatabase;
class TZIXExpression;
class TZIXSQLSelect;
class TZIXSQLUnion;

// "Token '%s' expected, but '%s' found ...": a set operation's
// CORRESPONDING BY without '(' and a primary that is no SELECT.
constexpr int32_t ZIXErrCorrespondingParenthesisExpected = 30193;
constexpr int32_t ZIXErrSelectExpected = 30194;
// "UNION subselect cannot contain INTO caluse. ...": INTO inside a set
// operation, where no single SELECT's rows are the result.
constexpr int32_t ZIXErrIntoInUnion = 20272;
// SELECT clauses, in the order they are read.
constexpr int32_t ZIXErrBlankSelect = 30155;              // "Blank SQL command"
constexpr int32_t ZIXErrSelectWordExpected = 30156;       // "SQL token expected, ..."
constexpr int32_t ZIXErrTopCountExpected = 30158;         // "Integer expected, ..."
constexpr int32_t ZIXErrTopFirstRowExpected = 30159;
constexpr int32_t ZIXErrSelectItemExpected = 30160;       // "Expression expected, ..."
constexpr int32_t ZIXErrSelectAliasExpected = 30162;      // "Field pseudonym expected, ..."
constexpr int32_t ZIXErrIntoTableExpected = 30165;        // "Table name expected, ..."
constexpr int32_t ZIXErrIntoTableAfterDotExpected = 30166;
constexpr int32_t ZIXErrUsingParenthesisExpected = 30167; // "Token '%s' expected, ..."
constexpr int32_t ZIXErrJoinExpected = 30175;             // a join word without JOIN
constexpr int32_t ZIXErrJoinTableExpected = 30176;        // "Table name expected, ..."
constexpr int32_t ZIXErrFromPasswordExpected = 30178;     // after PASSWORD in FROM
constexpr int32_t ZIXErrParenthesisedFromItem = 30179;    // "Field name expected, ..."
constexpr int32_t ZIXErrFirstFromItemExpected = 30180;    // "Table name expected, ..."
constexpr int32_t ZIXErrNextFromItemExpected = 30181;
constexpr int32_t ZIXErrNextFromItemInvalid = 30182;
constexpr int32_t ZIXErrFirstFromItemInvalid = 30183;
constexpr int32_t ZIXErrFromExpected = 30184;             // "Token '%s' expected, ..."
constexpr int32_t ZIXErrGroupByExpected = 30185;
// ORDER BY.
constexpr int32_t ZIXErrOrderByDotName = 30186;           // "Unexpected token ..."
constexpr int32_t ZIXErrOrderByItemExpected = 30187;      // "Field name expected, ..."
constexpr int32_t ZIXErrOrderByExpected = 30188;          // "Token '%s' expected, ..."
constexpr int32_t ZIXErrOrderByNextItem = 30189;          // "Unexpected token ..."


// How many operators one statement may chain queries and tables with: set
// operators (UNION, EXCEPT, MINUS, INTERSECT), joins and the commas between
// FROM items. Each puts what comes before it one level deeper in the
// operator tree, which planning, running and freeing walk recursively.
// Past this many, 30111 ("Expression is too complex") at the operator.
constexpr int32_t MaxChainedOperators = 256;

// One node of a query expression: a SELECT, or a set operation of two
// nodes.
class TZIXQueryExprNode {
 public:
  TZIXQueryExprNode();
  ~TZIXQueryExprNode();
  TZIXQueryExprNode(const TZIXQueryExprNode&) = delete;
  TZIXQueryExprNode& operator=(const TZIXQueryExprNode&) = delete;

  // This node's content moves into a new left child; the node becomes the
  // set operation of that child and rightNode.
  void AddNode(TZIXQueryExprType newType, std::unique_ptr<TZIXQueryExprNode> rightNode,
               std::unique_ptr<std::vector<std::string>> correspondingFields, bool corresponding, bool all);
  bool AllConditionsApplied();
  bool HasInto() const;

  TZIXQueryExprType NodeType = qetSelect;
  std::unique_ptr<TZIXQueryExprNode> Left;   // none for qetSelect
  std::unique_ptr<TZIXQueryExprNode> Right;  // none for qetSelect
  bool All = false;                          // ALL was written
  bool Corresponding = false;                // CORRESPONDING was written
  std::unique_ptr<std::vector<std::string>> CorrespondingFields;  // the BY names, or none
  std::unique_ptr<TZIXSQLSelect> SelectCommand;                   // only for qetSelect
};

// One FROM item.
class TZIXTableReference {
 public:
  TZIXTableReference();
  ~TZIXTableReference();
  TZIXTableReference(const TZIXTableReference&) = delete;
  TZIXTableReference& operator=(const TZIXTableReference&) = delete;

  // This reference becomes the join of a copy of itself (the left operand)
  // and rightNode. Chains of joins therefore nest to the left.
  void MakeJoin(std::unique_ptr<TZIXTableReference> rightNode, TZIXJoinType joinType, bool isNatural,
                std::unique_ptr<std::vector<std::string>> fields, std::unique_ptr<TZIXExpression> onCondition);
  // This reference becomes the subquery at the lexer's current token,
  // which is parsed.
  void MakeSubQuery(TZIXLexer* lexer, TZIXQuery* query);

  TZIXTableType TableType = attTable;
  // Where the table's name (or the subquery) is written: an error opening
  // the table points there.
  TZIXPlace Place;
  std::string DatabaseName;
  std::string TableName;
  std::string Pseudonym;
  std::u16string Password;
  bool InMemory = false;
  bool NaturalJoin = false;
  // Set by planning on an aliased table whose name another, unaliased
  // instance of the same table in the FROM answers to.
  bool NameTakenByUnaliased = false;
  TZIXJoinType JoinType = ajtInner;
  std::unique_ptr<TZIXTableReference> LeftTable;
  std::unique_ptr<TZIXTableReference> RightTable;
  std::unique_ptr<std::vector<std::string>> UsingFields;
  std::unique_ptr<TZIXExpression> SearchCondition;  // the ON condition
  std::unique_ptr<TZIXSQLUnion> SubQuery;
  // The database component planning makes for the table; it lives as long
  // as the reference, since the operators read through it.
  std::unique_ptr<TZIXDatabase> ExternalDBToFree;
};

// A query expression: one SELECT or a set operation of SELECTs, and the
// ORDER BY of its result.
class TZIXSQLUnion : public TZIXSQLCursorCommand {
 public:
  TZIXSQLUnion(TZIXLexer* lexer, TZIXQuery* query);
  ~TZIXSQLUnion() override;

  void Parse() override;
  bool AllConditionsApplied() override;
  void BuildAOTree(TZIXQuery* query, bool requestLive, TZIXAO* parentQueryAO, TZIXCursor* parentCursor,
                   bool allowNotAppliedConditions) override;
  void ExecSQL(TZIXQuery* query, bool isRoot, bool requestLive, bool& readOnly, TZIXAO* parentQueryAO,
               TZIXCursor* parentCursor) override;

  TZIXQueryExprNode* RootNode() const { return FRootNode.get(); }

 private:
  std::unique_ptr<TZIXAOBase> BuildAO(TZIXQueryExprNode& node, TZIXQuery* query, bool requestLive,
                                      TZIXAO* parentQueryAO, TZIXCursor* parentCursor,
                                      bool allowNotAppliedConditions);
  std::unique_ptr<TZIXQueryExprNode> ParseQueryExpression();
  std::unique_ptr<TZIXQueryExprNode> ParseNonJoinQueryTerm();
  std::unique_ptr<TZIXQueryExprNode> ParseNonJoinQueryPrimary();
  std::unique_ptr<TZIXQueryExprNode> ParseQuerySpecification();
  // ALL, when written; true when it was.
  bool ParseAll();
  // [CORRESPONDING [BY "(" names ")"]].
  void ParseCorrespondingSpec(bool& corresponding, std::unique_ptr<std::vector<std::string>>& fields);
  // The ORDER BY of the last SELECT of a set operation orders the whole
  // result; INTO of a single SELECT is the statement's.
  void TakeOverOrderBy();
  void TakeOverInto();

  std::unique_ptr<TZIXQueryExprNode> FRootNode;
};

// One SELECT with its clauses.
class TZIXSQLSelect : public TZIXSQLCursorCommand {
 public:
  TZIXSQLSelect(TZIXLexer* lexer, TZIXQuery* query);
  ~TZIXSQLSelect() override;

  void Parse() override;
  bool AllConditionsApplied() override;
  void BuildAOTree(TZIXQuery* query, bool requestLive, TZIXAO* parentQueryAO, TZIXCursor* parentCursor,
                   bool allowNotAppliedConditions) override;
  void ExecSQL(TZIXQuery* query, bool isRoot, bool requestLive, bool& readOnly, TZIXAO* parentQueryAO,
               TZIXCursor* parentCursor) override;

  bool Distinct = false;
  int32_t TopRowCount = -1;  // -1: no TOP
  int32_t FirstRowNo = -1;   // -1: TOP gives no first row
  bool AllFields = false;    // the select list is a lone '*'
  // The expression items' value expressions belong to the SELECT until an
  // operator takes one over (and sets the item's pointer to none); what is
  // left is freed with the SELECT.
  std::vector<TZIXSelectListItem> SelectList;
  std::vector<std::unique_ptr<TZIXTableReference>> FromTables;
  std::unique_ptr<TZIXExpression> SearchCondition;  // WHERE, or none
  TZIXFields GroupByFields;                          // empty without GROUP BY
  std::unique_ptr<TZIXExpression> HavingCondition;   // or none
  bool FSubqueryHasNotAppliedConditions = false;

 private:
  friend class TZIXSQLUnion;

  void ParseSelectToken();
  void ParseSetQuantifier();
  void ParseTopOperator();
  void ParseSelectList();
  void ParseSelectSubList();
  // Reads one item of the select list into item, the list's last; returns
  // the item's expression, which the list takes once the item is noted.
  template <typename TParseExpression>
  std::unique_ptr<TZIXExpression> ParseSelectListItem(TZIXSelectListItem& item, TZIXPlace start,
                                                      TParseExpression parseExpression);
  // An earlier plain item names the same column: the same field name with
  // the same table, or with a table on one side only.
  bool DuplicatedFieldExists(const std::string& tableName, const std::string& fieldName) const;
  // An item, of any table, is named so or aliased so.
  bool ResultNameTaken(const std::string& name) const;
  // fieldName_1, fieldName_2, ...: the first no item takes.
  std::string GetFieldNameForDuplicatedField(const std::string& fieldName);
  // Enters the item last appended to the select list in FListNames.
  void NoteListItemNames();
  void EnterListItemNames(const TZIXSelectListItem& item);
  // Calls found for each item noted, while a short list is searched item
  // by item, until it returns true.
  template <typename Found>
  bool AnyNotedItem(Found found) const;
  void ParseInto();
  void ParseFromClause();
  // One FROM item into reference, or, without one, appended to FromTables;
  // false when no item starts at the current token.
  bool ParseTableReference(TZIXTableReference* reference);
  bool ParseTableReferenceInto(TZIXTableReference& reference);
  void ParseFromSubquery(TZIXTableReference& reference);
  void ParseJoin(TZIXTableReference& reference);
  std::unique_ptr<TZIXExpression> ParseJoinCondition();
  void ParseNamedColumnsJoin(std::unique_ptr<std::vector<std::string>>& fields);
  void ParseWhereClause();
  void ParseGroupByClause();
  void ParseHavingClause();
  // A condition at the current token, aliases of the select list replaced
  // unless the list is '*'.
  std::unique_ptr<TZIXExpression> ParseCondition(bool queryInMemory);
  // The text a name or parameter token stands for, as 8-bit text, whole
  // for a token (it may turn out to be a database's path) and cut for a
  // parameter's table; for a table parameter also the database a leading
  // double-quoted part names.
  std::string TableNameOf(const TToken& token, std::string& databaseName) const;
  // Advances; at the end of the command raises 30161.
  void RequireNextToken();

  // Grouping is by the alias of a computed item, which must then be
  // computed below the grouping.
  bool GroupedByComputedAlias() const;

  // The select list's names as the parse asks for them, each found in
  // the same time however long the list (names upper-cased by AnsiUpper):
  // a list that names one column a thousand times is read in time linear
  // in its length. A short list is searched item by item instead (Noted),
  // and the sets below are filled only once it grows long.
  struct TListNames {
    size_t NotedFrom = 0;  // the select list's items NotedFrom on are noted
    size_t Noted = 0;
    bool Entered = false;  // the sets hold every noted item
    struct TPlainColumn {
      bool Unqualified = false;               // an item names it without a table
      std::unordered_set<std::string> Tables;  // the tables items name it with
    };
    std::unordered_map<std::string, TPlainColumn> PlainColumns;  // by field name
    std::unordered_set<std::string> ResultNames;  // every item's field name and alias
    // By field name: the number from which a repeat's numbered name is
    // looked for; the numbers below it are taken, and stay so.
    std::unordered_map<std::string, int32_t> NextRepeatNo;
  };
  TListNames FListNames;
};

// Installs the subquery node maker of the expression grammar, so that
// expressions read subqueries. The engine's start-up calls it; calling it
// again changes nothing.
void InstallSubqueryNodeMaker();
