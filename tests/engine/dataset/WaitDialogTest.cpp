/*
 * Tests the wait dialog and its progress wrapper using a fake view that records each request in a
 * shared log and acts like a real window: showing it calls FormShow on the bound dialog, and
 * hiding a visible one calls FormHide. The fixture installs a fake factory and a message-pump
 * counter through scope objects, so every TWaitProgress built in a test gets a fake view from that
 * factory. Tick stands in for the display timer and reaches the dialog only while the timer is
 * enabled.
 */
#include "engine/dataset/ZIXDlgWait.h"

#include <gtest/gtest.h>

#include "platform/db/Application.h"

namespace {

// A window that writes down what it is asked to do and behaves as a real
// one: showing it runs FormShow, hiding a visible one FormHide.
class TFakeWaitView : public TWaitDialogView {
 public:
  // Not owned: it points at the factory's vector or at a test's local one, which must outlive the
  // view.
  std::vector<std::string>* Log;
  // Set by Bind; ShowWindow, HideWindow and Tick dereference it, so the dialog must bind before
  // any of them runs.
  TfrmWait* Dialog = nullptr;
  bool TimerEnabled = false;
  bool Visible = false;
  bool Minimized = false;
  bool Closed = false;
  std::u16string Text;
  // Starts at -1 so a test can tell whether the dialog ever set a position.
  int32_t Position = -1;
  // The handler the dialog installs or reads back; tests call it to act as the user restoring the
  // program.
  std::function<void()> Restore;

  explicit TFakeWaitView(std::vector<std::string>* log) : Log(log) {}

  void Bind(TfrmWait& dialog) override { Dialog = &dialog; }
  void SetMessageText(const std::u16string& text) override { Text = text; }
  void SetProgressPosition(int32_t position) override { Position = position; }
  void FocusAbortButton() override { Log->push_back("focus abort"); }
  void SetTimerEnabled(bool enabled) override { TimerEnabled = enabled; }
  void ShowWindow() override {
    Log->push_back("show");
    Visible = true;
    Dialog->FormShow();
  }
  void HideWindow() override {
    // Hiding a hidden window logs nothing and skips FormHide, so FormHide runs at most once per
    // show.
    if (!Visible) return;
    Log->push_back("hide");
    Visible = false;
    Dialog->FormHide();
  }
  void DisableOtherWindows() override { Log->push_back("disable others"); }
  void EnableOtherWindows() override { Log->push_back("enable others"); }
  void MinimizeApplication() override {
    Log->push_back("minimize");
    Minimized = true;
  }
  void RestoreApplication() override {
    Log->push_back("restore");
    Minimized = false;
  }
  // Returning the stored handler lets the dialog save the program's own handler and put it back
  // later.
  std::function<void()> RestoreHandler() override { return Restore; }
  void SetRestoreHandler(std::function<void()> handler) override { Restore = std::move(handler); }
  void CloseWindow() override {
    Log->push_back("close");
    Closed = true;
  }

  // The timer's 500 ms have passed.
  void Tick() {
    // Once the dialog has disabled the timer, later ticks do nothing.
    if (TimerEnabled) Dialog->ShowFormOnTimer();
  }
};

class TFakeWaitFactory : public TWaitDialogFactory {
 public:
  std::vector<std::string> Log;
  TFakeWaitView* View = nullptr;
  // Each call repoints View at the newest view, while ownership goes to the caller, so View stays
  // valid only while that dialog lives.
  std::unique_ptr<TWaitDialogView> CreateView() override {
    auto view = std::make_unique<TFakeWaitView>(&Log);
    View = view.get();
    return view;
  }
};

// Counts message pumps; exceptions are ignored and every message box answers OK.
class TPumpCounter : public TApplicationServices {
 public:
  int32_t Pumps = 0;
  void HandleException(TComponent*, const std::exception&) override {}
  void ProcessMessages() override { ++Pumps; }
  TModalResult MessageDlg(const std::u16string&, TMsgDlgType, TMsgDlgButtons) override { return mrOk; }
};

class WaitDialogTest : public ::testing::Test {
 protected:
  // Members initialize in declaration order, so each scope is built after the object it installs
  // and destroyed before it.
  WaitDialogTest() : FactoryScope(Factory), ApplicationScope(Application) {}
  TFakeWaitFactory Factory;
  TWaitDialogScope FactoryScope;
  TPumpCounter Application;
  TApplicationScope ApplicationScope;
};

}  // namespace

