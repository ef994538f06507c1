#include "tools/zixsql/ZIXSqlReport.h"

#include <optional>

#include "platform/os/Text.h"
#include "tools/zixsql/ZIXSqlCauses.h"
#include "tools/zixsql/ZIXSqlHints.h"

namespace {

// What a report line starts with; the shown statement line is indented by
// as many characters, so that it stands apart from the messages.
constexpr char ReportStart[] = "zixsql: ";
constexpr char ShownLineIndent[] = "  ";

std::string WithCode(const std::string& text, int32_t code) {
  return code == 0 ? text : text + " - Native error: " + std::to_string(code);
}

// The place of the failure counted within its statement, from 1.
std::pair<int32_t, int32_t> PlaceInStatement(const TZIXShellFailure& failure) {
  const int32_t line = failure.Line - failure.StatementLine + 1;
  const int32_t column = line == 1 ? failure.Column - failure.StatementColumn + 1 : failure.Column;
  return {line, column};
}

// The statement's line the failure is on, and a caret under its column;
// nothing where the statement does not hold the place.
std::string ShownLine(const TZIXShellFailure& failure) {
  const auto [line, column] = PlaceInStatement(failure);
  if (line < 1 || column < 1) return {};
  size_t start = 0;
  for (int32_t skipped = 1; skipped < line; ++skipped) {
    start = failure.Statement.find(u'\n', start);
    if (start == std::u16string::npos) return {};
    ++start;
  }
  std::u16string text = failure.Statement.substr(start, failure.Statement.find(u'\n', start) - start);
  if (!text.empty() && text.back() == u'\r') text.pop_back();
  if (size_t(column) > text.size() + 1) return {};
  // A tab is shown as one blank, so that the caret stands under its
  // character; so is every character the caret passes, one a character.
  std::string caret;
  for (size_t unit = 0; unit + 1 < size_t(column); ++unit) {
    if (text[unit] == u'\t') text[unit] = u' ';
    if (text[unit] < 0xDC00 || text[unit] > 0xDFFF) caret += ' ';
  }
  for (char16_t& unit : text) {
    if (unit == u'\t') unit = u' ';
  }
  return ShownLineIndent + WideToUtf8(text) + "\n" + ShownLineIndent + caret + "^\n";
}

std::string HintLine(const TZIXHintSubject& subject) {
  const std::optional<std::string> hint = HintFor(subject);
  return hint ? std::string(ReportStart) + "hint: " + *hint + "\n" : std::string();
}

std::string EngineLine(const std::string& message, bool verbose) {
  return verbose ? std::string(ReportStart) + "engine: " + AnsiToUtf8(message) + "\n" : std::string();
}

std::string InterruptReport(const TZIXShellFailure& failure, const TZIXReportContext& context) {
  std::string report = ReportStart + context.Source + ": statement " + std::to_string(failure.StatementNo) + ": ";
  if (failure.Statement.empty()) {
    report += "interrupted before it ran; it and the statements after it were not run\n";
  } else {
    report += failure.TransactionRolledBack ? "interrupted; the open transaction was rolled back\n"
                                            : "interrupted; the statement was rolled back\n";
  }
  return report + EngineLine(failure.Message, context.Verbose);
}

}  // namespace

std::string FailureReport(const TZIXShellFailure& failure, const TZIXReportContext& context) {
  if (failure.Interrupted) return InterruptReport(failure, context);
  const TZIXErrorCause cause = InnermostCause(failure.Message, failure.Code);
  std::string report = ReportStart + context.Source + ": statement " + std::to_string(failure.StatementNo) +
                       ", line " + std::to_string(failure.Line) + ", column " + std::to_string(failure.Column) +
                       ": " + (failure.Incomplete ? "incomplete input: " : "") +
                       AnsiToUtf8(WithCode(cause.Text, cause.Code)) + "\n";
  report += ShownLine(failure);
  report += EngineLine(failure.Message, context.Verbose);
  const auto [line, column] = PlaceInStatement(failure);
  // The hints know the codes of causes: a wrapper's code says only where
  // the cause came up.
  return report + HintLine({failure.Message, cause.Code, failure.Statement, context.DatabaseFile,
                            context.PasswordGiven, line, column});
}

std::string OpenFailureReport(const std::exception& error, const TZIXReportContext& context) {
  const std::string message = error.what();
  const int32_t code = ErrorCodeOf(error);
  const TZIXErrorCause cause = InnermostCause(message, code);
  return ReportStart + AnsiToUtf8(WithCode(cause.Text, cause.Code)) + "\n" + EngineLine(message, context.Verbose) +
         HintLine({message, cause.Code, u"", context.DatabaseFile, context.PasswordGiven});
}
