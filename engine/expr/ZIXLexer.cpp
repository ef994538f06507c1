#include "engine/expr/ZIXLexer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "engine/values/ZIXBase.h"
#include "engine/values/ZIXExcept.h"
#include "platform/os/Format.h"
#include "platform/os/Text.h"

namespace {

constexpr char16_t Blank = u' ';
constexpr char16_t Tab = u'\t';
constexpr char16_t CR = u'\r';
constexpr char16_t LF = u'\n';

constexpr bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

constexpr bool IsDelimiter(char16_t c) { return c == Tab || c == CR || c == LF || c == Blank; }

// Characters that begin a token of their own even straight after a word.
// Every character of the script is asked this: a switch, not a search of
// the list.
constexpr bool IsSeparator(char16_t c) {
  switch (c) {
    case u'>': case u'<': case u'=': case u'(': case u')': case u',': case u'/': case u'*': case u':': case u'?':
    case u'|':
      return true;
    default:
      return false;
  }
}

// One-character operators, complete as soon as they are read.
constexpr bool IsSingleOperator(char16_t c) { return c == u'-' || c == u'+' || c == u'*' || c == u'/' || c == u'='; }

// What a number may hold after its first character.
bool IsNumberCharacter(char16_t c) {
  return IsDigit(c) || c == u'.' || c == u'E' || c == u'e' || c == u'+' || c == u'-';
}

// What an open word appends without any other step: not a delimiter, a
// separator, a dot, a sign (which start tokens of their own after a word,
// or a comment) or the ';' that closes the command.
constexpr bool ContinuesWordByRule(char16_t c) {
  return !IsDelimiter(c) && !IsSeparator(c) && c != u'.' && c != u'+' && c != u'-' && c != u';';
}

// The rule above for every ASCII character, read with one look: most of a
// statement's characters are asked it. Past ASCII every character goes on.
constexpr size_t AsciiCharacters = 128;
constexpr auto AsciiContinuesWord = [] {
  std::array<bool, AsciiCharacters> table{};
  for (size_t c = 0; c < AsciiCharacters; ++c) table[c] = ContinuesWordByRule(char16_t(c));
  return table;
}();

inline bool ContinuesWord(char16_t c) { return c >= AsciiCharacters || AsciiContinuesWord[c]; }

// Characters that start a word or an integer, a token that takes no other
// step than the run of characters that continue it: those that continue a
// word, but for the quotes and brackets that enclose a token of their own.
constexpr auto AsciiStartsPlainToken = [] {
  std::array<bool, AsciiCharacters> table{};
  for (size_t c = 0; c < AsciiCharacters; ++c)
    table[c] = AsciiContinuesWord[c] && c != u'\'' && c != u'"' && c != u'[' && c != u'`';
  return table;
}();

inline bool StartsPlainToken(char16_t c) { return c >= AsciiCharacters || AsciiStartsPlainToken[c]; }

// Whether a number's text has a point or an exponent, which make it a
// float: a test a unit at a time, where a search for any of the three
// searched the three for each unit.
bool HasFloatMark(std::u16string_view number) {
  return std::any_of(number.begin(), number.end(), [](char16_t c) { return c == u'.' || c == u'E' || c == u'e'; });
}

char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; }

