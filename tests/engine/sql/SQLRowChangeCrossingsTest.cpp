// An UPDATE or DELETE inside a transaction while another process changes
// one of its rows and commits: the statement changes or deletes a row only
// while it is still the row its condition was evaluated on; a row changed
// in between fails the statement with the record-modified error, to be
// rolled back and tried again. The other process's change is never
// overwritten or deleted. Swept over every unlock of the statement, with
// and without a MEMO column (whose rows take another way through the
// statement).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/engine/sql/ProcessCrossingSupport.h"

namespace sql_row_change_crossings_test {

using namespace process_crossing;

struct TRowChangeCase {
  const char* Name;
  const char16_t* CreateTable;
  // Changes the rows whose FLAG is 0, to FLAG 2 or away.
  const char16_t* Statement;
  // The error the statement fails with when a row changed under it.
  int32_t ModifiedCode;
};

const TRowChangeCase RowChangeCases[] = {
    {"DELETE with a MEMO column", u"CREATE TABLE T (ID INTEGER, FLAG INTEGER, M MEMO)",
     u"DELETE FROM T WHERE FLAG = 0", DBIERR_DELETE_MODIFIED},
    {"DELETE", u"CREATE TABLE T (ID INTEGER, FLAG INTEGER, S VARCHAR(20))", u"DELETE FROM T WHERE FLAG = 0",
     DBIERR_DELETE_MODIFIED},
    {"UPDATE with a MEMO column", u"CREATE TABLE T (ID INTEGER, FLAG INTEGER, M MEMO)",
     u"UPDATE T SET FLAG = 2 WHERE FLAG = 0", DBIERR_UPDATE_MODIFIED},
    {"UPDATE", u"CREATE TABLE T (ID INTEGER, FLAG INTEGER, S VARCHAR(20))",
     u"UPDATE T SET FLAG = 2 WHERE FLAG = 0", DBIERR_UPDATE_MODIFIED},
};

constexpr int32_t RowCount = 6;

std::vector<std::u16string> SetupOf(const TRowChangeCase& rowCase) {
  std::vector<std::u16string> setup = {rowCase.CreateTable};
  const std::u16string third = std::u16string(rowCase.CreateTable).find(u"MEMO") != std::u16string::npos ? u"M" : u"S";
  for (int32_t id = 1; id <= RowCount; ++id)
    setup.push_back(u"INSERT INTO T (ID, FLAG, " + third + u") VALUES (" + Utf8ToWide(std::to_string(id)) +
                    u", 0, 'x')");
  return setup;
}

// The statement's outcome as it fits a byte: 0, a record error, or 99.
int32_t ByteOutcome(int32_t code) { return code >= -128 && code <= 127 ? code : 99; }

TEST(SQLRowChangeCrossings, ARowAnotherProcessChangedAfterTheConditionReadItIsNeitherChangedNorDeleted) {
  for (const TRowChangeCase& rowCase : RowChangeCases) {
    int32_t refused = 0;
    TSharedFile file(SetupOf(rowCase));
    for (int32_t pause = 1;; ++pause) {
      SCOPED_TRACE(std::string(rowCase.Name) + ", stopped after unlock " + std::to_string(pause));
      file.Fresh();
      const std::u16string statement = rowCase.Statement;
      TCrossing crossing(
          file.File(), pause, [&](TSharedFileProcess& p) { return ByteOutcome(p.TryExec(statement)); },
          [](TSharedFileProcess& p) { return p.TryExec(u"UPDATE T SET FLAG = 1 WHERE ID = 3") == 0 ? 0 : 1; },
          [](TSharedFileProcess& p, int32_t outcome) {
            if (outcome != 0) {
              p.RollBackQuietly();
              return outcome;
            }
            return ByteOutcome(p.TryExec(u"COMMIT"));
          },
          [](TSharedFileProcess& p) {
            p.Exec(u"START TRANSACTION");
            return 0;
          });
      ASSERT_TRUE(crossing.Clean());
      if (!crossing.Stopped()) break;
      const int32_t outcome = crossing.StoppedResult();
      ASSERT_TRUE(outcome == 0 || outcome == rowCase.ModifiedCode) << outcome;
      if (outcome != 0) ++refused;
      const bool otherChanged = crossing.OtherActed() && crossing.OtherResult() == 0;
      const std::vector<std::string> rows = file.Rows(u"SELECT ID, FLAG FROM T ORDER BY ID");
      // The other process's change stays whatever the statement did.
      if (otherChanged) {
        EXPECT_NE(std::find(rows.begin(), rows.end(), "3|1"), rows.end());
      }
      // A statement that went through left no row it was to change.
      if (outcome == 0) {
        for (const std::string& row : rows) EXPECT_FALSE(row.ends_with("|0")) << row;
      }
      // One that failed changed nothing.
      if (outcome != 0) {
        EXPECT_EQ(int32_t(rows.size()), RowCount);
        for (const std::string& row : rows)
          EXPECT_TRUE(row.ends_with("|0") || row == "3|1") << row;
      }
    }
    EXPECT_GT(refused, 0) << rowCase.Name << ": no crossing fell between the condition and the change";
  }
}

}  // namespace sql_row_change_crossings_test
