// The page layout of the database file.
//
// Every page of a database file starts with the 40-byte page header below,
// followed by the page's data area. The header is stored little-endian and
// unaligned, field by field: code reads and writes it through the accessors
// at the end of this file (LoadValue/StoreValue at the field's offset),
// never by casting a page buffer to the struct. Stores without a page header
// (header size 0) have none of these fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/values/ZIXTypes.h"
#include "engine/values/ZIXUnaligned.h"

#pragma pack(push, 1)

// The header at the start of every database page.
struct TZIXDiskPageHeader {
  char Signature[4];       // "ZIXP", written when a page is initialised, never checked
  int32_t State;           // change counter of the page, see the state constants below
  uint16_t PageType;       // one of the page types below
  int32_t NextPageNo;      // next page of the chain this page belongs to; -1 = none
  uint32_t CRC32;          // checksum of the plain data area; kept only in encrypted databases
  uint8_t CRCType;         // 0
  uint8_t HashType;        // 0
  uint8_t Cipherype;       // cipher of the data area of an encrypted page
  uint8_t MACType;         // 0
  int32_t ObjectID;        // the owning table on a record page; -1 on all others
  TZIXPageItemID RecordID; // -1 / 0 as initialised
  uint8_t Reserved[8];     // zero
};

#pragma pack(pop)

static_assert(sizeof(TZIXDiskPageHeader) == 40);
static_assert(offsetof(TZIXDiskPageHeader, State) == 4);
static_assert(offsetof(TZIXDiskPageHeader, PageType) == 8);
static_assert(offsetof(TZIXDiskPageHeader, NextPageNo) == 10);
static_assert(offsetof(TZIXDiskPageHeader, CRC32) == 14);
static_assert(offsetof(TZIXDiskPageHeader, CRCType) == 18);
static_assert(offsetof(TZIXDiskPageHeader, Cipherype) == 20);
static_assert(offsetof(TZIXDiskPageHeader, ObjectID) == 22);
static_assert(offsetof(TZIXDiskPageHeader, RecordID) == 26);
static_assert(offsetof(TZIXDiskPageHeader, Reserved) == 32);

// Bytes of the page header of a database file page.
constexpr uint16_t ZIXDiskPageHeaderSize = sizeof(TZIXDiskPageHeader);

// The first four bytes of every initialised page.
constexpr char ZIXPageSignature[4] = {'Z', 'I', 'X', 'P'};

// Page types (the header's PageType). A request for ptAnyPage accepts a
// page of any type.
constexpr uint16_t ptUnknownPage = 0;              // freshly initialised page
constexpr uint16_t ptEmptyPage = 1;                // not written by any operation
constexpr uint16_t ptEAMPage = 2;                  // extent allocation map
constexpr uint16_t ptPFSPage = 3;                  // page free-space bitmap
constexpr uint16_t ptFileSystemDirectoryPage = 4;  // system directory
constexpr uint16_t ptActiveSessionListPage = 5;    // active-sessions file
constexpr uint16_t ptTableListPage = 6;            // table list
constexpr uint16_t ptTableLocksPage = 7;           // a table's lock file
constexpr uint16_t ptTableMetaDataPage = 8;        // a table's metadata
constexpr uint16_t ptTableMostUpdatedPage = 9;     // a table's most-updated state
constexpr uint16_t ptTableRecordPage = 10;         // record page
constexpr uint16_t ptTableBlobPage = 11;           // BLOB page
constexpr uint16_t ptTableIndexPage = 12;          // B-tree index page
constexpr uint16_t ptAnyPage = 255;

// The display name of a page type; above ptTableIndexPage raises 30382.
std::string PageTypeToStr(uint16_t pageType);
// Raises errorCode "Wrong page type..." when the two types differ.
void CheckPageType(uint16_t foundType, uint16_t wantedType, int32_t errorCode);

// Page State values. Every write of a page adds one to its State and wraps
// ZIXPageStateWrap to 0, so a written page carries 0 .. ZIXPageStateWrap - 1.
// ZIXInvalidPageState is written into the State of a page freed at commit
// and, in memory, marks a page whose read failed. A page allocated for a
// session starts at a random State below ZIXRandomPageStateLimit.
constexpr int32_t ZIXInvalidPageState = INT32_MAX;
constexpr int32_t ZIXPageStateWrap = 0x7FFFFFFD;
constexpr int32_t ZIXRandomPageStateLimit = 1073741823;

// The State a page carries after one more write.
constexpr int32_t AdvancePageState(int32_t state) {
  int32_t next = int32_t(uint32_t(state) + 1u);
  return next == ZIXPageStateWrap ? 0 : next;
}

// Header fields of a page image that starts at `header`.
inline int32_t GetPageHeaderState(const void* header) {
  return LoadValue<int32_t>(static_cast<const uint8_t*>(header) + offsetof(TZIXDiskPageHeader, State));
}
inline void SetPageHeaderState(void* header, int32_t state) {
  StoreValue(static_cast<uint8_t*>(header) + offsetof(TZIXDiskPageHeader, State), state);
}
inline uint16_t GetPageHeaderType(const void* header) {
  return LoadValue<uint16_t>(static_cast<const uint8_t*>(header) + offsetof(TZIXDiskPageHeader, PageType));
}
inline void SetPageHeaderType(void* header, uint16_t pageType) {
  StoreValue(static_cast<uint8_t*>(header) + offsetof(TZIXDiskPageHeader, PageType), pageType);
}
inline int32_t GetPageHeaderNextPageNo(const void* header) {
  return LoadValue<int32_t>(static_cast<const uint8_t*>(header) + offsetof(TZIXDiskPageHeader, NextPageNo));
}
inline void SetPageHeaderNextPageNo(void* header, int32_t nextPageNo) {
  StoreValue(static_cast<uint8_t*>(header) + offsetof(TZIXDiskPageHeader, NextPageNo), nextPageNo);
}
inline int32_t GetPageHeaderObjectID(const void* header) {
  return LoadValue<int32_t>(static_cast<const uint8_t*>(header) + offsetof(TZIXDiskPageHeader, ObjectID));
}
inline void SetPageHeaderObjectID(void* header, int32_t objectID) {
  StoreValue(static_cast<uint8_t*>(header) + offsetof(TZIXDiskPageHeader, ObjectID), objectID);
}
