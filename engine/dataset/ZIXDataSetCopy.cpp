// Copying the records of one dataset into another, for the table
// operations that move a whole table's worth of records.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/dataset/ZIXDataSet.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "platform/os/Format.h"
#include "platform/os/Text.h"

namespace {

// Line end of every logged line.
constexpr char LogLineEnd[] = "\r\n";
// Progress is reported at least every this many records.
constexpr int64_t MaxRecordsBetweenProgressReports = 30;

std::string TableNameForMessages(const TDataSet& dataSet) {
  const auto* table = dynamic_cast<const TZIXTable*>(&dataSet);
  return table != nullptr ? table->TableName() : std::string("unknown");
}

// The field of source that copies definition i: by position when every
// definition has its field, else by name; nullptr when it has none.
TField* SourceFieldOf(TDataSet& source, int32_t i) {
  if (source.FieldCount() == source.FieldDefs().Count()) return source.Fields(i);
  return source.FindField(source.FieldDefs()[i].Name());
}

// How one field's value crosses: the general conversion, or, for two
// fields of one kind, the value itself without a variant between them;
// between two BLOB fields a NULL needs no stream at all.
enum class TFieldCopyKind { Convert, WideText, Integer, Blob };

// A source field, the destination field that takes its value (nullptr when
// none does) and how the value crosses; found once per copy, not per
// record.
struct TFieldCopy {
  TField* Source = nullptr;
  TField* Destination = nullptr;
  TFieldCopyKind Kind = TFieldCopyKind::Convert;
};

// Wide texts of one declared size take the stored characters up to the
// first NUL and zeros after it, which is what the text's round trip
// through a variant stores; integer fields take the integer, as the
// variant would carry it. Anything else converts.
TFieldCopyKind CopyKindOf(const TField& source, const TField& destination) {
  if (source.FieldKind() != fkData || destination.FieldKind() != fkData) return TFieldCopyKind::Convert;
  if (source.DataType() == ftWideString && destination.DataType() == ftWideString &&
      source.Size() == destination.Size() && dynamic_cast<const TWideStringField*>(&source) != nullptr &&
      dynamic_cast<const TWideStringField*>(&destination) != nullptr)
    return TFieldCopyKind::WideText;
  if (dynamic_cast<const TIntegerField*>(&source) != nullptr &&
      dynamic_cast<const TIntegerField*>(&destination) != nullptr)
    return TFieldCopyKind::Integer;
  if (source.IsBlob() && destination.IsBlob()) return TFieldCopyKind::Blob;
  return TFieldCopyKind::Convert;
}

// Copies a wide text's stored form; scratch is reused from record to
// record.
void CopyWideText(const TField& source, TField& destination, std::vector<char16_t>& scratch) {
  const size_t characters = size_t(source.Size());
  scratch.assign(characters + 1, u'\0');
  if (!source.GetData(scratch.data())) {
    destination.Clear();
    return;
  }
  const auto end = scratch.begin() + std::ptrdiff_t(characters);
  std::fill(std::find(scratch.begin(), end, u'\0'), scratch.end(), u'\0');
  destination.SetData(scratch.data());
}

void CopyValueAcross(const TFieldCopy& copy, std::vector<char16_t>& scratch) {
  switch (copy.Kind) {
    case TFieldCopyKind::WideText:
      CopyWideText(*copy.Source, *copy.Destination, scratch);
      return;
    case TFieldCopyKind::Integer:
      if (copy.Source->IsNull())
        copy.Destination->Clear();
      else
        copy.Destination->SetAsLargeInt(copy.Source->AsInteger());
      return;
    case TFieldCopyKind::Blob:
      // Every conversion between two BLOB fields writes a NULL source's
      // empty value through a stream, which leaves a NULL destination as
      // it was; only a handler watching the destination's changes could
      // tell, so with one the value goes through as before. Most memos of
      // a table are NULL, and each stream costs a cursor's BLOB object.
      if (copy.Destination->OnChange == nullptr && copy.Source->IsNull() && copy.Destination->IsNull()) return;
      AssignField(copy.Source, copy.Destination);
      return;
    case TFieldCopyKind::Convert:
      AssignField(copy.Source, copy.Destination);
      return;
  }
}

// Runs step and swallows its error: the caller is already on its way out
// of a failure and reports that one.
template <typename TStep>
void IgnoringErrors(TStep step) {
  try {
    step();
  } catch (const std::exception&) {
    // The first failure is the one that counts.
  }
}

}  // namespace

