// B-tree indexes: keys, pages, search, insertion and deletion.
//
// Every index of the engine is a B-tree of fixed-size entries kept in pages
// of type 12 of a page store. A key reference describes the entries' keys:
// TZIXRecordKeyRef builds keys from the columns of a record buffer and
// compares them column by column through the engine's typed comparison
// (NULL before every value, descending and case-insensitive columns,
// prefix comparison); TZIXPageKeyRef is the key of the page-number trees,
// one signed 32-bit page number. Keys come in two forms: the full key holds
// every column whole, the short key (the form pages store) cuts long
// strings to the column's maximum indexed size, and a tie on a cut column
// is settled by reading the records and comparing their full keys.
//
// TZIXBTreePage views one page: an 18-byte header, then sorted entries of
// key and reference (a record ID or value in leaves, a child page number in
// nodes). Its leaf and node controllers search (by key and reference, by a
// condition, first and last), insert with splits that keep the root's page
// number, and delete with merges, separator repair and root collapse. A
// position in a tree is a TZIXKeyPath: the page and entry taken on every
// level from the root down.
//
// Every page taken from the page store is held by a page object and given
// back when that object is put back or destroyed, also when an operation
// fails. Nothing here locks: callers hold the lock of the table data.
//
// A damaged file must not crash or hang the engine: pages are checked when
// read, a path deeper than a tree can be is refused, and walks along a
// level's chain of pages stop when the chain loops.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "engine/values/ZIXConst.h"
#include "engine/values/ZIXMemory.h"
#include "engine/storage/pages/ZIXPage.h"
#include "engine/values/ZIXTypes.h"
#include "engine/values/ZIXUnaligned.h"

class TZIXTableData;
class TZIXIndexDef;
class TZIXFieldDefs;

// A path deeper than its fixed capacity: "Invalid index key path".
constexpr int32_t ZIXKeyPathTooDeepError = 20028;
// A level's chain of pages that loops or whose links disagree.
constexpr int32_t ZIXPageChainDamagedError = 20029;
// A B-tree page whose header does not fit its tree or its page.
constexpr int32_t ZIXIndexPageDamagedError = 20030;

// Raises ZIXPageChainDamagedError for the page a walk cannot go on to.
[[noreturn]] void RaiseDamagedPageChain(int32_t pageNo);

// ---------------------------------------------------------------------------
// Keys

// Where one index column lies in a record buffer and in both key forms.
// Each part of a key starts with a null marker (BTreeKeyIsNull or
// BTreeKeyIsNotNull) followed by the value bytes.
struct TZIXKeyPart {
  int32_t OffsetInShortKeyBuffer = 0;
  int32_t OffsetInFullKeyBuffer = 0;
  int32_t OffsetInRecordBuffer = 0;  // the field definition's FMemoryOffset
  int32_t FieldNo = 0;               // also the number of its NULL flag
  int32_t ShortSize = 0;             // bytes in a short key, marker included
  int32_t FullSize = 0;              // bytes in a full key, marker included
  // 2 when the column is cut in short keys: two bytes after the kept prefix
  // that are never written, so that a cut text is always terminated.
  int32_t AddedSize = 0;
  TZIXBaseFieldType DataType = bftUnknown;
  bool Descending = false;
  bool CaseInsensitive = false;
};

// The bytes a cut column adds behind its kept prefix in a short key.
constexpr int32_t ZIXCutKeyPartAddedSize = 2;
// Reference sizes beside a key in a leaf: a record ID, or a page-number
// tree's 16-bit value.
constexpr uint16_t ZIXRecordReferenceSize = 6;
constexpr uint16_t ZIXPageValueReferenceSize = 2;

// Memory for the page objects of one tree, kept for reuse: a page object
// lives for one page visit, and every search visits a page per level, so
// that a warm tree searches without the heap. It keeps at most as many
// blocks as a descent and its neighbours hold at once; the build with the
// address sanitizer keeps none, so that a use after free is still seen.
class TZIXBTreePagePool {
 public:
  TZIXBTreePagePool() = default;
  ~TZIXBTreePagePool();
  TZIXBTreePagePool(const TZIXBTreePagePool&) = delete;
  TZIXBTreePagePool& operator=(const TZIXBTreePagePool&) = delete;

  void* Take(size_t size);
  void Give(void* block, size_t size) noexcept;

 private:
  static constexpr size_t Capacity = 64;
  std::array<void*, Capacity> FBlocks{};
  size_t FCount = 0;
  size_t FBlockSize = 0;  // the size of the blocks kept
};

// The description of one tree's keys. Comparisons return a negative
// number, 0 or a positive number for key 1 before, equal to or after key 2.
class TZIXBTreeChangeJournal;

