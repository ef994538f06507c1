/*
 * Translates table structure among three forms: the dataset framework's field and index
 * definitions, the engine's "Adv" definitions, and the engine's physical field, index and
 * constraint definitions. The Adv form keeps required and min/max on the field; on the engine side
 * these become separate NOT NULL and check constraints named by column, and reading folds them
 * back by column object ID onto the visible field that references each physical field. Index
 * columns travel as ';'- or ','-separated name text in the Adv and framework forms, and as
 * per-column entries on the engine side. Each conversion of a whole list clears its target first,
 * so the target holds only what the source gives.
 */
#include "engine/dataset/ZIXAdvDefs.h"

#include <algorithm>
#include <utility>

#include "engine/storage/tables/ZIXConstraintManager.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "platform/db/DataSet.h"
#include "platform/os/NumberText.h"
#include "platform/os/Text.h"

namespace {

// Upper-casing of the ASCII letters only, as names are compared.
std::string AsciiUpper(std::string_view text) {
  // Bytes outside a-z, including non-ASCII ones, are left unchanged: "temporary_1" becomes
  // "TEMPORARY_1".
  std::string result(text);
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return result;
}

// Only spaces are trimmed, and a text of nothing but spaces gives an empty view. The result points
// into the argument, so the argument must outlive it: "  a;b " gives "a;b".
std::string_view TrimmedBlanks(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

bool ContainsName(const std::vector<std::string>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& entry) { return SameName(entry, name); });
}

// The key size of column j: its entry of the size list, or the default
// where the list is shorter or the entry is empty.
int32_t MaxIndexedSizeOf(const std::vector<std::string>& sizes, size_t j) {
  // For sizes {"10", "", "20"}: column 0 gets 10, columns 1 and 3 get the default, and column 2
  // gets 20. The sizes are matched by position, not by name.
  if (j >= sizes.size() || sizes[j].empty()) return ZIXDefaultMaxIndexedSize;
  return StrToInt(std::string_view(sizes[j]));
}

// The physical field a NOT NULL or check constraint is on, -1 for the
// kinds on no single field; a constraint of a field that is gone, or of a
// kind not known, raises.
int32_t ConstrainedFieldOf(const TZIXConstraintDef& constraint, const TZIXFieldDefs& zixFieldDefs) {
  int32_t columnObjectID = 0, code = 0;
  switch (constraint.FConstraintType) {
    case ctPK:
    case ctUnique:
      // Primary key and unique constraints come from indexes, not from a single column.
      return -1;
    case ctNotNull:
      columnObjectID = static_cast<const TZIXConstraintDefNotNull&>(constraint).FColumnObjectID;
      code = ZIXErrNotNullFieldNotFound;
      break;
    case ctCheck:
      columnObjectID = static_cast<const TZIXConstraintDefCheck&>(constraint).FColumnObjectID;
      code = ZIXErrCheckFieldNotFound;
      break;
    default:
      throw EZIXException(ZIXErrConstraintNotImplemented, "Not implemented yet");
  }
  // A negative number means no physical field has that object ID.
  int32_t physicalNo = zixFieldDefs.GetDefNumberByObjectId(columnObjectID);
  if (physicalNo < 0) throw EZIXException(code, "Field #%d not found", {columnObjectID});
  return physicalNo;
}

// The visible field that shows the physical field physicalNo, -1 when none
// does.
int32_t VisibleFieldOf(const TZIXFieldDefs& visibleFieldDefs, int32_t physicalNo) {
  for (int32_t visibleNo = 0; visibleNo < visibleFieldDefs.GetCount(); ++visibleNo)
    if (visibleFieldDefs.GetDef(visibleNo)->FFieldNoReference == physicalNo) return visibleNo;
  return -1;
}

void CopyField(const TZIXAdvFieldDef& source, TZIXFieldDef& target) {
  target.FName = CutName(source.FName);
  // Required, min and max are not copied here; AddColumnConstraints turns them into constraints.
  target.SetFieldDefDataType(source.FDataType, source.FSize);
  target.FBLOBCompressionAlgorithm = TZIXCompressionAlgorithm(source.FBLOBCompressionAlgorithm);
  target.FBLOBCompressionMode = source.FBLOBCompressionMode;
  // A block size of zero or less is replaced by the default.
  target.FBLOBBlockSize = source.FBLOBBlockSize > 0 ? source.FBLOBBlockSize : DefaultBLOBBlockSize;
  target.FAutoincIncrement = source.FAutoincIncrement;
  target.FAutoincInitialValue = source.FAutoincInitialValue;
  target.FAutoincMinValue = source.FAutoincMinValue;
  target.FAutoincMaxValue = source.FAutoincMaxValue;
  target.FAutoincCycled = source.FAutoincCycled;
  target.FDefaultValue = source.FDefaultValue;
}

