#include "tools/zixsql/ZIXSqlCauses.h"

#include <regex>

#include "platform/os/Text.h"

namespace {

// The texts after which an engine message goes on with the message it
// wraps.
constexpr const char* WrapperEnds[] = {"due to error: ", " in SQL query: "};
// The code an engine message ends with; a wrapper adds one after the
// wrapped message's.
constexpr char CodeMark[] = " - Native error: ";

// The lexer's refusal of a string that the end of the text leaves open.
constexpr int32_t UnterminatedStringCode = 30061;
// The parsers' "Missing symbol ')'": a parenthesis the text never closes.
constexpr int32_t MissingSymbolCode = 30059;
// The parsers' message, under several codes, for a statement whose text
// ends where more must come.
constexpr char UnexpectedEndText[] = "Unexpected end of SQL command";

// The forms of the date and time types in a text literal the engine reads.
struct TTypeForm {
  const char* Name;
  std::regex Form;
};

const std::vector<TTypeForm>& TypeForms() {
  static const std::vector<TTypeForm> forms = {
      {"DATE", std::regex("\\d{4}-\\d{1,2}-\\d{1,2}")},
      {"TIME", std::regex("\\d{1,2}:\\d{2}(:\\d{2}(\\.\\d{1,3})?)?")},
      {"TIMESTAMP", std::regex("\\d{4}-\\d{1,2}-\\d{1,2}( \\d{1,2}:\\d{2}(:\\d{2}(\\.\\d{1,3})?)?)?")},
  };
  return forms;
}

}  // namespace

TZIXErrorCause InnermostCause(const std::string& message, int32_t code) {
  size_t start = 0;
  for (const char* end : WrapperEnds) {
    const size_t at = message.rfind(end);
    if (at != std::string::npos) start = std::max(start, at + std::string_view(end).size());
  }
  TZIXErrorCause cause{message.substr(start), code};
  const size_t mark = cause.Text.find(CodeMark);
  if (mark == std::string::npos) return cause;
  const std::string number = cause.Text.substr(mark + std::string_view(CodeMark).size());
  if (!number.empty() && std::isdigit(static_cast<unsigned char>(number[0])) != 0) cause.Code = std::stoi(number);
  cause.Text.resize(mark);
  return cause;
}

bool IsCutOffByTheEnd(int32_t code, const std::string& message) {
  return code == UnterminatedStringCode || code == MissingSymbolCode ||
         message.rfind(UnexpectedEndText, 0) == 0;
}

bool FindUnreadableValue(const std::u16string& statement, const std::string& message, int32_t& line,
                         int32_t& column) {
  static const std::regex Cast("Cannot cast from 'STRING' to '(\\w+)'");
  std::smatch match;
  if (!std::regex_search(message, match, Cast)) return false;
  for (const TTypeForm& type : TypeForms()) {
    if (match[1].str() != type.Name) continue;
    for (const TToken& token : StatementTokens(statement)) {
      if (token.TokenType != tktQuotedString || std::regex_match(WideToUtf8(token.Text), type.Form)) continue;
      line = token.LineNum;
      column = token.ColumnNum;
      return true;
    }
  }
  return false;
}

std::vector<TToken> StatementTokens(const std::u16string& statement) {
  try {
    TZIXLexer lexer(statement, nullptr, true);
    if (!lexer.GetNextCommand()) return {};
    return lexer.Commands().front().Tokens;
  } catch (const std::exception&) {
    return {};
  }
}
