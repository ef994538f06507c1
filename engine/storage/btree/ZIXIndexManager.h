// The index part of a table data object.
//
// TZIXBaseIndexManager owns a table's index definitions, permanent and
// temporary, opens an index object (a B-tree record index, whatever type
// the definition names) on first use and keeps it open, creates, drops and
// empties indexes, builds temporary indexes on demand for sorting and
// searching, keeps every index in step with inserted, changed and deleted
// records, rebuilds temporary indexes when the table changed under them,
// and reads records in index order.
//
// A change of the table changes every index or none: when one index fails
// (a page that cannot be read, say), the entries already changed in the
// indexes before it are changed back before the error goes on, and each
// index's own change is undone by the B-tree. A database-file table then
// also throws the session's pages away; an in-memory table, whose pages
// change in place, relies on the undo alone.
//
// Each definition's FTableState counts the changes applied to its index.
// A temporary index remembers the record manager's table state it was
// built at and is rebuilt when that has moved. No lock of its own: every
// caller holds the database lock. The synchronisation flag guards against
// re-entry within that lock, as a rebuild reads the table through a new
// cursor whose reads would ask for synchronisation again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/values/ZIXBase.h"
#include "engine/values/ZIXBaseEngine.h"
#include "engine/values/ZIXSharedDefs.h"

class TStream;

// The prefix of a temporary index's name, followed by a new GUID.
constexpr const char* ZIXTemporaryIndexPrefix = "TEMPORARY_INDEX_";

class TZIXBaseIndexManager {
 public:
  // The table's page manager is taken from the table data; temporary
  // indexes keep their pages in temporaryPageManager (owned by the table
  // data).
  TZIXBaseIndexManager(TZIXTableData* tableData, TZIXPageManager* temporaryPageManager);
  // The same, the temporary page manager made by makeTemporaryPages when
  // the first temporary index needs it: most opens of a table build none,
  // and a page manager costs more to make than the rest of the open's
  // managers together.
  TZIXBaseIndexManager(TZIXTableData* tableData, std::function<TZIXPageManager*()> makeTemporaryPages);
  TZIXBaseIndexManager(const TZIXBaseIndexManager&) = delete;
  TZIXBaseIndexManager& operator=(const TZIXBaseIndexManager&) = delete;
  virtual ~TZIXBaseIndexManager();

  // The definitions in the metadata stream's form (temporary ones are not
  // stored).
  virtual void LoadMetadata(TStream& stream);
  virtual void SaveMetadata(TStream& stream) const;
  // Replaces the definitions by a copy of indexDefs.
  virtual void CreateIndexDefs(const TZIXIndexDefs& indexDefs);
  // Replaces the definitions by indexDefs, read where they are until the
  // first change of one (a change counted, an index made or dropped).
  void ShareIndexDefs(std::shared_ptr<const TZIXIndexDefs> indexDefs);

  // Open index objects, by the definition's object ID. OpenIndex opens one
  // on first use (20018 when no definition has the ID).
  TZIXIndex* FindOpenIndex(int32_t indexID) const;
  TZIXIndex* OpenIndex(int32_t indexID);
  void CloseIndex(int32_t indexID);
  // The temporary page manager for a temporary index, else the table's.
  TZIXPageManager* GetPageManager(const TZIXIndex& index) const;

  // Numbers indexDef with a new object ID, stores a copy and builds the
  // index (filled from the cursor's table when a cursor is given). A
  // failed build leaves no definition. Returns the object ID.
  int32_t CreateIndex(TZIXCursor* cursor, TZIXIndexDef& indexDef);
  // Builds the index of every definition, in order.
  void CreateIndexesByIndexDefs(TZIXCursor* cursor);
  void DropIndex(int32_t sessionID, int32_t indexID);
  void EmptyIndex(int32_t sessionID, int32_t indexID);
  void EmptyAllIndexes(int32_t sessionID);
  // A temporary index of the cursor's session on the named columns ("DESC"
  // descends, "NO_CASE" ignores case), named ZIXTemporaryIndexPrefix and
  // a GUID that no definition has; built at the table's current state.
  int32_t CreateTemporaryIndex(TZIXCursor& cursor, const std::vector<std::string>& fieldNamesList,
                               const std::vector<std::string>& ascDescList,
                               const std::vector<std::string>& caseSensitivityList);
  // The object ID of an index on exactly these columns that the session
  // may use; -1 (False) when there is none.
  int32_t FindIndex(const std::vector<std::string>* fieldNames, const std::vector<std::string>* ascDescList,
                    const std::vector<std::string>* caseSensitivityList, int32_t sessionID,
                    const TZIXFieldDefs* fieldDefs) const;
  bool IsIndexExists(const std::vector<std::string>* fieldNames, const std::vector<std::string>* ascDescList,
                     const std::vector<std::string>* caseSensitivityList, int32_t sessionID,
                     const TZIXFieldDefs* fieldDefs) const;
  // FindIndex for the cursor, else a new temporary index (isCreated). When
  // building it fails and the temporary store held no other change of the
  // session, the session's changes there are thrown away.
  int32_t FindOrCreateIndex(TZIXCursor& cursor, const std::vector<std::string>& fieldNamesList,
                            const std::vector<std::string>& ascDescList,
                            const std::vector<std::string>& caseSensitivityList, bool& isCreated);
  // Every index column on fieldName (ASCII letters without regard to
  // case) takes newFieldName.
  void RenameField(const std::string& fieldName, const std::string& newFieldName);

