#include "tools/zixsql/ZIXSqlHints.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "engine/expr/ZIXLexer.h"
#include "engine/storage/file/ZIXDiskHeader.h"
#include "engine/values/ZIXBase.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "platform/db/DatabaseError.h"
#include "platform/os/File.h"
#include "platform/os/Text.h"
#include "platform/os/Variant.h"
#include "tools/zixsql/ZIXSqlCauses.h"

namespace {

// The codes of the failures a hint explains.
constexpr int32_t UnknownFieldTypeCode = 30232;  // CREATE or ALTER TABLE with a type name it lacks
constexpr int32_t UnknownCastTypeCode = 30077;   // CAST to a type name it lacks
constexpr int32_t NoSessionSlotCode = 20094;     // the file is held single-user, or full
constexpr int32_t CharacterLostCode = 30507;     // a value a column cannot keep
constexpr int32_t NameCharacterLostCode = 30509;
constexpr int32_t ValueNotConvertibleCode = 30508;
constexpr int32_t WrongPasswordCode = 30445;
constexpr int32_t PrimaryKeyDuplicateCode = 30319;
constexpr int32_t UniqueDuplicateCode = 30320;
constexpr int32_t UngroupedColumnCode = 10342;       // a bare column of a grouped SELECT
constexpr int32_t UngroupedExpressionCode = 20269;   // an expression of one, named Expr{GUID}
constexpr int32_t SelectWithoutFromCode = 30184;     // "Token 'FROM' expected, ..."
constexpr int32_t SizeExpectedCode = 30233;          // "'(' symbol expected, ..." after a type name
constexpr int32_t ExpressionExpectedCode = 30160;    // "Expression expected, but 'X' found"
constexpr int32_t ConditionExpectedCode = 30066;     // "Boolean expression expected, but 'X' found"
constexpr int32_t StringCastCode = 30051;            // "Cannot cast from 'STRING' to 'T'"
// The names the engine gives a key the statement did not name: the kind,
// then each column after a '$' (C_PK$id).
constexpr std::string_view UnnamedKeyStarts[] = {"C_PK$", "C_Unique$"};
// The bytes of a file that is no database shown in its hint: as many as
// the signature a database starts with.
constexpr size_t ShownHeadBytes = ZIXDBSignature.size();

bool IsWord(const TToken& token, std::u16string_view word) {
  return SameName(WideToAnsi(token.Text), WideToAnsi(word));
}

// Another dialect's habit in the statement, and what to write instead.
std::optional<std::string> DialectHint(const std::vector<TToken>& tokens) {
  if (!tokens.empty() && IsWord(tokens.front(), u"BEGIN"))
    return "a transaction begins with START TRANSACTION and ends with COMMIT or ROLLBACK";
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    const TToken& token = tokens[i];
    const TToken& next = tokens[i + 1];
    if (IsWord(token, u"LIMIT") && next.TokenType == tktInt)
      return "there is no LIMIT: write SELECT TOP n ... (TOP n, f gives n rows from row f on)";
    if (token.Text == u"!" && next.Text == u"=") return "\"not equal\" is written <>";
    if (IsWord(token, u"SUBSTR") && next.TokenType == tktLeftParenthesis)
      return "there is no SUBSTR: write SUBSTRING(s FROM 2 FOR 3) or SUBSTRING(s, 2, 3)";
  }
  return std::nullopt;
}

// The type names the engine takes, each once, in the order of its table.
std::string TypeNames() {
  std::set<std::string> seen;
  std::string names;
  for (const TSQLFieldType& type : SQLFieldTypes) {
    if (!seen.insert(type.SqlName).second) continue;
    names += (names.empty() ? "" : ", ") + std::string(type.SqlName);
  }
  return names;
}

// The character a message names as U+XXXX, as UTF-8.
std::optional<std::string> NamedCharacter(const std::string& message) {
  static const std::regex CodePoint("U\\+([0-9A-F]{4,6})");
  std::smatch match;
  if (!std::regex_search(message, match, CodePoint)) return std::nullopt;
  const char32_t character = char32_t(std::stoul(match[1].str(), nullptr, 16));
  std::u16string text;
  if (character < 0x10000) {
    text = std::u16string(1, char16_t(character));
  } else {
    const char32_t rest = character - 0x10000;
    text = {char16_t(0xD800 + (rest >> 10)), char16_t(0xDC00 + (rest & 0x3FF))};
  }
  return "'" + WideToUtf8(text) + "' (" + match[0].str() + ")";
}

