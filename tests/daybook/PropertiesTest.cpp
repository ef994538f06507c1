// The settings window: the place lists, the position check, saving and
// cancelling the settings row, what a save applies at once (the data
// module's place and call time, the prayer panel of the shown day, the
// background, the start-up entry), and the write guard before it opens.
#include <gtest/gtest.h>

#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "daybook/uProperties.h"
#include "daybook/uSharee.h"
#include "platform/os/ProgramSettings.h"
#include "platform/os/Text.h"
#include "tests/daybook/DaybookTestSupport.h"

namespace properties_test {

using namespace daybook_test_support;

// The sample row's place: Tehran, province and city 8.
constexpr char16_t HomeTown[] = u"8";

TfProperties& Properties(const TDaybookRun& run) { return run.Window<TfProperties>(); }

// The settings picture's click, as the user gives it.
TfProperties& Open(TDaybookRun& run) {
  run.Main().ToolsImage->Click();
  return Properties(run);
}

// Chooses the list's item with this value, as the user's choice does.
void Choose(TComboBox& box, const std::u16string& value) {
  const auto& values = box.Values();
  const auto found = std::find(values.begin(), values.end(), value);
  ASSERT_NE(found, values.end()) << WideToUtf8(value);
  box.SetItemIndex(int32_t(found - values.begin()));
}

// Replaces an edit's text by typing, as the user does.
void Type(QLineEdit& edit, const QString& text) {
  edit.selectAll();
  QTest::keyClick(&edit, Qt::Key_Backspace);
  if (!text.isEmpty()) QTest::keyClicks(&edit, text);
}

// A city row of the copy: name, latitude, longitude, each as text.
std::vector<std::u16string> City(const TProgramFolder& folder, const std::u16string& townId) {
  return folder.FirstRow(u"SELECT CityName, Latitude, Longitude, CityID From tbCity Where TownID = " + townId);
}

double Number(const std::u16string& text) { return std::stod(WideToUtf8(text)); }

}  // namespace properties_test

using namespace properties_test;

TEST(DaybookProperties, AProvinceFillsItsCitiesAndTheFirstCitysPositionAndOtherGivesZeroWhichSaves) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfProperties& properties = Open(run);
  const std::vector<std::u16string> tabriz = City(folder, u"2");
  ASSERT_EQ(tabriz.size(), 4u);
  Choose(*properties.TownCmbBox, u"2");
  EXPECT_EQ(properties.CityCmbBox->Items(), (std::vector<std::u16string>{tabriz[0], OtherCityName}));
  EXPECT_EQ(properties.CityCmbBox->Values(), (std::vector<std::u16string>{tabriz[3], u"0"}));
  EXPECT_EQ(properties.CityCmbBox->ItemIndex(), 0);
  EXPECT_EQ(properties.RzDBEdit1->Text(), tabriz[1]);
  EXPECT_EQ(properties.RzDBEdit4->Text(), tabriz[2]);

  Choose(*properties.CityCmbBox, OtherCityValue);
  EXPECT_EQ(properties.RzDBEdit1->Text(), u"0");
  EXPECT_EQ(properties.RzDBEdit4->Text(), u"0");
  properties.AdvGlowButton2->Click();
  EXPECT_TRUE(run.Messages().empty());
  EXPECT_FALSE(properties.isVisible());
  EXPECT_EQ(run.DM().tbProperty.State(), dsBrowse);
  EXPECT_EQ(folder.FirstRow(u"SELECT TownID, CityID, Lat, Long From tbProperty"),
            (std::vector<std::u16string>{u"2", u"0", u"0", u"0"}));
  EXPECT_EQ(run.DM().Latitude, 0.0);
  EXPECT_EQ(run.DM().Longitude, 0.0);
  EXPECT_EQ(run.DM().CityName, OtherCityName);
}

