#include "engine/storage/btree/ZIXBTree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "engine/values/ZIXBase.h"
#include "engine/values/ZIXBaseEngine.h"
#include "engine/storage/btree/ZIXBTreeChangeJournal.h"
#include "engine/storage/pages/ZIXDiskFormat.h"
#include "engine/storage/btree/ZIXFieldManager.h"
#include "engine/values/ZIXConst.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXUnaligned.h"
#include "engine/values/ZIXVariant.h"
#include "platform/os/Text.h"

namespace {

// Offsets of the B-tree page header fields in the page's data area.
constexpr int32_t IsRootOffset = 0;
constexpr int32_t IsLeafOffset = 1;
constexpr int32_t LeftPageNoOffset = 2;
constexpr int32_t RightPageNoOffset = 6;
constexpr int32_t HasKeysOffset = 10;
constexpr int32_t HasSuffixesOffset = 11;
constexpr int32_t KeyPrefixSizeOffset = 12;
constexpr int32_t EntryCountOffset = 14;
constexpr int32_t PagePrefixSizeOffset = 16;

int32_t Sign(int32_t value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

[[noreturn]] void RaiseInvalidKeyPath() { throw EZIXException(ZIXKeyPathTooDeepError, "Invalid index key path"); }

[[noreturn]] void RaiseDamagedPage(int32_t pageNo) {
  throw EZIXException(ZIXIndexPageDamagedError, "Index error: invalid index page. Page No: %d", {pageNo});
}

// A page number as the 4 reference bytes of a node entry.
struct TNodeReference {
  explicit TNodeReference(int32_t pageNo) { StoreValue(Bytes, pageNo); }
  uint8_t Bytes[ZIXNodeReferenceSize];
};

}  // namespace

// ===========================================================================
// Page pool and key buffers

namespace {

// The address sanitizer must see every page object freed.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool PoolKeepsBlocks = false;
#else
constexpr bool PoolKeepsBlocks = true;
#endif

}  // namespace

TZIXBTreePagePool::~TZIXBTreePagePool() {
  for (size_t blockNo = 0; blockNo < FCount; ++blockNo) ::operator delete(FBlocks[blockNo]);
}

void* TZIXBTreePagePool::Take(size_t size) {
  if (FCount > 0 && size == FBlockSize) return FBlocks[--FCount];
  return ::operator new(size);
}

void TZIXBTreePagePool::Give(void* block, size_t size) noexcept {
  if (!block) return;
  if (PoolKeepsBlocks && FCount < Capacity && (FCount == 0 || size == FBlockSize)) {
    FBlockSize = size;
    FBlocks[FCount++] = block;
    return;
  }
  ::operator delete(block);
}

TZIXSearchKey::TZIXSearchKey(int32_t size) {
  size = std::max(size, 1);
  if (size <= InlineSize) {
    FData = FInline;
    std::memset(FData, 0, size_t(size));
  } else {
    FHeap = ZIXMemoryBlock(size, true);
    FData = FHeap.Data();
  }
}

namespace {

// A scratch block of at least size bytes, zero-filled; it grows and is
// kept, so that once warm it costs no allocation.
uint8_t* ScratchOf(ZIXMemoryBlock& block, int32_t size) {
  size = std::max(size, 1);
  if (!block || block.Size() < size) block = ZIXMemoryBlock(size, true);
  std::memset(block.Data(), 0, size_t(size));
  return block.Data();
}

}  // namespace

// ===========================================================================
// Keys

void TZIXBTreeKeyRef::SetPartCount(int32_t value) { Parts.resize(size_t(std::max(value, 0))); }

bool TZIXBTreeKeyRef::HasComparedCutParts() const {
  int32_t partCount = std::clamp(FCompareFieldCount, 0, GetPartCount());
  return std::any_of(Parts.begin(), Parts.begin() + partCount,
                     [](const TZIXKeyPart& part) { return part.AddedSize != 0; });
}

bool TZIXBTreeKeyRef::IntegerOrder(TZIXIntegerKeyOrder&) const { return false; }

int32_t TZIXBTreeKeyRef::CompareReferences(const uint8_t* reference1, const uint8_t* reference2, int32_t size) {
  if (size == ZIXRecordReferenceSize) {
    auto id1 = LoadValue<TZIXPageItemID>(reference1), id2 = LoadValue<TZIXPageItemID>(reference2);
    if (id1.PageNo != id2.PageNo) return id1.PageNo < id2.PageNo ? -1 : 1;
    if (id1.PageItemNo != id2.PageItemNo) return id1.PageItemNo < id2.PageItemNo ? -1 : 1;
    return 0;
  }
  return size > 0 ? Sign(std::memcmp(reference1, reference2, size_t(size))) : 0;
}

void TZIXRecordKeyRef::SetPartCount(int32_t value) {
  TZIXBTreeKeyRef::SetPartCount(value);
  FCompareLengths.assign(Parts.size(), -1);
}

const TZIXFieldDefs& TZIXRecordKeyRef::FieldDefs() const {
  if (!LTableData || !LTableData->FFieldManager) throw EZIXException(20044, "Pointer is nil");
  if (!LTableData->FFieldManager->FFieldDefs) throw EZIXException(20045, "Pointer is nil");
  return *LTableData->FFieldManager->FFieldDefs;
}

void TZIXRecordKeyRef::Assign(const TZIXIndexDef& indexDef, TZIXTableData* tableData) {
  LTableData = tableData;
  SetPartCount(indexDef.GetColumnCount());
  FCompareFieldCount = GetPartCount();
  FShortKeySize = 0;
  FFullKeySize = 0;
  const TZIXFieldDefs& fieldDefs = FieldDefs();
  for (int32_t partNo = 0; partNo < GetPartCount(); ++partNo) {
    const TZIXIndexColumn& column = indexDef.GetIndexColumn(partNo);
    TZIXKeyPart& part = Parts[size_t(partNo)];
    part.OffsetInShortKeyBuffer = FShortKeySize;
    part.OffsetInFullKeyBuffer = FFullKeySize;
    int32_t fieldNo = fieldDefs.GetDefNumberByName(column.FFieldName);
    if (fieldNo < 0) throw EZIXException(20043, "Cannot find index field '%s'", {column.FFieldName});
    const TZIXFieldDef& field = *fieldDefs.GetDef(fieldNo);
    if (IsBLOBFieldType(field.FBaseFieldType))
      throw EZIXException(20295,
                          "Cannot index BLOB field '%s'. Direct indexing of BLOB fields is not supported yet, "
                          "please use CAST(blob_field, string) function to convert BLOB field to a string "
                          "expression before indexing.",
                          {column.FFieldName});
    part.OffsetInRecordBuffer = field.FMemoryOffset;
    part.FieldNo = fieldNo;
    part.FullSize = field.FMemoryDataSize + 1;
    int32_t keptSize = std::max(column.FMaxIndexedSize, 0);
    bool cut = keptSize < field.FMemoryDataSize;
    part.AddedSize = cut ? ZIXCutKeyPartAddedSize : 0;
    part.ShortSize = cut ? keptSize + 1 + ZIXCutKeyPartAddedSize : part.FullSize;
    FShortKeySize += part.ShortSize;
    FFullKeySize += part.FullSize;
    part.DataType = field.FBaseFieldType;
    part.Descending = column.FDescending;
    part.CaseInsensitive = column.FCaseInsensitive;
  }
}

namespace {

// Writes one part of a key: the null marker, then valueSize bytes of the
// field's value unless the field is NULL.
void WriteKeyPart(const uint8_t* recordBuffer, const TZIXKeyPart& part, uint8_t* at, int32_t valueSize) {
  if (CheckNullFlag(part.FieldNo, recordBuffer)) {
    *at = BTreeKeyIsNull;
    return;
  }
  *at = BTreeKeyIsNotNull;
  std::memcpy(at + 1, recordBuffer + part.OffsetInRecordBuffer, size_t(valueSize));
}

// The characters a cut text part keeps.
int32_t KeptChars(const TZIXKeyPart& part) {
  int32_t charSize = IsWideStringFieldType(part.DataType) ? 2 : 1;
  return (part.ShortSize - part.AddedSize - 1) / charSize;
}

// The kept prefix of a cut text part, at most maxChars characters, as
// wide text held by the scratch. Bytes compare as 8-bit text, as the typed
// comparison does.
std::u16string_view KeptPrefixText(const uint8_t* value, const TZIXKeyPart& part, size_t maxChars,
                                   TWideTextScratch& scratch) {
  if (IsWideStringFieldType(part.DataType)) return scratch.View(value, WideTextLength(value, maxChars));
  const char* text = reinterpret_cast<const char*>(value);
  return scratch.FromAnsi(std::string_view(text, strnlen(text, maxChars)));
}

// The order of the kept prefixes of a cut text part (each after its null
// marker) at primary strength, and whether the order of the prefixes may
// differ from the order of the whole values, so that the prefixes must
// tie. The collation decides prefixes equal in base letters by case or
// accents, but the whole values may differ in a later letter ("abb" sorts
// before "abB", yet "abBa" before "abbc"). A prefix that fills its room and
// whose base letters begin the other's (diacritics and ignorable
// characters take room without giving letters) may stand for a value on
// either side of the other. Prefixes that differ in a base letter are in
// the whole values' order, which is then their primary order: a difference
// in base letters outweighs every later one. A whole value shorter than its
// room ends there: what follows it in the other value decides, so it stays
// first.
struct TCutPrefixOrder {
  int32_t PrimaryOrder = 0;
  bool MayTie = false;
};

// Whether a cut part compares as text whose kept prefixes are read whole:
// not NULL, and no partial comparison within the kept prefix (which
// compares the values themselves).
bool ComparesCutPrefixes(const uint8_t* at1, const uint8_t* at2, const TZIXKeyPart& part, int32_t length) {
  bool text = IsStringFieldType(part.DataType) || part.DataType == bftBytes;
  if (!text || *at1 == BTreeKeyIsNull || *at2 == BTreeKeyIsNull) return false;
  return length < 0 || length > KeptChars(part);
}

// The order of two kept prefixes of letters and digits (up to their first
// difference), without the collator. Each such character gives one weight,
// so a prefix that fills its room and sorts first begins the other's
// weights only by being equal to them: the prefixes may tie exactly when
// they are equal.
std::optional<TCutPrefixOrder> RankedCutPrefixOrder(const uint8_t* at1, const uint8_t* at2, const TZIXKeyPart& part,
                                                    size_t keptChars) {
  std::optional<int> order =
      RankedKeptPrimaryOrder(at1 + 1, at2 + 1, keptChars, IsWideStringFieldType(part.DataType));
  if (!order) return std::nullopt;
  return TCutPrefixOrder{*order, *order == 0};
}

TCutPrefixOrder CompareCutPrefixes(const uint8_t* at1, const uint8_t* at2, const TZIXKeyPart& part) {
  size_t keptChars = size_t(KeptChars(part));
  // Keys in order mostly repeat the prefix of the key before (a surname,
  // say): the same bytes are equal prefixes in any script, which the
  // collator would only confirm.
  const size_t keptBytes = keptChars * (IsWideStringFieldType(part.DataType) ? 2 : 1);
  if (std::memcmp(at1 + 1, at2 + 1, keptBytes) == 0) return TCutPrefixOrder{0, true};
  if (std::optional<TCutPrefixOrder> ranked = RankedCutPrefixOrder(at1, at2, part, keptChars)) return *ranked;
  TWideTextScratch scratch1, scratch2;
  std::u16string_view prefix1 = KeptPrefixText(at1 + 1, part, keptChars, scratch1);
  std::u16string_view prefix2 = KeptPrefixText(at2 + 1, part, keptChars, scratch2);
  TCutPrefixOrder order{ComparePrimaryWeights(prefix1, prefix2), false};
  // Only the prefix with the smaller weights may have weights that begin
  // the other's.
  if (order.PrimaryOrder == 0)
    order.MayTie = true;
  else if (order.PrimaryOrder < 0)
    order.MayTie = prefix1.size() == keptChars && PrimaryWeightsBeginBefore(prefix1, prefix2);
  else
    order.MayTie = prefix2.size() == keptChars && PrimaryWeightsBeginBefore(prefix2, prefix1);
  return order;
}

}  // namespace

void TZIXRecordKeyRef::MakeShortKeyFromRecordBuffer(const uint8_t* recordBuffer, uint8_t* keyBuffer) {
  LRecordBuffer = recordBuffer;
  for (const TZIXKeyPart& part : Parts)
    WriteKeyPart(recordBuffer, part, keyBuffer + part.OffsetInShortKeyBuffer, part.ShortSize - part.AddedSize - 1);
}

void TZIXRecordKeyRef::MakeFullKeyFromRecordBuffer(const uint8_t* recordBuffer, uint8_t* keyBuffer) const {
  for (const TZIXKeyPart& part : Parts)
    WriteKeyPart(recordBuffer, part, keyBuffer + part.OffsetInFullKeyBuffer, part.FullSize - 1);
}

bool TZIXRecordKeyRef::RecordKeysIdentical(const uint8_t* recordBuffer1, const uint8_t* recordBuffer2,
                                           int32_t partCount) const {
  int32_t count = std::min(partCount, GetPartCount());
  for (int32_t partNo = 0; partNo < count; ++partNo) {
    const TZIXKeyPart& part = Parts[size_t(partNo)];
    bool null1 = CheckNullFlag(part.FieldNo, recordBuffer1), null2 = CheckNullFlag(part.FieldNo, recordBuffer2);
    if (null1 != null2) return false;
    if (null1) continue;  // a NULL part is its marker alone
    const uint8_t* value1 = recordBuffer1 + part.OffsetInRecordBuffer;
    const uint8_t* value2 = recordBuffer2 + part.OffsetInRecordBuffer;
    // Integers and dates, the usual key columns, as one load each.
    const size_t size = size_t(part.FullSize - 1);
    if (size == 4) {
      if (LoadValue<uint32_t>(value1) != LoadValue<uint32_t>(value2)) return false;
    } else if (size == 8) {
      if (LoadValue<uint64_t>(value1) != LoadValue<uint64_t>(value2)) return false;
    } else if (std::memcmp(value1, value2, size) != 0) {
      return false;
    }
  }
  return true;
}

void TZIXRecordKeyRef::RetrieveFullKeyByRecordID(const TZIXPageItemID& recordID, uint8_t* fullKey,
                                                 int32_t sessionID) const {
  const TZIXFieldDefs& fieldDefs = FieldDefs();
  if (!LTableData->FRecordManager) throw EZIXException(20170, "Cannot retrieve record for index");
  uint8_t* record = ScratchOf(FRecord, fieldDefs.GetMemoryRecordBufferSize());
  TZIXNavigationInfo navigationInfo{grmCurrent, -1, recordID, record, false, false, grrError};
  LTableData->FRecordManager->GetRecordBuffer(sessionID, navigationInfo);
  if (navigationInfo.GetRecordResult != grrOK) throw EZIXException(20170, "Cannot retrieve record for index");
  MakeFullKeyFromRecordBuffer(record, fullKey);
}

namespace {

template <typename T>
int32_t OrderOf(const uint8_t* value1, const uint8_t* value2) {
  T number1 = LoadValue<T>(value1), number2 = LoadValue<T>(value2);
  return number1 < number2 ? -1 : (number2 < number1 ? 1 : 0);
}

}  // namespace

int32_t TZIXRecordKeyRef::ComparePartValues(const uint8_t* value1, const uint8_t* value2, const TZIXKeyPart& part,
                                            bool null1, bool null2, int32_t length) const {
  // The kinds that fill most indexes compare here directly, as the typed
  // comparison compares them (NULL before every value, integers by value,
  // wide text by the collation up to its zero); the rest go through it.
  if (null1 || null2) return null1 == null2 ? 0 : (null1 ? -1 : 1);
  switch (part.DataType) {
    case bftSignedInt32:
    case bftDate:
    case bftTime:
      return OrderOf<int32_t>(value1, value2);
    case bftSignedInt64:
      return OrderOf<int64_t>(value1, value2);
    case bftWideChar:
    case bftWideVarchar: {
      size_t limit = length >= 0 ? size_t(length) : SIZE_MAX;
      TWideTextScratch text1, text2;
      return CompareText(text1.View(value1, WideTextLength(value1, limit)),
                         text2.View(value2, WideTextLength(value2, limit)), part.CaseInsensitive);
    }
    default:
      return CompareValueBuffersForOrder(value1, value2, part.DataType, part.DataType, null1, null2, length,
                                         part.CaseInsensitive, DefaultCompareLocale);
  }
}

int32_t TZIXRecordKeyRef::CompareFullKeys(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2) {
  const int32_t partCount = ComparedPartCount();
  for (int32_t partNo = 0; partNo < partCount; ++partNo)
    if (const int32_t result = CompareFullKeyPart(partNo, keyBuffer1, keyBuffer2); result != 0) return result;
  return 0;
}

int32_t TZIXRecordKeyRef::CompareFullKeyPart(int32_t partNo, const uint8_t* keyBuffer1,
                                             const uint8_t* keyBuffer2) const {
  const TZIXKeyPart& part = Parts[size_t(partNo)];
  const uint8_t* at1 = keyBuffer1 + part.OffsetInFullKeyBuffer;
  const uint8_t* at2 = keyBuffer2 + part.OffsetInFullKeyBuffer;
  // Parts of the same bytes tie whatever their comparison: a cut name
  // repeated in the leading column goes on to the next without the
  // collator.
  if (std::memcmp(at1, at2, size_t(part.FullSize)) == 0) return 0;
  const int32_t result = ComparePartValues(at1 + 1, at2 + 1, part, *at1 == BTreeKeyIsNull,
                                           *at2 == BTreeKeyIsNull, FCompareLengths[size_t(partNo)]);
  return part.Descending ? -result : result;
}

bool TZIXRecordKeyRef::CutTieComesFromCut(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2,
                                          const TZIXKeyPart& part, int32_t length) const {
  // The probe: one byte set just past key 1's kept prefix. When the prefix
  // is a whole value, its terminator comes first and the byte changes
  // nothing: the values are equal. Otherwise both prefixes fill their room
  // and the tie may come from the cut. Key 1 may lie in a cached page, so
  // the byte is set in a scratch copy of its value.
  const uint8_t* at1 = keyBuffer1 + part.OffsetInShortKeyBuffer;
  const uint8_t* at2 = keyBuffer2 + part.OffsetInShortKeyBuffer;
  size_t valueSize = size_t(part.ShortSize - 1);
  // Two zero bytes past the room end a text that fills it, so a read of the
  // probe's text stops inside the scratch copy.
  if (FProbe.size() < valueSize + 2) FProbe.resize(valueSize + 2);
  std::memcpy(FProbe.data(), at1 + 1, valueSize);
  FProbe[valueSize] = 0;
  FProbe[valueSize + 1] = 0;
  FProbe[size_t(part.ShortSize - part.AddedSize - 1)] = 1;
  return ComparePartValues(FProbe.data(), at2 + 1, part, *at1 == BTreeKeyIsNull, *at2 == BTreeKeyIsNull, length) != 0;
}

int32_t TZIXRecordKeyRef::CompareByFullKeys(int32_t sessionID, const uint8_t* reference1,
                                            const uint8_t* reference2) {
  uint8_t* fullKey1 = ScratchOf(FFullKey1, FFullKeySize);
  uint8_t* fullKey2 = ScratchOf(FFullKey2, FFullKeySize);
  if (reference1)
    RetrieveFullKeyByRecordID(LoadValue<TZIXPageItemID>(reference1), fullKey1, sessionID);
  else if (LRecordBuffer)
    MakeFullKeyFromRecordBuffer(LRecordBuffer, fullKey1);
  else
    throw EZIXException(20170, "Cannot retrieve record for index");
  RetrieveFullKeyByRecordID(LoadValue<TZIXPageItemID>(reference2), fullKey2, sessionID);
  return CompareFullKeys(fullKey1, fullKey2);
}

bool TZIXRecordKeyRef::IntegerOrder(TZIXIntegerKeyOrder& order) const {
  // One compared part, as CompareShortKeys counts them, that is never cut:
  // its values compare as ComparePartValues compares these types.
  if (std::min(FCompareFieldCount, GetPartCount()) != 1) return false;
  const TZIXKeyPart& part = Parts[0];
  if (part.AddedSize != 0) return false;
  switch (part.DataType) {
    case bftSignedInt32: case bftDate: case bftTime: order.Wide = false; break;
    case bftSignedInt64: order.Wide = true; break;
    default: return false;
  }
  order.Offset = part.OffsetInShortKeyBuffer;
  order.Marked = true;
  order.Descending = part.Descending;
  return true;
}

int32_t TZIXRecordKeyRef::CompareShortKeys(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2, bool mayUseFullKeys,
                                           int32_t sessionID, const uint8_t* reference1,
                                           const uint8_t* reference2) {
  int32_t partCount = std::min(FCompareFieldCount, GetPartCount());
  for (int32_t partNo = 0; partNo < partCount; ++partNo) {
    const TZIXKeyPart& part = Parts[size_t(partNo)];
    const uint8_t* at1 = keyBuffer1 + part.OffsetInShortKeyBuffer;
    const uint8_t* at2 = keyBuffer2 + part.OffsetInShortKeyBuffer;
    int32_t length = std::min(FCompareLengths[size_t(partNo)], part.ShortSize - part.AddedSize);
    bool null1 = *at1 == BTreeKeyIsNull, null2 = *at2 == BTreeKeyIsNull;
    int32_t result;
    bool mayTie;
    if (part.AddedSize != 0 && ComparesCutPrefixes(at1, at2, part, length)) {
      // The primary order first: where it decides, the collation's full
      // comparison would only confirm it.
      TCutPrefixOrder order = CompareCutPrefixes(at1, at2, part);
      mayTie = order.MayTie;
      if (mayTie && !mayUseFullKeys) return 0;
      result = mayTie ? ComparePartValues(at1 + 1, at2 + 1, part, null1, null2, length) : order.PrimaryOrder;
    } else {
      result = ComparePartValues(at1 + 1, at2 + 1, part, null1, null2, length);
      mayTie = part.AddedSize != 0 && result == 0;
    }
    if (mayTie) {
      if (!mayUseFullKeys) return 0;
      if (reference2) {
        // Different prefixes that may tie always need the whole values;
        // equal ones only when they fill their room.
        if (result != 0 || CutTieComesFromCut(keyBuffer1, keyBuffer2, part, length))
          return CompareByFullKeys(sessionID, reference1, reference2);
        continue;
      }
    }
    if (part.Descending) result = -result;
    if (result != 0) return result;
  }
  return 0;
}

void TZIXRecordKeyRef::SetPartialCompare(const uint8_t* recordBuffer, bool partialCompare) {
  for (size_t partNo = 0; partNo < Parts.size(); ++partNo) {
    const TZIXKeyPart& part = Parts[partNo];
    FCompareLengths[partNo] = -1;
    if (!partialCompare || CheckNullFlag(part.FieldNo, recordBuffer) || !IsStringFieldType(part.DataType)) continue;
    const uint8_t* value = recordBuffer + part.OffsetInRecordBuffer;
    size_t valueSize = size_t(part.FullSize - 1);
    FCompareLengths[partNo] = IsWideStringFieldType(part.DataType)
                                  ? int32_t(WideTextLength(value, valueSize / 2))
                                  : int32_t(strnlen(reinterpret_cast<const char*>(value), valueSize));
  }
}

TZIXPageKeyRef::TZIXPageKeyRef() {
  SetPartCount(1);
  TZIXKeyPart& part = Parts[0];
  part.ShortSize = part.FullSize = int32_t(sizeof(int32_t));
  part.DataType = bftSignedInt32;
  FShortKeySize = FFullKeySize = int32_t(sizeof(int32_t));
  FReferenceSize = ZIXPageValueReferenceSize;
  FCompareFieldCount = 1;
}

int32_t TZIXPageKeyRef::CompareShortKeys(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2, bool, int32_t,
                                         const uint8_t*, const uint8_t*) {
  int32_t pageNo1 = LoadValue<int32_t>(keyBuffer1), pageNo2 = LoadValue<int32_t>(keyBuffer2);
  return pageNo1 < pageNo2 ? -1 : (pageNo1 > pageNo2 ? 1 : 0);
}

bool TZIXPageKeyRef::IntegerOrder(TZIXIntegerKeyOrder& order) const {
  order = TZIXIntegerKeyOrder{0, false, false, false};
  return true;
}

int32_t TZIXPageKeyRef::CompareFullKeys(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2) {
  return CompareShortKeys(keyBuffer1, keyBuffer2, false, -1, nullptr, nullptr);
}

// ===========================================================================
// Key path

void TZIXKeyPath::Assign(const TZIXKeyPath& keyPath) {
  if (keyPath.Count < 0 || keyPath.Count > ZIXKeyPathCapacity) RaiseInvalidKeyPath();
  Count = keyPath.Count;
  ItemNo = keyPath.ItemNo;
  PositionType = keyPath.PositionType;
  IndexState = keyPath.IndexState;
  std::copy_n(keyPath.Items.begin(), Count, Items.begin());
}

void TZIXKeyPath::AddItem(int32_t pageNo, int32_t entryNo, int32_t entryCount) {
  if (ItemNo < 0 || ItemNo >= ZIXKeyPathCapacity || Count >= ZIXKeyPathCapacity) RaiseInvalidKeyPath();
  Items[size_t(ItemNo)] = TZIXKeyPathItem{pageNo, entryNo, entryCount};
  ++ItemNo;
  ++Count;
}

void TZIXKeyPath::DeleteLastItem() {
  if (Count <= 0 || ItemNo <= 0) RaiseInvalidKeyPath();
  --ItemNo;
  --Count;
}

TZIXKeyPathItem& TZIXKeyPath::CurrentItem() {
  if (ItemNo < 0 || ItemNo >= ZIXKeyPathCapacity) RaiseInvalidKeyPath();
  return Items[size_t(ItemNo)];
}

bool TZIXKeyPath::PageExists(int32_t pageNo) const {
  return std::any_of(Items.begin(), Items.begin() + std::clamp(Count, 0, ZIXKeyPathCapacity),
                     [pageNo](const TZIXKeyPathItem& item) { return item.PageNo == pageNo; });
}

int32_t TZIXKeyPath::Compare(const TZIXKeyPath& keyPath) const {
  if (Count != keyPath.Count) throw EZIXException(20051, "Invalid index key path");
  for (int32_t level = 0; level < std::min(Count, ZIXKeyPathCapacity); ++level) {
    const TZIXKeyPathItem &own = Items[size_t(level)], &other = keyPath.Items[size_t(level)];
    if (own.PageNo != other.PageNo) throw EZIXException(20052, "Invalid index key path");
    if (own.EntryNo != other.EntryNo) return own.EntryNo < other.EntryNo ? -1 : 1;
  }
  return 0;
}

double TZIXKeyPath::GetApproxRecNoInPercents() const {
  // Wrapping unsigned arithmetic: a damaged path gives a wrong estimate,
  // never undefined behaviour.
  uint64_t numerator = 0, denominator = 1;
  for (int32_t level = std::min(Count, ZIXKeyPathCapacity) - 1; level >= 0; --level) {
    numerator += uint64_t(int64_t(Items[size_t(level)].EntryNo)) * denominator;
    denominator *= uint64_t(int64_t(Items[size_t(level)].EntryCount));
  }
  return double(int64_t(numerator)) / double(int64_t(denominator));
}

int64_t TZIXKeyPath::GetBitmapRecNoByIndexPosition(int32_t maxEntriesPerPage) const {
  double base = double(maxEntriesPerPage) + 1;
  int32_t count = std::min(Count, ZIXKeyPathCapacity);
  uint64_t recordNo = 0;
  for (int32_t level = 0; level < count; ++level) {
    auto power = uint64_t(std::llround(std::pow(base, double(count - 1 - level))));
    recordNo += uint64_t(int64_t(Items[size_t(level)].EntryNo) + 1) * power;
  }
  return int64_t(recordNo);
}

void TZIXKeyPath::FillItemsByBitmapRecNo(int64_t recordNo, int32_t maxEntriesPerPage) {
  Clear();
  if (maxEntriesPerPage < 1) RaiseInvalidKeyPath();
  int64_t base = int64_t(maxEntriesPerPage) + 1;
  std::vector<int64_t> digits;  // least significant first
  for (int64_t rest = recordNo; rest > 0; rest /= base) digits.push_back(rest % base);
  if (digits.size() > size_t(ZIXKeyPathCapacity)) RaiseInvalidKeyPath();
  Count = int32_t(digits.size());
  for (int32_t digitNo = 0; digitNo < Count; ++digitNo)
    Items[size_t(Count - 1 - digitNo)] = TZIXKeyPathItem{-1, int32_t(digits[size_t(digitNo)] - 1), 0};
}

// ===========================================================================
// Page object

void RaiseDamagedPageChain(int32_t pageNo) {
  throw EZIXException(ZIXPageChainDamagedError, "Index error: damaged page chain. Page No: %d", {pageNo});
}

void TZIXPageChainGuard::Step(int32_t pageNo) {
  if (++FSteps <= FPageCount) return;
  FPageCount = int64_t(LPageManager.GetPageCount());
  if (FSteps > FPageCount) RaiseDamagedPageChain(pageNo);
}

TZIXBTreePage::TZIXBTreePage(TZIXPageManager* pageManager, TZIXBTreeKeyRef* keyRef)
    : LKeyRef(keyRef), LPageManager(pageManager), FLeafController(this), FNodeController(this) {}

TZIXBTreePage::~TZIXBTreePage() = default;

void TZIXBTreePage::operator delete(TZIXBTreePage* page, std::destroying_delete_t) {
  TZIXBTreePagePool& pool = page->LKeyRef->FPagePool;
  page->~TZIXBTreePage();
  pool.Give(page, sizeof(TZIXBTreePage));
}

void TZIXBTreePage::Take(TZIXPage* page) {
  FTakenPage = ZIXTakenPage(page);
  LPage = page;
}

std::unique_ptr<TZIXBTreePage> TZIXBTreePage::AddIndexPage(TZIXPageManager* pageManager, TZIXBTreeKeyRef* keyRef,
                                                           int32_t sessionID) {
  std::unique_ptr<TZIXBTreePage> page(new (keyRef->FPagePool) TZIXBTreePage(pageManager, keyRef));
  page->Take(pageManager->AddPage(sessionID, ptTableIndexPage));
  ++keyRef->FPageChanges;
  page->Init();
  if (keyRef->FChangeJournal) keyRef->FChangeJournal->NoteAdded(page->LPage);
  return page;
}

std::unique_ptr<TZIXBTreePage> TZIXBTreePage::GetIndexPage(TZIXPageManager* pageManager, TZIXBTreeKeyRef* keyRef,
                                                           int32_t sessionID, int32_t pageNo) {
  std::unique_ptr<TZIXBTreePage> page = GetIndexPageUnnoted(pageManager, keyRef, sessionID, pageNo);
  page->NoteTakenForChange();
  return page;
}

std::unique_ptr<TZIXBTreePage> TZIXBTreePage::GetIndexPageUnnoted(TZIXPageManager* pageManager,
                                                                  TZIXBTreeKeyRef* keyRef, int32_t sessionID,
                                                                  int32_t pageNo) {
  std::unique_ptr<TZIXBTreePage> page(new (keyRef->FPagePool) TZIXBTreePage(pageManager, keyRef));
  page->Take(pageManager->GetPage(sessionID, pageNo, ptTableIndexPage, true));
  page->CheckHeader();
  return page;
}

void TZIXBTreePage::NoteTakenForChange() {
  if (LKeyRef->FChangeJournal) LKeyRef->FChangeJournal->NoteTaken(LPage, BytesInUse());
}

int32_t TZIXBTreePage::BytesInUse() const {
  const int64_t used = int64_t(GetPageData() - GetPageBuffer()) + EntriesOffset() + int64_t(EntryCount()) * EntrySize();
  return used < GetPageSize() ? int32_t(used) : GetPageSize();
}

std::unique_ptr<TZIXBTreePage> TZIXBTreePage::AddIndexPage(int32_t sessionID) const {
  return AddIndexPage(LPageManager, LKeyRef, sessionID);
}

std::unique_ptr<TZIXBTreePage> TZIXBTreePage::GetIndexPage(int32_t sessionID, int32_t pageNo) const {
  return GetIndexPage(LPageManager, LKeyRef, sessionID, pageNo);
}

std::unique_ptr<TZIXBTreePage> TZIXBTreePage::GetIndexPageUnnoted(int32_t sessionID, int32_t pageNo) const {
  return GetIndexPageUnnoted(LPageManager, LKeyRef, sessionID, pageNo);
}

void TZIXBTreePage::PutIndexPage(std::unique_ptr<TZIXBTreePage>& page) {
  if (!page) return;
  page->FTakenPage.Put();
  page->LPage = nullptr;
  page.reset();
}

void TZIXBTreePage::RemoveIndexPage(int32_t sessionID, int32_t pageNo) const {
  ++LKeyRef->FPageChanges;
  if (LKeyRef->FChangeJournal)
    LKeyRef->FChangeJournal->NoteRemoved(pageNo);
  else
    LPageManager->RemovePage(sessionID, pageNo);
}

void TZIXBTreePage::CheckHeader() const {
  bool fits = KeyPrefixSize() == LKeyRef->FShortKeySize && EntrySize() > 0 &&
              int64_t(EntriesOffset()) + int64_t(EntryCount()) * EntrySize() <= int64_t(GetPageDataSize());
  if (!fits || (!IsLeaf() && EntryCount() == 0)) RaiseDamagedPage(GetPageNo());
}

void TZIXBTreePage::Init() {
  SetIsRoot(false);
  SetIsLeaf(false);
  SetLeftPageNo(-1);
  SetRightPageNo(-1);
  SetHasKeys(false);
  SetHasSuffixes(false);
  SetKeyPrefixSize(0);
  SetEntryCount(0);
  SetPagePrefixSize(0);
}

void TZIXBTreePage::InitAsRoot() {
  Init();
  SetIsRoot(true);
  SetIsLeaf(true);
  SetHasKeys(true);
  SetHasSuffixes(false);
  SetPagePrefixSize(0);
  SetKeyPrefixSize(uint16_t(LKeyRef->FShortKeySize));
}

bool TZIXBTreePage::IsRoot() const { return GetPageData()[IsRootOffset] != 0; }
void TZIXBTreePage::SetIsRoot(bool value) { GetPageData()[IsRootOffset] = value; }
bool TZIXBTreePage::IsLeaf() const { return GetPageData()[IsLeafOffset] != 0; }
void TZIXBTreePage::SetIsLeaf(bool value) { GetPageData()[IsLeafOffset] = value; }
int32_t TZIXBTreePage::LeftPageNo() const { return LoadValue<int32_t>(GetPageData() + LeftPageNoOffset); }
void TZIXBTreePage::SetLeftPageNo(int32_t value) { StoreValue(GetPageData() + LeftPageNoOffset, value); }
int32_t TZIXBTreePage::RightPageNo() const { return LoadValue<int32_t>(GetPageData() + RightPageNoOffset); }
void TZIXBTreePage::SetRightPageNo(int32_t value) { StoreValue(GetPageData() + RightPageNoOffset, value); }
bool TZIXBTreePage::HasKeys() const { return GetPageData()[HasKeysOffset] != 0; }
void TZIXBTreePage::SetHasKeys(bool value) { GetPageData()[HasKeysOffset] = value; }
bool TZIXBTreePage::HasSuffixes() const { return GetPageData()[HasSuffixesOffset] != 0; }
void TZIXBTreePage::SetHasSuffixes(bool value) { GetPageData()[HasSuffixesOffset] = value; }
uint16_t TZIXBTreePage::KeyPrefixSize() const { return LoadValue<uint16_t>(GetPageData() + KeyPrefixSizeOffset); }
void TZIXBTreePage::SetKeyPrefixSize(uint16_t value) { StoreValue(GetPageData() + KeyPrefixSizeOffset, value); }
uint16_t TZIXBTreePage::EntryCount() const { return LoadValue<uint16_t>(GetPageData() + EntryCountOffset); }
void TZIXBTreePage::SetEntryCount(uint16_t value) { StoreValue(GetPageData() + EntryCountOffset, value); }
uint16_t TZIXBTreePage::PagePrefixSize() const { return LoadValue<uint16_t>(GetPageData() + PagePrefixSizeOffset); }
void TZIXBTreePage::SetPagePrefixSize(uint16_t value) { StoreValue(GetPageData() + PagePrefixSizeOffset, value); }

int32_t TZIXBTreePage::ReferenceSize() const { return IsLeaf() ? LKeyRef->FReferenceSize : ZIXNodeReferenceSize; }

int32_t TZIXBTreePage::EntrySize() const {
  return KeyPrefixSize() + ReferenceSize() + (HasSuffixes() ? ZIXBTreeSuffixPtrSize : 0);
}

TZIXBTreePageController& TZIXBTreePage::Controller() const {
  if (IsLeaf()) return FLeafController;
  return FNodeController;
}

uint8_t* TZIXBTreePage::GetPKey(int32_t keyPosition) const {
  return GetPageData() + EntriesOffset() + int64_t(keyPosition) * EntrySize();
}

int32_t TZIXBTreePage::ChildPageNo(int32_t entryNo) const { return LoadValue<int32_t>(GetPReference(entryNo)); }

void TZIXBTreePage::UpdateKey(int32_t position, const uint8_t* key) {
  ZIXMove(key, GetPKey(position), KeyPrefixSize());
}

void TZIXBTreePage::UpdateReference(int32_t position, const uint8_t* reference) {
  ZIXMove(reference, GetPReference(position), ReferenceSize());
}

namespace {

// Entries written into a page must stay within its data area: the pages
// they come from were checked, and a merge or split never overfills one.
void CheckRoom(const TZIXBTreePage& page, int32_t entryCount) {
  if (entryCount < 0 || entryCount > UINT16_MAX ||
      int64_t(page.EntriesOffset()) + int64_t(entryCount) * page.EntrySize() > int64_t(page.GetPageDataSize()))
    RaiseDamagedPage(page.GetPageNo());
}

}  // namespace

void TZIXBTreePage::CopyFrom(const TZIXBTreePage& source, int32_t startNo, int32_t count) {
  ZIXMove(source.GetPageData(), GetPageData(), source.EntriesOffset());
  CheckRoom(*this, count);
  ZIXMove(source.GetPKey(startNo), GetPKey(0), count * EntrySize());
  SetEntryCount(uint16_t(count));
}

void TZIXBTreePage::AppendFrom(const TZIXBTreePage& source, int32_t startNo, int32_t count) {
  int32_t entryCount = EntryCount();
  CheckRoom(*this, entryCount + count);
  ZIXMove(source.GetPKey(startNo), GetPKey(entryCount), count * EntrySize());
  SetEntryCount(uint16_t(entryCount + count));
}

void TZIXBTreePage::InsertFrom(const TZIXBTreePage& source, int32_t startNo, int32_t count) {
  int32_t entryCount = EntryCount();
  CheckRoom(*this, entryCount + count);
  ZIXMove(GetPKey(0), GetPKey(count), entryCount * EntrySize());
  ZIXMove(source.GetPKey(startNo), GetPKey(0), count * EntrySize());
  SetEntryCount(uint16_t(entryCount + count));
}

void TZIXBTreePage::InsertLeafEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                                    TZIXKeyPath& keyPath) {
  if (LKeyRef->FChangeJournal) return Controller().InsertLeafEntry(sessionID, key, reference, keyPath);
  // The whole insert, or nothing when it fails part-way. An insert alters
  // the leaf it reaches and, when that splits, pages it takes again to
  // alter them (noted then); a node it only passes through needs no image.
  TZIXBTreeChangeJournal journal(*LKeyRef, *LPageManager, sessionID);
  if (IsLeaf()) journal.NoteTaken(LPage, BytesInUse());
  Controller().InsertLeafEntry(sessionID, key, reference, keyPath);
  journal.Commit();
}

