// Random and mutated SQL texts into the lexer: it either tokenizes or raises
// one of its own errors, and what it builds holds together.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/expr/ZIXLexer.h"
#include "engine/values/ZIXExcept.h"

namespace {

const std::u16string Alphabet =
    u"abcEe019 .,;:?()[]`'\"\\-+*/=<>|\t\r\n_\u062C\u0646\u06F1\U0001F600";

const std::vector<std::u16string> Seeds = {
    u"SELECT a.b, 'it''s', [x y], `q\\`r` FROM t WHERE c >= 1.5E-3 AND d <> :p; -- done\r\n",
    u"update t set a = ?, b = :\"my p\" where (x || y) /* note */ <= .5;;",
    u"insert into [t] (a) values (:[b], 'x\ny', 12, 1e5);\rselect ? from `w`",
    u"select \u062C\u062F\u0648\u0644.\u0646\u0627\u0645 from \u062C\u062F\u0648\u0644 -- \u06F1\n",
};

std::u16string RandomText(std::mt19937& random) {
  std::uniform_int_distribution<size_t> length(0, 40), pick(0, Alphabet.size() - 1);
  std::u16string text(length(random), u' ');
  for (char16_t& c : text) c = Alphabet[pick(random)];
  return text;
}

// Deletes, inserts or overwrites a few characters of a seed, or cuts it.
std::u16string MutatedSeed(std::mt19937& random) {
  std::u16string text = Seeds[random() % Seeds.size()];
  int edits = 1 + int(random() % 4);
  for (int i = 0; i < edits && !text.empty(); ++i) {
    size_t at = random() % text.size();
    char16_t c = Alphabet[random() % Alphabet.size()];
    switch (random() % 4) {
      case 0: text.erase(at, 1); break;
      case 1: text.insert(text.begin() + std::ptrdiff_t(at), c); break;
      case 2: text[at] = c; break;
      default: text.resize(at); break;
    }
  }
  return text;
}

void CheckLexer(TZIXLexer& lexer) {
  for (const TSQLCommand& command : lexer.Commands()) {
    ASSERT_GT(command.NumTokens(), 0);
    int32_t line = 1;
    for (const TToken& token : command.Tokens) {
      ASSERT_LE(token.TokenType, tktDot);
      ASSERT_GE(token.LineNum, line);
      ASSERT_GE(token.ColumnNum, 1);
      line = token.LineNum;
      ASSERT_EQ(token.ParamValue != nullptr, token.TokenType == tktParameter);
      ASSERT_LE(token.ReservedWord, rwNone);
      if (token.ReservedWord != rwNone) {
        ASSERT_EQ(FindReservedWord(token.Text), token.ReservedWord);
      }
    }
  }
  TToken token;
  while (lexer.GetNextCommand()) {
    lexer.GetCurrentToken(token);
    while (lexer.GetNextToken(token)) {
    }
    lexer.SetCurrentTokenNo(-1, token);
    lexer.GetNextSpecifiedToken(token, {tktReservedWord, tktParameter});
  }
  lexer.Test(false, true);
}

}  // namespace

TEST(ZIXLexerFuzz, RandomAndMutatedTexts) {
  TZIXSQLParams params;
  for (const char16_t* name : {u"p", u"my p", u"b"}) {
    TZIXSQLParam* param = params.AddCreated();
    param->Name = name;
    param->SetAsInteger(7);
  }
  const std::set<int32_t> lexerErrors = {30059, 30060, 30061, 30062, 30358};
  std::mt19937 random(20240611);
  // A fixed number of texts, so that a slow or loaded machine runs the same
  // cases as a fast one.
  for (int runs = 0; runs < 50000; ++runs) {
    std::u16string text = runs % 2 ? RandomText(random) : MutatedSeed(random);
    bool noParams = random() % 4 == 0;
    try {
      TZIXLexer lexer(text, runs % 3 ? &params : nullptr, noParams);
      CheckLexer(lexer);
    } catch (const EZIXException& error) {
      ASSERT_TRUE(lexerErrors.count(error.NativeError)) << error.Message();
    }
    if (HasFatalFailure()) {
      std::string codes;
      for (char16_t c : text) codes += std::to_string(int(c)) + " ";
      ADD_FAILURE() << "text (code units): " << codes;
      return;
    }
  }
}

