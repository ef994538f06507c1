/*
 * Writes, reads and copies the engine's metadata definitions (fields, indexes and constraints) and
 * the lists that hold them, checking every count, size and code read back from a stream and
 * raising a numbered error with the bad value. Lists copy their items through InternalAddCreated,
 * so each copy is of the list's own kind, and refuse two names that SameName finds equal. The
 * session keeps its named objects in a list searched by name or object ID. The cursor maps visible
 * field numbers to physical ones through FFieldNoReference, reads and writes field values in
 * record buffers, zeroes the unused bytes of text fields, and builds projections with unique shown
 * names; changing its index, range or filter drops its record bitmap.
 */
#include "engine/values/ZIXBase.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <typeinfo>
#include <unordered_set>

#include "engine/values/ZIXBaseEngine.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXTypesRoutines.h"
#include "engine/values/ZIXUnaligned.h"
#include "platform/os/Exceptions.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The largest number of bytes of a string column an index key may keep; a
// key lives in one page, whose size is a 16-bit number.
constexpr int32_t MaxIndexedSizeLimit = 65535;

// Writes the raw sizeof(T) bytes of the value; the code names the step in the error raised when
// the stream fails.
template <typename T>
void Write(TStream& stream, const T& value, int32_t code) {
  SaveDataToStream(&value, sizeof(T), stream, code);
}

// The value starts zeroed and is then filled with exactly sizeof(T) bytes from the stream.
template <typename T>
T Read(TStream& stream, int32_t code) {
  T value{};
  LoadDataFromStream(&value, sizeof(T), stream, code);
  return value;
}

// Any nonzero byte reads as true; WriteBoolean stores only 1 or 0.
bool ReadBoolean(TStream& stream, int32_t code) {
  return Read<uint8_t>(stream, code) != 0;
}

void WriteBoolean(TStream& stream, bool value, int32_t code) {
  Write<uint8_t>(stream, value ? 1 : 0, code);
}

// Bytes left between the position and the end, so that a stored count claiming more than the
// stream holds is refused before anything is allocated.
int64_t Remaining(TStream& stream) {
  return stream.Size() - stream.Position();
}

// Always throws; the value is shown with %d in the message.
[[noreturn]] void RaiseDamaged(int32_t code, const char* what, int64_t value) {
  throw EZIXException(code, "Invalid metadata in stream: %s = %d", {what, value});
}

// A stored count must be non-negative and leave room for that many items.
int32_t CheckedCount(TStream& stream, int32_t count, int32_t minItemSize, int32_t code,
                     const char* what) {
  // The product is taken in 64 bits so that a huge count cannot wrap. Example: count 10 with
  // minItemSize 8 needs at least 80 bytes left, else the load is refused.
  if (count < 0 || int64_t(count) * minItemSize > Remaining(stream)) RaiseDamaged(code, what, count);
  return count;
}

// A name stored as its length byte and its characters.
void WriteName(TStream& stream, const std::string& name, int32_t lengthCode, int32_t charsCode) {
  // The name is cut to ZIXMaxNameLength first; a single length byte is followed by the characters,
  // with no terminator.
  std::string cut = CutName(name);
  Write<uint8_t>(stream, uint8_t(cut.size()), lengthCode);
  SaveDataToStream(cut.data(), int64_t(cut.size()), stream, charsCode);
}

std::string ReadName(TStream& stream, int32_t lengthCode, int32_t charsCode) {
  // The length byte sizes the string, and exactly that many characters fill it; length 0 gives an
  // empty name.
  std::string name(Read<uint8_t>(stream, lengthCode), '\0');
  LoadDataFromStream(name.data(), int64_t(name.size()), stream, charsCode);
  return name;
}

// A name stored as n = length + 1, then its short-string image (the length
// byte and the characters). The count is one byte wide in the NOT NULL and
// check forms and four bytes in the unique form.
// A one-byte count holds length + 1 only up to 255, so such a name is cut
// to 254 characters: a 255-character name would store count 0 and load back
// empty.
template <typename Count>
void WriteImage(TStream& stream, const std::string& name, int32_t countCode, int32_t imageCode) {
  // For a one-byte count the limit is 254; for a four-byte count it is ZIXMaxNameLength. Example:
  // "AB" becomes the image "\x02AB", stored with count 3.
  constexpr size_t MaxLength = std::min<size_t>(ZIXMaxNameLength, size_t(std::numeric_limits<Count>::max()) - 1);
  std::string image = name.substr(0, MaxLength);
  // The length byte is taken before the insert, so it equals the name's length, not the image's.
  image.insert(image.begin(), char(uint8_t(image.size())));
  Count count = Count(image.size());
  Write<Count>(stream, count, countCode);
  SaveDataToStream(image.data(), int64_t(image.size()), stream, imageCode);
}

template <typename Count>
std::string ReadImage(TStream& stream, int32_t countCode, int32_t imageCode) {
  // Count 0 loads as an empty name without reading an image.
  Count count = Read<Count>(stream, countCode);
  if (count == 0) return std::string();
  // A count must be positive, no more than the longest name plus its length byte, and no more than
  // the stream still holds.
  if (count < 0 || int64_t(count) > int64_t(ZIXMaxNameLength) + 1 || count > Remaining(stream))
    RaiseDamaged(imageCode, "name size", count);
  std::string image(size_t(count), '\0');
  LoadDataFromStream(image.data(), count, stream, imageCode);
  // The image's own length byte must agree with the count. Example: count 3 needs a first byte of
  // 2, giving the name "AB".
  if (uint8_t(image[0]) != count - 1) RaiseDamaged(imageCode, "name length", uint8_t(image[0]));
  return image.substr(1);
}

// Every table open copies its definitions several times: a definition of
// exactly the kind asked is taken by a comparison of types, the class tree
// walked only for another kind (which is refused as before).
template <typename Def>
const Def& SameKind(const TZIXMetaObjectDef& source) {
  // An exact type match takes the cheap static cast; any other type goes through dynamic_cast,
  // which on a reference throws std::bad_cast when the source is not a Def.
  if (typeid(source) == typeid(Def)) return static_cast<const Def&>(source);
  return dynamic_cast<const Def&>(source);
}

}  // namespace

// Keeps the first ZIXMaxNameLength characters; a shorter name comes back unchanged.
std::string CutName(std::string_view name) {
  return std::string(name.substr(0, ZIXMaxNameLength));
}

// Names of different lengths never match; only the ASCII letters a to z are folded to upper case,
// and all other bytes must be equal.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Most names are asked for as they were spelt (a database's path at every
  // open): those compare whole, without a letter's case looked at.
  if (a == b) return true;
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
  return std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return upper(x) == upper(y); });
}

namespace {

// The form in which two names SameName finds equal are the same text.
std::string SameNameKey(std::string_view name) {
  // Folds exactly the letters SameName folds, so two names it finds equal give one map key.
  std::string key(name);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return key;
}

}  // namespace

// The index looks names up by their position in FTaken, and both are sized for mostSuffix names.
TZIXShownNames::TZIXShownNames(size_t mostSuffix)
    : FMostSuffix(mostSuffix), FTakenIndex(TTakenNameAt{this}, mostSuffix) {
  FTaken.reserve(mostSuffix);
}

// The name is appended before its position is indexed, because the index reads names through their
// place in FTaken.
bool TZIXShownNames::Take(const std::string& name) {
  if (FTakenIndex.Find(name) >= 0) return false;
  FTaken.push_back(name);
  FTakenIndex.Add(int32_t(FTaken.size()) - 1);
  return true;
}

// Gives each shown column a name not yet taken. Without an alias, the column's own name is
// returned whether or not Take found it already taken.
std::string TZIXShownNames::Add(const std::string& alias, const std::string& ownName) {
  if (alias.empty()) {
    Take(ownName);
    return ownName;
  }
  // The suffixes below the one an alias stopped at were taken then and
  // stay taken: names are only ever added.
  const std::string aliasKey = SameNameKey(alias);
  // The suffix is held by reference, so the value the loop stops at stays in FNextSuffix. Example:
  // alias "X" asked three times gives "X", then "X_1", then "X_2"; each later ask restarts at the
  // suffix last returned, which is taken, and moves on.
  size_t& suffix = FNextSuffix.try_emplace(aliasKey, 0).first->second;
  for (; suffix <= FMostSuffix; ++suffix) {
    // A suffix is kept whole, the alias cut before it: cut after it, a
    // long alias would come back as itself.
    const std::string tail = suffix == 0 ? std::string() : "_" + std::to_string(suffix);
    // Example: with the tail "_12" the alias is cut to ZIXMaxNameLength minus 3 characters, so the
    // candidate never passes the name limit.
    std::string candidate = CutName(alias).substr(0, ZIXMaxNameLength - tail.size()) + tail;
    if (Take(candidate)) return candidate;
  }
  // Every suffix up to FMostSuffix was already taken: an empty name comes back.
  return std::string();
}

