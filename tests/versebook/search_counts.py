#!/usr/bin/env python3
"""Recomputes the verse-search counts that SearchTest.cpp pins.

Reads quran.json of the fetched verse package and makes the rows of tbAye
as the sample builder does: each sura's verses in order, preceded (except
in suras 1 and 9) by a verse 0 holding the opening formula, the first verse
of sura 1; the stored text (AText) with Persian yeh U+06CC turned into
Arabic yeh U+064A and Arabic kaf U+0643 into keheh U+06A9, and its plain
copy (AText2) in everyday spelling without marks (the rules of
versebook/VerseText.h, written again here). Then runs each search as
Versebook's SQL selects it: the typed text, in the stored letters and each
of its spellings in the Quran's marks, as a substring of AText, and unless
exact its everyday plain copy as a substring of AText2.

It also checks the everyday words of SearchTest.cpp against where the
Quran's text holds them, found without the folding: every such verse must
be found, and at most a tenth more.

Usage: search_counts.py [path of quran.json]; without a path the cache of
scripts/fetch-data.sh is used. Prints one line per search and exits 1 when
a count differs from the pinned one.
"""
import json
import re
import os
import sys
import unicodedata

OPENING_SURA = 1
SURA_WITHOUT_FORMULA = 9


def fold_letters(text):
    return text.replace("\u06CC", "\u064A").replace("\u0643", "\u06A9")


ALEF, HAMZA, YEH_WITH_HAMZA, HAMZA_ABOVE = "\u0627", "\u0621", "\u0626", "\u0654"
HEH, WAW, YEH, MAKSURA, DAGGER, TATWEEL = "\u0647", "\u0648", "\u064A", "\u0649", "\u0670", "\u0640"
ALEF_FORMS = set("\u0627\u0622\u0623\u0625\u0671")
YEHS = set("\u064A\u06CC\u0649")
SMALL_LETTERS = {"\u06E5": WAW, "\u06E6": YEH, "\u06E7": YEH}
# Words everyday spelling writes without the alef of their dagger alef.
SHORT_VOWEL_STEMS = ["\u0647\u0670\u0630", "\u0647\u0670\u0624\u0644", "\u0630\u0670\u0644\u06A9",
                     "\u0644\u0670\u06A9\u0646", "\u0631\u062D\u0645\u0670\u0646",
                     "\u0627\u0644\u0670\u0647", "\u0627\u0648\u0644\u0670\u0626"]


def dropped(c):
    if c == DAGGER or c in SMALL_LETTERS:
        return False
    point = ord(c)
    if 0x06D6 <= point <= 0x06ED or c == TATWEEL:  # Quranic signs, tatweel
        return True
    return unicodedata.category(c) == "Mn"


def fold_word(word):
    """One word in everyday spelling (see versebook/VerseText.h)."""
    out = []

    def next_letter(i):
        return next((c for c in word[i + 1:] if not dropped(c)), None)

    def fathatan_follows(i):
        for c in word[i + 1:]:
            if not dropped(c):
                return False
            if c in ("\u064B", "\u0657"):
                return True
        return False

    def hamza_on_tatweel(i):
        for c in word[i + 1:]:
            if not dropped(c) or c == TATWEEL:
                return False
            if c == HAMZA_ABOVE:
                return True
        return False

    for i, c in enumerate(word):
        on_tatweel = c == TATWEEL and hamza_on_tatweel(i)
        if on_tatweel or c == HAMZA:
            following = next_letter(i)
            if following is not None and (following in ALEF_FORMS or following == DAGGER) and not fathatan_follows(i):
                continue
            if following in YEHS or (on_tatweel and out and out[-1] == YEH):
                out.append(YEH_WITH_HAMZA)
            else:
                out.append(ALEF if on_tatweel else HAMZA)
        elif dropped(c):
            continue
        elif c == DAGGER:
            carrier = word[i - 1] if i > 0 else None
            following = next_letter(i)
            if carrier == WAW and out:
                out.pop()
                if following != ALEF:
                    out.append(ALEF)
            elif carrier == MAKSURA and out:
                if following is not None:
                    out[-1] = ALEF
            else:
                out.append(DAGGER)
        elif c in SMALL_LETTERS:
            if not (out and out[-1] == HEH and next_letter(i) is None):
                out.append(SMALL_LETTERS[c])
        elif c in ALEF_FORMS:
            out.append(ALEF)
        elif c in YEHS:
            out.append(YEH)
        else:
            out.append(fold_letters(c))
    text = "".join(out)
    for stem in SHORT_VOWEL_STEMS:
        text = text.replace(stem, stem.replace(DAGGER, ""))
    if len(text) > 2 and text[1] == DAGGER and (text[0] == YEH or (text[0] == HEH and text[2] == ALEF)):
        text = text[:2] + " " + text[2:]
    return text.replace(DAGGER, ALEF)


def del_erab(text):
    words = (fold_word(word) for word in text.split())
    return " ".join(word for word in words if word)


