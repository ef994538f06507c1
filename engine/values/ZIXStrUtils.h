// Wide-string case mapping for the engine.
//
// UPPER, LOWER and the case tests of constant nodes map case here; the
// mapping is the text layer's simple per-character one, so the length of a
// text never changes.
#pragma once

#include <string>

std::u16string WideUpperCase(const std::u16string& text);
std::u16string WideLowerCase(const std::u16string& text);
