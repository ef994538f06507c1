// The platform's variant: one value of a small set of types, tagged with
// the classic variant type code that callers switch on.
//
// Codes: varEmpty 0, varNull 1, varSmallint 2, varInteger 3, varSingle 4,
// varDouble 5, varCurrency 6, varDate 7, varOleStr 8, varBoolean 11,
// varShortInt 16, varByte 17, varWord 18, varLongWord 19, varInt64 20,
// varString 256 (8-bit text), varUString 258 (wide text), and varArray
// (0x2000) with varVariant for an array of variants. Integers of every width
// are held as 64-bit numbers, the floats and dates as doubles, so the code is
// what tells a Smallint from an Integer.
//
// The As... readers convert between the kinds as the platform does: numbers
// to and from text with the process-wide FormatSettings, booleans as -1 and
// 0, an empty variant as 0, "" or false; a Null variant or a text that does
// not read as the asked kind raises EVariantError.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/os/DateTime.h"
#include "platform/os/Exceptions.h"
#include "platform/os/NumberText.h"

constexpr uint16_t varEmpty = 0;
constexpr uint16_t varNull = 1;
constexpr uint16_t varSmallint = 2;
constexpr uint16_t varInteger = 3;
constexpr uint16_t varSingle = 4;
constexpr uint16_t varDouble = 5;
constexpr uint16_t varCurrency = 6;
constexpr uint16_t varDate = 7;
constexpr uint16_t varOleStr = 8;
constexpr uint16_t varBoolean = 11;
constexpr uint16_t varVariant = 12;
constexpr uint16_t varShortInt = 16;
constexpr uint16_t varByte = 17;
constexpr uint16_t varWord = 18;
constexpr uint16_t varLongWord = 19;
constexpr uint16_t varInt64 = 20;
constexpr uint16_t varString = 256;
constexpr uint16_t varUString = 258;
constexpr uint16_t varArray = 0x2000;

// A variant that cannot be read as the asked type.
class EVariantError : public Exception {
  using Exception::Exception;
};

class Variant {
 public:
  Variant() = default;  // Empty
  Variant(bool value) : FVarType(varBoolean), FValue(value) {}
  Variant(int8_t value) : FVarType(varShortInt), FValue(int64_t(value)) {}
  Variant(uint8_t value) : FVarType(varByte), FValue(int64_t(value)) {}
  Variant(int16_t value) : FVarType(varSmallint), FValue(int64_t(value)) {}
  Variant(uint16_t value) : FVarType(varWord), FValue(int64_t(value)) {}
  Variant(int32_t value) : FVarType(varInteger), FValue(int64_t(value)) {}
  Variant(uint32_t value) : FVarType(varLongWord), FValue(int64_t(value)) {}
  Variant(int64_t value) : FVarType(varInt64), FValue(value) {}
  Variant(float value) : FVarType(varSingle), FValue(double(value)) {}
  Variant(double value) : FVarType(varDouble), FValue(value) {}
  Variant(Currency value) : FVarType(varCurrency), FValue(value) {}
  Variant(std::string value) : FVarType(varString), FValue(std::move(value)) {}
  Variant(const char* value) : Variant(std::string(value)) {}
  Variant(std::u16string value) : FVarType(varOleStr), FValue(std::move(value)) {}
  Variant(const char16_t* value) : Variant(std::u16string(value)) {}

  static Variant Null();
  static Variant FromDateTime(TDateTime value);
  static Variant UnicodeString(std::u16string value);
  static Variant Array(std::vector<Variant> items);

  uint16_t VarType() const { return FVarType; }
  bool IsNull() const { return FVarType == varNull; }
  bool IsEmpty() const { return FVarType == varEmpty; }

  bool AsBoolean() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  TDateTime AsDateTime() const;
  std::string AsAnsiString() const;
  std::u16string AsWideString() const;
  const std::vector<Variant>& Items() const;

  friend bool operator==(const Variant&, const Variant&) = default;

 private:
  using Value = std::variant<std::monostate, bool, int64_t, double, Currency, std::string, std::u16string,
                             std::vector<Variant>>;

  [[noreturn]] void CannotConvert(const char* target) const;

  uint16_t FVarType = varEmpty;
  Value FValue;
};