void CopyField(const TZIXFieldDef& source, TZIXAdvFieldDef& target) {
  target.FName = source.FName;
  target.FObjectID = source.FObjectID;
  target.FDataType = source.FAdvancedFieldType;
  // A GUID's size is reported as 0. Required, min and max are filled afterwards from the
  // constraints by ConvertZIXFieldDefsToAdvFieldDefs.
  target.FSize = AdvFieldSizeOf(source);
  target.FAutoincIncrement = source.FAutoincIncrement;
  target.FAutoincInitialValue = source.FAutoincInitialValue;
  target.FAutoincMinValue = source.FAutoincMinValue;
  target.FAutoincMaxValue = source.FAutoincMaxValue;
  target.FAutoincCycled = source.FAutoincCycled;
  // Algorithms with no match become caNone.
  target.FBLOBCompressionAlgorithm = ConvertZIXCompressionAlgorithmToCompressionAlgorithm(source.FBLOBCompressionAlgorithm);
  target.FBLOBCompressionMode = source.FBLOBCompressionMode;
  target.FBLOBBlockSize = source.FBLOBBlockSize;
  target.FDefaultValue = source.FDefaultValue;
}

void AddColumnConstraints(const TZIXAdvFieldDef& field, TZIXConstraintDefs& constraintDefs) {
  // These constraints name their column; the reverse direction finds it by object ID.
  if (field.FRequired) constraintDefs.AddNotNull()->FColumnName = CutName(field.FName);
  // A check constraint is added only when at least one bound is set, and a one-sided check keeps
  // the other bound null.
  if (field.FMinValue.IsNull() && field.FMaxValue.IsNull()) return;
  TZIXConstraintDefCheck* check = constraintDefs.AddCheck();
  check->FColumnName = CutName(field.FName);
  check->FMinValue = field.FMinValue;
  check->FMaxValue = field.FMaxValue;
}

}  // namespace

// ---------------------------------------------------------------------------
// Definitions and lists

void TZIXAdvFieldDef::Assign(const TZIXAdvFieldDef& source) {
  // All members are copied, including the constraint-like required, min and max.
  if (&source == this) return;
  FName = source.FName;
  FObjectID = source.FObjectID;
  FDataType = source.FDataType;
  FRequired = source.FRequired;
  FSize = source.FSize;
  FDefaultValue = source.FDefaultValue;
  FMinValue = source.FMinValue;
  FMaxValue = source.FMaxValue;
  FAutoincIncrement = source.FAutoincIncrement;
  FAutoincInitialValue = source.FAutoincInitialValue;
  FAutoincMinValue = source.FAutoincMinValue;
  FAutoincMaxValue = source.FAutoincMaxValue;
  FAutoincCycled = source.FAutoincCycled;
  FBLOBCompressionAlgorithm = source.FBLOBCompressionAlgorithm;
  FBLOBCompressionMode = source.FBLOBCompressionMode;
  FBLOBBlockSize = source.FBLOBBlockSize;
}

void TZIXAdvFieldDefs::Assign(const TZIXAdvFieldDefs& source) {
  // Without this guard, Clear would empty the source before anything was copied.
  if (&source == this) return;
  Clear();
  for (const auto& def : source.FDefsList) AddFieldDef()->Assign(*def);
}

TZIXAdvFieldDef* TZIXAdvFieldDefs::Add(const std::string& name, TZIXAdvancedFieldType dataType, int32_t size,
                                       bool required, TCompressionAlgorithm blobCompressionAlgorithm,
                                       uint8_t blobCompressionMode) {
  // Members not set here keep the values AddFieldDef gives them.
  TZIXAdvFieldDef* def = AddFieldDef();
  def->FName = name;
  def->FDataType = dataType;
  def->FSize = size;
  def->FRequired = required;
  def->FBLOBCompressionAlgorithm = blobCompressionAlgorithm;
  def->FBLOBCompressionMode = blobCompressionMode;
  return def;
}

void TZIXAdvIndexDef::Assign(const TZIXAdvIndexDef& source) {
  if (&source == this) return;
  FName = source.FName;
  FFields = source.FFields;
  FDescFields = source.FDescFields;
  FCaseInsFields = source.FCaseInsFields;
  FOptions = source.FOptions;
  FMaxIndexedSizes = source.FMaxIndexedSizes;
  FTemporary = source.FTemporary;
}

