/*
 * Sorts every page of a disk database file by what holds it and adds up how much of each page's
 * data area is used. AccountDatabasePages takes the database lock and the header lock, then drives
 * one TAccounting: Tables walks each table's record pages, BLOB pages and indexes, then FileAndMap
 * reads the free-space map's bits and walks the system files. Every page a structure claims goes
 * into FNamed, so FileAndMap must run last to find used pages nothing named. The lines gather in
 * one TZIXPageAccount, which Result moves out and Text prints.
 */
#include "engine/storage/tables/ZIXPageAccount.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "engine/storage/btree/ZIXBTreeRecordIndex.h"
#include "engine/storage/file/ZIXDiskPageManager.h"
#include "engine/storage/file/ZIXFreeSpaceMap.h"
#include "engine/storage/file/ZIXSystemFilesWalker.h"
#include "engine/storage/tables/ZIXDiskBlobManager.h"
#include "engine/storage/tables/ZIXDiskDatabaseData.h"
#include "engine/storage/tables/ZIXDiskRecordManager.h"
#include "engine/storage/tables/ZIXDiskTableData.h"
#include "engine/storage/tables/ZIXTablePageWalkers.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXUnaligned.h"
#include "platform/os/Exceptions.h"

namespace {

// The bytes a stored value needs of its field: a text up to its end and
// one terminating character, a BLOB its reference, any other value its
// whole width; a null value none.
int64_t ValueContent(const TZIXFieldDef& field, const uint8_t* value) {
  switch (field.FBaseFieldType) {
    case bftChar:
    case bftVarchar:
      // strnlen stops at the field's disk width, so a text that fills its field with no terminator
      // counts that width plus one; "abc" in a 20-byte Varchar gives 3 + 1 = 4.
      return int64_t(strnlen(reinterpret_cast<const char*>(value), size_t(field.FDiskDataSize))) + 1;
    case bftWideChar:
    case bftWideVarchar:
      // The length is counted in characters (half the byte width at most) and turned back into
      // bytes: "ab" in a 20-byte wide field gives 2 * (2 + 1) = 6.
      return 2 * (int64_t(WideTextLength(value, size_t(field.FDiskDataSize) / 2)) + 1);
    default:
      // BLOB fields land here, so a BLOB counts its reference at the field's full disk width.
      return field.FDiskDataSize;
  }
}

// Which pages a walker names, nothing more.
class TNamingContext : public TZIXWalkContext {
 public:
  // Names go into the caller's set, and walker errors are dropped. The used bits are held by
  // reference, so they must be read before the walk.
  explicit TNamingContext(std::set<int32_t>& named, const std::vector<bool>& used) : FNamed(named), FUsed(used) {}
  void NamePage(int32_t pageNo) override { FNamed.insert(pageNo); }
  void Error(int32_t, const std::string&) override {}
  bool IsPageInUse(int32_t pageNo) const override {
    // A negative page number, or one past the bitmap, counts as not in use.
    return pageNo >= 0 && size_t(pageNo) < FUsed.size() && FUsed[size_t(pageNo)];
  }

 private:
  std::set<int32_t>& FNamed;
  const std::vector<bool>& FUsed;
};

class TAccounting {
 public:
  TAccounting(TZIXDiskDatabaseData& data, int32_t sessionID)
      : FData(data), FManager(*data.DiskPageManager()), FSessionID(sessionID) {
    FAccount.PageSize = FManager.PageSize();
    FAccount.PageDataSize = FManager.PageDataSize();
  }

  // This must run before FileAndMap, so that FNamed already holds every table page when the
  // unnamed ones are counted.
  void Tables() {
    std::vector<std::string> names;
    FData.GetTablesList(names);
    for (const std::string& name : names) Table(name);
  }