namespace {

// The commands of a script read in pieces cut at random places, each split
// as the shell splits what it has read so far; the first text error's code
// (0 when none). Commands come back as their own lexers' tokens, placed in
// the whole script.
struct TPieceRead {
  std::vector<std::vector<TToken>> Commands;
  int32_t ErrorCode = 0;
};

TPieceRead ReadInPieces(const std::u16string& text, std::mt19937& random) {
  TPieceRead read;
  std::u16string pending;
  int32_t line = 1, column = 1;  // where pending starts in the script
  size_t given = 0;
  // Places in the whole script of a place in pending.
  auto place = [&](int32_t ownLine, int32_t ownColumn, int32_t& wholeLine, int32_t& wholeColumn) {
    wholeLine = line + ownLine - 1;
    wholeColumn = ownLine == 1 ? column + ownColumn - 1 : ownColumn;
  };
  while (true) {
    size_t piece = text.size() - given == 0 ? 0 : 1 + random() % (text.size() - given);
    pending += text.substr(given, piece);
    given += piece;
    bool atEnd = given == text.size();
    TZIXScriptSplit split;
    try {
      split = TZIXLexer::SplitCommands(pending, atEnd);
    } catch (const EZIXException& error) {
      read.ErrorCode = error.NativeError;
      return read;
    }
    for (const TZIXCommandSpan& span : split.Commands) {
      TZIXLexer own(std::u16string_view(pending).substr(span.Start, span.End - span.Start), nullptr, true);
      EXPECT_EQ(own.NumCommands(), 1);
      if (own.NumCommands() != 1) return read;
      std::vector<TToken> tokens = own.Commands().front().Tokens;
      EXPECT_EQ(span.FirstTokenType, tokens.front().TokenType);
      EXPECT_EQ(span.FirstReservedWord, tokens.front().ReservedWord);
      int32_t startLine = 0, startColumn = 0;
      place(span.Line, span.Column, startLine, startColumn);
      for (TToken& token : tokens) {
        token.ColumnNum = token.LineNum == 1 ? startColumn + token.ColumnNum - 1 : token.ColumnNum;
        token.LineNum = startLine + token.LineNum - 1;
      }
      read.Commands.push_back(tokens);
    }
    place(split.Line, split.Column, line, column);
    pending.erase(0, split.Consumed);
    // At the end, text left over holds an error the next call raises.
    if (atEnd && pending.empty()) return read;
  }
}

}  // namespace

TEST(ZIXLexerFuzz, ReadingInPiecesFindsTheWholeScriptsCommands) {
  std::mt19937 random(20261213);
  for (int runs = 0; runs < 20000; ++runs) {
    std::u16string text;
    for (int part = 0, parts = 1 + int(random() % 4); part < parts; ++part)
      text += (runs + part) % 2 ? RandomText(random) : MutatedSeed(random);
    int32_t wholeError = 0;
    std::vector<std::vector<TToken>> whole;
    try {
      TZIXLexer lexer(text, nullptr, true);
      for (const TSQLCommand& command : lexer.Commands()) whole.push_back(command.Tokens);
    } catch (const EZIXException& error) {
      wholeError = error.NativeError;
    }
    TPieceRead read = ReadInPieces(text, random);
    bool same = read.ErrorCode == wholeError;
    if (same && wholeError == 0) {
      same = read.Commands.size() == whole.size();
      for (size_t i = 0; same && i < whole.size(); ++i) {
        same = read.Commands[i].size() == whole[i].size();
        for (size_t t = 0; same && t < whole[i].size(); ++t) {
          const TToken& a = read.Commands[i][t];
          const TToken& b = whole[i][t];
          same = a.TokenType == b.TokenType && a.Text == b.Text && a.LineNum == b.LineNum && a.ColumnNum == b.ColumnNum;
        }
      }
    }
    if (!same || HasFailure()) {
      std::string codes;
      for (char16_t c : text) codes += std::to_string(int(c)) + " ";
      FAIL() << "text (code units): " << codes;
    }
  }
}

