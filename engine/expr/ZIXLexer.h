// The SQL lexer and the list of query parameter values.
//
// TZIXLexer splits an SQL script (several statements separated by ';') into
// commands, each a list of tokens, in one pass when it is constructed. Words
// of the reserved-word table become reserved-word tokens carrying their
// fixed number; parameter placeholders (:name, :"name", :'name', :[name]
// and the positional ?) are bound to a copy of their value from the
// parameter list during that pass. The statement parsers and the expression
// parser then walk the tokens of the current command with a per-command
// token cursor, look one token ahead, and step back to a remembered token
// number when they backtrack.
//
// TZIXSQLParams is the list of parameter values that the query component
// fills before a statement runs; placeholders find their value in it by
// position or by name.
//
// Lines and columns are 1-based and count UTF-16 code units. A line ends at
// LF, at CR LF (one line break) or at a CR on its own.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/values/ZIXConst.h"
#include "engine/values/ZIXVariant.h"

// Kinds of token; one byte, and the order is fixed.
enum TTokenType : uint8_t {
  tktNone,              // no token: past the end of a command
  tktString,            // identifier, operator or any other bare word
  tktQuotedString,      // 'text' or "text"
  tktBracketedString,   // [text]
  tktInt,
  tktFloat,
  tktReservedWord,
  tktParameter,
  tktLeftParenthesis,
  tktRightParenthesis,
  tktComma,
  tktDot
};

// A set of token kinds in 16 bits: bit n set means kind n is in the set.
class TTokenTypes {
 public:
  constexpr TTokenTypes() = default;
  constexpr TTokenTypes(std::initializer_list<TTokenType> types) {
    for (TTokenType type : types) FBits |= uint16_t(1u << type);
  }
  constexpr bool Contains(TTokenType type) const { return (FBits >> type) & 1u; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr uint16_t Bits() const { return FBits; }

 private:
  uint16_t FBits = 0;
};

// The number of a reserved word: its index in ZIXSQLReservedWords, then
// rwNone (292) for a token that is no reserved word. As an argument of
// IsReservedWord, rwNone stands for any reserved word.
#define ZIX_SQL_RESERVED_WORD_MEMBER(Name, Text) rw##Name,
enum TReservedWord : uint16_t { ZIX_SQL_RESERVED_WORDS(ZIX_SQL_RESERVED_WORD_MEMBER) rwNone };
#undef ZIX_SQL_RESERVED_WORD_MEMBER

static_assert(rwNone == std::size(ZIXSQLReservedWords));

// One token. A copy shares ParamValue, which belongs to the lexer that made
// the token and lives as long as that lexer.
struct TToken {
  TTokenType TokenType = tktNone;
  TReservedWord ReservedWord = rwNone;
  // Quoted, bracketed and backquoted tokens: the text without the enclosing
  // characters; parameters: the parameter's name; otherwise as written.
  std::u16string Text;
  // A copy of the parameter's value, for tktParameter tokens only.
  TZIXVariant* ParamValue = nullptr;
  int32_t LineNum = 0;    // line of the token's first character, from 1
  int32_t ColumnNum = 0;  // column of the token's first character, from 1
};

// One statement of the script: its tokens and the parsers' token cursor.
struct TSQLCommand {
  std::vector<TToken> Tokens;
  int32_t CurrentTokenNo = 0;

  int32_t NumTokens() const { return int32_t(Tokens.size()); }
};

// A query parameter: a value with a name.
class TZIXSQLParam : public TZIXVariant {
 public:
  std::u16string Name;
};

class TZIXSQLParams {
 public:
  TZIXSQLParams();
  ~TZIXSQLParams();
  TZIXSQLParams(const TZIXSQLParams&) = delete;
  TZIXSQLParams& operator=(const TZIXSQLParams&) = delete;

  int32_t Count() const { return int32_t(FParamList.size()); }
  // The parameter at index (from 0); an index outside the list raises
  // EZIXException 30360.
  TZIXSQLParam* GetValue(int32_t index) const;
  // Frees the parameter at index and stores param in its place; an index
  // outside the list raises EZIXException 30360.
  void SetValue(int32_t index, std::unique_ptr<TZIXSQLParam> param);
  // Appends a new parameter (a NULL of unknown type, no name) and returns
  // it for the caller to name and fill.
  TZIXSQLParam* AddCreated();
  void Clear();
  // The first parameter whose name equals name when both are upper-cased in
  // the ASCII range; nullptr when there is none.
  TZIXSQLParam* GetParamByName(std::u16string_view name) const;

