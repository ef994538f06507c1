#include "engine/storage/btree/ZIXBTreeBulkBuild.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "engine/storage/btree/ZIXBTree.h"
#include "engine/storage/btree/ZIXBTreeRecordIndex.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXStream.h"
#include "engine/values/ZIXUnaligned.h"

namespace {

// "Index error": a bulk build asked of a tree that already holds entries.
constexpr int32_t BulkBuildOfFilledTreeError = 20026;
// A run file that took fewer bytes than written, or gave fewer than it
// holds: the temporary store's own errors for its files.
constexpr int32_t RunWriteError = 10566;
constexpr int32_t RunReadError = 10130;
// The most bytes a run is written in, and a run's window of the merge
// reads at once: a few calls per megabyte, a small part of any limit.
constexpr int64_t RunBufferSize = 256 * 1024;
// Entries taken in an order other than the one they were added in lie
// anywhere in tens of megabytes: each is asked of memory this many
// entries before its turn, so that its wait overlaps the work on those.
constexpr size_t PrefetchAhead = 8;
// An entry's place in its region is kept in 16 bits.
constexpr int32_t MaxPlaceRegionShift = 16;
// An entry is asked for a cache line at a time.
constexpr size_t CacheLineBytes = 64;

// A key part's bytes that its comparison reads, for remembering its
// order: a wide text's up to its terminator (the comparison stops there;
// the rest of its room may hold anything), which also ends them, so two
// parts appended one after the other stay apart; any other part's whole.
void AppendComparedBytes(std::string& pair, const char* at, const TZIXKeyPart& part) {
  size_t size = size_t(part.FullSize);
  if (part.DataType == bftWideChar || part.DataType == bftWideVarchar) {
    // The NULL marker, then the characters.
    size_t end = 1;
    while (end + 1 < size && (at[end] != 0 || at[end + 1] != 0)) end += 2;
    size = std::min(size, end + 2);
  }
  pair.append(at, size);
}

// The leading bytes of a short key up to the end of its first compared
// cut part, or 0 when it has none or its parts do not lie one after the
// other from the start. Keys of the same bytes there tie on every part
// before it, and on it as far as a short key tells (its prefix, or its
// NULL), so the short keys' comparison gives 0 whatever follows.
int32_t ShortKeyTieBytes(const TZIXRecordKeyRef& key) {
  int32_t end = 0;
  for (int32_t partNo = 0; partNo < key.ComparedPartCount(); ++partNo) {
    const TZIXKeyPart& part = key.Parts[size_t(partNo)];
    if (part.OffsetInShortKeyBuffer != end) return 0;
    end += part.ShortSize;
    if (part.AddedSize != 0) return end;
  }
  return 0;
}

}  // namespace

// One sorted run in the run file, and the window of it the merge holds.
struct TZIXBTreeBulkBuild::TRun {
  int64_t ReadPosition = 0;
  int64_t EntriesLeftInFile = 0;  // not yet read into the window
  std::vector<uint8_t> Window;
  size_t WindowEntries = 0;
  size_t Next = 0;

  const uint8_t* Current(size_t entrySize) const { return Window.data() + Next * entrySize; }
};

// One level below the root while the tree is written: its items (entries
// of a leaf level, children of a node level) spread as evenly as can be
// over as many pages as they need, the page being filled, and the one
// before it, held until the next is chained to it.
struct TZIXBTreeBulkBuild::TLevel {
  bool Leaf = true;
  int64_t Items = 0;
  int64_t Pages = 0;
  int64_t PagesBegun = 0;
  int32_t PageItems = 0;  // items the current page takes
  int32_t Filled = 0;
  std::unique_ptr<TZIXBTreePage> Current;
  std::unique_ptr<TZIXBTreePage> Previous;
  // The short key the current page starts with, which its parent names
  // it by.
  std::vector<uint8_t> FirstKey;
};

