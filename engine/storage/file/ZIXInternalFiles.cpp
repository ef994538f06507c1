/*
 * Stores files as chains of pages: each page header names the next page, -1 ending the chain, and
 * the start page's data begins with an internal file header of stored size, decompressed size and
 * algorithm. The transacted file goes through the page manager's session pages, compressing on
 * write and growing or cutting the chain to the stored size before copying pieces page by page.
 * The direct-access file reads and writes page regions, maps byte positions through its list of
 * chain pages and locks bytes or regions. The system directory keeps the list of such files at a
 * fixed page.
 */
#include "engine/storage/file/ZIXInternalFiles.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <set>

#include "engine/storage/codec/ZIXCompression.h"
#include "engine/storage/file/ZIXDiskPageManager.h"
#include "engine/storage/pages/ZIXPage.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXMemory.h"
#include "engine/values/ZIXUnaligned.h"

// The file header shares the first page with data, so the count is ceil((size + H) / D) for header
// size H and page data size D: a size of D - H fits one page, D - H + 1 needs two.
int32_t GetPageCountForDataSize(int32_t dataSize, int32_t pageDataSize) {
  const int64_t bytes = int64_t(dataSize) + ZIXInternalFileHeaderSize;
  return int32_t((bytes + pageDataSize - 1) / pageDataSize);
}

void GetPageNoAndOffsetForPosition(int64_t position, int32_t pageDataSize, int32_t& pageIndex,
                                   int32_t& dataOffset) {
  // Positions count from the start of the data area with the file header in front, so position 0
  // is byte H of page 0.
  const int64_t at = position + ZIXInternalFileHeaderSize;
  dataOffset = int32_t(at % pageDataSize);
  // Ceil(at / D) - 1, rounding towards +infinity for negative positions too.
  const int64_t ceiling = at >= 0 ? (at + pageDataSize - 1) / pageDataSize : at / pageDataSize;
  // With D = 100, at = 99 gives index 0, offset 99; at = 100 gives index 0, offset 0, the same
  // offset as the start of page 0; at = 101 gives index 1, offset 1. The direct file's lock runs
  // and region probes allow for this.
  pageIndex = int32_t(ceiling - 1);
}

void TZIXInternalFileHeader::LoadFrom(const uint8_t* data) {
  FileHeaderSize = data[0];
  FileSize = LoadValue<int32_t>(data + ZIXInternalFileSizeOffset);
  DecompressedSize = LoadValue<int32_t>(data + ZIXInternalDecompressedSizeOffset);
  CompressionAlgorithm = data[ZIXInternalCompressionOffset];
}

void TZIXInternalFileHeader::SaveTo(uint8_t* data) const {
  // Writes only these four fields; other bytes of the header area keep what the page held.
  data[0] = FileHeaderSize;
  StoreValue(data + ZIXInternalFileSizeOffset, FileSize);
  StoreValue(data + ZIXInternalDecompressedSizeOffset, DecompressedSize);
  data[ZIXInternalCompressionOffset] = CompressionAlgorithm;
}

namespace {

// Remembers the pages a walk along a chain has met, so that a chain that
// loops or names a page outside the file stops the walk with an error
// instead of holding the caller forever.
class TChainGuard {
 public:
  // A negative number is refused before it is ever read; a number met twice means the chain loops,
  // and Raise reports how many pages were met.
  void Visit(int32_t pageNo) {
    if (pageNo < 0) throw EZIXException(20301, "Invalid page number");
    if (!FSeen.insert(pageNo).second) Raise();
  }
  bool Seen(int32_t pageNo) const { return FSeen.count(pageNo) != 0; }
  [[noreturn]] void Raise() const {
    throw EZIXException(20300,
                        "Error getting %d-th table file page. Probably database is corrupted and needs repair.",
                        {int32_t(FSeen.size())});
  }

 private:
  std::set<int32_t> FSeen;
};

// A page number read from a chain: -1 ends it, any other negative number
// is damage.
void CheckNextPageNo(int32_t pageNo) {
  if (pageNo < -1) throw EZIXException(20301, "Invalid page number");
}

}  // namespace

// ------------------------------------------------ TZIXInternalDBTransactedAccessFile

TZIXInternalDBTransactedAccessFile::TZIXInternalDBTransactedAccessFile(TZIXDiskPageManager& pageManager,
                                                                       uint16_t pageTypeID)
    : LPageManager(&pageManager), FPageTypeID(pageTypeID) {}

void TZIXInternalDBTransactedAccessFile::SetStartPageNo(int32_t startPageNo) {
  // -1 leaves the current start in place, so DeleteFile(-1) acts on the file already open.
  if (startPageNo != -1) FStartPageNo = startPageNo;
}

void TZIXInternalDBTransactedAccessFile::CheckOpened(const char* operation) const {
  // A start page of -1 means no file is open.
  if (FStartPageNo == -1)
    throw EZIXException(30389, "Cannot perform this operation (%s) on closed internal file", {operation});
}

TZIXPage* TZIXInternalDBTransactedAccessFile::TakePage(int32_t sessionID, int32_t pageNo, bool synchronizeAllowed) {
  // Refused before the page manager is asked for it.
  if (pageNo < 0) throw EZIXException(20301, "Invalid page number");
  return LPageManager->GetPage(sessionID, pageNo, FPageTypeID, synchronizeAllowed);
}

