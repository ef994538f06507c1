// The builder run into scratch folders: the databases hold, read back
// through the engine with the shipped password, exactly the rows computed
// without it; translations load or fail whole; one seed gives one set of
// bytes; existing databases are kept unless replacing is asked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/values/ZIXExcept.h"
#include "platform/db/Field.h"
#include "platform/os/File.h"
#include "platform/os/ScratchFolder.h"
#include "platform/os/Text.h"
#include "tests/tools/BuiltSampleData.h"
#include "tools/sampledb/SampleDbBuilder.h"
#include "tools/sampledb/SampleRows.h"
#include "versebook/VerseText.h"

namespace sample_db_builder_test {

using namespace sampledb;

// Builds the sample data with BuildSampleData into scratch folders, then reads the resulting
// databases back through TZIXDatabase and TZIXTable and compares each table with rows taken
// straight from the source packages (verse book, calendar days, holidays, places, layout, sample
// inserts, pictures). Most tests only read the one build made with seed 1 through BuiltFolder.
// Tests that change the seed, the password, the translations or the force flag build into a
// TScratchFolder of their own. TBuiltDatabase opens a file under the fixed name Name, and ReadRows
// opens tables that reach the database through that same name. Every test that needs the fetched
// packages starts with SKIP_BUILD_WITHOUT_PACKAGES, which skips when the verse JSON is missing.
#define SKIP_BUILD_WITHOUT_PACKAGES()                                                        \
  if (!FileSystem().FileExists(QuranJsonPath()))                                             \
  GTEST_SKIP() << "data packages not fetched (run scripts/fetch-data.sh); looked in "        \
               << DataCacheFolder()

// The seed defaults to 1, the seed of the shared build, so a build made with the default seed is
// expected to match BuiltFolder byte for byte.
TBuildOptions OptionsFor(const std::string& outFolder, uint64_t seed = 1) {
  return built_sample_data::SampleBuildOptions(outFolder, seed);
}

// The run folder one build with seed 1 made, shared by the tests that only
// read it.
const TScratchFolder& BuiltFolder() { return built_sample_data::BuiltSampleFolder(); }

// A function-local static, so the package is parsed once per test process, on first use. Every
// later test compares against the same book. The verse text comes from the fetched package and the
// prostration places from the repository's data folder.
const TVerseBook& PackageBook() {
  static const TVerseBook book = ReadVerseBook(
      QuranJsonPath(), ReadProstrationPlaces(std::string(ZIX_DATA_DIR) + "/quran/prostration.tsv"));
  return book;
}

// A database file open with a password for the reader's life, and its
// tables read row by row.
class TBuiltDatabase {
 public:
  // The password defaults to the shipped one. Passing another makes Open throw, and the exception
  // leaves the constructor; the password tests catch it there.
  explicit TBuiltDatabase(const std::string& file,
                          const std::u16string& password = std::u16string(ShippedDatabasePassword)) {
    // ReadRows later names this same database name on each table, which is how its tables find
    // this open file.
    FDatabase.SetDatabaseName(Name);
    FDatabase.SetDatabaseFileName(file);
    FDatabase.SetPassword(password);
    FDatabase.Open();
  }
  // Closing in the destructor ties the open file to the reader's scope. With copying deleted, a
  // single object owns each open connection.
  ~TBuiltDatabase() { FDatabase.Close(); }
  TBuiltDatabase(const TBuiltDatabase&) = delete;
  TBuiltDatabase& operator=(const TBuiltDatabase&) = delete;

  // Each row as read calls read(table), in the order of the index (the
  // physical order when none is named).
  template <typename TRead>
  void ReadRows(const std::string& tableName, const std::string& indexName, TRead read) {
    TZIXTable table;
    table.SetDatabaseName(Name);
    table.SetTableName(tableName);
    // An empty index name leaves the table unindexed, so rows come back in physical order.
    if (!indexName.empty()) table.SetIndexName(indexName);
    table.Open();
    // A fatal ASSERT inside read returns only from the lambda, so the loop goes on to the next row
    // and the table is still closed afterwards.
    for (table.First(); !table.Eof(); table.Next()) read(table);
    table.Close();
  }

  static constexpr char Name[] = "SAMPLEDB_CHECK";