void TZIXAdvIndexDefs::Assign(const TZIXAdvIndexDefs& source, bool skipTemporaryIndexes) {
  if (&source == this) {
    // Copying a list onto itself without filtering changes nothing.
    if (!skipTemporaryIndexes) return;
    // Filtering in place: copy first, so that clearing loses nothing.
    TZIXAdvIndexDefs copy;
    copy.Assign(source);
    Assign(copy, true);
    return;
  }
  Clear();
  for (const auto& def : source.FDefsList) {
    // An index counts as temporary by its flag or by a name containing TEMPORARY in any ASCII
    // case, such as "ix_Temporary1".
    if (skipTemporaryIndexes && (def->FTemporary || AsciiUpper(def->FName).find("TEMPORARY") != std::string::npos))
      continue;
    AddIndexDef()->Assign(*def);
  }
}

TZIXAdvIndexDef* TZIXAdvIndexDefs::Add(const std::string& name, const std::string& fields, TIndexOptions options,
                                       bool temporary, const std::string& descFields,
                                       const std::string& caseInsFields, const std::string& maxIndexedSizes) {
  TZIXAdvIndexDef* def = AddIndexDef();
  def->FName = name;
  def->FFields = fields;
  def->FOptions = options;
  def->FTemporary = temporary;
  def->FDescFields = descFields;
  def->FCaseInsFields = caseInsFields;
  def->FMaxIndexedSizes = maxIndexedSizes;
  return def;
}

void TZIXAdvIndexDefs::Update() {
  // Without a dataset there is nothing to refresh.
  if (FDataset != nullptr) FDataset->UpdateIndexDefs();
}

// ---------------------------------------------------------------------------
// Field definitions

void ConvertFieldDefsToZIXFieldDefs(const TFieldDefs& fieldDefs, TZIXFieldDefs& zixFieldDefs) {
  zixFieldDefs.Clear();
  for (int32_t i = 0; i < fieldDefs.Count(); ++i) {
    const TFieldDef& def = fieldDefs[i];
    TZIXFieldDef* zixDef = zixFieldDefs.AddCreated();
    zixDef->FName = CutName(WideToAnsi(def.Name()));
    // Only the name, type and size are carried over; this path creates no constraints.
    zixDef->SetFieldDefDataType(FieldTypeToZIXAdvFieldType(def.DataType()), def.Size());
  }
}

void ConvertAdvFieldDefsToFieldDefs(const TZIXAdvFieldDefs& advFieldDefs, TFieldDefs& fieldDefs) {
  fieldDefs.Clear();
  for (const auto& def : advFieldDefs.FDefsList)
    fieldDefs.Add(AnsiToWide(def->FName), ZIXAdvFieldTypeToFieldType(def->FDataType), def->FSize,
                  def->FRequired && !IsAutoincFieldType(def->FDataType));
}

void ConvertFieldDefsToAdvFieldDefs(const TFieldDefs& fieldDefs, TZIXAdvFieldDefs& advFieldDefs) {
  advFieldDefs.Clear();
  for (int32_t i = 0; i < fieldDefs.Count(); ++i) {
    const TFieldDef& def = fieldDefs[i];
    advFieldDefs.Add(WideToAnsi(def.Name()), FieldTypeToZIXAdvFieldType(def.DataType()), def.Size(),
                     def.Required());
  }
}

void ConvertAdvFieldDefsToZIXFieldDefs(const TZIXAdvFieldDefs& advFieldDefs, TZIXFieldDefs& zixFieldDefs,
                                       const TZIXIndexDefs& indexDefs, TZIXConstraintDefs& zixConstraintDefs,
                                       bool temporary) {
  zixFieldDefs.Clear();
  // The constraints are rebuilt entirely from the fields and indexes, so they are cleared together
  // with the fields.
  zixConstraintDefs.Clear();
  for (const auto& def : advFieldDefs.FDefsList) {
    CopyField(*def, *zixFieldDefs.AddCreated());
    // The rows of a temporary table are not checked against the columns'
    // constraints.
    if (!temporary) AddColumnConstraints(*def, zixConstraintDefs);
  }
  // The index constraints are added after all column constraints.
  for (int32_t i = 0; i < indexDefs.GetCount(); ++i) AddConstraintForIndex(*indexDefs.GetIndexDef(i), zixConstraintDefs);
}

