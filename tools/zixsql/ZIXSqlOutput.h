// How the shell writes a result: its rows in one of three modes.
//
// Every value is first put in a form that does not depend on the locale
// (TZIXShellCell): integers in decimal, floats in the shortest text that
// reads back the same, Booleans as 1 and 0, dates "YYYY-MM-DD", times
// "HH:MM:SS[.mmm]", text as UTF-8, bytes as lower-case hex. The modes then
// write the cells:
// - tabs: one line per row, values tab-separated, with tab, CR, LF and
//   backslash escaped as \t \r \n \\;
// - csv: RFC 4180: rows end with CR LF, and a value holding a comma, a
//   double quote, CR or LF is put between double quotes with its double
//   quotes doubled;
// - column: the values under their names, each column as wide as its
//   widest value among the first rows (escaped as in tabs mode), the names
//   underlined; the column layout always shows the names.
// NULL and the text "NULL" are told apart in every mode: tabs and column
// write NULL as NULL and the text as \NULL (a backslash escapes it, as it
// escapes the other characters); csv writes NULL as an empty value and the
// text as NULL. An empty text cannot reach here: the engine stores '' as
// NULL.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class TField;

enum class TZIXShellMode : uint8_t { Tabs, Csv, Column };

// One value as the shell shows it, before a mode writes it.
struct TZIXShellCell {
  bool IsNull = false;
  bool IsText = false;  // a character value, which alone may read "NULL"
  std::string Text;     // the value's form (see above), unescaped
};

TZIXShellCell FieldCell(const TField& field);

// Text with tab, CR, LF and backslash escaped.
std::string EscapeShellText(const std::string& text);
// A cell as tabs and column mode write it.
std::string TabsCellText(const TZIXShellCell& cell);
// A cell as csv mode writes it.
std::string CsvCellText(const TZIXShellCell& cell);
// A column name as csv mode writes it.
std::string CsvText(const std::string& text);

// The mode's name ("tabs", "csv", "column") to the mode; false for any
// other name.
bool ParseShellMode(const std::string& name, TZIXShellMode& mode);

// Writes one result: Begin with the column names, Row per row, End.
class TZIXRowWriter {
 public:
  TZIXRowWriter(std::ostream& out, TZIXShellMode mode, bool header);
  // Whether Begin's names are written (else Begin may be given none).
  bool ShowsNames() const { return FHeader; }
  void Begin(const std::vector<std::string>& names);
  void Row(const std::vector<TZIXShellCell>& cells);
  void End();

 private:
  void WriteLine(const std::vector<std::string>& values);
  // Adds a value to the line after its separator, padded to its column's
  // width where the column layout asks for it.
  void AppendValue(size_t column, size_t columnCount, const std::string& value);
  void EndLine();
  void WriteColumnsHeld();

  std::ostream& FOut;
  TZIXShellMode FMode;
  bool FHeader;
  std::vector<std::string> FNames;
  // Column mode: the first rows are held until the widths are known.
  std::vector<std::vector<std::string>> FHeld;
  std::vector<size_t> FWidths;
  // The line being written, its room kept from row to row.
  std::string FLine;
  bool FWidthsFixed = false;
};