// ---------------------------------------------------------------------------
// Definitions

void TZIXMetaObjectDef::Assign(const TZIXMetaObjectDef& source) {
  // The schema name and ID are copied here but are not part of SaveToStream or LoadFromStream,
  // which carry only the name and the object ID.
  FName = source.FName;
  FObjectID = source.FObjectID;
  FSchemaName = source.FSchemaName;
  FSchemaID = source.FSchemaID;
}

void TZIXMetaObjectDef::SaveToStream(TStream& stream) const {
  WriteName(stream, FName, 10164, 10165);
  Write(stream, FObjectID, 10168);
}

void TZIXMetaObjectDef::LoadFromStream(TStream& stream) {
  FName = ReadName(stream, 10166, 10167);
  FObjectID = Read<int32_t>(stream, 10169);
}

// A new field has object ID -1 and the default BLOB block size.
TZIXFieldDef::TZIXFieldDef() : TZIXMetaObjectDef(-1), FBLOBBlockSize(DefaultBLOBBlockSize) {}

void TZIXFieldDef::Assign(const TZIXMetaObjectDef& source) {
  // The kind is checked before anything is copied, so a source of another kind throws with this
  // definition unchanged.
  const auto& field = SameKind<TZIXFieldDef>(source);
  TZIXMetaObjectDef::Assign(source);
  FBaseFieldType = field.FBaseFieldType;
  FAdvancedFieldType = field.FAdvancedFieldType;
  FFieldSize = field.FFieldSize;
  FDiskDataSize = field.FDiskDataSize;
  FMemoryDataSize = field.FMemoryDataSize;
  FDiskOffset = field.FDiskOffset;
  FMemoryOffset = field.FMemoryOffset;
  // The default value is copied, and its expression is then built again from that copy.
  FDefaultValue.Assign(field.FDefaultValue, true);
  CreateDefaultValueExprIfNeeded();
  FBLOBCompressionAlgorithm = field.FBLOBCompressionAlgorithm;
  FBLOBCompressionMode = field.FBLOBCompressionMode;
  FBLOBBlockSize = field.FBLOBBlockSize;
  FAutoincIncrement = field.FAutoincIncrement;
  FAutoincInitialValue = field.FAutoincInitialValue;
  FAutoincMinValue = field.FAutoincMinValue;
  FAutoincMaxValue = field.FAutoincMaxValue;
  FAutoincCycled = field.FAutoincCycled;
}

// LoadFromStream reads these items in exactly this order: base, types, size, the three BLOB
// settings only for a BLOB type, the five auto-increment values, and the default value.
void TZIXFieldDef::SaveToStream(TStream& stream) const {
  TZIXMetaObjectDef::SaveToStream(stream);
  Write(stream, FBaseFieldType, 10170);
  Write(stream, FAdvancedFieldType, 10171);
  Write(stream, FFieldSize, 10172);
  if (IsBLOBFieldType(FBaseFieldType)) {
    Write(stream, FBLOBCompressionAlgorithm, 10175);
    Write(stream, FBLOBCompressionMode, 10176);
    Write(stream, FBLOBBlockSize, 10177);
  }
  Write(stream, FAutoincIncrement, 30412);
  Write(stream, FAutoincInitialValue, 30413);
  Write(stream, FAutoincMinValue, 30414);
  Write(stream, FAutoincMaxValue, 30415);
  WriteBoolean(stream, FAutoincCycled, 30416);
  FDefaultValue.SaveToStream(stream);
}

void TZIXFieldDef::LoadFromStream(TStream& stream) {
  TZIXMetaObjectDef::LoadFromStream(stream);
  // A stored field must have a name.
  if (FName.empty()) RaiseDamaged(10167, "field name length", 0);
  auto baseFieldType = Read<uint8_t>(stream, 10187);
  // The base type must be known and must lie below bftBFile.
  if (baseFieldType == bftUnknown || baseFieldType >= bftBFile)
    RaiseDamaged(10187, "field type", baseFieldType);
  FBaseFieldType = TZIXBaseFieldType(baseFieldType);
  auto advancedFieldType = Read<uint8_t>(stream, 10188);
  if (advancedFieldType >= ZIXAdvancedFieldTypeCount) RaiseDamaged(10188, "field type", advancedFieldType);
  FAdvancedFieldType = TZIXAdvancedFieldType(advancedFieldType);
  FFieldSize = Read<int32_t>(stream, 10189);
  // A negative size is refused here; whether the size suits the type is checked when the internal
  // sizes are worked out.
  if (FFieldSize < 0) RaiseDamaged(10189, "field size", FFieldSize);
  if (IsBLOBFieldType(FBaseFieldType)) {
    auto algorithm = Read<uint8_t>(stream, 10192);
    if (algorithm > acaPPM) RaiseDamaged(10192, "compression algorithm", algorithm);
    FBLOBCompressionAlgorithm = TZIXCompressionAlgorithm(algorithm);
    FBLOBCompressionMode = Read<uint8_t>(stream, 10193);
    if (FBLOBCompressionMode > MaxCompressionMode)
      RaiseDamaged(10193, "compression mode", FBLOBCompressionMode);
    FBLOBBlockSize = Read<int32_t>(stream, 10194);
    // A BLOB block size below 1 is refused.
    if (FBLOBBlockSize < 1) RaiseDamaged(10194, "BLOB block size", FBLOBBlockSize);
  }
  FAutoincIncrement = Read<int64_t>(stream, 30407);
  FAutoincInitialValue = Read<int64_t>(stream, 30408);
  FAutoincMinValue = Read<int64_t>(stream, 30409);
  FAutoincMaxValue = Read<int64_t>(stream, 30410);
  FAutoincCycled = ReadBoolean(stream, 30411);
  // The default value is cleared to the field's base type before its stored value is read.
  FDefaultValue.Clear(FBaseFieldType);
  FDefaultValue.LoadFromStream(stream);
  CreateDefaultValueExprIfNeeded();
  try {
    // A type and size whose sizes cannot be worked out are reported as a damaged field size.
    RecalcInternalSizes();
  } catch (const Exception&) {
    RaiseDamaged(10189, "field size", FFieldSize);
  }
}

// The base type is derived from the advanced type; a type with no base type is refused with error
// 30007.
void TZIXFieldDef::SetFieldDefDataType(TZIXAdvancedFieldType advancedFieldType, int32_t fieldSize) {
  FAdvancedFieldType = advancedFieldType;
  FBaseFieldType = AdvancedFieldTypeToBaseFieldType(advancedFieldType);
  if (FBaseFieldType == bftUnknown)
    throw EZIXException(30007, "Unsupported data type '%s'", {AftToStr(advancedFieldType)});
  FFieldSize = fieldSize;
  RecalcInternalSizes();
}

// The reverse mapping: the advanced type is derived from the base type, and error 30008 is raised
// when there is none.
void TZIXFieldDef::SetFieldDefDataType(TZIXBaseFieldType baseFieldType, int32_t fieldSize) {
  FBaseFieldType = baseFieldType;
  FFieldSize = fieldSize;
  FAdvancedFieldType = BaseFieldTypeToAdvancedFieldType(baseFieldType);
  if (FAdvancedFieldType == aftUnknown)
    throw EZIXException(30008, "Unsupported data type '%s'", {BftToStr(baseFieldType)});
  RecalcInternalSizes();
}

// Set from outside this file; while it is null, no field gets a default expression.
TZIXDefaultValueExprBuilder DefaultValueExprBuilder = nullptr;

void TZIXFieldDef::CreateDefaultValueExprIfNeeded() {
  // Reset first, so that a NULL default or an unset builder leaves the field with no expression.
  FDefaultValueExpr = NoOwned<TZIXExpression>();
  if (DefaultValueExprBuilder != nullptr && !FDefaultValue.IsNull())
    FDefaultValueExpr = DefaultValueExprBuilder(FDefaultValue);
}

void TZIXFieldDef::RecalcInternalSizes() {
  FMemoryDataSize = GetDataSizeInMemory(FBaseFieldType, FFieldSize);
  // A stored record holds a BLOB's 6-byte reference; the memory record
  // holds 10 bytes for it.
  FDiskDataSize = IsBLOBFieldType(FBaseFieldType) ? 6 : FMemoryDataSize;
}

