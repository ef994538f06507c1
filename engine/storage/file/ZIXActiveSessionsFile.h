// The register of the sessions connected to a database file across all
// processes.
//
// TZIXActiveSessionsFile keeps a direct-access internal file of page type 5
// with one byte per session slot (ZIXInternalFiles.h). Its bytes are never
// read or written, only locked: a multi-user session owns slot s by holding
// the byte-range lock on byte s, so the slot is free again as soon as its
// holder releases the lock or its process ends. A single-user process
// claims every byte, which keeps multi-user sessions and other single-user
// processes out; it locks the bytes that lie together in the database
// file with one call, as a claim is taken at every open. The file's size
// is the number of slots.
//
// Lock rules. Connect, claim, count and disconnect run under the file's
// whole-file lock (byte 0 of its first page), tried ZIXStandardLockTries
// times. When it cannot be had, connect, claim and count raise and change
// nothing; a disconnect still gives back this process's own slot or claim
// bytes, which need no whole-file lock because nobody else can hold them,
// and then raises that the file could not be updated. A claim that fails
// part-way gives back every byte it took before it answers or raises: it
// never holds part of the file. The caller holds the database data lock.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/storage/file/ZIXInternalFiles.h"

class TZIXDiskPageManager;

// The slots a database gets unless its creator asks for another number.
constexpr int32_t ZIXDefaultMaxSessionCount = 500;

class TZIXActiveSessionsFile {
 public:
  explicit TZIXActiveSessionsFile(TZIXDiskPageManager& pageManager);
  ~TZIXActiveSessionsFile();

  // Creates the file of aMaxSessionCount slots in session -2 and answers
  // its start page; it is left closed.
  int32_t CreateFile(int32_t aMaxSessionCount);
  // The slot count is the stored size, or the file's position limit when
  // that is smaller.
  void OpenFile(int32_t aStartPageNo);
  void CloseFile();
  int32_t GetStartPageNo() const;

  // The first free slot, locked, as the new session's ID; 0 without
  // touching the file outside multi-user mode. No free slot: 20094.
  int32_t MultiUserConnect();
  void MultiUserDisconnect(int32_t sessionID);
  // Claims every slot; False when any slot is held by another session.
  bool SingleUserConnect();
  void SingleUserDisconnect();
  // Slots held by any session of any process.
  int32_t GetDBFileConnectionsCount();

  int32_t MaxSessionCount() const { return FMaxSessionCount; }
  bool IsOpened() const { return FHandle != nullptr; }

 private:
  TZIXInternalDBDirectAccessFile& Handle();
  // Runs work under the whole-file lock: not to be had, lockErrorCode; a
  // failed release, unlockErrorCode (after undo, which gives back what
  // work took).
  template <typename TWork, typename TUndo>
  auto UnderFileLock(int32_t lockErrorCode, int32_t unlockErrorCode, TWork work, TUndo undo);
  // Gives back the bytes of a claim, as far as it can.
  void ReleaseClaim() noexcept;
  // A disconnect: gives back the bytes by release, with or without the
  // whole-file lock, and raises what went wrong afterwards.
  template <typename TRelease>
  void Disconnect(int32_t lockErrorCode, int32_t unlockErrorCode, TRelease release);

  TZIXDiskPageManager* LPageManager;
  std::unique_ptr<TZIXInternalDBDirectAccessFile> FHandle;
  int32_t FMaxSessionCount = 0;
};
