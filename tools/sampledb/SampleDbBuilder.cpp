/*
 * Builds the verse database, optionally the calendar database, and the run folder's picture and
 * shipped files. BuildSampleData reads and checks every source before writing, then installs a
 * seeded random source for the rest of the build and starts the engine. Each database goes through
 * one TDatabaseBuild. Its schema script is split by SplitStatements and run through a query, each
 * table's rows are appended through a table component in batched transactions, and Finish renames
 * the file into place. Loose files go through WriteFileWhole, which also writes under
 * BuildingSuffix and renames only when whole.
 */
#include "tools/sampledb/SampleDbBuilder.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>

#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXMain.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/sql/ZIXQuery.h"
#include "platform/db/Field.h"
#include "platform/os/Environment.h"
#include "platform/os/File.h"
#include "platform/os/Text.h"
#include "tools/sampledb/Pictures.h"
#include "tools/sampledb/SampleRows.h"

namespace sampledb {

namespace {

// The environment of a build: the random source is a splitmix64 sequence
// from the seed, so that the engine's random file contents repeat; the
// clock, sleeps and memory are the machine's.
class TSeededEnvironment : public TEnvironment {
 public:
  // The seed is the whole starting state, so two builds with one seed draw the same sequence of
  // values.
  explicit TSeededEnvironment(uint64_t seed) : FState(seed) {}

  // One splitmix64 step: advance the state by a fixed increment, then mix a copy with two
  // xor-shift-multiply rounds and a last xor-shift. The lock makes the advance and the read one
  // step, so concurrent callers never get the same value.
  uint64_t Random64() override {
    std::lock_guard<std::mutex> guard(FLock);
    FState += 0x9E3779B97F4A7C15ull;
    uint64_t value = FState;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
  }
  // Only randomness is seeded; time, sleeping and memory queries go to the default environment
  // unchanged.
  int64_t MonotonicMilliseconds() override { return DefaultEnvironment().MonotonicMilliseconds(); }
  void Sleep(int32_t milliseconds) override { DefaultEnvironment().Sleep(milliseconds); }
  uint64_t AvailablePhysicalMemory() override { return DefaultEnvironment().AvailablePhysicalMemory(); }

 private:
  std::mutex FLock;  // guards FState: the engine may draw from several threads
  uint64_t FState;
};

// Rows go in under one transaction of at most this many rows, so that a
// large table does not keep its whole change log in memory.
constexpr int32_t RowsPerTransaction = 4096;

// The component name of the database being built; one build at a time.
constexpr char BuildDatabaseName[] = "SAMPLEDB_BUILD";

// Plain concatenation with no normalising: "out" and "Database/DaybookDB.ZIX" give
// "out/Database/DaybookDB.ZIX", and a folder ending in a slash gives a doubled slash.
std::string JoinPath(const std::string& folder, const std::string& name) { return folder + "/" + name; }

std::string FolderOf(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

// create_directories makes every missing parent and reports no error when the folder already
// exists, so callers may call this for a folder they made before.
void MakeFolder(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) throw ESampleData("cannot make the folder " + path + ": " + error.message());
}

// A file written whole under a temporary name, then renamed into place.
void WriteFileWhole(const std::string& path, const std::string& bytes) {
  // The bytes are written, flushed and the file closed before the rename, so the final name only
  // ever names a complete file; the folder is synced after the rename.
  const std::string building = path + BuildingSuffix;
  {
    std::unique_ptr<TFile> file = FileSystem().CreateFile(building, false);
    file->Write(bytes.data(), int64_t(bytes.size()), 0);
    file->Flush();
    file->Close();
  }
  FileSystem().RenameFile(building, path);
  FileSystem().SyncFolder(FolderOf(path));
}

// One database file under construction: created under the temporary name,
// open through its component while rows go in, and renamed over the final
// name by Finish. Without Finish the temporary file is removed.
class TDatabaseBuild {
 public:
  // A leftover temporary file from an earlier failed build is deleted first, so CreateDatabase
  // starts from nothing. The query and table components find this database by BuildDatabaseName,
  // which is why only one build can run at a time.
  TDatabaseBuild(const std::string& path, const std::u16string& password)
      : FPath(path), FBuilding(path + BuildingSuffix) {
    if (FileSystem().FileExists(FBuilding)) FileSystem().DeleteFile(FBuilding);
    FDatabase.SetDatabaseName(BuildDatabaseName);
    FDatabase.SetDatabaseFileName(FBuilding);
    FDatabase.SetPassword(password);
    FDatabase.CreateDatabase();
    FDatabase.Open();
  }
  // Runs when a build is abandoned, usually while an exception unwinds, so it must not throw. Any
  // error from closing or deleting is swallowed to keep the original exception.
  ~TDatabaseBuild() {
    if (FFinished) return;
    try {
      FDatabase.Close();
      if (FileSystem().FileExists(FBuilding)) FileSystem().DeleteFile(FBuilding);
    } catch (...) {
      // Already failing: the first error is the one reported.
    }
  }
  // Copying is deleted because the object owns the open database and the temporary file; two
  // owners would close and delete it twice.
  TDatabaseBuild(const TDatabaseBuild&) = delete;
  TDatabaseBuild& operator=(const TDatabaseBuild&) = delete;

