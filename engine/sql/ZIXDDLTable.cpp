/*
 * Holds the steps that table DDL statements share: checking that nothing follows the statement,
 * turning the parsed column and index definitions into the table component's definitions, and
 * setting up the table component itself. FillAdvFieldDef copies only the attributes a statement
 * names and refuses a text default the column's code page cannot hold. AddIndexes fills both the
 * creation index list and the restructure index list from Indexes. CreateInternalZIXTable points
 * the table at the query's database or, for a named database file, at a separate database
 * component registered under a temporary session name.
 */
#include "engine/sql/ZIXDDLTable.h"

#include "engine/dataset/ZIXAdvDefs.h"
#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/sql/ZIXQuery.h"
#include "engine/sql/ZIXTemporaryNames.h"
#include "engine/values/ZIXExcept.h"
#include "platform/db/DatabaseError.h"
#include "platform/os/Text.h"

TZIXDDLTableManipulation::~TZIXDDLTableManipulation() = default;

void TZIXDDLTableManipulation::Parse() {
  TToken next;
  // Any token after the statement raises ZIXErrDDLUnexpectedToken at that token.
  if (LLex->LookNextToken(next)) {
    GetNextToken();
    RaiseAtToken(ZIXErrDDLUnexpectedToken, "Unexpected token '%s' found at line %d, column %d");
  }
}

// ---------------------------------------------------------------------------
// Definitions for the table component

void TZIXDDLTableManipulation::FillAdvFieldDef(TZIXAdvFieldDef& advFieldDef, const TSQLFieldDef& sqlFieldDef) {
  // The name is always set, but every other attribute only when its new flag is set, so a
  // definition being modified keeps what the statement leaves out.
  advFieldDef.FName = sqlFieldDef.FieldName;
  if (sqlFieldDef.newFieldType) advFieldDef.FDataType = sqlFieldDef.FieldType;
  if (sqlFieldDef.newLength) advFieldDef.FSize = sqlFieldDef.Length;
  if (sqlFieldDef.newRequired) advFieldDef.FRequired = sqlFieldDef.Required;
  if (sqlFieldDef.newAutoincIncrement) advFieldDef.FAutoincIncrement = sqlFieldDef.AutoincIncrement;
  if (sqlFieldDef.newAutoincLastValue) advFieldDef.FAutoincInitialValue = sqlFieldDef.AutoincLastValue;
  if (sqlFieldDef.newAutoincMinValue) advFieldDef.FAutoincMinValue = sqlFieldDef.AutoincMinValue;
  if (sqlFieldDef.newAutoincMaxValue) advFieldDef.FAutoincMaxValue = sqlFieldDef.AutoincMaxValue;
  if (sqlFieldDef.newAutoincCycled) advFieldDef.FAutoincCycled = sqlFieldDef.AutoincCycled;
  if (sqlFieldDef.newBlobBlockSize) advFieldDef.FBLOBBlockSize = sqlFieldDef.BlobBlockSize;
  // The statement's compression number is read as the engine's algorithm enumeration and converted
  // to the table component's enumeration.
  if (sqlFieldDef.newBlobCompressionAlgorithm)
    advFieldDef.FBLOBCompressionAlgorithm = ConvertZIXCompressionAlgorithmToCompressionAlgorithm(
        TZIXCompressionAlgorithm(sqlFieldDef.BlobCompressionAlgorithm));
  if (sqlFieldDef.newBlobCompressionMode) advFieldDef.FBLOBCompressionMode = sqlFieldDef.BlobCompressionMode;
  if (sqlFieldDef.newDefaultValue) advFieldDef.FDefaultValue = sqlFieldDef.DefaultValue;
  if (sqlFieldDef.newMinValue) advFieldDef.FMinValue = sqlFieldDef.MinValue;
  if (sqlFieldDef.newMaxValue) advFieldDef.FMaxValue = sqlFieldDef.MaxValue;
  RefuseLostDefaultCharacters(advFieldDef);
}

void TZIXDDLTableManipulation::RefuseLostDefaultCharacters(const TZIXAdvFieldDef& advFieldDef) {
  // The default would be converted to the column's 8-bit text when a row
  // takes it; what that would lose is refused now.
  const TZIXVariant& value = advFieldDef.FDefaultValue;
  const TZIXBaseFieldType type = AdvancedFieldTypeToBaseFieldType(advFieldDef.FDataType);
  // Only a non-null wide-text default on a char, varchar or clob column can lose characters; every
  // other combination passes.
  if (value.IsNull() || !value.IsWideStringDataType() || (type != bftChar && type != bftVarchar && type != bftClob))
    return;
  // The first character the code page lacks is named in the message, together with the wide type
  // the column would need.
  if (const std::optional<char32_t> lost = CharacterCodePageLacks(value.AsWideString()))
    throw EZIXException(ZIXErrValueCharacterLost,
                        LostCharacterMessage(AnsiToWide(advFieldDef.FName), *lost,
                                             type == bftClob ? "WIDEMEMO" : "WIDESTRING"));
}

