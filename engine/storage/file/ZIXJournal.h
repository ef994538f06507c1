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
// Format (little-endian): a header
//   8  "ZIXJRNL2"
//   8  nonce, random for each journal
//   8  database file size before the commit
//   8  offset of the file header in the database
//   4  byte count n of the head that follows
//   n  the database's file header and crypto header as the commit found
//      them: the identity of the database the journal belongs to
//   4  checksum of the bytes before, seeded with the nonce
// then records, each
//   8  file offset of the range   4  byte count   n  the old bytes
//   4  checksum of the record's offset, count and bytes, seeded with the nonce
// A header that does not verify belongs to a journal that preceded no
// write; a record that does not verify ends the journal (it was cut by the
// crash, so the range it names was never overwritten). The nonce keeps a
// stale record left in a reused file from passing as a new one. A journal
// without a record preceded every write too: the commit saves the head
// first and overwrites nothing before that record is durable.
//
// A journal is rolled back only into its own database. Another file put
// under the database's name after a crash (a copy, a restored backup)
// must not receive it: the database's head is compared with the recorded
// one, allowing for what the commit itself writes there (the page counts,
// State and WriteChangesState: State moves on by one at most, and a head
// that says consistent at the old State is the old head). A journal that
// does not match is set aside under another name, never applied, and the
// database is left as it is. The older "ZIXJRNL1" journals have a 32-byte
// header (magic, nonce, size, 4 zero bytes, checksum) and no recorded head;
// their first record is the head the commit saved first, which serves as
// their identity.
//
// Before a range's old bytes go into the journal, the range is given real
// disk space in the database (it may be a hole of a file grown sparsely):
// writing it back in a rollback then needs no new block, so a full disk
// cannot keep a failed commit from rolling back.
//
// All file access goes through the database file object and FileSystem()
// (platform/os/File.h), so tests inject faults and crashes. The object is
// used under its owner's header lock, which keeps other processes out.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/storage/file/ZIXDiskEngine.h"

class TFile;

// The name of a database file's journal: its own name with this added.
constexpr const char* ZIXJournalSuffix = "-journal";
// A journal that belongs to another database is renamed to its own name
// with this and its nonce in hexadecimal added.
constexpr const char* ZIXStrayJournalSuffix = ".stray-";
// Bytes of a record's frame around its bytes.
constexpr int64_t ZIXJournalRecordFrameSize = 8 + 4 + 4;
// The journal could not be written, synced or deleted (a full disk, a
// failing one): the commit that wrote it failed.
constexpr int32_t ZIXJournalWriteError = 20320;
// A journal left by an interrupted commit could not be read.
constexpr int32_t ZIXJournalReadError = 20321;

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
  // to the same users as the database file; head is the database's file
  // header and crypto header, found at headOffset, as the commit starts.
  void Begin(int64_t databaseSize, int64_t headOffset, const std::string& head);
  bool IsActive() const { return FFile != nullptr; }
  // Whether the range's old bytes are in the journal already, or lie past
  // the end the file had when the journal began.
  bool Covers(int64_t offset, int64_t count) const;
  // Gives the range disk space in the database and copies its current
  // bytes into the journal, unless it is covered; the copy is durable only
  // after Sync.
  void Save(TZIXDatabaseFile& database, int64_t offset, int64_t count);
  // Makes everything saved durable: the journal, and the folder the first
  // time.
  void Sync();
  // The commit is durable in the database: the journal goes.
  void Finish();
  // Forgets an active journal without touching it (after a rollback).
  void Abandon();
  // Closes and deletes an active journal whose commit has not overwritten
  // anything in the database yet.
  void Discard();

  // Rolls a journal left in the file system back into the database (open
  // for writing), then deletes it; one that belongs to another database is
  // set aside instead (see Notice). False when there was none.
  bool RollBack(TZIXDatabaseFile& database);
  // For a process that may only read the database: True when the journal
  // left in the file system has nothing to give it, because it belongs to
  // another database (it is set aside when the folder allows) or preceded
  // every write; False when it must be rolled back first.
  bool IsHarmlessFor(TZIXDatabaseFile& database);
  // What the last look at a left journal has to tell a person (a journal
  // set aside); empty when nothing.
  const std::string& Notice() const { return FNotice; }
  // The bytes of the journal left in the file system; 0 when there is none.
  int64_t LeftSize() const;
  const std::string& Folder() const { return FFolder; }

 private:
  struct TLeftJournal;
  void SyncFolder();
  // Reads and checks the journal left in the file system.
  TLeftJournal ReadLeft() const;
  void DeleteLeft();
  void SetAside(const TLeftJournal& left);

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
  std::string FNotice;
};