  // Statements run one at a time, in script order, on a fresh query bound to the build's database
  // by name. The first failing statement throws out of the build.
  void RunScript(const std::string& scriptPath) {
    TZIXQuery query;
    query.SetDatabaseName(BuildDatabaseName);
    query.SetParamCheck(false);
    for (const std::u16string& statement : SplitStatements(Utf8ToWide(ReadWholeFile(scriptPath)))) {
      query.SetSQL(statement);
      query.ExecSQL();
    }
  }

  // Appends count rows to the table, fill setting each one's fields.
  template <typename TFill>
  void AppendRows(const std::string& tableName, size_t count, TFill fill) {
    TZIXTable table;
    table.SetDatabaseName(BuildDatabaseName);
    table.SetTableName(tableName);
    table.Open();
    for (size_t first = 0; first < count; first += RowsPerTransaction) {
      FDatabase.StartTransaction();
      const size_t end = std::min(count, first + RowsPerTransaction);
      for (size_t row = first; row < end; ++row) {
        table.Append();
        fill(table, row);
        table.Post();
      }
      FDatabase.Commit();
    }
    table.Close();
  }

  // The database is closed before the rename so the file is complete on disk. FFinished is set
  // last, so if the rename throws, the destructor still removes the temporary file.
  void Finish() {
    FDatabase.Close();
    FileSystem().RenameFile(FBuilding, FPath);
    FileSystem().SyncFolder(FolderOf(FPath));
    FFinished = true;
  }

