#include "engine/storage/file/ZIXDiskPageManager.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/storage/codec/ZIXCompression.h"
#include "engine/storage/file/ZIXDesignMode.h"
#include "engine/storage/file/ZIXInternalFiles.h"
#include "engine/storage/file/ZIXJournal.h"
#include "engine/storage/codec/ZIXPageCipher.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXMemory.h"
#include "platform/os/Environment.h"
#include "platform/os/File.h"
#include "platform/os/OSError.h"
#include "platform/os/Paths.h"
#include "platform/os/Text.h"

static_assert(ZIXPageReservationLockBase + int64_t(INT32_MAX) < FileShareLockBase,
              "page reservations lie below the share-mode locks");

namespace {

// The page header's fields that encryption keeps.
constexpr size_t CipherTypeOffset = offsetof(TZIXDiskPageHeader, Cipherype);
constexpr size_t PageCRCOffset = offsetof(TZIXDiskPageHeader, CRC32);
// Control-block bytes are drawn from 0 .. ControlBlockByteLimit - 1.
constexpr uint64_t ControlBlockByteLimit = 255;

uint32_t Checksum(const void* data, uint32_t size) { return CRC32(0, data, size); }

}  // namespace

TZIXDiskPageManager::TZIXDiskPageManager()
    : FDatabaseFile(std::make_unique<TZIXDatabaseFile>()),
      FTablePagesCacheManager(std::make_unique<TZIXDiskTablePagesCacheManager>()) {
  InitHeaders();
  SetStandardOffsets();
}

TZIXDiskPageManager::~TZIXDiskPageManager() { CloseQuietly(); }

void TZIXDiskPageManager::InitHeaders() {
  FDBHeader = TZIXDBHeader::Initial();
  FCryptoHeader = TZIXCryptoHeader::Initial();
  FLockedBytes = TZIXLockedBytes::Initial();
}

void TZIXDiskPageManager::SetStandardOffsets() {
  FOffsetToDBHeader = ZIXStandardOffsetToDBHeader;
  FOffsetToCryptoHeader = ZIXStandardOffsetToCryptoHeader;
  FOffsetToLockedBytes = ZIXStandardOffsetToLockedBytes;
  FOffsetToLastObjectID = ZIXStandardOffsetToLastObjectID;
  FOffsetToFirstPage = ZIXStandardOffsetToFirstPage;
}

namespace {

// A field of the head that cannot be used as stored: the file is damaged.
[[noreturn]] void RaiseInvalidField(const std::string& field, int64_t value, const std::string& rule) {
  throw EZIXException(20237, "Invalid database format: %s",
                      {field + " " + std::to_string(value) + " " + rule});
}

}  // namespace

void TZIXDiskPageManager::SetPageSize(uint16_t pageSize) {
  if (pageSize <= ZIXDiskPageHeaderSize)
    RaiseInvalidField("PageSize", pageSize, "leaves no room after the page header");
  FPageSize = pageSize;
  FPageHeaderSize = ZIXDiskPageHeaderSize;
  FPageDataSize = uint16_t(pageSize - ZIXDiskPageHeaderSize);
}

void TZIXDiskPageManager::CheckOpened(int32_t errorCode) const {
  if (!FDatabaseFile->IsOpened()) throw EZIXException(errorCode, "Error - database file is not opened.");
}

void TZIXDiskPageManager::ReadExactly(void* buffer, int32_t errorCode, int64_t position, int64_t count) {
  // A short read is a failed one: the rest of the buffer would be old bytes.
  if (FDatabaseFile->ReadBuffer(buffer, errorCode, position, count) != count)
    throw EZIXException(errorCode, "Cannot Read from file: '%s' Position = %d, Count = %d: end of file",
                        {FDatabaseFile->FileName(), position, count});
}

// --- Headers ----------------------------------------------------------------

void TZIXDiskPageManager::LoadDBHeader() {
  CheckOpened(10459);
  uint8_t bytes[ZIXDBHeaderSize];
  ReadExactly(bytes, 10464, FOffsetToDBHeader, ZIXDBHeaderSize);
  TZIXDBHeader loaded{};
  loaded.LoadFrom(bytes);
  // Once the file is open every load is checked before its counts size
  // anything; the copy in memory stays the last good one.
  if (FDatabaseFreeSpaceManager) {
    const std::string problem = HeaderProblem(loaded);
    if (!problem.empty()) throw EZIXException(20237, "Invalid database format: %s", {problem});
  }
  FDBHeader = loaded;
}

std::string TZIXDiskPageManager::HeaderProblem(const TZIXDBHeader& header) const {
  // The fixed fields placed and sized everything when the file was opened.
  if (header.PageSize != FPageSize)
    return "PageSize " + std::to_string(header.PageSize) + " differs from the " + std::to_string(FPageSize) +
           " the file was opened with";
  if (header.HeaderSize != FOffsetToCryptoHeader - FOffsetToDBHeader)
    return "HeaderSize " + std::to_string(header.HeaderSize) + " differs from the " +
           std::to_string(FOffsetToCryptoHeader - FOffsetToDBHeader) + " the file was opened with";
  if (FDatabaseFreeSpaceManager && header.PageCountInExtent != FDatabaseFreeSpaceManager->PageCountInExtent())
    return "PageCountInExtent " + std::to_string(header.PageCountInExtent) + " differs from the " +
           std::to_string(FDatabaseFreeSpaceManager->PageCountInExtent()) + " the file was opened with";
  // The map's walks step through the pages a map page addresses at a time:
  // a step past the last page must still be a page number.
  if (FDatabaseFreeSpaceManager &&
      int64_t(header.TotalPageCount) + FDatabaseFreeSpaceManager->EamPagesAddressed() > INT32_MAX)
    return "TotalPageCount " + std::to_string(header.TotalPageCount) +
           " leaves no room for the free-space map's steps in a page number";
  return header.CountsProblem();
}

void TZIXDiskPageManager::SaveDBHeader(bool performExternalAppUpdateCheck) {
  CheckOpened(10460);
  uint8_t bytes[ZIXDBHeaderSize];
  if (IsDesignMode()) {
    ReadExactly(bytes, 20195, FOffsetToDBHeader, ZIXDBHeaderSize);
    TZIXDBHeader stored{};
    stored.LoadFrom(bytes);
    if (stored.State != FDBHeader.State && stored.WriteChangesState == ZIXWritingChangesState &&
        performExternalAppUpdateCheck)
      throw EZIXException(20196, "Cannot write changes. Database file was modified by external application");
  }
  FDBHeader.SaveTo(bytes);
  BeforeOverwrite(FOffsetToDBHeader, ZIXDBHeaderSize);
  FDatabaseFile->WriteBuffer(bytes, 10462, FOffsetToDBHeader, ZIXDBHeaderSize);
}

void TZIXDiskPageManager::LoadCryptoHeader() {
  CheckOpened(30436);
  uint8_t bytes[ZIXCryptoHeaderSize];
  ReadExactly(bytes, 30439, FOffsetToCryptoHeader, ZIXCryptoHeaderSize);
  FCryptoHeader.LoadFrom(bytes);
}

void TZIXDiskPageManager::SaveCryptoHeader() {
  CheckOpened(30437);
  uint8_t bytes[ZIXCryptoHeaderSize];
  FCryptoHeader.SaveTo(bytes);
  FDatabaseFile->WriteBuffer(bytes, 30438, FOffsetToCryptoHeader, ZIXCryptoHeaderSize);
}

void TZIXDiskPageManager::LoadLockedBytes() {
  CheckOpened(30441);
  uint8_t bytes[sizeof(int16_t)];
  ReadExactly(bytes, 30442, FOffsetToLockedBytes, sizeof(bytes));
  FLockedBytes.LockedByteSize = LoadValue<int16_t>(bytes);
}

void TZIXDiskPageManager::SaveLockedBytes() {
  CheckOpened(30443);
  uint8_t bytes[ZIXLockedByteSize];
  FLockedBytes.SaveTo(bytes);
  FDatabaseFile->WriteBuffer(bytes, 30444, FOffsetToLockedBytes, ZIXLockedByteSize);
}

int64_t TZIXDiskPageManager::GetPageOffset(int32_t pageNo) const {
  return ::GetPageOffset(FOffsetToFirstPage, FPageSize, pageNo);
}

// --- Opening and creating ---------------------------------------------------