TZIXBTreeBulkBuild::TZIXBTreeBulkBuild(TZIXBTreeRecordIndex& index, int32_t sessionID)
    : FIndex(index), FSessionID(sessionID) {
  TZIXRecordKeyRef& key = *index.KeyRef();
  FShortKeySize = key.FShortKeySize;
  FReferenceSize = key.FReferenceSize;
  FFullKeySize = key.HasComparedCutParts() ? key.FFullKeySize : 0;
  FEntrySize = size_t(FShortKeySize) + size_t(FReferenceSize) + size_t(FFullKeySize);
  const TZIXKeyPart* first = key.FCompareFieldCount > 0 && key.GetPartCount() > 0 ? &key.Parts[0] : nullptr;
  if (first != nullptr && first->AddedSize == 0 &&
      (first->DataType == bftSignedInt32 || first->DataType == bftDate || first->DataType == bftTime)) {
    FLeadingNumberAt = first->OffsetInShortKeyBuffer;
    FLeadingDescending = first->Descending;
  }
  FShortTieBytes = ShortKeyTieBytes(key);
}

TZIXBTreeBulkBuild::~TZIXBTreeBulkBuild() = default;

uint64_t TZIXBTreeBulkBuild::LeadingNumber(const uint8_t* entry) const {
  const uint8_t* at = entry + FLeadingNumberAt;
  // NULL is 0, before every value; the values follow in their order.
  const uint64_t number =
      *at == BTreeKeyIsNull ? 0 : uint64_t(int64_t(LoadValue<int32_t>(at + 1)) - int64_t(INT32_MIN) + 1);
  return FLeadingDescending ? ~number : number;
}

bool TZIXBTreeBulkBuild::CanBuild(TZIXBTreeRecordIndex& index, int32_t sessionID) {
  if (index.RootPageNo() == -1 || index.KeyRef() == nullptr) return false;
  std::unique_ptr<TZIXBTreePage> root = index.GetIndexPage(sessionID, index.RootPageNo());
  const int32_t shortKeySize = index.KeyRef()->FShortKeySize;
  // Nodes of fewer than two entries could not narrow a level.
  const bool nodesNarrow =
      root->GetPageDataSize() - root->EntriesOffset() >= 2 * (shortKeySize + int32_t(ZIXRecordReferenceSize));
  const bool empty = root->IsRoot() && root->IsLeaf() && root->EntryCount() == 0 && !root->HasSuffixes() &&
                     root->PagePrefixSize() == 0 && root->KeyPrefixSize() == shortKeySize && nodesNarrow &&
                     index.KeyRef()->FReferenceSize == ZIXRecordReferenceSize;
  TZIXBTreePage::PutIndexPage(root);
  return empty;
}

void TZIXBTreeBulkBuild::Reserve(int64_t count) {
  if (FMemoryLimit > 0) count = std::min(count, FMemoryLimit / BytesPerEntry());
  if (count <= 0) return;
  FEntries.Reserve(size_t(count) * FEntrySize);
  if (FPlaces.empty()) FOrder.reserve(size_t(count));
}

void TZIXBTreeBulkBuild::SuggestOrder(const std::vector<uint32_t>& order) {
  if (FCount > 0 || order.empty() || order.size() > UINT32_MAX || !HoldsInMemory(int64_t(order.size()))) return;
  // No place is the count itself.
  const uint32_t unplaced = uint32_t(order.size());
  std::vector<uint32_t> places(order.size(), unplaced);
  for (size_t at = 0; at < order.size(); ++at) {
    if (order[at] >= order.size() || places[order[at]] != unplaced) return;
    places[order[at]] = uint32_t(at);
  }
  FPlaces = std::move(places);
  std::vector<uint32_t>().swap(FOrder);
  FEntries.Append(FPlaces.size() * FEntrySize);
  // A power of two, so that a place's region is a shift away.
  FRegionShift = 0;
  while (FRegionShift < MaxPlaceRegionShift && (size_t(2) << FRegionShift) * FEntrySize <= PlaceRegionBytes)
    ++FRegionShift;
  FRegionEntries = size_t(1) << FRegionShift;
  const size_t regions = (FPlaces.size() + FRegionEntries - 1) / FRegionEntries;
  FRegionFilled.resize(regions);
  for (size_t region = 0; region < regions; ++region) FRegionFilled[region] = uint32_t(region * FRegionEntries);
  FPlacesInRegion.resize(FPlaces.size());
}

uint8_t* TZIXBTreeBulkBuild::PlaceEntry() {
  const uint32_t place = FPlaces[size_t(FCount)];
  const size_t region = place >> FRegionShift;
  const uint32_t at = FRegionFilled[region]++;
  FPlacesInRegion[at] = uint16_t(place - region * FRegionEntries);
  return FEntries.Data() + size_t(at) * FEntrySize;
}