// Keys whose order one signed integer part decides (a column of 32 or 64
// bits, never cut): where the part lies in a short key, and how it orders.
// A search compares such keys directly, without a comparison's general
// steps, a dozen times per page it passes.
struct TZIXIntegerKeyOrder {
  int32_t Offset = 0;     // of the part in the short key
  bool Marked = false;    // a null marker precedes the value
  bool Wide = false;      // 64 bits, else 32
  bool Descending = false;

  // Orders as CompareShortKeys orders such keys.
  int32_t Compare(const uint8_t* key1, const uint8_t* key2) const {
    const uint8_t* at1 = key1 + Offset;
    const uint8_t* at2 = key2 + Offset;
    int32_t result;
    if (Marked && (*at1 == BTreeKeyIsNull || *at2 == BTreeKeyIsNull)) {
      const bool null1 = *at1 == BTreeKeyIsNull, null2 = *at2 == BTreeKeyIsNull;
      result = null1 == null2 ? 0 : (null1 ? -1 : 1);
    } else if (Wide) {
      result = OrderOf<int64_t>(at1 + (Marked ? 1 : 0), at2 + (Marked ? 1 : 0));
    } else {
      result = OrderOf<int32_t>(at1 + (Marked ? 1 : 0), at2 + (Marked ? 1 : 0));
    }
    return Descending ? -result : result;
  }

 private:
  template <typename T>
  static int32_t OrderOf(const uint8_t* at1, const uint8_t* at2) {
    const T value1 = LoadValue<T>(at1), value2 = LoadValue<T>(at2);
    return value1 < value2 ? -1 : (value2 < value1 ? 1 : 0);
  }
};

class TZIXBTreeKeyRef {
 public:
  TZIXBTreeKeyRef() = default;
  TZIXBTreeKeyRef(const TZIXBTreeKeyRef&) = delete;
  TZIXBTreeKeyRef& operator=(const TZIXBTreeKeyRef&) = delete;
  virtual ~TZIXBTreeKeyRef() = default;

  virtual void SetPartCount(int32_t value);
  // Key 1 is the probe (made from a record buffer, or a stored entry), key
  // 2 a stored entry; the references are their record references where
  // known. With mayUseFullKeys a tie on a cut column is settled by the
  // records' full keys.
  virtual int32_t CompareShortKeys(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2, bool mayUseFullKeys,
                                   int32_t sessionID, const uint8_t* reference1,
                                   const uint8_t* reference2) = 0;
  virtual int32_t CompareFullKeys(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2) = 0;

  int32_t GetPartCount() const { return int32_t(Parts.size()); }
  // Whether a compared part is cut in short keys, so that two short keys
  // may tie while their values differ.
  bool HasComparedCutParts() const;
  // True, with the order, when one integer part decides how short keys
  // compare (no tie then needs the full keys).
  virtual bool IntegerOrder(TZIXIntegerKeyOrder& order) const;
  // Zero-filled key buffers of the engine's memory manager.
  ZIXMemoryBlock AllocShortKeyBuffer() const { return ZIXMemoryBlock(FShortKeySize, true); }
  ZIXMemoryBlock AllocFullKeyBuffer() const { return ZIXMemoryBlock(FFullKeySize, true); }
  // Record IDs (size 6) by page number, then item number; other sizes as
  // unsigned bytes. -1, 0 or 1.
  static int32_t CompareReferences(const uint8_t* reference1, const uint8_t* reference2, int32_t size);

  int32_t FShortKeySize = 0;
  int32_t FFullKeySize = 0;
  // While an insert or delete runs: the journal that undoes it when it
  // fails (ZIXBTreeChangeJournal.h); every page taken is noted in it.
  TZIXBTreeChangeJournal* FChangeJournal = nullptr;
  // Pages added to or removed from the tree through this key reference,
  // counted: a leaf remembered by page number is still a leaf of the tree
  // while the count holds (and the store's view has not moved).
  uint64_t FPageChanges = 0;
  // The leaf the last delete took its entry from, and the entry's place
  // there (DeleteLeafEntryHere's).
  int32_t FLastDeleteLeafPageNo = -1;
  int32_t FLastDeleteEntryNo = -1;
  // While a search reads the tree and nothing writes it (a record index's
  // FindRecord): the leaf entry the last leaf search stood on, with its
  // reference, so that the reference of the entry found is read without
  // taking the leaf a second time.
  struct TFoundEntry {
    // Room for a record index's reference; a longer one is not noted.
    static constexpr uint16_t ReferenceRoom = 8;
    int32_t PageNo = -1;
    int32_t EntryNo = -1;
    uint8_t Reference[ReferenceRoom] = {};
  };
  bool FNotesFoundEntry = false;
  TFoundEntry FFoundEntry;
  uint16_t FReferenceSize = 0;  // set by the tree's owner
  bool FKeyIsReference = false;
  // The leading parts that comparisons look at; lowered for a scan on
  // leading columns and set back to the part count afterwards.
  int32_t FCompareFieldCount = 0;
  std::vector<TZIXKeyPart> Parts;
  // The page objects of the tree described.
  TZIXBTreePagePool FPagePool;
};

