// ORDER BY, GROUP BY and DISTINCT over a table without indexes, against a
// brute-force model of the rows: NULLs, descending keys, texts that differ
// only in letter case, Persian texts and ties, ordered as the engine's
// indexes order them (NULL first, texts by CompareText, a descending part
// reversed with its NULLs, ties in the order the rows were stored), also
// over the whole table with rows deleted from its pages. Then a
// table larger than the page cache, grouped and sorted under a small memory
// limit: the table's file is read about once, the temporary store spills
// to files of its own, and no temporary file outlives the query, also when
// writing one fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/values/ZIXMemory.h"
#include "platform/os/File.h"
#include "platform/os/ScratchFolder.h"
#include "platform/os/Text.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/sql/DDLTableTestSupport.h"
#include "tests/support/FaultyFileSystem.h"

namespace sql_ordered_results_test {

using namespace ddl_table_test_support;

// Queries of the randomized test: 60, 20 under the sanitizers;
// ZIX_ORDERED_QUERIES sets it.
int32_t OrderedQueryCount() { return RandomRunLength("ZIX_ORDERED_QUERIES", 60, 20); }
// Rows of the randomized test's table.
constexpr int32_t ModelRowCount = 400;

// Texts that differ in letter case only, Persian texts that share
// prefixes, a Persian yeh and an Arabic one, kaf and keheh.
const std::vector<std::u16string> ModelWords = {u"ab",  u"Ab",    u"AB",     u"abc", u"b",   u"سلام",
                                                u"سلامت", u"سیب", u"سيب", u"کتاب", u"كتاب", u"زرد"};

struct TModelRow {
  int32_t Id = 0;
  std::optional<int32_t> G;
  std::optional<std::u16string> S;
  int32_t N = 0;
};

// One column of a row as the engine orders it: NULL before any value.
int32_t CompareColumn(const TModelRow& a, const TModelRow& b, char column) {
  auto nulls = [](bool aNull, bool bNull) { return aNull == bNull ? 0 : aNull ? -1 : 1; };
  switch (column) {
    case 'g':
      if (!a.G || !b.G) return nulls(!a.G, !b.G);
      return *a.G < *b.G ? -1 : *a.G > *b.G ? 1 : 0;
    case 's':
      if (!a.S || !b.S) return nulls(!a.S, !b.S);
      return CompareText(*a.S, *b.S, false);
    default:
      return a.N < b.N ? -1 : a.N > b.N ? 1 : 0;
  }
}

struct TSortKey {
  char Column;  // 'g', 's' or 'n'
  bool Descending;
};

std::string ColumnName(char column) { return std::string(1, char(column - 'a' + 'A')); }

std::string Text(const std::optional<int32_t>& value) { return value ? std::to_string(*value) : "~"; }
std::string Text(const std::optional<std::u16string>& value) { return value ? WideToUtf8(*value) : "~"; }

// The rows in the order of the keys; ties keep the order of the table.
std::vector<TModelRow> Sorted(std::vector<TModelRow> rows, const std::vector<TSortKey>& keys) {
  std::stable_sort(rows.begin(), rows.end(), [&](const TModelRow& a, const TModelRow& b) {
    for (const TSortKey& key : keys) {
      const int32_t result = CompareColumn(a, b, key.Column);
      if (result != 0) return key.Descending ? result > 0 : result < 0;
    }
    return false;
  });
  return rows;
}

std::vector<TModelRow> RandomRows(std::mt19937& random) {
  std::vector<TModelRow> rows;
  for (int32_t id = 1; id <= ModelRowCount; ++id) {
    TModelRow row;
    row.Id = id;
    if (random() % 8 != 0) row.G = int32_t(random() % 12) - 3;
    // A VARCHAR holds the code page's letters: the text as stored.
    if (random() % 8 != 0) row.S = AnsiToWide(WideToAnsi(ModelWords[random() % ModelWords.size()]));
    row.N = int32_t(random() % 100);
    rows.push_back(row);
  }
  return rows;
}

void StoreRows(TSQLFixture& db, const std::vector<TModelRow>& rows) {
  db.Exec(u"CREATE TABLE T (ID INTEGER, G INTEGER, S VARCHAR(20), N INTEGER)");
  std::unique_ptr<TZIXTable> table = db.Table("T");
  table->Open();
  db.Database->StartTransaction();
  for (const TModelRow& row : rows) {
    table->Append();
    table->Fields(0)->SetAsInteger(row.Id);
    if (row.G) table->Fields(1)->SetAsInteger(*row.G);
    if (row.S) table->Fields(2)->SetAsString(*row.S);
    table->Fields(3)->SetAsInteger(row.N);
    table->Post();
  }
  db.Database->Commit();
  table->Close();
}

struct TOrderedCase {
  std::string SQL;
  std::vector<std::string> Rows;
};

std::vector<TSortKey> RandomKeys(std::mt19937& random) {
  std::vector<char> columns = {'g', 's', 'n'};
  std::shuffle(columns.begin(), columns.end(), random);
  std::vector<TSortKey> keys;
  const size_t count = 1 + random() % 2;
  for (size_t i = 0; i < count; ++i) keys.push_back({columns[i], random() % 2 == 0});
  return keys;
}

// SELECT every column ORDER BY one or two keys, of the rows where N is
// below a bound.
// wholeTable: no WHERE part, every row sorted (the same draws made).
TOrderedCase OrderByCase(const std::vector<TModelRow>& rows, std::mt19937& random, bool wholeTable = false) {
  const std::vector<TSortKey> keys = RandomKeys(random);
  int32_t below = int32_t(random() % 110);
  if (wholeTable) below = std::numeric_limits<int32_t>::max();
  std::string sql = "SELECT ID, G, S, N FROM T" + (wholeTable ? std::string() : " WHERE N < " + std::to_string(below)) +
                    " ORDER BY ";
  for (size_t i = 0; i < keys.size(); ++i)
    sql += (i ? ", " : "") + ColumnName(keys[i].Column) + (keys[i].Descending ? " DESC" : "");
  std::vector<TModelRow> kept;
  for (const TModelRow& row : rows)
    if (row.N < below) kept.push_back(row);
  TOrderedCase result{sql, {}};
  for (const TModelRow& row : Sorted(kept, keys))
    result.Rows.push_back(std::to_string(row.Id) + "|" + Text(row.G) + "|" + Text(row.S) + "|" + std::to_string(row.N));
  return result;
}

// GROUP BY G, S or both, with COUNT, SUM and MAX over each group, of the
// rows where N is at least a bound; or with COUNT and SUM alone, of the
// groups whose largest ID (a column only HAVING names) passes a bound.
TOrderedCase GroupByCase(const std::vector<TModelRow>& rows, std::mt19937& random, bool wholeTable = false) {
  static const std::vector<std::vector<char>> groupings = {{'g'}, {'s'}, {'g', 's'}, {'s', 'g'}};
  const std::vector<char>& columns = groupings[random() % groupings.size()];
  int32_t from = int32_t(random() % 60);
  if (wholeTable) from = std::numeric_limits<int32_t>::min();
  const bool having = random() % 2 == 0;
  const int32_t maxIdAbove = int32_t(random() % ModelRowCount);
  std::string list;
  std::vector<TSortKey> keys;
  for (char column : columns) {
    list += (list.empty() ? "" : ", ") + ColumnName(column);
    keys.push_back({column, false});
  }
  TOrderedCase result{"SELECT " + list + ", COUNT(*), SUM(N)" + (having ? "" : ", MAX(ID)") +
                          " FROM T" + (wholeTable ? std::string() : " WHERE N >= " + std::to_string(from)) +
                          " GROUP BY " + list +
                          (having ? " HAVING MAX(ID) > " + std::to_string(maxIdAbove) : ""),
                      {}};
  std::vector<TModelRow> kept;
  for (const TModelRow& row : rows)
    if (row.N >= from) kept.push_back(row);
  kept = Sorted(kept, keys);
  auto sameGroup = [&](const TModelRow& a, const TModelRow& b) {
    return std::all_of(columns.begin(), columns.end(), [&](char c) { return CompareColumn(a, b, c) == 0; });
  };
  for (size_t first = 0; first < kept.size();) {
    size_t end = first;
    int64_t sum = 0;
    int32_t maxId = 0;
    for (; end < kept.size() && sameGroup(kept[first], kept[end]); ++end) {
      sum += kept[end].N;
      maxId = std::max(maxId, kept[end].Id);
    }
    std::string row;
    for (char column : columns) row += (column == 'g' ? Text(kept[first].G) : Text(kept[first].S)) + "|";
    row += std::to_string(end - first) + "|" + std::to_string(sum);
    if (!having)
      result.Rows.push_back(row + "|" + std::to_string(maxId));
    else if (maxId > maxIdAbove)
      result.Rows.push_back(row);
    first = end;
  }
  return result;
}

// SELECT DISTINCT of G and S in a random order of them.
TOrderedCase DistinctCase(const std::vector<TModelRow>& rows, std::mt19937& random) {
  std::vector<TSortKey> keys = {{'g', random() % 2 == 0}, {'s', random() % 2 == 0}};
  if (random() % 2 == 0) std::swap(keys[0], keys[1]);
  std::string order;
  for (const TSortKey& key : keys)
    order += (order.empty() ? "" : ", ") + ColumnName(key.Column) + (key.Descending ? " DESC" : "");
  TOrderedCase result{"SELECT DISTINCT G, S FROM T ORDER BY " + order, {}};
  const std::vector<TModelRow> sorted = Sorted(rows, keys);
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i > 0 && CompareColumn(sorted[i], sorted[i - 1], 'g') == 0 && CompareColumn(sorted[i], sorted[i - 1], 's') == 0)
      continue;
    result.Rows.push_back(Text(sorted[i].G) + "|" + Text(sorted[i].S));
  }
  return result;
}

