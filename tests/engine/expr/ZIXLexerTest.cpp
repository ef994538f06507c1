/*
 * Checks TZIXLexer's tokenizing of SQL text into commands of tokens, each with a kind, text, and
 * line and column in the whole script. It also checks the reserved-word table and its lookup, the
 * error codes and messages raised for bad text, the token cursor and the reader that parsers use
 * in place of copies, commands built by hand, the Test listing and the rebinding of parameters.
 * The helpers build a lexer per text, and its constructor does the whole tokenizing, so errors
 * surface there. ExpectTokens requires exactly one command and by default switches parameters off,
 * so ':' and '?' stay ordinary words.
 */
#include "engine/expr/ZIXLexer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/Text.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

// One expected token: kind, text, and the 1-based line and column of its first character.
struct ExpectedToken {
  TTokenType Type;
  std::u16string Text;
  int32_t Line;
  int32_t Column;
};

// Failure messages and traces show text as UTF-8, so mismatches print readably.
std::string Show(const std::u16string& text) { return WideToUtf8(text); }

// Widens each byte to one UTF-16 unit; it is used only on the reserved-word table and words built
// from it.
std::u16string AsciiToWide(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// Every token of every command, in order.
std::vector<std::vector<TToken>> CommandsOf(const std::u16string& sql, TZIXSQLParams* params = nullptr,
                                            bool noParams = false) {
  // The constructor tokenizes the whole text, and any text error is thrown from here.
  TZIXLexer lexer(sql, params, noParams);
  std::vector<std::vector<TToken>> commands;
  for (const TSQLCommand& command : lexer.Commands()) commands.push_back(command.Tokens);
  return commands;
}

// Parameters are off by default here but on in CommandsOf and ErrorOf.
void ExpectTokens(const std::u16string& sql, const std::vector<ExpectedToken>& expected, bool noParams = true) {
  SCOPED_TRACE(Show(sql));
  auto commands = CommandsOf(sql, nullptr, noParams);
  // Each case must make exactly one command; a ';' inside the text would split it.
  ASSERT_EQ(commands.size(), 1u);
  const auto& tokens = commands[0];
  ASSERT_EQ(tokens.size(), expected.size());
  for (size_t i = 0; i < tokens.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tokens[i].TokenType, expected[i].Type);
    EXPECT_EQ(Show(tokens[i].Text), Show(expected[i].Text));
    EXPECT_EQ(tokens[i].LineNum, expected[i].Line);
    EXPECT_EQ(tokens[i].ColumnNum, expected[i].Column);
  }
}

// A code of 0 and an empty message mean nothing was raised.
struct LexerError {
  int32_t Code = 0;
  std::string Message;
};

// The code and message of the EZIXException the lexer raises for sql.
LexerError ErrorOf(const std::u16string& sql, TZIXSQLParams* params = nullptr, bool noParams = false) {
  try {
    // The lexer is built only for its constructor's checks; getting past the try block means no
    // error.
    TZIXLexer lexer(sql, params, noParams);
  } catch (const EZIXException& error) {
    return {error.NativeError, error.Message()};
  }
  return {};
}

}  // namespace

TEST(ZIXLexer, ReservedWordNumbersAreFixed) {
  // The numbers are fixed at compile time, so a word inserted into the table breaks the build
  // instead of shifting every later number.
  static_assert(rwABSOLUTE == 0 && rwSELECT == 179 && rwEND_EXEC == 74 && rwLAST_AUTOINC == 234);
  static_assert(rwRNDUP == 291 && rwNone == 292);
  // The first and last word of every block of twenty pin the whole order.
  const std::vector<std::pair<int32_t, std::string_view>> words = {
      {0, "ABSOLUTE"},      {19, "BOTH"},        {20, "BY"},          {39, "CONSTRAINT"},
      {40, "CONSTRAINTS"},  {59, "DEFAULT"},     {60, "DEFERRABLE"},  {79, "EXECUTE"},
      {80, "EXISTS"},       {99, "HOUR"},        {100, "IDENTITY"},   {119, "LAST"},
      {120, "LEADING"},     {139, "NO"},         {140, "NOT"},        {159, "PREPARE"},
      {160, "PRESERVE"},    {179, "SELECT"},     {180, "SESSION"},    {199, "TIMEZONE_HOUR"},
      {200, "TIMEZONE_MINUTE"}, {219, "VARCHAR"}, {220, "VARYING"},   {239, "LTRIM"},
      {240, "RTRIM"},       {259, "RENAME"},     {260, "START"},      {279, "SIGN"},
      {280, "SIN"},         {291, "RNDUP"},      {74, "END-EXEC"},    {234, "LASTAUTOINC"}};
  for (const auto& [number, word] : words) {
    EXPECT_EQ(ZIXSQLReservedWords[number], word);
    // END-EXEC is only checked in the table; the Tokens test shows that this text lexes as END,
    // '-', EXEC.
    if (number != rwEND_EXEC) {
      EXPECT_EQ(FindReservedWord(AsciiToWide(word)), number) << word;
    }
  }
}