void ConvertZIXFieldDefsToAdvFieldDefs(const TZIXFieldDefs& visibleFieldDefs, const TZIXFieldDefs& zixFieldDefs,
                                       const TZIXConstraintDefs& zixConstraintDefs,
                                       TZIXAdvFieldDefs& advFieldDefs) {
  advFieldDefs.Clear();
  // The visible fields set the Adv order, so visibleNo indexes advFieldDefs directly.
  for (int32_t i = 0; i < visibleFieldDefs.GetCount(); ++i)
    CopyField(*visibleFieldDefs.GetDef(i), *advFieldDefs.AddFieldDef());
  for (int32_t i = 0; i < zixConstraintDefs.GetCount(); ++i) {
    const TZIXConstraintDef& constraint = *zixConstraintDefs.GetDef(i);
    // This raises for a NOT NULL or check constraint whose field is gone, whereas
    // ConvertZIXFieldDefsToFieldDefs skips such a constraint.
    int32_t physicalNo = ConstrainedFieldOf(constraint, zixFieldDefs);
    int32_t visibleNo = physicalNo < 0 ? -1 : VisibleFieldOf(visibleFieldDefs, physicalNo);
    // Constraints of hidden fields, and primary key or unique constraints, leave the fields
    // unchanged.
    if (visibleNo < 0) continue;
    TZIXAdvFieldDef& field = *advFieldDefs.GetDef(visibleNo);
    if (constraint.FConstraintType == ctNotNull) {
      field.FRequired = true;
    } else {
      const auto& check = static_cast<const TZIXConstraintDefCheck&>(constraint);
      field.FMinValue = check.FMinValue;
      field.FMaxValue = check.FMaxValue;
    }
  }
}

// Used only for the raise. For example, a NOT NULL constraint whose object ID matches no field
// raises ZIXErrNotNullFieldNotFound.
void CheckConstraintColumns(const TZIXFieldDefs& zixFieldDefs, const TZIXConstraintDefs& zixConstraintDefs) {
  for (int32_t i = 0; i < zixConstraintDefs.GetCount(); ++i)
    ConstrainedFieldOf(*zixConstraintDefs.GetDef(i), zixFieldDefs);
}

void ConvertZIXFieldDefsToFieldDefs(const TZIXFieldDefs& zixFieldDefs, const TZIXConstraintDefs& zixConstraintDefs,
                                    TFieldDefs& fieldDefs) {
  fieldDefs.Clear();
  for (int32_t i = 0; i < zixFieldDefs.GetCount(); ++i) {
    const TZIXFieldDef& def = *zixFieldDefs.GetDef(i);
    TFieldType fieldType = ZIXAdvFieldTypeToFieldType(def.FAdvancedFieldType);
    bool hasSize = IsSizebleFieldType(def.FAdvancedFieldType) && fieldType != ftGuid;
    // Every field starts out not required, and a second pass marks the required ones. The
    // positions match the engine's, so fieldDefs[fieldNo] below is the right field. Unsized types
    // and GUIDs get size 0.
    fieldDefs.Add(AnsiToWide(def.FName), fieldType, hasSize ? def.FFieldSize : 0, false);
  }
  for (int32_t i = 0; i < zixConstraintDefs.GetCount(); ++i) {
    const TZIXConstraintDef& constraint = *zixConstraintDefs.GetDef(i);
    // Only NOT NULL has a counterpart in the framework; check constraints are not represented
    // there.
    if (constraint.FConstraintType != ctNotNull) continue;
    // The field is the one the constraint was linked to; a constraint of a
    // field that is gone requires nothing.
    int32_t fieldNo =
        zixFieldDefs.GetDefNumberByObjectId(static_cast<const TZIXConstraintDefNotNull&>(constraint).FColumnObjectID);
    if (fieldNo < 0) continue;
    // Every auto-increment type, also the one the framework sees as a
    // large integer: the engine fills the value after the framework's
    // required check.
    if (IsAutoincFieldType(zixFieldDefs.GetDef(fieldNo)->FAdvancedFieldType)) continue;
    fieldDefs[fieldNo].SetRequired(true);
  }
}

bool FindFieldInFieldDefs(const TFieldDefs& fieldDefs, std::string_view fieldName) {
  for (int32_t i = 0; i < fieldDefs.Count(); ++i)
    if (SameName(WideToAnsi(fieldDefs[i].Name()), fieldName)) return true;
  return false;
}