TEST(DaybookProperties, OpeningSetsTheRowsChoicesWithoutRefillingTheListsOrRetypingThePosition) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  // A position typed by the user, not the city's.
  folder.SetProperty(u"Lat", u"35.5");
  folder.SetProperty(u"AzanToDo", u"1");
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfProperties& properties = Properties(run);
  int32_t refills = 0;
  for (TComboBox* box : {properties.CountryCmbBox, properties.TownCmbBox, properties.CityCmbBox,
                         properties.DesignCmbBox}) {
    TNotifyEvent handler = box->OnChange;
    box->OnChange = [&refills, handler] {
      ++refills;
      if (handler) handler();
    };
  }
  Open(run);
  EXPECT_EQ(refills, 0);
  EXPECT_EQ(properties.TownCmbBox->Value(), HomeTown);
  EXPECT_EQ(properties.CityCmbBox->Value(), HomeTown);
  EXPECT_EQ(properties.DesignCmbBox->Value(), u"1");
  EXPECT_EQ(properties.RzDBEdit1->Text(), u"35.5");
  EXPECT_TRUE(properties.AzanToDoChBox->Checked());
  EXPECT_TRUE(properties.RzDBEdit2->isEnabled());
  EXPECT_FALSE(properties.StartUpChBox->Checked());
  EXPECT_EQ(run.DM().tbProperty.State(), dsEdit);
  ASSERT_FALSE(run.Dialogs.Calls.empty());
  EXPECT_EQ(run.Dialogs.Calls.back().Kind, "modal");
  EXPECT_EQ(run.Dialogs.Calls.back().Text, u"تنظیمات");
  // The seven recorded calls are offered by stand-in names.
  ASSERT_EQ(properties.RzComboBox1->count(), AzanVoiceCount);
  EXPECT_EQ(properties.RzComboBox1->Values().front(), u"01.mp3");
  EXPECT_EQ(properties.RzComboBox1->Values().back(), u"07.mp3");
}

TEST(DaybookProperties, AnEmptyPositionShowsTheMessageAndSavesNothing) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  for (const bool latitude : {true, false}) {
    SCOPED_TRACE(latitude ? "latitude" : "longitude");
    TProgramFolder folder;
    TDaybookRun run(folder);
    ASSERT_TRUE(run.Started);
    TfProperties& properties = Open(run);
    properties.Azan1ChBox->SetChecked(true);
    Type(latitude ? *properties.RzDBEdit1 : *properties.RzDBEdit4, QString());
    properties.AdvGlowButton2->Click();
    EXPECT_EQ(run.Messages(), (std::vector<std::u16string>{PositionMissingMessage}));
    // The window stays open on the row being edited.
    EXPECT_EQ(run.DM().tbProperty.State(), dsEdit);
    EXPECT_EQ(folder.FirstRow(u"SELECT Azan1, Lat, Long From tbProperty"),
              (std::vector<std::u16string>{u"0", u"35.6944", u"51.4215"}));
  }
}

TEST(DaybookProperties, CancelAfterEditingTheMinutesKeepsThemAndALaterSaveDoesNotBringTheEditBack) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  const std::u16string minutes = folder.Property(u"AzanToDoTime");
  TfProperties& properties = Open(run);
  properties.AzanToDoChBox->SetChecked(true);
  EXPECT_TRUE(properties.RzDBEdit2->isEnabled());
  Type(*properties.RzDBEdit2, QStringLiteral("17"));
  properties.AdvGlowButton1->Click();
  EXPECT_EQ(run.DM().tbProperty.State(), dsBrowse);
  EXPECT_EQ(run.DM().tbProperty.FieldByName(u"AzanToDoTime")->AsString(), minutes);
  EXPECT_EQ(properties.RzDBEdit2->Text(), minutes);

  Open(run);
  EXPECT_FALSE(properties.AzanToDoChBox->Checked());
  properties.AdvGlowButton2->Click();
  EXPECT_EQ(folder.FirstRow(u"SELECT AzanToDoTime, AzanToDo From tbProperty"),
            (std::vector<std::u16string>{minutes, u"0"}));
}

TEST(DaybookProperties, OnlyANewBackgroundRunsSetBackgroundOnce) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfProperties& properties = Properties(run);
  int32_t backgrounds = 0;
  const std::function<void()> setBackground = properties.OnBackgroundChanged;
  ASSERT_TRUE(setBackground);
  properties.OnBackgroundChanged = [&] {
    ++backgrounds;
    setBackground();
  };
  // A colour no background has shows whether SetBackground ran.
  run.Main().ToolsPageScroller->SetColor(clFuchsia);
  Open(run);
  properties.Azan2ChBox->SetChecked(true);
  properties.AzanPlayChBox->SetChecked(true);
  properties.AdvGlowButton2->Click();
  EXPECT_EQ(backgrounds, 0);
  EXPECT_EQ(run.Main().ToolsPageScroller->Color(), clFuchsia);
  EXPECT_EQ(folder.FirstRow(u"SELECT Azan2, AzanPlay, BackgroundID From tbProperty"),
            (std::vector<std::u16string>{u"1", u"1", u"1"}));

  Open(run);
  Choose(*properties.DesignCmbBox, u"2");
  properties.AdvGlowButton2->Click();
  EXPECT_EQ(backgrounds, 1);
  EXPECT_EQ(run.DM().BackgroundID, u"2");
  EXPECT_EQ(run.Main().ToolsPageScroller->Color(), clNavy);
  EXPECT_EQ(folder.Property(u"BackgroundID"), u"2");
}