namespace {

// The number a plain search of the list gives an upper-case word: the
// first place it is listed at, or -1.
int32_t ListedNumber(std::string_view upper) {
  // A linear scan that returns the first index, so a word listed twice gives its lower number; -1
  // when absent.
  for (int32_t number = 0; number < int32_t(std::size(ZIXSQLReservedWords)); ++number)
    if (ZIXSQLReservedWords[number] == upper) return number;
  return -1;
}

}  // namespace

TEST(ZIXLexer, EveryReservedWordIsFoundInEitherCase) {
  // Each word is looked up in upper and lower case, and both must give the number a plain search
  // gives.
  for (const std::string_view word : ZIXSQLReservedWords) {
    std::string lower(word);
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(FindReservedWord(AsciiToWide(word)), ListedNumber(word)) << word;
    EXPECT_EQ(FindReservedWord(AsciiToWide(lower)), ListedNumber(word)) << word;
    // Words one letter longer or shorter, most of them no reserved word.
    for (const std::string& other : {std::string(word) + "S", std::string(word.substr(1)), std::string(word, 0, word.size() - 1)})
      EXPECT_EQ(FindReservedWord(AsciiToWide(other)), ListedNumber(other)) << other;
  }
}

TEST(ZIXLexer, FindReservedWordFoldsOnlyAsciiCase) {
  EXPECT_EQ(FindReservedWord(u"select"), 179);
  EXPECT_EQ(FindReservedWord(u"SeLeCt"), 179);
  EXPECT_EQ(FindReservedWord(u"selects"), -1);
  // An empty word is never a reserved word.
  EXPECT_EQ(FindReservedWord(u""), -1);
  EXPECT_EQ(FindReservedWord(u"\u017Felect"), -1);  // long s upper-cases to S outside ASCII
  EXPECT_EQ(FindReservedWord(u"l\u0131ke"), -1);     // dotless i
  EXPECT_EQ(FindReservedWord(u"\u062C\u062F\u0648\u0644"), -1);
}

// Every unit of a word takes part: each word with one unit changed in turn,
// to another letter, to its lower case, or to a unit outside ASCII whose
// low byte is the letter's.
TEST(ZIXLexer, FindReservedWordReadsEveryUnit) {
  for (const std::string_view word : ZIXSQLReservedWords) {
    const std::u16string units = AsciiToWide(word);
    for (size_t at = 0; at < units.size(); ++at) {
      std::string otherLetter(word);
      // 'Q' becomes 'X' and anything else becomes 'Q', so the unit always changes; "EXISTS" at 0
      // becomes "QXISTS".
      otherLetter[at] = otherLetter[at] == 'Q' ? 'X' : 'Q';
      std::u16string changed = units;
      changed[at] = char16_t(otherLetter[at]);
      EXPECT_EQ(FindReservedWord(changed), ListedNumber(otherLetter)) << otherLetter;
      // Lower-casing one unit must still find the word; for '-' or '_', tolower leaves the unit as
      // it was.
      changed[at] = char16_t(std::tolower(static_cast<unsigned char>(word[at])));
      EXPECT_EQ(FindReservedWord(changed), ListedNumber(word)) << word << " lower-cased at " << at;
      // Adding 0x100 keeps the low byte but leaves ASCII, for example 'S' (0x53) becomes 0x153.
      // The lookup must compare whole units, not bytes.
      changed[at] = char16_t(units[at] + 0x100);
      EXPECT_EQ(FindReservedWord(changed), -1) << word << " outside ASCII at " << at;
    }
  }
}

TEST(ZIXLexer, IsReservedWordMatchesOneOrAny) {
  // Fields in order: kind, reserved word, text, parameter value, line, column.
  TToken word{tktReservedWord, rwFROM, u"from", nullptr, 1, 1};
  EXPECT_TRUE(IsReservedWord(word, rwFROM));
  // rwNone as the wanted word matches any reserved word, but, as the next token shows, never a
  // plain name.
  EXPECT_TRUE(IsReservedWord(word, rwNone));
  EXPECT_FALSE(IsReservedWord(word, rwSELECT));
  TToken name{tktString, rwNone, u"from1", nullptr, 1, 1};
  EXPECT_FALSE(IsReservedWord(name, rwNone));
}