void TZIXIndexDef::Assign(const TZIXMetaObjectDef& source) {
  // Assigning a definition to itself changes nothing.
  const auto& index = SameKind<TZIXIndexDef>(source);
  if (&index == this) return;
  TZIXMetaObjectDef::Assign(source);
  FIndexType = index.FIndexType;
  FUnique = index.FUnique;
  FPrimary = index.FPrimary;
  FRootPageNo = index.FRootPageNo;
  FIndexColumns = index.FIndexColumns;
  FTemporary = index.FTemporary;
  FSessionID = index.FSessionID;
  FTableState = index.FTableState;
  FNeedRebuild = index.FNeedRebuild;
}

// Only a negative count is refused; resizing keeps the columns already present, up to the new
// count.
void TZIXIndexDef::SetColumnCount(int32_t value) {
  if (value < 0) throw ERangeError("Negative index column count");
  FIndexColumns.resize(size_t(value));
}

void TZIXIndexDef::AssignByNames(const std::vector<std::string>& fieldNames,
                                 const std::vector<std::string>& ascDescList,
                                 const std::vector<std::string>& caseSensitivityList) {
  // All three lists must be the same length, with one entry per column.
  if (fieldNames.size() != ascDescList.size())
    throw EZIXException(10278, "Error - different list lengths. L1 = %d, L2 = %d",
                        {int64_t(fieldNames.size()), int64_t(ascDescList.size())});
  if (fieldNames.size() != caseSensitivityList.size())
    throw EZIXException(10279, "Error - different list lengths. L1 = %d, L2 = %d",
                        {int64_t(fieldNames.size()), int64_t(caseSensitivityList.size())});
  SetColumnCount(int32_t(fieldNames.size()));
  for (size_t columnNo = 0; columnNo < fieldNames.size(); ++columnNo) {
    TZIXIndexColumn& column = GetIndexColumn(int32_t(columnNo));
    column.FFieldName = fieldNames[columnNo];
    // Only the exact text "DESC" means descending and only "NO_CASE" means case-insensitive; any
    // other text gives ascending and case-sensitive.
    column.FDescending = ascDescList[columnNo] == "DESC";
    column.FCaseInsensitive = caseSensitivityList[columnNo] == "NO_CASE";
    // Every column built this way keeps 20 bytes in the key.
    column.FMaxIndexedSize = 20;
  }
}

void TZIXIndexDef::SaveToStream(TStream& stream) const {
  TZIXMetaObjectDef::SaveToStream(stream);
  Write(stream, FIndexType, 10344);
  WriteBoolean(stream, FUnique, 10345);
  WriteBoolean(stream, FPrimary, 10346);
  // The column count comes before the root page, and LoadFromStream reads them in that order.
  Write(stream, GetColumnCount(), 10347);
  Write(stream, FRootPageNo, 10348);
  for (const auto& column : FIndexColumns) {
    WriteName(stream, column.FFieldName, 10354, 10355);
    WriteBoolean(stream, column.FDescending, 10356);
    WriteBoolean(stream, column.FCaseInsensitive, 10357);
    Write(stream, column.FMaxIndexedSize, 20169);
  }
}

void TZIXIndexDef::LoadFromStream(TStream& stream) {
  // Smallest stored column: a name of one character, two flags, a size.
  constexpr int32_t MinColumnSize = 1 + 1 + 1 + 1 + 4;
  TZIXMetaObjectDef::LoadFromStream(stream);
  auto indexType = Read<uint8_t>(stream, 10349);
  // Only index types up to itAnotherOne are accepted.
  if (indexType > itAnotherOne) RaiseDamaged(10349, "index type", indexType);
  FIndexType = TZIXIndexType(indexType);
  FUnique = ReadBoolean(stream, 10350);
  FPrimary = ReadBoolean(stream, 10351);
  int32_t columnCount =
      CheckedCount(stream, Read<int32_t>(stream, 10352), MinColumnSize, 10352, "index column count");
  FRootPageNo = Read<int32_t>(stream, 10353);
  // A root page of -1 is allowed; anything lower is damage.
  if (FRootPageNo < -1) RaiseDamaged(10353, "index root page", FRootPageNo);
  SetColumnCount(columnCount);
  for (auto& column : FIndexColumns) {
    column.FFieldName = ReadName(stream, 10358, 10359);
    if (column.FFieldName.empty()) RaiseDamaged(10359, "index column name length", 0);
    column.FDescending = ReadBoolean(stream, 10360);
    column.FCaseInsensitive = ReadBoolean(stream, 10361);
    column.FMaxIndexedSize = Read<int32_t>(stream, 20168);
    // A key lives in one page, so a column may keep from 0 to 65535 bytes.
    if (column.FMaxIndexedSize < 0 || column.FMaxIndexedSize > MaxIndexedSizeLimit)
      RaiseDamaged(20168, "index column size", column.FMaxIndexedSize);
  }
  // Only non-temporary indexes are ever stored (see IsStored), so a loaded index is never
  // temporary.
  FTemporary = false;
}

// The base part is copied before the kind is checked, so a source of the wrong kind leaves the
// name and ID copied when it throws.
void TZIXConstraintDef::Assign(const TZIXMetaObjectDef& source) {
  TZIXMetaObjectDef::Assign(source);
  FConstraintType = SameKind<TZIXConstraintDef>(source).FConstraintType;
}

void TZIXColumnConstraintDef::Assign(const TZIXMetaObjectDef& source) {
  const auto& constraint = SameKind<TZIXColumnConstraintDef>(source);
  TZIXConstraintDef::Assign(source);
  FTableSchemaName = constraint.FTableSchemaName;
  FTableSchemaObjectID = constraint.FTableSchemaObjectID;
  FTableName = constraint.FTableName;
  FTableObjectID = constraint.FTableObjectID;
  FColumnName = constraint.FColumnName;
  FColumnObjectID = constraint.FColumnObjectID;
}

// The column and table names are cut to the name limit; the schema name is kept whole.
void TZIXColumnConstraintDef::SetNames(const std::string& columnName, const std::string& tableName,
                                       const std::string& schemaName) {
  FColumnName = CutName(columnName);
  FTableName = CutName(tableName);
  FSchemaName = schemaName;
}

// The three object IDs come first, then the schema, table and column names in the one-byte count
// form; codes.ids and codes.names give the error code of each step.
void TZIXColumnConstraintDef::SaveColumnToStream(TStream& stream, const StreamCodes& codes) const {
  Write(stream, FTableSchemaObjectID, codes.ids[0]);
  Write(stream, FTableObjectID, codes.ids[1]);
  Write(stream, FColumnObjectID, codes.ids[2]);
  WriteImage<uint8_t>(stream, FTableSchemaName, codes.names[0], codes.names[1]);
  WriteImage<uint8_t>(stream, FTableName, codes.names[2], codes.names[3]);
  WriteImage<uint8_t>(stream, FColumnName, codes.names[4], codes.names[5]);
}

void TZIXColumnConstraintDef::LoadColumnFromStream(TStream& stream, const StreamCodes& codes) {
  FTableSchemaObjectID = Read<int32_t>(stream, codes.ids[0]);
  FTableObjectID = Read<int32_t>(stream, codes.ids[1]);
  FColumnObjectID = Read<int32_t>(stream, codes.ids[2]);
  // These names load with the one-byte count form, so each holds at most 254 characters.
  FTableSchemaName = ReadImage<uint8_t>(stream, codes.names[0], codes.names[1]);
  FTableName = ReadImage<uint8_t>(stream, codes.names[2], codes.names[3]);
  FColumnName = ReadImage<uint8_t>(stream, codes.names[4], codes.names[5]);
}

namespace {

// Error codes for each step of the NOT NULL and check forms: three for the IDs, then a count code
// and an image code for each of the three names. Writing and reading use different codes.
constexpr TZIXColumnConstraintDef::StreamCodes NotNullWriteCodes = {
    {10240, 10241, 10242}, {10243, 10244, 10245, 10246, 10247, 10248}};
constexpr TZIXColumnConstraintDef::StreamCodes NotNullReadCodes = {
    {10249, 10250, 10251}, {10252, 10253, 10254, 10255, 10256, 10257}};
constexpr TZIXColumnConstraintDef::StreamCodes CheckWriteCodes = {
    {10227, 10228, 10229}, {10221, 10222, 10223, 10224, 10225, 10226}};
constexpr TZIXColumnConstraintDef::StreamCodes CheckReadCodes = {
    {10230, 10231, 10232}, {10233, 10234, 10235, 10236, 10237, 10238}};

}  // namespace

