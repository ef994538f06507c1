// Advanced field and index definitions, and the conversions between the
// three ways the system describes a table's columns and indexes.
//
// The dataset framework knows columns by name, framework type, size and a
// required flag, and indexes by name, ";"-separated field lists and
// options (TFieldDefs, TIndexDefs). The storage engine keeps field, index
// and constraint definitions (TZIXFieldDefs, TZIXIndexDefs,
// TZIXConstraintDefs). The advanced definitions sit between them and carry
// everything the engine supports in a form that components and the SQL
// processor fill: SQL types, defaults, minimum and maximum, auto-increment
// settings, BLOB compression and block size, per-column descending and
// case flags and the bytes of each column an index key keeps. Tables are
// created from advanced definitions, and an open dataset publishes its
// structure in them.
//
// Every conversion clears its target first. A conversion that fails part
// way leaves the target partly filled. Field, index and constraint names
// are 8-bit text here as in the engine; the framework's wide names pass
// through the one code-page conversion of the text layer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/values/ZIXBase.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXStream.h"
#include "engine/values/ZIXTypes.h"
#include "engine/values/ZIXVariant.h"
#include "platform/db/FieldDefs.h"

class TDataSet;

// Error codes of the advanced definitions and their conversions.
constexpr int32_t ZIXErrAdvFieldNotFound = 30349;          // "Field '%s' not found"
constexpr int32_t ZIXErrAdvIndexNotFound = 20190;          // "Index '%s' not found"
constexpr int32_t ZIXErrInvalidIndexName = 20048;          // "Invalid index name '%s'"
constexpr int32_t ZIXErrNoIndexFields = 20049;             // "Cannot find index field '%s'", no fields at all
constexpr int32_t ZIXErrUnknownIndexField = 20050;         // "Cannot find index field '%s'"
constexpr int32_t ZIXErrCheckFieldNotFound = 30031;        // "Field #%d not found", a check constraint's
constexpr int32_t ZIXErrNotNullFieldNotFound = 30032;      // "Field #%d not found", a NOT NULL constraint's
constexpr int32_t ZIXErrConstraintNotImplemented = 30039;  // "Not implemented yet"

// An index column keeps this many bytes of a string value in the key when
// its definition names no size.
constexpr int32_t ZIXDefaultMaxIndexedSize = 20;

// The framework-side name of a BLOB compression algorithm, in the order of
// the engine's TZIXCompressionAlgorithm. Scoped, because the user
// interface layer has a caNone of its own.
enum class TCompressionAlgorithm : uint8_t { caNone, caZLIB, caBZIP, caPPM };

// One column as a table is created or published.
class TZIXAdvFieldDef {
 public:
  TZIXAdvFieldDef() = default;
  TZIXAdvFieldDef(const TZIXAdvFieldDef&) = delete;
  TZIXAdvFieldDef& operator=(const TZIXAdvFieldDef&) = delete;

  // Copies every field; the values as copies of their own.
  void Assign(const TZIXAdvFieldDef& source);

  std::string FName;
  int32_t FObjectID = -1;  // -1: not a stored field yet
  TZIXAdvancedFieldType FDataType = aftUnknown;
  bool FRequired = false;
  int32_t FSize = 0;
  TZIXVariant FDefaultValue;
  TZIXVariant FMinValue;
  TZIXVariant FMaxValue;
  int64_t FAutoincIncrement = 1;
  int64_t FAutoincInitialValue = 0;
  int64_t FAutoincMinValue = 0;
  int64_t FAutoincMaxValue = INT64_MAX;
  bool FAutoincCycled = false;
  TCompressionAlgorithm FBLOBCompressionAlgorithm = TCompressionAlgorithm::caNone;
  uint8_t FBLOBCompressionMode = 0;
  int32_t FBLOBBlockSize = DefaultBLOBBlockSize;
};

// What both lists of advanced definitions do: own their definitions in
// order and find them by name, ASCII letters compared without case.
template <typename Def>
class TZIXAdvDefList {
 public:
  TZIXAdvDefList() = default;
  TZIXAdvDefList(const TZIXAdvDefList&) = delete;
  TZIXAdvDefList& operator=(const TZIXAdvDefList&) = delete;

  void Clear() { FDefsList.clear(); }
  int32_t GetCount() const { return int32_t(FDefsList.size()); }
  Def* GetDef(int32_t index) const { return FDefsList.at(size_t(index)).get(); }
  // Frees the definition at index and puts value there.
  void SetDef(int32_t index, std::unique_ptr<Def> value) { FDefsList.at(size_t(index)) = std::move(value); }
  // The first definition of that name, or nil.
  Def* Find(std::string_view name) const {
    for (const auto& def : FDefsList)
      if (SameName(def->FName, name)) return def.get();
    return nullptr;
  }

