// Index scan conditions taken from expression trees: which conditions are
// offered, their kinds and keys, multi-column extension, taking nodes out
// and putting them back, and an index search simulated over the test
// cursor that must select the rows the whole condition selects.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/expr/ExprTestSupport.h"

namespace {

// Builds a four-column PEOPLE test cursor with five index definitions and checks how expression
// trees turn into index scan conditions, both by their summary strings and by the rows they pick.
// The fixture's Offered runs CreateIndexScanConditionsFromExpressions on a fresh condition array
// and prints each offer past item 0 in the same "index:kind:keys" form that Offer builds, so the
// two can be compared as strings. The later tests call RemoveUnused, Extract and Return on one
// array in that order, and the expression must outlive that sequence. The last test sets an index
// range plus the remaining tree against a plain evaluation of every row.
constexpr int32_t IndexOnID = 101;
constexpr int32_t IndexOnNameNoCase = 102;
constexpr int32_t IndexOnNameDescending = 103;
constexpr int32_t IndexOnCityAge = 104;
constexpr int32_t TemporaryIndexOnAge = 105;

// Each test gets a fresh session and cursor, so indexes and rows never carry over between tests.
class ExprIndexScan : public ::testing::Test {
 protected:
  // Field numbers follow this order: 0 ID, 1 NAME, 2 CITY, 3 AGE, which AddRow and the null-flag
  // checks rely on.
  void SetUp() override {
    cursor.AddField("ID", aftInteger);
    cursor.AddField("NAME", aftString, 10);
    cursor.AddField("CITY", aftString, 10);
    cursor.AddField("AGE", aftInteger);
    cursor.Open();
    AddIndex(IndexOnID, {"ID"});
    // The two NAME indexes differ in one flag each: one ignores case, the other sorts descending
    // and compares case-sensitively.
    AddIndex(IndexOnNameNoCase, {"NAME"}).GetIndexColumn(0).FCaseInsensitive = true;
    AddIndex(IndexOnNameDescending, {"NAME"}).GetIndexColumn(0).FDescending = true;
    AddIndex(IndexOnCityAge, {"CITY", "AGE"});
    // This index is only visible to a search made for session 5, so every Offered call with the
    // default session 0 ignores it.
    TZIXIndexDef& temporary = AddIndex(TemporaryIndexOnAge, {"AGE"});
    temporary.FTemporary = true;
    temporary.FSessionID = 5;
  }

  // The returned reference lets SetUp set column flags after the columns have been named.
  TZIXIndexDef& AddIndex(int32_t id, const std::vector<std::string>& columns) {
    TZIXIndexDef* def = cursor.FIndexDefs->AddCreated();
    def->FObjectID = id;
    def->FName = "IDX" + std::to_string(id);
    def->SetColumnCount(int32_t(columns.size()));
    for (size_t columnNo = 0; columnNo < columns.size(); ++columnNo)
      def->GetIndexColumn(int32_t(columnNo)).FFieldName = columns[columnNo];
    return *def;
  }

  NodePtr F(const char* name) { return Field(&cursor, name); }

  // The conditions the expression offers, each as "index:kind:key fields".
  std::vector<std::string> Offered(TZIXExpression& expression, int32_t sessionID = 0) {
    TZIXScanSearchConditionArray conditions;
    conditions.AddExpression(&expression);
    conditions.CreateIndexScanConditionsFromExpressions(*cursor.FIndexDefs, sessionID);
    std::vector<std::string> offered;
    // Item 0 is the entry for the expression itself, so the offers start at item 1.
    for (int32_t itemNo = 1; itemNo < conditions.Count(); ++itemNo) {
      const TZIXScanSearchCondition& condition = conditions.Item(itemNo);
      offered.push_back(std::to_string(condition.IndexID) + ":" + std::to_string(int(condition.Condition)) + ":" +
                        std::to_string(condition.KeyFieldCount));
    }
    return offered;
  }

  // A null name or city, or an empty age, leaves that field unset; the IS NULL cases below expect
  // such fields to read as NULL.
  void AddRow(int32_t id, const char* name, const char* city, std::optional<int32_t> age) {
    cursor.AppendRow();
    cursor.SetRaw(0, id);
    if (name) cursor.SetText(1, name);
    if (city) cursor.SetText(2, city);
    if (age) cursor.SetRaw(3, *age);
    cursor.Post();
  }