 private:
  TZIXDatabase FDatabase;
};

// These read one column of the current row by name, as an integer or as UTF-16 text.
int32_t IntOf(TZIXTable& table, const char16_t* name) { return table.FieldByName(name)->AsInteger(); }
std::u16string TextOf(TZIXTable& table, const char16_t* name) { return table.FieldByName(name)->AsString(); }

// Reads table tbFr<number> (for example tbFr2 for number 2) in physical order. An empty vector
// means that translation table holds no rows.
std::vector<TTranslationRow> TranslationRows(TBuiltDatabase& database, int32_t number) {
  std::vector<TTranslationRow> rows;
  database.ReadRows("tbFr" + std::to_string(number), "", [&](TZIXTable& table) {
    rows.push_back({IntOf(table, u"SID"), IntOf(table, u"ANum"), TextOf(table, u"AText")});
  });
  return rows;
}

// Writes the text as raw bytes at offset 0, so a "\r\n" in a test's text reaches the builder
// exactly as written.
void WriteText(const std::string& path, const std::string& text) {
  std::unique_ptr<TFile> file = FileSystem().CreateFile(path, false);
  file->Write(text.data(), int64_t(text.size()), 0);
  file->Close();
}

// The bytes of both databases of a run folder.
std::vector<std::string> DatabaseBytes(const std::string& folder) {
  // The calendar file comes first and the verse file second; the tests index the result as [0] and
  // [1] in that order.
  return {ReadWholeFile(folder + "/" + CalendarDatabaseFile), ReadWholeFile(folder + "/" + VerseDatabaseFile)};
}

// Every file under a folder but the databases, by its path relative to
// the folder, with its bytes.
std::map<std::string, std::string> FilesBesideDatabases(const std::string& folder) {
  // Keys in a std::map stay sorted, so two folders compare equal whatever order the directory
  // iterator visits their entries in.
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string relative = std::filesystem::relative(entry.path(), folder).string();
    // Only the two databases at the top of the folder are left out. A file of the same name in a
    // subfolder has a longer relative path and is kept.
    if (entry.is_regular_file() && relative != CalendarDatabaseFile && relative != VerseDatabaseFile)
      files.emplace(relative, ReadWholeFile(entry.path().string()));
  }
  return files;
}

// "In the name of God" and a quoted word, in Persian, with a Persian yeh
// and keheh the stored text folds.
const std::string PersianLine =
    "\xD8\xA8\xD9\x87 \xD9\x86\xD8\xA7\xD9\x85 \xD8\xAE\xD8\xAF\xD8\xA7\xDB\x8C \xDA\xA9 'x'";

}  // namespace sample_db_builder_test

using namespace sample_db_builder_test;

