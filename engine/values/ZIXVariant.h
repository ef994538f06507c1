// The engine's typed values and the conversions between storage types.
//
// CastToNewBuffer is the one routine through which a value changes its
// storage type: a typed value read or written in another type, a CAST, the
// operands of arithmetic and comparison brought to one type, a default
// converted to its column's type. The rules are fixed per pair of types:
// integers truncate or extend to the target width without a range check,
// text is parsed with the platform's routines (floats always with a dot as
// decimal separator, dates from 8-bit text in the ISO forms first), numbers
// and dates become text with the user's format settings.
//
// Where two values of different types meet, GetCommonDataType chooses the
// one type both are brought to (a fixed table, not symmetric: the left
// operand wins some ties). CompareValueBuffers compares bare value data in
// that type, so that typed values, record buffers, constraints and index
// keys all order values alike: NULL below every value, text by the one
// collation of the text layer, numbers and dates by their value.
//
// TZIXVariant is the engine's run-time value: one value of one storage type,
// or NULL. It holds data of up to InlineDataSize bytes (every number and
// date, short texts) in itself, owns a block of MemoryManager for longer
// data, or borrows a buffer (a linked buffer, never freed or resized by the
// value); data held in the value moves with it. It reads and writes itself in
// any type through the conversions above, does arithmetic in the common
// type of its operands, and has a stream form that stored definitions keep.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/values/ZIXMemory.h"
#include "engine/values/ZIXTypes.h"
#include "platform/os/DateTime.h"
#include "platform/os/Variant.h"

class TStream;

// Converts the value at `buffer` (`dataSize` bytes, or -1 when unknown: the
// string types are then read up to their zero) from `dataType` to
// `newDataType` into a new block of MemoryManager, whose data size goes to
// `newDataSize`. A pair without a rule raises 30052; any failure while
// converting (text that does not parse, an impossible date, a number out of
// the target's range) raises 30051, both with the two types' SQL names.
ZIXMemoryBlock CastToNewBuffer(const void* buffer, int32_t dataSize, TZIXBaseFieldType dataType,
                               TZIXBaseFieldType newDataType, int32_t& newDataSize);
ZIXMemoryBlock CastToNewBuffer(const void* buffer, int32_t dataSize, TZIXBaseFieldType dataType,
                               TZIXBaseFieldType newDataType);

// The type two values meet in; bftUnknown when there is none. Text meeting
// a date, time or date-time stays text, except in a comparison
// (`forCompare`), where the text is read as a date.
TZIXBaseFieldType GetCommonDataType(TZIXBaseFieldType a, TZIXBaseFieldType b, bool forCompare);
// The same over SQL types: an operand whose storage type is the common one
// gives its own SQL type (the left one first).
TZIXAdvancedFieldType GetCommonDataType(TZIXAdvancedFieldType a, TZIXAdvancedFieldType b, bool forCompare);

// The locale of the platform's comparison calls; there is one collation,
// so it does not change the order.
constexpr int32_t DefaultCompareLocale = 0x400;

// The integer of an integer base type (unsigned 32-bit for any other) at
// `at`, unaligned.
int64_t LoadInteger(const void* at, TZIXBaseFieldType type);

// Compares two values given by their bare data. NULL flags decide first
// (cmprLeftNull, cmprRightNull, cmprBothNull); values of different types
// (and Clob values always) are converted to their common type, which fails
// with 30044 when there is none. `partialCompareLength` (characters; -1 for
// whole texts) compares only the start of each text, never past its end.
TZIXCompareResult CompareValueBuffers(const void* buffer1, const void* buffer2, TZIXBaseFieldType baseFieldType1,
                                      TZIXBaseFieldType baseFieldType2, bool isField1Null, bool isField2Null,
                                      int32_t partialCompareLength = -1, bool ignoreCase = false,
                                      int32_t localeID = DefaultCompareLocale);
// -1, 0 or 1, NULL ordering before every value and equal to NULL.
int32_t CompareValueBuffersForOrder(const void* buffer1, const void* buffer2, TZIXBaseFieldType baseFieldType1,
                                    TZIXBaseFieldType baseFieldType2, bool isField1Null, bool isField2Null,
                                    int32_t partialCompareLength = -1, bool ignoreCase = false,
                                    int32_t localeID = DefaultCompareLocale);

