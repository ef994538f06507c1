// The vocabulary every layer of the engine shares.
//
// Field types at the storage level (how a value is held) and at the SQL
// level (what the user declared), the engine's date-time, the enumerations
// that name modes, results, joins and lock types, the records that carry a
// record's identity, a navigation request, a lock request or a bookmark, and
// the table of which locks may be held together. Also the small containers
// the storage engines and the SQL layer share: growable arrays of integers
// and of compressed-stream block headers, bit maps with rank and select
// (also in a sparse form for views of a few of many records), the
// NULL flags of record buffers, names for the engine's own temporary objects,
// and the index scan conditions through which the storage engine and the
// expression trees agree on what part of a search an index answers.
//
// Every enumeration is one byte and its members keep their order: the
// ordinals are stored in files and compared in code.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXMemory.h"
#include "engine/values/ZIXOwned.h"

enum TZIXBaseFieldType : uint8_t {
  bftUnknown,
  bftChar,          // fixed-length 8-bit text with a terminating zero byte
  bftWideChar,      // fixed-length UTF-16 text with a terminating zero character
  bftVarchar,       // variable-length 8-bit text, held like bftChar
  bftWideVarchar,   // variable-length UTF-16 text, held like bftWideChar
  bftSignedInt8,
  bftSignedInt16,
  bftSignedInt32,
  bftSignedInt64,
  bftUnsignedInt8,
  bftUnsignedInt16,
  bftUnsignedInt32,
  bftSingle,
  bftDouble,
  bftExtended,      // x87 80-bit extended precision, 10 bytes
  bftDate,          // signed 32-bit day number, 0001-01-01 is day 1
  bftTime,          // signed 32-bit milliseconds since midnight
  bftDateTime,      // TZIXDateTime
  bftBlob,
  bftClob,
  bftWideClob,
  bftLogical,       // 16-bit boolean: 0 false, true written as -1, any non-zero reads true
  bftCurrency,      // the amount as an IEEE double
  bftBytes,
  bftVarBytes,
  bftBFile,         // declared only: no size, no SQL name, no conversions
};
constexpr int ZIXBaseFieldTypeCount = bftBFile + 1;

enum TZIXAdvancedFieldType : uint8_t {
  aftUnknown,
  aftChar,
  aftString,
  aftWideChar,
  aftWideString,
  aftShortint,
  aftSmallint,
  aftInteger,
  aftLargeint,
  aftByte,
  aftWord,
  aftCardinal,
  aftAutoInc,
  aftAutoIncShortint,
  aftAutoIncSmallint,
  aftAutoIncInteger,
  aftAutoIncLargeint,
  aftAutoIncByte,
  aftAutoIncWord,
  aftAutoIncCardinal,
  aftSingle,
  aftDouble,
  aftExtended,
  aftBoolean,
  aftCurrency,
  aftDate,
  aftTime,
  aftDateTime,
  aftTimeStamp,
  aftBytes,
  aftVarBytes,
  aftBlob,
  aftGraphic,
  aftMemo,
  aftFormattedMemo,
  aftWideMemo,
  aftGuid,
};
constexpr int ZIXAdvancedFieldTypeCount = aftGuid + 1;

// The engine's date and time: day number (0001-01-01 = 1) and
// milliseconds since midnight (0 to 86399999).
struct TZIXDateTime {
  int32_t Date;
  int32_t Time;
};
static_assert(sizeof(TZIXDateTime) == 8);

enum TZIXCompareResult : uint8_t {
  cmprEqual,
  cmprLower,
  cmprGreater,
  cmprLeftNull,
  cmprRightNull,
  cmprBothNull,
};

