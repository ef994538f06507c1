// SELECT run through the query component on a database file: the root
// operator and read-only flag each form gets, editing through a live
// result, rows against models (ORDER BY, TOP, joins, DISTINCT, WHERE
// against a brute-force filter), INTO on every path with its refusals,
// and the Open path.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/ZIXAOGroupBy.h"
#include "engine/sql/ZIXDDLTable.h"
#include "engine/sql/ZIXAOJoin.h"
#include "engine/sql/ZIXAOTable.h"
#include "engine/sql/ZIXAOTop.h"
#include "engine/sql/ZIXSQLProcessor.h"
#include "engine/sql/ZIXSQLSelect.h"
#include "engine/values/ZIXConverts.h"
#include "platform/os/Text.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/sql/DDLTableTestSupport.h"
#include "tests/engine/sql/QueryTestSupport.h"

namespace sql_select_run_test {

using namespace ddl_table_test_support;

// A database with T (A integer, B text, C integer) of rows (a, b, c).
class TSelectFixture : public TSQLFixture {
 public:
  // Builds T and appends four rows in this order, so an unordered scan gives them as 3, 1, 2, 5.
  // The fourth row's empty B reads back as "~" in DataRows, as the expected rows in the tests
  // below show.
  TSelectFixture() {
    Exec(u"CREATE TABLE T (A INTEGER, B VARCHAR(40), C INTEGER)");
    std::unique_ptr<TZIXTable> table = Table("T");
    AppendRows(*table, {{u"3", u"c", u"1"}, {u"1", u"a", u"2"}, {u"2", u"b", u"1"}, {u"5", u"", u"2"}});
  }

  // Opens sql and returns its rows; the query stays open.
  std::vector<std::string> Open(const std::u16string& sql, bool live = false) {
    // Each call replaces Query. The new query is made while the old one still exists, so a test
    // that needs the old result moves it out first, or resets Query when it must be gone before
    // the next run.
    Query = std::make_unique<TZIXQuery>();
    Query->SetDatabaseName("SQLDB");
    Query->SetRequestLive(live);
    Query->SetSQL(sql);
    Query->Open();
    // The query is left open on purpose, so a caller can still ask Root, CanModify, RecordCount or
    // the fields about this result.
    return DataRows(*Query);
  }
  // Gives the root operator only when the current statement is a cursor command; otherwise it
  // gives nullptr. A RootCheck lambda therefore has to accept a null root as well.
  TZIXAO* Root() const {
    auto* statement = dynamic_cast<TZIXSQLCursorCommand*>(Query->StmtHandle()->CurrentStatement());
    return statement != nullptr ? statement->RootOperator() : nullptr;
  }
  // Wraps Open in SQLErrorOf and returns what it gives back. The tests take a Code of 0 to mean
  // the open succeeded.
  TSQLError OpenErrorOf(const std::u16string& sql, bool live = false) {
    return SQLErrorOf([&] { Open(sql, live); });
  }
};

// True when the root's dynamic type is T or derives from it. Because dynamic_cast of a null
// pointer yields null, a null root is never of any type. The COUNT(*) case's negated check
// therefore also passes when there is no root.
template <typename T>
bool RootIs(TZIXAO* root) {
  return dynamic_cast<T*>(root) != nullptr;
}

// Random WHERE conditions over W (A integer, S text) and their truth under
// the engine's logic: a comparison of a column with a constant is
// two-valued (a NULL number satisfies none, a NULL text is the empty
// text), while BETWEEN and IN of a NULL number are unknown, and NOT keeps
// them unknown.
constexpr int32_t RandomRowCount = 3000;
// Conditions per pass (one without indexes, one with): 2,000 in all, 500
// under the sanitizers; ZIX_SELECT_CONDITIONS sets the number per pass.
int32_t RandomConditionCount() { return RandomRunLength("ZIX_SELECT_CONDITIONS", 1000, 250); }

struct TWhereRow {
  int32_t A;  // -1: NULL
  // The empty text stands for both the word u"" and a NULL S, because the model treats the two
  // alike.
  std::u16string S;
};

// The last entry must stay the empty word. RandomLeaf draws from all but the last, so no condition
// compares with '' or starts a LIKE with it. Rows, however, are drawn from all eight words.
const std::vector<std::u16string> WhereWords = {u"ab", u"Ab", u"abc", u"b", u"سلام", u"سلامت", u"سیب", u""};

enum TTruth { tvFalse, tvTrue, tvUnknown };
TTruth Truth(bool value) { return value ? tvTrue : tvFalse; }

struct TWhereCondition {
  std::u16string SQL;
  std::function<TTruth(const TWhereRow&)> Holds;
};

std::u16string Num(int32_t value) { return Utf8ToWide(std::to_string(value)); }

// A test of A; a NULL gives nullTruth.
TWhereCondition OnA(const std::u16string& sql, TTruth nullTruth, std::function<bool(int32_t)> test) {
  // A NULL A (below zero) gives nullTruth without calling test. For example, "A = 3" on a NULL row
  // is false, while "A BETWEEN 3 AND 5" on it is unknown.
  return {sql, [test, nullTruth](const TWhereRow& r) { return r.A < 0 ? nullTruth : Truth(test(r.A)); }};
}

TWhereCondition RandomLeaf(std::mt19937& random) {
  // k lies in 0..11 and k2 in k..k+3, so BETWEEN never has its bounds reversed and IN may name the
  // same value twice. For example, k = 5 with 2 drawn gives k2 = 7 and "A BETWEEN 5 AND 7".
  const int32_t k = int32_t(random() % 12);
  const int32_t k2 = k + int32_t(random() % 4);
  // Every leaf draws four numbers (k, k2, word, form) in this fixed order, whichever form it
  // picks. A given seed therefore always yields the same sequence of conditions.
  const std::u16string word = WhereWords[random() % (WhereWords.size() - 1)];
  switch (random() % 10) {
    case 0: return OnA(u"A = " + Num(k), tvFalse, [k](int32_t a) { return a == k; });
    case 1: return OnA(u"A <> " + Num(k), tvFalse, [k](int32_t a) { return a != k; });
    case 2: return OnA(u"A < " + Num(k), tvFalse, [k](int32_t a) { return a < k; });
    case 3: return OnA(u"A >= " + Num(k), tvFalse, [k](int32_t a) { return a >= k; });
    case 4: return OnA(u"A BETWEEN " + Num(k) + u" AND " + Num(k2), tvUnknown,
                                 [k, k2](int32_t a) { return a >= k && a <= k2; });
    case 5: return OnA(u"A IN (" + Num(k) + u", " + Num(k2) + u")", tvUnknown,
                                 [k, k2](int32_t a) { return a == k || a == k2; });
    // A test for NULL is never unknown: the model's NULL is any A below zero.
    case 6: return {u"A IS NULL", [](const TWhereRow& r) { return Truth(r.A < 0); }};
    // An empty (NULL) S never equals a chosen word, because words are never empty, so this form is
    // two-valued.
    case 7: return {u"S = '" + word + u"'", [word](const TWhereRow& r) { return Truth(r.S == word); }};
    case 8:
      // rfind at position 0 is a prefix test, and it is case-sensitive. So 'ab%' counts ab and abc
      // but not Ab, and the engine's LIKE must agree.
      return {u"S LIKE '" + word + u"%'", [word](const TWhereRow& r) { return Truth(r.S.rfind(word, 0) == 0); }};
    // In the model an empty S is NULL, so a row holding the word u"" also counts here.
    default: return {u"S IS NULL", [](const TWhereRow& r) { return Truth(r.S.empty()); }};
  }
}

// False wins over unknown: And(tvFalse, tvUnknown) is tvFalse, while And(tvTrue, tvUnknown) is
// tvUnknown.
TTruth And(TTruth l, TTruth r) {
  if (l == tvFalse || r == tvFalse) return tvFalse;
  return l == tvTrue && r == tvTrue ? tvTrue : tvUnknown;
}
// True wins over unknown: Or(tvTrue, tvUnknown) is tvTrue, while Or(tvFalse, tvUnknown) is
// tvUnknown.
TTruth Or(TTruth l, TTruth r) {
  if (l == tvTrue || r == tvTrue) return tvTrue;
  return l == tvFalse && r == tvFalse ? tvFalse : tvUnknown;
}
// Swaps true and false and leaves unknown as it is, so NOT of a NULL's BETWEEN still selects
// nothing.
TTruth Not(TTruth v) { return v == tvUnknown ? tvUnknown : Truth(v == tvFalse); }

TWhereCondition RandomCondition(std::mt19937& random, int32_t depth) {
  // At depth 0, or on one draw in three, a leaf ends the branch. Called with depth 3, a condition
  // nests at most three operators above its leaves.
  if (depth == 0 || random() % 3 == 0) return RandomLeaf(random);
  // The left side is drawn before the operator, so the order of draws, and with it the SQL text
  // for a seed, is fixed.
  TWhereCondition left = RandomCondition(random, depth - 1);
  switch (random() % 3) {
    case 0: {
      TWhereCondition right = RandomCondition(random, depth - 1);
      // Each operand is wrapped in parentheses, so the engine's operator precedence cannot change
      // what the model evaluates.
      return {u"(" + left.SQL + u") AND (" + right.SQL + u")",
              [l = left.Holds, r = right.Holds](const TWhereRow& row) { return And(l(row), r(row)); }};
    }
    case 1: {
      TWhereCondition right = RandomCondition(random, depth - 1);
      return {u"(" + left.SQL + u") OR (" + right.SQL + u")",
              [l = left.Holds, r = right.Holds](const TWhereRow& row) { return Or(l(row), r(row)); }};
    }
    default:
      return {u"NOT (" + left.SQL + u")", [l = left.Holds](const TWhereRow& row) { return Not(l(row)); }};
  }
}

}  // namespace sql_select_run_test

