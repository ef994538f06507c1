// The external merge sort of records: the order of an index of the same
// definition (NULL first, a descending part reversed with its NULLs,
// letter case ignored where asked, ties in the order the rows came),
// whether the rows fit the memory or are spilled to runs and merged, and
// no run file left behind, also when writing one fails; with DropRepeats
// only the first row of each key; NextRepeatsKey telling where each run of
// equal keys ends; keys that start with an integer column, sorted by its
// number first, in the same order as any other key, also where two 32-bit
// columns make the whole key and rows tie on both.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/tables/ZIXRecordSorter.h"
#include "platform/os/File.h"
#include "platform/os/ScratchFolder.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/btree/BTreeTestSupport.h"
#include "tests/support/FaultyFileSystem.h"

namespace {

// Rows of each sort: dozens of runs under the smallest limit.
constexpr int32_t SortedRowCount = 3000;

struct TSorterRow {
  std::optional<int32_t> A;
  std::string S;  // letter case varies; compared without it
  int32_t Seq = 0;
  std::optional<int64_t> B;
  std::optional<int32_t> G;  // a handful of values: ties within A's ties
};

class RecordSorterTest : public ::testing::Test {
 protected:
  RecordSorterTest() {
    table.AddField("A", aftInteger);
    table.AddField("S", aftString, 6);
    table.AddField("SEQ", aftInteger);
    table.AddField("B", aftLargeint);
    table.AddField("G", aftInteger);
    table.Layout();
    // S ignoring case, then A descending.
    indexDef = MakeIndexDef({{"S", false, true}, {"A", true}});
    std::mt19937 random(20261213);
    const std::vector<std::string> words = {"ab", "AB", "Ab", "b", "B", "abc", "c"};
    // The ends of each integer type among small values: the order numbers
    // of the first column meet NULL's at the lowest value.
    const std::vector<int32_t> ends32 = {INT32_MIN, INT32_MIN + 1, -1, 0, INT32_MAX};
    const std::vector<int64_t> ends64 = {INT64_MIN, INT64_MIN + 1, -1, 0, INT64_MAX};
    for (int32_t seq = 0; seq < SortedRowCount; ++seq) {
      TSorterRow row;
      if (random() % 5 != 0) row.A = int32_t(random() % 40);
      row.S = words[random() % words.size()];
      row.Seq = seq;
      if (random() % 9 == 0) row.A = ends32[random() % ends32.size()];
      if (random() % 5 != 0) row.B = random() % 3 == 0 ? ends64[random() % ends64.size()] : int64_t(random() % 20) - 10;
      if (random() % 4 != 0) row.G = random() % 7 == 0 ? ends32[random() % ends32.size()] : int32_t(random() % 3);
      rows.push_back(row);
    }
  }

