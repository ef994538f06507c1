#include "tools/zixsql/ZIXSqlOutput.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>

#include "platform/db/Field.h"
#include "platform/os/DateTime.h"
#include "platform/os/Text.h"

namespace {

// Column mode sets its widths from this many rows; later rows wider than
// that stick out rather than hold the whole result in memory.
constexpr size_t ColumnWidthRows = 1000;
// Column mode puts this between two columns.
constexpr char ColumnGap[] = "  ";
// The text that stands for NULL in tabs and column mode.
constexpr char NullText[] = "NULL";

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

std::string ValueText(const TField& field, bool& isText) {
  isText = false;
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
    case ftString:
    case ftFixedChar:
      // 8-bit text goes to UTF-8 at once: through its UTF-16 form it was
      // converted twice, and most of it is ASCII, which is its own UTF-8.
      isText = true;
      return AnsiToUtf8(field.AsAnsiString());
    default:
      isText = true;
      return WideToUtf8(field.AsString());
  }
}

// Characters a terminal shows: UTF-8 bytes that start a character.
size_t ShownWidth(const std::string& text) {
  return size_t(std::count_if(text.begin(), text.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
}

}  // namespace

TZIXShellCell FieldCell(const TField& field) {
  TZIXShellCell cell;
  if (field.IsNull()) {
    cell.IsNull = true;
    return cell;
  }
  cell.Text = ValueText(field, cell.IsText);
  return cell;
}

namespace {

// The characters EscapeShellText writes as two, marked in a table of
// every byte: each character of each text value is looked up there.
constexpr auto EscapedBytes = [] {
  std::array<bool, 256> table{};
  for (uint8_t c : {uint8_t('\t'), uint8_t('\r'), uint8_t('\n'), uint8_t('\\')}) table[c] = true;
  return table;
}();

bool IsEscapedCharacter(char c) { return EscapedBytes[uint8_t(c)]; }

// Appends text escaped to out: the runs between escaped characters at once,
// not a character at a time, as most values have none. One look a
// character finds them: a search for any of a set looked the set through
// for each character.
void AppendEscapedShellText(std::string& out, const std::string& text) {
  size_t from = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    if (!IsEscapedCharacter(text[at])) continue;
    out.append(text, from, at - from);
    switch (text[at]) {
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += "\\\\"; break;
    }
    from = at + 1;
  }
  out.append(text, from, std::string::npos);
}

// Appends the cell as tabs and column mode write it.
void AppendTabsCellText(std::string& out, const TZIXShellCell& cell) {
  if (cell.IsNull) {
    out += NullText;
  } else if (cell.IsText && cell.Text == NullText) {
    out += "\\";
    out += NullText;
  } else if (cell.IsText) {
    AppendEscapedShellText(out, cell.Text);
  } else {
    out += cell.Text;
  }
}

}  // namespace

std::string EscapeShellText(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  AppendEscapedShellText(escaped, text);
  return escaped;
}

std::string TabsCellText(const TZIXShellCell& cell) {
  std::string text;
  AppendTabsCellText(text, cell);
  return text;
}

std::string CsvText(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string CsvCellText(const TZIXShellCell& cell) { return cell.IsNull ? std::string() : CsvText(cell.Text); }

bool ParseShellMode(const std::string& name, TZIXShellMode& mode) {
  if (name == "tabs")
    mode = TZIXShellMode::Tabs;
  else if (name == "csv")
    mode = TZIXShellMode::Csv;
  else if (name == "column")
    mode = TZIXShellMode::Column;
  else
    return false;
  return true;
}

TZIXRowWriter::TZIXRowWriter(std::ostream& out, TZIXShellMode mode, bool header)
    : FOut(out), FMode(mode), FHeader(header || mode == TZIXShellMode::Column) {}

void TZIXRowWriter::Begin(const std::vector<std::string>& names) {
  FNames.clear();
  for (const std::string& name : names)
    FNames.push_back(FMode == TZIXShellMode::Csv ? CsvText(name) : EscapeShellText(name));
  if (FMode == TZIXShellMode::Column) {
    FWidths.clear();
    for (const std::string& name : FNames) FWidths.push_back(ShownWidth(name));
    return;
  }
  if (FHeader) WriteLine(FNames);
}

void TZIXRowWriter::Row(const std::vector<TZIXShellCell>& cells) {
  if (FMode == TZIXShellMode::Tabs) {
    // Each value escaped straight into the line, without a text of its own.
    FLine.clear();
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) FLine += '\t';
      AppendTabsCellText(FLine, cells[i]);
    }
    EndLine();
    return;
  }
  if (FMode != TZIXShellMode::Column || FWidthsFixed) {
    // Straight into the line: nothing of the row is held.
    FLine.clear();
    for (size_t i = 0; i < cells.size(); ++i)
      AppendValue(i, cells.size(), FMode == TZIXShellMode::Csv ? CsvCellText(cells[i]) : TabsCellText(cells[i]));
    EndLine();
    return;
  }
  std::vector<std::string> values;
  for (const TZIXShellCell& cell : cells)
    values.push_back(FMode == TZIXShellMode::Csv ? CsvCellText(cell) : TabsCellText(cell));
  for (size_t i = 0; i < values.size() && i < FWidths.size(); ++i)
    FWidths[i] = std::max(FWidths[i], ShownWidth(values[i]));
  FHeld.push_back(std::move(values));
  if (FHeld.size() >= ColumnWidthRows) WriteColumnsHeld();
}

void TZIXRowWriter::End() {
  if (FMode == TZIXShellMode::Column && !FWidthsFixed) WriteColumnsHeld();
  FWidthsFixed = false;
  FOut.flush();
}

void TZIXRowWriter::WriteColumnsHeld() {
  FWidthsFixed = true;
  WriteLine(FNames);
  std::vector<std::string> rules;
  for (size_t width : FWidths) rules.push_back(std::string(width, '-'));
  WriteLine(rules);
  for (const std::vector<std::string>& values : FHeld) WriteLine(values);
  FHeld.clear();
}

void TZIXRowWriter::WriteLine(const std::vector<std::string>& values) {
  FLine.clear();
  for (size_t i = 0; i < values.size(); ++i) AppendValue(i, values.size(), values[i]);
  EndLine();
}

void TZIXRowWriter::AppendValue(size_t column, size_t columnCount, const std::string& value) {
  if (column > 0) FLine += FMode == TZIXShellMode::Tabs ? "\t" : FMode == TZIXShellMode::Csv ? "," : ColumnGap;
  FLine += value;
  const bool padded = FMode == TZIXShellMode::Column && column + 1 < columnCount && column < FWidths.size();
  if (padded) FLine.append(FWidths[column] - std::min(FWidths[column], ShownWidth(value)), ' ');
}

void TZIXRowWriter::EndLine() {
  FLine += FMode == TZIXShellMode::Csv ? "\r\n" : "\n";
  FOut << FLine;
}
