// An error of a statement names what failed and carries the place of the
// token that names it (line and column in the statement's text): tables,
// columns, values, casts, groups, the end of an unfinished statement, and
// names and texts with characters the 8-bit code page lacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/ZIXSQLSettings.h"
#include "engine/values/ZIXExcept.h"
#include "platform/os/Text.h"
#include "tests/engine/sql/DDLTableTestSupport.h"

namespace sql_error_places_test {

using namespace ddl_table_test_support;

struct TPlaceCase {
  std::u16string SQL;
  int32_t Code;
  std::string Named;  // a part of the message that names the object
  int32_t Line;
  int32_t Column;
};

// The engine error of the statement with its place; code 0 for none.
struct TPlacedError {
  int32_t Code = 0;
  std::string Message;
  TZIXPlace Place;
};

TPlacedError PlacedErrorOf(TSQLFixture& db, const std::u16string& sql) {
  try {
    TZIXQuery query;
    query.SetDatabaseName("SQLDB");
    query.SetSQL(sql);
    query.Open();
    query.Close();
  } catch (const EZIXException& error) {
    return {error.NativeError, error.Message(), error.Place};
  }
  (void)db;
  return {};
}

class TPlacesFixture : public TSQLFixture {
 public:
  TPlacesFixture() {
    Exec(u"CREATE TABLE T (A INTEGER, B VARCHAR(40), M MEMO, W WIDEVARCHAR(20))");
    Exec(u"INSERT INTO T (A, B) VALUES (1, 'one')");
    Exec(u"INSERT INTO T (A, B) VALUES (2, 'two')");
  }
};

}  // namespace sql_error_places_test

using namespace sql_error_places_test;

TEST(SQLErrorPlaces, EachErrorNamesItsObjectAndPointsAtItsToken) {
  TPlacesFixture db;
  // A failed UPDATE is tried again; these fail the same way every time.
  const TZIXSQLSettings saved = SQLSettings();
  SQLSettings().UpdateAttempts = 1;
  const std::vector<TPlaceCase> cases = {
      // Tables.
      {u"SELECT * FROM NoSuch", 10303, "NoSuch", 1, 15},
      {u"SELECT T.A FROM T,\n  NoSuch", 10303, "NoSuch", 2, 3},
      {u"SELECT T.A FROM T JOIN NoSuch ON T.A = NoSuch.A", 10303, "NoSuch", 1, 24},
      {u"INSERT INTO NoSuch (A) VALUES (1)", 30396, "NoSuch", 1, 13},
      {u"UPDATE NoSuch SET A = 1", 10303, "NoSuch", 1, 8},
      {u"DELETE FROM NoSuch", 10303, "NoSuch", 1, 13},
      {u"CREATE TABLE T (A INTEGER)", 30247, "'T'", 1, 14},
      // Columns, wherever they are named.
      {u"SELECT NoSuch FROM T", 10305, "NoSuch", 1, 8},
      {u"SELECT A,\n  B || NoSuch FROM T", 30197, "'NoSuch'", 2, 8},
      {u"SELECT A FROM T\nWHERE A > 0 AND NoSuch = 1", 30197, "'NoSuch'", 2, 17},
      {u"SELECT A FROM T WHERE T.NoSuch = 1", 30197, "'T.NoSuch'", 1, 23},
      {u"SELECT A FROM T ORDER BY NoSuch", 30195, "NoSuch", 1, 26},
      {u"SELECT A, COUNT(*) FROM T GROUP BY A HAVING NoSuch > 1", 30197, "'NoSuch'", 1, 45},
      {u"SELECT A, B FROM T GROUP BY A", 10342, "'B'", 1, 11},
      {u"SELECT A FROM T GROUP BY NoSuch", 20245, "NoSuch", 1, 26},
      {u"INSERT INTO T (A, NoSuch) VALUES (1, 2)", 30197, "'NoSuch'", 1, 19},
      {u"INSERT INTO T (A) VALUES (NoSuch)", 30197, "'NoSuch'", 1, 27},
      {u"UPDATE T SET NoSuch = 1", 30197, "'NoSuch'", 1, 14},
      // Values and casts.
      {u"SELECT A, CAST(B AS INTEGER) FROM T", 30051, "INTEGER", 1, 11},
      {u"INSERT INTO T (B, A) VALUES ('x',\n  'y')", 30051, "STRING", 2, 3},
      {u"UPDATE T SET B = 'b', A = 'x'", 30051, "STRING", 1, 27},
      {u"SELECT CAST(B AS TEXT) FROM T", 30077, "'TEXT'", 1, 18},
      // An unfinished statement ends after its last token.
      {u"SELECT A FROM T\n  WHERE", 30118, "line 2, column 3", 2, 3},
      {u"SELECT A FROM\n", 30161, "line 1, column 10", 1, 10},
      {u"DELETE FROM", 30161, "line 1, column 8", 1, 8},
      // Names and texts the 8-bit code page cannot keep.
      {u"CREATE TABLE Ωmega (a INTEGER)", 30509, "'<U+03A9>mega'", 1, 14},
      {u"SELECT A AS \"x😀\" FROM T", 30509, "'x<U+1F600>'", 1, 13},
      {u"INSERT INTO T (A, B) VALUES (5, 'دنیا 😀 Ünï')", 30507, "'B' cannot keep the character U+1F600", 1, 33},
      {u"UPDATE T SET M = 'Ü'", 30507, "'M' cannot keep the character U+00DC", 1, 18},
  };
  for (const TPlaceCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.SQL));
    const TPlacedError error = PlacedErrorOf(db, c.SQL);
    EXPECT_EQ(error.Code, c.Code) << error.Message;
    EXPECT_TRUE(Contains(error.Message, c.Named)) << error.Message;
    EXPECT_EQ(error.Place.Line, c.Line) << error.Message;
    EXPECT_EQ(error.Place.Column, c.Column) << error.Message;
  }
  // Nothing of what was refused was stored.
  EXPECT_EQ(DataRows(*[&] {
              db.Query = std::make_unique<TZIXQuery>();
              db.Query->SetDatabaseName("SQLDB");
              db.Query->SetSQL(u"SELECT A, B, M FROM T ORDER BY A");
              db.Query->Open();
              return db.Query.get();
            }()),
            (std::vector<std::string>{"1|one|~", "2|two|~"}));
  SQLSettings() = saved;
}
