// A table's schema in memory, and the two interfaces through which the
// dataset layer and the SQL processor reach the storage engine.
//
// Field, index and constraint definitions, each kept in an owning list, are
// the metadata of one table. The field list also lays out records: a NULL
// bit map of one bit per field, then every field in definition order, at
// memory offsets in a record buffer and at disk offsets in a stored record.
// The lists store themselves in the stream formats of the table's metadata
// file; what a stream gives is checked before it is used, so a damaged file
// raises the engine's error.
//
// TZIXCursor is one open view of one table; TZIXBaseSession one connection
// to one database. Both are abstract: the bases implement what does not
// depend on the engine (field access in record buffers, buffer allocation,
// saved positions, projection, range and filter state, the session's named
// objects). Neither base takes a lock; the implementations work under the
// table data and database data locks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/values/ZIXMemory.h"
#include "engine/values/ZIXOwned.h"
#include "engine/values/ZIXSharedDefs.h"
#include "engine/values/ZIXStream.h"
#include "engine/values/ZIXTypes.h"
#include "engine/values/ZIXVariant.h"
#include "platform/db/Names.h"
#include "platform/os/Variant.h"

class TZIXRecordBitmap;
class TDataSet;
class TZIXAO;
class TZIXCursor;

// The highest compression mode: modes run from 0 (the algorithm's
// fastest) to 9 (its strongest); a stored definition with a higher one is
// damaged, and a statement asking for one is refused.
constexpr uint8_t MaxCompressionMode = 9;

// How BLOB data of a field or a table is compressed.
struct TZIXCompression {
  TZIXCompressionAlgorithm CompressionAlgorithm = acaNone;
  uint8_t CompressionMode = 0;  // 0 to 9
  uint8_t CompressionLevel = 0;
};

// A database password and the cipher of its pages; copied by value.
struct TZIXPassword {
  std::string Password;  // 8-bit; empty: no password
  TZIXCryptoAlgorithm CryptoAlgorithm = craRijndael_128;
};

// Names of definitions and named objects are short strings of at most this
// many 8-bit characters; longer names are cut.
constexpr size_t ZIXMaxNameLength = 255;
std::string CutName(std::string_view name);

// Equality of object names: ASCII letters compare without regard to case.
bool SameName(std::string_view a, std::string_view b);

// The names the columns of a projection show, given in column order
// (TZIXCursor::ApplyProjection; an operator that must show the same names
// without a projection gives them the same way). A column under an alias
// shows the alias, or, where a column before it shows that name already,
// the alias with "_1", "_2", ... whichever comes first free among at most
// `mostSuffix` of them (none free: no name); a column without one shows its
// own name. Each name costs the same however many came before it.
class TZIXShownNames {
 public:
  // Room for the names of mostSuffix columns is made at once.
  explicit TZIXShownNames(size_t mostSuffix);
  TZIXShownNames(const TZIXShownNames&) = delete;
  TZIXShownNames& operator=(const TZIXShownNames&) = delete;
  std::string Add(const std::string& alias, const std::string& ownName);

 private:
  // Whether name is free; if it is, it is taken.
  bool Take(const std::string& name);

  struct TTakenNameAt {
    const TZIXShownNames* Names;
    std::string_view operator()(int32_t position) const { return Names->FTaken[size_t(position)]; }
  };
  size_t FMostSuffix;
  std::vector<std::string> FTaken;                        // the names so far
  TNameIndex<char, TTakenNameAt> FTakenIndex;             // FTaken's, as SameName tells them
  std::unordered_map<std::string, size_t> FNextSuffix;  // by alias: where its free suffixes begin
};

// ---------------------------------------------------------------------------
// Definitions

class TZIXMetaObjectDef {
 public:
  virtual ~TZIXMetaObjectDef() = default;
  TZIXMetaObjectDef(const TZIXMetaObjectDef&) = delete;
  TZIXMetaObjectDef& operator=(const TZIXMetaObjectDef&) = delete;

  // Copies name, object ID, schema name and schema ID; the kinds below copy
  // their own fields too, from a source of their own kind.
  virtual void Assign(const TZIXMetaObjectDef& source);
  // The head of every stored definition: the name and the object ID.
  virtual void LoadFromStream(TStream& stream);
  virtual void SaveToStream(TStream& stream) const;

  std::string FName;
  int32_t FObjectID;
  std::string FSchemaName;  // in memory only
  int32_t FSchemaID;        // in memory only

 protected:
  // Field, unique and primary-key definitions start with IDs -1, the others
  // with 0.
  explicit TZIXMetaObjectDef(int32_t initialID) : FObjectID(initialID), FSchemaID(initialID) {}
};

class TZIXFieldDef : public TZIXMetaObjectDef {
 public:
  TZIXFieldDef();