bool SameTextAscii(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

// Four UTF-16 units read as one 64-bit word, a unit a lane.
constexpr size_t UnitsPerGroup = sizeof(uint64_t) / sizeof(char16_t);

uint64_t UnitGroupAt(const char16_t* units) {
  uint64_t group;
  std::memcpy(&group, units, sizeof(group));
  return group;
}

// The lanes of a group upper-cased in the ASCII range, all four at once;
// false when a lane is outside ASCII. A lane v below 0x80 is a lower-case
// letter when v + 0x1F reaches 0x80 ('a' and up) and v + 0x05 does not
// ('z' and below); no sum carries into the next lane.
bool UpperAsciiGroup(uint64_t& group) {
  constexpr uint64_t EachNonAscii = 0xFF80FF80FF80FF80ull;
  constexpr uint64_t EachToLowerA = 0x001F001F001F001Full;     // 0x80 - 'a'
  constexpr uint64_t EachToPastLowerZ = 0x0005000500050005ull;  // 0x80 - ('z' + 1)
  constexpr uint64_t EachLetterBit = 0x0080008000800080ull;
  constexpr int32_t LetterBitToCaseBit = 2;                     // 0x80 >> 2 == 'a' - 'A'
  if ((group & EachNonAscii) != 0) return false;
  const uint64_t lower = (group + EachToLowerA) & ~(group + EachToPastLowerZ) & EachLetterBit;
  group -= lower >> LetterBitToCaseBit;
  return true;
}

// Reserved word text -> number, built once: an open-addressed table keyed
// by a hash of the upper-cased word's first four units and length, probed
// until the word or an empty slot. Every word of every statement is looked
// up here, so the text is upper-cased and compared four units at a time,
// and a word that is none mostly meets an empty slot after one group.
class TReservedWordTable {
 public:
  // A word shorter than a group is read a unit at a time.
  static constexpr size_t ShortestWord = 2;
  static constexpr size_t LongestWord = 24;

  TReservedWordTable() {
    FSlots.fill(NoWord);
    for (size_t i = 0; i < std::size(ZIXSQLReservedWords); ++i) {
      const std::string_view word = ZIXSQLReservedWords[i];
      std::copy(word.begin(), word.end(), FUnits[i].begin());
      size_t slot = SlotOf(FirstGroup(FUnits[i].data(), word.size()), word.size());
      while (FSlots[slot] != NoWord) slot = (slot + 1) & SlotMask;
      FSlots[slot] = int16_t(i);
    }
  }

  // text is ShortestWord to LongestWord units long.
  int32_t Find(std::u16string_view text) const {
    uint64_t first = FirstGroup(text.data(), text.size());
    if (!UpperAsciiGroup(first)) return -1;  // every reserved word is ASCII
    for (size_t slot = SlotOf(first, text.size());; slot = (slot + 1) & SlotMask) {
      const int16_t number = FSlots[slot];
      if (number == NoWord) return -1;
      if (Spells(text, first, size_t(number))) return number;
    }
  }

 private:
  // A power of two, over three times the words: probes stay short.
  static constexpr size_t SlotCount = 1024;
  static constexpr size_t SlotMask = SlotCount - 1;
  static constexpr int32_t SlotBits = 10;
  static_assert(size_t(1) << SlotBits == SlotCount);
  static_assert(std::size(ZIXSQLReservedWords) * 3 < SlotCount);
  static constexpr int16_t NoWord = -1;

  // The first four units of a word, or all of a shorter one (the lanes
  // past it zero).
  static uint64_t FirstGroup(const char16_t* units, size_t size) {
    if (size >= UnitsPerGroup) return UnitGroupAt(units);
    uint64_t group = 0;
    for (size_t i = 0; i < size; ++i) group |= uint64_t(units[i]) << (i * 16);
    return group;
  }

  // Fibonacci hashing: the top bits of the key times 2^64 over the golden
  // ratio.
  static size_t SlotOf(uint64_t first, size_t size) {
    constexpr uint64_t Golden = 0x9E3779B97F4A7C15ull;
    return size_t(((first ^ size) * Golden) >> (64 - SlotBits));
  }

  // Whether text, whose first group upper-cased is first, spells word
  // number: its groups compared in turn, the last one ending with the text
  // (it may overlap the one before).
  bool Spells(std::u16string_view text, uint64_t first, size_t number) const {
    if (text.size() != ZIXSQLReservedWords[number].size()) return false;
    const char16_t* word = FUnits[number].data();
    if (first != FirstGroup(word, text.size())) return false;
    for (size_t at = UnitsPerGroup; at < text.size(); at += UnitsPerGroup) {
      const size_t from = std::min(at, text.size() - UnitsPerGroup);
      uint64_t group = UnitGroupAt(text.data() + from);
      if (!UpperAsciiGroup(group) || group != UnitGroupAt(word + from)) return false;
    }
    return true;
  }

  std::array<int16_t, SlotCount> FSlots;
  // Each word as UTF-16 units, zero past its end.
  std::array<std::array<char16_t, LongestWord>, std::size(ZIXSQLReservedWords)> FUnits{};
};

const TReservedWordTable& ReservedWordNumbers() {
  static const TReservedWordTable table;
  return table;
}

constexpr std::u16string_view TokenTypeNames[] = {
    u"tktNone",      u"tktString",          u"tktQuotedString",     u"tktBracketedString",
    u"tktInt",       u"tktFloat",           u"tktReservedWord",     u"tktParameter",
    u"tktLeftParenthesis", u"tktRightParenthesis", u"tktComma",     u"tktDot"};
static_assert(std::size(TokenTypeNames) == tktDot + 1);

std::u16string AsciiToWide(std::string_view text) { return std::u16string(text.begin(), text.end()); }

struct TTextPosition {
  int32_t Line = 0;
  int32_t Column = 0;
};

// The token list of a command this thread's last lexer let go, emptied and
// kept for the next command: a statement's list takes a few KB, and taking
// a block of that size from the allocator made it sort the small blocks
// freed since, at every statement. A list past this many tokens is not kept.
constexpr size_t MostSpareTokens = 1024;

struct TSpareTokens {
  std::vector<TToken> Tokens;
  ~TSpareTokens();
};

// Set when the thread's spare list is destroyed (at the thread's end); a
// lexer that goes later, or starts, neither gives nor takes one then. A
// plain flag outlives the list.
thread_local bool SpareTokensGone = false;
thread_local TSpareTokens SpareTokens;

TSpareTokens::~TSpareTokens() { SpareTokensGone = true; }

void TakeSpareTokens(std::vector<TToken>& tokens) {
  if (SpareTokensGone || SpareTokens.Tokens.capacity() == 0) return;
  tokens = std::move(SpareTokens.Tokens);
  SpareTokens.Tokens = std::vector<TToken>();
}

void GiveSpareTokens(std::vector<TToken>& tokens) {
  if (SpareTokensGone || tokens.capacity() > MostSpareTokens || tokens.capacity() <= SpareTokens.Tokens.capacity())
    return;
  tokens.clear();
  SpareTokens.Tokens = std::move(tokens);
}

}  // namespace

// The longest reserved word: a longer word is none without a look at the
// table.
constexpr size_t LongestReservedWord = [] {
  size_t longest = 0;
  for (std::string_view word : ZIXSQLReservedWords) longest = std::max(longest, word.size());
  return longest;
}();

// The shortest: a shorter word (a one-letter name, an operator) is none
// without a look at the table.
constexpr size_t ShortestReservedWord = [] {
  size_t shortest = SIZE_MAX;
  for (std::string_view word : ZIXSQLReservedWords) shortest = std::min(shortest, word.size());
  return shortest;
}();

static_assert(ShortestReservedWord >= TReservedWordTable::ShortestWord);
static_assert(LongestReservedWord <= TReservedWordTable::LongestWord);

int32_t FindReservedWord(std::u16string_view text) {
  if (text.size() > LongestReservedWord || text.size() < ShortestReservedWord) return -1;
  return ReservedWordNumbers().Find(text);
}

namespace {

// NameTextAt of a name with a character outside ASCII: the code page
// writes it, or the name cannot be kept.
std::string CodePageNameTextAt(std::u16string_view name, const TToken& token) {
  const std::optional<char32_t> lost = CharacterCodePageLacks(name);
  if (!lost) return WideToAnsi(name);
  std::string shown;
  for (size_t at = 0; at < name.size();) {
    const size_t units = CharacterUnitsAt(name, at);
    const std::u16string_view character = name.substr(at, units);
    const std::optional<char32_t> lacked = CharacterCodePageLacks(character);
    shown += lacked ? "<" + CodePointText(*lacked) + ">" : WideToAnsi(character);
    at += units;
  }
  EZIXException error(ZIXErrNameCharacterLost,
                      "Name '%s' cannot be kept: names are 8-bit code-page text, which lacks the character %s at "
                      "line %d, column %d",
                      {shown, CodePointText(*lost), token.LineNum, token.ColumnNum});
  error.Place = {token.LineNum, token.ColumnNum};
  throw error;
}

}  // namespace

std::string PathTextAt(std::u16string_view name, const TToken& token) {
  // Nearly every name is ASCII, which the code page writes as it is: one
  // pass narrows it, where the code page's checks would each read it again.
  std::string narrow(name.size(), '\0');
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] > 0x7F) return CodePageNameTextAt(name, token);
    narrow[i] = char(name[i]);
  }
  return narrow;
}

std::string NameTextAt(std::u16string_view name, const TToken& token) {
  std::string text = PathTextAt(name, token);
  // One code-page character a byte: the cut counts characters.
  if (text.size() > ZIXMaxNameLength) text.resize(ZIXMaxNameLength);
  return text;
}

// ---------------------------------------------------------------------------
// TZIXSQLParams

TZIXSQLParams::TZIXSQLParams() = default;

TZIXSQLParams::~TZIXSQLParams() { Clear(); }

static void CheckParamIndex(int32_t index, int32_t count) {
  if (index < 0 || index >= count) throw EZIXException(30360, "List index out of bounds (%d)", {index});
}

