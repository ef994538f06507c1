/*
 * Builds the SQL script of a table through one writer callback, so that a string, a stream and a
 * file all receive the same pieces in the same order. ExportScript opens the closed table, asks
 * WriteStructure for the DROP and CREATE statements and WriteData for the INSERTs as the options
 * choose, always adds a final CR LF, and closes the table on every path. Field and index clauses
 * are put together from helpers that turn stored defaults, limits and record values into literals.
 * QuoteSQLName and QuoteSQLText are shared with the rest of the engine, and the three ExportToSQL
 * methods of TZIXTable pass the table's own options on.
 */
#include "engine/dataset/ZIXExportToSql.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/dataset/ZIXTable.h"
#include "engine/expr/ZIXLexer.h"
#include "engine/values/ZIXBase64.h"
#include "engine/values/ZIXConverts.h"
#include "platform/db/Field.h"
#include "platform/os/DateTime.h"
#include "platform/os/File.h"
#include "platform/os/Paths.h"
#include "platform/os/Stream.h"
#include "platform/os/Text.h"

namespace {

// A UTF-16 array, so it joins the script's u16string pieces without conversion.
constexpr char16_t CRLF[] = u"\r\n";

// Default words the SQL processor evaluates when a record is made; they are
// written bare, not as texts.
constexpr std::array<std::u16string_view, 5> DateTimeDefaultWords = {u"NOW", u"CURRENT_DATE", u"CURRENT_TIME",
                                                                       u"CURRENT_TIMESTAMP", u"SYSDATE"};

using TScriptWriter = std::function<void(std::u16string_view)>;

// Each char becomes the char16_t of the same value. The texts passed here are made by to_chars,
// to_string, snprintf, AftToStr and the Base64 encoder.
std::u16string Ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// A case-insensitive match: the text's letters a to z are upper-cased one at a time and compared
// with the upper-case word. For example "now" matches NOW. "Now()" has a different length, so the
// loop skips every word and the result is false.
bool IsDateTimeDefaultWord(std::u16string_view text) {
  for (std::u16string_view word : DateTimeDefaultWords) {
    if (word.size() != text.size()) continue;
    bool same = true;
    for (size_t i = 0; i < word.size() && same; ++i) {
      char16_t c = text[i];
      if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
      same = c == word[i];
    }
    if (same) return true;
  }
  return false;
}

bool IsEnclosedInDoubleQuotes(std::u16string_view text) {
  // A size of at least two keeps a lone '"' from counting as both ends. The text '""' passes and
  // leaves an empty inside.
  return text.size() >= 2 && text.front() == u'"' && text.back() == u'"';
}

// to_chars without a format gives the shortest text that parses back to the same value. It does
// not depend on the locale, so the separator is always ".". 64 chars hold any float, double or
// long double this way.
template <typename TNumber>
std::u16string ShortestText(TNumber value) {
  std::array<char, 64> buffer{};
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return Ascii(std::string_view(buffer.data(), size_t(result.ptr - buffer.data())));
}

std::u16string Base64Text(const std::string& bytes) {
  return Ascii(TStringFormat_MIME64::StrTo(bytes.data(), int32_t(bytes.size())));
}

std::u16string MimeToBinText(const std::string& bytes) { return u"MimeToBin('" + Base64Text(bytes) + u"')"; }

// The text of a stored value (default, minimum or maximum) of a field type.
std::u16string ValueText(const TZIXVariant& value, TZIXAdvancedFieldType type) {
  // String fields take the wide text directly. Every other case is chosen by the variant's own
  // data type, not by the field type, so a date stored as a string falls to the default branch and
  // keeps its text.
  if (IsStringFieldType(type) || IsWideStringFieldType(type)) return value.AsWideString();
  switch (value.DataType()) {
    case bftSingle:
      return SQLSingleText(value.AsSingle());
    case bftDouble:
    case bftCurrency:
      return SQLDoubleText(value.AsDouble());
    case bftExtended:
      return ShortestText(value.AsExtended());
    default:
      return AnsiToWide(value.AsAnsiString());
  }
}

// Texts of string fields, and dates and times kept as text ("2024-03-20"
// bare would read as a subtraction).
bool NeedsQuotes(const TZIXVariant& value, TZIXAdvancedFieldType type) {
  // For example, a date field whose default is stored as the string 2024-03-20 must be quoted,
  // while a date stored as a number is written as it stands.
  return IsStringFieldType(type) || (IsDateTimeFieldType(type) && value.IsStringDataType());
}

// A default as the script writes it: a date-time word bare, a text kept in
// double quotes as a literal of the text inside, other texts of string
// fields quoted, anything else (numbers) as it is.
std::u16string DefaultLiteral(const TZIXVariant& value, TZIXAdvancedFieldType type) {
  // The order decides each case. A default stored as "NOW" with its double quotes becomes the text
  // literal 'NOW', while a bare NOW on a string field stays bare, because the date-time check runs
  // before the quoting check. Bytes and BLOB defaults are tested last, so a default whose text is
  // enclosed in double quotes is written as a quoted text even on those types.
  const std::u16string text = ValueText(value, type);
  if (IsEnclosedInDoubleQuotes(text)) return QuoteSQLText(std::u16string_view(text).substr(1, text.size() - 2));
  if (IsDateTimeDefaultWord(text)) return text;
  if (NeedsQuotes(value, type)) return QuoteSQLText(text);
  if (IsBytesFieldType(type) || IsBLOBFieldType(type)) return MimeToBinText(value.AsAnsiString());
  return text;
}

// A minimum or maximum: quoted for string fields and dates kept as text,
// else as it is.
std::u16string LimitLiteral(const TZIXVariant& value, TZIXAdvancedFieldType type) {
  // Unlike a default, a limit has no date-time word or binary form: a NOW limit on a string field
  // is written as 'NOW'.
  const std::u16string text = ValueText(value, type);
  return NeedsQuotes(value, type) ? QuoteSQLText(text) : text;
}

const char16_t* CompressionName(TCompressionAlgorithm algorithm) {
  // An algorithm not listed here is written as NONE.
  switch (algorithm) {
    case TCompressionAlgorithm::caZLIB:
      return u"ZLIB";
    case TCompressionAlgorithm::caBZIP:
      return u"BZIP";
    case TCompressionAlgorithm::caPPM:
      return u"PPM";
    default:
      return u"NONE";
  }
}

std::u16string FieldClause(const TZIXAdvFieldDef& field, bool blobSettings) {
  // Clauses follow a fixed order: name, type, size, BLOB settings, DEFAULT, NOT NULL, MINVALUE,
  // MAXVALUE. For example, a required aftString field Name of size 30 gives "  Name VARCHAR(30)
  // NOT NULL". aftString is the only type renamed; every other type uses AftToStr's text.
  std::u16string clause = u"  " + QuoteSQLName(field.FName);
  clause += field.FDataType == aftString ? u" VARCHAR" : u" " + Ascii(AftToStr(field.FDataType));
  if (IsSizebleFieldType(field.FDataType)) clause += u"(" + Ascii(std::to_string(field.FSize)) + u")";
  if (blobSettings && IsBLOBFieldType(field.FDataType)) {
    clause += u" BLOBBlockSize " + Ascii(std::to_string(field.FBLOBBlockSize));
    clause += u" BLOBCompressionAlgorithm " + std::u16string(CompressionName(field.FBLOBCompressionAlgorithm));
    clause += u" BLOBCompressionMode " + Ascii(std::to_string(field.FBLOBCompressionMode));
  }
  if (!field.FDefaultValue.IsNull()) clause += u" DEFAULT " + DefaultLiteral(field.FDefaultValue, field.FDataType);
  if (field.FRequired) clause += u" NOT NULL";
  if (!field.FMinValue.IsNull()) clause += u" MINVALUE " + LimitLiteral(field.FMinValue, field.FDataType);
  if (!field.FMaxValue.IsNull()) clause += u" MAXVALUE " + LimitLiteral(field.FMaxValue, field.FDataType);
  return clause;
}

bool ListHasName(const std::vector<std::string>& names, const std::string& name) {
  // Matches by SameName, the engine's rule for comparing names, not by exact bytes.
  for (const std::string& listed : names)
    if (SameName(listed, name)) return true;
  return false;
}

// A column is descending (or ignores case) when its list names it, or
// when the list is empty and the index's option says so for every column,
// as the engine reads the definition when it builds the index.
bool ColumnHasFlag(const std::string& list, TIndexOptions options, TIndexOptions flag, const std::string& name) {
  // For example, an empty list with ixDescending in the options makes every column DESC, while the
  // list "B" marks only column B whatever the options say.
  if (list.empty()) return (options & flag) != 0;
  return ListHasName(GetNamesList(list), name);
}

std::u16string IndexClause(const TZIXAdvIndexDef& index) {
  // ixPrimary wins over ixUnique when both are set. An unnamed index gets no name part, for
  // example "  PRIMARY KEY (ID)".
  std::u16string clause = u"  ";
  if (index.FOptions & ixPrimary) clause += u"PRIMARY KEY";
  else if (index.FOptions & ixUnique) clause += u"UNIQUE INDEX";
  else clause += u"INDEX";
  if (!index.FName.empty()) clause += u" " + QuoteSQLName(index.FName);
  clause += u" (";
  const std::vector<std::string> fields = GetNamesList(index.FFields);
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) clause += u", ";
    clause += QuoteSQLName(fields[i]);
    if (ColumnHasFlag(index.FDescFields, index.FOptions, ixDescending, fields[i])) clause += u" DESC";
    if (ColumnHasFlag(index.FCaseInsFields, index.FOptions, ixCaseInsensitive, fields[i])) clause += u" NOCASE";
  }
  return clause + u")";
}