 private:
  std::string FPath;
  std::string FBuilding;
  TZIXDatabase FDatabase;
  bool FFinished = false;
};

// The field pointer is dereferenced without a check, so a name the schema lacks fails inside the
// engine's FieldByName, not here.
TField& Field(TZIXTable& table, const char16_t* name) { return *table.FieldByName(name); }

// ---- The verse database ----

std::vector<std::vector<TTranslationRow>> ReadTranslations(const TBuildOptions& options,
                                                           const TVerseBook& book) {
  // One table per translation number; numbers with no file stay empty and still get an empty tbFr
  // table. When two files give the same number, the later one replaces the earlier. Parse errors
  // are rethrown with the file's path in front.
  std::vector<std::vector<TTranslationRow>> tables(TranslationTableCount);
  for (const TTranslationFile& file : options.Translations) {
    if (file.Number < 1 || file.Number > TranslationTableCount)
      throw ESampleData("translation table " + std::to_string(file.Number) + " does not exist (1 to " +
                        std::to_string(TranslationTableCount) + ")");
    try {
      tables[file.Number - 1] = ParseTranslation(ReadWholeFile(file.Path), book.VerseCounts);
    } catch (const ESampleData& error) {
      throw ESampleData(file.Path + ": " + error.Message());
    }
  }
  return tables;
}

void BuildVerseDatabase(const TBuildOptions& options, const TVerseBook& book,
                        const std::vector<std::vector<TTranslationRow>>& translations) {
  // The schema script must create every table before any rows go in. All TranslationTableCount
  // translation tables are appended, empty ones with zero rows.
  TDatabaseBuild build(JoinPath(options.OutFolder, VerseDatabaseFile), options.Password);
  build.RunScript(JoinPath(options.DataFolder, "quran/schema.sql"));
  build.AppendRows("tbQuran", book.Suras.size(), [&](TZIXTable& table, size_t i) {
    Field(table, u"SID").SetAsInteger(book.Suras[i].SID);
    Field(table, u"SName").SetAsString(book.Suras[i].SName);
  });
  build.AppendRows("tbAye", book.Verses.size(), [&](TZIXTable& table, size_t i) {
    const TVerseRow& verse = book.Verses[i];
    Field(table, u"AID").SetAsInteger(verse.AID);
    Field(table, u"SID").SetAsInteger(verse.SID);
    Field(table, u"ANum").SetAsInteger(verse.ANum);
    Field(table, u"AText").SetAsString(verse.AText);
    Field(table, u"AText2").SetAsString(verse.AText2);
    Field(table, u"Sejde").SetAsBoolean(verse.Sejde);
  });
  for (int32_t number = 1; number <= TranslationTableCount; ++number) {
    const std::vector<TTranslationRow>& rows = translations[number - 1];
    build.AppendRows("tbFr" + std::to_string(number), rows.size(), [&](TZIXTable& table, size_t i) {
      Field(table, u"SID").SetAsInteger(rows[i].SID);
      Field(table, u"ANum").SetAsInteger(rows[i].ANum);
      Field(table, u"AText").SetAsString(rows[i].AText);
    });
  }
  build.Finish();
}

// ---- The calendar database ----

void AppendDays(TDatabaseBuild& build) {
  // tbMain gets one row per day, with the three calendars' dates copied field by field from
  // CalendarDays.
  const std::vector<TDayRow> days = CalendarDays();
  build.AppendRows("tbMain", days.size(), [&](TZIXTable& table, size_t i) {
    const TDayRow& day = days[i];
    Field(table, u"Year").SetAsInteger(day.Year);
    Field(table, u"Month").SetAsInteger(day.Month);
    Field(table, u"Day").SetAsInteger(day.Day);
    Field(table, u"GYear").SetAsInteger(day.GYear);
    Field(table, u"GMonth").SetAsInteger(day.GMonth);
    Field(table, u"GDay").SetAsInteger(day.GDay);
    Field(table, u"MYear").SetAsInteger(day.MYear);
    Field(table, u"MMonth").SetAsInteger(day.MMonth);
    Field(table, u"MDay").SetAsInteger(day.MDay);
  });
}

void AppendHolidays(TDatabaseBuild& build, const TBuildOptions& options) {
  const std::vector<TEventRow> events = ReadHolidays(JoinPath(options.DataFolder, "calendar/holidays.tsv"));
  build.AppendRows("tbEvent", events.size(), [&](TZIXTable& table, size_t i) {
    const TEventRow& event = events[i];
    // EID is the event's 1-based position in the holidays file, so reordering the file renumbers
    // the events.
    Field(table, u"EID").SetAsInteger(int32_t(i + 1));
    Field(table, u"ETitle").SetAsString(event.ETitle);
    Field(table, u"Day").SetAsInteger(event.Day);
    Field(table, u"Month").SetAsInteger(event.Month);
    // CType is stored as a one-character string made from the file's calendar letter.
    Field(table, u"CType").SetAsString(std::u16string(1, char16_t(event.CType)));
    Field(table, u"Holiday").SetAsInteger(event.Holiday);
  });
}

void AppendPlaces(TDatabaseBuild& build, const TBuildOptions& options) {
  const std::vector<TPlaceRow> places = ReadPlaces(JoinPath(options.DataFolder, "calendar/places.tsv"));
  // The country of every province; its own row comes from the samples.
  constexpr int32_t HomeCountryID = 1;
  // tbTown and tbCity both get one row per line of the places file; every town is given the same
  // country ID.
  build.AppendRows("tbTown", places.size(), [&](TZIXTable& table, size_t i) {
    Field(table, u"TownID").SetAsInteger(places[i].TownID);
    Field(table, u"TownName").SetAsString(places[i].TownName);
    Field(table, u"CountryID").SetAsInteger(HomeCountryID);
  });
  build.AppendRows("tbCity", places.size(), [&](TZIXTable& table, size_t i) {
    Field(table, u"CityID").SetAsInteger(places[i].CityID);
    Field(table, u"CityName").SetAsString(places[i].CityName);
    Field(table, u"TownID").SetAsInteger(places[i].TownID);
    Field(table, u"Latitude").SetAsFloat(places[i].Latitude);
    Field(table, u"Longitude").SetAsFloat(places[i].Longitude);
  });
}

// The verse of every day; its translation from the first translation table
// where the build has one.
void AppendDayVerses(TDatabaseBuild& build, const TBuildOptions& options, const TVerseBook& book,
                     const std::vector<TTranslationRow>& translation) {
  const std::vector<TDayVerseRow> rows =
      DayVerseRows(JoinPath(options.DataFolder, "calendar/day-verses.tsv"), book, translation);
  build.AppendRows("tbQuran", rows.size(), [&](TZIXTable& table, size_t i) {
    const TDayVerseRow& row = rows[i];
    Field(table, u"QID").SetAsInteger(row.QID);
    Field(table, u"Subject").SetAsString(row.Subject);
    Field(table, u"AText").SetAsString(row.AText);
    Field(table, u"ATrans").SetAsString(row.ATrans);
    Field(table, u"ANum").SetAsInteger(row.ANum);
    Field(table, u"SName").SetAsString(row.SName);
    Field(table, u"Tafsir").SetAsString(row.Tafsir);
  });
}

// The rows of the samples file, every section filled for every day
// (RowsForEveryDay), each value given to its field as text or, for a
// number, as the number. A run of rows of one table goes in together.
void AppendSampleRows(TDatabaseBuild& build, const TBuildOptions& options) {
  const std::vector<TInsertRow> rows =
      RowsForEveryDay(ReadInsertRows(JoinPath(options.DataFolder, "calendar/samples.sql")));
  // Runs of consecutive rows for the same table go into one AppendRows call each. Tables A, A, B,
  // A give three calls: A with 2 rows, B with 1, A with 1.
  for (size_t first = 0, end = 0; first < rows.size(); first = end) {
    end = first + 1;
    while (end < rows.size() && rows[end].Table == rows[first].Table) ++end;
    build.AppendRows(rows[first].Table, end - first, [&](TZIXTable& table, size_t i) {
      const TInsertRow& row = rows[first + i];
      for (size_t column = 0; column < row.Columns.size(); ++column) {
        // A non-text value containing a dot is stored as a float and any other as a large integer:
        // "1.5" becomes 1.5 and "-3" becomes -3. Text values are stored as strings.
        TField& field = *table.FieldByName(AnsiToWide(row.Columns[column]));
        const std::u16string& value = row.Values[column];
        if (row.IsText[column]) {
          field.SetAsString(value);
        } else if (value.find(u'.') != std::u16string::npos) {
          field.SetAsFloat(std::stod(WideToUtf8(value)));
        } else {
          field.SetAsLargeInt(std::stoll(WideToUtf8(value)));
        }
      }
    });
  }
}

// The main window's layout; an empty column stays NULL.
void AppendLayoutRows(TDatabaseBuild& build, const TBuildOptions& options) {
  const std::vector<TLayoutRow> rows = ReadLayoutRows(JoinPath(options.DataFolder, "calendar/layout.tsv"));
  // An absent value sets nothing, so the field stays NULL as the function comment says.
  auto setInteger = [](TZIXTable& table, const char16_t* name, const std::optional<int32_t>& value) {
    if (value) Field(table, name).SetAsInteger(*value);
  };
  build.AppendRows("tbMainDesign", rows.size(), [&](TZIXTable& table, size_t i) {
    const TLayoutRow& row = rows[i];
    Field(table, u"ID").SetAsInteger(row.ID);
    setInteger(table, u"PHeight", row.PHeight);
    setInteger(table, u"PWidth", row.PWidth);
    setInteger(table, u"PLeft", row.PLeft);
    setInteger(table, u"PUp", row.PUp);
    if (row.FontName) Field(table, u"FontName").SetAsString(*row.FontName);
    setInteger(table, u"FontSize", row.FontSize);
    if (row.FontColor) Field(table, u"FontColor").SetAsString(AnsiToWide(*row.FontColor));
  });
}

void AppendLayoutPictures(TDatabaseBuild& build) {
  const std::vector<TLayoutPicture> pictures = LayoutPictures();
  build.AppendRows("tbPic", pictures.size(), [&](TZIXTable& table, size_t i) {
    // Each picture is drawn to PNG bytes as its row is filled, so only one picture's bytes are
    // held at a time.
    const std::string png = DrawPng(pictures[i].Spec);
    Field(table, u"PicID").SetAsInteger(pictures[i].PicID);
    Field(table, u"Pic").SetAsBytes(TBytes(png.begin(), png.end()));
  });
}

void BuildCalendarDatabase(const TBuildOptions& options, const TVerseBook& book,
                           const std::vector<TTranslationRow>& translation) {
  // The steps run in this fixed order against one open file; Finish renames it only after every
  // table is filled.
  TDatabaseBuild build(JoinPath(options.OutFolder, CalendarDatabaseFile), options.Password);
  build.RunScript(JoinPath(options.DataFolder, "calendar/schema.sql"));
  AppendDays(build);
  AppendHolidays(build, options);
  AppendPlaces(build, options);
  AppendDayVerses(build, options, book, translation);
  AppendSampleRows(build, options);
  AppendLayoutRows(build, options);
  AppendLayoutPictures(build);
  build.Finish();
}

// ---- The run folder ----

// The albums of the sample rows; each gets a folder of pictures.
int32_t AlbumCount(const TBuildOptions& options) {
  // Counts the tbAlbum statements in the raw samples file; each one gets a numbered picture folder
  // from AlbumPictureFiles.
  const std::vector<TInsertRow> rows = ReadInsertRows(JoinPath(options.DataFolder, "calendar/samples.sql"));
  return int32_t(std::count_if(rows.begin(), rows.end(), [](const TInsertRow& row) { return row.Table == "tbAlbum"; }));
}

void WritePictureFiles(const TBuildOptions& options) {
  std::vector<TPictureFile> files = PictureFiles();
  // The album pictures are written after the fixed picture files, each into a folder made on
  // demand.
  for (TPictureFile& album : AlbumPictureFiles(AlbumCount(options))) files.push_back(std::move(album));
  for (const TPictureFile& file : files) {
    const std::string path = JoinPath(options.OutFolder, file.Path);
    MakeFolder(FolderOf(path));
    WriteFileWhole(path, DrawPictureFile(file));
  }
}

// The shipped files of data/files (the about pages, ...) go into the run
// folder's Files/ as they are.
void CopyShippedFiles(const TBuildOptions& options) {
  // Files are collected first and sorted, because recursive_directory_iterator's order depends on
  // the file system.
  const std::filesystem::path source = JoinPath(options.DataFolder, ShippedFilesFolder);
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(source))
    if (entry.is_regular_file()) files.push_back(entry.path());
  // One order on every machine, so the build's writes repeat.
  std::sort(files.begin(), files.end());
  for (const std::filesystem::path& file : files) {
    // The path relative to the source folder is kept, so data/files/a/b.html becomes
    // Files/a/b.html under the run folder.
    const std::string path = JoinPath(JoinPath(options.OutFolder, "Files"), file.lexically_relative(source).string());
    MakeFolder(FolderOf(path));
    WriteFileWhole(path, ReadWholeFile(file.string()));
  }
}

void LayOutFolders(const TBuildOptions& options) {
  // These folders are made up front because the databases are created directly inside them.
  for (const char* folder : {"Database", "Pic", "Files", "Quran/Database"})
    MakeFolder(JoinPath(options.OutFolder, folder));
}

void RefuseToOverwrite(const TBuildOptions& options) {
  // Without Force, an existing database file at either final name stops the build before anything
  // is read or written.
  if (options.Force) return;
  for (const char* file : {CalendarDatabaseFile, VerseDatabaseFile}) {
    const std::string path = JoinPath(options.OutFolder, file);
    if (FileSystem().FileExists(path))
      throw ESampleData(path + " exists and may hold user data; --force replaces it");
  }
}

}  // namespace