TZIXSQLParam* TZIXSQLParams::GetValue(int32_t index) const {
  CheckParamIndex(index, Count());
  return FParamList[size_t(index)].get();
}

void TZIXSQLParams::SetValue(int32_t index, std::unique_ptr<TZIXSQLParam> param) {
  CheckParamIndex(index, Count());
  FParamList[size_t(index)] = std::move(param);
}

TZIXSQLParam* TZIXSQLParams::AddCreated() {
  FParamList.push_back(std::make_unique<TZIXSQLParam>());
  return FParamList.back().get();
}

void TZIXSQLParams::Clear() { FParamList.clear(); }

TZIXSQLParam* TZIXSQLParams::GetParamByName(std::u16string_view name) const {
  for (const auto& param : FParamList)
    if (param && SameTextAscii(param->Name, name)) return param.get();
  return nullptr;
}

// ---------------------------------------------------------------------------
// Tokenizing: one pass over the script's UTF-16 code units.

class TZIXLexer::TTokenizer {
 public:
  // The text is read only while the tokenizer runs: the tokens keep their
  // own texts, so the lexer keeps no copy of it.
  TTokenizer(TZIXLexer& lexer, std::u16string_view text, TZIXScriptSplit* split = nullptr, bool atEnd = true)
      : FLexer(lexer), FText(text), FSplit(split), FSplitAtEnd(atEnd) {}

  void Run() {
    while (!AtEnd()) {
      char16_t c = Current();
      if (c == u';') {
        bool hadCommand = FCommandOpen;
        CloseCommand();
        Advance();
        NoteClosed(hadCommand);
      } else if (c == u'-' && NextChar() == u'-') {
        SkipLineComment();
      } else if (c == u'/' && NextChar() == u'*') {
        SkipBlockComment();
      } else if (c == Blank) {
        // ProcessCharacter's steps for a blank, the most frequent character:
        // it closes the open token and takes a column.
        CloseToken();
        ++FColumn;
        ++FPos;
        FPrevChar = c;
      } else if (!FTokenOpen && StartsPlainToken(c)) {
        CreatePlainToken(c);
      } else if (const TTokenType type = LoneCharacterTokenType(c); type != tktNone) {
        CreateLoneCharacterToken(c, type);
      } else {
        ProcessCharacter(c);
      }
    }
    // Text after the last ';' of a piece may be a command still being read.
    if (FSplit && !FSplitAtEnd) return;
    bool hadCommand = FCommandOpen;
    CloseCommand();
    NoteClosed(hadCommand);
  }

 private:
  bool AtEnd() const { return FPos >= FText.size(); }
  char16_t Current() const { return FText[FPos]; }
  // The character after the current one; a blank at the end of the script.
  char16_t NextChar() const { return FPos + 1 < FText.size() ? FText[FPos + 1] : Blank; }
  TTextPosition Here() const { return {FLine, FColumn}; }

  // A line ends at LF, or at a CR that no LF follows; the CR of CR LF is
  // part of the one line break and takes no column.
  bool IsLineEnd() const { return Current() == LF || (Current() == CR && NextChar() != LF); }

  // Steps past the current character, counting lines and columns.
  void Advance() {
    if (IsLineEnd()) {
      ++FLine;
      FColumn = 1;
    } else if (Current() != CR) {
      ++FColumn;
    }
    ++FPos;
  }

  // A split takes the text so far, and the command just closed if it had
  // tokens. Its tokens are dropped: a split keeps only places, so that
  // what it holds does not grow with the text.
  void NoteClosed(bool hadCommand) {
    if (!FSplit) return;
    if (hadCommand) {
      const TToken& first = FLexer.FCommands.back().Tokens.front();
      FSplit->Commands.push_back(
          {FCommandStart, FPos, FCommandStartLine, FCommandStartColumn, first.TokenType, first.ReservedWord});
    }
    FSplit->Consumed = FPos;
    FSplit->Line = FLine;
    FSplit->Column = FColumn;
    // The list stays, emptied, for the next command: freeing it and taking
    // another at every statement of a long script cost more than reading
    // the statement's words.
    if (!FLexer.FCommands.empty()) FLexer.FCommands.back().Tokens.clear();
  }

  // Room for the tokens of a command that starts here, so that its list
  // is not moved as it grows: a token and what separates it from the next
  // take about four characters in statements as written, so a third of the
  // characters up to the next ';' (the command's end unless a quoted text
  // holds one: growth takes the rest), at most a bound.
  size_t ExpectedTokens() const {
    constexpr size_t CharactersPerToken = 3;
    constexpr size_t MostReserved = 128;
    const size_t end = std::min(FText.find(u';', FPos), FText.size());
    return std::min((end - FPos) / CharactersPerToken + 1, MostReserved);
  }

  // The token being built, or the one just closed.
  TToken& LastToken() { return FLexer.FCommands.back().Tokens.back(); }

  // A split looks only at each command's first token (the shell asks
  // whether it returns rows): of the others it needs no more than where
  // they start and end, so their words are neither kept whole nor looked
  // up among the reserved ones.
  bool KeepsTokenText() const { return FSplit == nullptr || FLexer.FCommands.back().Tokens.size() == 1; }

  // A comment separates words like a blank does.
  void SkipLineComment() {
    CloseToken();
    while (!AtEnd()) {
      bool lineEnd = IsLineEnd();
      Advance();
      if (lineEnd) return;
    }
  }

  // A comment left open runs silently to the end of the script.
  void SkipBlockComment() {
    CloseToken();
    Advance();
    Advance();
    while (!AtEnd()) {
      if (Current() == u'*' && NextChar() == u'/') {
        Advance();
        Advance();
        return;
      }
      Advance();
    }
  }

  void ProcessCharacter(char16_t c) {
    bool delimiter = IsDelimiter(c);
    bool startsToken = !delimiter && (!FTokenOpen || StartsNewToken(c));
    if (FTokenOpen && (delimiter || startsToken)) CloseToken();
    if (startsToken) {
      CreateToken(c);
    } else {
      if (!delimiter && FTokenOpen) AppendToOpenToken(c);
      Advance();
    }
    FPrevChar = c;
    AppendPlainRun();
  }

  // A word or an integer that is open takes the characters that follow it
  // and that the steps above would append one at a time, all at once: for
  // a word those that neither end it nor start a token of their own (nor
  // a comment, nor the command's end); for an integer its digits. None of
  // them ends a line, so only the column moves.
  void AppendPlainRun() {
    if (!FTokenOpen) return;
    TToken& token = LastToken();
    size_t end = FPos;
    if (token.TokenType == tktString) {
      while (end < FText.size() && ContinuesWord(FText[end])) ++end;
    } else if (token.TokenType == tktInt) {
      while (end < FText.size() && IsDigit(FText[end])) ++end;
    }
    if (end == FPos) return;
    if (KeepsTokenText()) token.Text.append(FText.substr(FPos, end - FPos));
    FPrevChar = FText[end - 1];
    FColumn += int32_t(end - FPos);
    FPos = end;
  }

