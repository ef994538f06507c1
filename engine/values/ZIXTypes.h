// The vocabulary every layer of the engine shares.
//
// Field types at the storage level (how a value is held) and at the SQL
// level (what the user declared), the engine's date-time, the enumerations
// that name modes, results, joins and lock types, the records that carry a
// record's identity, a navigation request, a lock request or a bookmark, and
// the table of which locks may be held together.
//
// Every enumeration is one byte and its members keep their order: the
// ordinals are stored in files and compared in code.
#pragma once

#include <cstdint>
#include <string>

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
enum TZIXTablePageType : uint8_t { tptRowStart, tptRowContinue, tptVarchar, tptBLOB };
enum TZIXTableType : uint8_t { attTable, attJoinedTable, attSubQuery };
enum TZIXUnionType : uint8_t { autUnion, autIntersect, autExcept };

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