// A zero-filled buffer for one key, on the stack when the key is small
// enough (as index keys are), so that making a search key takes no heap.
class TZIXSearchKey {
 public:
  // Bytes held on the stack; a larger key takes a block of the engine's
  // memory manager.
  static constexpr int32_t InlineSize = 512;

  explicit TZIXSearchKey(int32_t size);
  TZIXSearchKey(const TZIXSearchKey&) = delete;
  TZIXSearchKey& operator=(const TZIXSearchKey&) = delete;

  uint8_t* Data() const { return FData; }

 private:
  uint8_t FInline[InlineSize];
  ZIXMemoryBlock FHeap;
  uint8_t* FData;
};

// The key of a record index: the index columns of a table's records.
class TZIXRecordKeyRef : public TZIXBTreeKeyRef {
 public:
  TZIXRecordKeyRef() = default;

  // Also resets every compare length to whole values.
  void SetPartCount(int32_t value) override;
  // Builds the parts from an index definition over the table's field
  // definitions. Raises 20044/20045 without field manager or field
  // definitions, 20043 for an unknown column, 20295 for a BLOB column.
  void Assign(const TZIXIndexDef& indexDef, TZIXTableData* tableData);
  // Writes the short key of a record and remembers the record buffer: it
  // stands in for the probe's record when a cut tie needs full keys.
  void MakeShortKeyFromRecordBuffer(const uint8_t* recordBuffer, uint8_t* keyBuffer);
  void MakeFullKeyFromRecordBuffer(const uint8_t* recordBuffer, uint8_t* keyBuffer) const;
  // Whether two records would write byte-identical full keys over the
  // leading partCount parts (same NULL flags, same value bytes). Identical
  // keys compare equal under every collation and direction, so a caller may
  // take that as equality without building and comparing the keys; records
  // that differ here may still compare equal (a case-insensitive column).
  bool RecordKeysIdentical(const uint8_t* recordBuffer1, const uint8_t* recordBuffer2, int32_t partCount) const;
  // Reads a stored record and writes its full key; 20170 when it cannot
  // be read.
  void RetrieveFullKeyByRecordID(const TZIXPageItemID& recordID, uint8_t* fullKey, int32_t sessionID) const;
  int32_t CompareShortKeys(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2, bool mayUseFullKeys,
                           int32_t sessionID, const uint8_t* reference1, const uint8_t* reference2) override;
  int32_t CompareFullKeys(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2) override;
  // The parts CompareFullKeys compares, and the order of one of them
  // there (its direction applied): CompareFullKeys is the first of these
  // that is not 0. Parts of the same bytes tie without the comparison.
  int32_t ComparedPartCount() const { return std::min(FCompareFieldCount, GetPartCount()); }
  int32_t CompareFullKeyPart(int32_t partNo, const uint8_t* keyBuffer1, const uint8_t* keyBuffer2) const;
  bool IntegerOrder(TZIXIntegerKeyOrder& order) const override;
  // For a prefix search: each non-NULL string column of the search record
  // compares only as many characters as its value has; False resets.
  void SetPartialCompare(const uint8_t* recordBuffer, bool partialCompare);

  const uint8_t* LRecordBuffer = nullptr;  // of the last short key made
  TZIXTableData* LTableData = nullptr;
  // Per part: -1 compares whole values, n >= 0 the first n characters.
  std::vector<int32_t> FCompareLengths;

 private:
  const TZIXFieldDefs& FieldDefs() const;
  int32_t ComparePartValues(const uint8_t* value1, const uint8_t* value2, const TZIXKeyPart& part,
                            bool null1, bool null2, int32_t length) const;
  // Whether a tie on a cut column may come from the cut (both kept
  // prefixes fill their room), so that the records' full keys must decide.
  bool CutTieComesFromCut(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2, const TZIXKeyPart& part,
                          int32_t length) const;
  int32_t CompareByFullKeys(int32_t sessionID, const uint8_t* reference1, const uint8_t* reference2);

  // Scratch for the cut-tie probe, kept so that comparing allocates
  // nothing once it has grown to the widest cut part.
  mutable std::vector<uint8_t> FProbe;
  // Scratch for a tie settled by full keys: the two keys and the record
  // read, allocated at the first such tie and kept. A tie never nests
  // within another of the same key.
  mutable ZIXMemoryBlock FFullKey1, FFullKey2, FRecord;
};

// The key of a page-number tree: one signed 32-bit page number.
class TZIXPageKeyRef : public TZIXBTreeKeyRef {
 public:
  TZIXPageKeyRef();

