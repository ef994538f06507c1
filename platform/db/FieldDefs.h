// Field and index definitions: what a dataset's columns and indexes are,
// apart from the field objects that read and write them.
//
// TFieldDefs lists a dataset's columns (name, type, size, required); the
// dataset fills it when it reads its structure (InitFieldDefs) and creates
// its default fields from it. TIndexDefs lists the indexes (name, fields
// separated by ";", descending and case-insensitive fields, options) and
// finds the index that serves a list of fields. Both know whether they are
// up to date: Updated is cleared when the structure may have changed, and
// Update has the dataset read it again. A change that the dataset did not
// make itself is announced to it (DefChanged).
//
// ExtractFieldName splits such ";"-separated lists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Component.h"
#include "platform/db/FieldTypes.h"

class TDataSet;
class TField;
class TComponent;

// Field attributes, one bit each.
using TFieldAttributes = uint8_t;
constexpr TFieldAttributes faHiddenCol = 0x01;
constexpr TFieldAttributes faReadonly = 0x02;
constexpr TFieldAttributes faRequired = 0x04;
constexpr TFieldAttributes faFixed = 0x20;

class TFieldDefs;

class TFieldDef : public TPersistent {
 public:
  explicit TFieldDef(TFieldDefs* collection) : FCollection(collection) {}

  const std::u16string& Name() const { return FName; }
  void SetName(const std::u16string& name);
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType dataType);
  int32_t Size() const { return FSize; }
  void SetSize(int32_t size);
  int32_t Precision() const { return FPrecision; }
  void SetPrecision(int32_t precision);
  bool Required() const { return (FAttributes & faRequired) != 0; }
  void SetRequired(bool required);
  TFieldAttributes Attributes() const { return FAttributes; }
  void SetAttributes(TFieldAttributes attributes);
  // 1-based position in the collection unless set otherwise.
  int32_t FieldNo() const;
  // FieldNo for a definition known to stand at index, without looking for it.
  int32_t FieldNoAt(int32_t index) const { return FFieldNo != 0 ? FFieldNo : index + 1; }
  void SetFieldNo(int32_t fieldNo) { FFieldNo = fieldNo; }
  // The index of this definition in its collection.
  int32_t Index() const;

  // A new field object of the class for this definition's type, named and
  // sized after it, placed in the dataset; owned by owner. nullptr for a
  // type the framework has no field class for.
  TField* CreateField(TComponent& owner) const;

  void Assign(const TPersistent* source) override;

 private:
  void Changed();

  TFieldDefs* FCollection;
  std::u16string FName;
  TFieldType FDataType = ftUnknown;
  int32_t FSize = 0;
  int32_t FPrecision = 0;
  TFieldAttributes FAttributes = 0;
  int32_t FFieldNo = 0;  // 0: the position in the collection
};

class TFieldDefs : public TPersistent {
 public:
  explicit TFieldDefs(TDataSet* dataSet) : FDataSet(dataSet) {}

  TDataSet* DataSet() const { return FDataSet; }
  int32_t Count() const { return int32_t(FItems.size()); }
  TFieldDef& Items(int32_t index) const { return *FItems.at(size_t(index)); }
  TFieldDef& operator[](int32_t index) const { return Items(index); }

  TFieldDef& Add(const std::u16string& name, TFieldType dataType, int32_t size = 0, bool required = false);
  TFieldDef& AddFieldDef();
  void Delete(int32_t index);
  void Clear();
  // The index of the definition of that name (ASCII case ignored), or -1.
  int32_t IndexOf(std::u16string_view name) const;
  TFieldDef* FindDef(std::u16string_view name) const;
  // As FindDef; a missing name raises EDatabaseError "Field '<name>' not
  // found" (prefixed with the dataset's name).
  TFieldDef& Find(std::u16string_view name) const;

  bool Updated() const { return FUpdated; }
  void SetUpdated(bool updated) { FUpdated = updated; }
  // Has the dataset read its definitions when they are not up to date.
  void Update();

  void Assign(const TPersistent* source) override;

  // While an internal update runs, changes are the dataset's own and are
  // not announced to it.
  void BeginInternalUpdate() { ++FInternalUpdateCount; }
  void EndInternalUpdate() { --FInternalUpdateCount; }
  void Changed();

 private:
  TDataSet* FDataSet;
  std::vector<std::unique_ptr<TFieldDef>> FItems;
  bool FUpdated = false;
  int32_t FInternalUpdateCount = 0;
};