using namespace sql_select_run_test;

TEST(SQLSelectRun, EachFormGetsItsRootAndReadOnlyFlag) {
  struct TCase {
    std::u16string SQL;
    bool Live;
    std::function<bool(TZIXAO*)> RootCheck;
    bool ReadOnly;
    std::vector<std::string> Rows;
  };
  // Three pairs are set side by side here. A live plain or filtered-and-sorted SELECT * stays on
  // the table and can be edited. The same SELECT * run not live gets a table expression and is
  // read-only. A live query with a computed column, TOP or an aggregate is read-only regardless.
  const std::vector<TCase> cases = {
      {u"SELECT * FROM T", true, RootIs<TZIXAOTable>, false, {"3|c|1", "1|a|2", "2|b|1", "5|~|2"}},
      {u"SELECT * FROM T", false, RootIs<TZIXAOTableExpr>, true, {"3|c|1", "1|a|2", "2|b|1", "5|~|2"}},
      {u"SELECT * FROM T WHERE A > 1 ORDER BY B", true, RootIs<TZIXAOTable>, false, {"5|~|2", "2|b|1", "3|c|1"}},
      {u"SELECT A + 1 FROM T WHERE C = 2", true, RootIs<TZIXAOTableExpr>, true, {"2", "6"}},
      {u"SELECT TOP 2 * FROM T ORDER BY A", true, RootIs<TZIXAOSQLTopRowCount>, true, {"1|a|2", "2|b|1"}},
      {u"SELECT COUNT(*) FROM T", true, [](TZIXAO* r) { return !RootIs<TZIXAOTable>(r); }, true, {"4"}},
      {u"SELECT C, COUNT(*) FROM T GROUP BY C", false, RootIs<TZIXAOGroupBy>, true, {"1|2", "2|2"}},
  };
  // One fixture serves every case; each Open replaces the previous case's query.
  TSelectFixture db;
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.SQL));
    EXPECT_EQ(db.Open(c.SQL, c.Live), c.Rows);
    EXPECT_TRUE(c.RootCheck(db.Root()));
    // ReadOnly is compared with the negation of CanModify, so a case with ReadOnly false requires
    // an editable result.
    EXPECT_EQ(!db.Query->CanModify(), c.ReadOnly);
  }
}

TEST(SQLSelectRun, EditingThroughALiveResultChangesTheTable) {
  TSelectFixture db;
  db.Open(u"SELECT * FROM T WHERE A = 2", true);
  ASSERT_TRUE(db.Query->CanModify());
  // Edit, setting the field and Post must run in this order on the live result; the change goes to
  // T's row with A = 2.
  db.Query->Edit();
  db.Query->FieldByName(u"B")->SetAsString(u"edited");
  db.Query->Post();
  // Destroys the live query before the next Open builds its own, so two queries never hold T at
  // once.
  db.Query.reset();
  // This run is not live, so it reads T afresh and shows the posted value.
  EXPECT_EQ(db.Open(u"SELECT B FROM T WHERE A = 2"), std::vector<std::string>{"edited"});
}