void TZIXInternalDBTransactedAccessFile::CreateFile(int32_t sessionID) {
  // A handle that already has a start page refuses to create another.
  if (FStartPageNo != -1)
    throw EZIXException(30383, "Cannot create Internal file. File already exists. StartPageNo=%d", {FStartPageNo});
  ZIXTakenPage page(LPageManager->AddPage(sessionID, FPageTypeID));
  TZIXInternalFileHeader header;
  header.DecompressedSize = LoadValue<int32_t>(page->PageData() + ZIXInternalDecompressedSizeOffset);
  header.SaveTo(page->PageData());
  FStartPageNo = page->PageNo();
}

void TZIXInternalDBTransactedAccessFile::DeleteFile(int32_t sessionID, int32_t startPageNo) {
  SetStartPageNo(startPageNo);
  // The whole chain is read before any page is released, so that a damaged
  // chain releases nothing.
  TChainGuard guard;
  std::vector<int32_t> pages;
  for (int32_t pageNo = FStartPageNo; pageNo != -1;) {
    // Visited before it is taken, so a looping chain stops at the repeated page instead of reading
    // it again.
    guard.Visit(pageNo);
    ZIXTakenPage page(TakePage(sessionID, pageNo, true));
    pages.push_back(pageNo);
    pageNo = GetPageHeaderNextPageNo(page->PageHeader());
    CheckNextPageNo(pageNo);
  }
  // Reached only when the whole chain was read without error.
  for (int32_t pageNo : pages) LPageManager->RemovePage(sessionID, pageNo);
  FStartPageNo = -1;
}

void TZIXInternalDBTransactedAccessFile::InitFileHeader(int32_t sessionID) {
  if (FStartPageNo == -1) throw EZIXException(20301, "Invalid page number");
  // The start page is rewritten whole, so a CRC failure on reading it must not stop the rewrite;
  // the earlier setting is restored on both the normal and the exception path.
  const bool ignoredBefore = LPageManager->IgnoreCRCErrors();
  LPageManager->SetIgnoreCRCErrors(true);
  try {
    ZIXTakenPage page(TakePage(sessionID, FStartPageNo, true));
    page->InitHeader();
    SetPageHeaderType(page->PageHeader(), FPageTypeID);
    TZIXInternalFileHeader().SaveTo(page->PageData());
  } catch (...) {
    LPageManager->SetIgnoreCRCErrors(ignoredBefore);
    throw;
  }
  LPageManager->SetIgnoreCRCErrors(ignoredBefore);
}

void TZIXInternalDBTransactedAccessFile::GetFileSize(int32_t sessionID, int32_t& size, int32_t& decompressedSize,
                                                     TZIXCompressionAlgorithm& compressionAlgorithm,
                                                     bool& fileWasChanged, bool synchronizeAllowed) {
  CheckOpened("GetSize");
  ZIXTakenPage page(TakePage(sessionID, FStartPageNo, synchronizeAllowed));
  TZIXInternalFileHeader header;
  header.LoadFrom(page->PageData());
  size = header.FileSize;
  decompressedSize = header.DecompressedSize;
  compressionAlgorithm = TZIXCompressionAlgorithm(header.CompressionAlgorithm);
  fileWasChanged = page->Reloaded();
}

int32_t TZIXInternalDBTransactedAccessFile::GetSize(int32_t sessionID) {
  int32_t size = 0;
  int32_t decompressedSize = 0;
  TZIXCompressionAlgorithm algorithm = acaNone;
  bool changed = false;
  GetFileSize(sessionID, size, decompressedSize, algorithm, changed, true);
  // Returns the size before compression, the one readers ask for; the stored size is dropped.
  return decompressedSize;
}

int32_t TZIXInternalDBTransactedAccessFile::GoToPage(int32_t sessionID, int32_t pagePosition) {
  CheckOpened("GoToPage");
  int32_t pageNo = FStartPageNo;
  // Follows pagePosition links from the start, so position 0 returns the start page without
  // reading it. A chain shorter than asked raises with the number of links followed; no guard is
  // needed, since at most pagePosition pages are read.
  for (int32_t walked = 0; walked < pagePosition; ++walked) {
    ZIXTakenPage page(TakePage(sessionID, pageNo, true));
    pageNo = GetPageHeaderNextPageNo(page->PageHeader());
    CheckNextPageNo(pageNo);
    if (pageNo == -1)
      throw EZIXException(20300,
                          "Error getting %d-th table file page. Probably database is corrupted and needs repair.",
                          {walked + 1});
  }
  return pageNo;
}