enum TZIXAccessMode : uint8_t { amReadOnly, amReadWrite };
enum TZIXShareMode : uint8_t { smExclusive, smShareDenyNone, smShareDenyWrite };
enum TZIXBLOBOpenMode : uint8_t { bomWrite, bomRead, bomReadWrite };
enum TZIXBatchMoveType : uint8_t {
  bmtAppend, bmtAppendUpdate, bmtCopy, bmtDelete, bmtUpdate, bmtSynchronize
};
enum TZIXBookmarkFlag : uint8_t { abfCurrent, abfBOF, abfEOF, abfInserted };
enum TZIXConstraintType : uint8_t { ctPK, ctFK, ctUnique, ctNotNull, ctCheck };
enum TZIXDBFileType : uint8_t { dbftUnknown, dbftTablesList, dbftActiveSessionsList };
enum TZIXDateTimeExtractField : uint8_t {
  dtefYear, dtefMonth, dtefDay, dtefHour, dtefMinute, dtefSecond
};
enum TZIXGetRecordMode : uint8_t { grmCurrent, grmNext, grmPrior };
enum TZIXGetRecordResult : uint8_t { grrOK, grrBOF, grrEOF, grrError };
enum TZIXJoinType : uint8_t { ajtCross, ajtInner, ajtLeftOuter, ajtRightOuter, ajtFullOuter };
enum TZIXLockObjectType : uint8_t { lotDatabase, lotTable, lotRecord };
enum TZIXLockType : uint8_t { ltIS, ltS, ltSIRW, ltXIRW, ltRW, ltU, ltX };
constexpr int ZIXLockTypeCount = ltX + 1;
enum TZIXQueryExprType : uint8_t { qetSelect, qetUnion, qetExcept, qetIntersect };
enum TZIXSearchCondition : uint8_t {
  scNone, scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual
};
// Which of several equal keys a search inside one index page returns.
enum TZIXKeySearchType : uint8_t { kstFirst, kstLast, kstAny };
enum TZIXTablePageType : uint8_t { tptRowStart, tptRowContinue, tptVarchar, tptBLOB };
enum TZIXTableType : uint8_t { attTable, attJoinedTable, attSubQuery };
enum TZIXUnionType : uint8_t { autUnion, autIntersect, autExcept };

// How BLOB data is compressed; stored in one byte beside the data it
// describes (the compression routines are in engine/storage).
enum TZIXCompressionAlgorithm : uint8_t { acaNone = 0, acaZLIB = 1, acaBZIP = 2, acaPPM = 3 };

// The cipher of a database's pages; one byte in the database file (what
// each value means is in engine/storage/codec/ZIXPageCipher.h).
enum TZIXCryptoAlgorithm : uint8_t {
  craRijndael_128 = 0,
  craRijndael_256 = 1,
  craDES_Single = 2,
  craDES_Triple = 3,
  craBlowfish = 4,
  craTwofish_128 = 5,
  craTwofish_256 = 6,
  craSquare = 7
};

#pragma pack(push, 1)

// A stored record's identity: the page that holds it and its slot there.
// Also the dataset's bookmark and the key of a record lock; stored as six
// little-endian bytes in B-tree leaves.
struct TZIXPageItemID {
  int32_t PageNo;
  uint16_t PageItemNo;

  friend bool operator==(const TZIXPageItemID&, const TZIXPageItemID&) = default;
};
static_assert(sizeof(TZIXPageItemID) == 6);

// One record fetch: the request and its answer.
struct TZIXNavigationInfo {
  TZIXGetRecordMode GetRecordMode;
  int32_t IndexID;
  TZIXPageItemID RecordID;
  uint8_t* RecordBuffer;
  bool FirstPosition;
  bool LastPosition;
  TZIXGetRecordResult GetRecordResult;
};

// An allocator whose resize leaves the new bytes unwritten: a record run
// asks room for a page of rows that its read then writes whole, and a
// zero fill first would be a second pass over fresh memory, taking its
// page faults, for bytes overwritten at once.
template <typename T>
struct TZIXUnfilledAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = TZIXUnfilledAllocator<U>;
  };
  TZIXUnfilledAllocator() = default;
  template <typename U>
  TZIXUnfilledAllocator(const TZIXUnfilledAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... TArgs>
  void construct(U* at, TArgs&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<TArgs>(args)...);
  }
};
using TZIXRunBytes = std::vector<uint8_t, TZIXUnfilledAllocator<uint8_t>>;