// A single-table result that is not live is a copy: later changes to the
// table do not reach it, it keeps its order, record numbers and count,
// and it holds the table no longer, so that an exclusive open succeeds
// while it is open. A result read straight from the table would keep
// none of this; a faster path must keep all of it.
TEST(SQLSelectRun, AStillSingleTableResultKeepsItsRowsAndHoldsNoTable) {
  struct TCase {
    std::u16string SQL;
    std::vector<std::string> Rows;
  };
  const std::vector<TCase> cases = {
      {u"SELECT * FROM T WHERE C = 1", {"3|c|1", "2|b|1"}},              // a scan
      {u"SELECT * FROM T WHERE A = 2", {"2|b|1"}},                       // over the index
      {u"SELECT A, B FROM T WHERE A >= 2 ORDER BY A", {"2|b", "3|c", "5|~"}},  // a range in the index's order
      {u"SELECT * FROM T ORDER BY A", {"1|a|2", "2|b|1", "3|c|1", "5|~|2"}},  // the index's order
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.SQL));
    TSelectFixture db;
    // The index on A lets the second to fourth cases be answered over the index, as their notes
    // say, while the first one scans.
    db.Exec(u"CREATE INDEX TA ON T (A)");
    ASSERT_EQ(db.Open(c.SQL), c.Rows);
    // From here the result lives in result, and the fixture's Query is empty, so later calls
    // cannot replace it.
    std::unique_ptr<TZIXQuery> result = std::move(db.Query);
    EXPECT_FALSE(result->CanModify());
    // Each change touches some case's rows. The new row 4 with C = 1 would join the first, third
    // and fourth results, the update hits A = 2 and the delete removes A = 3.
    db.Exec(u"INSERT INTO T (A, B, C) VALUES (4, 'd', 1)");
    db.Exec(u"UPDATE T SET B = 'changed' WHERE A = 2");
    db.Exec(u"DELETE FROM T WHERE A = 3");
    std::vector<int64_t> recNos;
    for (result->First(); !result->Eof(); result->Next()) recNos.push_back(result->RecNo());
    EXPECT_EQ(DataRows(*result), c.Rows);
    EXPECT_EQ(result->RecordCount(), int64_t(c.Rows.size()));
    std::vector<int64_t> expected(c.Rows.size());
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = int64_t(i + 1);
    EXPECT_EQ(recNos, expected);
    // Backwards from the end the numbers count down again.
    result->Last();
    EXPECT_EQ(result->RecNo(), int64_t(c.Rows.size()));
    if (c.Rows.size() > 1) {
      result->Prior();
      EXPECT_EQ(result->RecNo(), int64_t(c.Rows.size() - 1));
    }
    // The result refuses changes; the table is left as it was.
    EXPECT_ANY_THROW(result->Edit());
    EXPECT_EQ(result->State(), dsBrowse);
    // An exclusive open of T succeeds only if no handle on T remains open, so this shows that the
    // result holds none.
    std::unique_ptr<TZIXTable> exclusive = db.Table("T");
    exclusive->SetExclusive(true);
    EXPECT_NO_THROW(exclusive->Open());
    exclusive->Close();
    // Nor does the table's end reach it: it may be dropped under the result.
    EXPECT_EQ(db.ErrorOf(u"DROP TABLE T").Code, 0);
    EXPECT_EQ(DataRows(*result), c.Rows);
    EXPECT_EQ(result->RecordCount(), int64_t(c.Rows.size()));
    result->Close();
  }
}

// A still result of plain columns is stored record by record; one with a
// computed column value by value. Both give the same rows: NULLs, an
// auto-increment column's own values, aliases, an order over the index
// and a window over it, and no rows at all.
TEST(SQLSelectRun, PlainAndComputedColumnsGiveTheSameStillRows) {
  TSelectFixture db;
  // The rows below expect IDs 102, 104, 106 and 108: the first insert gets the initial value plus
  // one step of 2, and each later insert adds another 2.
  db.Exec(u"CREATE TABLE K (ID AUTOINC(INTEGER, INCREMENT 2, INITIALVALUE 100), A INTEGER, B VARCHAR(10))");
  db.Exec(u"CREATE INDEX KA ON K (A)");
  // Inserting A as 3, 1, NULL, 2 makes the physical order differ from the index order on A.
  db.Exec(u"INSERT INTO K (A, B) VALUES (3, 'c'); INSERT INTO K (A, B) VALUES (1, NULL); "
          u"INSERT INTO K (A, B) VALUES (NULL, 'n'); INSERT INTO K (A, B) VALUES (2, 'b')");
  struct TCase {
    std::u16string Plain, Computed;
    std::vector<std::string> Rows;
  };
  const std::vector<TCase> cases = {
      {u"SELECT ID, A, B FROM K", u"SELECT ID + 0, A + 0, B + '' FROM K",
       {"102|3|c", "104|1|~", "106|~|n", "108|2|b"}},
      {u"SELECT B AS X, A FROM K WHERE A >= 2 ORDER BY A", u"SELECT B + '' AS X, A FROM K WHERE A >= 2 ORDER BY A",
       {"b|2", "c|3"}},
      {u"SELECT TOP 2 A FROM K WHERE A > 0 ORDER BY A", u"SELECT TOP 2 A * 1 AS A FROM K WHERE A > 0 ORDER BY A",
       {"1", "2"}},
      {u"SELECT A, B FROM K WHERE A = 7", u"SELECT A - 0, B FROM K WHERE A = 7", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Plain));
    EXPECT_EQ(db.Open(c.Plain), c.Rows);
    EXPECT_FALSE(db.Query->CanModify());
    // RecordCount must equal the number of rows, including 0 for the empty case.
    EXPECT_EQ(db.Query->RecordCount(), int64_t(c.Rows.size()));
    EXPECT_EQ(db.Open(c.Computed), c.Rows);
  }
}

// The same for memo and BLOB values: they are the values of the run,
// also once the table's rows were changed, deleted and their space
// reused by new values.
TEST(SQLSelectRun, AStillResultKeepsItsMemoAndBlobValuesAfterTheTableChanged) {
  const std::vector<std::u16string> queries = {
      u"SELECT A, N, P FROM M WHERE A <= 2",    // a scan
      u"SELECT A, N, P FROM M WHERE A <= 2 ORDER BY A",  // over the index
  };
  // Rows are sorted before the comparison because the scan query has no ORDER BY.
  const std::vector<std::string> rows = {"1|first memo text|first blob", "2|second memo text|second blob"};
  for (const std::u16string& sql : queries) {
    SCOPED_TRACE(WideToUtf8(sql));
    TSelectFixture db;
    db.Exec(u"CREATE TABLE M (A INTEGER, N MEMO, P BLOB)");
    db.Exec(u"CREATE INDEX MA ON M (A)");
    // Binds A, N and P as parameters through the callback passed to Exec, so memo and BLOB values
    // go in as values rather than SQL literals.
    auto insert = [&](int32_t a, const std::string& memo, const std::string& blob) {
      db.Exec(u"INSERT INTO M (A, N, P) VALUES (:A, :N, :P)", [&](TZIXQuery& q) {
        q.ParamByName(u"A").SetAsInteger(a);
        q.ParamByName(u"N").SetAsMemo(memo);
        q.ParamByName(u"P").SetAsBlob(blob);
      });
    };
    // Inserting 2, 1, 3 puts the rows out of A order on disk.
    insert(2, "second memo text", "second blob");
    insert(1, "first memo text", "first blob");
    insert(3, "third memo text", "third blob");
    std::vector<std::string> got = db.Open(sql);
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got, rows);
    std::unique_ptr<TZIXQuery> result = std::move(db.Query);
    // Row 1's memo is overwritten and its BLOB set to NULL, row 2 goes, and row 4 is added with
    // longer values. The result must show none of this.
    db.Exec(u"UPDATE M SET N = 'a memo written over the first', P = NULL WHERE A = 1");
    db.Exec(u"DELETE FROM M WHERE A = 2");
    insert(4, "a memo that may take the freed space", "a blob that may take it too");
    got = DataRows(*result);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, rows);
    result->Close();
  }
}