  int32_t CompareShortKeys(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2, bool mayUseFullKeys,
                           int32_t sessionID, const uint8_t* reference1, const uint8_t* reference2) override;
  int32_t CompareFullKeys(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2) override;
  bool IntegerOrder(TZIXIntegerKeyOrder& order) const override;
};

// ---------------------------------------------------------------------------
// Key path

enum TZIXKeyPathPosition : uint8_t { kppUnknown, kppOnKey, kppBeforeKey, kppAfterKey, kppBOF, kppEOF };

struct TZIXKeyPathItem {
  int32_t PageNo = 0;
  int32_t EntryNo = 0;     // the entry taken in the page
  int32_t EntryCount = 0;  // the page's entry count when the item was made
};

// Levels a key path holds: with at least two entries in every page a tree
// cannot grow deeper within 32-bit page numbers.
constexpr int32_t ZIXKeyPathCapacity = 32;

// A position in a tree: one item per level, the root first. ItemNo is the
// current level: where AddItem writes next and what CurrentPageNo reads;
// after a descent it is one past the deepest item. Every access outside
// the fixed capacity raises ZIXKeyPathTooDeepError.
class TZIXKeyPath {
 public:
  TZIXKeyPath() = default;

  void Clear() {
    Count = 0;
    ItemNo = 0;
  }
  void Assign(const TZIXKeyPath& keyPath);
  void AddItem(int32_t pageNo, int32_t entryNo, int32_t entryCount);
  void DeleteLastItem();
  void IncLevel() { ++ItemNo; }
  void DecLevel() { --ItemNo; }
  bool PageExists(int32_t pageNo) const;
  // Orders two positions of one tree; paths of different depths raise
  // 20051, paths through different pages where the entries above agree 20052.
  int32_t Compare(const TZIXKeyPath& keyPath) const;
  // The position as a fraction from 0 (first entry) to just below 1.
  double GetApproxRecNoInPercents() const;
  // The number form of a position for record bitmaps, base
  // maxEntriesPerPage + 1 with the root as the most significant digit.
  int64_t GetBitmapRecNoByIndexPosition(int32_t maxEntriesPerPage) const;
  // Entry numbers only (page numbers -1) from a number form.
  void FillItemsByBitmapRecNo(int64_t recordNo, int32_t maxEntriesPerPage);

  // The item of the current level.
  TZIXKeyPathItem& CurrentItem();
  int32_t CurrentPageNo() { return CurrentItem().PageNo; }
  void SetCurrentPageNo(int32_t pageNo) { CurrentItem().PageNo = pageNo; }

  std::array<TZIXKeyPathItem, ZIXKeyPathCapacity> Items{};
  int32_t Count = 0;
  int32_t ItemNo = 0;
  TZIXKeyPathPosition PositionType = kppUnknown;  // carried along by Assign only
  int32_t IndexState = 0;                         // carried along by Assign only
};

// ---------------------------------------------------------------------------
// Pages

class TZIXBTreePage;
class TZIXBTreePageController;
class TZIXBTreeLeafController;
class TZIXBTreeNodeController;

// The header at the start of a B-tree page's data area, little-endian
// without padding: IsRoot (1), IsLeaf (1), LeftPageNo (4), RightPageNo (4),
// HasKeys (1), HasSuffixes (1), KeyPrefixSize (2), EntryCount (2),
// PagePrefixSize (2).
constexpr int32_t ZIXBTreePageHeaderSize = 18;
// A child page number in a node entry.
constexpr uint16_t ZIXNodeReferenceSize = 4;
// The suffix pointer of entries in pages whose HasSuffixes is set.
constexpr int32_t ZIXBTreeSuffixPtrSize = 6;

// The native error codes of a step to the next or prior entry; each kind
// of tree raises its own.
struct TZIXPositionStepErrors {
  int32_t InvalidPosition;  // the position has no levels
  int32_t InvalidPageNo;    // a level has no neighbour where one must be
};

// Counts the steps of a walk along one level's chain of pages. A chain
// cannot hold more pages than the store has; a walk that goes on longer
// loops and raises ZIXPageChainDamagedError instead of walking forever.
class TZIXPageChainGuard {
 public:
  explicit TZIXPageChainGuard(TZIXPageManager& pageManager) : LPageManager(pageManager) {}
  void Step(int32_t pageNo);

 private:
  TZIXPageManager& LPageManager;
  int64_t FSteps = 0;
  // The store's page count as last asked: asking takes the file's header
  // lock and reads the header, so it is asked again only when the steps
  // pass the last answer (the store may have grown since).
  int64_t FPageCount = -1;
};


// The work on one page shared by leaves and nodes: fill tests, entry moves,
// the in-page search, splits and merges. The leaf and node forms supply
// the operations that differ.
class TZIXBTreePageController {
 public:
  explicit TZIXBTreePageController(TZIXBTreePage* page) : FPage(page) {}
  TZIXBTreePageController(const TZIXBTreePageController&) = delete;
  TZIXBTreePageController& operator=(const TZIXBTreePageController&) = delete;
  virtual ~TZIXBTreePageController() = default;

