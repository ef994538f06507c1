// The stream through which a cursor reads and writes one BLOB field of its
// current record.
//
// The table data makes it over the field's data: a compressed BLOB stream
// over a raw stream (a temporary stream holding the compressed bytes), and
// hands it to the cursor, which lists it among the current record's open
// streams until the field is closed; closing a written stream moves its
// data into the record buffer. The stream owns both streams beneath it and
// forwards reads, writes, seeks and size changes to the compressed one; a
// stream opened for reading refuses writes (10115) and size changes
// (10116). Whether data was written is the modified flag, which the
// dataset-level stream linked to this one sets.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/storage/codec/ZIXBlobStream.h"
#include "engine/values/ZIXBase.h"
#include "engine/values/ZIXStream.h"
#include "engine/values/ZIXTypes.h"

class TZIXCursor;

class TZIXLocalBLOBStream : public TZIXStream {
 public:
  // The compressed stream works over the raw stream; both are owned from
  // here on.
  TZIXLocalBLOBStream(std::unique_ptr<TZIXStream> rawStream,
                      std::unique_ptr<TZIXCompressedBLOBStream> temporaryStream, TZIXCursor* cursor,
                      TZIXBLOBOpenMode openMode, int32_t fieldNo);
  // The compressed stream goes before the raw stream it works over.
  ~TZIXLocalBLOBStream() override;

  int64_t Read(void* buffer, int64_t count) override { return FTemporaryStream->Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return FTemporaryStream->Seek(offset, origin); }
  int64_t GetSize() override { return FTemporaryStream->Size(); }
  void SetSize(int64_t newSize) override;

  TZIXBLOBOpenMode OpenMode() const { return FOpenMode; }
  int32_t FieldNo() const { return FFieldNo; }
  TZIXCursor* Cursor() const { return FCursor; }
  // What the table data stores: the compressed stream's descriptor and the
  // raw stream holding its bytes from position 0.
  TZIXCompressedBLOBStream& CompressedStream() const { return *FTemporaryStream; }
  TZIXStream& RawStream() const { return *FRawStream; }
  // The dataset-level stream linked to this one, or nil; not owned.
  TZIXStream* UserBLOBStream() const { return FUserBLOBStream; }
  void SetUserBLOBStream(TZIXStream* userBLOBStream) { FUserBLOBStream = userBLOBStream; }

 private:
  TZIXBLOBOpenMode FOpenMode;
  std::unique_ptr<TZIXStream> FRawStream;
  std::unique_ptr<TZIXCompressedBLOBStream> FTemporaryStream;
  TZIXStream* FUserBLOBStream = nullptr;
  int32_t FFieldNo;
  TZIXCursor* FCursor;
};

// A local stream over a BLOB of the field: a new, empty one when stored is
// nil, else the stored one whose compressed bytes the raw stream holds from
// position 0 (counts from stored). The field's block size, algorithm and
// mode are used; a block size of 0 raises blockSizeZeroError (0: the
// compression mode then chooses one).
std::unique_ptr<TZIXLocalBLOBStream> CreateLocalBLOBStream(const TZIXFieldDef& fieldDef,
                                                           std::unique_ptr<TZIXStream> rawStream,
                                                           const TZIXPartialBLOBDescriptor* stored,
                                                           TZIXCursor* cursor, TZIXBLOBOpenMode openMode,
                                                           int32_t fieldNo, int32_t blockSizeZeroError);

// What a table store does with the BLOB fields of its memory record
// buffers, where a field keeps a reference to the store's copy of its value
// while its NULL flag is clear.
class TZIXBLOBFieldStore {
 public:
  virtual ~TZIXBLOBFieldStore() = default;

  // A stream over the field's value: a new, empty BLOB for writing, for a
  // new record, without a record buffer or for a NULL field; else a copy of
  // the stored value.
  virtual std::unique_ptr<TZIXLocalBLOBStream> CreateBLOBStream(const uint8_t* recordBuffer, int32_t fieldNo,
                                                                const TZIXFieldDef& fieldDef, TZIXCursor* cursor,
                                                                bool toInsert, TZIXBLOBOpenMode openMode) = 0;
  // Stores a modified stream's BLOB and points the field at it; an empty
  // BLOB makes the field NULL and stores nothing. An unmodified stream
  // changes nothing.
  virtual void WriteBLOBField(uint8_t* recordBuffer, int32_t fieldNo, const TZIXFieldDef& fieldDef,
                              TZIXLocalBLOBStream& stream) = 0;
  // The field's compressed bytes and their counts, so that a BLOB moves
  // between tables without being decompressed; a NULL field gives zero
  // counts and no block.
  virtual ZIXMemoryBlock GetDirectBLOBData(const uint8_t* recordBuffer, int32_t fieldNo, const TZIXFieldDef& fieldDef,
                                           TZIXPartialTemporaryBLOBDescriptor& descriptor) = 0;
  // Stores such bytes for the field (NULL when there are none).
  virtual void SetDirectBLOBData(uint8_t* recordBuffer, int32_t fieldNo, const TZIXFieldDef& fieldDef,
                                 const TZIXPartialTemporaryBLOBDescriptor& descriptor, const uint8_t* data) = 0;
};
