#include "tools/zixsql/ZIXSqlShell.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <regex>

#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXLocalEngine.h"
#include "engine/dataset/ZIXMain.h"
#include "engine/expr/ZIXLexer.h"
#include "engine/sql/ZIXQuery.h"
#include "engine/storage/ZIXDiskDatabaseData.h"
#include "engine/storage/ZIXTableIntegrity.h"
#include "engine/values/ZIXExcept.h"
#include "platform/db/Field.h"
#include "platform/os/DateTime.h"
#include "platform/os/Text.h"

// The shell's database component is known by this name in its session.
static constexpr char ShellDatabaseName[] = "ZIXSQL";
// New files get pages of this size.
static constexpr int32_t ShellPageSize = 4096;

namespace {

// Offsets of the starts of the script's lines, with the lexer's rule: a
// line ends at LF, at CR LF or at a CR on its own.
std::vector<size_t> LineStarts(const std::u16string& script) {
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < script.size(); ++i) {
    if (script[i] == u'\r' && i + 1 < script.size() && script[i + 1] == u'\n') ++i;
    if (script[i] == u'\r' || script[i] == u'\n') starts.push_back(i + 1);
  }
  return starts;
}

std::string TwoDigits(int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", int(value));
  return text;
}

std::string DateText(TDateTime value) {
  uint16_t year = 0, month = 0, day = 0;
  DecodeDate(value, year, month, day);
  char text[24];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", int(year), int(month), int(day));
  return text;
}

std::string TimeText(TDateTime value) {
  uint16_t hour = 0, minute = 0, second = 0, millisecond = 0;
  DecodeTime(value, hour, minute, second, millisecond);
  std::string text = TwoDigits(hour) + ":" + TwoDigits(minute) + ":" + TwoDigits(second);
  if (millisecond != 0) {
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, ".%03d", int(millisecond));
    text += fraction;
  }
  return text;
}

std::string FloatText(double value) {
  char text[64];
  auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string HexText(const TBytes& bytes) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (uint8_t byte : bytes) {
    text += Digits[byte >> 4];
    text += Digits[byte & 15];
  }
  return text;
}

bool ReturnsRows(const TZIXShellStatement& statement) {
  TZIXLexer lexer(statement.Text, nullptr, true);
  if (!lexer.GetNextCommand()) return false;
  TToken token;
  if (!lexer.GetCurrentToken(token)) return false;
  return token.TokenType == tktLeftParenthesis ||
         (token.TokenType == tktReservedWord && token.ReservedWord == rwSELECT);
}

}  // namespace

std::vector<TZIXShellStatement> SplitScript(const std::u16string& script) {
  TZIXLexer lexer(script, nullptr, true);
  const std::vector<size_t> lines = LineStarts(script);
  std::vector<TZIXShellStatement> statements;
  std::vector<size_t> starts;
  for (const TSQLCommand& command : lexer.Commands()) {
    if (command.Tokens.empty()) continue;
    const TToken& first = command.Tokens.front();
    TZIXShellStatement statement;
    statement.Line = first.LineNum;
    statement.Column = first.ColumnNum;
    starts.push_back(lines.at(size_t(first.LineNum - 1)) + size_t(first.ColumnNum - 1));
    statements.push_back(statement);
  }
  // A statement runs from its first token to the next one's: the ';'
  // between them and any comment after it are read again and skipped by
  // the query's own lexer.
  for (size_t i = 0; i < statements.size(); ++i) {
    size_t end = i + 1 < starts.size() ? starts[i + 1] : script.size();
    statements[i].Text = script.substr(starts[i], end - starts[i]);
  }
  return statements;
}

