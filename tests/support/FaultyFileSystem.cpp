/*
 * Wraps each opened or created file in a TFaultyFile that registers with its owner. Each call runs
 * the step hook and the chosen faults before reaching the base file. Pre-images of unflushed
 * changes are recorded so a simulated crash can undo them. The owner holds the shared state:
 * budgets, call countdowns, counters, and per-path maps of merged, non-overlapping byte ranges
 * that hold disk space. Create, delete, rename, move and MakeHole keep those ranges and the
 * free-byte count in step. Crash rolls back every open file's unflushed changes, then runs the
 * crash action or raises SIGKILL.
 */
#include "tests/support/FaultyFileSystem.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "platform/os/OSError.h"

namespace {

using TSpaceRanges = std::map<int64_t, int64_t>;

// The bytes of [from, to) that no range holds.
int64_t MissingBytes(const TSpaceRanges& ranges, int64_t from, int64_t to) {
  // Example: ranges {0→100, 200→300}, from 50 to 250. The first range moves at to 100, and the
  // second adds the gap of 100 and moves at to 300. The tail adds max(0, 250−300) = 0, so the
  // answer is 100.
  int64_t missing = 0;
  int64_t at = from;
  // Stepping back from upper_bound reaches the last range starting at or before from, which may
  // cover it.
  auto range = ranges.upper_bound(from);
  if (range != ranges.begin()) --range;
  for (; range != ranges.end() && at < to; ++range) {
    // A range ending at or before the covered point adds nothing.
    if (range->second <= at) continue;
    if (range->first >= to) break;
    if (range->first > at) missing += range->first - at;
    at = std::max(at, range->second);
  }
  return missing + std::max<int64_t>(0, to - at);
}

void AddRange(TSpaceRanges& ranges, int64_t from, int64_t to) {
  // An empty or reversed range is ignored.
  if (from >= to) return;
  auto range = ranges.upper_bound(from);
  // The previous range is merged when it reaches from, even when it only touches it. With {0→100},
  // adding 100→150 gives {0→150}.
  if (range != ranges.begin() && std::prev(range)->second >= from) --range;
  // Every range starting at or before to is swallowed into the new one.
  while (range != ranges.end() && range->first <= to) {
    from = std::min(from, range->first);
    to = std::max(to, range->second);
    range = ranges.erase(range);
  }
  ranges[from] = to;
}

// Drops every byte from size on; answers how many held space.
int64_t CutRanges(TSpaceRanges& ranges, int64_t size) {
  int64_t cut = 0;
  // Example: {0→100, 200→300} cut at 250. The first range stays, the second is trimmed to 200→250,
  // and the answer is 50.
  for (auto range = ranges.begin(); range != ranges.end();) {
    if (range->second <= size) {
      ++range;
      continue;
    }
    const int64_t keep = std::max(range->first, size);
    cut += range->second - keep;
    if (keep > range->first) {
      range->second = keep;
      ++range;
    } else {
      range = ranges.erase(range);
    }
  }
  return cut;
}

// A disk writes a sector whole: a write cut short keeps its first half
// down to the last sector boundary in it (none when it holds none).
constexpr int64_t SectorSize = 512;

int64_t TornKeep(int64_t offset, int64_t count) {
  // Example: offset 1000, count 600. Half of the count ends at 1300, which rounds down to sector
  // boundary 1024, so 24 bytes are kept. Offset 100, count 100 rounds down to 0 and is clamped to
  // 0.
  return std::max<int64_t>((offset + count / 2) / SectorSize * SectorSize - offset, 0);
}

int64_t TotalBytes(const TSpaceRanges& ranges) {
  int64_t total = 0;
  for (auto [from, to] : ranges) total += to - from;
  return total;
}

}  // namespace

