// The function library of the expression trees, on typed values.
//
// What the math, string, conversion, date and BLOB functions of SQL compute,
// apart from the tree around them: each routine reads its arguments from
// typed values and writes its result into one. The expression nodes call
// these with their children's values.
//
// No function ever produces a NaN or an infinity as a value: an argument
// outside a function's domain (the square root or logarithm of a negative
// number, the arc sine of 2) raises EZIXException 30135, a result too large
// for its type (an exponential, a power, a float sum, a ceiling beyond 32
// bits) raises 30139, and a division by zero raises 30128.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/expr/ZIXDateFormat.h"
#include "engine/expr/ZIXDecimalRounding.h"
#include "engine/values/ZIXTypes.h"
#include "engine/values/ZIXVariant.h"

// ---------------------------------------------------------------------------
// Numeric results

// 30135 "Invalid argument in function '%s'".
[[noreturn]] void RaiseMathDomainError(std::string_view functionName);
// 30139 "Numeric overflow in function '%s'".
[[noreturn]] void RaiseMathOverflow(std::string_view functionName);
// A NaN raises the domain error, an infinity the overflow; a finite result
// passes through.
long double CheckedMathResult(long double result, std::string_view functionName);

// The one-argument math functions on a Double, named by their SQL word:
// ACOS, ASIN, ATAN, COS, SIN, EXP, LOG (natural), SQRT.
double MathFunction(std::string_view functionName, double argument);
// POWER: 0 to a negative power and a negative base to a fractional power
// have no value.
double PowerFunction(double base, double exponent);
// CEIL and FLOOR as 32-bit integers.
int32_t CeilFunction(double argument);
int32_t FloorFunction(double argument);
int32_t SignFunction(double argument);
// RAND(n): a pseudo-random integer 0 <= r < n; 0 when n is 1 or less.
int32_t RandFunction(int32_t bound);

// ABS: the value itself, negated when it is a negative number; NULL stays
// NULL. A number keeps its type (the smallest integer of a signed type has no
// positive counterpart in it and raises 30139); a text is read as a Double.
void AbsFunction(TZIXVariant& result, const TZIXVariant& argument);
// SQR: the value multiplied by itself in its own type.
void SqrFunction(TZIXVariant& result, const TZIXVariant& argument);

// ROUND(x): to the nearest whole number, ties to even, as a 32-bit integer;
// a result beyond 32 bits stays a Double (and a value too large to have
// digits at that place stays as it is).
void RoundToInteger(TZIXVariant& result, const TZIXVariant& x);
// ROUND(x, digits [, mode]): as a Double.
void RoundToDigits(TZIXVariant& result, const TZIXVariant& x, const TZIXVariant& digits, tDecimalRoundingCtrl ctrl);

// Typed arithmetic of TZIXVariant with the errors above: a float result
// that is not finite raises 30139 (or 30135) naming `functionName`; a
// division by zero raises 30128.
void CheckedAdd(TZIXVariant& value, const TZIXVariant& operand, std::string_view functionName = "+");
void CheckedMul(TZIXVariant& value, const TZIXVariant& operand, std::string_view functionName = "*");

// ---------------------------------------------------------------------------
// Strings

// A copy of `source`, cast to Varchar unless it is a string already.
void CopyAsString(TZIXVariant& result, const TZIXVariant& source);
// The type of the values that an expression of a storage type gives:
// Clob and WideClob fields are read as their texts. Their NULLs take it
// too, so that a NULL text computes like any other text.
TZIXBaseFieldType ValueTypeOfFieldType(TZIXBaseFieldType type);
// Whether a declared type is a memo (8-bit or wide).
bool IsMemoType(TZIXAdvancedFieldType type);
// The type of a text computed from a memo, 8-bit or wide as `textType` is
// (a text or memo type): a memo. Such a text has no length a fixed size
// could bound (UPPER of a memo, a memo joined to a text), so it is kept
// whole as a memo of its width rather than cut to a size.
TZIXAdvancedFieldType MemoTypeOfText(TZIXAdvancedFieldType textType);
// In place on a string value (NULL stays NULL); 8-bit text goes through
// wide text and back.
void UpperCaseValue(TZIXVariant& value);
void LowerCaseValue(TZIXVariant& value);
// Removes characters up to the blank (U+0020) from both ends, the start or
// the end.
void TrimValue(TZIXVariant& value, bool left, bool right);
// Characters of the value's text (bytes of 8-bit text, UTF-16 units of wide
// text); 0 for NULL. Other types are read as their Varchar text.
int32_t TextLength(const TZIXVariant& value);
// The 1-based position of `searched` in `text`, 0 when it does not occur or
// either is NULL or empty. Mixed kinds compare as wide text.
int32_t TextPosition(const TZIXVariant& searched, const TZIXVariant& text);
// At most `count` characters from `start` (1-based; below 1 counts as 1) of
// a string value, in place; past the end or a count below 1 give the empty
// text. NULL stays NULL.
void SubstringValue(TZIXVariant& value, int32_t start, int32_t count);
// Cuts a string value to at most `maxLength` characters (none below 1);
// wide text loses a surrogate pair the cut would split.
void TruncateText(TZIXVariant& value, int32_t maxLength);

// ---------------------------------------------------------------------------
// CAST

// The longest text a CAST to a string type gives without a size, by the
// operand's SQL type; 30466 for an operand of unknown type.
int32_t CastStringSize(TZIXAdvancedFieldType operandType, int32_t operandSize);
// The length a CAST to a string type without a size cuts its text to.
constexpr int32_t DefaultCastStringLength = 4096;

// ---------------------------------------------------------------------------
// Dates

// The platform's current local date and time.
TDateTime CurrentDateTime();
// SYSDATE, CURRENT_DATE, CURRENT_TIME: the current moment as a DateTime,
// Date or Time value.
void SetCurrentDateTime(TZIXVariant& result, TDateTime now, TZIXBaseFieldType type);
// TODATE: NULL for a NULL text; a result without a day part is a Time, one
// without a time of day a Date, any other a DateTime.
void ToDateFunction(TZIXVariant& result, const TZIXVariant& text, const TDateFormater& formater);
// TOSTRING: NULL for NULL; else the formatted 8-bit text.
void ToStringFunction(TZIXVariant& result, const TZIXVariant& value, const TDateFormater& formater);
// EXTRACT: a part of a date or time as an unsigned 16-bit value; NULL for
// NULL.
void ExtractFunction(TZIXVariant& result, const TZIXVariant& value, TZIXDateTimeExtractField field);

// ---------------------------------------------------------------------------
// BLOBs

// MIMETOBIN: the Base64 text decoded into a Blob value.
void MimeToBinFunction(TZIXVariant& result, const TZIXVariant& text);