bool TZIXDataSet::InternalCopyRecords(TDataSet& source, TDataSet& destination, std::string& log,
                                      bool& continueCopy, bool ignoreErrors, bool restructuringTable,
                                      const TZIXProgressEvent& progressEvent, int32_t minProgress,
                                      int32_t maxProgress) {
  bool result = true;
  const std::string tableName = TableNameForMessages(*this);
  source.CheckBrowseMode();
  auto* sourceTable = dynamic_cast<TZIXTable*>(&source);
  const bool matchByObjectID = restructuringTable && sourceTable != nullptr &&
                               dynamic_cast<TZIXTable*>(&destination) != nullptr;
  int64_t counter = 1;
  const int64_t progressRange = int64_t(maxProgress) - minProgress;
  const int64_t progressStep = progressRange == 0 ? 1 : source.RecordCount() / progressRange + 1;
  const int64_t reportEvery = std::max<int64_t>(1, std::min(progressStep, MaxRecordsBetweenProgressReports));
  IgnoringErrors([&] { source.Refresh(); });
  const TBookmark saved = source.GetBookmark();

  // The destination field that takes source field's value.
  auto destinationFieldOf = [&](TField* sourceField) -> TField* {
    if (matchByObjectID) {
      const TZIXAdvFieldDef* advDef = sourceTable->AdvFieldDefsAsRead().Find(WideToAnsi(sourceField->FieldName()));
      if (advDef != nullptr) {
        const TZIXAdvFieldDefs& target = sourceTable->RestructureFields();
        for (int32_t k = 0; k < target.GetCount(); ++k)
          if (target.GetDef(k)->FObjectID == advDef->FObjectID)
            return k < destination.FieldCount() ? destination.Fields(k) : nullptr;
      }
    }
    return destination.FindField(sourceField->FieldName());
  };

  std::vector<TFieldCopy> fieldCopies(size_t(source.FieldDefs().Count()));
  for (int32_t i = 0; i < source.FieldDefs().Count(); ++i) {
    TFieldCopy& copy = fieldCopies[size_t(i)];
    copy.Source = SourceFieldOf(source, i);
    if (copy.Source == nullptr) continue;
    copy.Destination = destinationFieldOf(copy.Source);
    if (copy.Destination != nullptr) copy.Kind = CopyKindOf(*copy.Source, *copy.Destination);
  }
  std::vector<char16_t> textScratch;

  auto copyRecord = [&] {
    destination.Insert();
    for (int32_t i = 0; i < source.FieldDefs().Count(); ++i) {
      const TFieldCopy& copy = fieldCopies[size_t(i)];
      TField* sourceField = copy.Source;
      if (sourceField == nullptr) {
        const std::string message = Format(
            "Field type of field '%s' in table '%s' is not supported by this version of the platform. Use a later "
            "version or another field type",
            {source.FieldDefs()[i].Name(), TableNameForMessages(source)});
        log += message;
        if (!ignoreErrors) throw EZIXException(ZIXErrFieldTypeNotSupported, message);
        result = false;
        continue;
      }
      TField* destinationField = copy.Destination;
      if (destinationField == nullptr) continue;
      try {
        CopyValueAcross(copy, textScratch);
      } catch (const std::exception& error) {
        log += Format("Error copying table \"%s\". Record #%d, field '%s' was copied with Null value due to error: %s",
                      {tableName, counter, sourceField->FieldName(), std::string(error.what())}) +
               LogLineEnd;
        IgnoringErrors([&] { destinationField->Clear(); });
        if (!ignoreErrors) throw;
        result = false;
      }
    }
    try {
      destination.Post();
    } catch (const std::exception& error) {
      log += Format("Error copying table \"%s\". Record #%d was not imported due to error: %s",
                    {tableName, counter, std::string(error.what())}) +
             LogLineEnd + LogLineEnd;
      IgnoringErrors([&] { destination.Cancel(); });
      if (!ignoreErrors) throw;
      result = false;
    }
  };

  // Moves to the next record. A record that cannot be reached is passed
  // by number: each later number is tried once, and when none can be
  // reached the copy ends rather than copy the current record again.
  auto moveToNextRecord = [&]() -> bool {
    ++counter;
    try {
      source.Next();
      return true;
    } catch (const std::exception&) {
      while (counter <= source.RecordCount()) {
        try {
          source.SetRecNo(int32_t(counter));
          return true;
        } catch (const std::exception&) {
          log += "Record #" + std::to_string(counter) + " corrupted and skipped." + LogLineEnd;
          result = false;
          ++counter;
        }
      }
      return false;
    }
  };

  auto reportProgress = [&]() -> bool {
    if ((counter - 2) % reportEvery != 0) return true;
    const int64_t recordCount = std::max<int32_t>(1, source.RecordCount());
    // A source that cannot count its records would report past the end.
    const int64_t done = std::min<int64_t>(counter - 1, recordCount);
    const int32_t percentDone =
        minProgress + int32_t(std::llround(double(done) * double(progressRange) / double(recordCount)));
    if (progressEvent) progressEvent(source, percentDone, continueCopy);
    if (continueCopy) return true;
    log += std::string("Terminated by User.") + LogLineEnd;
    result = false;
    return false;
  };

  auto restorePosition = [&] {
    if (!saved.empty() && source.BookmarkValid(saved)) source.GotoBookmark(saved);
  };
  try {
    source.First();
    while (!source.Eof()) {
      copyRecord();
      if (!moveToNextRecord()) break;
      if (!reportProgress()) break;
    }
  } catch (...) {
    if (destination.State() == dsInsert) IgnoringErrors([&] { destination.Cancel(); });
    IgnoringErrors(restorePosition);
    throw;
  }
  restorePosition();
  return result;
}