def strip_marks(text):
    """The Quran's letters without any mark: the independent reading of
    which verses hold a word, in the Quran's spelling."""
    return "".join({"\u0671": ALEF, MAKSURA: YEH}.get(c, c) for c in fold_letters(text)
                   if not (unicodedata.category(c) == "Mn" or 0x06D6 <= ord(c) <= 0x06ED or c == TATWEEL))


def verse_texts(quran_json):
    """The package's verse texts in table order, a verse 0 of the opening
    formula before each sura but 1 and 9."""
    with open(quran_json, encoding="utf-8") as source:
        suras = json.load(source)
    formula = suras[0]["verses"][0]["text"]
    texts = []
    for sura in suras:
        if sura["id"] not in (OPENING_SURA, SURA_WITHOUT_FORMULA):
            texts.append(formula)
        texts.extend(verse["text"] for verse in sura["verses"])
    return texts


def verse_rows(quran_json):
    rows = []
    for text in verse_texts(quran_json):
        stored = fold_letters(text)
        rows.append((stored, del_erab(stored)))
    return rows


TANWEEN_FORMS = {"\u064B": ("\u0657", "\u064E\u06E2"), "\u064C": ("\u065E", "\u064F\u06E2"),
                 "\u064D": ("\u0656", "\u0650\u06ED")}


def quran_mark_spellings(text):
    text = text.replace("\u0652", "\u06E1")
    if not any(c in TANWEEN_FORMS for c in text):
        return [text]
    return [text] + ["".join(TANWEEN_FORMS[c][way] if c in TANWEEN_FORMS else c for c in text) for way in (0, 1)]


def hit_rows(rows, typed, exact):
    folded = fold_letters(typed)
    spellings = quran_mark_spellings(folded)
    plain = del_erab(folded)
    return {i for i, (text, text2) in enumerate(rows)
            if any(spelling in text for spelling in spellings) or (not exact and plain in text2)}


def hits(rows, typed, exact):
    return len(hit_rows(rows, typed, exact))


# A word in everyday spelling and where the Quran's text holds it: a regular
# expression over the text without marks (strip_marks), in the Quran's own
# spelling. The search must find every verse the expression finds and at
# most a tenth more; the counts are pinned in SearchTest.cpp.
EVERYDAY_WORDS = [
    ("\u0627\u0644\u0639\u0627\u0644\u0645\u064A\u0646", "\u0627\u0644\u0639\u0644\u0645\u064A\u0646"),  # العالمين / العلمين
    ("\u0627\u0644\u0635\u0644\u0627\u0629", "\u0627\u0644\u0635\u0644\u0648\u0629"),  # الصلاة / الصلوة
    ("\u0627\u0644\u0633\u0645\u0627\u0648\u0627\u062A", "\u0627\u0644\u0633\u0645\u0648\u062A"),  # السماوات / السموت
    ("\u0627\u0628\u0631\u0627\u0647\u06CC\u0645", "\u0625\u0628\u0631\u0647\u064A?\u0645"),  # ابراهیم / إبرهيم, إبرهم
    ("\u0625\u0628\u0631\u0627\u0647\u064A\u0645", "\u0625\u0628\u0631\u0647\u064A?\u0645"),  # إبراهيم
    ("\u0627\u0644\u0632\u06A9\u0627\u0629", "\u0627\u0644\u0632\u06A9\u0648\u0629"),  # الزکاة / الزکوة
    ("\u0627\u0644\u0632\u0643\u0627\u0629", "\u0627\u0644\u0632\u06A9\u0648\u0629"),  # الزكاة, Arabic kaf
    ("\u0627\u0644\u062D\u06CC\u0627\u0629", "\u0627\u0644\u062D\u064A\u0648\u0629"),  # الحیاة / الحيوة
    ("\u0627\u0633\u0645\u0627\u0639\u06CC\u0644", "\u0625\u0633\u0645\u0639\u064A\u0644"),  # اسماعیل
    ("\u0633\u0644\u06CC\u0645\u0627\u0646", "\u0633\u0644\u064A\u0645\u0646"),  # سلیمان / سليمن
    ("\u0647\u0627\u0631\u0648\u0646", "(?:^|\\s)[\u0648\u0641]?\u0647\u0631\u0648\u0646"),  # هارون / هرون, a word
    ("\u0627\u0644\u0642\u0631\u0622\u0646", "\u0627\u0644\u0642\u0631\u0621\u0627\u0646"),  # القرآن / القرءان
    ("\u0644\u0627 \u0627\u0644\u0647", "\u0644\u0627 \u0625\u0644\u0647"),  # لا اله / لا إله
    ("\u0639\u06CC\u0633\u06CC", "\u0639\u064A\u0633\u064A"),  # عیسی
    ("\u062F\u0627\u0648\u0648\u062F", "\u062F\u0627\u0648\u062F"),  # داوود / داۥد
    ("\u06CC\u0639\u0642\u0648\u0628", "\u064A\u0639\u0642\u0648\u0628"),  # یعقوب
    ("\u0627\u0633\u062D\u0627\u0642", "\u0625\u0633\u062D\u0642"),  # اسحاق / إسحق
    ("\u0632\u06A9\u0631\u06CC\u0627", "\u0632\u06A9\u0631\u064A\u0627"),  # زکریا
    ("\u0627\u0633\u0631\u0627\u0626\u06CC\u0644", "\u0625\u0633\u0631\u0621\u064A\u0644"),  # اسرائیل / إسرءيل
    ("\u0627\u0644\u0631\u062D\u0645\u0646", "\u0627\u0644\u0631\u062D\u0645\u0646"),  # الرحمن
    ("\u0627\u0644\u0645\u0644\u0627\u0626\u06A9\u0629", "\u0627\u0644\u0645\u0644\u0626\u06A9\u0629"),  # الملائکة
    ("\u0627\u0644\u0634\u06CC\u0637\u0627\u0646", "\u0627\u0644\u0634\u064A\u0637\u0646"),  # الشیطان
    ("\u0627\u0644\u0627\u0646\u0633\u0627\u0646", "\u0627\u0644\u0625\u0646\u0633\u0646"),  # الانسان
    ("\u0627\u0644\u0635\u0627\u0644\u062D\u0627\u062A", "\u0627\u0644\u0635\u0644\u062D\u062A"),  # الصالحات
    ("\u0627\u0644\u062A\u0648\u0631\u0627\u0629", "\u0627\u0644\u062A\u0648\u0631\u064A\u0629"),  # التوراة
    ("\u0627\u0644\u0622\u062E\u0631\u0629", "\u0627\u0644\u0623\u062E\u0631\u0629"),  # الآخرة
    ("\u0647\u0630\u0627", "\u0647\u0630\u0627"),  # هذا
    ("\u0630\u0644\u06A9", "\u0630\u0644\u06A9"),  # ذلک
    ("\u06CC\u0627 \u0627\u06CC\u0647\u0627 \u0627\u0644\u0630\u06CC\u0646",
     "\u064A\u0623\u064A\u0647\u0627 \u0627\u0644\u0630\u064A\u0646"),  # یا ایها الذین
    ("\u0631\u062D\u06CC\u0645", "\u0631\u062D\u064A\u0645"),  # رحیم
    ("\u0645\u0648\u0633\u06CC", "\u0645\u0648\u0633\u064A"),  # موسی
]


