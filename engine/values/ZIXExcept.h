// The engine's errors.
//
// Every engine failure raises EZIXException. Its NativeError is a number
// written at the raise site, so it names the place that failed rather than
// a class of error; the message ends with " - Native error: " and that
// number, so a message shown to a user always names it too.
//
// The dataset layer's record operations report small negative result codes
// instead; Check turns a non-zero one into an EZIXEngineError with its fixed
// text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/db/DatabaseError.h"
#include "platform/os/Exceptions.h"
#include "platform/os/Format.h"

class EZIXException : public Exception {
 public:
  // Message and code: the code is written with at least five digits,
  // zero-padded ("%.5d").
  EZIXException(int32_t nativeErrorCode, const std::string& errorMsg);
  // Format pattern, arguments and code: the code is right-aligned in five
  // characters ("%5d"). A pattern that does not fit its arguments gives the
  // pattern itself followed by " Arguments are invalid!".
  EZIXException(int32_t nativeErrorCode, const std::string& errorMsg,
                std::initializer_list<FormatArg> args);

  int32_t NativeError;
};

class EZIXEngineError : public EDatabaseError {
 public:
  EZIXEngineError(int32_t errorCode, const std::string& errMessage);

  int32_t ErrorCode() const { return FErrorCode; }
  const std::string& ErrorMessage() const { return FErrorMessage; }

 private:
  int32_t FErrorCode;
  std::string FErrorMessage;
};

// Result codes of the dataset layer's record operations.
constexpr int32_t DBIERR_NONE = 0;
constexpr int32_t DBIERR_ADD_RECORD = -1;
constexpr int32_t DBIERR_UPDATE_RECORD = -2;
constexpr int32_t DBIERR_DELETE_RECORD = -3;
constexpr int32_t DBIERR_UPDATE_MODIFIED = -4;
constexpr int32_t DBIERR_DELETE_MODIFIED = -5;
constexpr int32_t DBIERR_UPDATE_DELETED = -6;
constexpr int32_t DBIERR_DELETE_DELETED = -7;
constexpr int32_t DBIERR_CONSTRAINT = -8;  // carries the violated constraint's text
constexpr int32_t DBIERR_TEMPORARY_UPDATE = -9;
constexpr int32_t DBIERR_TEMPORARY_DELETE = -10;
constexpr int32_t DBIERR_TEMPORARY_CANCEL = -11;
constexpr int32_t DBIERR_RECORD_LOCKED = -12;
constexpr int32_t DBIERR_TABLE_LOCKED = -13;

[[noreturn]] void DbiError(int32_t errorCode, const std::string& errorMessage);
void Check(int32_t status, const std::string& errorMessage = std::string());
