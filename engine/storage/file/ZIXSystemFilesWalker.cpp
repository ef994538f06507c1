/*
 * Walks the system files of a database for the integrity check, reading each chain straight from
 * the page images through TChainReader. Walk reads the system directory's content, then for each
 * directory item either follows the active-sessions chain or hands the table list to
 * WalkTableList. WalkTableList reads the list's content and follows each table's metadata,
 * most-updated and locks chains without keeping their data. Every page reached is named in the
 * walk context. Every damaged chain is reported there and abandoned, and the walk goes on with the
 * next item.
 */
#include "engine/storage/file/ZIXSystemFilesWalker.h"

#include <cstddef>
#include <set>
#include <vector>

#include "engine/storage/codec/ZIXCompression.h"
#include "engine/storage/file/ZIXDiskPageManager.h"
#include "engine/storage/file/ZIXFreeSpaceMap.h"
#include "engine/storage/file/ZIXInternalFiles.h"
#include "engine/storage/codec/ZIXPageCipher.h"
#include "engine/storage/file/ZIXTableListFile.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXUnaligned.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Follows chains of internal files in the stored bytes.
class TChainReader {
 public:
  // Holds references only, so the manager and the context must outlive the reader.
  TChainReader(TZIXDiskPageManager& manager, TZIXWalkContext& context) : FManager(manager), FContext(context) {}

  // Names the chain's pages; its data areas, decrypted, go to data when
  // given. False when the chain is damaged (the fault is reported).
  bool Follow(int32_t startPageNo, uint16_t pageType, const std::string& label, TBytes* data) {
    // Page numbers already passed on this chain, so that a cycle is caught at its first repeated
    // page instead of running forever.
    std::set<int32_t> seen;
    TBytes image(FManager.PageSize());
    // -1 ends the chain, so a start of -1 is an empty chain that succeeds with no page named.
    for (int32_t pageNo = startPageNo; pageNo != -1;) {
      // Besides the file bounds, pages for which the free-space manager's IsPagePfsOrEam holds are
      // rejected, since they never belong to a chain.
      if (pageNo < 0 || pageNo >= FManager.DBHeader().TotalPageCount ||
          FManager.FreeSpaceManager()->IsPagePfsOrEam(pageNo))
        return Fault(pageNo, label + " leaves the file");
      if (!FContext.IsPageInUse(pageNo)) return Fault(pageNo, label + " meets a free page");
      if (!seen.insert(pageNo).second) return Fault(pageNo, label + " loops back");
      // The whole page, header included, is read from the file into one buffer that is reused for
      // every page.
      FManager.ReadPageRegion(image.data(), pageNo, 0, FManager.PageSize());
      const uint16_t found = GetPageHeaderType(image.data());
      if (found != pageType) return Fault(pageNo, label + " meets a page of type " + std::to_string(found));
      FContext.NamePage(pageNo);
      // When a page cannot be decrypted, the pages already named stay named and the rest of the
      // chain is not followed.
      if (data && !AppendData(image, pageNo, label, *data)) return false;
      pageNo = GetPageHeaderNextPageNo(image.data());
    }
    return true;
  }

  // The stored content of a transacted file, decompressed. False when it
  // cannot be had (the fault is reported).
  bool ReadContent(int32_t startPageNo, uint16_t pageType, const std::string& label, TBytes& content) {
    TBytes data;
    if (!Follow(startPageNo, pageType, label, &data)) return false;
    if (data.size() < size_t(ZIXInternalFileHeaderSize)) return Fault(startPageNo, label + " has no file header");
    TZIXInternalFileHeader header;
    header.LoadFrom(data.data());
    // Example: a chain of three pages whose data areas hold d bytes each gives 3d bytes, so
    // FileSize may be at most 3d minus ZIXInternalFileHeaderSize; the rest of the last page is
    // slack.
    if (header.FileSize < 0 || size_t(header.FileSize) > data.size() - ZIXInternalFileHeaderSize)
      return Fault(startPageNo, label + " stores " + std::to_string(header.FileSize) + " bytes, more than its chain");
    const uint8_t* stored = data.data() + ZIXInternalFileHeaderSize;
    if (header.CompressionAlgorithm == acaNone) {
      content.assign(stored, stored + header.FileSize);
      return true;
    }
    TZIXHeapBuffer plain;
    int32_t plainSize = header.DecompressedSize;
    // Algorithm values above acaPPM are rejected before the cast to the enum, and a result whose
    // size differs from the header's DecompressedSize also counts as a failure.
    if (header.CompressionAlgorithm > acaPPM ||
        !ZIXInternalDecompressBuffer(TZIXCompressionAlgorithm(header.CompressionAlgorithm), stored, header.FileSize,
                                     plain, plainSize) ||
        plainSize != header.DecompressedSize)
      return Fault(startPageNo, label + " does not decompress");
    content.assign(plain.get(), plain.get() + plainSize);
    return true;
  }

