// The table and table-expression operators over real tables: the live
// table's projection, order and filter, the materialized select list with
// its computed and hidden columns, column naming, the error cases, and the
// result tables' names and lifetimes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/sql/ZIXSQLSettings.h"
#include "engine/sql/ZIXTemporaryNames.h"
#include "tests/engine/sql/OperatorTestSupport.h"

namespace table_operators_test {

// T (A integer, B integer, C string 10) with an index on B.
class TableOperatorsTest : public ::testing::Test {
 protected:
  // Rows go in as A = 3, 1, 2 with B = 30, 20, 10, so stored order, A order and B order all differ
  // and each test can tell which one it got.
  void SetUp() override {
    // The table gets one index, named BYB, over B.
    db.MakeTable("T", {{"A", aftInteger}, {"B", aftInteger}, {"C", aftString, 10}}, {{"BYB", {"B"}, {}}});
    db.Fill("T", {{"3", "30", "c"}, {"1", "20", "a"}, {"2", "10", "b"}});
  }

  TOperatorFixture db;
};

// An operator whose links the test names: expression links read their
// own names.
class TNamingAO : public TZIXAOBase {
 public:
  // No database, child or names: this operator exists only to hold links for the naming test.
  TNamingAO() : TZIXAOBase(nullptr, nullptr, "", "") {}
  // Each added link is an expression link owned by this operator; hidden links take part in the
  // naming too.
  void AddNamed(const std::string& name, bool hidden) {
    TZIXFieldLink link;
    link.FieldName = name;
    link.IsExpression = true;
    link.IsHidden = hidden;
    link.AO = this;
    AppendLink(std::move(link));
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const TZIXFieldLink& link : FieldLinks()) names.push_back(link.FieldName);
    return names;
  }
};

}  // namespace table_operators_test

using namespace table_operators_test;

// The live table shows only the aliased column X, and with no order the rows come back as stored:
// 3, 1, 2.
TEST_F(TableOperatorsTest, ALiveTableShowsExactlyTheAliasedColumnAndAllFieldsProjectNothing) {
  auto table = db.TableAO("T");
  TSelectList list({Field("A", "X")});
  table->SetResultFields(list.Items, false);
  TOperatorFixture::Run(*table);
  EXPECT_EQ(TOperatorFixture::FieldNames(*table->ResultDataset()), std::vector<std::string>{"X"});
  EXPECT_EQ(TOperatorFixture::Rows(*table->ResultDataset()), (TRows{{"3"}, {"1"}, {"2"}}));

  // A select list of all fields leaves the table with no result fields and an empty order, so
  // every column A, B, C is shown as is.
  auto all = db.TableAO("T");
  TSelectList star({AllFields()});
  all->SetResultFields(star.Items, false);
  TOperatorFixture::Run(*all);
  EXPECT_FALSE(all->HasSetResultFields());
  EXPECT_EQ(all->ResultFieldsOrder().ItemCount, 0);
  EXPECT_EQ(TOperatorFixture::FieldNames(*all->ResultDataset()), (std::vector<std::string>{"A", "B", "C"}));
}

// Table t with alias t1 is asked for column t2.A; the message reports each name upper-cased, as T,
// T1 and T2.
TEST_F(TableOperatorsTest, AColumnOfAnotherTableIsRefusedNamingTheTableItsAliasAndTheReference) {
  auto table = db.TableAO("t", "t1");
  TSelectList list({Field("A", "", "t2")});
  std::string message;
  EXPECT_EQ(OperatorErrorOf([&] { table->SetResultFields(list.Items, false); }, &message), ZIXErrAOInvalidTableName);
  EXPECT_NE(message.find("Table name = T,"), std::string::npos) << message;
  EXPECT_NE(message.find("table alias = T1,"), std::string::npos) << message;
  EXPECT_NE(message.find("tname = T2"), std::string::npos) << message;
}

