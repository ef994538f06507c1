// The SQL script export of a table on a real database file: golden scripts
// for the option sets over a table with every advanced type, quoting of
// reserved and spaced names, NULLs, quotes, Persian wide text and bytes;
// the text form against the file and stream forms; and every statement read
// back through the SQL lexer, defaults and binary values compared with what
// the table holds.
//
// ZIX_UPDATE_GOLDEN=1 rewrites the golden scripts under data/ from the
// current output (check the difference before committing it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/dataset/ZIXExportToSql.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/expr/ZIXLexer.h"
#include "engine/values/ZIXBase64.h"
#include "platform/os/DateTime.h"
#include "platform/os/Stream.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/dataset/DataSetTestSupport.h"

namespace export_to_sql_test {

// The bytes a stream receives.
class TCollectingStream : public TStream {
 public:
  void SetSize(int64_t) override {}
  int64_t Read(void*, int64_t) override { return 0; }
  // Write appends every byte it is given and reports the whole count as written.
  int64_t Write(const void* buffer, int64_t count) override {
    Bytes.append(static_cast<const char*>(buffer), size_t(count));
    return count;
  }
  // Seek ignores its offset and origin and returns the size, so any position query reports the end
  // of what was written.
  int64_t Seek(int64_t, TSeekOrigin) override { return int64_t(Bytes.size()); }
  std::string Bytes;
};

// The file is read in binary mode, so CRLF line endings reach the comparison unchanged. A file
// that cannot be opened gives an empty string.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string GoldenPath(const std::string& name) {
  const char* folder = std::getenv("ZIX_TEST_DATA");
  // Without ZIX_TEST_DATA, the path is relative to the working directory's "data" folder.
  return std::string(folder ? folder : "data") + "/" + name;
}