  TZIXTestSession session;
  TZIXTestCursor cursor{session, "PEOPLE"};
};

// The kind is printed as its enum number, matching how Offered prints it.
std::string Offer(int32_t index, TZIXSearchCondition kind, int32_t keyFields = 1) {
  return std::to_string(index) + ":" + std::to_string(int(kind)) + ":" + std::to_string(keyFields);
}

using Offers = std::vector<std::string>;

// Each relational operator between a field and a constant maps to the matching condition kind on
// the ID index.
TEST_F(ExprIndexScan, EqualityAndRangesOfAFieldWithAConstant) {
  TZIXExpression equal(Cmp(doEQ, F("ID"), Const(3)));
  EXPECT_EQ(Offered(equal), Offers{Offer(IndexOnID, scEqual)});
  const std::pair<TZIXDataOperator, TZIXSearchCondition> ranges[] = {
      {doGT, scGreater}, {doLT, scLower}, {doGE, scGreaterEqual}, {doLE, scLowerEqual}};
  for (const auto& [op, kind] : ranges) {
    TZIXExpression range(Cmp(op, F("ID"), Const(3)));
    EXPECT_EQ(Offered(range), Offers{Offer(IndexOnID, kind)}) << GetOperatorName(op);
  }
  // Neither inequality nor a comparison of two fields gives a key that one index range can hold.
  TZIXExpression notEqual(Cmp(doNE, F("ID"), Const(3)));
  EXPECT_TRUE(Offered(notEqual).empty());
  TZIXExpression twoFields(Cmp(doEQ, F("ID"), F("AGE")));
  EXPECT_TRUE(Offered(twoFields).empty());
}

// A constant on the left is read from the field's side: 3 < ID becomes ID > 3 (scGreater), and 3
// >= ID becomes ID <= 3 (scLowerEqual).
TEST_F(ExprIndexScan, AConstantOnTheLeftTurnsTheRangeRound) {
  TZIXExpression range(Cmp(doLT, Const(3), F("ID")));
  EXPECT_EQ(Offered(range), Offers{Offer(IndexOnID, scGreater)});
  TZIXExpression atMost(Cmp(doGE, Const(3), F("ID")));
  EXPECT_EQ(Offered(atMost), Offers{Offer(IndexOnID, scLowerEqual)});
}

// The key is a whole record image, and the constant sits at the key field's own memory offset.
TEST_F(ExprIndexScan, TheKeyBufferHoldsTheConstant) {
  TZIXExpression expression(Cmp(doEQ, F("ID"), Const(42)));
  TZIXScanSearchConditionArray conditions;
  conditions.AddExpression(&expression);
  conditions.CreateIndexScanConditionsFromExpressions(*cursor.FIndexDefs, 0);
  ASSERT_EQ(conditions.Count(), 2);
  const TZIXScanSearchCondition& condition = conditions.Item(1);
  EXPECT_TRUE(condition.CreatedFromExpression);
  EXPECT_EQ(condition.Expression, nullptr);
  EXPECT_FALSE(condition.PartialCompare);
  // Because the key buffer is the size of a record, IndexSelects can read it with the same field
  // offsets as a row.
  EXPECT_EQ(condition.KeyRecordBufferSize, cursor.FRecordBufferSize);
  EXPECT_FALSE(CheckNullFlag(0, condition.KeyRecordBuffer));
  // The condition keeps pointers to the expression and to the node it came from, so that node can
  // be taken out of the tree and put back later.
  EXPECT_EQ(LoadValue<int32_t>(condition.KeyRecordBuffer + cursor.FFieldDefs->GetDef(0)->FMemoryOffset), 42);
  ASSERT_EQ(condition.ParentExpressions.size(), 1u);
  EXPECT_EQ(condition.ParentExpressions[0], &expression);
  EXPECT_EQ(condition.ParentExpressionNodes[0], expression.Root());
}

// A case-sensitive comparison matches only the descending NAME index, whose column is
// case-sensitive; an ignore-case comparison matches only the NoCase index.
TEST_F(ExprIndexScan, StringsNeedTheIndexCaseAndAKeyThatFits) {
  TZIXExpression sensitive(Cmp(doEQ, F("NAME"), Const("Ali"), false, false));
  EXPECT_EQ(Offered(sensitive), Offers{Offer(IndexOnNameDescending, scEqual)});
  TZIXExpression insensitive(Cmp(doEQ, F("NAME"), Const("Ali"), false, true));
  EXPECT_EQ(Offered(insensitive), Offers{Offer(IndexOnNameNoCase, scEqual)});
  // Ten characters and the terminator fill NAME; eleven do not fit.
  TZIXExpression fits(Cmp(doEQ, F("NAME"), Const("abcdefghij"), false, false));
  EXPECT_EQ(Offered(fits).size(), 1u);
  TZIXExpression tooLong(Cmp(doEQ, F("NAME"), Const("abcdefghijk"), false, false));
  EXPECT_TRUE(Offered(tooLong).empty());
  // A prefix comparison gets no offer, even though the key would fit.
  TZIXExpression prefix(Cmp(doEQ, F("NAME"), Const("ab"), false, false, true));
  EXPECT_TRUE(Offered(prefix).empty());
}

// On a descending index the kinds flip: NAME > 'M' becomes scLower and NAME >= 'M' becomes
// scLowerEqual.
TEST_F(ExprIndexScan, ADescendingIndexTurnsRangesRound) {
  TZIXExpression greater(Cmp(doGT, F("NAME"), Const("M"), false, false));
  EXPECT_EQ(Offered(greater), Offers{Offer(IndexOnNameDescending, scLower)});
  TZIXExpression atLeast(Cmp(doGE, F("NAME"), Const("M"), false, false));
  EXPECT_EQ(Offered(atLeast), Offers{Offer(IndexOnNameDescending, scLowerEqual)});
}

// UPPER or LOWER of a field can use the ignore-case index only when the constant already has that
// case; then the comparison node itself is marked case-insensitive.
TEST_F(ExprIndexScan, UpperOfAFieldUsesACaseInsensitiveIndex) {
  TZIXExpression mixed(Cmp(doEQ, Upper(F("NAME")), Const("Abc"), false, false));
  // 'Abc' is not all upper case, so UPPER(NAME) can never equal it, and the node is left unmarked.
  EXPECT_TRUE(Offered(mixed).empty());
  EXPECT_FALSE(mixed.Root()->FCaseInsensitive);
  TZIXExpression upper(Cmp(doEQ, Upper(F("NAME")), Const("ABC"), false, false));
  EXPECT_EQ(Offered(upper), Offers{Offer(IndexOnNameNoCase, scEqual)});
  EXPECT_TRUE(upper.Root()->FCaseInsensitive);
  TZIXExpression lower(Cmp(doEQ, Const("abc"), Lower(F("NAME")), false, false));
  EXPECT_EQ(Offered(lower), Offers{Offer(IndexOnNameNoCase, scEqual)});
}

// Under OR no single conjunct bounds every row, so nothing is offered. Under AND, ISNULL yields an
// offer but NOT and LIKE do not.
TEST_F(ExprIndexScan, OnlyTopLevelConjunctsAreOffered) {
  TZIXExpression either(Logic(doOR, List(Cmp(doEQ, F("ID"), Const(1)), Cmp(doEQ, F("AGE"), Const(2)))));
  EXPECT_TRUE(Offered(either).empty());
  // CITY IS NULL is offered on the CITY,AGE index because CITY is that index's first column.
  TZIXExpression parts(Logic(doAND, List(Cmp(doEQ, F("ID"), Const(1)), Logic(doISNULL, List(F("CITY"))),
                                         Logic(doNOT, List(Cmp(doEQ, F("NAME"), Const("x"), false, false))))));
  EXPECT_EQ(Offered(parts), (Offers{Offer(IndexOnID, scEqual), Offer(IndexOnCityAge, scEqual)}));
  TZIXExpression like(Logic(doLIKE, List(F("NAME"), Const("a%b"))));
  EXPECT_TRUE(Offered(like).empty());
}

// IS NULL becomes equality with a NULL key, and IS NOT NULL becomes a range past NULL, because
// NULL sorts first.
TEST_F(ExprIndexScan, NullTests) {
  TZIXExpression isNull(Logic(doISNULL, List(F("CITY"))));
  EXPECT_EQ(Offered(isNull), Offers{Offer(IndexOnCityAge, scEqual)});
  TZIXExpression notNull(Logic(doISNOTNULL, List(F("NAME"))));
  // The same test is scLower on the descending index, because there the NULLs come last.
  EXPECT_EQ(Offered(notNull), (Offers{Offer(IndexOnNameNoCase, scGreater), Offer(IndexOnNameDescending, scLower)}));
  TZIXScanSearchConditionArray conditions;
  conditions.AddExpression(&isNull);
  conditions.CreateIndexScanConditionsFromExpressions(*cursor.FIndexDefs, 0);
  // Field 2 (CITY) carries the NULL flag in the key, so the condition matches a NULL key rather
  // than a value.
  EXPECT_TRUE(CheckNullFlag(2, conditions.Item(1).KeyRecordBuffer));
  EXPECT_FALSE(conditions.Item(1).PartialCompare);
}

// Session 5 matches the temporary index's FSessionID, and the default session 0 does not.
TEST_F(ExprIndexScan, TemporaryIndexesServeTheirSessionOnly) {
  TZIXExpression age(Cmp(doEQ, F("AGE"), Const(30)));
  EXPECT_TRUE(Offered(age, 0).empty());
  EXPECT_EQ(Offered(age, 5), Offers{Offer(TemporaryIndexOnAge, scEqual)});
}

// An equality on a later column of CITY,AGE raises the key count to 2 whatever the conjuncts'
// order, but only when the earlier column is bound by equality.
TEST_F(ExprIndexScan, EqualitiesExtendAMultiColumnCondition) {
  TZIXExpression both(Logic(doAND, List(Cmp(doEQ, F("AGE"), Const(30)), Cmp(doEQ, F("CITY"), Const("TEH"), false))));
  EXPECT_EQ(Offered(both), Offers{Offer(IndexOnCityAge, scEqual, 2)});
  // A range on AGE cannot be added after an equal CITY, so the key stays at one column.
  TZIXExpression range(Logic(doAND, List(Cmp(doGT, F("AGE"), Const(30)), Cmp(doEQ, F("CITY"), Const("TEH"), false))));
  EXPECT_EQ(Offered(range), Offers{Offer(IndexOnCityAge, scEqual, 1)});
  // AGE IS NULL counts as an equality on the NULL key, so it extends the key just as AGE = 30
  // does.
  TZIXExpression nullAge(Logic(doAND, List(Cmp(doEQ, F("CITY"), Const("TEH"), false), Logic(doISNULL, List(F("AGE"))))));
  EXPECT_EQ(Offered(nullAge), Offers{Offer(IndexOnCityAge, scEqual, 2)});
  // A range on the first column ends the key at once, so the AGE equality is not added.
  TZIXExpression rangeFirst(Logic(doAND, List(Cmp(doGT, F("CITY"), Const("A"), false), Cmp(doEQ, F("AGE"), Const(3)))));
  EXPECT_EQ(Offered(rangeFirst), Offers{Offer(IndexOnCityAge, scGreater, 1)});
  // Another expression of the same search may extend the condition.
  TZIXExpression city(Cmp(doEQ, F("CITY"), Const("TEH"), false));
  TZIXExpression age(Cmp(doEQ, F("AGE"), Const(30)));
  TZIXScanSearchConditionArray conditions;
  conditions.AddExpression(&city);
  conditions.AddExpression(&age);
  conditions.CreateIndexScanConditionsFromExpressions(*cursor.FIndexDefs, 0);
  ASSERT_EQ(conditions.Count(), 3);
  EXPECT_EQ(conditions.Item(2).KeyFieldCount, 2);
  // The extended condition lists both expressions as parents, because each gave up one node to it.
  EXPECT_EQ(conditions.Item(2).ParentExpressions, (std::vector<TZIXExpression*>{&city, &age}));
}

// Each bad call raises its own native error: an unbound field, no constant side, an index with no
// columns, and the two IS NULL variants. None of them leaves a condition behind.
TEST_F(ExprIndexScan, ScanConditionErrors) {
  TZIXExpression unbound(Cmp(doEQ, Field(nullptr, "ID"), Const(1)));
  TZIXScanSearchConditionArray conditions;
  EXPECT_EQ(NativeErrorOf([&] {
              unbound.Root()->AddAsIndexScanCondition(conditions, *cursor.FIndexDefs->GetIndexDef(0), &unbound);
            }),
            20054);
  TZIXExpression noConstant(Cmp(doEQ, F("ID"), F("AGE")));
  EXPECT_EQ(NativeErrorOf([&] {
              noConstant.Root()->AddAsIndexScanCondition(conditions, *cursor.FIndexDefs->GetIndexDef(0), &noConstant);
            }),
            20055);
  TZIXIndexDef empty;
  TZIXExpression bound(Cmp(doEQ, F("ID"), Const(1)));
  EXPECT_EQ(NativeErrorOf([&] { bound.Root()->AddAsIndexScanCondition(conditions, empty, &bound); }), 20057);
  TZIXExpression isNull(Logic(doISNULL, List(Field(nullptr, "ID"))));
  EXPECT_EQ(NativeErrorOf([&] {
              isNull.Root()->AddAsIndexScanCondition(conditions, *cursor.FIndexDefs->GetIndexDef(0), &isNull);
            }),
            20254);
  TZIXExpression boundNull(Logic(doISNULL, List(F("ID"))));
  EXPECT_EQ(NativeErrorOf([&] { boundNull.Root()->AddAsIndexScanCondition(conditions, empty, &boundNull); }), 20255);
  EXPECT_EQ(conditions.Count(), 0);
}

// RemoveUnused, then Extract, then Return is the order in which a search uses the chosen
// conditions.
TEST_F(ExprIndexScan, ChosenNodesLeaveTheTreeAndComeBack) {
  TZIXExpression expression(Logic(doAND, List(Cmp(doEQ, F("ID"), Const(3)), Cmp(doEQ, F("NAME"), Const("x"), false))));
  TZIXScanSearchConditionArray conditions;
  conditions.AddExpression(&expression);
  conditions.CreateIndexScanConditionsFromExpressions(*cursor.FIndexDefs, 0);
  ASSERT_EQ(conditions.Count(), 3);  // the expression, ID = 3, NAME = 'x'
  int32_t start = 1, end = -1;
  // Starting at 1 keeps the ID offer as the chosen condition. The calls may change start and end,
  // which the later calls then use.
  conditions.RemoveUnusedConditionsCreatedFromExpressions(start, end);
  conditions.ExtractChosenConditionsFromExpressions(start, end);
  EXPECT_EQ(Shape(expression), "AND(=(NAME, x))");
  conditions.ReturnExtractedConditionsToExpressions(start, end);
  // A returned node is appended after the nodes that stayed, so the order of the conjuncts changes
  // from the original.
  EXPECT_EQ(Shape(expression), "AND(=(NAME, x), =(ID, 3))");

  TZIXExpression single(Cmp(doEQ, F("ID"), Const(3)));
  TZIXScanSearchConditionArray singleConditions;
  singleConditions.AddExpression(&single);
  singleConditions.CreateIndexScanConditionsFromExpressions(*cursor.FIndexDefs, 0);
  // Taking out the root leaves an empty expression, which the row check in the last test treats as
  // true.
  singleConditions.ExtractChosenConditionsFromExpressions(300, 1);
  EXPECT_EQ(single.Root(), nullptr);
  EXPECT_TRUE(single.IsEmpty());
  singleConditions.ReturnExtractedConditionsToExpressions(300, 1);
  EXPECT_EQ(Shape(single), "=(ID, 3)");
  // Returning twice puts nothing back twice.
  singleConditions.ReturnExtractedConditionsToExpressions(300, 1);
  EXPECT_EQ(Shape(single), "=(ID, 3)");
}

// The extracted ID node is held only by the condition array. Deleting item 0 and destroying the
// expression must release it.
TEST_F(ExprIndexScan, NodesOutOfTheTreeAreFreedWithTheirExpression) {
  // A search that ends without returning its nodes leaks nothing (the
  // sanitizer build checks).
  TZIXScanSearchConditionArray conditions;
  {
    TZIXExpression expression(Logic(doAND, List(Cmp(doEQ, F("ID"), Const(3)), Cmp(doGT, F("AGE"), Const(1)))));
    conditions.AddExpression(&expression);
    conditions.CreateIndexScanConditionsFromExpressions(*cursor.FIndexDefs, 0);
    conditions.ExtractChosenConditionsFromExpressions(1, -1);
    EXPECT_EQ(Shape(expression), "AND(>(AGE, 1))");
    // Only the expression's own entry goes; the extracted ID condition stays as the one remaining
    // item.
    conditions.Delete(0);
  }
  EXPECT_EQ(conditions.Count(), 1);
}

// Whether a row lies in the part of the index a condition selects: its key
// columns compared with the key buffer in index order (NULL first).
bool IndexSelects(const TZIXTestCursor& cursor, const TZIXIndexDef& index, const TZIXScanSearchCondition& condition,
                  const uint8_t* row) {
  // Key columns are compared in index order, and the first column that differs decides the order;
  // equal columns fall through to the next.
  int32_t order = 0;
  for (int32_t columnNo = 0; columnNo < condition.KeyFieldCount && order == 0; ++columnNo) {
    const TZIXIndexColumn& column = index.GetIndexColumn(columnNo);
    int32_t fieldNo = cursor.FFieldDefs->GetDefNumberByName(column.FFieldName);
    const TZIXFieldDef& field = *cursor.FFieldDefs->GetDef(fieldNo);
    order = CompareValueBuffersForOrder(row + field.FMemoryOffset, condition.KeyRecordBuffer + field.FMemoryOffset,
                                        field.FBaseFieldType, field.FBaseFieldType, CheckNullFlag(fieldNo, row),
                                        CheckNullFlag(fieldNo, condition.KeyRecordBuffer), -1,
                                        column.FCaseInsensitive);
    // Negating on a descending column makes order mean "later in the index", which is how the
    // kinds were chosen when the offers were made.
    if (column.FDescending) order = -order;
  }
  // Maps the row's position relative to the key onto the kind; for example, scGreater with ID 7
  // against key 5 gives order 1, so the row is selected.
  return SatisfiesSearchCondition(condition.Condition, order);
}

TEST_F(ExprIndexScan, AnIndexSearchSelectsWhatTheWholeConditionSelects) {
  // A fixed seed keeps the 60 rows the same on every run, so a failure can be reproduced.
  std::mt19937 random(20240611);
  const char* names[] = {"ali", "Ali", "ALI", "reza", "Sara", "zahra", "mina"};
  const char* cities[] = {"TEH", "ISF", "teh", nullptr};
  for (int32_t id = 0; id < 60; ++id) {
    std::optional<int32_t> age;
    // About one row in four gets a NULL age; the others get 20, 30, 40 or 50, and ids fall in 0 to
    // 9, so duplicates are common.
    if (random() % 4 != 0) age = int32_t(20 + random() % 4 * 10);
    AddRow(int32_t(random() % 10), names[random() % 7], cities[random() % 4], age);
  }
  const std::vector<std::pair<const char*, std::function<NodePtr()>>> cases = {
      {"ID = 3", [&] { return Cmp(doEQ, F("ID"), Const(3)); }},
      {"ID > 5", [&] { return Cmp(doGT, F("ID"), Const(5)); }},
      {"ID <= 2", [&] { return Cmp(doLE, F("ID"), Const(2)); }},
      {"5 < ID", [&] { return Cmp(doLT, Const(5), F("ID")); }},
      {"ID >= 3 AND ID < 7",
       [&] { return Logic(doAND, List(Cmp(doGE, F("ID"), Const(3)), Cmp(doLT, F("ID"), Const(7)))); }},
      {"UPPER(NAME) = 'ALI'", [&] { return Cmp(doEQ, Upper(F("NAME")), Const("ALI"), false); }},
      {"NAME = 'ali' ignoring case", [&] { return Cmp(doEQ, F("NAME"), Const("ali"), false, true); }},
      {"NAME > 'Sara'", [&] { return Cmp(doGT, F("NAME"), Const("Sara"), false); }},
      {"CITY IS NULL", [&] { return Logic(doISNULL, List(F("CITY"))); }},
      {"CITY IS NOT NULL AND ID < 4",
       [&] { return Logic(doAND, List(Logic(doISNOTNULL, List(F("CITY"))), Cmp(doLT, F("ID"), Const(4)))); }},
      {"CITY = 'TEH' AND AGE = 30",
       [&] { return Logic(doAND, List(Cmp(doEQ, F("CITY"), Const("TEH"), false), Cmp(doEQ, F("AGE"), Const(30)))); }},
      {"CITY = 'TEH' AND AGE IS NULL",
       [&] { return Logic(doAND, List(Cmp(doEQ, F("CITY"), Const("TEH"), false), Logic(doISNULL, List(F("AGE"))))); }},
      {"ID = 1 OR ID = 2",
       [&] { return Logic(doOR, List(Cmp(doEQ, F("ID"), Const(1)), Cmp(doEQ, F("ID"), Const(2)))); }},
      {"NOT ID = 3", [&] { return Logic(doNOT, List(Cmp(doEQ, F("ID"), Const(3)))); }},
  };
  for (const auto& [text, build] : cases) {
    TZIXExpression expression(build());
    // A row counts when the extra test passes and whatever is left of the tree also passes; an
    // emptied tree lets every row through.
    auto selected = [&](const std::function<bool(const uint8_t*)>& extra) {
      std::vector<size_t> rows;
      for (size_t rowNo = 0; rowNo < cursor.Rows().size(); ++rowNo) {
        uint8_t* row = cursor.Rows()[rowNo];
        expression.AssignCursorBuffer(row, false);
        // Each row is loaded into the expression before it is evaluated, because the tree reads
        // its fields from the assigned buffer.
        if (extra(row) && (expression.IsEmpty() || expression.GetResult())) rows.push_back(rowNo);
      }
      return rows;
    };
    std::vector<size_t> bruteForce = selected([](const uint8_t*) { return true; });
    EXPECT_FALSE(bruteForce.empty()) << text;
    TZIXScanSearchConditionArray offered;
    offered.AddExpression(&expression);
    offered.CreateIndexScanConditionsFromExpressions(*cursor.FIndexDefs, 0);
    // Minus one for the expression's own entry at item 0.
    int32_t offeredCount = offered.Count() - 1;
    for (int32_t chosen = 1; chosen <= offeredCount; ++chosen) {
      TZIXScanSearchConditionArray conditions;
      conditions.AddExpression(&expression);
      // Each choice gets a fresh array, because extraction changes the tree and the array's state.
      conditions.CreateIndexScanConditionsFromExpressions(*cursor.FIndexDefs, 0);
      int32_t start = chosen, end = -1;
      // Narrows the array to the chosen offer; start may move, so the condition is read at start
      // after this call.
      conditions.RemoveUnusedConditionsCreatedFromExpressions(start, end);
      const TZIXScanSearchCondition& condition = conditions.Item(start);
      auto index = static_cast<TZIXIndexDef*>(cursor.FIndexDefs->GetDefByObjectId(condition.IndexID));
      // After extraction the tree checks only the part the index range does not cover; for
      // example, for ID >= 3 AND ID < 7 with the first offer, the index selects ID >= 3 and the
      // tree checks ID < 7.
      conditions.ExtractChosenConditionsFromExpressions(start, end);
      std::vector<size_t> byIndex =
          selected([&](const uint8_t* row) { return IndexSelects(cursor, *index, condition, row); });
      // Index range plus remaining tree must pick exactly the brute-force rows; an offer that
      // claims more than its range covers would lose or add rows here.
      EXPECT_EQ(byIndex, bruteForce) << text << " through index " << condition.IndexID;
      // Returning the nodes must restore the full condition for the next choice and for the next
      // case.
      conditions.ReturnExtractedConditionsToExpressions(start, end);
      EXPECT_EQ(selected([](const uint8_t*) { return true; }), bruteForce) << text << " after the scan";
    }
    // Expects offers for every case except those with OR and those starting with NOT.
    bool expectOffers = std::string(text).find(" OR ") == std::string::npos && std::string(text).rfind("NOT", 0) != 0;
    EXPECT_EQ(offeredCount > 0, expectOffers) << text;
  }
}

}  // namespace