 private:
  std::vector<std::unique_ptr<TZIXSQLParam>> FParamList;
};

// One command of a script as SplitCommands finds it: from its first token
// to the end of the ';' that closes it (or of the script, for a last
// command without one); its first token's line and column in the text,
// and its kind and reserved word, which tell a caller what the command is
// without reading it again.
struct TZIXCommandSpan {
  size_t Start = 0;
  size_t End = 0;
  int32_t Line = 1;
  int32_t Column = 1;
  TTokenType FirstTokenType = tktNone;
  TReservedWord FirstReservedWord = rwNone;
};

// The commands of a text, and how much of it they took: up to the end of
// the last ';' read, or all of it at the end of a script; Line and Column
// give the place where the rest starts.
struct TZIXScriptSplit {
  std::vector<TZIXCommandSpan> Commands;
  size_t Consumed = 0;
  int32_t Line = 1;
  int32_t Column = 1;
};

class TZIXLexer {
 public:
  // Tokenizes the whole script. sqlParams is borrowed and may be nullptr;
  // with noParams, ':' and '?' words are plain words, not parameters.
  // Errors in the text raise EZIXException from here.
  TZIXLexer(std::u16string_view sqlScript, TZIXSQLParams* sqlParams, bool noParams);
  ~TZIXLexer();
  TZIXLexer(const TZIXLexer&) = delete;
  TZIXLexer& operator=(const TZIXLexer&) = delete;

  int32_t NumCommands() const { return int32_t(FCommands.size()); }
  const std::vector<TSQLCommand>& Commands() const { return FCommands; }
  // -1 before the first GetNextCommand. A number outside the commands makes
  // the token operations behave as on an empty command.
  int32_t CurrentCommandNo() const { return FCurrentCommandNo; }
  void SetCurrentCommandNo(int32_t commandNo) { FCurrentCommandNo = commandNo; }

  // Makes the next command current; false once past the last.
  bool GetNextCommand();
  // Copies the token at the cursor. Past the end only token.TokenType is
  // set (to tktNone), so the caller's last position survives.
  bool GetCurrentToken(TToken& token) const;
  // Copies the token after the cursor without moving it. Past the end the
  // token becomes tktNone with empty text, its position untouched.
  bool LookNextToken(TToken& token) const;
  // LookNextToken, then moves the cursor on by one, also past the end.
  bool GetNextToken(TToken& token);
  // The place of the current command's last token, where a command that
  // ends too early is reported; 0 and 0 without a command or tokens.
  void LastTokenPlace(int32_t& line, int32_t& column) const;
  // Moves on until a token of one of tokenTypes is found (true) or the
  // command ends (false, the cursor on the last token).
  bool GetNextSpecifiedToken(TToken& token, TTokenTypes tokenTypes);
  // Both read at every rule the parsers try, hence here, inline.
  int32_t GetCurrentTokenNo() const {
    const TSQLCommand* command = CurrentCommandIfAny();
    return command ? command->CurrentTokenNo : 0;
  }
  // The token offset places after the cursor, read in place without a
  // copy; nullptr outside the current command.
  const TToken* TokenAhead(int32_t offset) const {
    const TSQLCommand* command = CurrentCommandIfAny();
    if (!command) return nullptr;
    const int64_t tokenNo = int64_t(command->CurrentTokenNo) + offset;
    return tokenNo >= 0 && tokenNo < command->NumTokens() ? &command->Tokens[size_t(tokenNo)] : nullptr;
  }
  // Moves the cursor on by one, also past the end, and returns the token
  // there read in place; nullptr past the end.
  const TToken* StepToNextToken() {
    TSQLCommand* command = CurrentCommand();
    if (!command) return nullptr;
    if (command->CurrentTokenNo < INT32_MAX) ++command->CurrentTokenNo;
    const int32_t tokenNo = command->CurrentTokenNo;
    return tokenNo >= 0 && tokenNo < command->NumTokens() ? &command->Tokens[size_t(tokenNo)] : nullptr;
  }
  // Sets the cursor and reads the token there.
  bool SetCurrentTokenNo(int32_t tokenNo, TToken& token);
  // Sets the cursor; true when a token is there.
  bool SetCurrentTokenNo(int32_t tokenNo);

