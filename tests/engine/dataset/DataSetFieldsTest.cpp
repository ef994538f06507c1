// Field values of the dataset on a database file: every framework type of
// the SQL type table through field objects, post, close and reopen;
// calculated fields in their area; BLOBs through the dataset's streams.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/engine/dataset/DataSetTestSupport.h"

namespace {

// Fills a TSQLTimeStamp from its parts, with the milliseconds going into Fractions, and converts
// it to the framework's TDateTime.
TDateTime DateTimeOf(int16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second,
                     uint32_t milliseconds) {
  TSQLTimeStamp stamp;
  stamp.Year = year;
  stamp.Month = month;
  stamp.Day = day;
  stamp.Hour = hour;
  stamp.Minute = minute;
  stamp.Second = second;
  stamp.Fractions = milliseconds;
  return SQLTimeStampToDateTime(stamp);
}

// The date and time cases compare these stamps rather than the TDateTime doubles, so a mismatch
// shows up as differing parts.
TSQLTimeStamp StampOf(TDateTime value) { return DateTimeToSQLTimeStamp(value); }

// One column: how row 0 and row 1 set it and what they read back. Row 2
// leaves every column NULL.
struct TTypeCase {
  TColumn Column;
  // Called only for rows 0 and 1; Expect reads the same row back after the table is closed and
  // reopened.
  std::function<void(TField&, int32_t row)> Set;
  std::function<void(TField&, int32_t row)> Expect;
};

// Each helper below takes a low and a high value, captures them by copy, and returns a setter and
// a checker: row 0 gets low, row 1 gets high. For example, ints(-128, 127) on C_SHORTINT writes
// -128 into row 0 and 127 into row 1, then expects the same values back.
std::vector<TTypeCase> TypeCases() {
  auto ints = [](int64_t low, int64_t high) {
    return std::pair{[=](TField& f, int32_t row) { f.SetAsLargeInt(row == 0 ? low : high); },
                     [=](TField& f, int32_t row) { EXPECT_EQ(f.AsLargeInt(), row == 0 ? low : high) << f.FieldName().size(); }};
  };
  auto floats = [](double low, double high) {
    return std::pair{[=](TField& f, int32_t row) { f.SetAsFloat(row == 0 ? low : high); },
                     [=](TField& f, int32_t row) { EXPECT_DOUBLE_EQ(f.AsFloat(), row == 0 ? low : high); }};
  };
  auto stamps = [](TDateTime low, TDateTime high) {
    return std::pair{[=](TField& f, int32_t row) { f.SetAsDateTime(row == 0 ? low : high); },
                     [=](TField& f, int32_t row) { EXPECT_EQ(StampOf(f.AsDateTime()), StampOf(row == 0 ? low : high)); }};
  };
  auto texts = [](std::u16string low, std::u16string high) {
    return std::pair{[=](TField& f, int32_t row) { f.SetAsString(row == 0 ? low : high); },
                     [=](TField& f, int32_t row) { EXPECT_EQ(f.AsString(), row == 0 ? low : high); }};
  };
  auto bytes = [](TBytes low, TBytes high) {
    return std::pair{[=](TField& f, int32_t row) { f.SetAsBytes(row == 0 ? low : high); },
                     [=](TField& f, int32_t row) { EXPECT_EQ(f.AsBytes(), row == 0 ? low : high); }};
  };
  // Joins a column with a helper's pair into one case.
  auto make = [](TColumn column, auto pair) { return TTypeCase{column, pair.first, pair.second}; };
  // The values sit at the ends of each type's range or size. C_CHAR's "abcdefghij" fills all 10
  // characters, C_BLOB's 70000 bytes exceed 65535, and C_DATETIME lies one millisecond on either
  // side of midnight on 1899-12-30.
  std::vector<TTypeCase> cases = {
      make({"C_CHAR", aftChar, 10}, texts(u"a", u"abcdefghij")),
      make({"C_STRING", aftString, 20}, texts(u"x", u"Persian \u0633\u0644\u0627\u0645")),
      make({"C_WIDE", aftWideString, 20}, texts(u"\u06CC", u"\u0639\u0644\u06CC \u06A9\u0627\u0641")),
      make({"C_WIDECHAR", aftWideChar, 5}, texts(u"\u06CC\u06CC", u"abcde")),
      make({"C_SMALLINT", aftSmallint}, ints(-32768, 32767)),
      make({"C_SHORTINT", aftShortint}, ints(-128, 127)),
      make({"C_INTEGER", aftInteger}, ints(INT32_MIN, INT32_MAX)),
      make({"C_LARGEINT", aftLargeint}, ints(INT64_MIN, INT64_MAX)),
      make({"C_WORD", aftWord}, ints(0, 65535)),
      make({"C_BYTE", aftByte}, ints(0, 255)),
      make({"C_CARDINAL", aftCardinal}, ints(0, 4294967295LL)),
      make({"C_DOUBLE", aftDouble}, floats(-1.5e300, 3.141592653589793)),
      make({"C_SINGLE", aftSingle}, floats(-0.5, 16777216.0)),
      make({"C_EXTENDED", aftExtended}, floats(-2.5e-300, 1.0e300)),
      make({"C_CURRENCY", aftCurrency}, floats(-922337203685.4775, 12345.6789)),
      make({"C_DATE", aftDate}, stamps(EncodeDate(1, 1, 1), EncodeDate(9999, 12, 31))),
      make({"C_TIME", aftTime}, stamps(EncodeTime(0, 0, 0, 0), EncodeTime(23, 59, 59, 999))),
      make({"C_DATETIME", aftDateTime},
           stamps(DateTimeOf(1899, 12, 29, 23, 59, 59, 999), DateTimeOf(1899, 12, 30, 0, 0, 0, 1))),
      make({"C_DATETIME2", aftDateTime},
           stamps(DateTimeOf(1, 1, 1, 0, 0, 0, 0), DateTimeOf(9999, 12, 31, 23, 59, 59, 999))),
      make({"C_BYTES", aftBytes, 4}, bytes({1, 0, 2, 255}, {9, 8, 7, 6})),
      // The engine keeps Size + 1 bytes of a VARBYTES field, the framework's
      // value its 16-bit length and up to Size bytes: Size - 1 bytes fit.
      make({"C_VARBYTES", aftVarBytes, 8}, bytes({0}, {1, 2, 3, 4, 5, 6, 7})),
      make({"C_GUID", aftGuid, 38},
           texts(u"{01234567-89AB-CDEF-0123-456789ABCDEF}", u"{FEDCBA98-7654-3210-FEDC-BA9876543210}")),
      make({"C_BLOB", aftBlob}, bytes({0, 1, 2}, TBytes(70000, 0xA5))),
      make({"C_MEMO", aftMemo}, texts(u"memo", u"\u0645\u062A\u0646 long memo")),
      make({"C_WIDEMEMO", aftWideMemo}, texts(u"\u06CC", u"\u0639\u0644\u06CC wide memo")),
  };
  // Booleans use no helper: row 0 sets false and row 1 sets true.
  cases.push_back(TTypeCase{{"C_BOOLEAN", aftBoolean},
                            [](TField& f, int32_t row) { f.SetAsBoolean(row == 1); },
                            [](TField& f, int32_t row) { EXPECT_EQ(f.AsBoolean(), row == 1); }});
  // A 16-byte SQL timestamp field, to the millisecond.
  cases.push_back(TTypeCase{{"C_TIMESTAMP", aftTimeStamp},
                            [](TField& f, int32_t row) {
                              // The millisecond values 7 and 999 must survive the round trip,
                              // because the check compares whole SQL timestamps.
                              f.SetAsSQLTimeStamp(StampOf(row == 0 ? DateTimeOf(1899, 12, 29, 12, 0, 0, 7)
                                                                   : DateTimeOf(2026, 3, 21, 6, 30, 15, 999)));
                            },
                            [](TField& f, int32_t row) {
                              EXPECT_EQ(f.AsSQLTimeStamp(),
                                        StampOf(row == 0 ? DateTimeOf(1899, 12, 29, 12, 0, 0, 7)
                                                         : DateTimeOf(2026, 3, 21, 6, 30, 15, 999)));
                            }});
  return cases;
}

// gtest builds a new fixture for each test, so each test starts with its own Db.
class DataSetFieldsTest : public ::testing::Test {
 protected:
  TDataSetFixture Db;
};

TEST_F(DataSetFieldsTest, EveryFrameworkTypeRoundTripsThroughPostCloseAndReopenNullIncluded) {
  std::vector<TTypeCase> cases = TypeCases();
  std::vector<TColumn> columns;
  for (const TTypeCase& c : cases) columns.push_back(c.Column);
  Db.CreateTable("TYPES", columns);
  TTableDataSet* dataSet = Db.OpenDataSet("TYPES");
  // One field per case; without it, FieldByName below could miss a column.
  ASSERT_EQ(dataSet->FieldCount(), int32_t(cases.size()));
  EXPECT_EQ(dataSet->FieldByName(u"C_GUID")->Size(), 38);
  EXPECT_EQ(dataSet->FieldByName(u"C_TIMESTAMP")->DataType(), ftTimeStamp);
  // Row 2 is appended and posted without any Set call, so every one of its fields stays NULL.
  for (int32_t row = 0; row < 3; ++row) {
    dataSet->Append();
    for (const TTypeCase& c : cases)
      if (row < 2) c.Set(*dataSet->FieldByName(AnsiToWide(c.Column.Name)), row);
    dataSet->Post();
  }
  // Closing and reopening makes the reads come from the stored rows rather than from the buffers
  // the values were set in.
  dataSet->Close();
  dataSet->Open();
  int32_t row = 0;
  for (dataSet->First(); !dataSet->Eof(); dataSet->Next(), ++row) {
    for (const TTypeCase& c : cases) {
      SCOPED_TRACE(c.Column.Name + " row " + std::to_string(row));
      TField& field = *dataSet->FieldByName(AnsiToWide(c.Column.Name));
      if (row == 2)
        EXPECT_TRUE(field.IsNull());
      else
        c.Expect(field, row);
    }
  }
  // Confirms that exactly the three appended rows came back, no more and no fewer.
  EXPECT_EQ(row, 3);
}

TEST_F(DataSetFieldsTest, CalculatedFieldsKeepTheirValuesInTheirOwnBuffers) {
  Db.CreateTable("T", {{"ID", aftInteger}});
  // The calculated and data fields below are added before the dataset's Open call further down.
  TTableDataSet* dataSet = Db.OpenDataSet("T", "", false);
  auto* wide = dataSet->InsertComponent(std::make_unique<TWideStringField>());
  wide->SetFieldName(u"LABEL");
  wide->SetSize(12);
  wide->SetFieldKind(fkCalculated);
  wide->SetDataSet(dataSet);
  auto* number = dataSet->InsertComponent(std::make_unique<TIntegerField>());
  number->SetFieldName(u"TWICE");
  number->SetFieldKind(fkCalculated);
  number->SetDataSet(dataSet);
  auto* id = dataSet->InsertComponent(std::make_unique<TIntegerField>());
  id->SetFieldName(u"ID");
  id->SetDataSet(dataSet);
  // Counts the OnCalcFields calls; the test only needs there to have been at least one.
  int32_t calls = 0;
  dataSet->OnCalcFields = [&](TDataSet&) {
    ++calls;
    // Assigned twice in one buffer: the second value stands.
    wide->SetAsString(u"first value");
    if (id->AsInteger() % 2 == 0) wide->SetAsString(u"\u06CC-" + AnsiToWide(std::to_string(id->AsInteger())));
    // ID 3 never gets TWICE, and ID 5 gets 10 and is then cleared. Every other ID gets twice its
    // value, so ID 4 gives 8.
    if (id->AsInteger() != 3) number->SetAsInteger(id->AsInteger() * 2);
    if (id->AsInteger() == 5) number->Clear();
  };
  dataSet->Open();
  for (int32_t i = 1; i <= 6; ++i) {
    dataSet->Append();
    id->SetAsInteger(i);
    dataSet->Post();
  }
  // A link with six buffers holds all six rows at once. Switching the active record then shows
  // that each buffer keeps its own calculated values.
  TDataSource source;
  source.SetDataSet(dataSet);
  TDataLink link;
  link.SetBufferCount(6);
  link.SetDataSource(&source);
  dataSet->First();
  ASSERT_EQ(link.RecordCount(), 6);
  for (int32_t row = 0; row < 6; ++row) {
    link.SetActiveRecord(row);
    int32_t i = id->AsInteger();
    SCOPED_TRACE(i);
    EXPECT_EQ(wide->AsString(), i % 2 == 0 ? u"\u06CC-" + AnsiToWide(std::to_string(i)) : u"first value");
    // Never assigned (3) or cleared (5): null, the area being there.
    EXPECT_EQ(number->IsNull(), i == 3 || i == 5);
    if (!number->IsNull()) {
      EXPECT_EQ(number->AsInteger(), i * 2);
    }
  }
  // Returns to buffer 0 and detaches the link before the raw buffer is examined.
  link.SetActiveRecord(0);
  link.SetDataSource(nullptr);
  EXPECT_GT(calls, 0);
  // The text lives in the record buffer itself: after the layout's fixed
  // part come the has-value byte and the characters.
  const uint8_t* area = dataSet->ActiveBuffer() + dataSet->Handle()->FCalculatedFieldsOffset + wide->Offset();
  EXPECT_EQ(area[0], 1);
  // The active row is ID 1, which is odd, so the area holds "first value": 11 UTF-16 characters,
  // or 22 bytes.
  EXPECT_EQ(std::memcmp(area + 1, u"first value", 11 * 2), 0);
}

// An 8-byte PNG signature followed by pseudo-random bytes from the fixed seed 7, so every run
// builds the same content. The bytes are added one at a time until the length is exactly size.
std::string PngLike(size_t size) {
  static const uint8_t header[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::string data(reinterpret_cast<const char*>(header), sizeof(header));
  std::mt19937 random(7);
  while (data.size() < size) data.push_back(char(random() & 0xFF));
  return data;
}

TEST_F(DataSetFieldsTest, BlobsMoveThroughTheDatasetsStreams) {
  Db.CreateTable("PICS", {{"ID", aftInteger}, {"PICTURE", aftGraphic}, {"NOTE", aftMemo}});
  TTableDataSet* dataSet = Db.OpenDataSet("PICS");
  // The graphic column must come back as a TBlobField for the stream calls below to apply.
  auto* picture = dynamic_cast<TBlobField*>(dataSet->FieldByName(u"PICTURE"));
  ASSERT_NE(picture, nullptr);
  std::string png = PngLike(300 * 1024);
  dataSet->Append();
  dataSet->FieldByName(u"ID")->SetAsInteger(1);
  TZIXMemoryStream in;
  in.Write(png.data(), int64_t(png.size()));
  picture->LoadFromStream(in);
  dataSet->FieldByName(u"NOTE")->SetAsString(u"note");
  dataSet->Post();
  // Row 2 gets no picture, so the Next below lands on a NULL BLOB.
  dataSet->Append();
  dataSet->FieldByName(u"ID")->SetAsInteger(2);
  dataSet->Post();
  // Reopening makes SaveToStream read the 307200 bytes back from the file, not from the posted
  // buffer.
  dataSet->Close();
  dataSet->Open();
  TZIXMemoryStream out;
  picture = dynamic_cast<TBlobField*>(dataSet->FieldByName(u"PICTURE"));
  picture->SaveToStream(out);
  ASSERT_EQ(out.Size(), int64_t(png.size()));
  EXPECT_EQ(std::memcmp(out.Buffer(), png.data(), png.size()), 0);

  // Reading in browse state reads the active record's BLOB, also after the
  // cursor moved away.
  dataSet->Next();
  // Row 2's PICTURE was never set, so it is NULL and its size is 0.
  EXPECT_TRUE(picture->IsNull());
  EXPECT_EQ(picture->BlobSize(), 0);
  dataSet->Prior();
  // Moves the engine cursor to the end directly; the BLOB size read next still comes from row 1,
  // the framework's active record.
  dataSet->Handle()->InternalLast();
  EXPECT_EQ(picture->BlobSize(), int64_t(png.size()));
  dataSet->CursorPosChanged();  // the cursor was moved behind the framework's back

  // Writing in browse state is refused; a write stream empties the BLOB.
  EXPECT_EQ(DataSetNativeErrorOf([&] { dataSet->CreateBlobStream(picture, bmWrite); }), ZIXErrBlobNotInEditMode);
  dataSet->Edit();
  // Opening a write stream and releasing it without writing leaves the BLOB empty and marks the
  // record modified.
  dataSet->CreateBlobStream(picture, bmWrite).reset();
  EXPECT_EQ(picture->BlobSize(), 0);
  EXPECT_TRUE(dataSet->Modified());
  // Cancel gives up the emptied BLOB, and the full picture is back.
  dataSet->Cancel();
  EXPECT_EQ(picture->BlobSize(), int64_t(png.size()));
}

// A dataset edits row after row: each edit keeps the row it began from,
// whatever edit came before it (posted, refused, cancelled), so the index
// follows every change and each row keeps its own texts.
TEST_F(DataSetFieldsTest, RowsEditedOneAfterAnotherKeepTheirOwnValuesAndTheIndexFollows) {
  // BYNAME orders rows by NAME, so the check at the end shows the index follows each posted
  // rename.
  Db.CreateTable("T", {{"ID", aftInteger}, {"NAME", aftWideString, 20}, {"NOTE", aftMemo}},
                 {{"BYNAME", {"NAME"}, {""}}});
  TTableDataSet* dataSet = Db.OpenDataSet("T");
  const int32_t rows = 6;
  for (int32_t id = 1; id <= rows; ++id) {
    dataSet->Append();
    dataSet->FieldByName(u"ID")->SetAsInteger(id);
    dataSet->FieldByName(u"NAME")->SetAsString(u"a" + IntToWideStr(id));
    dataSet->FieldByName(u"NOTE")->SetAsString(u"note " + IntToWideStr(id));
    dataSet->Post();
  }
  TField* name = dataSet->FieldByName(u"NAME");
  // Required makes the Clear on row 3 fail at Post.
  name->SetRequired(true);
  dataSet->First();
  // The dataset runs in physical order, so the assert also checks that every post, refusal or
  // cancel left the cursor on its row.
  for (int32_t id = 1; !dataSet->Eof(); ++id, dataSet->Next()) {
    ASSERT_EQ(dataSet->FieldByName(u"ID")->AsInteger(), id);
    dataSet->Edit();
    if (id == 3) {
      name->Clear();  // refused: the edit stays open, then is given up
      EXPECT_THROW(dataSet->Post(), std::exception);
      dataSet->Cancel();
      continue;
    }
    if (id == 4) {
      dataSet->FieldByName(u"NOTE")->SetAsString(u"dropped");
      dataSet->Cancel();
      continue;
    }
    // The new names run in the opposite order.
    name->SetAsString(u"z" + IntToWideStr(rows - id));
    dataSet->FieldByName(u"NOTE")->SetAsString(u"a longer note of row " + IntToWideStr(id));
    dataSet->Post();
  }
  dataSet->Close();
  // By name, a3 and a4 sort before every z, then z0 (6), z1 (5), z4 (2) and z5 (1).
  TTableDataSet* byName = Db.OpenDataSet("T", "BYNAME");
  const std::vector<std::pair<int32_t, std::u16string>> expected = {
      {3, u"a3"}, {4, u"a4"}, {6, u"z0"}, {5, u"z1"}, {2, u"z4"}, {1, u"z5"}};
  for (const auto& [id, text] : expected) {
    ASSERT_FALSE(byName->Eof());
    EXPECT_EQ(byName->FieldByName(u"ID")->AsInteger(), id);
    EXPECT_EQ(byName->FieldByName(u"NAME")->AsString(), text);
    // Only the posted rows carry the longer note; rows 3 and 4 keep their first notes.
    const bool changed = id != 3 && id != 4;
    EXPECT_EQ(byName->FieldByName(u"NOTE")->AsString(),
              changed ? u"a longer note of row " + IntToWideStr(id) : u"note " + IntToWideStr(id));
    byName->Next();
  }
  // Six rows were read, and no extra row follows them in the index.
  EXPECT_TRUE(byName->Eof());
}

}  // namespace