// A read of every record of a table in physical order, a run of records
// per call (a disk table's run is the rest of one record page): one lock
// and one page fetch serve the whole run instead of each record. Each row
// appended to Rows is RowSize bytes: the memory record buffer from its
// start, the record ID at IDOffset. Next names where the read goes on.
// A read writes every byte of the rows it appends (Rows does not zero
// them).
struct TZIXRecordRun {
  size_t RowSize = 0;
  size_t IDOffset = 0;
  TZIXRunBytes Rows;
  // Before the first record until a run was read; then the last record
  // read, which the next run starts after.
  bool AtStart = true;
  TZIXPageItemID Next{0, 0};
  // A guarded reader's count of another process's commits when the last
  // run was read; -1 before any.
  int64_t GuardedMovesRead = -1;

  // Makes room for one more row, zeroed, at the end of Rows and gives its
  // start.
  uint8_t* AddRow() {
    Rows.resize(Rows.size() + RowSize);
    uint8_t* row = Rows.data() + Rows.size() - RowSize;
    std::memset(row, 0, RowSize);
    return row;
  }
};

// The dataset layer's bookmark.
struct TZIXBookmarkInfo {
  TZIXPageItemID BookmarkData;
  TZIXBookmarkFlag BookmarkFlag;
};
static_assert(sizeof(TZIXBookmarkInfo) == 7);

// The header of the dataset layer's key buffers.
struct TZIXKeyBuffer {
  bool Modified;
  bool Exclusive;
  int32_t FieldCount;
};
static_assert(sizeof(TZIXKeyBuffer) == 6);

// A BLOB held in memory by a record buffer of the disk engine.
struct TZIXDiskBLOBCache {
  int32_t NumBlocks;
  int64_t UncompressedSize;
  bool Modified;
  uint8_t* BlobData;
};

// One block of a compressed BLOB stream, as stored before its data.
struct TZIXCompressedStreamBlockHeader {
  int32_t CompressedSize;
  int32_t UncompressedSize;
  uint32_t Crc32;
  int64_t OffsetToNextHeader;
};
static_assert(sizeof(TZIXCompressedStreamBlockHeader) == 20);

#pragma pack(pop)

// One lock request of the lock manager.
struct TZIXLockParams {
  int32_t SessionID;
  TZIXLockType LockType;
  TZIXLockObjectType ObjectType;
  TZIXPageItemID RowID;
  int32_t TableID;
};

class TZIXExprNode;
class TZIXExpression;

// What an expression node computes: comparisons, Boolean operators and
// predicates, arithmetic, string, aggregate, date, conversion and math
// functions. doUNDEFINED marks nodes whose class alone says what they are
// (constants, fields, CASE, subqueries).
enum TZIXDataOperator : uint8_t {
  doUNDEFINED,
  doEQ, doNE, doGT, doLT, doGE, doLE,
  doNOT, doAND, doOR,
  doIN, doNOTIN, doEXISTS, doBETWEEN, doNOTBETWEEN, doLIKE, doNOTLIKE, doISNULL, doISNOTNULL,
  doTRUE, doFALSE,
  doADD, doSUB, doMUL, doDIV,
  doCONCAT, doUPPER, doLOWER, doTRIM, doLTRIM, doRTRIM, doLENGTH, doPOS, doSUBSTRING,
  doSUM, doAVG, doMIN, doMAX, doCOUNT, doCOUNTALL,
  doSYSDATE, doCURRENT_DATE, doCURRENT_TIME, doTODATE, doTOSTRING, doEXTRACT, doCAST,
  doLASTAUTOINC, doMIMETOBIN, doROWNUM,
  doABS, doACOS, doASIN, doATAN, doCEIL, doCOS, doEXP, doFLOOR, doLOG, doPOWER, doRAND,
  doROUND, doSIGN, doSIN, doSQR, doSQRT,
};
constexpr int ZIXDataOperatorCount = doSQRT + 1;

