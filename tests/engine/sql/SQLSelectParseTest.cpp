// The grammar of queries: each text gives either the parsed tree, written
// in a compact form, or the error with its position.
//
// The form: a SELECT is "SELECT" with DISTINCT, TOP n[,first], its items,
// INTO, FROM items, W (a WHERE condition), GROUP BY fields, H (a HAVING
// condition) and ORDER BY items; an item is table.field, "expr" for an
// expression, "dup" for a repeated field, and its alias after '='. A FROM
// item is [db.]table[ alias], "(left JOIN right ...)" for a join, "{query}
// alias" for a subquery. A set operation is "(left UNION[ ALL] right)".
// An error is "E<code>" and, where the message gives one, "@line,column".
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "engine/expr/ZIXExpressions.h"
#include "engine/sql/ZIXSQLProcessor.h"
#include "engine/sql/ZIXSQLSelect.h"
#include "platform/os/Format.h"
#include "platform/os/Text.h"
#include "tests/engine/sql/QueryTestSupport.h"

namespace sql_select_parse_test {

std::string DumpUnion(const TZIXSQLUnion& query);

std::string DumpOrderBy(const std::vector<TZIXSortSpecification>& specs) {
  if (specs.empty()) return "";
  std::string text = " ORDER BY";
  for (size_t i = 0; i < specs.size(); ++i) {
    text += i == 0 ? " " : ",";
    if (!specs[i].TableName.empty()) text += specs[i].TableName + ".";
    text += specs[i].ColumnName;
    if (specs[i].Descending) text += " DESC";
  }
  return text;
}

std::string DumpReference(const TZIXTableReference& reference) {
  std::string text;
  switch (reference.TableType) {
    case attTable:
      if (reference.InMemory) text += "MEMORY ";
      if (!reference.DatabaseName.empty()) text += reference.DatabaseName + ".";
      text += reference.TableName;
      break;
    case attSubQuery: text = "{" + DumpUnion(*reference.SubQuery) + "}"; break;
    case attJoinedTable: {
      static const char* const JoinNames[] = {"CROSS", "INNER", "LEFT", "RIGHT", "FULL"};
      text = "(" + DumpReference(*reference.LeftTable) + " ";
      if (reference.NaturalJoin) text += "NATURAL ";
      text += std::string(JoinNames[reference.JoinType]) + " JOIN " + DumpReference(*reference.RightTable);
      if (reference.SearchCondition) text += " ON";
      if (reference.UsingFields) {
        text += " USING";
        for (const std::string& name : *reference.UsingFields) text += " " + name;
      }
      return text + ")";
    }
  }
  if (!reference.Pseudonym.empty()) text += " " + reference.Pseudonym;
  if (!reference.Password.empty()) text += " PASSWORD " + WideToAnsi(reference.Password);
  return text;
}

std::string DumpSelect(const TZIXSQLSelect& select) {
  std::string text = "SELECT";
  if (select.Distinct) text += " DISTINCT";
  if (select.TopRowCount >= 0) text += " TOP " + std::to_string(select.TopRowCount);
  if (select.FirstRowNo >= 0) text += "," + std::to_string(select.FirstRowNo);
  if (select.AllFields) text += " *";
  for (size_t i = 0; i < select.SelectList.size(); ++i) {
    const TZIXSelectListItem& item = select.SelectList[i];
    text += i == 0 ? " " : ",";
    if (item.IsDuplicatedField)
      text += "dup";
    else if (item.IsExpression)
      text += "expr";
    else
      text += (item.TableName.empty() ? "" : item.TableName + ".") + item.FieldName;
    if (!item.Pseudonym.empty()) text += "=" + item.Pseudonym;
    if (item.IsExpression != (item.ValueExpr != nullptr)) text += "!noexpr";
  }
  if (!select.IntoTableName().empty()) {
    text += " INTO ";
    if (select.IntoMemoryTable()) text += "MEMORY ";
    if (!select.IntoDatabaseName().empty()) text += select.IntoDatabaseName() + ".";
    text += select.IntoTableName();
  }
  text += " FROM";
  for (size_t i = 0; i < select.FromTables.size(); ++i) text += (i == 0 ? " " : ", ") + DumpReference(*select.FromTables[i]);
  if (select.SearchCondition) text += " W";
  if (select.GroupByFields.ItemCount() > 0) {
    text += " GROUP BY";
    for (const TZIXSelectListItem& item : select.GroupByFields.Items)
      text += " " + (item.TableName.empty() ? "" : item.TableName + ".") + item.FieldName;
  }
  if (select.HavingCondition) text += " H";
  return text + DumpOrderBy(select.OrderBy());
}

std::string DumpNode(const TZIXQueryExprNode& node) {
  if (node.NodeType == qetSelect) return DumpSelect(*node.SelectCommand);
  static const char* const Names[] = {"", "UNION", "EXCEPT", "INTERSECT"};
  std::string text = "(" + DumpNode(*node.Left) + " " + Names[node.NodeType];
  if (node.All) text += " ALL";
  if (node.Corresponding) text += " CORRESPONDING";
  if (node.CorrespondingFields)
    for (const std::string& name : *node.CorrespondingFields) text += " " + name;
  return text + " " + DumpNode(*node.Right) + ")";
}

std::string DumpUnion(const TZIXSQLUnion& query) {
  std::string text = DumpNode(*query.RootNode());
  if (query.RootNode()->NodeType != qetSelect) text += DumpOrderBy(query.OrderBy());
  return text;
}

// The tree the first command of sql makes, or its error. The parameter
// :tab, when the text uses it, holds tableParameter.
std::string ParseResult(const std::u16string& sql, const std::u16string& tableParameter = u"") {
  TZIXQuery query;
  TZIXLocalSQLProcessor processor(&query);
  TZIXSQLParam* param = processor.SQLParams().AddCreated();
  param->Name = u"tab";
  param->SetAsWideString(tableParameter);
  std::string dump;
  TQueryError error = QueryErrorOf([&] {
    TZIXLexer lexer(sql, &processor.SQLParams(), false);
    processor.ParseNextCommand(lexer);
    auto* statement = dynamic_cast<TZIXSQLUnion*>(processor.CurrentStatement());
    ASSERT_NE(statement, nullptr);
    dump = DumpUnion(*statement);
  });
  if (error.Code == 0) return dump;
  std::smatch position;
  std::string result = "E" + std::to_string(error.Code);
  if (std::regex_search(error.Message, position, std::regex("line (\\d+), column (\\d+)")))
    result += " @" + position[1].str() + "," + position[2].str();
  return result;
}

struct TParseCase {
  std::u16string Sql;
  std::string Expected;
};

}  // namespace sql_select_parse_test