 private:
  bool Fault(int32_t pageNo, const std::string& what) {
    FContext.Error(pageNo, what);
    return false;
  }

  bool AppendData(TBytes& image, int32_t pageNo, const std::string& label, TBytes& data) {
    // The data area starts after the page header and runs for PageDataSize bytes; it is decrypted
    // in place in the page image.
    uint8_t* area = image.data() + FManager.PageHeaderSize();
    if (FManager.Encrypted()) {
      bool decrypted = false;
      try {
        // The cipher is read from each page's own header byte rather than once per chain.
        decrypted = ZIXInternalDecryptBuffer(
            TZIXCryptoAlgorithm(image[offsetof(TZIXDiskPageHeader, Cipherype)]), area, FManager.PageDataSize(),
            FManager.Password().Password);
      } catch (const EZIXException&) {
        decrypted = false;
      }
      if (!decrypted) return Fault(pageNo, label + " cannot be decrypted");
    }
    data.insert(data.end(), area, area + FManager.PageDataSize());
    return true;
  }

  TZIXDiskPageManager& FManager;
  TZIXWalkContext& FContext;
};

void WalkTableList(TChainReader& reader, int32_t startPageNo) {
  TBytes list;
  if (!reader.ReadContent(startPageNo, ptTableListPage, "table list", list)) return;
  // Only whole items are read; trailing bytes short of ZIXTableListItemSize are ignored.
  for (size_t at = 0; at + ZIXTableListItemSize <= list.size(); at += ZIXTableListItemSize) {
    TZIXTableListItem item;
    item.LoadFrom(list.data() + at);
    const std::string table = " of table '" + item.TableName + "'";
    // Follow reports its own faults, so one table's broken chain does not stop the next table's
    // chains.
    reader.Follow(item.MetaDataFilePageNo, ptTableMetaDataPage, "metadata file" + table, nullptr);
    reader.Follow(item.MostUpdatedFilePageNo, ptTableMostUpdatedPage, "most-updated file" + table, nullptr);
    reader.Follow(item.LocksFilePageNo, ptTableLocksPage, "locks file" + table, nullptr);
  }
}

}  // namespace

void TZIXSystemFilesWalker::Walk(TZIXDiskPageManager& manager, TZIXWalkContext& context) {
  TChainReader reader(manager, context);
  TBytes directory;
  // Without a readable directory no other system file can be found, so the walk ends here.
  if (!reader.ReadContent(ZIXSystemDirectoryPageNo, ptFileSystemDirectoryPage, "system directory", directory))
    return;
  for (size_t at = 0; at + ZIXSystemDirectoryItemSize <= directory.size(); at += ZIXSystemDirectoryItemSize) {
    // Each item is a one-byte file type followed by the file's first page as an unaligned int32 at
    // offset 1.
    const uint8_t fileType = directory[at];
    const int32_t firstPageNo = LoadValue<int32_t>(directory.data() + at + 1);
    if (fileType == dbftActiveSessionsList)
      reader.Follow(firstPageNo, ptActiveSessionListPage, "active-sessions file", nullptr);
    else if (fileType == dbftTablesList)
      WalkTableList(reader, firstPageNo);
    else
      context.Error(ZIXSystemDirectoryPageNo, "system directory lists a file of type " + std::to_string(fileType));
  }
}