  void Assign(const TZIXMetaObjectDef& source) override;
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) const override;

  // Stores the declared type and derives the storage type (30007 when there
  // is none), or stores the storage type and derives the declared type
  // (30008); then the size, and recomputes the internal sizes.
  void SetFieldDefDataType(TZIXAdvancedFieldType advancedFieldType, int32_t fieldSize);
  void SetFieldDefDataType(TZIXBaseFieldType baseFieldType, int32_t fieldSize);
  // Memory size from type and length; a BLOB takes 10 bytes in memory and
  // 6 on disk, every other field the same on both.
  void RecalcInternalSizes();
  // Replaces the default value's expression: one when the default is not a
  // constant (a current-date function, say), so that it is evaluated per
  // record; none otherwise.
  void CreateDefaultValueExprIfNeeded();

  TZIXBaseFieldType FBaseFieldType = bftUnknown;
  TZIXAdvancedFieldType FAdvancedFieldType = aftUnknown;
  int32_t FFieldSize = 0;
  int32_t FDiskDataSize = 0;
  int32_t FMemoryDataSize = 0;
  int32_t FDiskOffset = 0;
  int32_t FMemoryOffset = 0;
  // Of a cursor's visible field: the number of the physical field it shows.
  int32_t FFieldNoReference = 0;
  TZIXVariant FDefaultValue;
  TZIXOwned<TZIXExpression> FDefaultValueExpr = NoOwned<TZIXExpression>();
  TZIXCompressionAlgorithm FBLOBCompressionAlgorithm = acaNone;
  uint8_t FBLOBCompressionMode = 0;
  int32_t FBLOBBlockSize;
  int64_t FAutoincIncrement = 1;
  int64_t FAutoincInitialValue = 0;
  int64_t FAutoincMinValue = 0;
  int64_t FAutoincMaxValue = INT64_MAX;
  bool FAutoincCycled = false;
};

// Set by the expression layer: the per-record expression of a default value
// whose text is not a constant, or none. Until it is set, every default is
// a constant.
using TZIXDefaultValueExprBuilder = TZIXOwned<TZIXExpression> (*)(const TZIXVariant& defaultValue);
extern TZIXDefaultValueExprBuilder DefaultValueExprBuilder;

// Set by the expression layer: binds a cursor's SQL filter to the cursor
// and, for correlated subqueries, to the outer query's operator and cursor.
// An expression exists only where that layer is linked, so the hook is
// always set when SetSQLFilter is handed one.
using TZIXSQLFilterBinder = void (*)(TZIXExpression& filterExpr, TZIXCursor* cursor, TZIXAO* parentQueryAO,
                                     TZIXCursor* parentCursor);
extern TZIXSQLFilterBinder SQLFilterBinder;

class TZIXIndexColumn {
 public:
  std::string FFieldName;
  bool FDescending = false;
  bool FCaseInsensitive = false;
  int32_t FMaxIndexedSize = 0;  // bytes of a string column kept in the key
};

enum TZIXIndexType : uint8_t { itBTree, itAnotherOne };

class TZIXIndexDef : public TZIXMetaObjectDef {
 public:
  TZIXIndexDef() : TZIXMetaObjectDef(0) {}

  void Assign(const TZIXMetaObjectDef& source) override;
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) const override;

  int32_t GetColumnCount() const { return int32_t(FIndexColumns.size()); }
  // Grows with empty columns or frees the columns beyond value.
  void SetColumnCount(int32_t value);
  TZIXIndexColumn& GetIndexColumn(int32_t index) { return FIndexColumns.at(size_t(index)); }
  const TZIXIndexColumn& GetIndexColumn(int32_t index) const { return FIndexColumns.at(size_t(index)); }
  // One column per name: descending for "DESC", case-insensitive for
  // "NO_CASE", 20 bytes of a string kept in the key. Lists of unequal
  // lengths raise 10278 (orders) or 10279 (case list).
  void AssignByNames(const std::vector<std::string>& fieldNames,
                     const std::vector<std::string>& ascDescList,
                     const std::vector<std::string>& caseSensitivityList);

  TZIXIndexType FIndexType = itBTree;
  // By value: every table open copies its index definitions, a column at
  // a time it would take a block of the heap for each.
  std::vector<TZIXIndexColumn> FIndexColumns;
  bool FUnique = false;
  bool FPrimary = false;
  int32_t FRootPageNo = -1;  // -1: no root page yet
  // A temporary index exists for one session only and is never stored.
  bool FTemporary = false;
  int32_t FSessionID = -1;
  int32_t FTableState = 0;
  bool FNeedRebuild = false;
};

class TZIXConstraintDef : public TZIXMetaObjectDef {
 public:
  void Assign(const TZIXMetaObjectDef& source) override;

  TZIXConstraintType FConstraintType;

 protected:
  TZIXConstraintDef(TZIXConstraintType constraintType, int32_t initialID)
      : TZIXMetaObjectDef(initialID), FConstraintType(constraintType) {}
};

// The table and column a NOT NULL or check constraint belongs to.
class TZIXColumnConstraintDef : public TZIXConstraintDef {
 public:
  void Assign(const TZIXMetaObjectDef& source) override;
  // Column and table names are cut to 255 characters; the schema name goes
  // into the definition's own FSchemaName.
  void SetNames(const std::string& columnName, const std::string& tableName,
                const std::string& schemaName);

  std::string FTableSchemaName;
  int32_t FTableSchemaObjectID = 0;
  std::string FTableName;
  int32_t FTableObjectID = 0;
  std::string FColumnName;
  int32_t FColumnObjectID = 0;

  // Error codes of the six fields after the head, which differ by kind.
  struct StreamCodes {
    int32_t ids[3];
    int32_t names[6];
  };

 protected:
  using TZIXConstraintDef::TZIXConstraintDef;
  void SaveColumnToStream(TStream& stream, const StreamCodes& codes) const;
  void LoadColumnFromStream(TStream& stream, const StreamCodes& codes);
};