// Reporting 0 for a GUID matches the size ConvertZIXFieldDefsToFieldDefs gives it.
int32_t AdvFieldSizeOf(const TZIXFieldDef& def) { return def.FAdvancedFieldType == aftGuid ? 0 : def.FFieldSize; }

TCompressionAlgorithm ConvertZIXCompressionAlgorithmToCompressionAlgorithm(TZIXCompressionAlgorithm value) {
  switch (value) {
    case acaZLIB: return TCompressionAlgorithm::caZLIB;
    case acaBZIP: return TCompressionAlgorithm::caBZIP;
    case acaPPM: return TCompressionAlgorithm::caPPM;
    default: return TCompressionAlgorithm::caNone;
  }
}

// ---------------------------------------------------------------------------
// Index definitions

std::vector<std::string> GetNamesList(std::string_view names) {
  std::u16string list = AnsiToWide(names);
  // Commas become semicolons, so either separator splits the list: "A,B;C" gives {"A", "B", "C"}.
  std::replace(list.begin(), list.end(), u',', u';');
  std::vector<std::string> result;
  // ExtractFieldName takes a 1-based position and advances it past each name, so an empty text
  // gives an empty list.
  int32_t pos = 1;
  while (pos <= int32_t(list.size())) result.push_back(WideToAnsi(ExtractFieldName(list, pos)));
  return result;
}

void FillZIXIndexDef(TZIXIndexDef& zixIndexDef, const std::string& name, const std::string& fields,
                     TIndexOptions options, bool temporary, const std::string& descFields,
                     const std::string& caseInsFields, const std::string& maxIndexedSizes,
                     const TFieldDefs& fieldDefs) {
  // An empty name or field list raises before anything is written to the index.
  if (name.empty()) throw EZIXException(ZIXErrInvalidIndexName, "Invalid index name '%s'", {std::string()});
  if (fields.empty()) throw EZIXException(ZIXErrNoIndexFields, "Cannot find index field '%s'", {std::string()});
  zixIndexDef.FName = CutName(name);
  zixIndexDef.FIndexType = itBTree;
  zixIndexDef.FUnique = (options & ixUnique) != 0;
  zixIndexDef.FPrimary = (options & ixPrimary) != 0;
  zixIndexDef.FTemporary = temporary;

  std::vector<std::string> fieldNames = GetNamesList(fields);
  std::vector<std::string> descNames = GetNamesList(descFields);
  std::vector<std::string> caseInsNames = GetNamesList(caseInsFields);
  std::vector<std::string> sizes = GetNamesList(maxIndexedSizes);
  // The column count is set first, so that GetIndexColumn(j) exists for every name.
  zixIndexDef.SetColumnCount(int32_t(fieldNames.size()));
  for (size_t j = 0; j < fieldNames.size(); ++j) {
    const std::string& fieldName = fieldNames[j];
    // The first unknown field raises, leaving the columns before it already filled.
    if (!FindFieldInFieldDefs(fieldDefs, fieldName))
      throw EZIXException(ZIXErrUnknownIndexField, "Cannot find index field '%s'", {fieldName});
    TZIXIndexColumn& column = zixIndexDef.GetIndexColumn(int32_t(j));
    column.FFieldName = fieldName;
    // An empty list applies the index-wide option to every column; otherwise only the listed
    // columns are affected. For fields "A;B" with descFields "B": A is ascending and B is
    // descending.
    column.FDescending = descNames.empty() ? (options & ixDescending) != 0 : ContainsName(descNames, fieldName);
    column.FCaseInsensitive =
        caseInsNames.empty() ? (options & ixCaseInsensitive) != 0 : ContainsName(caseInsNames, fieldName);
    column.FMaxIndexedSize = MaxIndexedSizeOf(sizes, j);
  }
}

void ConvertAdvIndexDefToZIXIndexDef(const TZIXAdvIndexDef& advIndexDef, TZIXIndexDef& zixIndexDef,
                                     const TFieldDefs& fieldDefs) {
  FillZIXIndexDef(zixIndexDef, advIndexDef.FName, advIndexDef.FFields, advIndexDef.FOptions, advIndexDef.FTemporary,
                  advIndexDef.FDescFields, advIndexDef.FCaseInsFields, advIndexDef.FMaxIndexedSizes, fieldDefs);
}

void ConvertAdvIndexDefsToZIXIndexDefs(const TZIXAdvIndexDefs& advIndexDefs, TZIXIndexDefs& zixIndexDefs,
                                       const TFieldDefs& fieldDefs) {
  zixIndexDefs.Clear();
  for (const auto& def : advIndexDefs.FDefsList) ConvertAdvIndexDefToZIXIndexDef(*def, *zixIndexDefs.AddCreated(), fieldDefs);
}

