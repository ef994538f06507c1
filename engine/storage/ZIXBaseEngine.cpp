/*
 * Maps a table's records to bits of a visibility bitmap and back. The table data turns a record ID
 * or an index position into a bit number. RecNoOfBit turns a bit number into a 1-based record
 * number, and BitOfRecNo turns it back. MarkRecord and FindRecord set and search bits. Bit numbers
 * are 64-bit at the interface, but the bitmap takes 32-bit ones, so each entry range-checks or
 * clamps before narrowing. Outdated compares the bitmap's table state with the record manager's.
 */
#include "engine/storage/ZIXBaseEngine.h"

#include <algorithm>
#include <limits>

#include "engine/values/ZIXExcept.h"
#include "platform/os/Exceptions.h"

namespace {

// One below the int32 maximum, so that the size needed to reach the last bit, MaxBitNo + 1, still
// fits the bitmap's int32 size.
constexpr int64_t MaxBitNo = std::numeric_limits<int32_t>::max() - 1;

}  // namespace

TZIXRecordBitmap::TZIXRecordBitmap(TZIXTableData* tableData) : FTableData(tableData) {
  if (tableData == nullptr) throw EZIXException(10425, "Nil pointer occured");
}

void TZIXRecordBitmap::SetSize(int64_t value) {
  // The range check comes before the narrowing cast, so no size is silently truncated.
  if (value < 0 || value > MaxBitNo + 1) throw ERangeError("Record bitmap size out of range");
  FBitmap.SetSize(int32_t(value));
}

bool TZIXRecordBitmap::Outdated() const {
  const TZIXBaseRecordManager* recordManager = FTableData->FRecordManager.get();
  // No record manager, or one whose table state differs from the one the bitmap keeps, means the
  // bits no longer describe the table.
  return recordManager == nullptr || recordManager->FTableState != FTableState;
}

void TZIXRecordBitmap::Clear() {
  FActive = false;
  FBitmap.SetSize(0);
}

int64_t TZIXRecordBitmap::RecordBit(const TZIXPageItemID& recordID) const {
  return FTableData->GetBitmapRecNoByRecordID(recordID);
}

int64_t TZIXRecordBitmap::PositionBit(int32_t indexID, const TZIXKeyPath& indexPos) const {
  return FTableData->GetBitmapRecNoByIndexPosition(indexID, indexPos);
}

int64_t TZIXRecordBitmap::RecNoOfBit(int64_t bitNo) const {
  // An out-of-range bit gives -1 instead of raising. Within range, the result is the bitmap's
  // position of the bit plus one, e.g. position 0 gives record number 1.
  if (bitNo < 0 || bitNo >= Size()) return -1;
  return int64_t(FBitmap.GetBitPositionByBitNo(int32_t(bitNo))) + 1;
}

int64_t TZIXRecordBitmap::BitOfRecNo(int64_t recNo) const {
  // Record numbers are 1-based, so recNo 1 maps to bit position 0. A recNo of 0, or one above
  // GetRecordCount, raises 10428, and the message gives the 0-based position.
  if (recNo < 1 || recNo > GetRecordCount())
    throw EZIXException(10428, "Invalid bit no = %d, number of bits = %d", {recNo - 1, GetRecordCount()});
  return FBitmap.GetBitNoByBitPosition(int32_t(recNo - 1));
}

bool TZIXRecordBitmap::IsBitSet(int64_t bitNo) const {
  // Bits past the end read as unset without growing the bitmap.
  return bitNo >= 0 && bitNo < Size() && FBitmap.GetBit(int32_t(bitNo));
}

int64_t TZIXRecordBitmap::GetRecNoByRecordID(const TZIXPageItemID& recordID) const {
  return RecNoOfBit(RecordBit(recordID));
}

int64_t TZIXRecordBitmap::GetRecNoByIndexPos(int32_t indexID, const TZIXKeyPath& indexPos) const {
  return RecNoOfBit(PositionBit(indexID, indexPos));
}

TZIXPageItemID TZIXRecordBitmap::GetRecordIDByRecNo(int64_t recNo) const {
  return FTableData->GetRecordIDByBitmapRecNo(BitOfRecNo(recNo));
}

void TZIXRecordBitmap::GetIndexPosByRecNo(int32_t indexID, TZIXKeyPath& indexPos, int64_t recNo) const {
  FTableData->GetIndexPositionByBitmapRecNo(indexID, BitOfRecNo(recNo), indexPos);
}

bool TZIXRecordBitmap::IsRecordVisible(const TZIXPageItemID& recordID) const {
  return IsBitSet(RecordBit(recordID));
}

bool TZIXRecordBitmap::IsRecordVisible(int32_t indexID, const TZIXKeyPath& indexPos) const {
  return IsBitSet(PositionBit(indexID, indexPos));
}

void TZIXRecordBitmap::MarkRecord(const TZIXPageItemID& recordID, bool visible) {
  // For an index-based bitmap the record mark is not applied; the whole bitmap is deactivated and
  // emptied instead.
  if (FIndexBased) {
    Clear();
    return;
  }
  MarkBit(RecordBit(recordID), visible);
}

void TZIXRecordBitmap::MarkBit(int64_t bitNo, bool visible) {
  if (bitNo < 0 || bitNo > MaxBitNo) throw ERangeError("Record bitmap bit out of range");
  // Marking past the end grows the bitmap to reach the bit, e.g. marking bit 9 of a 4-bit bitmap
  // makes it 10 bits long.
  if (bitNo >= Size()) SetSize(bitNo + 1);
  FBitmap.SetBit(int32_t(bitNo), visible);
}

bool TZIXRecordBitmap::FindBit(bool restart, bool goForward, int64_t curBitNo, int64_t& foundBitNo) const {
  // The start bit is clamped to -1 .. MaxBitNo + 1 before narrowing, so any 64-bit position,
  // including -1 before the start, fits int32.
  int32_t current = int32_t(std::clamp<int64_t>(curBitNo, -1, MaxBitNo + 1));
  int32_t found = 0;
  if (!FBitmap.Find(restart, goForward, found, current)) return false;
  foundBitNo = found;
  return true;
}

bool TZIXRecordBitmap::FindRecord(bool restart, bool goForward, TZIXPageItemID& foundRecordID,
                                  const TZIXPageItemID& curRecordID) const {
  int64_t foundBitNo = 0;
  // A restart begins from bit 0, and curRecordID is not looked at.
  if (!FindBit(restart, goForward, restart ? 0 : RecordBit(curRecordID), foundBitNo)) return false;
  foundRecordID = FTableData->GetRecordIDByBitmapRecNo(foundBitNo);
  return true;
}

bool TZIXRecordBitmap::FindRecord(bool restart, bool goForward, int32_t indexID,
                                  TZIXKeyPath& foundRecordIndexPos, const TZIXKeyPath& curIndexPos) const {
  int64_t foundBitNo = 0;
  if (!FindBit(restart, goForward, restart ? 0 : PositionBit(indexID, curIndexPos), foundBitNo)) return false;
  FTableData->GetIndexPositionByBitmapRecNo(indexID, foundBitNo, foundRecordIndexPos);
  return true;
}
