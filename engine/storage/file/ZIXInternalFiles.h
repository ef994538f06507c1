// The engine's own small files inside a database file, and the system
// directory that finds them.
//
// An internal file is a chain of pages of one page type linked through the
// page header's NextPageNo. The first ZIXInternalFileHeaderSize data bytes
// of its first page hold the internal file header (header size, stored
// size, size before compression, compression algorithm); the content
// follows across the data areas of the chain.
//
// TZIXInternalDBTransactedAccessFile is read and written whole through the
// page cache and the session's uncommitted pages, so its changes become
// durable at the session's commit and vanish at its rollback; its content
// may be compressed. Shrinking it releases the pages past its new end for
// the session: they are freed at commit and kept on rollback, so no page
// of a chain is ever left unreachable.
//
// TZIXInternalDBDirectAccessFile is a fixed-size file whose bytes are read,
// written and locked in place in the database file, outside every
// transaction and never encrypted: most of its bytes are lock targets by
// which processes coordinate. Every process maps a byte position to a page
// and offset the same way (GetPageNoAndOffsetForPosition), so that the
// mapping may never change.
//
// TZIXSystemDirectory is the transacted file that always starts at page 2
// and lists the first page of the active-sessions file and of the table
// list.
//
// A chain read from the file is never trusted: a page number outside the
// file raises 20301, and every walk is bounded by the number of pages it
// needs or by the file's page count, so a chain that loops cannot hold a
// caller forever. The owners call every operation under their database
// lock; nothing here locks within the process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/values/ZIXTypes.h"

class TZIXDiskPageManager;
class TZIXPage;

// Bytes of the internal file header at the start of the first page's data.
constexpr int32_t ZIXInternalFileHeaderSize = 10;
// Offsets of the header's fields in the first page's data area.
constexpr int32_t ZIXInternalFileSizeOffset = 1;
constexpr int32_t ZIXInternalDecompressedSizeOffset = 5;
constexpr int32_t ZIXInternalCompressionOffset = 9;
// The system directory always starts at this page.
constexpr int32_t ZIXSystemDirectoryPageNo = 2;

// The pages a content of dataSize bytes needs with pageDataSize data bytes
// per page: Ceil((dataSize + 10) / pageDataSize).
int32_t GetPageCountForDataSize(int32_t dataSize, int32_t pageDataSize);
// Where direct-access byte position lies: dataOffset := (position + 10) mod
// D and pageIndex := Ceil((position + 10) / D) - 1. When position + 10 is a
// multiple of D the byte is at data offset 0 of the page before; every
// process locks by this mapping, so it stays as it is.
void GetPageNoAndOffsetForPosition(int64_t position, int32_t pageDataSize, int32_t& pageIndex,
                                   int32_t& dataOffset);

// The stored internal file header.
struct TZIXInternalFileHeader {
  uint8_t FileHeaderSize = ZIXInternalFileHeaderSize;
  int32_t FileSize = 0;
  int32_t DecompressedSize = 0;
  uint8_t CompressionAlgorithm = 0;

  void LoadFrom(const uint8_t* data);
  void SaveTo(uint8_t* data) const;
};

class TZIXInternalDBTransactedAccessFile {
 public:
  TZIXInternalDBTransactedAccessFile(TZIXDiskPageManager& pageManager, uint16_t pageTypeID);

  // Keeps startPageNo unless it is -1.
  void SetStartPageNo(int32_t startPageNo);
  void OpenFile(int32_t startPageNo) { SetStartPageNo(startPageNo); }
  // A new empty file of one page, for the session. On an open file: 30383.
  void CreateFile(int32_t sessionID);
  // Releases every page of the chain from startPageNo for the session
  // (freed at its commit) and closes the file.
  void DeleteFile(int32_t sessionID, int32_t startPageNo);
  // Resets the start page's header and the internal file header to those
  // of an empty file, even over a damaged page. The page is not flagged
  // changed: the reset reaches the file with the next write. Closed: 20301.
  void InitFileHeader(int32_t sessionID);