void WriteStructure(TZIXTable& table, const TZIXExportToSqlOptions& options, const TScriptWriter& write) {
  // Commas go before each field after the first and before each written index, never after an
  // element. So the last clause has none, and a skipped temporary index leaves no stray comma.
  const std::u16string name = QuoteSQLName(table.TableName());
  if (options.AddDropTable()) write(u"DROP TABLE " + name + u";" + CRLF);
  write(u"CREATE TABLE " + name + u" (" + CRLF);
  TZIXAdvFieldDefs& fields = table.AdvFieldDefs();
  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    if (i > 0) write(std::u16string(u",") + CRLF);
    write(FieldClause(*fields.GetDef(i), options.BlobSettings()));
  }
  TZIXAdvIndexDefs& indexes = table.AdvIndexDefs();
  for (int32_t i = 0; i < indexes.GetCount(); ++i) {
    const TZIXAdvIndexDef& index = *indexes.GetDef(i);
    // A temporary index belongs to one session and is never stored.
    if (index.FTemporary) continue;
    write(std::u16string(u", ") + CRLF + IndexClause(index));
  }
  write(std::u16string(CRLF) + u");" + CRLF);
}

std::u16string DateText(TDateTime value) {
  // %.4d pads the year to four digits and %.2d pads month and day to two, so 5 March of year 987
  // gives '0987-03-05'.
  uint16_t year = 0, month = 0, day = 0;
  DecodeDate(value, year, month, day);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "'%.4d-%.2d-%.2d'", year, month, day);
  return Ascii(buffer);
}