bool TZIXBTreePage::DeleteLeafEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                                    TZIXKeyPath& keyPath) {
  if (LKeyRef->FChangeJournal) return Controller().DeleteLeafEntry(sessionID, key, reference, keyPath);
  // As an insert: a delete alters the leaf it reaches, and a merge or a
  // separator's repair alters the nodes above it and the neighbours
  // through pages it takes again (noted then); a node it only passes
  // through on the way down needs no image.
  TZIXBTreeChangeJournal journal(*LKeyRef, *LPageManager, sessionID);
  if (IsLeaf()) journal.NoteTaken(LPage, BytesInUse());
  bool deleted = Controller().DeleteLeafEntry(sessionID, key, reference, keyPath);
  journal.Commit();
  return deleted;
}

bool TZIXBTreePage::DeleteLeafEntryHere(int32_t sessionID, const uint8_t* key, const uint8_t* reference) {
  if (!IsLeaf() || LKeyRef->FChangeJournal || LKeyRef->HasComparedCutParts()) return false;
  // The delete from the root merges a leaf left less than half full.
  const int32_t room = GetPageDataSize() - EntriesOffset();
  if (int64_t(EntryCount() - 1) * EntrySize() < room / 2) return false;
  // The first entry goes as any other: without cut key parts, the
  // separator in front of the leaf stays as it is, a lower bound that
  // still holds (the delete from the root keeps it too).
  int32_t entryNo = EntryNearLastDelete(key, reference);
  if (entryNo < 0 && !FLeafController.FindEntryOnPage(sessionID, key, reference, entryNo)) return false;
  // Nothing past the search can fail, so no page image is needed.
  FLeafController.DeleteEntry(entryNo);
  SetIsDirty(true);
  LKeyRef->FLastDeleteLeafPageNo = GetPageNo();
  LKeyRef->FLastDeleteEntryNo = entryNo;
  return true;
}