void TZIXInternalDBTransactedAccessFile::CutChainAfter(int32_t sessionID, TZIXPage* page) {
  int32_t next = GetPageHeaderNextPageNo(page->PageHeader());
  CheckNextPageNo(next);
  if (next == -1) return;
  // The pages the file keeps must never be released, even when a damaged
  // tail links back into them.
  TChainGuard guard;
  // The kept part is walked first so its pages are in the guard: a tail that links back into them
  // stops at Visit before anything is released, and a page not reachable from the start raises.
  for (int32_t pageNo = FStartPageNo; pageNo != page->PageNo();) {
    guard.Visit(pageNo);
    ZIXTakenPage kept(TakePage(sessionID, pageNo, true));
    pageNo = GetPageHeaderNextPageNo(kept->PageHeader());
    CheckNextPageNo(pageNo);
    if (pageNo == -1) guard.Raise();
  }
  // The page itself is kept too, so a tail looping back to it also stops.
  guard.Visit(page->PageNo());
  std::vector<int32_t> tail;
  for (int32_t pageNo = next; pageNo != -1;) {
    guard.Visit(pageNo);
    ZIXTakenPage released(TakePage(sessionID, pageNo, true));
    tail.push_back(pageNo);
    pageNo = GetPageHeaderNextPageNo(released->PageHeader());
    CheckNextPageNo(pageNo);
  }
  // The whole tail was read before the link is cut or any page released, so a damaged tail changes
  // nothing.
  page->SetIsDirty(true);
  SetPageHeaderNextPageNo(page->PageHeader(), -1);
  for (int32_t pageNo : tail) LPageManager->RemovePage(sessionID, pageNo);
}

void TZIXInternalDBTransactedAccessFile::AppendPages(int32_t sessionID, int32_t lastPageNo, int32_t pageCount) {
  ZIXTakenPage current(TakePage(sessionID, lastPageNo, true));
  // A tail that an older writer left linked after the end goes first, so
  // that linking the new pages does not make it unreachable.
  CutChainAfter(sessionID, current.Get());
  // Each new page is linked from the one before it and then becomes current, so the chain holds
  // them in order of adding.
  for (int32_t added = 0; added < pageCount; ++added) {
    ZIXTakenPage page(LPageManager->AddPage(sessionID, FPageTypeID));
    current->SetIsDirty(true);
    SetPageHeaderNextPageNo(current->PageHeader(), page->PageNo());
    current = std::move(page);
  }
}

void TZIXInternalDBTransactedAccessFile::SetFileSize(int32_t sessionID, int32_t newSize, int32_t decompressedSize,
                                                     TZIXCompressionAlgorithm compressionAlgorithm) {
  CheckOpened("SetSize");
  ZIXTakenPage start(TakePage(sessionID, FStartPageNo, true));
  ResizeFrom(sessionID, *start.Get(), newSize, decompressedSize, compressionAlgorithm);
}

void TZIXInternalDBTransactedAccessFile::ResizeFrom(int32_t sessionID, TZIXPage& start, int32_t newSize,
                                                    int32_t decompressedSize,
                                                    TZIXCompressionAlgorithm compressionAlgorithm) {
  if (newSize < 0) throw EZIXException(20301, "Invalid page number");
  TZIXInternalFileHeader header;
  header.LoadFrom(start.PageData());
  // A negative stored size is taken as the new one, leaving the chain as it is and rewriting only
  // the header.
  const int32_t oldSize = header.FileSize < 0 ? newSize : header.FileSize;
  const int32_t dataSize = LPageManager->PageDataSize();
  const int32_t oldPageCount = GetPageCountForDataSize(oldSize, dataSize);
  const int32_t newPageCount = GetPageCountForDataSize(newSize, dataSize);
  // E.g. growing from one page to three appends two pages after chain page 0; shrinking from three
  // to one cuts everything after chain page 0; an equal page count leaves the chain untouched.
  if (newPageCount > oldPageCount) {
    AppendPages(sessionID, GoToPage(sessionID, oldPageCount - 1), newPageCount - oldPageCount);
  } else if (newPageCount < oldPageCount) {
    ZIXTakenPage last(TakePage(sessionID, GoToPage(sessionID, newPageCount - 1), true));
    CutChainAfter(sessionID, last.Get());
  }
  // The header is rewritten in every case, also when the page count stayed the same.
  start.SetIsDirty(true);
  header.FileHeaderSize = ZIXInternalFileHeaderSize;
  header.FileSize = newSize;
  header.DecompressedSize = decompressedSize;
  header.CompressionAlgorithm = compressionAlgorithm;
  header.SaveTo(start.PageData());
}

void TZIXInternalDBTransactedAccessFile::WriteFile(int32_t sessionID, const void* buffer, int32_t count,
                                                   TZIXCompressionAlgorithm algorithm, uint8_t compressionMode) {
  CheckOpened("WriteFile");
  if (count < 0) throw EZIXException(20187, "Table file compression error");
  const uint8_t* stored = static_cast<const uint8_t*>(buffer);
  int32_t storedSize = count;
  TZIXHeapBuffer compressed;
  // Nothing to compress is stored as it is: the back ends refuse it.
  if (count == 0) algorithm = acaNone;
  if (algorithm != acaNone) {
    // storedSize becomes the compressed length, which sizes the chain; count is kept as the
    // decompressed size.
    if (!ZIXInternalCompressBuffer(algorithm, compressionMode, buffer, count, compressed, storedSize))
      throw EZIXException(20187, "Table file compression error");
    stored = compressed.get();
  }
  // The start page, taken once for the header and the first piece: a
  // table's counters, written at every change, fit in it.
  ZIXTakenPage start(TakePage(sessionID, FStartPageNo, true));
  // The chain is resized to the stored bytes before any is copied, so each page the loop below
  // follows exists.
  ResizeFrom(sessionID, *start.Get(), storedSize, count, algorithm);
  const int32_t dataSize = LPageManager->PageDataSize();
  const int32_t pageCount = GetPageCountForDataSize(storedSize, dataSize);
  int32_t pageNo = FStartPageNo;
  int32_t offset = ZIXInternalFileHeaderSize;
  int32_t done = 0;
  // The first page takes D - H bytes after the file header and each later page up to D from its
  // start; with storedSize = 2D - H both pages come out full.
  for (int32_t position = 0; position < pageCount; ++position) {
    if (pageNo == -1)
      throw EZIXException(20300,
                          "Error getting %d-th table file page. Probably database is corrupted and needs repair.",
                          {position});
    // Position 0 reuses the start page taken above, so page holds nothing then.
    ZIXTakenPage page(position == 0 ? nullptr : TakePage(sessionID, pageNo, true));
    TZIXPage* taken = position == 0 ? start.Get() : page.Get();
    taken->SetIsDirty(true);
    const int32_t piece = std::min(dataSize - offset, storedSize - done);
    if (piece > 0) std::memcpy(taken->PageData() + offset, stored + done, size_t(piece));
    // max keeps done from going back when the first page has no room past the file header.
    done += std::max(piece, 0);
    pageNo = GetPageHeaderNextPageNo(taken->PageHeader());
    CheckNextPageNo(pageNo);
    offset = 0;
  }
}

