#include "tools/zixsql/ZIXSqlShell.h"

#include "tools/zixsql/ZIXSqlCauses.h"
#include "tools/zixsql/ZIXSqlHints.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>

#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXLocalEngine.h"
#include "engine/dataset/ZIXExportToSql.h"
#include "engine/dataset/ZIXMain.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/expr/ZIXLexer.h"
#include "engine/sql/ZIXQuery.h"
#include "engine/storage/tables/ZIXDiskDatabaseData.h"
#include "engine/storage/tables/ZIXPageAccount.h"
#include "engine/storage/tables/ZIXTableIntegrity.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXInterrupt.h"
#include "platform/db/Field.h"
#include "platform/os/TryFinally.h"
#include "platform/os/Text.h"
#include "tools/zixsql/ZIXSqlHeaders.h"

// The shell's database component is known by this name in its session.
static constexpr char ShellDatabaseName[] = "ZIXSQL";
// New files get pages of this size.
static constexpr int32_t ShellPageSize = 4096;

namespace {

// A piece of a streamed script is read in this many bytes; a statement
// longer than what is held is read on in pieces as large as what is held.
constexpr size_t ShellReadPieceBytes = 64 * 1024;
// The UTF-8 byte-order mark, skipped at the start of a stream.
constexpr char ShellByteOrderMark[] = "\xEF\xBB\xBF";

// The number of bytes at the end of text that begin a UTF-8 sequence the
// text does not finish: they wait for the next piece.
size_t UnfinishedUtf8Tail(const std::string& text) {
  for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    uint8_t byte = uint8_t(text[text.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
    size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

// A place in a piece of text moved to the whole script, the piece starting
// at line, column.
void MovePlace(int32_t line, int32_t column, int32_t ownLine, int32_t ownColumn, int32_t& wholeLine,
               int32_t& wholeColumn) {
  wholeLine = line + ownLine - 1;
  wholeColumn = ownLine == 1 ? column + ownColumn - 1 : ownColumn;
}

// A query that starts with SELECT or '(' gives rows to print.
bool ReturnsRows(const TZIXCommandSpan& span) {
  return span.FirstTokenType == tktLeftParenthesis ||
         (span.FirstTokenType == tktReservedWord && span.FirstReservedWord == rwSELECT);
}

}  // namespace

bool FindMessagePlace(const std::string& message, const TZIXShellStatement& statement, int32_t& line,
                      int32_t& column) {
  static const std::regex Place("line (\\d+), column (\\d+)");
  std::smatch match;
  if (!std::regex_search(message, match, Place)) return false;
  int32_t ownLine = std::stoi(match[1].str());
  int32_t ownColumn = std::stoi(match[2].str());
  MovePlace(statement.Line, statement.Column, ownLine, ownColumn, line, column);
  return true;
}

namespace {

void DescribeFailure(const Exception& error, const TZIXShellStatement& statement, int32_t statementNo,
                     int32_t statementInScript, TZIXShellFailure& failure) {
  // The place is said once, before the message: the message's own, which
  // counts within the statement, is left out of it.
  static const std::regex OwnPlace(" at line \\d+, column \\d+");
  failure.Message = std::regex_replace(error.Message(), OwnPlace, "", std::regex_constants::format_first_only);
  failure.StatementNo = statementNo;
  failure.StatementInScript = statementInScript;
  failure.Statement = statement.Text;
  failure.StatementLine = statement.Line;
  failure.StatementColumn = statement.Column;
  const auto* engineError = dynamic_cast<const EZIXException*>(&error);
  failure.Code = ErrorCodeOf(error);
  if (engineError == nullptr && failure.Code != 0) failure.Message += " - Native error: " + std::to_string(failure.Code);
  if (engineError != nullptr && engineError->Place.Known()) {
    MovePlace(statement.Line, statement.Column, engineError->Place.Line, engineError->Place.Column, failure.Line,
              failure.Column);
  } else if (!FindMessagePlace(error.Message(), statement, failure.Line, failure.Column)) {
    // A value the engine could not read, named by neither place nor
    // message: the statement's literal it stands for, where there is one.
    int32_t ownLine = 1;
    int32_t ownColumn = 1;
    FindUnreadableValue(statement.Text, error.Message(), ownLine, ownColumn);
    MovePlace(statement.Line, statement.Column, ownLine, ownColumn, failure.Line, failure.Column);
  }
}

}  // namespace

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
  if (FOptions.AskPassword) {
    // The engine asks again as long as a wrong password is given, up to
    // its limit; no answer gives up with its wrong-password error.
    FDatabase->OnPassword = [this](TZIXDatabase& database, bool& continueOpening) {
      const std::optional<std::u16string> typed = FOptions.AskPassword();
      continueOpening = typed.has_value();
      if (typed) database.SetPassword(*typed);
    };
  }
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

bool TZIXShell::RunStream(std::istream& input, TZIXShellFailure& failure) {
  FPending.clear();
  // A script read from a terminal's session counts its own lines and
  // statements; the session's go on after it.
  FPendingLine = FPendingColumn = 1;
  FScriptStatementNo = 0;
  struct TSessionPlace {
    TZIXShell& Shell;
    ~TSessionPlace() {
      Shell.FPending.clear();
      Shell.FPendingLine = Shell.FLinesRead + 1;
      Shell.FPendingColumn = 1;
    }
  } sessionPlace{*this};
  std::string bytes;
  bool start = true;
  size_t pieceBytes = ShellReadPieceBytes;
  // Read into a buffer left unfilled, not into bytes grown by a piece:
  // growing a string fills it, and a one-line script would pay for
  // clearing the whole piece.
  std::unique_ptr<char[]> piece(new char[pieceBytes]);
  size_t pieceCapacity = pieceBytes;
  while (true) {
    if (pieceBytes > pieceCapacity) {
      piece.reset(new char[pieceBytes]);
      pieceCapacity = pieceBytes;
    }
    input.read(piece.get(), std::streamsize(pieceBytes));
    bytes.append(piece.get(), size_t(input.gcount()));
    bool atEnd = input.gcount() < std::streamsize(pieceBytes);
    if (start && bytes.size() >= 3) {
      if (bytes.rfind(ShellByteOrderMark, 0) == 0) bytes.erase(0, 3);
      start = false;
    }
    size_t tail = atEnd ? 0 : UnfinishedUtf8Tail(bytes);
    FPending += Utf8ToWide(std::string_view(bytes).substr(0, bytes.size() - tail));
    bytes.erase(0, bytes.size() - tail);
    size_t before = FPending.size();
    if (!RunPending(atEnd, failure)) return false;
    if (atEnd) return true;
    // A statement longer than a piece is read on in larger pieces, so that
    // reading it costs time in proportion to its length.
    pieceBytes = FPending.size() == before ? std::max(ShellReadPieceBytes, FPending.size()) : ShellReadPieceBytes;
  }
}

bool TZIXShell::RunPending(bool atEnd, TZIXShellFailure& failure) {
  TZIXScriptSplit split;
  try {
    split = TZIXLexer::SplitCommands(FPending, atEnd);
  } catch (const EZIXException& error) {
    // The text error is in the statement that would have come next: the
    // text read starts with it.
    DescribeFailure(error, TZIXShellStatement{FPending, FPendingLine, FPendingColumn}, FStatementNo + 1,
                    FScriptStatementNo + 1, failure);
    return false;
  }
  // One statement, its text assigned in turn: a text of its own for each
  // took an allocation a statement.
  TZIXShellStatement statement;
  for (const TZIXCommandSpan& span : split.Commands) {
    if (FStopRequested.load()) {
      // Ctrl-C came between two statements: the rest is not run.
      failure.Message = "Interrupted before this statement ran";
      failure.Interrupted = true;
      failure.StatementNo = FStatementNo + 1;
      failure.StatementInScript = FScriptStatementNo + 1;
      MovePlace(FPendingLine, FPendingColumn, span.Line, span.Column, failure.Line, failure.Column);
      failure.StatementLine = failure.Line;
      failure.StatementColumn = failure.Column;
      return false;
    }
    statement.Text.assign(FPending, span.Start, span.End - span.Start);
    statement.ReturnsRows = ReturnsRows(span);
    MovePlace(FPendingLine, FPendingColumn, span.Line, span.Column, statement.Line, statement.Column);
    if (!RunNumbered(statement, failure)) return false;
  }
  MovePlace(FPendingLine, FPendingColumn, split.Line, split.Column, FPendingLine, FPendingColumn);
  FPending.erase(0, split.Consumed);
  FOut.flush();
  // Text left at the end starts with a text error, which a call more
  // raises now that the statements before it have run.
  if (atEnd && !FPending.empty()) return RunPending(true, failure);
  return true;
}

bool TZIXShell::RunNumbered(const TZIXShellStatement& statement, TZIXShellFailure& failure) {
  // Statements are counted from 1.
  int32_t number = ++FStatementNo;
  ++FScriptStatementNo;
  if (FOptions.Mark) FOut << "#" << number << "\n";
  try {
    ArmStatementInterrupt();
    TryFinally([&] { RunStatement(statement); }, [] { DisarmStatementInterrupt(); });
  } catch (const Exception& error) {
    FOut.flush();
    DescribeFailure(error, statement, number, FScriptStatementNo, failure);
    failure.Interrupted = FStopRequested.load();
    if (failure.Interrupted) failure.TransactionRolledBack = RollBackStoppedTransaction();
    return false;
  }
  return true;
}

void TZIXShell::RunStatement(const TZIXShellStatement& statement) {
  FQuery->Close();
  FQuery->SetSQL(statement.Text);
  if (!statement.ReturnsRows) {
    FQuery->ExecSQL();
    return;
  }
  // PrintRows reads from the first row on itself: the open's own read of
  // it would be done again.
  FQuery->DeferReadAtNextOpen();
  FQuery->Open();
  PrintRows(statement);
  FQuery->Close();
}

void TZIXShell::PrintRows(const TZIXShellStatement& statement) {
  TZIXQuery& query = *FQuery;
  TZIXRowWriter writer(FOut, FOptions.Mode, FOptions.Header);
  // The names are worked out only for a writer that shows them.
  std::vector<std::string> names;
  if (writer.ShowsNames()) {
    names.reserve(size_t(query.FieldCount()));
    for (int32_t i = 0; i < query.FieldCount(); ++i) names.push_back(WideToUtf8(query.Fields(i)->FieldName()));
    names = ShownColumnNames(statement.Text, names);
  }
  // The first row is read before anything is written: a statement whose
  // first row fails writes no names and leaves the query closed, as when
  // the open read it.
  try {
    query.First();
  } catch (...) {
    query.Close();
    throw;
  }
  writer.Begin(names);
  FCells.resize(size_t(query.FieldCount()));
  for (; !query.Eof(); query.Next()) {
    for (int32_t i = 0; i < query.FieldCount(); ++i) FCells[size_t(i)] = FieldCell(*query.Fields(i));
    writer.Row(FCells);
  }
  writer.End();
}

bool TZIXShell::RollBackStoppedTransaction() {
  if (!FDatabase->InTransaction()) return false;
  FQuery->Close();
  FDatabase->Rollback();
  return true;
}

void TZIXShell::RequestStop() noexcept {
  FStopRequested.store(true);
  RequestStatementInterrupt();
}

bool TZIXShell::RunLine(const std::string& line, TZIXShellFailure& failure) {
  ++FLinesRead;
  FPending += Utf8ToWide(line);
  FPending += u'\n';
  if (RunPending(false, failure)) return true;
  CountWithinStatement(failure);
  DiscardPending();
  return false;
}

void TZIXShell::CountWithinStatement(TZIXShellFailure& failure) const {
  if (failure.Line == failure.StatementLine) failure.Column -= failure.StatementColumn - 1;
  failure.Line -= failure.StatementLine - 1;
  failure.StatementLine = failure.StatementColumn = 1;
}

bool TZIXShell::RunRest(TZIXShellFailure& failure) {
  if (RunPending(true, failure)) return true;
  CountWithinStatement(failure);
  DiscardPending();
  // Text the end cut off: an open string or comment, or a statement the
  // engine read to its end and found unfinished. Nothing of it ran.
  const TZIXErrorCause cause = InnermostCause(failure.Message, failure.Code);
  failure.Incomplete = IsCutOffByTheEnd(cause.Code, cause.Text);
  return false;
}

bool TZIXShell::HasPendingStatement() const {
  try {
    return !TZIXLexer::SplitCommands(FPending, true).Commands.empty();
  } catch (const Exception&) {
    return true;  // an open string or comment goes on in the next line
  }
}

void TZIXShell::DiscardPending() {
  FPending.clear();
  FPendingLine = FLinesRead + 1;
  FPendingColumn = 1;
}

void TZIXShell::WriteSchema(const std::string& table) {
  std::vector<std::string> names;
  if (table.empty()) {
    FDatabase->GetTablesList(names);
    std::sort(names.begin(), names.end());
  } else {
    names.push_back(Utf8ToAnsi(table));
  }
  TZIXExportToSqlOptions options;
  options.SetAddDropTable(false);
  for (const std::string& name : names) {
    TZIXTable component;
    component.SetDatabaseName(ShellDatabaseName);
    component.SetTableName(name);
    std::string text = WideToUtf8(ExportTableToSQLText(component, options));
    // The export ends its lines with CR LF, for files; a terminal's lines
    // end with LF.
    std::erase(text, '\r');
    while (text.size() > 1 && text.back() == '\n' && text[text.size() - 2] == '\n') text.pop_back();
    FOut << text;
  }
  FOut.flush();
}

void TZIXShell::ListTables() {
  std::vector<std::string> names;
  FDatabase->GetTablesList(names);
  std::sort(names.begin(), names.end());
  // Table names are kept in the engine's single-byte code page.
  for (const std::string& name : names) FOut << AnsiToUtf8(name) << "\n";
  FOut.flush();
}

namespace {

// The file's storage as the shell's session sees it.
std::pair<TZIXDiskDatabaseData*, int32_t> DiskData(TZIXDatabase& database) {
  auto* session = dynamic_cast<TZIXLocalSession*>(database.Handle());
  auto* data = session == nullptr ? nullptr : dynamic_cast<TZIXDiskDatabaseData*>(session->DatabaseData());
  if (data == nullptr) throw Exception("The database is not a file");
  return {data, session->FSessionID};
}

}  // namespace

bool TZIXShell::CheckIntegrity() {
  auto [data, sessionID] = DiskData(*FDatabase);
  TZIXIntegrityReport report = CheckDatabaseIntegrity(*data, sessionID);
  if (report.IsClean()) {
    FOut << "ok\n";
  } else {
    FOut << AnsiToUtf8(report.Text());
  }
  FOut.flush();
  return report.IsClean();
}

void TZIXShell::AccountPages() {
  auto [data, sessionID] = DiskData(*FDatabase);
  FOut << AnsiToUtf8(AccountDatabasePages(*data, sessionID).Text());
  FOut.flush();
}

void TZIXShell::Write(const std::string& text) {
  FOut << text;
  FOut.flush();
}
