/*
 * Holds a table's constraint definitions (primary key, unique, not null and check) and tests new
 * or changed record buffers against them. Definitions are loaded from or saved to a stream, then
 * linked: index and field names are resolved to object IDs, which every check later uses to find
 * field numbers. Key constraints are made from primary or unique index definitions and removed by
 * index object ID, while unnamed column constraints get generated names kept apart from existing
 * ones. CheckConstraints walks the definitions in order, lets PassesAtOnce clear the common cases,
 * and hands the rest to FindViolation, which returns an exception object instead of throwing so
 * the caller can throw it or return false. Duplicate keys are asked of the table data's index, and
 * that lookup is skipped when an update keeps every key column.
 */
#include "engine/storage/tables/ZIXConstraintManager.h"

#include <algorithm>
#include <optional>

#include "engine/storage/btree/ZIXBTreeRecordIndex.h"
#include "engine/storage/btree/ZIXFieldManager.h"
#include "engine/storage/btree/ZIXIndexManager.h"
#include "engine/values/ZIXVariant.h"
#include "platform/os/Environment.h"

namespace {

// The locale of the check constraints' comparisons.
constexpr int32_t CheckCompareLocale = 1024;

// Digits of the largest number appended to an automatic name.
constexpr size_t MaxNameNumberDigits = 5;

// The constraints every post of a row meets most, told passed without
// FindViolation's steps: a NOT NULL column that has a value, a unique key
// the record keeps, a primary key it keeps with a value in some column.
// Anything else (a violation, a column not found, a key to look up) goes
// to FindViolation, which names it.
bool PassesAtOnce(const TZIXConstraintDef& constraintDef, const TZIXFieldDefs& fields, const uint8_t* newRecordBuffer,
                  bool keysKept) {
  switch (constraintDef.FConstraintType) {
    case ctNotNull: {
      const int32_t fieldNo =
          fields.GetDefNumberByObjectId(static_cast<const TZIXConstraintDefNotNull&>(constraintDef).FColumnObjectID);
      return fieldNo >= 0 && !CheckNullFlag(fieldNo, newRecordBuffer);
    }
    // On insert keysKept is false, so every unique key goes on to the index lookup in
    // FindViolation.
    case ctUnique: return keysKept;
    case ctPK: {
      if (!keysKept) return false;
      bool hasValue = false;
      for (const TZIXConstraintColumn& column : static_cast<const TZIXConstraintDefUnique&>(constraintDef).Columns) {
        const int32_t fieldNo = fields.GetDefNumberByObjectId(column.ColumnObjectID);
        if (fieldNo < 0) return false;
        hasValue = hasValue || !CheckNullFlag(fieldNo, newRecordBuffer);
      }
      // For key columns a and b with a null and b holding 7, hasValue becomes true and the key
      // passes; with both null it returns false and KeyViolation builds the null error.
      return hasValue;
    }
    // Check constraints always land here, because their bounds are compared only in
    // CheckViolation.
    default: return false;
  }
}

}  // namespace

// Returns nullptr and adds nothing for an index that is neither primary nor unique. The name grows
// by "$column" for each index column, cut by CutName at every step, so an index on a and b gives
// "C_PK$a$b" when that fits.
TZIXConstraintDefUnique* AddConstraintForIndex(const TZIXIndexDef& indexDef, TZIXConstraintDefs& constraintDefs) {
  TZIXConstraintDefUnique* constraint = nullptr;
  std::string name;
  if (indexDef.FPrimary) {
    constraint = constraintDefs.AddPK();
    name = "C_PK";
  } else if (indexDef.FUnique) {
    constraint = constraintDefs.AddUnique();
    name = "C_Unique";
  } else {
    return nullptr;
  }
  constraint->FIndexName = indexDef.FName;
  constraint->FIndexObjectID = indexDef.FObjectID;
  for (int32_t columnNo = 0; columnNo < indexDef.GetColumnCount(); ++columnNo) {
    const std::string& fieldName = indexDef.GetIndexColumn(columnNo).FFieldName;
    // The column object ID stays 0 until LinkObjectId resolves the field name.
    constraint->Columns.push_back({fieldName, 0});
    name = CutName(name + "$" + fieldName);
  }
  constraint->FName = name;
  return constraint;
}

