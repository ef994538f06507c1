/*
 * Field classes turn a dataset record's bytes into typed values and back. Each TField reads
 * through GetData. That call takes a placed value straight from the record the dataset exposes
 * when the field has a place stamp; otherwise it asks the dataset's GetFieldData, and while
 * OnValidate runs it reads the pending buffer instead. Writes go through SetData to the dataset's
 * SetFieldData after a read-only check. The base class answers each typed accessor with an access
 * error, and the subclasses override the ones their storage supports, converting text, numbers,
 * dates and bytes between one another. The date-time helpers convert between date-time doubles and
 * the day-number and millisecond forms that ConvertDateTimeBuffer writes, and CreateFieldForType
 * picks the field class for a field type.
 */
#include "platform/db/Field.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/db/BlobField.h"
#include "platform/db/DataSet.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/Names.h"
#include "platform/os/DateText.h"
#include "platform/os/DateTime.h"
#include "platform/os/Format.h"
#include "platform/os/FormatSettings.h"
#include "platform/os/Text.h"

namespace {

// A zeroed buffer for one read of a text field's value: in place for the
// sizes text fields mostly have (a read then allocates only its result),
// on the heap beyond.
template <typename Char>
class TTextReadBuffer {
 public:
  // Above InPlaceCount the vector holds the zeroed characters and the array is left as it is;
  // otherwise only the first count array characters are zeroed. For char, a count of 600 goes to
  // the heap and a count of 21 zeroes 21 array bytes.
  explicit TTextReadBuffer(size_t count) : FCount(count) {
    if (count > InPlaceCount) FHeap.assign(count, Char(0));
    else std::fill_n(FInPlace, count, Char(0));
  }
  // Uses the same test as the constructor, so the pointer is always the zeroed storage; it is
  // valid only while this buffer lives.
  Char* Data() { return FCount > InPlaceCount ? FHeap.data() : FInPlace; }
  size_t Count() const { return FCount; }

 private:
  // Characters kept in place: 512 bytes of 8-bit or 256 of 16-bit text.
  static constexpr size_t InPlaceCount = 512 / sizeof(Char);
  // The requested count; it also decides which storage Data returns.
  size_t FCount;
  // Only the first FCount characters are zeroed, and only when the count fits.
  Char FInPlace[InPlaceCount];
  std::vector<Char> FHeap;
};

// Day number of 9999-12-31, the last day a date-time may have.
constexpr int32_t LastDayNumber = 3652059;
// 24 × 60 × 60 × 1000 milliseconds; the fraction of a date-time is scaled by it.
constexpr int32_t MillisecondsInDay = 86400000;

// Shared by the splitting helpers for non-finite or out-of-range values; the value is shown with
// %g.
[[noreturn]] void InvalidTimeStamp(long double value) {
  throw EConvertError(Format("'%g' is not a valid timestamp", {value}));
}

// The whole days and the time of a date-time, the time rounded to the
// millisecond (a full day is left for the caller).
void SplitDateTime(TDateTime value, int32_t& dayNumber, int32_t& milliseconds) {
  // NaN and the infinities are refused before trunc, since no day number can be made from them.
  if (!std::isfinite(value)) InvalidTimeStamp(value);
  // trunc goes toward zero, and the time below uses the magnitude of the fraction: for -1.25 the
  // days are -1 and the time is 0.25 of a day.
  double days = std::trunc(value);
  // The shifted day must lie in 1..LastDayNumber, or the value is refused before the int32
  // conversion.
  if (days + DayNumberOfDayZero < 1 || days + DayNumberOfDayZero > LastDayNumber) InvalidTimeStamp(value);
  dayNumber = int32_t(days) + DayNumberOfDayZero;
  // Rounded in the current rounding mode: 0.5 gives 43,200,000. A fraction just under 1 can round
  // to 86,400,000, a whole day, which callers must handle.
  milliseconds = int32_t(std::nearbyint(std::fabs(value - days) * MillisecondsInDay));
}

// Computing states: in these SetData lets a read-only field be written.
bool IsComputingState(TDataSetState state) {
  return state == dsSetKey || state == dsCalcFields || state == dsFilter || state == dsNewValue ||
         state == dsInternalCalc;
}

// All text conversions in this file use the default format settings.
const FormatSettings& Settings() { return DefaultFormatSettings(); }

// memcpy reads a value at any address, aligned or not, without breaking aliasing rules.
template <class T>
T LoadAs(const void* buffer) {
  T value;
  std::memcpy(&value, buffer, sizeof(T));
  return value;
}

// The write counterpart of LoadAs, equally free of alignment needs.
template <class T>
void StoreAs(void* buffer, T value) {
  std::memcpy(buffer, &value, sizeof(T));
}

// A double rounded to the nearest integer, ties to even; false outside 64
// bits or for NaN.
bool RoundToInt64(double value, int64_t& result) {
  // In the default rounding mode ties go to even: 2.5 gives 2 and 3.5 gives 4.
  double rounded = std::nearbyint(value);
  // NaN fails both comparisons and is refused. The upper bound 2^63 is excluded because it does
  // not fit in int64, while -2^63 does.
  if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) return false;
  result = int64_t(rounded);
  return true;
}

}  // namespace

// Drops the time; going through SplitDateTime applies its finiteness and range checks.
int32_t DateTimeToDayNumber(TDateTime value) {
  int32_t dayNumber = 0;
  int32_t milliseconds = 0;
  SplitDateTime(value, dayNumber, milliseconds);
  return dayNumber;
}

// The inverse shift, with no range check.
TDateTime DayNumberToDateTime(int32_t dayNumber) { return double(dayNumber) - DayNumberOfDayZero; }