  // The map's bits, the system files and what nothing else named.
  void FileAndMap() {
    // The header was reloaded under the header lock by AccountDatabasePages.
    const int32_t total = FManager.DBHeader().TotalPageCount;
    FAccount.TotalPages = total;
    FAccount.FileSize = FManager.DatabaseFile().GetSize();
    // TNamingContext reads FUsed through a reference, so the bits must be in place before the
    // system files walker runs.
    ReadUsedBits(total);
    std::set<int32_t> system;
    TNamingContext context(system, FUsed);
    TZIXSystemFilesWalker().Walk(FManager, context);
    TZIXPageAccountLine systemLine{"system files"};
    systemLine.Pages = int64_t(system.size());
    // System file pages count as used whole.
    systemLine.UsedBytes = systemLine.Pages * FAccount.PageDataSize;
    FAccount.Lines.push_back(systemLine);
    FNamed.insert(system.begin(), system.end());
    TZIXPageAccountLine map{"free-space map"}, free{"free pages"}, other{"pages nothing names"};
    int32_t lastUsed = -1;
    // The order of tests decides each page. A map page counts as map whatever its bit says; an
    // unused page is free; a used page no structure named is "other". lastUsed ends at the last
    // used page that is not a map page.
    for (int32_t pageNo = 0; pageNo < total; ++pageNo) {
      if (FManager.FreeSpaceManager()->IsPagePfsOrEam(pageNo)) {
        ++map.Pages;
      } else if (!FUsed[size_t(pageNo)]) {
        ++free.Pages;
      } else {
        lastUsed = pageNo;
        if (!FNamed.count(pageNo)) ++other.Pages;
      }
    }
    // This counts back from the end, stopping after lastUsed and skipping map pages. With 100
    // pages and lastUsed 90, pages 91..99 are checked. When no page is used, lastUsed stays -1 and
    // every non-map page counts.
    for (int32_t pageNo = total - 1; pageNo > lastUsed; --pageNo)
      if (!FManager.FreeSpaceManager()->IsPagePfsOrEam(pageNo)) ++FAccount.FreePagesAtEnd;
    map.UsedBytes = map.Pages * FAccount.PageDataSize;
    // The free and map lines are always added; "other" is added only when it has pages.
    for (TZIXPageAccountLine* line : {&free, &map, &other})
      if (line->Pages > 0 || line != &other) FAccount.Lines.push_back(*line);
  }

  // Moves the account out, so it must be called only once.
  TZIXPageAccount Result() { return std::move(FAccount); }

 private:
  ZIXTakenPage Take(int32_t pageNo) { return ZIXTakenPage(FManager.GetPage(FSessionID, pageNo, ptAnyPage, true)); }

  // A PFS page sits at each multiple of span and holds one bit per page from itself onward, just
  // after its page header, low bit first. Page pfs + 10 reads byte 1, bit 2.
  void ReadUsedBits(int32_t total) {
    FUsed.assign(size_t(total), false);
    const int32_t span = FManager.FreeSpaceManager()->PfsPagesAddressed();
    std::vector<uint8_t> image(FManager.PageSize());
    for (int32_t pfs = 0; pfs < total; pfs += span) {
      FManager.ReadPageRegion(image.data(), pfs, 0, FManager.PageSize());
      const uint8_t* bits = image.data() + FManager.PageHeaderSize();
      // The last PFS page may address fewer than span pages, so the loop also stops at total.
      for (int32_t pageNo = pfs; pageNo < total && pageNo < pfs + span; ++pageNo)
        FUsed[size_t(pageNo)] = (bits[(pageNo - pfs) / 8] >> ((pageNo - pfs) % 8)) & 1;
    }
  }

  // Every page of a B-tree: its header and entries.
  void BTree(TZIXBTreeKeyRef& keyRef, int32_t rootPageNo, TZIXPageAccountLine& line) {
    // Each visited page joins FNamed. Its used bytes are its header up to the entries plus count *
    // entry size. Walk errors are ignored.
    WalkBTreePages(
        FManager, keyRef, rootPageNo, FSessionID,
        [&](int32_t pageNo) {
          FNamed.insert(pageNo);
          ++line.Pages;
          std::unique_ptr<TZIXBTreePage> page = TZIXBTreePage::GetIndexPage(&FManager, &keyRef, FSessionID, pageNo);
          line.UsedBytes += page->EntriesOffset() + int64_t(page->EntryCount()) * page->EntrySize();
          TZIXBTreePage::PutIndexPage(page);
        },
        [](int32_t, const std::string&) {});
  }

  // Each page the page-number tree lists, with its value.
  template <typename Visit>
  void ListedPages(TZIXBTreePageIndex& index, Visit visit) {
    // A root of -1 is an empty tree, which lists no pages.
    if (index.RootPageNo() == -1) return;
    TZIXKeyPath position;
    for (bool more = index.GetFirstPosition(FSessionID, position); more;
         more = index.GetNextPosition(FSessionID, position)) {
      const int32_t pageNo = index.GetPageNo(FSessionID, position);
      FNamed.insert(pageNo);
      // visit receives the page's value from the tree; for BLOB pages that value is the bytes
      // allocated on the page.
      visit(pageNo, index.GetPageValue(FSessionID, position));
    }
  }