// The order is asked for in lower case, b, and still finds index BYB, so the rows come back by B:
// 10, 20, 30.
TEST_F(TableOperatorsTest, AnOrderTheTableHasAnIndexForSwitchesTheLiveTableToIt) {
  auto table = db.TableAO("T");
  table->SetIndex("b", "", "");
  TOperatorFixture::Run(*table);
  EXPECT_EQ(table->ResultDataset()->IndexName(), "BYB");
  EXPECT_EQ(TOperatorFixture::Rows(*table->ResultDataset()),
            (TRows{{"2", "10", "b"}, {"1", "20", "a"}, {"3", "30", "c"}}));
}

// A has no index, so the order is applied while the result table fills; the base table's index
// count must not change.
TEST_F(TableOperatorsTest, AnOrderWithoutIndexIsBuiltOnTheResultNotOnTheBaseTable) {
  const int32_t indexesBefore = db.IndexCount("T");
  auto table = db.TableAO("T");
  TZIXAOTable* leaf = table.get();
  TSelectList childList({Field("C")});
  leaf->SetResultFields(childList.Items, false);
  leaf->SetIndex("A", "A", "");
  TZIXAOTableExpr expr(std::move(table));
  TSelectList list({Field("C")});
  expr.SetResultFields(list.Items, false);
  TOperatorFixture::Run(expr);
  EXPECT_EQ(db.IndexCount("T"), indexesBefore);
  TZIXTable& result = *expr.ResultDataset();
  // The rows were sorted as they filled the result: it is read in the
  // order without an index of its own.
  EXPECT_TRUE(result.IndexName().empty());
  // A is stored for the order but not shown.
  EXPECT_EQ(TOperatorFixture::FieldNames(result), std::vector<std::string>{"C"});
  // The result stores two columns, C and A, though only C is shown.
  EXPECT_EQ(result.Handle()->FFieldDefs->GetCount(), 2);
  // Rows come out c, b, a, which is A in the order 3, 2, 1.
  EXPECT_EQ(TOperatorFixture::Rows(result), (TRows{{"c"}, {"b"}, {"a"}}));
}

// A + B gives 33, 21, 12 and A * 2 gives 6, 2, 4 over the stored rows; the unnamed expression gets
// a generated name that is also its display name.
TEST_F(TableOperatorsTest, ExpressionColumnsAreNamedByANewGuidAndShownUnderIt) {
  TZIXAOTableExpr expr(db.TableAO("T"));
  TSelectList list({ExpressionItem("A + B"), ExpressionItem("A * 2", "DOUBLED")});
  expr.SetResultFields(list.Items, false);
  // The first entry of the result order is the link number of the first visible column.
  const TZIXFieldLink& computed = expr.FieldLinks()[size_t(expr.ResultFieldsOrder().Items[0])];
  EXPECT_EQ(computed.FieldName.rfind("Expr{", 0), 0u);
  // 42 characters: Expr (4) followed by a braced GUID of 38, braces included, which the prefix
  // check starts to cover with the opening brace.
  EXPECT_EQ(computed.FieldName.size(), 4u + 38u);
  EXPECT_EQ(computed.DisplayName, computed.FieldName);
  TOperatorFixture::Run(expr);
  EXPECT_EQ(TOperatorFixture::FieldNames(*expr.ResultDataset()),
            (std::vector<std::string>{computed.FieldName, "DOUBLED"}));
  EXPECT_EQ(TOperatorFixture::Rows(*expr.ResultDataset()), (TRows{{"33", "6"}, {"21", "2"}, {"12", "4"}}));
}

// The order names the alias x, not A, in lower case; rows come back with X as 3, 2, 1.
TEST_F(TableOperatorsTest, OrderByAnAliasOrdersByTheAliasedColumn) {
  TZIXAOTableExpr expr(db.TableAO("T"));
  TSelectList list({Field("A", "X"), Field("C")});
  expr.SetResultFields(list.Items, false);
  expr.SetIndex("x", "x", "");
  TOperatorFixture::Run(expr);
  EXPECT_EQ(TOperatorFixture::FieldNames(*expr.ResultDataset()), (std::vector<std::string>{"X", "C"}));
  EXPECT_EQ(TOperatorFixture::Rows(*expr.ResultDataset()), (TRows{{"3", "c"}, {"2", "b"}, {"1", "a"}}));
}

