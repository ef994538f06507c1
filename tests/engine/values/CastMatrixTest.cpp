// Every pair of storage types through CastToNewBuffer: each source row is
// converted into all 26 types and compared with what its row expects for
// the target's group; the same pair with no data must fail with 30051
// where a rule exists and 30052 where none does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/values/ZIXConst.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXTypesRoutines.h"
#include "engine/values/ZIXUnaligned.h"
#include "engine/values/ZIXVariant.h"
#include "platform/os/DateTime.h"
#include "platform/os/Text.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

struct Sample {
  // Bytes are handed to CastToNewBuffer as they are. DataSize is the size passed with them, and -1
  // marks an unsized clob.
  TZIXBaseFieldType Type;
  std::string Bytes;
  int32_t DataSize;
};

Sample Text8(TZIXBaseFieldType type, const std::string& utf8) {
  // The text goes to the ANSI code page with one zero byte added, and the size counts that zero:
  // "300" gives 4 bytes and size 4.
  std::string bytes = Utf8ToAnsi(utf8);
  return {type, bytes + '\0', int32_t(bytes.size() + 1)};
}

Sample TextWide(TZIXBaseFieldType type, const std::string& utf8) {
  // The size is in bytes and counts the terminator: "-128" is 5 code units, so 10 bytes.
  std::u16string text = Utf8ToWide(utf8) + u'\0';
  return {type, std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2),
          int32_t(text.size() * 2)};
}

// Clob data has no terminator of its own; the zero after it only stops a
// reader that was not told the size.
Sample Clob(const std::string& text, bool sized) {
  // A sized "abc" passes 3: the added zero is in Bytes but not in DataSize.
  return {bftClob, text + '\0', sized ? int32_t(text.size()) : -1};
}

Sample WideClob(const std::u16string& text, bool sized) {
  std::u16string data = text + u'\0';
  // Sized, the byte count excludes the terminator: u"abc" gives 6. Unsized, it is -1.
  return {bftWideClob, std::string(reinterpret_cast<const char*>(data.data()), data.size() * 2),
          sized ? int32_t(text.size() * 2) : -1};
}

template <typename T>
Sample Raw(TZIXBaseFieldType type, T value) {
  // Copies the object representation in host byte order; the size is sizeof(T), e.g. 2 for
  // int16_t.
  std::string bytes(sizeof(T), '\0');
  std::memcpy(bytes.data(), &value, sizeof(T));
  return {type, bytes, int32_t(sizeof(T))};
}

Sample Extended(long double value) {
  // Written with StoreExtended into ExtendedSize bytes, so the source has the engine's extended
  // layout and not the host's long double.
  std::string bytes(ExtendedSize, '\0');
  StoreExtended(bytes.data(), value);
  return {bftExtended, bytes, int32_t(ExtendedSize)};
}

// What one conversion should give.
struct Expect {
  enum Kind { Fails, Text, Integer, Number, Pair, Logical, Bytes };
  // What picks which one of the later fields is compared. Code is used only with Fails, and Utf8
  // holds raw bytes, not text, when What is Bytes.
  Kind What = Fails;
  int32_t Code = 0;
  std::string Utf8;   // Text; Bytes: the raw bytes
  int64_t Whole = 0;  // Integer: compared in the target's width
  long double Amount = 0;
  TZIXDateTime DateTime{0, 0};
  bool Truth = false;
};

Expect Make(Expect::Kind what) {
  Expect expect;
  expect.What = what;
  return expect;
}

Expect Fail(int32_t code) {
  Expect expect = Make(Expect::Fails);
  expect.Code = code;
  return expect;
}

// 30052 means the pair has no conversion rule; 30051 means a rule exists but this value cannot be
// converted.
const Expect NoRule = Fail(30052);
const Expect Bad = Fail(30051);

Expect Txt(const std::string& utf8) {
  Expect expect = Make(Expect::Text);
  expect.Utf8 = utf8;
  return expect;
}