// Rows of the large table: enough that it fills several times the pages
// the small memory limit leaves to the page cache.
constexpr int32_t LargeRowCount = 20000;
// The memory limit of the large table's test: a 32-page cache and a
// temporary store of 51 pages.
constexpr int64_t SmallMemoryLimit = 2 << 20;

// The memory manager's limit for one test, the previous one restored.
class TMemoryLimitScope {
 public:
  explicit TMemoryLimitScope(int64_t bytes) { MemoryManager.SetMaxMemorySize(bytes); }
  ~TMemoryLimitScope() { MemoryManager.SetMaxMemorySize(0); }
  TMemoryLimitScope(const TMemoryLimitScope&) = delete;
  TMemoryLimitScope& operator=(const TMemoryLimitScope&) = delete;
};

// The large table: G cycles through 97 groups against the stored order, S
// is a text key that repeats.
void StoreLargeTable(TSQLFixture& db) {
  db.Exec(u"CREATE TABLE L (ID INTEGER, G INTEGER, S VARCHAR(30), N INTEGER)");
  std::unique_ptr<TZIXTable> table = db.Table("L");
  table->Open();
  db.Database->StartTransaction();
  for (int32_t id = 0; id < LargeRowCount; ++id) {
    table->Append();
    table->Fields(0)->SetAsInteger(id);
    table->Fields(1)->SetAsInteger((id * 37) % 97);
    table->Fields(2)->SetAsString(u"کلید " + AnsiToWide(std::to_string((id * 7919) % 1000)));
    table->Fields(3)->SetAsInteger(id % 10);
    table->Post();
  }
  db.Database->Commit();
  table->Close();
}

