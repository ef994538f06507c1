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
//   8  "ZIXJRNL4"
//   8  nonce, random for each journal
//   8  database file size before the commit
//   8  offset of the file header in the database
//   4  byte count n of the head that follows
//   n  the database's file header and crypto header as the commit found
//      them
//   4  count k of the samples that follow
//   k  samples, each 8 file offset, 4 byte count, 4 checksum of the bytes
//      there as the commit found them: ranges (whole pages) the commit
//      does not mean to write
//   4  checksum of the bytes before, seeded with the nonce
// then records, each
//   8  file offset of the range   4  byte count   n  the old bytes
//   4  checksum of the record's offset, count and bytes, seeded with the nonce
// and last the new images, framed as a record whose offset is -1: for
// every record before it, in order, and every sector of the file that the
// record's range meets (ZIXJournalSectorSize bytes from offset 0), 4 bytes,
// the checksum of what that part of the range holds once the commit is
// done. The commit holds every overwrite back until the new images are
// durable (ZIXHeldWrites.h), so that a journal without them preceded every
// overwrite of its records' ranges; only a cut of the file's end may have
// happened.
// A header that does not verify belongs to a journal that preceded no
// write; a record that does not verify ends the journal (it was cut by the
// crash, so the range it names was never overwritten). The nonce keeps a
// stale record left in a reused file from passing as a new one. A journal
// without a record preceded every write too: the commit saves the head
// first and overwrites nothing before that record is durable.
//
// A journal is rolled back only into its own database. Another file put
// under the database's name after a crash (another database, a copy, a
// restored backup) must not receive it. The head and the samples are the
// identity of the file as the commit found it, and the file must show
// both, after the rollback, as they were recorded:
// - the head, allowing for what the commit itself writes there (the page
//   counts, State and WriteChangesState: State moves on by one at most,
//   and a head that says consistent at the old State is the old head);
// - every sample that lies whole in the file, with the journal's records
//   laid over it as the rollback would write them: whatever the commit
//   overwrote was saved first, so nothing but another file makes a sample
//   differ. A sample past the end is no evidence: the commit may have cut
//   free pages off the end.
// - every record's range, sector by sector, holds either the old bytes
//   the record keeps or what the new images say the commit wrote there (a
//   crash may have left any mix of whole sectors: a disk writes a sector
//   whole). A part that lies past the file's end, or holds zeros alone,
//   is no evidence: the commit may have cut it off, and a crash may undo
//   a cut in part, leaving zeros. The head's own record (at the head's
//   offset) may also hold the old head marked as writing: with the new
//   images durable, the commit writes that before any page, and the new
//   head at its end.
// The samples tell apart two databases alike in page size, crypto header
// and State, and two states of one database, as far as they reach: the
// page manager takes every page the commit does not write in a small file
// and a choice of them in a larger one (ZIXDiskPageManager.h). The
// records tell apart the copies of one database that took different
// commits to the same State: another commit leaves the pages this one
// writes with neither its old nor its new bytes.
// A journal that does not match is set aside under another name, never
// applied, and the database is left as it is. The "ZIXJRNL3" journals
// before the new images are rolled back as they were, by their head and
// samples alone: a hot one found after an update must still be rolled back
// into its own file. The "ZIXJRNL2" journals
// before the samples have none (k and its 4 bytes are missing). The older
// "ZIXJRNL1" journals have a 32-byte header (magic, nonce, size, 4 zero
// bytes, checksum) and no recorded head; their first record is the head
// the commit saved first, which serves as their identity.
//
// A journal that its writer still holds open (IsHeldByItsWriter) belongs
// to a commit under way, never to a dead one: only a writer whose file was
// replaced under it can hold one past the header byte, and its owner
// waits for it rather than roll it back or call the database damaged.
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
#include <utility>
#include <vector>

#include "engine/storage/file/ZIXDiskEngine.h"

class TFile;