Expect Int(int64_t value) {
  Expect expect = Make(Expect::Integer);
  expect.Whole = value;
  return expect;
}

Expect Num(long double value) {
  Expect expect = Make(Expect::Number);
  expect.Amount = value;
  return expect;
}

Expect DT(int32_t date, int32_t time) {
  Expect expect = Make(Expect::Pair);
  expect.DateTime = {date, time};
  return expect;
}

Expect Bool(bool value) {
  Expect expect = Make(Expect::Logical);
  expect.Truth = value;
  return expect;
}

Expect Blob(const std::string& bytes) {
  Expect expect = Make(Expect::Bytes);
  expect.Utf8 = bytes;
  return expect;
}

struct Row {
  std::string Name;
  Sample Source;
  // Every group defaults to NoRule, so a row lists only the groups its source type can reach.
  Expect Text = NoRule, Integer = NoRule, Floating = NoRule, Currency = NoRule, Date = NoRule,
         Time = NoRule, DateTime = NoRule, Logical = NoRule, BlobData = NoRule;
  // An override replaces the group answer for one exact target type. For example, "5000000000" has
  // Integer Bad but SignedInt64 Int(5000000000).
  std::vector<std::pair<TZIXBaseFieldType, Expect>> Overrides = {};

  // Overrides are searched first, and only then does the target's group decide.
  Expect For(TZIXBaseFieldType target) const {
    for (const auto& [type, expect] : Overrides)
      if (type == target) return expect;
    switch (target) {
      case bftChar: case bftVarchar: case bftWideChar: case bftWideVarchar: return Text;
      case bftSignedInt8: case bftSignedInt16: case bftSignedInt32: case bftSignedInt64:
      case bftUnsignedInt8: case bftUnsignedInt16: case bftUnsignedInt32: return Integer;
      case bftSingle: case bftDouble: case bftExtended: return Floating;
      case bftCurrency: return Currency;
      case bftDate: return Date;
      case bftTime: return Time;
      case bftDateTime: return DateTime;
      case bftLogical: return Logical;
      case bftBlob: return BlobData;
      default: return NoRule;  // Clob, WideClob, Bytes, VarBytes, BFile, Unknown
    }
  }
};

// Keeps the low 32 bits as a signed value: 5000000000 becomes 705032704, 4294967295 becomes -1,
// and INT64_MIN becomes 0.
int32_t Low32(int64_t value) { return int32_t(uint32_t(uint64_t(value))); }

// The source is stored at its own width. Integer targets compare the first bytes of the 64-bit
// value, which on a little-endian host are its low bytes: 300 into a signed 8-bit target is
// expected to give 44. Date and Time take Low32, DateTime pairs Low32 with time 0, and any
// non-zero value is true.
Row IntegerRow(TZIXBaseFieldType type, int64_t value) {
  Sample source;
  switch (type) {
    case bftSignedInt8: source = Raw(type, int8_t(value)); break;
    case bftSignedInt16: source = Raw(type, int16_t(value)); break;
    case bftSignedInt32: source = Raw(type, int32_t(value)); break;
    case bftSignedInt64: source = Raw(type, value); break;
    case bftUnsignedInt8: source = Raw(type, uint8_t(value)); break;
    case bftUnsignedInt16: source = Raw(type, uint16_t(value)); break;
    default: source = Raw(type, uint32_t(value)); break;
  }
  return {BftToStr(type) + " " + std::to_string(value), source, Txt(std::to_string(value)), Int(value),
          Num((long double)value), Num((long double)value), Int(Low32(value)), Int(Low32(value)),
          DT(Low32(value), 0), Bool(value != 0)};
}

