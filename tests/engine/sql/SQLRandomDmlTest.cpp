// Random INSERT, UPDATE and DELETE statements with random WHERE conditions
// on a table with a unique and two plain indexes, against an in-memory
// model of its rows. Some statements fail on purpose (a duplicate key, a
// text for a number, a row of the wrong length) and must leave the table
// as it was; the others must change exactly the model's rows, with
// subqueries over the same table seeing it as it was before the
// statement. At the end, and again after the database is reopened, the
// rows equal the model's and every index reads its rows in order.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/sql/RowChangeTestSupport.h"

namespace sql_random_dml_test {

using namespace row_change_test_support;

// Statements per run: 500, 150 under the sanitizers; ZIX_RANDOM_DML sets it.
int32_t DmlStatementCount() { return RandomRunLength("ZIX_RANDOM_DML", 500, 150); }

struct TDmlRow {
  bool ANull = false;
  int32_t A = 0;
  std::string S;
};
// The rows by K, which the unique index keeps apart.
using TDmlModel = std::map<int32_t, TDmlRow>;

const std::vector<std::string> DmlWords = {"ab", "abc", "b", "ba", "c"};

// A condition's text and its truth for a row of the table as it was.
struct TDmlCondition {
  std::string SQL;
  std::function<bool(int32_t k, const TDmlRow& row, const TDmlModel& before)> Holds;
};

int32_t DmlPick(std::mt19937& random, int32_t below) { return int32_t(random() % uint32_t(below)); }

TDmlCondition RandomDmlLeaf(std::mt19937& random) {
  const int32_t n = DmlPick(random, 30);
  const int32_t k = DmlPick(random, 80);
  const std::string word = DmlWords[size_t(DmlPick(random, int32_t(DmlWords.size())))];
  const std::string ns = std::to_string(n);
  const std::string ks = std::to_string(k);
  switch (DmlPick(random, 9)) {
    case 0: return {"A > " + ns, [n](int32_t, const TDmlRow& r, const TDmlModel&) { return !r.ANull && r.A > n; }};
    case 1: return {"A <= " + ns, [n](int32_t, const TDmlRow& r, const TDmlModel&) { return !r.ANull && r.A <= n; }};
    case 2: return {"K = " + ks, [k](int32_t key, const TDmlRow&, const TDmlModel&) { return key == k; }};
    case 3:
      return {"K BETWEEN " + ks + " AND " + std::to_string(k + 20),
              [k](int32_t key, const TDmlRow&, const TDmlModel&) { return key >= k && key <= k + 20; }};
    case 4: return {"A IS NULL", [](int32_t, const TDmlRow& r, const TDmlModel&) { return r.ANull; }};
    case 5: return {"S = '" + word + "'", [word](int32_t, const TDmlRow& r, const TDmlModel&) { return r.S == word; }};
    case 6:
      return {"S LIKE '" + word + "%'",
              [word](int32_t, const TDmlRow& r, const TDmlModel&) { return r.S.rfind(word, 0) == 0; }};
    case 7: return {"NOT (K < " + ks + ")", [k](int32_t key, const TDmlRow&, const TDmlModel&) { return key >= k; }};
    default:
      // The same table through a subquery: the rows whose next key exists.
      return {"K + 1 IN (SELECT X.K FROM R X)",
              [](int32_t key, const TDmlRow&, const TDmlModel& before) { return before.count(key + 1) > 0; }};
  }
}

TDmlCondition RandomDmlCondition(std::mt19937& random, int32_t depth) {
  if (depth == 0 || DmlPick(random, 2) == 0) return RandomDmlLeaf(random);
  TDmlCondition left = RandomDmlCondition(random, depth - 1);
  TDmlCondition right = RandomDmlCondition(random, depth - 1);
  if (DmlPick(random, 2) == 0)
    return {"(" + left.SQL + ") AND (" + right.SQL + ")",
            [l = left.Holds, r = right.Holds](int32_t k, const TDmlRow& row, const TDmlModel& before) {
              return l(k, row, before) && r(k, row, before);
            }};
  return {"(" + left.SQL + ") OR (" + right.SQL + ")",
          [l = left.Holds, r = right.Holds](int32_t k, const TDmlRow& row, const TDmlModel& before) {
            return l(k, row, before) || r(k, row, before);
          }};
}

std::string DmlValuesText(int32_t k, const TDmlRow& row) {
  return "(" + std::to_string(k) + ", " + (row.ANull ? std::string("NULL") : std::to_string(row.A)) + ", '" +
         row.S + "')";
}

TDmlRow RandomDmlRow(std::mt19937& random) {
  TDmlRow row;
  row.ANull = DmlPick(random, 8) == 0;
  row.A = DmlPick(random, 30);
  row.S = DmlWords[size_t(DmlPick(random, int32_t(DmlWords.size())))];
  return row;
}

// One statement: its text, and what it does to the model; false when it
// must fail and leave the table as it was. RowsAffected receives the
// count a successful statement reports.
struct TDmlStatement {
  std::string SQL;
  std::function<bool(TDmlModel& model, int32_t& rowsAffected)> Apply;
};

TDmlStatement RandomDmlInsert(std::mt19937& random) {
  const int32_t count = 1 + DmlPick(random, 3);
  std::vector<std::pair<int32_t, TDmlRow>> rows;
  std::string sql = "INSERT INTO R VALUES ";
  for (int32_t i = 0; i < count; ++i) {
    rows.emplace_back(DmlPick(random, 80), RandomDmlRow(random));
    sql += (i == 0 ? "" : ", ") + DmlValuesText(rows.back().first, rows.back().second);
  }
  if (DmlPick(random, 15) == 0) return {sql + ", (1, 2, 'x', 4)", [](TDmlModel&, int32_t&) { return false; }};
  return {sql, [rows](TDmlModel& model, int32_t& affected) {
            TDmlModel after = model;
            for (const auto& [k, row] : rows)
              if (!after.emplace(k, row).second) return false;  // a duplicate key
            model = after;
            affected = int32_t(rows.size());
            return true;
          }};
}

TDmlStatement RandomDmlUpdate(std::mt19937& random) {
  const TDmlCondition where = RandomDmlCondition(random, 2);
  const int32_t n = DmlPick(random, 30);
  const std::string word = DmlWords[size_t(DmlPick(random, int32_t(DmlWords.size())))];
  // How a matching row changes; false for a row that cannot take it.
  std::function<bool(int32_t k, TDmlRow& row)> change;
  std::string set;
  bool setsKey = false;
  switch (DmlPick(random, 7)) {
    case 0: set = "A = A + " + std::to_string(n); change = [n](int32_t, TDmlRow& r) { r.A += r.ANull ? 0 : n; return true; }; break;
    case 1: set = "A = " + std::to_string(n); change = [n](int32_t, TDmlRow& r) { r.ANull = false; r.A = n; return true; }; break;
    case 2: set = "A = NULL"; change = [](int32_t, TDmlRow& r) { r.ANull = true; return true; }; break;
    case 3: set = "A = K * 2, S = '" + word + "'";
      change = [word](int32_t k, TDmlRow& r) { r.ANull = false; r.A = k * 2; r.S = word; return true; }; break;
    case 4: set = "S = '" + word + "', A = A + 1";
      change = [word](int32_t, TDmlRow& r) { r.S = word; r.A += r.ANull ? 0 : 1; return true; }; break;
    case 5: set = "A = 'many'"; change = [](int32_t, TDmlRow&) { return false; }; break;
    default: set = "K = " + std::to_string(n); setsKey = true; change = [](int32_t, TDmlRow&) { return true; }; break;
  }
  return {"UPDATE R SET " + set + " WHERE " + where.SQL, [=](TDmlModel& model, int32_t& affected) {
            const TDmlModel before = model;
            TDmlModel after;
            int32_t matching = 0;
            for (const auto& [k, row] : before) {
              if (!where.Holds(k, row, before)) {
                after.emplace(k, row);
                continue;
              }
              ++matching;
              TDmlRow changed = row;
              if (!change(k, changed)) return false;
              if (!after.emplace(setsKey ? n : k, changed).second) return false;
            }
            // A key taken by a row later in the walk is as duplicate.
            if (setsKey && matching > 0 && after.size() != before.size()) return false;
            model = after;
            affected = matching;
            return true;
          }};
}

TDmlStatement RandomDmlDelete(std::mt19937& random) {
  const TDmlCondition where = RandomDmlCondition(random, 2);
  return {"DELETE FROM R WHERE " + where.SQL, [where](TDmlModel& model, int32_t& affected) {
            const TDmlModel before = model;
            affected = 0;
            for (const auto& [k, row] : before)
              if (where.Holds(k, row, before)) {
                model.erase(k);
                ++affected;
              }
            return true;
          }};
}

TTexts DmlModelRows(const TDmlModel& model) {
  TTexts rows;
  for (const auto& [k, row] : model)
    rows.push_back(std::to_string(k) + "|" + (row.ANull ? std::string("~") : std::to_string(row.A)) + "|" + row.S);
  return rows;
}

// Reads the table through each index: as many rows as the model has, each
// key at or after the one before (NULL first).
void ExpectDmlIndexesInOrder(TRowChangeFixture& db, size_t rowCount) {
  const std::vector<std::pair<std::string, int32_t>> indexes = {{"UK", 0}, {"IA", 1}, {"IXS", 2}};
  for (const auto& [name, column] : indexes) {
    SCOPED_TRACE(name);
    std::unique_ptr<TZIXTable> table = db.Table("R");
    table->SetIndexName(name);
    table->Open();
    size_t count = 0;
    bool previousNull = true;
    int64_t previousNumber = INT64_MIN;
    std::string previousText;
    for (table->First(); !table->Eof(); table->Next(), ++count) {
      TField* field = table->Fields(column);
      if (field->IsNull()) {
        EXPECT_TRUE(previousNull) << "a NULL after a value";
        continue;
      }
      if (column == 2) {
        const std::string text = WideToUtf8(field->AsString());
        EXPECT_LE(previousText, text);
        previousText = text;
      } else {
        const int64_t number = field->AsLargeInt();
        EXPECT_LE(previousNumber, number);
        previousNumber = number;
      }
      previousNull = false;
    }
    table->Close();
    EXPECT_EQ(count, rowCount);
  }
}

}  // namespace sql_random_dml_test

