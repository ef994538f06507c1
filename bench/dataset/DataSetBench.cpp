// The table component against SQLite's C API on files of the phone-book
// shape, both sides in one run: contacts in the calendar program's own
// table, tbPhoneBook as data/calendar/schema.sql makes it (a numbered
// key, eleven texts of which one a memo, a group and a type; the key its
// only index), inserted in one transaction, a full scan reading every
// field, lookups by the key, the count of the program's mobile-number
// filter, and single-row edits each committed on its own, then compacting
// the file and changing its password beside SQLite's VACUUM and VACUUM
// INTO. Prints both times and the ratio engine / SQLite of each, once with
// the engine's file encrypted as the programs keep it and once without a
// password; the program fails when the sides disagree. Beside the times it
// gives both files' sizes after the insert, after the edits and
// compacted, where the engine file's pages go after the insert, and the
// maintenance times per megabyte of the file each side copies.
//
// The table is made by the schema's own statement, so that the bench's
// column types and widths are the program's and cannot drift from them;
// the tests' phone book (PhoneBookTestSupport.h) keeps its narrower
// widths, which its cases are written against, and lends the bench only
// its column names and the mobile-number filter.
//
//   bench_dataset [rows] [lookups] [edits] [folder]
//     (default 100000 rows, 10000 lookups, 1000 edits, a scratch folder
//     under $TMPDIR)
//   bench_dataset --memory [rows] [folder]
//   bench_dataset --memory-file PATH [password] [folder]
//
// --memory measures the memory of the maintenance copies alone: the
// engine's phone book of rows rows (default 1,000,000, made as they are
// stored and committed 10,000 at a time), or a copy of the database file
// PATH, is compacted and then given a new password, and for each the
// time, the file's size and the process's resident memory before it and
// at its peak during it are printed (VmRSS and VmHWM of /proc/self/status,
// the peak reset before each). What the page caches may hold at most is
// printed beside them.
//
// The engine side is what the programs use: a TZIXDatabase and a TZIXTable
// through the dataset interface (Append, Post, First/Next, field values,
// the filter, Edit), with FindKey on the key index for the lookups and
// the edits, and each new contact numbered by the bench as the program
// numbers it. SQLite keeps a rollback journal with full sync, as the
// engine does, and is driven with prepared statements.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/FileSizes.h"
#include "bench/support/TableBench.h"
#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXMain.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/sql/ZIXQuery.h"
#include "engine/storage/pages/ZIXPage.h"
#include "platform/db/Field.h"
#include "platform/os/DeletedFileClose.h"
#include "platform/os/ScratchFolder.h"
#include "platform/os/Text.h"
#include "tests/engine/dataset/PhoneBookTestSupport.h"

