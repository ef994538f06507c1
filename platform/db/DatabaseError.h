// The dataset framework's error class.
//
// EDatabaseError is what the generic dataset layer raises for misuse (a
// closed dataset, an unknown field name); the engine's own dataset errors
// derive from it so that a program may catch both as one.
#pragma once

#include <string>

#include "platform/os/Exceptions.h"

class EDatabaseError : public Exception {
  using Exception::Exception;
};

[[noreturn]] void DatabaseError(const std::string& message);