// A file of the base file system whose calls pass the faults first.
class TFaultyFile final : public TFile {
 public:
  TFaultyFile(TFaultyFileSystem& owner, std::unique_ptr<TFile> base)
      : TFile(base->Path()), FOwner(owner), FBase(std::move(base)) {
    // Being registered is what lets Crash reach this file's unflushed changes; the destructor
    // removes it again.
    FOwner.FOpenFiles.push_back(this);
  }
  ~TFaultyFile() override {
    auto& files = FOwner.FOpenFiles;
    files.erase(std::remove(files.begin(), files.end(), this), files.end());
  }

  // Undoes the unflushed changes, newest first, each as the draw says.
  void LoseUnsyncedChanges(std::mt19937& random) {
    // Going newest first means the oldest pre-image of a byte is restored last.
    for (auto change = FUnsynced.rbegin(); change != FUnsynced.rend(); ++change) {
      // A draw of 0 drops the change whole, 1 tears it and 2 keeps it.
      const uint32_t fate = random() % 3;
      if (fate == 2) continue;  // the disk kept it
      // Torn: the first half of the new bytes stayed, in whole sectors.
      const size_t keep = fate == 1 ? size_t(TornKeep(change->Offset, int64_t(change->NewCount))) : 0;
      // A dropped change goes back to its earlier size. A torn one keeps at least the kept prefix.
      // The old bytes past the prefix are then written back.
      FBase->SetSize(std::max(change->SizeBefore, fate == 1 ? change->Offset + int64_t(keep) : 0));
      if (change->OldBytes.size() > keep)
        FBase->Write(change->OldBytes.data() + keep, int64_t(change->OldBytes.size() - keep),
                     change->Offset + int64_t(keep));
    }
    FUnsynced.clear();
  }

  int64_t Read(void* buffer, int64_t count, int64_t offset) override {
    Step(TFileStep::Read, offset, count);
    // Reads counted by FailNextReads fail before the base is touched.
    if (FOwner.FFailingReads > 0) {
      --FOwner.FFailingReads;
      throw EOSError(EIO, "read", Path());
    }
    // A read larger than the remaining budget fails whole and reads nothing.
    if (FOwner.FReadBudget != TFaultyFileSystem::Unlimited && count > FOwner.FReadBudget)
      throw EOSError(EIO, "read", Path());
    int64_t done = FBase->Read(buffer, count, offset);
    int64_t corrupt = FOwner.FCorruptByteOffset;
    // Only the caller's buffer is flipped, and only when the byte lies within the bytes actually
    // read.
    if (corrupt != TFaultyFileSystem::Unlimited && corrupt >= offset && corrupt < offset + done)
      static_cast<uint8_t*>(buffer)[corrupt - offset] ^= 0xFF;
    Spend(FOwner.FReadBudget, done);
    FOwner.FBytesRead += done;
    return done;
  }

  void Write(const void* buffer, int64_t count, int64_t offset) override {
    Step(TFileStep::Write, offset, count);
    FailChosenWriteCall("write");
    // A torn crash writes the torn prefix, remembered first so the losses can undo it too. When a
    // crash action returns, the write goes on as an ordinary one.
    if (Strikes(FOwner.FCrashAtWrite)) {
      if (FOwner.FTornCrash) {
        Remember(offset, TornKeep(offset, count));
        FBase->Write(buffer, TornKeep(offset, count), offset);
      }
      FOwner.Crash();
    }
    TSpaceRanges& space = FOwner.FSpace[Path()];
    // Space is taken only for bytes that hold none yet; running out throws ENOSPC before anything
    // is written.
    FOwner.TakeSpace(MissingBytes(space, offset, offset + count), Path());
    Remember(offset, count);
    int64_t budget = FOwner.FWriteBudget;
    // Crossing the budget stores the bytes up to it and sets the budget to 0, so every later write
    // fails and writes nothing.
    if (budget != TFaultyFileSystem::Unlimited && count > budget) {
      FBase->Write(buffer, budget, offset);
      AddRange(space, offset, offset + budget);
      FOwner.FBytesWritten += budget;
      FOwner.FWriteBudget = 0;
      throw EOSError(ENOSPC, "write", Path());
    }
    FBase->Write(buffer, count, offset);
    AddRange(space, offset, offset + count);
    Spend(FOwner.FWriteBudget, count);
    FOwner.FBytesWritten += count;
  }

