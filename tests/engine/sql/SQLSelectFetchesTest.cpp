// How much of a table a SELECT reads: an ungrouped COUNT(*) reads no row,
// TOP stops reading at the end of its window, a COUNT(*) with a WHERE
// reads the file once per page and not per record, and an IN over an
// uncorrelated subquery searches its result again only when the tested
// value changes. The disk tables' fetch counter, the file's reads and the
// subquery counters tell.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/ZIXQuery.h"
#include "engine/sql/ZIXSQLSubqueryNode.h"
#include "engine/storage/tables/ZIXDiskTableData.h"
#include "tests/engine/sql/DDLTableTestSupport.h"
#include "tests/support/FaultyFileSystem.h"

namespace sql_select_fetches_test {

using namespace ddl_table_test_support;

constexpr int32_t FetchRowCount = 1000;

// T (A integer, indexed; B text; V integer) with rows A = 1 .. 1000 in
// reverse physical order, B "b<A>", V = A / 400 (runs of equal values).
class TFetchFixture : public TSQLFixture {
 public:
  TFetchFixture() {
    Exec(u"CREATE TABLE T (A INTEGER, B VARCHAR(20), V INTEGER)");
    Exec(u"CREATE INDEX TA ON T (A)");
    Exec(u"CREATE TABLE U (X INTEGER)");
    std::vector<std::vector<std::u16string>> rows;
    for (int32_t a = FetchRowCount; a >= 1; --a)
      rows.push_back({Utf8ToWide(std::to_string(a)), Utf8ToWide("b" + std::to_string(a)),
                      Utf8ToWide(std::to_string(a / 400))});
    // One commit for all the rows.
    std::unique_ptr<TZIXTable> table = Table("T");
    table->Open();
    Database->StartTransaction();
    for (const auto& row : rows) {
      table->Append();
      for (size_t i = 0; i < row.size(); ++i) table->Fields(int32_t(i))->SetAsString(row[i]);
      table->Post();
    }
    Database->Commit();
    table->Close();
    std::unique_ptr<TZIXTable> values = Table("U");
    AppendRows(*values, {{u"1"}, {u"2"}});
  }

  // The first column of every row of sql, and the records the disk tables
  // handed out meanwhile.
  std::vector<std::string> Select(const std::u16string& sql, int64_t& fetched) {
    const int64_t before = DiskTableReadCounters().RecordsFetched.load();
    Query = std::make_unique<TZIXQuery>();
    Query->SetDatabaseName("SQLDB");
    Query->SetSQL(sql);
    Query->Open();
    std::vector<std::string> rows;
    for (Query->First(); !Query->Eof(); Query->Next()) rows.push_back(WideToUtf8(Query->Fields(0)->AsString()));
    Query->Close();
    fetched = DiskTableReadCounters().RecordsFetched.load() - before;
    return rows;
  }
};

struct TFetchCase {
  std::u16string SQL;
  std::vector<std::string> Rows;  // first column
  int64_t MostFetched;            // records of T the statement may read
};

std::vector<std::string> Numbers(int32_t from, int32_t to) {
  std::vector<std::string> numbers;
  for (int32_t n = from; n <= to; ++n) numbers.push_back(std::to_string(n));
  return numbers;
}

}  // namespace sql_select_fetches_test

using namespace sql_select_fetches_test;

TEST(SQLSelectFetches, CountAllReadsNoRowAndTopStopsAtItsWindow) {
  TFetchFixture db;
  // Opening a table reads its first record; the count reads nothing more.
  // A window of w rows costs a few reads more than w (the open, and
  // cursors that look one row ahead), never the table.
  const std::vector<TFetchCase> cases = {
      {u"SELECT COUNT(*) FROM T", {"1000"}, 1},
      {u"select Count(*) As N from T", {"1000"}, 1},
      {u"SELECT COUNT(*), COUNT(*) FROM T", {"1000"}, 1},
      {u"SELECT TOP 5 A FROM T", {"1000", "999", "998", "997", "996"}, 5 + 4},  // physical order
      {u"SELECT TOP 5 A, B FROM T ORDER BY A", Numbers(1, 5), 5 + 4},
      {u"SELECT TOP 3, 11 A FROM T ORDER BY A", Numbers(11, 13), 13 + 4},
  };
  for (const TFetchCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.SQL));
    int64_t fetched = 0;
    EXPECT_EQ(db.Select(c.SQL, fetched), c.Rows);
    EXPECT_LE(fetched, c.MostFetched);
  }
  // The counter does count: a full read reads every record.
  int64_t fetched = 0;
  EXPECT_EQ(db.Select(u"SELECT A FROM T WHERE B <> ''", fetched).size(), size_t(FetchRowCount));
  EXPECT_GE(fetched, FetchRowCount);
}