  virtual int32_t CompareEntries(bool mayUseFullKeys, int32_t sessionID, const uint8_t* key1,
                                 const uint8_t* reference1, int32_t entry2Index) = 0;
  virtual void InsertLeafEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                               TZIXKeyPath& keyPath) = 0;
  virtual bool DeleteLeafEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                               TZIXKeyPath& keyPath) = 0;
  virtual void FreeAllPages(int32_t sessionID, bool keepRootPage, int32_t depth) = 0;
  virtual bool FindEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                         TZIXKeyPath& position) = 0;
  virtual bool GetFirstPosition(int32_t sessionID, TZIXKeyPath& position) = 0;
  virtual bool GetLastPosition(int32_t sessionID, TZIXKeyPath& position) = 0;
  virtual bool FindByCondition(int32_t sessionID, bool first, const uint8_t* key, TZIXSearchCondition condition,
                               TZIXKeyPath& position) = 0;
  virtual void GetFirstKey(int32_t sessionID, uint8_t* key) = 0;
  virtual void GetLastKey(int32_t sessionID, uint8_t* key) = 0;
  virtual void GetFirstEntry(int32_t sessionID, uint8_t* key, uint8_t* reference) = 0;
  virtual void GetLastEntry(int32_t sessionID, uint8_t* key, uint8_t* reference) = 0;

  TZIXBTreeKeyRef* GetKeyRef() const;
  uint8_t* GetPKey(int32_t position) const;
  uint8_t* GetPReference(int32_t position) const;

  bool CanAddEntry() const;
  bool IsOverflow() const;
  bool CanUnderflow() const;
  bool CanMergeWithPage(const TZIXBTreePage& page) const;
  // Room for one entry more than the page holds, until the caller splits.
  void EnlargePageBuffer();
  void InsertEntry(const uint8_t* key, const uint8_t* reference, int32_t position);
  void DeleteEntry(int32_t position);

  // Key 1 against the key of an entry. On a node, with mayUseFullKeys, a
  // tie on a cut column is settled by the entry's child's first entry.
  int32_t CompareKeys(bool mayUseFullKeys, int32_t sessionID, const uint8_t* key1, int32_t key2Index);
  int32_t CompareReferences(const uint8_t* reference1, int32_t reference2Index) const;
  // Binary search inside the page: the entry where (key, reference) sorts
  // (kppBeforeKey: the first entry after it) or one equal to it.
  uint16_t GetKeyPosition(bool mayUseFullKeys, int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                          int32_t startPosition, TZIXKeyPathPosition* positionType, TZIXKeySearchType searchType);

  void Split(int32_t sessionID, TZIXKeyPath& keyPath);
  void RootSplit(int32_t sessionID, TZIXKeyPath& keyPath);
  void NonRootSplit(int32_t sessionID, TZIXKeyPath& keyPath);
  bool TryMerge(int32_t sessionID, TZIXKeyPath& keyPath);
  bool TryMergeWithPage(int32_t sessionID, int32_t mergePageNo, TZIXKeyPath& keyPath);
  void MergeWithLeftPage(int32_t sessionID, TZIXBTreePage& leftPage, TZIXKeyPath& keyPath);
  void MergeWithRightPage(int32_t sessionID, TZIXBTreePage& rightPage, TZIXKeyPath& keyPath);

 protected:
  // The page's entries or its first key, when the page is a node, become
  // part of another page: its entry 0 must then carry a real key.
  void GiveEntryZeroItsFirstKey(int32_t sessionID, TZIXBTreePage& page);

  // Where the page's entries lie, read from its header once for a search
  // inside the page, which does not change the page.
  struct TEntryLayout {
    const uint8_t* First;
    int32_t EntrySize;
    int32_t KeySize;
    bool Leaf;
  };
  TEntryLayout EntryLayout() const;
  int32_t CompareKeysAt(const TEntryLayout& layout, bool mayUseFullKeys, int32_t sessionID, const uint8_t* key1,
                        int32_t key2Index);

  TZIXBTreePage* FPage;
};

class TZIXBTreeLeafController : public TZIXBTreePageController {
 public:
  using TZIXBTreePageController::TZIXBTreePageController;

