/*
 * Tests PasswordDialog against a fake prompt installed by TPasswordPromptScope. A typed answer is
 * handed to the setter and the dialog returns true; no answer returns false and leaves the
 * password unchanged. Without a prompt, nothing is called. When the setter throws, the handled
 * error must not print the typed password.
 */
#include "engine/dataset/ZIXPasswordDialog.h"

#include <gtest/gtest.h>

#include "platform/db/Application.h"
#include "platform/db/DatabaseError.h"

namespace {

// Records each database name it is asked for and returns Answer; std::nullopt plays the part of
// Cancel.
class TFakePrompt : public TPasswordPrompt {
 public:
  std::optional<std::u16string> Answer;
  std::vector<std::u16string> AskedFor;
  std::optional<std::u16string> AskPassword(const std::u16string& databaseName) override {
    AskedFor.push_back(databaseName);
    return Answer;
  }
};

}  // namespace

TEST(PasswordDialog, OkStoresTheTypedTextAndCancelLeavesThePassword) {
  TFakePrompt prompt;
  TPasswordPromptScope scope(prompt);
  std::u16string password = u"old";
  auto setPassword = [&password](const std::u16string& typed) { password = typed; };
  struct {
    std::optional<std::u16string> Answer;
    bool Result;
    const char16_t* Password;
  } cases[] = {{std::nullopt, false, u"old"}, {u"", true, u""}, {u"s3cret", true, u"s3cret"}};
  for (const auto& testCase : cases) {
    // Reset before each case so a value stored by the previous case cannot satisfy the check.
    password = u"old";
    prompt.Answer = testCase.Answer;
    EXPECT_EQ(PasswordDialog(setPassword, u""), testCase.Result);
    EXPECT_EQ(password, testCase.Password);
  }
  // Each of the three cases asks exactly once, with the empty database name passed in.
  EXPECT_EQ(prompt.AskedFor, (std::vector<std::u16string>(3, u"")));
}

TEST(PasswordDialog, WithoutAPromptNobodyIsAsked) {
  bool called = false;
  EXPECT_FALSE(PasswordDialog([&called](const std::u16string&) { called = true; }, u"DATA"));
  EXPECT_FALSE(called);
}

TEST(PasswordDialog, TheTypedPasswordReachesNoMessageAndNoStandardError) {
  TFakePrompt prompt;
  prompt.Answer = u"s3cret-typed";
  TPasswordPromptScope scope(prompt);
  // The capture spans both the throw and HandleCurrentException, so whatever the handler prints is
  // checked.
  testing::internal::CaptureStderr();
  std::string message;
  try {
    PasswordDialog([](const std::u16string&) { throw EDatabaseError("Cannot change the password"); }, u"DATA");
  } catch (const EDatabaseError& error) {
    message = error.what();
    HandleCurrentException(nullptr);
  }
  std::string standardError = testing::internal::GetCapturedStderr();
  EXPECT_EQ(message, "Cannot change the password");
  // The error text must reach standard error, but no part of the typed password may.
  EXPECT_EQ(standardError.find("s3cret"), std::string::npos);
  EXPECT_NE(standardError.find("Cannot change the password"), std::string::npos);
}