// And for another process's changes, committed after the run while the
// result is still open.
TEST(SQLSelectRun, AStillResultKeepsItsRowsWhenAnotherProcessChangesTheTable) {
  // The other process starts before this one opens the file, so that it
  // shares nothing with it; it learns the file's name over the pipe.
  TChildProcess other([](TChildProcess& self) {
    // Reads the file name one character at a time up to the terminating '\0' that the parent
    // sends.
    std::string file;
    for (char c = self.Receive(); c != '\0'; c = self.Receive()) file += c;
    // Opens the file in multi-user mode on its own and makes the same three changes as the
    // in-process test.
    ExecInMultiUserOpen(file, u"INSERT INTO T (A, B, C) VALUES (4, 'd', 1); UPDATE T SET B = 'changed' WHERE A = 2; "
                              u"DELETE FROM T WHERE A = 3");
    // Tells the parent the changes are committed; the parent waits for this before it looks at
    // either result.
    self.Send(true);
  });
  TSelectFixture db;
  db.Exec(u"CREATE INDEX TA ON T (A)");
  const std::vector<std::string> rows = {"2|b", "3|c", "5|~"};
  ASSERT_EQ(db.Open(u"SELECT A, B FROM T WHERE A >= 2 ORDER BY A"), rows);
  std::unique_ptr<TZIXQuery> result = std::move(db.Query);
  // Sends the name only after the fixture has made the file, followed by '\0' to end it.
  for (char c : db.File) other.Send(c);
  other.Send('\0');
  ASSERT_TRUE(other.ReceiveAnswer());
  // An exit code of 0 is required before the results are compared.
  EXPECT_EQ(other.WaitForExit(), 0);
  // The change is there for a new run, and not in the old result.
  EXPECT_EQ(db.Open(u"SELECT A, B FROM T WHERE A >= 2 ORDER BY A"),
            (std::vector<std::string>{"2|changed", "4|d", "5|~"}));
  EXPECT_EQ(DataRows(*result), rows);
  EXPECT_EQ(result->RecordCount(), 3);
  result->Last();
  EXPECT_EQ(result->RecNo(), 3);
  result->Close();
}

TEST(SQLSelectRun, OrderByPositionAliasAndTheErrors) {
  TSelectFixture db;
  // Position 2 names A, so the row with A = 5 and NULL B comes first, shown as "~|5".
  EXPECT_EQ(db.Open(u"SELECT B, A FROM T ORDER BY 2 DESC"),
            (std::vector<std::string>{"~|5", "c|3", "b|2", "a|1"}));
  // The alias X can be used in ORDER BY, and it sorts by A * 10.
  EXPECT_EQ(db.Open(u"SELECT A * 10 AS X FROM T ORDER BY X"),
            (std::vector<std::string>{"10", "20", "30", "50"}));
  TSQLError error = db.OpenErrorOf(u"SELECT A FROM T ORDER BY nosuch");
  EXPECT_EQ(error.Code, 30195);
  EXPECT_TRUE(Contains(error.Message, "Column 'nosuch' from ORDER BY clause not found")) << error.Message;
  // A HAVING with nothing grouped would let every row through.
  EXPECT_EQ(db.OpenErrorOf(u"SELECT A FROM T HAVING A > 2").Code, 20244);
}

// TOP count, first is checked against a slice of A in order, starting at the 1-based row first and
// taking at most count rows.
TEST(SQLSelectRun, TopAgreesWithAModelSlice) {
  TSelectFixture db;
  const std::vector<std::string> ordered = {"1", "2", "3", "5"};
  for (int32_t count = 0; count <= 5; ++count)
    for (int32_t first = 1; first <= 5; ++first) {
      const std::u16string sql = u"SELECT TOP " + Utf8ToWide(std::to_string(count)) + u", " +
                                 Utf8ToWide(std::to_string(first)) + u" A FROM T ORDER BY A";
      SCOPED_TRACE(WideToUtf8(sql));
      std::vector<std::string> model;
      // For example, count 2 with first 3 gives {"3", "5"}. Count 0, or first 5 past the four
      // rows, gives nothing.
      for (size_t i = size_t(first - 1); i < ordered.size() && model.size() < size_t(count); ++i)
        model.push_back(ordered[i]);
      EXPECT_EQ(db.Open(sql), model);
    }
  // DISTINCT must come before TOP: C holds 1, 1, 2, 2, DISTINCT leaves 1 and 2, DESC puts 2 first,
  // and TOP 1 keeps it.
  EXPECT_EQ(db.Open(u"SELECT DISTINCT TOP 1 C FROM T ORDER BY C DESC"), std::vector<std::string>{"2"});
}

TEST(SQLSelectRun, DuplicateJoinKeysMultiplyAndLongPrefixesStayApart) {
  TSelectFixture db;
  db.Exec(u"CREATE TABLE L (K INTEGER, N VARCHAR(40))");
  db.Exec(u"CREATE TABLE R (K INTEGER, M INTEGER)");
  std::unique_ptr<TZIXTable> left = db.Table("L");
  // L has keys 1, 1 and NULL, and R has 1, 1, 1 and NULL. The two 1s against the three 1s give 2 ×
  // 3 = 6 pairs, NULL keys match nothing, and the cross product is 3 × 4 = 12.
  AppendRows(*left, {{u"1", u"x"}, {u"1", u"y"}, {u"", u"z"}});
  std::unique_ptr<TZIXTable> right = db.Table("R");
  AppendRows(*right, {{u"1", u"10"}, {u"1", u"11"}, {u"1", u"12"}, {u"", u"13"}});
  EXPECT_EQ(db.Open(u"SELECT L.N, R.M FROM L, R WHERE L.K = R.K ORDER BY 1, 2").size(), 6u);
  EXPECT_EQ(db.Open(u"SELECT L.N, R.M FROM L INNER JOIN R ON L.K = R.K").size(), 6u);
  EXPECT_EQ(db.Open(u"SELECT L.N, R.M FROM L, R").size(), 12u);
  const std::u16string prefix = u"abcdefghijklmnopqrstuvwxy";  // 25 characters
  // The two names are identical for their first 25 characters and differ only in the 26th.
  // DISTINCT, GROUP BY and UNION must each keep both.
  AppendRows(*left, {{u"7", prefix + u"1"}, {u"7", prefix + u"2"}});
  EXPECT_EQ(db.Open(u"SELECT DISTINCT N FROM L WHERE K = 7").size(), 2u);
  EXPECT_EQ(db.Open(u"SELECT N FROM L WHERE K = 7 GROUP BY N").size(), 2u);
  EXPECT_EQ(db.Open(u"SELECT N FROM L WHERE K = 7 UNION SELECT N FROM L WHERE K = 7").size(), 2u);
}

