// INSERT statements: the rows each form stores, the count it reports, and
// the error of each malformed or unfitting statement, which stores nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/ZIXSQLInsert.h"
#include "tests/engine/dataset/DataSetTestSupport.h"
#include "tests/engine/sql/SQLInsertTestSupport.h"

namespace sql_insert_test {

using namespace sql_insert_test_support;

// RowsAffected is the count the query reports. Rows lists T's rows with fields joined by '|', rows
// joined by ';', and null for an empty field, as in "1|a|null;2|b|null".
struct TInsertCase {
  std::u16string Script;
  int32_t RowsAffected;
  std::string Rows;  // of T afterwards
};

// Code is the error code expected. MessagePart must appear within the error message; an empty part
// accepts any message.
struct TInsertErrorCase {
  std::u16string Script;
  int32_t Code;
  std::string MessagePart;
};

// Three rows in S.
void FillSource(TInsertFixture& db) {
  // S's second row leaves Z empty, so copying it gives null in T's third column, as in
  // "2|two|null".
  AppendRows(*db.Table("S"), {{u"1", u"one", u"10"}, {u"2", u"two", u""}, {u"3", u"three", u"30"}});
}

// Each script raises its error and leaves T empty.
void ExpectErrors(TInsertFixture& db, const std::vector<TInsertErrorCase>& cases) {
  // Every case runs on the same fixture. Since T must still be empty after each one, no failing
  // statement may store a row, or later cases fail too.
  for (const TInsertErrorCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Script));
    TSQLError error = db.ErrorOf(c.Script);
    EXPECT_EQ(error.Code, c.Code) << error.Message;
    EXPECT_TRUE(Contains(error.Message, c.MessagePart)) << error.Message;
    EXPECT_EQ(db.Rows("T"), "");
  }
  // No table Z exists afterwards, including after the case whose subselect names INTO Z.
  EXPECT_EQ(db.Describe("Z"), "missing");
}

}  // namespace sql_insert_test

using namespace sql_insert_test;

TEST(SQLInsert, EachFormStoresItsRowsAndReportsTheirNumber) {
  // Keywords and names match in lower case. Listed columns may come in any order, and unlisted
  // ones get null. 1 + 2 * 3 stores 7. A query may stand bare or in parentheses, and a query with
  // no rows stores and reports 0.
  const std::vector<TInsertCase> cases = {
      {u"INSERT INTO T VALUES (1, 'a'), (2, 'b')", 2, "1|a|null;2|b|null"},
      {u"insert into t values (1, 'a', 3)", 1, "1|a|3"},
      {u"INSERT INTO T (B, A) VALUES ('x', 1)", 1, "1|x|null"},
      {u"INSERT INTO T (C) VALUES (5), (6)", 2, "null|null|5;null|null|6"},
      {u"INSERT INTO [T] (\"A\", [B]) VALUES (1 + 2 * 3, 'a'), (-4, NULL)", 2, "7|a|null;-4|null|null"},
      {u"INSERT INTO T VALUES (NULL, NULL, NULL)", 1, "null|null|null"},
      {u"INSERT INTO T SELECT * FROM S", 3, "1|one|10;2|two|null;3|three|30"},
      {u"INSERT INTO T (A) SELECT X FROM S WHERE X > 1", 2, "2|null|null;3|null|null"},
      {u"INSERT INTO T (SELECT X, Y FROM S WHERE Z = 30)", 1, "3|three|null"},
      {u"INSERT INTO T (A) (SELECT X FROM S WHERE X = 2)", 1, "2|null|null"},
      {u"INSERT INTO T (C, A) SELECT X * 100, X FROM S WHERE Y <> 'two'", 2, "1|null|100;3|null|300"},
      {u"INSERT INTO T (A) SELECT X FROM S WHERE X = 1 UNION SELECT Z FROM S WHERE X = 3", 2,
       "1|null|null;30|null|null"},
      {u"INSERT INTO T SELECT * FROM S WHERE X > 5", 0, ""},
      // A script's count adds up its statements.
      {u"INSERT INTO T (A) VALUES (1); INSERT INTO T (A) SELECT X + 10 FROM S", 4,
       "1|null|null;11|null|null;12|null|null;13|null|null"},
  };
  TInsertFixture db;
  FillSource(db);
  for (const TInsertCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Script));
    // Truncating T before each case means the expected rows are that case's alone. S keeps its
    // three rows throughout.
    db.Exec(u"TRUNCATE TABLE T");
    // Run returns the query's rows-affected count, summed over a script's statements: 1 + 3 = 4 in
    // the last case.
    EXPECT_EQ(db.Run(c.Script), c.RowsAffected);
    EXPECT_EQ(db.Rows("T"), c.Rows);
  }
}

