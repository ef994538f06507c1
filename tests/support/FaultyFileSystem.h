// A file system that fails on demand, for tests.
//
// It passes every call to a base file system (the real one by default) and
// fails the calls a test asks it to fail the way a real disk would: reads
// with EIO, writes with ENOSPC after a byte budget (a write that crosses the
// budget stores the bytes up to it, like a disk that fills up), and opens,
// creates, temporary names, size queries and changes, flushes, locks and
// unlocks with the errno a test chooses.
//
// Crashes: CrashAtWrite(k) stops the process at the k-th write call from
// now (optionally after the first half of that write reached the file),
// the way a power cut or a kill would. With LoseUnsyncedWrites set, each
// open file first loses, write by write, what was written since its last
// flush: dropped whole, torn (the first half kept) or kept, as a seeded
// draw decides, since a disk may have stored any of it. A torn write keeps
// whole sectors (512 bytes from the file's start): its first half down to
// the last sector boundary in it, as a disk that writes a sector whole. The crash itself
// is SIGKILL unless a test installs another action.
//
// Steps: a test may install a hook that every read, write, lock and unlock
// of the files passes through (a lock twice: before it is asked and, when
// granted, after), with the file's path, the range and the step. A hook
// that sleeps widens the window between two processes' steps on purpose,
// so that races which a loaded machine shows now and then show every time.
// A lock or unlock failed with an
// errno that means a conflict answers False, as the real call does. The
// budgets count over all files the file system opened. Install it with a
// TFileSystemScope; it must outlive the files it opened.
//
// A full disk: LimitSpace models the blocks of the files, byte by byte. A
// file holds space for what it held when this file system first opened it
// and for what was written or allocated since; growing it with SetSize
// leaves a hole that holds none. Once the free bytes run out, a write or an
// allocation that needs new space fails with ENOSPC and changes nothing,
// while a write over bytes that hold space still succeeds, as on a real
// disk; cut and deleted bytes are free again. Allocations are no write
// calls: the call faults and crashes count writes alone.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/os/File.h"

class TFaultyFile;

// The step of a file call that the step hook sees.
enum class TFileStep { Read, Write, Lock, Locked, Unlock };
using TFileStepHook =
    std::function<void(TFileStep step, const std::string& path, int64_t offset, int64_t count)>;

class TFaultyFileSystem : public TFileSystem {
 public:
  // No limit on the bytes read or written.
  static constexpr int64_t Unlimited = -1;

  explicit TFaultyFileSystem(TFileSystem& base = DefaultFileSystem()) : FBase(base) {}

  // Every read fails once this many more bytes were read.
  void FailReadsAfter(int64_t bytes) { FReadBudget = bytes; }
  // Every write fails once this many more bytes were written.
  void FailWritesAfter(int64_t bytes) { FWriteBudget = bytes; }
  // Opening and creating files fails with errorCode (0: they succeed).
  void FailOpens(int errorCode) { FOpenError = errorCode; }
  // Making temporary file names fails with errorCode (0: it succeeds).
  void FailTemporaryFileNames(int errorCode) { FTemporaryNameError = errorCode; }
  // Changing a file's size fails with errorCode (0: it succeeds).
  void FailSetSize(int errorCode) { FSetSizeError = errorCode; }
  // Flushing fails with errorCode (0: it succeeds).
  void FailFlush(int errorCode) { FFlushError = errorCode; }
  // Asking a file's size fails with errorCode (0: it succeeds).
  void FailGetSize(int errorCode) { FGetSizeError = errorCode; }
  // The next count reads fail with EIO; later ones succeed again.
  void FailNextReads(int32_t count) { FFailingReads = count; }
  // Every read that covers this byte of any file gets it with its bits
  // flipped, as from a disk that damaged it; the file stays intact
  // (Unlimited: none).
  void CorruptReadsOfByte(int64_t offset) { FCorruptByteOffset = offset; }
  // Taking byte-range locks fails with errorCode (0: it succeeds).
  void FailLocks(int errorCode) { FLockError = errorCode; }
  // Releasing byte-range locks fails with errorCode (0: it succeeds).
  void FailUnlocks(int errorCode) { FUnlockError = errorCode; }
  // From the n-th lock call from now on, every lock call fails with
  // errorCode, as FailLocks would.
  void FailLocksFromCall(int64_t n, int errorCode) {
    FFailingLockCall = n;
    FLockCallError = errorCode;
  }
  // The n-th write call from now fails with ENOSPC, writing nothing
  // (0: none).
  void FailWriteCall(int64_t n) {
    FFailingWriteCall = n;
    FFailingWriteCount = 1;
  }
  // The n-th write call from now and the count - 1 calls after it fail
  // with ENOSPC, writing nothing: enough to defeat a retry.
  void FailWriteCalls(int64_t n, int64_t count) {
    FFailingWriteCall = n;
    FFailingWriteCount = count;
  }
  // The k-th write call from now crashes the process; torn: after the first
  // half of its bytes reached the file.
  void CrashAtWrite(int64_t k, bool torn) {
    FCrashAtWrite = k;
    FTornCrash = torn;
  }
  // At a crash, unflushed writes are lost as the seed draws.
  void LoseUnsyncedWrites(bool lose, uint32_t seed = 1) {
    FLoseUnsynced = lose;
    FLossRandom.seed(seed);
  }
  // Flushes and folder syncs end the losses' window without reaching the
  // disk, for tests whose crashes are all simulated.
  void ModelSyncsOnly(bool modelOnly) { FModelSyncsOnly = modelOnly; }
  // What a crash does after the losses; SIGKILL of the process by default.
  void SetCrashAction(std::function<void()> action) { FCrashAction = std::move(action); }
  // Every read, write, lock and unlock passes the hook first (none: no
  // hook); a granted lock passes it again as TFileStep::Locked.
  void SetStepHook(TFileStepHook hook) { FStepHook = std::move(hook); }
  // Runs the losses and the crash action now.
  void Crash();
  // Write calls passed to the base file system or failed, since creation.
  int64_t WriteCalls() const { return FWriteCalls; }
  // Write-back hints given since creation (no sync: they end no losses).
  int64_t WriteBackCalls() const { return FWriteBackCalls; }
  // Ends every fault.
  void Heal();
  // From now on the disk has this many bytes free (see above); AvailableSpace
  // answers what is left.
  void LimitSpace(int64_t freeBytes) {
    FSpaceLimited = true;
    FFreeSpace = freeBytes;
  }
  // Allocating space fails with errorCode (0: it succeeds).
  void FailAllocations(int errorCode) { FAllocateError = errorCode; }
  // Frees this many more bytes, as when another program deletes a file.
  void FreeSpace(int64_t bytes) { FFreeSpace += bytes; }
  // The bytes of the file at path that hold disk space.
  int64_t AllocatedBytes(const std::string& path) const;
  // The count bytes at offset of the existing file at path hold no space,
  // like the hole a file grown by a size change has.
  void MakeHole(const std::string& path, int64_t offset, int64_t count);
  // AvailableSpace answers this many bytes from now on.
  void FakeAvailableSpace(uint64_t bytes) {
    FAvailableSpaceFaked = true;
    FAvailableSpace = bytes;
  }