TEST(SQLSelectRun, RandomWhereConditionsAgreeWithABruteForceFilter) {
  TSelectFixture db;
  db.Exec(u"CREATE TABLE W (A INTEGER, S VARCHAR(10))");
  // The fixed seed makes the rows and conditions the same on every run, so a failing SQL shown by
  // SCOPED_TRACE can be run again.
  std::mt19937 random(38);
  std::vector<TWhereRow> rows;
  std::vector<std::vector<std::u16string>> text;
  for (int32_t i = 0; i < RandomRowCount; ++i) {
    // A from -1 to 10, with -1 standing for NULL. S is drawn from all eight words, the empty one
    // included.
    TWhereRow row{int32_t(random() % 12) - 1, WhereWords[random() % WhereWords.size()]};
    rows.push_back(row);
    // A NULL A is appended as empty text. The model counts these rows as NULL, so the engine must
    // store them that way.
    text.push_back({row.A < 0 ? u"" : Utf8ToWide(std::to_string(row.A)), row.S});
  }
  std::unique_ptr<TZIXTable> table = db.Table("W");
  AppendRows(*table, text);
  // The random stream carries on into the indexed pass, so the second pass draws new conditions
  // rather than repeating the first pass's.
  for (bool indexed : {false, true}) {
    if (indexed) {
      db.Exec(u"CREATE INDEX WA ON W (A)");
      db.Exec(u"CREATE INDEX WS ON W (S)");
    }
    for (int32_t round = 0; round < RandomConditionCount(); ++round) {
      TWhereCondition condition = RandomCondition(random, 3);
      const std::u16string sql = u"SELECT COUNT(*) FROM W WHERE " + condition.SQL;
      SCOPED_TRACE(WideToUtf8(sql) + (indexed ? " (indexed)" : ""));
      int64_t expected = 0;
      for (const TWhereRow& row : rows)
        if (condition.Holds(row) == tvTrue) ++expected;
      EXPECT_EQ(db.Open(sql), std::vector<std::string>{std::to_string(expected)});
    }
  }
}

TEST(SQLSelectRun, IntoWritesANewTableAndRefusesAnExistingOne) {
  TSelectFixture db;
  // R1 gets A and B of the rows with C = 1, that is (3, c) and (2, b).
  db.Exec(u"SELECT A, B INTO R1 FROM T WHERE C = 1");
  EXPECT_EQ(db.Open(u"SELECT * FROM R1 ORDER BY A"), (std::vector<std::string>{"2|b", "3|c"}));
  db.Exec(u"SELECT * INTO R2 FROM T");
  EXPECT_EQ(db.Open(u"SELECT COUNT(*) FROM R2"), std::vector<std::string>{"4"});
  // Closes the query on R2 before the refused INTO runs.
  db.Query.reset();
  TSQLError error = db.ErrorOf(u"SELECT A INTO R1 FROM T");
  EXPECT_EQ(error.Code, ZIXErrCreateTableExists);
  // R1 still holds its first two rows, so the refused INTO left it untouched.
  EXPECT_EQ(db.Open(u"SELECT * FROM R1 ORDER BY A"), (std::vector<std::string>{"2|b", "3|c"}));
  // The source itself is never replaced.
  EXPECT_EQ(db.ErrorOf(u"SELECT * INTO T FROM T").Code, ZIXErrCreateTableExists);
  EXPECT_EQ(db.Open(u"SELECT COUNT(*) FROM T"), std::vector<std::string>{"4"});
}

TEST(SQLSelectRun, IntoAnotherDatabaseFileOnBothPaths) {
  TSelectFixture db;
  const std::string other = db.Folder.File("OTHER.ZIX");
  {
    // The block closes the other database before this one writes into it.
    TZIXDatabase made;
    made.SetDatabaseName("OTHERDB");
    made.SetDatabaseFileName(other);
    made.CreateDatabase();
  }
  // The file name is quoted so it can qualify a table name in SQL.
  const std::u16string quoted = u"\"" + Utf8ToWide(other) + u"\"";
  db.Exec(u"SELECT A + 0 AS A INTO " + quoted + u".R1 FROM T WHERE C = 2");
  db.Exec(u"SELECT * INTO " + quoted + u".R2 FROM T");
  // A live single table is copied into the target table by import.
  db.Exec(u"SELECT * INTO " + quoted + u".R3 FROM T WHERE C = 1", [](TZIXQuery& q) { q.SetRequestLive(true); });
  EXPECT_EQ(db.Open(u"SELECT A FROM " + quoted + u".R3 ORDER BY A"), (std::vector<std::string>{"2", "3"}));
  // The live INTO made R3 only in the other file.
  EXPECT_FALSE(db.Table("R3")->Exists());
  EXPECT_EQ(db.ErrorOf(u"SELECT * INTO " + quoted + u".R3 FROM T", [](TZIXQuery& q) { q.SetRequestLive(true); })
                .Code,
            ZIXErrCreateTableExists);
  EXPECT_EQ(db.Open(u"SELECT A FROM " + quoted + u".R1 ORDER BY A"), (std::vector<std::string>{"1", "5"}));
  EXPECT_EQ(db.Open(u"SELECT COUNT(*) FROM " + quoted + u".R2"), std::vector<std::string>{"4"});
  // Closes the last query on the other file before the Exists checks.
  db.Query.reset();
  // Nothing went into the query's own database.
  EXPECT_FALSE(db.Table("R1")->Exists());
  EXPECT_FALSE(db.Table("R2")->Exists());
}

TEST(SQLSelectRun, TheOpenPathGivesTheLastStatementsRowsOnItsFirstRow) {
  TSelectFixture db;
  db.Query = std::make_unique<TZIXQuery>();
  db.Query->SetDatabaseName("SQLDB");
  // The two statements are separated by CRLF. Only the last one's rows become the cursor, ordered
  // by A descending.
  db.Query->SetSQL(u"CREATE TABLE Q (A INTEGER);\r\nSELECT A, B FROM T ORDER BY A DESC");
  db.Query->Open();
  // Right after Open the cursor is on the first row, A = 5.
  EXPECT_EQ(WideToUtf8(db.Query->FieldByName(u"A")->AsString()), "5");
  EXPECT_EQ(DataRows(*db.Query), (std::vector<std::string>{"5|~", "3|c", "2|b", "1|a"}));
  db.Query.reset();
  // A script whose last statement makes no rows gives no cursor.
  TZIXQuery query;
  query.SetDatabaseName("SQLDB");
  query.SetSQL(u"SELECT * FROM T;\r\nDROP TABLE Q");
  // Prepare alone; OpenQuery then runs the script itself.
  query.Prepare();
  EXPECT_EQ(query.StmtHandle()->OpenQuery(), nullptr);
  // Q, made by the first script, is gone, so OpenQuery did run the DROP even though it gave no
  // cursor.
  EXPECT_FALSE(db.Table("Q")->Exists());
}

TEST(SQLSelectRun, IntoMemoryOnBothPathsAndAFailedFillLeavesNoTable) {
  TSelectFixture db;
  // Both INTO MEMORY forms are tried, with and without IMMEDIATE, and each is read back through
  // the MEMORY qualifier.
  db.Exec(u"SELECT A, B INTO MEMORY M1 FROM T WHERE C = 1");
  db.Exec(u"SELECT A * 2 AS D INTO MEMORY IMMEDIATE M2 FROM T WHERE C = 2");
  EXPECT_EQ(db.Open(u"SELECT * FROM MEMORY M1 ORDER BY A"), (std::vector<std::string>{"2|b", "3|c"}));
  // D is A * 2 for the rows with C = 2 (A = 1 and A = 5), giving 2 and 10.
  EXPECT_EQ(db.Open(u"SELECT * FROM MEMORY M2 ORDER BY D"), (std::vector<std::string>{"2", "10"}));
  EXPECT_NE(db.OpenErrorOf(u"SELECT COUNT(*) FROM M1").Code, 0) << "only the in-memory database holds it";
  // The third row's text is no number: the filling fails part way.
  TSQLError error = db.ErrorOf(u"SELECT CAST(B AS INTEGER) AS N INTO MEMORY IMMEDIATE M3 FROM T");
  EXPECT_NE(error.Code, 0);
  // Looks for M3 in the in-memory database by its own name; a failed fill must leave no table
  // there.
  TZIXTable left;
  left.SetDatabaseName("MEMORY");
  left.SetInMemory(true);
  left.SetTableName("M3");
  EXPECT_FALSE(left.Exists()) << error.Message;
}