// Compares a UTF-8 script with its golden file, or rewrites that file.
void ExpectGolden(const std::string& name, const std::string& script) {
  const std::string path = GoldenPath(name);
  // With ZIX_UPDATE_GOLDEN set to any value, the file is overwritten and nothing is compared, so
  // the test passes.
  if (std::getenv("ZIX_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << script;
    return;
  }
  EXPECT_EQ(script, ReadWholeFile(path)) << name;
}

// Copies the characters one to one, embedded NULs included.
TBytes AsBytes(const std::string& text) { return TBytes(text.begin(), text.end()); }

const std::u16string PersianText = u"\u0639\u0644\u06CC \u06F1\u06F2";  // "Ali" with Persian yeh, Persian digits
// The length is passed explicitly, because the second byte is a NUL and a plain C string would end
// there.
const std::string SmallBytes = std::string("\x00\x01\xFE\xFF", 4);

// One column of the table: name, type, size.
struct TExportColumn {
  std::string Name;
  TZIXAdvancedFieldType Type;
  // Size stays 0 for the types that take no size.
  int32_t Size = 0;
};

// Every advanced type but the second-kind auto-increments, which a table
// may have one of only.
const std::vector<TExportColumn> Columns = {
    {"ID", aftAutoInc},       {"MY NAME", aftString, 20}, {"C", aftChar, 5},        {"W", aftWideString, 20},
    {"WC", aftWideChar, 4},   {"SI", aftShortint},        {"SM", aftSmallint},      {"QTY", aftInteger},
    {"LI", aftLargeint},      {"BY", aftByte},            {"WO", aftWord},          {"CA", aftCardinal},
    {"SG", aftSingle},        {"DB", aftDouble},          {"EX", aftExtended},      {"BO", aftBoolean},
    {"CU", aftCurrency},      {"DATE", aftDate},          {"TI", aftTime},          {"DT", aftDateTime},
    {"TS", aftTimeStamp},     {"BT", aftBytes, 4},        {"VB", aftVarBytes, 8},   {"BL", aftBlob},
    {"GR", aftGraphic},       {"ME", aftMemo},            {"FM", aftFormattedMemo}, {"WM", aftWideMemo},
    {"GU", aftGuid},
};

// Creates the table "ORDER" in "DSDB" with every column in the list, text, date and integer
// defaults, a required and range-checked QTY, compression settings on BL and three indexes, then
// writes two rows. The table is left closed, which export needs.
class ZIXExportToSqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Table.SetDatabaseName("DSDB");
    Table.SetTableName("ORDER");
    for (const TExportColumn& column : Columns) Table.AdvFieldDefs().Add(column.Name, column.Type, column.Size);
    TZIXAdvFieldDefs& fields = Table.AdvFieldDefs();
    // The text defaults are stored with double quotes; the lexer test below expects each of them
    // as one token without those quotes. NOW is stored without quotes.
    fields.Find("MY NAME")->FDefaultValue = TextValue("\"it's\"");
    fields.Find("W")->FDefaultValue = WideValue(u"\"" + PersianText + u"\"");
    fields.Find("DT")->FDefaultValue = TextValue("NOW");
    fields.Find("DATE")->FDefaultValue = TextValue("2024-03-20");
    TZIXAdvFieldDef* quantity = fields.Find("QTY");
    quantity->FDefaultValue = IntValue(5);
    quantity->FRequired = true;
    quantity->FMinValue = IntValue(0);
    quantity->FMaxValue = IntValue(1000);
    TZIXAdvFieldDef* blob = fields.Find("BL");
    blob->FBLOBCompressionAlgorithm = TCompressionAlgorithm::caZLIB;
    blob->FBLOBCompressionMode = 5;
    Table.AdvIndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
    Table.AdvIndexDefs().Add("BY NAME", "MY NAME", ixUnique, false, "MY NAME", "MY NAME");
    Table.AdvIndexDefs().Add("BYQTY", "QTY;DATE", 0, false, "DATE");
    Table.CreateTable();
    AppendRows();
  }

  // The first row fills every column. In the second, QTY is set to 0 because it is required, and
  // four columns with defaults are cleared explicitly.
  void AppendRows() {
    Table.Open();
    Table.Append();
    Set(u"MY NAME", u"it's");
    Set(u"C", u"ab");
    Set(u"W", PersianText);
    Set(u"WC", u"\u06CC");
    Table.FieldByName(u"SI")->SetAsInteger(-7);
    Table.FieldByName(u"SM")->SetAsInteger(-300);
    Table.FieldByName(u"QTY")->SetAsInteger(42);
    Table.FieldByName(u"LI")->SetAsLargeInt(-9000000000000LL);
    Table.FieldByName(u"BY")->SetAsInteger(255);
    Table.FieldByName(u"WO")->SetAsInteger(65535);
    Table.FieldByName(u"CA")->SetAsLargeInt(4000000000LL);
    // SG gets the float nearest 0.1, widened to double, so the exported text depends on
    // SQLSingleText, which writes that value as "0.1".
    Table.FieldByName(u"SG")->SetAsFloat(double(0.1f));
    Table.FieldByName(u"DB")->SetAsFloat(0.1 + 0.2);
    Table.FieldByName(u"EX")->SetAsFloat(1e300);
    Table.FieldByName(u"BO")->SetAsBoolean(true);
    Table.FieldByName(u"CU")->SetAsFloat(12.3456);
    Table.FieldByName(u"DATE")->SetAsDateTime(EncodeDate(2024, 3, 20));
    Table.FieldByName(u"TI")->SetAsDateTime(EncodeTime(7, 5, 9, 0));
    // The milliseconds are not written.
    Table.FieldByName(u"DT")->SetAsDateTime(EncodeDate(2024, 3, 20) + EncodeTime(23, 59, 58, 750));
    // 29 February 2000 is a leap day.
    Table.FieldByName(u"TS")->SetAsDateTime(EncodeDate(2000, 2, 29) + EncodeTime(12, 0, 1, 0));
    Table.FieldByName(u"BT")->SetAsBytes(AsBytes(SmallBytes));
    Table.FieldByName(u"VB")->SetAsBytes(AsBytes("xyz"));
    // The blob holds an embedded NUL, so the length is given explicitly.
    Table.FieldByName(u"BL")->SetAsBytes(AsBytes(std::string("blob\0data", 9)));
    Table.FieldByName(u"GR")->SetAsBytes(AsBytes("\x89PNG"));
    Set(u"ME", u"line 1\r\nit's");
    Set(u"FM", u"{\\rtf1 x}");
    Set(u"WM", PersianText);
    Set(u"GU", u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
    Table.Post();
    // Every column but the required one NULL.
    Table.Append();
    Table.FieldByName(u"QTY")->SetAsInteger(0);
    for (const char16_t* name : {u"MY NAME", u"W", u"DATE", u"DT"}) Table.FieldByName(name)->Clear();
    Table.Post();
    Table.Close();
  }

  void Set(std::u16string_view name, const std::u16string& value) { Table.FieldByName(name)->SetAsString(value); }

  // AddDropTable is not touched, so it keeps the value it already has, on by default.
  void SetOptions(bool structure, bool data, bool fieldNames, bool blobSettings) {
    TZIXExportToSqlOptions& options = Table.ExportToSqlOptions();
    options.SetStructure(structure);
    options.SetData(data);
    options.SetFieldNamesInInserts(fieldNames);
    options.SetBlobSettings(blobSettings);
  }

  // The file form, checked against the text and stream forms.
  std::string ExportChecked() {
    const std::string path = Db.Folder.File("ORDER.SQL");
    Table.ExportToSQL(path);
    const std::string file = ReadWholeFile(path);
    // The file holds the UTF-8 of the text form, and the stream receives exactly the bytes of the
    // file. None of the three forms leaves the table open.
    EXPECT_EQ(Utf8ToWide(file), Table.ExportToSQL());
    TCollectingStream stream;
    Table.ExportToSQL(stream);
    EXPECT_EQ(stream.Bytes, file);
    EXPECT_FALSE(Table.Active());
    return file;
  }

  TDataSetFixture Db;
  TZIXTable Table;
};