std::u16string TimeText(TDateTime value) {
  // The milliseconds are decoded but not printed, so 10:20:30.450 becomes
  // ToDate('10:20:30','HH24:NN:SS').
  uint16_t hour = 0, minute = 0, second = 0, millisecond = 0;
  DecodeTime(value, hour, minute, second, millisecond);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "ToDate('%.2d:%.2d:%.2d','HH24:NN:SS')", hour, minute, second);
  return Ascii(buffer);
}

std::u16string DateTimeText(TDateTime value) {
  uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, millisecond);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "'%.4d-%.2d-%.2d %.2d:%.2d:%.2d'", year, month, day, hour, minute, second);
  return Ascii(buffer);
}

std::string FieldBytes(const TField& field) {
  const TBytes bytes = field.AsBytes();
  return std::string(bytes.begin(), bytes.end());
}

std::u16string FieldValueText(const TField& field, TZIXAdvancedFieldType type) {
  // NULL is tested first, so no type branch sees a null field.
  if (field.IsNull()) return u"NULL";
  // Memo values are quoted text like string fields, not Base64 like the other BLOBs.
  if (IsStringFieldType(type) || type == aftMemo) return QuoteSQLText(field.AsString());
  switch (type) {
    case aftSingle:
      // The value is narrowed to float so the shortest float text is used: 0.1f gives "0.1" rather
      // than the double expansion "0.10000000149011612".
      return SQLSingleText(float(field.AsFloat()));
    case aftDouble:
    case aftExtended:
    case aftCurrency:
      return SQLDoubleText(field.AsFloat());
    case aftDate:
      return DateText(field.AsDateTime());
    case aftTime:
      return TimeText(field.AsDateTime());
    case aftDateTime:
    case aftTimeStamp:
      return DateTimeText(field.AsDateTime());
    case aftBoolean:
      return field.AsBoolean() ? u"True" : u"False";
    default:
      break;
  }
  // Integer-like numeric types not listed above keep the dataset's own text. Any type still left
  // is written as MimeToBin of its bytes.
  if (IsNumericFieldType(type)) return field.AsString();
  return MimeToBinText(FieldBytes(field));
}