TEST_F(WaitDialogTest, ShowOnlyPreparesTheWindowAndTheTimerShowsIt) {
  // Building the progress object creates the view through the installed factory and prepares it
  // without showing it.
  TWaitProgress progress(WaitCopyTable);
  TFakeWaitView& view = *Factory.View;
  EXPECT_EQ(view.Text, u"Copy Table...");
  EXPECT_EQ(view.Position, 0);
  EXPECT_TRUE(view.TimerEnabled);
  EXPECT_FALSE(view.Visible);
  EXPECT_TRUE(progress.Progress(30));
  view.Tick();
  EXPECT_TRUE(view.Visible);
  EXPECT_FALSE(view.TimerEnabled);
  EXPECT_TRUE(progress.Dialog()->IsShown());
  // The abort button is focused before the window shows, and other windows are disabled only after
  // it is visible.
  EXPECT_EQ(Factory.Log, (std::vector<std::string>{"focus abort", "show", "disable others"}));
  EXPECT_GE(Application.Pumps, 3);
}

TEST_F(WaitDialogTest, AnOperationPastHalfBeforeTheDelayNeverShowsTheWindow) {
  // Reports of 51 and 100 before the first tick turn the timer off, so the tick finds nothing to
  // show.
  for (int32_t percent : {51, 100}) {
    TWaitProgress progress(WaitCompactDatabase);
    EXPECT_TRUE(progress.Progress(percent));
    Factory.View->Tick();
    EXPECT_FALSE(Factory.View->Visible) << percent;
    EXPECT_FALSE(Factory.View->TimerEnabled);
  }
  TWaitProgress halfway(WaitCompactDatabase);
  halfway.Progress(50);
  Factory.View->Tick();
  EXPECT_TRUE(Factory.View->Visible) << "at exactly half it still shows";
}

TEST_F(WaitDialogTest, AbortStopsTheOperationAtItsNextReport) {
  TWaitProgress progress(WaitImportTable);
  EXPECT_TRUE(progress.Progress(10));
  Factory.View->Tick();
  // After cancel, this report and every later one return false.
  progress.Dialog()->btnCancelClick();
  EXPECT_FALSE(progress.Progress(20));
  EXPECT_FALSE(progress.Progress(21));
}

TEST_F(WaitDialogTest, BackgroundModeMinimizesAndRestoringBringsTheWindowBack) {
  bool programRestored = false;
  TWaitProgress progress(WaitExportTable);
  TFakeWaitView& view = *Factory.View;
  view.Restore = [&programRestored] { programRestored = true; };
  progress.Dialog()->Show(WaitExportTable);  // remembers the program's own restore event
  progress.Progress(20);
  view.Tick();
  Factory.Log.clear();
  // Background mode hides the window, re-enables other windows and minimizes, in that order.
  progress.Dialog()->btnBgModeClick();
  EXPECT_FALSE(view.Visible);
  EXPECT_TRUE(view.Minimized);
  EXPECT_EQ(Factory.Log, (std::vector<std::string>{"hide", "enable others", "minimize"}));
  EXPECT_TRUE(progress.Progress(40)) << "the operation goes on in the background";
  view.Restore();  // the user restores the program
  // The first restore runs the dialog's handler, which resets the text and re-arms the timer
  // rather than calling the program's handler.
  EXPECT_FALSE(programRestored);
  EXPECT_EQ(view.Text, u"Export Table...");
  EXPECT_TRUE(view.TimerEnabled);
  view.Tick();
  EXPECT_TRUE(view.Visible);
  view.Restore();
  EXPECT_TRUE(programRestored) << "the program's restore event is back";
}

TEST_F(WaitDialogTest, CloseHidesRestoresAndKeepsTheWindowAway) {
  std::vector<std::string> log;
  auto owned = std::make_unique<TFakeWaitView>(&log);
  TFakeWaitView& view = *owned;
  // Built directly with its own view and no factory; the constructor already sets the default
  // text.
  TfrmWait dialog(std::move(owned));
  EXPECT_EQ(view.Text, u"Wait...");
  bool programRestored = false;
  view.Restore = [&programRestored] { programRestored = true; };
  dialog.Show(WaitRepairDatabase);
  dialog.ShowFormOnTimer();
  dialog.btnBgModeClick();
  // Close after background mode clears the minimized state, closes the window and reinstalls the
  // program's restore handler.
  dialog.Close();
  EXPECT_TRUE(dialog.IsClosed());
  EXPECT_FALSE(view.Visible);
  EXPECT_FALSE(view.Minimized);
  EXPECT_TRUE(view.Closed);
  view.Restore();
  EXPECT_TRUE(programRestored);
  dialog.ShowFormOnTimer();
  EXPECT_FALSE(view.Visible) << "a closed window does not come back";
}

// No fixture means no factory scope, so no dialog exists and every report lets the work continue.
TEST(WaitProgress, WithoutAFactoryNothingIsShownAndTheWorkGoesOn) {
  TWaitProgress progress(WaitBatchMove);
  EXPECT_EQ(progress.Dialog(), nullptr);
  EXPECT_TRUE(progress.Progress(10));
  EXPECT_TRUE(progress.Progress(100));
}