  std::vector<std::unique_ptr<Def>> FDefsList;

 protected:
  Def* Append() {
    FDefsList.push_back(std::make_unique<Def>());
    return FDefsList.back().get();
  }
  // Frees and removes the first definition of that name; none raises code
  // with message, which names the missing name.
  void DeleteByName(std::string_view name, int32_t code, const char* message) {
    for (auto it = FDefsList.begin(); it != FDefsList.end(); ++it)
      if (SameName((*it)->FName, name)) {
        FDefsList.erase(it);
        return;
      }
    throw EZIXException(code, message, {std::string(name)});
  }
};

// The columns of a table in column order; the list owns them.
class TZIXAdvFieldDefs : public TZIXAdvDefList<TZIXAdvFieldDef> {
 public:
  // Clears, then copies every definition of source in order.
  void Assign(const TZIXAdvFieldDefs& source);
  // Appends a new definition with every default and returns it.
  TZIXAdvFieldDef* AddFieldDef() { return Append(); }
  TZIXAdvFieldDef* Add(const std::string& name, TZIXAdvancedFieldType dataType, int32_t size = 0,
                       bool required = false,
                       TCompressionAlgorithm blobCompressionAlgorithm = TCompressionAlgorithm::caNone,
                       uint8_t blobCompressionMode = 0);
  // None of that name raises 30349.
  void DeleteFieldDef(std::string_view fieldName) {
    DeleteByName(fieldName, ZIXErrAdvFieldNotFound, "Field '%s' not found");
  }
};

// One index as a table is created or published. The field lists are names
// separated by ";" (or ","); FMaxIndexedSizes holds one number per column,
// separated by ";", an empty entry meaning the default.
class TZIXAdvIndexDef {
 public:
  TZIXAdvIndexDef() = default;
  TZIXAdvIndexDef(const TZIXAdvIndexDef&) = delete;
  TZIXAdvIndexDef& operator=(const TZIXAdvIndexDef&) = delete;

  void Assign(const TZIXAdvIndexDef& source);

  std::string FName;
  std::string FFields;
  std::string FDescFields;
  std::string FCaseInsFields;
  TIndexOptions FOptions = 0;
  std::string FMaxIndexedSizes;
  // A temporary index exists for one session only and is never stored.
  bool FTemporary = false;
};

// The indexes of a table; the list owns them. FDataset, when set, is the
// dataset component the definitions describe.
class TZIXAdvIndexDefs : public TZIXAdvDefList<TZIXAdvIndexDef> {
 public:
  explicit TZIXAdvIndexDefs(TDataSet* dataSet = nullptr) : FDataset(dataSet) {}

  // Clears, then copies the definitions of source in order; with
  // skipTemporaryIndexes without the temporary ones and without those
  // whose name contains "TEMPORARY" in any letter case.
  void Assign(const TZIXAdvIndexDefs& source, bool skipTemporaryIndexes = false);
  TZIXAdvIndexDef* AddIndexDef() { return Append(); }
  TZIXAdvIndexDef* Add(const std::string& name, const std::string& fields, TIndexOptions options,
                       bool temporary = false, const std::string& descFields = std::string(),
                       const std::string& caseInsFields = std::string(),
                       const std::string& maxIndexedSizes = std::string());
  // None of that name raises 20190.
  void DeleteIndexDef(std::string_view indexName) {
    DeleteByName(indexName, ZIXErrAdvIndexNotFound, "Index '%s' not found");
  }
  // Has the dataset read its index definitions again.
  void Update();

  TDataSet* FDataset;  // not owned; nil for definitions of no dataset
};

// ---------------------------------------------------------------------------
// Field definitions

// Framework to engine: the name (cut to 255 characters) and the engine
// type of the framework type with its size; a framework type that the
// engine does not store raises 30289, one without a storage type 30007.
void ConvertFieldDefsToZIXFieldDefs(const TFieldDefs& fieldDefs, TZIXFieldDefs& zixFieldDefs);
// Advanced to framework: name, framework type, size and required flag. An
// auto-increment column is never required here: the engine gives it its
// value when the record is posted, after the framework's check.
void ConvertAdvFieldDefsToFieldDefs(const TZIXAdvFieldDefs& advFieldDefs, TFieldDefs& fieldDefs);
// Framework to advanced: name, advanced type, size and required flag.
void ConvertFieldDefsToAdvFieldDefs(const TFieldDefs& fieldDefs, TZIXAdvFieldDefs& advFieldDefs);
// Advanced to engine: fields with types, BLOB and auto-increment settings
// and defaults; unless temporary, a NOT NULL constraint for each required
// column and a check constraint for each column with a minimum or maximum;
// then the key constraint that each primary or unique index of indexDefs
// implies.
void ConvertAdvFieldDefsToZIXFieldDefs(const TZIXAdvFieldDefs& advFieldDefs, TZIXFieldDefs& zixFieldDefs,
                                       const TZIXIndexDefs& indexDefs, TZIXConstraintDefs& zixConstraintDefs,
                                       bool temporary);