  // Each name gets a fresh table object. EndInspection runs whether the reading finished or threw,
  // and lines pushed before a throw stay in the account.
  void Table(const std::string& name) {
    TZIXDiskTableData table(FData);
    table.FTableName = name;
    try {
      table.BeginInspection(FSessionID);
      const std::string prefix = "table " + name + " ";
      std::vector<int32_t> largeBlobs;
      // Records gathers the large BLOB header pages from the record values, and Blobs then walks
      // them, so Records must come first.
      Records(table, prefix, largeBlobs);
      if (table.BlobManager() != nullptr) Blobs(*table.BlobManager(), prefix, largeBlobs);
      Indexes(table, prefix);
    } catch (const Exception&) {
      // A table that cannot be read leaves its pages to "nothing names".
    }
    table.EndInspection();
  }

  void Records(TZIXDiskTableData& table, const std::string& prefix, std::vector<int32_t>& largeBlobs) {
    TZIXDiskRecordManager& records = table.DiskRecords();
    const TZIXFieldDefs& fields = *table.GetFieldDefs();
    TZIXPageAccountLine line{prefix + "records"};
    // Each record page counts its area before the record data (the slot bitmap) and one full
    // record buffer per used slot. The tree's value for record pages is not used.
    ListedPages(records.RecordPageIndex(), [&](int32_t pageNo, int32_t) {
      ++line.Pages;
      ZIXTakenPage page = Take(pageNo);
      TZIXSmallRecordPage view(page.Get(), records.DiskRecordBufferSize(), records.MaxRecordsOnPage());
      line.UsedBytes += view.RecordDataOffset();
      // UsedSlotFrom returns a negative slot once no used slot is left.
      for (int32_t slot = view.UsedSlotFrom(0); slot >= 0; slot = view.UsedSlotFrom(slot + 1)) {
        line.UsedBytes += records.DiskRecordBufferSize();
        line.ContentBytes += RecordContent(fields, view.RecordImage(slot), largeBlobs);
      }
    });
    FAccount.Lines.push_back(line);
    TZIXPageAccountLine indexLine{prefix + "record page index"};
    // The tree over the record pages gets a line of its own.
    BTree(*records.RecordPageIndex().KeyRef(), records.RecordPageIndex().RootPageNo(), indexLine);
    FAccount.Lines.push_back(indexLine);
  }

  // Content starts at the null flags and adds each non-null value. A BLOB reference whose item
  // number is ZIXLargeBlobItemNo holds the page number of a large BLOB's header, which is
  // collected for Blobs.
  static int64_t RecordContent(const TZIXFieldDefs& fields, const uint8_t* record, std::vector<int32_t>& largeBlobs) {
    int64_t content = NullFlagsSize(fields.GetCount());
    for (int32_t fieldNo = 0; fieldNo < fields.GetCount(); ++fieldNo) {
      if (CheckNullFlag(fieldNo, record)) continue;
      const TZIXFieldDef& field = *fields.GetDef(fieldNo);
      const uint8_t* value = record + field.FDiskOffset;
      content += ValueContent(field, value);
      if (IsBLOBFieldType(field.FBaseFieldType)) {
        const TZIXPageItemID blobID = LoadValue<TZIXPageItemID>(value);
        if (blobID.PageItemNo == ZIXLargeBlobItemNo) largeBlobs.push_back(blobID.PageNo);
      }
    }
    return content;
  }

  void Blobs(TZIXDiskBlobManager& blobs, const std::string& prefix, const std::vector<int32_t>& largeBlobs) {
    TZIXPageAccountLine shared{prefix + "shared BLOB pages"};
    // A shared page's used bytes are its count field plus the bytes the tree says are allocated on
    // it.
    ListedPages(blobs.BlobPageIndex(), [&](int32_t, int32_t allocated) {
      ++shared.Pages;
      shared.UsedBytes += ZIXBlobCountSize + allocated;
    });
    FAccount.Lines.push_back(shared);
    TZIXPageAccountLine large{prefix + "large BLOB pages"};
    for (int32_t headerPageNo : largeBlobs) {
      std::vector<int32_t> dataPages, listPages;
      blobs.ReadLargeBlobPages(FSessionID, headerPageNo, dataPages, listPages);
      // Data and list pages are merged into one set before counting, so a page named twice counts
      // once.
      std::set<int32_t> pages(dataPages.begin(), dataPages.end());
      pages.insert(listPages.begin(), listPages.end());
      FNamed.insert(pages.begin(), pages.end());
      large.Pages += int64_t(pages.size());
      ZIXTakenPage header = Take(headerPageNo);
      // A large BLOB's used bytes are its header area, its compressed data and one list entry per
      // data page.
      large.UsedBytes += ZIXLargeBlobDataOffset + LoadBlobHeader(header->PageData()).CompressedSize +
                         ZIXPageListEntrySize * int64_t(dataPages.size());
    }
    FAccount.Lines.push_back(large);
    TZIXPageAccountLine index{prefix + "BLOB page index"};
    BTree(*blobs.BlobPageIndex().KeyRef(), blobs.BlobPageIndex().RootPageNo(), index);
    FAccount.Lines.push_back(index);
  }