// ---------------------------------------------------------------------------
// The table data's unique test

bool TZIXTableData::IsUniqueConstraintFailed(int32_t sessionID, int32_t indexID, const uint8_t* newRecordBuffer,
                                             const uint8_t* oldRecordBuffer, bool toInsert,
                                             const TZIXPageItemID&) {
  // A table with no record manager or no records cannot hold a duplicate, so no index is opened.
  if (!FRecordManager || FRecordManager->FRecordCount <= 0) return false;
  if (!FIndexManager) throw EZIXException(ZIXIndexMissingObjectError, "Pointer is nil");
  TZIXIndex* index = FIndexManager->OpenIndex(indexID);
  // An update is tested with both buffers, so the index can judge the new key against the record's
  // own old key.
  return toInsert ? !index->CanInsertRecord(sessionID, newRecordBuffer)
                  : !index->CanUpdateRecord(sessionID, oldRecordBuffer, newRecordBuffer);
}

// ---------------------------------------------------------------------------
// The manager

TZIXBaseConstraintManager::TZIXBaseConstraintManager(TZIXTableData* tableData)
    : FConstraintDefs(TZIXSharedDefs<TZIXConstraintDefs>::Empty()), FTableData(tableData) {}

TZIXBaseConstraintManager::~TZIXBaseConstraintManager() = default;

// Loads into the copy returned by Edit, replacing the definitions held until then.
void TZIXBaseConstraintManager::LoadMetadata(TStream& stream) { FConstraintDefs.Edit().LoadFromStream(stream); }

void TZIXBaseConstraintManager::SaveMetadata(TStream& stream) const { FConstraintDefs->SaveToStream(stream); }

const TZIXFieldDefs& TZIXBaseConstraintManager::FieldDefs() const {
  // Every link in the chain to the field definitions must exist; a missing one raises the
  // missing-object error instead of dereferencing null.
  if (!FTableData || !FTableData->FFieldManager || !FTableData->FFieldManager->FFieldDefs)
    throw EZIXException(ZIXIndexMissingObjectError, "Pointer is nil");
  return *FTableData->FFieldManager->FFieldDefs;
}

const TZIXIndexDefs& TZIXBaseConstraintManager::IndexDefs() const {
  if (!FTableData || !FTableData->FIndexManager || !FTableData->FIndexManager->FIndexDefs)
    throw EZIXException(ZIXIndexMissingObjectError, "Pointer is nil");
  return *FTableData->FIndexManager->FIndexDefs;
}

// ---------------------------------------------------------------------------
// Linking and naming

void TZIXBaseConstraintManager::LinkObjectIds() {
  TZIXConstraintDefs& defs = FConstraintDefs.Edit();
  // A definition whose index or field is missing throws, and the definitions before it stay
  // linked.
  for (int32_t defNo = 0; defNo < defs.GetCount(); ++defNo) LinkObjectId(*defs.GetDef(defNo));
}

// indexCode and fieldCode are the error codes thrown for a missing index and a missing field, so
// each caller can report its own kind of constraint. The index is resolved first, then each column
// in order.
void TZIXBaseConstraintManager::LinkKey(TZIXConstraintDefUnique& constraint, int32_t indexCode, int32_t fieldCode) {
  const TZIXIndexDef* indexDef = IndexDefs().GetIndexDefByName(constraint.FIndexName);
  if (!indexDef) throw EZIXException(indexCode, "Index '%s' not found", {constraint.FIndexName});
  constraint.FIndexObjectID = indexDef->FObjectID;
  for (TZIXConstraintColumn& column : constraint.Columns) {
    const TZIXFieldDef* field = FieldDefs().GetFieldDefByName(column.ColumnName);
    if (!field) throw EZIXException(fieldCode, "Field '%s' not found", {column.ColumnName});
    column.ColumnObjectID = field->FObjectID;
  }
}

