// Spelling of verse text for storage and search.
//
// The verse database stores its text in one spelling, and the search brings
// what the reader types to the same spelling before it compares. Two steps
// make that spelling. `FoldLetters` turns the letters a Persian keyboard
// types into the forms the stored text uses: Persian yeh U+06CC becomes
// Arabic yeh U+064A and Arabic kaf U+0643 becomes Persian keheh U+06A9.
// `DelErab` makes the plain copy of a text that the search also compares:
// every non-spacing mark (the vowel signs, shadda, sukun, superscript alef
// and the small Quranic marks), the tatweel and the Quranic signs
// U+06D6..U+06ED are removed, alef wasla U+0671 becomes alef U+0627, alef
// maksura U+0649 becomes yeh U+064A, and runs of blanks become one space
// with none at either end (removing a sign that stood alone between two
// words would otherwise leave two spaces that a typed phrase never has).
// Both take and give UTF-16 text and only ever replace or drop whole code
// points, so text outside the Arabic block passes through unchanged.
#pragma once

#include <string>
#include <string_view>

namespace versebook {

// The stored letter forms; applied to every text the database stores and
// to every text the search compares with it.
std::u16string FoldLetters(std::u16string_view text);

// The text without diacritics and Quranic signs, for the plain copy of a
// verse and the second half of the search.
std::u16string DelErab(std::u16string_view text);

}  // namespace versebook