  void Indexes(TZIXDiskTableData& table, const std::string& prefix) {
    const TZIXIndexDefs& defs = *table.GetIndexDefs();
    for (int32_t defNo = 0; defNo < defs.GetCount(); ++defNo) {
      const auto& def = static_cast<const TZIXIndexDef&>(*defs.GetDefAt(defNo));
      // Only permanent indexes are counted.
      if (def.FTemporary) continue;
      auto& index = static_cast<TZIXBTreeRecordIndex&>(*table.OpenIndex(def.FObjectID));
      TZIXPageAccountLine line{prefix + "index " + def.FName};
      BTree(*index.KeyRef(), index.RootPageNo(), line);
      FAccount.Lines.push_back(line);
    }
  }

  TZIXDiskDatabaseData& FData;
  TZIXDiskPageManager& FManager;
  int32_t FSessionID;
  TZIXPageAccount FAccount;
  // Every page some structure has claimed so far.
  std::set<int32_t> FNamed;
  // One entry per page of the file: whether the free-space map marks it used.
  std::vector<bool> FUsed;
};

std::string Megabytes(int64_t bytes) {
  char text[32];
  // Decimal megabytes: 2,500,000 bytes gives "2.50".
  std::snprintf(text, sizeof text, "%.2f", double(bytes) / 1e6);
  return text;
}

std::string Percent(int64_t part, int64_t whole) {
  // An empty whole gives "-" rather than dividing by zero; 3 of 8 gives "37.5%".
  if (whole <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * double(part) / double(whole));
  return text;
}

}  // namespace

TZIXPageAccountLine TZIXPageAccount::Line(const std::string& structure) const {
  // Returns the first line whose name matches exactly.
  for (const TZIXPageAccountLine& line : Lines)
    if (line.Structure == structure) return line;
  return {structure};
}

int64_t TZIXPageAccount::PagesOf(const std::string& prefix) const {
  int64_t pages = 0;
  for (const TZIXPageAccountLine& line : Lines)
    if (line.Structure.starts_with(prefix)) pages += line.Pages;
  return pages;
}

std::string TZIXPageAccount::Text() const {
  // The name column is at least 10 wide and widens to the longest name.
  size_t width = 10;
  for (const TZIXPageAccountLine& line : Lines) width = std::max(width, line.Structure.size());
  std::string text;
  char row[512];
  std::snprintf(row, sizeof row, "%-*s %9s %9s %7s %8s\n", int(width), "structure", "pages", "MB", "used",
                "content");
  text += row;
  for (const TZIXPageAccountLine& line : Lines) {
    // Lines with no pages are left out.
    if (line.Pages == 0) continue;
    // Shares are taken of the pages' data areas, while megabytes come from full page sizes.
    const int64_t room = line.Pages * PageDataSize;
    const bool free = line.Structure == "free pages";
    std::snprintf(row, sizeof row, "%-*s %9lld %9s %7s %8s%s\n", int(width), line.Structure.c_str(),
                  (long long)line.Pages, Megabytes(line.Pages * PageSize).c_str(),
                  free ? "-" : Percent(line.UsedBytes, room).c_str(),
                  line.ContentBytes > 0 ? Percent(line.ContentBytes, room).c_str() : "",
                  free ? (" (" + std::to_string(FreePagesAtEnd) + " at the end)").c_str() : "");
    text += row;
  }
  // The last line gives the whole file: its page count from the header and its size on disk.
  std::snprintf(row, sizeof row, "%-*s %9lld %9s\n", int(width), "file", (long long)TotalPages,
                Megabytes(FileSize).c_str());
  text += row;
  return text;
}

TZIXPageAccount AccountDatabasePages(TZIXDiskDatabaseData& data, int32_t sessionID) {
  // The database lock comes first, then the header lock, which the hold object keeps until return.
  TZIXDatabaseLockHold hold(data);
  TZIXDiskPageManager& manager = *data.DiskPageManager();
  manager.TakeHeaderLock(20236);
  TZIXDBHeaderLockHold headerHold(manager);
  manager.LoadDBHeader();
  TAccounting accounting(data, sessionID);
  // Tables must run before FileAndMap: see FileAndMap.
  accounting.Tables();
  accounting.FileAndMap();
  return accounting.Result();
}