namespace {

[[noreturn]] void RaiseShortChain(int32_t found, int32_t wanted) {
  throw EZIXException(30388, "Cannot Read internal file. The page chain ends after %d of %d bytes",
                      {found, wanted});
}

}  // namespace

void TZIXInternalDBTransactedAccessFile::ReadFile(int32_t sessionID, void* buffer, int32_t count,
                                                  bool synchronizeAllowed, bool startPageCurrent) {
  CheckOpened("ReadFile");
  // startPageCurrent turns synchronizing off for the start page only; later pages still follow
  // synchronizeAllowed.
  ZIXTakenPage start(TakePage(sessionID, FStartPageNo, synchronizeAllowed && !startPageCurrent));
  ReadFrom(sessionID, *start.Get(), buffer, count, synchronizeAllowed);
}

bool TZIXInternalDBTransactedAccessFile::ReadWholeFile(int32_t sessionID, void* buffer, int32_t count) {
  CheckOpened("ReadFile");
  ZIXTakenPage start(TakePage(sessionID, FStartPageNo, true));
  TZIXInternalFileHeader header;
  header.LoadFrom(start->PageData());
  // A file with fewer decompressed bytes than count answers false here instead of the exception
  // ReadFrom raises.
  if (header.DecompressedSize < count) return false;
  ReadFrom(sessionID, *start.Get(), buffer, count, true);
  return true;
}

void TZIXInternalDBTransactedAccessFile::ReadFrom(int32_t sessionID, TZIXPage& start, void* buffer, int32_t count,
                                                  bool synchronizeAllowed) {
  TZIXInternalFileHeader header;
  // Size, decompressed size and algorithm come from the start page image the caller took, the same
  // one readChain reuses.
  header.LoadFrom(start.PageData());
  const int32_t size = header.FileSize;
  const int32_t decompressedSize = header.DecompressedSize;
  const auto algorithm = TZIXCompressionAlgorithm(header.CompressionAlgorithm);
  // An uncompressed file holds only its stored bytes, whatever the header
  // says of the size before compression.
  const int32_t available = algorithm == acaNone ? std::min(size, decompressedSize) : decompressedSize;
  // A negative count or more than available raises; a count of 0 then reads nothing.
  if (count < 0 || available < count)
    throw EZIXException(30387, "Cannot Read internal file. FileSize=%d. ReadSize=%d", {decompressedSize, count});
  if (count == 0) return;
  // Copies wanted bytes along the chain from just after the file header, raising with the bytes
  // found when the chain ends first.
  auto readChain = [&](uint8_t* target, int32_t wanted) {
    const int32_t dataSize = LPageManager->PageDataSize();
    int32_t pageNo = FStartPageNo;
    int32_t offset = ZIXInternalFileHeaderSize;
    int32_t done = 0;
    while (done < wanted) {
      if (pageNo == -1) RaiseShortChain(done, wanted);
      // The start page is the one the size was read from: its content is
      // of the same image.
      ZIXTakenPage page(pageNo == FStartPageNo ? nullptr : TakePage(sessionID, pageNo, synchronizeAllowed));
      const TZIXPage& taken = pageNo == FStartPageNo ? start : *page.Get();
      const int32_t piece = std::min(dataSize - offset, wanted - done);
      if (piece > 0) std::memcpy(target + done, taken.PageData() + offset, size_t(piece));
      done += std::max(piece, 0);
      pageNo = GetPageHeaderNextPageNo(taken.PageHeader());
      CheckNextPageNo(pageNo);
      offset = 0;
    }
  };
  if (algorithm == acaNone) {
    readChain(static_cast<uint8_t*>(buffer), count);
    return;
  }
  // Checked before anything is allocated from the stored size.
  if (algorithm > acaPPM || size <= 0)
    throw EZIXException(20189, "Table file decompression error. Possible table corruption (%s)",
                        {std::string("invalid header")});
  // The whole stored image is read and decompressed even when fewer bytes are asked: asking 10 of
  // 100 decompresses all 100 and copies 10.
  ZIXMemoryBlock work(size);
  readChain(work.Data(), size);
  TZIXHeapBuffer plain;
  int32_t plainSize = decompressedSize;
  // A result whose length differs from the header's decompressed size counts as damage too.
  if (!ZIXInternalDecompressBuffer(algorithm, work.Data(), size, plain, plainSize) || plainSize != decompressedSize)
    throw EZIXException(20189, "Table file decompression error. Possible table corruption (%s)",
                        {ZIXCompressionGetLastError()});
  std::memcpy(buffer, plain.get(), size_t(count));
}

