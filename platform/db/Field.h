// Fields: the objects through which a program reads and writes the columns
// of a dataset's current record.
//
// A TField belongs to one dataset (SetDataSet enters it in the dataset's
// Fields) and reads and writes through it: GetData asks the dataset for the
// field's bytes in the record that the dataset's state selects, SetData
// hands it new ones. There is a field class for every type a column can
// have; each keeps its value in the record buffer in a fixed form, its
// "native" form:
//
//   ftString, ftFixedChar, ftGuid  8-bit text (windows-1256), zero-terminated,
//                                  Size + 1 bytes (a GUID is 38 characters)
//   ftWideString                   UTF-16 text held in place, zero-terminated,
//                                  (Size + 1) * 2 bytes
//   ftSmallint, ftWord             16-bit signed, unsigned
//   ftInteger, ftAutoInc           32-bit signed
//   ftLargeint                     64-bit signed
//   ftFloat, ftCurrency, ftBCD     IEEE double (BCD values are held as doubles)
//   ftBoolean                      16 bits: 0 false, true written as -1
//   ftDate                         32-bit day number, 0001-01-01 is day 1
//   ftTime                         32-bit milliseconds since midnight
//   ftDateTime                     double: milliseconds counted from the day
//                                  before 0001-01-01
//   ftTimeStamp                    16-byte SQL timestamp (TSQLTimeStamp)
//   ftBytes                        Size bytes
//   ftVarBytes                     16-bit length, then up to Size bytes
//   BLOB types                     nothing in the record: read and written
//                                  through the dataset's BLOB streams
//
// The date and time fields read and write a day-count date-time (TDateTime)
// in the non-native form; the dataset's DataConvert turns one form into the
// other. Numbers and dates become text, and text numbers and dates, through
// DefaultFormatSettings(), never the process locale. Integer fields refuse
// values outside their width (EDatabaseError "<v> is not a valid value for
// field '<name>'. The allowed range is <min> to <max>"); reading a field as
// a type it cannot give raises EDatabaseError "Cannot access field '<name>'
// as type <type>".
//
// A field's kind says where its value lives: data fields in the record,
// calculated and lookup fields in the dataset's calculated-field area, where
// each has a has-value byte followed by DataSize bytes at its Offset.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Component.h"
#include "platform/db/FieldTypes.h"
#include "platform/os/DateTime.h"
#include "platform/os/NumberText.h"
#include "platform/os/Variant.h"

class TDataSet;

enum TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

// The platform's SQL timestamp record; Fractions are milliseconds.
struct TSQLTimeStamp {
  int16_t Year = 0;
  uint16_t Month = 0;
  uint16_t Day = 0;
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
  uint32_t Fractions = 0;

  friend bool operator==(const TSQLTimeStamp&, const TSQLTimeStamp&) = default;
};
static_assert(sizeof(TSQLTimeStamp) == 16);

// Invalid parts (a month 13, a 25th hour) raise EConvertError.
TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& value);
TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value);

using TBytes = std::vector<uint8_t>;

// The native forms of dates and times and the day-count date-time. A
// date-time outside 0001-01-01 to 9999-12-31, or not a number, raises
// EConvertError "'<value>' is not a valid timestamp". The time of a
// date-time is the size of its fraction, also before 1899-12-30.
int32_t DateTimeToDayNumber(TDateTime value);
TDateTime DayNumberToDateTime(int32_t dayNumber);
// Milliseconds since midnight, rounded (at most 86399999).
int32_t DateTimeToTimeOfDay(TDateTime value);
TDateTime TimeOfDayToDateTime(int32_t milliseconds);
double DateTimeToMSecs(TDateTime value);
TDateTime MSecsToDateTime(double milliseconds);
// The dataset's DataConvert for ftDate, ftTime and ftDateTime: the native
// form (4, 4 or 8 bytes) to or from a TDateTime.
void ConvertDateTimeBuffer(TFieldType type, const void* source, void* dest, bool toNative);

