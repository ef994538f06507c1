// An INSERT is all or nothing: whichever of its rows fails (a unique key, a
// value that does not convert or fit, a required column, a row of the
// wrong width, a write of the file), another process that opens the file
// afterwards finds none of the statement's rows, outside a transaction and
// inside one, where the transaction keeps what it had before the statement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/ZIXSQLInsert.h"
#include "tests/engine/sql/SQLInsertTestSupport.h"
#include "tests/support/FaultyFileSystem.h"

namespace sql_insert_atomic_test {

using namespace sql_insert_test_support;

// The row T holds before every statement.
const std::string KeptRow = "100|kept|null";

// The message of whatever error an action raises; empty for none.
std::string FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    std::string message = error.what();
    return message.empty() ? std::string("(no message)") : message;
  }
  return std::string();
}

struct TFailingInsert {
  const char* Name;
  std::u16string Script;
  std::string MessagePart;  // of the error the statement ends with
};

const std::vector<TFailingInsert> FailingInserts = {
    {"the third of five rows repeats a key of the table",
     u"INSERT INTO T (A, B) VALUES (1, 'a'), (2, 'b'), (100, 'c'), (4, 'd'), (5, 'e')", "Duplicate found"},
    {"the third of five rows repeats a key of the statement",
     u"INSERT INTO T (A, B) VALUES (1, 'a'), (2, 'b'), (1, 'c'), (4, 'd'), (5, 'e')", "Duplicate found"},
    {"the second row has a wrong number of values", u"INSERT INTO T (A, B) VALUES (1, 'a'), (2), (3, 'c')",
     "2 <> 1"},
    {"a later row's value does not fit the column", u"INSERT INTO T (A) VALUES (1), (2), (99999999999)",
     "is not a valid value for field 'A'"},
    {"a later row leaves a required column empty", u"INSERT INTO T (A, C) VALUES (1, 1), (2, 2), (3, NULL)",
     "Field 'C' must have a value"},
    {"a row of the query repeats a key of the table", u"INSERT INTO T (A, B) SELECT X, Y FROM S", "Duplicate found"},
    {"a text of the query does not convert to the integer column", u"INSERT INTO T (A) SELECT Y FROM S",
     "Could not convert"},
    {"a value of the query does not fit the column", u"INSERT INTO T (A) SELECT X * 2147483647 FROM S",
     "is not a valid value for field 'A'"},
    {"a row of the query leaves a required column empty", u"INSERT INTO T SELECT X + 1000, Y, Z FROM S",
     "Field 'C' must have a value"},
};

// T with its kept row and C required; S with three rows, the second of
// which repeats the kept row's key and holds a text that is no number.
class TAtomicFixture : public TInsertFixture {
 public:
  TAtomicFixture()
      : TInsertFixture(
            u"CREATE TABLE T (A INTEGER, B VARCHAR(20), C INTEGER NOT NULL DEFAULT 0, UNIQUE INDEX TA (A))") {
    AppendRows(*Table("T"), {{u"100", u"kept", u"0"}});
    AppendRows(*Table("S"), {{u"1", u"7", u"10"}, {u"100", u"eight", u""}, {u"3", u"9", u"30"}});
  }
};

// Writes fail from a later call each round, until the statement (and the
// commit of the transaction it is run in, when inTransaction) needs none of
// those that fail; until then another process finds none of its rows.
void ExpectNoRowsAfterFailedWrites(bool inTransaction) {
  const std::u16string insert = u"INSERT INTO T (A, B) VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd'), (5, 'e')";
  for (int64_t failingWrite = 1;; failingWrite += failingWrite < 8 ? 1 : 4) {
    SCOPED_TRACE(failingWrite);
    TFaultyFileSystem faulty;
    TFileSystemScope scope(faulty);
    TAtomicFixture db;
    if (inTransaction) db.Exec(u"START TRANSACTION");
    faulty.FailWriteCalls(failingWrite, 1000000);
    std::string failure = FailureOf([&] {
      db.Exec(insert);
      if (inTransaction) db.Exec(u"COMMIT");
    });
    if (db.Database->InTransaction()) db.Database->Rollback();
    faulty.Heal();
    std::string seen = db.RowsSeenByAnotherProcess("T");
    if (failure.empty()) {
      EXPECT_EQ(seen, "100|kept|0;1|a|0;2|b|0;3|c|0;4|d|0;5|e|0");
      return;
    }
    EXPECT_EQ(seen, "100|kept|0") << failure;
    ASSERT_LT(failingWrite, 200);
  }
}

}  // namespace sql_insert_atomic_test

