/*
 * Keeps a dataset's field definitions and index definitions as owned lists of defs, and reads
 * names out of ";"-separated field lists. Each def setter and each list change runs the
 * collection's Changed. Changed tells the owning dataset (DefChanged) only when no internal update
 * is open. Add and Assign therefore batch their edits and report once, and Update reports nothing.
 * Update fills a list from the dataset once, through InitFieldDefs or UpdateIndexDefs. A field def
 * builds its TField through CreateFieldForType and binds it to the collection's dataset.
 */
#include "platform/db/FieldDefs.h"

#include <algorithm>

#include "platform/db/DataSet.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/Field.h"
#include "platform/db/Names.h"

namespace {

// Every control character counts as blank along with the space, so Trimmed strips tabs and line
// breaks too.
bool IsBlank(char16_t c) { return c <= u' '; }

std::u16string_view Trimmed(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Whether the ";"-separated list `fields` begins with the names of `start`.
bool FieldListStartsWith(std::u16string_view fields, std::u16string_view start, bool& exact) {
  std::vector<std::u16string> all;
  std::vector<std::u16string> wanted;
  // Example: for "A; B", pos 1 gives "A" and moves pos to 3. Pos 3 then gives " B", trimmed to
  // "B", and moves pos to 6, which ends the loop because 6 > 4.
  for (int32_t pos = 1; pos <= int32_t(fields.size());) all.push_back(ExtractFieldName(fields, pos));
  for (int32_t pos = 1; pos <= int32_t(start.size());) wanted.push_back(ExtractFieldName(start, pos));
  // An empty start matches nothing, and a start with more names than the list cannot begin it.
  // exact is written only when the result is true, so callers must set it beforehand.
  if (wanted.empty() || wanted.size() > all.size()) return false;
  for (size_t i = 0; i < wanted.size(); ++i)
    if (!SameName(all[i], wanted[i])) return false;
  exact = wanted.size() == all.size();
  return true;
}

// Linear search: the first item whose name SameName accepts wins, so a later item with the same
// name is never found.
template <class Item>
int32_t IndexOfName(const std::vector<std::unique_ptr<Item>>& items, std::u16string_view name) {
  for (size_t i = 0; i < items.size(); ++i)
    if (SameName(items[i]->Name(), name)) return int32_t(i);
  return -1;
}

}  // namespace

// pos counts from 1, and a pos below 1 is read as 1. It moves past the ";" that ends the name (end
// + 2), or to size + 1 when nothing is left. In the callers' loops a trailing ";" yields no extra
// name, but ";;" in the middle yields an empty one.
std::u16string ExtractFieldName(std::u16string_view fields, int32_t& pos) {
  size_t start = size_t(std::max(pos, 1) - 1);
  if (start >= fields.size()) {
    pos = int32_t(fields.size()) + 1;
    return std::u16string();
  }
  size_t end = fields.find(u';', start);
  if (end == std::u16string_view::npos) end = fields.size();
  pos = int32_t(end) + 2;
  return std::u16string(Trimmed(fields.substr(start, end - start)));
}

void TFieldDef::SetName(const std::u16string& name) {
  FName = name;
  Changed();
}

void TFieldDef::SetDataType(TFieldType dataType) {
  FDataType = dataType;
  Changed();
}

void TFieldDef::SetSize(int32_t size) {
  FSize = size;
  Changed();
}

void TFieldDef::SetPrecision(int32_t precision) {
  FPrecision = precision;
  Changed();
}

void TFieldDef::SetRequired(bool required) {
  FAttributes = required ? TFieldAttributes(FAttributes | faRequired) : TFieldAttributes(FAttributes & ~faRequired);
  Changed();
}

void TFieldDef::SetAttributes(TFieldAttributes attributes) {
  FAttributes = attributes;
  Changed();
}

// A def with no explicit number takes its 1-based position: the third def with FFieldNo 0 gets 3.
// Index scans the collection, so this is a linear search.
int32_t TFieldDef::FieldNo() const { return FFieldNo != 0 ? FFieldNo : Index() + 1; }

int32_t TFieldDef::Index() const {
  if (FCollection == nullptr) return -1;
  for (int32_t i = 0; i < FCollection->Count(); ++i)
    if (&FCollection->Items(i) == this) return i;
  return -1;
}

// For a type that has no field class, nothing is created and the result is nullptr. The owner
// takes the field before it is bound. The field joins a dataset's Fields only when the collection
// has one.
TField* TFieldDef::CreateField(TComponent& owner) const {
  std::unique_ptr<TField> field = CreateFieldForType(FDataType);
  if (field == nullptr) return nullptr;
  field->SetFieldName(FName);
  field->SetSize(FSize);
  field->SetRequired(Required());
  field->SetReadOnly((FAttributes & faReadonly) != 0);
  TField* created = owner.InsertComponent(std::move(field));
  if (FCollection != nullptr && FCollection->DataSet() != nullptr) created->SetDataSet(FCollection->DataSet());
  return created;
}

// The field number is copied too, so a copied def keeps the source's explicit number rather than
// its new position. Anything but a TFieldDef goes to TPersistent::Assign.
void TFieldDef::Assign(const TPersistent* source) {
  auto* def = dynamic_cast<const TFieldDef*>(source);
  if (def == nullptr) return TPersistent::Assign(source);
  FName = def->FName;
  FDataType = def->FDataType;
  FSize = def->FSize;
  FPrecision = def->FPrecision;
  FAttributes = def->FAttributes;
  FFieldNo = def->FFieldNo;
  Changed();
}

void TFieldDef::Changed() {
  if (FCollection != nullptr) FCollection->Changed();
}

// The internal update silences the Changed from AddFieldDef and from each setter. The dataset
// therefore hears one DefChanged, after the def is complete.
TFieldDef& TFieldDefs::Add(const std::u16string& name, TFieldType dataType, int32_t size, bool required) {
  BeginInternalUpdate();
  TFieldDef& def = AddFieldDef();
  def.SetName(name);
  def.SetDataType(dataType);
  def.SetSize(size);
  def.SetRequired(required);
  EndInternalUpdate();
  Changed();
  return def;
}

TFieldDef& TFieldDefs::AddFieldDef() {
  FItems.push_back(std::make_unique<TFieldDef>(this));
  Changed();
  return *FItems.back();
}

void TFieldDefs::Delete(int32_t index) {
  FItems.erase(FItems.begin() + index);
  Changed();
}

void TFieldDefs::Clear() {
  FItems.clear();
  Changed();
}

int32_t TFieldDefs::IndexOf(std::u16string_view name) const { return IndexOfName(FItems, name); }

TFieldDef* TFieldDefs::FindDef(std::u16string_view name) const {
  int32_t index = IndexOf(name);
  return index < 0 ? nullptr : FItems[size_t(index)].get();
}

TFieldDef& TFieldDefs::Find(std::u16string_view name) const {
  TFieldDef* def = FindDef(name);
  if (def == nullptr) DatabaseErrorFmt("Field '%s' not found", {NameForMessage(name)}, FDataSet);
  return *def;
}

// Runs InitFieldDefs at most once per list. If it throws, the update count is restored and
// FUpdated stays false, so the next call tries again. Edits to this list while it runs raise no
// DefChanged, and none follows it.
void TFieldDefs::Update() {
  if (FUpdated || FDataSet == nullptr) return;
  BeginInternalUpdate();
  try {
    FDataSet->InitFieldDefs();
  } catch (...) {
    EndInternalUpdate();
    throw;
  }
  EndInternalUpdate();
  FUpdated = true;
}

void TFieldDefs::Assign(const TPersistent* source) {
  auto* defs = dynamic_cast<const TFieldDefs*>(source);
  if (defs == nullptr) return TPersistent::Assign(source);
  BeginInternalUpdate();
  FItems.clear();
  // Each copy is made through AddFieldDef, so it belongs to this collection rather than to the
  // source's.
  for (const auto& def : defs->FItems) AddFieldDef().Assign(def.get());
  EndInternalUpdate();
  Changed();
}

void TFieldDefs::Changed() {
  // A list with no dataset, such as the ones SelectIndexDefs builds, never notifies.
  if (FInternalUpdateCount == 0 && FDataSet != nullptr) FDataSet->DefChanged(this);
}

void TIndexDef::Assign(const TPersistent* source) {
  auto* def = dynamic_cast<const TIndexDef*>(source);
  if (def == nullptr) return TPersistent::Assign(source);
  FName = def->FName;
  FFields = def->FFields;
  FDescFields = def->FDescFields;
  FCaseInsFields = def->FCaseInsFields;
  FSource = def->FSource;
  FOptions = def->FOptions;
  Changed();
}

void TIndexDef::Changed() {
  if (FCollection != nullptr) FCollection->Changed();
}

TIndexDef& TIndexDefs::Add(const std::u16string& name, const std::u16string& fields, TIndexOptions options) {
  BeginInternalUpdate();
  TIndexDef& def = AddIndexDef();
  def.SetName(name);
  def.SetFields(fields);
  def.SetOptions(options);
  EndInternalUpdate();
  Changed();
  return def;
}

TIndexDef& TIndexDefs::AddIndexDef() {
  FItems.push_back(std::make_unique<TIndexDef>(this));
  Changed();
  return *FItems.back();
}

void TIndexDefs::Delete(int32_t index) {
  FItems.erase(FItems.begin() + index);
  Changed();
}

void TIndexDefs::Clear() {
  FItems.clear();
  Changed();
}

int32_t TIndexDefs::IndexOf(std::u16string_view name) const { return IndexOfName(FItems, name); }

TIndexDef* TIndexDefs::FindDef(std::u16string_view name) const {
  int32_t index = IndexOf(name);
  return index < 0 ? nullptr : FItems[size_t(index)].get();
}

TIndexDef& TIndexDefs::Find(std::u16string_view name) const {
  TIndexDef* def = FindDef(name);
  if (def == nullptr) DatabaseErrorFmt("Index '%s' not found", {NameForMessage(name)}, FDataSet);
  return *def;
}

// Descending and expression indexes never match. An exact field list returns at once; otherwise
// the first index whose list starts with the fields is kept. Example: for "A", indexes "A;B" then
// "A" return "A", while "A;B" alone returns "A;B". When caseInsensitive is false, case-insensitive
// indexes can still match.
TIndexDef* TIndexDefs::GetIndexForFields(std::u16string_view fields, bool caseInsensitive) const {
  TIndexDef* partial = nullptr;
  for (const auto& def : FItems) {
    if ((def->Options() & (ixDescending | ixExpression)) != 0) continue;
    if (caseInsensitive && (def->Options() & ixCaseInsensitive) == 0) continue;
    bool exact = false;
    if (!FieldListStartsWith(def->Fields(), fields, exact)) continue;
    if (exact) return def.get();
    if (partial == nullptr) partial = def.get();
  }
  return partial;
}

TIndexDef& TIndexDefs::FindIndexForFields(std::u16string_view fields) const {
  TIndexDef* def = GetIndexForFields(fields, false);
  if (def == nullptr) DatabaseErrorFmt("No index for fields '%s'", {NameForMessage(fields)}, FDataSet);
  return *def;
}

void TIndexDefs::Update() {
  if (FUpdated || FDataSet == nullptr) return;
  BeginInternalUpdate();
  try {
    FDataSet->UpdateIndexDefs();
  } catch (...) {
    EndInternalUpdate();
    throw;
  }
  EndInternalUpdate();
  FUpdated = true;
}

void TIndexDefs::Assign(const TPersistent* source) {
  auto* defs = dynamic_cast<const TIndexDefs*>(source);
  if (defs == nullptr) return TPersistent::Assign(source);
  BeginInternalUpdate();
  FItems.clear();
  for (const auto& def : defs->FItems) AddIndexDef().Assign(def.get());
  EndInternalUpdate();
  Changed();
}

void TIndexDefs::Changed() {
  if (FInternalUpdateCount == 0 && FDataSet != nullptr) FDataSet->DefChanged(this);
}

// The copy belongs to no dataset, and the caller owns it. An indexTypes of 0 takes every index.
// Otherwise an index is taken when it has any one of the option bits, not all of them.
std::unique_ptr<TIndexDefs> SelectIndexDefs(const TIndexDefs& defs, TIndexOptions indexTypes) {
  auto selected = std::make_unique<TIndexDefs>(nullptr);
  for (int32_t i = 0; i < defs.Count(); ++i)
    if (indexTypes == 0 || (defs[i].Options() & indexTypes) != 0) selected->AddIndexDef().Assign(&defs[i]);
  return selected;
}