// Where a data field's value lies in its dataset's record buffers when the
// buffer holds it in the field's native form, byte for byte: Size bytes at
// Offset, absent (null) when byte NullByte masked with NullMask equals
// NullWhen. A dataset
// that keeps such fields tells each of them (TDataSet::PlaceField), so that
// a read in browse state takes the bytes without asking the dataset.
struct TFieldPlace {
  int32_t NullByte = 0;
  uint8_t NullMask = 0;
  uint8_t NullWhen = 0;
  int32_t Offset = 0;
  int32_t Size = 0;
};

class TField : public TComponent {
 public:
  using TFieldNotifyEvent = std::function<void(TField&)>;
  using TFieldGetTextEvent = std::function<void(TField&, std::u16string& text, bool displayText)>;
  using TFieldSetTextEvent = std::function<void(TField&, const std::u16string& text)>;

  ~TField() override;

  const std::u16string& FieldName() const { return FFieldName; }
  void SetFieldName(const std::u16string& name);
  const std::u16string& DisplayLabel() const { return FDisplayLabel; }
  void SetDisplayLabel(const std::u16string& label) { FDisplayLabel = label; }
  // DisplayLabel, or FieldName when there is none.
  const std::u16string& DisplayName() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
  // The column's number in the dataset's record, from 1; -1 for a field
  // that lives in the calculated-field area; 0 before binding.
  int32_t FieldNo() const { return FFieldNo; }
  void SetFieldNo(int32_t fieldNo) {
    FFieldNo = fieldNo;
    FPlaceStamp = 0;
  }
  TFieldKind FieldKind() const { return FFieldKind; }
  void SetFieldKind(TFieldKind kind);
  TFieldType DataType() const { return FDataType; }
  // The declared size: characters of text, bytes of binary data.
  int32_t Size() const { return FSize; }
  virtual void SetSize(int32_t size);
  // Bytes of the native form in a record buffer.
  virtual int32_t DataSize() const = 0;
  // Position in the calculated-field area, set when the dataset binds.
  int32_t Offset() const { return FOffset; }
  void SetOffset(int32_t offset) { FOffset = offset; }
  bool Required() const { return FRequired; }
  void SetRequired(bool required) { FRequired = required; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool visible) { FVisible = visible; }
  bool Calculated() const { return FFieldKind == fkCalculated; }
  bool Lookup() const { return FFieldKind == fkLookup; }
  // Whether the field is a BLOB field (the BLOB field class says so).
  virtual bool IsBlob() const { return false; }
  // Whether the field lives in the calculated-field area.
  bool InCalcArea() const { return FFieldKind == fkCalculated || FFieldKind == fkLookup; }
  // Created by its dataset from a field definition, freed when it closes.
  bool DefaultField() const { return FDefaultField; }
  void SetDefaultField(bool isDefault) { FDefaultField = isDefault; }

  TDataSet* DataSet() const { return FDataSet; }
  // Leaves the old dataset's Fields and enters the new one's; a dataset
  // must be closed to lose or gain a field.
  void SetDataSet(TDataSet* dataSet);
  // Position in the dataset's Fields; -1 without dataset.
  int32_t Index() const;
  bool CanModify() const;
  bool IsIndexField() const;

  // Lookup fields: the value of LookupResultField in the record of
  // LookupDataSet whose LookupKeyFields equal this dataset's KeyFields.
  std::u16string KeyFields;
  std::u16string LookupKeyFields;
  std::u16string LookupResultField;
  TDataSet* LookupDataSet() const { return FLookupDataSet; }
  void SetLookupDataSet(TDataSet* dataSet);

  // Bytes of the value; false when it is null. buffer may be nullptr to ask
  // only whether there is a value.
  bool GetData(void* buffer, bool nativeFormat = true) const;
  // nullptr sets null. A read-only field refuses outside the states in
  // which the dataset computes values (EDatabaseError "Field '<name>'
  // cannot be modified").
  void SetData(const void* buffer, bool nativeFormat = true);
  // Runs OnValidate with buffer (native form, or nullptr for null) as the
  // value the field reads while the handler runs.
  virtual void Validate(const void* buffer);
  // Runs OnChange; the dataset calls it when the field's value changed.
  void Change();
  // Asks the controls showing the field to take the focus.
  void FocusControl();