struct TZIXExtractedConditionInfo {
  uint8_t* KeyRecordBuffer;
  TZIXExprNode* ExtractedExpressionNode;
  TZIXExpression* Expression;
};

// One ORDER BY item.
struct TZIXSortSpecification {
  std::string TableName;
  std::string ColumnName;
  bool Descending;
  TZIXPlace Place;  // where the item is written
};

struct TZIXTimeoutParams {
  uint16_t RetryCount;
  int32_t Timeout;
};

struct TZIXPartialBLOBDescriptor {
  int32_t NumBlocks;
  int64_t UncompressedSize;
};

struct TZIXPartialTemporaryBLOBDescriptor {
  int32_t NumBlocks;
  int64_t UncompressedSize;
  int64_t CompressedSize;
};

// Whether a lock of the first type held by one session lets another
// session take a lock of the second type on the same object.
extern const bool LocksCompatible[ZIXLockTypeCount][ZIXLockTypeCount];

// ---------------------------------------------------------------------------
// Containers

class TStream;
class TZIXIndexDefs;
class TZIXIndexDef;
class TZIXKeyPath;

// A growable array of 32-bit integers (page lists, column lists, chosen
// index numbers). Users read and write Items directly by index below
// ItemCount. The growth step doubles before each growth up to MaxAllocBy,
// and so does the shrink step before each cut, so that appending one item
// at a time, or alternating growth and shrinkage, reallocates rarely.
class TZIXIntegerArray {
 public:
  TZIXIntegerArray(int32_t size, int32_t defaultAllocBy, int32_t maximumAllocBy);

  void SetSize(int32_t newSize);
  void Append(int32_t value);
  // Moves the items after itemNo down by one; never reduces the allocation.
  void Delete(int32_t itemNo);
  bool IsValueExists(int32_t value) const;

  std::vector<int32_t> Items;  // allocated length AllocItemCount
  int32_t ItemCount = 0;
  int32_t AllocBy;
  int32_t deAllocBy;
  int32_t MaxAllocBy;
  int32_t AllocItemCount = 0;
};

// The block directory of a compressed BLOB stream: each block's header and
// its start position, the offset of that header in the stream that holds
// the blocks (ascending). Grows and shrinks by the rule of
// TZIXIntegerArray, with 64-bit counts.
class TZIXCompressedStreamBlockHeadersArray {
 public:
  TZIXCompressedStreamBlockHeadersArray() = default;

  void SetSize(int64_t newSize);
  void AppendItem(const TZIXCompressedStreamBlockHeader& value, int64_t pos);
  // The block that holds position pos: the last one starting at or before
  // it, 0 before the first block and for an empty array.
  int32_t FindPosition(int64_t pos) const;

  int64_t AllocBy = 10;
  int64_t DeAllocBy = 10;
  int64_t MaxAllocBy = 10000;
  int64_t AllocItemCount = 0;
  std::vector<TZIXCompressedStreamBlockHeader> Items;
  std::vector<int64_t> Positions;
  int64_t ItemCount = 0;
};

// A bit map with a running count of its set bits: the visible-record maps
// of cursors and the allocated-page maps of page managers. Bit n is bit
// (n mod 8) of byte (n div 8). Rank and select go byte by byte through a
// table of set-bit counts, and a map whose bits are all set answers them
// without reading its buffer. Bit numbers are never negative; the range
// checks test the upper bound.
class TZIXBitsArray {
 public:
  TZIXBitsArray() = default;
  TZIXBitsArray(const TZIXBitsArray&) = delete;
  TZIXBitsArray& operator=(const TZIXBitsArray&) = delete;

