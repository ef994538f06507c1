// Numbers as text, and the platform's money type.
//
// The string-to-number routines accept what a user or a SQL text writes:
// leading blanks, a sign, decimal digits (integers also "$1F" or "0x1F" in
// hexadecimal), for floats one decimal separator and an exponent, for floats
// and currency trailing blanks. Anything else, or a number beyond the
// target's range, raises EConvertError. The decimal separator comes from the
// FormatSettings passed in, never from the process locale.
//
// Currency is a fixed-point amount counted in ten-thousandths, as the
// platform's money type is; floats become currency rounded to four decimals,
// ties to the even neighbour.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct FormatSettings;

struct Currency {
  int64_t Scaled;  // the amount times 10000

  friend bool operator==(Currency, Currency) = default;
};

int32_t StrToInt(std::u16string_view text);
int32_t StrToInt(std::string_view text);
int64_t StrToInt64(std::u16string_view text);
int64_t StrToInt64(std::string_view text);

long double StrToFloat(std::u16string_view text, const FormatSettings& settings);
long double StrToFloat(std::string_view text, const FormatSettings& settings);

// Exact decimal parsing: the fifth and later decimals round to even.
Currency StrToCurr(std::u16string_view text, const FormatSettings& settings);

// Raises EOverflow for a value outside the currency range (or NaN).
Currency FloatToCurr(long double value);
long double CurrToFloat(Currency value);

// The general float form with 15 significant digits.
std::u16string FloatToStr(long double value, const FormatSettings& settings);
// The amount with up to four decimals, trailing zeros dropped.
std::u16string CurrToStr(Currency value, const FormatSettings& settings);