TEST(SQLSelectFetches, AnUncorrelatedInSearchesAgainOnlyForANewValue) {
  TFetchFixture db;
  // V runs 2 (rows 1000 .. 800), 1 (799 .. 400), 0 (399 .. 1) in
  // physical order: three values tested, three searches, one execution.
  const int64_t executions = SubqueryCounters().Executions;
  const int64_t searches = SubqueryCounters().Searches;
  int64_t fetched = 0;
  std::vector<std::string> rows = db.Select(u"SELECT A FROM T WHERE V IN (SELECT X FROM U)", fetched);
  EXPECT_EQ(rows.size(), size_t(1000 - 400 + 1));
  EXPECT_EQ(SubqueryCounters().Executions - executions, 1);
  EXPECT_EQ(SubqueryCounters().Searches - searches, 3);
}

// A COUNT(*) with a WHERE reads every record into the view's bitmap. On a
// multi-user database it does so as one read under the table's shared
// lock, so that each page is checked against the file once: before, every
// record read asked the file for its page's State, a read per record.
TEST(SQLSelectFetches, AFilteredCountOfAMultiUserTableReadsTheFileOncePerPage) {
  TFaultyFileSystem files;
  TFileSystemScope scope(files);
  TFetchFixture db;
  int64_t fileReads = 0;
  files.SetStepHook([&](TFileStep step, const std::string& path, int64_t, int64_t) {
    if (step == TFileStep::Read && path == db.File) ++fileReads;
  });
  const std::vector<std::pair<std::u16string, std::string>> cases = {
      {u"SELECT COUNT(*) FROM T WHERE V = 1", "400"},
      {u"SELECT COUNT(*) FROM T WHERE B LIKE 'b9%'", "111"},
      {u"SELECT COUNT(*) FROM T WHERE V > 2", "0"},
  };
  for (const auto& [sql, count] : cases) {
    SCOPED_TRACE(WideToUtf8(sql));
    fileReads = 0;
    int64_t fetched = 0;
    EXPECT_EQ(db.Select(sql, fetched), std::vector<std::string>{count});
    EXPECT_LT(fileReads, FetchRowCount / 10);
  }
}

// A whole table read in an index's order fetches its records in runs, each
// run's page by page, and the runs grow up to a size in bytes: with small
// rows a run holds tens of thousands of records, most pages holding several
// of them. The rows still come in the index's order, each with its own
// columns, whether the read runs to the end or stops in a run.
TEST(SQLSelectFetches, AWholeTableInAnIndexOrderComesInThatOrderThroughLongRuns) {
  constexpr int32_t rowCount = 40000;
  TSQLFixture db;
  db.Exec(u"CREATE TABLE W (ID INTEGER, A INTEGER, B VARCHAR(12))");
  db.Exec(u"CREATE INDEX WA ON W (A)");
  // A is a permutation of 0 .. rowCount - 1 (with a run of ties at the
  // end), so that index order walks the pages at random.
  std::vector<int32_t> values(static_cast<size_t>(rowCount));
  for (int32_t id = 0; id < rowCount; ++id) values[size_t(id)] = int32_t((int64_t(id) * 7919) % rowCount);
  for (int32_t id = rowCount - 100; id < rowCount; ++id) values[size_t(id)] = rowCount;
  std::unique_ptr<TZIXTable> table = db.Table("W");
  table->Open();
  db.Database->StartTransaction();
  for (int32_t id = 0; id < rowCount; ++id) {
    table->Append();
    table->Fields(0)->SetAsString(Utf8ToWide(std::to_string(id)));
    table->Fields(1)->SetAsString(Utf8ToWide(std::to_string(values[size_t(id)])));
    table->Fields(2)->SetAsString(Utf8ToWide("b" + std::to_string(id)));
    table->Post();
  }
  db.Database->Commit();
  table->Close();
  // The model: by A, ties in the order the rows were added.
  std::vector<int32_t> order(static_cast<size_t>(rowCount));
  for (int32_t id = 0; id < rowCount; ++id) order[size_t(id)] = id;
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t x, int32_t y) { return values[size_t(x)] < values[size_t(y)]; });
  for (const char* top : {"", "TOP 30000 "}) {
    SCOPED_TRACE(top);
    auto query = std::make_unique<TZIXQuery>();
    query->SetDatabaseName("SQLDB");
    query->SetSQL(Utf8ToWide(std::string("SELECT ") + top + "ID, A, B FROM W ORDER BY A"));
    query->Open();
    size_t rowNo = 0;
    size_t wrong = 0;
    for (query->First(); !query->Eof(); query->Next(), ++rowNo) {
      const int32_t id = rowNo < order.size() ? order[rowNo] : -1;
      if (query->Fields(0)->AsInteger() != id || query->Fields(1)->AsInteger() != values[size_t(std::max(id, 0))] ||
          WideToUtf8(query->Fields(2)->AsString()) != "b" + std::to_string(id))
        ++wrong;
    }
    query->Close();
    EXPECT_EQ(rowNo, size_t(top[0] == '\0' ? rowCount : 30000));
    EXPECT_EQ(wrong, size_t(0));
  }
}