TEST(SQLSelectRun, ADetailQueryRunsAgainWhenItsMasterMoves) {
  TSelectFixture db;
  db.Exec(u"CREATE TABLE D (ID INTEGER, N VARCHAR(10))");
  std::unique_ptr<TZIXTable> detailRows = db.Table("D");
  // D has two rows for ID 3 and none for ID 9.
  AppendRows(*detailRows, {{u"1", u"one"}, {u"3", u"three"}, {u"3", u"drei"}, {u"2", u"two"}});
  db.Exec(u"CREATE TABLE MS (ID INTEGER)");
  std::unique_ptr<TZIXTable> master = db.Table("MS");
  // The master's rows move through 3, then 2, then 9, covering two matches, one match and none.
  AppendRows(*master, {{u"3"}, {u"2"}, {u"9"}});
  master->Open();
  TDataSource source;
  source.SetDataSet(master.get());
  TZIXQuery detail;
  detail.SetDatabaseName("SQLDB");
  detail.SetSQL(u"SELECT N FROM D WHERE ID = :ID ORDER BY N");
  // Linking the detail to the master's data source is what feeds :ID from the master's current
  // row.
  detail.SetDataSource(&source);
  master->First();
  detail.Open();
  // For ID 3, ordering by N puts "drei" before "three".
  EXPECT_EQ(DataRows(detail), (std::vector<std::string>{"drei", "three"}));
  master->Next();
  EXPECT_EQ(DataRows(detail), std::vector<std::string>{"two"});
  master->Next();
  // ID 9 has no detail rows, so the rerun is empty.
  EXPECT_TRUE(DataRows(detail).empty());
  detail.Close();
  // The teardown runs in a set order: detail closed, then unlinked, then the master closed.
  detail.SetDataSource(nullptr);
  master->Close();
}

TEST(SQLSelectRun, SetOperationsSubqueriesAndOuterJoinsThroughSQL) {
  TSelectFixture db;
  db.Exec(u"CREATE TABLE L (K INTEGER, N VARCHAR(10))");
  db.Exec(u"CREATE TABLE R (K INTEGER, M INTEGER)");
  std::unique_ptr<TZIXTable> left = db.Table("L");
  AppendRows(*left, {{u"1", u"x"}, {u"", u"z"}, {u"2", u"y"}});
  std::unique_ptr<TZIXTable> right = db.Table("R");
  AppendRows(*right, {{u"1", u"10"}, {u"", u"13"}, {u"3", u"14"}});
  // The C = 1 rows give {3, 2} and the C = 2 rows give {1, 5}. UNION sorted descending gives 5, 3,
  // 2, 1, and EXCEPT removes {3, 2} from all four, leaving 1 and 5. In the outer joins the NULL
  // keys on either side match nothing and come out padded with "~".
  const std::vector<std::pair<std::u16string, std::vector<std::string>>> cases = {
      {u"SELECT A FROM T WHERE C = 1 UNION SELECT A FROM T WHERE C = 2 ORDER BY 1 DESC", {"5", "3", "2", "1"}},
      {u"SELECT A FROM T EXCEPT SELECT A FROM T WHERE C = 1 ORDER BY A", {"1", "5"}},
      {u"SELECT X.A FROM (SELECT A FROM T WHERE C = 1) X ORDER BY X.A", {"2", "3"}},
      {u"SELECT L.N, R.M FROM L LEFT JOIN R ON L.K = R.K ORDER BY L.N", {"x|10", "y|~", "z|~"}},
      {u"SELECT L.N, R.M FROM L RIGHT JOIN R ON L.K = R.K ORDER BY R.M", {"x|10", "~|13", "~|14"}},
      {u"SELECT L.N, R.M FROM L FULL JOIN R ON L.K = R.K ORDER BY L.N, R.M",
       {"~|13", "~|14", "x|10", "y|~", "z|~"}},
      {u"SELECT C, COUNT(*) AS N FROM T GROUP BY C HAVING COUNT(*) > 1 ORDER BY C", {"1|2", "2|2"}},
  };
  for (const auto& [sql, rows] : cases) {
    SCOPED_TRACE(WideToUtf8(sql));
    EXPECT_EQ(db.Open(sql), rows);
  }
}

TEST(SQLSelectRun, ATableThatCannotBeOpenedIsReportedWithItsOwnError) {
  TSelectFixture db;
  // One-table and two-table FROM clauses alike must report the missing table by its own name.
  for (const std::u16string sql : {u"SELECT * FROM NoSuch", u"SELECT T.A FROM T, NoSuch"}) {
    SCOPED_TRACE(WideToUtf8(sql));
    TSQLError error = db.OpenErrorOf(sql);
    EXPECT_NE(error.Code, 0);
    EXPECT_NE(error.Code, 20225);
    EXPECT_TRUE(Contains(error.Message, "NoSuch")) << error.Message;
  }
}

TEST(SQLSelectRun, RepeatedAndQualifiedColumnsAndGroupsOverDistinctDerivedTables) {
  TSelectFixture db;
  // U.K = 2 and W.A = 2, so each join keeps the rows of T with C = 2, that is A = 1 and A = 5.
  db.Exec(u"CREATE TABLE U (K INTEGER); INSERT INTO U VALUES (2); CREATE TABLE W (A INTEGER); INSERT INTO W VALUES (2)");
  struct TCase {
    std::u16string SQL;
    std::vector<std::string> Rows;
  };
  const std::vector<TCase> cases = {
      {u"SELECT D.x, COUNT(*) FROM (SELECT DISTINCT C AS x FROM T) D GROUP BY D.x", {"1|1", "2|1"}},
      {u"SELECT D.x, COUNT(*) FROM (SELECT DISTINCT C AS x FROM T WHERE C IS NOT NULL) D GROUP BY D.x",
       {"1|1", "2|1"}},
      {u"SELECT COUNT(*) FROM (SELECT DISTINCT C FROM T) D", {"2"}},
      {u"SELECT X.A, X.A, X.A FROM T X WHERE X.A = 1", {"1|1|1"}},
      {u"SELECT A, A, A FROM T WHERE A = 1", {"1|1|1"}},
      {u"SELECT X.A, X.A FROM T X JOIN U Y ON X.C = Y.K ORDER BY 1", {"1|1", "5|5"}},
      // W's A is named A_1 in the join.
      {u"SELECT X.A, X.A FROM T X JOIN W Y ON X.C = Y.A ORDER BY 1", {"1|1", "5|5"}},
      {u"SELECT Y.A, X.A, X.A FROM T X JOIN W Y ON X.C = Y.A ORDER BY 2", {"2|1|1", "2|5|5"}},
      {u"SELECT A, T.A FROM T WHERE A = 2", {"2|2"}},
      {u"SELECT T.A, A, T.A FROM T WHERE A = 2", {"2|2|2"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.SQL));
    std::vector<std::string> rows;
    // Each case must succeed; the error message goes to the output when it does not.
    TSQLError error = SQLErrorOf([&] { rows = db.Open(c.SQL); });
    EXPECT_EQ(error.Code, 0) << error.Message;
    EXPECT_EQ(rows, c.Rows);
  }
  // Repeated columns get the names the unqualified form gets.
  db.Open(u"SELECT A, A, A FROM T");
  std::vector<std::string> plainNames;
  for (int32_t i = 0; i < db.Query->FieldCount(); ++i) plainNames.push_back(WideToUtf8(db.Query->Fields(i)->FieldName()));
  db.Open(u"SELECT X.A, X.A, X.A FROM T X");
  std::vector<std::string> qualifiedNames;
  for (int32_t i = 0; i < db.Query->FieldCount(); ++i)
    qualifiedNames.push_back(WideToUtf8(db.Query->Fields(i)->FieldName()));
  EXPECT_EQ(qualifiedNames, plainNames);
}