// Before a select list is set, the expression holds all three columns of T as hidden links; after
// listing only B, the result table stores just that one column.
TEST_F(TableOperatorsTest, OverAnOperatorWithoutResultFieldsHiddenColumnsAreNotStored) {
  TZIXAOTableExpr expr(db.TableAO("T"));
  for (const TZIXFieldLink& link : expr.FieldLinks()) EXPECT_TRUE(link.IsHidden);
  EXPECT_EQ(expr.FieldCount(), 3);
  TSelectList list({Field("B")});
  expr.SetResultFields(list.Items, false);
  TOperatorFixture::Run(expr);
  EXPECT_EQ(expr.ResultDataset()->Handle()->FFieldDefs->GetCount(), 1);
  EXPECT_EQ(TOperatorFixture::Rows(*expr.ResultDataset()), (TRows{{"30"}, {"20"}, {"10"}}));
}

// C is listed before A, so visible column 0 must map to C's link and 1 to A's; the first row in
// stored order is c, 3.
TEST_F(TableOperatorsTest, TheRootReadsEachColumnWhereTheResultTableKeepsIt) {
  TZIXAOTableExpr expr(db.TableAO("T"));
  TSelectList list({Field("C"), Field("A")});
  expr.SetResultFields(list.Items, false);
  TOperatorFixture::Run(expr);
  expr.First();
  TZIXVariant value;
  for (int32_t visible = 0; visible < 2; ++visible) {
    expr.GetFieldValue(value, expr.GetFieldNoByVisibleNumber(visible), true, false);
    EXPECT_EQ(value.AsAnsiString(), visible == 0 ? "c" : "3");
  }
}

// A second A, in any case, becomes a_1; the third becomes A_12, since A_1 would match a_1 ignoring
// case; the hidden B still holds its name, so the visible b becomes b_1.
TEST(OperatorNamingTest, RepeatedNamesAreExtendedIgnoringCase) {
  TDataSetFixture db("DSDB");
  TNamingAO ao;
  ao.AddNamed("A", false);
  ao.AddNamed("a", false);
  ao.AddNamed("A", false);
  ao.AddNamed("B", true);
  ao.AddNamed("b", false);
  ao.SetFieldNames();
  EXPECT_EQ(ao.Names(), (std::vector<std::string>{"A", "a_1", "A_12", "B", "b_1"}));
}

// The table has three links, A, B and C, all hidden while no select list is set; that makes link 0
// the hidden-column error and link 3 one past the end.
TEST_F(TableOperatorsTest, ErrorCasesRaiseTheirCodes) {
  auto table = db.TableAO("T");
  // The cases call the table through its base class, the same object as table.
  TZIXAOBase& ao = *table;
  TZIXVariant value;
  struct TCase {
    const char* Name;
    std::function<void()> Action;
    int32_t Code;
    std::string InMessage;
  };
  std::vector<TCase> cases = {
      {"unknown field", [&] {
         TSelectList list({Field("NOPE")});
         TZIXAOTableExpr expr(db.TableAO("T"));
         expr.SetResultFields(list.Items, false);
       }, ZIXErrAOFieldNotFound, "NOPE"},
      {"name of link 3", [&] { ao.GetFieldName(3, false); }, ZIXErrAOFieldNameNo, "FieldNo = 3, FieldCount = 3"},
      {"value of link -1", [&] { ao.GetFieldValue(value, -1, true, false); }, ZIXErrAOFieldValueNo, "FieldNo = -1"},
      {"hidden column", [&] { ao.GetFieldValue(value, 0, true, false); }, ZIXErrAOHiddenField, "field name = A"},
      {"missing table", [&] { db.TableAO("MISSING"); }, ZIXErrAOOpenTable, "\"MISSING\" (InMemory = 0)"},
      {"ORDER BY 0", [&] { ao.GetFieldNameByVisibleNumber(-1); }, ZIXErrAOOrderByFieldNo, "clause: 0"},
  };
  // Each case must raise its own code and name the offending value in the message.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string message;
    EXPECT_EQ(OperatorErrorOf(c.Action, &message), c.Code);
    EXPECT_NE(message.find(c.InMessage), std::string::npos) << message;
  }
  // With A and B listed, visible number 2 is past the end and is reported as clause 3, the
  // one-based number from the ORDER BY clause, while visible number 1 answers B.
  TSelectList list({Field("A"), Field("B")});
  table->SetResultFields(list.Items, false);
  std::string message;
  EXPECT_EQ(OperatorErrorOf([&] { ao.GetFieldNameByVisibleNumber(2); }, &message), ZIXErrAOOrderByFieldNo);
  EXPECT_NE(message.find("clause: 3"), std::string::npos) << message;
  EXPECT_EQ(ao.GetFieldNameByVisibleNumber(1), "B");
}

