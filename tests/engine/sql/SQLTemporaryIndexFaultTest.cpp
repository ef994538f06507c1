// A statement whose temporary index cannot be built to its end, the
// temporary store out of room in the middle of the build (its pages in a
// file that cannot grow): the statement fails with the store's error, and
// the same statement afterwards gives every row in order. A plain ORDER BY
// sorts its rows without an index, and so does a DISTINCT ordered on its
// own columns; a DISTINCT ordered on some of them still builds its unique
// index and the order's index over the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/ZIXQuery.h"
#include "engine/values/ZIXMemory.h"
#include "platform/os/Text.h"
#include "tests/engine/sql/DDLTableTestSupport.h"
#include "tests/support/FaultyFileSystem.h"

namespace sql_temporary_index_fault_test {

using namespace ddl_table_test_support;

// Free memory as the temporary store sizes itself by: a tenth of it stays
// in memory, so a few pages, and the rest goes to its files.
constexpr int64_t SmallMemory = 200000;

// Gives the memory figure back however the test ends.
struct TMemoryLimit {
  explicit TMemoryLimit(int64_t bytes) { MemoryManager.SetMaxMemorySize(bytes); }
  ~TMemoryLimit() { MemoryManager.SetMaxMemorySize(0); }
};

}  // namespace sql_temporary_index_fault_test

using namespace sql_temporary_index_fault_test;

TEST(SQLTemporaryIndexFault, AStoreOutOfRoomMidBuildFailsTheStatementAndTheNextRunGivesEveryRow) {
  TFaultyFileSystem faulty;
  TFileSystemScope scope(faulty);
  TSQLFixture db;
  db.Exec(u"CREATE TABLE T (A INTEGER, B VARCHAR(20))");
  std::mt19937 random(60);
  std::vector<std::vector<std::u16string>> rows;
  std::vector<std::string> expected;
  for (int32_t a = 0; a < 3000; ++a) {
    const std::string b = "t" + std::to_string(random() % 100000);
    rows.push_back({AnsiToWide(std::to_string(a)), AnsiToWide(b)});
    expected.push_back(b + "|" + std::to_string(a));
  }
  db.Database->StartTransaction();
  AppendRows(*db.Table("T"), rows);
  db.Database->Commit();
  // By B, equal Bs in the order they were stored (every row differs in A).
  std::stable_sort(expected.begin(), expected.end(), [](const std::string& row1, const std::string& row2) {
    return row1.substr(0, row1.find('|')) < row2.substr(0, row2.find('|'));
  });
  auto ordered = [&] {
    TZIXQuery query;
    query.SetDatabaseName("SQLDB");
    query.SetSQL(u"SELECT DISTINCT B, A FROM T ORDER BY B");
    query.Open();
    std::vector<std::string> result = DataRows(query);
    query.Close();
    return result;
  };
  {
    TMemoryLimit limit(SmallMemory);
    faulty.FailSetSize(ENOSPC);
    std::string failure;
    try {
      ordered();
    } catch (const Exception& error) {
      failure = error.Message();
    }
    EXPECT_NE(failure.find("No space left on device"), std::string::npos) << failure;
    faulty.Heal();
    EXPECT_EQ(ordered(), expected) << "with room again, under the same memory";
  }
  EXPECT_EQ(ordered(), expected);
}