class TZIXConstraintDefNotNull : public TZIXColumnConstraintDef {
 public:
  TZIXConstraintDefNotNull() : TZIXColumnConstraintDef(ctNotNull, 0) {}

  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) const override;
};

// The allowed range of a column.
class TZIXConstraintDefCheck : public TZIXColumnConstraintDef {
 public:
  TZIXConstraintDefCheck() : TZIXColumnConstraintDef(ctCheck, 0) {}

  void Assign(const TZIXMetaObjectDef& source) override;
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) const override;

  TZIXVariant FMinValue;
  TZIXVariant FMaxValue;
};

struct TZIXConstraintColumn {
  std::string ColumnName;
  int32_t ColumnObjectID = 0;
};

class TZIXConstraintDefUnique : public TZIXConstraintDef {
 public:
  TZIXConstraintDefUnique() : TZIXConstraintDef(ctUnique, -1) {}

  void Assign(const TZIXMetaObjectDef& source) override;
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) const override;

  std::string FTableSchemaName;
  int32_t FTableSchemaObjectID = 0;
  std::string FTableName;
  int32_t FTableObjectID = 0;
  std::string FIndexName;
  int32_t FIndexObjectID = 0;
  std::vector<TZIXConstraintColumn> Columns;

 protected:
  explicit TZIXConstraintDefUnique(TZIXConstraintType constraintType)
      : TZIXConstraintDef(constraintType, -1) {}
};

class TZIXConstraintDefPrimary : public TZIXConstraintDefUnique {
 public:
  TZIXConstraintDefPrimary() : TZIXConstraintDefUnique(ctPK) {}
};

// An owning list of definitions in insertion order. Lookups by name ignore
// the case of ASCII letters and give the first match.
class TZIXMetaObjectDefs {
 public:
  virtual ~TZIXMetaObjectDefs() = default;
  TZIXMetaObjectDefs(const TZIXMetaObjectDefs&) = delete;
  TZIXMetaObjectDefs& operator=(const TZIXMetaObjectDefs&) = delete;

  virtual int32_t GetCount() const { return int32_t(FDefsList.size()); }
  // Appends and takes ownership; returns the position.
  virtual int32_t Add(std::unique_ptr<TZIXMetaObjectDef> item);
  // Creates a definition of the list's kind and appends it; the base
  // raises 30339.
  virtual TZIXMetaObjectDef* InternalAddCreated();
  // A count, then the definitions. Loading clears the list first; a
  // failing load keeps the definitions read so far.
  virtual void LoadFromStream(TStream& stream);
  virtual void SaveToStream(TStream& stream) const;
  // Clears, then copies every definition of source; a name already copied
  // raises 10424 and keeps the definitions copied before it.
  virtual void Assign(const TZIXMetaObjectDefs& source);
  virtual void Delete(int32_t index);
  virtual void Insert(int32_t index, std::unique_ptr<TZIXMetaObjectDef> metaObjectDef);
  virtual void Move(int32_t curIndex, int32_t newIndex);
  virtual void Clear();
  // Exchanges the definitions with other's, which must be of the same kind
  // (a holder keeping a list aside without copying it).
  void Swap(TZIXMetaObjectDefs& other) {
    FDefsList.swap(other.FDefsList);
    std::swap(FLoadedItemCount, other.FLoadedItemCount);
  }

  // A list read through a const view (one shared by several holders,
  // ZIXSharedDefs.h) hands out definitions that cannot be changed either.
  TZIXMetaObjectDef* GetDefAt(int32_t index) { return FDefsList.at(size_t(index)).get(); }
  const TZIXMetaObjectDef* GetDefAt(int32_t index) const { return FDefsList.at(size_t(index)).get(); }
  // Replaces (and frees) the definition at index.
  void SetDefAt(int32_t index, std::unique_ptr<TZIXMetaObjectDef> value);
  int32_t GetDefNumberByName(std::string_view name) const;
  TZIXMetaObjectDef* GetDefByName(std::string_view name);
  const TZIXMetaObjectDef* GetDefByName(std::string_view name) const;
  int32_t GetDefNumberByObjectId(int32_t id) const;
  TZIXMetaObjectDef* GetDefByObjectId(int32_t id);
  const TZIXMetaObjectDef* GetDefByObjectId(int32_t id) const;

  int32_t FLoadedItemCount = 0;

 protected:
  TZIXMetaObjectDefs() = default;
  virtual const char* ClassName() const { return "TZIXMetaObjectDefs"; }
  // The definition that the next stored item is read into.
  virtual TZIXMetaObjectDef* CreateForLoad(TStream& stream);
  // Error codes of the stored count (write, read).
  virtual int32_t CountWriteCode() const { return 10158; }
  virtual bool IsStored(const TZIXMetaObjectDef&) const { return true; }
  // Fewest bytes one stored definition takes; bounds a stored count.
  virtual int32_t MinStoredSize() const { return 5; }

  std::vector<std::unique_ptr<TZIXMetaObjectDef>> FDefsList;
};

template <typename Def>
class TZIXTypedDefs : public TZIXMetaObjectDefs {
 public:
  Def* GetDef(int32_t index) { return static_cast<Def*>(GetDefAt(index)); }
  const Def* GetDef(int32_t index) const { return static_cast<const Def*>(GetDefAt(index)); }
  void SetDef(int32_t index, std::unique_ptr<Def> value) { SetDefAt(index, std::move(value)); }
  Def* AddCreated() { return static_cast<Def*>(InternalAddCreated()); }
  Def* FindByName(std::string_view name) { return static_cast<Def*>(GetDefByName(name)); }
  const Def* FindByName(std::string_view name) const { return static_cast<const Def*>(GetDefByName(name)); }
};

