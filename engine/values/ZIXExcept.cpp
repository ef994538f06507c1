/*
 * Builds the texts of the engine's two error types. EZIXException appends the native code to a
 * message, formatting a pattern with its arguments first when it is given. EZIXEngineError maps a
 * dataset result code to its fixed text, except that -8 takes the caller's text instead. DbiError
 * raises the engine error, and Check raises it only for a non-zero status.
 */
#include "engine/values/ZIXExcept.h"

namespace {

// Any other code, including a positive status passed to Check, gives empty text, so the message
// then ends with the number and a trailing space.
std::string EngineErrorText(int32_t errorCode, const std::string& errMessage) {
  switch (errorCode) {
    case -1: return "Error adding record";
    case -2: return "Error updating record";
    case -3: return "Error deleting record";
    case -4: return "Error updating record - record was modified by other process";
    case -5: return "Error deleting record - record was modified by other process";
    case -6: return "Error updating record - record was deleted by other process";
    case -7: return "Error deleting record - record was deleted by other process";
    case -8: return errMessage;
    case -9: return "Cannot update record in temporary mode";
    case -10: return "Cannot delete record in temporary mode";
    case -11: return "Cannot cancel operation in temporary mode";
    case -12: return "Record is locked";
    case -13: return "Table is locked";
    default: return std::string();
  }
}

// Any exception from Format falls back to the raw pattern with the marker, so formatting the
// pattern never stops the error being built.
std::string FormatOrMark(const std::string& errorMsg, std::initializer_list<FormatArg> args) {
  try {
    return Format(errorMsg, args);
  } catch (...) {
    return errorMsg + " Arguments are invalid!";
  }
}

}  // namespace

EZIXException::EZIXException(int32_t nativeErrorCode, const std::string& errorMsg)
    : Exception(errorMsg + " - Native error: " + Format("%.5d", {nativeErrorCode})),
      NativeError(nativeErrorCode) {}

EZIXException::EZIXException(int32_t nativeErrorCode, const std::string& errorMsg,
                             std::initializer_list<FormatArg> args)
    : Exception(FormatOrMark(errorMsg, args) + " - Native error: " + Format("%5d", {nativeErrorCode})),
      NativeError(nativeErrorCode) {}

EZIXEngineError::EZIXEngineError(int32_t errorCode, const std::string& errMessage)
    : EDatabaseError(std::string()),
      FErrorCode(errorCode),
      FErrorMessage(EngineErrorText(errorCode, errMessage)) {
  SetMessage("Zixoline Engine Error # " + std::to_string(errorCode) + " " + FErrorMessage);
}

void DbiError(int32_t errorCode, const std::string& errorMessage) {
  throw EZIXEngineError(errorCode, errorMessage);
}

void Check(int32_t status, const std::string& errorMessage) {
  if (status != 0) DbiError(status, errorMessage);
}