TEST(DaybookProperties, ANewCityGivesTodaysCallThereAndThePanelOfTheShownDay) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  main.ImgNextDayClick();
  main.ImgNextDayClick();
  const TShownDate shown = main.ShownDate;
  ASSERT_NE(shown.CalDay, run.DM().TodayDay);
  const std::u16string tehranCall = run.DM().AzanTime;
  const std::vector<std::u16string> tabriz = City(folder, u"2");
  ASSERT_EQ(tabriz.size(), 4u);
  const double latitude = Number(tabriz[1]), longitude = Number(tabriz[2]);

  TfProperties& properties = Open(run);
  Choose(*properties.TownCmbBox, u"2");
  properties.AdvGlowButton2->Click();

  TDayTimes there;
  there.Latitude = latitude;
  there.Longitude = longitude;
  there.SetAzanTime(run.DM().TodayDay, run.DM().TodayMonth, run.DM().TodayYear,
                    int32_t(Number(folder.Property(u"AzanToDoTime"))), run.Clock);
  there.SetSunTime(run.DM().TodayDay, run.DM().TodayMonth, run.DM().TodayYear);
  EXPECT_NE(there.AzanTime, tehranCall);
  EXPECT_EQ(run.DM().AzanTime, there.AzanTime);
  EXPECT_EQ(run.DM().AzanToDo, there.AzanToDo);
  EXPECT_EQ(run.DM().SunRiseTime, there.SunRiseTime);
  EXPECT_EQ(run.DM().CityName, tabriz[0]);
  // The panel shows the shown day's times there, not today's.
  const std::u16string shownMorning = MorningPray(shown.CalYear, shown.CalMonth, shown.CalDay, longitude, latitude);
  EXPECT_NE(shownMorning, MorningPray(run.DM().TodayYear, run.DM().TodayMonth, run.DM().TodayDay, longitude, latitude));
  EXPECT_EQ(main.MPrayLabel->Caption(), shownMorning);
  EXPECT_EQ(main.SunSetLabel->Caption(), SunSet(shown.CalYear, shown.CalMonth, shown.CalDay, longitude, latitude));
  EXPECT_EQ(main.ShownDate.CalDay, shown.CalDay);
}

namespace properties_test {

// The calendar database opened again for reading only, as Daybook opens it
// when another process holds it.
void ReopenReadOnly(TDM& dm) {
  dm.tbProperty.Close();
  dm.Database.Close();
  dm.Database.SetReadOnly(true);
  dm.Database.Open();
  dm.tbProperty.Open();
}

}  // namespace properties_test

TEST(DaybookProperties, AReadOnlyDatabaseShowsTheWriteGuardAndTheWindowStaysClosed) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  ReopenReadOnly(run.DM());
  ASSERT_TRUE(run.DM().Database.ReadOnly());
  Open(run);
  EXPECT_EQ(run.Messages(), (std::vector<std::u16string>{ReadOnlyDatabaseMessage}));
  for (const TFakeDialogs::TCall& call : run.Dialogs.Calls) EXPECT_NE(call.Kind, "modal");
  EXPECT_EQ(run.DM().tbProperty.State(), dsBrowse);
}

TEST(DaybookProperties, TheStartUpBoxWritesTheEntryWithTheProgramsPathAndClearedRemovesIt) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfProperties& properties = Open(run);
  properties.StartUpChBox->SetChecked(true);
  properties.AdvGlowButton2->Click();
  EXPECT_EQ(run.StartupEntry.Entries,
            (std::map<std::u16string, std::string>{{u"Velmora", DesktopExecValue(u"/opt/daybook/daybook", {})}}));
  EXPECT_EQ(folder.Property(u"StartUp"), u"1");

  Open(run);
  EXPECT_TRUE(properties.StartUpChBox->Checked());
  properties.StartUpChBox->SetChecked(false);
  properties.AdvGlowButton2->Click();
  EXPECT_TRUE(run.StartupEntry.Entries.empty());
  EXPECT_EQ(folder.Property(u"StartUp"), u"0");
}