TEST(SQLSelectRun, TopKeepsTheNamesAndRowsThePlainSelectShows) {
  TSelectFixture db;
  // W's A values are 1 and 3, so joins on A with T keep A = 1 and A = 3, and a left join pads T's
  // 2 and 5.
  db.Exec(u"CREATE TABLE W (A INTEGER, B VARCHAR(10), M MEMO); INSERT INTO W VALUES (1, 'w', 'memo');"
          u"INSERT INTO W VALUES (3, 'v', 'memo two')");
  // Reads the field names of the query that is open at the time of the call.
  auto names = [&] {
    std::vector<std::string> shown;
    for (int32_t i = 0; i < db.Query->FieldCount(); ++i) shown.push_back(WideToUtf8(db.Query->Fields(i)->FieldName()));
    return shown;
  };
  // (the select list after SELECT [TOP n], the names both show)
  const std::vector<std::pair<std::u16string, std::vector<std::string>>> cases = {
      {u"X.A, Y.A FROM T X JOIN W Y ON X.A = Y.A ORDER BY 1", {"A", "A_1"}},
      {u"X.A, Y.A, X.C AS A_1 FROM T X JOIN W Y ON X.A = Y.A ORDER BY 1", {"A", "A_1", "A_1_1"}},
      {u"X.A AS K, Y.A AS K, Y.M AS K FROM T X JOIN W Y ON X.A = Y.A ORDER BY 1", {"K", "K_1", "K_2"}},
      {u"X.B, Y.B, Y.M, X.A FROM T X LEFT JOIN W Y ON X.A = Y.A ORDER BY 4", {"B", "B_1", "M", "A"}},
      {u"A, A, C, A FROM T ORDER BY 1", {"A", "A_1", "C", "A_2"}},
  };
  for (const auto& [list, shown] : cases) {
    SCOPED_TRACE(WideToUtf8(list));
    const std::vector<std::string> allRows = db.Open(u"SELECT " + list);
    EXPECT_EQ(names(), shown);
    std::vector<std::string> topRows;
    TSQLError error = SQLErrorOf([&] { topRows = db.Open(u"SELECT TOP 2 " + list); });
    ASSERT_EQ(error.Code, 0) << error.Message;
    EXPECT_EQ(names(), shown);
    // Every case yields at least two rows, so TOP 2 must equal the first two rows of the plain
    // run.
    EXPECT_EQ(topRows, std::vector<std::string>(allRows.begin(), allRows.begin() + 2));
  }
  // A query over it finds each column by the name it shows.
  EXPECT_EQ(db.Open(u"SELECT S.A_1, S.A FROM (SELECT TOP 2 X.A, Y.A FROM T X LEFT JOIN W Y ON X.A = Y.A "
                    u"ORDER BY 1 DESC) AS S"),
            (std::vector<std::string>{"~|5", "3|3"}));
}

TEST(SQLSelectRun, ANullBesideTextCountsAsEmptyTextWhateverGaveIt) {
  TSelectFixture db;
  db.Exec(u"CREATE TABLE N (S VARCHAR(10), X VARCHAR(10)); INSERT INTO N VALUES (NULL, 'x')");
  struct TCase {
    std::u16string Expression;
    std::string Value;  // "~" for NULL
  };
  const std::vector<TCase> cases = {
      {u"S + X", "x"},
      {u"X + S", "x"},
      {u"CASE WHEN FALSE THEN S END + X", "x"},
      {u"CASE WHEN FALSE THEN S ELSE NULL END + X", "x"},
      {u"COALESCE(S, NULL) + X", "x"},
      {u"X + COALESCE(S, NULL)", "x"},
      {u"CAST(NULL AS VARCHAR(5)) + X", "x"},
      {u"X + CASE WHEN FALSE THEN S ELSE NULL END + X", "xx"},
      {u"COALESCE(S, NULL) + S", "~"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Expression));
    std::vector<std::string> rows;
    TSQLError error = SQLErrorOf([&] { rows = db.Open(u"SELECT " + c.Expression + u" FROM N"); });
    EXPECT_EQ(error.Code, 0) << error.Message;
    EXPECT_EQ(rows, std::vector<std::string>{c.Value});
  }
}