using namespace sql_select_parse_test;

TEST(SQLSelectParse, ALongSelectListFindsItsRepeatsAsAShortOneDoes) {
  // (the items, what the parse makes of them) as a short list shows them;
  // each is read again after many other items and with many between its
  // own, so that its repeats are looked for however long the list grows.
  const std::vector<std::pair<std::u16string, std::string>> cases = {
      {u"a, a", "a,dup=a_1"},
      {u"a, A, t.a", "a,dup=A_1,dup=a_2"},
      {u"a, b AS a_1, a, a", "a,b=a_1,dup=a_2,dup=a_3"},
      {u"a, a, b AS A_3, a, a", "a,dup=a_1,b=A_3,dup=a_2,dup=a_4"},
      {u"x.a, y.a, a, y.a", "x.a,y.a,dup=a_1,dup=a_2"},
      {u"x.a, y.a, y.A", "x.a,y.a,dup=A_1"},
      {u"[\u0153], [\u0152], [\u00e9]", "\x9c,dup=\x8c_1,\xe9"},
  };
  std::u16string padding;
  std::string paddingShown;
  for (int32_t i = 0; i < 20; ++i) {
    padding += u"p" + IntToWideStr(i) + u", ";
    paddingShown += "p" + std::to_string(i) + ",";
  }
  for (const auto& [items, shown] : cases) {
    SCOPED_TRACE(WideToUtf8(items));
    EXPECT_EQ(ParseResult(u"SELECT " + items + u" FROM t x, t y"), "SELECT " + shown + " FROM t x, t y");
    EXPECT_EQ(ParseResult(u"SELECT " + padding + items + u" FROM t x, t y"),
              "SELECT " + paddingShown + shown + " FROM t x, t y");
    // The first item before the others, the rest after them.
    const size_t comma = items.find(u',');
    const std::u16string spread = items.substr(0, comma) + u", " + padding + items.substr(comma + 2);
    const size_t shownComma = shown.find(',');
    EXPECT_EQ(ParseResult(u"SELECT " + spread + u" FROM t x, t y"),
              "SELECT " + shown.substr(0, shownComma + 1) + paddingShown + shown.substr(shownComma + 1) +
                  " FROM t x, t y");
  }
}