  // Appends an empty command and makes it current.
  void AddCommand();
  // Appends a copy of token to the current command and puts the cursor on
  // it. A parameter value is copied too, so the new token's value belongs
  // to this lexer whoever made the original.
  void AddToken(const TToken& token);

  // Splits a script that is read piece by piece into its commands, with
  // the tokenizer's own rules, so that a ';' inside quotes or a comment
  // never splits; parameters are plain words. Unless atEnd, the text after
  // the last ';' read is left for a later call with more appended (a
  // quote or comment still open there is no error yet). A text error is
  // raised only when no command was closed before it: those run first,
  // and the next call, starting at the faulty command, raises it (so at
  // the end, text left over means a call more).
  // A scan that only finds where commands start and end (outside quotes
  // and comments) does the work; any text it cannot show free of text
  // errors, or whose first token it does not read itself, goes to
  // SplitCommandsByTokens, so the two give the same split and raise the
  // same errors.
  static TZIXScriptSplit SplitCommands(std::u16string_view script, bool atEnd);
  // The same split from the whole tokenizer: the rules themselves, which
  // the quick scan must agree with.
  static TZIXScriptSplit SplitCommandsByTokens(std::u16string_view script, bool atEnd);

  // A diagnostic listing of the commands and tokens; with showDetails each
  // token's kind, reserved word, line and column. generate has no effect.
  std::u16string Test(bool generate, bool showDetails) const;

  // The levels of nesting that enclose the token being parsed, whichever
  // parser opened them: the statement parsers and the expression parser
  // call each other over the one lexer of a statement (a subquery inside a
  // condition inside a derived table...), so the count is kept here, where
  // all of them see it. TZIXNestingLevel (ZIXExpressions.h) keeps it.
  int32_t NestingDepth() const { return FNestingDepth; }
  void AddNestingDepth(int32_t levels) { FNestingDepth += levels; }
  // Answers that a parser found about the text that starts at a token of
  // a command (whether a subquery there needs the enclosing
  // query, its first column's type...), kept while the lexer lives: a
  // subquery's text is read again whenever something is asked of it, and
  // the answers hold as long as the text and the tables it names do (its
  // owner drops them where it cannot tell the tables unchanged). None when
  // nothing was kept for that question.
  std::optional<int32_t> KeptAnswer(int32_t commandNo, int32_t tokenNo, int32_t question) const;
  void KeepAnswer(int32_t commandNo, int32_t tokenNo, int32_t question, int32_t answer);
  // Drops every kept answer: the tables they were found of may have
  // changed since.
  void ForgetKeptAnswers() { FKeptAnswers.clear(); }
  // Counts the operator at token tokenNo of the current command as one
  // that chains queries or tables (a set operator, a join), once however
  // often the text is parsed again; the command's count so far.
  int32_t CountChainOperator(int32_t tokenNo);

  // Runs the same tokens again with the parameter values sqlParams now
  // holds: every placeholder takes the value of the parameter it was bound
  // to (by name, or by position for '?'), and the cursors go back to before
  // the first command. False, with nothing changed, when a placeholder's
  // parameter is gone or a token's value was not bound from a parameter
  // (the text must then be tokenized again). Answers kept about the text
  // are dropped when any value changed its type or its being NULL, since a
  // parser decides by those (a subquery's first column may be a parameter).
  bool RebindParams(const TZIXSQLParams& sqlParams);
  // The values the parameter tokens of the whole text point to, one per
  // token, in the order of the tokens; RebindParams changes them in place.
  std::vector<const TZIXVariant*> ParamValues() const;

 private:
  class TTokenizer;
  // Per value of FParamValues, where it came from: the parameter's name
  // for ':name', its position for '?' (Position -1 for a name), and
  // FromParameter false for a value copied from another lexer's token.
  struct TParamSource {
    bool FromParameter = false;
    std::u16string Name;
    int32_t Position = -1;
  };

  // The lexer of SplitCommands: tokenizes script into split.
  TZIXLexer(std::u16string_view script, TZIXScriptSplit& split, bool atEnd);

  TSQLCommand* CurrentCommand() { return const_cast<TSQLCommand*>(CurrentCommandIfAny()); }
  const TSQLCommand* CurrentCommand() const { return CurrentCommandIfAny(); }
  const TSQLCommand* CurrentCommandIfAny() const {
    return FCurrentCommandNo >= 0 && FCurrentCommandNo < NumCommands() ? &FCommands[size_t(FCurrentCommandNo)]
                                                                        : nullptr;
  }
  TZIXVariant* KeepParamValue(const TZIXVariant& value, TParamSource source);

