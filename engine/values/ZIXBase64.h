// The Base64 text format.
//
// TStringFormat_MIME64 is the Base64 form behind the SQL function MimeToBin
// and the SQL export. Its decoder keeps the engine's own reading of text that
// is not well-formed Base64 (see ToStr), since stored and exported data
// depend on it. The cipher routines it once shared a unit with are in
// engine/storage/codec/ZIXDecUtil.h.
#pragma once

#include <cstdint>
#include <string>

// Identifiers of the string formats; fmtMIME64 is the one the engine uses.
constexpr int32_t fmtCOPY = 1;
constexpr int32_t fmtMIME64 = 4196;

// The plain format: text and bytes are the same.
struct TStringFormat {
  static std::string ToStr(const char* value, int32_t len);
  static std::string StrTo(const char* value, int32_t len);
  static std::string Name() { return "copy Input to Output"; }
  static int32_t Format() { return fmtCOPY; }
};

// Base64 with the pad character "=" and no line breaks. In both directions
// Len < 0 means up to the first zero byte, and an empty or missing Value
// gives an empty result.
struct TStringFormat_MIME64 {
  // Base64 text to bytes.
  static std::string ToStr(const char* value, int32_t len);
  // Bytes to Base64 text.
  static std::string StrTo(const char* value, int32_t len);
  static std::string Name() { return "MIME Base 64"; }
  static int32_t Format() { return fmtMIME64; }
  static const std::string& CharTable();
};
