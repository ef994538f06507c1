// Stand-ins for a table's locks file in the lock manager's tests: the
// bytes of a plain file, each handle on it acting as one process (byte
// locks are per open file description), and a layer that records every
// lock call in order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/file/ZIXTableLocks.h"
#include "engine/values/ZIXExcept.h"
#include "platform/os/File.h"

// The locks file's content at file offset position + 1; offset 0 is the
// whole-file lock byte, as the first byte of the start page is in a
// database. Objects on one handle share its locks, as the locks files of
// one database share the database file's handle.
class TPlainFileLockBytes : public TZIXLockFileBytes {
 public:
  TPlainFileLockBytes(std::shared_ptr<TFile> file, int32_t startPageNo) : FFile(std::move(file)), FStartPageNo(startPageNo) {}
  // On a handle of its own.
  TPlainFileLockBytes(const std::string& path, int32_t startPageNo) : TPlainFileLockBytes(OpenHandle(path), startPageNo) {}

  static std::shared_ptr<TFile> OpenHandle(const std::string& path) {
    return FileSystem().OpenFile(path, TFileAccess::ReadWrite, TFileShare::DenyNone);
  }

  // A file for maxSessionCount slots, all bytes zero.
  static void Create(const std::string& path, int32_t maxSessionCount) {
    std::string zeros(size_t(maxSessionCount * ZIXLockFileBytesPerSession + 1), '\0');
    FileSystem().CreateFile(path, false, TFileShare::DenyNone)->Write(zeros.data(), int64_t(zeros.size()), 0);
  }

  int32_t GetStartPageNo() override { return FStartPageNo; }
  int32_t GetSize() override { return int32_t(FFile->GetSize() - 1); }
  bool LockFile() override { return FFile->Lock(0, 1, TLockMode::Exclusive); }
  bool UnlockFile() override { return FFile->Unlock(0, 1, TLockMode::Exclusive); }
  bool LockByte(int32_t byteNo) override { return FFile->Lock(byteNo + 1, 1, TLockMode::Exclusive); }
  bool UnlockByte(int32_t byteNo) override { return FFile->Unlock(byteNo + 1, 1, TLockMode::Exclusive); }
  bool IsRegionLocked(int32_t byteNo, int32_t byteCount) override {
    return byteCount > 0 && FFile->IsLocked(byteNo + 1, byteCount);
  }
  void ReadBuffer(void* buffer, int32_t count, int32_t position) override { FFile->Read(buffer, count, position + 1); }
  void WriteBuffer(const void* buffer, int32_t count, int32_t position) override {
    FFile->Write(buffer, count, position + 1);
  }

 private:
  std::shared_ptr<TFile> FFile;
  int32_t FStartPageNo;
};

// Passes every call on and notes the lock calls: "F+" / "F-" for the
// whole-file lock, "+n" / "-n" for byte n.
class TRecordingLockBytes : public TZIXLockFileBytes {
 public:
  TRecordingLockBytes(std::unique_ptr<TZIXLockFileBytes> inner, std::vector<std::string>& log)
      : FInner(std::move(inner)), FLog(log) {}

  int32_t GetStartPageNo() override { return FInner->GetStartPageNo(); }
  int32_t GetSize() override { return FInner->GetSize(); }
  bool LockFile() override { return Note("F+", FInner->LockFile()); }
  bool UnlockFile() override { return Note("F-", FInner->UnlockFile()); }
  bool LockByte(int32_t byteNo) override { return Note("+" + std::to_string(byteNo), FInner->LockByte(byteNo)); }
  bool UnlockByte(int32_t byteNo) override { return Note("-" + std::to_string(byteNo), FInner->UnlockByte(byteNo)); }
  bool IsRegionLocked(int32_t byteNo, int32_t byteCount) override { return FInner->IsRegionLocked(byteNo, byteCount); }
  void ReadBuffer(void* buffer, int32_t count, int32_t position) override {
    FInner->ReadBuffer(buffer, count, position);
  }
  void WriteBuffer(const void* buffer, int32_t count, int32_t position) override {
    FInner->WriteBuffer(buffer, count, position);
  }

 private:
  bool Note(const std::string& call, bool result) {
    if (result) FLog.push_back(call);
    return result;
  }

  std::unique_ptr<TZIXLockFileBytes> FInner;
  std::vector<std::string>& FLog;
};

// Passes every call on, but a byte lock fails the way a broken lock call
// does: it raises.
class TFailingByteLocks : public TPlainFileLockBytes {
 public:
  using TPlainFileLockBytes::TPlainFileLockBytes;
  bool LockByte(int32_t) override { throw EZIXException(30368, "Lock failed"); }
};

// A locks file on a handle of the plain file.
inline std::unique_ptr<TZIXTableLocksFile> OpenPlainLocksFile(std::shared_ptr<TFile> handle, int32_t startPageNo) {
  auto file = std::make_unique<TZIXTableLocksFile>();
  file->Attach(std::make_unique<TPlainFileLockBytes>(std::move(handle), startPageNo));
  return file;
}