bool TZIXDiskPageManager::IsFileReadOnly(const std::u16string& fileName, bool& multiUser) {
  // Probing whether an open for writing in the share mode asked for would
  // be refused: a file this process may not write, or one others hold in a
  // conflicting mode, opens read-only. The probe holds no share mode while
  // it looks, so that it never refuses another opener itself; the file is
  // never written.
  try {
    FileSystem().ProbeOpen(NativePath(fileName), TFileAccess::ReadWrite,
                           multiUser ? TFileShare::DenyNone : TFileShare::DenyRead);
    return false;
  } catch (const EOSError& error) {
    // Refused for another handle's share mode, the file is read in the
    // mode asked for: a multi-user opener that became single-user would
    // claim the file and keep every multi-user opener out. A file this
    // process may not write is read single-user.
    if (error.ErrorCode() != EBUSY) multiUser = false;
    return true;
  } catch (const std::exception&) {
    multiUser = false;
    return true;
  }
}

void TZIXDiskPageManager::TakeHeaderLock(int32_t errorCode) {
  if (!WaitForHeaderByte([this] { return LockDBHeader(); })) throw EZIXException(errorCode, "Database is locked");
}

bool TZIXDiskPageManager::WaitForHeaderByte(const std::function<bool()>& takeExclusive) {
  // Given back however the wait ends; a release that fails leaves the
  // intent to the process's end, which only slows readers down.
  struct TIntent {
    TZIXDatabaseFile& File;
    int64_t Byte;
    bool Held = false;
    ~TIntent() {
      if (!Held) return;
      try {
        File.UnlockByte(Byte, 1);
      } catch (const std::exception&) {
      }
    }
  } intent{*FDatabaseFile, FOffsetToLockedBytes + ZIXDBHeaderIntentByteOffset};
  for (int32_t tries = 0; tries < ZIXStandardLockTries; ++tries) {
    if (takeExclusive()) return true;
    // Another waiter's intent keeps the readers out for this one too.
    if (!intent.Held) intent.Held = FDatabaseFile->LockByte(intent.Byte, 1);
    Environment().Sleep(ZIXStandardLockDelay);
  }
  return false;
}

void TZIXDiskPageManager::OpenDatabase(const std::u16string& fileName, const TZIXPassword& password, bool& readOnly,
                                       bool& repairNeeded, bool exclusive, bool& multiUser) {
  if (FDatabaseFile->IsOpened())
    throw EZIXException(10462, "Error - database file %s is in use.", {FDatabaseFile->FileName()});
  FPassword = password;
  if (!readOnly && FileSystem().FileExists(NativePath(fileName))) readOnly = IsFileReadOnly(fileName, multiUser);
  FMultiUser = multiUser;
  FExclusive = exclusive;
  TZIXAccessMode accessMode = amReadOnly;
  TZIXShareMode shareMode = smShareDenyNone;
  if (!readOnly) accessMode = amReadWrite;
  if ((!readOnly || FExclusiveRequired) && exclusive) {
    shareMode = smExclusive;
    FMultiUser = false;
  }
  try {
    FDatabaseFile->OpenFile(fileName, accessMode, shareMode);
  } catch (const EZIXException&) {
    if (shareMode == smExclusive && FExclusiveRequired && FDatabaseFile->OpenErrorCode() == EBUSY)
      throw EZIXException(ZIXDatabaseInUseError,
                          "Database file '%s' is in use by another process: this operation needs it alone. Close it "
                          "there and try again",
                          {fileName});
    throw;
  }
  FJournal = std::make_unique<TZIXRollbackJournal>(NativePath(fileName));
  // The header is looked for before its lock byte is known: behind a
  // program stub the lock block moves with it.
  int64_t headerOffset = 0;
  if (!FDatabaseFile->FindSignature(headerOffset)) headerOffset = 0;
  FOffsetToDBHeader = headerOffset;
  FOffsetToLockedBytes = headerOffset + ZIXStandardOffsetToLockedBytes;
  {
    TakeHeaderLock(20230);
    TZIXDBHeaderLockHold hold(*this);
    LoadDBHeader();
  }
  repairNeeded = FDBHeader.WriteChangesState != ZIXConsistentWriteState || FDBHeader.Version < ZIXRepairVersion;
  if (!FDBHeader.HasSignature()) {
    std::string found(FDBHeader.Signature, strnlen(FDBHeader.Signature, sizeof(FDBHeader.Signature)));
    throw EZIXException(10470, "Invalid file format. Found signature: '%s', expected: '%s'",
                        {found, std::string(ZIXDBSignature)});
  }
  // Every field is checked before it places or sizes anything.
  if (FDBHeader.HeaderSize < ZIXDBHeaderSize)
    RaiseInvalidField("HeaderSize", FDBHeader.HeaderSize, "is shorter than the file header");
  SetPageSize(FDBHeader.PageSize);
  FOffsetToCryptoHeader = FOffsetToDBHeader + FDBHeader.HeaderSize;
  FOffsetToLockedBytes = FOffsetToCryptoHeader + ZIXCryptoHeaderSize;
  LoadCryptoHeader();
  if (FDBHeader.Encrypted != 0) CheckPassword();
  if (FCryptoHeader.CryptoHeaderSize != ZIXCryptoHeaderSize)
    RaiseInvalidField("CryptoHeaderSize", FCryptoHeader.CryptoHeaderSize,
                      "is not " + std::to_string(ZIXCryptoHeaderSize));
  LoadLockedBytes();
  if (FLockedBytes.LockedByteSize < 1)
    RaiseInvalidField("LockedByteSize", FLockedBytes.LockedByteSize, "is less than 1");
  // Without pages per extent the map has no shape. The counts are taken as
  // stored: every later load checks them before they size anything, and
  // the integrity check reports them.
  if (FDBHeader.PageCountInExtent == 0)
    throw EZIXException(20237, "Invalid database format: %s", {FDBHeader.CountsProblem()});
  FOffsetToLastObjectID = FOffsetToLockedBytes + FLockedBytes.LockedByteSize;
  FOffsetToFirstPage = FOffsetToLastObjectID + ZIXLastObjectIDSize;
  FDatabaseFreeSpaceManager = std::make_unique<TZIXDatabaseFreeSpaceManager>(this);
}

void TZIXDiskPageManager::CheckPassword() {
  // The file's algorithm replaces the caller's.
  FPassword.CryptoAlgorithm = TZIXCryptoAlgorithm(FCryptoHeader.CryptoAlgorithm);
  FPageCipher = TZIXPageCipher(FPassword.CryptoAlgorithm, FPassword.Password);
  uint8_t block[ZIXControlBlockSize];
  std::memcpy(block, FCryptoHeader.ControlBlock, sizeof(block));
  bool decrypted = false;
  try {
    decrypted = FPageCipher.Decrypt(FPassword.CryptoAlgorithm, block, sizeof(block));
  } catch (const EZIXException&) {
    decrypted = false;
  }
  if (!decrypted || Checksum(block, sizeof(block)) != FCryptoHeader.ControlBlockCRC)
    throw EZIXException(30445, "Cannot open database - incorrect password");
  std::memcpy(FCryptoHeader.ControlBlock, block, sizeof(block));
}

