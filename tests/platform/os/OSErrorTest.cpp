/*
 * Tests EOSError, which builds "Cannot <operation> '<path>'<detail>. Error code: <n>. <system
 * text>" and keeps the code and path, and SysErrorMessage, which gives a code's system text.
 */
#include "platform/os/OSError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

TEST(OSError, MessageNamesTheOperationPathCodeAndSystemText) {
  const struct {
    int Code;
    const char* Operation;
    const char* Path;
    const char* Detail;
    const char* Message;
  } cases[] = {
      {ENOENT, "open", "/no/such/file", "", "Cannot open '/no/such/file'. Error code: 2. No such file or directory"},
      {EACCES, "rename", "a.ZIX", " to 'b.ZIX'", "Cannot rename 'a.ZIX' to 'b.ZIX'. Error code: 13. Permission denied"},
      {ENOSPC, "write", "", "", "Cannot write ''. Error code: 28. No space left on device"},
  };
  for (const auto& c : cases) {
    // Detail goes right after the quoted path, with its own leading space.
    EOSError error(c.Code, c.Operation, c.Path, c.Detail);
    EXPECT_EQ(std::string(error.what()), c.Message);
    EXPECT_EQ(error.ErrorCode(), c.Code);
    EXPECT_EQ(error.Path(), c.Path);
  }
}

TEST(OSError, IsThePlatformsExceptionAndKeepsItsFieldsWhenCaughtAsOne) {
  try {
    throw EOSError(EIO, "read", "/data/page");
  } catch (const Exception& error) {
    // When caught through the Exception base, the object must still cast back to EOSError with its
    // fields intact.
    const auto* system = dynamic_cast<const EOSError*>(&error);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->ErrorCode(), EIO);
    EXPECT_EQ(system->Path(), "/data/page");
  }
}

TEST(OSError, SystemTextOfKnownAndUnknownCodes) {
  EXPECT_EQ(SysErrorMessage(ENOENT), "No such file or directory");
  EXPECT_EQ(SysErrorMessage(EAGAIN), "Resource temporarily unavailable");
  // A code the system does not know gets a generic message that carries the number.
  EXPECT_EQ(SysErrorMessage(99999), "Unknown error 99999");
  EXPECT_FALSE(SysErrorMessage(0).empty());
}