void ConvertAdvIndexDefsToIndexDefs(const TZIXAdvIndexDefs& advIndexDefs, TIndexDefs& indexDefs) {
  indexDefs.Clear();
  for (const auto& def : advIndexDefs.FDefsList) {
    TIndexOptions options = def->FOptions;
    // Compared in place (SameName: equal once upper-cased), at every open.
    const std::string_view fields = TrimmedBlanks(def->FFields);
    // The whole-index flag is set only when the list names exactly the index fields as the same
    // text after trimming: fields "Name;Date" with descFields "name;date" sets ixDescending, while
    // "Date;Name" does not.
    if (SameName(fields, TrimmedBlanks(def->FDescFields))) options |= ixDescending;
    if (SameName(fields, TrimmedBlanks(def->FCaseInsFields))) options |= ixCaseInsensitive;
    TIndexDef& indexDef = indexDefs.Add(AnsiToWide(def->FName), AnsiToWide(def->FFields), options);
    indexDef.SetDescFields(AnsiToWide(def->FDescFields));
    indexDef.SetCaseInsFields(AnsiToWide(def->FCaseInsFields));
  }
}

void ConvertIndexDefsToAdvIndexDefs(const TIndexDefs& indexDefs, TZIXAdvIndexDefs& advIndexDefs) {
  advIndexDefs.Clear();
  for (int32_t i = 0; i < indexDefs.Count(); ++i) {
    const TIndexDef& def = indexDefs[i];
    // The framework has no temporary flag or size list, so these are left false and empty, and the
    // sizes fall back to the default when converted again.
    advIndexDefs.Add(WideToAnsi(def.Name()), WideToAnsi(def.Fields()), def.Options(), false,
                     WideToAnsi(def.DescFields()), WideToAnsi(def.CaseInsFields()));
  }
}

void ConvertZIXIndexDefToAdvIndexDef(const TZIXIndexDef& zixIndexDef, TZIXAdvIndexDef& advIndexDef) {
  // Every table's open converts its indexes: each list is written in
  // place, its names joined by ';', without lists of names between.
  struct TList {
    std::string& Text;
    bool Started = false;
    void Append(std::string_view name) {
      // std::exchange returns the old flag, so a ';' goes before every name except the first.
      if (std::exchange(Started, true)) Text += ';';
      Text += name;
    }
  };
  // The lists are cleared because TList only appends.
  advIndexDef.FFields.clear();
  advIndexDef.FDescFields.clear();
  advIndexDef.FCaseInsFields.clear();
  advIndexDef.FMaxIndexedSizes.clear();
  TList fields{advIndexDef.FFields}, descFields{advIndexDef.FDescFields},
      caseInsFields{advIndexDef.FCaseInsFields}, sizes{advIndexDef.FMaxIndexedSizes};
  for (int32_t j = 0; j < zixIndexDef.GetColumnCount(); ++j) {
    const TZIXIndexColumn& column = zixIndexDef.GetIndexColumn(j);
    fields.Append(column.FFieldName);
    if (column.FDescending) descFields.Append(column.FFieldName);
    if (column.FCaseInsensitive) caseInsFields.Append(column.FFieldName);
    // A size is written for every column, so the size list always has as many entries as the field
    // list. For example, columns A (descending, 10) and B (20) give "A;B", "A" and "10;20".
    sizes.Append(std::to_string(column.FMaxIndexedSize));
  }
  advIndexDef.FName = zixIndexDef.FName;
  // Only unique and primary are carried as options; descending and case-insensitive live in the
  // per-column lists, and ConvertAdvIndexDefsToIndexDefs turns those back into whole-index flags
  // when a list equals the field list.
  advIndexDef.FOptions = TIndexOptions((zixIndexDef.FUnique ? ixUnique : 0) | (zixIndexDef.FPrimary ? ixPrimary : 0));
  advIndexDef.FTemporary = zixIndexDef.FTemporary;
}

void ConvertZIXIndexDefsToAdvIndexDefs(const TZIXIndexDefs& zixIndexDefs, TZIXAdvIndexDefs& advIndexDefs) {
  advIndexDefs.Clear();
  for (int32_t i = 0; i < zixIndexDefs.GetCount(); ++i)
    ConvertZIXIndexDefToAdvIndexDef(*zixIndexDefs.GetIndexDef(i), *advIndexDefs.AddIndexDef());
}