// Structure is always on. Each case sets data, field names in inserts and blob settings, then
// compares the checked export with its golden file.
TEST_F(ZIXExportToSqlTest, GoldenScriptsForEachOptionSet) {
  struct TCase {
    const char* Golden;
    bool Data, FieldNames, BlobSettings;
  };
  const TCase cases[] = {
      {"export_default.sql", false, false, false},
      {"export_data.sql", true, false, false},
      {"export_data_field_names.sql", true, true, false},
      {"export_blob_settings.sql", false, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Golden);
    SetOptions(true, c.Data, c.FieldNames, c.BlobSettings);
    ExpectGolden(c.Golden, ExportChecked());
  }
}

// By default only structure and DROP TABLE are on. rfind with position 0 checks that the script
// starts with the DROP and CREATE lines, each ending in CRLF, and the script has no INSERT. Assign
// copies all five flags at once.
TEST_F(ZIXExportToSqlTest, TheDefaultOptionsWriteOnlyTheStructureAndOptionsAssignAsAWhole) {
  TZIXExportToSqlOptions defaults;
  EXPECT_TRUE(defaults.Structure() && defaults.AddDropTable());
  EXPECT_FALSE(defaults.Data() || defaults.BlobSettings() || defaults.FieldNamesInInserts());
  const std::u16string script = Table.ExportToSQL();
  EXPECT_EQ(script.rfind(u"DROP TABLE 'ORDER';\r\nCREATE TABLE 'ORDER' (\r\n", 0), 0u);
  EXPECT_EQ(script.find(u"INSERT"), std::u16string::npos);

  TZIXExportToSqlOptions changed;
  changed.SetStructure(false);
  changed.SetAddDropTable(false);
  changed.SetData(true);
  changed.SetFieldNamesInInserts(true);
  changed.SetBlobSettings(true);
  defaults.Assign(&changed);
  EXPECT_FALSE(defaults.Structure() || defaults.AddDropTable());
  EXPECT_TRUE(defaults.Data() && defaults.FieldNamesInInserts() && defaults.BlobSettings());

  // Neither part: only the closing line.
  Table.ExportToSqlOptions().Assign(&defaults);
  Table.ExportToSqlOptions().SetData(false);
  // With structure, DROP TABLE and data all off, the export is only CRLF.
  EXPECT_EQ(Table.ExportToSQL(), u"\r\n");
}

// Export refuses an open table, and the throw does not close it.
TEST_F(ZIXExportToSqlTest, AnOpenTableIsRefusedAndStaysOpen) {
  Table.Open();
  EXPECT_ANY_THROW(Table.ExportToSQL());
  EXPECT_TRUE(Table.Active());
  Table.Close();
}

// Worked cases: plain words with letters, digits and underscores are written bare. Reserved words
// ("select", "LASTAUTOINC"), names with spaces and names with hyphens go in single quotes, and an
// embedded quote is doubled, so "it's x" becomes 'it''s x'.
TEST(ZIXExportToSqlNamesTest, NamesAreQuotedOnlyWhereTheLexerWouldNotReadThemAsOnePlainWord) {
  struct TCase {
    std::string Name;
    std::u16string Written;
  };
  const TCase cases[] = {
      {"PHONE", u"PHONE"},      {"select", u"'select'"},     {"MY NAME", u"'MY NAME'"},
      {"A-B", u"'A-B'"},        {"it's x", u"'it''s x'"},    {"LASTAUTOINC", u"'LASTAUTOINC'"},
      {"Phone_1", u"Phone_1"},
  };
  for (const TCase& c : cases) EXPECT_EQ(QuoteSQLName(c.Name), c.Written) << c.Name;
}

