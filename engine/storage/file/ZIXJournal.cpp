#include "engine/storage/file/ZIXJournal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

#include "engine/storage/codec/ZIXCompression.h"
#include "engine/storage/file/ZIXDiskHeader.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXUnaligned.h"
#include "platform/os/Environment.h"
#include "platform/os/File.h"
#include "platform/os/OSError.h"

namespace {

// The magic of the journals written now, of those before the new images,
// of those before the samples and of those before the head was recorded in
// the header.
constexpr char JournalMagic[8] = {'Z', 'I', 'X', 'J', 'R', 'N', 'L', '4'};
constexpr char ImagelessJournalMagic[8] = {'Z', 'I', 'X', 'J', 'R', 'N', 'L', '3'};
constexpr char SamplelessJournalMagic[8] = {'Z', 'I', 'X', 'J', 'R', 'N', 'L', '2'};
constexpr char HeadlessJournalMagic[8] = {'Z', 'I', 'X', 'J', 'R', 'N', 'L', '1'};
// Bytes of the header before the recorded head, and of the older header.
constexpr int64_t HeaderFixedSize = 8 + 8 + 8 + 8 + 4;
constexpr int64_t HeadlessHeaderSize = 32;
// A recorded head longer than this is damage, not a head; so are more
// samples than this.
constexpr int64_t HeadLimit = 64 * 1024;
constexpr int64_t SampleLimit = 64 * 1024;
// Bytes of a stored sample: offset, count, checksum.
constexpr int64_t SampleSize = 8 + 4 + 4;
// The offset that marks the new images' frame among the records.
constexpr int64_t NewImagesMark = -1;

// Calls visit with each part of [offset, offset + count) that one sector
// holds, in order.
template <typename TVisit>
void ForEachSectorPart(int64_t offset, int64_t count, TVisit visit) {
  for (int64_t at = offset; at < offset + count;) {
    const int64_t end = std::min(offset + count, (at / ZIXJournalSectorSize + 1) * ZIXJournalSectorSize);
    visit(at, end - at);
    at = end;
  }
}

uint32_t SeedOf(uint64_t nonce) { return uint32_t(nonce) ^ uint32_t(nonce >> 32); }

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

[[noreturn]] void RaiseJournalError(int32_t code, const char* action, const std::string& path, const EOSError& error) {
  throw EZIXException(code, "Cannot %s the journal '%s': %s", {std::string(action), path, std::string(error.what())});
}

// Whether the database's head now can be the recorded one after a commit
// cut at any point: only the page counts, State and WriteChangesState are
// written by a commit, and State moves on by one at most. The counts are
// no evidence: a crash may leave any mix of the commit's header writes.
bool HeadsMatch(const std::string& recorded, const std::string& current) {
  if (recorded.size() < size_t(ZIXDBHeaderSize) || current.size() != recorded.size()) return false;
  TZIXDBHeader then{};
  TZIXDBHeader now{};
  then.LoadFrom(recorded.data());
  now.LoadFrom(current.data());
  if (!then.HasSignature() || std::memcmp(&then.Signature, &now.Signature, sizeof(then.Signature)) != 0 ||
      then.HeaderSize != now.HeaderSize || std::memcmp(&then.Version, &now.Version, sizeof(double)) != 0 ||
      then.PageSize != now.PageSize || then.PageCountInExtent != now.PageCountInExtent ||
      then.Encrypted != now.Encrypted || std::memcmp(then.Reserved, now.Reserved, sizeof(then.Reserved)) != 0)
    return false;
  // The crypto header (and whatever lies before it): a commit never writes it.
  if (recorded.compare(size_t(ZIXDBHeaderSize), std::string::npos, current, size_t(ZIXDBHeaderSize)) != 0)
    return false;
  return now.State == then.State || uint32_t(now.State) == uint32_t(then.State) + 1u;
}

std::string Hexadecimal(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

uint32_t JournalSampleChecksum(const void* bytes, uint32_t count) { return CRC32(0, bytes, count); }

// A journal found in the file system, checked.
struct TZIXRollbackJournal::TLeftJournal {
  std::string Content;
  // The header verified: without it nothing was ever written to the database.
  bool Verified = false;
  uint64_t Nonce = 0;
  int64_t OriginalSize = 0;
  // The head the commit found, and where; empty when there is none.
  int64_t HeadOffset = 0;
  std::string Head;
  std::vector<TZIXJournalSample> Samples;
  // The journal's format records the new images, and they were found
  // whole: one checksum per sector part of every record, in order.
  bool KeepsNewImages = false;
  bool NewImagesFound = false;
  std::vector<uint32_t> NewImages;
  // The records that verified: offset -> (offset in Content, count).
  struct TRecord {
    int64_t Offset;
    int64_t At;
    int64_t Count;
  };
  std::vector<TRecord> Records;
};

TZIXRollbackJournal::TZIXRollbackJournal(std::string databasePath)
    : FDatabasePath(databasePath), FPath(databasePath + ZIXJournalSuffix), FFolder(FolderOf(databasePath)) {}

TZIXRollbackJournal::~TZIXRollbackJournal() = default;

bool TZIXRollbackJournal::Exists() const { return FileSystem().FileExists(FPath); }

void TZIXRollbackJournal::Begin(int64_t databaseSize, int64_t headOffset, const std::string& head,
                                const std::vector<TZIXJournalSample>& samples) {
  FSaved.clear();
  FRecords.clear();
  FFolderSynced = false;
  FNonce = Environment().Random64();
  const size_t samplesAt = size_t(HeaderFixedSize) + head.size();
  std::vector<uint8_t> header(samplesAt + 4 + samples.size() * size_t(SampleSize) + 4, 0);
  std::memcpy(header.data(), JournalMagic, sizeof(JournalMagic));
  StoreValue(header.data() + 8, FNonce);
  StoreValue(header.data() + 16, databaseSize);
  StoreValue(header.data() + 24, headOffset);
  StoreValue(header.data() + 32, uint32_t(head.size()));
  std::memcpy(header.data() + HeaderFixedSize, head.data(), head.size());
  StoreValue(header.data() + samplesAt, uint32_t(samples.size()));
  uint8_t* at = header.data() + samplesAt + 4;
  for (const TZIXJournalSample& sample : samples) {
    StoreValue(at, sample.Offset);
    StoreValue(at + 8, sample.Count);
    StoreValue(at + 12, sample.Checksum);
    at += SampleSize;
  }
  const size_t checked = header.size() - 4;
  StoreValue(header.data() + checked, CRC32(SeedOf(FNonce), header.data(), uint32_t(checked)));
  try {
    FFile = FileSystem().CreateFile(FPath, false, TFileShare::Exclusive);
    FileSystem().CopyPermissions(FDatabasePath, FPath);
    FFile->Write(header.data(), int64_t(header.size()), 0);
  } catch (const EOSError& error) {
    RaiseJournalError(ZIXJournalWriteError, "write", FPath, error);
  }
  FEnd = int64_t(header.size());
  FOriginalSize = databaseSize;
  FDirty = true;
}

bool TZIXRollbackJournal::Covers(int64_t offset, int64_t count) const {
  // Bytes past the old end of the file go with the old size.
  if (offset >= FOriginalSize) return true;
  auto next = FSaved.upper_bound(offset);
  if (next == FSaved.begin()) return false;
  --next;
  return next->first <= offset && offset + count <= next->first + next->second;
}

void TZIXRollbackJournal::Save(TZIXDatabaseFile& database, int64_t offset, int64_t count) {
  if (count <= 0 || Covers(offset, count)) return;
  // The room is kept from record to record and not cleared: the frame and
  // the bytes read fill what is written, and nothing else is.
  const size_t room = size_t(count + ZIXJournalRecordFrameSize);
  if (FRecordRoom.size() < room) FRecordRoom.resize(room);
  uint8_t* record = FRecordRoom.data();
  // Bytes past the end of the file are none: the restored size cuts them.
  // The bytes as stored: a write the commit holds back is not old.
  int64_t present = database.ReadStored(record + 12, 20299, offset, count);
  if (present < count) count = present;
  if (count <= 0) return;
  // The rollback writes these bytes back: they get their blocks now, while
  // a failure still costs nothing.
  database.Allocate(10469, offset, count);
  const int64_t length = count + ZIXJournalRecordFrameSize;
  StoreValue(record, offset);
  StoreValue(record + 8, uint32_t(count));
  StoreValue(record + 12 + count, CRC32(SeedOf(FNonce), record, uint32_t(12 + count)));
  try {
    FFile->Write(record, length, FEnd);
  } catch (const EOSError& error) {
    RaiseJournalError(ZIXJournalWriteError, "write", FPath, error);
  }
  FEnd += length;
  FSaved[offset] = std::max(count, FSaved[offset]);
  FRecords.emplace_back(offset, count);
  FDirty = true;
}

void TZIXRollbackJournal::RecordNewImages(TZIXDatabaseFile& database) {
  std::vector<uint8_t> frame(size_t(ZIXJournalRecordFrameSize - 4));
  std::string bytes;
  for (const auto& [offset, count] : FRecords) {
    bytes.assign(size_t(count), '\0');
    // What the commit cut off has no image; its part is no evidence.
    const int64_t present = database.ReadBuffer(bytes.data(), 20299, offset, count);
    ForEachSectorPart(offset, count, [&](int64_t at, int64_t partCount) {
      const int64_t from = at - offset;
      const int64_t held = std::clamp<int64_t>(present - from, 0, partCount);
      uint8_t checksum[4];
      StoreValue(checksum, JournalSampleChecksum(bytes.data() + from, uint32_t(held)));
      frame.insert(frame.end(), checksum, checksum + 4);
    });
  }
  StoreValue(frame.data(), NewImagesMark);
  StoreValue(frame.data() + 8, uint32_t(frame.size() - 12));
  uint8_t checksum[4];
  StoreValue(checksum, CRC32(SeedOf(FNonce), frame.data(), uint32_t(frame.size())));
  frame.insert(frame.end(), checksum, checksum + 4);
  try {
    FFile->Write(frame.data(), int64_t(frame.size()), FEnd);
  } catch (const EOSError& error) {
    RaiseJournalError(ZIXJournalWriteError, "write", FPath, error);
  }
  FEnd += int64_t(frame.size());
  FDirty = true;
  Sync();
}

void TZIXRollbackJournal::SyncFolder() {
  try {
    FileSystem().SyncFolder(FFolder);
  } catch (const EOSError& error) {
    throw EZIXException(ZIXJournalWriteError, "Cannot sync the folder of '%s': %s", {FPath, std::string(error.what())});
  }
}

void TZIXRollbackJournal::Sync() {
  if (!FDirty) return;
  try {
    FFile->Flush();
  } catch (const EOSError& error) {
    RaiseJournalError(ZIXJournalWriteError, "sync", FPath, error);
  }
  if (!FFolderSynced) SyncFolder();
  FFolderSynced = true;
  FDirty = false;
}

void TZIXRollbackJournal::Finish() {
  // Gone by its name before its handle closes: nobody finds it there free.
  try {
    FileSystem().DeleteFile(FPath);
  } catch (const EOSError& error) {
    FFile.reset();
    RaiseJournalError(ZIXJournalWriteError, "delete", FPath, error);
  }
  FFile.reset();
  FSaved.clear();
  FRecords.clear();
  SyncFolder();
}

void TZIXRollbackJournal::Abandon() {
  FFile.reset();
  FSaved.clear();
  FRecords.clear();
}

void TZIXRollbackJournal::Discard() {
  try {
    DeleteLeft();
  } catch (...) {
    Abandon();
    throw;
  }
  Abandon();
}

void TZIXRollbackJournal::RollBackOwn(TZIXDatabaseFile& database) {
  // Closed already (its deletion failed half-way): it is one left behind.
  if (!FFile) {
    RollBack(database);
    return;
  }
  std::string content;
  try {
    content.resize(size_t(FFile->GetSize()));
    content.resize(size_t(FFile->Read(content.data(), int64_t(content.size()), 0)));
  } catch (const EOSError& error) {
    Abandon();
    RaiseJournalError(ZIXJournalReadError, "read", FPath, error);
  }
  try {
    WriteBack(Parse(std::move(content)), database);
    DeleteLeft();
  } catch (...) {
    Abandon();
    throw;
  }
  Abandon();
}

void TZIXRollbackJournal::WriteBack(const TLeftJournal& left, TZIXDatabaseFile& database) {
  // Without a verified header or a record the database was never touched.
  if (!left.Verified || left.Records.empty()) return;
  for (const TLeftJournal::TRecord& record : left.Records)
    database.WriteBuffer(left.Content.data() + record.At, 10469, record.Offset, record.Count);
  database.SetSize(left.OriginalSize);
  database.FlushFileBuffers();
}

int64_t TZIXRollbackJournal::LeftSize() const {
  try {
    if (!Exists()) return 0;
    return FileSystem().OpenFile(FPath, TFileAccess::ReadOnly)->GetSize();
  } catch (const EOSError&) {
    return 0;
  }
}

TZIXRollbackJournal::TLeftJournal TZIXRollbackJournal::ReadLeft() const {
  std::string content;
  try {
    std::unique_ptr<TFile> file = FileSystem().OpenFile(FPath, TFileAccess::ReadOnly);
    content.resize(size_t(file->GetSize()));
    content.resize(size_t(file->Read(content.data(), int64_t(content.size()), 0)));
  } catch (const EOSError& error) {
    RaiseJournalError(ZIXJournalReadError, "read", FPath, error);
  }
  return Parse(std::move(content));
}

TZIXRollbackJournal::TLeftJournal TZIXRollbackJournal::Parse(std::string content) {
  TLeftJournal left;
  left.Content = std::move(content);
  const auto* bytes = reinterpret_cast<const uint8_t*>(left.Content.data());
  const int64_t size = int64_t(left.Content.size());
  if (size < HeadlessHeaderSize) return left;
  const bool headless = std::memcmp(bytes, HeadlessJournalMagic, sizeof(HeadlessJournalMagic)) == 0;
  left.KeepsNewImages = std::memcmp(bytes, JournalMagic, sizeof(JournalMagic)) == 0;
  const bool sampled =
      left.KeepsNewImages || std::memcmp(bytes, ImagelessJournalMagic, sizeof(ImagelessJournalMagic)) == 0;
  if (!headless && !sampled && std::memcmp(bytes, SamplelessJournalMagic, sizeof(SamplelessJournalMagic)) != 0)
    return left;
  left.Nonce = LoadValue<uint64_t>(bytes + 8);
  left.OriginalSize = LoadValue<int64_t>(bytes + 16);
  int64_t headerSize = HeadlessHeaderSize;
  if (!headless) {
    if (size < HeaderFixedSize + 4) return left;
    const int64_t headSize = LoadValue<uint32_t>(bytes + 32);
    if (headSize > HeadLimit || HeaderFixedSize + headSize + 4 > size) return left;
    headerSize = HeaderFixedSize + headSize + 4;
    left.HeadOffset = LoadValue<int64_t>(bytes + 24);
    left.Head.assign(left.Content, size_t(HeaderFixedSize), size_t(headSize));
    if (sampled) {
      const int64_t samplesAt = HeaderFixedSize + headSize;
      if (samplesAt + 4 + 4 > size) return left;
      const int64_t count = LoadValue<uint32_t>(bytes + samplesAt);
      if (count > SampleLimit || samplesAt + 4 + count * SampleSize + 4 > size) return left;
      headerSize = samplesAt + 4 + count * SampleSize + 4;
      for (const uint8_t* at = bytes + samplesAt + 4; count > int64_t(left.Samples.size()); at += SampleSize)
        left.Samples.push_back({LoadValue<int64_t>(at), LoadValue<uint32_t>(at + 8), LoadValue<uint32_t>(at + 12)});
    }
  }
  if (LoadValue<uint32_t>(bytes + headerSize - 4) != CRC32(SeedOf(left.Nonce), bytes, uint32_t(headerSize - 4)))
    return left;
  left.Verified = true;
  for (int64_t at = headerSize; at + ZIXJournalRecordFrameSize <= size;) {
    const int64_t offset = LoadValue<int64_t>(bytes + at);
    const int64_t count = LoadValue<uint32_t>(bytes + at + 8);
    if (at + ZIXJournalRecordFrameSize + count > size) break;
    if (LoadValue<uint32_t>(bytes + at + 12 + count) != CRC32(SeedOf(left.Nonce), bytes + at, uint32_t(12 + count)))
      break;
    if (offset == NewImagesMark && left.KeepsNewImages) {
      ReadNewImages(left, bytes + at + 12, count);
      break;
    }
    if (offset < 0) break;
    left.Records.push_back({offset, at + 12, count});
    at += ZIXJournalRecordFrameSize + count;
  }
  // The older journals' first record is the head the commit saved first.
  if (headless && !left.Records.empty()) {
    left.HeadOffset = left.Records.front().Offset;
    left.Head.assign(left.Content, size_t(left.Records.front().At), size_t(left.Records.front().Count));
    if (left.Head.size() >= size_t(ZIXDBHeaderSize)) {
      TZIXDBHeader header{};
      header.LoadFrom(left.Head.data());
      // Only the file header and the crypto header tell the database.
      left.Head.resize(std::min(left.Head.size(), size_t(std::max<int16_t>(header.HeaderSize, 0)) +
                                                      size_t(ZIXCryptoHeaderSize)));
    }
  }
  return left;
}

namespace {

// The database's bytes at offset now; fewer at its end, none when unreadable.
std::string CurrentBytes(TZIXDatabaseFile& database, int64_t offset, size_t count) {
  std::string bytes(count, '\0');
  if (offset < 0) return {};
  int64_t read = 0;
  if (!database.ReadBuffer(bytes.data(), offset, int64_t(count), &read)) return {};
  bytes.resize(size_t(read));
  return bytes;
}

}  // namespace

void TZIXRollbackJournal::DeleteLeft() {
  try {
    FileSystem().DeleteFile(FPath);
  } catch (const EOSError& error) {
    RaiseJournalError(ZIXJournalWriteError, "delete", FPath, error);
  }
  SyncFolder();
}

void TZIXRollbackJournal::SetAside(const TLeftJournal& left) {
  const std::string strayPath = FPath + ZIXStrayJournalSuffix + Hexadecimal(left.Nonce);
  try {
    FileSystem().RenameFile(FPath, strayPath);
  } catch (const EOSError& error) {
    RaiseJournalError(ZIXJournalWriteError, "set aside", FPath, error);
  }
  SyncFolder();
  FNotice = "The journal '" + FPath + "' was left by a commit of another database of this name; it was set aside as '" +
            strayPath + "' and not applied";
  // A person sees why a file appeared beside the database.
  std::cerr << FNotice << std::endl;
}

void TZIXRollbackJournal::ReadNewImages(TLeftJournal& left, const uint8_t* images, int64_t count) {
  int64_t parts = 0;
  for (const TLeftJournal::TRecord& record : left.Records)
    ForEachSectorPart(record.Offset, record.Count, [&](int64_t, int64_t) { ++parts; });
  // Images that do not fit the records are damage: none were found.
  if (count != parts * 4) return;
  for (int64_t part = 0; part < parts; ++part) left.NewImages.push_back(LoadValue<uint32_t>(images + 4 * part));
  left.NewImagesFound = true;
}

bool TZIXRollbackJournal::RecordsMatch(const TLeftJournal& left, TZIXDatabaseFile& database) {
  if (!left.KeepsNewImages) return true;
  const int64_t size = database.GetSize();
  size_t part = 0;
  bool match = true;
  for (const TLeftJournal::TRecord& record : left.Records) {
    const std::string now = CurrentBytes(database, record.Offset, size_t(record.Count));
    const std::string old = left.Content.substr(size_t(record.At), size_t(record.Count));
    // Once the new images are durable the commit writes the head twice:
    // as it found it but marked as writing, before any page, and new last.
    std::string marked;
    const int64_t markAt = ZIXDBHeaderStateOffset + 4;
    if (left.NewImagesFound && record.Offset == left.HeadOffset && record.Count > markAt) {
      marked = old;
      marked[size_t(markAt)] = char(ZIXWritingChangesState);
    }
    ForEachSectorPart(record.Offset, record.Count, [&](int64_t at, int64_t count) {
      const size_t imageNo = part++;
      if (!match || at + count > size || int64_t(now.size()) < at - record.Offset + count) return;
      const size_t from = size_t(at - record.Offset);
      const char* current = now.data() + from;
      if (std::memcmp(current, old.data() + from, size_t(count)) == 0) return;
      if (!marked.empty() && std::memcmp(current, marked.data() + from, size_t(count)) == 0) return;
      // Zeros are what a cut of the file's end that a crash undid in part
      // leaves: no evidence either.
      if (std::all_of(current, current + count, [](char byte) { return byte == 0; })) return;
      match = left.NewImagesFound && JournalSampleChecksum(current, uint32_t(count)) == left.NewImages[imageNo];
    });
    if (!match) return false;
  }
  return true;
}

bool TZIXRollbackJournal::BelongsTo(const TLeftJournal& left, TZIXDatabaseFile& database) {
  if (!HeadsMatch(left.Head, CurrentBytes(database, left.HeadOffset, left.Head.size()))) return false;
  if (!RecordsMatch(left, database)) return false;
  const int64_t size = database.GetSize();
  for (const TZIXJournalSample& sample : left.Samples) {
    if (sample.Offset < 0 || sample.Offset + int64_t(sample.Count) > size) continue;
    std::string bytes = CurrentBytes(database, sample.Offset, sample.Count);
    if (bytes.size() != sample.Count) continue;
    // As the rollback leaves them: each record over the part it covers.
    for (const TLeftJournal::TRecord& record : left.Records) {
      const int64_t from = std::max(record.Offset, sample.Offset);
      const int64_t to = std::min(record.Offset + record.Count, sample.Offset + int64_t(sample.Count));
      if (from < to)
        bytes.replace(size_t(from - sample.Offset), size_t(to - from), left.Content,
                      size_t(record.At + (from - record.Offset)), size_t(to - from));
    }
    if (JournalSampleChecksum(bytes.data(), sample.Count) != sample.Checksum) return false;
  }
  return true;
}

bool TZIXRollbackJournal::IsHeldByItsWriter() const {
  try {
    FileSystem().OpenFile(FPath, TFileAccess::ReadOnly);
  } catch (const EOSError& error) {
    // Its writer opened it for itself alone; a journal that is gone, or
    // cannot be read for another reason, is for the rollback to meet.
    return error.ErrorCode() == EBUSY;
  }
  return false;
}

bool TZIXRollbackJournal::IsHarmlessFor(TZIXDatabaseFile& database) {
  FNotice.clear();
  if (!Exists()) return true;
  const TLeftJournal left = ReadLeft();
  if (!left.Verified || left.Records.empty()) return true;
  if (BelongsTo(left, database)) return false;
  try {
    SetAside(left);
  } catch (const EZIXException&) {
    // A reader may lack the right to rename; the next writer sets it aside.
  }
  return true;
}

bool TZIXRollbackJournal::RollBack(TZIXDatabaseFile& database) {
  FNotice.clear();
  if (!Exists()) return false;
  const TLeftJournal left = ReadLeft();
  FFile.reset();
  FSaved.clear();
  if (left.Verified && !left.Records.empty() && !BelongsTo(left, database)) {
    SetAside(left);
    return true;
  }
  WriteBack(left, database);
  DeleteLeft();
  return true;
}
