#include "tools/zixsql/ZIXSqlHeaders.h"

#include <algorithm>
#include <cstdint>

#include "engine/expr/ZIXLexer.h"
#include "platform/os/Exceptions.h"
#include "platform/os/Text.h"

namespace {

// The engine's name of a computed column without an alias: this prefix,
// then a braced GUID.
constexpr char ComputedNamePrefix[] = "Expr{";

struct TSelectItem {
  std::u16string Text;
  bool IsStar = false;
};

bool IsComputedName(const std::string& name) {
  return name.rfind(ComputedNamePrefix, 0) == 0 && !name.empty() && name.back() == '}';
}

// Offsets in text of the start of each line, from line 1; a line ends at
// LF, at CR LF or at a CR on its own, as the lexer counts them.
std::vector<size_t> LineStarts(std::u16string_view text) {
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    if (text[i] == u'\n' || text[i] == u'\r') starts.push_back(i + 1);
  }
  return starts;
}

size_t TokenOffset(const TToken& token, const std::vector<size_t>& lineStarts) {
  const size_t line = size_t(std::max<int32_t>(token.LineNum, 1)) - 1;
  return (line < lineStarts.size() ? lineStarts[line] : lineStarts.back()) + size_t(std::max<int32_t>(token.ColumnNum, 1)) - 1;
}

bool IsWord(const TToken& token, TReservedWord word) {
  return token.TokenType == tktReservedWord && token.ReservedWord == word;
}

// Whitespace runs closed up to one blank, none at either end.
std::u16string ClosedUp(std::u16string_view text) {
  std::u16string closed;
  bool blank = false;
  for (char16_t c : text) {
    if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
      blank = !closed.empty();
      continue;
    }
    if (blank) closed += u' ';
    blank = false;
    closed += c;
  }
  return closed;
}

// The items of the first select list of the statement's first command.
std::vector<TSelectItem> SelectListItems(std::u16string_view statement) {
  TZIXLexer lexer(statement, nullptr, true);
  if (lexer.NumCommands() == 0) return {};
  const std::vector<TToken>& tokens = lexer.Commands()[0].Tokens;
  const std::vector<size_t> lineStarts = LineStarts(statement);
  size_t at = 0;
  while (at < tokens.size() && tokens[at].TokenType == tktLeftParenthesis) ++at;
  if (at == tokens.size() || !IsWord(tokens[at], rwSELECT)) return {};
  ++at;
  if (at < tokens.size() && (IsWord(tokens[at], rwDISTINCT) || IsWord(tokens[at], rwALL))) ++at;
  if (at < tokens.size() && IsWord(tokens[at], rwTOP)) {
    at += 2;
    if (at < tokens.size() && tokens[at].TokenType == tktComma) at += 2;
  }
  std::vector<TSelectItem> items;
  int32_t depth = 0;
  size_t itemStart = at;
  for (size_t i = at; i <= tokens.size(); ++i) {
    const bool atEnd = i == tokens.size();
    if (!atEnd && tokens[i].TokenType == tktLeftParenthesis) ++depth;
    if (!atEnd && tokens[i].TokenType == tktRightParenthesis && --depth >= 0) continue;
    const bool listEnds = atEnd || depth < 0 || (depth == 0 && (IsWord(tokens[i], rwFROM) || IsWord(tokens[i], rwINTO)));
    if (!listEnds && !(depth == 0 && tokens[i].TokenType == tktComma)) continue;
    if (itemStart == i) return {};
    const size_t from = TokenOffset(tokens[itemStart], lineStarts);
    size_t to = atEnd ? statement.size() : TokenOffset(tokens[i], lineStarts);
    std::u16string_view text = statement.substr(std::min(from, statement.size()), to > from ? to - from : 0);
    if (atEnd && !text.empty() && text.back() == u';') text.remove_suffix(1);
    const TToken& last = tokens[i - 1];
    const bool star = last.Text == u"*" && (i - itemStart == 1 || (i - itemStart == 3 && tokens[i - 2].TokenType == tktDot));
    items.push_back({ClosedUp(text), star});
    if (listEnds) break;
    itemStart = i + 1;
  }
  return items;
}

}  // namespace

std::vector<std::string> ShownColumnNames(std::u16string_view statement, const std::vector<std::string>& fieldNames) {
  std::vector<std::string> shown = fieldNames;
  // Only a computed column takes its name from the text: with none, the
  // statement is not read again (a short statement's header).
  if (std::none_of(shown.begin(), shown.end(), IsComputedName)) return shown;
  std::vector<TSelectItem> items;
  try {
    items = SelectListItems(statement);
  } catch (const Exception&) {
    return shown;
  }
  size_t firstStar = items.size(), lastStar = items.size();
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].IsStar) continue;
    if (firstStar == items.size()) firstStar = i;
    lastStar = i;
  }
  if (firstStar == items.size() && items.size() != fieldNames.size()) return shown;
  auto name = [&](size_t field, size_t item) {
    if (field < shown.size() && IsComputedName(shown[field])) shown[field] = WideToUtf8(items[item].Text);
  };
  for (size_t item = 0; item < firstStar && item < shown.size(); ++item) name(item, item);
  if (firstStar == items.size()) return shown;
  for (size_t back = 1; lastStar + back < items.size() && back <= shown.size(); ++back)
    name(shown.size() - back, items.size() - back);
  return shown;
}