class TZIXFieldDefs : public TZIXTypedDefs<TZIXFieldDef> {
 public:
  TZIXFieldDefs() = default;

  TZIXMetaObjectDef* InternalAddCreated() override;
  void LoadFromStream(TStream& stream) override;
  // Lays the fields out one after the other behind the NULL flags, in
  // memory and on disk.
  virtual void RecalcFieldOffsets();
  // Whether each field's FFieldNoReference is its own number, as a
  // cursor's visible fields are before any projection (such a list serves
  // as both the physical and the visible one), and making it so.
  bool RefersToOwnFields() const;
  void ReferToOwnFields();

  TZIXFieldDef* GetFieldDefByName(std::string_view name) { return FindByName(name); }
  const TZIXFieldDef* GetFieldDefByName(std::string_view name) const { return FindByName(name); }
  int32_t GetMemoryRecordBufferSize() const;
  int32_t GetDiskRecordBufferSize() const;

 protected:
  const char* ClassName() const override { return "TZIXFieldDefs"; }
  int32_t MinStoredSize() const override { return 5 + 1 + 1 + 4 + 8 * 4 + 1 + 2; }
};

class TZIXIndexDefs : public TZIXTypedDefs<TZIXIndexDef> {
 public:
  TZIXIndexDefs() = default;

  TZIXMetaObjectDef* InternalAddCreated() override;
  virtual TZIXIndexDef* GetIndexDef(int32_t index) { return GetDef(index); }
  const TZIXIndexDef* GetIndexDef(int32_t index) const { return GetDef(index); }
  virtual void SetIndexDef(int32_t index, std::unique_ptr<TZIXIndexDef> value) {
    SetDef(index, std::move(value));
  }
  TZIXIndexDef* GetIndexDefByName(std::string_view name) { return FindByName(name); }
  const TZIXIndexDef* GetIndexDefByName(std::string_view name) const { return FindByName(name); }

  // The object ID of the first index whose leading columns are the given
  // fields in the given orders and case rules and that the session may
  // use; -1 when there is none.
  int32_t FindIndex(const std::vector<std::string>* fieldNames,
                    const std::vector<std::string>* ascDescList,
                    const std::vector<std::string>* caseSensitivityList, int32_t sessionID,
                    const TZIXFieldDefs* fieldDefs) const;
  bool IsIndexExists(const std::vector<std::string>* fieldNames,
                     const std::vector<std::string>* ascDescList,
                     const std::vector<std::string>* caseSensitivityList, int32_t sessionID,
                     const TZIXFieldDefs* fieldDefs) const {
    return FindIndex(fieldNames, ascDescList, caseSensitivityList, sessionID, fieldDefs) != -1;
  }

 protected:
  const char* ClassName() const override { return "TZIXIndexDefs"; }
  int32_t CountWriteCode() const override { return 10343; }
  // Temporary indexes belong to one session and are never stored.
  bool IsStored(const TZIXMetaObjectDef& def) const override;
  int32_t MinStoredSize() const override { return 5 + 3 + 4 + 4; }

 private:
  bool Matches(const TZIXIndexDef& indexDef, const std::vector<std::string>& fieldNames,
               const std::vector<std::string>& ascDescList,
               const std::vector<std::string>& caseSensitivityList,
               const TZIXFieldDefs* fieldDefs) const;
};

class TZIXConstraintDefs : public TZIXTypedDefs<TZIXConstraintDef> {
 public:
  TZIXConstraintDefs() = default;

  void SaveToStream(TStream& stream) const override;
  // Recreates each definition by its kind; a foreign key raises 30035.
  void Assign(const TZIXMetaObjectDefs& source) override;

  TZIXConstraintDefNotNull* AddNotNull();
  TZIXConstraintDefCheck* AddCheck();
  TZIXConstraintDefPrimary* AddPK();
  TZIXConstraintDefUnique* AddUnique();

 protected:
  const char* ClassName() const override { return "TZIXConstraintDefs"; }
  // Reads the kind byte; any kind but 0, 2, 3 and 4 raises 30316.
  TZIXMetaObjectDef* CreateForLoad(TStream& stream) override;
  int32_t MinStoredSize() const override { return 1 + 5 + 12 + 3; }

 private:
  TZIXConstraintDef* AddOfType(TZIXConstraintType constraintType);
};

// ---------------------------------------------------------------------------
// Session

// An object a session keeps by name or object ID, such as the last value a
// sequence gave in this session.
class TZIXSessionNamedObject {
 public:
  explicit TZIXSessionNamedObject(const std::string& name) : FObjectID(-1), FName(CutName(name)) {}
  explicit TZIXSessionNamedObject(int32_t objectID) : FObjectID(objectID) {}
  virtual ~TZIXSessionNamedObject() = default;

  int32_t ObjectID() const { return FObjectID; }
  const std::string& Name() const { return FName; }

  int32_t FObjectID;
  std::string FName;
};

// The last value generated for an auto-increment field (keyed by the
// field's object ID) in one session.
class TZIXSessionNamedObjectSequenceValue final : public TZIXSessionNamedObject {
 public:
  TZIXSessionNamedObjectSequenceValue(int32_t objectID, int64_t value)
      : TZIXSessionNamedObject(objectID), FValue(value) {}