// The day part is checked only for finiteness. The clamp keeps a fraction that rounds up to a
// whole day inside the day: 0.9999999999 gives 86,399,999, not 86,400,000.
int32_t DateTimeToTimeOfDay(TDateTime value) {
  if (!std::isfinite(value)) InvalidTimeStamp(value);
  int32_t milliseconds = int32_t(std::nearbyint(std::fabs(value - std::trunc(value)) * MillisecondsInDay));
  return std::min(milliseconds, MillisecondsInDay - 1);
}

// The milliseconds as a fraction of a day: 43,200,000 gives 0.5.
TDateTime TimeOfDayToDateTime(int32_t milliseconds) { return double(milliseconds) / MillisecondsInDay; }

// Whole days times milliseconds per day plus the time; a time rounded up to a whole day simply
// counts as the next day's first millisecond.
double DateTimeToMSecs(TDateTime value) {
  int32_t dayNumber = 0;
  int32_t milliseconds = 0;
  SplitDateTime(value, dayNumber, milliseconds);
  return double(dayNumber) * MillisecondsInDay + milliseconds;
}

// floor keeps the remainder non-negative, so the time part is 0 or more and below one day. The day
// must lie in 1..LastDayNumber, as in SplitDateTime.
TDateTime MSecsToDateTime(double milliseconds) {
  if (!std::isfinite(milliseconds)) InvalidTimeStamp(milliseconds);
  double days = std::floor(milliseconds / MillisecondsInDay);
  if (days < 1 || days > LastDayNumber) InvalidTimeStamp(milliseconds);
  double time = milliseconds - days * MillisecondsInDay;
  return CombineDateTime(days - DayNumberOfDayZero, time / MillisecondsInDay);
}

// Toward native, a date-time double becomes an int32 day number for ftDate, int32 milliseconds for
// ftTime, and double milliseconds for the others. The reverse reads those forms and always writes
// a double. dest must hold 4 bytes for a native date or time and 8 otherwise.
void ConvertDateTimeBuffer(TFieldType type, const void* source, void* dest, bool toNative) {
  if (toNative) {
    TDateTime value = LoadAs<double>(source);
    if (type == ftDate)
      StoreAs<int32_t>(dest, DateTimeToDayNumber(value));
    else if (type == ftTime)
      StoreAs<int32_t>(dest, DateTimeToTimeOfDay(value));
    else
      StoreAs<double>(dest, DateTimeToMSecs(value));
    return;
  }
  if (type == ftDate)
    StoreAs<double>(dest, DayNumberToDateTime(LoadAs<int32_t>(source)));
  else if (type == ftTime)
    StoreAs<double>(dest, TimeOfDayToDateTime(LoadAs<int32_t>(source)));
  else
    StoreAs<double>(dest, MSecsToDateTime(LoadAs<double>(source)));
}

// Only a positive year and fractions up to 999 are checked here; the fractions are taken as
// milliseconds. The other parts go as they are to EncodeDate and EncodeTime.
TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& value) {
  if (value.Year <= 0) throw EConvertError("Invalid SQL timestamp");
  TDateTime date = EncodeDate(uint16_t(value.Year), value.Month, value.Day);
  if (value.Fractions > 999) throw EConvertError("Invalid SQL timestamp");
  TDateTime time = EncodeTime(value.Hour, value.Minute, value.Second, uint16_t(value.Fractions));
  return CombineDateTime(date, time);
}

// Splits the value, then carries a time rounded to a whole day into the next day. A time of
// 45,296,789 ms gives hour 12, minute 34, second 56 and fractions 789.
TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value) {
  int32_t dayNumber = 0;
  int32_t milliseconds = 0;
  SplitDateTime(value, dayNumber, milliseconds);
  // SplitDateTime can round the time up to exactly one day.
  if (milliseconds == MillisecondsInDay) {
    ++dayNumber;
    milliseconds = 0;
  }
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  DecodeDayNumber(dayNumber, year, month, day);
  TSQLTimeStamp stamp;
  stamp.Year = int16_t(year);
  stamp.Month = uint16_t(month);
  stamp.Day = uint16_t(day);
  stamp.Hour = uint16_t(milliseconds / 3600000);
  stamp.Minute = uint16_t(milliseconds / 60000 % 60);
  stamp.Second = uint16_t(milliseconds / 1000 % 60);
  stamp.Fractions = uint32_t(milliseconds % 1000);
  return stamp;
}

// TField.

// A field refers to no sibling unless it asks (a lookup dataset does), and
// a dataset may own hundreds of fields.
TField::TField(TFieldType dataType) : FDataType(dataType) { HearOnlyWhatIAskFor(); }

// Unregisters from the dataset so its field list keeps no dangling pointer.
TField::~TField() {
  if (FDataSet != nullptr) FDataSet->RemoveField(this);
}

// Only a non-empty name under a dataset is checked, and only against other fields, so renaming to
// the current name passes. The dataset is told after the name is set.
void TField::SetFieldName(const std::u16string& name) {
  if (FDataSet != nullptr && !name.empty()) {
    TField* other = FDataSet->FindField(name);
    if (other != nullptr && other != this)
      DatabaseErrorFmt("Duplicate field name '%s'", {NameForMessage(name)}, FDataSet);
  }
  FFieldName = name;
  if (FDataSet != nullptr) FDataSet->FieldRenamed();
}

// The dataset must be inactive. Clearing FPlaceStamp stops GetData from reading a placement made
// for the old kind.
void TField::SetFieldKind(TFieldKind kind) {
  if (FDataSet != nullptr) FDataSet->CheckInactive();
  FFieldKind = kind;
  FPlaceStamp = 0;
}

// Same rule as SetFieldKind: inactive dataset, placement dropped because the size changes the
// layout.
void TField::SetSize(int32_t size) {
  if (FDataSet != nullptr) FDataSet->CheckInactive();
  FSize = size;
  FPlaceStamp = 0;
}

