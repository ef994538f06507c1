#include "tools/zixsql/ZIXSqlHints.h"

#include <filesystem>
#include <memory>
#include <regex>
#include <set>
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

namespace {

// The codes of the failures a hint explains.
constexpr int32_t UnknownFieldTypeCode = 30232;  // CREATE or ALTER TABLE with a type name it lacks
constexpr int32_t UnknownCastTypeCode = 30077;   // CAST to a type name it lacks
constexpr int32_t NoSessionSlotCode = 20094;     // the file is held single-user, or full
constexpr int32_t CharacterLostCode = 30507;     // a value a column cannot keep
constexpr int32_t NameCharacterLostCode = 30509;
constexpr int32_t ValueNotConvertibleCode = 30508;
// The bytes of a file that is no database shown in its hint: as many as
// the signature a database starts with.
constexpr size_t ShownHeadBytes = ZIXDBSignature.size();

// The statement's tokens; none when it cannot be read.
std::vector<TToken> TokensOf(const std::u16string& statement) {
  try {
    TZIXLexer lexer(statement, nullptr, true);
    if (!lexer.GetNextCommand()) return {};
    return lexer.Commands().front().Tokens;
  } catch (const std::exception&) {
    return {};
  }
}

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

}  // namespace

std::optional<std::string> HintFor(const TZIXHintSubject& subject) {
  if (subject.Statement.empty()) {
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
  return DialectHint(TokensOf(subject.Statement));
}

int32_t ErrorCodeOf(const std::exception& error) {
  if (const auto* engineError = dynamic_cast<const EZIXException*>(&error)) return engineError->NativeError;
  if (dynamic_cast<const EFieldCharacterError*>(&error) != nullptr) return CharacterLostCode;
  if (dynamic_cast<const EFieldValueError*>(&error) != nullptr || dynamic_cast<const EConvertError*>(&error) != nullptr ||
      dynamic_cast<const EVariantError*>(&error) != nullptr)
    return ValueNotConvertibleCode;
  return 0;
}