bool TZIXBTreePage::AppendLeafEntryHere(const uint8_t* key, const uint8_t* reference) {
  // A key beyond every key of the tree descends to the end of the last
  // leaf; without a split nothing but that leaf changes, and nothing past
  // the checks can fail, so no page image is needed.
  if (!IsLeaf() || RightPageNo() != -1 || LKeyRef->FChangeJournal || LKeyRef->HasComparedCutParts()) return false;
  const int32_t entryCount = EntryCount();
  if (entryCount == 0 || !FLeafController.CanAddEntry()) return false;
  if (FLeafController.CompareKeys(false, -1, key, entryCount - 1) <= 0) return false;
  FLeafController.InsertEntry(key, reference, entryCount);
  SetIsDirty(true);
  return true;
}

int32_t TZIXBTreePage::EntryNearLastDelete(const uint8_t* key, const uint8_t* reference) const {
  // A delete of rows in the order of the key takes a leaf's entries one
  // after another, passing over the rows it keeps: the next entry is most
  // often at the last one's place or a few past it, and needs no search.
  // Only an integer key's entry is surely the one the search would find:
  // one record has one entry of a key equal to its own, where a string
  // equal in another spelling could stand for it too while its update
  // moves its entry.
  constexpr int32_t NearEntries = 4;
  const int32_t from = LKeyRef->FLastDeleteEntryNo;
  TZIXIntegerKeyOrder integerOrder;
  if (LKeyRef->FLastDeleteLeafPageNo != GetPageNo() || from < 0 || !LKeyRef->IntegerOrder(integerOrder)) return -1;
  const int32_t keySize = KeyPrefixSize();
  const int32_t referenceSize = ReferenceSize();
  const int32_t entrySize = EntrySize();
  const int32_t end = std::min(int32_t(EntryCount()), from + NearEntries);
  const uint8_t* entry = GetPKey(from);
  for (int32_t entryNo = from; entryNo < end; ++entryNo, entry += entrySize) {
    if (TZIXBTreeKeyRef::CompareReferences(entry + keySize, reference, referenceSize) == 0 &&
        integerOrder.Compare(key, entry) == 0)
      return entryNo;
  }
  return -1;
}