// Both datasets must be inactive before anything changes. The new dataset adds the field before
// the old one removes it, so if either check or AddField throws, FDataSet and the old list are as
// they were.
void TField::SetDataSet(TDataSet* dataSet) {
  if (dataSet == FDataSet) return;
  if (FDataSet != nullptr) FDataSet->CheckInactive();
  if (dataSet != nullptr) {
    dataSet->CheckInactive();
    dataSet->AddField(this);
  }
  if (FDataSet != nullptr) FDataSet->RemoveField(this);
  FDataSet = dataSet;
  FPlaceStamp = 0;
}

// Linear search of the dataset's field list; -1 when there is no dataset or the field is not
// listed.
int32_t TField::Index() const {
  if (FDataSet == nullptr) return -1;
  const std::vector<TField*>& fields = FDataSet->FieldList();
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i] == this) return int32_t(i);
  return -1;
}

// A lookup field is never modifiable, whatever its read-only flag says.
bool TField::CanModify() const {
  return !FReadOnly && FFieldKind != fkLookup && FDataSet != nullptr && FDataSet->CanModify();
}

bool TField::IsIndexField() const {
  // GetIsIndexField takes a non-const field, hence the cast.
  return FDataSet != nullptr && FDataSet->GetIsIndexField(const_cast<TField*>(this));
}

// Moves the free notification to the new lookup dataset, so that Notification can clear the
// pointer when that dataset is destroyed.
void TField::SetLookupDataSet(TDataSet* dataSet) {
  if (FLookupDataSet != nullptr) RemoveFreeNotification(FLookupDataSet);
  FLookupDataSet = dataSet;
  if (dataSet != nullptr) FreeNotification(dataSet);
}

void TField::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == FLookupDataSet) FLookupDataSet = nullptr;
}

namespace {

// The usual widths copied as one move, not a call.
void CopyPlacedBytes(void* buffer, const uint8_t* from, int32_t size) {
  // Fixed-size memcpy calls for 2, 4 and 8 bytes; any other size takes the general copy.
  switch (size) {
    case 2: std::memcpy(buffer, from, 2); break;
    case 4: std::memcpy(buffer, from, 4); break;
    case 8: std::memcpy(buffer, from, 8); break;
    default: std::memcpy(buffer, from, size_t(size)); break;
  }
}

}  // namespace

// Returns true when the value is not NULL. The placed path is used only outside validation, and
// only for native reads or IsNull's null buffer; other reads go to the dataset.
bool TField::GetData(void* buffer, bool nativeFormat) const {
  // A value where the dataset placed it (a placed field has its dataset),
  // in browse state: the bytes as they stand. A NULL goes the dataset's way
  // (it may read as a blank text).
  if (FPlaceStamp != 0 && !FValidating && (nativeFormat || buffer == nullptr)) {
    const uint8_t* record = FDataSet->PlacedFieldsRecord(FPlaceStamp);
    // The value is present when the masked null bits differ from NullWhen. A missing record or a
    // NULL falls through to the dataset, which may still answer with a value.
    if (record != nullptr && (record[FPlace.NullByte] & FPlace.NullMask) != FPlace.NullWhen) {
      if (buffer != nullptr) CopyPlacedBytes(buffer, record + FPlace.Offset, FPlace.Size);
      return true;
    }
  }
  return GetDataFromDataSet(buffer, nativeFormat);
}

// The same test as GetData without a copy. Returns a pointer into the record with its byte size,
// or nullptr with size 0 when the field is unplaced, validating, has no record or is NULL.
const uint8_t* TField::PlacedValue(int32_t& size) const {
  size = 0;
  if (FPlaceStamp == 0 || FValidating) return nullptr;
  const uint8_t* record = FDataSet->PlacedFieldsRecord(FPlaceStamp);
  if (record == nullptr || (record[FPlace.NullByte] & FPlace.NullMask) == FPlace.NullWhen) return nullptr;
  size = FPlace.Size;
  return record + FPlace.Offset;
}

// Outside validation the dataset answers. During Validate a null FValueBuffer reads as NULL, a
// native read copies DataSize bytes, and any other read asks the dataset's DataConvert.
bool TField::GetDataFromDataSet(void* buffer, bool nativeFormat) const {
  if (FDataSet == nullptr) DatabaseErrorFmt("Field '%s' has no dataset", {NameForMessage(DisplayName())});
  auto* self = const_cast<TField*>(this);
  if (!FValidating) return FDataSet->GetFieldData(self, buffer, nativeFormat);
  if (FValueBuffer == nullptr) return false;
  if (buffer != nullptr) {
    if (nativeFormat)
      std::memcpy(buffer, FValueBuffer, size_t(DataSize()));
    else
      FDataSet->DataConvert(self, FValueBuffer, buffer, false);
  }
  return true;
}

// The dataset does the write. A read-only field is refused except in a computing state, so such
// values can still be filled; a null buffer is how Clear stores NULL.
void TField::SetData(const void* buffer, bool nativeFormat) {
  if (FDataSet == nullptr) DatabaseErrorFmt("Field '%s' has no dataset", {NameForMessage(DisplayName())});
  if (FReadOnly && !IsComputingState(FDataSet->State()))
    DatabaseErrorFmt("Field '%s' cannot be modified", {NameForMessage(DisplayName())});
  FDataSet->SetFieldData(this, buffer, nativeFormat);
}

// While OnValidate runs, reads of this field return the pending buffer through GetDataFromDataSet
// and skip the placed path. Both flags are reset on normal and on exceptional exit, so later reads
// go back to the dataset.
void TField::Validate(const void* buffer) {
  if (!OnValidate) return;
  FValidating = true;
  FValueBuffer = buffer;
  try {
    OnValidate(*this);
  } catch (...) {
    FValidating = false;
    FValueBuffer = nullptr;
    throw;
  }
  FValidating = false;
  FValueBuffer = nullptr;
}

void TField::Change() {
  if (OnChange) OnChange(*this);
}

// Sent only to an active dataset; otherwise nothing happens.
void TField::FocusControl() {
  if (FDataSet != nullptr && FDataSet->Active()) FDataSet->DataEvent(deFocusControl, FieldInfo(this));
}