namespace properties_test {

// XDG_CONFIG_HOME pointed at a folder for the scope of a test.
class TConfigHome {
 public:
  explicit TConfigHome(const std::string& folder) {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) FOld = old;
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  }
  ~TConfigHome() {
    if (FOld)
      setenv("XDG_CONFIG_HOME", FOld->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }

 private:
  std::optional<std::string> FOld;
};

}  // namespace properties_test

TEST(DaybookProperties, OnTheDesktopTheSaveWritesAndRemovesTheAutostartFile) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  SharedApplication();
  TProgramFolder folder;
  const TScratchFolder config;
  const TConfigHome home(config.Path());
  const std::u16string program = u"/opt/day book/daybook";
  TFixedClock clock(SampleMorning());
  TXdgStartupEntry entry;
  TDaybookServices services;
  services.Clock = &clock;
  services.StartupEntry = &entry;
  services.ExecutablePath = program;
  TDM dm(folder.Path(), services);
  dm.DataModuleCreate();
  TFakeDialogs dialogs;
  TfProperties properties(dm, dialogs);
  properties.FormCreate();
  const std::string file = config.File("autostart/Velmora.desktop");
  for (const bool checked : {true, false}) {
    dm.tbProperty.Edit();
    properties.SetFromRow();
    properties.StartUpChBox->SetChecked(checked);
    properties.AdvGlowButton2Click();
    ASSERT_EQ(std::filesystem::exists(file), checked);
  }
  dm.tbProperty.Edit();
  properties.SetFromRow();
  properties.StartUpChBox->SetChecked(true);
  properties.AdvGlowButton2Click();
  std::ifstream text(file);
  std::string line;
  bool found = false;
  while (std::getline(text, line)) found |= line == "Exec=" + DesktopExecValue(program, {});
  EXPECT_TRUE(found);
  EXPECT_TRUE(dialogs.Calls.empty());
}

TEST(DaybookProperties, ARecordedCallOrAChosenFileBecomesTheSavedSoundFile) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfProperties& properties = Open(run);
  Choose(*properties.RzComboBox1, u"03.mp3");
  const std::u16string shipped = Utf8ToWide(folder.Path() + "Files/Azan/03.mp3");
  EXPECT_EQ(properties.RzDBButtonEdit1->Text(), shipped);
  properties.AdvGlowButton2->Click();
  EXPECT_EQ(folder.Property(u"AzanFile"), shipped);

  Open(run);
  run.Dialogs.FileAnswers.push_back(u"/home/user/call.wav");
  properties.RzDBButtonEdit1->ButtonClick();
  ASSERT_FALSE(run.Dialogs.Calls.empty());
  EXPECT_EQ(run.Dialogs.Calls.back().Kind, "open");
  EXPECT_EQ(run.Dialogs.Calls.back().Text, MusicFilesFilter);
  // A cancelled chooser leaves the file as it was.
  properties.RzDBButtonEdit1->ButtonClick();
  properties.AdvGlowButton2->Click();
  EXPECT_EQ(folder.Property(u"AzanFile"), u"/home/user/call.wav");
}

// Reopened, the list of recorded calls shows the one the sound file is,
// and none for a file chosen with the folder button or none at all.
TEST(DaybookProperties, TheVoiceListShowsTheSavedRecordedCallAndNoneForAnotherFile) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  folder.SetProperty(u"AzanFile", Utf8ToWide(folder.Path() + "Files/Azan/05.mp3"));
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfProperties& properties = Open(run);
  EXPECT_EQ(properties.RzComboBox1->Value(), u"05.mp3");
  Choose(*properties.RzComboBox1, u"03.mp3");
  properties.AdvGlowButton2->Click();
  Open(run);
  EXPECT_EQ(properties.RzComboBox1->Value(), u"03.mp3");
  // A choice cancelled is not shown the next time.
  Choose(*properties.RzComboBox1, u"06.mp3");
  properties.AdvGlowButton1->Click();
  Open(run);
  EXPECT_EQ(properties.RzComboBox1->Value(), u"03.mp3");
  // Another file, chosen with the folder button, is none of the seven.
  run.Dialogs.FileAnswers.push_back(u"/home/user/call.wav");
  properties.RzDBButtonEdit1->ButtonClick();
  EXPECT_EQ(properties.RzComboBox1->ItemIndex(), -1);
  properties.AdvGlowButton2->Click();
  Open(run);
  EXPECT_EQ(properties.RzComboBox1->ItemIndex(), -1);
  EXPECT_EQ(properties.RzDBButtonEdit1->Text(), u"/home/user/call.wav");
  // A recorded call chosen with the folder button is the one of the list.
  run.Dialogs.FileAnswers.push_back(Utf8ToWide(folder.Path() + "Files/Azan/02.mp3"));
  properties.RzDBButtonEdit1->ButtonClick();
  EXPECT_EQ(properties.RzComboBox1->Value(), u"02.mp3");
  properties.AdvGlowButton1->Click();
}

