// The head of a database file.
//
// A database file starts (at offset H, 0 unless a program stub comes first)
// with a 76-byte file header, a 280-byte crypto header, a 20-byte block of
// lock bytes and a 4-byte object-ID counter; its pages follow:
//
//   H + 0     76   TZIXDBHeader
//   H + 76    280  TZIXCryptoHeader
//   H + 356   20   TZIXLockedBytes
//   H + 376   4    last object ID handed out, int32
//   H + 380        page 0, page 1, ... (PageSize bytes each)
//
// The offsets after the file header follow from the sizes stored in the
// file: the crypto header starts HeaderSize bytes after H, the lock block
// always 280 bytes after that, the object-ID slot LockedByteSize bytes after
// the lock block. The structs below are the in-memory copies; LoadFrom and
// SaveTo turn them into the stored bytes and back field by field,
// little-endian and unpadded. What matters about the lock bytes is never
// their content but the byte-range lock on each (ZIXDiskEngine.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The first 16 bytes of the file header, without a terminator.
constexpr std::string_view ZIXDBSignature = "ZIXOLINEDATABASE";
// Stored sizes of the parts of the head, also written into the file.
constexpr int16_t ZIXDBHeaderSize = 76;
constexpr int16_t ZIXCryptoHeaderSize = 280;
constexpr int16_t ZIXLockedByteSize = 20;
constexpr int32_t ZIXLastObjectIDSize = 4;
// The format version a new file carries; files below ZIXRepairVersion need
// repair when opened.
constexpr double ZIXDBVersion = 7.5;
constexpr double ZIXRepairVersion = 2.99;
// WriteChangesState: consistent, or a commit is writing pages.
constexpr uint8_t ZIXConsistentWriteState = 2;
constexpr uint8_t ZIXWritingChangesState = 1;
// Encrypted: the database has a password (pages are encrypted) or not.
constexpr uint8_t ZIXEncryptedFlag = 0xFF;
constexpr uint8_t ZIXPlainFlag = 0x00;
// Bytes of the random block that tests a password.
constexpr int32_t ZIXControlBlockSize = 256;

// Offsets of the parts of the head in a file the engine creates (H = 0).
constexpr int64_t ZIXStandardOffsetToDBHeader = 0;
constexpr int64_t ZIXStandardOffsetToCryptoHeader = ZIXDBHeaderSize;
constexpr int64_t ZIXStandardOffsetToLockedBytes = ZIXStandardOffsetToCryptoHeader + ZIXCryptoHeaderSize;
constexpr int64_t ZIXStandardOffsetToLastObjectID = ZIXStandardOffsetToLockedBytes + ZIXLockedByteSize;
constexpr int64_t ZIXStandardOffsetToFirstPage = ZIXStandardOffsetToLastObjectID + ZIXLastObjectIDSize;

// Lock targets inside the lock block, counted from its start: the
// free-space map (no operation locks it), the set of tables (held while a
// process changes it) and the file header (held while a process reads or
// changes the header or the free-space map, or commits). The first byte of
// the object-ID slot is one more target, held while the counter moves on.
constexpr int64_t ZIXFSMByteOffset = 2;
constexpr int64_t ZIXTablesByteOffset = 3;
constexpr int64_t ZIXDBHeaderByteOffset = 4;
// The header byte's intent, the first reserved byte of the lock block
// (never written): a process that waits to take the header byte exclusive
// holds it while it waits, and no process takes the header byte shared
// while another holds it. So readers that keep coming (each statement of
// a guarded reader, each table lock's check in multi-user mode holds the
// header byte shared) never keep a commit or an opener out: the waiter
// waits only for the holders it found, whose holds are short.
constexpr int64_t ZIXDBHeaderIntentByteOffset = 5;
// In multi-user mode a page handed to a session and not yet committed is
// reserved by a lock on this file offset plus its page number: far past any
// page and below the share-mode locks, so that no other process hands the
// same page out before the commit records it in the map. The lock goes
// with the process, so a process that dies reserves nothing.
constexpr int64_t ZIXPageReservationLockBase = int64_t(1) << 60;

// Where the file header's State lies, counted from the header's start;
// WriteChangesState is the byte after it. A process that only asks whether
// the file moved reads these five bytes alone.
constexpr int64_t ZIXDBHeaderStateOffset = 38;

// The signature and the HeaderSize after it: what the header search looks
// for at each position.
constexpr int32_t ZIXSignatureProbeSize = int32_t(ZIXDBSignature.size()) + 2;

// The file header.
struct TZIXDBHeader {
  char Signature[16];           // ZIXDBSignature
  int16_t HeaderSize;           // ZIXDBHeaderSize
  double Version;               // format version
  uint16_t PageSize;            // bytes per page, page header included
  uint16_t PageCountInExtent;   // pages per extent of the free-space map
  int32_t TotalPageCount;       // pages in the file
  int32_t LastUsedPageNo;       // highest page in use that is no map page; -1: none
  int32_t State;                // commit counter, +1 by every commit that wrote
  uint8_t WriteChangesState;    // ZIXConsistentWriteState or ZIXWritingChangesState
  uint8_t Encrypted;            // ZIXEncryptedFlag or ZIXPlainFlag
  uint8_t Reserved[32];         // zero

  // The header of a new file before its page size and extent are chosen:
  // signature, sizes, version, no pages, consistent, all else zero.
  static TZIXDBHeader Initial();
  void LoadFrom(const void* bytes);
  void SaveTo(void* bytes) const;
  // Whether Signature is ZIXDBSignature.
  bool HasSignature() const;
  // What is wrong with a count that sizes the map and its walks: no pages
  // per extent, a negative page count, a last used page that is neither
  // -1 nor one of the pages counted. Empty when they can be used.
  std::string CountsProblem() const;
};

// The crypto header.
struct TZIXCryptoHeader {
  int16_t CryptoHeaderSize;                   // ZIXCryptoHeaderSize
  uint8_t CryptoAlgorithm;                    // TZIXCryptoAlgorithm of the pages; 0 without password
  uint8_t CryptoMode;                         // 0
  uint8_t ControlBlock[ZIXControlBlockSize];  // random bytes, stored encrypted; zero without password
  uint32_t ControlBlockCRC;                   // checksum of the plain control block; 0 without password
  uint8_t Reserverd[16];                      // zero

  // The crypto header of a new file: its size, all else zero.
  static TZIXCryptoHeader Initial();
  void LoadFrom(const void* bytes);
  void SaveTo(void* bytes) const;
};

// The lock block.
struct TZIXLockedBytes {
  int16_t LockedByteSize;  // ZIXLockedByteSize
  uint8_t FSMByte;         // 0
  uint8_t TablesByte;      // 0
  uint8_t DBHeaderByte;    // 0
  uint8_t Reserved[15];    // zero; the first is the header byte's intent

  // The lock block of a new file: its size, all else zero.
  static TZIXLockedBytes Initial();
  void LoadFrom(const void* bytes);
  void SaveTo(void* bytes) const;
};

// Whether the ZIXSignatureProbeSize bytes at `bytes` are the signature
// followed by the int16 ZIXDBHeaderSize: the start of a file header.
bool IsDBHeaderStart(const void* bytes);

// The file offset of page pageNo: offsetToFirstPage + pageNo * pageSize in
// 64 bits. A negative page number (-1 is "no page") raises 10471.
int64_t GetPageOffset(int64_t offsetToFirstPage, uint16_t pageSize, int32_t pageNo);