void TZIXConstraintDefNotNull::SaveToStream(TStream& stream) const {
  TZIXMetaObjectDef::SaveToStream(stream);
  SaveColumnToStream(stream, NotNullWriteCodes);
}

// Must read the same items, in the same order, that SaveToStream writes.
void TZIXConstraintDefNotNull::LoadFromStream(TStream& stream) {
  TZIXMetaObjectDef::LoadFromStream(stream);
  LoadColumnFromStream(stream, NotNullReadCodes);
}

void TZIXConstraintDefCheck::Assign(const TZIXMetaObjectDef& source) {
  const auto& check = SameKind<TZIXConstraintDefCheck>(source);
  TZIXColumnConstraintDef::Assign(source);
  FMinValue.Assign(check.FMinValue, true);
  FMaxValue.Assign(check.FMaxValue, true);
}

// The same column form as NOT NULL, followed by the minimum and maximum values.
void TZIXConstraintDefCheck::SaveToStream(TStream& stream) const {
  TZIXMetaObjectDef::SaveToStream(stream);
  SaveColumnToStream(stream, CheckWriteCodes);
  FMinValue.SaveToStream(stream);
  FMaxValue.SaveToStream(stream);
}

void TZIXConstraintDefCheck::LoadFromStream(TStream& stream) {
  TZIXMetaObjectDef::LoadFromStream(stream);
  LoadColumnFromStream(stream, CheckReadCodes);
  FMinValue.LoadFromStream(stream);
  FMaxValue.LoadFromStream(stream);
}

void TZIXConstraintDefUnique::Assign(const TZIXMetaObjectDef& source) {
  const auto& constraint = SameKind<TZIXConstraintDefUnique>(source);
  TZIXConstraintDef::Assign(source);
  FTableSchemaName = constraint.FTableSchemaName;
  FTableSchemaObjectID = constraint.FTableSchemaObjectID;
  FTableName = constraint.FTableName;
  FTableObjectID = constraint.FTableObjectID;
  FIndexName = constraint.FIndexName;
  FIndexObjectID = constraint.FIndexObjectID;
  Columns = constraint.Columns;
}

// Names here use the four-byte count form, so they keep up to ZIXMaxNameLength characters; each
// column's ID and name follow the column count.
void TZIXConstraintDefUnique::SaveToStream(TStream& stream) const {
  TZIXMetaObjectDef::SaveToStream(stream);
  Write(stream, FTableSchemaObjectID, 30313);
  Write(stream, FTableObjectID, 30314);
  Write(stream, FIndexObjectID, 30318);
  WriteImage<int32_t>(stream, FTableSchemaName, 30315, 30316);
  WriteImage<int32_t>(stream, FTableName, 30317, 30318);
  WriteImage<int32_t>(stream, FIndexName, 30323, 30324);
  Write(stream, int32_t(Columns.size()), 30319);
  for (const TZIXConstraintColumn& column : Columns) {
    Write(stream, column.ColumnObjectID, 30320);
    WriteImage<int32_t>(stream, column.ColumnName, 30321, 30322);
  }
}

void TZIXConstraintDefUnique::LoadFromStream(TStream& stream) {
  // Smallest stored column: an object ID and an empty name's count.
  constexpr int32_t MinColumnSize = 4 + 4;
  TZIXMetaObjectDef::LoadFromStream(stream);
  FTableSchemaObjectID = Read<int32_t>(stream, 30303);
  FTableObjectID = Read<int32_t>(stream, 30304);
  FIndexObjectID = Read<int32_t>(stream, 30317);
  FTableSchemaName = ReadImage<int32_t>(stream, 30305, 30306);
  FTableName = ReadImage<int32_t>(stream, 30307, 30308);
  FIndexName = ReadImage<int32_t>(stream, 30321, 30322);
  int32_t columnCount =
      CheckedCount(stream, Read<int32_t>(stream, 30309), MinColumnSize, 30309, "constraint column count");
  // Each column starts as a default and is then filled from the stream in stored order.
  Columns.assign(size_t(columnCount), TZIXConstraintColumn{});
  for (TZIXConstraintColumn& column : Columns) {
    column.ColumnObjectID = Read<int32_t>(stream, 30310);
    column.ColumnName = ReadImage<int32_t>(stream, 30311, 30312);
  }
}

// ---------------------------------------------------------------------------
// Definition lists

int32_t TZIXMetaObjectDefs::Add(std::unique_ptr<TZIXMetaObjectDef> item) {
  // Returns the new item's position, which is always the last.
  FDefsList.push_back(std::move(item));
  return GetCount() - 1;
}

// Lists that can create items override this; the base list throws error 30339.
TZIXMetaObjectDef* TZIXMetaObjectDefs::InternalAddCreated() {
  throw EZIXException(30339, "The method '%s' not overrided in class '%s'",
                      {"InternalAddCreated", ClassName()});
}

TZIXMetaObjectDef* TZIXMetaObjectDefs::CreateForLoad(TStream&) {
  return InternalAddCreated();
}

// Only the items IsStored accepts are counted and written, so the count matches the items that
// follow it.
void TZIXMetaObjectDefs::SaveToStream(TStream& stream) const {
  auto stored = std::count_if(FDefsList.begin(), FDefsList.end(),
                              [this](const auto& def) { return IsStored(*def); });
  Write(stream, int32_t(stored), CountWriteCode());
  for (const auto& def : FDefsList)
    if (IsStored(*def)) def->SaveToStream(stream);
}

// The list is emptied before loading. The count must leave at least MinStoredSize bytes per item,
// and each item is created by CreateForLoad and then reads itself.
void TZIXMetaObjectDefs::LoadFromStream(TStream& stream) {
  Clear();
  FLoadedItemCount =
      CheckedCount(stream, Read<int32_t>(stream, 10159), MinStoredSize(), 10159, "definition count");
  for (int32_t itemNo = 0; itemNo < FLoadedItemCount; ++itemNo) CreateForLoad(stream)->LoadFromStream(stream);
}

void TZIXMetaObjectDefs::Assign(const TZIXMetaObjectDefs& source) {
  if (&source == this) return;
  Clear();
  // Every table open copies its definitions several times: a short list is
  // checked against the names copied before each (no allocation), a long
  // one through an index of its names, so that it does not compare each
  // with all before it.
  constexpr size_t LongestPairwiseChecked = 32;
  // Example: a source of 10 names is checked pairwise; one of 40 names is checked through the
  // index, which is sized to the source.
  const bool pairwise = source.FDefsList.size() <= LongestPairwiseChecked;
  auto sourceName = [&source](int32_t defNo) { return std::string_view(source.FDefsList[size_t(defNo)]->FName); };
  TNameIndex<char, decltype(sourceName)> names(sourceName, pairwise ? 0 : source.FDefsList.size());
  FDefsList.reserve(source.FDefsList.size());
  for (int32_t defNo = 0; defNo < int32_t(source.FDefsList.size()); ++defNo) {
    const auto& def = source.FDefsList[size_t(defNo)];
    bool repeated = false;
    if (pairwise) {
      repeated = std::any_of(FDefsList.begin(), FDefsList.end(),
                             [&](const std::unique_ptr<TZIXMetaObjectDef>& copied) {
                               return SameName(copied->FName, def->FName);
                             });
    } else {
      // Add answers false when the index already holds a name equal to this one.
      repeated = !names.Add(defNo);
    }
    // When it throws, the list keeps the definitions copied before the repeated name.
    if (repeated) throw EZIXException(10424, "Duplicate field name %s", {def->FName});
    // Each copy is created by the list itself, so the copy is of this list's kind and Assign
    // refuses a source of another kind.
    InternalAddCreated()->Assign(*def);
  }
}

void TZIXMetaObjectDefs::Delete(int32_t index) {
  if (index < 0 || index >= GetCount()) throw ERangeError("Definition index out of range");
  FDefsList.erase(FDefsList.begin() + index);
}

void TZIXMetaObjectDefs::Insert(int32_t index, std::unique_ptr<TZIXMetaObjectDef> metaObjectDef) {
  // The index may equal the count, which appends.
  if (index < 0 || index > GetCount()) throw ERangeError("Definition index out of range");
  FDefsList.insert(FDefsList.begin() + index, std::move(metaObjectDef));
}