  TZIXSQLParams* FSQLParams;
  bool FNoParams;
  std::vector<TSQLCommand> FCommands;
  int32_t FCurrentCommandNo = -1;
  // The parameter values the tokens point to.
  std::vector<std::unique_ptr<TZIXVariant>> FParamValues;
  std::vector<TParamSource> FParamSources;
  int32_t FNestingDepth = 0;
  // KeepAnswer's answers by command, token and question.
  std::map<std::tuple<int32_t, int32_t, int32_t>, int32_t> FKeptAnswers;
  // The (command, token) numbers CountChainOperator counted.
  std::set<std::pair<int32_t, int32_t>> FChainOperatorAt;
};

// A parser's current token, seen in place in its lexer's token store
// instead of copied at every read: the parsers read the current token
// hundreds of times a statement. A command's tokens stay where they are
// while it is read (tokens are appended only to a command that no parser
// reads yet), so the place holds as long as the lexer does. Past the end
// of the command the reader stands on a copy of the token it read last,
// its kind tktNone (its text emptied when the end was reached by a step
// forward), so that an error there is placed where the text stopped; that
// copy is made once, at the end. A parser that frees the lexer it read
// calls Detach first.
class TZIXTokenReader {
 public:
  // Where a reader stood, kept to go back to: the token in the store, or
  // the copy past the end.
  struct TMark {
    const TToken* InStore = nullptr;
    TToken PastEnd;

    const TToken& Token() const { return InStore ? *InStore : PastEnd; }
  };

  TZIXTokenReader() = default;
  // The reader points into itself past the end.
  TZIXTokenReader(const TZIXTokenReader&) = delete;
  TZIXTokenReader& operator=(const TZIXTokenReader&) = delete;

  const TToken& Token() const { return *FToken; }
  // The lexer's token at its cursor (TZIXLexer::GetCurrentToken).
  bool ReadCurrent(const TZIXLexer& lexer) {
    if (const TToken* token = lexer.TokenAhead(0)) {
      FToken = token;
      return true;
    }
    StandPastEnd(false);
    return false;
  }
  // Moves the cursor on and reads the token there (TZIXLexer::GetNextToken).
  bool ReadNext(TZIXLexer& lexer) {
    if (const TToken* token = lexer.StepToNextToken()) {
      FToken = token;
      return true;
    }
    StandPastEnd(true);
    return false;
  }
  // Sets the cursor and reads the token there.
  bool ReadAt(TZIXLexer& lexer, int32_t tokenNo);
  TMark Mark() const;
  void GoBack(TMark&& mark);
  // Stands on a copy of the current token, so that the lexer may go.
  void Detach();

 private:
  void StandPastEnd(bool textEmptied);

  TToken FPastEnd;
  const TToken* FToken = &FPastEnd;
};

// The number of the reserved word text (compared after upper-casing in the
// ASCII range), or -1 when it is none.
int32_t FindReservedWord(std::u16string_view text);

// True when token is a reserved word and, unless reservedWord is rwNone,
// that very word. The parsers ask it of nearly every token they pass:
// inline.
inline bool IsReservedWord(const TToken& token, TReservedWord reservedWord) {
  return token.TokenType == tktReservedWord && (reservedWord == rwNone || token.ReservedWord == reservedWord);
}

// "Name '%s' cannot be kept: names are 8-bit code-page text, which lacks
// the character %s at line %d, column %d": a name with a character the
// code page would write as '?' (a table Ωmega would be listed as ?mega,
// and found as any other name that lost a character there).
constexpr int32_t ZIXErrNameCharacterLost = 30509;
// The 8-bit text of a name written at a token (the token's text, or the
// value of a parameter that names it); a character the code page lacks
// raises ZIXErrNameCharacterLost at the token, the name shown with
// "<U+XXXX>" for each such character. Cut to the ZIXMaxNameLength
// characters a definition keeps (CutName): a name written longer in
// CREATE is kept cut, and every later statement that writes it the same
// way must find it.
std::string NameTextAt(std::u16string_view name, const TToken& token);
// NameTextAt without the cut, for the text of a database file's path,
// which names no definition and may be longer.
std::string PathTextAt(std::u16string_view name, const TToken& token);