bool TZIXBTreePage::FindEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                              TZIXKeyPath& position) {
  return Controller().FindEntry(sessionID, key, reference, position);
}

bool TZIXBTreePage::GetFirstPosition(int32_t sessionID, TZIXKeyPath& position) {
  return Controller().GetFirstPosition(sessionID, position);
}

bool TZIXBTreePage::GetLastPosition(int32_t sessionID, TZIXKeyPath& position) {
  return Controller().GetLastPosition(sessionID, position);
}

void TZIXBTreePage::FreeAllPages(int32_t sessionID, bool keepRootPage) { FreeAllPages(sessionID, keepRootPage, 0); }

void TZIXBTreePage::FreeAllPages(int32_t sessionID, bool keepRootPage, int32_t depth) {
  // A child that leads back up the tree (a damaged file) would recurse
  // without end; no tree is deeper than a key path holds.
  if (depth >= ZIXKeyPathCapacity) RaiseInvalidKeyPath();
  Controller().FreeAllPages(sessionID, keepRootPage, depth);
}

void TZIXBTreePage::GetFirstKey(int32_t sessionID, uint8_t* key) { Controller().GetFirstKey(sessionID, key); }

void TZIXBTreePage::GetLastKey(int32_t sessionID, uint8_t* key) { Controller().GetLastKey(sessionID, key); }