namespace {

// The names of the fields that pass the test, joined by ','.
template <typename TTest>
std::string JoinFieldNames(const std::vector<TZIXIndexField>& fields, TTest test) {
  // For fields a (descending) and b, the all-fields test gives 'a,b' and the descending test gives
  // 'a'.
  std::string names;
  for (const auto& field : fields) {
    if (!test(field)) continue;
    if (!names.empty()) names += ',';
    names += field.FieldName;
  }
  return names;
}

// An unnamed index is named after its kind and its fields: C_PK$id.
std::string IndexNameOf(const TZIXDDLTableManipulation::TZIXIndex& index) {
  // An explicit name is kept as given; a unique index over a and b is named C_Unique$a$b, and a
  // plain one over a is named i$a.
  if (!index.IndexName.empty()) return index.IndexName;
  std::string name = index.Primary ? "C_PK" : index.Unique ? "C_Unique" : "i";
  for (const auto& field : index.IndexFields) name += "$" + field.FieldName;
  return name;
}

void FillAdvIndexDef(TZIXAdvIndexDef& def, const TZIXDDLTableManipulation::TZIXIndex& index) {
  using TField = TZIXIndexField;
  def.FName = IndexNameOf(index);
  def.FFields = JoinFieldNames(index.IndexFields, [](const TField&) { return true; });
  def.FDescFields = JoinFieldNames(index.IndexFields, [](const TField& field) { return field.desc; });
  def.FCaseInsFields = JoinFieldNames(index.IndexFields, [](const TField& field) { return field.nocase; });
  // Options start from 0, so only this index's primary and unique flags are set.
  def.FOptions = 0;
  if (index.Primary) def.FOptions |= ixPrimary;
  if (index.Unique) def.FOptions |= ixUnique;
}

}  // namespace

void TZIXDDLTableManipulation::AddIndexes(TZIXTable& table) const {
  // Only the definitions a new table is created from are replaced: the
  // restructure definitions still list the indexes the table has, which
  // a restructure must keep.
  table.AdvIndexDefs().Clear();
  // Each index goes to both lists, so both a newly created table and a restructure receive it.
  for (const TZIXIndex& index : Indexes) {
    FillAdvIndexDef(*table.AdvIndexDefs().AddIndexDef(), index);
    FillAdvIndexDef(*table.RestructureIndexDefs().AddIndexDef(), index);
  }
}

// ---------------------------------------------------------------------------
// The table reference and the table component

void TZIXDDLTableManipulation::ParseTableName() {
  ParseTableNameToken(DatabaseName, TableName, TableAlias, Password, IntoMemory);
}

void TZIXDDLTableManipulation::CheckEndAfterTable() {
  if (GetCurrentToken()) RaiseAtToken(ZIXErrDDLUnexpectedToken, "Unexpected token '%s' found at line %d, column %d");
}

void TZIXDDLTableManipulation::CreateInternalZIXTable(TZIXQuery* query, std::unique_ptr<TZIXTable>& table,
                                                      bool fillFieldDefs, std::unique_ptr<TZIXDatabase>& db) {
  table = std::make_unique<TZIXTable>();
  table->SetSessionName(query->SessionName());
  // A named database file gets a database component of its own, silent and using the statement's
  // password, registered in the query's session under a temporary name.
  if (!DatabaseName.empty()) {
    db = std::make_unique<TZIXDatabase>();
    db->SetSessionName(query->SessionName());
    db->SetDatabaseFileName(DatabaseName);
    if (TZIXDatabase* queryDatabase = query->FindDatabaseComponent())
      db->SetDisableTempFiles(queryDatabase->DisableTempFiles());
    db->SetSilentMode(true);
    db->SetPassword(Password);
    // The test tries each drawn name and answers false when the session refuses it, so a name that
    // is already taken is passed over.
    DrawTemporaryName("ExternalDb", [&](const std::string& name) {
      try {
        db->SetDatabaseName(name);
        return true;
      } catch (const EDatabaseError&) {
        return false;  // the name is taken in the session
      }
    });
    // The table is tied to the temporary database name, not to the file name.
    table->SetDatabaseName(db->DatabaseName());
  } else {
    table->SetDatabaseName(query->DatabaseName());
  }
  table->SetTableName(TableName);
  // Memory mode comes from the statement's table reference or from the query.
  if (IntoMemory || query->InMemory()) table->SetInMemory(true);
  // Without fillFieldDefs, the component's field definitions are left as they are.
  if (!fillFieldDefs) return;
  // The definitions are cleared first, so they end up as exactly the statement's columns, in
  // order.
  table->AdvFieldDefs().Clear();
  for (int32_t i = 0; i < SQLFieldDefs.GetCount(); ++i)
    FillAdvFieldDef(*table->AdvFieldDefs().AddFieldDef(), *SQLFieldDefs.GetDef(i));
}