  // The stored header; fileWasChanged tells that the start page was just
  // read from the file, so another process may have changed the content.
  void GetFileSize(int32_t sessionID, int32_t& size, int32_t& decompressedSize,
                   TZIXCompressionAlgorithm& compressionAlgorithm, bool& fileWasChanged, bool synchronizeAllowed);
  // The content's size before compression.
  int32_t GetSize(int32_t sessionID);
  // Makes the chain hold newSize stored bytes and writes the header:
  // pages are appended when it grows and released for the session when it
  // shrinks.
  void SetFileSize(int32_t sessionID, int32_t newSize, int32_t decompressedSize,
                   TZIXCompressionAlgorithm compressionAlgorithm);
  // The first count bytes of the content. More than there are: 30387; a
  // chain that ends early: 30388; a content that does not decompress to
  // its stored size: 20189. startPageCurrent: the caller synchronised the
  // start page just before, with nothing released in between, so it is
  // not read again.
  void ReadFile(int32_t sessionID, void* buffer, int32_t count, bool synchronizeAllowed,
                bool startPageCurrent = false);
  // ReadFile of a file read whole at every load (a table's counters), the
  // start page synchronised and taken once for its header and its first
  // bytes. False, with nothing read, when the content before compression
  // is shorter than count.
  bool ReadWholeFile(int32_t sessionID, void* buffer, int32_t count);
  // Replaces the whole content, compressed with algorithm at
  // compressionMode (0-9) unless algorithm is acaNone.
  void WriteFile(int32_t sessionID, const void* buffer, int32_t count, TZIXCompressionAlgorithm algorithm,
                 uint8_t compressionMode);
  // The whole-file lock between processes: byte 0 of the start page.
  bool LockFile();
  bool UnlockFile();
  // The page number at 0-based position pagePosition of the chain; a
  // chain that ends before: 20300.
  int32_t GoToPage(int32_t sessionID, int32_t pagePosition);

  int32_t StartPageNo() const { return FStartPageNo; }
  uint16_t PageTypeID() const { return FPageTypeID; }
  bool IsOpened() const { return FStartPageNo != -1; }

 private:
  void CheckOpened(const char* operation) const;
  // ReadFile from the start page as taken.
  void ReadFrom(int32_t sessionID, TZIXPage& start, void* buffer, int32_t count, bool synchronizeAllowed);
  TZIXPage* TakePage(int32_t sessionID, int32_t pageNo, bool synchronizeAllowed);
  // SetFileSize on the start page the caller took.
  void ResizeFrom(int32_t sessionID, TZIXPage& start, int32_t newSize, int32_t decompressedSize,
                  TZIXCompressionAlgorithm compressionAlgorithm);
  // Ends the chain at page and releases every page that followed it.
  void CutChainAfter(int32_t sessionID, TZIXPage* page);
  void AppendPages(int32_t sessionID, int32_t lastPageNo, int32_t pageCount);

  TZIXDiskPageManager* LPageManager;
  int32_t FStartPageNo = -1;
  uint16_t FPageTypeID;
};

// Where a direct-access file's bytes lie, as opening it reads them from
// the database file: the stored size, the limit of positions and the page
// chain. A file's chain never changes while the file exists, so an open
// may take what an earlier one read.
struct TZIXDirectAccessLayout {
  int32_t StoredSize = 0;
  int32_t FileSize = 0;
  std::vector<int32_t> Pages;
};

class TZIXInternalDBDirectAccessFile {
 public:
  TZIXInternalDBDirectAccessFile(TZIXDiskPageManager& pageManager, uint16_t pageTypeID);

  void SetStartPageNo(int32_t startPageNo);
  // A new file of size bytes in the internal session -2, unencrypted; it
  // reaches the file when that session commits. On an open file: 20157.
  void CreateFile(int32_t size);
  void OpenFile(int32_t startPageNo);
  // Opens the file as an earlier open found it, reading nothing.
  void OpenFile(int32_t startPageNo, const TZIXDirectAccessLayout& layout);
  // Releases every page of the chain in session -2 and closes the file.
  void DeleteFile(int32_t startPageNo);
  // The 40-byte page header straight from the file, from byte 1 when
  // skipFirstByte (byte 0 of the start page is the whole-file lock byte).
  // Another page type: 20155.
  void ReadPageHeader(int32_t pageNo, uint8_t* pageHeader, bool skipFirstByte);
  // Reads the chain's page numbers and the position limit FFileSize.
  void ReadPageList();
  // The stored size, straight from the file.
  int32_t GetSize();