  // New bits are clear, also those that share the old last byte.
  void SetSize(int32_t newSize);
  int32_t Size() const { return FBitCount; }
  bool GetBit(int32_t bitNo) const;
  void SetBit(int32_t bitNo, bool value);
  // Every byte becomes 0xFF, the unused bits of the last byte too.
  void SetAllBits();
  int32_t NonZeroBitCount() const { return FNonZeroBitCount; }
  // The set bits counted one by one.
  int32_t GetNonZeroBitCount() const;
  // The first bit, from 0 up, that has the value.
  bool FindBit(bool value, int32_t& bitNo) const;
  // The first set bit after (forward) or before curBitNo, or from the first
  // (last) bit when restarting.
  bool Find(bool restart, bool goForward, int32_t& foundBitNo, int32_t curBitNo) const;
  // Select: the set bit whose 0-based rank among the set bits is bitPosition.
  int32_t GetBitNoByBitPosition(int32_t bitPosition) const;
  // Rank: the set bits among bits 0 to bitNo, minus one.
  int32_t GetBitPositionByBitNo(int32_t bitNo) const;

  // The stream form: bit count and set-bit count (32-bit each,
  // little-endian), then the bytes when there are bits.
  void SaveToStream(TStream& stream) const;
  // A damaged form (negative or impossible counts, a set-bit count that the
  // bytes do not bear out) raises the engine's error.
  void LoadFromStream(TStream& stream);

  const uint8_t* Bits() const { return FBits.Data(); }

 private:
  // Computed in 64 bits: the bit count may come up to INT32_MAX.
  int32_t ByteCount() const { return int32_t((int64_t(FBitCount) + 7) / 8); }
  int32_t CountBits(int32_t bitCount) const;
  void ClearBitsFrom(int32_t bitNo);
  uint64_t WordAt(int64_t wordNo) const;
  // The nearest set bit at or after (before) from, a bit of the map; -1
  // when there is none.
  int64_t NextSetBit(int64_t from) const;
  int64_t PriorSetBit(int64_t from) const;

  // The largest map's bytes: INT32_MAX bits.
  static constexpr int64_t MaxBitMapBytes = (int64_t(INT32_MAX) + 7) / 8;
  // The least a growing map's buffer gains, in bytes: a few words, so
  // that small maps, of which every cursor has one, seldom move.
  static constexpr int64_t BitMapGrowthStep = 64;

  ZIXMemoryBlock FBits;  // empty when there are no bits
  // Bytes allocated for the map, at least its ByteCount; those past it are
  // spare room for growth.
  int64_t FCapacity = 0;
  int32_t FBitCount = 0;
  int32_t FNonZeroBitCount = 0;
};

// The bit map of a cursor's view: one bit per record (or index position)
// of a table, of which a view often holds a few. While the set bits are few
// against the map's size they are kept as a sorted list, so that a
// statement that marks k records of a large table costs O(k log k) rather
// than a zero-filled map of the whole table; once they are many, the list
// becomes a TZIXBitsArray. Both forms answer alike, and their range checks
// raise TZIXBitsArray's codes.
class TZIXSparseBitsArray {
 public:
  TZIXSparseBitsArray() = default;
  TZIXSparseBitsArray(const TZIXSparseBitsArray&) = delete;
  TZIXSparseBitsArray& operator=(const TZIXSparseBitsArray&) = delete;

  // New bits are clear; size 0 returns to the list form.
  void SetSize(int32_t newSize);
  // SetSize(0), kept apart from the growth that scans ask at every record.
  void Clear();
  int32_t Size() const { return FBitCount; }
  bool GetBit(int32_t bitNo) const;
  void SetBit(int32_t bitNo, bool value);
  void SetAllBits();
  int32_t NonZeroBitCount() const;
  bool Find(bool restart, bool goForward, int32_t& foundBitNo, int32_t curBitNo) const;
  int32_t GetBitNoByBitPosition(int32_t bitPosition) const;
  int32_t GetBitPositionByBitNo(int32_t bitNo) const;
  // Whether the bits are held as a map (for tests).
  bool Dense() const { return FDense; }