bool TZIXInternalDBTransactedAccessFile::LockFile() {
  CheckOpened("LockFile");
  // The file lock is byte 0 of its start page.
  return LPageManager->LockPageByte(FStartPageNo, 0);
}

bool TZIXInternalDBTransactedAccessFile::UnlockFile() {
  CheckOpened("UnlockFile");
  return LPageManager->UnlockPageByte(FStartPageNo, 0);
}

// ------------------------------------------------ TZIXInternalDBDirectAccessFile

TZIXInternalDBDirectAccessFile::TZIXInternalDBDirectAccessFile(TZIXDiskPageManager& pageManager,
                                                               uint16_t pageTypeID)
    : LPageManager(&pageManager), FPageTypeID(pageTypeID) {}

void TZIXInternalDBDirectAccessFile::SetStartPageNo(int32_t startPageNo) {
  if (startPageNo != -1) FStartPageNo = startPageNo;
}

void TZIXInternalDBDirectAccessFile::CheckOpened(const char* operation) const {
  if (FStartPageNo == -1)
    throw EZIXException(20156, "Cannot perform this operation (%s) on closed internal file", {operation});
}

void TZIXInternalDBDirectAccessFile::CreateFile(int32_t size) {
  if (FStartPageNo != -1)
    throw EZIXException(20157, "Cannot create Internal file. File already exists. StartPageNo=%d", {FStartPageNo});
  // Only a negative size is refused; a size of 0 still gets the start page.
  if (size < 0) throw EZIXException(20158, "Cannot write after end of file. FileSize=%d. Position=%d, Count=%d",
                                    {size, 0, 0});
  const int32_t pageCount = GetPageCountForDataSize(size, LPageManager->PageDataSize());
  std::vector<int32_t> pages;
  // Pages are added under session -2, with encryption turned off for each.
  ZIXTakenPage current(LPageManager->AddPage(-2, FPageTypeID));
  current->SetEncryptionEnabled(false);
  TZIXInternalFileHeader header;
  header.FileSize = size;
  header.DecompressedSize = LoadValue<int32_t>(current->PageData() + ZIXInternalDecompressedSizeOffset);
  header.SaveTo(current->PageData());
  pages.push_back(current->PageNo());
  // Pages are linked as they are added, so pages lists them in chain order, the order Seek
  // indexes.
  for (int32_t added = 1; added < pageCount; ++added) {
    ZIXTakenPage page(LPageManager->AddPage(-2, FPageTypeID));
    page->SetEncryptionEnabled(false);
    SetPageHeaderNextPageNo(current->PageHeader(), page->PageNo());
    pages.push_back(page->PageNo());
    current = std::move(page);
  }
  FStartPageNo = pages.front();
  FFilePages = std::move(pages);
  FFileSize = size;
  // A new file's stored and visible sizes are the same.
  FStoredSize = size;
}

void TZIXInternalDBDirectAccessFile::OpenFile(int32_t startPageNo) {
  SetStartPageNo(startPageNo);
  ReadPageList();
}

void TZIXInternalDBDirectAccessFile::OpenFile(int32_t startPageNo, const TZIXDirectAccessLayout& layout) {
  SetStartPageNo(startPageNo);
  // Takes sizes and page list as given, reading no page.
  FStoredSize = layout.StoredSize;
  FFileSize = layout.FileSize;
  FFilePages = layout.Pages;
}

void TZIXInternalDBDirectAccessFile::ReadPageHeader(int32_t pageNo, uint8_t* pageHeader, bool skipFirstByte) {
  if (pageNo < 0) throw EZIXException(20301, "Invalid page number");
  const uint16_t from = skipFirstByte ? 1 : 0;
  // With skipFirstByte, byte 0 of the stored header is not read and is zero in pageHeader instead.
  pageHeader[0] = 0;
  LPageManager->ReadPageRegion(pageHeader + from, pageNo, from, uint16_t(ZIXDiskPageHeaderSize - from));
  const uint16_t found = GetPageHeaderType(pageHeader);
  // Every page read here must carry this file's type, so a chain that runs into other pages stops
  // with an error.
  if (found != FPageTypeID)
    throw EZIXException(20155, "Invalid PageType found: %d but expecting: %d", {int32_t(found), int32_t(FPageTypeID)});
}

int32_t TZIXInternalDBDirectAccessFile::GetSize() {
  CheckOpened("GetSize");
  uint8_t header[ZIXInternalFileHeaderSize];
  // The file header follows the page header at the start of the start page's data.
  LPageManager->ReadPageRegion(header, FStartPageNo, ZIXDiskPageHeaderSize, ZIXInternalFileHeaderSize);
  TZIXInternalFileHeader stored;
  stored.LoadFrom(header);
  return stored.FileSize;
}