  // A word or an integer that starts where no token is open, made with the
  // run of characters that continue it, as CreateToken, AppendPlainRun and
  // CloseToken would make it a character at a time: most tokens are such,
  // and this spares each the steps that tell the other kinds apart. A word
  // is closed at once, since whatever ends its run closes it; an integer
  // stays open, as a dot or an exponent may go on with it.
  void CreatePlainToken(char16_t c) {
    if (!FCommandOpen) OpenCommand();
    std::vector<TToken>& tokens = FLexer.FCommands.back().Tokens;
    const bool integer = IsDigit(c);
    size_t end = FPos + 1;
    if (integer) {
      while (end < FText.size() && IsDigit(FText[end])) ++end;
    } else {
      while (end < FText.size() && ContinuesWord(FText[end])) ++end;
    }
    // A split keeps the text of a command's first token only.
    const bool keepsText = FSplit == nullptr || tokens.empty();
    const std::u16string_view text(FText.data() + FPos, keepsText ? end - FPos : 1);
    const int32_t word = integer || !keepsText ? -1 : FindReservedWord(text);
    // Appended to the empty text: assigning it takes the string's general
    // path for overlapping text.
    TToken& token = tokens.emplace_back();
    token.TokenType = integer ? tktInt : word >= 0 ? tktReservedWord : tktString;
    token.ReservedWord = word >= 0 ? TReservedWord(word) : rwNone;
    token.Text.append(text);
    token.LineNum = FLine;
    token.ColumnNum = FColumn;
    FTokenOpen = integer;
    FPrevChar = FText[end - 1];
    FColumn += int32_t(end - FPos);
    FPos = end;
  }

  // Characters that are a whole token whatever comes before or after them,
  // and the kind of token each makes; tktNone for any other.
  static TTokenType LoneCharacterTokenType(char16_t c) {
    switch (c) {
      case u',': return tktComma;
      case u'(': return tktLeftParenthesis;
      case u')': return tktRightParenthesis;
      case u'=': case u'*': return tktString;
      default: return tktNone;
    }
  }

  // Such a token, made as ProcessCharacter would make it: it closes the
  // open token, and is closed at once (a one-character operator is no
  // reserved word).
  void CreateLoneCharacterToken(char16_t c, TTokenType type) {
    static_assert(ShortestReservedWord > 1);
    CloseToken();
    if (!FCommandOpen) OpenCommand();
    if (type == tktLeftParenthesis) {
      ++FBalance;
      FLastLeftParenthesis = Here();
    } else if (type == tktRightParenthesis) {
      --FBalance;
      FLastRightParenthesis = Here();
    }
    TToken& token = FLexer.FCommands.back().Tokens.emplace_back();
    token.TokenType = type;
    token.Text.push_back(c);
    token.LineNum = FLine;
    token.ColumnNum = FColumn;
    FPrevChar = c;
    ++FColumn;
    ++FPos;
  }

  // Whether c, not a delimiter, ends the open token and begins another.
  bool StartsNewToken(char16_t c) {
    TTokenType open = LastToken().TokenType;
    if (IsSeparator(c)) return true;
    if (c == u'.') return open != tktInt;
    if (open == tktDot) return !IsDigit(c);
    if (c == u'+' || c == u'-') {
      if (open == tktString) return true;
      if (open == tktInt) return FPrevChar != u'E' && FPrevChar != u'e';  // 1E-5 is one number
    }
    return false;
  }

  void AppendToOpenToken(char16_t c) {
    TToken& token = LastToken();
    if ((token.TokenType == tktInt || token.TokenType == tktFloat) && !IsNumberCharacter(c))
      throw EZIXException(30062, "Invalid numeric symbol '%s' at line %d, column %d",
                          {std::u16string(1, c), FLine, FColumn});
    if (token.TokenType == tktDot && IsDigit(c)) token.TokenType = tktInt;  // .5
    token.Text += c;
  }

  // The command that the token at the current character starts.
  void OpenCommand() {
    // A split's one list, emptied, serves each command in turn.
    const bool reuse = FSplit != nullptr && !FLexer.FCommands.empty();
    std::vector<TToken>& tokens = reuse ? FLexer.FCommands.back().Tokens : FLexer.FCommands.emplace_back().Tokens;
    tokens.clear();
    if (FSplit == nullptr) TakeSpareTokens(tokens);
    // A list kept from an earlier command has the room that one took, and
    // grows if this one takes more: the search for the ';' that sizes a
    // new list cost as much as reading the command's words.
    if (tokens.capacity() == 0) tokens.reserve(ExpectedTokens());
    FCommandOpen = true;
    FBalance = 0;
    FCommandStart = FPos;
    FCommandStartLine = FLine;
    FCommandStartColumn = FColumn;
  }

  void CreateToken(char16_t c) {
    if (!FCommandOpen) OpenCommand();
    // Built in its place: a token made aside and moved in cost as much as
    // the rest of its reading.
    TToken& token = FLexer.FCommands.back().Tokens.emplace_back();
    token.TokenType = tktString;
    token.Text.assign(1, c);
    token.LineNum = FLine;
    token.ColumnNum = FColumn;
    FTokenOpen = true;
    switch (c) {
      case u'\'':
      case u'"':
        CreateEnclosedToken(tktQuotedString, c, false);
        return;
      case u'[':
        CreateEnclosedToken(tktBracketedString, u']', false);
        return;
      case u'`':
        CreateEnclosedToken(tktString, u'`', true);
        // A backquoted name is a name even when it spells a reserved word:
        // it keeps the kind closing gave it but carries no word number.
        LastToken().ReservedWord = rwNone;
        return;
      case u'(':
        ++FBalance;
        FLastLeftParenthesis = Here();
        CreateOneCharacterToken(tktLeftParenthesis);
        return;
      case u')':
        --FBalance;
        FLastRightParenthesis = Here();
        CreateOneCharacterToken(tktRightParenthesis);
        return;
      case u',':
        CreateOneCharacterToken(tktComma);
        return;
      case u':':
        if (NextChar() == u'\'' || NextChar() == u'"' || NextChar() == u'[') {
          CreateQuotedParameterName();
          return;
        }
        break;
      default:
        break;
    }
    // A dot stays open so that digits may follow (".5").
    LastToken().TokenType = c == u'.' ? tktDot : IsDigit(c) ? tktInt : tktString;
    Advance();
    CreateOperator(c);
  }