void TZIXDiskPageManager::CreateAndOpenDatabase(const std::u16string& fileName, const TZIXPassword& password,
                                                uint16_t pageSize, uint16_t extentPageCount) {
  if (FDatabaseFile->IsOpened())
    throw EZIXException(10461, "Error - database file %s is in use.", {FDatabaseFile->FileName()});
  const bool encrypted = !password.Password.empty();
  if (encrypted) CheckCryptoAlgorithm(password.CryptoAlgorithm);
  if (extentPageCount == 0) throw EZIXException(20237, "Invalid database format");
  SetPageSize(pageSize);
  FPassword = password;
  if (encrypted) FPageCipher = TZIXPageCipher(password.CryptoAlgorithm, password.Password);
  InitHeaders();
  SetStandardOffsets();
  FExclusive = true;
  FMultiUser = false;
  FDatabaseFile->CreateAndOpenFile(fileName);
  FJournal = std::make_unique<TZIXRollbackJournal>(NativePath(fileName));
  // A journal of an older file of this name must not be rolled into this one.
  if (FJournal->Exists()) FileSystem().DeleteFile(FJournal->Path());
  FDBHeader.Encrypted = encrypted ? ZIXEncryptedFlag : ZIXPlainFlag;
  FDBHeader.PageSize = pageSize;
  FDBHeader.PageCountInExtent = extentPageCount;
  uint8_t plainBlock[ZIXControlBlockSize] = {};
  if (encrypted) {
    FCryptoHeader.CryptoAlgorithm = password.CryptoAlgorithm;
    for (uint8_t& byte : plainBlock) byte = uint8_t(RandomBelow(ControlBlockByteLimit));
    FCryptoHeader.ControlBlockCRC = Checksum(plainBlock, sizeof(plainBlock));
    std::memcpy(FCryptoHeader.ControlBlock, plainBlock, sizeof(plainBlock));
    if (!FPageCipher.Encrypt(password.CryptoAlgorithm, FCryptoHeader.ControlBlock, ZIXControlBlockSize))
      throw EZIXException(30438, "Cannot encrypt the password control block");
  }
  SaveDBHeader(true);
  SaveCryptoHeader();
  SaveLockedBytes();
  InitObjectID();
  // In memory the control block is kept plain, as after an open.
  std::memcpy(FCryptoHeader.ControlBlock, plainBlock, sizeof(plainBlock));
  FDatabaseFreeSpaceManager = std::make_unique<TZIXDatabaseFreeSpaceManager>(this);
}

void TZIXDiskPageManager::CloseQuietly() {
  if (FDatabaseFile->IsOpened()) {
    try {
      FDatabaseFile->CloseFile();
    } catch (const std::exception&) {
      // A failed close leaves nothing to do: the handle is gone.
    }
  }
  FDatabaseFreeSpaceManager.reset();
  FLockDBHeaderCount = 0;
}

void TZIXDiskPageManager::CloseDatabase() {
  CheckAllChangesApplied();
  CloseQuietly();
}

int32_t TZIXDiskPageManager::GetPageCount() {
  // A guarded read loaded the header with its byte held shared, and no
  // commit runs until the read ends: the header in memory is the file's,
  // and the byte may not be taken as a writer takes it.
  if (!FGuardedReadHeld) {
    // Waited for as a commit waits: readers' statements hold the byte
    // shared for a while, and the caller's statement would fail for them.
    TakeHeaderLock(20236);
    TZIXDBHeaderLockHold hold(*this);
    LoadDBHeader();
  }
  const int32_t reserved = FDatabaseFreeSpaceManager ? FDatabaseFreeSpaceManager->ReservedPageLimit() : 0;
  return std::max(FDBHeader.TotalPageCount, reserved);
}

// --- Pages ------------------------------------------------------------------

bool TZIXDiskPageManager::EncryptsPage(const TZIXPage& page) const {
  return Encrypted() && !FDatabaseFreeSpaceManager->IsPagePfsOrEam(page.PageNo());
}

void TZIXDiskPageManager::InternalAddPage(TZIXPage* page) {
  page->SetPageNo(FDatabaseFreeSpaceManager->ReservePage());
  page->AllocPageBuffer();
}

void TZIXDiskPageManager::InternalAddPageToFill(TZIXPage* page) {
  page->SetPageNo(FDatabaseFreeSpaceManager->ReservePage());
  // A buffer the cache dropped serves as a new one: only the header is
  // made here, its reserved bytes zero as in any new page.
  AllocPageBufferForRead(*page);
  std::memset(page->PageBuffer(), 0, FPageHeaderSize);
  page->InitHeader();
}

void TZIXDiskPageManager::InternalRemovePage(int32_t pageNo) {
  InternalWritePageState(pageNo, ZIXInvalidPageState);
  FDatabaseFreeSpaceManager->FreePage(pageNo);
}

void TZIXDiskPageManager::InternalCancelAddedPage(int32_t pageNo) { FDatabaseFreeSpaceManager->ReleasePage(pageNo); }

bool TZIXDiskPageManager::InternalReadPage(TZIXPage* page) {
  if (FNeedsRecovery) RaiseNeedsRecovery(std::string());
  if (!page->PageBuffer()) AllocPageBufferForRead(*page);
  page->SetReloaded(true);
  uint8_t* buffer = page->PageBuffer();
  const bool encrypted = EncryptsPage(*page);
  // An encrypted page of a run is decrypted straight out of the run, so
  // only its header is copied.
  const uint8_t* runImage = FPageRunDepth > 0 ? PageRunImage(page->PageNo()) : nullptr;
  if (runImage) std::memcpy(buffer, runImage, size_t(encrypted ? FPageHeaderSize : FPageSize));
  int64_t bytesRead = 0;
  bool read = runImage ||
              (FDatabaseFile->ReadBuffer(buffer, GetPageOffset(page->PageNo()), FPageSize, &bytesRead) &&
               bytesRead == FPageSize);
  // A short read leaves zeros after what it read, whichever buffer it had.
  if (!read) {
    const int64_t filled = std::clamp<int64_t>(bytesRead, 0, FPageSize);
    std::memset(buffer + filled, 0, size_t(FPageSize - filled));
  }
  if (read && encrypted) read = DecryptReadPage(*page, runImage);
  if (!read) SetPageHeaderState(buffer, ZIXInvalidPageState);
  return read;
}

bool TZIXDiskPageManager::DecryptReadPage(const TZIXPage& page, const uint8_t* runImage) {
  uint8_t* buffer = page.PageBuffer();
  uint8_t* data = buffer + FPageHeaderSize;
  const auto algorithm = TZIXCryptoAlgorithm(buffer[CipherTypeOffset]);
  bool decrypted = false;
  try {
    decrypted = runImage ? FPageCipher.Decrypt(algorithm, runImage + FPageHeaderSize, data, FPageDataSize)
                         : FPageCipher.Decrypt(algorithm, data, FPageDataSize);
  } catch (const EZIXException&) {
    decrypted = false;
  }
  if (decrypted && !FIgnoreCRCErrors && Checksum(data, FPageDataSize) != LoadValue<uint32_t>(buffer + PageCRCOffset))
    throw EZIXException(30446, "Decrypt page error. Check CRC failed. PageNo: %d", {page.PageNo()});
  return decrypted;
}

void TZIXDiskPageManager::BeginPageRuns(bool growing) {
  if (FPageRunDepth++ > 0) return;
  FPageRunsGrow = growing;
  FGrowingRunLength = 1;
}

void TZIXDiskPageManager::EndPageRuns() {
  if (FPageRunDepth > 0 && --FPageRunDepth == 0) {
    DropPageRun();
    FPageRun.reset();
    FPageRunsGrow = false;
  }
}

int32_t TZIXDiskPageManager::NextPageRunLength(int32_t pageNo) {
  if (!FPageRunsGrow) return PageRunLength;
  const bool goesOn = FPageRunCount > 0 && pageNo == FPageRunFirst + FPageRunCount;
  FGrowingRunLength = goesOn ? std::min(FGrowingRunLength * 2, PageRunLength) : 1;
  return FGrowingRunLength;
}

const uint8_t* TZIXDiskPageManager::PageRunImage(int32_t pageNo) {
  if (pageNo < FPageRunFirst || pageNo >= FPageRunFirst + FPageRunCount) {
    const int64_t runBytes = int64_t(NextPageRunLength(pageNo)) * FPageSize;
    DropPageRun();
    // Not zero-filled: only the pages a read gave are taken from it.
    if (!FPageRun) FPageRun = std::make_unique_for_overwrite<uint8_t[]>(size_t(PageRunLength) * FPageSize);
    int64_t bytesRead = 0;
    // A failed read leaves the page to the read of its own.
    if (!FDatabaseFile->ReadBuffer(FPageRun.get(), GetPageOffset(pageNo), runBytes, &bytesRead)) return nullptr;
    FPageRunFirst = pageNo;
    FPageRunCount = int32_t(std::clamp<int64_t>(bytesRead, 0, runBytes) / FPageSize);
    if (FPageRunCount == 0) return nullptr;
  }
  return FPageRun.get() + size_t(pageNo - FPageRunFirst) * FPageSize;
}