void TZIXInternalDBDirectAccessFile::ReadPageList() {
  // The visible and stored sizes start equal; a one-page chain changes the visible one below.
  FFileSize = GetSize();
  FStoredSize = FFileSize;
  const int32_t dataSize = LPageManager->PageDataSize();
  int32_t lastIndex = 0;
  int32_t lastOffset = 0;
  // The index of the last byte, size - 1, gives the page count; max keeps at least the start page
  // when the size is 0 or less.
  GetPageNoAndOffsetForPosition(int64_t(FFileSize) - 1, dataSize, lastIndex, lastOffset);
  const int32_t pageCount = std::max(lastIndex + 1, 1);
  FFilePages.clear();
  uint8_t header[ZIXDiskPageHeaderSize];
  int32_t pageNo = FStartPageNo;
  // Stops at the chain's end as well, leaving a shorter list that Seek then refuses.
  for (int32_t position = 0; position < pageCount && pageNo != -1; ++position) {
    ReadPageHeader(pageNo, header, true);
    FFilePages.push_back(pageNo);
    pageNo = GetPageHeaderNextPageNo(header);
    CheckNextPageNo(pageNo);
    // A chain of one page exposes its whole data area: FFileSize becomes D - H whatever the header
    // said, while FStoredSize keeps the header's value.
    if (position == 0 && pageNo == -1) FFileSize = dataSize - ZIXInternalFileHeaderSize;
  }
}

void TZIXInternalDBDirectAccessFile::Seek(int32_t fileOffset, int32_t& pageIndex, uint16_t& pageOffset) {
  // The end of the file is itself a valid position, so fileOffset equal to FFileSize passes.
  if (fileOffset < 0 || FFileSize < fileOffset)
    throw EZIXException(20159, "Seek position bigger then file size. FileSize=%d. Position=%d",
                        {FFileSize, fileOffset});
  int32_t dataOffset = 0;
  GetPageNoAndOffsetForPosition(fileOffset, LPageManager->PageDataSize(), pageIndex, dataOffset);
  // A stored size larger than the chain is damage, never a page to guess.
  if (pageIndex < 0 || size_t(pageIndex) >= FFilePages.size())
    throw EZIXException(20159, "Seek position bigger then file size. FileSize=%d. Position=%d",
                        {FFileSize, fileOffset});
  // pageOffset counts from the start of the page, page header included: position 0 gives the page
  // header size plus H.
  pageOffset = uint16_t(dataOffset + ZIXDiskPageHeaderSize);
}

void TZIXInternalDBDirectAccessFile::InternalSeek(int32_t fileOffset, int32_t& pageNo, uint16_t& pageOffset) {
  int32_t pageIndex = 0;
  Seek(fileOffset, pageIndex, pageOffset);
  pageNo = FFilePages[size_t(pageIndex)];
}

template <typename TAccess>
void TZIXInternalDBDirectAccessFile::WalkBytes(int32_t count, int32_t position, TAccess access) {
  if (count <= 0) return;
  int32_t pageNo = 0;
  uint16_t pageOffset = 0;
  InternalSeek(position, pageNo, pageOffset);
  uint8_t header[ZIXDiskPageHeaderSize];
  int32_t done = 0;
  for (;;) {
    // Each page's header is read to check its type and to find the next page.
    ReadPageHeader(pageNo, header, false);
    // A piece runs to the end of the page or of the request: starting 10 bytes before the page end
    // with 25 bytes left, 10 are done here and 15 on the next page.
    const uint16_t piece = uint16_t(std::min<int32_t>(LPageManager->PageSize() - pageOffset, count - done));
    access(pageNo, pageOffset, piece, done);
    done += piece;
    if (done >= count) return;
    pageNo = GetPageHeaderNextPageNo(header);
    CheckNextPageNo(pageNo);
    // The chain ends before the bytes asked for: never a short read
    // reported as a whole one.
    if (pageNo == -1)
      throw EZIXException(20159, "Seek position bigger then file size. FileSize=%d. Position=%d",
                          {FFileSize, position + count});
    pageOffset = ZIXDiskPageHeaderSize;
  }
}

void TZIXInternalDBDirectAccessFile::ReadBuffer(void* buffer, int32_t count, int32_t position) {
  CheckOpened("DirectReadBuffer");
  uint8_t* target = static_cast<uint8_t*>(buffer);
  WalkBytes(count, position, [&](int32_t pageNo, uint16_t pageOffset, uint16_t piece, int32_t done) {
    LPageManager->ReadPageRegion(target + done, pageNo, pageOffset, piece);
  });
}

void TZIXInternalDBDirectAccessFile::WriteBuffer(const void* buffer, int32_t count, int32_t position) {
  CheckOpened("DirectWriteBuffer");
  // Checked against the size stored in the header now, not FFileSize; the sum is taken in 64 bits
  // so a position near the int32 limit cannot wrap past the check.
  const int32_t size = GetSize();
  if (position < 0 || count < 0 || int64_t(position) + count > size)
    throw EZIXException(20158, "Cannot write after end of file. FileSize=%d. Position=%d, Count=%d",
                        {size, position, count});
  const uint8_t* source = static_cast<const uint8_t*>(buffer);
  WalkBytes(count, position, [&](int32_t pageNo, uint16_t pageOffset, uint16_t piece, int32_t done) {
    LPageManager->WritePageRegion(source + done, pageNo, pageOffset, piece);
  });
}

