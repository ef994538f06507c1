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

// A text a field cannot take as its kind of value ("integer", "floating
// point", "boolean"): the message is the framework's English one, and the
// parts are kept so that a program can tell the user in its own language.
class EFieldValueError : public EDatabaseError {
 public:
  EFieldValueError(const std::string& message, std::u16string value, std::string kind, std::u16string fieldName)
      : EDatabaseError(message), Value(std::move(value)), Kind(std::move(kind)), FieldName(std::move(fieldName)) {}

  std::u16string Value;
  std::string Kind;
  std::u16string FieldName;
};

[[noreturn]] void DatabaseError(const std::string& message, const TComponent* component = nullptr);
[[noreturn]] void DatabaseErrorFmt(std::string_view pattern, std::initializer_list<FormatArg> args,
                                   const TComponent* component = nullptr);
