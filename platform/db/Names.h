// Names of components, fields, indexes and parameters.
//
// The framework compares such names without regard to case in the ASCII
// range only (a-z against A-Z), as the engine does with its table and field
// names: other letters must match exactly, so that two Persian names never
// meet by a locale's case rules.
#pragma once

#include <string>
#include <string_view>

std::u16string AsciiUpperName(std::u16string_view name);
bool SameName(std::u16string_view a, std::u16string_view b);
// The name as 8-bit text for a message.
std::string NameForMessage(std::u16string_view name);