TEST(ZIXExportToSqlNamesTest, FloatingTextReadsBackToTheSameValue) {
  for (double value : {0.1, 0.1 + 0.2, 1e300, -2.5e-300, 123456789.125, 1.0 / 3})
    EXPECT_EQ(std::stod(WideToUtf8(SQLDoubleText(value))), value);
  for (float value : {0.1f, 3.4e38f, 1.0f / 3})
    EXPECT_EQ(std::stof(WideToUtf8(SQLSingleText(value))), value);
  EXPECT_EQ(SQLSingleText(0.1f), u"0.1");
}

// The tokens that follow a reserved word, in script order.
std::vector<TToken> TokensAfter(const TZIXLexer& lexer, TReservedWord word, int32_t distance) {
  std::vector<TToken> found;
  for (const TSQLCommand& command : lexer.Commands())
    for (int32_t i = 0; i + distance < command.NumTokens(); ++i)
      if (IsReservedWord(command.Tokens[size_t(i)], word)) found.push_back(command.Tokens[size_t(i + distance)]);
  return found;
}

TEST_F(ZIXExportToSqlTest, EveryStatementLexesAndDefaultsAndBinaryValuesReadBackAsStored) {
  SetOptions(true, true, true, true);
  const std::u16string script = Table.ExportToSQL();
  TZIXLexer lexer(script, nullptr, true);
  // Two INSERTs come from the two rows, in addition to DROP and CREATE.
  ASSERT_EQ(lexer.NumCommands(), 2 + 2);  // DROP, CREATE, two INSERTs

  // Each DEFAULT literal is one token whose text is the stored default
  // without its double quotes; NOW stays a bare word.
  std::vector<std::u16string> defaults;
  // Distance 1 takes the token right after DEFAULT. The order follows the columns: MY NAME, W,
  // QTY, DATE, DT.
  for (const TToken& token : TokensAfter(lexer, rwDEFAULT, 1)) defaults.push_back(token.Text);
  EXPECT_EQ(defaults, (std::vector<std::u16string>{u"it's", PersianText, u"5", u"2024-03-20", u"NOW"}));
  std::vector<TTokenType> kinds;
  for (const TToken& token : TokensAfter(lexer, rwDEFAULT, 1)) kinds.push_back(token.TokenType);
  EXPECT_EQ(kinds, (std::vector<TTokenType>{tktQuotedString, tktQuotedString, tktInt, tktQuotedString,
                                            tktReservedWord}));

  // Each MimeToBin argument decodes to the bytes the table holds, in
  // record and column order.
  std::vector<std::string> stored;
  // Non-NULL values of the six listed columns are collected in record order and then column order.
  // The later check of 6 values means only the first row contributes, since the second row leaves
  // them NULL.
  Table.Open();
  for (Table.First(); !Table.Eof(); Table.Next())
    for (const char16_t* name : {u"BT", u"VB", u"BL", u"GR", u"FM", u"WM"}) {
      TField* field = Table.FieldByName(name);
      if (field->IsNull()) continue;
      const TBytes bytes = field->AsBytes();
      stored.emplace_back(bytes.begin(), bytes.end());
    }
  Table.Close();
  std::vector<std::string> decoded;
  // Distance 2 skips the one token between MimeToBin and its quoted Base64 argument.
  for (const TToken& token : TokensAfter(lexer, rwMIMETOBIN, 2)) {
    EXPECT_EQ(token.TokenType, tktQuotedString);
    const std::string base64 = WideToUtf8(token.Text);
    decoded.push_back(TStringFormat_MIME64::ToStr(base64.data(), int32_t(base64.size())));
  }
  EXPECT_EQ(decoded, stored);
  ASSERT_EQ(stored.size(), 6u);
  EXPECT_EQ(stored[0], SmallBytes);

  // The quoted texts of the first INSERT, the Persian one among them.
  std::vector<std::u16string> texts;
  // Command 2 is the first INSERT, after DROP and CREATE. Its quoted texts include the date and
  // time without milliseconds.
  for (const TToken& token : lexer.Commands()[2].Tokens)
    if (token.TokenType == tktQuotedString) texts.push_back(token.Text);
  EXPECT_NE(std::find(texts.begin(), texts.end(), u"it's"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), PersianText), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), u"2024-03-20 23:59:58"), texts.end());
}

}  // namespace export_to_sql_test