// The name of a database file's journal: its own name with this added.
constexpr const char* ZIXJournalSuffix = "-journal";
// A journal that belongs to another database is renamed to its own name
// with this and its nonce in hexadecimal added.
constexpr const char* ZIXStrayJournalSuffix = ".stray-";
// Bytes of a record's frame around its bytes.
constexpr int64_t ZIXJournalRecordFrameSize = 8 + 4 + 4;
// The unit a disk writes whole: a write cut by a crash or a power loss
// leaves each sector it meets with all its old bytes or all its new ones.
constexpr int64_t ZIXJournalSectorSize = 512;
// The journal could not be written, synced or deleted (a full disk, a
// failing one): the commit that wrote it failed.
constexpr int32_t ZIXJournalWriteError = 20320;
// A journal left by an interrupted commit could not be read.
constexpr int32_t ZIXJournalReadError = 20321;

// A range of the database whose bytes the journal keeps a checksum of.
struct TZIXJournalSample {
  int64_t Offset = 0;
  uint32_t Count = 0;
  uint32_t Checksum = 0;
};

// The checksum a sample keeps of its bytes.
uint32_t JournalSampleChecksum(const void* bytes, uint32_t count);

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
  // header and crypto header, found at headOffset, and samples ranges the
  // commit does not mean to write, as the commit starts.
  void Begin(int64_t databaseSize, int64_t headOffset, const std::string& head,
             const std::vector<TZIXJournalSample>& samples);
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
  // Makes the journal durable once in its commit, if it is not yet: from
  // then on a crash finds it and gives the file its old size back.
  void SyncOnce() {
    if (!FFolderSynced) Sync();
  }
  // Adds the new images of every saved range as the database now reads
  // (with the commit's held writes) and makes the journal durable: from
  // then on the held writes may go to the file.
  void RecordNewImages(TZIXDatabaseFile& database);
  // The commit is durable in the database: the journal goes.
  void Finish();
  // Forgets an active journal without touching it (after a rollback).
  void Abandon();
  // Closes and deletes an active journal whose commit has not overwritten
  // anything in the database yet.
  void Discard();
  // Rolls the active journal back into the database its commit was
  // writing (a commit that failed), read through its own handle and
  // deleted before that handle goes, so that no other process ever finds
  // it free while it is still there. On failure the journal is left, closed,
  // for the next writer.
  void RollBackOwn(TZIXDatabaseFile& database);

  // Rolls a journal left in the file system back into the database (open
  // for writing), then deletes it; one that belongs to another database is
  // set aside instead (see Notice). False when there was none.
  bool RollBack(TZIXDatabaseFile& database);
  // For a process that may only read the database: True when the journal
  // left in the file system has nothing to give it, because it belongs to
  // another database (it is set aside when the folder allows) or preceded
  // every write; False when it must be rolled back first.
  bool IsHarmlessFor(TZIXDatabaseFile& database);
  // Whether a journal left in the file system is held open by its writer
  // (its commit is under way); False when there is none or it is free.
  bool IsHeldByItsWriter() const;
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
  // Checks a journal's bytes.
  static TLeftJournal Parse(std::string content);
  // Writes the journal's records back and gives the database its old size.
  static void WriteBack(const TLeftJournal& left, TZIXDatabaseFile& database);
  // Whether the left journal was written for the database as it is now.
  static bool BelongsTo(const TLeftJournal& left, TZIXDatabaseFile& database);
  // Whether every record's range holds, sector by sector, its old bytes or
  // its new image; True for a journal whose format keeps no new images.
  static bool RecordsMatch(const TLeftJournal& left, TZIXDatabaseFile& database);
  // Takes the new images' frame of count bytes at images, when they fit
  // the records read before it.
  static void ReadNewImages(TLeftJournal& left, const uint8_t* images, int64_t count);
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
  // The records' ranges in the order they were written: offset, count.
  std::vector<std::pair<int64_t, int64_t>> FRecords;
  // The room a record is built in, as large as the largest saved yet.
  std::vector<uint8_t> FRecordRoom;
  std::string FNotice;
};