// Reads suras and verses, the verses in ixAyeSura order, against the package book. A build given
// no translations must leave every translation table from 1 to TranslationTableCount empty.
TEST(SampleDbBuilder, TheVerseDatabaseHoldsTheBookOfTheTextPackage) {
  SKIP_BUILD_WITHOUT_PACKAGES();
  TBuiltDatabase database(BuiltFolder().File(VerseDatabaseFile));
  std::vector<std::pair<int32_t, std::u16string>> suras, expectedSuras;
  database.ReadRows("tbQuran", "", [&](TZIXTable& table) {
    suras.emplace_back(IntOf(table, u"SID"), TextOf(table, u"SName"));
  });
  for (const TSuraRow& sura : PackageBook().Suras) expectedSuras.emplace_back(sura.SID, sura.SName);
  EXPECT_EQ(suras.size(), 114u);
  EXPECT_EQ(suras, expectedSuras);

  size_t index = 0, prostrations = 0;
  database.ReadRows("tbAye", "ixAyeSura", [&](TZIXTable& table) {
    // This stops extra stored rows from indexing past the book. The count check after the loop
    // then reports the mismatch.
    ASSERT_LT(index, PackageBook().Verses.size());
    const TVerseRow& expected = PackageBook().Verses[index++];
    EXPECT_EQ(IntOf(table, u"AID"), expected.AID);
    EXPECT_EQ(IntOf(table, u"SID"), expected.SID);
    EXPECT_EQ(IntOf(table, u"ANum"), expected.ANum);
    EXPECT_EQ(TextOf(table, u"AText"), expected.AText) << expected.AID;
    EXPECT_EQ(TextOf(table, u"AText2"), expected.AText2) << expected.AID;
    EXPECT_EQ(table.FieldByName(u"Sejde")->AsBoolean(), expected.Sejde) << expected.AID;
    // The bool adds as 0 or 1.
    prostrations += expected.Sejde;
  });
  // The row and prostration counts are fixed numbers, so a package that changes size fails here
  // even when the book and the table agree.
  EXPECT_EQ(index, 6'348u);
  EXPECT_EQ(prostrations, 15u);
  for (int32_t number = 1; number <= TranslationTableCount; ++number)
    EXPECT_TRUE(TranslationRows(database, number).empty()) << number;
}

TEST(SampleDbBuilder, TheCalendarDatabaseHoldsEveryDayInThreeCalendars) {
  SKIP_BUILD_WITHOUT_PACKAGES();
  TBuiltDatabase database(BuiltFolder().File(CalendarDatabaseFile));
  const std::vector<TDayRow> expected = CalendarDays();
  // Read in the order of each calendar's index: the days are consecutive
  // in all three, so every order is the same.
  for (const char* index : {"ixMainSolar", "ixMainLunar", "ixMainGregorian"}) {
    std::vector<TDayRow> days;
    database.ReadRows("tbMain", index, [&](TZIXTable& table) {
      // Each column is narrowed to uint16_t so the row compares field by field with the TDayRow
      // values of CalendarDays.
      days.push_back({uint16_t(IntOf(table, u"Year")), uint16_t(IntOf(table, u"Month")),
                      uint16_t(IntOf(table, u"Day")), uint16_t(IntOf(table, u"GYear")),
                      uint16_t(IntOf(table, u"GMonth")), uint16_t(IntOf(table, u"GDay")),
                      uint16_t(IntOf(table, u"MYear")), uint16_t(IntOf(table, u"MMonth")),
                      uint16_t(IntOf(table, u"MDay"))});
    });
    EXPECT_EQ(days.size(), 73'414u) << index;
    // EXPECT_TRUE is used instead of EXPECT_EQ, so a failure reports only the index name and not
    // the rows.
    EXPECT_TRUE(days == expected) << index;
  }
  std::vector<std::u16string> titles, expectedTitles;
  database.ReadRows("tbEvent", "", [&](TZIXTable& table) { titles.push_back(TextOf(table, u"ETitle")); });
  for (const TEventRow& event : ReadHolidays(std::string(ZIX_DATA_DIR) + "/calendar/holidays.tsv"))
    expectedTitles.push_back(event.ETitle);
  EXPECT_EQ(titles, expectedTitles);
  size_t pictures = 0;
  database.ReadRows("tbPic", "", [&](TZIXTable& table) {
    // Counts only the rows whose Pic reads as non-empty text.
    pictures += TextOf(table, u"Pic").empty() ? 0 : 1;
  });
  EXPECT_EQ(pictures, 37u);
  const std::string mark = ReadWholeFile(BuiltFolder().File(ProstrationPictureFile));
  // The first three bytes are checked against the JPEG start-of-image signature.
  EXPECT_EQ(mark.substr(0, 3), std::string("\xFF\xD8\xFF", 3)) << "Sejde.jpg is not a JPEG";
  // Both subfolders must exist in the run folder.
  for (const char* folder : {"Pic", "Files"})
    EXPECT_TRUE(std::filesystem::is_directory(BuiltFolder().File(folder))) << folder;
}

TEST(SampleDbBuilder, TheDatabasesOpenOnlyWithThePassword) {
  SKIP_BUILD_WITHOUT_PACKAGES();
  // If Open succeeds, code stays 0 and the check fails. An exception of any other type escapes the
  // try and fails the test.
  for (const char* file : {CalendarDatabaseFile, VerseDatabaseFile}) {
    int32_t code = 0;
    try {
      TBuiltDatabase database(BuiltFolder().File(file), u"wrong");
    } catch (const EZIXException& error) {
      code = error.NativeError;
    }
    EXPECT_EQ(code, ZIXErrWrongPassword) << file;
  }
}

// The seed-1 build is compared with a second seed-1 build and a seed-2 build. Same seed must give
// identical databases and side files; a different seed must change both databases.
TEST(SampleDbBuilder, OneSeedGivesTheSameBytesAndAnotherOtherBytes) {
  SKIP_BUILD_WITHOUT_PACKAGES();
  TScratchFolder again, otherSeed;
  BuildSampleData(OptionsFor(again.Path()));
  BuildSampleData(OptionsFor(otherSeed.Path(), 2));
  const std::vector<std::string> first = DatabaseBytes(BuiltFolder().Path());
  EXPECT_TRUE(DatabaseBytes(again.Path()) == first);
  const std::map<std::string, std::string> pictures = FilesBesideDatabases(BuiltFolder().Path());
  EXPECT_TRUE(FilesBesideDatabases(again.Path()) == pictures);
  // The prostration picture must be among the side files compared, so the equality above covers
  // it.
  EXPECT_TRUE(pictures.count(ProstrationPictureFile));
  const std::vector<std::string> other = DatabaseBytes(otherSeed.Path());
  // Both files differ under seed 2, which shows the seed reaches each database and not just one of
  // them.
  EXPECT_NE(other[0], first[0]);
  EXPECT_NE(other[1], first[1]);
}

TEST(SampleDbBuilder, ExistingDatabasesAreReplacedOnlyWhenForced) {
  SKIP_BUILD_WITHOUT_PACKAGES();
  TScratchFolder folder;
  // Seeds 3 and 4 differ, so a rebuild that really replaced the files must change the bytes of
  // both.
  BuildSampleData(OptionsFor(folder.Path(), 3));
  const std::vector<std::string> before = DatabaseBytes(folder.Path());
  try {
    BuildSampleData(OptionsFor(folder.Path(), 4));
    // Reached only when the second build returned normally over existing databases.
    ADD_FAILURE() << "an existing database was overwritten";
  } catch (const ESampleData& error) {
    // The refusal message is expected to name the --force option.
    EXPECT_NE(std::string(error.what()).find("--force"), std::string::npos) << error.what();
  }
  // A refused build must leave both files byte for byte as they were.
  EXPECT_TRUE(DatabaseBytes(folder.Path()) == before);
  TBuildOptions forced = OptionsFor(folder.Path(), 4);
  forced.Force = true;
  BuildSampleData(forced);
  const std::vector<std::string> after = DatabaseBytes(folder.Path());
  EXPECT_NE(after[0], before[0]);
  EXPECT_NE(after[1], before[1]);
}

TEST(SampleDbBuilder, ATranslationWithAQuoteAndPersianTextLoads) {
  SKIP_BUILD_WITHOUT_PACKAGES();
  TScratchFolder folder;
  // The lines test three things. The first ends in "\r\n", and its stored text must carry no
  // trailing "\r". In "2|0|a|b" the text is everything after the second bar, so the bar in it is
  // kept. The last line uses sura 114.
  WriteText(folder.File("fr.txt"), "1|1|" + PersianLine + "\r\n2|0|a|b\n114|6|last\n");
  TBuildOptions options = OptionsFor(folder.File("run"));
  // Loading into table 2 shows the number picks tbFr2, while tbFr1 stays empty.
  options.Translations.push_back({2, folder.File("fr.txt")});
  BuildSampleData(options);
  TBuiltDatabase database(folder.File("run/") + VerseDatabaseFile);
  const std::vector<TTranslationRow> rows = TranslationRows(database, 2);
  ASSERT_EQ(rows.size(), 3u);
  // The stored text is the folded form of the line, not the bytes written to the file.
  const std::u16string stored = versebook::FoldLetters(Utf8ToWide(PersianLine));
  EXPECT_EQ(rows[0].AText, stored);
  EXPECT_EQ(rows[1].SID, 2);
  EXPECT_EQ(rows[1].ANum, 0);
  EXPECT_EQ(rows[1].AText, u"a|b");
  EXPECT_EQ(rows[2].SID, 114);
  EXPECT_EQ(rows[2].ANum, 6);
  EXPECT_TRUE(TranslationRows(database, 1).empty());
}

TEST(SampleDbBuilder, AFaultyTranslationNamesItsLineAndChangesNothing) {
  SKIP_BUILD_WITHOUT_PACKAGES();
  TScratchFolder folder;
  BuildSampleData(OptionsFor(folder.Path(), 5));
  const std::vector<std::string> before = DatabaseBytes(folder.Path());
  WriteText(folder.File("fr.txt"), "1|1|a\n2|2|b\n115|1|c\n");
  const struct {
    int32_t Number;
    std::string Expected;
  } cases[] = {{1, "line 3:"}, {TranslationTableCount + 1, "translation table"}};
  for (const auto& c : cases) {
    TBuildOptions options = OptionsFor(folder.Path(), 6);
    // Force is set so the existing databases do not stop the build first; each failure must come
    // from the translation.
    options.Force = true;
    options.Translations.push_back({c.Number, folder.File("fr.txt")});
    try {
      BuildSampleData(options);
      ADD_FAILURE() << "a faulty translation was loaded into " << c.Number;
    } catch (const ESampleData& error) {
      EXPECT_NE(std::string(error.what()).find(c.Expected), std::string::npos) << error.what();
    }
    // A failed forced build must leave the seed-5 databases unchanged.
    EXPECT_TRUE(DatabaseBytes(folder.Path()) == before) << c.Number;
    // No partly built verse database may remain under its building name either.
    EXPECT_FALSE(FileSystem().FileExists(folder.File(VerseDatabaseFile) + BuildingSuffix));
  }
}

TEST(SampleDbBuilder, ScriptsSplitIntoStatements) {
  // A comment ending in a semicolon, a quoted ';' in single and in double quotes, a trailing
  // comment, and a lone ';' on its own line. The lone ';' must yield no statement, and the last
  // statement needs no semicolon, so three statements remain.
  const std::vector<std::u16string> statements =
      SplitStatements(u"-- a comment; with a semicolon\nCREATE TABLE a (x INTEGER);\n\n"
                      u"INSERT INTO a VALUES ('x;y'); -- trailing\n  ;\nSELECT \"a;b\" FROM a");
  ASSERT_EQ(statements.size(), 3u);
  EXPECT_NE(statements[0].find(u"CREATE TABLE a (x INTEGER)"), std::u16string::npos);
  // The leading comment must be stripped from the statement that follows it.
  EXPECT_EQ(statements[0].find(u"comment"), std::u16string::npos);
  EXPECT_NE(statements[1].find(u"'x;y'"), std::u16string::npos);
  EXPECT_NE(statements[2].find(u"\"a;b\""), std::u16string::npos);
}

TEST(SampleDbBuilder, TheSampleRowsAndPlacesAreStoredAsWritten) {
  SKIP_BUILD_WITHOUT_PACKAGES();
  TBuiltDatabase database(BuiltFolder().File(CalendarDatabaseFile));
  // Rows of one table are compared in the order they were written.
  std::map<std::string, std::vector<const TInsertRow*>> byTable;
  const std::vector<TInsertRow> samples =
      RowsForEveryDay(ReadInsertRows(std::string(ZIX_DATA_DIR) + "/calendar/samples.sql"));
  // The pointers stay valid because samples is not changed after this loop.
  for (const TInsertRow& row : samples) byTable[row.Table].push_back(&row);
  for (const auto& [tableName, rows] : byTable) {
    size_t index = 0;
    database.ReadRows(tableName, "", [&](TZIXTable& table) {
      ASSERT_LT(index, rows.size()) << tableName;
      const TInsertRow& row = *rows[index++];
      for (size_t column = 0; column < row.Columns.size(); ++column) {
        const std::u16string stored = table.FieldByName(AnsiToWide(row.Columns[column]))->AsString();
        // Text columns compare exactly, numbers by parsed value, so a written "1.50" and a stored
        // "1.5" would still match.
        if (row.IsText[column])
          EXPECT_EQ(stored, row.Values[column]) << tableName << "." << row.Columns[column];
        else
          EXPECT_DOUBLE_EQ(std::stod(WideToUtf8(stored)), std::stod(WideToUtf8(row.Values[column])))
              << tableName << "." << row.Columns[column];
      }
    });
    // Catches a stored table shorter than what was written. The ASSERT inside the lambda catches
    // one that is longer.
    EXPECT_EQ(index, rows.size()) << tableName;
  }
  const std::vector<TPlaceRow> places = ReadPlaces(std::string(ZIX_DATA_DIR) + "/calendar/places.tsv");
  size_t city = 0;
  database.ReadRows("tbCity", "", [&](TZIXTable& table) {
    ASSERT_LT(city, places.size());
    const TPlaceRow& place = places[city++];
    EXPECT_EQ(IntOf(table, u"CityID"), place.CityID);
    EXPECT_EQ(TextOf(table, u"CityName"), place.CityName);
    EXPECT_EQ(IntOf(table, u"TownID"), place.TownID);
    // EXPECT_DOUBLE_EQ allows four units in the last place, so the coordinates must come back as
    // the same doubles, not merely close ones.
    EXPECT_DOUBLE_EQ(table.FieldByName(u"Latitude")->AsFloat(), place.Latitude);
    EXPECT_DOUBLE_EQ(table.FieldByName(u"Longitude")->AsFloat(), place.Longitude);
  });
  EXPECT_EQ(city, places.size());
}

TEST(SampleDbBuilder, AnotherPasswordSettingKeysBothFiles) {
  SKIP_BUILD_WITHOUT_PACKAGES();
  TScratchFolder folder;
  TBuildOptions options = OptionsFor(folder.Path());
  // A password mixing non-ASCII and ASCII text must key both files.
  options.Password = u"\u0631\u0645\u0632 other";
  BuildSampleData(options);
  for (const char* file : {CalendarDatabaseFile, VerseDatabaseFile}) {
    // The temporary opens the file and closes it again at the end of the statement.
    EXPECT_NO_THROW(TBuiltDatabase(folder.File(file), options.Password)) << file;
    int32_t code = 0;
    try {
      // Opening with the default, the shipped password, must now fail with the wrong-password
      // code.
      TBuiltDatabase database(folder.File(file));
    } catch (const EZIXException& error) {
      code = error.NativeError;
    }
    EXPECT_EQ(code, ZIXErrWrongPassword) << file;
  }
}

TEST(SampleDbBuilder, TheLayoutRowsAndPicturesAreStoredAsWritten) {
  SKIP_BUILD_WITHOUT_PACKAGES();
  TBuiltDatabase database(BuiltFolder().File(CalendarDatabaseFile));
  const std::vector<TLayoutRow> rows = ReadLayoutRows(std::string(ZIX_DATA_DIR) + "/calendar/layout.tsv");
  size_t index = 0;
  database.ReadRows("tbMainDesign", "", [&](TZIXTable& table) {
    ASSERT_LT(index, rows.size());
    const TLayoutRow& row = rows[index++];
    EXPECT_EQ(IntOf(table, u"ID"), row.ID);
    const struct {
      const char16_t* Name;
      std::optional<int32_t> Value;
    } numbers[] = {{u"PHeight", row.PHeight}, {u"PWidth", row.PWidth}, {u"PLeft", row.PLeft},
                   {u"PUp", row.PUp},         {u"FontSize", row.FontSize}};
    for (const auto& number : numbers) {
      // Each optional layout column must be NULL in the table exactly when the source row lacks
      // it, and equal to it otherwise.
      EXPECT_EQ(table.FieldByName(number.Name)->IsNull(), !number.Value) << row.ID;
      if (number.Value) {
        EXPECT_EQ(IntOf(table, number.Name), *number.Value) << row.ID;
      }
    }
    EXPECT_EQ(table.FieldByName(u"FontName")->IsNull(), !row.FontName) << row.ID;
    // A NULL FontName is expected to read as empty text, which is why the comparison uses
    // value_or(u"").
    EXPECT_EQ(TextOf(table, u"FontName"), row.FontName.value_or(u"")) << row.ID;
    EXPECT_EQ(table.FieldByName(u"FontColor")->IsNull(), !row.FontColor) << row.ID;
    EXPECT_EQ(TextOf(table, u"FontColor"), AnsiToWide(row.FontColor.value_or(""))) << row.ID;
  });
  EXPECT_EQ(index, 71u);
  const std::vector<TLayoutPicture> pictures = LayoutPictures();
  index = 0;
  database.ReadRows("tbPic", "", [&](TZIXTable& table) {
    ASSERT_LT(index, pictures.size());
    const TLayoutPicture& picture = pictures[index++];
    EXPECT_EQ(IntOf(table, u"PicID"), picture.PicID);
    const std::string png = DrawPng(picture.Spec);
    // DrawPng redraws the picture from its spec, so the stored bytes must equal a fresh drawing
    // exactly.
    EXPECT_TRUE(table.FieldByName(u"Pic")->AsBytes() == TBytes(png.begin(), png.end())) << picture.PicID;
  });
  EXPECT_EQ(index, 37u);
}

TEST(SampleDbBuilder, TheRunFolderHoldsEveryPictureAndShippedFile) {
  SKIP_BUILD_WITHOUT_PACKAGES();
  std::vector<TPictureFile> pictures = PictureFiles();
  size_t albums = 0;
  for (const TInsertRow& row : ReadInsertRows(std::string(ZIX_DATA_DIR) + "/calendar/samples.sql"))
    albums += row.Table == "tbAlbum";
  // Without album rows the album pictures would go unchecked.
  ASSERT_GT(albums, 0u);
  // The album count is passed to AlbumPictureFiles, and the files it returns join the list of
  // expected pictures.
  for (TPictureFile& album : AlbumPictureFiles(int32_t(albums))) pictures.push_back(album);
  const std::map<std::string, std::string> files = FilesBesideDatabases(BuiltFolder().Path());
  for (const TPictureFile& picture : pictures) {
    const auto found = files.find(picture.Path);
    ASSERT_NE(found, files.end()) << picture.Path;
    EXPECT_TRUE(found->second == DrawPictureFile(picture)) << picture.Path;
  }
  size_t shipped = 0;
  const std::filesystem::path source = std::string(ZIX_DATA_DIR) + "/" + ShippedFilesFolder;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(source)) {
    if (!entry.is_regular_file()) continue;
    ++shipped;
    // Shipped files are expected under "Files/" with their path relative to the source folder;
    // lexically_relative works on the path text alone.
    const std::string path = "Files/" + entry.path().lexically_relative(source).string();
    const auto found = files.find(path);
    ASSERT_NE(found, files.end()) << path;
    EXPECT_TRUE(found->second == ReadWholeFile(entry.path().string())) << path;
  }
  // Requires a few shipped files, so the loop above cannot pass by checking nothing.
  EXPECT_GE(shipped, 3u);
  // Nothing else: no file left under its building name.
  EXPECT_EQ(files.size(), pictures.size() + shipped);
}

// Every treasures section has a row for every day index of the solar year,
// and the lunar deeds one for every lunar month and day.
TEST(SampleDbBuilder, EveryTreasuresTableHasARowForEveryDay) {
  SKIP_BUILD_WITHOUT_PACKAGES();
  TBuiltDatabase database(BuiltFolder().File(CalendarDatabaseFile));
  // Copied so tbQuran can be added without touching DayIndexedTables.
  std::vector<TDayIndexedTable> tables = DayIndexedTables;
  tables.push_back({"tbQuran", "QID"});
  for (const TDayIndexedTable& day : tables) {
    std::set<int32_t> keys;
    size_t rows = 0;
    database.ReadRows(day.Table, "", [&](TZIXTable& table) {
      keys.insert(table.FieldByName(AnsiToWide(day.Key))->AsInteger());
      ++rows;
    });
    // The row count, the distinct key count, the smallest key of 1 and the largest of
    // DaysInDayIndex together prove the keys are exactly 1..DaysInDayIndex, with no gap and no
    // duplicate.
    EXPECT_EQ(rows, size_t(DaysInDayIndex)) << day.Table;
    ASSERT_EQ(keys.size(), size_t(DaysInDayIndex)) << day.Table;
    EXPECT_EQ(*keys.begin(), 1) << day.Table;
    EXPECT_EQ(*keys.rbegin(), DaysInDayIndex) << day.Table;
  }
  std::set<std::pair<int32_t, int32_t>> deeds;
  database.ReadRows("tbAmal", "", [&](TZIXTable& table) {
    deeds.insert({table.FieldByName(u"Month")->AsInteger(), table.FieldByName(u"Day")->AsInteger()});
  });
  // Distinct (month, day) pairs: for each of the 12 months day 0 plus days 1..LunarDaysInMonth.
  // The first pair is (1, 0) and the last is (12, LunarDaysInMonth).
  EXPECT_EQ(deeds.size(), size_t(12 * (LunarDaysInMonth + 1)));
  EXPECT_EQ(*deeds.begin(), std::make_pair(1, 0));
  EXPECT_EQ(*deeds.rbegin(), std::make_pair(12, LunarDaysInMonth));
}