  int64_t FValue;
};

// The type of the dataset layer's session handles.
class TZIXSessionComponentManager {};

class TZIXBaseSession {
 public:
  TZIXBaseSession() = default;
  TZIXBaseSession(const TZIXBaseSession&) = delete;
  TZIXBaseSession& operator=(const TZIXBaseSession&) = delete;
  virtual ~TZIXBaseSession() = default;

  virtual bool GetConnected() = 0;
  virtual void SetConnected(bool value) = 0;
  virtual bool GetSuppressDBHeaderErrors() = 0;
  virtual void SetSuppressDBHeaderErrors(bool value) = 0;
  virtual void CreateDatabase() = 0;
  virtual void DeleteDatabase() = 0;
  virtual void RenameDatabase(const std::string& newDatabaseFileName) = 0;
  virtual void GetTablesList(std::vector<std::string>& list) = 0;
  virtual bool TableExists(const std::string& tableName) = 0;
  // Takes ownership of value. An object with the same key (the name when
  // value's object ID is -1, else the object ID) is freed first.
  virtual void SetObject(std::unique_ptr<TZIXSessionNamedObject> value);
  // SetObject of a sequence value of object objectID. Each row an
  // insert or a copy stores sets its field's value: the object set last
  // for the same field takes the new value in place.
  void SetSequenceValue(int32_t objectID, int64_t value);
  virtual TZIXSessionNamedObject* GetObjectByName(std::string_view objectName) const;
  virtual TZIXSessionNamedObject* GetObjectByID(int32_t id) const;
  virtual void DeleteObject(int32_t id);
  virtual void StartTransaction() = 0;
  virtual void Commit(bool doFlushBuffers) = 0;
  virtual void Rollback() = 0;
  virtual void FlushBuffers() = 0;

  bool Connected() { return GetConnected(); }

  std::string FDatabaseName;
  std::string FDatabaseFileName;
  int32_t FSessionID = -1;  // set when the session connects
  bool FInTransaction = false;
  bool FReadOnly = false;
  bool FExclusive = false;
  bool FInMemory = false;
  std::string FLogin;
  TZIXSessionComponentManager* FSessionHandle = nullptr;
  std::vector<std::unique_ptr<TZIXSessionNamedObject>> FSessionNamedObjectList;
  int32_t FMaxSessionCount = 0;
  bool FRepairNeeded = false;
  bool FMultiUser = false;
  std::string FSessionName;
};

// ---------------------------------------------------------------------------
// Cursor

#pragma pack(push, 1)
// A saved cursor position.
struct TZIXCursorPos {
  bool FirstPosition;
  bool LastPosition;
  TZIXPageItemID RecordID;
};
static_assert(sizeof(TZIXCursorPos) == 8);
#pragma pack(pop)

// The dataset's record filter: clears accept to hide the current record.
using TZIXFilterRecordEvent = std::function<void(TDataSet* dataset, bool& accept)>;

// One open view of one table. Every field starts zero, nil or empty; the
// implementation sets up the rest when it creates and opens the cursor.
// The cursor owns its record buffers, its definition lists, its record
// bitmap and its index position cache; range buffers and the SQL filter
// belong to the caller.
class TZIXCursor {
 public:
  TZIXCursor();
  TZIXCursor(const TZIXCursor&) = delete;
  TZIXCursor& operator=(const TZIXCursor&) = delete;
  virtual ~TZIXCursor();