// Splits on semicolons outside quotes. For "CREATE TABLE t (x); -- a;b\nINSERT INTO t VALUES
// ('a;b');" the result is two statements: the commented semicolon is dropped and the quoted one is
// kept. A doubled quote closes the quote and reopens it, so 'it''s' stays whole.
std::vector<std::u16string> SplitStatements(const std::u16string& script) {
  std::vector<std::u16string> statements;
  std::u16string current;
  char16_t quote = 0;
  auto flush = [&] {
    if (current.find_first_not_of(u" \t\r\n") != std::u16string::npos) statements.push_back(current);
    current.clear();
  };
  for (size_t i = 0; i < script.size(); ++i) {
    const char16_t c = script[i];
    if (quote != 0) {
      current += c;
      if (c == quote) quote = 0;
    } else if (c == u'\'' || c == u'"') {
      quote = c;
      current += c;
    } else if (c == u'-' && i + 1 < script.size() && script[i + 1] == u'-') {
      while (i < script.size() && script[i] != u'\n') ++i;
      current += u'\n';
    } else if (c == u';') {
      // Only text with something other than whitespace becomes a statement, so ";;" and a trailing
      // blank part add nothing.
      flush();
    } else {
      current += c;
    }
  }
  flush();
  return statements;
}

// Every source is read and checked before the first folder is made, so a faulty input leaves the
// run folder untouched. The seeded environment is installed before ZIXEngineStartup and stays
// installed until the function returns. ReadTranslations always returns TranslationTableCount
// tables, so front() is tbFr1's rows, possibly empty.
void BuildSampleData(const TBuildOptions& options) {
  RefuseToOverwrite(options);
  const TVerseBook book =
      ReadVerseBook(options.QuranJsonPath, ReadProstrationPlaces(JoinPath(options.DataFolder, "quran/prostration.tsv")));
  const std::vector<std::vector<TTranslationRow>> translations = ReadTranslations(options, book);
  LayOutFolders(options);
  TSeededEnvironment environment(options.Seed);
  TEnvironmentScope scope(environment);
  ZIXEngineStartup();
  BuildVerseDatabase(options, book, translations);
  if (options.CalendarDatabase) BuildCalendarDatabase(options, book, translations.front());
  WritePictureFiles(options);
  CopyShippedFiles(options);
}

}  // namespace sampledb