using namespace sql_random_dml_test;

TEST(SQLRandomDml, RandomStatementsAgreeWithAModelAndLeaveEveryIndexInOrder) {
  TRowChangeFixture db;
  db.Exec(u"CREATE TABLE R (K INTEGER, A INTEGER, S VARCHAR(20));"
          u"CREATE UNIQUE INDEX UK ON R (K); CREATE INDEX IA ON R (A); CREATE INDEX IXS ON R (S)");
  // Failing updates are given up on after one more attempt.
  TShrunkRowChangeBudgets budgets(3, 2);
  TSleepLog sleeps;
  std::mt19937 random(39);
  TDmlModel model;
  int32_t failures = 0;
  const int32_t count = DmlStatementCount();
  for (int32_t i = 0; i < count; ++i) {
    const int32_t kind = DmlPick(random, 10);
    const TDmlStatement statement = kind < 4 ? RandomDmlInsert(random) : kind < 8 ? RandomDmlUpdate(random) : RandomDmlDelete(random);
    SCOPED_TRACE(std::to_string(i) + ": " + statement.SQL);
    TDmlModel expected = model;
    int32_t expectedRows = 0;
    const bool succeeds = statement.Apply(expected, expectedRows);
    int32_t rows = -1;
    std::string failure;
    try {
      rows = db.Run(Utf8ToWide(statement.SQL));
    } catch (const std::exception& error) {
      failure = error.what();
    }
    ASSERT_EQ(failure.empty(), succeeds) << failure;
    if (!succeeds) {
      ++failures;
      continue;
    }
    EXPECT_EQ(rows, expectedRows);
    model = expected;
    if (i % 50 == 49) ASSERT_EQ(db.Select(u"SELECT K, A, S FROM R ORDER BY K"), DmlModelRows(model));
  }
  EXPECT_GT(failures, 0);
  EXPECT_LT(failures, count / 2);
  EXPECT_EQ(db.Select(u"SELECT K, A, S FROM R ORDER BY K"), DmlModelRows(model));
  ExpectDmlIndexesInOrder(db, model.size());
  db.Query.reset();
  db.Database->Close();
  db.Database->Open();
  EXPECT_EQ(db.Select(u"SELECT K, A, S FROM R ORDER BY K"), DmlModelRows(model));
  ExpectDmlIndexesInOrder(db, model.size());
}