std::string HexBytes(const std::string& bytes) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    if (!text.empty()) text += ' ';
    text += Digits[byte >> 4];
    text += Digits[byte & 15];
  }
  return text;
}

// Why the file could not be opened as a database, where its kind says it:
// a directory, an empty file, a file of other bytes.
std::optional<std::string> FileHint(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return path + " is a directory, not a database file";
  if (!FileSystem().FileExists(path)) return std::nullopt;
  std::string head(ShownHeadBytes, '\0');
  int64_t size = 0;
  try {
    std::unique_ptr<TFile> file = FileSystem().OpenFile(path, TFileAccess::ReadOnly);
    size = file->GetSize();
    head.resize(size_t(std::max<int64_t>(file->Read(head.data(), int64_t(head.size()), 0), 0)));
    file->Close();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (size == 0) return path + " is not a database: the file is empty";
  if (head == ZIXDBSignature) return std::nullopt;
  return path + " is not a database: it begins " + HexBytes(head) + ", where a database begins " +
         HexBytes(std::string(ZIXDBSignature)) + " (\"" + std::string(ZIXDBSignature) + "\")";
}

bool IsTypeName(const TToken& token) {
  return std::any_of(SQLFieldTypes.begin(), SQLFieldTypes.end(),
                     [&](const TSQLFieldType& type) { return IsWord(token, Utf8ToWide(type.SqlName)); });
}

std::string Upper(std::u16string text) {
  for (char16_t& unit : text) {
    if (unit >= u'a' && unit <= u'z') unit = char16_t(unit - u'a' + u'A');
  }
  return WideToUtf8(text);
}

// A token as the statement wrote it: a text literal in its quotes.
std::string Written(const TToken& token) {
  const std::string text = WideToUtf8(token.Text);
  return token.TokenType == tktQuotedString ? "'" + text + "'" : text;
}

std::optional<std::string> Captured(const std::string& message, const char* pattern) {
  std::smatch match;
  if (!std::regex_search(message, match, std::regex(pattern))) return std::nullopt;
  return match[1].str();
}

const TToken* TokenAt(const std::vector<TToken>& tokens, int32_t line, int32_t column, size_t& index) {
  for (index = 0; index < tokens.size(); ++index) {
    if (tokens[index].LineNum == line && tokens[index].ColumnNum == column) return &tokens[index];
  }
  return nullptr;
}

// The table an INSERT INTO or UPDATE writes, and the index of its token.
std::optional<size_t> WrittenTable(const std::vector<TToken>& tokens) {
  if (tokens.size() > 2 && IsWord(tokens[0], u"INSERT") && IsWord(tokens[1], u"INTO")) return 2;
  if (tokens.size() > 1 && IsWord(tokens[0], u"UPDATE")) return 1;
  return std::nullopt;
}

// The value the statement gives column: INSERT's listed column against
// its VALUES, or UPDATE's SET column = value.
std::optional<std::string> GivenValue(const std::vector<TToken>& tokens, size_t table, const std::string& column) {
  if (IsWord(tokens[0], u"UPDATE")) {
    for (size_t i = table + 1; i + 2 < tokens.size(); ++i) {
      if (SameName(WideToAnsi(tokens[i].Text), Utf8ToAnsi(column)) && tokens[i + 1].Text == u"=")
        return Written(tokens[i + 2]);
    }
    return std::nullopt;
  }
  // INSERT INTO t (a, b, ...) VALUES (x, y, ...): the column's place in
  // the list is the value's in VALUES, each a single token.
  if (table + 1 >= tokens.size() || tokens[table + 1].TokenType != tktLeftParenthesis) return std::nullopt;
  size_t listed = 0;
  size_t i = table + 2;
  for (; i < tokens.size() && tokens[i].TokenType != tktRightParenthesis; ++i) {
    if (SameName(WideToAnsi(tokens[i].Text), Utf8ToAnsi(column))) break;
    if (tokens[i].TokenType == tktComma) ++listed;
  }
  if (i >= tokens.size() || tokens[i].TokenType == tktRightParenthesis) return std::nullopt;
  while (i < tokens.size() && !IsWord(tokens[i], u"VALUES")) ++i;
  size_t at = 0;
  for (i += 2; i < tokens.size() && tokens[i].TokenType != tktRightParenthesis; ++i) {
    if (tokens[i].TokenType == tktComma) {
      ++at;
    } else if (at == listed && (i + 1 >= tokens.size() || tokens[i + 1].TokenType == tktComma ||
                                tokens[i + 1].TokenType == tktRightParenthesis)) {
      return Written(tokens[i]);
    }
  }
  return std::nullopt;
}

// The columns of a key the engine named itself (C_PK$a$b: a, b); none for
// a key the statement named.
std::vector<std::string> UnnamedKeyColumns(const std::string& key) {
  std::vector<std::string> columns;
  for (std::string_view start : UnnamedKeyStarts) {
    if (key.rfind(start, 0) != 0) continue;
    std::istringstream names(key.substr(start.size()));
    for (std::string name; std::getline(names, name, '$');) columns.push_back(name);
  }
  return columns;
}

std::optional<std::string> DuplicateKeyHint(const TZIXHintSubject& subject, const std::vector<TToken>& tokens) {
  const std::optional<std::string> key = Captured(subject.Message, "onstraint (?:unique )?'([^']*)'");
  const std::optional<size_t> table = WrittenTable(tokens);
  if (!key || !table) return std::nullopt;
  const std::vector<std::string> columns = UnnamedKeyColumns(AnsiToUtf8(*key));
  std::string named = columns.empty() ? AnsiToUtf8(*key) : "";
  for (const std::string& column : columns) named += (named.empty() ? "" : ", ") + column;
  if (columns.size() == 1) {
    if (std::optional<std::string> value = GivenValue(tokens, *table, columns.front())) named += " = " + *value;
  }
  const char* kind = subject.Code == PrimaryKeyDuplicateCode ? "primary key" : "unique key";
  return std::string("duplicate value in the ") + kind + " of " + WideToUtf8(tokens[*table].Text) + " (" + named + ")";
}

// The column a literal is compared with: the name before the operator.
std::optional<std::string> ComparedColumn(const std::vector<TToken>& tokens, size_t literal) {
  size_t i = literal;
  while (i > 0 && !tokens[i - 1].Text.empty() && tokens[i - 1].TokenType == tktString &&
         tokens[i - 1].Text.find_first_not_of(u"=<>!") == std::u16string::npos)
    --i;
  if (i == literal || i == 0) return std::nullopt;
  const TToken& name = tokens[i - 1];
  if (name.TokenType != tktString && name.TokenType != tktBracketedString) return std::nullopt;
  return WideToUtf8(name.Text);
}

std::optional<std::string> UnreadableValueHint(const TZIXHintSubject& subject, const std::vector<TToken>& tokens) {
  const std::optional<std::string> type = Captured(subject.Message, "Cannot cast from 'STRING' to '(\\w+)'");
  int32_t line = 0;
  int32_t column = 0;
  size_t index = 0;
  if (!type || !FindUnreadableValue(subject.Statement, subject.Message, line, column)) return std::nullopt;
  const TToken* literal = TokenAt(tokens, line, column, index);
  if (literal == nullptr) return std::nullopt;
  const std::optional<std::string> compared = ComparedColumn(tokens, index);
  const std::string form = *type == "DATE" ? "'YYYY-MM-DD'" : *type == "TIME" ? "'HH:MM:SS'" : "'YYYY-MM-DD HH:MM:SS'";
  return Written(*literal) + " is not a " + *type + (compared ? ", as " + *compared + " is" : "") + ": write a " +
         *type + " as " + form;
}

// What happened, where the engine's message says it in its own terms.
std::optional<std::string> PlainWords(const TZIXHintSubject& subject) {
  static constexpr char Grouped[] = "every column of a grouped SELECT is grouped or aggregated";
  const std::vector<TToken> tokens = StatementTokens(subject.Statement);
  size_t index = 0;
  const TToken* placed = TokenAt(tokens, subject.Line, subject.Column, index);
  if (std::optional<std::string> table = Captured(subject.Message, "Table '([^']*)' not exists"))
    return "no table " + AnsiToUtf8(*table);
  switch (subject.Code) {
    case PrimaryKeyDuplicateCode:
    case UniqueDuplicateCode: return DuplicateKeyHint(subject, tokens);
    case UngroupedColumnCode:
      if (std::optional<std::string> column = Captured(subject.Message, "Field name = '([^']*)'"))
        return "column " + AnsiToUtf8(*column) + " is not in GROUP BY: " + Grouped;
      break;
    case UngroupedExpressionCode:
      return std::string("an expression of the select list uses a column that is not in GROUP BY: ") + Grouped;
    case SelectWithoutFromCode:
      if (subject.Message.rfind("Token 'FROM' expected", 0) == 0)
        return "every SELECT has a FROM: SELECT 1 alone is refused; write SELECT ... FROM a table (a table of one "
               "row gives one row)";
      break;
    case SizeExpectedCode:
      if (placed != nullptr && index > 0 && IsTypeName(tokens[index - 1])) {
        const std::string type = Upper(tokens[index - 1].Text);
        return type + " needs its size: write " + type + "(n), n the most characters it keeps";
      }
      break;
    case ExpressionExpectedCode:
    case ConditionExpectedCode:
      // A reserved word a '(' follows is a function's name the engine lacks.
      if (placed != nullptr && placed->TokenType == tktReservedWord &&
          (index + 1 >= tokens.size() || tokens[index + 1].TokenType != tktLeftParenthesis))
        return Upper(placed->Text) + " is a reserved word: write a name that is one in brackets, [" +
               WideToUtf8(placed->Text) + "]";
      break;
    case StringCastCode: return UnreadableValueHint(subject, tokens);
    default: break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> HintFor(const TZIXHintSubject& subject) {
  if (subject.Statement.empty()) {
    if (subject.Code == WrongPasswordCode) {
      if (subject.PasswordGiven) return "the password given does not open " + subject.DatabaseFile;
      return subject.DatabaseFile +
             " is encrypted: give its password with --password TEXT or in the environment's ZIXSQL_PASSWORD";
    }
    if (subject.Code == NoSessionSlotCode)
      return "another program holds " + subject.DatabaseFile +
             " open by itself (single-user), or every connection to it is taken: close that program and try again";
    return FileHint(subject.DatabaseFile);
  }
  switch (subject.Code) {
    case UnknownFieldTypeCode:
    case UnknownCastTypeCode: return "the type names are " + TypeNames();
    case CharacterLostCode:
      if (std::optional<std::string> character = NamedCharacter(subject.Message))
        return "the column keeps 8-bit code-page text, which has no " + *character +
               "; a WIDEVARCHAR (WIDESTRING) or WIDEMEMO column keeps every character";
      break;
    case NameCharacterLostCode:
      if (std::optional<std::string> character = NamedCharacter(subject.Message))
        return "names are 8-bit code-page text, which has no " + *character + ": write the name without it";
      break;
    case NoSessionSlotCode:
      return "another program holds the database file open by itself (single-user), or every connection to it is "
             "taken: close that program and try again";
    default: break;
  }
  if (std::optional<std::string> said = PlainWords(subject)) return said;
  return DialectHint(StatementTokens(subject.Statement));
}

int32_t ErrorCodeOf(const std::exception& error) {
  if (const auto* engineError = dynamic_cast<const EZIXException*>(&error)) return engineError->NativeError;
  if (dynamic_cast<const EFieldCharacterError*>(&error) != nullptr) return CharacterLostCode;
  if (dynamic_cast<const EFieldValueError*>(&error) != nullptr || dynamic_cast<const EConvertError*>(&error) != nullptr ||
      dynamic_cast<const EVariantError*>(&error) != nullptr)
    return ValueNotConvertibleCode;
  return 0;
}