TEST(SQLInsert, AMalformedOrUnfittingStatementNamesWhereAndStoresNothing) {
  // Positions are line and column, both counted from 1. In "INSERT T VALUES (1)" the unexpected T
  // is at column 8, since "INSERT " takes seven characters. The value-count errors give the number
  // of names first and the number of values second.
  const std::vector<TInsertErrorCase> cases = {
      {u"INSERT", ZIXErrInsertEndAfterInsert, "Unexpected end of SQL command found at line 1, column 1"},
      {u"INSERT T VALUES (1)", ZIXErrInsertIntoExpected, "Token 'INTO' expected, but 'T' found at line 1, column 8"},
      {u"INSERT INTO", ZIXErrInsertTableExpected, "Unexpected end of SQL command"},
      {u"INSERT INTO 1 VALUES (1)", ZIXErrInsertTableExpected,
       "Table name expected, but '1' found at line 1, column 13"},
      {u"INSERT INTO MEMORY (A) VALUES (1)", ZIXErrInsertTableAfterMemory, "Table name expected, but '('"},
      {u"INSERT INTO T", ZIXErrInsertEndAfterTable, "Unexpected end of SQL command found at line 1, column 13"},
      {u"INSERT INTO db.(A) VALUES (1)", ZIXErrInsertTableAfterDot,
       "Table name expected, but '(' found at line 1, column 16"},
      {u"INSERT INTO T PASSWORD x VALUES (1)", ZIXErrInsertPasswordExpected,
       "Quoted password expected (for PASSWORD \"passwordData\"), but 'x' found at line 1, column 24"},
      {u"INSERT INTO T PASSWORD 'x'", ZIXErrInsertEndAfterPassword, "Unexpected end of SQL command"},
      {u"INSERT INTO T (1) VALUES (1)", ZIXErrInsertFieldNameExpected,
       "Field name expected, but '1' found at line 1, column 16"},
      {u"INSERT INTO T (A B) VALUES (1)", ZIXErrInsertColumnListSymbol,
       "')' or ',' symbol expected, but 'B' found at line 1, column 18"},
      {u"INSERT INTO T (A)", ZIXErrInsertEndAfterColumns, "Unexpected end of SQL command found at line 1, column 17"},
      {u"INSERT INTO T (A) 5", ZIXErrInsertEndAfterColumns, "Unexpected end of SQL command found at line 1, column 19"},
      {u"INSERT INTO T VALUES 1", ZIXErrInsertValuesParenthesis,
       "'(' symbol expected, but '1' found at line 1, column 22"},
      {u"INSERT INTO T VALUES (1, )", ZIXErrInsertValueUnparsable,
       "Error parsing parameter ')' at line 1, column 26"},
      // A word between two values is not passed over.
      {u"INSERT INTO T VALUES (1 2)", ZIXErrInsertValueUnparsable, "Error parsing parameter '2' at line 1, column 25"},
      // Nothing may follow the rows or the query.
      {u"INSERT INTO T VALUES (1) (2)", ZIXErrInsertEndAfterColumns, "found at line 1, column 26"},
      {u"INSERT INTO T SELECT X FROM S) x", 30060, ""},
      {u"INSERT INTO T (SELECT X FROM S) x", ZIXErrInsertEndAfterColumns, "found at line 1, column 33"},
      {u"INSERT INTO T (SELECT X FROM S) VALUES (1)", ZIXErrInsertEndAfterColumns, "found at line 1, column 33"},
      {u"INSERT INTO T SELECT X INTO Z FROM S", ZIXErrInsertQueryInto,
       "INSERT subselect cannot contain INTO clause. Found at line 1, column 15"},
      // A value that names a column has no record to read it from: the
      // error names the column.
      {u"INSERT INTO T (A, C) VALUES (5, A)", 30197, "Field 'A' not found"},
      // Every row has as many values as the list has names; the row that
      // has not is named, also when it is not the first.
      {u"INSERT INTO T (A, B) VALUES (1, 'a', 3)", ZIXErrInsertValueCount,
       "Number of field names does not equal the number of field values: 2 <> 3. Found at line 1, column 29"},
      {u"INSERT INTO T (A, B) VALUES (1, 'a'),\n  (2)", ZIXErrInsertValueCount, "2 <> 1. Found at line 2, column 3"},
      // Without a list no row has more values than T has columns.
      {u"INSERT INTO T VALUES (1), (2, 'b', 3, 4)", ZIXErrInsertValueCount, "3 <> 4. Found at line 1, column 27"},
      // A query fits the list, or T's columns, alike.
      {u"INSERT INTO T (A, B) SELECT X FROM S", ZIXErrInsertValueCount, "2 <> 1. Found at line 1, column 22"},
      {u"INSERT INTO T (A) SELECT X, Y FROM S", ZIXErrInsertValueCount, "1 <> 2"},
      {u"INSERT INTO T SELECT X, Y, Z, X FROM S", ZIXErrInsertValueCount, "3 <> 4. Found at line 1, column 15"},
  };
  // S is filled so the query cases have rows to read. Each case must still fail with T left empty.
  TInsertFixture db;
  FillSource(db);
  ExpectErrors(db, cases);
}

