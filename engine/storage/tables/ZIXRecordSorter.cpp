#include "engine/storage/tables/ZIXRecordSorter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/storage/btree/ZIXBTree.h"
#include "engine/storage/tables/ZIXTempEngine.h"
#include "engine/values/ZIXConst.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXMemory.h"
#include "engine/values/ZIXStream.h"

// A run file that took fewer bytes than written, or gave fewer than it
// holds: the temporary store's own errors for its page and record files.
constexpr int32_t ZIXSorterWriteError = 10566;
constexpr int32_t ZIXSorterReadError = 10130;
// Bytes the held entries grow by at least, so that small sorts start small.
constexpr size_t SorterInitialBytes = 64 * 1024;
// Rows ahead whose entries are asked of memory before they are handed out:
// sorted, the held entries are read in an order scattered over all of
// them, and once they outgrow the processor's caches each read would wait
// for memory in turn; asked this far ahead, the waits overlap.
constexpr size_t SorterPrefetchRows = 8;

// One sorted run in its temporary file, and the window of it in memory.
struct TZIXRecordSorter::TRun {
  std::unique_ptr<TZIXFileStream> File;
  int64_t EntriesLeftInFile = 0;  // not yet read into the buffer
  int64_t ReadPosition = 0;
  std::vector<uint8_t> Buffer;
  size_t BufferEntries = 0;
  size_t NextInBuffer = 0;
  int32_t RunNo = 0;  // earlier runs win ties

  const uint8_t* Current(int32_t entrySize) const { return Buffer.data() + NextInBuffer * size_t(entrySize); }
};

TZIXRecordSorter::TZIXRecordSorter(const TZIXIndexDef& indexDef, TZIXTableData* tableData, int32_t recordSize,
                                   int64_t memoryLimit, bool disableTempFiles)
    : FKey(std::make_unique<TZIXRecordKeyRef>()),
      FRecordSize(recordSize),
      FMemoryLimit(memoryLimit >= 0 ? memoryLimit : TemporaryMemoryBudget(MemoryManager.GetFreeMemorySize())),
      FDisableTempFiles(disableTempFiles) {
  FKey->Assign(indexDef, tableData);
  FEntrySize = FKey->FFullKeySize + FRecordSize;
  const int32_t partCount = std::min(FKey->FCompareFieldCount, FKey->GetPartCount());
  // The leading columns the key comparison itself compares as plain
  // integers, up to the numbers an item holds.
  bool exact = true;
  while (FPrefixCount < int32_t(ZIXSorterPrefixColumns) && FPrefixCount < partCount) {
    const TZIXKeyPart& part = FKey->Parts[size_t(FPrefixCount)];
    TPrefixColumn& column = FPrefixColumns[size_t(FPrefixCount)];
    switch (part.DataType) {
      case bftSignedInt32:
      case bftDate:
      case bftTime: column.Kind = TPrefixKind::Int32; break;
      // A 64-bit column's lowest value shares NULL's number.
      case bftSignedInt64: column.Kind = TPrefixKind::Int64; exact = false; break;
      default: column.Kind = TPrefixKind::None; break;
    }
    if (column.Kind == TPrefixKind::None) break;
    column.Offset = part.OffsetInFullKeyBuffer;
    column.Descending = part.Descending;
    ++FPrefixCount;
    // Past a tie of a 64-bit column's numbers the columns may differ: the
    // next column's number would decide what the full keys must.
    if (!exact) break;
  }
  FPrefixDecidesTies = exact && FPrefixCount == partCount;
}

uint64_t TZIXRecordSorter::PrefixOf(const uint8_t* entry, const TPrefixColumn& column) const {
  if (column.Kind == TPrefixKind::None) return 0;
  const uint8_t* at = entry + column.Offset;
  // NULL is 0, before every value; the values follow in their order.
  uint64_t prefix = 0;
  if (*at != BTreeKeyIsNull) {
    if (column.Kind == TPrefixKind::Int32)
      prefix = uint64_t(int64_t(LoadValue<int32_t>(at + 1)) - int64_t(INT32_MIN) + 1);
    else
      prefix = uint64_t(LoadValue<int64_t>(at + 1)) ^ (uint64_t(1) << 63);
  }
  // A descending column, NULL included, in reverse.
  return column.Descending ? ~prefix : prefix;
}

TZIXRecordSorter::TSortItem TZIXRecordSorter::ItemOf(uint32_t entryNo) const {
  TSortItem item{};
  const uint8_t* entry = Entry(entryNo);
  for (size_t columnNo = 0; columnNo < ZIXSorterPrefixColumns; ++columnNo)
    item.Prefix[columnNo] = PrefixOf(entry, FPrefixColumns[columnNo]);
  item.EntryNo = entryNo;
  return item;
}