// Both indexes must be existing positions; the item is taken out first and then inserted at
// newIndex in the shortened list. Example: [A, B, C] moved from 0 to 2 gives [B, C, A].
void TZIXMetaObjectDefs::Move(int32_t curIndex, int32_t newIndex) {
  if (curIndex < 0 || curIndex >= GetCount() || newIndex < 0 || newIndex >= GetCount())
    throw ERangeError("Definition index out of range");
  auto def = std::move(FDefsList[size_t(curIndex)]);
  FDefsList.erase(FDefsList.begin() + curIndex);
  FDefsList.insert(FDefsList.begin() + newIndex, std::move(def));
}

void TZIXMetaObjectDefs::Clear() {
  // From the last: each deletion from the front would move all the rest.
  while (GetCount() > 0) Delete(GetCount() - 1);
}

void TZIXMetaObjectDefs::SetDefAt(int32_t index, std::unique_ptr<TZIXMetaObjectDef> value) {
  // at() throws on a bad index; a negative one turns into a huge unsigned value and is refused the
  // same way.
  FDefsList.at(size_t(index)) = std::move(value);
}

// The first name that SameName finds equal wins; -1 when there is none.
int32_t TZIXMetaObjectDefs::GetDefNumberByName(std::string_view name) const {
  for (int32_t index = 0; index < GetCount(); ++index)
    if (SameName(FDefsList[size_t(index)]->FName, name)) return index;
  return -1;
}

// The non-const lookups share the const search and only cast the result.
TZIXMetaObjectDef* TZIXMetaObjectDefs::GetDefByName(std::string_view name) {
  return const_cast<TZIXMetaObjectDef*>(std::as_const(*this).GetDefByName(name));
}

const TZIXMetaObjectDef* TZIXMetaObjectDefs::GetDefByName(std::string_view name) const {
  int32_t index = GetDefNumberByName(name);
  return index < 0 ? nullptr : GetDefAt(index);
}

int32_t TZIXMetaObjectDefs::GetDefNumberByObjectId(int32_t id) const {
  // Asked for each row a statement changes: the list is walked directly,
  // not through the count's virtual call at every step.
  const size_t count = FDefsList.size();
  for (size_t index = 0; index < count; ++index)
    if (FDefsList[index]->FObjectID == id) return int32_t(index);
  return -1;
}

TZIXMetaObjectDef* TZIXMetaObjectDefs::GetDefByObjectId(int32_t id) {
  return const_cast<TZIXMetaObjectDef*>(std::as_const(*this).GetDefByObjectId(id));
}

const TZIXMetaObjectDef* TZIXMetaObjectDefs::GetDefByObjectId(int32_t id) const {
  int32_t index = GetDefNumberByObjectId(id);
  return index < 0 ? nullptr : GetDefAt(index);
}

TZIXMetaObjectDef* TZIXFieldDefs::InternalAddCreated() {
  return GetDefAt(Add(std::make_unique<TZIXFieldDef>()));
}

// GetDefNumberByName returns the first match, so any later field of the same name finds a
// different number. Example: fields "A" then "a" give 0 for field 1, and the load fails with error
// 10424.
void TZIXFieldDefs::LoadFromStream(TStream& stream) {
  TZIXMetaObjectDefs::LoadFromStream(stream);
  // Names find fields: two stored fields of one name would hide each other.
  for (int32_t fieldNo = 0; fieldNo < GetCount(); ++fieldNo)
    if (GetDefNumberByName(GetDef(fieldNo)->FName) != fieldNo)
      throw EZIXException(10424, "Duplicate field name %s", {GetDef(fieldNo)->FName});
  // The layout must fit a 32-bit record size.
  GetMemoryRecordBufferSize();
}

// True when each field refers to its own position; an empty list counts as true.
bool TZIXFieldDefs::RefersToOwnFields() const {
  for (int32_t fieldNo = 0; fieldNo < GetCount(); ++fieldNo)
    if (GetDef(fieldNo)->FFieldNoReference != fieldNo) return false;
  return true;
}

void TZIXFieldDefs::ReferToOwnFields() {
  for (int32_t fieldNo = 0; fieldNo < GetCount(); ++fieldNo) GetDef(fieldNo)->FFieldNoReference = fieldNo;
}

// Offsets start past the null flags, in field order. The disk layout falls behind the memory
// layout after each BLOB field (6 bytes against its memory size), so both offsets are kept.
void TZIXFieldDefs::RecalcFieldOffsets() {
  int32_t memoryOffset = NullFlagsSize(GetCount());
  int32_t diskOffset = memoryOffset;
  // The whole size is checked before any offset changes; disk sizes never exceed memory sizes, so
  // the disk offsets fit as well.
  GetMemoryRecordBufferSize();  // raises when the layout leaves 32 bits
  for (int32_t fieldNo = 0; fieldNo < GetCount(); ++fieldNo) {
    TZIXFieldDef* field = GetDef(fieldNo);
    field->FMemoryOffset = memoryOffset;
    field->FDiskOffset = diskOffset;
    memoryOffset += field->FMemoryDataSize;
    diskOffset += field->FDiskDataSize;
  }
}

namespace {

// Worked out several times at every open of a table: the count is read
// once, not through its virtual call at every field.
int32_t RecordSize(const TZIXFieldDefs& fields, int32_t TZIXFieldDef::*dataSize) {
  const int32_t count = fields.GetCount();
  int64_t size = NullFlagsSize(count);
  for (int32_t fieldNo = 0; fieldNo < count; ++fieldNo) size += fields.GetDef(fieldNo)->*dataSize;
  if (size > std::numeric_limits<int32_t>::max()) throw EIntOverflow("Record size out of range");
  return int32_t(size);
}

}  // namespace

int32_t TZIXFieldDefs::GetMemoryRecordBufferSize() const {
  return RecordSize(*this, &TZIXFieldDef::FMemoryDataSize);
}

int32_t TZIXFieldDefs::GetDiskRecordBufferSize() const {
  return RecordSize(*this, &TZIXFieldDef::FDiskDataSize);
}

TZIXMetaObjectDef* TZIXIndexDefs::InternalAddCreated() {
  return GetDefAt(Add(std::make_unique<TZIXIndexDef>()));
}

// Temporary indexes are left out of SaveToStream, and their count with them.
bool TZIXIndexDefs::IsStored(const TZIXMetaObjectDef& def) const {
  return !static_cast<const TZIXIndexDef&>(def).FTemporary;
}

// Finds an index whose leading columns match the request and returns its object ID, not its
// position, or -1 when none matches. An index with more columns than asked still matches on its
// prefix.
int32_t TZIXIndexDefs::FindIndex(const std::vector<std::string>* fieldNames,
                                 const std::vector<std::string>* ascDescList,
                                 const std::vector<std::string>* caseSensitivityList, int32_t sessionID,
                                 const TZIXFieldDefs* fieldDefs) const {
  // Each list is required; a missing one raises its own error code.
  if (fieldNames == nullptr) throw EZIXException(10389, "Nil pointer occured");
  if (ascDescList == nullptr) throw EZIXException(10390, "Nil pointer occured");
  if (caseSensitivityList == nullptr) throw EZIXException(10391, "Nil pointer occured");
  if (fieldNames->size() != ascDescList->size())
    throw EZIXException(10276, "Error - different list lengths. L1 = %d, L2 = %d",
                        {int64_t(fieldNames->size()), int64_t(ascDescList->size())});
  if (fieldNames->size() != caseSensitivityList->size())
    throw EZIXException(10277, "Error - different list lengths. L1 = %d, L2 = %d",
                        {int64_t(fieldNames->size()), int64_t(caseSensitivityList->size())});
  for (int32_t index = 0; index < GetCount(); ++index) {
    const TZIXIndexDef& indexDef = *GetIndexDef(index);
    if (size_t(indexDef.GetColumnCount()) < fieldNames->size()) continue;
    // A temporary index is seen only by the session that owns it.
    if (indexDef.FTemporary && indexDef.FSessionID != sessionID) continue;
    if (Matches(indexDef, *fieldNames, *ascDescList, *caseSensitivityList, fieldDefs))
      return indexDef.FObjectID;
  }
  return -1;
}