  bool IsNull() const;
  virtual void Clear();

  virtual std::u16string AsString() const;
  virtual void SetAsString(const std::u16string& value);
  std::u16string AsWideString() const { return AsString(); }
  void SetAsWideString(const std::u16string& value) { SetAsString(value); }
  virtual std::string AsAnsiString() const;
  virtual void SetAsAnsiString(const std::string& value);
  virtual int32_t AsInteger() const;
  virtual void SetAsInteger(int32_t value);
  virtual int64_t AsLargeInt() const;
  virtual void SetAsLargeInt(int64_t value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double value);
  virtual Currency AsCurrency() const;
  virtual void SetAsCurrency(Currency value);
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool value);
  virtual TDateTime AsDateTime() const;
  virtual void SetAsDateTime(TDateTime value);
  virtual TSQLTimeStamp AsSQLTimeStamp() const;
  virtual void SetAsSQLTimeStamp(const TSQLTimeStamp& value);
  virtual TBytes AsBytes() const;
  virtual void SetAsBytes(const TBytes& value);
  // Null for a null field; otherwise the value in the variant type of the
  // field's class.
  Variant Value() const;
  // A null or empty variant clears the field.
  void SetValue(const Variant& value);
  Variant AsVariant() const { return Value(); }
  void SetAsVariant(const Variant& value) { SetValue(value); }

  // Text for editing and for showing: OnGetText when assigned, else the
  // value as text.
  std::u16string Text() const;
  std::u16string DisplayText() const;
  // OnSetText when assigned, else SetAsString.
  void SetText(const std::u16string& text);

  // Takes the value of another field (nullptr clears this one).
  void Assign(const TPersistent* source) override;

  TFieldNotifyEvent OnChange;
  TFieldNotifyEvent OnValidate;
  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;

 protected:
  explicit TField(TFieldType dataType);

  [[noreturn]] void AccessError(const char* typeName) const;
  [[noreturn]] void RangeError(long double value, long double min, long double max) const;
  [[noreturn]] void InvalidValueError(const char* kind, const std::u16string& text) const;
  // Raises EFieldCharacterError when the field's 8-bit code page lacks a
  // character of the text; wideType names the column type that keeps it.
  void RefuseLostCharacters(const std::u16string& text, const char* wideType) const;
  // The integer a text spells; any other text raises InvalidValueError.
  int64_t IntegerFromText(const std::u16string& text) const;
  virtual Variant GetAsVariant() const;
  virtual void SetVarValue(const Variant& value);
  virtual void GetText(std::u16string& text, bool displayText) const;
  void Notification(TComponent* component, TOperation operation) override;
  // The value's bytes where the dataset placed them, to be read in place
  // (no copy into a buffer of the field's own): the bytes and their count
  // when GetData would take them from there, nullptr (and size 0) when the
  // value is NULL or GetData must ask the dataset.
  const uint8_t* PlacedValue(int32_t& size) const;

 private:
  friend class TDataSet;
  // GetData through the dataset; kept out of line, so that a placed read
  // pays nothing for it.
  [[gnu::noinline]] bool GetDataFromDataSet(void* buffer, bool nativeFormat) const;

  TDataSet* FDataSet = nullptr;
  TDataSet* FLookupDataSet = nullptr;
  std::u16string FFieldName;
  std::u16string FDisplayLabel;
  int32_t FFieldNo = 0;
  TFieldKind FFieldKind = fkData;
  TFieldType FDataType;
  int32_t FSize = 0;
  int32_t FOffset = 0;
  bool FRequired = false;
  bool FReadOnly = false;
  bool FVisible = true;
  bool FDefaultField = false;
  // While OnValidate runs: the value being validated (native form).
  bool FValidating = false;
  const void* FValueBuffer = nullptr;
  // Where the dataset said the value lies in its browse buffers, good while
  // the dataset's place stamp is FPlaceStamp (0: nowhere said). Binding the
  // field anew forgets it.
  TFieldPlace FPlace;
  uint64_t FPlaceStamp = 0;
};