// The expected rows of the large table's grouping: per G, the count, the
// sum of N and the largest ID.
std::vector<std::string> LargeGroups() {
  std::map<int32_t, std::vector<int64_t>> groups;
  for (int32_t id = 0; id < LargeRowCount; ++id) {
    std::vector<int64_t>& group = groups[(id * 37) % 97];
    if (group.empty()) group = {0, 0, 0};
    group[0] += 1;
    group[1] += id % 10;
    group[2] = std::max<int64_t>(group[2], id);
  }
  std::vector<std::string> rows;
  for (const auto& [g, group] : groups)
    rows.push_back(std::to_string(g) + "|" + std::to_string(group[0]) + "|" + std::to_string(group[1]) + "|" +
                   std::to_string(group[2]));
  return rows;
}

// A table index and the model's order it gives: its column list is also
// the ORDER BY that reads through it.
struct TIndexedOrder {
  std::string Columns;
  std::vector<TSortKey> Keys;
};

// The model's rows passing keep, in the order of keys, as "ID|G|S|N" rows
// or, with idAndS, as "S|ID" rows; from the row numbered first (from 1),
// at most count of them (-1: all).
std::vector<std::string> ModelRows(const std::vector<TModelRow>& rows, const std::vector<TSortKey>& keys,
                                   const std::function<bool(const TModelRow&)>& keep, bool idAndS,
                                   int32_t first = 1, int32_t count = -1) {
  std::vector<TModelRow> kept;
  for (const TModelRow& row : rows)
    if (keep(row)) kept.push_back(row);
  std::vector<std::string> result;
  int32_t rowNo = 0;
  for (const TModelRow& row : Sorted(kept, keys)) {
    if (++rowNo < first) continue;
    if (count >= 0 && int32_t(result.size()) >= count) break;
    result.push_back(idAndS ? Text(row.S) + "|" + std::to_string(row.Id)
                            : std::to_string(row.Id) + "|" + Text(row.G) + "|" + Text(row.S) + "|" +
                                  std::to_string(row.N));
  }
  return result;
}