void TZIXBaseConstraintManager::LinkObjectId(TZIXConstraintDef& constraintDef) {
  switch (constraintDef.FConstraintType) {
    case ctPK:
      // Primary and unique keys share LinkKey but pass different error codes.
      LinkKey(static_cast<TZIXConstraintDefUnique&>(constraintDef), 30325, 30331);
      break;
    case ctUnique:
      LinkKey(static_cast<TZIXConstraintDefUnique&>(constraintDef), 30326, 30332);
      break;
    case ctNotNull:
    // Not-null and check constraints both name a single column, so they share the column lookup
    // through TZIXColumnConstraintDef.
    case ctCheck: {
      auto& constraint = static_cast<TZIXColumnConstraintDef&>(constraintDef);
      const TZIXFieldDef* field = FieldDefs().GetFieldDefByName(constraint.FColumnName);
      if (!field) throw EZIXException(30027, "Field '%s' not found", {constraint.FColumnName});
      constraint.FColumnObjectID = field->FObjectID;
      break;
    }
    default:
      throw EZIXException(30037, "Not implemented yet");
  }
}

std::string TZIXBaseConstraintManager::UnusedName(const std::string& baseName) const {
  // The number goes behind a base cut short enough for the whole name to
  // keep within the name length, so that the names stay distinct.
  std::string candidate = CutName(baseName);
  // The numbered form keeps at most ZIXMaxNameLength minus MaxNameNumberDigits characters of the
  // base, leaving room for the appended number.
  std::string numberedBase = baseName.substr(0, ZIXMaxNameLength - MaxNameNumberDigits);
  // The plain cut name is tried first; while any definition already has the candidate name, a new
  // random number below ZIXConstraintNameNumberBound is drawn, so the loop ends only on a name no
  // definition uses.
  while (FConstraintDefs->GetDefByName(candidate) != nullptr)
    candidate = numberedBase + std::to_string(RandomBelow(ZIXConstraintNameNumberBound));
  return candidate;
}

void TZIXBaseConstraintManager::FillConstraintAutoNames() {
  TZIXConstraintDefs& defs = FConstraintDefs.Edit();
  for (int32_t defNo = 0; defNo < defs.GetCount(); ++defNo) {
    TZIXConstraintDef& constraintDef = *defs.GetDef(defNo);
    // Named constraints keep their names; only empty ones are filled.
    if (!constraintDef.FName.empty()) continue;
    const char* kind = constraintDef.FConstraintType == ctNotNull ? "C_NotNull"
                       : constraintDef.FConstraintType == ctCheck ? "C_Check"
                                                                  : nullptr;
    if (!kind) throw EZIXException(30038, "Not implemented yet");
    const auto& constraint = static_cast<const TZIXColumnConstraintDef&>(constraintDef);
    // Column x of table T with a not-null constraint gets "$C_NotNull$T$x", or that base with a
    // number if the name is taken.
    constraintDef.FName = UnusedName(std::string("$") + kind + "$" + constraint.FTableName + "$" + constraint.FColumnName);
  }
}

void TZIXBaseConstraintManager::AddConstraintFromIndex(const TZIXIndexDef& indexDef) {
  TZIXConstraintDefs& defs = FConstraintDefs.Edit();
  TZIXConstraintDefUnique* constraint = AddConstraintForIndex(indexDef, defs);
  if (!constraint) return;
  // Both getting a new object ID and linking can throw; either way the last definition is deleted
  // and the same exception rethrown.
  try {
    constraint->FObjectID = FTableData->GetNewObjectID();
    LinkObjectId(*constraint);
  } catch (...) {
    defs.Delete(defs.GetCount() - 1);
    throw;
  }
}

void TZIXBaseConstraintManager::DeleteConstraintForIndexID(int32_t indexObjectID) {
  for (int32_t defNo = 0; defNo < FConstraintDefs->GetCount(); ++defNo) {
    const TZIXConstraintDef& constraintDef = *FConstraintDefs->GetDef(defNo);
    if (constraintDef.FConstraintType != ctPK && constraintDef.FConstraintType != ctUnique) continue;
    if (static_cast<const TZIXConstraintDefUnique&>(constraintDef).FIndexObjectID != indexObjectID) continue;
    // Edit is called only once a match is found, and the loop stops right after the delete, so no
    // index shifts while iterating; only the first match is removed.
    FConstraintDefs.Edit().Delete(defNo);
    return;
  }
}

// ---------------------------------------------------------------------------
// Checking