// A text row: what a text that is neither a number nor a date gives.
Row TextRow(const Sample& source, const std::string& text, const std::string& blob) {
  // For plain text, every numeric and date group is Bad, Logical is false and a blob gets the text
  // bytes as given. Callers then relax the groups a particular text can satisfy.
  return {BftToStr(source.Type) + " '" + text + "'", source, Txt(text), Bad, Bad, Bad, Bad, Bad, Bad,
          Bool(false), Blob(blob)};
}

std::string WideBytes(const std::u16string& text) {
  // The UTF-16 bytes with the terminator: what a blob target expects from wide text.
  std::u16string data = text + u'\0';
  return std::string(reinterpret_cast<const char*>(data.data()), data.size() * 2);
}

// Rows for 8-bit text; the same texts serve CHAR and STRING.
std::vector<Row> Text8Rows(TZIXBaseFieldType type) {
  // The expected blob for 8-bit text is the ANSI bytes with their zero, so the terminator is
  // copied into the blob.
  auto row = [type](const std::string& text) { return TextRow(Text8(type, text), text, Utf8ToAnsi(text) + '\0'); };
  std::vector<Row> rows;
  Row r = row("300");
  r.Integer = Int(300), r.Floating = Num(300), r.Currency = Num(300);
  rows.push_back(r);
  r = row("-1");
  r.Integer = Int(-1), r.Floating = Num(-1), r.Currency = Num(-1);
  rows.push_back(r);
  r = row("5000000000");
  // Too large for 32 bits: the integer groups stay Bad except SignedInt64.
  r.Floating = Num(5e9L), r.Currency = Num(5e9L), r.Overrides = {{bftSignedInt64, Int(5000000000LL)}};
  rows.push_back(r);
  r = row("2024-01-15 10:30:00");
  // 738900 is the day number that the DATE row below prints as 2024/01/15. 37800000 ms is 10.5
  // hours.
  r.Date = Int(738900), r.DateTime = DT(738900, 37800000);
  rows.push_back(r);
  r = row("2024.01.15x");
  // Dots and a trailing character still give day 738900, with no time part.
  r.Date = Int(738900), r.DateTime = DT(738900, 0);
  rows.push_back(r);
  r = row("1.5");
  r.Floating = Num(1.5L), r.Currency = Num(1.5L);
  rows.push_back(r);
  r = row("1");
  // "1" also reads as one hour (3600000 ms) on DayNumberOfDayZero and as true. 12:30:45 below is
  // 45045 seconds, or 45045000 ms.
  r.Integer = Int(1), r.Floating = Num(1), r.Currency = Num(1), r.Time = Int(3600000);
  r.DateTime = DT(DayNumberOfDayZero, 3600000), r.Logical = Bool(true);
  rows.push_back(r);
  r = row("True");
  r.Logical = Bool(true);
  rows.push_back(r);
  r = row("12:30:45");
  r.Time = Int(45045000), r.DateTime = DT(DayNumberOfDayZero, 45045000);
  rows.push_back(r);
  // The empty text and the non-Latin text keep every default of TextRow.
  rows.push_back(row(""));
  rows.push_back(row("سلام"));
  return rows;
}

std::vector<Row> WideRows(TZIXBaseFieldType type) {
  auto row = [type](const std::string& text) { return TextRow(TextWide(type, text), text, WideBytes(Utf8ToWide(text))); };
  std::vector<Row> rows;
  Row r = row("-128");
  r.Integer = Int(-128), r.Floating = Num(-128), r.Currency = Num(-128);
  rows.push_back(r);
  r = row("5000000000");
  r.Floating = Num(5e9L), r.Currency = Num(5e9L), r.Overrides = {{bftSignedInt64, Int(5000000000LL)}};
  rows.push_back(r);
  // Wide text is read in the user's format only: no ISO forms.
  rows.push_back(row("2024-01-15"));
  r = row("2024/01/15");
  r.Date = Int(738900), r.DateTime = DT(738900, 0);
  rows.push_back(r);
  r = row("12:30:45");
  r.Time = Int(45045000), r.DateTime = DT(DayNumberOfDayZero, 45045000);
  rows.push_back(r);
  r = row("TRUE");
  r.Logical = Bool(true);
  rows.push_back(r);
  r = row(WideToUtf8(u"\u06A9\u062A\u0627\u0628 \u06CC\u06A9"));
  // The code page has no Persian yeh; it becomes the Arabic one.
  std::string inCodePage = WideToUtf8(u"\u06A9\u062A\u0627\u0628 \u064A\u06A9");
  // Only the 8-bit text targets get the substituted letter; wide targets keep the text unchanged.
  r.Overrides = {{bftChar, Txt(inCodePage)}, {bftVarchar, Txt(inCodePage)}};
  rows.push_back(r);
  return rows;
}