  int32_t CompareEntries(bool mayUseFullKeys, int32_t sessionID, const uint8_t* key1, const uint8_t* reference1,
                         int32_t entry2Index) override;
  void InsertLeafEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                       TZIXKeyPath& keyPath) override;
  bool DeleteLeafEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                       TZIXKeyPath& keyPath) override;
  void FreeAllPages(int32_t sessionID, bool keepRootPage, int32_t depth) override;
  bool FindEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference, TZIXKeyPath& position) override;
  bool GetFirstPosition(int32_t sessionID, TZIXKeyPath& position) override;
  bool GetLastPosition(int32_t sessionID, TZIXKeyPath& position) override;
  bool FindByCondition(int32_t sessionID, bool first, const uint8_t* key, TZIXSearchCondition condition,
                       TZIXKeyPath& position) override;
  void GetFirstKey(int32_t sessionID, uint8_t* key) override;
  void GetLastKey(int32_t sessionID, uint8_t* key) override;
  void GetFirstEntry(int32_t sessionID, uint8_t* key, uint8_t* reference) override;
  void GetLastEntry(int32_t sessionID, uint8_t* key, uint8_t* reference) override;

  // The entry with this key (or any key, when none is given) and this
  // reference; entryNo -1 when there is none.
  bool FindEntryOnPage(int32_t sessionID, const uint8_t* key, const uint8_t* reference, int32_t& entryNo);
  bool FindFirstByCondition(int32_t sessionID, const uint8_t* key, TZIXSearchCondition condition,
                            TZIXKeyPath& position);
  bool FindLastByCondition(int32_t sessionID, const uint8_t* key, TZIXSearchCondition condition,
                           TZIXKeyPath& position);

 private:
  bool FindMatchingEntry(int32_t sessionID, const uint8_t* key, TZIXSearchCondition condition, bool first,
                         TZIXKeyPath& position);
  // Keeps the entry found in the key's TFoundEntry while it asks for that.
  void NoteFoundEntry(int32_t entryNo) const;
  int32_t EdgeEntry(bool first) const;
  void CopyEdgeEntry(bool first, uint8_t* key, uint8_t* reference) const;
  // After the first entry of a leaf of cut keys went: the separator in
  // front of the leaf takes the new first key.
  void UpdateLowerSeparator(int32_t sessionID, const TZIXKeyPath& keyPath);
};

class TZIXBTreeNodeController : public TZIXBTreePageController {
 public:
  using TZIXBTreePageController::TZIXBTreePageController;

  int32_t CompareEntries(bool mayUseFullKeys, int32_t sessionID, const uint8_t* key1, const uint8_t* reference1,
                         int32_t entry2Index) override;
  void InsertLeafEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                       TZIXKeyPath& keyPath) override;
  bool DeleteLeafEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                       TZIXKeyPath& keyPath) override;
  void FreeAllPages(int32_t sessionID, bool keepRootPage, int32_t depth) override;
  bool FindEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference, TZIXKeyPath& position) override;
  bool GetFirstPosition(int32_t sessionID, TZIXKeyPath& position) override;
  bool GetLastPosition(int32_t sessionID, TZIXKeyPath& position) override;
  bool FindByCondition(int32_t sessionID, bool first, const uint8_t* key, TZIXSearchCondition condition,
                       TZIXKeyPath& position) override;
  void GetFirstKey(int32_t sessionID, uint8_t* key) override;
  void GetLastKey(int32_t sessionID, uint8_t* key) override;
  void GetFirstEntry(int32_t sessionID, uint8_t* key, uint8_t* reference) override;
  void GetLastEntry(int32_t sessionID, uint8_t* key, uint8_t* reference) override;

  void InsertNodeEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference, TZIXKeyPath& keyPath);
  void DeleteNodeEntry(int32_t sessionID, TZIXKeyPath& keyPath, bool mergeWithLeft);
  // The root with one child takes that child's place.
  void DecreaseTreeDepth(int32_t sessionID);
  // The range of entries whose children may hold a match. With
  // mayUseFullKeys, ties on cut columns are settled by the children's
  // first entries; without, the range widens over them.
  void GetChildPagesToCheck(int32_t sessionID, bool mayUseFullKeys, const uint8_t* key,
                            TZIXSearchCondition condition, int32_t& startEntryNo, int32_t& endEntryNo);
  bool FindByConditionOnOneOfPages(int32_t sessionID, bool first, int32_t startEntryNo, int32_t endEntryNo,
                                   const uint8_t* key, TZIXSearchCondition condition, TZIXKeyPath& position);
  bool FindEntryOnOneOfPages(int32_t sessionID, int32_t startEntryNo, int32_t endEntryNo, const uint8_t* key,
                             const uint8_t* reference, TZIXKeyPath& position);

 private:
  // The child entry through which a descent to (key, reference) goes.
  int32_t DescentEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference);
  // The leftmost (rightmost) leaf of this node's subtree, and of the
  // subtree of one of its entries.
  std::unique_ptr<TZIXBTreePage> EdgeLeaf(int32_t sessionID, bool first);
  std::unique_ptr<TZIXBTreePage> EdgeLeafBelow(int32_t sessionID, int32_t entryNo, bool first);
  // Sets a separator key in the ancestor at a level of the key path.
  void UpdateAncestorKey(int32_t sessionID, TZIXKeyPath& keyPath, int32_t level, int32_t entryNo,
                         const uint8_t* key);
  // Sets it to the real first key of the entry's child's subtree.
  void SetAncestorKeyToFirstKey(int32_t sessionID, TZIXKeyPath& keyPath, int32_t level, int32_t entryNo);
  // Before this node loses the entry of a child whose entries went into
  // its left (right) neighbour: the separators that bound them are set.
  void RepairSeparatorAfterMergeWithLeft(int32_t sessionID, TZIXKeyPath& keyPath, int32_t entryNo);
  void RepairSeparatorAfterMergeWithRight(int32_t sessionID, TZIXKeyPath& keyPath, int32_t entryNo);
};