  // Maintenance from the cursor's record buffers and record ID, every
  // index in definition order, all or none. UpdateRecord is called before
  // (True: old entries out) and after (False: new entries in) the record
  // manager stores the record; when the call after fails, every index is
  // back at its old entries and the caller puts the old record back.
  void InsertRecord(TZIXCursor& cursor);
  void UpdateRecord(TZIXCursor& cursor, bool beforeNewRecordIsStored);
  // Whether the update in the cursor's buffers (the old record in the edit
  // buffer, the new in the current one) changes some index's key bytes.
  // When it changes none, no entry moves: the caller skips UpdateRecord
  // and counts the change by CountUpdateKeepingKeys instead, one pass over
  // the indexes in place of two.
  bool UpdateChangesKeys(TZIXCursor& cursor);
  // Whether the two record images differ in a column some index's key is
  // made of (its NULL flag or its key bytes), the table's indexes opened.
  // Where they do not, no key of the table differs, and an update between
  // them moves no entry and cannot duplicate a unique key.
  bool KeyColumnsDiffer(const uint8_t* record1, const uint8_t* record2);
  void CountUpdateKeepingKeys();
  // Gives every index its old entry back after the call before the store
  // succeeded and the store failed.
  void CancelUpdateRecord(TZIXCursor& cursor);
  // Reads the cursor's current record first; a record that is gone
  // changes no index.
  void DeleteRecord(TZIXCursor& cursor);
  // DeleteRecord of a record the caller found stored as the cursor's
  // current buffer holds it, under the lock held since: not read again.
  void DeleteStoredRecord(TZIXCursor& cursor);

  // The next or prior record in the order of the navigation info's index;
  // when its current record is gone, from where that record stood.
  void GetRecordBuffer(int32_t sessionID, TZIXNavigationInfo& navigationInfo,
                       TZIXIndexPositionCache* indexPositionCache, int32_t tableState);

  // Rebuilds every temporary index whose state differs from the record
  // manager's; isChanged when one was rebuilt. Does nothing while a
  // synchronisation or the build of a temporary index is running.
  void SynchronizeTemporaryIndexes(TZIXCursor& cursor, bool& isChanged);

  TZIXTableData* FTableData;  // the owner
  TZIXSharedDefs<TZIXIndexDefs> FIndexDefs;
  std::vector<std::unique_ptr<TZIXIndex>> FOpenIndexList;
  TZIXPageManager* FPageManager;
  // Null until made, where a maker was given; made by a const ask for a
  // temporary index's pages too.
  mutable TZIXPageManager* FTemporaryPageManager;
  bool FSynchronizingTemporaryIndexes = false;

 protected:
  TZIXIndex* InternalOpenIndex(int32_t indexID);
  // The temporary page manager, made now where it is made on first need.
  TZIXPageManager* TemporaryPages() const;
  void InternalCreateIndex(TZIXCursor* cursor, TZIXIndexDef& indexDef);

 private:
  // One step of maintenance on one index, and the step that undoes it.
  enum class TStep { Insert, Delete, UpdateBefore, UpdateAfter };
  void Apply(TZIXIndex& index, TZIXCursor& cursor, TStep step);
  // The key columns of every index, each once, so that an update of the
  // other columns is told in one pass over them rather than one per index.
  // Taken from the open indexes' keys: forgotten whenever an index opens,
  // closes, or the definitions change, and made again on the next ask.
  struct TKeyColumn {
    int32_t NullByte;  // where its NULL flag is (the field number's bit)
    uint8_t NullMask;
    int32_t Offset;  // in the record image
    int32_t Size;    // the key bytes, the marker not counted
    bool operator==(const TKeyColumn&) const = default;
  };
  bool MakeKeyColumns();
  void ForgetKeyColumns() { FKeyColumnsDefCount = -1; }
  std::vector<TKeyColumn> FKeyColumns;
  int32_t FKeyColumnsDefCount = -1;  // the definitions they were made for; -1 none
  void Undo(TZIXIndex& index, TZIXCursor& cursor, TStep step) noexcept;
  // The step on every index; when one fails, the indexes before it are
  // changed back (and, given, every index by undoAlsoOnAll) before the
  // error goes on. Returns normally only when every index took the step.
  void ApplyToAll(TZIXCursor& cursor, TStep step, const TStep* undoAlsoOnAll = nullptr);
  // A change counted on the definition of every open index.
  void CountChangesOfOpenIndexes();
  void CountChange(TZIXIndexDef& indexDef, const TZIXIndex& index);
  bool SessionHasTemporaryChanges(int32_t sessionID) const;
  std::string NewTemporaryIndexName() const;
  std::function<TZIXPageManager*()> FMakeTemporaryPages;
};