int32_t TZIXRecordSorter::PrefixCompare(const TSortItem& item1, const TSortItem& item2) {
  for (size_t columnNo = 0; columnNo < ZIXSorterPrefixColumns; ++columnNo)
    if (item1.Prefix[columnNo] != item2.Prefix[columnNo]) return item1.Prefix[columnNo] < item2.Prefix[columnNo] ? -1 : 1;
  return 0;
}

bool TZIXRecordSorter::ItemBefore(const TSortItem& item1, const TSortItem& item2) const {
  const int32_t result = PrefixCompare(item1, item2);
  if (result != 0) return result < 0;
  return !FPrefixDecidesTies && Before(Entry(item1), Entry(item2));
}

TZIXRecordSorter::~TZIXRecordSorter() = default;

bool TZIXRecordSorter::Before(const uint8_t* entry1, const uint8_t* entry2) const {
  return FKey->CompareFullKeys(entry1, entry2) < 0;
}

void TZIXRecordSorter::Add(const uint8_t* recordBuffer) {
  const size_t held = FEntries.size();
  const size_t needed = held + size_t(FEntrySize);
  // Each held entry also takes its place in the order array.
  const int64_t heldBytes = int64_t(needed) + int64_t(needed / size_t(FEntrySize)) * int64_t(sizeof(TSortItem));
  if (!FDisableTempFiles && held > 0 && heldBytes > FMemoryLimit) {
    WriteRun();
    Add(recordBuffer);
    return;
  }
  if (needed > FEntries.capacity()) {
    size_t grown = std::max({needed, FEntries.capacity() * 2, SorterInitialBytes});
    // Growth stops at the limit, so that the vector's doubling does not
    // take twice the memory allowed.
    if (!FDisableTempFiles && FMemoryLimit > 0) grown = std::max(needed, std::min(grown, size_t(FMemoryLimit)));
    FEntries.reserve(grown);
  }
  FEntries.resize(needed);
  uint8_t* entry = FEntries.data() + held;
  FKey->MakeFullKeyFromRecordBuffer(recordBuffer, entry);
  std::memcpy(entry + FKey->FFullKeySize, recordBuffer, size_t(FRecordSize));
  ++FRowCount;
}

void TZIXRecordSorter::SortHeld() {
  const uint32_t count = uint32_t(FEntries.size() / size_t(FEntrySize));
  FOrder.resize(count);
  for (uint32_t entryNo = 0; entryNo < count; ++entryNo) FOrder[entryNo] = ItemOf(entryNo);
  // Stable: equal keys keep the order they came in, as an index keeps
  // ties in record ID order.
  if (FPrefixDecidesTies)
    // The numbers are the whole key: compared in line, with no call.
    std::stable_sort(FOrder.begin(), FOrder.end(), [](const TSortItem& item1, const TSortItem& item2) {
      return PrefixCompare(item1, item2) < 0;
    });
  else
    std::stable_sort(FOrder.begin(), FOrder.end(),
                     [&](const TSortItem& item1, const TSortItem& item2) { return ItemBefore(item1, item2); });
  FNextHeld = 0;
}

void TZIXRecordSorter::WriteRun() {
  SortHeld();
  auto run = std::make_unique<TRun>();
  run->RunNo = int32_t(FRuns.size());
  std::u16string fileName;
  run->File = CreateTemporaryFileStream(fileName);
  std::vector<uint8_t> buffer;
  buffer.reserve(size_t(std::max<int64_t>(ZIXSorterFileBufferSize, FEntrySize)));
  auto flush = [&] {
    if (buffer.empty()) return;
    SaveDataToStream(buffer.data(), int64_t(buffer.size()), *run->File, ZIXSorterWriteError);
    buffer.clear();
  };
  for (const TSortItem& item : FOrder) {
    if (buffer.size() + size_t(FEntrySize) > buffer.capacity()) flush();
    const uint8_t* entry = Entry(item);
    buffer.insert(buffer.end(), entry, entry + FEntrySize);
  }
  flush();
  run->EntriesLeftInFile = int64_t(FOrder.size());
  FRuns.push_back(std::move(run));
  FEntries.clear();
  FOrder.clear();
  FOrder.shrink_to_fit();
}

bool TZIXRecordSorter::RefillRun(TRun& run) {
  if (run.EntriesLeftInFile == 0) return false;
  // The memory is shared by the runs' buffers, each holding one entry at
  // least and no more than a file buffer.
  const int64_t share = std::clamp<int64_t>(FMemoryLimit / int64_t(FRuns.size()), FEntrySize, ZIXSorterFileBufferSize);
  const int64_t entries = std::min<int64_t>(run.EntriesLeftInFile, std::max<int64_t>(share / FEntrySize, 1));
  const int64_t bytes = entries * FEntrySize;
  run.Buffer.resize(size_t(bytes));
  SetStreamPosition(*run.File, run.ReadPosition, ZIXSorterReadError);
  LoadDataFromStream(run.Buffer.data(), bytes, *run.File, ZIXSorterReadError);
  run.ReadPosition += bytes;
  run.EntriesLeftInFile -= entries;
  run.BufferEntries = size_t(entries);
  run.NextInBuffer = 0;
  return true;
}