class TZIXBTreePage : public TZIXPageController {
 public:
  // Holds no page until it is given one by AddIndexPage or GetIndexPage.
  TZIXBTreePage(TZIXPageManager* pageManager, TZIXBTreeKeyRef* keyRef);
  // Gives back a page still held (the path of an error).
  ~TZIXBTreePage();
  TZIXBTreePage(const TZIXBTreePage&) = delete;
  TZIXBTreePage& operator=(const TZIXBTreePage&) = delete;

  // Page objects are made by AddIndexPage and GetIndexPage in the memory of
  // their key's page pool, and go back there when deleted.
  static void* operator new(size_t size, TZIXBTreePagePool& pool) { return pool.Take(size); }
  static void operator delete(void* block, TZIXBTreePagePool& pool) noexcept {
    pool.Give(block, sizeof(TZIXBTreePage));
  }
  static void operator delete(TZIXBTreePage* page, std::destroying_delete_t);

  // A new page of type 12 for the session, header set by Init.
  static std::unique_ptr<TZIXBTreePage> AddIndexPage(TZIXPageManager* pageManager, TZIXBTreeKeyRef* keyRef,
                                                     int32_t sessionID);
  // A stored page of type 12, its header checked against the tree.
  static std::unique_ptr<TZIXBTreePage> GetIndexPage(TZIXPageManager* pageManager, TZIXBTreeKeyRef* keyRef,
                                                     int32_t sessionID, int32_t pageNo);
  static std::unique_ptr<TZIXBTreePage> GetIndexPageUnnoted(TZIXPageManager* pageManager, TZIXBTreeKeyRef* keyRef,
                                                            int32_t sessionID, int32_t pageNo);
  // The same, sharing this page's page manager and key reference.
  std::unique_ptr<TZIXBTreePage> AddIndexPage(int32_t sessionID) const;
  std::unique_ptr<TZIXBTreePage> GetIndexPage(int32_t sessionID, int32_t pageNo) const;
  // A page taken without a note in the running change's journal: one only
  // read, or one whose caller notes it (NoteTakenForChange) before
  // changing it. Every page a change alters must be noted before it is
  // altered, or a failed change leaves it altered.
  std::unique_ptr<TZIXBTreePage> GetIndexPageUnnoted(int32_t sessionID, int32_t pageNo) const;
  void NoteTakenForChange();
  // The page's headers and the entries it holds, in bytes from its start:
  // what a change journal's image of it keeps.
  int32_t BytesInUse() const;
  // Gives the page back to the page manager (letting its error through)
  // and frees the page object.
  static void PutIndexPage(std::unique_ptr<TZIXBTreePage>& page);
  // The page returns to the free space when the session commits.
  void RemoveIndexPage(int32_t sessionID, int32_t pageNo) const;

  void Init();
  // An empty tree: a root leaf with the key reference's short key size.
  void InitAsRoot();

  bool IsRoot() const;
  void SetIsRoot(bool value);
  bool IsLeaf() const;
  void SetIsLeaf(bool value);
  int32_t LeftPageNo() const;
  void SetLeftPageNo(int32_t value);
  int32_t RightPageNo() const;
  void SetRightPageNo(int32_t value);
  bool HasKeys() const;
  void SetHasKeys(bool value);
  bool HasSuffixes() const;
  void SetHasSuffixes(bool value);
  uint16_t KeyPrefixSize() const;
  void SetKeyPrefixSize(uint16_t value);
  uint16_t EntryCount() const;
  void SetEntryCount(uint16_t value);
  uint16_t PagePrefixSize() const;
  void SetPagePrefixSize(uint16_t value);
  int32_t EntrySize() const;
  int32_t ReferenceSize() const;
  int32_t EntriesOffset() const { return ZIXBTreePageHeaderSize + PagePrefixSize(); }
  static constexpr int32_t SuffixPtrSize() { return ZIXBTreeSuffixPtrSize; }
  TZIXBTreeKeyRef* KeyRef() const { return LKeyRef; }
  TZIXPageManager* PageManager() const { return LPageManager; }
  TZIXBTreeLeafController& LeafController() const { return FLeafController; }
  TZIXBTreeNodeController& NodeController() const { return FNodeController; }
  // The leaf or the node controller, by IsLeaf.
  TZIXBTreePageController& Controller() const;