// Stream form: type (1 byte), NULL flag (1 byte, 0xFF for NULL), and for a
// value its data size (int32, little-endian) and its data bytes.
class TZIXVariant {
 public:
  explicit TZIXVariant(TZIXBaseFieldType dataType = bftUnknown);
  // A copy owns its data, also when the source borrows its buffer.
  TZIXVariant(const TZIXVariant& source);
  TZIXVariant& operator=(const TZIXVariant& source);
  TZIXVariant(TZIXVariant&& source) noexcept;
  TZIXVariant& operator=(TZIXVariant&& source) noexcept;
  ~TZIXVariant();

  // Frees an owned buffer and leaves a NULL of the given type.
  void Clear(TZIXBaseFieldType dataType = bftUnknown);
  // Marks the value NULL; type and buffer stay.
  void SetNull();
  void Assign(const TZIXVariant& source, bool copyDataFlag = true);
  // With copyDataFlag the value copies `size` bytes into a buffer of its
  // own (reusing an owned buffer of exactly that size); without, it
  // borrows `buffer`.
  void SetData(void* buffer, int32_t size, TZIXBaseFieldType dataType, bool copyDataFlag = true);
  // False for NULL and for 8-bit text of size 1 or less; raises 20056 when
  // maxSize (-1: no limit) is smaller than the data.
  bool CopyDataToAddress(void* buffer, int32_t maxSize = -1) const;
  // Raises 30016 for a NULL value.
  void CheckDataForNull() const;

  TZIXBaseFieldType DataType() const { return FDataType; }
  // A NULL value takes the type; a value is converted, and becomes a NULL
  // of the new type when it cannot be.
  void SetDataType(TZIXBaseFieldType dataType);
  int32_t DataSize() const { return FDataSize; }
  bool IsNull() const { return FIsNull || Data() == nullptr; }
  const void* pData() const { return Data(); }
  bool IsDataLinked() const { return FIsDataLinked; }

  // Converts in place; on failure the value is unchanged.
  void Cast(TZIXBaseFieldType newDataType);
  bool IsNumericDataType() const;
  bool IsStringDataType() const;
  bool IsWideStringDataType() const;
  bool IsBlobDataType() const;
  bool IsDateTimeDataType() const;
  // Characters of a string value; -1 for NULL or another type.
  int32_t StrLen() const;

  // Unary minus (logical NOT for Logical); NULL stays NULL.
  void InvertValue();
  void Add(const TZIXVariant& value);
  // Add where both are 32- or 64-bit integers of one type, each held whole
  // in a value of its own (SET c = c + 1 at every row), without Add's
  // other cases; false, with nothing done, for any other pair.
  bool AddSameTypeInteger(const TZIXVariant& value);
  void Mul(const TZIXVariant& value);
  void Division(const TZIXVariant& value);
  // Without trueFalseNullLogic, NULL orders before every value and equals
  // NULL; with it, the NULL outcomes are returned.
  TZIXCompareResult Compare(const TZIXVariant& value, bool trueFalseNullLogic = false, bool caseInsensitive = false,
                            bool partialKey = false) const;
  // A wide text that 8-bit text holds unchanged becomes 8-bit text.
  void TryToReduceWideStringToAnsiString();

  void SaveToStream(TStream& stream) const;
  // Validates the type and size before it allocates anything.
  void LoadFromStream(TStream& stream);