// Each ORDER BY of the table read through the index of order, whole, in
// part of its columns, in a window, and under a WHERE, against the model.
void ExpectIndexOrderAsTheModel(const std::vector<TModelRow>& rows, const TIndexedOrder& order) {
  auto all = [](const TModelRow&) { return true; };
  const std::string by = " ORDER BY " + order.Columns;
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"SELECT ID, G, S, N FROM T" + by, ModelRows(rows, order.Keys, all, false)},
      {"SELECT S, ID FROM T" + by, ModelRows(rows, order.Keys, all, true)},
      {"SELECT TOP 9, 17 ID, G, S, N FROM T" + by, ModelRows(rows, order.Keys, all, false, 17, 9)},
      {"SELECT ID, G, S, N FROM T WHERE G >= 2" + by,
       ModelRows(rows, order.Keys, [](const TModelRow& row) { return row.G && *row.G >= 2; }, false)},
      {"SELECT ID, G, S, N FROM T WHERE N < 40" + by,
       ModelRows(rows, order.Keys, [](const TModelRow& row) { return row.N < 40; }, false)},
  };
  for (const auto& [sql, expected] : cases) {
    auto query = std::make_unique<TZIXQuery>();
    query->SetDatabaseName("SQLDB");
    query->SetSQL(AnsiToWide(sql));
    query->Open();
    EXPECT_EQ(query->RecordCount(), int32_t(expected.size())) << sql;
    EXPECT_EQ(DataRows(*query), expected) << sql;
    query->Close();
  }
}

}  // namespace sql_ordered_results_test

using namespace sql_ordered_results_test;

TEST(SQLOrderedResults, OrderByGroupByAndDistinctGiveTheModelsRowsInItsOrder) {
  const uint32_t seed = uint32_t(RandomRunLength("ZIX_ORDERED_SEED", 20261213, 20261213));
  std::mt19937 random(seed);
  TSQLFixture db;
  const std::vector<TModelRow> rows = RandomRows(random);
  StoreRows(db, rows);
  const int32_t count = OrderedQueryCount();
  for (int32_t queryNo = 0; queryNo < count; ++queryNo) {
    TOrderedCase ordered;
    switch (queryNo % 3) {
      case 0: ordered = OrderByCase(rows, random); break;
      case 1: ordered = GroupByCase(rows, random); break;
      default: ordered = DistinctCase(rows, random); break;
    }
    const std::vector<std::string> actual = RowsOf(AnsiToWide(ordered.SQL));
    size_t same = 0;
    while (same < actual.size() && same < ordered.Rows.size() && actual[same] == ordered.Rows[same]) ++same;
    ASSERT_EQ(actual, ordered.Rows) << ordered.SQL << " (seed " << seed << "), query " << queryNo
                                    << ", first difference at row " << same << ": "
                                    << (same < actual.size() ? actual[same] : "none") << " instead of "
                                    << (same < ordered.Rows.size() ? ordered.Rows[same] : "none");
  }
}

