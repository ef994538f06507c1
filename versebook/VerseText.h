// Spelling of verse text for storage and search.
//
// The verse database stores its text in the Quran's own spelling, and the
// search brings what the reader types to the same letters before it
// compares. Two steps make those letters. `FoldLetters` turns the letters a
// Persian keyboard types into the forms the stored text uses: Persian yeh
// U+06CC becomes Arabic yeh U+064A and Arabic kaf U+0643 becomes Persian
// keheh U+06A9.
//
// `DelErab` makes the plain copy of a text that the search also compares,
// and it is the one folding of both sides: the stored verse and the typed
// text. It writes the text in everyday spelling, so that a word typed as it
// is usually written finds the Quran's spelling of it. Every mark (vowel
// signs, shadda, sukun, tanween) and Quranic sign U+06D6..U+06ED goes, and
// so does the tatweel; the letters FoldLetters folds are folded; alef
// wasla and the hamza forms of alef become bare alef; alef maksura and the
// yehs become one yeh. The Quran's long vowels are written out: its small
// (dagger) alef becomes alef, except in the few words everyday spelling
// writes without it (هذا، ذلک، لکن، الرحمن، اله، اولئک، هؤلاء), and a
// waw or medial alef maksura that only carries it becomes that alef
// (الصلوٰة -> الصلاة, التورىٰة -> التوراة). Its small waw and yehs become
// the letters they stand for, except the lengthening after a pronoun's heh
// at the end of a word (لهۥ -> له). A hamza standing alone before alef is
// the madda alef and so alef (القرءان -> القران); before a yeh it sits on
// yeh. The vocative ya the Quran joins to the next word is written apart
// (يٰقوم -> يا قوم). Words stay words: runs of blanks become one space with
// none at either end (removing a sign that stood alone between two words
// would otherwise leave two spaces that a typed phrase never has).
//
// `QuranMarkSpellings` serves the exact search, which compares the marks
// too: the marks a keyboard types become the Quran's own. Its sukun is
// U+06E1 where the keyboard types U+0652, and it writes each tanween in one
// of three ways (the keyboard's, the open form U+0657/U+065E/U+0656, or
// the vowel with a small meem U+06E2/U+06ED), so the typed text is given
// in each of the three, every tanween the same way.
//
// All take and give UTF-16 text, and text outside the Arabic block passes
// through unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace versebook {

// The stored letter forms; applied to every text the database stores and
// to every text the search compares with it.
std::u16string FoldLetters(std::u16string_view text);

// The text in everyday spelling without diacritics, for the plain copy of
// a verse and the second half of the search.
std::u16string DelErab(std::u16string_view text);

// Where a typed text is in a shown verse, as the search selects it: the
// text as typed (its letters folded) where it stands in the verse as it
// is; else the whole words of the verse whose everyday spelling (DelErab)
// holds the typed text's, so that a word typed without diacritics selects
// the Quran's word with them. Start and length in UTF-16 units; nothing
// when the verse does not hold it.
std::optional<std::pair<size_t, size_t>> FindTypedText(std::u16string_view verse, std::u16string_view typed);

// The spellings of a typed text with diacritics in the Quran's marks, the
// keyboard's tanween first; one spelling when the text has no tanween.
std::vector<std::u16string> QuranMarkSpellings(std::u16string_view text);

}  // namespace versebook