  // Operations in the order of their slots; what the abstract ones do is
  // the implementation's.
  virtual void CreateTable(TZIXFieldDefs& fieldDefs, TZIXIndexDefs& indexDefs,
                           TZIXConstraintDefs& constraintDefs) = 0;
  virtual void DeleteTable() = 0;
  virtual void EmptyTable() = 0;
  virtual void RenameTable(const std::string& newTableName) = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void OpenTableByFieldDefs(TZIXFieldDefs& fieldDefs, TZIXIndexDefs& indexDefs,
                                    TZIXConstraintDefs& constraintDefs) = 0;
  virtual void CloseTable() = 0;
  virtual void LockTableData() = 0;
  virtual void UnlockTableData() = 0;
  virtual bool LockTable(TZIXLockType lockType, int32_t tryCount, int32_t delay,
                         bool allowXIRWAfterSIRW) = 0;
  virtual bool UnlockTable(TZIXLockType lockType, bool ignoreIfNoLock) = 0;
  // Whether the cursor's session holds a lock on the table, stronger than
  // an open's, that its transaction's end gives back; false where no
  // table locks are kept.
  virtual bool HoldsLockUntilTransactionEnd() { return false; }
  // The physical field takes the new name (cut to 255 characters); an
  // unknown field raises 30345, a name in use 30346.
  virtual void RenameField(const std::string& fieldName, const std::string& newFieldName);
  virtual TZIXIndexDefs* GetIndexDefs() { return FIndexDefs.get(); }
  // The cursor's copy of the table's indexes as it stands, without the
  // refresh GetIndexDefs makes; nil where the cursor has none.
  virtual TZIXIndexDefs* IndexDefsAsCopied() { return FIndexDefs.get(); }
  virtual void AddIndex(TZIXIndexDef& indexDef) = 0;
  virtual void DeleteIndex(const std::string& name) = 0;
  virtual void DeleteAllIndexes() = 0;
  virtual std::string FindOrCreateIndex(const std::vector<std::string>& fieldNamesList,
                                        const std::vector<std::string>& ascDescList,
                                        const std::vector<std::string>& caseSensitivityList,
                                        bool& isCreated) = 0;
  virtual bool IndexExists(const std::vector<std::string>& fieldNamesList,
                           const std::vector<std::string>& ascDescList,
                           const std::vector<std::string>& caseSensitivityList) = 0;
  virtual void CopyFieldValue(int32_t srcFieldNo, bool directAccess, int32_t destFieldNo,
                              TZIXCursor& destCursor) = 0;
  virtual void InternalInitRecord(uint8_t* recordBuffer, bool insertMode) = 0;
  // Returns a buffer of AllocateRecordBuffer and sets the variable to nil.
  virtual void FreeRecordBuffer(uint8_t*& buffer);
  virtual int64_t GetRecordCount() = 0;
  virtual TZIXGetRecordResult GetRecordBuffer(TZIXGetRecordMode getRecordMode) = 0;
  // Whether ReadRecordRun can read this cursor's table: no filter, range
  // or distinct applied (they hide records) and no BLOB field (whose
  // record buffers point at the cursor's own state).
  virtual bool ReadsRecordRuns() const { return false; }
  // The next run of every record of the table in physical order, whatever
  // the cursor's index, without moving the cursor (a run from the start
  // sets the run's row layout to the cursor's record buffer up to and with
  // its bookmark); false when none is left. A cursor that cannot raises
  // 30339.
  virtual bool ReadRecordRun(TZIXRecordRun& run);
  virtual void SetRecNo(int64_t value) = 0;
  virtual int64_t GetRecNo() = 0;
  virtual int32_t CompareRecordsOrder(const TZIXPageItemID& recordID1,
                                      const TZIXPageItemID& recordID2) = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalInsert() = 0;
  virtual void InternalEdit() = 0;
  // An edit that a post follows at once: the post reads the stored record
  // again and compares it with the edited one anyway, so the edit need
  // only take its locks.
  virtual void InternalEditForPost() { InternalEdit(); }
  virtual void InternalCancel(bool toInsert) = 0;
  virtual void InternalPost(bool toInsert) = 0;
  virtual void InternalDelete() = 0;
  virtual bool IsRecordLocked() = 0;
  virtual void ApplyDistinct(const std::vector<std::string>& fieldNamesList,
                             const std::vector<std::string>& ascDescList,
                             const std::vector<std::string>& caseSensitivityList) = 0;
  // The filter is wide text, so that its constants meet wide columns as
  // typed and 8-bit columns as an SQL condition's constants do.
  virtual void ActivateFilters(const std::u16string& filterText, bool caseInsensitive, bool partialKey) = 0;
  virtual void DeactivateFilters() = 0;
  // One value, or an array of one value per ";"-separated key field.
  virtual bool Locate(const std::string& keyFields, const Variant& keyValues, bool caseInsensitive,
                      bool partialKey) = 0;
  virtual bool FindKey(TZIXSearchCondition searchCondition) = 0;
  virtual bool IsAnyRecordMatchCondition(const std::string& fieldName, TZIXDataOperator dataOperator,
                                         const TZIXVariant& value) = 0;
  // The stream belongs to the cursor, which keeps it in FBLOBStreams until
  // the field's BLOB is closed (InternalCloseBLOB, ClearBLOBStreams); nil
  // when there is none to give.
  virtual TZIXStream* InternalCreateBlobStream(bool toInsert, bool toEdit, int32_t fieldNo, TZIXBLOBOpenMode openMode,
                                               bool canDoGetRecordBuffer) = 0;
  virtual void InternalCloseBLOB(int32_t fieldNo) = 0;
  virtual void ClearBLOBStreams(bool writeOnly) = 0;
  virtual int64_t LastAutoincValue(int32_t fieldNo) = 0;
  virtual void BeginBatchUpdate() = 0;
  virtual void EndBatchUpdate() = 0;
  virtual void CancelBatchUpdate() = 0;
  virtual bool CheckConstraints(bool toInsert) = 0;
  // What expressions read of BLOB fields, from the open table's data: a
  // read stream over physical field fieldNo of FCurrentRecordBuffer, and
  // dropping the BLOB data the table data cached for a record buffer.
  virtual std::unique_ptr<TZIXStream> CreateTableBlobReadStream(int32_t fieldNo) = 0;
  // The same BLOB's bytes handed to read(bytes, size) where the table data
  // holds them, without a stream, when it stores them as they are and
  // they read back whole; False, nothing read, when the stream must say
  // what they are (or why they cannot be read).
  virtual bool ReadTableBlobInPlace(int32_t /*fieldNo*/, const std::function<void(const uint8_t*, int64_t)>& /*read*/) {
    return false;
  }
  virtual void ClearBlobsCacheInRecordBuffer(uint8_t* recordBuffer) = 0;