void TZIXBTreePage::GetFirstEntry(int32_t sessionID, uint8_t* key, uint8_t* reference) {
  Controller().GetFirstEntry(sessionID, key, reference);
}

void TZIXBTreePage::GetLastEntry(int32_t sessionID, uint8_t* key, uint8_t* reference) {
  Controller().GetLastEntry(sessionID, key, reference);
}

bool TZIXBTreePage::FindByCondition(int32_t sessionID, bool first, const uint8_t* key,
                                    TZIXSearchCondition condition, TZIXKeyPath& position) {
  if (EntryCount() == 0) return false;
  return Controller().FindByCondition(sessionID, first, key, condition, position);
}

void TZIXBTreePage::InsertNodeEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                                    TZIXKeyPath& keyPath) {
  if (IsLeaf()) throw EZIXException(20020, "Internal index error");
  FNodeController.InsertNodeEntry(sessionID, key, reference, keyPath);
}

void TZIXBTreePage::DeleteNodeEntry(int32_t sessionID, TZIXKeyPath& keyPath, bool mergeWithLeft) {
  if (IsLeaf()) throw EZIXException(20024, "Internal index error");
  FNodeController.DeleteNodeEntry(sessionID, keyPath, mergeWithLeft);
}

bool TZIXBTreePage::GetNextPosition(int32_t sessionID, TZIXKeyPath& position, const TZIXPositionStepErrors& errors) {
  return StepPosition(sessionID, position, true, errors);
}

bool TZIXBTreePage::GetPriorPosition(int32_t sessionID, TZIXKeyPath& position, const TZIXPositionStepErrors& errors) {
  return StepPosition(sessionID, position, false, errors);
}

bool TZIXBTreePage::StepPosition(int32_t sessionID, TZIXKeyPath& position, bool forward,
                                 const TZIXPositionStepErrors& errors) {
  if (position.Count <= 0) throw EZIXException(errors.InvalidPosition, "Index error: invalid position");
  if (position.Count > ZIXKeyPathCapacity) RaiseInvalidKeyPath();
  auto canStep = [forward](const TZIXKeyPathItem& item) {
    return forward ? item.EntryNo < item.EntryCount - 1 : item.EntryNo > 0;
  };
  int32_t level = position.Count - 1;
  while (level >= 0 && !canStep(position.Items[size_t(level)])) --level;
  if (level < 0) return false;
  position.Items[size_t(level)].EntryNo += forward ? 1 : -1;
  // Every deeper level moves to its neighbour along its level's chain.
  for (int32_t deeper = level + 1; deeper < position.Count; ++deeper) {
    TZIXKeyPathItem& item = position.Items[size_t(deeper)];
    std::unique_ptr<TZIXBTreePage> page = GetIndexPage(sessionID, item.PageNo);
    int32_t neighbourNo = forward ? page->RightPageNo() : page->LeftPageNo();
    PutIndexPage(page);
    if (neighbourNo == -1) throw EZIXException(errors.InvalidPageNo, "Index error: invalid page number");
    std::unique_ptr<TZIXBTreePage> neighbour = GetIndexPage(sessionID, neighbourNo);
    int32_t entryCount = neighbour->EntryCount();
    item = TZIXKeyPathItem{neighbourNo, forward ? 0 : entryCount - 1, entryCount};
    PutIndexPage(neighbour);
  }
  return true;
}

namespace {

// A neighbour must link back and lie on the same level; a page that does
// not belongs to a damaged chain.
void CheckNeighbour(const TZIXBTreePage& page, const TZIXBTreePage& neighbour, bool right) {
  int32_t backLink = right ? neighbour.LeftPageNo() : neighbour.RightPageNo();
  if (backLink != page.GetPageNo() || neighbour.IsLeaf() != page.IsLeaf() || neighbour.IsRoot())
    RaiseDamagedPageChain(neighbour.GetPageNo());
}

}  // namespace

std::unique_ptr<TZIXBTreePage> TZIXBTreePage::GetNeighbourPage(int32_t sessionID, bool right,
                                                               TZIXPageChainGuard& guard) const {
  int32_t neighbourNo = right ? RightPageNo() : LeftPageNo();
  if (neighbourNo == -1) return nullptr;
  guard.Step(neighbourNo);
  std::unique_ptr<TZIXBTreePage> neighbour = GetIndexPage(sessionID, neighbourNo);
  CheckNeighbour(*this, *neighbour, right);
  return neighbour;
}

// ===========================================================================
// Page controller: the work shared by leaves and nodes

bool TZIXBTreePageController::CanAddEntry() const {
  return int64_t(FPage->EntryCount() + 1) * FPage->EntrySize() + FPage->PagePrefixSize() + ZIXBTreePageHeaderSize <=
         FPage->GetPageDataSize();
}

bool TZIXBTreePageController::IsOverflow() const {
  return int64_t(FPage->EntryCount()) * FPage->EntrySize() + FPage->PagePrefixSize() + ZIXBTreePageHeaderSize >
         FPage->GetPageDataSize();
}

bool TZIXBTreePageController::CanUnderflow() const {
  int32_t room = FPage->GetPageDataSize() - ZIXBTreePageHeaderSize - FPage->PagePrefixSize();
  return int64_t(FPage->EntryCount()) * FPage->EntrySize() < room / 2;
}

bool TZIXBTreePageController::CanMergeWithPage(const TZIXBTreePage& page) const {
  // A page without entries adds nothing to its neighbour and always goes:
  // an empty page left in a level would end searches and walks there.
  if (FPage->EntryCount() == 0) return true;
  return int64_t(FPage->EntryCount() + page.EntryCount()) * FPage->EntrySize() + FPage->EntriesOffset() <
         page.GetPageDataSize();
}

void TZIXBTreePageController::EnlargePageBuffer() {
  FPage->EnlargePageBuffer(FPage->GetPageSize() + FPage->EntrySize());
}

void TZIXBTreePageController::InsertEntry(const uint8_t* key, const uint8_t* reference, int32_t position) {
  int32_t entryCount = FPage->EntryCount();
  if (position < 0 || position > entryCount) RaiseInvalidKeyPath();
  // The grown buffer holds one entry more than the page, no second one.
  if (IsOverflow()) RaiseDamagedPage(FPage->GetPageNo());
  if (!CanAddEntry()) EnlargePageBuffer();
  int32_t entrySize = FPage->EntrySize();
  ZIXMove(GetPKey(position), GetPKey(position + 1), (entryCount - position) * entrySize);
  std::memset(GetPKey(position), 0, size_t(entrySize));
  if (key) std::memcpy(GetPKey(position), key, FPage->KeyPrefixSize());
  std::memcpy(GetPReference(position), reference, size_t(FPage->ReferenceSize()));
  FPage->SetEntryCount(uint16_t(entryCount + 1));
}

void TZIXBTreePageController::DeleteEntry(int32_t position) {
  int32_t entryCount = FPage->EntryCount();
  if (entryCount <= 0) throw EZIXException(20025, "Index error: page is empty");
  if (position < 0 || position >= entryCount) RaiseInvalidKeyPath();
  ZIXMove(GetPKey(position + 1), GetPKey(position), (entryCount - position - 1) * FPage->EntrySize());
  FPage->SetEntryCount(uint16_t(entryCount - 1));
}

TZIXBTreePageController::TEntryLayout TZIXBTreePageController::EntryLayout() const {
  return TEntryLayout{FPage->GetPKey(0), FPage->EntrySize(), FPage->KeyPrefixSize(), FPage->IsLeaf()};
}

int32_t TZIXBTreePageController::CompareKeys(bool mayUseFullKeys, int32_t sessionID, const uint8_t* key1,
                                             int32_t key2Index) {
  return CompareKeysAt(EntryLayout(), mayUseFullKeys, sessionID, key1, key2Index);
}

int32_t TZIXBTreePageController::CompareKeysAt(const TEntryLayout& layout, bool mayUseFullKeys, int32_t sessionID,
                                               const uint8_t* key1, int32_t key2Index) {
  const uint8_t* key2 = layout.First + int64_t(key2Index) * layout.EntrySize;
  if (layout.Leaf)
    return GetKeyRef()->CompareShortKeys(key1, key2, mayUseFullKeys, sessionID, nullptr, key2 + layout.KeySize);
  // A separator's reference names its child page, not a record. A cut
  // prefix that ties with the key may stand for a value on either side of
  // it, and such separators need not sit next to each other: where full
  // keys may be used, the child's real first entry settles the tie, so
  // that the separators are searched in the order of the whole values.
  int32_t result = GetKeyRef()->CompareShortKeys(key1, key2, false, sessionID, nullptr, nullptr);
  if (result == 0 && mayUseFullKeys && GetKeyRef()->HasComparedCutParts())
    result = CompareEntries(true, sessionID, key1, nullptr, key2Index);
  return result;
}

int32_t TZIXBTreePageController::CompareReferences(const uint8_t* reference1, int32_t reference2Index) const {
  return TZIXBTreeKeyRef::CompareReferences(reference1, GetPReference(reference2Index), FPage->ReferenceSize());
}

uint16_t TZIXBTreePageController::GetKeyPosition(bool mayUseFullKeys, int32_t sessionID, const uint8_t* key,
                                                 const uint8_t* reference, int32_t startPosition,
                                                 TZIXKeyPathPosition* positionType,
                                                 TZIXKeySearchType searchType) {
  TZIXKeyPathPosition ignored;
  TZIXKeyPathPosition& type = positionType ? *positionType : ignored;
  int32_t entryCount = FPage->EntryCount();
  if (entryCount == 0) {
    type = kppEOF;
    return 0;
  }
  // Comparing reads nothing of this page but its entries.
  TEntryLayout layout = EntryLayout();
  TZIXIntegerKeyOrder integerOrder;
  const bool byInteger = GetKeyRef()->IntegerOrder(integerOrder);
  auto compareAt = [&](int32_t entryNo) {
    if (byInteger) return integerOrder.Compare(key, layout.First + int64_t(entryNo) * layout.EntrySize);
    return CompareKeysAt(layout, mayUseFullKeys, sessionID, key, entryNo);
  };
  int32_t lower = startPosition, upper = entryCount - 1;
  do {
    int32_t middle = (lower + upper) / 2;
    int32_t result = compareAt(middle);
    if (result == 0 && reference) result = CompareEntries(mayUseFullKeys, sessionID, key, reference, middle);
    if (result < 0) {
      upper = middle - 1;
    } else if (result > 0) {
      lower = middle + 1;
    } else {
      type = kppOnKey;
      int32_t delta = searchType == kstFirst ? -1 : (searchType == kstLast ? 1 : 0);
      if (delta == 0) return uint16_t(middle);
      for (int32_t probe = middle + delta;
           probe >= startPosition && probe <= entryCount - 1 && compareAt(probe) == 0; probe += delta)
        middle = probe;
      return uint16_t(middle);
    }
  } while (lower <= upper);
  type = kppBeforeKey;
  return uint16_t(lower);
}

