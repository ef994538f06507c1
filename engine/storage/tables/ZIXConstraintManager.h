// The constraint part of a table data object.
//
// TZIXBaseConstraintManager holds a table's constraint definitions (primary
// key, unique, NOT NULL and check), resolves the field and index names in
// them to object IDs, names the unnamed ones, and checks a record against
// every constraint before it is posted. A primary-key or unique constraint
// is enforced through its unique index. Once linked, constraints refer to
// fields and indexes by object ID, so renaming either does not break them.
// Foreign keys are declared but refused ("Not implemented yet").
//
// AddConstraintForIndex derives the primary-key or unique constraint an
// index implies; it works on definitions alone, so the dataset layer uses
// it too. No lock of its own: the table data's callers hold the database
// lock, and the duplicate tests read the unique index as the calling
// session sees it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/values/ZIXBase.h"
#include "engine/values/ZIXBaseEngine.h"
#include "engine/values/ZIXExcept.h"

class TStream;

// Unnamed NOT NULL and check constraints are named by this base and, while
// the name is taken, a random number below this bound appended to it.
constexpr uint64_t ZIXConstraintNameNumberBound = 65535;

// The constraint a primary index ("C_PK") or an ordinary unique index
// ("C_Unique") implies, appended to constraintDefs: the index's name and
// object ID, and one column per index column, each also appended to the
// name after a "$" (the name cut to 255 characters). nullptr for any other
// index.
TZIXConstraintDefUnique* AddConstraintForIndex(const TZIXIndexDef& indexDef, TZIXConstraintDefs& constraintDefs);

class TZIXBaseConstraintManager {
 public:
  explicit TZIXBaseConstraintManager(TZIXTableData* tableData);
  TZIXBaseConstraintManager(const TZIXBaseConstraintManager&) = delete;
  TZIXBaseConstraintManager& operator=(const TZIXBaseConstraintManager&) = delete;
  ~TZIXBaseConstraintManager();

  void LoadMetadata(TStream& stream);
  void SaveMetadata(TStream& stream) const;

  // Names to object IDs, for every definition in order: a key's index and
  // column fields (30325 / 30331 for a primary key, 30326 / 30332 for a
  // unique one), a NOT NULL or check constraint's field (30027); any other
  // kind raises 30037.
  void LinkObjectIds();
  void LinkObjectId(TZIXConstraintDef& constraintDef);
  // Names every unnamed NOT NULL ("$C_NotNull$table$column") and check
  // ("$C_Check$table$column") constraint, a random number appended while
  // the name is taken; names stay within 255 characters. An unnamed
  // constraint of another kind raises 30038.
  void FillConstraintAutoNames();
  // The constraint a primary or unique index implies, with a new object
  // ID, linked. An ordinary index adds nothing; a constraint that cannot be
  // linked is not kept.
  void AddConstraintFromIndex(const TZIXIndexDef& indexDef);
  // Deletes the first key constraint enforced through that index.
  void DeleteConstraintForIndexID(int32_t indexObjectID);
  // True when newRecordBuffer satisfies every constraint. The first
  // violation raises (raiseException) or answers False. Key constraints
  // are checked only with checkUniqueIndexes; a foreign key always raises
  // 30036. An update that checks a key constraint asks whether the
  // record keeps the columns of every index of the table; keysKept, when
  // given, takes that answer, which the change that follows may take
  // instead of asking again (UpdateStoredRecord's keysKept).
  bool CheckConstraints(int32_t sessionID, const uint8_t* newRecordBuffer, const uint8_t* oldRecordBuffer,
                        bool toInsert, const TZIXPageItemID& currentRecordID, bool raiseException,
                        bool checkUniqueIndexes, std::optional<bool>* keysKept = nullptr);

  // Shared with the parse a database keeps and with the cursors; changed
  // only through Edit.
  TZIXSharedDefs<TZIXConstraintDefs> FConstraintDefs;
  TZIXTableData* FTableData;  // the owner

 private:
  const TZIXFieldDefs& FieldDefs() const;
  const TZIXIndexDefs& IndexDefs() const;
  void LinkKey(TZIXConstraintDefUnique& constraint, int32_t indexCode, int32_t fieldCode);
  // The violated constraint's error, or none.
  std::unique_ptr<EZIXException> FindViolation(const TZIXConstraintDef& constraintDef, const TZIXFieldDefs& fields,
                                               int32_t sessionID, const uint8_t* newRecordBuffer, const uint8_t* oldRecordBuffer,
                                               bool toInsert, const TZIXPageItemID& currentRecordID, bool keysKept);
  // keysKept: the record is updated with every index's key columns as they
  // were, so that it cannot duplicate a key it did not duplicate before.
  std::unique_ptr<EZIXException> KeyViolation(const TZIXConstraintDefUnique& constraint, const TZIXFieldDefs& fields,
                                              int32_t sessionID, const uint8_t* newRecordBuffer, const uint8_t* oldRecordBuffer,
                                              bool toInsert, const TZIXPageItemID& currentRecordID, bool keysKept);
  // Whether an update from oldRecordBuffer to newRecordBuffer leaves every
  // index's key columns as they were.
  bool KeysKept(const uint8_t* newRecordBuffer, const uint8_t* oldRecordBuffer) const;
  std::unique_ptr<EZIXException> CheckViolation(const TZIXConstraintDefCheck& constraint, const TZIXFieldDefs& fields,
                                                const uint8_t* newRecordBuffer);
  std::string UnusedName(const std::string& baseName) const;
};