void TZIXBTreeBulkBuild::OrderByPlaces() {
  // Every room is filled: each place's region holds it. The places are no
  // longer needed, and their memory takes the order.
  FOrder.swap(FPlaces);
  for (size_t start = 0; start < FOrder.size(); start += FRegionEntries) {
    const size_t end = std::min(start + FRegionEntries, FOrder.size());
    for (size_t at = start; at < end; ++at) FOrder[start + FPlacesInRegion[at]] = uint32_t(at);
  }
  std::vector<uint32_t>().swap(FPlaces);
  std::vector<uint32_t>().swap(FRegionFilled);
  std::vector<uint16_t>().swap(FPlacesInRegion);
}

void TZIXBTreeBulkBuild::StopPlacing() {
  // FOrder takes where the entries added so far lie: each region's from
  // its start; an entry added after the last place goes past them all.
  FOrder.clear();
  FOrder.reserve(size_t(FCount));
  for (size_t region = 0; region < FRegionFilled.size(); ++region)
    for (uint32_t at = uint32_t(region * FRegionEntries); at < FRegionFilled[region]; ++at) FOrder.push_back(at);
  std::vector<uint32_t>().swap(FPlaces);
  std::vector<uint32_t>().swap(FRegionFilled);
  std::vector<uint16_t>().swap(FPlacesInRegion);
}

void TZIXBTreeBulkBuild::Add(const uint8_t* recordBuffer, const TZIXPageItemID& recordID) {
  if (!FPlaces.empty() && size_t(FCount) == FPlaces.size()) StopPlacing();
  uint8_t* entry = nullptr;
  if (!FPlaces.empty()) {
    entry = PlaceEntry();
  } else {
    if (FMemoryLimit > 0 && !FOrder.empty() && int64_t(FOrder.size() + 1) * BytesPerEntry() > FMemoryLimit)
      WriteRun();
    entry = FEntries.Append(FEntrySize);
    FOrder.push_back(uint32_t(FOrder.size()));
  }
  TZIXRecordKeyRef& key = *FIndex.KeyRef();
  key.MakeShortKeyFromRecordBuffer(recordBuffer, entry);
  StoreValue(entry + FShortKeySize, recordID);
  if (FFullKeySize > 0) key.MakeFullKeyFromRecordBuffer(recordBuffer, entry + FShortKeySize + FReferenceSize);
  ++FCount;
}

bool TZIXBTreeBulkBuild::Before(const uint8_t* entry1, const uint8_t* entry2) const {
  // Most pairs differ in a leading integer: the numbers settle them.
  if (FLeadingNumberAt >= 0) {
    const uint64_t number1 = LeadingNumber(entry1), number2 = LeadingNumber(entry2);
    if (number1 != number2) return number1 < number2;
  }
  TZIXRecordKeyRef& key = *FIndex.KeyRef();
  // The leaves' order: short keys, a tie on a cut column settled by the
  // full keys (a tie elsewhere is a tie there too), then the record IDs.
  // Keys of the same bytes tie whatever their columns' comparison: a
  // repeated name, next to its likes in order, skips the collator. Up to
  // a cut column the same bytes are enough (a repeated surname before
  // first names): the full keys decide then whatever follows.
  const size_t tieBytes = size_t(FShortTieBytes > 0 ? FShortTieBytes : FShortKeySize);
  int32_t order = std::memcmp(entry1, entry2, tieBytes) == 0
                      ? 0
                      : key.CompareShortKeys(entry1, entry2, false, FSessionID, nullptr, nullptr);
  const uint8_t* reference1 = entry1 + FShortKeySize;
  const uint8_t* reference2 = entry2 + FShortKeySize;
  if (order == 0 && FFullKeySize > 0) {
    const uint8_t* full1 = reference1 + FReferenceSize;
    const uint8_t* full2 = reference2 + FReferenceSize;
    order = std::memcmp(full1, full2, size_t(FFullKeySize)) == 0 ? 0 : CompareFullKeys(full1, full2);
  }
  if (order == 0) order = TZIXBTreeKeyRef::CompareReferences(reference1, reference2, FReferenceSize);
  return order < 0;
}

