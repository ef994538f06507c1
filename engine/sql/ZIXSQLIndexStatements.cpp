/*
 * CREATE INDEX and DROP INDEX read their statement into public fields, then act through a table
 * component made for that run. CREATE INDEX walks UNIQUE, INDEX, the name, ON and the table, then
 * a parenthesised list whose items are fields with options or a PASSWORD; ExecSQL joins the fields
 * into ';' lists for AddIndex. DROP INDEX tells a three-part name from a two-part one by a
 * following dot and calls DeleteIndex. Each ExecSQL relies on Parse having filled the fields.
 */
#include "engine/sql/ZIXSQLIndexStatements.h"

#include <memory>

#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/values/ZIXExcept.h"
#include "platform/os/Text.h"

namespace {

// One text serves two codes: a non-word after UNIQUE, and any word other than INDEX.
constexpr char IndexKeywordExpectedText[] = "'INDEX' keyword expected, but '%s' found at line %d, column %d";
constexpr char OnKeywordExpectedText[] = "'ON' keyword expected, but '%s' found at line %d, column %d";

// The names of the fields for which take is true, joined by ';'.
template <typename TTake>
std::string JoinFieldNames(const std::vector<TZIXIndexField>& fields, TTake take) {
  // For fields A DESC, B, C DESC and take testing desc the result is "A;C"; when nothing is taken
  // it is empty.
  std::string list;
  for (const TZIXIndexField& field : fields) {
    if (!take(field)) continue;
    if (!list.empty()) list += ';';
    list += field.FieldName;
  }
  return list;
}

}  // namespace

// ---------------------------------------------------------------------------
// CREATE INDEX

void TZIXDDLCreateIndex::Parse() {
  // Reset so a second Parse on the same command does not add to the fields of the first.
  Unique = false;
  ZIXIndexFields.clear();
  if (!GetCurrentToken()) throw EZIXException(ZIXErrCreateIndexBlank, "Blank SQL command");
  if (IsReservedWord(Token(), rwUNIQUE)) {
    Unique = true;
    GetNextToken({tktReservedWord}, ZIXErrIndexKeywordAfterUnique, IndexKeywordExpectedText);
  }
  if (!IsReservedWord(Token(), rwINDEX)) RaiseAtToken(ZIXErrIndexKeywordExpected, IndexKeywordExpectedText);
  GetNextToken(ZIXNameOrWordTokens, ZIXErrIndexNameExpected,
               "index name expected, but '%s' found at line %d, column %d");
  IndexName = NameTextAt(Token().Text, Token());
  GetNextToken({tktReservedWord}, ZIXErrOnKeywordExpected, OnKeywordExpectedText);
  if (!IsReservedWord(Token(), rwON)) RaiseAtToken(ZIXErrOnKeywordWrongWord, OnKeywordExpectedText);
  GetNextToken();
  // The table name parser must leave the token after the name current, and that token has to be
  // '('.
  ParseTableNameToken(DatabaseFileName, TableName, TableAlias, Password, InMemory);
  if (Token().TokenType != tktLeftParenthesis)
    RaiseAtToken(ZIXErrIndexFieldsParenthesisExpected, "'(' symbol expected, but '%s' found at line %d, column %d");
  ParseIndexFields();
}

void TZIXDDLCreateIndex::ParseIndexFields() {
  // The loop starts at '(' and each pass consumes one item up to its ',' or ')'; "()" fails with
  // 30274, since ')' cannot name a field.
  while (Token().TokenType != tktRightParenthesis) {
    GetNextToken(ZIXNameOrWordTokens, ZIXErrIndexFieldNameExpected,
                 "Field name expected, but '%s' found at line %d, column %d");
    // A PASSWORD item adds no field and must be followed directly by ',' or ')'.
    if (IsReservedWord(Token(), rwPASSWORD)) {
      GetNextToken(ZIXPasswordTokens, ZIXErrIndexPasswordExpected, ZIXQuotedPasswordExpectedText);
      Password = NameOf(Token());
      GetNextToken({tktRightParenthesis, tktComma}, ZIXErrIndexFieldSeparatorExpected,
                   "')' or ',' symbol expected, but '%s' found at line %d, column %d");
      continue;
    }
    TZIXIndexField field;
    field.FieldName = NameTextAt(Token().Text, Token());
    ParseIndexFieldOptions(field);
    ZIXIndexFields.push_back(field);
  }
}

