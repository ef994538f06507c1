/*
 * Test fixtures for the Versebook windows. TProgramFolder copies the pristine verse database,
 * prostration picture and Pic folder into a scratch folder. TVersebookRun starts the application,
 * engine faces and windows on that folder while recording dialog calls. Free helpers flatten the
 * main view into text lines and drive the sura and verse combos the way a reader would. The run
 * calls SharedApplication first, so the shared QApplication exists before its own TApplication is
 * made.
 */
#include "tests/versebook/VersebookTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXTable.h"
#include "platform/db/Field.h"
#include "platform/os/ProgramSettings.h"
#include "platform/os/Text.h"
#include "tests/programs/ProgramTestSupport.h"
#include "tools/sampledb/SampleDbBuilder.h"
#include "tools/sampledb/SampleRows.h"

namespace versebook_test_support {

QApplication& SharedApplication() { return program_test_support::SharedApplication("test_versebook"); }

const std::string& PristineFolder() { return program_test_support::PristineSampleFolder(false, ZIX_DATA_DIR); }

TProgramFolder::TProgramFolder(bool withDatabase) {
  std::filesystem::create_directories(FFolder.File("Database"));
  // Without the database, the folder holds only an empty Database directory, and no pictures are
  // copied either.
  if (!withDatabase) return;
  std::filesystem::copy_file(PristineFolder() + sampledb::VerseDatabaseFile, FFolder.File("Database/QuranDB.ZIX"));
  // The pictures the builder lays out beside the program.
  std::filesystem::copy_file(PristineFolder() + sampledb::ProstrationPictureFile, FFolder.File("Sejde.jpg"));
  std::filesystem::copy(PristineFolder() + "Quran/Pic", FFolder.File("Pic"));
}

void TProgramFolder::WriteFile(const std::string& name, const std::string& bytes) const {
  // The file is truncated and written in binary, so bytes pass through unchanged; a failed open
  // writes nothing and raises no error.
  std::ofstream(FFolder.File(name), std::ios::binary) << bytes;
}

std::string TProgramFolder::ReadFile(const std::string& name) const {
  // A missing file yields an empty string, since nothing is read from the failed stream.
  std::ifstream file(FFolder.File(name), std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

bool TProgramFolder::Exists(const std::string& name) const { return std::filesystem::exists(FFolder.File(name)); }

void TProgramFolder::AddRow(const std::string& table,
                            const std::vector<std::pair<std::u16string, std::u16string>>& values) const {
  // The database is opened under a name that the table then names to reach it. The table closes in
  // its own scope before the database closes.
  TZIXDatabase database;
  database.SetDatabaseName("VersebookTestFixture");
  database.SetDatabaseFileName(FFolder.File("Database/QuranDB.ZIX"));
  database.SetPassword(std::u16string(ShippedDatabasePassword));
  database.Open();
  {
    TZIXTable rows;
    rows.SetDatabaseName("VersebookTestFixture");
    rows.SetTableName(table);
    rows.Open();
    rows.Append();
    for (const auto& [field, value] : values) rows.FieldByName(field)->SetAsString(value);
    rows.Post();
    rows.Close();
  }
  database.Close();
}

TVersebookRun::TVersebookRun(const TProgramFolder& folder) {
  SharedApplication();
  // These are static so that they stay valid after the constructor returns, for as long as the
  // application holds them.
  static int argc = 1;
  static char name[] = "test_versebook";
  static char* argv[] = {name, nullptr};
  Application = std::make_unique<TApplication>(argc, argv);
  Faces = std::make_unique<TEngineFaces>(*Application, Dialogs);
  Windows = CreateVersebookWindows(*Application, folder.Path(), Dialogs);
}

TVersebookRun::~TVersebookRun() {
  // The faces are released before the application they were made on.
  Faces.reset();
  Application.reset();
}

std::vector<std::u16string> TVersebookRun::Messages() const {
  std::vector<std::u16string> texts;
  // Only message-box kinds count; every other recorded dialog call is skipped.
  for (const TFakeDialogs::TCall& call : Dialogs.Calls)
    if (call.Kind == "info" || call.Kind == "warning" || call.Kind == "error") texts.push_back(call.Text);
  return texts;
}

std::vector<std::string> ViewItems(const TfMain& main) {
  std::vector<std::string> lines;
  for (const TRVItem& item : main.RichView1->Content().Items()) {
    // A paragraph's first item is led by its paragraph style, and a continuing item by "+". For
    // example, text in style 3 opening a style-0 paragraph reads "03|text", and the next item in
    // style 1 reads "+1|…".
    std::string lead = item.StartsParagraph ? std::to_string(item.ParaStyle) : "+";
    switch (item.Kind) {
      case TRVItemKind::Text:
        lines.push_back(lead + std::to_string(item.TextStyle) + "|" + WideToUtf8(item.Text));
        break;
      case TRVItemKind::Picture:
        // A picture is recorded with its vertical alignment as a number.
        lines.push_back(lead + "picture " + std::to_string(int32_t(item.VAlign)));
        break;
      case TRVItemKind::Break:
        lines.push_back("break");
        break;
    }
  }
  return lines;
}

std::vector<std::u16string> ComboItems(const TComboBox& combo) { return combo.Items(); }

void ChooseSura(TfMain& main, int32_t sura) {
  // The combo is zero-based, so sura 1 is index 0. After the quiet selection, the change handler
  // is called by hand.
  SelectQuietly(*main.SoreCmbBox, sura - 1);
  main.SoreCmbBoxChange();
}

void ChooseVerse(TfMain& main, int32_t anum) {
  // Verses are matched by their displayed text, so verse 7 matches the item "7". A number with no
  // item records a non-fatal failure and the test goes on.
  const std::vector<std::u16string> items = main.AyeCmbBox->Items();
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == Utf8ToWide(std::to_string(anum))) {
      SelectQuietly(*main.AyeCmbBox, int32_t(i));
      main.AyeCmbBoxChange();
      return;
    }
  ADD_FAILURE() << "no verse " << anum;
}

}  // namespace versebook_test_support