// The in-memory flag is set before the operator opens the table, and the message reports it as 1,
// where the missing disk table above reports 0.
TEST_F(TableOperatorsTest, AnInMemoryTableThatCannotOpenSaysSo) {
  auto component = db.TableComponent("NOWHERE");
  component->SetInMemory(true);
  std::string message;
  EXPECT_EQ(OperatorErrorOf([&] { TZIXAOTable("NOWHERE", "", db.Db.Database.get(), std::move(component)); }, &message),
            ZIXErrAOOpenTable);
  EXPECT_NE(message.find("(InMemory = 1)"), std::string::npos) << message;
}

// OpenTables reports failure by returning false and keeps the exception for later, rather than
// throwing.
TEST_F(TableOperatorsTest, OpenTablesAnswersFalseAndKeepsTheTablesError) {
  TZIXAOTableExpr expr(db.TableAO("T"));
  ASSERT_TRUE(expr.CloseTables());
  EXPECT_EQ(expr.TableError(), nullptr);
  // Renaming the child's result table to a table that does not exist makes the next open fail.
  expr.LeftAO()->ResultDataset()->SetTableName("GONE");
  EXPECT_FALSE(expr.OpenTables());
  ASSERT_NE(expr.TableError(), nullptr);
  EXPECT_NE(OperatorErrorOf([&] { std::rethrow_exception(expr.TableError()); }), 0);
}

// The inner expression's temporary table is dropped once the outer one has read it, so only the
// outer's table is left until the whole tree is freed.
TEST_F(TableOperatorsTest, FreeingTheRootLeavesNoTableOfTheTreeInTemp) {
  const size_t before = TOperatorFixture::TemporaryTableCount();
  {
    auto inner = std::make_unique<TZIXAOTableExpr>(db.TableAO("T"));
    TSelectList innerList({Field("A"), Field("B")});
    inner->SetResultFields(innerList.Items, false);
    TZIXAOTableExpr outer(std::move(inner));
    TSelectList outerList({Field("B")});
    outer.SetResultFields(outerList.Items, true);
    TOperatorFixture::Run(outer);
    EXPECT_EQ(TOperatorFixture::TemporaryTableCount(), before + 1);  // the inner one went with its materialization
    // The outer result is kept in the TEMP database.
    EXPECT_EQ(outer.ResultDataset()->DatabaseName(), "TEMP");
  }
  EXPECT_EQ(TOperatorFixture::TemporaryTableCount(), before);
}

TEST_F(TableOperatorsTest, AFailureHalfWayThroughFillingLeavesNoTableInTemp) {
  std::vector<TRow> rows;
  // Added rows have B = A, so D = B - 500 is 0 at A = 500; the division fails there, after rows
  // with A below 500 have been written.
  for (int32_t i = 4; i <= 600; ++i) rows.push_back({std::to_string(i), std::to_string(i), "r"});
  db.Fill("T", rows);
  const size_t before = TOperatorFixture::TemporaryTableCount();
  {
    auto inner = std::make_unique<TZIXAOTableExpr>(db.TableAO("T"));
    TSelectList innerList({Field("A"), ExpressionItem("B - 500", "D")});
    inner->SetResultFields(innerList.Items, false);
    TZIXAOTableExpr outer(std::move(inner));
    TSelectList outerList({Field("A"), Field("D")});
    outer.SetResultFields(outerList.Items, false);
    // Division by zero on the row where D is 0, half-way through.
    outer.SetFilter(ParseSQLCondition("100 / D > -1000"));
    // Opened beforehand so that the error comes from Execute and not from opening.
    ASSERT_TRUE(outer.OpenTables());
    EXPECT_NE(OperatorErrorOf([&] { outer.Execute(true, nullptr, nullptr); }), 0);
    // The result already holds rows when the error stops filling, yet freeing the tree below must
    // still drop its table.
    EXPECT_GT(outer.ResultDataset()->RecordCount(), 0);
  }
  EXPECT_EQ(TOperatorFixture::TemporaryTableCount(), before);
}