// A null buffer asks only whether a value exists; false from GetData means NULL.
bool TField::IsNull() const { return !GetData(nullptr); }

void TField::Clear() { SetData(nullptr); }

// DatabaseErrorFmt does not return, so the base accessors below need no return statement.
void TField::AccessError(const char* typeName) const {
  DatabaseErrorFmt("Cannot access field '%s' as type %s", {NameForMessage(DisplayName()), typeName});
}

void TField::RangeError(long double value, long double min, long double max) const {
  DatabaseErrorFmt("%g is not a valid value for field '%s'. The allowed range is %g to %g",
                   {value, NameForMessage(DisplayName()), min, max});
}

// Only StrToInt64's conversion error becomes an EFieldValueError of kind "integer"; other
// exceptions pass unchanged.
int64_t TField::IntegerFromText(const std::u16string& text) const {
  try {
    return StrToInt64(text);
  } catch (const EConvertError&) {
    InvalidValueError("integer", text);
  }
}

// The message carries the names as 8-bit text, while the raw text and the display name are kept
// whole in the exception.
void TField::InvalidValueError(const char* kind, const std::u16string& text) const {
  throw EFieldValueError(
      Format("'%s' is not a valid %s value for field '%s'", {NameForMessage(text), kind, NameForMessage(DisplayName())}),
      text, kind, DisplayName());
}

// Nothing is thrown when every character fits the code page; otherwise the character
// CharacterCodePageLacks returns is named, with wideType as the column type to suggest.
void TField::RefuseLostCharacters(const std::u16string& text, const char* wideType) const {
  const std::optional<char32_t> lost = CharacterCodePageLacks(text);
  if (!lost) return;
  throw EFieldCharacterError(LostCharacterMessage(DisplayName(), *lost, wideType), DisplayName(), *lost);
}