  int64_t BytesRead() const { return FBytesRead; }
  // Calls to open or create a file, failed ones included.
  int32_t Opens() const { return FOpens; }
  int64_t BytesWritten() const { return FBytesWritten; }

  using TFileSystem::CreateFile;
  using TFileSystem::OpenFile;
  std::unique_ptr<TFile> OpenFile(const std::string& path, TFileAccess access, TFileShare share) override;
  void ProbeOpen(const std::string& path, TFileAccess access, TFileShare share) override;
  std::unique_ptr<TFile> CreateFile(const std::string& path, bool temporary, TFileShare share) override;
  std::string CreateTemporaryFileName(const std::string& prefix, const std::string& suffix) override;
  bool FileExists(const std::string& path) override { return FBase.FileExists(path); }
  void SyncFolder(const std::string& folderPath) override;
  void CopyPermissions(const std::string& fromPath, const std::string& toPath) override {
    FBase.CopyPermissions(fromPath, toPath);
  }
  void DeleteFile(const std::string& path) override;
  uint64_t AvailableSpace(const std::string& folderPath) override;
  void RenameFile(const std::string& oldPath, const std::string& newPath) override;
  void MoveFile(const std::string& oldPath, const std::string& newPath) override;

 private:
  friend class TFaultyFile;

  static void Check(int errorCode, const std::string& path, const char* operation);

  // The byte ranges of one file that hold disk space: start -> end.
  using TSpaceRanges = std::map<int64_t, int64_t>;
  // Whether the model still has needed bytes free; raises ENOSPC otherwise.
  void TakeSpace(int64_t needed, const std::string& path);
  // Hands the file's space back to the free bytes and forgets it.
  void ForgetSpace(const std::string& path);
  // A renamed file keeps its space; the file it replaced gives its back.
  void MoveSpace(const std::string& oldPath, const std::string& newPath);

  TFileSystem& FBase;
  int64_t FReadBudget = Unlimited;
  int64_t FWriteBudget = Unlimited;
  int FOpenError = 0;
  int FTemporaryNameError = 0;
  int FSetSizeError = 0;
  int FFlushError = 0;
  int FGetSizeError = 0;
  int32_t FFailingReads = 0;
  bool FAvailableSpaceFaked = false;
  uint64_t FAvailableSpace = 0;
  int64_t FCorruptByteOffset = Unlimited;
  int FLockError = 0;
  int FUnlockError = 0;
  int64_t FFailingLockCall = 0;
  int FLockCallError = 0;
  int32_t FOpens = 0;
  int64_t FBytesRead = 0;
  int64_t FBytesWritten = 0;
  int64_t FFailingWriteCall = 0;
  int64_t FFailingWriteCount = 0;  // calls that fail from FFailingWriteCall on
  int64_t FCrashAtWrite = 0;
  bool FTornCrash = false;
  bool FLoseUnsynced = false;
  bool FModelSyncsOnly = false;
  std::mt19937 FLossRandom;
  std::function<void()> FCrashAction;
  TFileStepHook FStepHook;
  int64_t FWriteCalls = 0;
  int64_t FWriteBackCalls = 0;
  std::vector<TFaultyFile*> FOpenFiles;
  bool FSpaceLimited = false;
  int FAllocateError = 0;
  int64_t FFreeSpace = 0;
  std::map<std::string, TSpaceRanges> FSpace;
};

// A faulty file system that also notes the temporary files it names.
class TNotingFileSystem : public TFaultyFileSystem {
 public:
  std::string CreateTemporaryFileName(const std::string& prefix, const std::string& suffix) override {
    std::string name = TFaultyFileSystem::CreateTemporaryFileName(prefix, suffix);
    TemporaryFiles.insert(name);
    return name;
  }
  std::set<std::string> TemporaryFiles;
};
