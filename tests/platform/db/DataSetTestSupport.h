// Fixtures for the dataset framework's tests: tables of numbered rows, a
// data link that writes down what it hears, and a recorder of a dataset's
// events.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/db/DataLink.h"
#include "platform/os/Text.h"
#include "tests/platform/db/VectorDataSet.h"

// Columns ID (integer, the key), Amount (integer) and Name (wide string of
// 20); rows with keys 10, 20, ... and Amount = key * 2.
inline std::shared_ptr<TVectorTable> NumberedTable(int32_t rows) {
  auto table = std::make_shared<TVectorTable>();
  // The fourth member of each column is false for all three columns.
  table->Columns = {{u"ID", ftInteger, 0, false}, {u"Amount", ftInteger, 0, false}, {u"Name", ftWideString, 20, false}};
  for (int32_t i = 1; i <= rows; ++i)
    table->Rows[i * 10] = {TVectorTable::Int(i * 10), TVectorTable::Int(i * 20), TVectorTable::Text(u"row", 20)};
  return table;
}

// Turns each notification the link receives into one short string in Events. Tests compare these
// strings, in order, against an expected list.
class TRecordingLink : public TDataLink {
 public:
  std::vector<std::string> Events;

  // Swapping the events out leaves Events empty, so the next Take returns only what arrived after
  // this one.
  std::vector<std::string> Take() {
    std::vector<std::string> taken;
    taken.swap(Events);
    return taken;
  }

 protected:
  // Records the state after the change, so opening the dataset gives "active:1".
  void ActiveChanged() override { Events.push_back(Active() ? "active:1" : "active:0"); }
  void EditingChanged() override { Events.push_back(Editing() ? "editing:1" : "editing:0"); }
  void DataSetChanged() override { Events.push_back("change"); }
  // The distance keeps its sign, so a step back gives "scroll:-1".
  void DataSetScrolled(int32_t distance) override { Events.push_back("scroll:" + std::to_string(distance)); }
  void RecordChanged(TField* field) override {
    // A null field stands for the whole record and is written as "record". Otherwise the field's
    // name is written after "field:", converted to UTF-8.
    Events.push_back(field != nullptr ? "field:" + WideToUtf8(field->FieldName()) : "record");
  }
  void LayoutChanged() override { Events.push_back("layout"); }
  void UpdateData() override { Events.push_back("update"); }
  void CheckBrowseMode() override { Events.push_back("check"); }
};

// Writes the name of each before/after event and OnNewRecord as it fires.
inline void RecordDataSetEvents(TDataSet& dataSet, std::vector<std::string>& log) {
  // Each handler holds log by reference, so log must outlive every event fired by dataSet. The
  // name is a string literal, so the pointer stays valid.
  auto note = [&log](const char* name) { return [&log, name](TDataSet&) { log.push_back(name); }; };
  dataSet.BeforeOpen = note("BeforeOpen");
  dataSet.AfterOpen = note("AfterOpen");
  dataSet.BeforeClose = note("BeforeClose");
  dataSet.AfterClose = note("AfterClose");
  dataSet.BeforeInsert = note("BeforeInsert");
  dataSet.AfterInsert = note("AfterInsert");
  dataSet.BeforeEdit = note("BeforeEdit");
  dataSet.AfterEdit = note("AfterEdit");
  dataSet.BeforePost = note("BeforePost");
  dataSet.AfterPost = note("AfterPost");
  dataSet.BeforeCancel = note("BeforeCancel");
  dataSet.AfterCancel = note("AfterCancel");
  dataSet.BeforeDelete = note("BeforeDelete");
  dataSet.AfterDelete = note("AfterDelete");
  dataSet.BeforeScroll = note("BeforeScroll");
  dataSet.AfterScroll = note("AfterScroll");
  dataSet.BeforeRefresh = note("BeforeRefresh");
  dataSet.AfterRefresh = note("AfterRefresh");
  dataSet.OnNewRecord = note("OnNewRecord");
}

// A stream over bytes in memory.
class TBytesStream : public TStream {
 public:
  TBytesStream() = default;
  explicit TBytesStream(std::vector<uint8_t> bytes) : Bytes(std::move(bytes)) {}
  // The stream's contents. Read and Write work on it directly at FPosition.
  std::vector<uint8_t> Bytes;

  // Growing the stream zero-fills the new bytes. Shrinking leaves FPosition where it was, possibly
  // past the end; a later Read then returns 0.
  void SetSize(int64_t newSize) override { Bytes.resize(size_t(newSize)); }
  int64_t Read(void* buffer, int64_t count) override {
    // Read is clamped to the bytes left. With 10 bytes, position 8 and count 5, it reads 2. With
    // the position at or past the end it reads 0, and FPosition stays where it was.
    int64_t read = std::min(count, std::max<int64_t>(0, int64_t(Bytes.size()) - FPosition));
    if (read > 0) std::memcpy(buffer, Bytes.data() + FPosition, size_t(read));
    FPosition += read;
    return read;
  }
  int64_t Write(const void* buffer, int64_t count) override {
    // A write past the end first grows the vector. Writing 3 bytes at position 12 of a 10-byte
    // stream gives 15 bytes, and bytes 10 and 11 are zero.
    if (FPosition + count > int64_t(Bytes.size())) Bytes.resize(size_t(FPosition + count));
    std::memcpy(Bytes.data() + FPosition, buffer, size_t(count));
    FPosition += count;
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    // Any origin other than the beginning or the current position counts from the end.
    int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? FPosition : int64_t(Bytes.size());
    // A target before the start returns -1 and leaves the position unchanged. A target past the
    // end is accepted.
    if (base + offset < 0) return -1;
    FPosition = base + offset;
    return FPosition;
  }

 private:
  int64_t FPosition = 0;
};

// Bytes that differ from each other along the way: n bytes from a seed.
inline std::vector<uint8_t> PatternBytes(size_t count, uint32_t seed) {
  std::vector<uint8_t> bytes(count);
  // For seed 1, bytes 0 and 1 are 7 and 138. The term i >> 9 adds 1 for every 512 bytes, so the
  // 256-byte cycle of i * 131 does not repeat exactly.
  for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
  return bytes;
}