// Each typed accessor of the base class raises an access error naming the requested type. The
// 8-bit pair converts through the wide text, so a subclass with a string pair gets both.
std::u16string TField::AsString() const { AccessError("String"); }
void TField::SetAsString(const std::u16string&) { AccessError("String"); }
std::string TField::AsAnsiString() const { return WideToAnsi(AsString()); }
void TField::SetAsAnsiString(const std::string& value) { SetAsString(AnsiToWide(value)); }
int32_t TField::AsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(int32_t) { AccessError("Integer"); }
int64_t TField::AsLargeInt() const { AccessError("LargeInt"); }
void TField::SetAsLargeInt(int64_t) { AccessError("LargeInt"); }
double TField::AsFloat() const { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
Currency TField::AsCurrency() const { AccessError("Currency"); }
void TField::SetAsCurrency(Currency) { AccessError("Currency"); }
bool TField::AsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
TDateTime TField::AsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTime(TDateTime) { AccessError("DateTime"); }
TSQLTimeStamp TField::AsSQLTimeStamp() const { AccessError("SQLTimeStamp"); }
void TField::SetAsSQLTimeStamp(const TSQLTimeStamp&) { AccessError("SQLTimeStamp"); }
TBytes TField::AsBytes() const { AccessError("Bytes"); }
void TField::SetAsBytes(const TBytes&) { AccessError("Bytes"); }
Variant TField::GetAsVariant() const { AccessError("Variant"); }
void TField::SetVarValue(const Variant&) { AccessError("Variant"); }

// NULL becomes Variant::Null without calling GetAsVariant.
Variant TField::Value() const { return IsNull() ? Variant::Null() : GetAsVariant(); }

// Null and empty variants both clear the field; others go to the subclass's SetVarValue.
void TField::SetValue(const Variant& value) {
  if (value.IsNull() || value.IsEmpty())
    Clear();
  else
    SetVarValue(value);
}

// The base form ignores whether display text is wanted.
void TField::GetText(std::u16string& text, bool) const { text = AsString(); }

// An OnGetText handler takes the place of GetText; it takes a non-const field, hence the cast.
std::u16string TField::Text() const {
  std::u16string text;
  if (OnGetText)
    OnGetText(const_cast<TField&>(*this), text, false);
  else
    GetText(text, false);
  return text;
}

std::u16string TField::DisplayText() const {
  std::u16string text;
  if (OnGetText)
    OnGetText(const_cast<TField&>(*this), text, true);
  else
    GetText(text, true);
  return text;
}

// An OnSetText handler takes the place of SetAsString.
void TField::SetText(const std::u16string& text) {
  if (OnSetText)
    OnSetText(*this, text);
  else
    SetAsString(text);
}

// A null source clears the field, a non-field source goes to TPersistent::Assign, and a field
// copies its Value, so a NULL source clears through SetValue.
void TField::Assign(const TPersistent* source) {
  if (source == nullptr) return Clear();
  auto* field = dynamic_cast<const TField*>(source);
  if (field == nullptr) return TPersistent::Assign(source);
  SetValue(field->Value());
}

// Text fields.

TStringField::TStringField(TFieldType dataType) : TField(dataType) { TField::SetSize(20); }

// The view points into the dataset's record and lasts only as long as that record. It returns
// false for an unplaced or NULL value, and callers then take the GetData path. With size 21 and
// bytes "abc", then zero, the text is 3 characters.
bool TStringField::ReadPlacedText(std::string_view& text) const {
  int32_t size = 0;
  const uint8_t* at = PlacedValue(size);
  if (at == nullptr) return false;
  // The text ends at its first zero byte or with the field's buffer, as a
  // copy into a zeroed buffer of DataSize bytes would end it.
  const char* chars = reinterpret_cast<const char*>(at);
  text = std::string_view(chars, strnlen(chars, size_t(std::min(size, DataSize()))));
  return true;
}

// Tries the placed view first. Otherwise a zeroed DataSize buffer is filled. NULL gives an empty
// string, and strnlen stops at the buffer's end when no zero byte is present.
std::string TStringField::AsAnsiString() const {
  std::string_view text;
  if (ReadPlacedText(text)) return std::string(text);
  TTextReadBuffer<char> buffer(static_cast<size_t>(DataSize()));
  if (!GetData(buffer.Data())) return std::string();
  return std::string(buffer.Data(), strnlen(buffer.Data(), buffer.Count()));
}

// The text is cut at its first zero byte and at Size characters, and the rest of the DataSize
// buffer stays zero. With Size 20, a 25-character text stores 20 bytes, and the copy relies on
// DataSize being at least Size.
void TStringField::SetAsAnsiString(const std::string& value) {
  std::vector<char> buffer(size_t(DataSize()), 0);
  size_t length = std::min(strnlen(value.data(), value.size()), size_t(Size()));
  std::memcpy(buffer.data(), value.data(), length);
  SetData(buffer.data());
}

// The placed view avoids the intermediate 8-bit copy.
std::u16string TStringField::AsString() const {
  std::string_view text;
  if (ReadPlacedText(text)) return AnsiToWide(text);
  return AnsiToWide(AsAnsiString());
}
// Characters the code page lacks are refused before conversion, so WideToAnsi never meets them.
void TStringField::SetAsString(const std::u16string& value) {
  RefuseLostCharacters(value, "WIDESTRING");
  SetAsAnsiString(WideToAnsi(value));
}
// Parse errors from StrToInt and the like propagate as they are, not as EFieldValueError; NULL
// reads as empty text.
int32_t TStringField::AsInteger() const { return StrToInt(AsString()); }
void TStringField::SetAsInteger(int32_t value) { SetAsString(IntToWideStr(value)); }
int64_t TStringField::AsLargeInt() const { return StrToInt64(AsString()); }
void TStringField::SetAsLargeInt(int64_t value) { SetAsString(IntToWideStr(value)); }
double TStringField::AsFloat() const { return double(StrToFloat(AsString(), Settings())); }
void TStringField::SetAsFloat(double value) { SetAsString(FloatToStr(value, Settings())); }
TDateTime TStringField::AsDateTime() const { return StrToDateTime(AsString(), Settings()); }
void TStringField::SetAsDateTime(TDateTime value) { SetAsString(DateTimeToStr(value, Settings())); }

// True only when the first character is T, t, Y or y; empty or NULL text reads false.
bool TStringField::AsBoolean() const {
  std::u16string text = AsString();
  return !text.empty() && (text[0] == u'T' || text[0] == u't' || text[0] == u'Y' || text[0] == u'y');
}

// Stored as "T" or "F", which AsBoolean reads back as true and false.
void TStringField::SetAsBoolean(bool value) { SetAsString(value ? u"T" : u"F"); }
Variant TStringField::GetAsVariant() const { return Variant::UnicodeString(AsString()); }
void TStringField::SetVarValue(const Variant& value) { SetAsString(value.AsWideString()); }

// GUID text always takes 38 characters; the SetSize override ignores its argument to keep that.
TGuidField::TGuidField() : TStringField(ftGuid) { TField::SetSize(38); }
void TGuidField::SetSize(int32_t) { TField::SetSize(38); }

TWideStringField::TWideStringField(TFieldType dataType) : TStringField(dataType) {}

// The placed path needs an even byte count. With 42 bytes and Size 20, at most 20 characters are
// read; a negative Size counts as 0.
std::u16string TWideStringField::AsString() const {
  int32_t size = 0;
  const uint8_t* at = PlacedValue(size);
  // Read in place as a copy into a zeroed buffer of Size + 1 characters
  // would read it: up to the first zero character, at most Size of them.
  // The bytes may lie at an odd address, so characters are loaded whole.
  if (at != nullptr && size % 2 == 0) {
    const size_t most = std::min(size_t(size) / 2, size_t(std::max(Size(), 0)));
    size_t length = 0;
    while (length < most && LoadAs<char16_t>(at + length * 2) != 0) ++length;
    std::u16string text(length, u'\0');
    std::memcpy(text.data(), at, length * 2);
    return text;
  }
  // The fallback has Size + 1 characters, and the last is forced to zero so the string constructor
  // stops inside the buffer.
  TTextReadBuffer<char16_t> buffer(size_t(Size()) + 1);
  if (!GetData(buffer.Data())) return std::u16string();
  buffer.Data()[buffer.Count() - 1] = 0;
  return std::u16string(buffer.Data());
}

// The buffer is Size + 1 characters, so the text always has a zero after it.
void TWideStringField::SetAsString(const std::u16string& value) {
  // Every text set on a posted row passes here: the usual widths are
  // filled on the stack rather than in a new heap block each time.
  constexpr size_t StackCharacters = 256;  // wider fields take a heap buffer
  const size_t width = size_t(Size());
  std::array<char16_t, StackCharacters + 1> stackBuffer;
  std::vector<char16_t> heapBuffer;
  char16_t* buffer = stackBuffer.data();
  if (width > StackCharacters) {
    heapBuffer.resize(width + 1);
    buffer = heapBuffer.data();
  }
  // find gives npos when the text has no zero, and min turns that into its size.
  size_t length = std::min(std::u16string_view(value).find(u'\0'), value.size());
  // A cut to the width keeps no half of a surrogate pair.
  length = WholeCharactersWithin(std::u16string_view(value).substr(0, length), width);
  std::copy_n(value.data(), length, buffer);
  // The bytes past the text are zero, as the field's whole width is stored.
  std::fill(buffer + length, buffer + width + 1, u'\0');
  SetData(buffer);
}

std::string TWideStringField::AsAnsiString() const { return WideToAnsi(AsString()); }
void TWideStringField::SetAsAnsiString(const std::string& value) { SetAsString(AnsiToWide(value)); }
Variant TWideStringField::GetAsVariant() const { return Variant(AsString()); }

// Integer fields.

TIntegerField::TIntegerField(TFieldType dataType, int64_t minRange, int64_t maxRange)
    : TNumericField(dataType), FMinRange(minRange), FMaxRange(maxRange) {}

// Smallint and Word take 2 bytes; the other integer kinds take 4.
int32_t TIntegerField::DataSize() const { return (DataType() == ftSmallint || DataType() == ftWord) ? 2 : 4; }

// A 4-byte buffer holds any of the widths. Smallint is sign-extended and Word zero-extended into
// the int64, and false means NULL.
bool TIntegerField::ReadValue(int64_t& value) const {
  uint8_t buffer[4] = {};
  if (!GetData(buffer)) return false;
  if (DataType() == ftSmallint)
    value = LoadAs<int16_t>(buffer);
  else if (DataType() == ftWord)
    value = LoadAs<uint16_t>(buffer);
  else
    value = LoadAs<int32_t>(buffer);
  return true;
}

// The type's own range is checked first, then MinValue and MaxValue unless both are zero. With
// MinValue 0 and MaxValue 100, a value of 150 reports the range 0 to 100.
void TIntegerField::CheckRange(int64_t value) const {
  if (value < FMinRange || value > FMaxRange) RangeError(value, FMinRange, FMaxRange);
  if ((MinValue != 0 || MaxValue != 0) && (value < MinValue || value > MaxValue))
    RangeError(value, MinValue, MaxValue);
}

// NULL reads as 0.
int64_t TIntegerField::AsLargeInt() const {
  int64_t value = 0;
  return ReadValue(value) ? value : 0;
}

void TIntegerField::SetAsLargeInt(int64_t value) {
  CheckRange(value);
  uint8_t buffer[4] = {};
  if (DataType() == ftSmallint)
    StoreAs<int16_t>(buffer, int16_t(value));
  else if (DataType() == ftWord)
    StoreAs<uint16_t>(buffer, uint16_t(value));
  else
    StoreAs<int32_t>(buffer, int32_t(value));
  SetData(buffer);
}

// ReadValue gives at most 32-bit values, so the narrowing keeps them whole.
int32_t TIntegerField::AsInteger() const { return int32_t(AsLargeInt()); }
void TIntegerField::SetAsInteger(int32_t value) { SetAsLargeInt(value); }
double TIntegerField::AsFloat() const { return double(AsLargeInt()); }
// The Currency is built from the value times 10,000: 7 becomes 70,000.
Currency TIntegerField::AsCurrency() const { return Currency{AsLargeInt() * 10000}; }
// Goes through SetAsFloat, so the value is rounded to an integer and range-checked there.
void TIntegerField::SetAsCurrency(Currency value) { SetAsFloat(double(CurrToFloat(value))); }

std::u16string TIntegerField::AsString() const {
  int64_t value = 0;
  return ReadValue(value) ? IntToWideStr(value) : std::u16string();
}

// Empty text clears the field; text that does not parse becomes an EFieldValueError.
void TIntegerField::SetAsString(const std::u16string& value) {
  if (value.empty()) return Clear();
  SetAsLargeInt(IntegerFromText(value));
}

// Rounds ties to even, so 2.5 stores 2. NaN or a value outside int64 reports the type's range;
// SetAsLargeInt then checks both ranges.
void TIntegerField::SetAsFloat(double value) {
  int64_t rounded = 0;
  if (!RoundToInt64(value, rounded)) RangeError(value, FMinRange, FMaxRange);
  SetAsLargeInt(rounded);
}

// The variant holds a 32-bit integer.
Variant TIntegerField::GetAsVariant() const { return Variant(AsInteger()); }
void TIntegerField::SetVarValue(const Variant& value) { SetAsLargeInt(value.AsInt64()); }

// The value is read as 8 bytes straight into an int64; NULL gives empty text.
std::u16string TLargeintField::AsString() const {
  int64_t value = 0;
  return GetData(&value) ? IntToWideStr(value) : std::u16string();
}

void TLargeintField::SetAsString(const std::u16string& value) {
  if (value.empty()) return Clear();
  SetAsLargeInt(IntegerFromText(value));
}

// Narrows only values within the 32-bit range, reporting that range otherwise.
int32_t TLargeintField::AsInteger() const {
  int64_t value = AsLargeInt();
  if (value < INT32_MIN || value > INT32_MAX) RangeError(value, INT32_MIN, INT32_MAX);
  return int32_t(value);
}

void TLargeintField::SetAsInteger(int32_t value) { SetAsLargeInt(value); }

int64_t TLargeintField::AsLargeInt() const {
  int64_t value = 0;
  return GetData(&value) ? value : 0;
}

void TLargeintField::SetAsLargeInt(int64_t value) { SetData(&value); }
double TLargeintField::AsFloat() const { return double(AsLargeInt()); }

void TLargeintField::SetAsFloat(double value) {
  int64_t rounded = 0;
  // A value that cannot round into int64 reports the full int64 range.
  if (!RoundToInt64(value, rounded)) RangeError(value, -9223372036854775807.0L - 1, 9223372036854775807.0L);
  SetAsLargeInt(rounded);
}

Variant TLargeintField::GetAsVariant() const { return Variant(AsLargeInt()); }
void TLargeintField::SetVarValue(const Variant& value) { SetAsLargeInt(value.AsInt64()); }

// Float fields.

double TFloatField::AsFloat() const {
  double value = 0;
  return GetData(&value) ? value : 0;
}

// NaN and the infinities are refused as invalid floating-point values, with their formatted text.
// The user range applies only when MinValue or MaxValue is non-zero.
void TFloatField::SetAsFloat(double value) {
  if (!std::isfinite(value)) InvalidValueError("floating point", FloatToStr(value, Settings()));
  if ((MinValue != 0 || MaxValue != 0) && (value < MinValue || value > MaxValue))
    RangeError(value, MinValue, MaxValue);
  SetData(&value);
}

std::u16string TFloatField::AsString() const {
  double value = 0;
  return GetData(&value) ? FloatToStr(value, Settings()) : std::u16string();
}

// Empty text clears the field, and parse errors become EFieldValueError of kind "floating point".
void TFloatField::SetAsString(const std::u16string& value) {
  if (value.empty()) return Clear();
  long double number = 0;
  try {
    number = StrToFloat(value, Settings());
  } catch (const EConvertError&) {
    InvalidValueError("floating point", value);
  }
  SetAsFloat(double(number));
}

// Rounds ties to even, so a stored 2.5 reads as 2; a value outside int64 raises a range error.
int64_t TFloatField::AsLargeInt() const {
  int64_t rounded = 0;
  double value = AsFloat();
  if (!RoundToInt64(value, rounded)) RangeError(value, -9223372036854775807.0L - 1, 9223372036854775807.0L);
  return rounded;
}

int32_t TFloatField::AsInteger() const {
  int64_t value = AsLargeInt();
  if (value < INT32_MIN || value > INT32_MAX) RangeError(value, INT32_MIN, INT32_MAX);
  return int32_t(value);
}

void TFloatField::SetAsInteger(int32_t value) { SetAsFloat(value); }
void TFloatField::SetAsLargeInt(int64_t value) { SetAsFloat(double(value)); }
Currency TFloatField::AsCurrency() const { return FloatToCurr(AsFloat()); }
void TFloatField::SetAsCurrency(Currency value) { SetAsFloat(double(CurrToFloat(value))); }
Variant TFloatField::GetAsVariant() const { return Variant(AsFloat()); }
void TFloatField::SetVarValue(const Variant& value) { SetAsFloat(value.AsDouble()); }

// Boolean fields.

bool TBooleanField::AsBoolean() const {
  // Stored in 16 bits; any non-zero value is true, and NULL reads false.
  int16_t value = 0;
  return GetData(&value) && value != 0;
}

void TBooleanField::SetAsBoolean(bool value) {
  // True is stored as -1, all bits set.
  int16_t stored = value ? -1 : 0;
  SetData(&stored);
}

std::u16string TBooleanField::AsString() const {
  int16_t value = 0;
  if (!GetData(&value)) return std::u16string();
  return value != 0 ? u"True" : u"False";
}

// Empty text clears the field. Otherwise the text must be a leading part of "False" or "True"
// under SameName, with "False" tried first, so "Fa" stores false and "Yes" is refused.
void TBooleanField::SetAsString(const std::u16string& value) {
  if (value.empty()) return Clear();
  // A leading part of the word will do ("t", "Fa").
  if (value.size() <= 5 && SameName(value, std::u16string_view(u"False").substr(0, value.size())))
    return SetAsBoolean(false);
  if (value.size() <= 4 && SameName(value, std::u16string_view(u"True").substr(0, value.size())))
    return SetAsBoolean(true);
  InvalidValueError("boolean", value);
}

Variant TBooleanField::GetAsVariant() const { return Variant(AsBoolean()); }
void TBooleanField::SetVarValue(const Variant& value) { SetAsBoolean(value.AsBoolean()); }

// Date and time fields.

TDateTime TDateTimeField::AsDateTime() const {
  // Reads the non-native form, a double date-time, leaving the conversion to the dataset; a
  // non-native read never takes the placed path. NULL reads 0.
  double value = 0;
  return GetData(&value, false) ? value : 0;
}

void TDateTimeField::SetAsDateTime(TDateTime value) { SetData(&value, false); }
double TDateTimeField::AsFloat() const { return AsDateTime(); }
void TDateTimeField::SetAsFloat(double value) { SetAsDateTime(value); }
// NULL gives a default-constructed stamp rather than converting 0.
TSQLTimeStamp TDateTimeField::AsSQLTimeStamp() const {
  return IsNull() ? TSQLTimeStamp() : DateTimeToSQLTimeStamp(AsDateTime());
}
void TDateTimeField::SetAsSQLTimeStamp(const TSQLTimeStamp& value) { SetAsDateTime(SQLTimeStampToDateTime(value)); }

// DateTimeText is virtual, so date and time fields format only their own part.
std::u16string TDateTimeField::AsString() const {
  double value = 0;
  return GetData(&value, false) ? DateTimeText(value) : std::u16string();
}

void TDateTimeField::SetAsString(const std::u16string& value) {
  if (value.empty()) return Clear();
  SetAsDateTime(ParseText(value));
}

// The date-time class formats and parses both parts; TDateField and TTimeField narrow this to one.
std::u16string TDateTimeField::DateTimeText(TDateTime value) const { return DateTimeToStr(value, Settings()); }
TDateTime TDateTimeField::ParseText(const std::u16string& text) const { return StrToDateTime(text, Settings()); }
Variant TDateTimeField::GetAsVariant() const { return Variant::FromDateTime(AsDateTime()); }
void TDateTimeField::SetVarValue(const Variant& value) { SetAsDateTime(value.AsDateTime()); }

std::u16string TDateField::DateTimeText(TDateTime value) const { return DateToStr(value, Settings()); }
TDateTime TDateField::ParseText(const std::u16string& text) const { return StrToDate(text, Settings()); }
std::u16string TTimeField::DateTimeText(TDateTime value) const { return TimeToStr(value, Settings()); }
TDateTime TTimeField::ParseText(const std::u16string& text) const { return StrToTime(text, Settings()); }

// Stored as a whole stamp in non-native form; NULL gives a default stamp.
TSQLTimeStamp TSQLTimeStampField::AsSQLTimeStamp() const {
  TSQLTimeStamp value;
  return GetData(&value, false) ? value : TSQLTimeStamp();
}

void TSQLTimeStampField::SetAsSQLTimeStamp(const TSQLTimeStamp& value) {
  SQLTimeStampToDateTime(value);  // refuses impossible parts before they are stored
  SetData(&value, false);
}

// The stored stamp is converted through SQLTimeStampToDateTime, so impossible parts throw here;
// NULL reads 0.
TDateTime TSQLTimeStampField::AsDateTime() const {
  TSQLTimeStamp value;
  return GetData(&value, false) ? SQLTimeStampToDateTime(value) : 0;
}

void TSQLTimeStampField::SetAsDateTime(TDateTime value) { SetAsSQLTimeStamp(DateTimeToSQLTimeStamp(value)); }
double TSQLTimeStampField::AsFloat() const { return AsDateTime(); }
void TSQLTimeStampField::SetAsFloat(double value) { SetAsDateTime(value); }

// NULL gives empty text rather than the text of date-time 0.
std::u16string TSQLTimeStampField::AsString() const {
  return IsNull() ? std::u16string() : DateTimeToStr(AsDateTime(), Settings());
}

void TSQLTimeStampField::SetAsString(const std::u16string& value) {
  if (value.empty()) return Clear();
  SetAsDateTime(StrToDateTime(value, Settings()));
}

Variant TSQLTimeStampField::GetAsVariant() const { return Variant::FromDateTime(AsDateTime()); }
void TSQLTimeStampField::SetVarValue(const Variant& value) { SetAsDateTime(value.AsDateTime()); }

// Binary fields.

std::string TBinaryField::AsAnsiString() const {
  // Each byte becomes one character of the 8-bit string, unchanged.
  TBytes bytes = AsBytes();
  return std::string(bytes.begin(), bytes.end());
}

void TBinaryField::SetAsAnsiString(const std::string& value) { SetAsBytes(TBytes(value.begin(), value.end())); }
std::u16string TBinaryField::AsString() const { return AnsiToWide(AsAnsiString()); }
void TBinaryField::SetAsString(const std::u16string& value) { SetAsAnsiString(WideToAnsi(value)); }

// Each byte becomes one variant item of the array.
Variant TBinaryField::GetAsVariant() const {
  std::vector<Variant> items;
  for (uint8_t byte : AsBytes()) items.emplace_back(byte);
  return Variant::Array(std::move(items));
}

void TBinaryField::SetVarValue(const Variant& value) {
  // A variant that is not an array is taken as 8-bit text. For an array, each item is cut to its
  // low byte, so 300 stores 44.
  if ((value.VarType() & varArray) == 0) return SetAsAnsiString(value.AsAnsiString());
  TBytes bytes;
  for (const Variant& item : value.Items()) bytes.push_back(uint8_t(item.AsInt64()));
  SetAsBytes(bytes);
}

TBytes TBytesField::AsBytes() const {
  // Reads exactly Size bytes; NULL gives no bytes.
  TBytes bytes(static_cast<size_t>(Size()));
  if (!GetData(bytes.data())) return TBytes();
  return bytes;
}

void TBytesField::SetAsBytes(const TBytes& value) {
  // Shorter input is padded with zeros and longer input is cut to Size.
  TBytes bytes(size_t(Size()), 0);
  std::copy_n(value.begin(), std::min(value.size(), bytes.size()), bytes.begin());
  SetData(bytes.data());
}

TBytes TVarBytesField::AsBytes() const {
  TBytes buffer(static_cast<size_t>(DataSize()));
  if (!GetData(buffer.data())) return TBytes();
  // The first two bytes hold the length and the data follows; a stored length above Size is
  // capped. A prefix of 5 gives bytes 2 through 6.
  size_t length = std::min(size_t(LoadAs<uint16_t>(buffer.data())), size_t(Size()));
  return TBytes(buffer.begin() + 2, buffer.begin() + 2 + std::ptrdiff_t(length));
}

// Writes the length prefix, then up to Size bytes; the rest of the DataSize buffer stays zero.
void TVarBytesField::SetAsBytes(const TBytes& value) {
  TBytes buffer(size_t(DataSize()), 0);
  size_t length = std::min(value.size(), size_t(Size()));
  StoreAs<uint16_t>(buffer.data(), uint16_t(length));
  std::copy_n(value.begin(), length, buffer.begin() + 2);
  SetData(buffer.data());
}

// Several types share one class, which keeps the type it was given. An unlisted type gives
// nullptr, which the caller must check.
std::unique_ptr<TField> CreateFieldForType(TFieldType type) {
  switch (type) {
    case ftString: case ftFixedChar: return std::make_unique<TStringField>(type);
    case ftWideString: case ftFixedWideChar: return std::make_unique<TWideStringField>(type);
    case ftGuid: return std::make_unique<TGuidField>();
    case ftSmallint: return std::make_unique<TSmallintField>();
    case ftInteger: return std::make_unique<TIntegerField>();
    case ftWord: return std::make_unique<TWordField>();
    case ftAutoInc: return std::make_unique<TAutoIncField>();
    case ftLargeint: return std::make_unique<TLargeintField>();
    case ftFloat: return std::make_unique<TFloatField>();
    case ftCurrency: return std::make_unique<TCurrencyField>();
    case ftBCD: return std::make_unique<TBCDField>();
    case ftBoolean: return std::make_unique<TBooleanField>();
    case ftDate: return std::make_unique<TDateField>();
    case ftTime: return std::make_unique<TTimeField>();
    case ftDateTime: return std::make_unique<TDateTimeField>();
    case ftTimeStamp: return std::make_unique<TSQLTimeStampField>();
    case ftBytes: return std::make_unique<TBytesField>();
    case ftVarBytes: return std::make_unique<TVarBytesField>();
    case ftBlob: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftOraBlob:
      return std::make_unique<TBlobField>(type);
    case ftMemo: case ftFmtMemo: case ftOraClob: return std::make_unique<TMemoField>(type);
    case ftWideMemo: return std::make_unique<TWideMemoField>();
    case ftGraphic: return std::make_unique<TGraphicField>();
    default: return nullptr;
  }
}