void TZIXBTreePageController::Split(int32_t sessionID, TZIXKeyPath& keyPath) {
  if (FPage->IsRoot())
    RootSplit(sessionID, keyPath);
  else
    NonRootSplit(sessionID, keyPath);
}

void TZIXBTreePageController::RootSplit(int32_t sessionID, TZIXKeyPath& keyPath) {
  TZIXBTreePage& root = *FPage;
  std::unique_ptr<TZIXBTreePage> left = root.AddIndexPage(sessionID);
  std::unique_ptr<TZIXBTreePage> right = root.AddIndexPage(sessionID);
  int32_t entryCount = root.EntryCount(), middle = entryCount / 2;
  left->CopyFrom(root, 0, middle);
  right->CopyFrom(root, middle, entryCount - middle);
  left->SetIsRoot(false);
  right->SetIsRoot(false);
  left->SetRightPageNo(right->GetPageNo());
  right->SetLeftPageNo(left->GetPageNo());
  left->SetIsDirty(true);
  right->SetIsDirty(true);
  root.SetIsLeaf(false);
  root.SetEntryCount(0);
  root.InsertNodeEntry(sessionID, nullptr, TNodeReference(left->GetPageNo()).Bytes, keyPath);
  root.InsertNodeEntry(sessionID, right->GetPKey(0), TNodeReference(right->GetPageNo()).Bytes, keyPath);
  root.SetIsDirty(true);
  TZIXBTreePage::PutIndexPage(left);
  TZIXBTreePage::PutIndexPage(right);
}

void TZIXBTreePageController::NonRootSplit(int32_t sessionID, TZIXKeyPath& keyPath) {
  TZIXBTreePage& old = *FPage;
  std::unique_ptr<TZIXBTreePage> newPage = old.AddIndexPage(sessionID);
  std::unique_ptr<TZIXBTreePage> rightNeighbour, parent;
  int32_t entryCount = old.EntryCount(), middle = entryCount / 2;
  newPage->CopyFrom(old, middle, entryCount - middle);
  newPage->SetRightPageNo(old.RightPageNo());
  newPage->SetLeftPageNo(old.GetPageNo());
  newPage->SetIsDirty(true);
  if (newPage->RightPageNo() != -1) {
    rightNeighbour = old.GetIndexPage(sessionID, newPage->RightPageNo());
    rightNeighbour->SetLeftPageNo(newPage->GetPageNo());
    rightNeighbour->SetIsDirty(true);
  }
  old.SetRightPageNo(newPage->GetPageNo());
  old.SetEntryCount(uint16_t(middle));
  old.SetIsDirty(true);
  keyPath.DecLevel();
  parent = old.GetIndexPage(sessionID, keyPath.CurrentPageNo());
  parent->InsertNodeEntry(sessionID, newPage->GetPKey(0), TNodeReference(newPage->GetPageNo()).Bytes, keyPath);
  parent->SetIsDirty(true);
  keyPath.IncLevel();
  TZIXBTreePage::PutIndexPage(parent);
  TZIXBTreePage::PutIndexPage(newPage);
  TZIXBTreePage::PutIndexPage(rightNeighbour);
}

bool TZIXBTreePageController::TryMerge(int32_t sessionID, TZIXKeyPath& keyPath) {
  if (FPage->IsRoot()) return false;
  bool merged = false;
  if (FPage->LeftPageNo() != -1) merged = TryMergeWithPage(sessionID, FPage->LeftPageNo(), keyPath);
  if (!merged && FPage->RightPageNo() != -1) merged = TryMergeWithPage(sessionID, FPage->RightPageNo(), keyPath);
  return merged;
}

bool TZIXBTreePageController::TryMergeWithPage(int32_t sessionID, int32_t mergePageNo, TZIXKeyPath& keyPath) {
  bool withLeft = mergePageNo == FPage->LeftPageNo();
  std::unique_ptr<TZIXBTreePage> neighbour = FPage->GetIndexPage(sessionID, mergePageNo);
  CheckNeighbour(*FPage, *neighbour, !withLeft);
  if (!CanMergeWithPage(*neighbour)) {
    TZIXBTreePage::PutIndexPage(neighbour);
    return false;
  }
  if (withLeft)
    MergeWithLeftPage(sessionID, *neighbour, keyPath);
  else
    MergeWithRightPage(sessionID, *neighbour, keyPath);
  FPage->RemoveIndexPage(sessionID, FPage->GetPageNo());
  TZIXBTreePage::PutIndexPage(neighbour);
  return true;
}

void TZIXBTreePageController::GiveEntryZeroItsFirstKey(int32_t sessionID, TZIXBTreePage& page) {
  if (page.IsLeaf() || page.EntryCount() == 0) return;
  ZIXMemoryBlock firstKey(std::max<int32_t>(page.KeyPrefixSize(), 1), true);
  page.GetFirstKey(sessionID, firstKey.Data());
  page.UpdateKey(0, firstKey.Data());
}

void TZIXBTreePageController::MergeWithLeftPage(int32_t sessionID, TZIXBTreePage& leftPage, TZIXKeyPath& keyPath) {
  TZIXBTreePage& page = *FPage;
  std::unique_ptr<TZIXBTreePage> rightNeighbour, parent;
  if (page.RightPageNo() != -1) {
    rightNeighbour = page.GetIndexPage(sessionID, page.RightPageNo());
    rightNeighbour->SetLeftPageNo(page.LeftPageNo());
    rightNeighbour->SetIsDirty(true);
  }
  keyPath.DecLevel();
  parent = page.GetIndexPage(sessionID, keyPath.CurrentPageNo());
  // Entry 0 of this node becomes an inner entry of the left page.
  GiveEntryZeroItsFirstKey(sessionID, page);
  leftPage.AppendFrom(page, 0, page.EntryCount());
  leftPage.SetRightPageNo(page.RightPageNo());
  leftPage.SetIsDirty(true);
  parent->DeleteNodeEntry(sessionID, keyPath, true);
  TZIXBTreePage::PutIndexPage(parent);
  TZIXBTreePage::PutIndexPage(rightNeighbour);
}

void TZIXBTreePageController::MergeWithRightPage(int32_t sessionID, TZIXBTreePage& rightPage,
                                                 TZIXKeyPath& keyPath) {
  TZIXBTreePage& page = *FPage;
  std::unique_ptr<TZIXBTreePage> leftNeighbour, parent;
  if (page.LeftPageNo() != -1) {
    leftNeighbour = page.GetIndexPage(sessionID, page.LeftPageNo());
    leftNeighbour->SetRightPageNo(page.RightPageNo());
    leftNeighbour->SetIsDirty(true);
  }
  keyPath.DecLevel();
  parent = page.GetIndexPage(sessionID, keyPath.CurrentPageNo());
  // Entry 0 of the right page becomes an inner entry behind this page's.
  if (page.EntryCount() > 0) GiveEntryZeroItsFirstKey(sessionID, rightPage);
  rightPage.InsertFrom(page, 0, page.EntryCount());
  rightPage.SetLeftPageNo(page.LeftPageNo());
  rightPage.SetIsDirty(true);
  parent->DeleteNodeEntry(sessionID, keyPath, false);
  TZIXBTreePage::PutIndexPage(parent);
  TZIXBTreePage::PutIndexPage(leftNeighbour);
}

// ===========================================================================
// Leaf controller

int32_t TZIXBTreeLeafController::CompareEntries(bool, int32_t, const uint8_t*, const uint8_t* reference1,
                                                int32_t entry2Index) {
  return CompareReferences(reference1, entry2Index);
}

void TZIXBTreeLeafController::InsertLeafEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                                              TZIXKeyPath& keyPath) {
  int32_t position = GetKeyPosition(true, sessionID, key, reference, 0, nullptr, kstAny);
  InsertEntry(key, reference, position);
  if (IsOverflow()) {
    Split(sessionID, keyPath);
    return;
  }
  FPage->SetIsDirty(true);
  keyPath.AddItem(FPage->GetPageNo(), position, FPage->EntryCount());
}

bool TZIXBTreeLeafController::DeleteLeafEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                                              TZIXKeyPath& keyPath) {
  int32_t entryNo;
  if (!FindEntryOnPage(sessionID, key, reference, entryNo)) return false;
  DeleteEntry(entryNo);
  FPage->SetIsDirty(true);
  GetKeyRef()->FLastDeleteLeafPageNo = FPage->GetPageNo();
  if (entryNo == 0 && FPage->EntryCount() > 0 && GetKeyRef()->HasComparedCutParts())
    UpdateLowerSeparator(sessionID, keyPath);
  if (CanUnderflow()) TryMerge(sessionID, keyPath);
  return true;
}

void TZIXBTreeLeafController::UpdateLowerSeparator(int32_t sessionID, const TZIXKeyPath& keyPath) {
  // Nodes settle a tie on a cut column by a child's real first entry,
  // while other comparisons look at the separator: both must stand for the
  // same entry, or a key between the two goes to either child and leaves
  // fall out of order. (Keys without cut columns keep the old separator, a
  // lower bound that serves them.) The separator in front of this leaf is
  // in the nearest ancestor that does not reach it through its entry 0.
  int32_t level = keyPath.ItemNo - 1;
  while (level >= 0 && keyPath.Items[size_t(level)].EntryNo == 0) --level;
  if (level < 0) return;
  const TZIXKeyPathItem& item = keyPath.Items[size_t(level)];
  std::unique_ptr<TZIXBTreePage> ancestor = FPage->GetIndexPage(sessionID, item.PageNo);
  if (item.EntryNo >= ancestor->EntryCount()) RaiseInvalidKeyPath();
  ancestor->UpdateKey(item.EntryNo, GetPKey(0));
  ancestor->SetIsDirty(true);
  TZIXBTreePage::PutIndexPage(ancestor);
}

void TZIXBTreeLeafController::FreeAllPages(int32_t sessionID, bool keepRootPage, int32_t) {
  if (!(FPage->IsRoot() && keepRootPage)) FPage->RemoveIndexPage(sessionID, FPage->GetPageNo());
}

bool TZIXBTreeLeafController::FindEntryOnPage(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                                              int32_t& entryNo) {
  entryNo = -1;
  int32_t entryCount = FPage->EntryCount();
  int32_t position = 0;
  if (key) {
    TZIXKeyPathPosition positionType;
    position = GetKeyPosition(true, sessionID, key, reference, 0, &positionType, kstFirst);
    if (positionType != kppOnKey) return false;
    while (CompareReferences(reference, position) != 0) {
      ++position;
      if (position == entryCount || CompareKeys(false, -1, key, position) != 0) return false;
    }
  } else {
    while (position < entryCount && CompareReferences(reference, position) != 0) ++position;
    if (position == entryCount) return false;
  }
  entryNo = position;
  return true;
}

bool TZIXBTreeLeafController::FindEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                                        TZIXKeyPath& position) {
  int32_t entryNo;
  if (!FindEntryOnPage(sessionID, key, reference, entryNo)) return false;
  position.AddItem(FPage->GetPageNo(), entryNo, FPage->EntryCount());
  return true;
}

int32_t TZIXBTreeLeafController::EdgeEntry(bool first) const { return first ? 0 : FPage->EntryCount() - 1; }

bool TZIXBTreeLeafController::GetFirstPosition(int32_t, TZIXKeyPath& position) {
  if (FPage->EntryCount() == 0) return false;
  position.AddItem(FPage->GetPageNo(), EdgeEntry(true), FPage->EntryCount());
  return true;
}