  // Stores the name and the object ID of the index of that name, -1 when
  // there is none. Another index drops the record bitmap: its bits stand
  // in the order of the index it was built for (record order for none),
  // and a view read through it would keep that order.
  void SetIndexName(const std::string& value);
  // Field fieldNo of the visible fields, in the dataset layer's field
  // buffer form; False for NULL. A number not below the visible count
  // raises 10005 (get) or 10006 (set).
  bool GetFieldData(int32_t fieldNo, void* buffer, const uint8_t* recordBuffer) const;
  void SetFieldData(int32_t fieldNo, const void* buffer, uint8_t* recordBuffer);
  // Reads a field of FCurrentRecordBuffer: with directAccess fieldNo counts
  // the physical fields (20191 when out of range), else the visible ones
  // (10317). A NULL field gives an untyped NULL; else a copy of the field's
  // bytes typed with its storage type.
  void GetFieldValue(TZIXVariant& value, int32_t fieldNo, bool directAccess) const;
  // Writes value, converted to the field's storage type, into recordBuffer
  // (FCurrentRecordBuffer when nil); numbers checked with 20192 and 20193.
  // A NULL value only sets the field's NULL flag. The caller's value is
  // left as it is.
  void SetFieldValue(const TZIXVariant& value, int32_t fieldNo, bool directAccess, uint8_t* recordBuffer = nullptr);
  // Zeroes the text fields' unused bytes (all of a NULL text field), so
  // that two buffers holding equal values are equal byte for byte.
  void ClearStringFieldsGarbage(uint8_t* recordBuffer) const;
  // A text field's place in the memory record: a copy of many records
  // reads the definitions once instead of once per record.
  struct TTextFieldPlace {
    int32_t FieldNo = 0;
    int32_t Offset = 0;
    int32_t Size = 0;
    int32_t CharSize = 1;
  };
  std::vector<TTextFieldPlace> TextFieldPlaces() const;
  // ClearStringFieldsGarbage over the places TextFieldPlaces gave.
  static void ClearTextFieldsGarbage(const std::vector<TTextFieldPlace>& places, uint8_t* recordBuffer);
  // The same where recordBuffer was just copied from source: the texts are
  // read from source, not from bytes just stored, which a read waits for.
  // Their bytes and NULL flags must be equal in both.
  static void ClearTextFieldsGarbage(const std::vector<TTextFieldPlace>& places, const uint8_t* source,
                                     uint8_t* recordBuffer);
  // A zero-filled block of FRecordBufferSize bytes, owned by the caller.
  uint8_t* AllocateRecordBuffer() const;
  // A block of FKeyBufferSize bytes, not cleared.
  uint8_t* AllocateKeyRecordBuffer() const;
  void InternalInitKeyBuffer(uint8_t* recordBuffer);
  // The position flags and the current record ID in a block of 8 bytes.
  ZIXMemoryBlock SavePosition() const;
  void RestorePosition(const ZIXMemoryBlock& pos);
  void FreePosition(ZIXMemoryBlock& pos) const { pos.Free(); }
  // Drops the record bitmap's content so that it is rebuilt on demand, and
  // the search's unique match with it.
  void DisableRecordBitmap();
  // Makes the named physical fields (repeats allowed) the visible ones, in
  // order, renamed to their aliases where given; equal aliases become
  // alias, alias_1, alias_2. Unequal list lengths raise 10321, no names
  // 10322, an unknown name 10323.
  void ApplyProjection(const std::vector<std::string>& fieldNamesList,
                       const std::vector<std::string>& aliasList);
  bool IsIndexApplied() const { return FIndexID != -1; }
  bool IsDistinctApplied() const { return FDistinctFieldCount > 0; }
  bool IsFilterApplied() const;
  bool IsRangeApplied() const { return FRangeStartBuffer != nullptr || FRangeEndBuffer != nullptr; }
  bool IsViewRestricted() const { return IsFilterApplied() || IsRangeApplied() || IsDistinctApplied(); }
  // References the buffers (the caller keeps them alive).
  void ApplyRange(uint8_t* startBuffer, uint8_t* endBuffer, int32_t startKeyFieldCount,
                  int32_t endKeyFieldCount, bool startExclusive, bool endExclusive);
  void ResetRange();
  // Stores the expression (not owned) and binds it to this cursor and, for
  // correlated subqueries, to the outer query (through SQLFilterBinder).
  // The rows the last filter let through are forgotten: the same
  // expression may come again with other constants (a kept plan's next
  // run).
  void SetSQLFilter(TZIXExpression* filterExpr, TZIXAO* parentQueryAO, TZIXCursor* parentCursor);

  int64_t RecordCount() { return GetRecordCount(); }

