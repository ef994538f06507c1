/*
 * Checks the engine's wait and password dialogs: their designed captions, sizes and timer
 * settings, how keys and buttons map to abort, submit and cancel, and how the wait window disables
 * the application's other windows and later enables them again. Modal Ask calls are driven from
 * inside their own event loop by WhenShown, which queues the test's actions to run after the
 * window has appeared.
 */
#include "platform/ui/EngineForms.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include "tests/platform/ui/UITestSupport.h"

namespace {

// Runs action once the modal window is up.
void WhenShown(TForm& form, std::function<void()> action) {
  // A zero-delay single shot posts the action to the event loop, so it runs from within the loop
  // that Ask starts, after the show has finished. Tying the timer to the shown form means the
  // action is dropped if that form is destroyed first. Each call replaces the form's previous
  // OnShow handler.
  form.OnShow = [action](TForm& shown) { QTimer::singleShot(0, &shown, action); };
}

}  // namespace

TEST(WaitWindow, HasItsDesignAndEscapePressesAbort) {
  TestApplication();
  TWaitWindow window;
  EXPECT_EQ(window.Caption(), u"Please Wait...");
  EXPECT_EQ(window.lMessage->Caption(), u"Wait...");
  EXPECT_EQ(window.btnCancel->Caption(), u"Abort");
  EXPECT_EQ(window.btnBgMode->Caption(), u"Background Mode");
  EXPECT_EQ(window.size(), QSize(312, 118));
  EXPECT_TRUE(window.StayOnTop());
  // The show timer starts disabled with a 500 ms interval.
  EXPECT_FALSE(window.ShowTimer->Enabled());
  EXPECT_EQ(window.ShowTimer->Interval(), 500);
  int32_t aborts = 0;
  window.btnCancel->OnClick = [&] { ++aborts; };
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Escape sent to the window and a direct click both reach the same OnClick handler, hence two
  // aborts.
  QApplication::sendEvent(&window, &escape);
  window.btnCancel->click();
  EXPECT_EQ(aborts, 2);
  window.SetProgress(42);
  EXPECT_EQ(window.Progress(), 42);
}

TEST(WaitWindow, OtherWindowsAreDisabledWhileShownAndComeBackAfter) {
  TestApplication();
  TForm main;
  TForm alreadyDisabled;
  main.Show();
  alreadyDisabled.Show();
  alreadyDisabled.setEnabled(false);
  TWaitWindow window;
  window.Show();
  // The wait window itself stays enabled, and it records the windows it disabled so that it can
  // enable them again later.
  window.DisableOtherWindows();
  EXPECT_FALSE(main.isEnabled());
  EXPECT_TRUE(window.isEnabled());
  {
    // A window that appears between an enable and a disable and is destroyed when the block ends
    // must not leave a stale entry behind; after the last EnableOtherWindows the count is back to
    // zero.
    TForm closedMeanwhile;
    closedMeanwhile.Show();
    window.EnableOtherWindows();
    window.DisableOtherWindows();
  }
  window.EnableOtherWindows();
  EXPECT_TRUE(main.isEnabled());
  // A window disabled by someone else stays so.
  EXPECT_FALSE(alreadyDisabled.isEnabled());
  EXPECT_EQ(window.DisabledWindowCount(), 0);
}

TEST(PasswordWindow, OkGivesTheTypedTextAndCancelGivesNothing) {
  TestApplication();
  TPasswordWindow window;
  EXPECT_EQ(window.Caption(), u"Database authentication");
  EXPECT_EQ(window.Label1->Caption(), u"Password:");
  EXPECT_EQ(window.Pass->echoMode(), QLineEdit::Password);
  EXPECT_EQ(window.height(), 118);
  EXPECT_GE(window.width(), 216);
  WhenShown(window, [&window] {
    window.Pass->SetText(u"s3cr3");
    window.cbOk->click();
  });
  // Ask returns the typed text, shows the name in lbName and clears Pass afterwards, so the next
  // Ask starts empty.
  EXPECT_EQ(window.Ask(u"Calendar"), std::optional<std::u16string>(u"s3cr3"));
  EXPECT_EQ(window.lbName->Caption(), u"Calendar");
  EXPECT_EQ(window.Pass->Text(), u"");

  WhenShown(window, [&window] {
    EXPECT_EQ(window.Pass->Text(), u"");
    window.cbOk->click();
  });
  // OK on an empty edit gives an empty string, not nullopt; only cancel gives nullopt.
  EXPECT_EQ(window.Ask(u""), std::optional<std::u16string>(u""));

  WhenShown(window, [&window] {
    window.Pass->SetText(u"typed");
    window.cbCancel->click();
  });
  EXPECT_EQ(window.Ask(u"x"), std::nullopt);
  EXPECT_EQ(window.Pass->Text(), u"");
}

// Typed into the edit, Enter gives the password and Escape cancels; the
// caption has room in the title bar beside the window manager's buttons,
// and every control stays inside the window.
TEST(PasswordWindow, EnterInTheEditSubmitsEscapeCancelsAndTheCaptionHasRoom) {
  TestApplication();
  TPasswordWindow window;
  // The caption is measured in the application font; TitleBarRoom is the extra width kept for the
  // title bar's own buttons.
  const int32_t caption = QFontMetrics(QApplication::font()).horizontalAdvance(window.windowTitle());
  EXPECT_GE(window.width(), caption + TPasswordWindow::TitleBarRoom);
  for (QWidget* control : {static_cast<QWidget*>(window.lbName), static_cast<QWidget*>(window.Pass),
                           static_cast<QWidget*>(window.cbOk), static_cast<QWidget*>(window.cbCancel)})
    EXPECT_TRUE(window.rect().contains(control->geometry())) << control->metaObject()->className();
  // Both the main Return key and the keypad Enter key must submit.
  for (const Qt::Key enter : {Qt::Key_Return, Qt::Key_Enter}) {
    WhenShown(window, [&window, enter] {
      QTest::keyClicks(window.Pass, QStringLiteral("s3cr3"));
      QTest::keyClick(window.Pass, enter);
    });
    EXPECT_EQ(window.Ask(u"Calendar"), std::optional<std::u16string>(u"s3cr3"));
  }
  WhenShown(window, [&window] {
    QTest::keyClicks(window.Pass, QStringLiteral("typed"));
    QTest::keyClick(window.Pass, Qt::Key_Escape);
  });
  EXPECT_EQ(window.Ask(u"Calendar"), std::nullopt);
}