  void Allocate(int64_t offset, int64_t count) override {
    // An allocation is not counted as a write call.
    TFaultyFileSystem::Check(FOwner.FAllocateError, Path(), "allocate");
    TSpaceRanges& space = FOwner.FSpace[Path()];
    FOwner.TakeSpace(MissingBytes(space, offset, offset + count), Path());
    const int64_t size = FBase->GetSize();
    // Growing the file is remembered as a zero-byte change at the old size, so a loss can shrink
    // it back.
    if (offset + count > size) Remember(size, 0);
    FBase->Allocate(offset, count);
    AddRange(space, offset, offset + count);
  }

  int64_t GetSize() override {
    TFaultyFileSystem::Check(FOwner.FGetSizeError, Path(), "get the size of");
    return FBase->GetSize();
  }

  void SetSize(int64_t newSize) override {
    TFaultyFileSystem::Check(FOwner.FSetSizeError, Path(), "set the size of");
    const int64_t size = FBase->GetSize();
    // A cut remembers the removed bytes; growth remembers only the old size.
    if (newSize < size) Remember(newSize, size - newSize);
    else Remember(size, 0);
    FBase->SetSize(newSize);
    // A grown file has a hole there; a cut one gives its blocks back.
    const int64_t cut = CutRanges(FOwner.FSpace[Path()], newSize);
    if (FOwner.FSpaceLimited) FOwner.FFreeSpace += cut;
  }

  void Flush() override {
    TFaultyFileSystem::Check(FOwner.FFlushError, Path(), "flush");
    // With ModelSyncsOnly the real flush is skipped, but clearing the list still ends the losses'
    // window.
    if (!FOwner.FModelSyncsOnly) FBase->Flush();
    FUnsynced.clear();
  }

  // Only a hint: what it starts may still be lost, so the losses' window
  // stays open.
  void StartWriteBack() override {
    ++FOwner.FWriteBackCalls;
    if (!FOwner.FModelSyncsOnly) FBase->StartWriteBack();
  }

  void Close() override { FBase->Close(); }
  bool IsOpen() const override { return FBase->IsOpen(); }

  bool Lock(int64_t offset, int64_t count, TLockMode mode) override {
    // Once the countdown strikes, the error is stored as the lock error, so it stays for every
    // later lock call.
    if (Strikes(FOwner.FFailingLockCall)) FOwner.FLockError = FOwner.FLockCallError;
    // A faulted lock never reaches the hook, while an unlock passes the hook before its fault
    // check.
    if (!PassLockFault(FOwner.FLockError, "lock")) return false;
    Step(TFileStep::Lock, offset, count);
    const bool granted = FBase->Lock(offset, count, mode);
    if (granted) Step(TFileStep::Locked, offset, count);
    return granted;
  }
  bool Unlock(int64_t offset, int64_t count, TLockMode mode) override {
    Step(TFileStep::Unlock, offset, count);
    if (!PassLockFault(FOwner.FUnlockError, "unlock")) return false;
    return FBase->Unlock(offset, count, mode);
  }
  bool IsLocked(int64_t offset, int64_t count) override { return FBase->IsLocked(offset, count); }
  bool HoldsLocks() const override { return FBase->HoldsLocks(); }
  bool IsNamedBy(const std::string& path) override { return FBase->IsNamedBy(path); }

 private:
  void Step(TFileStep step, int64_t offset, int64_t count) {
    if (FOwner.FStepHook) FOwner.FStepHook(step, Path(), offset, count);
  }

  // False for a chosen conflict, which the call answers as the real one
  // does; raises any other chosen errno; True when no fault is set.
  bool PassLockFault(int errorCode, const char* operation) const {
    if (errorCode == 0) return true;
    if (IsLockConflict(errorCode)) return false;
    throw EOSError(errorCode, operation, Path());
  }