bool TZIXInternalDBDirectAccessFile::LockFile() {
  CheckOpened("LockFile");
  return LPageManager->LockPageByte(FStartPageNo, 0);
}

bool TZIXInternalDBDirectAccessFile::UnlockFile() {
  CheckOpened("UnlockFile");
  return LPageManager->UnlockPageByte(FStartPageNo, 0);
}

template <typename TCall>
bool TZIXInternalDBDirectAccessFile::AtByte(const char* operation, int32_t byteNo, TCall call) {
  CheckOpened(operation);
  int32_t pageNo = 0;
  uint16_t pageOffset = 0;
  InternalSeek(byteNo, pageNo, pageOffset);
  // Calls the given page manager member for the page and in-page offset that byteNo maps to.
  return (LPageManager->*call)(pageNo, pageOffset);
}

bool TZIXInternalDBDirectAccessFile::LockByte(int32_t byteNo) {
  return AtByte("LockByte", byteNo, &TZIXDiskPageManager::LockPageByte);
}

bool TZIXInternalDBDirectAccessFile::UnlockByte(int32_t byteNo) {
  return AtByte("UnlockByte", byteNo, &TZIXDiskPageManager::UnlockPageByte);
}

bool TZIXInternalDBDirectAccessFile::ReleaseOwnByte(int32_t byteNo) {
  return AtByte("UnlockByte", byteNo, &TZIXDiskPageManager::ReleaseOwnPageByte);
}

std::vector<TZIXInternalDBDirectAccessFile::TPageRun> TZIXInternalDBDirectAccessFile::PageRuns(const char* operation,
                                                                                             int32_t byteNo,
                                                                                             int32_t byteCount) {
  CheckOpened(operation);
  std::vector<TPageRun> runs;
  // One seek per byte: bytes mapping to page 7 offsets 40, 41 and 42 make one run {7, 40, 3}.
  for (int64_t position = byteNo; position < int64_t(byteNo) + byteCount; ++position) {
    int32_t pageNo = 0;
    uint16_t pageOffset = 0;
    InternalSeek(int32_t(position), pageNo, pageOffset);
    // The mapping may put a position at the start of the page before, so
    // a run goes on only where the byte lies right after the last.
    if (!runs.empty() && runs.back().PageNo == pageNo && runs.back().Offset + runs.back().Count == pageOffset)
      ++runs.back().Count;
    else
      runs.push_back({pageNo, pageOffset, 1});
  }
  return runs;
}

bool TZIXInternalDBDirectAccessFile::LockRegion(int32_t byteNo, int32_t byteCount) {
  const std::vector<TPageRun> runs = PageRuns("LockByte", byteNo, byteCount);
  size_t taken = 0;
  // Releases only the runs already locked, those before taken; one failing release does not stop
  // the others.
  auto releaseTaken = [&]() noexcept {
    for (size_t run = 0; run < taken; ++run) {
      try {
        LPageManager->ReleaseOwnPageRegion(runs[run].PageNo, runs[run].Offset, runs[run].Count);
      } catch (const std::exception&) {
        // Best effort: the bytes are this process's own and go with it.
      }
    }
  };
  try {
    // All or nothing: the first refused run releases the runs before it and returns false; an
    // exception releases them too and is rethrown.
    for (; taken < runs.size(); ++taken)
      if (!LPageManager->LockPageRegion(runs[taken].PageNo, runs[taken].Offset, runs[taken].Count)) {
        releaseTaken();
        return false;
      }
  } catch (...) {
    releaseTaken();
    throw;
  }
  return true;
}

bool TZIXInternalDBDirectAccessFile::ReleaseOwnRegion(int32_t byteNo, int32_t byteCount) {
  bool released = true;
  std::exception_ptr firstError;
  // Every run is released even after one fails; the first exception is rethrown once all were
  // tried, and false is returned when any run was not released.
  for (const TPageRun& run : PageRuns("UnlockByte", byteNo, byteCount)) {
    try {
      released &= LPageManager->ReleaseOwnPageRegion(run.PageNo, run.Offset, run.Count);
    } catch (...) {
      if (!firstError) firstError = std::current_exception();
    }
  }
  if (firstError) std::rethrow_exception(firstError);
  return released;
}

bool TZIXInternalDBDirectAccessFile::IsByteLocked(int32_t byteNo) {
  return AtByte("IsByteLocked", byteNo, &TZIXDiskPageManager::IsPageByteLocked);
}