TEST(DaybookSettings, TheMinutesEditLiesInTheGapOfItsCaptionAndCoversNoWord) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfProperties& settings = run.Window<TfProperties>();
  settings.Show();
  const TCheckBox& box = *settings.AzanToDoChBox;
  const QString caption = box.text();
  // The caption: the words before the minutes, the blanks the edit stands
  // on, and the words after them.
  const qsizetype gapStart = caption.indexOf(QStringLiteral("  "));
  ASSERT_GT(gapStart, 0);
  qsizetype gapEnd = gapStart;
  while (gapEnd < caption.size() && caption[gapEnd] == u' ') ++gapEnd;
  QStyleOptionButton option;
  option.initFrom(&box);
  option.text = caption;
  const QRect contents = box.style()->subElementRect(QStyle::SE_CheckBoxContents, &option, &box);
  const QFontMetrics metrics(box.font());
  // Right to left: the caption starts at the contents' right edge.
  const int32_t textRight = contents.right();
  const int32_t gapRight = textRight - metrics.horizontalAdvance(caption.left(gapStart));
  const int32_t gapLeft = textRight - metrics.horizontalAdvance(caption.left(gapEnd));
  const QRect edit = settings.RzDBEdit2->geometry().translated(-box.pos());
  EXPECT_GE(edit.left(), gapLeft) << "the edit covers the words after the minutes";
  EXPECT_LE(edit.right(), gapRight) << "the edit covers the words before the minutes";
  EXPECT_GE(edit.left(), contents.left());
  settings.Hide();
}

namespace properties_test {

// 2026-06-21 10:00, midsummer: 1405/03/31. At latitude 80 the sun neither
// sets nor sinks 18 degrees below the horizon that day.
TClockReading Midsummer() {
  TClockReading reading = SampleMorning();
  reading.Month = 6;
  reading.Day = 21;
  return reading;
}

// The texts of the boxes shown so far; an error reaches the user as a box
// with its text through the program's dialogs.
std::vector<std::u16string> Errors(const TDaybookRun& run) { return run.Messages(); }

// The prayer panel: sunrise, morning, noon, sunset, evening, midnight.
std::vector<std::u16string> Panel(TfMain& main) {
  std::vector<std::u16string> texts;
  for (TLabel* label : {main.SunRiseLabel, main.MPrayLabel, main.NPrayLabel, main.SunSetLabel, main.EPrayLabel,
                        main.MidNightLabel})
    texts.push_back(label->Caption());
  return texts;
}

}  // namespace properties_test

