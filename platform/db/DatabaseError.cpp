/*
 * Raises EDatabaseError, prefixed with the component's name when it has one, either from a plain
 * message or from a formatted pattern, and builds the message for a character an 8-bit field
 * cannot store.
 */
#include "platform/db/DatabaseError.h"

#include "platform/db/Component.h"
#include "platform/os/Text.h"

void DatabaseError(const std::string& message, const TComponent* component) {
  // A null or unnamed component falls through to the bare message.
  if (component != nullptr && !component->Name().empty())
    throw EDatabaseError(WideToAnsi(component->Name()) + ": " + message);
  throw EDatabaseError(message);
}

void DatabaseErrorFmt(std::string_view pattern, std::initializer_list<FormatArg> args, const TComponent* component) {
  DatabaseError(Format(pattern, args), component);
}

std::string LostCharacterMessage(std::u16string_view fieldName, char32_t character, std::string_view wideType) {
  return "Field '" + WideToAnsi(fieldName) + "' cannot keep the character " + CodePointText(character) +
         ": its 8-bit code page lacks it; a " + std::string(wideType) + " column keeps it";
}