void TZIXDDLCreateIndex::ParseIndexFieldOptions(TZIXIndexField& field) {
  for (;;) {
    // Options run up to ',' or ')'; a repeated option keeps the last one written ("A DESC ASC" is
    // ascending), and any other token is passed over.
    if (!GetNextToken()) RaiseUnexpectedEnd();
    if (Token().TokenType == tktRightParenthesis || Token().TokenType == tktComma) return;
    if (IsReservedWord(Token(), rwASC)) field.desc = false;
    else if (IsReservedWord(Token(), rwDESC)) field.desc = true;
    else if (IsReservedWord(Token(), rwCASE)) field.nocase = false;
    else if (IsReservedWord(Token(), rwNOCASE)) field.nocase = true;
  }
}

void TZIXDDLCreateIndex::ExecSQL(TZIXQuery* query, bool, bool, bool&, TZIXAO*, TZIXCursor*) {
  // For (A DESC, B NOCASE) the three lists are "A;B", "A" and "B".
  std::string fields = JoinFieldNames(ZIXIndexFields, [](const TZIXIndexField&) { return true; });
  std::string descFields = JoinFieldNames(ZIXIndexFields, [](const TZIXIndexField& f) { return f.desc; });
  std::string caseInsFields = JoinFieldNames(ZIXIndexFields, [](const TZIXIndexField& f) { return f.nocase; });
  std::unique_ptr<TZIXDatabase> db;
  std::unique_ptr<TZIXTable> table;
  CreateDbAndTableComponents(query, DatabaseFileName, TableName, Password, InMemory, table, db);
  // The open's shared lock keeps the definitions the new index joins as
  // they were read; AddIndex then holds the table exclusively against
  // other processes until its commit. Cursors of this process on the table
  // (a program's grids) stay open, as for AddIndex through the table.
  table->Open();
  table->AddIndex(IndexName, fields, Unique ? ixUnique : TIndexOptions(0), descFields, caseInsFields);
  // Close runs only when AddIndex returns; on a throw the unique_ptrs still release both
  // components.
  table->Close();
}

// ---------------------------------------------------------------------------
// DROP INDEX

void TZIXDDLDropIndex::Parse() {
  // Password is written only when PASSWORD appears, so a value left by an earlier parse is cleared
  // first.
  Password.clear();
  if (!GetNextToken()) RaiseUnexpectedEnd(ZIXErrDropIndexBlank);
  ParseTableNameToken(DatabaseFileName, TableName, TableAlias, Password, InMemory);
  // A dot after the two names read makes a three-part name: "db.t.ix" gives database db, table t
  // and index ix.
  if (Token().TokenType == tktDot) {
    // database.table.index
    if (!GetNextToken()) RaiseUnexpectedEnd(ZIXErrDropIndexNameMissing);
    IndexName = NameTextAt(NameOf(Token()), Token());
    GetNextToken();
  } else {
    // table.index: the two names read were table and index.
    IndexName = TableName;
    TableName = DatabaseFileName;
    DatabaseFileName.clear();
  }
  if (TableName.empty())
    throw EZIXException(ZIXErrDropIndexTableNameExpected, "Table name expected, but '%s' found at line %d, column %d",
                        {IndexName, Token().LineNum, Token().ColumnNum});
  if (IsReservedWord(Token(), rwPASSWORD)) {
    GetNextToken(ZIXPasswordTokens, ZIXErrDropIndexPasswordExpected, ZIXQuotedPasswordExpectedText);
    Password = NameOf(Token());
  }
}

void TZIXDDLDropIndex::ExecSQL(TZIXQuery* query, bool, bool, bool&, TZIXAO*, TZIXCursor*) {
  std::unique_ptr<TZIXDatabase> db;
  std::unique_ptr<TZIXTable> table;
  CreateDbAndTableComponents(query, DatabaseFileName, TableName, Password, InMemory, table, db);
  table->Open();
  table->DeleteIndex(IndexName);
  table->Close();
}