bool TZIXInternalDBDirectAccessFile::IsRegionLocked(int32_t byteNo, int32_t byteCount) {
  CheckOpened("IsRegionLocked");
  // An empty or negative region counts as not locked.
  if (byteCount <= 0) return false;
  int32_t firstIndex = 0;
  uint16_t firstOffset = 0;
  int32_t lastIndex = 0;
  uint16_t lastOffset = 0;
  Seek(byteNo, firstIndex, firstOffset);
  // The last byte's position is computed in 64 bits before it is narrowed for Seek.
  Seek(int32_t(int64_t(byteNo) + byteCount - 1), lastIndex, lastOffset);
  auto probe = [&](int32_t pageIndex, uint16_t from, uint16_t to) {
    // Probes to - from + 1 bytes, both ends included.
    return LPageManager->IsPageRegionLocked(FFilePages[size_t(pageIndex)], from, uint16_t(to - from + 1));
  };
  const uint16_t pageEnd = uint16_t(LPageManager->PageSize() - 1);
  // Both ends on one page and in order: a single probe over [firstOffset, lastOffset].
  if (firstIndex == lastIndex && firstOffset <= lastOffset) return probe(firstIndex, firstOffset, lastOffset);
  // The mapping puts a position whose offset is a multiple of D at the
  // start of the page before, so a region may end on its first page
  // before the offset it started at: both pieces are probed.
  if (firstIndex == lastIndex)
    return probe(firstIndex, firstOffset, pageEnd) || probe(firstIndex, ZIXDiskPageHeaderSize, lastOffset);
  // Across pages: the first from firstOffset, the last up to lastOffset, the pages between in full
  // from the page header's end; the first locked piece answers true.
  for (int32_t pageIndex = firstIndex; pageIndex <= lastIndex; ++pageIndex) {
    const uint16_t from = pageIndex == firstIndex ? firstOffset : ZIXDiskPageHeaderSize;
    const uint16_t to = pageIndex == lastIndex ? lastOffset : pageEnd;
    if (from <= to && probe(pageIndex, from, to)) return true;
  }
  return false;
}

void TZIXInternalDBDirectAccessFile::DeleteFile(int32_t startPageNo) {
  SetStartPageNo(startPageNo);
  TChainGuard guard;
  std::vector<int32_t> pages;
  uint8_t header[ZIXDiskPageHeaderSize];
  // Reads page headers directly, checking each page's type, and releases nothing until the whole
  // chain has been read.
  for (int32_t pageNo = FStartPageNo; pageNo != -1;) {
    guard.Visit(pageNo);
    ReadPageHeader(pageNo, header, false);
    pages.push_back(pageNo);
    pageNo = GetPageHeaderNextPageNo(header);
    CheckNextPageNo(pageNo);
  }
  for (int32_t pageNo : pages) LPageManager->RemovePage(-2, pageNo);
  // The handle is left closed and empty, ready for CreateFile.
  FStartPageNo = -1;
  FFilePages.clear();
  FFileSize = 0;
  FStoredSize = 0;
}

// ---------------------------------------------------------- TZIXSystemDirectory

TZIXSystemDirectory::TZIXSystemDirectory(TZIXDiskPageManager& pageManager)
    : LPageManager(&pageManager), FHandle(pageManager, ptFileSystemDirectoryPage) {}

void TZIXSystemDirectory::CreateDirectory() {
  // The file must land on the fixed directory page; otherwise creation raises with the page it
  // got.
  FHandle.CreateFile(-2);
  if (FHandle.StartPageNo() != ZIXSystemDirectoryPageNo)
    throw EZIXException(30392, "Error Creating SystemDirectory. SystemDirectoryPageNo=%d. Real PageNo=%d.",
                        {FHandle.StartPageNo(), ZIXSystemDirectoryPageNo});
}

void TZIXSystemDirectory::LoadDirectory() {
  FHandle.OpenFile(ZIXSystemDirectoryPageNo);
  // A negative stored size is read as an empty directory.
  const int32_t size = std::max(FHandle.GetSize(-2), 0);
  // Only whole items are read: a stored size that is no multiple of the
  // item size must not write past the list.
  const int32_t count = size / ZIXSystemDirectoryItemSize;
  std::vector<uint8_t> bytes(size_t(count) * ZIXSystemDirectoryItemSize);
  FHandle.ReadFile(-2, bytes.data(), int32_t(bytes.size()), true);
  FFileList.assign(size_t(count), {});
  for (int32_t itemNo = 0; itemNo < count; ++itemNo) {
    const uint8_t* item = bytes.data() + size_t(itemNo) * ZIXSystemDirectoryItemSize;
    // Each item: byte 0 is the file type, then the first page number.
    FFileList[size_t(itemNo)] = {TZIXDBFileType(item[0]), LoadValue<int32_t>(item + 1)};
  }
}

void TZIXSystemDirectory::SaveDirectory() {
  // Items are written back in list order, in the layout LoadDirectory reads.
  std::vector<uint8_t> bytes(FFileList.size() * ZIXSystemDirectoryItemSize);
  for (size_t itemNo = 0; itemNo < FFileList.size(); ++itemNo) {
    uint8_t* item = bytes.data() + itemNo * ZIXSystemDirectoryItemSize;
    item[0] = FFileList[itemNo].FileID;
    StoreValue(item + 1, FFileList[itemNo].FirstPageNo);
  }
  // The directory is stored uncompressed.
  FHandle.WriteFile(-2, bytes.data(), int32_t(bytes.size()), acaNone, 0);
}

void TZIXSystemDirectory::CreateFile(TZIXDBFileType fileType, int32_t firstPageNo) {
  // Only the list in memory changes until SaveDirectory stores it. A second entry of the same type
  // is kept, but lookups return the first.
  FFileList.push_back({fileType, firstPageNo});
}

int32_t TZIXSystemDirectory::GetFileFirstPageNo(TZIXDBFileType fileType) const {
  for (const TZIXSystemDirectoryListItem& item : FFileList)
    if (item.FileID == fileType) return item.FirstPageNo;
  // -1 when no entry has the type.
  return -1;
}