int32_t TZIXBTreeBulkBuild::CompareFullKeys(const uint8_t* full1, const uint8_t* full2) const {
  TZIXRecordKeyRef& key = *FIndex.KeyRef();
  const int32_t partCount = key.ComparedPartCount();
  for (int32_t partNo = 0; partNo < partCount; ++partNo) {
    const TZIXKeyPart& part = key.Parts[size_t(partNo)];
    const size_t offset = size_t(part.OffsetInFullKeyBuffer);
    if (std::memcmp(full1 + offset, full2 + offset, size_t(part.FullSize)) == 0) continue;
    if (const int32_t order = RememberedPartOrder(partNo, full1, full2); order != 0) return order;
  }
  return 0;
}

int32_t TZIXBTreeBulkBuild::RememberedPartOrder(int32_t partNo, const uint8_t* full1, const uint8_t* full2) const {
  TZIXRecordKeyRef& key = *FIndex.KeyRef();
  if (!FRemembersPairs) return key.CompareFullKeyPart(partNo, full1, full2);
  const TZIXKeyPart& part = key.Parts[size_t(partNo)];
  const char* at1 = reinterpret_cast<const char*>(full1) + part.OffsetInFullKeyBuffer;
  const char* at2 = reinterpret_cast<const char*>(full2) + part.OffsetInFullKeyBuffer;
  FPairKey.assign(1, char(partNo));
  AppendComparedBytes(FPairKey, at1, part);
  AppendComparedBytes(FPairKey, at2, part);
  ++FPairLookups;
  if (auto found = FPartOrders.find(FPairKey); found != FPartOrders.end()) {
    ++FPairsFound;
    return found->second;
  }
  const int32_t order = key.CompareFullKeyPart(partNo, full1, full2);
  if (FPairLookups == PairLookupsJudged && FPairsFound * 2 < FPairLookups) {
    FRemembersPairs = false;
    std::unordered_map<std::string, int8_t>().swap(FPartOrders);
  } else if (FPairBytes < MaxRememberedPairBytes) {
    FPairBytes += int64_t(FPairKey.size()) + RememberedPairOverhead;
    FPartOrders.emplace(FPairKey, int8_t(order < 0 ? -1 : order > 0 ? 1 : 0));
  }
  return order;
}

void TZIXBTreeBulkBuild::SortHeld() {
  const auto before = [this](uint32_t entry1, uint32_t entry2) { return Before(entry1, entry2); };
  // A table stored in the order of an index (its key, as often) gives
  // that index's entries in order, as does a suggested order that holds:
  // one comparison each says so.
  if (!HeldInOrder()) std::sort(FOrder.begin(), FOrder.end(), before);
}

void TZIXBTreeBulkBuild::WriteRun() {
  SortHeld();
  if (!FRunFile) {
    std::u16string fileName;
    FRunFile = CreateTemporaryFileStream(fileName);
  }
  auto run = std::make_unique<TRun>();
  // Nothing is read before the merge: each run follows the one before.
  if (!FRuns.empty())
    run->ReadPosition = FRuns.back()->ReadPosition + FRuns.back()->EntriesLeftInFile * int64_t(FEntrySize);
  run->EntriesLeftInFile = int64_t(FOrder.size());
  std::vector<uint8_t> buffer;
  buffer.reserve(size_t(std::max<int64_t>(RunBufferSize, int64_t(FEntrySize))));
  auto flush = [&] {
    if (buffer.empty()) return;
    SaveDataToStream(buffer.data(), int64_t(buffer.size()), *FRunFile, RunWriteError);
    buffer.clear();
  };
  for (uint32_t entry : FOrder) {
    if (buffer.size() + FEntrySize > buffer.capacity()) flush();
    buffer.insert(buffer.end(), ShortKey(entry), ShortKey(entry) + FEntrySize);
  }
  flush();
  FRuns.push_back(std::move(run));
  FEntries.Clear();
  FOrder.clear();
}

bool TZIXBTreeBulkBuild::RefillRun(TRun& run) {
  if (run.EntriesLeftInFile == 0) return false;
  // The limit is shared by the runs' windows, each holding one entry at
  // least and no more than a buffer's worth.
  const int64_t share =
      std::clamp<int64_t>(FMemoryLimit / int64_t(FRuns.size()), int64_t(FEntrySize), RunBufferSize);
  const int64_t entries = std::min<int64_t>(run.EntriesLeftInFile, std::max<int64_t>(share / int64_t(FEntrySize), 1));
  const int64_t bytes = entries * int64_t(FEntrySize);
  run.Window.resize(size_t(bytes));
  SetStreamPosition(*FRunFile, run.ReadPosition, RunReadError);
  LoadDataFromStream(run.Window.data(), bytes, *FRunFile, RunReadError);
  run.ReadPosition += bytes;
  run.EntriesLeftInFile -= entries;
  run.WindowEntries = size_t(entries);
  run.Next = 0;
  return true;
}