TEST(ZIXLexer, Tokens) {
  // One-letter aliases keep each expected token to a short line.
  const TTokenType S = tktString, Q = tktQuotedString, B = tktBracketedString, I = tktInt, F = tktFloat,
                   R = tktReservedWord, L = tktLeftParenthesis, P = tktRightParenthesis, C = tktComma, D = tktDot;
  struct Case {
    std::u16string Sql;
    std::vector<ExpectedToken> Tokens;
  };
  const std::vector<Case> cases = {
      {u"SELECT a, b FROM t", {{R, u"SELECT", 1, 1}, {S, u"a", 1, 8}, {C, u",", 1, 9}, {S, u"b", 1, 11},
                               {R, u"FROM", 1, 13}, {S, u"t", 1, 18}}},
      {u"absolute", {{R, u"absolute", 1, 1}}},
      {u"f(x)", {{S, u"f", 1, 1}, {L, u"(", 1, 2}, {S, u"x", 1, 3}, {P, u")", 1, 4}}},
      // numbers
      {u"1.5 .5 1e5 1E-5 12", {{F, u"1.5", 1, 1}, {F, u".5", 1, 5}, {F, u"1e5", 1, 8}, {F, u"1E-5", 1, 12},
                               {I, u"12", 1, 17}}},
      {u"1-5", {{I, u"1", 1, 1}, {S, u"-", 1, 2}, {I, u"5", 1, 3}}},
      {u"2e+3+1", {{F, u"2e+3", 1, 1}, {S, u"+", 1, 5}, {I, u"1", 1, 6}}},
      {u"a.5", {{S, u"a", 1, 1}, {F, u".5", 1, 2}}},
      // operators and punctuation
      {u"a.b", {{S, u"a", 1, 1}, {D, u".", 1, 2}, {S, u"b", 1, 3}}},
      {u"a<=b", {{S, u"a", 1, 1}, {S, u"<=", 1, 2}, {S, u"b", 1, 4}}},
      {u"a<>b", {{S, u"a", 1, 1}, {S, u"<>", 1, 2}, {S, u"b", 1, 4}}},
      {u"a>=b>c<d", {{S, u"a", 1, 1}, {S, u">=", 1, 2}, {S, u"b", 1, 4}, {S, u">", 1, 5}, {S, u"c", 1, 6},
                     {S, u"<", 1, 7}, {S, u"d", 1, 8}}},
      {u"x||y|z", {{S, u"x", 1, 1}, {S, u"||", 1, 2}, {S, u"y", 1, 4}, {S, u"|", 1, 5}, {S, u"z", 1, 6}}},
      {u"a=b*c/d+e-f", {{S, u"a", 1, 1}, {S, u"=", 1, 2}, {S, u"b", 1, 3}, {S, u"*", 1, 4}, {S, u"c", 1, 5},
                        {S, u"/", 1, 6}, {S, u"d", 1, 7}, {S, u"+", 1, 8}, {S, u"e", 1, 9}, {S, u"-", 1, 10},
                        {S, u"f", 1, 11}}},
      {u"END-EXEC", {{R, u"END", 1, 1}, {S, u"-", 1, 4}, {R, u"EXEC", 1, 5}}},
      {u"t.[my name]", {{S, u"t", 1, 1}, {D, u".", 1, 2}, {B, u"my name", 1, 3}}},
      // quotes
      {u"'it''s'", {{Q, u"it's", 1, 1}}},
      {u"\"say \"\"hi\"\"\" x", {{Q, u"say \"hi\"", 1, 1}, {S, u"x", 1, 14}}},
      {u"[a]]b] [select]", {{B, u"a]b", 1, 1}, {B, u"select", 1, 8}}},
      {u"`a\\`b", {{S, u"a", 1, 1}, {S, u"b", 1, 5}}},
      {u"`x\\\\y``z` w", {{S, u"x\\y`z", 1, 1}, {S, u"w", 1, 11}}},
      {u"ab'cd", {{S, u"ab'cd", 1, 1}}},
      {u"'a\nb' c", {{Q, u"a\nb", 1, 1}, {S, u"c", 2, 4}}},
      {u"''", {{Q, u"", 1, 1}}},
      // parameters stay words with parameters switched off
      {u":p ? :\"a b\"", {{S, u":p", 1, 1}, {S, u"?", 1, 4}, {S, u":a b", 1, 6}}},
      {u"a:b??", {{S, u"a", 1, 1}, {S, u":b", 1, 2}, {S, u"?", 1, 4}, {S, u"?", 1, 5}}},
      // comments separate words
      {u"a -- note\nb", {{S, u"a", 1, 1}, {S, u"b", 2, 1}}},
      {u"a--note\nb", {{S, u"a", 1, 1}, {S, u"b", 2, 1}}},
      {u"a/* x\n y */b", {{S, u"a", 1, 1}, {S, u"b", 2, 6}}},
      {u"1/*c*/5", {{I, u"1", 1, 1}, {I, u"5", 1, 7}}},
      {u"a -- runs to the end", {{S, u"a", 1, 1}}},
      {u"a /* never closed", {{S, u"a", 1, 1}}},
      {u"a /* ends on the last character *", {{S, u"a", 1, 1}}},
      {u"a/b*c", {{S, u"a", 1, 1}, {S, u"/", 1, 2}, {S, u"b", 1, 3}, {S, u"*", 1, 4}, {S, u"c", 1, 5}}},
      // line breaks: LF, CR LF and a lone CR each end one line
      {u"a\nb\r\nc\rd\r\n\re", {{S, u"a", 1, 1}, {S, u"b", 2, 1}, {S, u"c", 3, 1}, {S, u"d", 4, 1},
                                {S, u"e", 6, 1}}},
      {u"a\tb  c", {{S, u"a", 1, 1}, {S, u"b", 1, 3}, {S, u"c", 1, 6}}},
      {u"-- c\r\nx", {{S, u"x", 2, 1}}},
      {u"-- c\rx", {{S, u"x", 2, 1}}},
      {u"/*\r\n\r*/x", {{S, u"x", 3, 3}}},
      {u"t.\nb", {{S, u"t", 1, 1}, {D, u".", 1, 2}, {S, u"b", 2, 1}}},
      // non-ASCII words
      {u"\u062C\u062F\u0648\u0644.\u0646\u0627\u0645=1",
       {{S, u"\u062C\u062F\u0648\u0644", 1, 1}, {D, u".", 1, 5}, {S, u"\u0646\u0627\u0645", 1, 6},
        {S, u"=", 1, 9}, {I, u"1", 1, 10}}},
      {u"\u06F1\u06F2 x", {{S, u"\u06F1\u06F2", 1, 1}, {S, u"x", 1, 4}}},  // Persian digits are word characters
      // where a word or an integer read as a run stops
      {u"abc+def-ghi", {{S, u"abc", 1, 1}, {S, u"+", 1, 4}, {S, u"def", 1, 5}, {S, u"-", 1, 8}, {S, u"ghi", 1, 9}}},
      {u"x_1y2.z;", {{S, u"x_1y2", 1, 1}, {D, u".", 1, 6}, {S, u"z", 1, 7}}},
      {u"ab\u0645c=10(3)", {{S, u"ab\u0645c", 1, 1}, {S, u"=", 1, 5}, {I, u"10", 1, 6}, {L, u"(", 1, 8},
                            {I, u"3", 1, 9}, {P, u")", 1, 10}}},
      {u"E.Month = 17\rand", {{S, u"E", 1, 1}, {D, u".", 1, 2}, {R, u"Month", 1, 3}, {S, u"=", 1, 9},
                              {I, u"17", 1, 11}, {R, u"and", 2, 1}}},
      {u"name--c\nfrom", {{S, u"name", 1, 1}, {R, u"from", 2, 1}}},
      {u"ab:cd?e|f", {{S, u"ab", 1, 1}, {S, u":cd", 1, 3}, {S, u"?e", 1, 6}, {S, u"|", 1, 8}, {S, u"f", 1, 9}}},
      {u"12.5e3+x", {{F, u"12.5e3", 1, 1}, {S, u"+", 1, 7}, {S, u"x", 1, 8}}},
      // tokens of one character, whatever is open before them
      {u"1,2=(3)*x", {{I, u"1", 1, 1}, {C, u",", 1, 2}, {I, u"2", 1, 3}, {S, u"=", 1, 4}, {L, u"(", 1, 5},
                      {I, u"3", 1, 6}, {P, u")", 1, 7}, {S, u"*", 1, 8}, {S, u"x", 1, 9}}},
      {u"1.5e3,a.*\r\n=b", {{F, u"1.5e3", 1, 1}, {C, u",", 1, 6}, {S, u"a", 1, 7}, {D, u".", 1, 8},
                              {S, u"*", 1, 9}, {S, u"=", 2, 1}, {S, u"b", 2, 2}}},
  };
  // Each case runs with parameters switched off.
  for (const Case& c : cases) ExpectTokens(c.Sql, c.Tokens);
}