TEST(SQLOrderedResults, OrderThroughAnIndexGivesTheModelsRowsInItsOrder) {
  std::mt19937 random(20261214);
  TSQLFixture db;
  std::vector<TModelRow> rows = RandomRows(random);
  StoreRows(db, rows);
  // NULLs, repeats (ties in the order the rows were stored), descending
  // parts, Persian texts and two-column keys.
  const std::vector<TIndexedOrder> orders = {
      {"G", {{'g', false}}},
      {"G DESC", {{'g', true}}},
      {"S", {{'s', false}}},
      {"S DESC, G", {{'s', true}, {'g', false}}},
      {"G, S DESC", {{'g', false}, {'s', true}}},
      {"N, G DESC", {{'n', false}, {'g', true}}},
  };
  for (const TIndexedOrder& order : orders) {
    SCOPED_TRACE(order.Columns);
    db.Exec(AnsiToWide("CREATE INDEX IX ON T (" + order.Columns + ")"));
    ExpectIndexOrderAsTheModel(rows, order);
    db.Exec(u"DROP INDEX T.IX");
  }
  // Rows of the session's own transaction, not yet committed, are read
  // through the index as well.
  const TIndexedOrder& twoColumns = orders[3];
  db.Exec(AnsiToWide("CREATE INDEX IX ON T (" + twoColumns.Columns + ")"));
  db.Database->StartTransaction();
  for (int32_t id = ModelRowCount + 1; id <= ModelRowCount + 30; ++id) {
    TModelRow row;
    row.Id = id;
    row.G = id % 7 - 3;
    row.S = AnsiToWide(WideToAnsi(ModelWords[size_t(id) % ModelWords.size()]));
    row.N = id % 50;
    db.Exec(AnsiToWide("INSERT INTO T (ID, G, S, N) VALUES (" + std::to_string(row.Id) + ", " + Text(row.G) + ", '") +
            *row.S + AnsiToWide("', " + std::to_string(row.N) + ")"));
    rows.push_back(row);
  }
  ExpectIndexOrderAsTheModel(rows, twoColumns);
  db.Database->Rollback();
}

// Without a WHERE part the sorted rows are the table's every row, read
// from its pages as they lie (a run of records at a time) on the
// fixture's multi-user open: rows deleted before leave holes the read
// skips, and ties keep the stored order.
TEST(SQLOrderedResults, AWholeTableSortedOrGroupedGivesTheModelsRowsAlsoWithDeletedRows) {
  const uint32_t seed = uint32_t(RandomRunLength("ZIX_ORDERED_SEED", 20261214, 20261214));
  std::mt19937 random(seed);
  TSQLFixture db;
  std::vector<TModelRow> rows = RandomRows(random);
  StoreRows(db, rows);
  // Every third row or so goes, spread over all the pages.
  constexpr int32_t DeletedBelow = 30;
  db.Exec(u"DELETE FROM T WHERE N < " + AnsiToWide(std::to_string(DeletedBelow)));
  rows.erase(std::remove_if(rows.begin(), rows.end(), [](const TModelRow& row) { return row.N < DeletedBelow; }),
             rows.end());
  const int32_t count = OrderedQueryCount();
  for (int32_t queryNo = 0; queryNo < count; ++queryNo) {
    const TOrderedCase ordered =
        queryNo % 2 == 0 ? OrderByCase(rows, random, true) : GroupByCase(rows, random, true);
    ASSERT_EQ(RowsOf(AnsiToWide(ordered.SQL)), ordered.Rows) << ordered.SQL << " (seed " << seed << ")";
  }
}