TEST(SQLSelectParse, TextsGiveTheirTreeOrTheirError) {
  const std::vector<TParseCase> cases = {
      // The select list.
      {u"SELECT * FROM t", "SELECT * FROM t"},
      {u"SELECT *, a FROM t", "E30184 @1,9"},
      {u"SELECT 1", "E30184 @1,8"},
      {u"SELECT a, a FROM t", "SELECT a,dup=a_1 FROM t"},
      {u"SELECT a, a, a FROM t", "SELECT a,dup=a_1,dup=a_2 FROM t"},
      {u"SELECT a, a AS b FROM t", "SELECT a,dup=b FROM t"},
      // t.a names the column a names: it is shown again under a name of its own.
      {u"SELECT a, A, t.a FROM t", "SELECT a,dup=A_1,dup=a_2 FROM t"},
      // A repeat's number is the first that no item's name or alias holds,
      // before or after the numbers given earlier.
      {u"SELECT a, b AS a_1, a, a FROM t", "SELECT a,b=a_1,dup=a_2,dup=a_3 FROM t"},
      {u"SELECT a, a, b AS A_3, a, a FROM t", "SELECT a,dup=a_1,b=A_3,dup=a_2,dup=a_4 FROM t"},
      {u"SELECT a, a AS a_2, a, b, b FROM t", "SELECT a,dup=a_2,dup=a_1,b,dup=b_1 FROM t"},
      {u"SELECT x.a, y.a, a, y.a FROM t x, t y", "SELECT x.a,y.a,dup=a_1,dup=a_2 FROM t x, t y"},
      {u"SELECT a x, b AS \"y z\", a + 1 FROM t", "SELECT a=x,b=y z,expr FROM t"},
      {u"SELECT t.*, a FROM t", "SELECT t.*,a FROM t"},
      {u"SELECT DISTINCT a FROM t", "SELECT DISTINCT a FROM t"},
      {u"SELECT a AS FROM t", "E30162 @1,13"},
      // Each item is read where it stays in the list: one that fails, after
      // others or after a repeat, leaves the error of its own place.
      {u"SELECT a, a AS , b FROM t", "E30162 @1,16"},
      {u"SELECT a, a, b AS FROM t", "E30162 @1,19"},
      {u"SELECT a, a, b = 1 FROM t", "E30184 @1,18"},
      {u"SELECT a, x.a y, b FROM t x", "SELECT a,dup=y,b FROM t x"},
      {u"SELECT a + 1, a, x.a, b FROM t x", "SELECT expr,a,dup=a_1,b FROM t x"},
      // Columns standing alone, read without an expression: their names,
      // their repeats and the places of their errors are those of any item.
      {u"SELECT x.a, x.A FROM t x", "SELECT x.a,dup=A_1 FROM t x"},
      {u"SELECT a, b, a AS c, x.b FROM t x", "SELECT a,b,dup=c,dup=b_1 FROM t x"},
      {u"SELECT `FROM`, b FROM t", "SELECT FROM,b FROM t"},
      {u"SELECT x.FROM, x.[b c] FROM t x", "SELECT x.FROM,x.b c FROM t x"},
      {u"SELECT \u03a9a FROM t", "E30509 @1,8"},
      {u"SELECT x.\u03a9a FROM t x", "E30509 @1,10"},
      {u"SELECT \u03a9x.a FROM t", "E30509 @1,8"},
      // A name's first character past ASCII, wherever it stands, makes the
      // code page write the name or refuse it; ASCII up to DEL is kept as is.
      {u"SELECT ab\u03a9 FROM t", "E30509 @1,8"},
      {u"SELECT a\u0080 FROM t", "E30509 @1,8"},
      {u"SELECT [a\u007f], [\u00e9\u0153a] FROM t", "SELECT a\x7f,\xe9\x9c" "a FROM t"},
      {u"SELECT x.[\u00e9] FROM t x", "SELECT x.\xe9 FROM t x"},
      {u"SELECT a FROM t\u03a9", "E30509 @1,15"},
      {u"SELECT a FROM [t \u0153]", "SELECT a FROM t \x9c"},
      {u"SELECT a = 1 FROM t", "E30184 @1,12"},
      {u"SELECT a", "E30184 @1,8"},
      {u"SELECT a, b", "E30184 @1,11"},
      {u"SELECT FROM t", "E30160 @1,8"},
      // TOP.
      {u"SELECT TOP 10, 5 a FROM t", "SELECT TOP 10,5 a FROM t"},
      {u"SELECT TOP 3 * FROM t", "SELECT TOP 3 * FROM t"},
      {u"SELECT TOP x a FROM t", "E30158 @1,12"},
      {u"SELECT TOP 1, x a FROM t", "E30159 @1,15"},
      // INTO.
      {u"SELECT a INTO r FROM t", "SELECT a INTO r FROM t"},
      {u"SELECT a INTO db.r FROM t", "SELECT a INTO db.r FROM t"},
      {u"SELECT a INTO MEMORY r FROM t", "SELECT a INTO MEMORY r FROM t"},
      {u"SELECT a INTO , FROM t", "E30165 @1,15"},
      // FROM items and joins.
      {u"SELECT a FROM t1, t2 WHERE t1.k = t2.k", "SELECT a FROM t1, t2 W"},
      {u"SELECT a FROM t1 JOIN t2 ON t1.k = t2.k", "SELECT a FROM (t1 INNER JOIN t2 ON)"},
      {u"SELECT a FROM t1 NATURAL JOIN t2", "SELECT a FROM (t1 NATURAL INNER JOIN t2)"},
      {u"SELECT a FROM t1 LEFT OUTER JOIN t2 USING (k, m)", "SELECT a FROM (t1 LEFT JOIN t2 USING k m)"},
      {u"SELECT a FROM t1 x CROSS JOIN t2 y", "SELECT a FROM (t1 x CROSS JOIN t2 y)"},
      {u"SELECT a FROM t1 JOIN t2 ON t1.k = t2.k FULL JOIN t3 ON t2.k = t3.k",
       "SELECT a FROM ((t1 INNER JOIN t2 ON) FULL JOIN t3 ON)"},
      {u"SELECT a FROM t1 JOIN t2 JOIN t3 ON t2.k = t3.k ON t1.k = t2.k",
       "SELECT a FROM (t1 INNER JOIN (t2 INNER JOIN t3 ON) ON)"},
      {u"SELECT a FROM t1 LEFT t2", "E30175 @1,23"},
      {u"SELECT a FROM t1 JOIN t2 USING k", "E30167 @1,32"},
      {u"SELECT a FROM t1 JOIN , t2", "E30176 @1,23"},
      {u"SELECT a FROM ,", "E30180 @1,15"},
      {u"SELECT a FROM t, ,", "E30181 @1,18"},
      {u"SELECT a FROM MEMORY m AS mm, db.t2 PASSWORD 'pw'", "SELECT a FROM MEMORY m mm, db.t2 PASSWORD pw"},
      // A table's names are read into its reference as they come: a later
      // part that fails leaves the error of its own place.
      {u"SELECT a FROM db.t x, [d b].[t y] AS [z w]", "SELECT a FROM db.t x, d b.t y z w"},
      {u"SELECT a FROM db.", "E30161 @1,17"},
      {u"SELECT a FROM t AS ,", "E30177 @1,20"},
      {u"SELECT a FROM t x PASSWORD ,", "E30178 @1,28"},
      {u"SELECT a FROM t PASSWORD x", "E30178 @1,26"},
      {u"SELECT x FROM (SELECT a AS x FROM t) s", "SELECT x FROM {SELECT a=x FROM t} s"},
      {u"SELECT x FROM (t1 JOIN t2 ON t1.k = t2.k) j", "SELECT x FROM (t1 INNER JOIN t2 ON)"},
      {u"SELECT a FROM :tab", "SELECT a FROM db file.t"},
      // WHERE, GROUP BY, HAVING, ORDER BY.
      {u"SELECT a, COUNT(*) FROM t WHERE b > 1 GROUP BY a HAVING COUNT(*) > 1 ORDER BY a DESC, 2",
       "SELECT a,expr FROM t W GROUP BY a H ORDER BY a DESC,2"},
      {u"SELECT a FROM t GROUP a", "E30185 @1,23"},
      {u"SELECT a FROM t GROUP BY a + 1", "E10409 @1,26"},
      {u"SELECT a FROM t ORDER a", "E30188 @1,23"},
      {u"SELECT a FROM t ORDER BY t.a ASC, b", "SELECT a FROM t ORDER BY t.a,b"},
      {u"SELECT a FROM t ORDER BY (a)", "E30187 @1,26"},
      {u"SELECT a FROM t ORDER BY a, (b)", "E30189 @1,29"},
      {u"SELECT a FROM t u v", "E20260 @1,19"},
      // Set operations.
      {u"SELECT a FROM t UNION SELECT b FROM u ORDER BY 1", "(SELECT a FROM t UNION SELECT b FROM u) ORDER BY 1"},
      {u"SELECT a FROM t ORDER BY a", "SELECT a FROM t ORDER BY a"},
      {u"SELECT a INTO r FROM t UNION SELECT b FROM u", "E20272"},
      {u"SELECT a FROM t UNION SELECT b INTO r FROM u", "E20272"},
      {u"SELECT a FROM t UNION ALL SELECT b FROM u EXCEPT SELECT c FROM v",
       "((SELECT a FROM t UNION ALL SELECT b FROM u) EXCEPT SELECT c FROM v)"},
      {u"SELECT a FROM t MINUS SELECT b FROM u INTERSECT SELECT c FROM v",
       "(SELECT a FROM t EXCEPT (SELECT b FROM u INTERSECT SELECT c FROM v))"},
      {u"(SELECT a FROM t) UNION CORRESPONDING BY (a, b) (SELECT b FROM u)",
       "(SELECT a FROM t UNION CORRESPONDING a b SELECT b FROM u)"},
      {u"SELECT a FROM t UNION CORRESPONDING SELECT b FROM u", "(SELECT a FROM t UNION CORRESPONDING SELECT b FROM u)"},
      {u"SELECT a FROM t UNION CORRESPONDING BY a SELECT b FROM u", "E30193 @1,40"},
      {u"SELECT a FROM t UNION t", "E30194 @1,23"},
  };
  for (const TParseCase& testCase : cases)
    EXPECT_EQ(ParseResult(testCase.Sql, u"\"db file\".t"), testCase.Expected) << WideToAnsi(testCase.Sql);
}

TEST(SQLSelectParse, ATableParameterNamesItsDatabaseOnlyInLeadingDoubleQuotes) {
  const std::vector<std::pair<std::u16string, std::string>> cases = {
      {u"\"db\".t", "SELECT a FROM db.t"},
      {u"\"d\"\"b\".t", "SELECT a FROM d\"b.t"},
      {u"plain", "SELECT a FROM plain"},
      {u"x.\"y\"", "SELECT a FROM x.\"y\""},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(ParseResult(u"SELECT a FROM :tab", value), expected) << WideToAnsi(value);
}

TEST(SQLSelectParse, CommandsSeparatedByLineBreaksAndMixedCaseParse) {
  EXPECT_EQ(ParseResult(u"select a\r\nFrom t\rwHeRe a = 1\r\n Order By a"), "SELECT a FROM t W ORDER BY a");
}