// Compares the asked columns against the index's first columns, position by position.
bool TZIXIndexDefs::Matches(const TZIXIndexDef& indexDef, const std::vector<std::string>& fieldNames,
                            const std::vector<std::string>& ascDescList,
                            const std::vector<std::string>& caseSensitivityList,
                            const TZIXFieldDefs* fieldDefs) const {
  for (size_t position = 0; position < fieldNames.size(); ++position) {
    const TZIXIndexColumn& column = indexDef.GetIndexColumn(int32_t(position));
    if (!SameName(column.FFieldName, fieldNames[position])) return false;
    // Only "ASC" and "DESC" constrain the direction; any other text accepts either.
    if (ascDescList[position] == "ASC" && column.FDescending) return false;
    if (ascDescList[position] == "DESC" && !column.FDescending) return false;
    // Without field definitions, or for a name not found among them, the field counts as not a
    // string.
    const TZIXFieldDef* field = fieldDefs ? fieldDefs->GetFieldDefByName(fieldNames[position]) : nullptr;
    bool isString = field && (IsStringFieldType(field->FBaseFieldType) ||
                              IsWideStringFieldType(field->FBaseFieldType));
    // Asking "CASE" refuses a case-insensitive column only for a string field; asking "NO_CASE"
    // always needs a case-insensitive column.
    if (isString && caseSensitivityList[position] == "CASE" && column.FCaseInsensitive) return false;
    if (caseSensitivityList[position] == "NO_CASE" && !column.FCaseInsensitive) return false;
  }
  return true;
}

void TZIXConstraintDefs::SaveToStream(TStream& stream) const {
  // Every definition is counted and written here, each preceded by its type byte, which
  // CreateForLoad reads to choose the class.
  Write(stream, GetCount(), 10158);
  for (int32_t index = 0; index < GetCount(); ++index) {
    Write(stream, GetDef(index)->FConstraintType, 10219);
    GetDef(index)->SaveToStream(stream);
  }
}

TZIXMetaObjectDef* TZIXConstraintDefs::CreateForLoad(TStream& stream) {
  auto constraintType = Read<uint8_t>(stream, 10220);
  // Foreign keys and values above ctCheck are refused before any item is created.
  if (constraintType == ctFK || constraintType > ctCheck)
    throw EZIXException(30316, "Unknown Constraint Type: '%d'", {constraintType});
  return AddOfType(TZIXConstraintType(constraintType));
}

// Unlike the base list, no duplicate names are checked here; each item is recreated by its own
// type.
void TZIXConstraintDefs::Assign(const TZIXMetaObjectDefs& source) {
  if (&source == this) return;
  Clear();
  for (int32_t index = 0; index < source.GetCount(); ++index) {
    const auto& def = SameKind<TZIXConstraintDef>(*source.GetDefAt(index));
    // A foreign key in the source stops the copy, leaving the items copied before it.
    if (def.FConstraintType == ctFK) throw EZIXException(30035, "Not implemented yet");
    AddOfType(def.FConstraintType)->Assign(def);
  }
}

// Creates and appends an empty definition of the given kind; foreign keys and unknown kinds throw
// error 30035.
TZIXConstraintDef* TZIXConstraintDefs::AddOfType(TZIXConstraintType constraintType) {
  switch (constraintType) {
    case ctPK: return AddPK();
    case ctUnique: return AddUnique();
    case ctNotNull: return AddNotNull();
    case ctCheck: return AddCheck();
    default: throw EZIXException(30035, "Not implemented yet");
  }
}

namespace {

template <typename Def>
Def* AddNew(TZIXMetaObjectDefs& list) {
  // The pointer is taken before the move, since the list owns the definition afterwards.
  auto def = std::make_unique<Def>();
  Def* added = def.get();
  list.Add(std::move(def));
  return added;
}

}  // namespace

TZIXConstraintDefNotNull* TZIXConstraintDefs::AddNotNull() {
  return AddNew<TZIXConstraintDefNotNull>(*this);
}

TZIXConstraintDefCheck* TZIXConstraintDefs::AddCheck() {
  return AddNew<TZIXConstraintDefCheck>(*this);
}

TZIXConstraintDefPrimary* TZIXConstraintDefs::AddPK() {
  return AddNew<TZIXConstraintDefPrimary>(*this);
}

TZIXConstraintDefUnique* TZIXConstraintDefs::AddUnique() {
  return AddNew<TZIXConstraintDefUnique>(*this);
}

// ---------------------------------------------------------------------------
// Session

void TZIXBaseSession::SetObject(std::unique_ptr<TZIXSessionNamedObject> value) {
  // An object of ID -1 is matched by name and any other by ID; only the first match is removed,
  // and the new object always goes last.
  auto sameKey = [&value](const std::unique_ptr<TZIXSessionNamedObject>& object) {
    return value->FObjectID == -1 ? SameName(object->FName, value->FName)
                                  : object->FObjectID == value->FObjectID;
  };
  auto existing = std::find_if(FSessionNamedObjectList.begin(), FSessionNamedObjectList.end(), sameKey);
  if (existing != FSessionNamedObjectList.end()) FSessionNamedObjectList.erase(existing);
  FSessionNamedObjectList.push_back(std::move(value));
}

void TZIXBaseSession::SetSequenceValue(int32_t objectID, int64_t value) {
  // SetObject would free the one object of that ID, the last, and put the
  // new one last again: the same list. (Objects of ID -1 go by name.)
  // The type is final: its type's identity says what a cast would, for
  // less than a cast costs each record a copy stores.
  if (objectID != -1 && !FSessionNamedObjectList.empty() && FSessionNamedObjectList.back()->FObjectID == objectID) {
    TZIXSessionNamedObject& last = *FSessionNamedObjectList.back();
    if (typeid(last) == typeid(TZIXSessionNamedObjectSequenceValue)) {
      static_cast<TZIXSessionNamedObjectSequenceValue&>(last).FValue = value;
      return;
    }
  }
  // Otherwise the general path removes any earlier object of this ID and appends a new sequence
  // value.
  SetObject(std::make_unique<TZIXSessionNamedObjectSequenceValue>(objectID, value));
}

// First match by SameName, or null.
TZIXSessionNamedObject* TZIXBaseSession::GetObjectByName(std::string_view objectName) const {
  for (const auto& object : FSessionNamedObjectList)
    if (SameName(object->FName, objectName)) return object.get();
  return nullptr;
}

// First object with that ID, or null.
TZIXSessionNamedObject* TZIXBaseSession::GetObjectByID(int32_t id) const {
  for (const auto& object : FSessionNamedObjectList)
    if (object->FObjectID == id) return object.get();
  return nullptr;
}

// Removes only the first object of that ID; an unknown ID changes nothing.
void TZIXBaseSession::DeleteObject(int32_t id) {
  auto existing = std::find_if(FSessionNamedObjectList.begin(), FSessionNamedObjectList.end(),
                               [id](const auto& object) { return object->FObjectID == id; });
  if (existing != FSessionNamedObjectList.end()) FSessionNamedObjectList.erase(existing);
}

// ---------------------------------------------------------------------------
// Cursor

TZIXCursor::TZIXCursor() = default;

// Frees each of the three record buffers that is set; the others stay null.
TZIXCursor::~TZIXCursor() {
  for (uint8_t** buffer : {&FCurrentRecordBuffer, &FDistinctRecordBuffer, &FEditRecordBuffer})
    if (*buffer != nullptr) MemoryManager.FreeAndNil(*buffer);
}

// Both names are checked before the cut, and the new name is stored cut to the name limit.
void TZIXCursor::RenameField(const std::string& fieldName, const std::string& newFieldName) {
  if (!FFieldDefs || FFieldDefs->GetFieldDefByName(fieldName) == nullptr)
    throw EZIXException(30345, "Field '%s' not found", {fieldName});
  if (FFieldDefs->GetFieldDefByName(newFieldName) != nullptr)
    throw EZIXException(30346, "Cannot rename field '%s'. Field '%s' already exists",
                        {fieldName, newFieldName});
  FFieldDefs.Edit().GetFieldDefByName(fieldName)->FName = CutName(newFieldName);
}

void TZIXCursor::FreeRecordBuffer(uint8_t*& buffer) {
  if (buffer != nullptr) MemoryManager.FreeAndNil(buffer);
}

// The name is kept even when no index has it, and the ID is then -1. The record bitmap is dropped
// only when the index ID actually changes.
void TZIXCursor::SetIndexName(const std::string& value) {
  FIndexName = value;
  const TZIXIndexDefs* indexDefs = IndexDefsAsCopied();
  const TZIXIndexDef* indexDef = indexDefs != nullptr ? indexDefs->GetIndexDefByName(value) : nullptr;
  const int32_t indexID = indexDef ? indexDef->FObjectID : -1;
  if (indexID != FIndexID) DisableRecordBitmap();
  FIndexID = indexID;
}