std::vector<Row> AllRows() {
  // Text rows come first, then integer edge values, floating values, dates and times, logicals,
  // currency, clobs and five source types with no rule at all.
  std::vector<Row> rows;
  for (TZIXBaseFieldType type : {bftChar, bftVarchar})
    for (Row& r : Text8Rows(type)) rows.push_back(r);
  for (TZIXBaseFieldType type : {bftWideChar, bftWideVarchar})
    for (Row& r : WideRows(type)) rows.push_back(r);

  rows.push_back(IntegerRow(bftSignedInt8, -5));
  rows.push_back(IntegerRow(bftSignedInt8, -128));
  rows.push_back(IntegerRow(bftSignedInt16, 300));
  rows.push_back(IntegerRow(bftSignedInt16, -32768));
  rows.push_back(IntegerRow(bftSignedInt32, 738900));
  rows.push_back(IntegerRow(bftSignedInt32, INT32_MIN));
  rows.push_back(IntegerRow(bftSignedInt64, 5000000000LL));
  rows.push_back(IntegerRow(bftSignedInt64, INT64_MIN));
  rows.push_back(IntegerRow(bftUnsignedInt8, 255));
  rows.push_back(IntegerRow(bftUnsignedInt8, 0));
  rows.push_back(IntegerRow(bftUnsignedInt16, 65535));
  rows.push_back(IntegerRow(bftUnsignedInt32, 4294967295LL));
  rows.push_back(IntegerRow(bftUnsignedInt32, 7));

  // Integer and date targets truncate toward zero. The fraction becomes milliseconds of the day:
  // 0.75 × 86400000 = 64800000, and for -2.5 the time is -43200000. 1E300 fits neither an integer
  // nor a Single, which is why the override makes Single Bad.
  rows.push_back({"DOUBLE 1.75", Raw(bftDouble, 1.75), Txt("1.75"), Int(1), Num(1.75L), Num(1.75L), Int(1), Int(1),
                  DT(1, 64800000), Bool(true)});
  rows.push_back({"DOUBLE -2.5", Raw(bftDouble, -2.5), Txt("-2.5"), Int(-2), Num(-2.5L), Num(-2.5L), Int(-2), Int(-2),
                  DT(-2, -43200000), Bool(true)});
  rows.push_back({"DOUBLE 1e300", Raw(bftDouble, 1e300), Txt("1E300"), Bad, Num(1e300), Num(1e300), Bad, Bad, Bad,
                  Bool(true), NoRule, {{bftSingle, Bad}}});
  rows.push_back({"SINGLE 0.5", Raw(bftSingle, 0.5f), Txt("0.5"), Int(0), Num(0.5L), Num(0.5L), Int(0), Int(0),
                  DT(0, 43200000), Bool(true)});
  rows.push_back({"SINGLE 0", Raw(bftSingle, 0.0f), Txt("0"), Int(0), Num(0), Num(0), Int(0), Int(0), DT(0, 0),
                  Bool(false)});
  // The expected time uses the same truncating formula as the cast, so the rounding of 0.9 is not
  // hard-coded.
  rows.push_back({"EXTENDED 2.9", Extended(2.9L), Txt("2.9"), Int(2), Num(2.9L), Num(2.9L), Int(2), Int(2),
                  DT(2, int32_t(std::trunc((2.9L - 2) * MSecsPerDay))), Bool(true)});
  // 1e4000 fits only the extended type; every other numeric and date target is Bad, and the
  // Extended override keeps the value.
  rows.push_back({"EXTENDED 1e4000", Extended(1e4000L), Txt("1E4000"), Bad, Bad, Bad, Bad, Bad, Bad, Bool(true),
                  NoRule, {{bftExtended, Num(1e4000L)}}});

  // A DATE converted to Time gives the day number itself. A null date prints empty, is false, and
  // its Time is DATE_IS_NULL % MSecsPerDay.
  rows.push_back({"DATE 738900", Raw(bftDate, int32_t(738900)), Txt("2024/01/15"), Int(738900), Num(738900),
                  Num(738900), Int(738900), Int(738900), DT(738900, 0), Bool(true)});
  rows.push_back({"DATE null", Raw(bftDate, DATE_IS_NULL), Txt(""), Int(DATE_IS_NULL), Num(DATE_IS_NULL),
                  Num(DATE_IS_NULL), Int(DATE_IS_NULL), Int(DATE_IS_NULL % MSecsPerDay), DT(DATE_IS_NULL, 0),
                  Bool(false)});
  // A TIME converted to DateTime takes DATE_IS_NULL as its date part, and a time of 0 prints empty
  // and is false.
  rows.push_back({"TIME 10:30", Raw(bftTime, int32_t(37800000)), Txt("10:30:00"), Int(37800000), Num(37800000),
                  Num(37800000), Int(37800000), Int(37800000), DT(DATE_IS_NULL, 37800000), Bool(true)});
  rows.push_back({"TIME 0", Raw(bftTime, int32_t(0)), Txt(""), Int(0), Num(0), Num(0), Int(0), Int(0),
                  DT(DATE_IS_NULL, 0), Bool(false)});
  // As a number, the pair is day plus fraction: 37800000 / 86400000 = 0.4375. Integer gives the
  // date part and Time gives the time part. A null pair gives empty text and 0.
  rows.push_back({"DATETIME 2024-01-15 10:30", Raw(bftDateTime, TZIXDateTime{738900, 37800000}),
                  Txt("2024/01/15 10:30:00"), Int(738900), Num(738900.4375L), Num(738900.4375L), Int(738900),
                  Int(37800000), DT(738900, 37800000), Bool(true)});
  rows.push_back({"DATETIME null", Raw(bftDateTime, TZIXDateTime{DATE_IS_NULL, 0}), Txt(""), Int(DATE_IS_NULL),
                  Num(0), Num(0), Int(DATE_IS_NULL), Int(0), DT(DATE_IS_NULL, 0), Bool(false)});

  // True is stored as int16 -1; logicals have no rule to Currency or to any date or time target.
  rows.push_back({"LOGICAL true", Raw(bftLogical, int16_t(-1)), Txt("True"), Int(1), Num(1), NoRule, NoRule, NoRule,
                  NoRule, Bool(true)});
  rows.push_back({"LOGICAL false", Raw(bftLogical, int16_t(0)), Txt("False"), Int(0), Num(0), NoRule, NoRule, NoRule,
                  NoRule, Bool(false)});
  // Any non-zero value is true; Logical to Logical copies the bits.
  rows.push_back({"LOGICAL 5", Raw(bftLogical, int16_t(5)), Txt("True"), Int(1), Num(1), NoRule, NoRule, NoRule,
                  NoRule, Int(5)});

  // Currency is stored here as a double; Integer truncates 2.5 to 2. At -1e300 text conversion
  // fails, and so does Single.
  rows.push_back({"CURRENCY 2.5", Raw(bftCurrency, 2.5), Txt("2.5"), Int(2), Num(2.5L), Num(2.5L), NoRule, NoRule,
                  NoRule, Bool(true)});
  rows.push_back({"CURRENCY -1e300", Raw(bftCurrency, -1e300), Bad, Bad, Num(-1e300), Num(-1e300), NoRule, NoRule,
                  NoRule, Bool(true), NoRule, {{bftSingle, Bad}}});

  // A clob's text converts only where it parses: a large number only to floating and currency
  // targets, "2024/01/15" only to Date and DateTime. With size -1 the 8-bit text targets have no
  // rule, while the others still read up to the zero.
  rows.push_back({"MEMO abc", Clob("abc", true), Txt("abc"), Bad, Bad, Bad, Bad, Bad, Bad, Bool(false)});
  rows.push_back({"MEMO 5000000000", Clob("5000000000", true), Txt("5000000000"), Bad, Num(5e9L), Num(5e9L), Bad,
                  Bad, Bad, Bool(false)});
  rows.push_back({"MEMO 2024/01/15", Clob("2024/01/15", true), Txt("2024/01/15"), Bad, Bad, Bad, Int(738900), Bad,
                  DT(738900, 0), Bool(false)});
  rows.push_back({"MEMO 2024-01-15", Clob("2024-01-15", true), Txt("2024-01-15"), Bad, Bad, Bad, Bad, Bad, Bad,
                  Bool(false)});
  rows.push_back({"MEMO 1 unsized", Clob("1", false), Txt("1"), Int(1), Num(1), Num(1), Bad, Int(3600000),
                  DT(DayNumberOfDayZero, 3600000), Bool(true), NoRule, {{bftChar, NoRule}, {bftVarchar, NoRule}}});
  rows.push_back({"WIDEMEMO abc", WideClob(u"abc", true), Txt("abc"), Bad, Bad, Bad, Bad, Bad, Bad, Bool(false)});
  rows.push_back({"WIDEMEMO 12 unsized", WideClob(u"12", false), Txt("12"), Int(12), Num(12), Num(12), Bad, Int(43200000),
                  DT(DayNumberOfDayZero, 43200000), Bool(false), NoRule, {{bftChar, NoRule}, {bftVarchar, NoRule}}});
  rows.push_back({"WIDEMEMO 5000000000", WideClob(u"5000000000", true), Txt("5000000000"), Bad, Num(5e9L),
                  Num(5e9L), Bad, Bad, Bad, Bool(false)});

  // Blob, byte, BFile and unknown sources have no rule to any target, so every target expects
  // 30052.
  for (TZIXBaseFieldType type : {bftBlob, bftBytes, bftVarBytes, bftBFile, bftUnknown})
    rows.push_back({BftToStr(type) + " source", {type, std::string("abc\0", 4), 4}});
  return rows;
}