  void CreateOneCharacterToken(TTokenType type) {
    LastToken().TokenType = type;
    Advance();
    CloseToken();
  }

  void CreateEnclosedToken(TTokenType type, char16_t closer, bool backslashEscapes) {
    LastToken().TokenType = type;
    LastToken().Text.clear();
    ReadEnclosedText(closer, backslashEscapes);
    CloseToken();
  }

  // :"name", :'name' or :[name]; the ':' stays as the text's first
  // character, which makes the word a parameter when it closes.
  void CreateQuotedParameterName() {
    char16_t closer = NextChar() == u'[' ? u']' : NextChar();
    Advance();
    ReadEnclosedText(closer, false);
    CloseToken();
  }

  // An operator is complete at once; <=, <>, >= and || take their second
  // character. ':' and '?' stay open so that a name joins them.
  void CreateOperator(char16_t c) {
    bool pairs = (c == u'|' && !AtEnd() && Current() == u'|') ||
                 (c == u'<' && !AtEnd() && (Current() == u'=' || Current() == u'>')) ||
                 (c == u'>' && !AtEnd() && Current() == u'=');
    if (pairs) {
      LastToken().Text += Current();
      Advance();
    }
    if (IsSingleOperator(c) || c == u'|' || c == u'<' || c == u'>') CloseToken();
  }

  // Appends to the open token the text between the enclosing character at
  // the current position and `closer`; a doubled closer stands for one.
  // With backslash escapes a backslash is dropped and the character after
  // it taken as content (a closer after a backslash still closes or
  // doubles). A text left open is reported when its command closes.
  void ReadEnclosedText(char16_t closer, bool backslashEscapes) {
    std::u16string& text = LastToken().Text;
    FLastQuote = Here();
    FQuoteNotClosed = true;
    Advance();
    while (!AtEnd()) {
      if (backslashEscapes && Current() == u'\\') {
        Advance();
        if (AtEnd()) return;
      }
      char16_t c = Current();
      if (c == closer && NextChar() != closer) {
        Advance();
        FQuoteNotClosed = false;
        return;
      }
      if (c == closer) Advance();  // the first of a doubled closer
      text += c;
      Advance();
    }
  }

  void CloseToken() {
    if (!FTokenOpen) return;
    FTokenOpen = false;
    TToken& token = LastToken();
    if (token.TokenType == tktInt) {
      if (HasFloatMark(token.Text)) token.TokenType = tktFloat;
    } else if (token.TokenType == tktString) {
      // An unterminated quoted name is reported when its command closes.
      bool placeholder = !token.Text.empty() && (token.Text.front() == u':' || token.Text.front() == u'?');
      if (placeholder && !FLexer.FNoParams && !FQuoteNotClosed) {
        BindParameter(token);
      } else if (KeepsTokenText()) {
        int32_t word = FindReservedWord(token.Text);
        if (word >= 0) {
          token.TokenType = tktReservedWord;
          token.ReservedWord = TReservedWord(word);
        }
      }
    }
  }

  // :name takes the parameter of that name; each ? takes the next position
  // of the whole script and is named Param1, Param2, ...
  void BindParameter(TToken& token) {
    TZIXSQLParams* params = FLexer.FSQLParams;
    const TZIXVariant* value = nullptr;
    std::u16string name;
    TParamSource source;
    source.FromParameter = true;
    if (token.Text.front() == u':') {
      name = token.Text.substr(1);
      source.Name = name;
      if (params) value = params->GetParamByName(name);
    } else if (params) {
      source.Position = FLastParamNo;
      if (FLastParamNo < params->Count()) value = params->GetValue(FLastParamNo);
      ++FLastParamNo;
      name = u"Param" + IntToWideStr(FLastParamNo);
    }
    if (!value) throw EZIXException(30358, "Value for parameter '%s' not found", {name});
    token.Text = name;
    token.TokenType = tktParameter;
    token.ParamValue = FLexer.KeepParamValue(*value, std::move(source));
  }

  void CloseCommand() {
    CloseToken();
    FCommandOpen = false;
    FPrevChar = Blank;
    if (FBalance > 0)
      throw EZIXException(30059, "Missing symbol ')' at line %d, column %d",
                          {FLastLeftParenthesis.Line, FLastLeftParenthesis.Column});
    if (FBalance < 0)
      throw EZIXException(30060, "Unexpected symbol ')' found at line %d, column %d",
                          {FLastRightParenthesis.Line, FLastRightParenthesis.Column});
    if (FQuoteNotClosed)
      throw EZIXException(30061, "Unterminated string at line %d, column %d", {FLastQuote.Line, FLastQuote.Column});
  }

  TZIXLexer& FLexer;
  std::u16string_view FText;
  TZIXScriptSplit* FSplit;  // nullptr unless splitting
  bool FSplitAtEnd;
  size_t FPos = 0;
  size_t FCommandStart = 0;  // offset of the open command's first token
  int32_t FCommandStartLine = 1;
  int32_t FCommandStartColumn = 1;
  int32_t FLine = 1;
  int32_t FColumn = 1;
  bool FTokenOpen = false;
  bool FCommandOpen = false;
  bool FQuoteNotClosed = false;
  int32_t FBalance = 0;  // '(' minus ')' in the open command
  char16_t FPrevChar = Blank;
  int32_t FLastParamNo = 0;  // positional placeholders read so far in the script
  TTextPosition FLastLeftParenthesis;
  TTextPosition FLastRightParenthesis;
  TTextPosition FLastQuote;
};

// ---------------------------------------------------------------------------
// The quick split: the tokenizer's token boundaries followed without tokens
// being made. The shell splits every statement of a script before the
// statement's own lexer reads it again; making each token twice cost as
// much as a short lookup's parsing. Run is false where the tokenizer would
// raise a text error, or where the first token's kind needs its text read
// as the tokenizer reads it (a backquoted name, a quoted parameter name):
// the caller then takes the tokenizer's split, which decides those.

class TQuickSplitter {
 public:
  TQuickSplitter(std::u16string_view text, bool atEnd, TZIXScriptSplit& split)
      : FText(text), FAtEnd(atEnd), FSplit(split) {}

  bool Run() {
    while (FPos < FText.size()) {
      const char16_t c = FText[FPos];
      if (c == Blank) {  // between most tokens: it only ends the open one
        FOpen = TOpen::None;
        FPrevChar = c;
        ++FPos;
      } else if (c == u';') {
        if (!CloseCommand(FPos + 1)) return false;
      } else if (c == u'-' && NextChar() == u'-') {
        FOpen = TOpen::None;
        SkipLineComment();
      } else if (c == u'/' && NextChar() == u'*') {
        FOpen = TOpen::None;
        SkipBlockComment();
      } else if (!ReadCharacter(c)) {
        return false;
      }
    }
    // Text after the last ';' of a piece may be a command still being
    // read; at the end, a quote left open is an error.
    if (!FAtEnd) return true;
    return !FQuoteOpen && CloseCommand(FText.size());
  }

