// The platform's exception classes.
//
// Every error of the system derives from Exception, whose message is 8-bit
// text in the engine's code page (see Text.h). The arithmetic and conversion
// classes stand in for the errors a platform raises on its own (a bad number
// text, an integer overflow, a division by zero); the engine tells them apart
// from its own EZIXException by their class.
#pragma once

#include <exception>
#include <string>

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const noexcept { return FMessage; }
  void SetMessage(std::string message) { FMessage = std::move(message); }

 private:
  std::string FMessage;
};

// Text that is not a number or date of the expected form, or a Format
// string that does not fit its arguments.
class EConvertError : public Exception {
  using Exception::Exception;
};

// Integer arithmetic or a size computation left its type's range.
class EIntOverflow : public Exception {
  using Exception::Exception;
};

// A value outside the range its target accepts (integer narrowing, an index).
class ERangeError : public Exception {
  using Exception::Exception;
};

// Integer division by zero.
class EDivByZero : public Exception {
  using Exception::Exception;
};

// Floating-point division by zero.
class EZeroDivide : public Exception {
  using Exception::Exception;
};

// A floating-point result too large for its type.
class EOverflow : public Exception {
  using Exception::Exception;
};

// A floating-point operation without a defined result (0/0, sqrt(-1), NaN).
class EInvalidOp : public Exception {
  using Exception::Exception;
};

// The heap refused an allocation.
class EOutOfMemory : public Exception {
  using Exception::Exception;
};