  void ReadBuffer(void* buffer, int32_t count, int32_t position);
  // Past the stored size: 20158.
  void WriteBuffer(const void* buffer, int32_t count, int32_t position);

  bool LockFile();
  bool UnlockFile();
  bool LockByte(int32_t byteNo);
  bool UnlockByte(int32_t byteNo);
  // Gives back a byte this object locked, also after a critical lock
  // error, so that a claim cut short can be undone.
  bool ReleaseOwnByte(int32_t byteNo);
  bool IsByteLocked(int32_t byteNo);
  // Whether any byte of the region is locked by any handle; False for an
  // empty region.
  bool IsRegionLocked(int32_t byteNo, int32_t byteCount);
  // Locks every byte of the region with one lock call per run of bytes
  // that lie together in the database file, instead of one a byte. False
  // when another handle holds any of them; then, as after an error, none
  // is left held.
  bool LockRegion(int32_t byteNo, int32_t byteCount);
  // Gives back a region LockRegion took, every run even when one fails
  // (ReleaseOwnByte); True when all went back.
  bool ReleaseOwnRegion(int32_t byteNo, int32_t byteCount);

  // The page and page offset (data offset + 40) of a byte position. Past
  // FFileSize: 20159.
  void InternalSeek(int32_t fileOffset, int32_t& pageNo, uint16_t& pageOffset);

  int32_t StartPageNo() const { return FStartPageNo; }
  uint16_t PageTypeID() const { return FPageTypeID; }
  bool IsOpened() const { return FStartPageNo != -1; }
  // The limit of positions, as ReadPageList set it.
  int32_t FileSize() const { return FFileSize; }
  const std::vector<int32_t>& FilePages() const { return FFilePages; }
  // What an open read, for a later open of the same file; the stored size
  // as the last ReadPageList read it.
  TZIXDirectAccessLayout Layout() const { return {FStoredSize, FFileSize, FFilePages}; }

 private:
  void CheckOpened(const char* operation) const;
  // Page index and page offset of a position, checked against the list.
  void Seek(int32_t fileOffset, int32_t& pageIndex, uint16_t& pageOffset);
  // Walks the bytes from position, handing each page's piece to access.
  template <typename TAccess>
  void WalkBytes(int32_t count, int32_t position, TAccess access);
  // Calls the page manager's byte operation on the byte's page and offset.
  template <typename TCall>
  bool AtByte(const char* operation, int32_t byteNo, TCall call);
  // Bytes of one page from Offset on, Count of them.
  struct TPageRun {
    int32_t PageNo;
    uint16_t Offset;
    uint16_t Count;
  };
  // The region's bytes in position order, joined where each lies just
  // after the one before on the same page.
  std::vector<TPageRun> PageRuns(const char* operation, int32_t byteNo, int32_t byteCount);

  TZIXDiskPageManager* LPageManager;
  int32_t FStartPageNo = -1;
  uint16_t FPageTypeID;
  int32_t FFileSize = 0;
  int32_t FStoredSize = 0;
  std::vector<int32_t> FFilePages;
};

// One entry of the directory: 5 bytes stored, the type then the int32 page.
struct TZIXSystemDirectoryListItem {
  TZIXDBFileType FileID = dbftUnknown;
  int32_t FirstPageNo = -1;
};
constexpr int32_t ZIXSystemDirectoryItemSize = 5;

class TZIXSystemDirectory {
 public:
  explicit TZIXSystemDirectory(TZIXDiskPageManager& pageManager);

  // Creates the directory's file in session -2; its start page must be
  // page 2, otherwise 30392.
  void CreateDirectory();
  void LoadDirectory();
  void SaveDirectory();
  // Adds an entry in memory; SaveDirectory stores it.
  void CreateFile(TZIXDBFileType fileType, int32_t firstPageNo);
  // The first entry's page for the type; -1 when there is none.
  int32_t GetFileFirstPageNo(TZIXDBFileType fileType) const;

  const std::vector<TZIXSystemDirectoryListItem>& FileList() const { return FFileList; }
  TZIXInternalDBTransactedAccessFile& Handle() { return FHandle; }

 private:
  TZIXDiskPageManager* LPageManager;
  TZIXInternalDBTransactedAccessFile FHandle;
  std::vector<TZIXSystemDirectoryListItem> FFileList;
};