  bool FSettingProjection = false;
  std::string FTableName;
  std::string FIndexName;
  int32_t FIndexID = 0;  // -1: physical order
  bool FReadOnly = false;
  bool FExclusive = false;
  // An open that finds the table locked by another session gives up after
  // one try instead of waiting: for work that is only done on a table
  // nobody uses, and is otherwise left for a later time.
  bool FOpenOnce = false;
  bool FInMemory = false;
  bool FTemporary = false;
  TZIXBaseSession* FSession = nullptr;
  bool FIsOpen = false;
  bool FPhysicalOrder = false;
  TZIXOwned<TZIXKeyPath> FCurrentRecordPositionInIndex = NoOwned<TZIXKeyPath>();
  // Blocks of MemoryManager, freed with the cursor. Expression nodes may
  // replace FCurrentRecordBuffer for one call and always restore it.
  uint8_t* FCurrentRecordBuffer = nullptr;
  uint8_t* FDistinctRecordBuffer = nullptr;
  uint8_t* FEditRecordBuffer = nullptr;
  TZIXPassword FPassword;
  // The table's constraints, shared with its table data (read only).
  TZIXSharedDefs<TZIXConstraintDefs> FConstraintDefs;
  TZIXCompression FBLOBCompression;
  // The table's physical fields, and what the cursor shows: both shared
  // with the table data (the visible ones until a projection makes them
  // its own), changed only through Edit.
  TZIXSharedDefs<TZIXFieldDefs> FFieldDefs;
  TZIXSharedDefs<TZIXFieldDefs> FVisibleFieldDefs;
  // Taken anew, from a count no cursor shares, whenever the two field lists
  // above are made again: a reader that keeps where the fields lie compares
  // it before each read. 0 until the first.
  uint64_t FFieldsStamp = 0;
  void NoteFieldsChanged();
  std::unique_ptr<TZIXIndexDefs> FIndexDefs;
  std::vector<std::unique_ptr<TZIXStream>> FBLOBStreams;  // the open BLOB streams of the current record
  std::unique_ptr<TZIXRecordBitmap> FRecordBitmap;
  std::unique_ptr<TZIXIndexPositionCache> FIndexPositionCache;
  TZIXUniqueMatch FUniqueMatch;  // forgotten with the record bitmap
  // Set by a kept plan for the cursor of the table it keeps open, cleared
  // when the plan goes (with what was kept): the cursor's searches then
  // keep which of their comparisons may use which index
  // (TZIXKeptIndexCandidates).
  void KeepIndexCandidates(bool keep) {
    FKeepIndexCandidates = keep;
    FKeptIndexCandidates.Clear();
  }
  TZIXKeptIndexCandidates* KeptIndexCandidates() { return FKeepIndexCandidates ? &FKeptIndexCandidates : nullptr; }
  bool FKeepIndexCandidates = false;
  TZIXKeptIndexCandidates FKeptIndexCandidates;
  // Whether the SQL filter was bound to an outer query, whose row gives it
  // other constants as it moves.
  bool FSQLFilterCorrelated = false;
  bool FTableLockedByCursor = false;
  // Multi-user: asked by a statement that reads the table right after its
  // open and holds the shared lock (ltS) to its end, the open takes that
  // lock first, where it is free at once, and its own ltIS under it (no
  // lock byte, no journal check of its own); FShareLockTakenAtOpen says
  // whether it did, and the lock is the asker's from then on. Where the
  // asker hands it back to the cursor (FShareLockGoesWithClose), closing
  // the table gives it back after the open's lock, in one step.
  bool FShareLockAtOpen = false;
  bool FShareLockTakenAtOpen = false;
  bool FShareLockGoesWithClose = false;
  bool FBatchUpdate = false;
  // Set while a delete's caller wants no position afterwards (a record in
  // hand, the dataset neither moved nor read again): the delete does not
  // look for the neighbour that would become current.
  bool FNoPositionAfterDelete = false;
  // Set while a statement holds the cursor's table with its writers' lock
  // and the exclusive intent around its row changes (TZIXSQLRowLocksHeld):
  // no other session can then write the table or lock a record of it, so
  // an edit, post, cancel or delete takes and releases no lock per row.
  bool FRowLocksHeldByStatement = false;
  bool FDisableTempFiles = false;
  // A temporary table this cursor creates under a name that nobody else is
  // given (a statement's result): no other thread can reach it.
  bool FPrivateTemporary = false;
  bool FIsRepairing = false;
  int32_t FErrorCode = 0;  // 0, or -1 to -13: the last record operation's result
  std::string FErrorMessage;
  bool FIsDesignMode = false;
  // The layout of the cursor's record buffers: the memory record (NULL
  // flags, then fields) from FFieldValuesOffset, the bookmark, the key part
  // ending at FKeyBufferSize, calculated fields.
  int32_t FRecordBufferSize = 0;
  int32_t FRecordSize = 0;
  int32_t FKeyBufferSize = 0;
  int32_t FKeyOffset = 0;
  int32_t FKeyFieldCount = 0;
  int32_t FFieldValuesOffset = 0;
  int32_t FCalculatedFieldsOffset = 0;
  int32_t FBookmarkOffset = 0;
  TZIXOwned<TZIXExpression> FFilterExpression = NoOwned<TZIXExpression>();
  TZIXExpression* FSQLFilterExpression = nullptr;  // not owned
  uint8_t* FKeyBuffer = nullptr;
  uint8_t* FRangeStartBuffer = nullptr;  // not owned
  uint8_t* FRangeEndBuffer = nullptr;    // not owned
  bool FRangeStartExclusive = false;
  bool FRangeEndExclusive = false;
  int32_t FRangeStartKeyFieldCount = 0;
  int32_t FRangeEndKeyFieldCount = 0;
  int32_t FDistinctFieldCount = 0;  // above 0 while a DISTINCT is applied
  TZIXPageItemID CurrentRecordID{0, 0};
  int32_t CurrentIndexID = 0;
  bool FirstPosition = false;  // before the first record
  bool LastPosition = false;   // after the last record
  // A guarded reader's count of another process's commits when the row at
  // the position was read; -1 before any, and where the position was set
  // anew (TZIXDiskTableData's lock rules).
  int64_t FGuardedMovesRead = -1;
  TZIXFilterRecordEvent FilterRecord;
  TDataSet* Dataset = nullptr;

 private:
  // The physical field that fieldNo names, checked against the physical or
  // visible count.
  const TZIXFieldDef& PhysicalField(int32_t fieldNo, bool directAccess, int32_t physicalCode,
                                    int32_t visibleCode, int32_t& physicalNo) const;
};