// The number is a visible field's, and it is mapped through FFieldNoReference to the physical
// field whose bytes are read.
bool TZIXCursor::GetFieldData(int32_t fieldNo, void* buffer, const uint8_t* recordBuffer) const {
  if (fieldNo < 0 || fieldNo >= FVisibleFieldDefs->GetCount())
    throw EZIXException(10005, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {fieldNo, FVisibleFieldDefs->GetCount()});
  return ::GetFieldData(FVisibleFieldDefs->GetDef(fieldNo)->FFieldNoReference, *FFieldDefs, buffer, recordBuffer);
}

void TZIXCursor::SetFieldData(int32_t fieldNo, const void* buffer, uint8_t* recordBuffer) {
  if (fieldNo < 0 || fieldNo >= FVisibleFieldDefs->GetCount())
    throw EZIXException(10006, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {fieldNo, FVisibleFieldDefs->GetCount()});
  ::SetFieldData(FVisibleFieldDefs->GetDef(fieldNo)->FFieldNoReference, *FFieldDefs, buffer, recordBuffer);
}

// With directAccess the number is already physical; otherwise it is a visible number mapped
// through FFieldNoReference. Each mode reports an out-of-range number with its own error code.
const TZIXFieldDef& TZIXCursor::PhysicalField(int32_t fieldNo, bool directAccess, int32_t physicalCode,
                                             int32_t visibleCode, int32_t& physicalNo) const {
  const TZIXFieldDefs& fields = directAccess ? *FFieldDefs : *FVisibleFieldDefs;
  if (fieldNo < 0 || fieldNo >= fields.GetCount())
    throw EZIXException(directAccess ? physicalCode : visibleCode,
                        "Invalid field number - FieldNo = %d, FieldCount = %d", {fieldNo, fields.GetCount()});
  physicalNo = directAccess ? fieldNo : fields.GetDef(fieldNo)->FFieldNoReference;
  return *FFieldDefs->GetDef(physicalNo);
}

void TZIXCursor::GetFieldValue(TZIXVariant& value, int32_t fieldNo, bool directAccess) const {
  int32_t physicalNo = 0;
  const TZIXFieldDef& field = PhysicalField(fieldNo, directAccess, 20191, 10317, physicalNo);
  // A NULL field gives a cleared value of unknown type, and its bytes are never read.
  if (CheckNullFlag(physicalNo, FCurrentRecordBuffer)) {
    value.Clear(bftUnknown);
    return;
  }
  value.SetData(FCurrentRecordBuffer + field.FMemoryOffset, field.FMemoryDataSize, field.FBaseFieldType, true);
}

void TZIXCursor::SetFieldValue(const TZIXVariant& value, int32_t fieldNo, bool directAccess,
                               uint8_t* recordBuffer) {
  // With no buffer given, the current record is written.
  if (recordBuffer == nullptr) recordBuffer = FCurrentRecordBuffer;
  int32_t physicalNo = 0;
  const TZIXFieldDef& field = PhysicalField(fieldNo, directAccess, 20192, 20193, physicalNo);
  // Storing NULL only sets the null flag, leaving the field's bytes as they were.
  if (value.IsNull()) {
    SetNullFlag(true, physicalNo, recordBuffer);
    return;
  }
  // The value is copied before the cast, so the caller's value keeps its type.
  TZIXVariant converted;
  converted.Assign(value, true);
  converted.Cast(field.FBaseFieldType);
  uint8_t* data = recordBuffer + field.FMemoryOffset;
  // An empty text copies no bytes: the field is cleared so that none of its
  // old value shows through.
  if (!converted.CopyDataToAddress(data, field.FMemoryDataSize))
    std::fill(data, data + field.FMemoryDataSize, uint8_t(0));
  SetNullFlag(false, physicalNo, recordBuffer);
}

namespace {

// Zeroes a text field's bytes after its terminating zero of charSize bytes.
#if defined(__SSE2__)
// The end of a wide text of whole blocks of eight characters and more:
// the blocks up to the one with a zero character, a zero one marking both
// bytes of it, the first pair its place, the end after it; -1 where the
// blocks have none.
inline int32_t WideEndInBlocks(const uint8_t* data, int32_t size) {
  // Example: a zero character at character 3 sets mask bits 6 and 7, so countr_zero gives 6 and
  // the text ends at byte 8.
  const __m128i zero = _mm_setzero_si128();
  // Only whole 16-byte blocks are read, and each starts at an even offset, so a zero lane is
  // always one aligned character.
  for (int32_t at = 0; at + 16 <= size; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const int zeroBytes = _mm_movemask_epi8(_mm_cmpeq_epi16(block, zero));
    if (zeroBytes != 0) return at + std::countr_zero(unsigned(zeroBytes)) + 2;
  }
  return -1;
}

// The same text cleared after its end; false where the blocks have none.
inline bool ClearWideAfterTerminatorInBlocks(uint8_t* data, int32_t size) {
  const int32_t end = WideEndInBlocks(data, size);
  if (end < 0) return false;
  std::memset(data + end, 0, size_t(size - end));
  return true;
}
#endif

// Zeroes each byte after the first zero character of the given width; a text with no zero
// character is left as it is.
void ClearAfterTerminator(uint8_t* data, int32_t size, int32_t charSize) {
  // The common widths are searched without a test per byte of a lambda:
  // every stored record passes here once per text field.
  if (charSize == 1) {
    // A negative size searches nothing.
    auto* zero = static_cast<uint8_t*>(std::memchr(data, 0, size_t(std::max(size, 0))));
    if (zero != nullptr) std::fill(zero + 1, data + size, uint8_t(0));
    return;
  }
  if (charSize == 2) {
    int32_t at = 0;
#if defined(__SSE2__)
    if (ClearWideAfterTerminatorInBlocks(data, size)) return;
    // The whole blocks held no zero, so the search goes on from the first byte after the last
    // block. Example: size 40 resumes at 32.
    at = size / 16 * 16;
#endif
    // Four characters a word while none of them is zero (a lane of the
    // word minus one in each lane borrows into its top bit only from zero),
    // then character by character to the first zero one.
    constexpr uint64_t LaneOnes = 0x0001000100010001ULL;
    constexpr uint64_t LaneTops = 0x8000800080008000ULL;
    // The loop stops on the word holding a zero character without moving past it, so the character
    // loop below starts on that word.
    for (; at + 8 <= size; at += 8) {
      uint64_t word = 0;
      std::memcpy(&word, data + at, sizeof word);
      if (((word - LaneOnes) & ~word & LaneTops) != 0) break;
    }
    for (; at + 2 <= size; at += 2) {
      if ((data[at] | data[at + 1]) == 0) {
        std::fill(data + at + 2, data + size, uint8_t(0));
        return;
      }
    }
    return;
  }
  // Any other width is scanned one character at a time.
  for (int32_t at = 0; at + charSize <= size; at += charSize) {
    if (std::all_of(data + at, data + at + charSize, [](uint8_t byte) { return byte == 0; })) {
      std::fill(data + at + charSize, data + size, uint8_t(0));
      return;
    }
  }
}

// One text field's unused bytes zeroed: all of them when it is NULL.
void ClearTextFieldGarbage(const TZIXCursor::TTextFieldPlace& place, uint8_t* recordBuffer) {
  // The null flag is read from the same buffer that is cleared.
  uint8_t* data = recordBuffer + place.Offset;
  if (CheckNullFlag(place.FieldNo, recordBuffer))
    std::fill(data, data + place.Size, uint8_t(0));
  else
    ClearAfterTerminator(data, place.Size, place.CharSize);
}

}  // namespace

// Computed once from the physical fields, so that ClearTextFieldsGarbage can run per record
// without walking the definitions. Wide types get a character size of 2, all others 1.
std::vector<TZIXCursor::TTextFieldPlace> TZIXCursor::TextFieldPlaces() const {
  std::vector<TTextFieldPlace> places;
  for (int32_t fieldNo = 0; fieldNo < FFieldDefs->GetCount(); ++fieldNo) {
    const TZIXFieldDef& field = *FFieldDefs->GetDef(fieldNo);
    if (!IsStringFieldType(field.FBaseFieldType)) continue;
    places.push_back({fieldNo, field.FMemoryOffset, field.FMemoryDataSize,
                      IsWideStringFieldType(field.FBaseFieldType) ? 2 : 1});
  }
  return places;
}

