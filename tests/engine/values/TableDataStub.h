// A table data object that only numbers records, for record bitmap tests:
// record {page, item} is bit page × RecordsPerPage + item. Its record
// manager stores nothing; tests set its table state and record count.
#pragma once

#include <memory>

#include "engine/values/ZIXBaseEngine.h"
#include "platform/os/Exceptions.h"

// Record manager that keeps no records. Every add, update and delete reports failure, and every
// read answers end of file, so only the count and table state that tests set matter.
class TZIXRecordManagerStub : public TZIXBaseRecordManager {
 public:
  // Emptying only resets the count that a test may have set directly.
  void Empty(int32_t) override { FRecordCount = 0; }
  bool AddRecord(int32_t, const uint8_t*, TZIXPageItemID&) override { return false; }
  bool UpdateRecord(int32_t, const uint8_t*, const TZIXPageItemID&) override { return false; }
  bool DeleteRecord(int32_t, TZIXPageItemID&) override { return false; }
  void GetRecordBuffer(int32_t, TZIXNavigationInfo& navigationInfo) override {
    navigationInfo.GetRecordResult = grrEOF;
  }
  // Orders IDs by page first, then by item, so {1, 9} sorts before {2, 0}. The items are widened
  // to int32_t before subtracting, so the uint16_t values cannot wrap.
  int32_t CompareRecordID(const TZIXPageItemID& a, const TZIXPageItemID& b) override {
    if (a.PageNo != b.PageNo) return a.PageNo < b.PageNo ? -1 : 1;
    return int32_t(a.PageItemNo) - int32_t(b.PageItemNo);
  }
  // Any record is guessed to lie midway: with a count of 10 the answer is 5, whatever the ID.
  int64_t GetApproximateRecNo(int32_t, const TZIXPageItemID&) override { return FRecordCount / 2; }
};

class TZIXTableDataStub : public TZIXTableData {
 public:
  // Items per page in the numbering, so bit 23 is record {2, 3}.
  static constexpr int64_t RecordsPerPage = 10;

  // Installs the stub manager, whose count and table state tests then set through FRecordManager.
  TZIXTableDataStub() { FRecordManager = std::make_unique<TZIXRecordManagerStub>(); }

  // The bitmap's record count is whatever a test stored in the manager's count.
  int64_t GetBitmapRecordCount(int32_t) override { return FRecordManager->FRecordCount; }
  int64_t GetBitmapRecNoByRecordID(const TZIXPageItemID& recordID) override {
    return recordID.PageNo * RecordsPerPage + recordID.PageItemNo;
  }
  // Inverse of the mapping above: 23 splits into page 2, item 3.
  TZIXPageItemID GetRecordIDByBitmapRecNo(int64_t recordNo) override {
    return TZIXPageItemID{int32_t(recordNo / RecordsPerPage), uint16_t(recordNo % RecordsPerPage)};
  }
  // Index positions have no meaning here, so every index-based call throws.
  int64_t GetBitmapRecNoByIndexPosition(int32_t, const TZIXKeyPath&) override {
    throw Exception("The table data stub has no indexes");
  }
  void GetIndexPositionByBitmapRecNo(int32_t, int64_t, TZIXKeyPath&) override {
    throw Exception("The table data stub has no indexes");
  }
  int32_t GetNewObjectID() override { throw Exception("The table data stub has no indexes"); }
};