bool TZIXBTreeLeafController::GetLastPosition(int32_t, TZIXKeyPath& position) {
  if (FPage->EntryCount() == 0) return false;
  position.AddItem(FPage->GetPageNo(), EdgeEntry(false), FPage->EntryCount());
  return true;
}

bool TZIXBTreeLeafController::FindByCondition(int32_t sessionID, bool first, const uint8_t* key,
                                              TZIXSearchCondition condition, TZIXKeyPath& position) {
  return first ? FindFirstByCondition(sessionID, key, condition, position)
               : FindLastByCondition(sessionID, key, condition, position);
}

bool TZIXBTreeLeafController::FindFirstByCondition(int32_t sessionID, const uint8_t* key,
                                                   TZIXSearchCondition condition, TZIXKeyPath& position) {
  return FindMatchingEntry(sessionID, key, condition, true, position);
}

bool TZIXBTreeLeafController::FindLastByCondition(int32_t sessionID, const uint8_t* key,
                                                  TZIXSearchCondition condition, TZIXKeyPath& position) {
  return FindMatchingEntry(sessionID, key, condition, false, position);
}

bool TZIXBTreeLeafController::FindMatchingEntry(int32_t sessionID, const uint8_t* key,
                                                TZIXSearchCondition condition, bool first, TZIXKeyPath& position) {
  // The entries that stand in the relation to the key are one run of the
  // sorted page, from low to high.
  int32_t entryCount = FPage->EntryCount();
  TZIXKeyPathPosition type = kppUnknown;
  auto search = [&](TZIXKeySearchType searchType) {
    return int32_t(GetKeyPosition(true, sessionID, key, nullptr, 0, &type, searchType));
  };
  int32_t low = 0, high = entryCount - 1;
  switch (condition) {
    case scNone:
      break;
    case scEqual:
      low = high = search(first ? kstFirst : kstLast);
      if (type != kppOnKey) return false;
      break;
    case scLower:
      high = search(kstFirst) - 1;
      break;
    case scGreater:
      low = search(kstLast);
      if (type == kppOnKey) ++low;
      break;
    case scLowerEqual:
      high = search(kstLast);
      if (type == kppBeforeKey) --high;
      break;
    case scGreaterEqual:
      low = search(kstFirst);
      break;
  }
  if (low > high) return false;
  const int32_t entryNo = first ? low : high;
  position.AddItem(FPage->GetPageNo(), entryNo, entryCount);
  NoteFoundEntry(entryNo);
  return true;
}

void TZIXBTreeLeafController::NoteFoundEntry(int32_t entryNo) const {
  TZIXBTreeKeyRef& keyRef = *GetKeyRef();
  const int32_t referenceSize = FPage->ReferenceSize();
  if (!keyRef.FNotesFoundEntry || referenceSize > TZIXBTreeKeyRef::TFoundEntry::ReferenceRoom) return;
  keyRef.FFoundEntry.PageNo = FPage->GetPageNo();
  keyRef.FFoundEntry.EntryNo = entryNo;
  std::memcpy(keyRef.FFoundEntry.Reference, GetPReference(entryNo), size_t(referenceSize));
}

void TZIXBTreeLeafController::CopyEdgeEntry(bool first, uint8_t* key, uint8_t* reference) const {
  if (FPage->EntryCount() == 0) RaiseDamagedPage(FPage->GetPageNo());
  int32_t entryNo = EdgeEntry(first);
  if (key) std::memcpy(key, GetPKey(entryNo), FPage->KeyPrefixSize());
  if (reference) std::memcpy(reference, GetPReference(entryNo), GetKeyRef()->FReferenceSize);
}

void TZIXBTreeLeafController::GetFirstKey(int32_t, uint8_t* key) { CopyEdgeEntry(true, key, nullptr); }

void TZIXBTreeLeafController::GetLastKey(int32_t, uint8_t* key) { CopyEdgeEntry(false, key, nullptr); }

void TZIXBTreeLeafController::GetFirstEntry(int32_t, uint8_t* key, uint8_t* reference) {
  CopyEdgeEntry(true, key, reference);
}

void TZIXBTreeLeafController::GetLastEntry(int32_t, uint8_t* key, uint8_t* reference) {
  CopyEdgeEntry(false, key, reference);
}

// ===========================================================================
// Node controller

int32_t TZIXBTreeNodeController::CompareEntries(bool, int32_t sessionID, const uint8_t* key1,
                                                const uint8_t* reference1, int32_t entry2Index) {
  // Equal separator keys are told apart by the real first entry of each
  // child, and by the references where key 1 has one. The entry is read in
  // its leaf, which is held until the comparison is done.
  TZIXBTreeKeyRef& keyRef = *GetKeyRef();
  std::unique_ptr<TZIXBTreePage> leaf = EdgeLeafBelow(sessionID, entry2Index, true);
  if (leaf->EntryCount() == 0) RaiseDamagedPage(leaf->GetPageNo());
  const uint8_t* firstReference = leaf->GetPReference(0);
  int32_t result = keyRef.CompareShortKeys(key1, leaf->GetPKey(0), true, sessionID, reference1, firstReference);
  if (result == 0 && reference1)
    result = TZIXBTreeKeyRef::CompareReferences(reference1, firstReference, keyRef.FReferenceSize);
  TZIXBTreePage::PutIndexPage(leaf);
  return result;
}

int32_t TZIXBTreeNodeController::DescentEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference) {
  TZIXKeyPathPosition positionType;
  int32_t position = GetKeyPosition(false, sessionID, key, reference, 1, &positionType, kstAny);
  if (positionType == kppBeforeKey) --position;
  return position;
}

void TZIXBTreeNodeController::InsertLeafEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                                              TZIXKeyPath& keyPath) {
  int32_t position = DescentEntry(sessionID, key, reference);
  keyPath.AddItem(FPage->GetPageNo(), position, FPage->EntryCount());
  // Only the leaf is altered through the page taken here: a split alters
  // the nodes above it, and its neighbours, through pages it takes again.
  std::unique_ptr<TZIXBTreePage> child = FPage->GetIndexPageUnnoted(sessionID, FPage->ChildPageNo(position));
  if (child->IsLeaf()) child->NoteTakenForChange();
  child->InsertLeafEntry(sessionID, key, reference, keyPath);
  TZIXBTreePage::PutIndexPage(child);
}

bool TZIXBTreeNodeController::DeleteLeafEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                                              TZIXKeyPath& keyPath) {
  int32_t position = DescentEntry(sessionID, key, reference);
  keyPath.AddItem(FPage->GetPageNo(), position, FPage->EntryCount());
  std::unique_ptr<TZIXBTreePage> child = FPage->GetIndexPageUnnoted(sessionID, FPage->ChildPageNo(position));
  if (child->IsLeaf()) child->NoteTakenForChange();
  bool deleted = child->DeleteLeafEntry(sessionID, key, reference, keyPath);
  TZIXBTreePage::PutIndexPage(child);
  return deleted;
}

void TZIXBTreeNodeController::FreeAllPages(int32_t sessionID, bool keepRootPage, int32_t depth) {
  if (FPage->GetPageNo() == -1) return;
  for (int32_t entryNo = 0; entryNo < FPage->EntryCount(); ++entryNo) {
    std::unique_ptr<TZIXBTreePage> child = FPage->GetIndexPage(sessionID, FPage->ChildPageNo(entryNo));
    child->FreeAllPages(sessionID, keepRootPage, depth + 1);
    TZIXBTreePage::PutIndexPage(child);
  }
  if (!(FPage->IsRoot() && keepRootPage)) FPage->RemoveIndexPage(sessionID, FPage->GetPageNo());
}

void TZIXBTreeNodeController::GetChildPagesToCheck(int32_t sessionID, bool mayUseFullKeys, const uint8_t* key,
                                                   TZIXSearchCondition condition, int32_t& startEntryNo,
                                                   int32_t& endEntryNo) {
  int32_t entryCount = FPage->EntryCount();
  startEntryNo = 0;
  endEntryNo = entryCount - 1;
  if (!key) return;
  TZIXKeyPathPosition type = kppUnknown;
  auto search = [&](TZIXKeySearchType searchType) {
    return int32_t(GetKeyPosition(mayUseFullKeys, sessionID, key, nullptr, 1, &type, searchType));
  };
  bool cutTies = !mayUseFullKeys && GetKeyRef()->HasComparedCutParts();
  bool onOrBefore;
  switch (condition) {
    case scEqual: {
      int32_t first = search(kstFirst);
      if (type == kppOnKey) {
        startEntryNo = std::max(first - 1, 0);
        endEntryNo = search(kstLast);
      } else {
        startEntryNo = endEntryNo = first - 1;
      }
      break;
    }
    // Without full keys, a separator that ties with the key on a cut
    // column may stand for a lower or a greater full value: the children
    // around every such separator may hold lower (greater) keys too.
    case scLower:
      endEntryNo = search(kstFirst);
      if (type == kppOnKey && cutTies)
        endEntryNo = search(kstLast);
      else if (type == kppOnKey || type == kppBeforeKey)
        --endEntryNo;
      break;
    case scGreater:
      startEntryNo = search(kstLast);
      if (type == kppOnKey && cutTies)
        startEntryNo = search(kstFirst) - 1;
      else if (type == kppBeforeKey)
        --startEntryNo;
      break;
    case scLowerEqual:
      endEntryNo = search(kstLast);
      if (type == kppBeforeKey) --endEntryNo;
      break;
    case scGreaterEqual:
      startEntryNo = search(kstFirst);
      onOrBefore = type == kppOnKey || type == kppBeforeKey;
      if (onOrBefore) --startEntryNo;
      break;
    case scNone:
      break;
  }
}

namespace {

// Visits the children of entries startEntryNo to endEntryNo in that
// direction, each under its own item of the position, until one answers
// True. Entry numbers outside the page are never visited: a node with a
// single entry can make the range reach one entry before its first.
template <typename Visit>
bool VisitChildren(TZIXBTreePage& page, int32_t sessionID, int32_t startEntryNo, int32_t endEntryNo,
                   TZIXKeyPath& position, const Visit& visit) {
  int32_t step = endEntryNo >= startEntryNo ? 1 : -1;
  int32_t entryCount = page.EntryCount();
  int32_t lowest = std::max(std::min(startEntryNo, endEntryNo), 0);
  int32_t highest = std::min(std::max(startEntryNo, endEntryNo), entryCount - 1);
  for (int32_t entryNo = step > 0 ? lowest : highest; entryNo >= lowest && entryNo <= highest; entryNo += step) {
    position.AddItem(page.GetPageNo(), entryNo, entryCount);
    std::unique_ptr<TZIXBTreePage> child = page.GetIndexPage(sessionID, page.ChildPageNo(entryNo));
    bool found = visit(*child);
    TZIXBTreePage::PutIndexPage(child);
    if (found) return true;
    position.DeleteLastItem();
  }
  return false;
}

}  // namespace

bool TZIXBTreeNodeController::FindByConditionOnOneOfPages(int32_t sessionID, bool first, int32_t startEntryNo,
                                                          int32_t endEntryNo, const uint8_t* key,
                                                          TZIXSearchCondition condition, TZIXKeyPath& position) {
  return VisitChildren(*FPage, sessionID, startEntryNo, endEntryNo, position, [&](TZIXBTreePage& child) {
    return child.FindByCondition(sessionID, first, key, condition, position);
  });
}