namespace {

// A split as text, or the code and message of the error it raised: two
// splits agree when these agree.
std::string SplitShown(std::u16string_view text, bool atEnd, bool byTokens) {
  TZIXScriptSplit split;
  try {
    split = byTokens ? TZIXLexer::SplitCommandsByTokens(text, atEnd) : TZIXLexer::SplitCommands(text, atEnd);
  } catch (const EZIXException& error) {
    return "error " + std::to_string(error.NativeError) + " " + error.Message();
  }
  std::string shown;
  for (const TZIXCommandSpan& span : split.Commands)
    shown += "[" + std::to_string(span.Start) + "," + std::to_string(span.End) + " at " + std::to_string(span.Line) +
             ":" + std::to_string(span.Column) + " kind " + std::to_string(int(span.FirstTokenType)) + " word " +
             std::to_string(int(span.FirstReservedWord)) + "] ";
  return shown + "consumed " + std::to_string(split.Consumed) + " rest at " + std::to_string(split.Line) + ":" +
         std::to_string(split.Column);
}

void ExpectSameSplits(const std::u16string& text) {
  for (bool atEnd : {false, true}) {
    const std::string quick = SplitShown(text, atEnd, false);
    const std::string byTokens = SplitShown(text, atEnd, true);
    if (quick != byTokens) {
      std::string codes;
      for (char16_t c : text) codes += std::to_string(int(c)) + " ";
      ADD_FAILURE() << "at end " << atEnd << ": quick " << quick << "\n tokens " << byTokens
                    << "\n text (code units): " << codes;
    }
  }
}

}  // namespace

// The shell splits each script with the quick scan; the tokenizer's split
// is the rule. Every form that may hold a ';' without ending a command or
// end one without it, and every text error, whole and cut at every place
// as the shell holds a script read in pieces.
TEST(ZIXLexerFuzz, QuickSplitAgreesWithTheTokenizersSplit) {
  const std::vector<std::u16string> cases = {
      u"", u";", u";;  ;", u"SELECT a, b, s FROM t WHERE id = 97;\n", u"select 1; select 2",
      u"SELECT 'a;b' ;", u"select \"x;\"\"y\" from t; x", u"select 'it''s; here'; 2;", u"select '';'';",
      u"select [a;b]]c] from t;", u"select `a;b` from t; `select`;", u"`select` 1; x", u"select `a\\`;b`;",
      u"select `a\\\\`;b`;", u"-- a ; comment\nselect 1;", u"select 1 -- c;\r\n; 2", u"select 1 -- c;\r; 2",
      u"/* ; */ select /* ; */ 1; /* open ;", u"select 1 /*/ ; */;", u"select a/*x*/b; c", u"a--b;c\n;d",
      u"x.5;.5;.;1.2e-3;1E--2;1e+5;", u"1a; 2", u"select 12'x;y';", u"f((x); g", u"f(x)); g", u"(select 1); (2",
      u"select 'open; 2", u"a; 'open", u":'p;q' x; :[p;q]; :\"p;q\";", u"select :'p;q', ?'r;s', a'b;c' ;",
      u"select abc'def;ghi'", u"<>; <=; >=; ||; |; *; -1; +; =; ,; );", u"\r\n\r\n  select\r\n1;\r\r2;\n\n3",
      u"select \u062C\u0646;\U0001F600;", u".'a;b';", u"x.'a;b';", u"x.`a;b`;", u"?;:;", u"select 1 --",
      u"select 1 /*", u"--", u"/*", u"a /* ; */ ( ; ) ;", u"select (1;2);",
      u"update t set a = 1 where (b = ';') ;delete from t;", u"select 1e;", u"select 1.e5.3;", u"select 1-2;",
      u"select 1--2\n;", u"select 1e-2-3;", u"select .5e+1a;", u"SeLeCt\t*\tfrom t;iNsErT into t values (1);",
      // Lines long and short, broken at every place of a four-unit group.
      u"select abcdefgh, ijklmnop from qrstuvwx;\nselect a1;\r\nselect ab2;\rselect abc3;\n\r\nselect abcd4;",
      u"select \u062C\u0646\u062C\u0646\u062C\u0646 from t;\n\U0001F600\U0001F600\U0001F600 x; y\r\n\r\n;",
  };
  for (const std::u16string& text : cases) {
    ExpectSameSplits(text);
    for (size_t cut = 0; cut < text.size(); ++cut) ExpectSameSplits(text.substr(0, cut));
  }
}

TEST(ZIXLexerFuzz, QuickSplitAgreesOnRandomAndMutatedTexts) {
  std::mt19937 random(20261215);
  for (int runs = 0; runs < 30000 && !HasFailure(); ++runs) {
    std::u16string text;
    for (int part = 0, parts = 1 + int(random() % 3); part < parts; ++part)
      text += (runs + part) % 2 ? RandomText(random) : MutatedSeed(random);
    ExpectSameSplits(text);
  }
}