// OUT is named as the target table in DSDB; it outlives the expression that filled it and keeps
// rows 3, 1, 2.
TEST_F(TableOperatorsTest, AnIntoTargetIsFilledAndNeverDeleted) {
  {
    TZIXAOTableExpr expr(db.TableAO("T"));
    TSelectList list({Field("A")});
    expr.SetResultFields(list.Items, false);
    expr.SetResultTable(false, true, "OUT", "DSDB");
    TOperatorFixture::Run(expr);
    EXPECT_EQ(expr.ResultDataset()->TableName(), "OUT");
  }
  auto out = db.TableComponent("OUT");
  ASSERT_TRUE(out->Exists());
  out->Open();
  EXPECT_EQ(TOperatorFixture::Rows(*out), (TRows{{"3"}, {"1"}, {"2"}}));
  out->Close();
  // A second statement into the same table is refused and leaves it whole.
  {
    TZIXAOTableExpr again(db.TableAO("T"));
    TSelectList list({Field("B")});
    again.SetResultFields(list.Items, false);
    again.SetResultTable(false, true, "OUT", "DSDB");
    ASSERT_TRUE(again.OpenTables());
    // A second fill into the existing OUT raises the cursor's create-existing-table error, and the
    // check below shows OUT's rows unchanged.
    EXPECT_EQ(OperatorErrorOf([&] { again.Execute(true, nullptr, nullptr); }), TZIXLocalCursor::CreateExistingTableError);
  }
  out->Open();
  EXPECT_EQ(TOperatorFixture::Rows(*out), (TRows{{"3"}, {"1"}, {"2"}}));
}

// Two trees run one after another get different result tables, each named with the temporary
// prefix.
TEST_F(TableOperatorsTest, TwoTreesNeverShareAResultTableAndANameThatKeepsRepeatingIsGivenUp) {
  auto makeTree = [&] {
    auto expr = std::make_unique<TZIXAOTableExpr>(db.TableAO("T"));
    TSelectList list({Field("A")});
    expr->SetResultFields(list.Items, false);
    return expr;
  };
  auto first = makeTree();
  auto second = makeTree();
  TOperatorFixture::Run(*first);
  TOperatorFixture::Run(*second);
  EXPECT_NE(first->ResultDataset()->TableName(), second->ResultDataset()->TableName());
  EXPECT_EQ(first->ResultDataset()->TableName().rfind(ZIXTemporaryTablePrefix, 0), 0u);

  // A generator that repeats itself: the second tree meets the first's
  // table on every draw.
  TZIXTemporaryNameGeneratorOverride repeating(
      [](const std::string& prefix) { return prefix + "{00000000-0000-0000-0000-000000000001}"; });
  // Under the override every name drawn is the same, so the fourth tree finds the third's table on
  // each draw and gives up with ZIXErrNoFreeTemporaryName.
  auto third = makeTree();
  auto fourth = makeTree();
  TOperatorFixture::Run(*third);
  ASSERT_TRUE(fourth->OpenTables());
  EXPECT_EQ(OperatorErrorOf([&] { fourth->Execute(true, nullptr, nullptr); }), ZIXErrNoFreeTemporaryName);
  // Both trees are freed while the override is still in scope.
  third.reset();
  fourth.reset();
}