namespace {

using table_bench::Report;
using table_bench::Seconds;
using namespace phone_book;

constexpr size_t Mobile1Column = phone_book::tcMobile1;
const char MobileCountSQL[] =
    "SELECT count(*) FROM tbPhoneBook WHERE (Mobile1 LIKE '%912%') OR (Mobile2 LIKE '%912%')";

// The calendar program's schema, whose tbPhoneBook the bench makes.
const char CalendarSchemaPath[] = ZIX_DATA_DIR "/calendar/schema.sql";

// The schema's CREATE TABLE statement of tbPhoneBook, up to its semicolon.
std::u16string PhoneBookCreateStatement() {
  std::ifstream file(CalendarSchemaPath, std::ios::binary);
  const std::string schema{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const size_t start = schema.find("CREATE TABLE tbPhoneBook ");
  const size_t end = start == std::string::npos ? start : schema.find(';', start);
  if (end == std::string::npos)
    throw std::runtime_error(std::string("no CREATE TABLE tbPhoneBook in ") + CalendarSchemaPath);
  return Utf8ToWide(schema.substr(start, end - start));
}

// A contact; an empty text is NULL. Its key is its position from 1.
struct TContact {
  std::array<std::u16string, TextColumns.size()> Texts;
  int32_t GroupID = 0;
  int32_t PType = 0;
};

std::u16string Digits(std::mt19937& random, int32_t count) {
  std::u16string digits;
  for (int32_t n = 0; n < count; ++n) digits += char16_t(u'0' + random() % 10);
  return digits;
}

std::u16string Mobile(std::mt19937& random) {
  return random() % 4 == 0 ? u"0912" + Digits(random, 7) : u"09" + Digits(random, 9);
}

// The contacts one after the other, the same for the same seed: a large
// table is made a part at a time instead of held whole.
class TContactMaker {
 public:
  TContact Next() {
    static const std::vector<std::u16string> firstNames = {u"علی", u"محمد", u"زهرا", u"مریم", u"حسین",
                                                           u"فاطمه", u"رضا", u"سارا", u"مهدی", u"نرگس"};
    static const std::vector<std::u16string> lastNames = {u"احمدی", u"کریمی", u"حسینی", u"رضایی", u"موسوی",
                                                          u"جعفری", u"صادقی", u"محمدی", u"نوری", u"کاظمی"};
    const int32_t n = FMade++;
    TContact contact;
    auto& texts = contact.Texts;
    texts[0] = firstNames[FRandom() % firstNames.size()];
    texts[1] = lastNames[FRandom() % lastNames.size()] + u" " + Digits(FRandom, 3);
    texts[2] = u"021" + Digits(FRandom, 8);
    if (FRandom() % 3 != 0) texts[3] = u"026" + Digits(FRandom, 8);
    texts[4] = Mobile(FRandom);
    if (FRandom() % 2 == 0) texts[5] = Mobile(FRandom);
    if (FRandom() % 4 == 0) texts[6] = Digits(FRandom, 3);
    texts[7] = u"تهران، خیابان " + Digits(FRandom, 3) + u"، پلاک " + Digits(FRandom, 2);
    texts[8] = u"user" + AnsiToWide(std::to_string(n)) + u"@example.ir";
    if (FRandom() % 3 == 0) texts[9] = u"www.site" + AnsiToWide(std::to_string(n)) + u".ir";
    if (FRandom() % 5 == 0) texts[10] = u"یادداشت " + Digits(FRandom, 4);
    contact.GroupID = 1 + int32_t(FRandom() % 20);
    contact.PType = n % 10 == 0 ? 1 : 0;
    return contact;
  }

 private:
  std::mt19937 FRandom{1404};
  int32_t FMade = 0;
};

std::vector<TContact> MakeContacts(int32_t count) {
  TContactMaker maker;
  std::vector<TContact> contacts;
  contacts.reserve(size_t(count));
  for (int32_t n = 0; n < count; ++n) contacts.push_back(maker.Next());
  return contacts;
}

// What a scan adds up per row, the same on both sides: the characters of
// every text and the integers.
int64_t RowSum(int64_t personID, int64_t textCharacters, int64_t groupID, int64_t pType) {
  return personID + textCharacters + groupID * 3 + pType * 7;
}

// The engine: the phone book's table in a new database file.
class TEngineSide {
 public:
  TEngineSide(const std::string& path, const std::u16string& password) {
    ZIXEngineStartup();
    // No wait window: the bench has no screen.
    FDatabase.SetSilentMode(true);
    FDatabase.SetDatabaseName("BENCH");
    FDatabase.SetDatabaseFileName(path);
    FDatabase.SetPassword(password);
    FDatabase.CreateDatabase();
    FDatabase.Open();
    TZIXQuery create;
    create.SetDatabaseName("BENCH");
    create.SetSQL(PhoneBookCreateStatement());
    create.ExecSQL();
    FTable.SetDatabaseName("BENCH");
    FTable.SetTableName("tbPhoneBook");
    FTable.Open();
    FTable.SetIndexFieldNames("PersonID");
    FindFields();
  }
  ~TEngineSide() {
    FTable.Close();
    FDatabase.Close();
  }
  TEngineSide(const TEngineSide&) = delete;
  TEngineSide& operator=(const TEngineSide&) = delete;

  void Insert(const std::vector<TContact>& contacts) {
    FDatabase.StartTransaction();
    for (size_t n = 0; n < contacts.size(); ++n) Post(int32_t(n + 1), contacts[n]);
    FDatabase.Commit();
  }
  // count contacts made as they are stored, committed rowsPerCommit at a
  // time: a table too large to hold its rows in memory first.
  void InsertMade(int32_t count, int32_t rowsPerCommit) {
    TContactMaker maker;
    for (int32_t done = 0; done < count;) {
      FDatabase.StartTransaction();
      for (const int32_t end = std::min(count, done + rowsPerCommit); done < end; ++done)
        Post(done + 1, maker.Next());
      FDatabase.Commit();
    }
  }
  int64_t Scan() {
    int64_t sum = 0;
    for (FTable.First(); !FTable.Eof(); FTable.Next()) {
      int64_t characters = 0;
      for (TField* text : FTexts) characters += int64_t(text->AsString().size());
      sum += RowSum(FPersonID->AsInteger(), characters, FGroupID->AsInteger(), FPType->AsInteger());
    }
    return sum;
  }
  // The sum of the groups of the contacts found.
  int64_t Lookups(const std::vector<int32_t>& ids) {
    int64_t sum = 0;
    for (int32_t id : ids) {
      if (!FTable.FindKey({Variant(id)})) throw std::runtime_error("engine lookup missed");
      sum += FGroupID->AsInteger();
    }
    return sum;
  }
  int64_t MobileCount() {
    FTable.SetFilter(MobileFilter);
    FTable.SetFiltered(true);
    int64_t count = FTable.RecordCount();
    FTable.SetFiltered(false);
    return count;
  }
  // Outside a transaction every post commits itself.
  void Edits(const std::vector<int32_t>& ids, const std::vector<std::u16string>& mobiles) {
    for (size_t n = 0; n < ids.size(); ++n) {
      if (!FTable.FindKey({Variant(ids[n])})) throw std::runtime_error("engine edit missed");
      FTable.Edit();
      FTexts[Mobile1Column]->SetAsString(mobiles[n]);
      FTable.Post();
    }
  }

  std::string PageAccount() { return file_sizes::PageAccountText(FDatabase); }

  // Both copy every table into a new file and need the database closed.
  void Compact() {
    WithDatabaseClosed([&] {
      if (!FDatabase.CompactDatabase()) throw std::runtime_error("engine compact failed");
    });
  }
  void ChangePassword(const std::u16string& password) {
    WithDatabaseClosed([&] {
      const std::string log = FDatabase.ChangePassword(password);
      if (!log.empty()) throw std::runtime_error("engine password change: " + log);
    });
  }

 private:
  // The program numbers a new contact before its post; the bench gives
  // the contact's position.
  void Post(int32_t personID, const TContact& contact) {
    FTable.Append();
    FPersonID->SetAsInteger(personID);
    for (size_t column = 0; column < TextColumns.size(); ++column)
      if (!contact.Texts[column].empty()) FTexts[column]->SetAsString(contact.Texts[column]);
    FGroupID->SetAsInteger(contact.GroupID);
    FPType->SetAsInteger(contact.PType);
    FTable.Post();
  }
  template <typename TWork>
  void WithDatabaseClosed(TWork work) {
    FTable.Close();
    FDatabase.Close();
    work();
    FDatabase.Open();
    FTable.Open();
    FTable.SetIndexFieldNames("PersonID");
    FindFields();
  }
  // Opening makes the fields anew.
  void FindFields() {
    FTexts.clear();
    for (const TTextColumn& column : TextColumns) FTexts.push_back(FTable.FieldByName(AnsiToWide(column.Name)));
    FPersonID = FTable.FieldByName(u"PersonID");
    FGroupID = FTable.FieldByName(u"GroupID");
    FPType = FTable.FieldByName(u"PType");
  }

  TZIXDatabase FDatabase;
  TZIXTable FTable;
  std::vector<TField*> FTexts;
  TField* FPersonID = nullptr;
  TField* FGroupID = nullptr;
  TField* FPType = nullptr;
};

// SQLite 3.40 on a file: the same table and key, rollback journal and full
// sync, prepared statements, texts bound in UTF-16 as the engine's fields
// give them (its file keeps them in UTF-8).
class TSQLiteSide : public table_bench::TSQLiteConnection {
 public:
  explicit TSQLiteSide(const std::string& path) : TSQLiteConnection(path) {
    Exec("PRAGMA journal_mode=DELETE");
    Exec("PRAGMA synchronous=FULL");
    std::string create = "CREATE TABLE tbPhoneBook(PersonID INTEGER PRIMARY KEY";
    std::string insert = "INSERT INTO tbPhoneBook(PersonID, ";
    std::string values;
    for (const TTextColumn& column : TextColumns) {
      create += std::string(", ") + column.Name + " TEXT";
      insert += std::string(column.Name) + ", ";
      values += "?, ";
    }
    Exec((create + ", GroupID INTEGER, PType INTEGER)").c_str());
    FInsert = Prepare((insert + "GroupID, PType) VALUES (?, " + values + "?, ?)").c_str());
  }
  ~TSQLiteSide() { sqlite3_finalize(FInsert); }
  TSQLiteSide(const TSQLiteSide&) = delete;
  TSQLiteSide& operator=(const TSQLiteSide&) = delete;

  void Insert(const std::vector<TContact>& contacts) {
    Exec("BEGIN");
    int32_t personID = 0;
    for (const TContact& contact : contacts) {
      sqlite3_bind_int(FInsert, 1, ++personID);
      int column = 2;
      for (const std::u16string& text : contact.Texts) {
        if (text.empty()) sqlite3_bind_null(FInsert, column++);
        else sqlite3_bind_text16(FInsert, column++, text.data(), int(text.size() * 2), SQLITE_STATIC);
      }
      sqlite3_bind_int(FInsert, column++, contact.GroupID);
      sqlite3_bind_int(FInsert, column, contact.PType);
      if (sqlite3_step(FInsert) != SQLITE_DONE) throw std::runtime_error("sqlite insert");
      sqlite3_reset(FInsert);
    }
    Exec("COMMIT");
  }
  int64_t Scan() {
    sqlite3_stmt* statement = Prepare("SELECT * FROM tbPhoneBook");
    const int lastText = int(TextColumns.size());
    int64_t sum = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      int64_t characters = 0;
      for (int column = 1; column <= lastText; ++column) {
        sqlite3_column_text16(statement, column);
        characters += sqlite3_column_bytes16(statement, column) / 2;
      }
      sum += RowSum(sqlite3_column_int(statement, 0), characters, sqlite3_column_int(statement, lastText + 1),
                    sqlite3_column_int(statement, lastText + 2));
    }
    sqlite3_finalize(statement);
    return sum;
  }
  int64_t Lookups(const std::vector<int32_t>& ids) {
    sqlite3_stmt* statement = Prepare("SELECT * FROM tbPhoneBook WHERE PersonID = ?");
    int64_t sum = 0;
    for (int32_t id : ids) {
      sqlite3_bind_int(statement, 1, id);
      if (sqlite3_step(statement) != SQLITE_ROW) throw std::runtime_error("sqlite lookup missed");
      sum += sqlite3_column_int(statement, int(TextColumns.size()) + 1);
      sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    return sum;
  }
  int64_t MobileCount() {
    sqlite3_stmt* statement = Prepare(MobileCountSQL);
    if (sqlite3_step(statement) != SQLITE_ROW) throw std::runtime_error("sqlite count");
    int64_t count = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return count;
  }
  void Edits(const std::vector<int32_t>& ids, const std::vector<std::u16string>& mobiles) {
    sqlite3_stmt* statement = Prepare("UPDATE tbPhoneBook SET Mobile1 = ? WHERE PersonID = ?");
    for (size_t n = 0; n < ids.size(); ++n) {
      sqlite3_bind_text16(statement, 1, mobiles[n].data(), int(mobiles[n].size() * 2), SQLITE_STATIC);
      sqlite3_bind_int(statement, 2, ids[n]);
      if (sqlite3_step(statement) != SQLITE_DONE || sqlite3_changes(DB()) != 1)
        throw std::runtime_error("sqlite edit");
      sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
  }
  void Vacuum() { Exec("VACUUM"); }
  void VacuumInto(const std::string& path) { Exec(("VACUUM INTO '" + path + "'").c_str()); }

 private:
  sqlite3_stmt* FInsert = nullptr;
};

void Expect(bool agree, const char* what) {
  if (!agree) throw std::runtime_error(std::string("the sides disagree: ") + what);
}

// The seconds an operation that replaces the database file keeps its
// caller. The replaced file's blocks are freed after it returns
// (DeletedFileClose.h); that is waited for untimed, so that the disk's
// discards do not fall into the next case's time, SQLite's or the engine's.
template <typename TWork>
double MaintenanceSeconds(TWork work) {
  const double seconds = Seconds(work);
  WaitForBackgroundCloses();
  return seconds;
}

// A maintenance copy on each side: its times, and its times per megabyte
// of the file it copies, each side its own file as it was before. A file
// several times the size of the other takes as many times as long to copy
// record by record or page by page; the second line tells that from a
// slower copy.
struct TMaintenanceCase {
  const char* Name;
  const std::string& EnginePath;
  const std::string& SQLitePath;

  template <typename TEngineWork, typename TSQLiteWork>
  void Run(TEngineWork engineWork, TSQLiteWork sqliteWork) const {
    const double engineMegabytes = double(file_sizes::FileBytes(EnginePath)) / 1e6;
    const double sqliteMegabytes = double(file_sizes::FileBytes(SQLitePath)) / 1e6;
    const double engineSeconds = MaintenanceSeconds(engineWork);
    const double sqliteSeconds = Seconds(sqliteWork);
    Report(Name, engineSeconds, sqliteSeconds);
    std::printf("%-36s engine %9.4f s   sqlite %9.4f s   ratio %6.2f\n", "  per MB of the file before",
                engineSeconds / engineMegabytes, sqliteSeconds / sqliteMegabytes,
                (engineSeconds / engineMegabytes) / (sqliteSeconds / sqliteMegabytes));
    std::fflush(stdout);
  }
};

// Every case on a new engine file and a new SQLite file in folder.
void RunCases(const std::string& folder, const std::string& label, const std::u16string& password,
              const std::vector<TContact>& contacts, const std::vector<int32_t>& lookupIDs,
              const std::vector<int32_t>& editIDs, const std::vector<std::u16string>& mobiles) {
  std::printf("-- engine %s\n", label.c_str());
  const std::string enginePath = folder + "/phone-" + label + ".zix";
  const std::string sqlitePath = folder + "/phone-" + label + ".sqlite";
  TEngineSide engine(enginePath, password);
  TSQLiteSide sqlite(sqlitePath);
  const std::string count = std::to_string(contacts.size());
  Report(("insert " + count + ", one transaction").c_str(), Seconds([&] { engine.Insert(contacts); }),
         Seconds([&] { sqlite.Insert(contacts); }));
  file_sizes::ReportSizes("after the insert", enginePath, sqlitePath);
  std::printf("%s", engine.PageAccount().c_str());
  int64_t engineSum = 0, sqliteSum = 0;
  Report("full scan, every field", Seconds([&] { engineSum = engine.Scan(); }),
         Seconds([&] { sqliteSum = sqlite.Scan(); }));
  Expect(engineSum == sqliteSum, "scan");
  Report(("lookups by key, " + std::to_string(lookupIDs.size())).c_str(),
         Seconds([&] { engineSum = engine.Lookups(lookupIDs); }),
         Seconds([&] { sqliteSum = sqlite.Lookups(lookupIDs); }));
  Expect(engineSum == sqliteSum, "lookups");
  Report("count of Like '%912%'", Seconds([&] { engineSum = engine.MobileCount(); }),
         Seconds([&] { sqliteSum = sqlite.MobileCount(); }));
  Expect(engineSum == sqliteSum, "mobile count");
  Report(("single-row edits, each committed, " + std::to_string(editIDs.size())).c_str(),
         Seconds([&] { engine.Edits(editIDs, mobiles); }), Seconds([&] { sqlite.Edits(editIDs, mobiles); }));
  Expect(engine.Scan() == sqlite.Scan(), "scan after the edits");
  Expect(engine.MobileCount() == sqlite.MobileCount(), "mobile count after the edits");
  file_sizes::ReportSizes("after the edits", enginePath, sqlitePath);
  // Maintenance copies the file record by record through datasets, where
  // SQLite copies pages; the new password has no SQLite counterpart, so its
  // copy is set beside a VACUUM INTO a new file.
  TMaintenanceCase compact{"compact", enginePath, sqlitePath};
  compact.Run([&] { engine.Compact(); }, [&] { sqlite.Vacuum(); });
  file_sizes::ReportSizes("compacted / VACUUM", enginePath, sqlitePath);
  TMaintenanceCase newPassword{"change password / VACUUM INTO", enginePath, sqlitePath};
  newPassword.Run([&] { engine.ChangePassword(u"n3w-pass"); },
                  [&] { sqlite.VacuumInto(folder + "/phone-" + label + "-copy.sqlite"); });
  Expect(engine.Scan() == sqlite.Scan(), "scan after compacting and the new password");
}


// --- The maintenance copies' memory ----------------------------------------

// The process's resident memory in MB from /proc/self/status: now and at
// its peak since the last reset.
struct TResident {
  double Now = 0;
  double Peak = 0;
};

TResident Resident() {
  TResident resident;
  std::ifstream status("/proc/self/status");
  std::string key;
  int64_t kilobytes = 0;
  while (status >> key) {
    if (key == "VmRSS:" && status >> kilobytes) resident.Now = double(kilobytes) / 1024;
    else if (key == "VmHWM:" && status >> kilobytes) resident.Peak = double(kilobytes) / 1024;
  }
  return resident;
}

// The peak starts again from what is resident now, after the memory freed
// before is given back to the system (Linux 4.0 and later).
void ResetPeakResident() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

double FileMegabytes(const std::string& path) { return double(std::filesystem::file_size(path)) / (1024 * 1024); }

// One operation on the closed database file, in a child process of its
// own so that what an operation before it left in memory does not count:
// its time, the file's size after it and the child's resident memory
// before it and at its peak. False when the operation failed.
bool ReportMaintenanceMemory(const char* name, const std::string& path, const std::function<void()>& work) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    int status = 0;
    try {
      ResetPeakResident();
      const TResident before = Resident();
      const double seconds = Seconds(work);
      const TResident after = Resident();
      std::printf("%-16s %8.2f s   file %8.1f MB   resident before %6.1f MB, peak %6.1f MB, growth %6.1f MB\n",
                  name, seconds, FileMegabytes(path), before.Now, after.Peak, after.Peak - before.Now);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "bench_dataset: %s: %s\n", name, error.what());
      status = 1;
    }
    std::fflush(stdout);
    _exit(status);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Compacts the file and then changes its password, each measured; the
// database is closed meanwhile, as the programs close it.
bool MeasureMaintenanceMemory(const std::string& path, const std::u16string& password) {
  auto database = [&](const std::u16string& currentPassword) {
    auto opened = std::make_unique<TZIXDatabase>();
    opened->SetSilentMode(true);
    opened->SetDatabaseName("MAINTAINED");
    opened->SetDatabaseFileName(path);
    opened->SetPassword(currentPassword);
    return opened;
  };
  std::printf("file %.1f MB; the page caches hold at most %d pages of %d bytes each (source and copy)\n",
              FileMegabytes(path), TZIXPageManager::MaxCacheCapacity, database(password)->PageSize());
  return ReportMaintenanceMemory("compact", path,
                                 [&] {
                                   if (!database(password)->CompactDatabase())
                                     throw std::runtime_error("engine compact failed");
                                 }) &&
         ReportMaintenanceMemory("change password", path, [&] {
           const std::string log = database(password)->ChangePassword(u"n3w-pass");
           if (!log.empty()) throw std::runtime_error("engine password change: " + log);
         });
}

// Contacts committed at a time while the table to measure is made.
constexpr int32_t MemoryCaseRowsPerCommit = 10000;

int RunMemoryCases(int argc, char** argv) {
  const bool ofFile = std::string(argv[1]) == "--memory-file";
  if (ofFile && argc < 3) {
    std::fprintf(stderr, "bench_dataset --memory-file PATH [password] [folder]\n");
    return 2;
  }
  std::optional<TScratchFolder> scratch;
  const std::string folder = table_bench::BenchFolder(argc, argv, ofFile ? 4 : 3, scratch);
  const std::string path = folder + "/maintenance-memory.zix";
  std::u16string password = u"k9p2x";
  ZIXEngineStartup();
  if (ofFile) {
    password = argc > 3 ? Utf8ToWide(argv[3]) : u"";
    std::filesystem::copy_file(argv[2], path, std::filesystem::copy_options::overwrite_existing);
    std::printf("-- a copy of %s\n", argv[2]);
  } else {
    const int32_t rowCount = argc > 2 ? std::atoi(argv[2]) : 1000000;
    std::printf("-- the phone book, %d rows, encrypted\n", rowCount);
    TEngineSide engine(path, password);
    engine.InsertMade(rowCount, MemoryCaseRowsPerCommit);
  }
  return MeasureMaintenanceMemory(path, password) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc > 1 && (std::string(argv[1]) == "--memory" || std::string(argv[1]) == "--memory-file"))
      return RunMemoryCases(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_dataset: %s\n", error.what());
    return 1;
  }
  const int32_t rowCount = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int32_t lookupCount = argc > 2 ? std::atoi(argv[2]) : 10000;
  const int32_t editCount = argc > 3 ? std::atoi(argv[3]) : 1000;
  try {
    std::optional<TScratchFolder> scratch;
    const std::string folder = table_bench::BenchFolder(argc, argv, 4, scratch);
    const std::vector<TContact> contacts = MakeContacts(rowCount);
    std::mt19937 random(7);
    std::vector<int32_t> lookupIDs, editIDs;
    std::vector<std::u16string> mobiles;
    for (int32_t n = 0; n < lookupCount; ++n) lookupIDs.push_back(1 + int32_t(random() % uint32_t(rowCount)));
    for (int32_t n = 0; n < editCount; ++n) {
      editIDs.push_back(1 + int32_t(random() % uint32_t(rowCount)));
      mobiles.push_back(Mobile(random));
    }
    // The programs' database password is a setting; this one stands in.
    RunCases(folder, "encrypted", u"k9p2x", contacts, lookupIDs, editIDs, mobiles);
    RunCases(folder, "unencrypted", u"", contacts, lookupIDs, editIDs, mobiles);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_dataset: %s\n", error.what());
    return 1;
  }
  return 0;
}