void TZIXDiskPageManager::InternalWritePage(TZIXPage* page) {
  uint8_t* buffer = page->PageBuffer();
  SetPageHeaderState(buffer, AdvancePageState(GetPageHeaderState(buffer)));
  BeforeOverwrite(GetPageOffset(page->PageNo()), FPageSize);
  if (!EncryptsPage(*page) || !page->EncryptionEnabled()) {
    WritePageImage(page->PageNo(), buffer);
    return;
  }
  // The image is encrypted in a copy (in its place in the write run, when
  // the writes are gathered), so the cached page stays plain whatever the
  // cipher or the write does.
  uint8_t* image = PageImageSlot(page->PageNo());
  buffer[CipherTypeOffset] = FPassword.CryptoAlgorithm;
  StoreValue(buffer + PageCRCOffset, Checksum(page->PageData(), FPageDataSize));
  std::memcpy(image, buffer, FPageSize);
  if (FGatheringWrites) {
    FWriteRunToEncrypt.push_back(FWriteRunCount);
    StorePageImage(page->PageNo(), image);
    return;
  }
  bool encrypted = false;
  try {
    encrypted = FPageCipher.Encrypt(FPassword.CryptoAlgorithm, image + FPageHeaderSize, FPageDataSize);
  } catch (const EZIXException&) {
    encrypted = false;
  }
  if (!encrypted) throw EZIXException(10469, "Cannot encrypt page %d: it is not written", {page->PageNo()});
  StorePageImage(page->PageNo(), image);
}

uint8_t* TZIXDiskPageManager::PageImageSlot(int32_t pageNo) {
  if (!FGatheringWrites) {
    if (FWriteRun.size() < size_t(FPageSize)) FWriteRun.resize(size_t(FPageSize));
    return FWriteRun.data();
  }
  if (FWriteRunCount > 0 && (pageNo != FWriteRunFirst + FWriteRunCount || FWriteRunCount == PageWriteRunLength))
    WriteGatheredPages();
  if (FWriteRunCount == 0) FWriteRunFirst = pageNo;
  const size_t at = size_t(FWriteRunCount) * size_t(FPageSize);
  // The room of a whole run is taken once, not moved as the run grows.
  if (FWriteRun.capacity() < size_t(PageWriteRunLength) * size_t(FPageSize))
    FWriteRun.reserve(size_t(PageWriteRunLength) * size_t(FPageSize));
  if (FWriteRun.size() < at + size_t(FPageSize)) FWriteRun.resize(at + size_t(FPageSize));
  return FWriteRun.data() + at;
}

void TZIXDiskPageManager::StorePageImage(int32_t pageNo, const uint8_t* image) {
  if (FGatheringWrites) {
    ++FWriteRunCount;
    return;
  }
  FDatabaseFile->WriteBuffer(image, 10469, GetPageOffset(pageNo), FPageSize);
}

void TZIXDiskPageManager::WritePageImage(int32_t pageNo, const uint8_t* image) {
  if (!FGatheringWrites) {
    FDatabaseFile->WriteBuffer(image, 10469, GetPageOffset(pageNo), FPageSize);
    return;
  }
  std::memcpy(PageImageSlot(pageNo), image, size_t(FPageSize));
  StorePageImage(pageNo, image);
}

void TZIXDiskPageManager::EncryptGatheredPages() {
  if (FWriteRunToEncrypt.empty()) return;
  std::vector<uint8_t*> dataAreas;
  dataAreas.reserve(FWriteRunToEncrypt.size());
  for (int32_t slot : FWriteRunToEncrypt)
    dataAreas.push_back(FWriteRun.data() + size_t(slot) * size_t(FPageSize) + FPageHeaderSize);
  const int32_t firstPageNo = FWriteRunFirst + FWriteRunToEncrypt.front();
  FWriteRunToEncrypt.clear();
  bool encrypted = false;
  try {
    encrypted = FPageCipher.EncryptMany(FPassword.CryptoAlgorithm, dataAreas.data(), int32_t(dataAreas.size()),
                                        FPageDataSize);
  } catch (const EZIXException&) {
    encrypted = false;
  }
  if (!encrypted) throw EZIXException(10469, "Cannot encrypt page %d: it is not written", {firstPageNo});
}

void TZIXDiskPageManager::WriteGatheredPages() {
  if (FWriteRunCount == 0) return;
  const int32_t count = FWriteRunCount;
  FWriteRunCount = 0;
  // A run whose pages cannot all be encrypted is not written at all.
  EncryptGatheredPages();
  FDatabaseFile->WriteBuffer(FWriteRun.data(), 10469, GetPageOffset(FWriteRunFirst), int64_t(count) * FPageSize);
}

void TZIXDiskPageManager::StartPageWrites() {
  FGatheringWrites = true;
  FWriteRunCount = 0;
  FWriteRunToEncrypt.clear();
}

void TZIXDiskPageManager::FinishPageWrites() {
  WriteGatheredPages();
  FGatheringWrites = false;
}

void TZIXDiskPageManager::DropPageWrites() {
  FWriteRunCount = 0;
  FWriteRunToEncrypt.clear();
  FGatheringWrites = false;
}

int32_t TZIXDiskPageManager::InternalReadPageState(int32_t pageNo) {
  uint8_t bytes[sizeof(int32_t)];
  ReadExactly(bytes, 20197, GetPageOffset(pageNo) + offsetof(TZIXDiskPageHeader, State), sizeof(bytes));
  return LoadValue<int32_t>(bytes);
}

void TZIXDiskPageManager::InternalWritePageState(int32_t pageNo, int32_t pageState) {
  uint8_t bytes[sizeof(int32_t)];
  StoreValue(bytes, pageState);
  BeforeOverwrite(GetPageOffset(pageNo) + offsetof(TZIXDiskPageHeader, State), sizeof(bytes));
  FDatabaseFile->WriteBuffer(bytes, 20198, GetPageOffset(pageNo) + offsetof(TZIXDiskPageHeader, State), sizeof(bytes));
}

void TZIXDiskPageManager::RemovePage(int32_t sessionID, int32_t pageNo) {
  FDatabaseFreeSpaceManager->CheckPageNoForSystemPages(pageNo);
  TZIXPageManager::RemovePage(sessionID, pageNo);
}

TZIXPage* TZIXDiskPageManager::GetPage(int32_t sessionID, int32_t pageNo, uint16_t pageType, bool synchronizeAllowed) {
  FDatabaseFreeSpaceManager->CheckPageNoForSystemPages(pageNo);
  // Pages a build changed again after their early write pile up here.
  if (FUnjournaled)
    if (TZIXSessionPageInfo* session = SessionInfo(sessionID)) WriteBuildPagesWhenMany(*session);
  return TZIXPageManager::GetPage(sessionID, pageNo, pageType, synchronizeAllowed);
}

bool TZIXDiskPageManager::IsSafeNotToSyncPage(int32_t sessionID, TZIXPage* page) {
  if (!FMultiUser) return true;
  return FTablePagesCacheManager->IsPageValidForWorkTableState(sessionID, *page);
}

void TZIXDiskPageManager::UpdatePageTableState(int32_t sessionID, TZIXPage* page) {
  if (FMultiUser) FTablePagesCacheManager->StorePageTableState(sessionID, *page);
}

void TZIXDiskPageManager::ReadPageRegion(void* buffer, int32_t pageNo, uint16_t offset, uint16_t count) {
  if (int32_t(offset) + count > FPageSize)
    throw EZIXException(10476, "Error - invalid page offset = %d, page size = %d",
                        {int32_t(offset) + count, int32_t(FPageSize)});
  ReadExactly(buffer, 10474, GetPageOffset(pageNo) + offset, count);
}

void TZIXDiskPageManager::WritePageRegion(const void* buffer, int32_t pageNo, uint16_t offset, uint16_t count) {
  if (int32_t(offset) + count > FPageSize)
    throw EZIXException(10477, "Error - invalid page offset = %d, page size = %d",
                        {int32_t(offset) + count, int32_t(FPageSize)});
  BeforeOverwrite(GetPageOffset(pageNo) + offset, count);
  FDatabaseFile->WriteBuffer(buffer, 10475, GetPageOffset(pageNo) + offset, count);
}

// --- Locks ------------------------------------------------------------------

bool TZIXDiskPageManager::LockTables() {
  return FDatabaseFile->LockByte(FOffsetToLockedBytes + ZIXTablesByteOffset, 1);
}

bool TZIXDiskPageManager::UnlockTables() {
  return FDatabaseFile->UnlockByte(FOffsetToLockedBytes + ZIXTablesByteOffset, 1);
}

