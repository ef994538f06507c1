/*
 * Forwards wide-string case mapping to the text layer and hands an empty text back as it is.
 */
#include "engine/values/ZIXStrUtils.h"

#include "platform/os/Text.h"

std::u16string WideUpperCase(const std::u16string& text) {
  return text.empty() ? text : WideUpper(text);
}

std::u16string WideLowerCase(const std::u16string& text) {
  return text.empty() ? text : WideLower(text);
}
