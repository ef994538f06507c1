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

// A text with a character that a field of 8-bit code-page text cannot
// keep (Text.h, CharacterCodePageLacks): the field refuses the text rather
// than keep '?' in the character's place. The message is English; the
// parts are kept so that a program can tell the user in its own language.
// Its message: "Field 'X' cannot keep the character U+XXXX: its 8-bit code
// page lacks it; a <wideType> column keeps it", the field's name as 8-bit
// text.
std::string LostCharacterMessage(std::u16string_view fieldName, char32_t character, std::string_view wideType);

class EFieldCharacterError : public EDatabaseError {
 public:
  EFieldCharacterError(const std::string& message, std::u16string fieldName, char32_t character)
      : EDatabaseError(message), FieldName(std::move(fieldName)), Character(character) {}

  std::u16string FieldName;
  char32_t Character;
};

[[noreturn]] void DatabaseError(const std::string& message, const TComponent* component = nullptr);
[[noreturn]] void DatabaseErrorFmt(std::string_view pattern, std::initializer_list<FormatArg> args,
                                   const TComponent* component = nullptr);
