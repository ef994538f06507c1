// Random and mutated texts into the expression parser: every one either
// parses or raises an exception.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/engine/expr/ExprParseTestSupport.h"

namespace {

// Whole conditions that Mutate starts from; they mix CRLF and lone CR breaks, mixed-case keywords,
// subqueries, CASE, CAST and function forms, so mutated texts stay close to valid syntax and reach
// deep parser paths.
const std::vector<std::u16string> Seeds = {
    u"Where (TState = 1)\r\nand (((TType = 1) and (WDate = '1403/05/07'))\r\nor (TType = 2)\r\n"
    u"or ((TType = 3) and (DayNum = 4))\r\nor ((TType = 4) and (MonthDay = 7)))\r\nand (ManageIns = 0)",
    u"Where (E.Day = 5\r\n)And (E.Month = 7\r\n)And (E.EState <> '\u062D\u0630\u0641\u064A'\r\n)And E.CType = 's'",
    u"(Tel1 Like '021%')or (Tel2 Like '021%')\r\nAnd GroupID = 2",
    u"Where (A.AText Like '%\u0631\u062D\u0645%')\r\nor (A.AText2 Like '%\u0631\u062D\u0645%')",
    u"A.Month = 7\rand A.Day in(0,5)",
    u"x NOT BETWEEN 1 AND 5 OR y IS NOT NULL AND NOT z LIKE 'a!%' ESCAPE '!'",
    u"x IN (SELECT y FROM t WHERE (z = 1)) AND EXISTS ((SELECT 1 FROM u)) OR a > ALL (SELECT b FROM c)",
    u"CASE WHEN a > 1 THEN 'x' ELSE 'y' END || Upper(Name) = 'AB' AND CAST(b AS INTEGER) + 2 * -3 <> 4",
    u"COUNT(*) > 1 AND SUBSTRING(s FROM 2 FOR 3) = TOSTRING(d, 'YYYY') AND DATE '2024-01-01' < SYSDATE - 1",
    u"COALESCE(a b, 1) = ROUND(x, 2, HALFEVEN) AND LASTAUTOINC(t MEMORY, id) = EXTRACT(YEAR FROM (d))",
};

// Fragments that Mutate inserts and RandomText joins: single brackets and quotes that unbalance a
// text, keywords out of place, an integer literal too long for 64 bits, and parameter markers.
const std::vector<std::u16string> Pieces = {
    u"(", u")", u"'", u"\"", u"[", u"]", u",", u".", u";", u" ", u"\r", u"\n", u"=", u"<>", u"<", u">=", u"+",
    u"-", u"*", u"/", u"||", u"AND", u"OR", u"NOT", u"IS", u"NULL", u"TRUE", u"LIKE", u"ESCAPE", u"IN", u"BETWEEN",
    u"EXISTS", u"SELECT", u"ALL", u"ANY", u"CASE", u"WHEN", u"THEN", u"END", u"CAST(", u"COUNT(", u"DATE",
    u"TIME", u"UNKNOWN", u"x", u"t.", u"1", u"2.5", u"9999999999999999999999", u"'a'", u"''", u"%", u"?", u":p"};

// Takes the seed by value, so the shared Seeds entry is never changed; each call makes 1 to 4
// edits.
std::u16string Mutate(std::u16string text, std::mt19937& random) {
  int32_t edits = 1 + int32_t(random() % 4);
  for (int32_t edit = 0; edit < edits; ++edit) {
    // The position may equal the size; there insert and replace append and erase removes nothing,
    // so no edit throws out_of_range.
    size_t at = text.empty() ? 0 : random() % (text.size() + 1);
    const std::u16string& piece = Pieces[random() % Pieces.size()];
    switch (random() % 3) {
      case 0: text.insert(at, piece); break;
      // Removes 1 to 6 characters, fewer when the text ends sooner.
      case 1: text.erase(at, 1 + random() % 6); break;
      default: text.replace(at, 1, piece); break;
    }
  }
  return text;
}

std::u16string RandomText(std::mt19937& random) {
  std::u16string text;
  // 0 to 23 pieces, each followed by a blank; a count of 0 gives the empty text.
  for (int32_t count = int32_t(random() % 24); count > 0; --count) text += Pieces[random() % Pieces.size()] + u" ";
  return text;
}

// Parses the text every way a caller does; only a crash or a hang fails.
void ParseEveryWay(const std::u16string& text, TZIXCursor& cursor) {
  // Only std::exception is caught; any other thrown type leaves the test and fails it.
  auto guarded = [](const auto& action) {
    try {
      action();
    } catch (const std::exception&) {
    }
  };
  // A fresh TZIXExpression for each way, so a parse that stops halfway leaves nothing behind for
  // the next.
  guarded([&] { TZIXExpression().ParseForFilter(&cursor, text, false, true); });
  guarded([&] { TZIXExpression().ParseForDefaultValueExpression(text); });
  guarded([&] {
    TParsedText parsed(text);
    parsed.Expression.ParseForBooleanExpression(nullptr, &parsed.Lexer);
  });
  guarded([&] {
    TParsedText parsed(text);
    parsed.Expression.ParseForValueExpression(nullptr, &parsed.Lexer);
  });
}

TEST(ExprParserFuzz, RandomAndMutatedTextsNeverCrash) {
  TZIXTestSession session;
  TZIXTestCursor cursor(session, "T");
  // Gives the filter parse a field named x to bind, the name that Pieces and several seeds use.
  cursor.AddField("x", aftInteger);
  cursor.Open();
  TTextSubqueries subqueries;
  // A fixed seed, so every run draws the same texts and a failing one can be found again.
  std::mt19937 random(20240601);
  // A fixed number of texts, so that a slow or loaded machine runs the same
  // cases as a fast one.
  for (int32_t texts = 0; texts < 4000; ++texts) {
    // One text in four is random pieces; the other three mutate a seed picked at random.
    std::u16string text = texts % 4 == 0 ? RandomText(random) : Mutate(Seeds[random() % Seeds.size()], random);
    ParseEveryWay(text, cursor);
  }
}

}  // namespace