bool TZIXBTreeBulkBuild::RunLater(const TRun& run1, const TRun& run2) const {
  // A heap's top is its largest: the run whose entry comes later is less.
  return Before(run2.Current(FEntrySize), run1.Current(FEntrySize));
}

void TZIXBTreeBulkBuild::StartMerge() {
  // Every entry goes through a run, so that the windows have the memory.
  if (!FOrder.empty()) WriteRun();
  FEntries.Release();
  std::vector<uint32_t>().swap(FOrder);
  FHeap.clear();
  for (auto& run : FRuns)
    if (RefillRun(*run)) FHeap.push_back(run.get());
  std::make_heap(FHeap.begin(), FHeap.end(), [this](TRun* run1, TRun* run2) { return RunLater(*run1, *run2); });
}

const uint8_t* TZIXBTreeBulkBuild::NextEntry() {
  if (FRuns.empty()) {
    PrefetchHeld(FNextHeld + PrefetchAhead);
    return ShortKey(FOrder[FNextHeld++]);
  }
  auto later = [this](TRun* run1, TRun* run2) { return RunLater(*run1, *run2); };
  // The entry given last stays in its window until the next is asked for.
  if (FTaken != nullptr) {
    TRun& run = *FTaken;
    FTaken = nullptr;
    if (++run.Next < run.WindowEntries || RefillRun(run)) {
      // Runs that do not overlap (a table stored in the index's order)
      // give entry after entry from one run: one comparison each.
      if (FHeap.empty() || Before(run.Current(FEntrySize), FHeap.front()->Current(FEntrySize))) {
        FTaken = &run;
        return run.Current(FEntrySize);
      }
      FHeap.push_back(&run);
      std::push_heap(FHeap.begin(), FHeap.end(), later);
    } else {
      std::vector<uint8_t>().swap(run.Window);
    }
  }
  if (FHeap.empty()) throw EZIXException(RunReadError, "Index error: the sorted runs ended early");
  std::pop_heap(FHeap.begin(), FHeap.end(), later);
  FTaken = FHeap.back();
  FHeap.pop_back();
  return FTaken->Current(FEntrySize);
}

void TZIXBTreeBulkBuild::InitPage(TZIXBTreePage& page, bool leaf) const {
  page.Init();
  page.SetIsLeaf(leaf);
  page.SetHasKeys(true);
  page.SetKeyPrefixSize(uint16_t(FShortKeySize));
}

void TZIXBTreeBulkBuild::PutNodeEntry(TZIXBTreePage& page, int32_t position, const uint8_t* key, int32_t childPageNo,
                                      bool emptyKey) const {
  uint8_t* entry = page.GetPKey(position);
  if (emptyKey)
    std::memset(entry, 0, size_t(FShortKeySize));
  else
    std::memcpy(entry, key, size_t(FShortKeySize));
  StoreValue(entry + FShortKeySize, childPageNo);
}

namespace {

// Each page of a level links to the one before it once that one is known.
void ChainAfter(std::unique_ptr<TZIXBTreePage>& previous, TZIXBTreePage& page) {
  if (!previous) return;
  previous->SetRightPageNo(page.GetPageNo());
  page.SetLeftPageNo(previous->GetPageNo());
  previous->SetIsDirty(true);
  TZIXBTreePage::PutIndexPage(previous);
}

}  // namespace