 private:
  // The open token, by the kinds that decide what ends it.
  enum class TOpen : uint8_t { None, Word, Number, Dot };
  // The open command's first token, by what its kind is told from.
  enum class TFirst : uint8_t { Plain, Quoted, Bracketed, Left, Right, Comma };

  char16_t CharAt(size_t at) const { return at < FText.size() ? FText[at] : Blank; }
  char16_t NextChar() const { return CharAt(FPos + 1); }

  // The tokenizer's rule for a character, no delimiter, while a token is
  // open.
  bool StartsNewToken(char16_t c) const {
    if (IsSeparator(c)) return true;
    if (c == u'.') return FOpen != TOpen::Number;
    if (FOpen == TOpen::Dot) return !IsDigit(c);
    if (c == u'+' || c == u'-') {
      if (FOpen == TOpen::Word) return true;
      if (FOpen == TOpen::Number) return FPrevChar != u'E' && FPrevChar != u'e';
    }
    return false;
  }

  bool ReadCharacter(char16_t c) {
    if (FOpen == TOpen::None && FCommandOpen && StartsPlainToken(c)) {
      // StartToken's word or integer, with none of its other cases to ask.
      FOpen = IsDigit(c) ? TOpen::Number : TOpen::Word;
      ++FPos;
      FPrevChar = c;
      SkipPlainRun();
    } else if (IsDelimiter(c)) {
      FOpen = TOpen::None;
      ++FPos;
    } else if (FOpen == TOpen::None || StartsNewToken(c)) {
      if (!StartToken(c)) return false;
    } else {
      if (FOpen == TOpen::Number && !IsNumberCharacter(c)) return false;  // an invalid number
      if (FOpen == TOpen::Dot) FOpen = TOpen::Number;                     // .5
      ++FPos;
    }
    FPrevChar = c;
    SkipPlainRun();
    return true;
  }

  // An open word takes at once the characters that could only continue
  // it, an open number its digits, as the tokenizer appends them: most of
  // a statement's characters, each with one test.
  void SkipPlainRun() {
    const size_t start = FPos;
    if (FOpen == TOpen::Word) {
      while (FPos < FText.size() && ContinuesWord(FText[FPos])) ++FPos;
    } else if (FOpen == TOpen::Number) {
      while (FPos < FText.size() && IsDigit(FText[FPos])) ++FPos;
    }
    if (FPos != start) FPrevChar = FText[FPos - 1];
  }

  bool StartToken(char16_t c) {
    const bool first = !FCommandOpen;
    if (first) {
      FCommandOpen = true;
      FBalance = 0;
      FCommandStart = FPos;
      FFirstKind = TFirst::Plain;
    }
    FOpen = TOpen::None;
    TFirst kind = TFirst::Plain;
    const char16_t next = NextChar();
    switch (c) {
      case u'\'':
      case u'"':
        kind = TFirst::Quoted;
        SkipEnclosed(FPos, c);
        break;
      case u'[':
        kind = TFirst::Bracketed;
        SkipEnclosed(FPos, u']');
        break;
      case u'(':
        kind = TFirst::Left;
        ++FBalance;
        ++FPos;
        break;
      case u')':
        kind = TFirst::Right;
        --FBalance;
        ++FPos;
        break;
      case u',':
        kind = TFirst::Comma;
        ++FPos;
        break;
      case u'`':
        if (first) return false;
        SkipEnclosed(FPos, u'`');
        break;
      default:
        if (c == u':' && (next == u'\'' || next == u'"' || next == u'[')) {
          if (first) return false;
          SkipEnclosed(FPos + 1, next == u'[' ? u']' : next);
          break;
        }
        FPos += PairsWith(c, next) ? 2 : 1;
        // Operators end at once; a dot stays open so that digits may follow.
        if (!IsSingleOperator(c) && c != u'|' && c != u'<' && c != u'>')
          FOpen = c == u'.' ? TOpen::Dot : IsDigit(c) ? TOpen::Number : TOpen::Word;
    }
    if (first) FFirstKind = kind;
    return true;
  }

  // <=, <>, >= and || are one token.
  static bool PairsWith(char16_t c, char16_t next) {
    return (c == u'|' && next == u'|') || (c == u'<' && (next == u'=' || next == u'>')) ||
           (c == u'>' && next == u'=');
  }

  // From the opening character at start past the closing one; a doubled
  // closer stands for one. A backslash in a backquoted name never moves
  // the end: a closer after it still closes or doubles.
  void SkipEnclosed(size_t start, char16_t closer) {
    FQuoteOpen = true;
    FPos = start + 1;
    while (FPos < FText.size()) {
      if (FText[FPos] == closer) {
        if (NextChar() != closer) {
          ++FPos;
          FQuoteOpen = false;
          return;
        }
        ++FPos;
      }
      ++FPos;
    }
  }

  // A line ends at LF or at a CR that no LF follows.
  void SkipLineComment() {
    while (FPos < FText.size()) {
      const char16_t c = FText[FPos];
      const bool lineEnd = c == LF || (c == CR && NextChar() != LF);
      ++FPos;
      if (lineEnd) return;
    }
  }

  // A comment left open runs silently to the end of the script.
  void SkipBlockComment() {
    const size_t end = FText.find(u"*/", FPos + 2);
    FPos = end == std::u16string_view::npos ? FText.size() : end + 2;
  }

  // The open command, if any, closes at end (past its ';', or the text's
  // end); false where the tokenizer raises the parentheses' error.
  bool CloseCommand(size_t end) {
    FOpen = TOpen::None;
    FPrevChar = Blank;
    if (FBalance != 0) return false;
    if (FCommandOpen) {
      TZIXCommandSpan span;
      span.Start = FCommandStart;
      span.End = end;
      PlaceAt(FCommandStart, span.Line, span.Column);
      ReadFirstKind(span);
      FSplit.Commands.push_back(span);
      FCommandOpen = false;
    }
    FPos = end;
    FSplit.Consumed = end;
    PlaceAt(end, FSplit.Line, FSplit.Column);
    return true;
  }