def check_everyday_words(path, rows):
    """Prints each everyday word's count and its verses in the Quran's
    spelling; False when a verse is missed or more than a tenth too many."""
    plain = [strip_marks(text) for text in verse_texts(path)]
    good = True
    for typed, quran in EVERYDAY_WORDS:
        holding = {i for i, text in enumerate(plain) if re.search(quran, text)}
        found = hit_rows(rows, typed, False)
        missed = holding - found
        ok = not missed and len(found) * 10 <= len(holding) * 11
        good &= ok
        print(f"{typed}: {len(found)} (holding {len(holding)}, missed {len(missed)}){'' if ok else '  BAD'}")
    return good


# (name, typed text, exact, count pinned in SearchTest.cpp)
SEARCHES = [
    ("rahim", "\u0631\u062D\u06CC\u0645", False, 227),
    ("rahim exact", "\u0631\u062D\u06CC\u0645", True, 0),
    ("musa", "\u0645\u0648\u0633\u06CC", False, 131),
    ("musa exact", "\u0645\u0648\u0633\u06CC", True, 0),
    ("kitab with kaf", "\u0671\u0644\u06E1\u0643\u0650\u062A\u064E\u0670\u0628\u064E", False, 162),
    ("kitab with kaf exact", "\u0671\u0644\u06E1\u0643\u0650\u062A\u064E\u0670\u0628\u064E", True, 75),
    ("kitab with keheh", "\u0671\u0644\u06E1\u06A9\u0650\u062A\u064E\u0670\u0628\u064E", False, 162),
    ("kitab with keheh exact", "\u0671\u0644\u06E1\u06A9\u0650\u062A\u064E\u0670\u0628\u064E", True, 75),
    ("empty", "", False, 6348),
    ("bism with the keyboard's sukun exact", "\u0628\u0650\u0633\u0652\u0645\u0650", True, 115),
    ("bism with the Quran's sukun exact", "\u0628\u0650\u0633\u06E1\u0645\u0650", True, 115),
    ("azim with dammatan exact", "\u0639\u064E\u0638\u0650\u064A\u0645\u064C", True, 31),
    ("alim with hamza and dammatan exact", "\u0623\u064E\u0644\u0650\u064A\u0645\u064C", True, 38),
]


def main():
    if len(sys.argv) > 1:
        path = sys.argv[1]
    else:
        cache = os.environ.get("ZIX_DATA_CACHE") or os.path.join(
            os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "zix-data")
        path = os.path.join(cache, "node_modules", "quran-json", "dist", "quran.json")
    rows = verse_rows(path)
    failed = False
    for name, typed, exact, pinned in SEARCHES:
        count = hits(rows, typed, exact)
        mark = "" if count == pinned else f"  (pinned {pinned})"
        failed |= count != pinned
        print(f"{name}: {count}{mark}")
    failed |= not check_everyday_words(path, rows)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