// The auto-increment columns are left empty on fill and number themselves 1 and 2; only N is
// given, as 7 and 8.
TEST_F(TableOperatorsTest, AutoIncrementColumnsBecomePlainAsEachPathSays) {
  db.MakeTable("AI", {{"I", aftAutoInc}, {"L", aftAutoIncLargeint}, {"W", aftAutoIncWord}, {"N", aftInteger}});
  db.Fill("AI", {{"", "", "", "7"}, {"", "", "", "8"}});
  auto typesOf = [](TZIXTable& table) {
    std::vector<TZIXAdvancedFieldType> types;
    for (int32_t i = 0; i < table.AdvFieldDefs().GetCount(); ++i) types.push_back(table.AdvFieldDefs().GetDef(i)->FDataType);
    return types;
  };
  // Without result fields of its own: every auto-increment type goes plain.
  auto leaf = db.TableAO("AI");
  // An empty select list on the leaf leaves it with no result fields of its own.
  TSelectList all({});
  leaf->SetResultFields(all.Items, false);
  TZIXAOTableExpr plain(std::move(leaf));
  TOperatorFixture::Run(plain);
  EXPECT_EQ(typesOf(*plain.ResultDataset()),
            (std::vector<TZIXAdvancedFieldType>{aftInteger, aftLargeint, aftWord, aftInteger}));
  EXPECT_EQ(TOperatorFixture::Rows(*plain.ResultDataset()), (TRows{{"1", "1", "1", "7"}, {"2", "2", "2", "8"}}));
  // With result fields: only aftAutoInc goes plain.
  TZIXAOTableExpr listed(db.TableAO("AI"));
  TSelectList list({Field("I"), Field("L"), Field("W"), Field("N")});
  listed.SetResultFields(list.Items, false);
  // Of the two rows, only the second reaches the result.
  listed.SetTopRowCount(2, 5);
  TOperatorFixture::Run(listed);
  EXPECT_EQ(typesOf(*listed.ResultDataset()),
            (std::vector<TZIXAdvancedFieldType>{aftInteger, aftAutoIncLargeint, aftAutoIncWord, aftInteger}));
  EXPECT_EQ(TOperatorFixture::Rows(*listed.ResultDataset()), (TRows{{"2", "2", "2", "8"}}));
}

// Ten thousand rows of two plain columns; every value must go by the direct path and none through
// a variant.
TEST_F(TableOperatorsTest, PlainColumnsAreAllCopiedDatasetToDataset) {
  db.MakeTable("MANY", {{"ID", aftInteger}, {"S", aftString, 12}});
  std::vector<TRow> rows;
  for (int32_t i = 0; i < 10000; ++i) rows.push_back({std::to_string(i), "s" + std::to_string(i % 97)});
  db.Fill("MANY", rows);
  TZIXAOTableExpr expr(db.TableAO("MANY"));
  TSelectList list({Field("ID"), Field("S")});
  expr.SetResultFields(list.Items, false);
  // The counters are shared and only ever grow, so the test compares differences: 2 columns times
  // 10000 rows gives 20000 direct copies.
  const int64_t directBefore = AOCopyCounters().Direct.load();
  const int64_t throughValueBefore = AOCopyCounters().ThroughValue.load();
  TOperatorFixture::Run(expr);
  EXPECT_EQ(AOCopyCounters().Direct.load() - directBefore, 2 * 10000);
  EXPECT_EQ(AOCopyCounters().ThroughValue.load() - throughValueBefore, 0);
  EXPECT_EQ(expr.ResultDataset()->RecordCount(), 10000);
}