// A value no prayer time can be computed with, or minutes that are no
// notice, is refused with its message before the row is written.
TEST(DaybookProperties, APositionOffTheGlobeOrMinutesThatAreNoNoticeAreRefusedBeforeAnythingIsStored) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  struct TCase {
    const char* Latitude;
    const char* Longitude;
    const char* Minutes;
    const char16_t* Message;
  };
  const TCase cases[] = {
      {"abc", "51", "10", LatitudeRangeMessage},   {"90.5", "51", "10", LatitudeRangeMessage},
      {"-91", "51", "10", LatitudeRangeMessage},   {"35", "180.01", "10", LongitudeRangeMessage},
      {"35", "5x", "10", LongitudeRangeMessage},   {"35", "-200", "10", LongitudeRangeMessage},
      {"35", "51", "60", NoticeMinutesMessage},    {"35", "51", "abc", NoticeMinutesMessage},
      {"35", "51", "-5", NoticeMinutesMessage},    {"35", "51", "", NoticeMinutesMessage},
  };
  TProgramFolder folder;
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  const std::vector<std::u16string> stored = folder.FirstRow(u"SELECT Azan1, Lat, Long, AzanToDoTime From tbProperty");
  for (const TCase& refused : cases) {
    SCOPED_TRACE(std::string(refused.Latitude) + " " + refused.Longitude + " " + refused.Minutes);
    run.Dialogs.Calls.clear();
    TfProperties& properties = Open(run);
    properties.Azan1ChBox->SetChecked(true);
    properties.AzanToDoChBox->SetChecked(true);
    Type(*properties.RzDBEdit1, QString::fromUtf8(refused.Latitude));
    Type(*properties.RzDBEdit4, QString::fromUtf8(refused.Longitude));
    Type(*properties.RzDBEdit2, QString::fromUtf8(refused.Minutes));
    properties.AdvGlowButton2->Click();
    EXPECT_EQ(run.Messages(), (std::vector<std::u16string>{refused.Message}));
    EXPECT_EQ(run.DM().tbProperty.State(), dsEdit);
    EXPECT_EQ(folder.FirstRow(u"SELECT Azan1, Lat, Long, AzanToDoTime From tbProperty"), stored);
    properties.AdvGlowButton1->Click();
  }
  // The limits themselves are places on the globe.
  TfProperties& properties = Open(run);
  properties.AzanToDoChBox->SetChecked(true);
  Type(*properties.RzDBEdit1, QStringLiteral("-90"));
  Type(*properties.RzDBEdit4, QStringLiteral("180"));
  Type(*properties.RzDBEdit2, QStringLiteral("59"));
  run.Dialogs.Calls.clear();
  properties.AdvGlowButton2->Click();
  // (At the south pole in December the sun never sets: that is told, but
  // nothing is refused.)
  const std::vector<std::u16string> told = run.Messages();
  for (const char16_t* refused : {LatitudeRangeMessage, LongitudeRangeMessage, NoticeMinutesMessage})
    EXPECT_EQ(std::count(told.begin(), told.end(), refused), 0);
  EXPECT_EQ(folder.FirstRow(u"SELECT Lat, Long, AzanToDoTime From tbProperty"),
            (std::vector<std::u16string>{u"-90", u"180", u"59"}));
}

// Far north in summer the sun never sinks far enough for some times: the
// save keeps the place, the error is shown once, the times that cannot be
// computed stay blank, and a later start with that place comes up, shows
// the error and goes on, also on a day step.
TEST(DaybookProperties, AFarNorthPlaceInSummerLeavesTheTimesItCannotGiveBlankAndEveryStartGoesOn) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  {
    TDaybookRun run(folder, Midsummer());
    ASSERT_TRUE(run.Started);
    TfProperties& properties = Open(run);
    Type(*properties.RzDBEdit1, QStringLiteral("80"));
    properties.AdvGlowButton2->Click();
    EXPECT_EQ(Errors(run), (std::vector<std::u16string>{u"Invalid floating point operation"}));
    EXPECT_FALSE(properties.isVisible());
    EXPECT_EQ(folder.Property(u"Lat"), u"80");
    EXPECT_EQ(run.DM().Latitude, 80);
    // Neither the morning call nor a sunrise or sunset comes that day; noon does.
    const std::vector<std::u16string> panel = Panel(run.Main());
    EXPECT_EQ(panel[0], u"");
    EXPECT_EQ(panel[1], u"");
    EXPECT_EQ(panel[2].size(), 8u);
    EXPECT_EQ(panel[3], u"");
    EXPECT_EQ(panel[5], u"");
    EXPECT_EQ(run.DM().SunRiseTime, u"");
    EXPECT_EQ(run.DM().AzanTime, u"");
  }
  TDaybookRun again(folder, Midsummer());
  ASSERT_TRUE(again.Started);
  again.Main().FormActivate();
  EXPECT_FALSE(Errors(again).empty());
  EXPECT_EQ(Errors(again).front(), u"Invalid floating point operation");
  EXPECT_EQ(Panel(again.Main())[1], u"");
  EXPECT_EQ(Panel(again.Main())[2].size(), 8u);
  const size_t shown = Errors(again).size();
  const uint16_t day = again.Main().ShownDate.CalDay;
  again.Main().ImgNextDayClick();
  EXPECT_EQ(Errors(again).size(), shown + 1);
  EXPECT_EQ(Panel(again.Main())[1], u"");
  EXPECT_NE(again.Main().ShownDate.CalDay, day);
}