void TZIXRecordSorter::Finish() {
  if (FFinished) return;
  FFinished = true;
  if (FRuns.empty()) {
    SortHeld();
    return;
  }
  // Past the memory every row goes through a run, so that the merge's
  // buffers have the memory to themselves.
  if (!FEntries.empty()) WriteRun();
  FEntries.shrink_to_fit();
  FHeap.clear();
  for (auto& run : FRuns)
    if (RefillRun(*run)) FHeap.push_back(run.get());
  std::make_heap(FHeap.begin(), FHeap.end(), [&](TRun* run1, TRun* run2) { return RunLater(*run1, *run2); });
}

bool TZIXRecordSorter::RunLater(const TRun& run1, const TRun& run2) const {
  // A heap's top is its largest: the run whose entry comes later is less.
  const int32_t result = FKey->CompareFullKeys(run1.Current(FEntrySize), run2.Current(FEntrySize));
  return result != 0 ? result > 0 : run1.RunNo > run2.RunNo;
}

bool TZIXRecordSorter::NextMerged(uint8_t* recordBuffer) {
  auto later = [&](TRun* run1, TRun* run2) { return RunLater(*run1, *run2); };
  if (FHeap.empty()) return false;
  std::pop_heap(FHeap.begin(), FHeap.end(), later);
  TRun& run = *FHeap.back();
  KeepKey(run.Current(FEntrySize));
  std::memcpy(recordBuffer, run.Current(FEntrySize) + FKey->FFullKeySize, size_t(FRecordSize));
  if (++run.NextInBuffer < run.BufferEntries || RefillRun(run)) {
    std::push_heap(FHeap.begin(), FHeap.end(), later);
  } else {
    FHeap.pop_back();
    run.Buffer = std::vector<uint8_t>();
    // A run read to its end is not needed any more: its file goes now.
    run.File.reset();
  }
  return true;
}

void TZIXRecordSorter::KeepKey(const uint8_t* entry) {
  if (FDropRepeats || !FRuns.empty()) FTakenKey.assign(entry, entry + FKey->FFullKeySize);
}

const uint8_t* TZIXRecordSorter::NextEntry() const {
  if (!FRuns.empty()) return FHeap.empty() ? nullptr : FHeap.front()->Current(FEntrySize);
  return FNextHeld < FOrder.size() ? Entry(FOrder[FNextHeld]) : nullptr;
}

bool TZIXRecordSorter::NextRepeatsKey() {
  if (!FFinished) Finish();
  const uint8_t* next = NextEntry();
  if (next == nullptr) return false;
  // In memory the entry handed out last is still where it was; a merged
  // run's buffer may have been refilled since, so its key was kept.
  const uint8_t* last = nullptr;
  if (!FRuns.empty())
    last = FTakenKey.empty() ? nullptr : FTakenKey.data();
  else if (FNextHeld > 0)
    last = Entry(FOrder[FNextHeld - 1]);
  return last != nullptr && FKey->CompareFullKeys(next, last) == 0;
}

void TZIXRecordSorter::PrefetchEntry(const uint8_t* entry) const {
  // Its first and last bytes: an entry may straddle two cache lines.
  __builtin_prefetch(entry);
  __builtin_prefetch(entry + FEntrySize - 1);
}

bool TZIXRecordSorter::NextInOrder(uint8_t* recordBuffer) {
  if (!FFinished) Finish();
  if (!FRuns.empty()) return NextMerged(recordBuffer);
  if (FNextHeld >= FOrder.size()) return false;
  if (FNextHeld + SorterPrefetchRows < FOrder.size()) PrefetchEntry(Entry(FOrder[FNextHeld + SorterPrefetchRows]));
  const uint8_t* entry = Entry(FOrder[FNextHeld++]);
  KeepKey(entry);
  std::memcpy(recordBuffer, entry + FKey->FFullKeySize, size_t(FRecordSize));
  return true;
}

bool TZIXRecordSorter::Next(uint8_t* recordBuffer) {
  while (NextInOrder(recordBuffer)) {
    if (!FDropRepeats) return true;
    // Ties keep the order they were added in: the first of equal keys is
    // the one kept, as a unique index keeps the first row posted.
    if (!FLastKey.empty() && FKey->CompareFullKeys(FTakenKey.data(), FLastKey.data()) == 0) continue;
    FLastKey.swap(FTakenKey);
    return true;
  }
  return false;
}