using namespace sql_insert_atomic_test;

TEST(SQLInsertAtomic, AFailingRowLeavesNoneOfTheStatementsRows) {
  TAtomicFixture db;
  for (const TFailingInsert& insert : FailingInserts) {
    SCOPED_TRACE(insert.Name);
    std::string failure = FailureOf([&] { db.Exec(insert.Script); });
    EXPECT_TRUE(Contains(failure, insert.MessagePart)) << failure;
    EXPECT_EQ(db.RowsSeenByAnotherProcess("T"), "100|kept|0");
  }
  // The table takes a good statement afterwards.
  EXPECT_EQ(db.Run(u"INSERT INTO T (A) VALUES (1), (2)"), 2);
  EXPECT_EQ(db.RowsSeenByAnotherProcess("T"), "100|kept|0;1|null|0;2|null|0");
}

TEST(SQLInsertAtomic, InsideATransactionAFailingStatementTakesOutOnlyItsOwnRows) {
  TAtomicFixture db;
  std::string expected = "100|kept|0";
  int32_t key = 500;
  for (const TFailingInsert& insert : FailingInserts) {
    SCOPED_TRACE(insert.Name);
    // A row of the transaction before the statement and one after it.
    const std::u16string before = IntToWideStr(++key), after = IntToWideStr(++key);
    db.Exec(u"START TRANSACTION");
    EXPECT_EQ(db.Run(u"INSERT INTO T (A, B) VALUES (" + before + u", 'before')"), 1);
    std::string failure = FailureOf([&] { db.Exec(insert.Script); });
    EXPECT_TRUE(Contains(failure, insert.MessagePart)) << failure;
    EXPECT_TRUE(db.Database->InTransaction());
    EXPECT_EQ(db.Run(u"INSERT INTO T (A, B) VALUES (" + after + u", 'after')"), 1);
    db.Exec(u"COMMIT");
    expected += ";" + WideToUtf8(before) + "|before|0;" + WideToUtf8(after) + "|after|0";
    EXPECT_EQ(db.RowsSeenByAnotherProcess("T"), expected);
  }
}

TEST(SQLInsertAtomic, AFailingRowOfAnInMemoryTableLeavesNoneOfTheStatementsRows) {
  TInsertFixture db;
  db.Exec(u"CREATE TABLE MEMORY M (A INTEGER, UNIQUE INDEX MA (A))");
  EXPECT_EQ(db.Run(u"INSERT INTO MEMORY M VALUES (100)"), 1);
  std::string failure = FailureOf([&] { db.Exec(u"INSERT INTO MEMORY M VALUES (1), (2), (100), (4)"); });
  EXPECT_TRUE(Contains(failure, "Duplicate found")) << failure;
  auto memory = db.Table("M");
  memory->SetInMemory(true);
  EXPECT_EQ(RowsOf(*memory), "100");
  db.Exec(u"DROP TABLE MEMORY M");
}

TEST(SQLInsertAtomic, AFailedWriteOfTheFileLeavesNoneOfTheStatementsRows) {
  ExpectNoRowsAfterFailedWrites(false);
}

TEST(SQLInsertAtomic, AFailedWriteInsideATransactionLeavesNoneOfItsRows) {
  // The transaction's rows reach the file at its commit, which fails.
  ExpectNoRowsAfterFailedWrites(true);
}