TEST(ZIXLexer, QuotedNamesAreNeverReservedWords) {
  // With parameters on and no parameter list, a double-quoted "from" still lexes as a quoted
  // string.
  auto tokens = CommandsOf(u"'select' [select] `select` \"from\"")[0];
  ASSERT_EQ(tokens.size(), 4u);
  for (const TToken& token : tokens) EXPECT_EQ(token.ReservedWord, rwNone);
  EXPECT_EQ(tokens[0].TokenType, tktQuotedString);
  EXPECT_EQ(tokens[1].TokenType, tktBracketedString);
  // A backquoted reserved word keeps the kind but not the word: a name.
  EXPECT_EQ(tokens[2].TokenType, tktReservedWord);
  EXPECT_TRUE(IsReservedWord(tokens[2], rwNone));
  EXPECT_FALSE(IsReservedWord(tokens[2], rwSELECT));
  EXPECT_EQ(tokens[3].TokenType, tktQuotedString);
}

TEST(ZIXLexer, SemicolonsSplitCommands) {
  // Empty commands from repeated ';' are dropped: ";;SELECT 1;" gives one command, and empty or
  // comment-only text gives none.
  EXPECT_EQ(CommandsOf(u"SELECT 1; SELECT 2").size(), 2u);
  EXPECT_EQ(CommandsOf(u";;SELECT 1;").size(), 1u);
  EXPECT_EQ(CommandsOf(u"").size(), 0u);
  EXPECT_EQ(CommandsOf(u" \r\n\t -- only a comment").size(), 0u);
  auto commands = CommandsOf(u"a;b 'x;y';\nc");
  ASSERT_EQ(commands.size(), 3u);
  // A ';' inside quotes stays in the string.
  EXPECT_EQ(commands[1][1].Text, u"x;y");
  // ';' takes its column like any other character.
  EXPECT_EQ(commands[1][0].ColumnNum, 3);
  // Positions are in the whole script, not restarted per command: c follows the line break after
  // the second ';'.
  EXPECT_EQ(commands[2][0].LineNum, 2);
  // a ';' straight after a word ends it
  commands = CommandsOf(u"select;from");
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_TRUE(IsReservedWord(commands[0][0], rwSELECT));
  EXPECT_TRUE(IsReservedWord(commands[1][0], rwFROM));
  // "select;" takes columns 1 to 7, so from starts at 8.
  EXPECT_EQ(commands[1][0].ColumnNum, 8);
}

