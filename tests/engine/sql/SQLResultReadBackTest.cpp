// Reading a statement's result back through the query's fields: every
// column type, NULLs, forward and backward, RecNo, bookmarks, a reopen with
// other columns; and which temporary tables are read without a lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/dataset/ZIXLocalCursor.h"
#include "engine/storage/tables/ZIXTemporaryTables.h"
#include "platform/os/DateTime.h"
#include "platform/os/Text.h"
#include "tests/engine/sql/QueryTestSupport.h"

namespace sql_result_read_back_test {

// One model row, where an empty optional stands for NULL in that column; Id is always set, so ID
// is never NULL.
struct TModelRow {
  int32_t Id;
  std::optional<int32_t> Small;
  std::optional<int64_t> Large;
  std::optional<double> Real;
  std::optional<bool> Flag;
  std::optional<int32_t> Day;  // of December 2020
  std::optional<std::string> Text;
};

// Turns a value into an SQL literal or NULL; the int32_t Id and Small convert to
// std::optional<int64_t> on the way in.
std::u16string Literal(const std::optional<int64_t>& value) {
  return value ? Utf8ToWide(std::to_string(*value)) : u"NULL";
}

// Rows out of ID order, with a NULL in every column somewhere and texts of
// every length up to the column's.
std::vector<TModelRow> ModelRows() {
  std::vector<TModelRow> rows;
  for (int32_t i = 0; i < 40; ++i) {
    TModelRow row;
    // Because 17 and 40 share no factor, i = 0..39 gives each remainder 0..39 once, so the Ids are
    // unique, -5 to 34, and out of order: i = 0 gives -5, i = 1 gives 12, i = 2 gives 29.
    row.Id = (i * 17) % 40 - 5;
    // For i up to 39 the value runs from -16000 to 39 * 311 - 16000 = -3871, inside SMALLINT; NULL
    // when i % 5 == 1.
    if (i % 5 != 1) row.Small = int32_t(i * 311 % 32767) - 16000;
    // Shifting by 33 leaves 32 bits for every i above 0 (i = 1 gives 8589934585), so the column
    // must keep 64 bits.
    if (i % 6 != 2) row.Large = (int64_t(i) << 33) - 7;
    // Quarters are exact in a double, so std::to_string gives the same text for the model and for
    // the field.
    if (i % 7 != 3) row.Real = i * 0.25 - 3;
    // NULL when i % 4 == 0, so row i = 0 has a NULL flag.
    if (i % 4 != 0) row.Flag = i % 3 == 0;
    // Days 1 to 28 are valid in December.
    if (i % 8 != 5) row.Day = 1 + i % 28;
    // An empty text is stored as NULL.
    if (i % 9 != 4 && i % 13 != 0) row.Text = std::string(size_t(i % 13), char('a' + i % 26));
    rows.push_back(row);
  }
  return rows;
}

// Builds the pipe-separated line that Shown(query) builds, with "null" for an absent value, so a
// model row and a read record compare as strings.
std::string Shown(const TModelRow& row) {
  auto part = [](bool present, const std::string& text) { return present ? text : std::string("null"); };
  return std::to_string(row.Id) + "|" + part(bool(row.Small), std::to_string(row.Small.value_or(0))) + "|" +
         part(bool(row.Large), std::to_string(row.Large.value_or(0))) + "|" +
         part(bool(row.Real), std::to_string(row.Real.value_or(0))) + "|" +
         part(bool(row.Flag), row.Flag.value_or(false) ? "T" : "F") + "|" +
         part(bool(row.Day), std::to_string(row.Day.value_or(0))) + "|" + part(bool(row.Text), row.Text.value_or(""));
}

// The same line from the query's fields: ID, S, L, R, B, D, X.
std::string Shown(TZIXQuery& query) {
  // Calls the accessor only for a non-NULL field, so no conversion is asked of a NULL.
  auto part = [](TField* field, const std::function<std::string()>& text) {
    return field->IsNull() ? std::string("null") : text();
  };
  TField* id = query.FieldByName(u"ID");
  TField* small = query.FieldByName(u"S");
  TField* large = query.FieldByName(u"L");
  TField* real = query.FieldByName(u"R");
  TField* flag = query.FieldByName(u"B");
  TField* day = query.FieldByName(u"D");
  TField* text = query.FieldByName(u"X");
  return std::to_string(id->AsInteger()) + "|" + part(small, [&] { return std::to_string(small->AsInteger()); }) +
         "|" + part(large, [&] { return std::to_string(large->AsLargeInt()); }) + "|" +
         part(real, [&] { return std::to_string(real->AsFloat()); }) + "|" +
         part(flag, [&] { return std::string(flag->AsBoolean() ? "T" : "F"); }) + "|" + part(day, [&] {
           uint16_t year = 0, month = 0, dayOfMonth = 0;
           DecodeDate(day->AsDateTime(), year, month, dayOfMonth);
           // Any date outside December 2020 becomes "bad date", so the line fails to match instead
           // of showing a wrong day.
           return year == 2020 && month == 12 ? std::to_string(dayOfMonth) : std::string("bad date");
         }) +
         "|" + part(text, [&] { return WideToUtf8(text->AsString()); });
}

class TResultFixture : public TQueryFixture {
 public:
  TResultFixture() {
    // These column names are the ones Shown(query) looks up by name.
    Exec(u"CREATE TABLE R (ID INTEGER, S SMALLINT, L LARGEINT, R FLOAT, B BOOLEAN, D DATE, X VARCHAR(12))");
    for (const TModelRow& row : ModelRows()) {
      std::u16string values = Literal(row.Id) + u", " + Literal(row.Small) + u", " + Literal(row.Large) + u", " +
                              (row.Real ? Utf8ToWide(std::to_string(*row.Real)) : u"NULL") + u", " +
                              (row.Flag ? (*row.Flag ? u"TRUE" : u"FALSE") : u"NULL") + u", " +
                              (row.Day ? u"DATE '2020-12-" + Utf8ToWide((*row.Day < 10 ? "0" : "") +
                                                                        std::to_string(*row.Day)) + u"'"
                                       : u"NULL") +
                              u", " + (row.Text ? u"'" + Utf8ToWide(*row.Text) + u"'" : u"NULL");
      Exec(u"INSERT INTO R VALUES (" + values + u")");
    }
  }