  // The first token's kind and reserved word, as closing it gives them.
  void ReadFirstKind(TZIXCommandSpan& span) const {
    switch (FFirstKind) {
      case TFirst::Quoted: span.FirstTokenType = tktQuotedString; return;
      case TFirst::Bracketed: span.FirstTokenType = tktBracketedString; return;
      case TFirst::Left: span.FirstTokenType = tktLeftParenthesis; return;
      case TFirst::Right: span.FirstTokenType = tktRightParenthesis; return;
      case TFirst::Comma: span.FirstTokenType = tktComma; return;
      case TFirst::Plain: break;
    }
    const char16_t c = FText[FCommandStart];
    const size_t length = PlainTokenLength(FCommandStart);
    const std::u16string_view text = FText.substr(FCommandStart, length);
    if (c == u'.' && length == 1) {
      span.FirstTokenType = tktDot;
    } else if (c == u'.' || IsDigit(c)) {
      span.FirstTokenType = HasFloatMark(text) ? tktFloat : tktInt;
    } else {
      const int32_t word = FindReservedWord(text);
      span.FirstTokenType = word >= 0 ? tktReservedWord : tktString;
      span.FirstReservedWord = word >= 0 ? TReservedWord(word) : rwNone;
    }
  }

  // The length of the word, number, dot or operator at start, read by the
  // rules that end it in the scan above.
  size_t PlainTokenLength(size_t start) const {
    const char16_t c = FText[start];
    size_t end = start + 1;
    if (IsSingleOperator(c) || c == u'|' || c == u'<' || c == u'>') return PairsWith(c, CharAt(end)) ? 2 : 1;
    if (c == u'.' && !IsDigit(CharAt(end))) return 1;
    if (c != u'.' && !IsDigit(c)) {
      while (end < FText.size() && ContinuesWord(FText[end])) ++end;
      return end - start;
    }
    // A number: digits, dots and exponents, a sign only straight after
    // the exponent's letter (and no comment's "--").
    while (end < FText.size()) {
      const char16_t at = FText[end];
      const char16_t before = FText[end - 1];
      const bool sign = (at == u'+' || at == u'-') && (before == u'E' || before == u'e') &&
                        !(at == u'-' && CharAt(end + 1) == u'-');
      if (!IsDigit(at) && at != u'.' && at != u'E' && at != u'e' && !sign) break;
      ++end;
    }
    return end - start;
  }

  // The line and column of a place at or after the last one asked, by the
  // tokenizer's count: a line ends at LF or at a CR that no LF follows; the
  // CR of CR LF takes no column.
  void PlaceAt(size_t at, int32_t& line, int32_t& column) {
    // Four units at a time while none of them is a CR or an LF: a unit
    // below CR + 1 sets the top bit of its lane in (x - 0x000E...) & ~x.
    constexpr size_t UnitsPerWord = sizeof(uint64_t) / sizeof(char16_t);
    constexpr uint64_t EachBelowLineBreaks = 0x000E000E000E000Eull;  // CR + 1 in every lane
    constexpr uint64_t EachTopBit = 0x8000800080008000ull;
    while (FPlacePos + UnitsPerWord <= at) {
      uint64_t units;
      std::memcpy(&units, FText.data() + FPlacePos, sizeof(units));
      if (((units - EachBelowLineBreaks) & ~units & EachTopBit) != 0) break;
      FPlacePos += UnitsPerWord;
      FPlaceColumn += int32_t(UnitsPerWord);
    }
    for (; FPlacePos < at; ++FPlacePos) {
      const char16_t c = FText[FPlacePos];
      if (c > CR) {  // neither CR nor LF: most characters
        ++FPlaceColumn;
      } else if (c == LF || (c == CR && CharAt(FPlacePos + 1) != LF)) {
        ++FPlaceLine;
        FPlaceColumn = 1;
      } else if (c != CR) {
        ++FPlaceColumn;
      }
    }
    line = FPlaceLine;
    column = FPlaceColumn;
  }

  std::u16string_view FText;
  bool FAtEnd;
  TZIXScriptSplit& FSplit;
  size_t FPos = 0;
  TOpen FOpen = TOpen::None;
  char16_t FPrevChar = Blank;
  bool FQuoteOpen = false;
  bool FCommandOpen = false;
  size_t FCommandStart = 0;
  TFirst FFirstKind = TFirst::Plain;
  int32_t FBalance = 0;  // '(' minus ')' in the open command
  size_t FPlacePos = 0;
  int32_t FPlaceLine = 1;
  int32_t FPlaceColumn = 1;
};

// ---------------------------------------------------------------------------
// TZIXLexer

TZIXLexer::TZIXLexer(std::u16string_view sqlScript, TZIXSQLParams* sqlParams, bool noParams)
    : FSQLParams(sqlParams), FNoParams(noParams) {
  TTokenizer(*this, sqlScript).Run();
  FCurrentCommandNo = -1;
  for (TSQLCommand& command : FCommands) command.CurrentTokenNo = 0;
}

TZIXLexer::TZIXLexer(std::u16string_view script, TZIXScriptSplit& split, bool atEnd)
    : FSQLParams(nullptr), FNoParams(true) {
  try {
    TTokenizer(*this, script, &split, atEnd).Run();
  } catch (const EZIXException&) {
    if (split.Commands.empty()) throw;
  }
}

TZIXScriptSplit TZIXLexer::SplitCommandsByTokens(std::u16string_view script, bool atEnd) {
  TZIXScriptSplit split;
  TZIXLexer lexer(script, split, atEnd);
  return split;
}

TZIXScriptSplit TZIXLexer::SplitCommands(std::u16string_view script, bool atEnd) {
  TZIXScriptSplit split;
  if (TQuickSplitter(script, atEnd, split).Run()) return split;
  return SplitCommandsByTokens(script, atEnd);
}

TZIXLexer::~TZIXLexer() {
  for (TSQLCommand& command : FCommands) GiveSpareTokens(command.Tokens);
}

TZIXVariant* TZIXLexer::KeepParamValue(const TZIXVariant& value, TParamSource source) {
  auto copy = std::make_unique<TZIXVariant>();
  copy->Assign(value, true);
  FParamValues.push_back(std::move(copy));
  FParamSources.push_back(std::move(source));
  return FParamValues.back().get();
}

std::vector<const TZIXVariant*> TZIXLexer::ParamValues() const {
  std::vector<const TZIXVariant*> values;
  values.reserve(FParamValues.size());
  for (const std::unique_ptr<TZIXVariant>& value : FParamValues) values.push_back(value.get());
  return values;
}

