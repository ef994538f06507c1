/*
 * Gives each Daybook test its own scratch program folder holding a copy of the built calendar
 * database. The folder's helpers edit or read that copy through their own connection: each call
 * opens it under a fixed name with the shipped password, does one edit, insert, statement or
 * query, and closes it again. TDaybookRun starts the program on such a folder at a fixed clock
 * reading. It passes the fake dialogs, start-up entry, shell and media players and a recording
 * network into the services that CreateDaybook takes.
 */
#include "tests/daybook/DaybookTestSupport.h"

#include <filesystem>
#include <fstream>

#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/sql/ZIXQuery.h"
#include "platform/db/Field.h"
#include "platform/os/ProgramSettings.h"
#include "tests/programs/ProgramTestSupport.h"
#include "tools/sampledb/SampleDbBuilder.h"
#include "tools/sampledb/SampleRows.h"

namespace daybook_test_support {

namespace {
// Every table and query below finds its connection by this name, so OnDatabaseFile and each
// SetDatabaseName must use the same one.
constexpr char FixtureDatabaseName[] = "DaybookTestFixture";
}  // namespace

QApplication& SharedApplication() { return program_test_support::SharedApplication("test_daybook"); }

const std::string& PristineFolder() { return program_test_support::PristineSampleFolder(true, ZIX_DATA_DIR); }

// Minute and Second are not set and keep TClockReading's defaults.
TClockReading SampleMorning() {
  TClockReading reading;
  reading.Year = 2026;
  reading.Month = 12;
  reading.Day = 12;
  reading.Hour = 10;
  return reading;
}

TNetLimits TestNetLimits() {
  TNetLimits limits;
  limits.ProbeMilliseconds = 500;
  limits.RequestMilliseconds = 1000;
  return limits;
}

// The Database folder is made even without a database, so the program always finds it. copy_file
// throws on failure, which stops the test at construction.
TProgramFolder::TProgramFolder(bool withDatabase) {
  std::filesystem::create_directories(FFolder.File("Database"));
  if (!withDatabase) return;
  std::filesystem::copy_file(PristineFolder() + sampledb::CalendarDatabaseFile, FFolder.File("Database/DaybookDB.ZIX"));
}

void TProgramFolder::WriteFile(const std::string& name, const std::string& bytes) const {
  // Binary mode writes the bytes unchanged, and the temporary stream is closed at the end of the
  // statement, so the file is complete on return.
  std::ofstream(FFolder.File(name), std::ios::binary) << bytes;
}

// Runs work on a calendar database file, opened apart from the program's.
template <class Work>
void OnDatabaseFile(const std::string& file, Work work) {
  // The connection must be open before work runs, because work's components look it up by name.
  TZIXDatabase database;
  database.SetDatabaseName(FixtureDatabaseName);
  database.SetDatabaseFileName(file);
  database.SetPassword(std::u16string(ShippedDatabasePassword));
  database.Open();
  work();
  database.Close();
}

// Runs work on the copy's database.
template <class Work>
void OnCopy(const TProgramFolder& folder, Work work) {
  OnDatabaseFile(folder.File("Database/DaybookDB.ZIX"), work);
}

void TProgramFolder::SetProperty(const std::u16string& field, const std::u16string& value) const {
  OnCopy(*this, [&] {
    TZIXTable row;
    row.SetDatabaseName(FixtureDatabaseName);
    row.SetTableName("tbProperty");
    row.Open();
    // Edit applies to the row that Open leaves current, the first row of tbProperty, which is
    // taken as the settings row.
    row.Edit();
    row.FieldByName(field)->SetAsString(value);
    row.Post();
    row.Close();
  });
}

void TProgramFolder::AddRow(const std::string& table,
                            const std::vector<std::pair<std::u16string, std::u16string>>& values) const {
  OnCopy(*this, [&] {
    TZIXTable rows;
    rows.SetDatabaseName(FixtureDatabaseName);
    rows.SetTableName(table);
    rows.Open();
    rows.Append();
    // Fields not named keep what Append gave them; Post writes the row before the connection
    // closes.
    for (const auto& [field, value] : values) rows.FieldByName(field)->SetAsString(value);
    rows.Post();
    rows.Close();
  });
}

void TProgramFolder::Execute(const std::u16string& sql) const {
  OnCopy(*this, [&] {
    TZIXQuery statement;
    statement.SetDatabaseName(FixtureDatabaseName);
    statement.SetSQL(sql);
    // ExecSQL is used because the statement returns no rows.
    statement.ExecSQL();
  });
}

std::u16string TProgramFolder::Property(const std::u16string& field) const {
  // The field name is put into the SQL as given. at(0) throws std::out_of_range when the query
  // returns no row, because FirstRow is then empty.
  return FirstRow(u"Select " + field + u" From tbProperty").at(0);
}

std::vector<std::vector<std::u16string>> TProgramFolder::Rows(const std::u16string& sql) const {
  return DatabaseRows(File("Database/DaybookDB.ZIX"), sql);
}

std::vector<std::vector<std::u16string>> DatabaseRows(const std::string& file, const std::u16string& sql) {
  std::vector<std::vector<std::u16string>> rows;
  OnDatabaseFile(file, [&] {
    TZIXQuery query;
    query.SetDatabaseName(FixtureDatabaseName);
    query.SetSQL(sql);
    query.Open();
    for (query.First(); !query.Eof(); query.Next()) {
      std::vector<std::u16string>& values = rows.emplace_back();
      // Each row holds FieldCount strings in the query's column order, each converted with
      // AsString.
      for (int32_t i = 0; i < query.FieldCount(); ++i) values.push_back(query.Fields(i)->AsString());
    }
    query.Close();
  });
  return rows;
}

std::vector<std::u16string> TProgramFolder::FirstRow(const std::u16string& sql) const {
  const std::vector<std::vector<std::u16string>> rows = Rows(sql);
  // An empty result yields an empty vector instead of an error, so callers check its size.
  return rows.empty() ? std::vector<std::u16string>() : rows.front();
}

TDaybookRun::TDaybookRun(const TProgramFolder& folder, const TClockReading& now, TNet* net, TShell* shell)
    : Clock(now) {
  // The shared QApplication must exist before a TApplication is made on top of it.
  SharedApplication();
  // These are static so that the arguments outlive the constructor for anything that keeps
  // pointers to them.
  static int argc = 1;
  static char name[] = "test_daybook";
  static char* argv[] = {name, nullptr};
  Application = std::make_unique<TApplication>(argc, argv);
  Faces = std::make_unique<TEngineFaces>(*Application, Dialogs);
  TDaybookServices services;
  services.Clock = &Clock;
  services.StartupEntry = &StartupEntry;
  services.ExecutablePath = u"/opt/daybook/daybook";
  // Each start step the program reports is appended to StartOrder, the record of the start.
  services.Record = [this](const std::string& step) { StartOrder.push_back(step); };
  services.Shell = shell != nullptr ? shell : &Shell;
  services.Net = net != nullptr ? net : &Net;
  services.MakeMediaPlayer = [] { return std::make_unique<TFakeMediaPlayer>(); };
  // CreateDaybook fills Module through its reference argument; its result goes to Started, which
  // tests assert before they touch any window.
  Started = CreateDaybook(*Application, Module, folder.Path(), Dialogs, services);
}

TDaybookRun::~TDaybookRun() {
  // Faces is built from Application, so it goes first. The module goes last, after the windows
  // held by Application are gone.
  Faces.reset();
  Application.reset();
  Module.reset();
}

std::vector<std::u16string> TDaybookRun::Messages() const {
  std::vector<std::u16string> texts;
  for (const TFakeDialogs::TCall& call : Dialogs.Calls)
    if (call.Kind == "info" || call.Kind == "warning" || call.Kind == "error") texts.push_back(call.Text);
  return texts;
}

}  // namespace daybook_test_support
