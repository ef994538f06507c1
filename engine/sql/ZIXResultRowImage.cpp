/*
 * Builds one result row's record image by copying each result column from its source dataset's
 * current record. AddColumn is called once per result column and works out the copy a single time.
 * It groups the columns by source and, per column, picks either a precomputed byte copy (the NULL
 * flag bit, the offsets and the size) or a copy made by the source cursor. Fill then replays those
 * copies for each row. The byte copies rely on FDest and each source cursor keeping the field
 * layout they had when AddColumn ran.
 */
#include "engine/sql/ZIXResultRowImage.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "engine/dataset/ZIXCursorHolds.h"
#include "engine/dataset/ZIXDataSet.h"
#include "engine/dataset/ZIXLocalCursor.h"
#include "engine/values/ZIXConverts.h"

// A negative column count becomes zero, so SourceFor then reserves nothing.
TZIXResultRowImage::TZIXResultRowImage(TZIXCursor& dest, int32_t columns)
    : FDest(dest), FColumns(size_t(std::max(columns, 0))) {}

void TZIXResultRowImage::AddColumn(const std::vector<const bool*>& nullWhen, TZIXDataSet& source,
                                   int32_t sourceFieldNo, bool directAccess, int32_t destColumn) {
  TSource& from = SourceFor(nullWhen, source, directAccess);
  TByteCopy copy{};
  // Each column goes into exactly one of the two lists, so Fill's count includes it once.
  if (ByteCopyOf(from, sourceFieldNo, destColumn, copy))
    from.Bytes.push_back(copy);
  else
    from.ThroughCursor.push_back({sourceFieldNo, destColumn});
}

TZIXResultRowImage::TSource& TZIXResultRowImage::SourceFor(const std::vector<const bool*>& nullWhen,
                                                           TZIXDataSet& dataset, bool directAccess) {
  // Columns come in the result's order, a source's columns mostly one
  // after another; a source met again after another one starts a new
  // group, which costs a second look at its NULL conditions.
  if (!FSources.empty()) {
    TSource& last = FSources.back();
    // The NULL conditions match only when both vectors hold the same flag pointers in the same
    // order.
    if (last.Dataset == &dataset && last.DirectAccess == directAccess && last.NullWhen == nullWhen) return last;
  }
  // The cursor is taken from the dataset's handle now, and Fill uses this pointer for every row.
  FSources.push_back({nullWhen, &dataset, dataset.Handle(), directAccess, {}, {}});
  FSources.back().Bytes.reserve(FColumns);
  return FSources.back();
}

bool TZIXResultRowImage::ByteCopyOf(const TSource& source, int32_t sourceFieldNo, int32_t destColumn,
                                    TByteCopy& copy) const {
  // Only a cursor of this process's tables copies a field of the same type
  // and size as its bytes; anything else, and a number out of range (the
  // cursor raises the error), goes through the cursor.
  const TZIXCursor* cursor = source.Cursor;
  // typeid compares exact dynamic types, so a class derived from TZIXLocalCursor also goes through
  // the cursor.
  if (cursor == nullptr || typeid(*cursor) != typeid(TZIXLocalCursor) || typeid(FDest) != typeid(TZIXLocalCursor))
    return false;
  if (!cursor->FFieldDefs || !cursor->FVisibleFieldDefs || !FDest.FFieldDefs || !FDest.FVisibleFieldDefs) return false;
  const TZIXFieldDefs& sourceFields = source.DirectAccess ? *cursor->FFieldDefs : *cursor->FVisibleFieldDefs;
  if (sourceFieldNo < 0 || sourceFieldNo >= sourceFields.GetCount() || destColumn < 0 ||
      destColumn >= FDest.FVisibleFieldDefs->GetCount())
    return false;
  // A visible field number is mapped to its physical number through FFieldNoReference, for example
  // visible field 2 referring to physical field 5 gives sourceNo 5.
  const int32_t sourceNo =
      source.DirectAccess ? sourceFieldNo : sourceFields.GetDef(sourceFieldNo)->FFieldNoReference;
  const int32_t destNo = FDest.FVisibleFieldDefs->GetDef(destColumn)->FFieldNoReference;
  if (sourceNo < 0 || sourceNo >= cursor->FFieldDefs->GetCount() || destNo < 0 ||
      destNo >= FDest.FFieldDefs->GetCount())
    return false;
  const TZIXFieldDef& from = *cursor->FFieldDefs->GetDef(sourceNo);
  const TZIXFieldDef& to = *FDest.FFieldDefs->GetDef(destNo);
  if (IsBLOBFieldType(from.FBaseFieldType) || from.FBaseFieldType != to.FBaseFieldType ||
      from.FMemoryDataSize != to.FMemoryDataSize)
    return false;
  // One bit per field, set for NULL, as CheckNullFlag reads them.
  copy = {sourceNo / 8,       destNo / 8,       uint8_t(1u << (sourceNo % 8)), uint8_t(1u << (destNo % 8)),
          from.FMemoryOffset, to.FMemoryOffset, from.FMemoryDataSize};
  // Example: sourceNo 10 gives flag byte 1 and mask 0x04, and destNo 3 gives flag byte 0 and mask
  // 0x08.
  return true;
}

int64_t TZIXResultRowImage::Fill(uint8_t* image) {
  int64_t copied = 0;
  // For the whole fill, image is FDest's current buffer, which is where the through-cursor copies
  // write.
  TZIXCurrentBufferHold destCurrent(FDest, image);
  for (TSource& source : FSources) {
    bool isNull = false;
    // One set flag is enough to make the whole source read as NULL.
    for (const bool* flag : source.NullWhen) isNull = isNull || *flag;
    TZIXDataSet& dataset = *source.Dataset;
    // A skipped source leaves its columns as the image had them and adds nothing to the count.
    if (isNull || (dataset.Bof() && dataset.Eof())) continue;
    uint8_t* active = dataset.GetActiveRecordBuffer();
    // The dataset's active record buffer is preferred; without one, the cursor's current buffer is
    // read.
    const uint8_t* record = active != nullptr ? active : source.Cursor->FCurrentRecordBuffer;
    for (const TByteCopy& copy : source.Bytes) {
      // A NULL source field sets the result's NULL bit and copies no bytes.
      if ((record[copy.SourceFlagByte] & copy.SourceFlagMask) != 0) {
        image[copy.DestFlagByte] |= copy.DestFlagMask;
        continue;
      }
      // The bit is cleared because the image comes in with its fields flagged NULL.
      image[copy.DestFlagByte] &= uint8_t(~copy.DestFlagMask);
      std::memcpy(image + copy.DestOffset, record + copy.SourceOffset, size_t(copy.Size));
    }
    if (!source.ThroughCursor.empty()) {
      // The cursor copies read active as the source's current buffer, so they see the same record
      // as the byte copies.
      TZIXCurrentBufferHold sourceCurrent(*source.Cursor, active);
      for (const TCursorCopy& copy : source.ThroughCursor)
        source.Cursor->CopyFieldValue(copy.SourceFieldNo, source.DirectAccess, copy.DestColumn, FDest);
    }
    // Only sources that were not skipped add their columns, whichever way each column was copied.
    copied += int64_t(source.Bytes.size() + source.ThroughCursor.size());
  }
  return copied;
}
