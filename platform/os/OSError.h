// Operating-system errors.
//
// A failed system call of the file layer (and of any other platform
// service that reaches the operating system) raises EOSError. It keeps the
// errno value and the path the call worked on, so that a caller that must
// report the failure in its own words (the engine's page store writes
// "Error code: %d. ErrorMessage: %s") finds both.
#pragma once

#include <string>

#include "platform/os/Exceptions.h"

class EOSError : public Exception {
 public:
  // errorCode: errno; operation: what was attempted ("open", "read", ...);
  // detail: more words after the path (" to 'new name'").
  EOSError(int errorCode, const std::string& operation, const std::string& path,
           const std::string& detail = std::string());

  int ErrorCode() const { return FErrorCode; }
  const std::string& Path() const { return FPath; }

 private:
  int FErrorCode;
  std::string FPath;
};

// The system's text for an errno value, in plain ASCII.
std::string SysErrorMessage(int errorCode);
