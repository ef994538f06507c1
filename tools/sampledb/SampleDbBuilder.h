// The sample-database builder: both databases and the run folder.
//
// Builds the calendar database and the verse database with the engine
// itself: the schema in data/ is run statement by statement through a
// query component and the rows SampleRows computes go in through table
// components, in a file encrypted with the programs' database password.
// Each file is written under a temporary name and renamed over its final
// name only once it is whole, so an interrupted build leaves no half
// database where the programs look; an existing database is user data and
// is replaced only when asked to. Every translation file is read and
// checked before anything is written, so a faulty one changes nothing.
//
// The engine draws the random page states and control block of a new file
// from the environment's random source; the builder installs a source of
// its own seeded with the build's seed for the length of the build, so
// that one seed gives the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/ProgramSettings.h"
#include "tools/sampledb/Pictures.h"

namespace sampledb {

struct TTranslationFile {
  int32_t Number;  // 1..TranslationTableCount: the table tbFr<Number>
  std::string Path;
};

// The translation tables of the verse database, tbFr1 to tbFr4.
constexpr int32_t TranslationTableCount = 4;

struct TBuildOptions {
  // The run folder the databases and pictures are laid out in.
  std::string OutFolder;
  // The folder of schema.sql files and tables (the source tree's data/).
  std::string DataFolder;
  // quran.json of the fetched verse text package.
  std::string QuranJsonPath;
  uint64_t Seed = 0;
  // Replace databases that exist already.
  bool Force = false;
  // Build the calendar database too; Versebook's tests need only the
  // verse database.
  bool CalendarDatabase = true;
  std::u16string Password = std::u16string(ShippedDatabasePassword);
  std::vector<TTranslationFile> Translations;
};

// The files of the run folder, relative to it.
inline constexpr char CalendarDatabaseFile[] = "Database/DaybookDB.ZIX";
inline constexpr char VerseDatabaseFile[] = "Quran/Database/QuranDB.ZIX";
// The folder of data/ whose files the run folder's Files/ gets as they are.
inline constexpr char ShippedFilesFolder[] = "files";
// A file being built carries this suffix until it is whole.
inline constexpr char BuildingSuffix[] = ".building";

// Builds both databases and lays out the run folder; ESampleData names
// what was wrong (a faulty source line, an existing database without
// Force), engine errors pass as they are.
void BuildSampleData(const TBuildOptions& options);

// Splits a script into its statements at the semicolons outside quotes,
// dropping "--" comments and blank statements.
std::vector<std::u16string> SplitStatements(const std::u16string& script);

}  // namespace sampledb