  // The bytes and size a change is about to overwrite, while unflushed
  // changes can be lost.
  struct TChange {
    int64_t Offset;
    int64_t SizeBefore;
    size_t NewCount;
    std::string OldBytes;
  };

  void Remember(int64_t offset, int64_t count) {
    if (!FOwner.FLoseUnsynced) return;
    // The pre-image is the current size plus the old bytes the change covers. A read near the end
    // of the file may be short, so OldBytes is trimmed; the bytes past the old end are undone by
    // the size reset instead.
    TChange change{offset, FBase->GetSize(), size_t(count), std::string(size_t(count), '\0')};
    change.OldBytes.resize(size_t(FBase->Read(change.OldBytes.data(), count, offset)));
    FUnsynced.push_back(std::move(change));
  }

  // Counts a write or allocation call; the one chosen to fail, and the
  // run after it, fail with ENOSPC.
  void FailChosenWriteCall(const char* operation) {
    ++FOwner.FWriteCalls;
    if (!Strikes(FOwner.FFailingWriteCall)) return;
    // After the chosen call fails, the countdown is set to 1 so the next call strikes too, until
    // the count runs out. Example: n = 3, count = 2 makes calls 3 and 4 fail.
    if (--FOwner.FFailingWriteCount > 0) FOwner.FFailingWriteCall = 1;
    throw EOSError(ENOSPC, operation, Path());
  }

  // Counts one call against a countdown; True for the call it names.
  static bool Strikes(int64_t& countdown) { return countdown > 0 && --countdown == 0; }

  static void Spend(int64_t& budget, int64_t bytes) {
    // The budget goes down to 0 and never below it.
    if (budget != TFaultyFileSystem::Unlimited) budget -= std::min(budget, bytes);
  }

  TFaultyFileSystem& FOwner;
  std::unique_ptr<TFile> FBase;
  std::vector<TChange> FUnsynced;
};

void TFaultyFileSystem::Crash() {
  // The losses run on every open file before the crash action.
  if (FLoseUnsynced)
    for (TFaultyFile* file : FOpenFiles) file->LoseUnsyncedChanges(FLossRandom);
  if (FCrashAction) {
    FCrashAction();
    return;
  }
  ::raise(SIGKILL);
}

void TFaultyFileSystem::SyncFolder(const std::string& folderPath) {
  Check(FFlushError, folderPath, "sync folder");
  if (!FModelSyncsOnly) FBase.SyncFolder(folderPath);
}

// Only faults are reset here. Counters, the hook, the crash action, ModelSyncsOnly, the free bytes
// and the space ranges stay as they are.
void TFaultyFileSystem::Heal() {
  FReadBudget = Unlimited;
  FWriteBudget = Unlimited;
  FOpenError = 0;
  FTemporaryNameError = 0;
  FSetSizeError = 0;
  FFlushError = 0;
  FGetSizeError = 0;
  FFailingReads = 0;
  FAvailableSpaceFaked = false;
  FCorruptByteOffset = Unlimited;
  FLockError = 0;
  FUnlockError = 0;
  FFailingLockCall = 0;
  FFailingWriteCall = 0;
  FFailingWriteCount = 0;
  FCrashAtWrite = 0;
  FLoseUnsynced = false;
  FSpaceLimited = false;
  FAllocateError = 0;
}

void TFaultyFileSystem::Check(int errorCode, const std::string& path, const char* operation) {
  if (errorCode != 0) throw EOSError(errorCode, operation, path);
}

std::unique_ptr<TFile> TFaultyFileSystem::OpenFile(const std::string& path, TFileAccess access,
                                                   TFileShare share) {
  ++FOpens;
  Check(FOpenError, path, "open");
  std::unique_ptr<TFile> file = FBase.OpenFile(path, access, share);
  // A path seen for the first time is counted as holding space for its whole current size. The
  // free bytes are not charged for it.
  if (FSpace.find(path) == FSpace.end()) AddRange(FSpace[path], 0, file->GetSize());
  return std::make_unique<TFaultyFile>(*this, std::move(file));
}