namespace table_operators_test {

// What a table-expression root over a table made of a select list: its
// order and links, the table's links, its rows and columns, or the error.
struct TResolvedRoot {
  // Zero when every stage succeeded; otherwise the code of the stage that failed, with the later
  // members left empty.
  int32_t Error = 0;
  std::vector<int32_t> Order;
  std::vector<std::string> Links;
  TRows Rows;
  std::vector<std::string> Columns;
  // The defaulted equality compares every member, so both resolution paths must agree on order,
  // links, rows, columns and error.
  bool operator==(const TResolvedRoot&) const = default;
};

// A link as name/display name, with /hidden added for a hidden one.
std::string LinkText(const TZIXFieldLink& link) {
  return link.FieldName + "/" + link.DisplayName + (link.IsHidden ? "/hidden" : "");
}

// The list set on the table, then on the root over it: by the root's own
// rule, or by the lookup of every item by name it may spare.
TResolvedRoot ResolveOverTable(TOperatorFixture& db, const std::string& alias,
                               const std::vector<TZIXSelectListItem>& items, bool distinct, bool byName) {
  // Three stages, each able to stop with an error: the list on the table, the same list on the
  // root, then running the root.
  TResolvedRoot resolved;
  auto table = db.TableAO("T", alias);
  table->ReadOnlyThroughLinks();
  TSelectList tableList(items);
  resolved.Error = OperatorErrorOf([&] { table->SetResultFields(tableList.Items, false); });
  if (resolved.Error != 0) return resolved;
  TZIXAOTable* leaf = table.get();
  TZIXAOTableExpr root(std::move(table), true);
  TSelectList rootList(items);
  resolved.Error = OperatorErrorOf([&] {
    // The qualified call skips the root's own override and resolves every item by name the base
    // way, giving the result the other path must match.
    if (byName)
      root.TZIXAOBase::SetResultFields(rootList.Items, distinct);
    else
      root.SetResultFields(rootList.Items, distinct);
  });
  if (resolved.Error != 0) return resolved;
  const TZIXIntegerArray& order = root.ResultFieldsOrder();
  // Only the first ItemCount entries of the order are in use.
  resolved.Order.assign(order.Items.begin(), order.Items.begin() + order.ItemCount);
  // The root's links come first, then the leaf's, so a difference in either shows up in the
  // comparison.
  for (const TZIXFieldLink& link : root.FieldLinks()) resolved.Links.push_back(LinkText(link));
  for (const TZIXFieldLink& link : leaf->FieldLinks()) resolved.Links.push_back(LinkText(link));
  // Two columns shown under one name are refused when the result is made.
  resolved.Error = OperatorErrorOf([&] {
    TOperatorFixture::Run(root);
    resolved.Rows = TOperatorFixture::Rows(*root.ResultDataset());
    resolved.Columns = TOperatorFixture::FieldNames(*root.ResultDataset());
  });
  return resolved;
}

}  // namespace table_operators_test

// Each case is resolved both ways over a fresh table and the two must match in every member; the
// cases cover case-folded names, aliases that shadow or clash with columns, repeated columns,
// unknown names, table qualifiers, DISTINCT and all-field lists.
TEST_F(TableOperatorsTest, ARootOverATableResolvesItsColumnsAsALookupByNameWould) {
  struct TCase {
    std::string Alias;
    std::vector<TZIXSelectListItem> Items;
    bool Distinct = false;
  };
  const std::vector<TCase> cases = {
      {"", {Field("A"), Field("B"), Field("C")}},
      {"", {Field("c"), Field("a")}},
      {"", {Field("C", "X"), Field("A")}},
      {"", {Field("B"), Field("A", "Q")}},
      {"", {Field("A", "B"), Field("C")}},
      {"", {Field("B", "A"), Field("C")}},
      {"", {Field("A", "C"), Field("C")}},
      {"", {Field("C"), Field("A", "C")}},
      {"", {Field("A", "X"), Field("B", "X")}},
      {"", {Field("A", "A")}},
      {"", {Field("A"), Field("A")}},
      {"", {Field("A"), Field("a", "Z")}},
      {"", {Field("Z")}},
      {"", {Field("A", "", "t"), Field("B", "", "T")}},
      {"U", {Field("A", "", "u"), Field("B", "", "T"), Field("C")}},
      {"U", {Field("A", "", "W")}},
      {"", {Field("B", "X"), Field("C")}, true},
      {"", {AllFields()}},
      {"", {Field("A"), AllFields("T")}},
  };
  for (size_t caseNo = 0; caseNo < cases.size(); ++caseNo) {
    const TCase& test = cases[caseNo];
    const TResolvedRoot expected = ResolveOverTable(db, test.Alias, test.Items, test.Distinct, true);
    const TResolvedRoot resolved = ResolveOverTable(db, test.Alias, test.Items, test.Distinct, false);
    EXPECT_EQ(resolved, expected) << "case " << caseNo;
    // The cases that resolve at all read rows.
    if (expected.Error == 0) {
      // A case that resolves must show all three rows of T.
      EXPECT_EQ(expected.Rows.size(), 3u) << "case " << caseNo;
    }
  }
}
