#include "platform/db/DatabaseError.h"

#include "platform/db/Component.h"
#include "platform/os/Text.h"

void DatabaseError(const std::string& message, const TComponent* component) {
  if (component != nullptr && !component->Name().empty())
    throw EDatabaseError(WideToAnsi(component->Name()) + ": " + message);
  throw EDatabaseError(message);
}

void DatabaseErrorFmt(std::string_view pattern, std::initializer_list<FormatArg> args, const TComponent* component) {
  DatabaseError(Format(pattern, args), component);
}