void TFaultyFileSystem::ProbeOpen(const std::string& path, TFileAccess access, TFileShare share) {
  ++FOpens;
  Check(FOpenError, path, "open");
  FBase.ProbeOpen(path, access, share);
}

std::unique_ptr<TFile> TFaultyFileSystem::CreateFile(const std::string& path, bool temporary,
                                                     TFileShare share) {
  ++FOpens;
  Check(FOpenError, path, "create");
  std::unique_ptr<TFile> file = FBase.CreateFile(path, temporary, share);
  // A created file gives back the space of what it replaced and starts with no ranges.
  ForgetSpace(path);
  FSpace[path];
  return std::make_unique<TFaultyFile>(*this, std::move(file));
}

void TFaultyFileSystem::TakeSpace(int64_t needed, const std::string& path) {
  // Nothing is charged unless LimitSpace was called, and a write needing no new bytes always
  // passes.
  if (!FSpaceLimited || needed == 0) return;
  if (needed > FFreeSpace) throw EOSError(ENOSPC, "write", path);
  FFreeSpace -= needed;
}

void TFaultyFileSystem::ForgetSpace(const std::string& path) {
  auto found = FSpace.find(path);
  if (found == FSpace.end()) return;
  if (FSpaceLimited) FFreeSpace += TotalBytes(found->second);
  FSpace.erase(found);
}

int64_t TFaultyFileSystem::AllocatedBytes(const std::string& path) const {
  auto found = FSpace.find(path);
  return found == FSpace.end() ? 0 : TotalBytes(found->second);
}

void TFaultyFileSystem::MakeHole(const std::string& path, int64_t offset, int64_t count) {
  // Example: space {0→1000} with a hole at 100 for 200 becomes {0→100, 300→1000}, and 200 bytes
  // are freed. A path not yet tracked is first counted whole.
  if (FSpace.find(path) == FSpace.end())
    AddRange(FSpace[path], 0, FBase.OpenFile(path, TFileAccess::ReadOnly)->GetSize());
  TSpaceRanges& space = FSpace[path];
  const int64_t before = TotalBytes(space);
  const TSpaceRanges whole = space;
  CutRanges(space, offset);
  for (auto [from, to] : whole)
    if (to > offset + count) AddRange(space, std::max(from, offset + count), to);
  if (FSpaceLimited) FFreeSpace += before - TotalBytes(space);
}

void TFaultyFileSystem::DeleteFile(const std::string& path) {
  FBase.DeleteFile(path);
  ForgetSpace(path);
}

uint64_t TFaultyFileSystem::AvailableSpace(const std::string& folderPath) {
  // A faked answer wins over the modelled free bytes; negative modelled space answers 0.
  if (FAvailableSpaceFaked) return FAvailableSpace;
  if (FSpaceLimited) return uint64_t(std::max<int64_t>(0, FFreeSpace));
  return FBase.AvailableSpace(folderPath);
}

void TFaultyFileSystem::RenameFile(const std::string& oldPath, const std::string& newPath) {
  FBase.RenameFile(oldPath, newPath);
  MoveSpace(oldPath, newPath);
}

void TFaultyFileSystem::MoveFile(const std::string& oldPath, const std::string& newPath) {
  FBase.MoveFile(oldPath, newPath);
  MoveSpace(oldPath, newPath);
}

void TFaultyFileSystem::MoveSpace(const std::string& oldPath, const std::string& newPath) {
  // The destination's old space is freed first, then the moved file keeps its ranges under the new
  // path.
  ForgetSpace(newPath);
  auto found = FSpace.find(oldPath);
  if (found == FSpace.end()) return;
  TSpaceRanges ranges = std::move(found->second);
  FSpace.erase(found);
  FSpace[newPath] = std::move(ranges);
}

std::string TFaultyFileSystem::CreateTemporaryFileName(const std::string& prefix, const std::string& suffix) {
  // The error names prefix plus suffix, since no name exists yet.
  Check(FTemporaryNameError, prefix + suffix, "create temporary file");
  return FBase.CreateTemporaryFileName(prefix, suffix);
}