void TZIXBTreeBulkBuild::PutInLevel(size_t levelNo, const uint8_t* key, const uint8_t* entry, int32_t childPageNo) {
  if (levelNo == FLevels.size()) {
    // The root's first child, as the leftmost node of each level, keeps an
    // empty key.
    PutNodeEntry(*FRoot, FRootEntries, key, childPageNo, FRootEntries == 0);
    ++FRootEntries;
    return;
  }
  TLevel& level = FLevels[levelNo];
  if (!level.Current) {
    level.Current = FIndex.AddIndexPage(FSessionID);
    InitPage(*level.Current, level.Leaf);
    // The first pages take one item more while the items do not divide.
    level.PageItems = int32_t(level.Items / level.Pages + (level.PagesBegun < level.Items % level.Pages ? 1 : 0));
    ++level.PagesBegun;
    level.Filled = 0;
    level.FirstKey.assign(key, key + FShortKeySize);
  }
  TZIXBTreePage& page = *level.Current;
  if (level.Leaf)
    std::memcpy(page.GetPKey(level.Filled), entry, size_t(FShortKeySize + FReferenceSize));
  else
    PutNodeEntry(page, level.Filled, key, childPageNo, level.PagesBegun == 1 && level.Filled == 0);
  if (++level.Filled < level.PageItems) return;
  page.SetEntryCount(uint16_t(level.Filled));
  page.SetIsDirty(true);
  ChainAfter(level.Previous, page);
  level.Previous = std::move(level.Current);
  PutInLevel(levelNo + 1, level.FirstKey.data(), nullptr, level.Previous->GetPageNo());
}

void TZIXBTreeBulkBuild::WriteTree(TZIXBTreePage& root, int32_t leafEntries, int32_t nodeEntries) {
  // The leaves, then a level of nodes over each level of more pages than
  // the root holds; the last level's pages are the root's children.
  int64_t items = FCount;
  int32_t perPage = leafEntries;
  do {
    TLevel level;
    level.Leaf = FLevels.empty();
    level.Items = items;
    level.Pages = (items + perPage - 1) / perPage;
    items = level.Pages;
    perPage = nodeEntries;
    FLevels.push_back(std::move(level));
  } while (items > nodeEntries);
  // A node's entries lie where a node's layout puts them.
  root.SetIsLeaf(false);
  FRoot = &root;
  FRootEntries = 0;
  for (int64_t written = 0; written < FCount; ++written) {
    const uint8_t* entry = NextEntry();
    PutInLevel(0, entry, entry, -1);
  }
  for (TLevel& level : FLevels) TZIXBTreePage::PutIndexPage(level.Previous);
  root.SetEntryCount(uint16_t(FRootEntries));
}

void TZIXBTreeBulkBuild::PrefetchHeld(size_t at) const {
  if (at >= FOrder.size()) return;
  const uint8_t* entry = ShortKey(FOrder[at]);
  // Every line it touches, up to its last byte's.
  for (size_t offset = 0; offset < FEntrySize; offset += CacheLineBytes) __builtin_prefetch(entry + offset);
  __builtin_prefetch(entry + FEntrySize - 1);
}

bool TZIXBTreeBulkBuild::HeldInOrder() const {
  // Entries put at suggested places are read a region at a time, which
  // the cache holds; others are asked of memory ahead.
  for (size_t at = 1; at < FOrder.size(); ++at) {
    PrefetchHeld(at + PrefetchAhead);
    if (!Before(FOrder[at - 1], FOrder[at])) return false;
  }
  return true;
}

void TZIXBTreeBulkBuild::Build() {
  if (!FRuns.empty()) {
    StartMerge();
  } else if (FPlaces.empty()) {
    SortHeld();
  } else {
    // The places are each number's once: as many entries as places fill
    // every one of them.
    if (size_t(FCount) == FPlaces.size())
      OrderByPlaces();
    else
      StopPlacing();
    SortHeld();
  }
  FNextHeld = 0;
  if (!CanBuild(FIndex, FSessionID))
    throw EZIXException(BulkBuildOfFilledTreeError, "Index error: the tree to build is not empty");
  // The pages of the levels are given back however the writing ends.
  struct TLevelsRelease {
    std::vector<TLevel>& Levels;
    ~TLevelsRelease() { Levels.clear(); }
  } release{FLevels};
  std::unique_ptr<TZIXBTreePage> root = FIndex.GetIndexPage(FSessionID, FIndex.RootPageNo());
  const int32_t room = root->GetPageDataSize() - root->EntriesOffset();
  const int32_t leafEntries = room / (FShortKeySize + FReferenceSize);
  const int32_t nodeEntries = room / (FShortKeySize + int32_t(ZIXNodeReferenceSize));
  if (FCount <= leafEntries) {
    for (int32_t position = 0; position < int32_t(FCount); ++position)
      std::memcpy(root->GetPKey(position), NextEntry(), size_t(FShortKeySize + FReferenceSize));
    root->SetEntryCount(uint16_t(FCount));
  } else {
    WriteTree(*root, leafEntries, nodeEntries);
  }
  root->SetIsDirty(true);
  TZIXBTreePage::PutIndexPage(root);
}