// Index options, one bit each.
using TIndexOptions = uint8_t;
constexpr TIndexOptions ixPrimary = 0x01;
constexpr TIndexOptions ixUnique = 0x02;
constexpr TIndexOptions ixDescending = 0x04;
constexpr TIndexOptions ixCaseInsensitive = 0x08;
constexpr TIndexOptions ixExpression = 0x10;
constexpr TIndexOptions ixNonMaintained = 0x20;

class TIndexDefs;

class TIndexDef : public TPersistent {
 public:
  explicit TIndexDef(TIndexDefs* collection = nullptr) : FCollection(collection) {}

  const std::u16string& Name() const { return FName; }
  void SetName(const std::u16string& name) { FName = name; Changed(); }
  // Field names separated by ";"; for an expression index, the expression.
  const std::u16string& Fields() const { return FFields; }
  void SetFields(const std::u16string& fields) { FFields = fields; Changed(); }
  const std::u16string& DescFields() const { return FDescFields; }
  void SetDescFields(const std::u16string& fields) { FDescFields = fields; Changed(); }
  const std::u16string& CaseInsFields() const { return FCaseInsFields; }
  void SetCaseInsFields(const std::u16string& fields) { FCaseInsFields = fields; Changed(); }
  TIndexOptions Options() const { return FOptions; }
  void SetOptions(TIndexOptions options) { FOptions = options; Changed(); }
  const std::u16string& Expression() const { return FFields; }
  const std::u16string& Source() const { return FSource; }
  void SetSource(const std::u16string& source) { FSource = source; Changed(); }

  void Assign(const TPersistent* source) override;

 private:
  void Changed();

  TIndexDefs* FCollection;
  std::u16string FName;
  std::u16string FFields;
  std::u16string FDescFields;
  std::u16string FCaseInsFields;
  std::u16string FSource;
  TIndexOptions FOptions = 0;
};

class TIndexDefs : public TPersistent {
 public:
  explicit TIndexDefs(TDataSet* dataSet) : FDataSet(dataSet) {}

  TDataSet* DataSet() const { return FDataSet; }
  int32_t Count() const { return int32_t(FItems.size()); }
  TIndexDef& Items(int32_t index) const { return *FItems.at(size_t(index)); }
  TIndexDef& operator[](int32_t index) const { return Items(index); }

  TIndexDef& Add(const std::u16string& name, const std::u16string& fields, TIndexOptions options);
  TIndexDef& AddIndexDef();
  void Delete(int32_t index);
  void Clear();
  int32_t IndexOf(std::u16string_view name) const;
  TIndexDef* FindDef(std::u16string_view name) const;
  // A missing name raises EDatabaseError "Index '<name>' not found".
  TIndexDef& Find(std::u16string_view name) const;
  // The index that serves these fields: one whose field list is exactly
  // fields (names compared without ASCII case) or, when there is none, the
  // first whose list begins with them. Descending and expression indexes
  // never serve; with caseInsensitive only case-insensitive ones do.
  // nullptr when none fits.
  TIndexDef* GetIndexForFields(std::u16string_view fields, bool caseInsensitive) const;
  // As GetIndexForFields (case-sensitive); none raises EDatabaseError "No
  // index for fields '<fields>'".
  TIndexDef& FindIndexForFields(std::u16string_view fields) const;

  bool Updated() const { return FUpdated; }
  void SetUpdated(bool updated) { FUpdated = updated; }
  // Has the dataset read its index definitions when they are not up to date.
  void Update();

  void Assign(const TPersistent* source) override;

  void BeginInternalUpdate() { ++FInternalUpdateCount; }
  void EndInternalUpdate() { --FInternalUpdateCount; }
  void Changed();

 private:
  TDataSet* FDataSet;
  std::vector<std::unique_ptr<TIndexDef>> FItems;
  bool FUpdated = false;
  int32_t FInternalUpdateCount = 0;
};

// A copy of the definitions whose options share a bit with indexTypes (all
// of them when indexTypes is empty); a provider's selection of indexes.
std::unique_ptr<TIndexDefs> SelectIndexDefs(const TIndexDefs& defs, TIndexOptions indexTypes);

// The field name that starts at the 1-based position pos in a list of
// names separated by ";", trimmed of blanks; pos moves past the ";" after
// it (or past the end). Reading from pos = 1 until pos exceeds the length
// gives every name in turn.
std::u16string ExtractFieldName(std::u16string_view fields, int32_t& pos);
