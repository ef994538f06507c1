// Export of a table to a SQL script.
//
// A table writes itself as a script that recreates it when the engine's SQL
// processor runs it: an optional DROP TABLE, a CREATE TABLE with its field
// and index clauses, and one INSERT per record. TZIXExportToSqlOptions
// chooses what is written. Statements end with ";" and CR LF, and the
// script ends with one more CR LF.
//
// The script reproduces the table. Names that the lexer would not read back
// as one plain word (reserved words, names with a blank or "-") are single-
// quoted. A string default kept with its enclosing double quotes is written
// as one single-quoted literal of the text inside; the date-time words NOW,
// CURRENT_DATE, CURRENT_TIME, CURRENT_TIMESTAMP and SYSDATE are written
// bare; single quotes inside texts are doubled. Floating values are written
// in the shortest text that reads back to the same value, always with ".".
// Binary values (BLOBs and the byte types) are written as MimeToBin('...')
// of their Base64 text. Times keep whole seconds: the dialect's literals
// and ToDate masks have no milliseconds.
//
// Encoding. The text form is UTF-16. The stream and file forms write UTF-8,
// which the project's SQL tools read; an 8-bit code page would change the
// wide characters it lacks (U+06CC, the Persian digits).
#pragma once

#include <cstdint>
#include <string>

#include "platform/db/Component.h"

class TStream;
class TZIXTable;

class TZIXExportToSqlOptions : public TPersistent {
 public:
  // From another options object all five values; any other source goes to
  // the platform's Assign.
  void Assign(const TPersistent* source) override;

  // DROP TABLE (with AddDropTable) and CREATE TABLE.
  bool Structure() const { return FStructure; }
  void SetStructure(bool value) { FStructure = value; }
  bool AddDropTable() const { return FAddDropTable; }
  void SetAddDropTable(bool value) { FAddDropTable = value; }
  // The block size and compression of BLOB fields.
  bool BlobSettings() const { return FBlobSettings; }
  void SetBlobSettings(bool value) { FBlobSettings = value; }
  // One INSERT per record, with the field names when FieldNamesInInserts.
  bool Data() const { return FData; }
  void SetData(bool value) { FData = value; }
  bool FieldNamesInInserts() const { return FFieldNamesInInserts; }
  void SetFieldNamesInInserts(bool value) { FFieldNamesInInserts = value; }

 private:
  bool FStructure = true;
  bool FAddDropTable = true;
  bool FBlobSettings = false;
  bool FData = false;
  bool FFieldNamesInInserts = false;
};

// The table must be closed; it is opened for the export and closed again,
// also on error. Errors of reading and of the stream pass on.
std::u16string ExportTableToSQLText(TZIXTable& table, const TZIXExportToSqlOptions& options);
void ExportTableToSQLStream(TZIXTable& table, const TZIXExportToSqlOptions& options, TStream& stream);
// Creates the file (replacing one of that name; others may read it but not
// write while it is written) and closes it in every case.
void ExportTableToSQLFile(TZIXTable& table, const TZIXExportToSqlOptions& options, const std::string& fileName);

// A name as the script writes it: unchanged when the lexer reads it back
// as one plain word, else between single quotes with quotes doubled.
std::u16string QuoteSQLName(const std::string& name);
// A text between single quotes, each single quote inside doubled.
std::u16string QuoteSQLText(std::u16string_view text);
// The shortest text that reads back to the same number, with ".".
std::u16string SQLDoubleText(double value);
std::u16string SQLSingleText(float value);