bool TZIXBaseConstraintManager::CheckConstraints(int32_t sessionID, const uint8_t* newRecordBuffer,
                                                 const uint8_t* oldRecordBuffer, bool toInsert,
                                                 const TZIXPageItemID& currentRecordID, bool raiseException,
                                                 bool checkUniqueIndexes) {
  // Asked once for all the table's keys, and only where there is one.
  std::optional<bool> keysKept;
  // Checking changes neither list: each is found once for the record, not
  // once per constraint and column.
  const TZIXConstraintDefs& constraintDefs = *FConstraintDefs;
  const int32_t count = constraintDefs.GetCount();
  // Field definitions are fetched only when there is a definition to check, so a table without
  // constraints passes even with no field manager.
  const TZIXFieldDefs* fields = count > 0 ? &FieldDefs() : nullptr;
  for (int32_t defNo = 0; defNo < count; ++defNo) {
    const TZIXConstraintDef& constraintDef = *constraintDefs.GetDef(defNo);
    bool isKey = constraintDef.FConstraintType == ctPK || constraintDef.FConstraintType == ctUnique;
    if (isKey && !checkUniqueIndexes) continue;
    // KeysKept is asked at most once per call, and only on update; an insert always counts as
    // changing the keys.
    if (isKey && !keysKept) keysKept = !toInsert && KeysKept(newRecordBuffer, oldRecordBuffer);
    // keysKept stays empty until a key constraint is met, and value_or(false) treats that as not
    // kept for the other kinds, which ignore it.
    if (PassesAtOnce(constraintDef, *fields, newRecordBuffer, keysKept.value_or(false))) continue;
    std::unique_ptr<EZIXException> violation = FindViolation(constraintDef, *fields, sessionID, newRecordBuffer,
                                                             oldRecordBuffer, toInsert, currentRecordID,
                                                             keysKept.value_or(false));
    if (!violation) continue;
    // The first violation in definition order ends the check, whether by throwing or by returning
    // false.
    if (raiseException) throw *violation;
    return false;
  }
  return true;
}

std::unique_ptr<EZIXException> TZIXBaseConstraintManager::FindViolation(
    const TZIXConstraintDef& constraintDef, const TZIXFieldDefs& fields, int32_t sessionID, const uint8_t* newRecordBuffer,
    const uint8_t* oldRecordBuffer, bool toInsert, const TZIXPageItemID& currentRecordID, bool keysKept) {
  switch (constraintDef.FConstraintType) {
    case ctPK:
    case ctUnique:
      return KeyViolation(static_cast<const TZIXConstraintDefUnique&>(constraintDef), fields, sessionID, newRecordBuffer,
                          oldRecordBuffer, toInsert, currentRecordID, keysKept);
    case ctNotNull: {
      const auto& constraint = static_cast<const TZIXConstraintDefNotNull&>(constraintDef);
      int32_t fieldNo = fields.GetDefNumberByObjectId(constraint.FColumnObjectID);
      if (fieldNo < 0) throw EZIXException(30024, "Field #%d not found", {constraint.FColumnObjectID});
      // A field with a value passes; only a null flag makes the violation.
      if (!CheckNullFlag(fieldNo, newRecordBuffer)) return nullptr;
      return std::make_unique<EZIXException>(
          30026, "Constraint '%s' violated. Value in field '%s' cannot be null",
          std::initializer_list<FormatArg>{constraint.FName, fields.GetDef(fieldNo)->FName});
    }
    case ctCheck:
      return CheckViolation(static_cast<const TZIXConstraintDefCheck&>(constraintDef), fields, newRecordBuffer);
    default:
      throw EZIXException(30036, "Not implemented yet");
  }
}

