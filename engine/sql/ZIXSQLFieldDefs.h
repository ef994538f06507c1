// The columns a table statement writes.
//
// CREATE TABLE and ALTER TABLE ... ADD / MODIFY describe columns by name,
// type and a handful of options. Each option the statement writes is kept
// with a flag that says it was written, so that ALTER TABLE ... MODIFY
// changes only the attributes the statement names and every other one
// keeps what the table (or the definition's defaults) had.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/values/ZIXTypes.h"
#include "engine/values/ZIXVariant.h"

// One column of a table statement. A new definition has every flag false.
class TSQLFieldDef {
 public:
  TSQLFieldDef() = default;
  TSQLFieldDef(const TSQLFieldDef&) = delete;
  TSQLFieldDef& operator=(const TSQLFieldDef&) = delete;

  std::string FieldName;
  // IF NOT EXISTS before the name: ALTER TABLE ... ADD leaves an existing
  // column of that name alone instead of failing.
  bool CreateIfNotExists = false;

  bool newFieldType = false;
  TZIXAdvancedFieldType FieldType = aftUnknown;
  bool newLength = false;
  int32_t Length = 0;
  bool newRequired = false;
  bool Required = false;
  bool newAutoincIncrement = false;
  int64_t AutoincIncrement = 0;
  bool newAutoincLastValue = false;
  int64_t AutoincLastValue = 0;
  bool newAutoincMinValue = false;
  int64_t AutoincMinValue = 0;
  bool newAutoincMaxValue = false;
  int64_t AutoincMaxValue = 0;
  bool newAutoincCycled = false;
  bool AutoincCycled = false;
  bool newBlobBlockSize = false;
  int32_t BlobBlockSize = 0;
  bool newBlobCompressionAlgorithm = false;
  uint8_t BlobCompressionAlgorithm = 0;
  bool newBlobCompressionMode = false;
  uint8_t BlobCompressionMode = 0;
  bool newDefaultValue = false;
  TZIXVariant DefaultValue;
  bool newMinValue = false;
  TZIXVariant MinValue;
  bool newMaxValue = false;
  TZIXVariant MaxValue;
  // Kept for the definition's shape; column-level keys become indexes of
  // the statement instead.
  bool newPrimaryKey = false;
  bool PrimaryKey = false;
  bool newUnique = false;
  bool Unique = false;
};

// The columns of one statement, in the order written; the list owns them.
class TSQLFieldDefs {
 public:
  TSQLFieldDefs() = default;
  TSQLFieldDefs(const TSQLFieldDefs&) = delete;
  TSQLFieldDefs& operator=(const TSQLFieldDefs&) = delete;

  // Appends a new definition and returns it.
  TSQLFieldDef* AddCreated();
  int32_t GetCount() const { return int32_t(FDefs.size()); }
  TSQLFieldDef* GetDef(int32_t index) const { return FDefs.at(size_t(index)).get(); }

 private:
  std::vector<std::unique_ptr<TSQLFieldDef>> FDefs;
};