  uint8_t* GetPKey(int32_t keyPosition) const;
  uint8_t* GetPReference(int32_t refPosition) const { return GetPKey(refPosition) + KeyPrefixSize(); }
  // The child page of a node entry.
  int32_t ChildPageNo(int32_t entryNo) const;
  void UpdateKey(int32_t position, const uint8_t* key);
  void UpdateReference(int32_t position, const uint8_t* reference);
  // Header, page prefix and count entries of source from startNo.
  void CopyFrom(const TZIXBTreePage& source, int32_t startNo, int32_t count);
  void AppendFrom(const TZIXBTreePage& source, int32_t startNo, int32_t count);
  void InsertFrom(const TZIXBTreePage& source, int32_t startNo, int32_t count);

  void InsertLeafEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference, TZIXKeyPath& keyPath);
  bool DeleteLeafEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference, TZIXKeyPath& keyPath);
  // Called on a leaf of the tree: deletes the entry from it when it is
  // here and its delete changes no other page (no cut key part, whose
  // separators stand for a leaf's real first entry, and the leaf stays at
  // least half full), as the delete from the root would. False, changing nothing, otherwise.
  bool DeleteLeafEntryHere(int32_t sessionID, const uint8_t* key, const uint8_t* reference);
  // Called on a leaf of the tree: appends the entry when this is the
  // tree's last leaf, the key comes after its last entry's and the leaf
  // has room, which is where and how the insert from the root puts it.
  // False, changing nothing, otherwise.
  bool AppendLeafEntryHere(const uint8_t* key, const uint8_t* reference);
  bool FindEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference, TZIXKeyPath& position);
  bool GetFirstPosition(int32_t sessionID, TZIXKeyPath& position);
  bool GetLastPosition(int32_t sessionID, TZIXKeyPath& position);
  void FreeAllPages(int32_t sessionID, bool keepRootPage);
  void GetFirstKey(int32_t sessionID, uint8_t* key);
  void GetLastKey(int32_t sessionID, uint8_t* key);
  void GetFirstEntry(int32_t sessionID, uint8_t* key, uint8_t* reference);
  void GetLastEntry(int32_t sessionID, uint8_t* key, uint8_t* reference);
  // The first (or last) entry whose key stands in that relation to key.
  bool FindByCondition(int32_t sessionID, bool first, const uint8_t* key, TZIXSearchCondition condition,
                       TZIXKeyPath& position);
  // Node only: 20020 and 20024 on a leaf.
  void InsertNodeEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference, TZIXKeyPath& keyPath);
  void DeleteNodeEntry(int32_t sessionID, TZIXKeyPath& keyPath, bool mergeWithLeft);

  // Called on the root: moves a position to the next (prior) entry along
  // the leaves. False, leaving the position, on the last (first) entry.
  bool GetNextPosition(int32_t sessionID, TZIXKeyPath& position, const TZIXPositionStepErrors& errors);
  bool GetPriorPosition(int32_t sessionID, TZIXKeyPath& position, const TZIXPositionStepErrors& errors);
  // The page to the right (left) on this page's level; nullptr at the end.
  // The guard counts the step; a neighbour that does not link back raises
  // ZIXPageChainDamagedError.
  std::unique_ptr<TZIXBTreePage> GetNeighbourPage(int32_t sessionID, bool right, TZIXPageChainGuard& guard) const;

 private:
  friend class TZIXBTreePageController;
  friend class TZIXBTreeNodeController;

  void Take(TZIXPage* page);
  // A page read from storage must fit its tree: key size, entries within
  // the data area, a node with entries.
  void CheckHeader() const;
  bool StepPosition(int32_t sessionID, TZIXKeyPath& position, bool forward, const TZIXPositionStepErrors& errors);
  void FreeAllPages(int32_t sessionID, bool keepRootPage, int32_t depth);
  // The entry of key and reference when it lies on this leaf at or just
  // past the place of the last delete here; -1 when it is not found there.
  int32_t EntryNearLastDelete(const uint8_t* key, const uint8_t* reference) const;

  TZIXBTreeKeyRef* LKeyRef;
  TZIXPageManager* LPageManager;
  // Views of this page object, as its page is a leaf or a node.
  mutable TZIXBTreeLeafController FLeafController;
  mutable TZIXBTreeNodeController FNodeController;
  ZIXTakenPage FTakenPage;
};

inline TZIXBTreeKeyRef* TZIXBTreePageController::GetKeyRef() const { return FPage->KeyRef(); }
inline uint8_t* TZIXBTreePageController::GetPKey(int32_t position) const { return FPage->GetPKey(position); }
inline uint8_t* TZIXBTreePageController::GetPReference(int32_t position) const {
  return FPage->GetPReference(position);
}