bool TZIXDiskPageManager::LockDBHeader() {
  // A guarded reader holds the byte shared; it may not write, and waiting
  // for the byte exclusive would wait for itself.
  if (FGuardedReadHeld)
    throw EZIXException(ZIXReadOnlyDatabaseError, "Cannot change the database. Another process writes it");
  if (FLockDBHeaderCount > 0) {
    ++FLockDBHeaderCount;
    return true;
  }
  if (!FDatabaseFile->LockByte(FOffsetToLockedBytes + ZIXDBHeaderByteOffset, 1)) return false;
  FLockDBHeaderCount = 1;
  // Only the outermost acquisition looks: a nested one may be inside this
  // object's own commit, whose journal is not hot.
  try {
    RaiseIfReplaced();
    if (RecoverHotJournal()) return true;
  } catch (...) {
    UnlockDBHeader();
    throw;
  }
  // A commit is under way: the caller waits as for the byte itself.
  UnlockDBHeader();
  return false;
}

void TZIXDiskPageManager::RaiseIfReplaced() {
  if (FDatabaseFile->IsStillAtItsName()) return;
  throw EZIXException(ZIXDatabaseReplacedError,
                      "Database file '%s' was replaced or removed by another program while it was open here; "
                      "nothing more is written into it. Close the database and open it again",
                      {FDatabaseFile->FileName()});
}

void TZIXDiskPageManager::WaitForJournalWriter(int32_t& waits) {
  if (++waits >= ZIXStandardLockTries) throw EZIXException(20230, "Database is locked");
  Environment().Sleep(ZIXStandardLockDelay);
}

bool TZIXDiskPageManager::RecoverHotJournal() {
  DropPageRun();
  if (!FJournal || !FJournal->Exists()) {
    FNeedsRecovery = false;
    return true;
  }
  // A journal that its writer still holds open is a commit under way, not
  // one a dead writer left; it is reached past the header byte only by a
  // writer whose file was replaced under it, which fails at its commit
  // point and takes the journal back.
  if (FJournal->IsHeldByItsWriter()) return false;
  std::string failure;
  bool recovered = false;
  try {
    if (ReadOnly()) {
      recovered = FJournal->IsHarmlessFor(*FDatabaseFile);
    } else {
      FJournal->RollBack(*FDatabaseFile);
      recovered = true;
    }
  } catch (const std::exception& error) {
    failure = error.what();
  }
  FNeedsRecovery = !recovered;
  if (FNeedsRecovery) RaiseNeedsRecovery(failure);
  // Cached images may be of the rolled-back commit; those in use stay and
  // are checked again.
  NoteViewChange();
  if (FSharedPages && TakenPageCount() == 0) FSharedPages->Clear();
  return true;
}

void TZIXDiskPageManager::RaiseNeedsRecovery(const std::string& failure) {
  if (failure.empty())
    throw EZIXException(ZIXNeedsRecoveryError,
                        "Database needs recovery: an interrupted commit left '%s', and this process may not write "
                        "the database to roll it back",
                        {FJournal->Path()});
  // The usual cause on a full disk: say what helps.
  uint64_t available = 0;
  try {
    available = FileSystem().AvailableSpace(FJournal->Folder());
  } catch (const std::exception&) {
    available = 0;
  }
  if (available < uint64_t(std::max<int64_t>(FJournal->LeftSize(), FPageSize)))
    throw EZIXException(ZIXNeedsRecoveryError,
                        "Database needs recovery: an interrupted commit left '%s', and there is not enough free "
                        "space on the disk to roll it back. Free some disk space and open the database again (%s)",
                        {FJournal->Path(), failure});
  throw EZIXException(ZIXNeedsRecoveryError, "Database needs recovery: an interrupted commit left '%s' (%s)",
                      {FJournal->Path(), failure});
}

void TZIXDiskPageManager::CheckJournal() {
  // Under a guarded read the journal was looked at when the byte was taken.
  if (!FJournal || FLockDBHeaderCount > 0 || FGuardedReadHeld) return;
  const int64_t headerByte = FOffsetToLockedBytes + ZIXDBHeaderByteOffset;
  int32_t waits = 0;
  for (;;) {
    TakeHeaderByteShared();
    if (!FJournal->Exists()) {
      FNeedsRecovery = false;
      try {
        DropPagesOfOtherCommits();
      } catch (...) {
        FDatabaseFile->UnlockByte(headerByte, 1, TLockMode::Shared);
        throw;
      }
      FDatabaseFile->UnlockByte(headerByte, 1, TLockMode::Shared);
      return;
    }
    const bool recovered = RecoverWithByteUpgraded();
    // The rollback dropped what it could; the next check starts afresh.
    FCheckedState = -1;
    if (recovered) return;
    WaitForJournalWriter(waits);
  }
}

bool TZIXDiskPageManager::RecoverWithByteUpgraded() {
  const int64_t headerByte = FOffsetToLockedBytes + ZIXDBHeaderByteOffset;
  // Given up before the wait: two readers that each kept their share
  // while waiting for the other's to go would wait for ever, and a waiter
  // that kept it would keep out the writer it holds the intent for. The
  // journal is looked at again once the byte is had.
  FDatabaseFile->UnlockByte(headerByte, 1, TLockMode::Shared);
  if (!WaitForHeaderByte([&] { return FDatabaseFile->LockByte(headerByte, 1); }))
    throw EZIXException(20230, "Database is locked");
  FLockDBHeaderCount = 1;
  TZIXDBHeaderLockHold hold(*this);
  return RecoverHotJournal();
}

void TZIXDiskPageManager::TakeHeaderByteShared() {
  const int64_t headerByte = FOffsetToLockedBytes + ZIXDBHeaderByteOffset;
  const int64_t intentByte = FOffsetToLockedBytes + ZIXDBHeaderIntentByteOffset;
  // A writer waiting for the byte comes first (see the lock rules).
  const auto take = [&] {
    return !FDatabaseFile->IsByteLocked(intentByte) && FDatabaseFile->LockByte(headerByte, 1, TLockMode::Shared);
  };
  if (!TryUsingTimeOut(take, ZIXStandardLockTries, ZIXStandardLockDelay))
    throw EZIXException(20230, "Database is locked");
  try {
    RaiseIfReplaced();
  } catch (...) {
    FDatabaseFile->UnlockByte(headerByte, 1, TLockMode::Shared);
    throw;
  }
}

TZIXStoredState TZIXDiskPageManager::ReadStoredState(bool lookForJournal) {
  uint8_t bytes[sizeof(int32_t) + 1];
  ReadExactly(bytes, 10464, FOffsetToDBHeader + ZIXDBHeaderStateOffset, int64_t(sizeof(bytes)));
  TZIXStoredState stored;
  stored.State = LoadValue<int32_t>(bytes);
  stored.Settled = bytes[sizeof(int32_t)] == ZIXConsistentWriteState;
  if (lookForJournal && stored.Settled && FJournal && FJournal->Exists()) stored.Settled = false;
  return stored;
}

void TZIXDiskPageManager::NoteOwnCommit(int32_t stateBefore, int32_t stateAfter) {
  if (stateAfter == stateBefore) return;
  if (FOwnCommitsRun > 0 && uint32_t(stateBefore) == FOwnCommitsEnd)
    ++FOwnCommitsRun;
  else
    FOwnCommitsRun = 1;
  FOwnCommitsEnd = uint32_t(stateAfter);
}

bool TZIXDiskPageManager::OnlyOwnCommitsBetween(int32_t then, int32_t now) const {
  if (then == now) return true;
  if (FOwnCommitsRun == 0 || uint32_t(now) != FOwnCommitsEnd) return false;
  // Counted in the wrap-around arithmetic of the counter.
  return uint32_t(now) - uint32_t(then) <= FOwnCommitsRun;
}

void TZIXDiskPageManager::DropPagesOfOtherCommits() {
  uint8_t bytes[ZIXDBHeaderSize];
  ReadExactly(bytes, 10464, FOffsetToDBHeader, ZIXDBHeaderSize);
  TZIXDBHeader stored{};
  stored.LoadFrom(bytes);
  ++FStateChecks;
  if (stored.State == FCheckedState) return;
  if (FCheckedState != -1) ++FOtherCommitsSeen;
  FCheckedState = stored.State;
  DropPageRun();
  // Images in use stay, and are checked again before they are trusted.
  NoteViewChange();
  if (FSharedPages) DropUnusedSharedPages();
}