std::unique_ptr<EZIXException> TZIXBaseConstraintManager::KeyViolation(
    const TZIXConstraintDefUnique& constraint, const TZIXFieldDefs& fields, int32_t sessionID, const uint8_t* newRecordBuffer,
    const uint8_t* oldRecordBuffer, bool toInsert, const TZIXPageItemID& currentRecordID, bool keysKept) {
  bool primary = constraint.FConstraintType == ctPK;
  if (primary) {
    // A primary key fails as null only when every one of its columns is null; one non-null column
    // is enough to pass.
    bool allNull = true;
    for (const TZIXConstraintColumn& column : constraint.Columns) {
      int32_t fieldNo = fields.GetDefNumberByObjectId(column.ColumnObjectID);
      if (fieldNo < 0) throw EZIXException(30329, "Field #%d not found", {column.ColumnObjectID});
      allNull = allNull && CheckNullFlag(fieldNo, newRecordBuffer);
    }
    // The names only for the error: every post of the table passes here.
    if (allNull) {
      std::string fieldNames;
      for (const TZIXConstraintColumn& column : constraint.Columns)
        fieldNames += (fieldNames.empty() ? "" : ",") +
                      fields.GetDef(fields.GetDefNumberByObjectId(column.ColumnObjectID))->FName;
      return std::make_unique<EZIXException>(30330, "Constraint '%s' violated. Value in field '%s' cannot be null",
                                             std::initializer_list<FormatArg>{constraint.FName, fieldNames});
    }
  }
  // The key the record keeps was checked when it was stored; an equal one
  // stored since would have been refused against it.
  if (keysKept) return nullptr;
  // The table data reports a duplicate found through the index named by the constraint's index
  // object ID.
  if (!FTableData->IsUniqueConstraintFailed(sessionID, constraint.FIndexObjectID, newRecordBuffer, oldRecordBuffer,
                                            toInsert, currentRecordID))
    return nullptr;
  if (primary)
    return std::make_unique<EZIXException>(30319, "Primary Key constraint '%s' violated. Duplicate found.",
                                           std::initializer_list<FormatArg>{constraint.FName});
  return std::make_unique<EZIXException>(30320, "Constraint unique '%s' violated. Duplicate found.",
                                         std::initializer_list<FormatArg>{constraint.FName});
}

bool TZIXBaseConstraintManager::KeysKept(const uint8_t* newRecordBuffer, const uint8_t* oldRecordBuffer) const {
  if (newRecordBuffer == nullptr || oldRecordBuffer == nullptr || !FTableData || !FTableData->FIndexManager)
    return false;
  // A missing buffer or index manager returns false, which sends the keys on to the full index
  // lookup instead of skipping it.
  return !FTableData->FIndexManager->KeyColumnsDiffer(oldRecordBuffer, newRecordBuffer);
}

std::unique_ptr<EZIXException> TZIXBaseConstraintManager::CheckViolation(const TZIXConstraintDefCheck& constraint,
                                                                         const TZIXFieldDefs& fields,
                                                                         const uint8_t* newRecordBuffer) {
  int32_t fieldNo = fields.GetDefNumberByObjectId(constraint.FColumnObjectID);
  if (fieldNo < 0) throw EZIXException(30028, "Field #%d not found", {constraint.FColumnObjectID});
  // A null value passes any check, since there is nothing to compare with the bounds.
  if (CheckNullFlag(fieldNo, newRecordBuffer)) return nullptr;
  const TZIXFieldDef& field = *fields.GetDef(fieldNo);
  const uint8_t* value = newRecordBuffer + field.FMemoryOffset;
  // The bound is the first argument, so the result reads from the bound's side: cmprGreater means
  // the bound is above the value.
  auto compareBound = [&](const TZIXVariant& bound) {
    return CompareValueBuffers(bound.pData(), value, bound.DataType(), field.FBaseFieldType, false, false, -1, false,
                               CheckCompareLocale);
  };
  // With minimum 10 and value 5, the bound compares greater and error 30029 is returned.
  if (!constraint.FMinValue.IsNull() && compareBound(constraint.FMinValue) == cmprGreater)
    return std::make_unique<EZIXException>(
        30029, "Constraint '%s' violated. Value in field '%s' cannot be lower than '%s'",
        std::initializer_list<FormatArg>{constraint.FName, field.FName, constraint.FMinValue.AsAnsiString()});
  // With maximum 100 and value 150, the bound compares lower and error 30030 is returned; a value
  // equal to either bound passes.
  if (!constraint.FMaxValue.IsNull() && compareBound(constraint.FMaxValue) == cmprLower)
    return std::make_unique<EZIXException>(
        30030, "Constraint '%s' violated. Value in field '%s' cannot be greater than '%s'",
        std::initializer_list<FormatArg>{constraint.FName, field.FName, constraint.FMaxValue.AsAnsiString()});
  return nullptr;
}