// Engine to advanced, one definition per visible field: types, BLOB and
// auto-increment settings and defaults from the field, the required flag
// and the range from the NOT NULL and check constraints of the physical
// field (zixFieldDefs) that a visible field shows. A constraint whose field
// is missing raises 30032 (NOT NULL) or 30031 (check), a foreign key
// 30039; key constraints are the indexes' business and are passed over.
void ConvertZIXFieldDefsToAdvFieldDefs(const TZIXFieldDefs& visibleFieldDefs, const TZIXFieldDefs& zixFieldDefs,
                                       const TZIXConstraintDefs& zixConstraintDefs,
                                       TZIXAdvFieldDefs& advFieldDefs);
// Raises what ConvertZIXFieldDefsToAdvFieldDefs raises for these
// constraints, without converting: an open that leaves the conversion to a
// later reader still refuses damaged constraints.
void CheckConstraintColumns(const TZIXFieldDefs& zixFieldDefs, const TZIXConstraintDefs& zixConstraintDefs);
// Engine to framework: name, framework type and, for a type with a
// length, the size; required where a NOT NULL constraint names the field,
// except for auto-increment fields.
void ConvertZIXFieldDefsToFieldDefs(const TZIXFieldDefs& zixFieldDefs, const TZIXConstraintDefs& zixConstraintDefs,
                                    TFieldDefs& fieldDefs);
// True when a framework definition has that name (ASCII case ignored).
bool FindFieldInFieldDefs(const TFieldDefs& fieldDefs, std::string_view fieldName);
// The framework's name of an engine algorithm; caNone for any other value.
TCompressionAlgorithm ConvertZIXCompressionAlgorithmToCompressionAlgorithm(TZIXCompressionAlgorithm value);
// The size an engine field shows in the components' form: a GUID's is its
// type's own (0), any other field's its stored size.
int32_t AdvFieldSizeOf(const TZIXFieldDef& def);

// ---------------------------------------------------------------------------
// Index definitions

// The names of a list separated by ";" or ",", each trimmed of blanks, in
// order; an empty entry between two separators stays, as an empty name.
std::vector<std::string> GetNamesList(std::string_view names);
// Fills an engine index definition: a B-tree, unique with ixUnique,
// primary with ixPrimary. A column is descending when it is in descFields
// or, with descFields empty, when options hold ixDescending; likewise
// case-insensitive with caseInsFields and ixCaseInsensitive. Its key keeps
// the column's entry of maxIndexedSizes, or ZIXDefaultMaxIndexedSize where
// there is none or it is empty. An empty name raises 20048, no fields
// 20049, a field that fieldDefs lacks 20050, a size that is no number the
// platform's conversion error.
void FillZIXIndexDef(TZIXIndexDef& zixIndexDef, const std::string& name, const std::string& fields,
                     TIndexOptions options, bool temporary, const std::string& descFields,
                     const std::string& caseInsFields, const std::string& maxIndexedSizes,
                     const TFieldDefs& fieldDefs);
void ConvertAdvIndexDefToZIXIndexDef(const TZIXAdvIndexDef& advIndexDef, TZIXIndexDef& zixIndexDef,
                                     const TFieldDefs& fieldDefs);
void ConvertAdvIndexDefsToZIXIndexDefs(const TZIXAdvIndexDefs& advIndexDefs, TZIXIndexDefs& zixIndexDefs,
                                       const TFieldDefs& fieldDefs);
// Advanced to framework: names, field lists and options; ixDescending or
// ixCaseInsensitive added where every field of the index is in the
// descending or case-insensitive list, spelt as in the field list.
void ConvertAdvIndexDefsToIndexDefs(const TZIXAdvIndexDefs& advIndexDefs, TIndexDefs& indexDefs);
// Framework to advanced: names, field lists and options; no sizes, not
// temporary.
void ConvertIndexDefsToAdvIndexDefs(const TIndexDefs& indexDefs, TZIXAdvIndexDefs& advIndexDefs);
// Engine to advanced: the columns as ";"-separated lists, options
// ixUnique and ixPrimary, name and temporary flag.
void ConvertZIXIndexDefToAdvIndexDef(const TZIXIndexDef& zixIndexDef, TZIXAdvIndexDef& advIndexDef);
void ConvertZIXIndexDefsToAdvIndexDefs(const TZIXIndexDefs& zixIndexDefs, TZIXAdvIndexDefs& advIndexDefs);
