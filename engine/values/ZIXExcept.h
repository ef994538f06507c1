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

// A place in a statement's text: the line and column (from 1, columns in
// UTF-16 units) of a token; 0 and 0 for none.
struct TZIXPlace {
  int32_t Line = 0;
  int32_t Column = 0;
  bool Known() const { return Line > 0; }
};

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
  // The token of the statement that names what failed (a table, a column,
  // a value), for a caller that points at it; none where the raise site
  // knows no token. Parse errors whose texts give a line and column have
  // that place here too. The message keeps its text.
  TZIXPlace Place;
  // Gives the error the place unless it has one already: the innermost
  // site that knows a token names the object best.
  void PlaceAt(TZIXPlace place) {
    if (!Place.Known()) Place = place;
  }
};

// Runs work; an engine error it raises without a place gets place.
template <typename TWork>
decltype(auto) AtPlace(TZIXPlace place, TWork&& work) {
  try {
    return work();
  } catch (EZIXException& error) {
    error.PlaceAt(place);
    throw;
  }
}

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
