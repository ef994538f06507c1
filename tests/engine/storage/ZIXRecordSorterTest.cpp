// The external merge sort of records: the order of an index of the same
// definition (NULL first, a descending part reversed with its NULLs,
// letter case ignored where asked, ties in the order the rows came),
// whether the rows fit the memory or are spilled to runs and merged, and
// no run file left behind, also when writing one fails; with DropRepeats
// only the first row of each key; NextRepeatsKey telling where each run of
// equal keys ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/ZIXRecordSorter.h"
#include "platform/os/File.h"
#include "platform/os/ScratchFolder.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/BTreeTestSupport.h"
#include "tests/support/FaultyFileSystem.h"

namespace {

// Rows of each sort: dozens of runs under the smallest limit.
constexpr int32_t SortedRowCount = 3000;

struct TSorterRow {
  std::optional<int32_t> A;
  std::string S;  // letter case varies; compared without it
  int32_t Seq = 0;
};

class RecordSorterTest : public ::testing::Test {
 protected:
  RecordSorterTest() {
    table.AddField("A", aftInteger);
    table.AddField("S", aftString, 6);
    table.AddField("SEQ", aftInteger);
    table.Layout();
    // S ignoring case, then A descending.
    indexDef = MakeIndexDef({{"S", false, true}, {"A", true}});
    std::mt19937 random(20261213);
    const std::vector<std::string> words = {"ab", "AB", "Ab", "b", "B", "abc", "c"};
    for (int32_t seq = 0; seq < SortedRowCount; ++seq) {
      TSorterRow row;
      if (random() % 5 != 0) row.A = int32_t(random() % 40);
      row.S = words[random() % words.size()];
      row.Seq = seq;
      rows.push_back(row);
    }
  }

  static std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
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
      if (dropRepeats && i > 0 && Lower(sorted[i].S) == Lower(sorted[i - 1].S) && sorted[i].A == sorted[i - 1].A)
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
      repeats.push_back(i + 1 < sorted.size() && Lower(sorted[i].S) == Lower(sorted[i + 1].S) &&
                        sorted[i].A == sorted[i + 1].A);
    return repeats;
  }

  TBytes Record(const TSorterRow& row) {
    TBytes record = table.NewRecord();
    if (row.A) table.SetInt(record, 0, *row.A);
    table.SetText(record, 1, row.S);
    table.SetInt(record, 2, row.Seq);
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