  // The list becomes a map when it would hold more entries than a map of
  // Size() bits has bytes over DenseBytesPerListEntry (a map's zero fill then
  // costs at most that many bytes per set bit), and always past MaxListBits
  // (an entry put in out of order moves at most that many others).
  // MinListBits lets small maps keep a few bits without a buffer at all.
  static constexpr int32_t DenseBytesPerListEntry = 32;
  static constexpr int32_t MinListBits = 16;
  static constexpr int32_t MaxListBits = 4096;

 private:
  int32_t ListLimit() const;
  void MakeDense();

  std::vector<int32_t> FSetBits;  // ascending, while not FDense
  TZIXBitsArray FMap;             // while FDense
  int32_t FBitCount = 0;
  bool FDense = false;
};

// NULL flags at the start of a record buffer: one bit per field, set = NULL.
constexpr int32_t NullFlagsSize(int32_t fieldCount) { return (fieldCount + 7) / 8; }
inline bool CheckNullFlag(int32_t bitNo, const void* nullFlags) {
  return (static_cast<const uint8_t*>(nullFlags)[bitNo / 8] >> (bitNo % 8)) & 1;
}
void SetNullFlag(bool toSet, int32_t bitNo, void* nullFlags);

// Prefix followed by a new random GUID in its 38-character braced,
// upper-case text form: the name of a temporary table, index or file.
std::string GetTemporaryName(const std::string& prefix);

// One condition on an index, or one whole search expression from which
// index conditions are still to be derived.
class TZIXScanSearchCondition {
 public:
  explicit TZIXScanSearchCondition(bool externalKeyRecordBuffer);
  TZIXScanSearchCondition(const TZIXScanSearchCondition&) = delete;
  TZIXScanSearchCondition& operator=(const TZIXScanSearchCondition&) = delete;
  ~TZIXScanSearchCondition();

  // Frees the key buffer unless it is borrowed.
  void ClearKeyRecordBuffer();
  // Copies everything; the key buffer becomes a private copy, the parent
  // lists name the same expressions and nodes.
  void Assign(const TZIXScanSearchCondition& source);

  TZIXExpression* Expression = nullptr;  // not owned
  TZIXSearchCondition Condition = scNone;
  uint8_t* KeyRecordBuffer = nullptr;  // a record buffer holding the search values
  int32_t KeyRecordBufferSize = 0;
  int32_t KeyFieldCount = 0;  // leading index columns the condition covers
  int32_t IndexID = -1;
  bool CreatedFromExpression = false;
  // Entry i: an expression and the node of it the condition was built from.
  std::vector<TZIXExpression*> ParentExpressions;
  std::vector<TZIXExprNode*> ParentExpressionNodes;
  bool FExternalKeyRecordBuffer;
  bool PartialCompare = false;  // strings compared over the search value's length
  // No key satisfies the comparison the condition stands for (a NULL
  // under three-valued logic, equality with a value the column cannot
  // hold): the search it belongs to selects no record.
  bool SelectsNothing = false;
};

// Which comparisons of a cursor's search expressions may restrict which of
// its table's indexes, as the tree walk of
// CreateIndexScanConditionsFromExpressions finds them: what does not depend
// on the constants' values. A cursor keeps it while the SQL layer holds it
// for a kept plan (whose tree, table and indexes stay while the plan is
// kept); every run then offers only these pairs, in the walk's order, and
// reads their values anew. It serves only the same expressions on the same
// index definitions, their number and object IDs unchanged, in the same
// session.
struct TZIXKeptIndexCandidates {
  struct TCandidate {
    TZIXExpression* Expression;
    TZIXExprNode* Node;
    int32_t IndexNo;
  };
  bool Held = false;
  std::vector<TZIXExpression*> Expressions;
  const void* IndexDefs = nullptr;
  std::vector<int32_t> IndexObjectIDs;
  int32_t SessionID = -1;
  std::vector<TCandidate> Candidates;

  void Clear() {
    Held = false;
    Expressions.clear();
    IndexObjectIDs.clear();
    Candidates.clear();
  }
};