// Reads zero-terminated text of the target's width. The reported size must count the terminator:
// "abc" gives 4 bytes, or 8 when wide. A size error is reported only when the text matches.
std::string ResultText(TZIXBaseFieldType type, const uint8_t* data, int32_t size, std::string& sizeError) {
  if (IsWideStringFieldType(type)) {
    std::u16string text = LoadWideText(data);
    if (size != int32_t((text.size() + 1) * 2)) sizeError = "size " + std::to_string(size);
    return WideToUtf8(text);
  }
  std::string text = LoadAnsiText(data);
  if (size != int32_t(text.size() + 1)) sizeError = "size " + std::to_string(size);
  return AnsiToUtf8(text);
}

// Compares at the target's precision: the expected value is rounded to float for Single and to
// double for Double and Currency, and kept exact for Extended.
bool SameNumber(TZIXBaseFieldType type, const uint8_t* data, long double expected) {
  switch (type) {
    case bftSingle: return LoadValue<float>(data) == float(expected);
    case bftExtended: return LoadExtended(data) == expected;
    default: return LoadValue<double>(data) == double(expected);  // Double and Currency
  }
}

// Empty when the conversion gave what was expected, else what went wrong.
std::string Mismatch(const Sample& source, TZIXBaseFieldType target, const Expect& expect) {
  // -7 is never a valid size, so a conversion that leaves size unset fails each size check below.
  int32_t size = -7;
  ZIXMemoryBlock block;
  try {
    block = CastToNewBuffer(source.Bytes.data(), source.DataSize, source.Type, target, size);
  } catch (const EZIXException& error) {
    // A raise passes only when failure with that same native code was expected; any other raise is
    // reported with its message.
    if (expect.What == Expect::Fails && expect.Code == error.NativeError) return {};
    return "raised " + error.Message();
  }
  const uint8_t* data = block.Data();
  std::string sizeError;
  switch (expect.What) {
    case Expect::Fails: return "did not raise " + std::to_string(expect.Code);
    case Expect::Text: {
      std::string text = ResultText(target, data, size, sizeError);
      if (text != expect.Utf8) return "text " + text;
      return sizeError;
    }
    case Expect::Integer: {
      // The returned size must equal the target's in-memory width before the bytes are compared.
      int32_t width = GetDataSizeInMemory(target, 0);
      uint64_t bits = uint64_t(expect.Whole);
      if (size != width || std::memcmp(data, &bits, size_t(width)) != 0) return "wrong integer";
      return {};
    }
    case Expect::Number:
      if (!SameNumber(target, data, expect.Amount)) return "wrong number";
      return {};
    case Expect::Pair: {
      auto value = LoadValue<TZIXDateTime>(data);
      if (size != 8 || value.Date != expect.DateTime.Date || value.Time != expect.DateTime.Time)
        return "pair " + std::to_string(value.Date) + ", " + std::to_string(value.Time);
      return {};
    }
    case Expect::Logical:
      // A converted logical must be 2 bytes holding -1 for true and 0 for false.
      if (size != 2 || LoadValue<int16_t>(data) != (expect.Truth ? -1 : 0)) return "wrong logical";
      return {};
    case Expect::Bytes:
      if (size != int32_t(expect.Utf8.size()) || std::memcmp(data, expect.Utf8.data(), expect.Utf8.size()) != 0)
        return "wrong bytes";
      return {};
  }
  // Reached only if What holds a value outside the listed kinds.
  return "unknown expectation";
}

}  // namespace