  // The model's lines in ID order.
  static std::vector<std::string> Expected() {
    std::vector<TModelRow> rows = ModelRows();
    // Sorting by Id matches ORDER BY ID; the Ids are unique, so the order is fixed.
    std::sort(rows.begin(), rows.end(), [](const TModelRow& a, const TModelRow& b) { return a.Id < b.Id; });
    std::vector<std::string> lines;
    for (const TModelRow& row : rows) lines.push_back(Shown(row));
    return lines;
  }
};


TEST(SQLResultReadBack, AResultReadsTheModelsRowsForwardBackwardAndByBookmark) {
  TResultFixture db;
  const std::vector<std::string> expected = TResultFixture::Expected();
  // The star and the explicit column list must read the same lines.
  for (const char16_t* sql : {u"SELECT * FROM R ORDER BY ID", u"SELECT ID, S, L, R, B, D, X FROM R ORDER BY ID"}) {
    db.Query->SetSQL(sql);
    db.Query->Open();
    TZIXQuery& query = *db.Query;
    EXPECT_EQ(query.RecordCount(), int32_t(expected.size()));
    std::vector<std::string> forward;
    TBookmark third;
    for (query.First(); !query.Eof(); query.Next()) {
      // RecNo counts from 1, so it equals the lines read so far plus one.
      EXPECT_EQ(query.RecNo(), int32_t(forward.size()) + 1);
      // Keeps the bookmark of the third record, index 2.
      if (forward.size() == 2) third = query.GetBookmark();
      forward.push_back(Shown(query));
    }
    EXPECT_EQ(forward, expected);
    std::vector<std::string> backward;
    // Inserting at the front puts the backward walk in forward order, so it compares with the same
    // expected lines.
    for (query.Last(); !query.Bof(); query.Prior()) backward.insert(backward.begin(), Shown(query));
    EXPECT_EQ(backward, expected);
    query.GotoBookmark(third);
    EXPECT_EQ(Shown(query), expected[2]);
    // From index 2, five steps reach index 7; with 40 rows no move hits an end, so the full counts
    // 5 and -3 come back.
    EXPECT_EQ(query.MoveBy(5), 5);
    EXPECT_EQ(Shown(query), expected[7]);
    // Three steps back from index 7 land on index 4.
    EXPECT_EQ(query.MoveBy(-3), -3);
    EXPECT_EQ(Shown(query), expected[4]);
    query.Close();
  }
}

TEST(SQLResultReadBack, APersistentFieldReadsItsColumnWhereEachResultHasIt) {
  TResultFixture db;
  TZIXQuery& query = *db.Query;
  // The persistent field is added before Open and bound to ID by name, so each result must find ID
  // wherever it stands.
  auto* id = query.InsertComponent(std::make_unique<TIntegerField>());
  id->SetFieldName(u"ID");
  id->SetDataSet(&query);
  std::vector<int32_t> expected;
  for (const TModelRow& row : ModelRows()) expected.push_back(row.Id);
  std::sort(expected.begin(), expected.end());
  // ID is the first column, then the last, then the first again.
  for (const char16_t* sql : {u"SELECT ID, X, L FROM R ORDER BY ID", u"SELECT X, L, ID FROM R ORDER BY ID",
                                    u"SELECT ID FROM R ORDER BY ID"}) {
    query.SetSQL(sql);
    query.Open();
    std::vector<int32_t> read;
    // Reads through the same field pointer whatever the column's position in this result.
    for (query.First(); !query.Eof(); query.Next()) read.push_back(id->AsInteger());
    EXPECT_EQ(read, expected) << WideToUtf8(sql);
    query.Close();
  }
}

TEST(SQLResultReadBack, AResultTableIsPrivateAndANamedTemporaryTableIsNot) {
  TResultFixture db;
  db.Query->SetSQL(u"SELECT * FROM R ORDER BY ID");
  db.Query->Open();
  // The handle must be a local cursor before its table data can be inspected.
  auto* cursor = dynamic_cast<TZIXLocalCursor*>(db.Query->Handle());
  ASSERT_NE(cursor, nullptr);
  auto* result = dynamic_cast<TZIXTemporaryTableData*>(cursor->TableData());
  ASSERT_NE(result, nullptr) << "the ordered result is copied into a temporary table";
  // The ordered result's table is private to this query.
  EXPECT_TRUE(result->Private());
  db.Query->Close();

  TZIXTable named;
  named.SetSessionName(db.Query->SessionName());
  // Temporary and given a name, so unlike the result it is not private.
  named.SetTemporary(true);
  named.SetTableName("SHARED_SCRATCH");
  named.AdvFieldDefs().Add("N", aftInteger);
  named.CreateTable();
  named.Open();
  auto* namedCursor = dynamic_cast<TZIXLocalCursor*>(named.Handle());
  ASSERT_NE(namedCursor, nullptr);
  auto* scratch = dynamic_cast<TZIXTemporaryTableData*>(namedCursor->TableData());
  ASSERT_NE(scratch, nullptr);
  EXPECT_FALSE(scratch->Private()) << "another thread may open it by its name";
  for (int32_t n = 1; n <= 3; ++n) {
    // Three appends, then a read back in order, show the named temporary table works as an
    // ordinary table.
    named.Append();
    named.FieldByName(u"N")->SetAsInteger(n);
    named.Post();
  }
  std::vector<int32_t> read;
  for (named.First(); !named.Eof(); named.Next()) read.push_back(named.FieldByName(u"N")->AsInteger());
  EXPECT_EQ(read, (std::vector<int32_t>{1, 2, 3}));
  named.Close();
  // Deleted after Close so the named table does not outlive the test.
  named.DeleteTable();
}

}  // namespace sql_result_read_back_test
