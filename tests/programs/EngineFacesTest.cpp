// The engine's faces: errors and boxes through the dialog service, the
// wait window driven by the engine's logic, the password window as the
// engine's prompt, each installed for the faces' lifetime only.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <stdexcept>

#include "engine/dataset/ZIXDlgWait.h"
#include "engine/dataset/ZIXPasswordDialog.h"
#include "engine/values/ZIXExcept.h"
#include "programs/EngineFaces.h"

namespace engine_faces_test {

// The QApplication is taken over if one exists, or made, before the TApplication. Both are built
// once for the whole test program and get the same argc and argv.
TApplication& Program() {
  static int argc = 1;
  static char name[] = "test_programs";
  static char* argv[] = {name, nullptr};
  // One application object per program, whichever test makes it first.
  static QApplication* shared = QApplication::instance() != nullptr
                                    ? static_cast<QApplication*>(QApplication::instance())
                                    : new QApplication(argc, argv);
  (void)shared;
  static TApplication application(argc, argv);
  return application;
}

// Keeps the calls of one kind in the order they were made.
std::vector<TFakeDialogs::TCall> CallsOf(const TFakeDialogs& dialogs, const std::string& kind) {
  std::vector<TFakeDialogs::TCall> calls;
  for (const TFakeDialogs::TCall& call : dialogs.Calls)
    if (call.Kind == kind) calls.push_back(call);
  return calls;
}

// Only a visible wait window counts, so a hidden one reads as gone (nullptr).
TWaitWindow* ShownWaitWindow() {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* wait = dynamic_cast<TWaitWindow*>(window); wait != nullptr && wait->isVisible()) return wait;
  return nullptr;
}

}  // namespace engine_faces_test

using namespace engine_faces_test;

// The native code of an EZIXException and the result code of an EZIXEngineError are both answers;
// any other exception gives nullopt.
TEST(EngineFaces, TheEngineCodeIsTheNativeOrTheResultCode) {
  EXPECT_EQ(EngineErrorCode(EZIXException(30445, "wrong")), 30445);
  EXPECT_EQ(EngineErrorCode(EZIXEngineError(DBIERR_RECORD_LOCKED, "locked")), DBIERR_RECORD_LOCKED);
  EXPECT_EQ(EngineErrorCode(std::runtime_error("other")), std::nullopt);
}

TEST(EngineFaces, AnErrorShowsTheEngineMessageAndCodeThroughTheDialogs) {
  TApplication& application = Program();
  TFakeDialogs dialogs;
  {
    TEngineFaces faces(application, dialogs);
    application.HandleException(nullptr, EZIXException(11010, "Database file not found"));
    // An error inside an event handler takes the same way.
    ReportingErrors([] { throw EZIXException(30445, "Wrong password"); })();
    // An Abort reported this way shows no box: three reports give only two error calls.
    ReportingErrors([] { Abort(); })();
  }
  // Error boxes, with the error icon.
  EXPECT_TRUE(CallsOf(dialogs, "info").empty());
  const auto shown = CallsOf(dialogs, "error");
  ASSERT_EQ(shown.size(), 2u);
  for (const auto& [call, message, code] : {std::tuple{shown[0], u"Database file not found", u"11010"},
                                            std::tuple{shown[1], u"Wrong password", u"30445"}}) {
    EXPECT_NE(call.Text.find(message), std::u16string::npos);
    // Each error text holds the fixed code label followed by the engine code.
    EXPECT_NE(call.Text.find(std::u16string(u"کد خطا: ") + code), std::u16string::npos);
    EXPECT_EQ(call.Caption, MessageBoxCaption(mtError));
  }
  // Without the faces the application no longer reaches these dialogs.
  EXPECT_FALSE(application.MessageBoxHook);
  EXPECT_FALSE(application.ErrorCodeOf);
}

TEST(EngineFaces, AQuestionIsAskedAndAnsweredThroughTheDialogs) {
  TApplication& application = Program();
  TFakeDialogs dialogs;
  TEngineFaces faces(application, dialogs);
  // The fake's yes/no answers are used in order: true gives mrYes, then false gives mrNo.
  dialogs.YesNoAnswers = {true, false};
  EXPECT_EQ(Application().MessageDlg(u"Repair?", mtConfirmation, {mbYes, mbNo}), mrYes);
  EXPECT_EQ(Application().MessageDlg(u"Repair?", mtConfirmation, {mbYes, mbNo}), mrNo);
  // Information, warning and error boxes with only OK all answer mrOk.
  EXPECT_EQ(Application().MessageDlg(u"Done", mtInformation, {mbOK}), mrOk);
  EXPECT_EQ(Application().MessageDlg(u"Careful", mtWarning, {mbOK}), mrOk);
  EXPECT_EQ(Application().MessageDlg(u"Failed", mtError, {mbOK}), mrOk);
  ASSERT_EQ(CallsOf(dialogs, "yesno").size(), 2u);
  EXPECT_EQ(CallsOf(dialogs, "yesno")[0].Text, u"Repair?");
  // Each box carries the icon of its kind.
  EXPECT_EQ(CallsOf(dialogs, "yesno")[0].Icon, mtConfirmation);
  ASSERT_EQ(CallsOf(dialogs, "info").size(), 1u);
  ASSERT_EQ(CallsOf(dialogs, "warning").size(), 1u);
  EXPECT_EQ(CallsOf(dialogs, "warning")[0].Text, u"Careful");
  ASSERT_EQ(CallsOf(dialogs, "error").size(), 1u);
  EXPECT_EQ(CallsOf(dialogs, "error")[0].Text, u"Failed");
}

