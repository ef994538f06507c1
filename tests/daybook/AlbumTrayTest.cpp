/*
 * Tests the album window's slide show, the consumption advice in the view window, and the tray
 * icon with its menu, each on a fresh program folder and run. The album tests drive TfMedia
 * through its combo and slide-show events. The tray tests trigger the popup menu's actions and
 * check which section button runs and whether the window is restored. They also check where the
 * calendar picker lands, that exit ends the event loop, and how Versebook is started. Two tests
 * use a real desktop shell; one has the started program list its own descriptors through a FIFO,
 * to check that none of Daybook's files reach it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "daybook/uMedia.h"
#include "platform/os/Text.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/TrayIcon.h"
#include "tests/daybook/DaybookTestSupport.h"
#include "tests/daybook/RichItemsSupport.h"

using namespace daybook_test_support;

namespace album_tray_test {

// The texts of the advice's month headings, in the view's order.
std::vector<std::string> AdviceHeadings(const std::vector<std::string>& items) {
  // Each item starts with a paragraph and style prefix; taking the text from where the mark begins
  // drops that prefix and keeps the month name after the mark.
  const std::string mark = "پیامهای اصلاح الگوی مصرف  ";
  std::vector<std::string> headings;
  for (const std::string& item : items) {
    const size_t at = item.find(mark);
    if (at != std::string::npos) headings.push_back(item.substr(at));
  }
  return headings;
}

// The targets of the descriptors a stand-in program listed into the FIFO
// at path, one a line; empty when it did not write within the time-out.
std::vector<std::string> ReadListing(const std::string& path) {
  // Opening nonblocking returns at once even before any writer exists; a blocking open of a FIFO's
  // read end would wait for the program.
  const int fifo = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fifo < 0) return {};
  std::string text;
  // A FIFO opened without a writer reports nothing until one comes; the
  // time-out only bounds a program that never starts.
  constexpr int WaitMilliseconds = 20000;
  pollfd waiting{fifo, POLLIN, 0};
  for (;;) {
    // Zero means the time-out and a negative value a poll failure; either one ends the read with
    // whatever has arrived so far.
    if (::poll(&waiting, 1, WaitMilliseconds) <= 0) break;
    char buffer[4096];
    const ssize_t got = ::read(fifo, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, size_t(got));
    } else if (got == 0 || errno != EAGAIN) {
      break;
    }
  }
  ::close(fifo);
  std::vector<std::string> lines;
  // Only newline-terminated pieces become lines; for example, "a\nb" gives just "a".
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// The targets of this process's open descriptors.
std::vector<std::string> OwnDescriptors() {
  std::vector<std::string> targets;
  // Each entry of /proc/self/fd is a link to what the descriptor refers to; an entry whose link
  // cannot be read is skipped.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry.path(), error);
    if (!error) targets.push_back(target.string());
  }
  return targets;
}

bool Contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace album_tray_test

using namespace album_tray_test;

TEST(DaybookAlbum, TheThirdAlbumShowsFolderTwoWhateverItsNumberAndStepsEveryFiveSeconds) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  // Album 9 is listed third; its pictures must still come from folder 2.
  folder.AddRow("tbAlbum", {{u"AlbumID", u"9"}, {u"ATitle", u"سوم"}});
  // Widths 20 to 25 name the files; folder 9 (the third album's number)
  // must never show, nor the note in folder 2.
  const rich_items::TPictureFiles pictures(folder, {"Files/Image/0/1.png", "Files/Image/1/1.png", "Files/Image/2/a.png",
                                                    "Files/Image/2/b.png", "Files/Image/9/1.png"});
  folder.WriteFile("Files/Image/2/notes.txt", "no picture");
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMedia& media = run.Window<TfMedia>();
  TSlideShow& show = *media.AdvSmoothSlideShow1;
  EXPECT_EQ(media.Caption(), u"مدیا");
  EXPECT_EQ(media.RzComboBox1->Values(), (std::vector<std::u16string>{u"1", u"2", u"9"}));
  EXPECT_EQ(media.RzComboBox1->Text(), u"نمونه: طبیعت");
  // The show already holds the first album's picture before the window is ever opened.
  EXPECT_EQ(show.Picture().width(), rich_items::FirstPictureWidth);
  EXPECT_FALSE(media.FS);
  EXPECT_FALSE(media.isVisible());
  EXPECT_FALSE(show.Running());

  run.Main().AlbumImage->Click();
  EXPECT_TRUE(media.isVisible());
  EXPECT_TRUE(show.Running());
  EXPECT_EQ(show.Interval(), AlbumPictureMilliseconds);

  // Changing the index raises the combo's change, which reloads the show from folder 2: two
  // pictures, with the text file ignored.
  media.RzComboBox1->SetItemIndex(2);
  ASSERT_EQ(show.PictureCount(), 2);
  std::vector<int32_t> widths;
  for (int32_t step = 0; step < 3; ++step) {
    widths.push_back(show.Picture().width());
    show.Step();
  }
  // Each file's width is FirstPictureWidth plus its place in the list, so a.png is +2 and b.png is
  // +3; three steps over two pictures read a, b, then a again as the show wraps.
  const int32_t a = rich_items::FirstPictureWidth + 2, b = a + 1;
  EXPECT_EQ(widths, (std::vector<int32_t>{a, b, a}));

  // An album whose folder holds no picture shows nothing; going back refills.
  folder.WriteFile("Files/Image/1/1.png", "");
  // Folder 1's only file is now empty, so it yields no picture and the show is blank.
  media.RzComboBox1->SetItemIndex(1);
  EXPECT_EQ(show.PictureCount(), 0);
  EXPECT_TRUE(show.Picture().isNull());
  // Going back to the first album brings its single picture back.
  media.RzComboBox1->SetItemIndex(0);
  EXPECT_EQ(show.PictureCount(), 1);

  // Closing the window also stops the show.
  media.Close();
  EXPECT_FALSE(show.Running());
}

TEST(DaybookAlbum, ADoubleClickFillsTheScreenAndASecondBringsItBack) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMedia& media = run.Window<TfMedia>();
  run.Main().AlbumImageClick();
  // Each double click toggles the state: full screen hides the combo and the next double click
  // shows it again.
  for (const bool full : {true, false, true, false}) {
    media.AdvSmoothSlideShow1->DblClick();
    EXPECT_EQ(media.FS, full);
    EXPECT_EQ(media.isFullScreen(), full);
    EXPECT_EQ(media.RzComboBox1->isHidden(), full);
  }
  media.Close();
}

TEST(DaybookAlbum, BackFromTheFullScreenTheWindowTakesItsOwnSizeAgain) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  const rich_items::TPictureFiles pictures(folder, {"Files/Image/0/1.png"});
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMedia& media = run.Window<TfMedia>();
  run.Main().AlbumImageClick();
  const QSize opened = media.size();
  const QRect screen = media.screen()->availableGeometry();
  media.AdvSmoothSlideShow1->DblClick();
  ASSERT_TRUE(media.isFullScreen());
  // The window manager gives a full-screen window the whole screen.
  media.setGeometry(media.screen()->geometry());
  // Lets the resize take effect before the window leaves full screen.
  QApplication::processEvents();
  media.AdvSmoothSlideShow1->DblClick();
  QApplication::processEvents();
  // Leaving full screen restores the size from before it, not the screen's size.
  EXPECT_EQ(media.size(), opened);
  EXPECT_LE(media.frameGeometry().height(), screen.height());
  // The picture, stretched to the screen a moment ago, asks for no more room.
  EXPECT_LE(media.minimumSizeHint().height(), opened.height());
  media.Close();
  // Reopened, the window keeps that same size.
  run.Main().AlbumImageClick();
  EXPECT_EQ(media.size(), opened);
  media.Close();
}

TEST(DaybookAdvice, TheAdviceListsTwelveMonthHeadingsAlsoForMonthsWithoutMessages) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  // A second message of the first month, of another calendar type: every
  // row of the month counts.
  folder.AddRow("tbPrEvent", {{u"CType", u"g"}, {u"Day", u"5"}, {u"Month", u"1"}, {u"EDesc", u"دوم\nسطر دوم"}});
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  run.Dialogs.Calls.clear();
  const std::u16string caption = run.View().Caption();
  // The advice shows modally in the shared view window: exactly one modal dialog call, and the
  // view keeps its caption.
  run.Main().BtnMasraf->Click();
  ASSERT_EQ(run.Dialogs.Calls.size(), 1u);
  EXPECT_EQ(run.Dialogs.Calls[0].Kind, "modal");
  EXPECT_EQ(run.View().Caption(), caption);

  const std::vector<std::string> items = rich_items::Items(*run.View().ViewRichView, {});
  std::vector<std::string> expected;
  // Every month from 1 to 12 gets a heading, even one with no rows.
  for (uint16_t month = 1; month <= 12; ++month)
    expected.push_back("پیامهای اصلاح الگوی مصرف  " + WideToUtf8(GetMonthName(month, u"s")) + " ماه");
  EXPECT_EQ(AdviceHeadings(items), expected);

  // The first month: the heading between breaks, then each message after
  // its dash, continuing the dash's paragraph, and an empty line.
  const std::vector<std::string> firstMonth(items.begin(), items.begin() + 11);
  // The two-line message's first line continues the dash's paragraph ("+"), while its second line
  // opens a paragraph of its own in the same style.
  EXPECT_EQ(firstMonth, (std::vector<std::string>{
                            "P0 break", "P1 s1 t0 " + expected[0], "P0 break",
                            "P0 s9 t0 - ", "+ s6 t0 نمونه: چراغ‌های اضافه را خاموش کنید.", "P0 s6 t0 ",
                            "P0 s9 t0 - ", "+ s6 t0 دوم", "P0 s6 t0 سطر دوم", "P0 s6 t0 ", "P0 break"}));
}

TEST(DaybookTray, SectionItemsRunTheirButtonsAndAllButTimetableAndVersebookRestoreTheWindow) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  std::vector<std::string> clicked;
  const std::pair<TPictureButton*, const char*> buttons[] = {
      {main.BtnEvent, "event"},      {main.BtnTreasures, "treasures"}, {main.btnAmal, "amal"},
      {main.BtnPhone, "phone"},      {main.BtnToDO, "todo"},           {main.BtnSchedule, "schedule"}};
  // The section buttons' handlers are replaced so each trigger records only a name.
  for (const auto& [button, name] : buttons) button->OnClick = [&clicked, name = name] { clicked.push_back(name); };

  struct TCase {
    QAction* Item;
    const char16_t* Caption;
    const char* Button;
    bool Restores;
  };
  // Restores tells whether the item must bring the minimized window back; the last item has no
  // button to record.
  const TCase cases[] = {{main.N8, u"تقویم", "event", true},
                         {main.N2, u"گنجینه", "treasures", true},
                         {main.N4, u"اعمال و ادعیه", "amal", true},
                         {main.N5, u"دفتر تلفن", "phone", true},
                         {main.N6, u"یادآوری", "todo", true},
                         {main.N7, u"برنامه هفتگی", "schedule", false},
                         {main.N9, u"قرآن کریم", nullptr, false}};
  // The menu in its order, the separator before the exit.
  const QList<QAction*> menu = main.PopupMenu1->actions();
  // Seven section items, a separator and the exit item make nine actions.
  ASSERT_EQ(menu.size(), 9);
  for (size_t index = 0; index < std::size(cases); ++index) {
    EXPECT_EQ(menu[qsizetype(index)], cases[index].Item);
    EXPECT_EQ(menu[qsizetype(index)]->text().toStdU16String(), cases[index].Caption);
  }
  EXPECT_TRUE(menu[7]->isSeparator());
  EXPECT_EQ(menu[8], main.N1);
  EXPECT_EQ(main.N1->text().toStdU16String(), u"خروج");
  EXPECT_FALSE(main.N8->icon().isNull());
  EXPECT_FALSE(main.N1->icon().isNull());

  main.Show();
  for (const TCase& item : cases) {
    SCOPED_TRACE(WideToUtf8(item.Caption));
    clicked.clear();
    // Each case starts from a minimized window, so that a restore can be seen.
    main.MinimizeImageClick();
    ASSERT_TRUE(main.isMinimized());
    item.Item->trigger();
    EXPECT_EQ(clicked, item.Button ? std::vector<std::string>{item.Button} : std::vector<std::string>{});
    EXPECT_EQ(main.isMinimized(), !item.Restores);
    EXPECT_EQ(run.Application->Minimized(), !item.Restores);
    // Undoes any restore so that the next case starts from the same state.
    run.Application->Restore();
    main.showNormal();
  }
  // Versebook's item started Versebook, once.
  EXPECT_EQ(run.Shell.Started.size(), 1u);
  main.Hide();
}

TEST(DaybookTray, VersebookStartsByItsPathBesideDaybookWithNoArguments) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  run.Main().N9->trigger();
  // The menu item and the button each start Versebook once.
  run.Main().BtnQuranApp->Click();
  ASSERT_EQ(run.Shell.Started.size(), 2u);
  for (const TFakeShell::TStart& start : run.Shell.Started) {
    EXPECT_EQ(start.Program, folder.Path() + "Quran/versebook");
    EXPECT_TRUE(start.Arguments.empty());
  }
  // A program that does not start is not reported.
  run.Shell.Succeed = false;
  // With a failing start, the test checks that no dialog call appears.
  run.Main().BtnQuranAppClick();
  EXPECT_TRUE(run.Dialogs.Calls.empty());
}

TEST(DaybookTray, TheIconCarriesRowOnesHintAndItsClickPutsThePickerBesideTheTaskBar) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  // Row one's font name becomes the tray icon's hint.
  folder.Execute(u"UPDATE tbMainDesign SET FontName = 'روزنگار تراشه' WHERE ID = 1");
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  EXPECT_EQ(main.RzTrayIcon1->Hint(), u"روزنگار تراشه");
  EXPECT_TRUE(main.RzTrayIcon1->Visible());
  EXPECT_EQ(main.RzTrayIcon1->PopupMenu(), main.PopupMenu1);

  TfCalendar& picker = run.Calendar();
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  // Places the frame in the middle of the work area; for example, a 1000-wide area with a 300-wide
  // frame puts the left edge at left + 350.
  const auto centred = [&] {
    const QRect frame = picker.frameGeometry();
    return QPoint(work.left() + (work.width() - frame.width()) / 2, work.top() + (work.height() - frame.height()) / 2);
  };
  // Two rounds check that the corner placement does not stick: each close sets the position back
  // to poScreenCenter.
  for (int32_t round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    main.RzTrayIcon1->Click();
    EXPECT_TRUE(picker.isVisible());
    EXPECT_FALSE(picker.Modal());
    EXPECT_FALSE(picker.RzBorder1->isHidden());
    EXPECT_EQ(picker.frameGeometry().bottomRight(), work.bottomRight());
    picker.Close();
    EXPECT_FALSE(picker.isVisible());
    EXPECT_TRUE(picker.RzBorder1->isHidden());
    EXPECT_EQ(picker.Position(), poScreenCenter);
    // Opened again otherwise, the picker stands in the centre.
    picker.Show();
    EXPECT_EQ(picker.frameGeometry().topLeft(), centred());
    EXPECT_TRUE(picker.RzBorder1->isHidden());
    picker.Close();
  }
}

TEST(DaybookTray, ExitAndTheCloseImageEndTheProgram) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  for (const bool fromMenu : {true, false}) {
    SCOPED_TRACE(fromMenu);
    TProgramFolder folder;
    TDaybookRun run(folder);
    ASSERT_TRUE(run.Started);
    TfMain& main = run.Main();
    bool ended = false;
    // Runs the command inside the event loop that Run starts below, so ending the program has a
    // loop to leave.
    QTimer::singleShot(0, &main, [&] {
      if (fromMenu)
        main.N1->trigger();
      else
        main.CloseImage->Click();
      ended = !main.isVisible();
    });
    // Bounds a run the command fails to end: the test then fails.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { run.Application->Terminate(); });
    guard.start(20000);
    run.Application->Run();
    // A guard still active means Run returned before it fired, so the command, not the guard,
    // ended the loop.
    EXPECT_TRUE(guard.isActive());
    EXPECT_TRUE(ended);
    EXPECT_FALSE(main.isVisible());
  }
}

TEST(DaybookTray, VersebookGetsNoneOfDaybooksOpenFiles) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  const std::string fifo = folder.File("listing");
  // A FIFO, so that the reader waits for the program's output instead of racing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directories(folder.File("Quran"));
  // The stand-in lists the targets of its own descriptors into the FIFO.
  const std::string program = folder.File("Quran/versebook");
  // $$ is the shell's own process; the redirect keeps the FIFO open as its output during the loop,
  // so the FIFO itself appears in the listing.
  folder.WriteFile("Quran/versebook", "#!/bin/sh\nfor fd in /proc/$$/fd/*; do readlink \"$fd\"; done > '" + fifo +
                                          "'\n");
  // Owner permissions include execute, so the shell can start the script.
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  // A real desktop shell, so the program is actually started as a process.
  TDesktopShell shell;
  TDaybookRun run(folder, SampleMorning(), nullptr, &shell);
  ASSERT_TRUE(run.Started);
  // /proc reports resolved paths, so both sides are compared in canonical form.
  const std::string database = std::filesystem::canonical(folder.File("Database/DaybookDB.ZIX")).string();
  // The check means something only while Daybook holds the database open.
  ASSERT_TRUE(Contains(OwnDescriptors(), database));

  run.Main().BtnQuranAppClick();
  const std::vector<std::string> listing = ReadListing(fifo);
  ASSERT_TRUE(Contains(listing, std::filesystem::canonical(fifo).string())) << "the stand-in did not run";
  EXPECT_FALSE(Contains(listing, database));
  for (const std::string& target : listing) EXPECT_EQ(target.find("DaybookDB"), std::string::npos) << target;
  // The run also reported no messages.
  EXPECT_TRUE(run.Messages().empty());
}

TEST(DaybookTray, AMissingVersebookShowsNothing) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  // No program exists at Quran/versebook here, so the real start fails.
  TDesktopShell shell;
  TDaybookRun run(folder, SampleMorning(), nullptr, &shell);
  ASSERT_TRUE(run.Started);
  run.Dialogs.Calls.clear();
  run.Main().BtnQuranAppClick();
  // The failed start reaches the user through no dialog.
  EXPECT_TRUE(run.Dialogs.Calls.empty());
}