bool TZIXDiskPageManager::BeginGuardedRead() {
  const int64_t headerByte = FOffsetToLockedBytes + ZIXDBHeaderByteOffset;
  int32_t waits = 0;
  for (;;) {
    TakeHeaderByteShared();
    if (!FJournal || !FJournal->Exists()) break;
    if (FJournal->IsHeldByItsWriter()) {
      // A commit under way (see RecoverHotJournal): waited for.
      FDatabaseFile->UnlockByte(headerByte, 1, TLockMode::Shared);
      WaitForJournalWriter(waits);
      continue;
    }
    // A journal that has nothing to give this file (another database's, or
    // one that preceded every write) is left to a writer: rolling it back
    // would change nothing, and waiting for it would never end.
    if (ReadOnly() && JournalIsHarmless()) break;
    // A writer died mid-commit: its journal goes back before anything is
    // read, under the byte held exclusive; then the read starts over.
    const bool recovered = RecoverWithByteUpgraded();
    FGuardedState = -1;
    if (!recovered) WaitForJournalWriter(waits);
  }
  try {
    LoadDBHeader();
  } catch (...) {
    FDatabaseFile->UnlockByte(headerByte, 1, TLockMode::Shared);
    throw;
  }
  FGuardedReadHeld = true;
  if (FGuardedState == FDBHeader.State) return false;
  FGuardedState = FDBHeader.State;
  NoteViewChange();
  if (FSharedPages && TakenPageCount() == 0) FSharedPages->Clear();
  return true;
}

bool TZIXDiskPageManager::JournalIsHarmless() {
  try {
    return FJournal->IsHarmlessFor(*FDatabaseFile);
  } catch (const std::exception&) {
    // Unreadable: the rollback that follows reports it.
    return false;
  }
}

void TZIXDiskPageManager::EndGuardedRead() {
  if (!FGuardedReadHeld) return;
  FGuardedReadHeld = false;
  FDatabaseFile->UnlockByte(FOffsetToLockedBytes + ZIXDBHeaderByteOffset, 1, TLockMode::Shared);
}

bool TZIXDiskPageManager::UnlockDBHeader() {
  if (FLockDBHeaderCount <= 0) return false;
  if (--FLockDBHeaderCount > 0) return true;
  return FDatabaseFile->UnlockByte(FOffsetToLockedBytes + ZIXDBHeaderByteOffset, 1);
}

bool TZIXDiskPageManager::LockPageReservation(int32_t pageNo) {
  return FDatabaseFile->LockByte(ZIXPageReservationLockBase + pageNo, 1);
}

bool TZIXDiskPageManager::UnlockPageReservation(int32_t pageNo) {
  return FDatabaseFile->UnlockByte(ZIXPageReservationLockBase + pageNo, 1);
}

bool TZIXDiskPageManager::LockLastObjectID() { return FDatabaseFile->LockByte(FOffsetToLastObjectID, 1); }

bool TZIXDiskPageManager::UnlockLastObjectID() { return FDatabaseFile->UnlockByte(FOffsetToLastObjectID, 1); }

bool TZIXDiskPageManager::LockPageByte(int32_t pageNo, uint16_t offset) {
  return FDatabaseFile->LockByte(GetPageOffset(pageNo) + offset, 1);
}

bool TZIXDiskPageManager::UnlockPageByte(int32_t pageNo, uint16_t offset) {
  return FDatabaseFile->UnlockByte(GetPageOffset(pageNo) + offset, 1);
}

bool TZIXDiskPageManager::ReleaseOwnPageByte(int32_t pageNo, uint16_t offset) {
  return FDatabaseFile->ReleaseOwnLock(GetPageOffset(pageNo) + offset, 1);
}

bool TZIXDiskPageManager::LockPageRegion(int32_t pageNo, uint16_t offset, uint16_t count) {
  return FDatabaseFile->LockByte(GetPageOffset(pageNo) + offset, count);
}

bool TZIXDiskPageManager::ReleaseOwnPageRegion(int32_t pageNo, uint16_t offset, uint16_t count) {
  return FDatabaseFile->ReleaseOwnLock(GetPageOffset(pageNo) + offset, count);
}

bool TZIXDiskPageManager::IsPageByteLocked(int32_t pageNo, uint16_t offset) {
  return FDatabaseFile->IsByteLocked(GetPageOffset(pageNo) + offset);
}

bool TZIXDiskPageManager::IsPageRegionLocked(int32_t pageNo, uint16_t offset, uint16_t count) {
  return FDatabaseFile->IsRegionLocked(GetPageOffset(pageNo) + offset, count);
}

// --- Object IDs -------------------------------------------------------------

int32_t TZIXDiskPageManager::GetNextObjectID() {
  CheckOpened(30399);
  if (!TryUsingTimeOut([this] { return LockLastObjectID(); }, ZIXStandardLockTries, ZIXStandardLockDelay))
    throw EZIXException(30401, "Cannot get NextObjectID. File area is Locked.");
  struct TRelease {
    TZIXDiskPageManager* Owner;
    ~TRelease() { Owner->UnlockLastObjectID(); }
  } release{this};
  uint8_t bytes[sizeof(int32_t)];
  ReadExactly(bytes, 30400, FOffsetToLastObjectID, sizeof(bytes));
  int32_t next = int32_t(uint32_t(LoadValue<int32_t>(bytes)) + 1u);
  if (ReadOnly()) {
    // The counter cannot move on in the file; counting on from the last ID
    // this process handed out keeps its IDs apart.
    if (FReadOnlyObjectID >= next) next = FReadOnlyObjectID + 1;
    FReadOnlyObjectID = next;
    return next;
  }
  StoreValue(bytes, next);
  // Other processes count on from it at once: never held with a commit.
  FDatabaseFile->WriteStored(bytes, 30404, FOffsetToLastObjectID, sizeof(bytes));
  return next;
}

void TZIXDiskPageManager::InitObjectID() {
  if (!TryUsingTimeOut([this] { return LockLastObjectID(); }, ZIXStandardLockTries, ZIXStandardLockDelay)) return;
  struct TRelease {
    TZIXDiskPageManager* Owner;
    ~TRelease() { Owner->UnlockLastObjectID(); }
  } release{this};
  if (ReadOnly()) return;
  uint8_t bytes[sizeof(int32_t)] = {};
  FDatabaseFile->WriteBuffer(bytes, 30406, FOffsetToLastObjectID, sizeof(bytes));
}

// --- File size --------------------------------------------------------------

void TZIXDiskPageManager::ExtendFile(int32_t pageCount) {
  DropPageRun();
  if (pageCount < 1) return;
  // The new pages get their blocks now: a sparse file would need them at
  // the first write of each, which a full disk fails half-way through the
  // commit.
  // The growth is not held back like a write: a commit's journal is
  // durable before it, or a crash would leave the file longer than its
  // header says with no journal to cut it back.
  if (FJournal && FJournal->IsActive()) FJournal->SyncOnce();
  const int64_t size = FDatabaseFile->GetSize();
  FDatabaseFile->Allocate(30370, size, int64_t(pageCount) * FPageSize);
  FDBHeader.TotalPageCount += pageCount;
}

void TZIXDiskPageManager::TruncateFile(int32_t pageCount) {
  DropPageRun();
  if (pageCount < 1 || pageCount > FDBHeader.TotalPageCount) return;
  // Map pages that are cut off come back with the old size when a commit
  // is rolled back, so their bytes are saved first.
  for (int32_t pageNo = FDBHeader.TotalPageCount - pageCount; pageNo < FDBHeader.TotalPageCount; ++pageNo)
    if (FDatabaseFreeSpaceManager && FDatabaseFreeSpaceManager->IsPagePfsOrEam(pageNo))
      BeforeOverwrite(GetPageOffset(pageNo), FPageSize);
  // The cut is not held back like a write: what it takes is in the
  // journal, durably, before.
  if (FJournal && FJournal->IsActive()) FJournal->Sync();
  FDBHeader.TotalPageCount -= pageCount;
  FDatabaseFile->SetSize(FDatabaseFile->GetSize() - int64_t(pageCount) * FPageSize);
  SaveDBHeader(true);
}

void TZIXDiskPageManager::TruncateDatabase() {
  const int32_t unused = FDBHeader.TotalPageCount - 1 - FDBHeader.LastUsedPageNo;
  if (unused > 0) TruncateFile(unused);
}

