/*
 * Upper-cases and compares names in the ASCII range only, leaving every other character unchanged.
 */
#include "platform/db/Names.h"

#include "platform/os/Text.h"

namespace {

char16_t AsciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - (u'a' - u'A')) : c; }

}  // namespace

std::u16string AsciiUpperName(std::u16string_view name) {
  std::u16string upper(name);
  for (char16_t& c : upper) c = AsciiUpper(c);
  return upper;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
  // Lengths must match; then "Id" matches "ID", but a non-ASCII letter matches only itself.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

std::string NameForMessage(std::u16string_view name) { return WideToAnsi(name); }