// 8-bit text; also ftFixedChar.
class TStringField : public TField {
 public:
  explicit TStringField(TFieldType dataType = ftString);
  int32_t DataSize() const override { return Size() + 1; }
  std::u16string AsString() const override;
  void SetAsString(const std::u16string& value) override;
  std::string AsAnsiString() const override;
  // Longer text is cut to Size bytes.
  void SetAsAnsiString(const std::string& value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  // True when the text starts with T, t, Y or y.
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;

 protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;

 private:
  // The text where the dataset placed it, read without a copy; false when
  // it is NULL or must come through GetData.
  bool ReadPlacedText(std::string_view& text) const;
};

// A GUID as 38 characters in braces.
class TGuidField : public TStringField {
 public:
  TGuidField();
  // A GUID field is always 38 characters.
  void SetSize(int32_t size) override;
};

// UTF-16 text held in place; also ftFixedWideChar.
class TWideStringField : public TStringField {
 public:
  explicit TWideStringField(TFieldType dataType = ftWideString);
  int32_t DataSize() const override { return (Size() + 1) * 2; }
  std::u16string AsString() const override;
  // Longer text is cut to Size characters.
  void SetAsString(const std::u16string& value) override;
  std::string AsAnsiString() const override;
  void SetAsAnsiString(const std::string& value) override;

 protected:
  Variant GetAsVariant() const override;
};

class TNumericField : public TField {
 protected:
  using TField::TField;
};

// 32-bit integers; the base of the narrower ones, which hold 16 bits and
// check their range.
class TIntegerField : public TNumericField {
 public:
  TIntegerField() : TIntegerField(ftInteger, INT32_MIN, INT32_MAX) {}
  int32_t DataSize() const override;
  std::u16string AsString() const override;
  // The empty text clears the field.
  void SetAsString(const std::u16string& value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override;
  double AsFloat() const override;
  // Rounded to the nearest integer, ties to even.
  void SetAsFloat(double value) override;
  Currency AsCurrency() const override;
  void SetAsCurrency(Currency value) override;
  // Zero for no limit; otherwise values outside [MinValue, MaxValue] fail.
  int64_t MinValue = 0;
  int64_t MaxValue = 0;

 protected:
  TIntegerField(TFieldType dataType, int64_t minRange, int64_t maxRange);
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;

 private:
  bool ReadValue(int64_t& value) const;
  void CheckRange(int64_t value) const;
  int64_t FMinRange;
  int64_t FMaxRange;
};

class TSmallintField : public TIntegerField {
 public:
  TSmallintField() : TIntegerField(ftSmallint, INT16_MIN, INT16_MAX) {}
};

class TWordField : public TIntegerField {
 public:
  TWordField() : TIntegerField(ftWord, 0, UINT16_MAX) {}
};

class TAutoIncField : public TIntegerField {
 public:
  TAutoIncField() : TIntegerField(ftAutoInc, INT32_MIN, INT32_MAX) {}
};

class TLargeintField : public TNumericField {
 public:
  TLargeintField() : TNumericField(ftLargeint) {}
  int32_t DataSize() const override { return 8; }
  std::u16string AsString() const override;
  void SetAsString(const std::u16string& value) override;
  // Outside 32 bits raises the range error.
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;

 protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
};

// Doubles; NaN and the infinities are refused.
class TFloatField : public TNumericField {
 public:
  TFloatField() : TFloatField(ftFloat) {}
  int32_t DataSize() const override { return 8; }
  std::u16string AsString() const override;
  void SetAsString(const std::u16string& value) override;
  // Rounded to the nearest integer, ties to even.
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  Currency AsCurrency() const override;
  void SetAsCurrency(Currency value) override;
  // Zero for both: no limit.
  double MinValue = 0;
  double MaxValue = 0;
  int32_t Precision = 15;