TEST(EngineFaces, TheWaitWindowShowsProgressAndItsAbortStopsTheOperation) {
  TApplication& application = Program();
  TFakeDialogs dialogs;
  TEngineFaces faces(application, dialogs);
  // The faces install a factory, so a wait progress gets a dialog.
  ASSERT_NE(WaitDialogFactory(), nullptr);
  {
    TWaitProgress progress(WaitCopyTable);
    ASSERT_NE(progress.Dialog(), nullptr);
    // Progress answers true while the operation has not been cancelled.
    EXPECT_TRUE(progress.Progress(10));
    // The delay has passed: the window appears with the operation's text.
    progress.Dialog()->ShowFormOnTimer();
    TWaitWindow* window = ShownWaitWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->lMessage->Caption(), WaitCopyTable);
    EXPECT_EQ(window->Progress(), 10);
    EXPECT_TRUE(progress.Dialog()->IsShown());
    // Cancel marks the operation aborted, so the next Progress answers false.
    window->btnCancel->Click();
    EXPECT_FALSE(progress.Progress(20));
  }
  // Leaving the progress's scope hides its window.
  EXPECT_EQ(ShownWaitWindow(), nullptr);
}

TEST(EngineFaces, TheWaitWindowStaysAwayPastHalfTheWork) {
  TApplication& application = Program();
  TFakeDialogs dialogs;
  TEngineFaces faces(application, dialogs);
  TWaitProgress progress(WaitCompactDatabase);
  // With 80 reported before the timer fires, the window is never shown.
  progress.Progress(80);
  progress.Dialog()->ShowFormOnTimer();
  EXPECT_EQ(ShownWaitWindow(), nullptr);
}

TEST(EngineFaces, ThePasswordWindowAnswersTheEnginesPrompt) {
  TApplication& application = Program();
  TFakeDialogs dialogs;
  TEngineFaces faces(application, dialogs);
  // While the faces live, the engine's password prompt is theirs.
  ASSERT_EQ(PasswordPrompt(), &faces.Prompt());
  // The window is answered once its modal loop runs.
  const struct {
    bool Ok;
    std::u16string Typed;
  } cases[] = {{true, u"secret"}, {false, u"ignored"}, {true, u""}};
  for (const auto& answer : cases) {
    faces.Prompt().OnAsk = [&answer](TPasswordWindow& window) {
      // The zero-delay timer queues the answer, so it runs only once the window's modal loop
      // processes events.
      QTimer::singleShot(0, &window, [&window, &answer] {
        window.Pass->SetText(answer.Typed);
        (answer.Ok ? window.cbOk : window.cbCancel)->Click();
      });
    };
    std::u16string password = u"before";
    // The setter is called only when OK is clicked; the result says whether a password was given.
    const bool given = PasswordDialog([&password](const std::u16string& typed) { password = typed; }, u"DATA");
    EXPECT_EQ(given, answer.Ok);
    // A cancelled prompt leaves the caller's value untouched ("before"). An OK with empty text
    // still sets it.
    EXPECT_EQ(password, answer.Ok ? answer.Typed : u"before");
    // The typed text does not stay in the window.
    EXPECT_TRUE(faces.Prompt().Window()->Pass->Text().empty());
  }
}

// Nested faces chain: the inner ones take over, and leaving them restores the outer dialogs and
// prompt.
TEST(EngineFaces, LeavingPutsBackWhatWasInstalledBefore) {
  TApplication& application = Program();
  TFakeDialogs outer;
  TFakeDialogs inner;
  TEngineFaces outerFaces(application, outer);
  {
    TEngineFaces innerFaces(application, inner);
    EXPECT_EQ(PasswordPrompt(), &innerFaces.Prompt());
    Application().MessageDlg(u"inner", mtInformation, {mbOK});
  }
  EXPECT_EQ(PasswordPrompt(), &outerFaces.Prompt());
  Application().MessageDlg(u"outer", mtInformation, {mbOK});
  ASSERT_EQ(CallsOf(inner, "info").size(), 1u);
  ASSERT_EQ(CallsOf(outer, "info").size(), 1u);
  EXPECT_EQ(CallsOf(outer, "info")[0].Text, u"outer");
}