void TZIXCursor::ClearTextFieldsGarbage(const std::vector<TTextFieldPlace>& places, uint8_t* recordBuffer) {
  ClearTextFieldsGarbage(places, recordBuffer, recordBuffer);
}

// The null flag and the text's end are read from source and the zeros written to recordBuffer, so
// recordBuffer must already hold source's bytes for these fields. The fallback reads recordBuffer
// itself.
void TZIXCursor::ClearTextFieldsGarbage(const std::vector<TTextFieldPlace>& places, const uint8_t* source,
                                        uint8_t* recordBuffer) {
  for (const TTextFieldPlace& place : places) {
#if defined(__SSE2__)
    // A copy passes here for every record: a wide text that ends within
    // its blocks, the most common field, is cleared without the dispatch.
    if (place.CharSize == 2 && !CheckNullFlag(place.FieldNo, source)) {
      const int32_t end = WideEndInBlocks(source + place.Offset, place.Size);
      if (end >= 0) {
        std::memset(recordBuffer + place.Offset + end, 0, size_t(place.Size - end));
        continue;
      }
    }
#endif
    ClearTextFieldGarbage(place, recordBuffer);
  }
}

// Does the same as TextFieldPlaces followed by ClearTextFieldsGarbage, but walks the definitions
// each time.
void TZIXCursor::ClearStringFieldsGarbage(uint8_t* recordBuffer) const {
  for (int32_t fieldNo = 0; fieldNo < FFieldDefs->GetCount(); ++fieldNo) {
    const TZIXFieldDef& field = *FFieldDefs->GetDef(fieldNo);
    if (!IsStringFieldType(field.FBaseFieldType)) continue;
    ClearTextFieldGarbage({fieldNo, field.FMemoryOffset, field.FMemoryDataSize,
                           IsWideStringFieldType(field.FBaseFieldType) ? 2 : 1},
                          recordBuffer);
  }
}

uint8_t* TZIXCursor::AllocateRecordBuffer() const {
  return static_cast<uint8_t*>(MemoryManager.AllocMem(FRecordBufferSize));
}

uint8_t* TZIXCursor::AllocateKeyRecordBuffer() const {
  return static_cast<uint8_t*>(MemoryManager.GetMem(FKeyBufferSize));
}

// The key buffer is zeroed over its own size before the record is initialised in it.
void TZIXCursor::InternalInitKeyBuffer(uint8_t* recordBuffer) {
  std::fill(recordBuffer, recordBuffer + FKeyBufferSize, uint8_t(0));
  InternalInitRecord(recordBuffer, false);
}

// The block holds the first and last positions and the current record ID; RestorePosition reads it
// back, so it takes only a block made here.
ZIXMemoryBlock TZIXCursor::SavePosition() const {
  ZIXMemoryBlock pos(int64_t(sizeof(TZIXCursorPos)));
  StoreValue(pos.Data(), TZIXCursorPos{FirstPosition, LastPosition, CurrentRecordID});
  return pos;
}

void TZIXCursor::RestorePosition(const ZIXMemoryBlock& pos) {
  auto saved = LoadValue<TZIXCursorPos>(pos.Data());
  FirstPosition = saved.FirstPosition;
  LastPosition = saved.LastPosition;
  CurrentRecordID = saved.RecordID;
}

// Clears the bitmap when there is one and drops any held unique match.
void TZIXCursor::DisableRecordBitmap() {
  if (FRecordBitmap) FRecordBitmap->Clear();
  FUniqueMatch.Held = false;
}

void TZIXCursor::NoteFieldsChanged() {
  // One counter is shared by every cursor, and it is atomic, so no two calls on any thread get the
  // same stamp.
  static std::atomic<uint64_t> lastStamp{0};
  FFieldsStamp = ++lastStamp;
}

void TZIXCursor::ApplyProjection(const std::vector<std::string>& fieldNamesList,
                                 const std::vector<std::string>& aliasList) {
  // Every name needs an alias entry (empty for none), and an empty projection is refused.
  if (fieldNamesList.size() != aliasList.size())
    throw EZIXException(10321, "Error - different list lengths. L1 = %d, L2 = %d",
                        {int64_t(fieldNamesList.size()), int64_t(aliasList.size())});
  if (fieldNamesList.empty()) throw EZIXException(10322, "No fields were specified while setting projection");
  // A list of its own, whoever read the one before.
  FVisibleFieldDefs = TZIXSharedDefs<TZIXFieldDefs>::Empty();
  TZIXFieldDefs& visibleDefs = FVisibleFieldDefs.Edit();
  NoteFieldsChanged();
  TZIXShownNames shownNames(fieldNamesList.size());
  // Each name's first definition, as GetDefNumberByName finds it: searched
  // name by name, a projection of a wide result costs the square of its
  // width. A few names are searched faster than the map is made.
  constexpr size_t MostNamesSearched = 8;
  // The map is built only for more than 8 names, and only when the cursor has field definitions.
  const bool indexed = FFieldDefs && fieldNamesList.size() > MostNamesSearched;
  auto defName = [this](int32_t fieldNo) { return std::string_view(FFieldDefs->GetDef(fieldNo)->FName); };
  TNameIndex<char, decltype(defName)> fieldNos(defName, indexed ? size_t(FFieldDefs->GetCount()) : 0);
  if (indexed)
    for (int32_t fieldNo = 0; fieldNo < FFieldDefs->GetCount(); ++fieldNo) fieldNos.Add(fieldNo);
  // Without field definitions every name is missing, so the first one raises error 10323.
  auto fieldNoOf = [&](const std::string& name) {
    if (!FFieldDefs) return -1;
    return indexed ? fieldNos.Find(name) : FFieldDefs->GetDefNumberByName(name);
  };
  for (size_t nameNo = 0; nameNo < fieldNamesList.size(); ++nameNo) {
    int32_t fieldNo = fieldNoOf(fieldNamesList[nameNo]);
    if (fieldNo < 0) throw EZIXException(10323, "Cannot find field %s", {fieldNamesList[nameNo]});
    auto visible = std::make_unique<TZIXFieldDef>();
    // The visible definition is a full copy of the physical one that refers back to its position.
    visible->Assign(*FFieldDefs->GetDef(fieldNo));
    visible->FFieldNoReference = fieldNo;
    // An empty alias keeps the field's own name; otherwise the alias gets the first free suffix,
    // and comes back empty once all suffixes up to the number of names are taken.
    visible->FName = shownNames.Add(aliasList[nameNo], visible->FName);
    visibleDefs.Add(std::move(visible));
  }
}

// Cursors that read runs of records override this; the base cursor throws error 30339.
bool TZIXCursor::ReadRecordRun(TZIXRecordRun&) {
  throw EZIXException(30339, "The method '%s' not overrided in class '%s'", {"ReadRecordRun", "TZIXCursor"});
}

bool TZIXCursor::IsFilterApplied() const {
  return FFilterExpression != nullptr || FilterRecord != nullptr || FSQLFilterExpression != nullptr;
}

// Keeps the buffer pointers themselves, not copies. The bitmap is dropped because the records the
// cursor shows change.
void TZIXCursor::ApplyRange(uint8_t* startBuffer, uint8_t* endBuffer, int32_t startKeyFieldCount,
                            int32_t endKeyFieldCount, bool startExclusive, bool endExclusive) {
  FRangeStartBuffer = startBuffer;
  FRangeEndBuffer = endBuffer;
  FRangeStartKeyFieldCount = startKeyFieldCount;
  FRangeEndKeyFieldCount = endKeyFieldCount;
  FRangeStartExclusive = startExclusive;
  FRangeEndExclusive = endExclusive;
  DisableRecordBitmap();
}

// Only the buffers are cleared; the key counts and exclusive flags keep their last values.
void TZIXCursor::ResetRange() {
  FRangeStartBuffer = nullptr;
  FRangeEndBuffer = nullptr;
  DisableRecordBitmap();
}

TZIXSQLFilterBinder SQLFilterBinder = nullptr;

// The filter counts as correlated when a parent query or a parent cursor is given. The binder runs
// only when both an expression and a binder are set.
void TZIXCursor::SetSQLFilter(TZIXExpression* filterExpr, TZIXAO* parentQueryAO, TZIXCursor* parentCursor) {
  FSQLFilterExpression = filterExpr;
  FSQLFilterCorrelated = parentQueryAO != nullptr || parentCursor != nullptr;
  DisableRecordBitmap();
  if (filterExpr != nullptr && SQLFilterBinder != nullptr)
    SQLFilterBinder(*filterExpr, this, parentQueryAO, parentCursor);
}