// --- Commit -----------------------------------------------------------------

TZIXSessionPageInfo* TZIXDiskPageManager::SessionInfo(int32_t sessionID) {
  for (auto& session : FSessions)
    if (session->SessionID == sessionID) return session.get();
  return nullptr;
}

void TZIXDiskPageManager::BeforeOverwrite(int64_t offset, int64_t count) {
  DropPageRun();
  if (!FJournal || !FJournal->IsActive() || FJournal->Covers(offset, count)) return;
  FJournal->Save(*FDatabaseFile, offset, count);
  // A held write waits for the new images, which sync the journal.
  if (!FDatabaseFile->HoldsWrites()) FJournal->Sync();
}

std::vector<int32_t> TZIXDiskPageManager::PagesCommitWrites(const TZIXSessionPageInfo& session) const {
  std::vector<int32_t> pages;
  for (int32_t itemNo = 0; itemNo < session.DirtyPages.Count(); ++itemNo)
    pages.push_back(session.DirtyPages.PageAt(itemNo)->PageNo());
  auto addWithMapPages = [&](int32_t pageNo, bool itself) {
    if (itself) pages.push_back(pageNo);
    pages.push_back(FDatabaseFreeSpaceManager->PfsPageNoForPageNo(pageNo));
    pages.push_back(FDatabaseFreeSpaceManager->EamPageNoForPageNo(pageNo));
  };
  for (int32_t itemNo = 0; itemNo < session.AddedPageNumbers.ItemCount; ++itemNo)
    addWithMapPages(session.AddedPageNumbers.Items[itemNo], false);
  for (int32_t itemNo = 0; itemNo < session.RemovedPageNumbers.ItemCount; ++itemNo)
    addWithMapPages(session.RemovedPageNumbers.Items[itemNo], true);
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  return pages;
}

std::vector<int32_t> TZIXDiskPageManager::IdentityPageCandidates(const std::vector<int32_t>& written) const {
  const int32_t total = FDBHeader.TotalPageCount;
  auto isWritten = [&](int32_t pageNo) { return std::binary_search(written.begin(), written.end(), pageNo); };
  std::vector<int32_t> chosen;
  auto choose = [&](int32_t pageNo) {
    if (pageNo < 0 || pageNo >= total || isWritten(pageNo) ||
        std::find(chosen.begin(), chosen.end(), pageNo) != chosen.end())
      return;
    chosen.push_back(pageNo);
  };
  const int64_t writtenInFile =
      std::count_if(written.begin(), written.end(), [&](int32_t pageNo) { return pageNo >= 0 && pageNo < total; });
  if (total - writtenInFile <= ZIXJournalIdentityPages) {
    for (int32_t pageNo = 0; pageNo < total; ++pageNo) choose(pageNo);
    return chosen;
  }
  // The system directory's first page is written once, with a State drawn
  // at random when the file was made; the map pages change with every page
  // taken or given back; the highest used pages are where a file grows.
  // The rest are drawn at random.
  choose(ZIXSystemDirectoryPageNo);
  const int32_t quarter = ZIXJournalIdentityPages / 4;
  for (int32_t pageNo = 0; pageNo < total && int32_t(chosen.size()) < quarter;
       pageNo += FDatabaseFreeSpaceManager->PfsPagesAddressed())
    choose(pageNo);
  for (int32_t pageNo = 0; pageNo < total && int32_t(chosen.size()) < 2 * quarter;
       pageNo += FDatabaseFreeSpaceManager->EamPagesAddressed())
    choose(FDatabaseFreeSpaceManager->CorrectEamPageNo(pageNo));
  for (int32_t pageNo = std::min(FDBHeader.LastUsedPageNo, total - 1);
       pageNo >= 0 && int32_t(chosen.size()) < 3 * quarter; --pageNo)
    choose(pageNo);
  for (int32_t draws = 0; draws < 4 * ZIXJournalIdentityPages && int32_t(chosen.size()) < ZIXJournalIdentityPages;
       ++draws)
    choose(int32_t(RandomBelow(uint64_t(total))));
  return chosen;
}

std::vector<TZIXJournalSample> TZIXDiskPageManager::IdentitySamples(const TZIXSessionPageInfo& session) {
  std::vector<TZIXJournalSample> samples;
  std::vector<uint8_t> image(FPageSize);
  for (int32_t pageNo : IdentityPageCandidates(PagesCommitWrites(session))) {
    const int64_t offset = GetPageOffset(pageNo);
    int64_t bytesRead = 0;
    if (!FDatabaseFile->ReadBuffer(image.data(), offset, FPageSize, &bytesRead) || bytesRead != FPageSize) continue;
    // The direct-access files change outside commits.
    const uint16_t type = GetPageHeaderType(image.data());
    if (type == ptActiveSessionListPage || type == ptTableLocksPage) continue;
    samples.push_back({offset, uint32_t(FPageSize), JournalSampleChecksum(image.data(), uint32_t(FPageSize))});
  }
  return samples;
}

void TZIXDiskPageManager::StartJournal(const TZIXSessionPageInfo& session) {
  // The journal names its database by the head the commit starts from and
  // by pages the commit does not write.
  std::string head(size_t(FOffsetToLockedBytes - FOffsetToDBHeader), '\0');
  ReadExactly(head.data(), 10464, FOffsetToDBHeader, int64_t(head.size()));
  FHeaderAtCommitStart = head.substr(0, size_t(ZIXDBHeaderSize));
  FJournal->Begin(FDatabaseFile->GetSize(), FOffsetToDBHeader, head, IdentitySamples(session));
  // The head up to the object-ID slot: the commit never writes that slot,
  // and IDs handed out meanwhile must not be taken back.
  FJournal->Save(*FDatabaseFile, FOffsetToDBHeader, FOffsetToLastObjectID - FOffsetToDBHeader);
  auto savePage = [this](int32_t pageNo) {
    if (pageNo >= 0 && pageNo < FDBHeader.TotalPageCount)
      FJournal->Save(*FDatabaseFile, GetPageOffset(pageNo), FPageSize);
  };
  for (int32_t itemNo = 0; itemNo < session.DirtyPages.Count(); ++itemNo)
    savePage(session.DirtyPages.PageAt(itemNo)->PageNo());
  auto saveMapPages = [&](int32_t pageNo) {
    savePage(FDatabaseFreeSpaceManager->PfsPageNoForPageNo(pageNo));
    savePage(FDatabaseFreeSpaceManager->EamPageNoForPageNo(pageNo));
  };
  for (int32_t itemNo = 0; itemNo < session.AddedPageNumbers.ItemCount; ++itemNo)
    saveMapPages(session.AddedPageNumbers.Items[itemNo]);
  for (int32_t itemNo = 0; itemNo < session.RemovedPageNumbers.ItemCount; ++itemNo) {
    const int32_t pageNo = session.RemovedPageNumbers.Items[itemNo];
    savePage(pageNo);
    saveMapPages(pageNo);
  }
  // What was written outside commits (the direct-access files, object IDs)
  // is made durable before the first overwrite, with the space the saves
  // allocated: the journal restores only what the commit itself overwrites.
  FDatabaseFile->FlushFileBuffers();
  // The commit's writes wait until the journal knows what they leave in
  // every range it saved (CompleteWrittenChanges); the journal is synced
  // then, once.
  FDatabaseFile->HoldWrites();
}

void TZIXDiskPageManager::CompleteWrittenChanges(int32_t) {
  // The counter wraps: 2147483647 is followed by -2147483648.
  const int32_t stateBefore = FDBHeader.State;
  FDBHeader.State = int32_t(uint32_t(stateBefore) + 1u);
  // With no other commit since the last check, the cache stays good: what
  // this commit changed it holds itself.
  auto keepCacheChecked = [&] {
    if (stateBefore == FCheckedState) FCheckedState = FDBHeader.State;
  };
  if (FUnjournaled) {
    // Still unfinished until the seal; nothing to make durable yet.
    keepCacheChecked();
    SaveDBHeader(false);
    return;
  }
  FDBHeader.WriteChangesState = ZIXConsistentWriteState;
  SaveDBHeader(false);
  FJournal->RecordNewImages(*FDatabaseFile);
  MarkStoredHeaderWriting();
  // The head is the lowest range: written last, as the commit's end.
  FDatabaseFile->WriteHeldWrites(10469);
  FDatabaseFile->FlushFileBuffers();
  // The journal's deletion is the commit: into a file whose name another
  // program gave to another file meanwhile, nothing is committed. The
  // caller rolls the pages written back.
  RaiseIfReplaced();
  FJournal->Finish();
  keepCacheChecked();
}