bool TZIXLexer::RebindParams(const TZIXSQLParams& sqlParams) {
  std::vector<const TZIXVariant*> values;
  values.reserve(FParamValues.size());
  for (const TParamSource& source : FParamSources) {
    if (!source.FromParameter) return false;
    const TZIXVariant* value = nullptr;
    if (source.Position < 0)
      value = sqlParams.GetParamByName(source.Name);
    else if (source.Position < sqlParams.Count())
      value = sqlParams.GetValue(source.Position);
    if (value == nullptr) return false;
    values.push_back(value);
  }
  bool sameTypes = true;
  for (size_t i = 0; i < values.size(); ++i) {
    TZIXVariant& kept = *FParamValues[i];
    if (kept.DataType() != values[i]->DataType() || kept.IsNull() != values[i]->IsNull()) sameTypes = false;
    kept.Assign(*values[i], true);
  }
  if (!sameTypes) FKeptAnswers.clear();
  FCurrentCommandNo = -1;
  for (TSQLCommand& command : FCommands) command.CurrentTokenNo = 0;
  FNestingDepth = 0;
  return true;
}

bool TZIXLexer::GetNextCommand() {
  if (FCurrentCommandNo < NumCommands()) ++FCurrentCommandNo;
  return FCurrentCommandNo < NumCommands();
}

void TZIXLexer::LastTokenPlace(int32_t& line, int32_t& column) const {
  line = column = 0;
  const TSQLCommand* command = CurrentCommand();
  if (command == nullptr || command->Tokens.empty()) return;
  line = command->Tokens.back().LineNum;
  column = command->Tokens.back().ColumnNum;
}

bool TZIXLexer::GetCurrentToken(TToken& token) const {
  const TSQLCommand* command = CurrentCommand();
  if (command && command->CurrentTokenNo >= 0 && command->CurrentTokenNo < command->NumTokens()) {
    token = command->Tokens[size_t(command->CurrentTokenNo)];
    return true;
  }
  token.TokenType = tktNone;
  return false;
}

bool TZIXLexer::LookNextToken(TToken& token) const {
  const TSQLCommand* command = CurrentCommand();
  if (command) {
    int64_t next = int64_t(command->CurrentTokenNo) + 1;
    if (next >= 0 && next < command->NumTokens()) {
      token = command->Tokens[size_t(next)];
      return true;
    }
  }
  token.TokenType = tktNone;
  token.Text.clear();
  return false;
}

bool TZIXLexer::GetNextToken(TToken& token) {
  bool found = LookNextToken(token);
  TSQLCommand* command = CurrentCommand();
  if (command && command->CurrentTokenNo < INT32_MAX) ++command->CurrentTokenNo;
  return found;
}

bool TZIXLexer::GetNextSpecifiedToken(TToken& token, TTokenTypes tokenTypes) {
  while (LookNextToken(token)) {
    ++CurrentCommand()->CurrentTokenNo;
    if (tokenTypes.Contains(token.TokenType)) return true;
  }
  return false;
}

bool TZIXLexer::SetCurrentTokenNo(int32_t tokenNo, TToken& token) {
  SetCurrentTokenNo(tokenNo);
  return GetCurrentToken(token);
}

bool TZIXLexer::SetCurrentTokenNo(int32_t tokenNo) {
  TSQLCommand* command = CurrentCommand();
  if (!command) return false;
  command->CurrentTokenNo = tokenNo;
  return tokenNo >= 0 && tokenNo < command->NumTokens();
}

bool TZIXTokenReader::ReadAt(TZIXLexer& lexer, int32_t tokenNo) {
  lexer.SetCurrentTokenNo(tokenNo);
  return ReadCurrent(lexer);
}

TZIXTokenReader::TMark TZIXTokenReader::Mark() const {
  TMark mark;
  if (FToken == &FPastEnd)
    mark.PastEnd = FPastEnd;
  else
    mark.InStore = FToken;
  return mark;
}

void TZIXTokenReader::GoBack(TMark&& mark) {
  if (mark.InStore) {
    FToken = mark.InStore;
    return;
  }
  FPastEnd = std::move(mark.PastEnd);
  FToken = &FPastEnd;
}

void TZIXTokenReader::Detach() {
  if (FToken == &FPastEnd) return;
  FPastEnd = *FToken;
  FToken = &FPastEnd;
}

void TZIXTokenReader::StandPastEnd(bool textEmptied) {
  Detach();
  FPastEnd.TokenType = tktNone;
  if (textEmptied) FPastEnd.Text.clear();
}

void TZIXLexer::AddCommand() {
  FCommands.emplace_back();
  FCurrentCommandNo = NumCommands() - 1;
}

void TZIXLexer::AddToken(const TToken& token) {
  if (!CurrentCommand()) AddCommand();
  TSQLCommand& command = *CurrentCommand();
  command.Tokens.push_back(token);
  if (token.ParamValue) command.Tokens.back().ParamValue = KeepParamValue(*token.ParamValue, TParamSource());
  command.CurrentTokenNo = command.NumTokens() - 1;
}

std::u16string TZIXLexer::Test(bool /*generate*/, bool showDetails) const {
  const std::u16string CRLF = u"\r\n";
  std::u16string listing = u"Number of commands: " + IntToWideStr(NumCommands());
  for (int32_t i = 0; i < NumCommands(); ++i) {
    listing += CRLF + u"Command #" + IntToWideStr(i + 1) + u":" + CRLF;
    for (const TToken& token : FCommands[size_t(i)].Tokens) {
      listing += token.Text + CRLF;
      if (!showDetails) continue;
      listing += u"Type = " + std::u16string(TokenTypeNames[token.TokenType]) + CRLF;
      listing += token.ReservedWord == rwNone
                     ? std::u16string(u"ReservedWord = None")
                     : u"ReservedWord = " + AsciiToWide(ZIXSQLReservedWords[token.ReservedWord]);
      listing += CRLF + u"Line = " + IntToWideStr(token.LineNum) + CRLF;
      listing += u"Column = " + IntToWideStr(token.ColumnNum) + CRLF + CRLF;
    }
  }
  return listing;
}

int32_t TZIXLexer::CountChainOperator(int32_t tokenNo) {
  FChainOperatorAt.emplace(FCurrentCommandNo, tokenNo);
  auto first = FChainOperatorAt.lower_bound({FCurrentCommandNo, INT32_MIN});
  auto end = FChainOperatorAt.lower_bound({FCurrentCommandNo + 1, INT32_MIN});
  return int32_t(std::distance(first, end));
}

std::optional<int32_t> TZIXLexer::KeptAnswer(int32_t commandNo, int32_t tokenNo, int32_t question) const {
  auto found = FKeptAnswers.find({commandNo, tokenNo, question});
  if (found == FKeptAnswers.end()) return std::nullopt;
  return found->second;
}

void TZIXLexer::KeepAnswer(int32_t commandNo, int32_t tokenNo, int32_t question, int32_t answer) {
  FKeptAnswers[{commandNo, tokenNo, question}] = answer;
}
