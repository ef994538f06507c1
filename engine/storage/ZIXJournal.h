// The rollback journal of a database file.
//
// A commit overwrites pages and the file head in place. So that it happens
// wholly or not at all, also when the process dies or the power fails
// half-way, the commit first copies every byte range it is about to
// overwrite into "<database file>-journal", with the file's size, and
// makes the copy durable (the journal and its folder synced) before the
// first overwrite. Once the database itself is synced the journal is
// deleted and the folder synced again: that deletion is the moment the
// commit happens. A journal that is still there (a hot journal) is rolled
// back: its ranges are written back, the old size restored, the database
// synced and the journal deleted. Rolling back twice is harmless.
//
// Format (little-endian): a 32-byte header
//   8  "ZIXJRNL1"
//   8  nonce, random for each journal
//   8  database file size before the commit
//   4  zero
//   4  checksum of the 28 bytes before, seeded with the nonce
// then records, each
//   8  file offset of the range   4  byte count   n  the old bytes
//   4  checksum of the record's offset, count and bytes, seeded with the nonce
// A header that does not verify belongs to a journal that preceded no
// write; a record that does not verify ends the journal (it was cut by the
// crash, so the range it names was never overwritten). The nonce keeps a
// stale record left in a reused file from passing as a new one.
//
// All file access goes through the database file object and FileSystem()
// (platform/os/File.h), so tests inject faults and crashes. The object is
// used under its owner's header lock, which keeps other processes out.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/storage/ZIXDiskEngine.h"

class TFile;

// The name of a database file's journal: its own name with this added.
constexpr const char* ZIXJournalSuffix = "-journal";
// Bytes of the journal header and of a record's frame around its bytes.
constexpr int64_t ZIXJournalHeaderSize = 32;
constexpr int64_t ZIXJournalRecordFrameSize = 8 + 4 + 4;

class TZIXRollbackJournal {
 public:
  // The journal of the database file at databasePath (a path of the file
  // system, UTF-8).
  explicit TZIXRollbackJournal(std::string databasePath);
  ~TZIXRollbackJournal();
  TZIXRollbackJournal(const TZIXRollbackJournal&) = delete;
  TZIXRollbackJournal& operator=(const TZIXRollbackJournal&) = delete;

  const std::string& Path() const { return FPath; }
  bool Exists() const;

  // Creates the journal for a commit of a file of databaseSize bytes, open
  // to the same users as the database file.
  void Begin(int64_t databaseSize);
  bool IsActive() const { return FFile != nullptr; }
  // Whether the range's old bytes are in the journal already, or lie past
  // the end the file had when the journal began.
  bool Covers(int64_t offset, int64_t count) const;
  // Copies the range's current bytes from the database into the journal
  // unless it is covered; the copy is durable only after Sync.
  void Save(TZIXDatabaseFile& database, int64_t offset, int64_t count);
  // Makes everything saved durable: the journal, and the folder the first
  // time.
  void Sync();
  // The commit is durable in the database: the journal goes.
  void Finish();
  // Forgets an active journal without touching it (after a rollback).
  void Abandon();

  // Rolls a journal left in the file system back into the database (open
  // for writing), then deletes it. False when there was none.
  bool RollBack(TZIXDatabaseFile& database);

 private:
  void SyncFolder();

  std::string FDatabasePath;
  std::string FPath;
  std::string FFolder;
  std::unique_ptr<TFile> FFile;
  uint64_t FNonce = 0;
  int64_t FEnd = 0;
  int64_t FOriginalSize = 0;
  bool FFolderSynced = false;
  bool FDirty = false;
  std::map<int64_t, int64_t> FSaved;  // offset -> count
};