TEST(ZIXLexer, TextErrors) {
  struct Case {
    std::u16string Sql;
    int32_t Code;
    std::string Message;
  };
  const std::vector<Case> cases = {
      {u"select 1a", 30062, "Invalid numeric symbol 'a' at line 1, column 9"},
      {u"select\n 12'", 30062, "Invalid numeric symbol ''' at line 2, column 4"},
      {u"f((x)", 30059, "Missing symbol ')' at line 1, column 3"},
      {u"f(x))", 30060, "Unexpected symbol ')' found at line 1, column 5"},
      {u"a\n 'open", 30061, "Unterminated string at line 2, column 2"},
      {u"\"open", 30061, "Unterminated string at line 1, column 1"},
      {u"x [open", 30061, "Unterminated string at line 1, column 3"},
      {u"`open\\", 30061, "Unterminated string at line 1, column 1"},
      {u"`open\\`", 0, ""},  // the escaped backquote still closes
      {u"a :\"open", 30061, "Unterminated string at line 1, column 4"},
      {u"'it''", 30061, "Unterminated string at line 1, column 1"},
      {u"select 1; f(", 30059, "Missing symbol ')' at line 1, column 12"},
      {u"(a,\n (b)", 30059, "Missing symbol ')' at line 2, column 2"},  // the last one opened
      {u"a)\n(b))", 30060, "Unexpected symbol ')' found at line 2, column 4"},
      {u"1=(2*3", 30059, "Missing symbol ')' at line 1, column 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.Sql));
    LexerError error = ErrorOf(c.Sql);
    EXPECT_EQ(error.Code, c.Code);
    EXPECT_EQ(error.Message.substr(0, c.Message.size()), c.Message);
  }
  // Only the balance at the end of a command counts.
  EXPECT_EQ(ErrorOf(u")x(").Code, 0);
}

TEST(ZIXLexer, TokenCursor) {
  TZIXLexer lexer(u"select a from t; b", nullptr, true);
  ASSERT_EQ(lexer.NumCommands(), 2);
  // No command is current until the first GetNextCommand.
  EXPECT_EQ(lexer.CurrentCommandNo(), -1);
  TToken token;
  EXPECT_FALSE(lexer.GetCurrentToken(token));  // no command yet
  EXPECT_EQ(token.TokenType, tktNone);

  ASSERT_TRUE(lexer.GetNextCommand());
  ASSERT_TRUE(lexer.GetCurrentToken(token));
  EXPECT_TRUE(IsReservedWord(token, rwSELECT));
  // LookNextToken shows the next token without moving, so the number stays 0.
  ASSERT_TRUE(lexer.LookNextToken(token));
  EXPECT_EQ(token.Text, u"a");
  EXPECT_EQ(lexer.GetCurrentTokenNo(), 0);
  // The search skips tokens of other kinds: 'a' is passed over and the cursor lands on "from",
  // number 2.
  ASSERT_TRUE(lexer.GetNextSpecifiedToken(token, {tktReservedWord}));
  EXPECT_TRUE(IsReservedWord(token, rwFROM));
  EXPECT_EQ(lexer.GetCurrentTokenNo(), 2);
  ASSERT_TRUE(lexer.GetNextToken(token));
  EXPECT_EQ(token.Text, u"t");
  // After t there is no reserved word, and the cursor stays on t, number 3.
  EXPECT_FALSE(lexer.GetNextSpecifiedToken(token, {tktReservedWord}));
  EXPECT_EQ(lexer.GetCurrentTokenNo(), 3);

  // Past the end: the current token keeps the caller's text and position,
  // the look-ahead clears the text.
  EXPECT_FALSE(lexer.GetNextToken(token));
  EXPECT_EQ(token.TokenType, tktNone);
  EXPECT_EQ(token.Text, u"");
  // Stepping past the end still counts up: 4 here, then 5.
  EXPECT_EQ(lexer.GetCurrentTokenNo(), 4);
  token.Text = u"kept";
  token.LineNum = 7;
  EXPECT_FALSE(lexer.GetCurrentToken(token));
  EXPECT_EQ(token.Text, u"kept");
  EXPECT_EQ(token.LineNum, 7);
  EXPECT_FALSE(lexer.GetNextToken(token));
  EXPECT_EQ(lexer.GetCurrentTokenNo(), 5);

  // Backtracking, also to numbers outside the command.
  ASSERT_TRUE(lexer.SetCurrentTokenNo(1, token));
  EXPECT_EQ(token.Text, u"a");
  // -3 is refused and leaves no current token, while -1 is refused but places the cursor before
  // the first token, so LookNextToken then shows "select".
  EXPECT_FALSE(lexer.SetCurrentTokenNo(-3));
  EXPECT_FALSE(lexer.GetCurrentToken(token));
  EXPECT_FALSE(lexer.LookNextToken(token));
  EXPECT_FALSE(lexer.SetCurrentTokenNo(-1));
  ASSERT_TRUE(lexer.LookNextToken(token));
  EXPECT_EQ(token.Text, u"select");
  // The first command has tokens 0 to 3, so 4 is refused.
  EXPECT_FALSE(lexer.SetCurrentTokenNo(4));
  EXPECT_TRUE(lexer.SetCurrentTokenNo(3));

  ASSERT_TRUE(lexer.GetNextCommand());
  EXPECT_EQ(lexer.GetCurrentTokenNo(), 0);
  ASSERT_TRUE(lexer.GetCurrentToken(token));
  EXPECT_EQ(token.Text, u"b");
  // Past the last command, every call fails, each time.
  EXPECT_FALSE(lexer.GetNextCommand());
  EXPECT_FALSE(lexer.GetNextCommand());
  EXPECT_FALSE(lexer.GetCurrentToken(token));
  EXPECT_FALSE(lexer.GetNextToken(token));
  EXPECT_FALSE(lexer.SetCurrentTokenNo(0));

  // Each command keeps its own cursor: the first command comes back at token 3, where it was left.
  lexer.SetCurrentCommandNo(0);
  EXPECT_EQ(lexer.GetCurrentTokenNo(), 3);
}

// The parsers read the current token in place through a reader; what they
// see must be what a copy of each read showed, past the end (where the
// copy kept the caller's last token, its text emptied by a step forward)
// and after going back to a kept place as well.
TEST(ZIXLexer, TokenReaderSeesWhatCopiesShowed) {
  // Ten tokens in the first command and one in the second, so the jumps below reach both before
  // the start and past the end.
  const std::u16string text = u"select a, 'q' from t where x >= 1.5; b";
  TZIXLexer copying(text, nullptr, true);
  TZIXLexer reading(text, nullptr, true);
  TToken copy;
  TZIXTokenReader reader;
  // Compares what the reader shows in place with the copy taken from the twin lexer, field by
  // field, along with both cursors' numbers.
  auto same = [&](const char* step, int32_t stepNo) {
    SCOPED_TRACE(std::string(step) + " at step " + std::to_string(stepNo));
    const TToken& seen = reader.Token();
    EXPECT_EQ(seen.TokenType, copy.TokenType);
    EXPECT_EQ(seen.ReservedWord, copy.ReservedWord);
    EXPECT_EQ(seen.Text, copy.Text);
    EXPECT_EQ(seen.LineNum, copy.LineNum);
    EXPECT_EQ(seen.ColumnNum, copy.ColumnNum);
    EXPECT_EQ(reading.GetCurrentTokenNo(), copying.GetCurrentTokenNo());
  };
  for (int32_t commandNo = 0; commandNo < 2; ++commandNo) {
    copying.GetNextCommand();
    reading.GetNextCommand();
    std::vector<std::pair<TToken, TZIXTokenReader::TMark>> kept;
    uint32_t seed = 7;
    for (int32_t stepNo = 0; stepNo < 400; ++stepNo) {
      // A fixed linear congruential step from seed 7 makes the sequence of operations the same on
      // every run.
      seed = seed * 1103515245u + 12345u;
      // Five choices: read current, step forward (twice as likely), jump, or keep/return to a
      // mark.
      switch ((seed >> 16) % 5) {
        case 0:
          EXPECT_EQ(reader.ReadCurrent(reading), copying.GetCurrentToken(copy));
          same("current", stepNo);
          break;
        case 1:
        case 2:
          EXPECT_EQ(reader.ReadNext(reading), copying.GetNextToken(copy));
          same("next", stepNo);
          break;
        case 3: {
          // Token numbers run from -2 to 13, covering places before, inside and after both
          // commands.
          const int32_t tokenNo = int32_t((seed >> 8) % 16) - 2;
          EXPECT_EQ(reader.ReadAt(reading, tokenNo), copying.SetCurrentTokenNo(tokenNo, copy));
          same("at", stepNo);
          break;
        }
        default:
          // A mark is kept when none is held or the bit says so; otherwise the latest kept copy
          // and the reader's mark are restored together and compared.
          if (kept.empty() || (seed >> 4) % 2 == 0) {
            kept.emplace_back(copy, reader.Mark());
          } else {
            copy = kept.back().first;
            reader.GoBack(std::move(kept.back().second));
            kept.pop_back();
            same("back", stepNo);
          }
      }
    }
  }
}

TEST(ZIXLexer, AddCommandAndAddToken) {
  // Built from empty text, the lexer has no commands until AddCommand adds one and makes it
  // current.
  TZIXLexer lexer(u"", nullptr, false);
  EXPECT_EQ(lexer.NumCommands(), 0);
  lexer.AddCommand();
  EXPECT_EQ(lexer.CurrentCommandNo(), 0);
  lexer.AddToken(TToken{tktReservedWord, rwSELECT, u"select", nullptr, 0, 0});
  lexer.AddToken(TToken{tktNone, rwNone, u"*", nullptr, 0, 0});
  // AddToken appends to the current command and moves the cursor onto the new token, so two tokens
  // leave it at 1.
  EXPECT_EQ(lexer.GetCurrentTokenNo(), 1);
  lexer.SetCurrentTokenNo(0);
  TToken token;
  ASSERT_TRUE(lexer.GetNextToken(token));
  EXPECT_EQ(token.Text, u"*");
  lexer.AddCommand();
  EXPECT_EQ(lexer.NumCommands(), 2);
  EXPECT_EQ(lexer.CurrentCommandNo(), 1);
  // A freshly added command has no tokens, so it has no current token.
  EXPECT_FALSE(lexer.GetCurrentToken(token));
}

TEST(ZIXLexer, TestListing) {
  TZIXLexer lexer(u"select x;\n[a b]", nullptr, false);
  // Lines end in CR LF, and a blank line follows each command; a bracketed name is listed without
  // its brackets.
  EXPECT_EQ(lexer.Test(false, false),
            u"Number of commands: 2\r\nCommand #1:\r\nselect\r\nx\r\n\r\nCommand #2:\r\na b\r\n");
  // With both flags set, each token also gets its kind, reserved word name, line and column,
  // followed by a blank line.
  EXPECT_EQ(lexer.Test(true, true),
            u"Number of commands: 2\r\n"
            u"Command #1:\r\n"
            u"select\r\nType = tktReservedWord\r\nReservedWord = SELECT\r\nLine = 1\r\nColumn = 1\r\n\r\n"
            u"x\r\nType = tktString\r\nReservedWord = None\r\nLine = 1\r\nColumn = 8\r\n\r\n"
            u"\r\nCommand #2:\r\n"
            u"a b\r\nType = tktBracketedString\r\nReservedWord = None\r\nLine = 2\r\nColumn = 1\r\n\r\n");
}

namespace {

TZIXSQLParam* AddParam(TZIXSQLParams& params, const std::u16string& name, int32_t value) {
  // Adds a named parameter holding an integer; it is returned, though the callers here ignore it.
  TZIXSQLParam* param = params.AddCreated();
  param->Name = name;
  param->SetAsInteger(value);
  return param;
}

// The values of every parameter token, in script order.
std::vector<std::string> ParamValuesOf(TZIXLexer& lexer) {
  std::vector<std::string> values;
  for (const TSQLCommand& command : lexer.Commands())
    for (const TToken& token : command.Tokens)
      if (token.TokenType == tktParameter) values.push_back(token.ParamValue->AsAnsiString());
  return values;
}

}  // namespace

TEST(ZIXLexer, RebindParamsGivesTheTokensTheNewValues) {
  TZIXSQLParams params;
  AddParam(params, u"B", 2);
  AddParam(params, u"A", 1);
  // A :name finds its parameter regardless of case, and each '?' takes the next parameter by
  // position across the script. The first '?' gets B, the second A, so the values are 1, 2, 2, 1.
  TZIXLexer lexer(u"select :a, ?, :b from t; select ? from u", &params, false);
  EXPECT_EQ(ParamValuesOf(lexer), (std::vector<std::string>{"1", "2", "2", "1"}));
  TToken token;
  lexer.GetNextCommand();
  lexer.GetNextToken(token);
  // An answer kept under (0, 1, 7); the rebinds below decide whether it survives.
  lexer.KeepAnswer(0, 1, 7, 42);

  // Same types: the tokens take the values by name and by position, the
  // cursors start again and the answers about the text stay.
  params.GetValue(0)->SetAsInteger(20);
  params.GetValue(1)->SetAsInteger(10);
  ASSERT_TRUE(lexer.RebindParams(params));
  EXPECT_EQ(ParamValuesOf(lexer), (std::vector<std::string>{"10", "20", "20", "10"}));
  EXPECT_EQ(lexer.CurrentCommandNo(), -1);
  ASSERT_TRUE(lexer.GetNextCommand());
  EXPECT_EQ(lexer.GetCurrentTokenNo(), 0);
  EXPECT_EQ(lexer.KeptAnswer(0, 1, 7), std::optional<int32_t>(42));

  // A value of another type: the answers go.
  params.GetValue(1)->Clear(bftWideVarchar);
  params.GetValue(1)->SetAsWideString(u"text");
  ASSERT_TRUE(lexer.RebindParams(params));
  EXPECT_EQ(ParamValuesOf(lexer), (std::vector<std::string>{"text", "20", "20", "text"}));
  EXPECT_FALSE(lexer.KeptAnswer(0, 1, 7).has_value());
}

TEST(ZIXLexer, RebindParamsRefusesWhatItCannotBind) {
  TZIXSQLParams params;
  AddParam(params, u"A", 1);
  AddParam(params, u"B", 2);
  {
    TZIXLexer lexer(u"select :b, ?, ?", &params, false);
    TZIXSQLParams fewer;
    AddParam(fewer, u"B", 5);
    TZIXSQLParams renamed;
    AddParam(renamed, u"C", 5);
    AddParam(renamed, u"A", 6);
    AddParam(renamed, u"D", 7);
    // The second '?' has no position left; :b has no parameter.
    EXPECT_FALSE(lexer.RebindParams(fewer));
    EXPECT_FALSE(lexer.RebindParams(renamed));
    EXPECT_EQ(ParamValuesOf(lexer), (std::vector<std::string>{"2", "1", "2"}));
  }
  // Tokens copied in from elsewhere have no parameter to go back to.
  TZIXLexer source(u"select :a", &params, false);
  TZIXLexer copy(u"", nullptr, false);
  copy.AddCommand();
  // The copied tokens bring their parameter values along, but RebindParams still refuses them.
  for (const TToken& token : source.Commands()[0].Tokens) copy.AddToken(token);
  EXPECT_FALSE(copy.RebindParams(params));
}