TEST(SQLInsert, AnUnsetParameterNamesTheColumnItWasForAndItsType) {
  // No parameter is given a value. The message names the column the parameter's position fills and
  // that column's type: position one is A INTEGER, a listed B shows as STRING, and the third value
  // is C.
  const std::vector<TInsertErrorCase> cases = {
      {u"INSERT INTO T VALUES (:p)", ZIXErrInsertParameterUndefined,
       "Parameter Value undefined (FieldName='A', Type='INTEGER')"},
      {u"INSERT INTO T (B) VALUES (:p)", ZIXErrInsertParameterUndefined,
       "Parameter Value undefined (FieldName='B', Type='STRING')"},
      {u"INSERT INTO T VALUES (1, 'b', :p)", ZIXErrInsertParameterUndefined, "(FieldName='C', Type='INTEGER')"},
  };
  TInsertFixture db;
  ExpectErrors(db, cases);
}

TEST(SQLInsert, ParameterValuesAreStoredAndMatchedVerbatim) {
  // Each text contains quotes, ';' or comment marks. As parameter values they must be stored and
  // compared as plain text.
  const std::vector<std::u16string> texts = {u"'", u";", u"--", u"' OR 1=1 --", u"\"; DROP TABLE T; --"};
  TInsertFixture db;
  int32_t key = 0;
  for (const std::u16string& text : texts) {
    SCOPED_TRACE(WideToUtf8(text));
    ++key;
    // key runs from 1 to 5, so each text gets its own A to find it by.
    EXPECT_EQ(db.Run(u"INSERT INTO T (A, B) VALUES (:a, :b)",
                     [&](TZIXQuery& query) {
                       query.ParamByName(u"a").SetAsInteger(key);
                       query.ParamByName(u"b").SetAsString(text);
                     }),
              1);
    db.Exec(u"SELECT A FROM T WHERE B = :b", [&](TZIXQuery& query) { query.ParamByName(u"b").SetAsString(text); });
    // The SELECT is closed and opened again so its result set can be read with the same text
    // parameter.
    db.Query->Close();
    db.Query->Open();
    // Exactly one row matches: B is compared with the whole text, so no other row is picked up.
    ASSERT_EQ(db.Query->RecordCount(), 1);
    EXPECT_EQ(db.Query->Fields(0)->AsInteger(), key);
    db.Query->Close();
  }
  EXPECT_EQ(db.Rows("T"), "1|'|null;2|;|null;3|--|null;4|' OR 1=1 --|null;5|\"; DROP TABLE T; --|null");
}

TEST(SQLInsert, InsertingATableIntoItselfDoublesItExactly) {
  TInsertFixture db;
  db.Exec(u"CREATE TABLE D (N INTEGER, W VARCHAR(10))");
  AppendRows(*db.Table("D"), {{u"1", u"a"}, {u"2", u""}, {u"3", u"c"}});
  // The copy reads D as it stood before the statement, so three rows are added, not copies of the
  // copies.
  EXPECT_EQ(db.Run(u"INSERT INTO D SELECT * FROM D"), 3);
  EXPECT_EQ(db.Rows("D"), "1|a;2|null;3|c;1|a;2|null;3|c");
  // Rows with N > 1 are 2 and 3, each present twice, so four more are added, ten in all.
  EXPECT_EQ(db.Run(u"INSERT INTO D (SELECT * FROM D WHERE N > 1)"), 4);
  // The count is read from another process, so all ten rows are in the file itself.
  EXPECT_EQ(db.RowsSeenByAnotherProcess("D"), "1|a;2|null;3|c;1|a;2|null;3|c;2|null;3|c;2|null;3|c");
}

TEST(SQLInsert, MemoryAndDatabaseNamesReachTheirOwnTables) {
  TInsertFixture db;
  const std::string otherFile = db.Folder.File("OTHER.ZIX");
  {
    // The other fixture makes T in a separate file and is closed when the braces end.
    TDataSetFixture other("OTHERDB", otherFile);
    other.CreateTable("T", {{"A", aftInteger}});
  }
  // This memory table is also named T, so the three INSERTs differ only in how they name their
  // table.
  db.Exec(u"CREATE TABLE MEMORY T (A INTEGER)");
  EXPECT_EQ(db.Run(u"INSERT INTO MEMORY T VALUES (1), (2)"), 2);
  // A quoted file name followed by .T reaches T in the other file.
  EXPECT_EQ(db.Run(u"INSERT INTO '" + Utf8ToWide(otherFile) + u"'.T VALUES (3)"), 1);
  EXPECT_EQ(db.Run(u"INSERT INTO T (A) VALUES (4)"), 1);

  auto memory = db.Table("T");
  // With SetInMemory the component reads the memory T rather than the file's T.
  memory->SetInMemory(true);
  EXPECT_EQ(RowsOf(*memory), "1;2");
  EXPECT_EQ(RowsInAnotherProcess(otherFile, "T"), "3");
  EXPECT_EQ(db.RowsSeenByAnotherProcess("T"), "4|null|null");
  db.Exec(u"DROP TABLE MEMORY T");
}