// The conditions of one index search, owned. The storage engine fills it
// with one expression item per search expression and calls, in order,
// CreateIndexScanConditionsFromExpressions, (choosing a start and an end
// condition) RemoveUnusedConditionsCreatedFromExpressions,
// ExtractChosenConditionsFromExpressions and, after the scan,
// ReturnExtractedConditionsToExpressions. The steps that walk expression
// trees are defined with the expression nodes.
class TZIXScanSearchConditionArray {
 public:
  TZIXScanSearchConditionArray() = default;

  int32_t Count() const { return int32_t(Items.size()); }
  TZIXScanSearchCondition& Item(int32_t itemNo) { return *Items[size_t(itemNo)]; }
  void AddExpression(TZIXExpression* expression);
  // Appends a copy of a condition that carries an expression or names an
  // index; any other raises 10388.
  void AddCondition(const TZIXScanSearchCondition& scanSearchCondition);
  // Appends the condition itself, as checked above: one made for the array
  // with a key buffer of its own.
  void AddCondition(std::unique_ptr<TZIXScanSearchCondition> scanSearchCondition);
  void Delete(int32_t itemNo);
  // Deletes the conditions derived from expressions other than the two
  // chosen ones (numbers 0 to 255; -1 for none) and renumbers those two.
  // The last item is never deleted.
  void RemoveUnusedConditionsCreatedFromExpressions(int32_t& scanConditionNo,
                                                    int32_t& scanEndConditionNo);

  // With kept, the walk's pairs are taken from it where it serves, and
  // kept in it where not.
  void CreateIndexScanConditionsFromExpressions(const TZIXIndexDefs& indexDefs, int32_t sessionID,
                                                TZIXKeptIndexCandidates* kept = nullptr);
  void TryToExtendMultiFieldIndexCondition(int32_t conditionNo, const TZIXIndexDef& indexDef,
                                           const std::vector<TZIXExpression*>& expressions);
  void ExtractChosenConditionsFromExpressions(int32_t scanConditionNo, int32_t scanEndConditionNo);
  void ReturnExtractedConditionsToExpressions(int32_t scanConditionNo, int32_t scanEndConditionNo);

  std::vector<std::unique_ptr<TZIXScanSearchCondition>> Items;

 private:
  bool IsChosen(int32_t itemNo, int32_t scanConditionNo, int32_t scanEndConditionNo) const;
};

// The last position a cursor found in an index, so that the next step can
// start from it while index, record and table state are unchanged. The key
// path is made by the index that first stores a position here; until then
// IndexID is -1 and the cache matches nothing.
class TZIXIndexPositionCache {
 public:
  TZIXIndexPositionCache() = default;

  TZIXOwned<TZIXKeyPath> Position = NoOwned<TZIXKeyPath>();
  int32_t IndexID = -1;
  TZIXPageItemID RecordID{0, 0};
  int32_t TableState = -1;

  // Whether the kept position is that of the record in the index, the
  // table unchanged since it was kept.
  bool Holds(int32_t indexID, const TZIXPageItemID& recordID, int32_t tableState) const {
    return Position && IndexID == indexID && RecordID == recordID && TableState == tableState;
  }
};

// The record a cursor's search found where no step on from it can find
// another while the table (TableState), the cursor's record, order and
// filters and the search's constants are those of the find: the one
// record of an equality on every column of a unique index whose columns
// compare exactly (integers, dates, times: no collation, no cut keys, no
// NaN), either way (EitherWay); or, going forward, the first record of an
// equality on a one-column index whose walk showed no later record of the
// key. Only searches whose constants stay fixed while the filter is set
// are kept: not a correlated subquery's (its outer row moves) nor a
// caller's searched expression.
struct TZIXUniqueMatch {
  bool Held = false;
  bool EitherWay = false;
  TZIXPageItemID RecordID{0, 0};
  int32_t TableState = -1;
  int32_t IndexID = -1;
  const void* FilterExpression = nullptr;
  const void* SQLFilterExpression = nullptr;
};