bool TZIXBTreeNodeController::FindEntryOnOneOfPages(int32_t sessionID, int32_t startEntryNo, int32_t endEntryNo,
                                                    const uint8_t* key, const uint8_t* reference,
                                                    TZIXKeyPath& position) {
  return VisitChildren(*FPage, sessionID, startEntryNo, endEntryNo, position, [&](TZIXBTreePage& child) {
    return child.FindEntry(sessionID, key, reference, position);
  });
}

bool TZIXBTreeNodeController::FindByCondition(int32_t sessionID, bool first, const uint8_t* key,
                                              TZIXSearchCondition condition, TZIXKeyPath& position) {
  int32_t startEntryNo, endEntryNo;
  GetChildPagesToCheck(sessionID, true, key, condition, startEntryNo, endEntryNo);
  if (first) return FindByConditionOnOneOfPages(sessionID, true, startEntryNo, endEntryNo, key, condition, position);
  return FindByConditionOnOneOfPages(sessionID, false, endEntryNo, startEntryNo, key, condition, position);
}

bool TZIXBTreeNodeController::FindEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                                        TZIXKeyPath& position) {
  int32_t startEntryNo, endEntryNo;
  GetChildPagesToCheck(sessionID, true, key, scEqual, startEntryNo, endEntryNo);
  return FindEntryOnOneOfPages(sessionID, startEntryNo, endEntryNo, key, reference, position);
}

bool TZIXBTreeNodeController::GetFirstPosition(int32_t sessionID, TZIXKeyPath& position) {
  position.AddItem(FPage->GetPageNo(), 0, FPage->EntryCount());
  std::unique_ptr<TZIXBTreePage> child = FPage->GetIndexPage(sessionID, FPage->ChildPageNo(0));
  bool found = child->GetFirstPosition(sessionID, position);
  TZIXBTreePage::PutIndexPage(child);
  return found;
}

bool TZIXBTreeNodeController::GetLastPosition(int32_t sessionID, TZIXKeyPath& position) {
  int32_t lastEntryNo = FPage->EntryCount() - 1;
  position.AddItem(FPage->GetPageNo(), lastEntryNo, FPage->EntryCount());
  std::unique_ptr<TZIXBTreePage> child = FPage->GetIndexPage(sessionID, FPage->ChildPageNo(lastEntryNo));
  bool found = child->GetLastPosition(sessionID, position);
  TZIXBTreePage::PutIndexPage(child);
  return found;
}

std::unique_ptr<TZIXBTreePage> TZIXBTreeNodeController::EdgeLeaf(int32_t sessionID, bool first) {
  return EdgeLeafBelow(sessionID, first ? 0 : FPage->EntryCount() - 1, first);
}

std::unique_ptr<TZIXBTreePage> TZIXBTreeNodeController::EdgeLeafBelow(int32_t sessionID, int32_t entryNo,
                                                                       bool first) {
  auto edgeChild = [first](const TZIXBTreePage& page) {
    return page.ChildPageNo(first ? 0 : page.EntryCount() - 1);
  };
  // Only read (a comparison, an edge key): no image in a change's journal.
  std::unique_ptr<TZIXBTreePage> page = FPage->GetIndexPageUnnoted(sessionID, FPage->ChildPageNo(entryNo));
  // A child that leads back up the tree (a damaged file) would loop.
  for (int32_t depth = 1; !page->IsLeaf(); ++depth) {
    if (depth >= ZIXKeyPathCapacity) RaiseInvalidKeyPath();
    std::unique_ptr<TZIXBTreePage> child = page->GetIndexPageUnnoted(sessionID, edgeChild(*page));
    TZIXBTreePage::PutIndexPage(page);
    page = std::move(child);
  }
  return page;
}

void TZIXBTreeNodeController::GetFirstKey(int32_t sessionID, uint8_t* key) {
  std::unique_ptr<TZIXBTreePage> leaf = EdgeLeaf(sessionID, true);
  leaf->GetFirstKey(sessionID, key);
  TZIXBTreePage::PutIndexPage(leaf);
}

void TZIXBTreeNodeController::GetLastKey(int32_t sessionID, uint8_t* key) {
  std::unique_ptr<TZIXBTreePage> leaf = EdgeLeaf(sessionID, false);
  leaf->GetLastKey(sessionID, key);
  TZIXBTreePage::PutIndexPage(leaf);
}

void TZIXBTreeNodeController::GetFirstEntry(int32_t sessionID, uint8_t* key, uint8_t* reference) {
  std::unique_ptr<TZIXBTreePage> leaf = EdgeLeaf(sessionID, true);
  leaf->GetFirstEntry(sessionID, key, reference);
  TZIXBTreePage::PutIndexPage(leaf);
}

void TZIXBTreeNodeController::GetLastEntry(int32_t sessionID, uint8_t* key, uint8_t* reference) {
  std::unique_ptr<TZIXBTreePage> leaf = EdgeLeaf(sessionID, false);
  leaf->GetLastEntry(sessionID, key, reference);
  TZIXBTreePage::PutIndexPage(leaf);
}

void TZIXBTreeNodeController::InsertNodeEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                                              TZIXKeyPath& keyPath) {
  int32_t entryCount = FPage->EntryCount();
  // Right after the entry the descent went through; the two entries of a
  // fresh root are appended in order.
  int32_t position = entryCount > 1 ? keyPath.CurrentItem().EntryNo + 1 : entryCount;
  InsertEntry(key, reference, position);
  if (IsOverflow())
    Split(sessionID, keyPath);
  else
    FPage->SetIsDirty(true);
}

void TZIXBTreeNodeController::UpdateAncestorKey(int32_t sessionID, TZIXKeyPath& keyPath, int32_t level,
                                                int32_t entryNo, const uint8_t* key) {
  if (level == keyPath.ItemNo) {
    FPage->UpdateKey(entryNo, key);
    FPage->SetIsDirty(true);
    return;
  }
  std::unique_ptr<TZIXBTreePage> ancestor = FPage->GetIndexPage(sessionID, keyPath.Items[size_t(level)].PageNo);
  if (entryNo < 0 || entryNo >= ancestor->EntryCount()) RaiseInvalidKeyPath();
  ancestor->UpdateKey(entryNo, key);
  ancestor->SetIsDirty(true);
  TZIXBTreePage::PutIndexPage(ancestor);
}

void TZIXBTreeNodeController::SetAncestorKeyToFirstKey(int32_t sessionID, TZIXKeyPath& keyPath, int32_t level,
                                                       int32_t entryNo) {
  std::unique_ptr<TZIXBTreePage> ancestor = FPage->GetIndexPage(sessionID, keyPath.Items[size_t(level)].PageNo);
  if (entryNo < 0 || entryNo >= ancestor->EntryCount()) RaiseInvalidKeyPath();
  std::unique_ptr<TZIXBTreePage> child = ancestor->GetIndexPage(sessionID, ancestor->ChildPageNo(entryNo));
  ZIXMemoryBlock firstKey(std::max<int32_t>(ancestor->KeyPrefixSize(), 1), true);
  child->GetFirstKey(sessionID, firstKey.Data());
  TZIXBTreePage::PutIndexPage(child);
  ancestor->UpdateKey(entryNo, firstKey.Data());
  ancestor->SetIsDirty(true);
  TZIXBTreePage::PutIndexPage(ancestor);
}

void TZIXBTreeNodeController::DeleteNodeEntry(int32_t sessionID, TZIXKeyPath& keyPath, bool mergeWithLeft) {
  TZIXBTreePage& page = *FPage;
  int32_t entryNo = keyPath.CurrentItem().EntryNo;
  if (entryNo < 0 || entryNo >= page.EntryCount()) RaiseInvalidKeyPath();
  if (mergeWithLeft)
    RepairSeparatorAfterMergeWithLeft(sessionID, keyPath, entryNo);
  else
    RepairSeparatorAfterMergeWithRight(sessionID, keyPath, entryNo);
  DeleteEntry(entryNo);
  page.SetIsDirty(true);
  if (CanUnderflow() && !TryMerge(sessionID, keyPath) && page.IsRoot() && page.EntryCount() == 1)
    DecreaseTreeDepth(sessionID);
}

void TZIXBTreeNodeController::RepairSeparatorAfterMergeWithLeft(int32_t sessionID, TZIXKeyPath& keyPath,
                                                                int32_t entryNo) {
  // The merged child's entries now end its left neighbour. When it was
  // this node's first child, the subtree's smallest key becomes entry 1's
  // key: the ancestor where the two subtrees part takes it. A node left
  // without a second entry empties and leaves its level, and its parent
  // repairs the separator then.
  TZIXBTreePage& page = *FPage;
  if (entryNo != 0 || page.EntryCount() < 2) return;
  const auto& items = keyPath.Items;
  int32_t level = keyPath.ItemNo;
  while (level > 0 && items[size_t(level)].EntryNo == 0) --level;
  if (items[size_t(level)].EntryNo == 0) return;
  ZIXMemoryBlock separator(std::max<int32_t>(page.KeyPrefixSize(), 1), true);
  std::memcpy(separator.Data(), page.GetPKey(1), page.KeyPrefixSize());
  UpdateAncestorKey(sessionID, keyPath, level, items[size_t(level)].EntryNo, separator.Data());
}

void TZIXBTreeNodeController::RepairSeparatorAfterMergeWithRight(int32_t sessionID, TZIXKeyPath& keyPath,
                                                                 int32_t entryNo) {
  // The merged child's entries now begin its right neighbour, which takes
  // the merged child's lower bound: the separator after the first level
  // (going up) that does not reach it through its last entry.
  TZIXBTreePage& page = *FPage;
  const auto& items = keyPath.Items;
  auto isLast = [&items](int32_t level) {
    return items[size_t(level)].EntryNo == items[size_t(level)].EntryCount - 1;
  };
  int32_t ownLevel = keyPath.ItemNo, level = ownLevel;
  while (level > 0 && isLast(level)) --level;
  if (isLast(level)) return;
  int32_t rightEntryNo = items[size_t(level)].EntryNo + 1;
  // Only the key of an entry after the first is a lower bound: no search
  // reads a first entry's key, so nothing keeps it (zeros from a root
  // split, or a first key its child had long ago, anywhere in the order).
  // A first child's bound is read where its entries went, as the real
  // first key of the subtree they now begin. In this node itself the key
  // moves into the first entry, where it does not count.
  if (entryNo == 0 && level != ownLevel) {
    SetAncestorKeyToFirstKey(sessionID, keyPath, level, rightEntryNo);
    return;
  }
  ZIXMemoryBlock separator(std::max<int32_t>(page.KeyPrefixSize(), 1), true);
  std::memcpy(separator.Data(), page.GetPKey(entryNo), page.KeyPrefixSize());
  UpdateAncestorKey(sessionID, keyPath, level, rightEntryNo, separator.Data());
}

void TZIXBTreeNodeController::DecreaseTreeDepth(int32_t sessionID) {
  TZIXBTreePage& root = *FPage;
  std::unique_ptr<TZIXBTreePage> child = root.GetIndexPage(sessionID, root.ChildPageNo(0));
  root.CopyFrom(*child, 0, child->EntryCount());
  root.SetIsRoot(true);
  root.SetIsDirty(true);
  root.RemoveIndexPage(sessionID, child->GetPageNo());
  TZIXBTreePage::PutIndexPage(child);
}
