/*
 * Implements the BLOB fields over the dataset's BLOB streams. Each read or write opens a fresh
 * stream through DataSet()->CreateBlobStream in bmRead or bmWrite mode, uses it once, and drops it
 * at the end of the call. ReadBytes and WriteBytes are the byte paths the typed accessors share.
 * TBlobField treats the bytes as 8-bit text and converts wide text with WideToAnsi after
 * RefuseLostCharacters, while TWideMemoField reads the same bytes as UTF-16. CopyStreamContent
 * moves data between two streams in 64 KiB chunks for loading, saving and Assign.
 */
#include "platform/db/BlobField.h"

#include <cstring>
#include <memory>
#include <vector>

#include "platform/db/DataSet.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/Names.h"
#include "platform/os/Text.h"

namespace {

// Bytes moved at a time between streams.
constexpr int64_t CopyChunkSize = 65536;
// Bytes of a BLOB's value read before the first chunk is allocated.
constexpr int64_t FirstReadChunkSize = 4096;

}  // namespace

void CopyStreamContent(TStream& from, TStream& to) {
  // Nothing is cleared before it is read into.
  std::unique_ptr<uint8_t[]> chunk(new uint8_t[CopyChunkSize]);
  // The loop ends on a read of zero or less; a write that takes fewer bytes than it was offered
  // raises instead.
  for (;;) {
    int64_t read = from.Read(chunk.get(), CopyChunkSize);
    if (read <= 0) return;
    if (to.Write(chunk.get(), read) != read) DatabaseError("Stream write error");
  }
}

TBlobField::TBlobField(TFieldType dataType) : TField(dataType) {}

void TBlobField::LoadFromStream(TStream& stream) {
  // The source is rewound, so all of it is copied whatever its position, unlike SaveToStream,
  // which writes at the target's current position.
  stream.SetPosition(0);
  std::unique_ptr<TStream> blob = DataSet()->CreateBlobStream(this, bmWrite);
  CopyStreamContent(stream, *blob);
}

void TBlobField::SaveToStream(TStream& stream) const {
  std::unique_ptr<TStream> blob = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  CopyStreamContent(*blob, stream);
}

int64_t TBlobField::BlobSize() const {
  // The size comes from the stream's Size, without the bytes being read.
  std::unique_ptr<TStream> blob = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  return blob->Size();
}

// Opening a write stream and writing nothing leaves an empty value.
void TBlobField::Clear() { WriteBytes(nullptr, 0); }

std::string TBlobField::ReadBytes() const {
  if (DataSet() == nullptr) DatabaseErrorFmt("Field '%s' has no dataset", {NameForMessage(DisplayName())});
  std::unique_ptr<TStream> blob = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  // Most values are short: the first read goes to a small buffer on the
  // stack, and no buffer is cleared before it is read into.
  std::string bytes;
  char first[FirstReadChunkSize];
  std::unique_ptr<char[]> chunk;
  char* buffer = first;
  int64_t size = FirstReadChunkSize;
  // A 10,000-byte value reads 4096 bytes, which fills the stack buffer and switches to a 64 KiB
  // chunk; it then reads 5904 bytes, then 0, and returns. A 100-byte value reads 100, reads 0 into
  // the same stack buffer, and returns with nothing allocated.
  for (;;) {
    const int64_t read = blob->Read(buffer, size);
    if (read <= 0) return bytes;
    bytes.append(buffer, size_t(read));
    // A value that fills the small buffer is long: it goes on in large chunks.
    if (read == size && !chunk) {
      chunk.reset(new char[CopyChunkSize]);
      buffer = chunk.get();
      size = CopyChunkSize;
    }
  }
}

void TBlobField::WriteBytes(const void* data, size_t size) {
  if (DataSet() == nullptr) DatabaseErrorFmt("Field '%s' has no dataset", {NameForMessage(DisplayName())});
  std::unique_ptr<TStream> blob = DataSet()->CreateBlobStream(this, bmWrite);
  // With size 0 the write stream is still opened, so the value becomes empty, but Write is not
  // called.
  if (size > 0 && blob->Write(data, int64_t(size)) != int64_t(size)) DatabaseError("Stream write error");
}

std::string TBlobField::AsAnsiString() const { return ReadBytes(); }
void TBlobField::SetAsAnsiString(const std::string& value) { WriteBytes(value.data(), value.size()); }
std::u16string TBlobField::AsString() const { return AnsiToWide(ReadBytes()); }
void TBlobField::SetAsString(const std::u16string& value) {
  RefuseLostCharacters(value, "WIDEMEMO");
  SetAsAnsiString(WideToAnsi(value));
}

TBytes TBlobField::AsBytes() const {
  std::string bytes = ReadBytes();
  return TBytes(bytes.begin(), bytes.end());
}

void TBlobField::SetAsBytes(const TBytes& value) { WriteBytes(value.data(), value.size()); }
Variant TBlobField::GetAsVariant() const { return Variant(ReadBytes()); }

void TBlobField::SetVarValue(const Variant& value) {
  // Wide text goes through the check of what the 8-bit text would lose.
  if (value.VarType() == varOleStr || value.VarType() == varUString) return SetAsString(value.AsWideString());
  // A non-array variant is written as 8-bit text. An array is taken item by item, each item cut to
  // its low byte by the uint8_t cast, so 300 is stored as 44.
  if ((value.VarType() & varArray) == 0) return SetAsAnsiString(value.AsAnsiString());
  TBytes bytes;
  for (const Variant& item : value.Items()) bytes.push_back(uint8_t(item.AsInt64()));
  SetAsBytes(bytes);
}

void TBlobField::Assign(const TPersistent* source) {
  auto* blob = dynamic_cast<const TBlobField*>(source);
  // Another kind of source, or a BLOB field without a dataset, falls back to TField::Assign.
  if (blob == nullptr || blob->DataSet() == nullptr) return TField::Assign(source);
  std::unique_ptr<TStream> from = blob->DataSet()->CreateBlobStream(const_cast<TBlobField*>(blob), bmRead);
  std::unique_ptr<TStream> to = DataSet()->CreateBlobStream(this, bmWrite);
  CopyStreamContent(*from, *to);
}

std::u16string TWideMemoField::AsString() const {
  std::string bytes = ReadBytes();
  // An odd byte count drops the last byte: 5 bytes give 2 characters.
  std::u16string text(bytes.size() / 2, u'\0');
  std::memcpy(text.data(), bytes.data(), text.size() * 2);
  return text;
}

// Two bytes are written per character, with no terminator, matching what AsString reads back.
void TWideMemoField::SetAsString(const std::u16string& value) { WriteBytes(value.data(), value.size() * 2); }
// The 8-bit accessors convert through the UTF-16 text, so 8-bit text read from a wide memo passes
// through WideToAnsi.
std::string TWideMemoField::AsAnsiString() const { return WideToAnsi(AsString()); }
void TWideMemoField::SetAsAnsiString(const std::string& value) { SetAsString(AnsiToWide(value)); }
Variant TWideMemoField::GetAsVariant() const { return Variant(AsString()); }
void TWideMemoField::SetVarValue(const Variant& value) { SetAsString(value.AsWideString()); }
