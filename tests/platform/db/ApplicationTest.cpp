/*
 * Checks the application services a test runs under. The default service answers message boxes
 * without asking anyone and prints unhandled exceptions to standard error, except aborts. A
 * TApplicationScope puts other services in place only for as long as it lives.
 */
#include "platform/db/Application.h"

#include <gtest/gtest.h>

// The rows show No chosen over Cancel and Cancel over OK, so a silent repair prompt declines. An
// empty button set gives mrNone.
TEST(Application, SilentBoxesLeaveThingsAsTheyAre) {
  struct {
    TMsgDlgButtons Buttons;
    TModalResult Answer;
  } cases[] = {
      {{mbYes, mbNo}, mrNo},       {{mbYes, mbNo, mbCancel}, mrNo}, {{mbOK, mbCancel}, mrCancel},
      {{mbOK}, mrOk},              {{mbAbort, mbRetry, mbIgnore}, mrAbort},
      {{mbYes}, mrYes},            {{}, mrNone},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(SilentAnswer(testCase.Buttons), testCase.Answer);
    // The default Application() must give the same answer as SilentAnswer for every button set.
    EXPECT_EQ(Application().MessageDlg(u"Repair?", mtConfirmation, testCase.Buttons), testCase.Answer);
  }
}

TEST(Application, UnhandledExceptionsGoToStandardErrorExceptAborts) {
  testing::internal::CaptureStderr();
  try {
    throw Exception("disk full");
  } catch (...) {
    HandleCurrentException(nullptr);
  }
  try {
    Abort();
  } catch (...) {
    HandleCurrentException(nullptr);
  }
  // Only the first exception prints, as its class name and message; the Abort adds nothing.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Exception: disk full\n");
}

TEST(Application, AScopeInstallsServicesForItsLifetime) {
  struct TCounting : TApplicationServices {
    int32_t Pumps = 0;
    void HandleException(TComponent*, const std::exception&) override {}
    void ProcessMessages() override { ++Pumps; }
    TModalResult MessageDlg(const std::u16string&, TMsgDlgType, TMsgDlgButtons) override { return mrYes; }
  } counting;
  // Kept so the test can check that leaving the scope puts back this very object.
  TApplicationServices* silent = &Application();
  {
    TApplicationScope scope(counting);
    Application().ProcessMessages();
    EXPECT_EQ(Application().MessageDlg(u"?", mtConfirmation, {mbYes, mbNo}), mrYes);
  }
  EXPECT_EQ(counting.Pumps, 1);
  EXPECT_EQ(&Application(), silent);
}
