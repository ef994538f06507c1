// The dataset framework's error class.
//
// EDatabaseError is what the generic dataset layer raises for misuse (a
// closed dataset, an unknown field name); the engine's own dataset errors
// derive from it so that a program may catch both as one. A component's
// checks pass the component along: when it has a name, the message reads
// "Name: message", so that the user learns which table or query refused.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/os/Exceptions.h"
#include "platform/os/Format.h"

class TComponent;

class EDatabaseError : public Exception {
  using Exception::Exception;
};

[[noreturn]] void DatabaseError(const std::string& message, const TComponent* component = nullptr);
[[noreturn]] void DatabaseErrorFmt(std::string_view pattern, std::initializer_list<FormatArg> args,
                                   const TComponent* component = nullptr);