 protected:
  explicit TFloatField(TFieldType dataType) : TNumericField(dataType) {}
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
};

class TCurrencyField : public TFloatField {
 public:
  TCurrencyField() : TFloatField(ftCurrency) {}
};

// Decimal numbers, held as doubles; Size is the number of decimals.
class TBCDField : public TFloatField {
 public:
  TBCDField() : TFloatField(ftBCD) {}
};

class TBooleanField : public TField {
 public:
  TBooleanField() : TField(ftBoolean) {}
  int32_t DataSize() const override { return 2; }
  // "True" or "False".
  std::u16string AsString() const override;
  // The empty text clears; otherwise the text must be True or False (ASCII
  // case ignored).
  void SetAsString(const std::u16string& value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;

 protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
};

// Date and time; also the base of the date and the time field.
class TDateTimeField : public TField {
 public:
  TDateTimeField() : TDateTimeField(ftDateTime) {}
  int32_t DataSize() const override { return 8; }
  std::u16string AsString() const override;
  // The empty text clears.
  void SetAsString(const std::u16string& value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;
  TSQLTimeStamp AsSQLTimeStamp() const override;
  void SetAsSQLTimeStamp(const TSQLTimeStamp& value) override;

 protected:
  explicit TDateTimeField(TFieldType dataType) : TField(dataType) {}
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  // The value as text and text as a value, by the kind of date or time.
  virtual std::u16string DateTimeText(TDateTime value) const;
  virtual TDateTime ParseText(const std::u16string& text) const;
};

class TDateField : public TDateTimeField {
 public:
  TDateField() : TDateTimeField(ftDate) {}
  int32_t DataSize() const override { return 4; }

 protected:
  std::u16string DateTimeText(TDateTime value) const override;
  TDateTime ParseText(const std::u16string& text) const override;
};

class TTimeField : public TDateTimeField {
 public:
  TTimeField() : TDateTimeField(ftTime) {}
  int32_t DataSize() const override { return 4; }

 protected:
  std::u16string DateTimeText(TDateTime value) const override;
  TDateTime ParseText(const std::u16string& text) const override;
};

class TSQLTimeStampField : public TField {
 public:
  TSQLTimeStampField() : TField(ftTimeStamp) {}
  int32_t DataSize() const override { return 16; }
  std::u16string AsString() const override;
  void SetAsString(const std::u16string& value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;
  TSQLTimeStamp AsSQLTimeStamp() const override;
  void SetAsSQLTimeStamp(const TSQLTimeStamp& value) override;

 protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
};

// Fixed and counted binary values; their variant is an array of bytes.
class TBinaryField : public TField {
 public:
  // The bytes as 8-bit text.
  std::u16string AsString() const override;
  void SetAsString(const std::u16string& value) override;
  std::string AsAnsiString() const override;
  void SetAsAnsiString(const std::string& value) override;

 protected:
  using TField::TField;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
};

// Exactly Size bytes; shorter values are padded with zeros, longer cut.
class TBytesField : public TBinaryField {
 public:
  TBytesField() : TBinaryField(ftBytes) {}
  int32_t DataSize() const override { return Size(); }
  TBytes AsBytes() const override;
  void SetAsBytes(const TBytes& value) override;
};

// Up to Size bytes after a 16-bit length; longer values are cut.
class TVarBytesField : public TBinaryField {
 public:
  TVarBytesField() : TBinaryField(ftVarBytes) {}
  int32_t DataSize() const override { return Size() + 2; }
  TBytes AsBytes() const override;
  void SetAsBytes(const TBytes& value) override;
};

// A field object of the class for a type; nullptr for the types that have
// none (ftUnknown, ftADT, ftArray, ftReference, ftDataSet, ftCursor,
// ftVariant, the interface types and the Oracle intervals).
std::unique_ptr<TField> CreateFieldForType(TFieldType type);
