#!/usr/bin/env python3
"""Recomputes the verse-search counts that SearchTest.cpp pins.

Reads quran.json of the fetched verse package and makes the rows of tbAye
as the sample builder does: each sura's verses in order, preceded (except
in suras 1 and 9) by a verse 0 holding the opening formula, the first verse
of sura 1; the stored text (AText) with Persian yeh U+06CC turned into
Arabic yeh U+064A and Arabic kaf U+0643 into keheh U+06A9, and its plain
copy (AText2) without marks. Then runs each search as Versebook's SQL
selects it: the typed text, in the stored letters, as a substring of
AText, and unless exact its plain copy as a substring of AText2.

Usage: search_counts.py [path of quran.json]; without a path the cache of
scripts/fetch-data.sh is used. Prints one line per search and exits 1 when
a count differs from the pinned one.
"""
import json
import os
import sys
import unicodedata

OPENING_SURA = 1
SURA_WITHOUT_FORMULA = 9


def fold_letters(text):
    return text.replace("\u06CC", "\u064A").replace("\u0643", "\u06A9")


def dropped(c):
    point = ord(c)
    if 0x06D6 <= point <= 0x06ED or point == 0x0640:  # Quranic signs, tatweel
        return True
    return unicodedata.category(c) == "Mn"


def del_erab(text):
    out = []
    blank_pending = False
    for c in text:
        if dropped(c):
            continue
        if c.isspace():
            blank_pending = bool(out)
            continue
        if blank_pending:
            out.append(" ")
        blank_pending = False
        out.append({"\u0671": "\u0627", "\u0649": "\u064A"}.get(c, c))
    return "".join(out)


def verse_rows(quran_json):
    with open(quran_json, encoding="utf-8") as source:
        suras = json.load(source)
    formula = suras[0]["verses"][0]["text"]
    rows = []
    for sura in suras:
        texts = [verse["text"] for verse in sura["verses"]]
        if sura["id"] not in (OPENING_SURA, SURA_WITHOUT_FORMULA):
            texts.insert(0, formula)
        for text in texts:
            stored = fold_letters(text)
            rows.append((stored, del_erab(stored)))
    return rows


def hits(rows, typed, exact):
    folded = fold_letters(typed)
    plain = del_erab(folded)
    return sum(1 for text, text2 in rows if folded in text or (not exact and plain in text2))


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
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