namespace sql_select_run_test {

// LIKE over a wide text, a wide memo and a compressed wide memo, read where
// the record and the BLOB pages hold them: each pattern selects, through
// the table's filter with and without letter case, the rows whose whole
// text the matcher accepts (a NULL matching as the empty text), and a few
// counts are stated outright. A filter is 8-bit text: its patterns keep to
// the letters the code page has.
TEST(SQLSelectRun, LikeOverTextsAndMemosSelectsWhatTheWholeTextsMatch) {
  TSQLFixture db;
  // S holds at most 60 characters. M is a memo with 1024-byte BLOB blocks, and Z is the same kind
  // of memo compressed.
  db.Exec(u"CREATE TABLE L (ID INTEGER, S WIDEVARCHAR(60), M WIDEMEMO BLOBBLOCKSIZE 1024, "
          u"Z WIDEMEMO BLOBBLOCKSIZE 1024 BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6)");
  std::u16string longLatin, longPersian;
  // 5000 copies of "ab" plus "END912" make 10,006 characters, far past S's 60 and many BLOB blocks
  // long.
  for (int32_t n = 0; n < 5000; ++n) longLatin += u"ab";
  longLatin += u"END912";
  // A long run of one word and a space, ending in another word, so patterns anchored at the end
  // must read to the last block.
  for (int32_t n = 0; n < 3000; ++n) longPersian += u"کتاب ";
  longPersian += u"پاسخ";
  const std::vector<std::u16string> texts = {u"Abc-912-xyz", u"abc_912%x", u"سلام دوست ۹۱۲", u"ΣΊΣΥΦΟΣ",
                                             u"σίσυφος", u"100%_sure", u"", longLatin, longPersian};
  {
    std::unique_ptr<TZIXTable> table = db.Table("L");
    table->Open();
    for (size_t row = 0; row < texts.size(); ++row) {
      table->Append();
      table->Fields(0)->SetAsInteger(int32_t(row));
      if (texts[row].size() <= 60) table->Fields(1)->SetAsString(texts[row]);
      table->Fields(2)->SetAsString(texts[row]);
      table->Fields(3)->SetAsString(texts[row]);
      table->Post();
    }
    table->Close();
  }
  struct TCase {
    std::u16string Pattern;
    char Escape;  // 0: none
    int32_t CaseSensitiveMemoCount;  // -1: not stated
  };
  // For example, %912% matches "Abc-912-xyz", "abc_912%x" and the long Latin text, which is 3.
  // abc% counts only "abc_912%x", because the other has a capital A. %!%% with ! as escape finds
  // the two texts with a literal %.
  const std::vector<TCase> cases = {
      {u"%912%", 0, 3},      {u"abc%", 0, 1},   {u"ABC%", 0, 0},        {u"%END912", 0, 1},
      {u"%پاسخ", 0, 1},      {u"سلام%", 0, 1},  {u"%دوست%", 0, 1},      {u"_bc%", 0, 2},
      {u"%!%%", '!', 2},     {u"%!_%", '!', 2}, {u"%", 0, -1},          {u"%x", 0, 1},
      {u"a%b%2%", 0, 2},     {u"%ab%ab%END%", 0, 1}, {u"%کتاب کتاب%", 0, 1}, {u"ab", 0, 0},
      {u"100!%!_sure", '!', 1}, {u"%ت_پ%", 0, 0}, {u"%ب پ%", 0, 1}};
  std::unique_ptr<TZIXTable> table = db.Table("L");
  // Every pattern is checked on every column both with letter case and without.
  for (const bool ignoreCase : {false, true}) {
    for (const TCase& c : cases) {
      for (const char* column : {"S", "M", "Z"}) {
        const std::u16string quoted = c.Pattern;
        // The filter is built as UTF-8 and widened again for SetFilter.
        std::string filter = std::string(column) + " LIKE '" + WideToUtf8(quoted) + "'";
        if (c.Escape != 0) filter += std::string(" ESCAPE '") + c.Escape + "'";
        table->SetFilter(Utf8ToWide(filter));
        table->SetFilterOptions(ignoreCase ? foCaseInsensitive : 0);
        table->SetFiltered(true);
        table->Open();
        std::vector<int32_t> found;
        for (table->First(); !table->Eof(); table->Next()) found.push_back(table->Fields(0)->AsInteger());
        table->Close();
        std::sort(found.begin(), found.end());
        std::vector<int32_t> expected;
        for (size_t row = 0; row < texts.size(); ++row) {
          const std::u16string text = std::string(column) == "S" && texts[row].size() > 60 ? u"" : texts[row];
          // The model matches the whole text of each row, and this matcher's answer defines which
          // rows must be found.
          if (IsWideStrMatchPattern(text, c.Pattern, c.Escape != 0, char16_t(c.Escape), ignoreCase))
            expected.push_back(int32_t(row));
        }
        EXPECT_EQ(found, expected) << filter << (ignoreCase ? " ignoring case" : "");
        // Stated counts are checked only for memo columns and only with letter case, since S lacks
        // the long texts.
        if (!ignoreCase && c.CaseSensitiveMemoCount >= 0 && std::string(column) != "S") {
          EXPECT_EQ(int32_t(found.size()), c.CaseSensitiveMemoCount) << filter;
        }
      }
    }
  }
  // Letter case ignored: "abc" in both rows, the long text's letters.
  for (const auto& [pattern, count] : std::vector<std::pair<std::u16string, size_t>>{
           {u"abc-%", 1}, {u"ABC%", 2}, {u"%end912", 1}, {u"%ABAB%", 1}}) {
    // Without letter case: ABC% finds both abc texts (2), abc-% finds only "Abc-912-xyz", and both
    // %end912 and %ABAB% find only the long Latin text.
    table->SetFilter(u"M LIKE '" + pattern + u"'");
    table->SetFilterOptions(foCaseInsensitive);
    table->SetFiltered(true);
    table->Open();
    size_t found = 0;
    for (table->First(); !table->Eof(); table->Next()) ++found;
    table->Close();
    EXPECT_EQ(found, count) << WideToUtf8(pattern);
  }
}

}  // namespace sql_select_run_test

namespace sql_select_run_test {

// A LIKE whose pattern comes from each row in turn (and is NULL in one)
// answers for each row's own pattern: a node that kept the first row's
// pattern, or the previous row's, would select other rows.
TEST(SQLSelectRun, LikeWithAPatternFromEachRowMatchesThatRowsPattern) {
  TSelectFixture db;
  db.Exec(u"CREATE TABLE P (ID INTEGER, T WIDEVARCHAR(20), P VARCHAR(20))");
  // "~" stands for NULL in either column. Row 8 has a NULL pattern, and row 13 a NULL text with
  // pattern %.
  const std::vector<std::pair<std::u16string, std::string>> rows = {
      {u"abc912", "%912%"}, {u"abc912", "%913%"}, {u"abc", "a%"},   {u"abc", "b%"},  {u"xyz", "%"},
      {u"", "%"},           {u"abc", "a_c"},      {u"abc", "a_d"},  {u"abc", "~"},   {u"ABC", "abc"},
      {u"50%", "50!%"},     {u"500", "50!%"},     {u"a!b", "a!!b"}, {u"~", "%"},     {u"a", "a%%"}};
  for (size_t row = 0; row < rows.size(); ++row) {
    const auto& [text, pattern] = rows[row];
    db.Exec(u"INSERT INTO P VALUES (" + Utf8ToWide(std::to_string(row)) + u", " +
            (text == u"~" ? u"NULL" : u"'" + text + u"'") + u", " +
            (pattern == "~" ? u"NULL" : u"'" + Utf8ToWide(pattern) + u"'") + u")");
  }
  // With ESCAPE, row 10 ("50%" against 50!%) and row 12 ("a!b" against a!!b) match and row 11
  // ("500") does not. Without it, ! is a plain character and none of the three match.
  for (const bool escaped : {false, true}) {
    std::vector<std::string> expected;
    for (size_t row = 0; row < rows.size(); ++row) {
      const auto& [text, pattern] = rows[row];
      // A NULL pattern selects nothing, so row 8 is never expected.
      if (pattern == "~") continue;
      // A NULL text is matched as the empty text, so row 13 with % is expected.
      if (IsWideStrMatchPattern(text == u"~" ? u"" : text, Utf8ToWide(pattern), escaped, u'!', false))
        expected.push_back(std::to_string(row));
    }
    const std::u16string escape = escaped ? u" ESCAPE '!'" : u"";
    EXPECT_EQ(db.Open(u"SELECT ID FROM P WHERE T LIKE P" + escape + u" ORDER BY ID"), expected) << escaped;
    // At least five rows must match in each pass, so a result that wrongly selected nothing could
    // not pass unnoticed.
    EXPECT_GE(expected.size(), size_t(5));
  }
}

}  // namespace sql_select_run_test