TEST(CastMatrix, EveryPairGivesWhatItsRuleSays) {
  for (const Row& row : AllRows())
    for (int target = 0; target < ZIXBaseFieldTypeCount; ++target) {
      auto type = TZIXBaseFieldType(target);
      std::string mismatch = Mismatch(row.Source, type, row.For(type));
      EXPECT_EQ(mismatch, "") << row.Name << " to " << BftToStr(type) << " (" << target << ")";
    }
}

TEST(CastMatrix, MissingDataFailsOnlyWherePairsHaveARule) {
  for (const Row& row : AllRows())
    for (int target = 0; target < ZIXBaseFieldTypeCount; ++target) {
      auto type = TZIXBaseFieldType(target);
      Expect expect = row.For(type);
      // With no data, only a pair whose expectation is 30052 keeps that code. Every other pair
      // must raise 30051, including pairs that convert when given data.
      int32_t code = expect.What == Expect::Fails && expect.Code == 30052 ? 30052 : 30051;
      EXPECT_EQ(NativeErrorOf([&] { CastToNewBuffer(nullptr, row.Source.DataSize, row.Source.Type, type); }), code)
          << row.Name << " to " << BftToStr(type);
    }
}

TEST(CastMatrix, EveryTypeIsASource) {
  bool seen[ZIXBaseFieldTypeCount] = {};
  // Marks each source type by its enum value, so a type that no row uses shows up as a failure.
  for (const Row& row : AllRows()) seen[row.Source.Type] = true;
  for (int type = 0; type < ZIXBaseFieldTypeCount; ++type) EXPECT_TRUE(seen[type]) << type;
}
