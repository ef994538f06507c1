// UPDATE and DELETE change each row they fixed through a second table
// component, handed the record their walk read instead of reading it
// again. A table of statements runs on the same rows in three ways (a
// multi-user file outside a transaction, the same inside one, a
// single-user file), each against a brute-force model of the rows: the
// rows after, the count reported, every index read in order. A statement
// that breaks the unique index half way through leaves the table as it
// was (inside a transaction, once the caller rolls it back).
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/sql/RowChangeTestSupport.h"

namespace sql_rows_in_hand_test {

using namespace row_change_test_support;

struct TRow {
  int32_t K = 0;
  std::optional<int32_t> A;
  std::string S;
};
using TRows = std::vector<TRow>;

// K unique, A with NULLs and repeats, S with repeats.
TRows FirstRows() {
  TRows rows;
  for (int32_t k = 1; k <= 40; ++k) {
    TRow row;
    row.K = k;
    if (k % 7 != 0) row.A = (k * 13) % 11;
    row.S = k % 3 == 0 ? "x" : "y";
    rows.push_back(row);
  }
  return rows;
}

// A statement and what it does to the rows: false when it must fail.
struct TCase {
  std::string SQL;
  std::function<bool(TRows& rows, int32_t& affected)> Apply;
};

// Applies change to each row that holds, in the model's order.
TCase Update(const std::string& sql, std::function<bool(const TRow&)> holds, std::function<void(TRow&)> change) {
  return {sql, [=](TRows& rows, int32_t& affected) {
            affected = 0;
            for (TRow& row : rows) {
              if (!holds(row)) continue;
              change(row);
              ++affected;
            }
            return true;
          }};
}

TCase Delete(const std::string& sql, std::function<bool(const TRow&)> holds) {
  return {sql, [=](TRows& rows, int32_t& affected) {
            TRows kept;
            for (const TRow& row : rows) {
              if (!holds(row)) kept.push_back(row);
            }
            affected = int32_t(rows.size() - kept.size());
            rows = kept;
            return true;
          }};
}

TCase Fails(const std::string& sql) {
  return {sql, [](TRows&, int32_t&) { return false; }};
}

int32_t MaxA(const TRows& rows) {
  int32_t most = 0;
  for (const TRow& row : rows) {
      if (row.A) most = std::max(most, *row.A);
    }
  return most;
}

std::vector<TCase> Cases() {
  const int32_t maxA = MaxA(FirstRows());
  auto all = [](const TRow&) { return true; };
  return {
      Update("UPDATE R SET A = A + 1", all, [](TRow& r) { if (r.A) ++*r.A; }),
      Update("UPDATE R SET A = NULL WHERE A > 5", [](const TRow& r) { return r.A && *r.A > 5; },
             [](TRow& r) { r.A.reset(); }),
      Update("UPDATE R SET A = K WHERE A IS NULL", [](const TRow& r) { return !r.A; }, [](TRow& r) { r.A = r.K; }),
      Update("UPDATE R SET S = 'z' WHERE A < 4", [](const TRow& r) { return r.A && *r.A < 4; },
             [](TRow& r) { r.S = "z"; }),
      // The walk follows the index on A while A changes: each row once.
      Update("UPDATE R SET A = A + 100 WHERE A >= 2", [](const TRow& r) { return r.A && *r.A >= 2; },
             [](TRow& r) { *r.A += 100; }),
      // A subquery over the same table sees it as it was.
      Update("UPDATE R SET A = (SELECT MAX(X.A) FROM R X) WHERE K < 10", [](const TRow& r) { return r.K < 10; },
             [maxA](TRow& r) { r.A = maxA; }),
      Update("UPDATE R SET K = K + 1000, S = 'w' WHERE S = 'x'", [](const TRow& r) { return r.S == "x"; },
             [](TRow& r) {
               r.K += 1000;
               r.S = "w";
             }),
      Update("UPDATE R SET A = 1 WHERE K = 999", [](const TRow&) { return false; }, [](TRow&) {}),
      // The unique index refuses the second row given K = 5.
      Fails("UPDATE R SET K = 5 WHERE K > 30"),
      Fails("UPDATE R SET A = 'many' WHERE K > 20"),
      Delete("DELETE FROM R WHERE A < 3", [](const TRow& r) { return r.A && *r.A < 3; }),
      Delete("DELETE FROM R WHERE A IS NULL", [](const TRow& r) { return !r.A; }),
      Delete("DELETE FROM R WHERE K IN (SELECT X.K + 1 FROM R X)", [](const TRow& r) { return r.K > 1; }),
      Delete("DELETE FROM R", all),
      Delete("DELETE FROM R WHERE K > 999", [](const TRow&) { return false; }),
  };
}

TTexts Texts(TRows rows) {
  std::sort(rows.begin(), rows.end(), [](const TRow& a, const TRow& b) { return a.K < b.K; });
  TTexts texts;
  for (const TRow& row : rows)
    texts.push_back(std::to_string(row.K) + "|" + (row.A ? std::to_string(*row.A) : std::string("~")) + "|" + row.S);
  return texts;
}

std::vector<std::vector<std::u16string>> RefillRows(const TRows& rows) {
  std::vector<std::vector<std::u16string>> texts;
  for (const TRow& row : rows)
    texts.push_back({IntText(row.K), row.A ? IntText(*row.A) : u"", Utf8ToWide(row.S)});
  return texts;
}

// Through each index: every row, each key at or after the one before.
void ExpectIndexesInOrder(TRowChangeFixture& db, size_t rowCount) {
  for (const auto& [name, column] : std::vector<std::pair<std::string, int32_t>>{{"UK", 0}, {"IA", 1}}) {
    SCOPED_TRACE(name);
    std::unique_ptr<TZIXTable> table = db.Table("R");
    table->SetIndexName(name);
    table->Open();
    size_t count = 0;
    int64_t previous = INT64_MIN;
    for (table->First(); !table->Eof(); table->Next(), ++count) {
      TField* field = table->Fields(column);
      const int64_t key = field->IsNull() ? INT64_MIN : field->AsLargeInt();
      EXPECT_LE(previous, key);
      previous = key;
    }
    table->Close();
    EXPECT_EQ(count, rowCount);
  }
}

enum class TWay { MultiUser, InTransaction, SingleUser };

class SQLRowsInHand : public ::testing::TestWithParam<TWay> {};

TEST_P(SQLRowsInHand, EachStatementChangesTheModelsRowsAndKeepsTheIndexesInOrder) {
  TRowChangeFixture db;
  db.Exec(u"CREATE TABLE R (K INTEGER, A INTEGER, S VARCHAR(10));"
          u"CREATE UNIQUE INDEX UK ON R (K); CREATE INDEX IA ON R (A)");
  if (GetParam() == TWay::SingleUser) {
    db.Query.reset();
    db.Database->Close();
    db.Database->SetMultiUser(false);
    db.Database->Open();
  }
  TShrunkRowChangeBudgets budgets(3, 2);
  TSleepLog sleeps;
  const bool inTransaction = GetParam() == TWay::InTransaction;
  for (const TCase& statement : Cases()) {
    SCOPED_TRACE(statement.SQL);
    db.Refill("R", RefillRows(FirstRows()));
    TRows expected = FirstRows();
    int32_t expectedCount = 0;
    const bool succeeds = statement.Apply(expected, expectedCount);
    if (!succeeds) expected = FirstRows();
    if (inTransaction) db.Database->StartTransaction();
    int32_t count = -1;
    std::string failure;
    try {
      count = db.Run(Utf8ToWide(statement.SQL));
      if (inTransaction) db.Database->Commit();
    } catch (const std::exception& error) {
      failure = error.what();
      if (inTransaction && db.Database->InTransaction()) db.Database->Rollback();
    }
    ASSERT_EQ(failure.empty(), succeeds) << failure;
    if (succeeds) {
      EXPECT_EQ(count, expectedCount);
    }
    EXPECT_EQ(db.Select(u"SELECT K, A, S FROM R ORDER BY K"), Texts(expected));
    ExpectIndexesInOrder(db, expected.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, SQLRowsInHand,
                         ::testing::Values(TWay::MultiUser, TWay::InTransaction, TWay::SingleUser),
                         [](const ::testing::TestParamInfo<TWay>& info) {
                           switch (info.param) {
                             case TWay::MultiUser: return std::string("MultiUser");
                             case TWay::InTransaction: return std::string("InTransaction");
                             default: return std::string("SingleUser");
                           }
                         });

// Over a table of many record pages: the statements that read every row
// (no condition, or a condition that holds for much of the table) take
// the rows a page at a time, and those whose condition holds for a few
// rows walk to them; either way every row the condition names changes,
// once, and no other.
TEST(SQLRowsInHandPages, StatementsOverManyPagesChangeEveryRowTheyNameOnce) {
  constexpr int32_t RowCount = 3000;
  auto manyRows = [] {
    TRows rows;
    for (int32_t k = 1; k <= RowCount; ++k) {
      TRow row;
      row.K = k;
      if (k % 11 != 0) row.A = (k * 7919) % RowCount;
      row.S = "s" + std::to_string(k % 5);
      rows.push_back(row);
    }
    return rows;
  };
  auto all = [](const TRow&) { return true; };
  const std::vector<TCase> cases = {
      Update("UPDATE R SET A = A + 1", all, [](TRow& r) { if (r.A) ++*r.A; }),
      Update("UPDATE R SET K = K + 5000 WHERE A < 2000", [](const TRow& r) { return r.A && *r.A < 2000; },
             [](TRow& r) { r.K += 5000; }),
      Update("UPDATE R SET S = 'z' WHERE A >= 2990", [](const TRow& r) { return r.A && *r.A >= 2990; },
             [](TRow& r) { r.S = "z"; }),
      Delete("DELETE FROM R WHERE A < 1500", [](const TRow& r) { return r.A && *r.A < 1500; }),
      Delete("DELETE FROM R WHERE A IS NULL OR S = 's3'", [](const TRow& r) { return !r.A || r.S == "s3"; }),
      Delete("DELETE FROM R WHERE A < 40", [](const TRow& r) { return r.A && *r.A < 40; }),
      Delete("DELETE FROM R", all),
  };
  for (const bool inTransaction : {false, true}) {
    TRowChangeFixture db;
    db.Exec(u"CREATE TABLE R (K INTEGER, A INTEGER, S VARCHAR(10));"
            u"CREATE UNIQUE INDEX UK ON R (K); CREATE INDEX IA ON R (A)");
    for (const TCase& statement : cases) {
      SCOPED_TRACE(statement.SQL + (inTransaction ? " in a transaction" : ""));
      db.Refill("R", RefillRows(manyRows()));
      TRows expected = manyRows();
      int32_t expectedCount = 0;
      ASSERT_TRUE(statement.Apply(expected, expectedCount));
      if (inTransaction) db.Database->StartTransaction();
      EXPECT_EQ(db.Run(Utf8ToWide(statement.SQL)), expectedCount);
      if (inTransaction) db.Database->Commit();
      EXPECT_EQ(db.Select(u"SELECT K, A, S FROM R ORDER BY K"), Texts(expected));
      ExpectIndexesInOrder(db, expected.size());
    }
  }
}

// A statement whose table lock keeps every other session from the rows
// changes them without a lock per row, but a row an edit of its own
// session holds still refuses it: nothing changes until the edit ends.
TEST(SQLRowsInHandLocks, ARowTheSessionsOwnEditHoldsRefusesTheStatement) {
  for (const std::u16string sql : {u"UPDATE R SET A = A + 1", u"DELETE FROM R WHERE A >= 0"}) {
    SCOPED_TRACE(WideToUtf8(sql));
    TRowChangeFixture db;
    db.Exec(u"CREATE TABLE R (K INTEGER, A INTEGER); CREATE UNIQUE INDEX UK ON R (K)");
    db.Refill("R", {{u"1", u"10"}, {u"2", u"20"}, {u"3", u"30"}});
    TShrunkRowChangeBudgets budgets(3, 2);
    TSleepLog sleeps;
    std::unique_ptr<TZIXTable> editor = db.Table("R");
    editor->Open();
    editor->Last();
    editor->Edit();
    // The row's lock (or its table's edit lock) refuses the statement.
    bool refused = false;
    try {
      db.Run(sql);
    } catch (const std::exception&) {
      refused = true;
    }
    EXPECT_TRUE(refused);
    editor->Cancel();
    editor->Close();
    EXPECT_EQ(db.Select(u"SELECT K, A FROM R ORDER BY K"), TTexts({"1|10", "2|20", "3|30"}));
    EXPECT_EQ(db.Run(sql), 3);
  }
}

}  // namespace sql_rows_in_hand_test
