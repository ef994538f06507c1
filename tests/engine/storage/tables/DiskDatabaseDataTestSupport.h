// Helpers of the tests of the disk database data: a database created in a
// scratch folder, sessions that roll back through their database, and a
// "generation file": a transacted internal file of many pages whose every
// byte follows from the generation number it starts with, so that a torn
// or stale read shows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/tables/ZIXDiskDatabaseData.h"
#include "engine/storage/pages/ZIXDiskFormat.h"
#include "engine/storage/file/ZIXDiskPageManager.h"
#include "engine/storage/file/ZIXInternalFiles.h"
#include "engine/storage/file/ZIXTableLocks.h"
#include "engine/values/ZIXUnaligned.h"
#include "platform/os/Environment.h"
#include "tests/engine/TestCursor.h"

// The system's environment with every wait cut to at most a few
// milliseconds (1 unless told otherwise; 0 only yields): a writer that
// meets a reader's section retries soon, and a lock attempt that is to
// fail uses up its tries at once.
class TShortWaits : public TEnvironment {
 public:
  explicit TShortWaits(int32_t waitMS = 1) : FWaitMS(waitMS) {}
  uint64_t Random64() override { return DefaultEnvironment().Random64(); }
  int64_t MonotonicMilliseconds() override { return DefaultEnvironment().MonotonicMilliseconds(); }
  void Sleep(int32_t milliseconds) override { DefaultEnvironment().Sleep(std::min(milliseconds, FWaitMS)); }
  uint64_t AvailablePhysicalMemory() override { return DefaultEnvironment().AvailablePhysicalMemory(); }

 private:
  int32_t FWaitMS;
};

// A session whose Rollback rolls its database's pages back.
class TDiskTestSession : public TZIXTestSession {
 public:
  explicit TDiskTestSession(bool multiUser = false) : TZIXTestSession(-1) { FMultiUser = multiUser; }

  void Rollback() override {
    ++FRollbacks;
    if (FData) FData->Rollback(FSessionID);
    FInTransaction = false;
  }

  TZIXDatabaseData* FData = nullptr;
  int32_t FRollbacks = 0;
};

// Creates a database of 4096-byte pages and 8-page extents.
inline void CreateDiskDatabase(const std::string& path, uint32_t maxSessionCount = 500) {
  TZIXDiskDatabaseData data;
  data.FDatabaseName = path;
  data.SetMaxSessionCount(maxSessionCount);
  data.SetPageSize(4096);
  data.SetPageCountInExtent(8);
  data.CreateDatabase();
}

// A database data object of this process with one session connected.
struct TOpenDatabase {
  TOpenDatabase(const std::string& path, bool multiUser) : Session(multiUser) {
    Data.FDatabaseName = path;
    Session.FData = &Data;
    Data.ConnectSession(Session);
  }
  ~TOpenDatabase() {
    try {
      if (Data.SessionCount() > 0) Data.DisconnectSession(Session);
    } catch (...) {
    }
  }

  TZIXDiskPageManager& Pages() { return *Data.DiskPageManager(); }

  TZIXDiskDatabaseData Data;
  TDiskTestSession Session;
};

// The pages of a generation file and its content size.
constexpr int32_t GenerationFilePages = 40;
constexpr int32_t GenerationFileSize = GenerationFilePages * (4096 - 40) - 10;

inline std::vector<uint8_t> GenerationContent(int32_t generation) {
  std::vector<uint8_t> bytes(static_cast<size_t>(GenerationFileSize));
  StoreValue<int32_t>(bytes.data(), generation);
  uint32_t value = uint32_t(generation) * 2654435761u;
  for (size_t i = 4; i < bytes.size(); ++i) {
    value = value * 1103515245u + 12345u;
    bytes[i] = uint8_t(value >> 24);
  }
  return bytes;
}

// The generation a content holds; -1 when its bytes do not all follow
// from it (a torn or mixed read).
inline int32_t GenerationOf(const std::vector<uint8_t>& bytes) {
  const int32_t generation = LoadValue<int32_t>(bytes.data());
  return GenerationContent(generation) == bytes ? generation : -1;
}

// Writes a generation into the file in the session (not committed).
inline void WriteGeneration(TZIXDiskPageManager& pages, int32_t startPageNo, int32_t sessionID, int32_t generation) {
  TZIXInternalDBTransactedAccessFile file(pages, ptTableMetaDataPage);
  file.OpenFile(startPageNo);
  const std::vector<uint8_t> content = GenerationContent(generation);
  file.WriteFile(sessionID, content.data(), int32_t(content.size()), acaNone, 0);
}

inline int32_t ReadGeneration(TZIXDiskPageManager& pages, int32_t startPageNo, int32_t sessionID) {
  TZIXInternalDBTransactedAccessFile file(pages, ptTableMetaDataPage);
  file.OpenFile(startPageNo);
  std::vector<uint8_t> content(static_cast<size_t>(GenerationFileSize));
  file.ReadFile(sessionID, content.data(), int32_t(content.size()), true);
  return GenerationOf(content);
}

// What a table is made of on disk, as far as these tests need it: the
// generation file as its metadata, an empty most-updated file and a locks
// file, listed in the table list as "T" so that the integrity check names
// every page.
struct TGenerationTable {
  int32_t MetadataPageNo = -1;
  int32_t LocksPageNo = -1;
};

inline TGenerationTable CreateGenerationTable(TZIXDiskDatabaseData& data) {
  TZIXDiskPageManager& pages = *data.DiskPageManager();
  TGenerationTable table;
  TZIXInternalDBTransactedAccessFile metadata(pages, ptTableMetaDataPage);
  metadata.CreateFile(-2);
  table.MetadataPageNo = metadata.StartPageNo();
  WriteGeneration(pages, table.MetadataPageNo, -2, 0);
  TZIXInternalDBTransactedAccessFile mostUpdated(pages, ptTableMostUpdatedPage);
  mostUpdated.CreateFile(-2);
  TZIXTableLocksFile locks(&pages);
  table.LocksPageNo = locks.CreateFile(int32_t(data.MaxSessionCount()));
  data.AddTable(data.GetNewObjectId(), "T", table.MetadataPageNo, mostUpdated.StartPageNo(), table.LocksPageNo);
  pages.ApplyChanges(-2);
  return table;
}

// A multi-user connection of this process and the locks file of one table.
struct TTableUser {
  TTableUser(const std::string& path, int32_t locksPageNo) : Open(path, true), Locks(Open.Data.DiskPageManager()) {
    Locks.OpenFile(locksPageNo);
  }

  TZIXDatabaseTableLockManager& Manager() { return *Open.Data.TableLockManager(); }
  int32_t Session() const { return Open.Session.FSessionID; }
  bool Lock(TZIXLockType type, int32_t tries = 1, int32_t delayMS = 2, bool allowXIRWAfterSIRW = false) {
    return Manager().LockTable(Session(), type, Locks, tries, delayMS, false, allowXIRWAfterSIRW);
  }
  bool Unlock(TZIXLockType type) { return Manager().UnlockTable(Session(), type, Locks, false, false); }

  TOpenDatabase Open;
  TZIXTableLocksFile Locks;
};