TEST(SQLOrderedResults, GroupingALargeTableReadsItOnceAndLeavesNoTemporaryFile) {
  TMemoryLimitScope limit(SmallMemoryLimit);
  TNotingFileSystem files;
  TFileSystemScope scope(files);
  TSQLFixture db;
  // Temporary files from here on go to a folder of their own.
  TScratchFolder temporary(true);
  StoreLargeTable(db);
  // A fresh open, so that the grouping finds none of the table's pages
  // cached.
  db.Database->Close();
  db.Database->Open();
  int64_t databaseReads = 0;
  files.SetStepHook([&](TFileStep step, const std::string& path, int64_t, int64_t) {
    if (step == TFileStep::Read && path == db.File) ++databaseReads;
  });
  const int64_t tablePages = DefaultFileSystem().OpenFile(db.File, TFileAccess::ReadOnly, TFileShare::DenyNone)->GetSize() /
                             4096;
  ASSERT_EQ(RowsOf(u"SELECT G, COUNT(*), SUM(N), MAX(ID) FROM L GROUP BY G"), LargeGroups());
  // Read through an index on the table, every row would be a page read.
  EXPECT_LT(databaseReads, 3 * tablePages) << "rows " << LargeRowCount << ", pages " << tablePages;
  // The temporary store held more than its limit: it spilled to files, and
  // they are gone with the query.
  EXPECT_FALSE(files.TemporaryFiles.empty());
  EXPECT_EQ(temporary.Entries(), std::vector<std::string>());

  // Sorted on a Persian text key, descending, under the same limit.
  std::vector<std::string> sorted = RowsOf(u"SELECT S, ID FROM L ORDER BY S DESC, ID");
  ASSERT_EQ(sorted.size(), size_t(LargeRowCount));
  for (size_t i = 1; i < sorted.size(); ++i) {
    const std::u16string before = Utf8ToWide(sorted[i - 1].substr(0, sorted[i - 1].find('|')));
    const std::u16string after = Utf8ToWide(sorted[i].substr(0, sorted[i].find('|')));
    ASSERT_GE(CompareText(before, after, false), 0) << i;
    if (before == after) {
      ASSERT_LT(std::stoi(sorted[i - 1].substr(sorted[i - 1].find('|') + 1)),
                std::stoi(sorted[i].substr(sorted[i].find('|') + 1)))
          << i;
    }
  }
  EXPECT_EQ(temporary.Entries(), std::vector<std::string>());

  // DISTINCT in its own order under the same limit: the sorted runs merged,
  // each of the 1000 keys once, in order.
  const std::vector<std::string> distinct = RowsOf(u"SELECT DISTINCT S FROM L ORDER BY S DESC");
  ASSERT_EQ(distinct.size(), size_t(1000));
  for (size_t i = 1; i < distinct.size(); ++i)
    ASSERT_GT(CompareText(Utf8ToWide(distinct[i - 1]), Utf8ToWide(distinct[i]), false), 0) << i;
  EXPECT_EQ(temporary.Entries(), std::vector<std::string>());
}

TEST(SQLOrderedResults, AFailedTemporaryWriteFailsTheGroupingAndLeavesNoTemporaryFile) {
  TMemoryLimitScope limit(SmallMemoryLimit);
  TNotingFileSystem files;
  TFileSystemScope scope(files);
  TSQLFixture db;
  // Temporary files from here on go to a folder of their own.
  TScratchFolder temporary(true);
  StoreLargeTable(db);
  // Writes to the temporary store's files fail once it has spilled a
  // little; the database file is not written by a SELECT.
  files.FailWritesAfter(32 * 1024);
  EXPECT_NE(SQLErrorOf([&] { RowsOf(u"SELECT G, COUNT(*), SUM(N), MAX(ID) FROM L GROUP BY G"); }).Code, 0);
  files.Heal();
  EXPECT_EQ(temporary.Entries(), std::vector<std::string>());
  // The table and the engine are fine afterwards.
  EXPECT_EQ(RowsOf(u"SELECT G, COUNT(*), SUM(N), MAX(ID) FROM L GROUP BY G"), LargeGroups());
  EXPECT_EQ(temporary.Entries(), std::vector<std::string>());
}