void TZIXDiskPageManager::MarkStoredHeaderWriting() {
  // Before any page, the file says that a commit writes it: one whose
  // journal went missing after a crash is known to need repair.
  std::string header = FHeaderAtCommitStart;
  header[size_t(ZIXDBHeaderStateOffset + 4)] = char(ZIXWritingChangesState);
  FDatabaseFile->WriteStored(header.data(), 10462, FOffsetToDBHeader, int64_t(header.size()));
}

void TZIXDiskPageManager::RollBackFailedCommit() {
  DropPageRun();
  // What the commit held back never reaches the file.
  FDatabaseFile->DropHeldWrites();
  NoteViewChange();
  try {
    FJournal->RollBackOwn(*FDatabaseFile);
    LoadDBHeader();
    FNeedsRecovery = false;
  } catch (const std::exception&) {
    // The journal stays for the next writer; until then nothing is read.
    FNeedsRecovery = true;
  }
}

void TZIXDiskPageManager::DiscardUnusedJournal() {
  FDatabaseFile->DropHeldWrites();
  if (!FJournal->IsActive()) return;
  // Nothing of the database was overwritten yet: the journal has nothing
  // to give back and simply goes.
  try {
    FJournal->Discard();
  } catch (const std::exception&) {
    RollBackFailedCommit();
  }
}

void TZIXDiskPageManager::BeginUnjournaledBuild() {
  CheckOpened(20213);
  TakeHeaderLock(20213);
  TZIXDBHeaderLockHold hold(*this);
  LoadDBHeader();
  // Unfinished from now on: a file cut short anywhere in the build says so.
  FDBHeader.WriteChangesState = ZIXWritingChangesState;
  SaveDBHeader(true);
  FUnjournaled = true;
  FUnjournaledFailed = false;
}

void TZIXDiskPageManager::SealUnjournaledBuild() {
  if (!FUnjournaled) return;
  if (FUnjournaledFailed)
    throw EZIXException(20213, "Cannot complete database file '%s': a commit failed", {FDatabaseFile->FileName()});
  TakeHeaderLock(20213);
  TZIXDBHeaderLockHold hold(*this);
  // Every page is durable before the header says the file is whole.
  FDatabaseFile->FlushFileBuffers();
  LoadDBHeader();
  FDBHeader.WriteChangesState = ZIXConsistentWriteState;
  SaveDBHeader(false);
  FDatabaseFile->FlushFileBuffers();
  FUnjournaled = false;
}

void TZIXDiskPageManager::ApplyUnjournaledChanges(int32_t sessionID, TZIXSessionPageInfo& session) {
  if (FUnjournaledFailed)
    throw EZIXException(20213, "Cannot write changes into database file '%s': an earlier commit failed",
                        {FDatabaseFile->FileName()});
  TakeHeaderLock(20213);
  TZIXDBHeaderLockHold hold(*this);
  LoadDBHeader();
  const int32_t stateBefore = FDBHeader.State;
  const std::vector<int32_t> added(session.AddedPageNumbers.Items.begin(),
                                   session.AddedPageNumbers.Items.begin() + session.AddedPageNumbers.ItemCount);
  try {
    FDBHeader.WriteChangesState = ZIXWritingChangesState;
    SaveDBHeader(true);
    FDatabaseFreeSpaceManager->UseReservedPages(added);
    TZIXPageManager::ApplyChanges(sessionID);
  } catch (...) {
    // Nothing can take the commit back: the file stays unfinished.
    FUnjournaledFailed = true;
    throw;
  }
  NoteOwnCommit(stateBefore, FDBHeader.State);
  ReleaseAddedPages(added);
}

void TZIXDiskPageManager::BeforeAddPage(TZIXSessionPageInfo& session) {
  if (FUnjournaled) WriteBuildPagesWhenMany(session);
}

int32_t TZIXDiskPageManager::BuildChangedPagesLimit() const {
  return std::max(FCacheCapacity, MinBuildChangedPages);
}

void TZIXDiskPageManager::WriteBuildPagesWhenMany(TZIXSessionPageInfo& session) {
  if (session.DirtyPages.Count() < BuildChangedPagesLimit()) return;
  if (FUnjournaledFailed)
    throw EZIXException(20213, "Cannot write changes into database file '%s': an earlier commit failed",
                        {FDatabaseFile->FileName()});
  TakeHeaderLock(20213);
  TZIXDBHeaderLockHold hold(*this);
  const std::vector<int32_t> added(session.AddedPageNumbers.Items.begin(),
                                   session.AddedPageNumbers.Items.begin() + session.AddedPageNumbers.ItemCount);
  try {
    // Recorded before written, as a commit records them; the commit then
    // records only the pages added after.
    FDatabaseFreeSpaceManager->UseReservedPages(added);
    session.AddedPageNumbers.SetSize(0);
    session.WrittenEarly = true;
    WriteUnusedChangedPages(session);
  } catch (...) {
    FUnjournaledFailed = true;
    throw;
  }
  // The seal's sync would otherwise hand the whole file to the disk at
  // once while the build waits; started now, the disk writes it while the
  // build goes on. Nothing counts on it before that sync.
  FDatabaseFile->StartWriteBack();
}

void TZIXDiskPageManager::CancelChanges(int32_t sessionID) {
  DropDeferredChanges(sessionID);
  const TZIXSessionPageInfo* session = SessionInfo(sessionID);
  const bool writtenEarly = session != nullptr && session->WrittenEarly;
  TZIXPageManager::CancelChanges(sessionID);
  if (!writtenEarly) return;
  // What was written stays written: the build can no longer be whole, and
  // the shared images of the written pages are not the committed ones.
  FUnjournaledFailed = true;
  DropUnusedSharedPages();
}

void TZIXDiskPageManager::ReleaseAddedPages(const std::vector<int32_t>& added) {
  // The map holds the pages now; nobody else can take them. The commit has
  // happened whatever the release does: a reservation lock that will not
  // go keeps other processes off one used page until the file closes, and
  // the file object reports its lock trouble at the next lock.
  for (int32_t pageNo : added) {
    try {
      FDatabaseFreeSpaceManager->ReleasePage(pageNo);
    } catch (const EZIXException&) {
    }
  }
}

void TZIXDiskPageManager::ApplyChanges(int32_t sessionID) {
  // Written into the session's pages before the commit looks at them.
  WriteDeferredChanges(sessionID);
  TZIXSessionPageInfo* session = SessionInfo(sessionID);
  if (!session || !session->HasChanges()) return;
  if (FUnjournaled) {
    ApplyUnjournaledChanges(sessionID, *session);
    return;
  }
  TakeHeaderLock(20213);
  TZIXDBHeaderLockHold hold(*this);
  LoadDBHeader();
  const int32_t stateBefore = FDBHeader.State;
  const std::vector<int32_t> removed(session->RemovedPageNumbers.Items.begin(),
                                     session->RemovedPageNumbers.Items.begin() + session->RemovedPageNumbers.ItemCount);
  const std::vector<int32_t> added(session->AddedPageNumbers.Items.begin(),
                                   session->AddedPageNumbers.Items.begin() + session->AddedPageNumbers.ItemCount);
  bool journaled = false;
  try {
    StartJournal(*session);
    journaled = true;
    FDBHeader.WriteChangesState = ZIXWritingChangesState;
    SaveDBHeader(true);
    // The added pages enter the map first: a page added and released in
    // one transaction is then freed like any other.
    FDatabaseFreeSpaceManager->UsePages(added);
    TZIXPageManager::ApplyChanges(sessionID);
  } catch (...) {
    // The file goes back to the last commit; the pages freed so far are
    // in use there again, so the session is to free them all once more.
    session->RemovedPageNumbers.SetSize(0);
    for (int32_t pageNo : removed) session->RemovedPageNumbers.Append(pageNo);
    if (journaled)
      RollBackFailedCommit();
    else
      DiscardUnusedJournal();
    throw;
  }
  NoteOwnCommit(stateBefore, FDBHeader.State);
  ReleaseAddedPages(added);
}
