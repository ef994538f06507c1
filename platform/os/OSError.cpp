#include "platform/os/OSError.h"

#include <cstring>

EOSError::EOSError(int errorCode, const std::string& operation, const std::string& path,
                   const std::string& detail)
    : Exception("Cannot " + operation + " '" + path + "'" + detail + ". Error code: " +
                std::to_string(errorCode) + ". " + SysErrorMessage(errorCode)),
      FErrorCode(errorCode),
      FPath(path) {}

std::string SysErrorMessage(int errorCode) {
  char buffer[256];
  // The GNU form may return a static text instead of filling the buffer.
  return strerror_r(errorCode, buffer, sizeof buffer);
}
