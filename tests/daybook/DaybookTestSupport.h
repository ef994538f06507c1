// The frame of the Daybook program tests.
//
// The sample data is built once per test program into a scratch folder;
// each test gets a program folder of its own with a copy of the calendar
// database, so that no test sees another's changes. Tests that need the
// database skip when the sample packages are not fetched. The program runs
// on one shared QApplication (offscreen), with fake dialogs, a fake
// start-up entry, a fixed clock and the engine's faces installed as the
// program installs them.
#pragma once

#include <QApplication>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "daybook/Daybook.h"
#include "daybook/uCalendar.h"
#include "daybook/uEvent.h"
#include "daybook/uMain.h"
#include "daybook/uPlayer.h"
#include "daybook/uPray.h"
#include "daybook/uView.h"
#include "platform/os/Clock.h"
#include "platform/os/ScratchFolder.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/MediaPlayer.h"
#include "platform/ui/Net.h"
#include "platform/ui/Shell.h"
#include "platform/ui/StartupEntry.h"
#include "programs/EngineFaces.h"
#include "tests/daybook/LoopbackHttpServer.h"

namespace daybook_test_support {

QApplication& SharedApplication();

// The folder of the built sample data, ending in a slash; empty when the
// sample packages are not fetched.
const std::string& PristineFolder();

#define SKIP_WITHOUT_CALENDAR_DATABASE()                                                   \
  if (daybook_test_support::PristineFolder().empty())                                      \
  GTEST_SKIP() << "sample packages not fetched (run scripts/fetch-data.sh)"

// 2026-12-12 10:00, a Saturday: 1405/09/21 in the solar calendar.
TClockReading SampleMorning();

// Every row of a query on a calendar database file, each field as text;
// the file is opened apart from any program that has it open.
std::vector<std::vector<std::u16string>> DatabaseRows(const std::string& file, const std::u16string& sql);

// The time-outs of the tests' network: short, since its servers are on the
// loopback interface.
TNetLimits TestNetLimits();

// A program folder with a copy of the pristine calendar database.
class TProgramFolder {
 public:
  // withDatabase false leaves Database\ empty.
  explicit TProgramFolder(bool withDatabase = true);
  // The folder, ending in a slash, as the program takes it.
  std::string Path() const { return FFolder.Path() + "/"; }
  std::string File(const std::string& name) const { return FFolder.File(name); }
  void WriteFile(const std::string& name, const std::string& bytes) const;
  // Sets a field of the settings row of the copy before the program opens it.
  void SetProperty(const std::u16string& field, const std::u16string& value) const;
  // Appends a row to a table of the copy: each field's value as text.
  void AddRow(const std::string& table,
              const std::vector<std::pair<std::u16string, std::u16string>>& values) const;
  // Runs a statement on the copy.
  void Execute(const std::u16string& sql) const;
  // The settings row's field of the copy, as text.
  std::u16string Property(const std::u16string& field) const;
  // Every row of a query on the copy, each field as text.
  std::vector<std::vector<std::u16string>> Rows(const std::u16string& sql) const;
  // The first row's fields of a query on the copy, as text; empty without rows.
  std::vector<std::u16string> FirstRow(const std::u16string& sql) const;

 private:
  TScratchFolder FFolder;
};

// Daybook started on a folder at a fixed instant: the application, fake
// dialogs and start-up entry, the engine's faces, the data module and the
// windows, and the record of the start.
struct TDaybookRun {
  // net, shell: the program's network and shell, which outlive the run;
  // when none is given, Net (the real network with short time-outs, every
  // call recorded) and the fake Shell.
  explicit TDaybookRun(const TProgramFolder& folder, const TClockReading& now = SampleMorning(),
                       TNet* net = nullptr, TShell* shell = nullptr);
  ~TDaybookRun();

  TDM& DM() const { return *Module; }
  TfMain& Main() const { return *static_cast<TfMain*>(Application->MainForm()); }
  TfCalendar& Calendar() const { return *static_cast<TfCalendar*>(Application->Forms(1)); }
  TfView& View() const { return Window<TfView>(); }
  // The event search window, the last window made.
  TfEvent& Event() const { return *static_cast<TfEvent*>(Application->Forms(Application->FormCount() - 1)); }
  TfPray& Pray() const { return Window<TfPray>(); }
  TfPlayer& Player() const { return Window<TfPlayer>(); }
  // The first window of the class; throws when there is none.
  template <class Form>
  Form& Window() const {
    for (int32_t index = 0; index < Application->FormCount(); ++index)
      if (auto* form = dynamic_cast<Form*>(Application->Forms(index))) return *form;
    throw std::logic_error("no such window");
  }
  // The texts of the message boxes (information, warning, error) shown so
  // far.
  std::vector<std::u16string> Messages() const;

  TFixedClock Clock;
  TFakeStartupEntry StartupEntry;
  TFakeDialogs Dialogs;
  // The shell of the windows; their players are fakes (TFakeMediaPlayer).
  TFakeShell Shell;
  // The data module's network: the real one, with short time-outs.
  loopback_http::TRecordingNet Net{TestNetLimits()};
  std::vector<std::string> StartOrder;
  std::unique_ptr<TDM> Module;
  std::unique_ptr<TApplication> Application;
  std::unique_ptr<TEngineFaces> Faces;
  bool Started = false;
};

}  // namespace daybook_test_support
