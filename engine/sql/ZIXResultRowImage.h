// A result row's record image built straight from its sources' records.
//
// An operator whose columns are plain columns of tables it reads (one
// table, or the inputs of a join) puts each row into its result table by
// writing the result's record image. Copying column by column through the
// cursors looks every field definition up again for every row and swaps
// each source cursor's current buffer around each copy; the copies do not
// change from row to row, so they are worked out once: for each source
// dataset, the field of its record and the offset of the result's field,
// grouped by source. A row then takes, per source, one look at whether the
// source reads as NULL (an outer join's side without partner, an empty
// input) and one copy of the bytes of each field that is not NULL. A field
// whose type or size differs from the result's, or that is a BLOB, or a
// source cursor of another kind, is copied by the source cursor as before.
#pragma once

#include <cstdint>
#include <vector>

class TZIXCursor;
class TZIXDataSet;

class TZIXResultRowImage {
 public:
  // Rows written in the layout of dest, the result table's cursor, of
  // columns columns at most (room is taken for them at once).
  TZIXResultRowImage(TZIXCursor& dest, int32_t columns);

  // Result column destColumn (a visible field of dest) takes field
  // sourceFieldNo of the source's current record (a physical field number
  // with directAccess, else a visible one), unless one of the flags in
  // nullWhen is set or the source has no row: then it stays as the image
  // had it (NULL).
  void AddColumn(const std::vector<const bool*>& nullWhen, TZIXDataSet& source, int32_t sourceFieldNo,
                 bool directAccess, int32_t destColumn);

  // Writes the current row's columns into image, a record image of dest
  // as dest's InternalInitRecord leaves it; gives the number of columns
  // copied (the columns of a source read as NULL are not).
  int64_t Fill(uint8_t* image);

 private:
  // A field copied as bytes: its NULL flag (the byte and bit of each
  // record's flags) and its stored bytes.
  struct TByteCopy {
    int32_t SourceFlagByte;
    int32_t DestFlagByte;
    uint8_t SourceFlagMask;
    uint8_t DestFlagMask;
    int32_t SourceOffset;
    int32_t DestOffset;
    int32_t Size;
  };
  // A field the source cursor copies itself.
  struct TCursorCopy {
    int32_t SourceFieldNo;
    int32_t DestColumn;
  };
  // The columns of one source under the same NULL conditions.
  struct TSource {
    std::vector<const bool*> NullWhen;
    TZIXDataSet* Dataset;
    TZIXCursor* Cursor;
    bool DirectAccess;
    std::vector<TByteCopy> Bytes;
    std::vector<TCursorCopy> ThroughCursor;
  };
  TSource& SourceFor(const std::vector<const bool*>& nullWhen, TZIXDataSet& dataset, bool directAccess);
  // The byte copy of the field, or false when the cursor must copy it.
  bool ByteCopyOf(const TSource& source, int32_t sourceFieldNo, int32_t destColumn, TByteCopy& copy) const;

  TZIXCursor& FDest;
  // Room each source's byte copies take at once: a short statement's few
  // columns, grown one at a time, cost an allocation each.
  size_t FColumns;
  std::vector<TSource> FSources;
};
