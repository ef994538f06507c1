/*
 * Writes and replays the rollback journal: Begin writes a checksummed header, Save appends one
 * record for each range not yet covered and remembers it in FSaved, Sync flushes the journal (and
 * its folder once), and Finish deletes it. RollBack reads a leftover journal whole, writes back
 * records in order until the first one that fails its bounds or checksum, restores the recorded
 * size and deletes the file. Every operating-system error is raised again as an EZIXException with
 * JournalWriteError.
 */
#include "engine/storage/ZIXJournal.h"

#include <cstring>
#include <vector>

#include "engine/storage/ZIXCompression.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXUnaligned.h"
#include "platform/os/Environment.h"
#include "platform/os/File.h"
#include "platform/os/OSError.h"

namespace {

constexpr char JournalMagic[8] = {'Z', 'I', 'X', 'J', 'R', 'N', 'L', '1'};
constexpr int64_t HeaderChecksumOffset = ZIXJournalHeaderSize - 4;
// The journal's own read and write errors.
constexpr int32_t JournalWriteError = 20238;

// Folds the 64-bit nonce into the 32-bit CRC seed: nonce 0x0000000100000002 gives seed 1 ^ 2 = 3.
uint32_t SeedOf(uint64_t nonce) { return uint32_t(nonce) ^ uint32_t(nonce >> 32); }

// The folder synced after the journal is created or deleted: "db/a.zix" gives "db", "a.zix" gives
// ".", and "/a.zix" gives "/".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

TZIXRollbackJournal::TZIXRollbackJournal(std::string databasePath)
    : FDatabasePath(databasePath), FPath(databasePath + ZIXJournalSuffix), FFolder(FolderOf(databasePath)) {}

TZIXRollbackJournal::~TZIXRollbackJournal() = default;

bool TZIXRollbackJournal::Exists() const { return FileSystem().FileExists(FPath); }

void TZIXRollbackJournal::Begin(int64_t databaseSize) {
  // Cleared first, so that Covers and the folder sync start afresh for this commit.
  FSaved.clear();
  FFolderSynced = false;
  FNonce = Environment().Random64();
  try {
    FFile = FileSystem().CreateFile(FPath, false, TFileShare::Exclusive);
    FileSystem().CopyPermissions(FDatabasePath, FPath);
    uint8_t header[ZIXJournalHeaderSize] = {};
    std::memcpy(header, JournalMagic, sizeof(JournalMagic));
    StoreValue(header + 8, FNonce);
    StoreValue(header + 16, databaseSize);
    StoreValue(header + HeaderChecksumOffset, CRC32(SeedOf(FNonce), header, uint32_t(HeaderChecksumOffset)));
    FFile->Write(header, sizeof(header), 0);
  } catch (const EOSError& error) {
    throw EZIXException(JournalWriteError, "Cannot write the journal '%s': %s", {FPath, std::string(error.what())});
  }
  // Records are appended from just past the header, and FOriginalSize lets Covers skip ranges the
  // old file never had.
  FEnd = ZIXJournalHeaderSize;
  FOriginalSize = databaseSize;
  FDirty = true;
}

bool TZIXRollbackJournal::Covers(int64_t offset, int64_t count) const {
  // Bytes past the old end of the file go with the old size.
  if (offset >= FOriginalSize) return true;
  // Only the saved range with the largest start not above offset can cover it. With {4096: 4096},
  // Covers(5000, 100) lands on 4096 and 5100 <= 8192 holds. With {0: 4096, 4096: 4096},
  // Covers(4000, 200) lands on 0 and fails, so a range spanning two saved ranges is saved again.
  auto next = FSaved.upper_bound(offset);
  if (next == FSaved.begin()) return false;
  --next;
  return next->first <= offset && offset + count <= next->first + next->second;
}

void TZIXRollbackJournal::Save(TZIXDatabaseFile& database, int64_t offset, int64_t count) {
  if (count <= 0 || Covers(offset, count)) return;
  // The frame holds the offset in bytes 0 to 7 and the count in bytes 8 to 11, then the old bytes
  // from byte 12, then the CRC.
  std::vector<uint8_t> record(size_t(count + ZIXJournalRecordFrameSize), 0);
  // Bytes past the end of the file are none: the restored size cuts them.
  int64_t present = database.ReadBuffer(record.data() + 12, 20299, offset, count);
  // A range reaching past the end of the file is cut to the bytes actually read, and the record
  // shrinks with it.
  if (present < count) count = present;
  record.resize(size_t(count + ZIXJournalRecordFrameSize));
  StoreValue(record.data(), offset);
  StoreValue(record.data() + 8, uint32_t(count));
  StoreValue(record.data() + 12 + count, CRC32(SeedOf(FNonce), record.data(), uint32_t(12 + count)));
  try {
    FFile->Write(record.data(), int64_t(record.size()), FEnd);
  } catch (const EOSError& error) {
    throw EZIXException(JournalWriteError, "Cannot write the journal '%s': %s", {FPath, std::string(error.what())});
  }
  FEnd += int64_t(record.size());
  // When the same offset is saved again with a longer count, the longer count is kept.
  FSaved[offset] = std::max(count, FSaved[offset]);
  FDirty = true;
}

void TZIXRollbackJournal::SyncFolder() {
  try {
    FileSystem().SyncFolder(FFolder);
  } catch (const EOSError& error) {
    throw EZIXException(JournalWriteError, "Cannot sync the folder of '%s': %s", {FPath, std::string(error.what())});
  }
}

void TZIXRollbackJournal::Sync() {
  if (!FDirty) return;
  try {
    FFile->Flush();
  } catch (const EOSError& error) {
    throw EZIXException(JournalWriteError, "Cannot sync the journal '%s': %s", {FPath, std::string(error.what())});
  }
  // The first Sync of a journal also makes its new folder entry durable; later calls only flush
  // the file.
  if (!FFolderSynced) SyncFolder();
  FFolderSynced = true;
  FDirty = false;
}

void TZIXRollbackJournal::Finish() {
  // The handle is closed before deletion. The folder sync after it makes the deletion, which is
  // the commit point, durable.
  FFile.reset();
  try {
    FileSystem().DeleteFile(FPath);
  } catch (const EOSError& error) {
    throw EZIXException(JournalWriteError, "Cannot delete the journal '%s': %s", {FPath, std::string(error.what())});
  }
  FSaved.clear();
  SyncFolder();
}

void TZIXRollbackJournal::Abandon() {
  FFile.reset();
  FSaved.clear();
}

bool TZIXRollbackJournal::RollBack(TZIXDatabaseFile& database) {
  if (!Exists()) return false;
  std::string content;
  try {
    std::unique_ptr<TFile> file = FileSystem().OpenFile(FPath, TFileAccess::ReadOnly);
    content.resize(size_t(file->GetSize()));
    // A short read shrinks content, so the journal is parsed as if it had been cut there.
    content.resize(size_t(file->Read(content.data(), int64_t(content.size()), 0)));
  } catch (const EOSError& error) {
    throw EZIXException(JournalWriteError, "Cannot read the journal '%s': %s", {FPath, std::string(error.what())});
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(content.data());
  const int64_t size = int64_t(content.size());
  // A foreign or damaged header skips the replay, but the journal is still deleted below.
  bool verified = size >= ZIXJournalHeaderSize && std::memcmp(bytes, JournalMagic, sizeof(JournalMagic)) == 0;
  uint64_t nonce = 0;
  if (verified) {
    nonce = LoadValue<uint64_t>(bytes + 8);
    verified = LoadValue<uint32_t>(bytes + HeaderChecksumOffset) ==
               CRC32(SeedOf(nonce), bytes, uint32_t(HeaderChecksumOffset));
  }
  if (verified) {
    // Stops at a negative offset, at a record running past the end, or at a failed checksum; the
    // records before it are already written back.
    for (int64_t at = ZIXJournalHeaderSize; at + ZIXJournalRecordFrameSize <= size;) {
      const int64_t offset = LoadValue<int64_t>(bytes + at);
      const int64_t count = LoadValue<uint32_t>(bytes + at + 8);
      if (offset < 0 || at + ZIXJournalRecordFrameSize + count > size) break;
      if (LoadValue<uint32_t>(bytes + at + 12 + count) != CRC32(SeedOf(nonce), bytes + at, uint32_t(12 + count)))
        break;
      database.WriteBuffer(bytes + at + 12, 10469, offset, count);
      at += ZIXJournalRecordFrameSize + count;
    }
    // The old size, read from header bytes 16 to 23, is restored after all records, which cuts off
    // pages the commit appended.
    database.SetSize(LoadValue<int64_t>(bytes + 16));
    database.FlushFileBuffers();
  }
  // Drops the handle of a journal this object still holds open, so that the file can be deleted.
  FFile.reset();
  try {
    FileSystem().DeleteFile(FPath);
  } catch (const EOSError& error) {
    throw EZIXException(JournalWriteError, "Cannot delete the journal '%s': %s", {FPath, std::string(error.what())});
  }
  SyncFolder();
  FSaved.clear();
  return true;
}