  static std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }
  static bool SameWithoutCase(const std::string& x, const std::string& y) {
    const auto lower = [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); };
    return std::ranges::equal(x, y, {}, lower, lower);
  }
  // The model: S without case, then A descending with its NULLs last;
  // ties in the order the rows came; with dropRepeats only the first of
  // each key.
  std::vector<int32_t> ModelOrder(bool dropRepeats) const {
    std::vector<TSorterRow> sorted = rows;
    std::stable_sort(sorted.begin(), sorted.end(), [](const TSorterRow& x, const TSorterRow& y) {
      if (Lower(x.S) != Lower(y.S)) return Lower(x.S) < Lower(y.S);
      if (x.A.has_value() != y.A.has_value()) return x.A.has_value();
      return x.A.has_value() && *x.A > *y.A;
    });
    std::vector<int32_t> order;
    for (size_t i = 0; i < sorted.size(); ++i) {
      if (dropRepeats && i > 0 && SameWithoutCase(sorted[i].S, sorted[i - 1].S) && sorted[i].A == sorted[i - 1].A)
        continue;
      order.push_back(sorted[i].Seq);
    }
    return order;
  }

  // For each row of the model order: whether the row after it has its key.
  std::vector<bool> ModelRepeats() const {
    std::vector<TSorterRow> sorted;
    for (int32_t seq : ModelOrder(false)) sorted.push_back(rows[size_t(seq)]);
    std::vector<bool> repeats;
    for (size_t i = 0; i < sorted.size(); ++i)
      repeats.push_back(i + 1 < sorted.size() && SameWithoutCase(sorted[i].S, sorted[i + 1].S) &&
                        sorted[i].A == sorted[i + 1].A);
    return repeats;
  }

  TBytes Record(const TSorterRow& row) {
    TBytes record = table.NewRecord();
    if (row.A) table.SetInt(record, 0, *row.A);
    table.SetText(record, 1, row.S);
    table.SetInt(record, 2, row.Seq);
    if (row.B) {
      StoreValue(record.data() + table.FieldDefs().GetDef(3)->FMemoryOffset, *row.B);
      SetNullFlag(false, 3, record.data());
    }
    if (row.G) table.SetInt(record, 4, *row.G);
    return record;
  }
  int32_t RecordSize() { return table.FieldDefs().GetMemoryRecordBufferSize(); }
  int32_t SeqOf(const TBytes& record) {
    int32_t seq = 0;
    std::memcpy(&seq, record.data() + table.FieldDefs().GetDef(2)->FMemoryOffset, sizeof(seq));
    return seq;
  }

  TBTreeTestTable table;
  std::unique_ptr<TZIXIndexDef> indexDef;
  std::vector<TSorterRow> rows;
};

}  // namespace

TEST_F(RecordSorterTest, GivesTheIndexOrderInMemoryAndThroughMergedRuns) {
  struct TCase {
    int64_t MemoryLimit;
    bool DisableTempFiles;
    bool Spills;
  };
  const std::vector<TCase> cases = {
      {int64_t(1) << 30, false, false},  // everything held
      {4096, true, false},               // no files: the limit does not count
      {4096, false, true},               // dozens of runs
      {32768, false, true},              // a few runs
  };
  for (const TCase& sortCase : cases) {
    for (bool dropRepeats : {false, true}) {
      TNotingFileSystem files;
      TFileSystemScope scope(files);
      TScratchFolder temporary(true);
      std::vector<int32_t> actual;
      std::vector<bool> repeats;
      int32_t runCount = 0;
      {
        TZIXRecordSorter sorter(*indexDef, &table, RecordSize(), sortCase.MemoryLimit, sortCase.DisableTempFiles);
        for (const TSorterRow& row : rows) sorter.Add(Record(row).data());
        sorter.Finish();
        if (dropRepeats) sorter.DropRepeats();
        // Before the first row there is no key to repeat.
        if (!dropRepeats) {
          EXPECT_FALSE(sorter.NextRepeatsKey());
        }
        TBytes record(size_t(RecordSize()), 0);
        while (sorter.Next(record.data())) {
          actual.push_back(SeqOf(record));
          if (!dropRepeats) repeats.push_back(sorter.NextRepeatsKey());
        }
        runCount = sorter.RunCount();
        EXPECT_EQ(sorter.RowCount(), SortedRowCount);
      }
      EXPECT_EQ(actual, ModelOrder(dropRepeats)) << "limit " << sortCase.MemoryLimit << ", drop " << dropRepeats;
      if (!dropRepeats) {
        EXPECT_EQ(repeats, ModelRepeats()) << "limit " << sortCase.MemoryLimit;
      }
      EXPECT_EQ(runCount > 1, sortCase.Spills) << "limit " << sortCase.MemoryLimit << ", runs " << runCount;
      EXPECT_EQ(files.TemporaryFiles.empty(), !sortCase.Spills) << "limit " << sortCase.MemoryLimit;
      EXPECT_EQ(temporary.Entries(), std::vector<std::string>()) << "limit " << sortCase.MemoryLimit;
    }
  }
}