  // Typed properties: reading a NULL raises 30016 (text reads as empty);
  // writing converts into the value's own type, an untyped value takes the
  // property's type, and an empty text leaves the value NULL.
  int8_t AsShortint() const;
  void SetAsShortint(int8_t value);
  int16_t AsSmallint() const;
  void SetAsSmallint(int16_t value);
  int32_t AsInteger() const;
  void SetAsInteger(int32_t value);
  int64_t AsInt64() const;
  void SetAsInt64(int64_t value);
  uint8_t AsByte() const;
  void SetAsByte(uint8_t value);
  uint16_t AsWord() const;
  void SetAsWord(uint16_t value);
  uint32_t AsCardinal() const;
  void SetAsCardinal(uint32_t value);
  uint32_t AsLongWord() const { return AsCardinal(); }
  void SetAsLongWord(uint32_t value) { SetAsCardinal(value); }
  float AsSingle() const;
  void SetAsSingle(float value);
  double AsDouble() const;
  void SetAsDouble(double value);
  long double AsExtended() const;
  void SetAsExtended(long double value);
  std::string AsAnsiString() const;
  void SetAsAnsiString(const std::string& value);
  std::u16string AsWideString() const;
  void SetAsWideString(const std::u16string& value);
  // SetAsWideString for a text that read(characters) writes in place, at
  // most `length` characters (as bytes: the room need not be aligned for
  // char16_t), giving how many it wrote: a long text read (a memo LIKE
  // tests on every row) is copied once, not twice.
  void ReadAsWideString(int64_t length, const std::function<int64_t(void*)>& read);
  int32_t AsZIXDate() const;
  void SetAsZIXDate(int32_t value);
  int32_t AsZIXTime() const;
  void SetAsZIXTime(int32_t value);
  TZIXDateTime AsZIXDateTime() const;
  void SetAsZIXDateTime(TZIXDateTime value);
  TDateTime AsTDate() const;
  void SetAsTDate(TDateTime value);
  TDateTime AsTTime() const;
  void SetAsTTime(TDateTime value);
  TDateTime AsTDateTime() const;
  void SetAsTDateTime(TDateTime value);
  bool AsBoolean() const;
  void SetAsBoolean(bool value);
  bool AsLogical() const { return AsBoolean(); }
  void SetAsLogical(bool value) { SetAsBoolean(value); }
  double AsCurrency() const;
  void SetAsCurrency(double value);
  // Raises 30114 for a type without a variant form.
  Variant AsVariant() const;
  // Raises 30113 for a variant type the value cannot take.
  void SetAsVariant(const Variant& value);

 private:
  enum class TArithmetic { Add, Mul, Division };

  // T is std::string for 8-bit text, std::u16string for wide text, and the
  // value's own C++ type otherwise.
  template <typename T>
  T GetDataValue(TZIXBaseFieldType valueType) const;
  template <typename T>
  void SetDataValue(TZIXBaseFieldType valueType, const T& value);
  // The value's bytes: the borrowed buffer, the value's own room or the
  // owned block. Inline: every operation on a value asks for them.
  void* Data() const {
    if (FIsDataLinked) return FLinkedData;
    return FInlineUsed ? const_cast<uint8_t*>(FInline) : FOwnedData.Data();
  }
  // Adopts a block of MemoryManager as the owned, non-NULL data.
  void TakeBlock(ZIXMemoryBlock block, int32_t size);
  // Makes room of its own for `size` bytes of non-NULL data, in the value
  // when they fit, and gives its start; the old data is gone.
  uint8_t* OwnRoom(int32_t size);
  bool HoldsOwnData() const { return FInlineUsed || FOwnedData; }
  void Arithmetic(const TZIXVariant& value, TArithmetic operation);
  template <typename T>
  void IntegerArithmetic(const TZIXVariant& value, TZIXBaseFieldType type, TArithmetic operation);
  template <typename T>
  bool SameTypeIntegerArithmetic(const TZIXVariant& value, TArithmetic operation);
  template <typename T>
  void FloatArithmetic(const TZIXVariant& value, TZIXBaseFieldType type, TArithmetic operation);
  void DateTimeArithmetic(const TZIXVariant& value, TArithmetic operation);

  TZIXBaseFieldType FDataType = bftUnknown;
  int32_t FDataSize = 0;
  // Data this short is held in the value: a block of its own would cost an
  // allocation for each number an expression makes.
  static constexpr int32_t InlineDataSize = 16;

  // At most one of the three holds the data: the value's own bytes (while
  // FInlineUsed), the owned block, or (while FIsDataLinked) a buffer the
  // value borrows and never frees or resizes.
  ZIXMemoryBlock FOwnedData;
  void* FLinkedData = nullptr;
  bool FIsDataLinked = false;
  bool FIsNull = true;
  bool FInlineUsed = false;
  alignas(8) uint8_t FInline[InlineDataSize] = {};
};

// 8-bit text: CHAR, VARCHAR and MEMO (bftClob) values, all in the code
// page.
bool IsCodePageTextType(TZIXBaseFieldType type);

// A wide text that is to be compared with 8-bit text, spelt as the 8-bit
// text keeps what is written to it (CodePageSpelling): as 8-bit text when
// the code page holds every character, so that the two meet in 8-bit text
// as a column's own values do; otherwise it stays wide text, which no 8-bit
// text equals (a '?' written for the characters the code page lacks would
// equal a stored '?'). A NULL wide text becomes an 8-bit NULL; any other
// value is left as it is.
void SpellAsCodePageText(TZIXVariant& value);