std::string EscapeShellText(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\t': escaped += "\\t"; break;
      case '\r': escaped += "\\r"; break;
      case '\n': escaped += "\\n"; break;
      case '\\': escaped += "\\\\"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string FormatFieldValue(const TField& field) {
  if (field.IsNull()) return "NULL";
  switch (field.DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
      return std::to_string(field.AsLargeInt());
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
      return FloatText(field.AsFloat());
    case ftBoolean:
      return field.AsBoolean() ? "1" : "0";
    case ftDate:
      return DateText(field.AsDateTime());
    case ftTime:
      return TimeText(field.AsDateTime());
    case ftDateTime:
    case ftTimeStamp:
      return DateText(field.AsDateTime()) + " " + TimeText(field.AsDateTime());
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
    case ftTypedBinary:
      return HexText(field.AsBytes());
    default:
      return EscapeShellText(WideToUtf8(field.AsString()));
  }
}

bool FindMessagePlace(const std::string& message, const TZIXShellStatement& statement, int32_t& line,
                      int32_t& column) {
  static const std::regex Place("line (\\d+), column (\\d+)");
  std::smatch match;
  if (!std::regex_search(message, match, Place)) return false;
  int32_t ownLine = std::stoi(match[1].str());
  int32_t ownColumn = std::stoi(match[2].str());
  line = statement.Line + ownLine - 1;
  column = ownLine == 1 ? statement.Column + ownColumn - 1 : ownColumn;
  return true;
}

TZIXShell::TZIXShell(const TZIXShellOptions& options, std::ostream& out) : FOptions(options), FOut(out) {}

TZIXShell::~TZIXShell() {
  if (FQuery) FQuery->Close();
  FQuery.reset();
  if (FDatabase) FDatabase->Close();
}

void TZIXShell::Open() {
  ZIXEngineStartup();
  FDatabase = std::make_unique<TZIXDatabase>();
  FDatabase->SetDatabaseName(ShellDatabaseName);
  FDatabase->SetDatabaseFileName(FOptions.DatabaseFile);
  FDatabase->SetPassword(FOptions.Password);
  FDatabase->SetSilentMode(true);
  FDatabase->SetMultiUser(true);
  if (!std::filesystem::exists(FOptions.DatabaseFile)) {
    // The component's crypto algorithm starts as the default one; without
    // a password the pages are not encrypted.
    FDatabase->SetPageSize(ShellPageSize);
    FDatabase->CreateDatabase();
  }
  FDatabase->Open();
  FQuery = std::make_unique<TZIXQuery>();
  FQuery->SetDatabaseName(ShellDatabaseName);
  // Scripts are run as written: a ':' is never a parameter here.
  FQuery->SetParamCheck(false);
}

bool TZIXShell::RunScript(const std::u16string& script, TZIXShellFailure& failure) {
  std::vector<TZIXShellStatement> statements;
  try {
    statements = SplitScript(script);
  } catch (const EZIXException& error) {
    failure.Message = error.Message();
    failure.StatementNo = FStatementNo;
    TZIXShellStatement whole;
    if (!FindMessagePlace(failure.Message, whole, failure.Line, failure.Column)) failure.Line = failure.Column = 1;
    return false;
  }
  for (const TZIXShellStatement& statement : statements) {
    int32_t number = FStatementNo++;
    if (FOptions.Mark) FOut << "#" << number << "\n";
    try {
      RunStatement(statement);
    } catch (const Exception& error) {
      FOut.flush();
      failure.Message = error.Message();
      failure.StatementNo = number;
      if (!FindMessagePlace(failure.Message, statement, failure.Line, failure.Column)) {
        failure.Line = statement.Line;
        failure.Column = statement.Column;
      }
      return false;
    }
  }
  FOut.flush();
  return true;
}

void TZIXShell::RunStatement(const TZIXShellStatement& statement) {
  FQuery->Close();
  FQuery->SetSQL(statement.Text);
  if (!ReturnsRows(statement)) {
    FQuery->ExecSQL();
    return;
  }
  FQuery->Open();
  PrintRows();
  FQuery->Close();
}

void TZIXShell::PrintRows() {
  TZIXQuery& query = *FQuery;
  if (FOptions.Header) {
    for (int32_t i = 0; i < query.FieldCount(); ++i)
      FOut << (i ? "\t" : "") << EscapeShellText(WideToUtf8(query.Fields(i)->FieldName()));
    FOut << "\n";
  }
  for (query.First(); !query.Eof(); query.Next()) {
    for (int32_t i = 0; i < query.FieldCount(); ++i) FOut << (i ? "\t" : "") << FormatFieldValue(*query.Fields(i));
    FOut << "\n";
  }
}

void TZIXShell::ListTables() {
  std::vector<std::string> names;
  FDatabase->GetTablesList(names);
  std::sort(names.begin(), names.end());
  // Table names are kept in the engine's single-byte code page.
  for (const std::string& name : names) FOut << AnsiToUtf8(name) << "\n";
  FOut.flush();
}

bool TZIXShell::CheckIntegrity() {
  auto* session = dynamic_cast<TZIXLocalSession*>(FDatabase->Handle());
  auto* data = session == nullptr ? nullptr : dynamic_cast<TZIXDiskDatabaseData*>(session->DatabaseData());
  if (data == nullptr) throw Exception("The database is not a file");
  TZIXIntegrityReport report = CheckDatabaseIntegrity(*data, session->FSessionID);
  if (report.IsClean()) {
    FOut << "ok\n";
  } else {
    FOut << AnsiToUtf8(report.Text());
  }
  FOut.flush();
  return report.IsClean();
}