void WriteData(TZIXTable& table, const TZIXExportToSqlOptions& options, const TScriptWriter& write) {
  // The INSERT head is built once and copied for each record. Value i is paired with field
  // definition i, so the dataset's fields must come in the order of AdvFieldDefs.
  const std::u16string name = QuoteSQLName(table.TableName());
  TZIXAdvFieldDefs& fields = table.AdvFieldDefs();
  std::u16string head = u"INSERT INTO " + name + u" ";
  if (options.FieldNamesInInserts()) {
    head += u"(";
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
      if (i > 0) head += u", ";
      head += QuoteSQLName(fields.GetDef(i)->FName);
    }
    head += u") values (";
  } else {
    head += u"values (";
  }
  for (table.First(); !table.Eof(); table.Next()) {
    std::u16string statement = head;
    for (int32_t i = 0; i < table.FieldCount(); ++i) {
      if (i > 0) statement += u", ";
      statement += FieldValueText(*table.Fields(i), fields.GetDef(i)->FDataType);
    }
    write(statement + u");" + CRLF);
  }
}

void ExportScript(TZIXTable& table, const TZIXExportToSqlOptions& options, const TScriptWriter& write) {
  // CheckInactive stops an export of a table that is already open, so the open and close here
  // belong to the export alone.
  table.CheckInactive();
  table.Open();
  try {
    if (options.Structure()) WriteStructure(table, options, write);
    if (options.Data()) WriteData(table, options, write);
    // The closing CR LF is written even when neither Structure nor Data is set, so such a script
    // is just "\r\n".
    write(CRLF);
  } catch (...) {
    // On an error of a writer or of reading, the table is closed and the same exception passes on
    // unchanged.
    table.Close();
    throw;
  }
  table.Close();
}

}  // namespace

void TZIXExportToSqlOptions::Assign(const TPersistent* source) {
  // A source of another class goes to TPersistent::Assign, which decides what to do with it.
  const auto* options = dynamic_cast<const TZIXExportToSqlOptions*>(source);
  if (!options) {
    TPersistent::Assign(source);
    return;
  }
  FStructure = options->FStructure;
  FAddDropTable = options->FAddDropTable;
  FBlobSettings = options->FBlobSettings;
  FData = options->FData;
  FFieldNamesInInserts = options->FFieldNamesInInserts;
}

std::u16string QuoteSQLName(const std::string& name) {
  // A name stays bare only when it has no blank and no '-' and FindReservedWord does not find it
  // (a negative result). For example "Order Items" becomes 'Order Items'.
  const std::u16string wide = AnsiToWide(name);
  const bool plain = wide.find_first_of(u" -") == std::u16string::npos && FindReservedWord(wide) < 0;
  return plain ? wide : QuoteSQLText(wide);
}

std::u16string QuoteSQLText(std::u16string_view text) {
  // Each single quote is doubled, so O'Neil becomes 'O''Neil'. No other character is changed.
  std::u16string quoted = u"'";
  for (char16_t c : text) {
    quoted += c;
    if (c == u'\'') quoted += c;
  }
  return quoted + u"'";
}

std::u16string SQLDoubleText(double value) { return ShortestText(value); }

std::u16string SQLSingleText(float value) { return ShortestText(value); }

std::u16string ExportTableToSQLText(TZIXTable& table, const TZIXExportToSqlOptions& options) {
  std::u16string script;
  // Every piece is appended to one string in the order it is written.
  ExportScript(table, options, [&script](std::u16string_view text) { script += text; });
  return script;
}

void ExportTableToSQLStream(TZIXTable& table, const TZIXExportToSqlOptions& options, TStream& stream) {
  ExportScript(table, options, [&stream](std::u16string_view text) {
    // Each piece is converted to UTF-8 on its own and written at once. A short write ends the
    // export with an exception, which ExportScript answers by closing the table.
    const std::string bytes = WideToUtf8(text);
    if (stream.Write(bytes.data(), int64_t(bytes.size())) != int64_t(bytes.size()))
      throw Exception("Stream write error");
  });
}

void ExportTableToSQLFile(TZIXTable& table, const TZIXExportToSqlOptions& options, const std::string& fileName) {
  // The native path of the name is created for writing, with others allowed to read it meanwhile.
  std::unique_ptr<TFile> file = FileSystem().CreateFile(NativePath(fileName), false, TFileShare::DenyWrite);
  int64_t offset = 0;
  // Writes use explicit offsets: each piece goes at the running total of bytes written before it.
  ExportScript(table, options, [&file, &offset](std::u16string_view text) {
    const std::string bytes = WideToUtf8(text);
    file->Write(bytes.data(), int64_t(bytes.size()), offset);
    offset += int64_t(bytes.size());
  });
  file->Close();
}

// Each of the three forms uses the table's own FExportToSqlOptions.
void TZIXTable::ExportToSQL(TStream& stream) { ExportTableToSQLStream(*this, FExportToSqlOptions, stream); }

void TZIXTable::ExportToSQL(const std::string& fileName) {
  ExportTableToSQLFile(*this, FExportToSqlOptions, fileName);
}

std::u16string TZIXTable::ExportToSQL() { return ExportTableToSQLText(*this, FExportToSqlOptions); }
