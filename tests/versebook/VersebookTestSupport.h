// The frame of the Versebook window tests.
//
// The verse database is built once per test program with the sample
// builder from the fetched verse package into a scratch folder; each test
// gets a program folder of its own with a copy of that pristine file (and
// the prostration picture), so that no test sees another's changes. Tests
// that need the database skip when the package is not fetched. The windows
// run on one shared QApplication (offscreen), with fake dialogs and the
// engine's faces installed as the program installs them.
#pragma once

#include <QApplication>
#include <memory>
#include <string>

#include "platform/os/ScratchFolder.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "programs/EngineFaces.h"
#include "versebook/Versebook.h"

namespace versebook_test_support {

QApplication& SharedApplication();

// The folder of the built sample data; empty when the verse package is
// not fetched.
const std::string& PristineFolder();

#define SKIP_WITHOUT_VERSE_DATABASE()                                                       \
  if (versebook_test_support::PristineFolder().empty())                                     \
  GTEST_SKIP() << "verse package not fetched (run scripts/fetch-data.sh)"

// A program folder with a copy of the pristine verse database.
class TProgramFolder {
 public:
  // withDatabase false leaves Database\ empty.
  explicit TProgramFolder(bool withDatabase = true);
  // The folder, ending in a slash, as the windows take it.
  std::string Path() const { return FFolder.Path() + "/"; }
  std::string File(const std::string& name) const { return FFolder.File(name); }
  void WriteFile(const std::string& name, const std::string& bytes) const;
  std::string ReadFile(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // Appends a row to a table of the copy before the program opens it:
  // each field's value as text.
  void AddRow(const std::string& table,
              const std::vector<std::pair<std::u16string, std::u16string>>& values) const;

 private:
  TScratchFolder FFolder;
};

// The program started on a folder: the application, fake dialogs, the
// engine's faces and the three windows.
struct TVersebookRun {
  explicit TVersebookRun(const TProgramFolder& folder);
  ~TVersebookRun();

  TfMain& Main() const { return *Windows.Main; }
  TfFont& Font() const { return *Windows.Font; }
  TfSearch& Search() const { return *Windows.Search; }
  // The texts of the message boxes (information, warning, error) shown so
  // far.
  std::vector<std::u16string> Messages() const;

  TFakeDialogs Dialogs;
  std::unique_ptr<TApplication> Application;
  std::unique_ptr<TEngineFaces> Faces;
  TVersebookWindows Windows;
};

// The texts and styles of the main view's items, one a line:
// "<para or +><text style>|<text>" for texts, "picture" and "break".
std::vector<std::string> ViewItems(const TfMain& main);

// The combo's item texts.
std::vector<std::u16string> ComboItems(const TComboBox& combo);

// Chooses a sura by number and shows it, as the reader's choice would.
void ChooseSura(TfMain& main, int32_t sura);
// Chooses a verse number of the shown sura and shows it.
void ChooseVerse(TfMain& main, int32_t anum);

}  // namespace versebook_test_support