TEST_F(RecordSorterTest, AFailedRunWriteRaisesAndLeavesNoFile) {
  TNotingFileSystem files;
  TFileSystemScope scope(files);
  TScratchFolder temporary(true);
  files.FailWritesAfter(16 * 1024);
  {
    TZIXRecordSorter sorter(*indexDef, &table, RecordSize(), 4096, false);
    EXPECT_ANY_THROW({
      for (const TSorterRow& row : rows) sorter.Add(Record(row).data());
      sorter.Finish();
    });
    EXPECT_FALSE(files.TemporaryFiles.empty());
  }
  files.Heal();
  EXPECT_EQ(temporary.Entries(), std::vector<std::string>());
}

TEST_F(RecordSorterTest, KeysThatStartWithAnIntegerTakeTheOrderOfTheirColumns) {
  // Each column: NULL first, then by value, or all of it reversed.
  struct TColumn {
    char Name;
    bool Descending;
  };
  auto compare = [](const TSorterRow& x, const TSorterRow& y, char name) {
    auto order = [](const auto& value1, const auto& value2) {
      if (value1.has_value() != value2.has_value()) return value1.has_value() ? 1 : -1;
      return !value1 || *value1 == *value2 ? 0 : (*value1 < *value2 ? -1 : 1);
    };
    if (name == 'A') return order(x.A, y.A);
    if (name == 'B') return order(x.B, y.B);
    if (name == 'G') return order(x.G, y.G);
    return Lower(x.S) == Lower(y.S) ? 0 : (Lower(x.S) < Lower(y.S) ? -1 : 1);
  };
  const std::vector<std::vector<TColumn>> keys = {
      {{'A', false}}, {{'A', true}}, {{'A', false}, {'S', false}}, {{'A', true}, {'B', true}},
      {{'B', false}}, {{'B', true}}, {{'B', false}, {'A', false}},
      // Two 32-bit columns, their numbers the whole key, with ties in both.
      {{'A', false}, {'G', false}}, {{'G', true}, {'A', false}}, {{'A', true}, {'G', true}},
  };
  for (const std::vector<TColumn>& key : keys) {
    std::vector<TIndexColumnSpec> specs;
    std::string keyName;
    for (const TColumn& column : key) {
      specs.push_back({std::string(1, column.Name), column.Descending, column.Name == 'S'});
      keyName += std::string(1, column.Name) + (column.Descending ? " desc " : " ");
    }
    std::vector<TSorterRow> model = rows;
    std::stable_sort(model.begin(), model.end(), [&](const TSorterRow& x, const TSorterRow& y) {
      for (const TColumn& column : key) {
        const int32_t result = compare(x, y, column.Name);
        if (result != 0) return column.Descending ? result > 0 : result < 0;
      }
      return false;
    });
    std::vector<int32_t> expected;
    std::vector<bool> expectedRepeats;
    for (size_t i = 0; i < model.size(); ++i) {
      expected.push_back(model[i].Seq);
      bool same = i + 1 < model.size();
      for (const TColumn& column : key) same = same && compare(model[i], model[i + 1], column.Name) == 0;
      expectedRepeats.push_back(same);
    }
    for (int64_t memoryLimit : {int64_t(1) << 30, int64_t(8192)}) {
      TScratchFolder temporary(true);
      TZIXRecordSorter sorter(*MakeIndexDef(specs), &table, RecordSize(), memoryLimit, false);
      for (const TSorterRow& row : rows) sorter.Add(Record(row).data());
      sorter.Finish();
      std::vector<int32_t> actual;
      std::vector<bool> repeats;
      TBytes record(size_t(RecordSize()), 0);
      while (sorter.Next(record.data())) {
        actual.push_back(SeqOf(record));
        repeats.push_back(sorter.NextRepeatsKey());
      }
      EXPECT_EQ(actual, expected) << keyName << "limit " << memoryLimit;
      EXPECT_EQ(repeats, expectedRepeats) << keyName << "limit " << memoryLimit;
    }
  }
}
