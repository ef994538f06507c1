/*
 * Tests how dataset fields store, convert, check and announce values. The FieldTest fixture builds
 * an in-memory table with one column per listed type, opens a TVectorDataSet over it and appends a
 * record, so each fixture test sets fields while the record is being inserted. After Post, Stored
 * reads the raw cell bytes for comparison with BytesOf. The other tests build their own tables for
 * text widths, check the date-time splitting helpers, and count which removals a field hears of
 * when components under one owner are freed.
 */
#include "platform/db/Field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/db/BlobField.h"
#include "platform/os/FormatSettings.h"
#include "platform/os/Text.h"
#include "tests/platform/db/DataSetTestSupport.h"

namespace {

// One column of every type, and one record being appended.
class FieldTest : public ::testing::Test {
 public:
  // Looks the column up by name in the open dataset and returns its field; every name passed in
  // these tests is one of the fixture's columns.
  TField& Field(const char16_t* name) { return *DataSet.FieldByName(name); }

 protected:
  // The columns must be in place before Open, since the dataset builds its fields from them.
  // Append then starts the one record every fixture test writes, and ID gets a value before any
  // test runs.
  FieldTest() : Table(std::make_shared<TVectorTable>()), DataSet(Table) {
    Table->Columns = {
        {u"ID", ftInteger},      {u"S", ftString, 5},     {u"W", ftWideString, 6}, {u"SI", ftSmallint},
        {u"WO", ftWord},         {u"LI", ftLargeint},     {u"F", ftFloat},         {u"C", ftCurrency},
        {u"BC", ftBCD},          {u"B", ftBoolean},       {u"D", ftDate},          {u"T", ftTime},
        {u"DT", ftDateTime},     {u"TS", ftTimeStamp},    {u"BY", ftBytes, 4},     {u"VB", ftVarBytes, 4},
        {u"G", ftGuid, 38},      {u"AI", ftAutoInc},      {u"BL", ftBlob},         {u"M", ftMemo},
        {u"WM", ftWideMemo},     {u"GR", ftGraphic},      {u"FX", ftFixedChar, 3},
    };
    DataSet.Open();
    DataSet.Append();
    DataSet.FieldByName(u"ID")->SetAsInteger(1);
  }

  // The stored bytes of a column after the record is posted.
  std::vector<uint8_t> Stored(const char16_t* name) {
    // Field numbers start at 1, so FieldNo minus one is the column's index within a stored row.
    size_t column = size_t(Field(name).FieldNo() - 1);
    // Reads the row at index 1 of the shared table. A cell left null comes back as an empty
    // vector, so a test can tell it apart from any stored width.
    return Table->Rows.at(1).at(column).value_or(std::vector<uint8_t>());
  }

  // Copies a value's bytes in memory order, which gives the native form expected in a cell (an
  // int32_t of day number, a double of milliseconds, a whole TSQLTimeStamp).
  template <class T>
  static std::vector<uint8_t> BytesOf(const T& value) {
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
  }

  std::shared_ptr<TVectorTable> Table;
  TVectorDataSet DataSet;
};

// An integer field that counts the announcements it hears and forgets the
// component it watches when that one goes.
class TCountingField : public TIntegerField {
 public:
  // The counter lives in the test, so it still holds its total after the field has been destroyed.
  explicit TCountingField(int64_t* heard) : FHeard(heard) {}
  TComponent* Watched = nullptr;

 protected:
  // The base class runs first so the field's own handling is kept. Every call is counted, whatever
  // the operation or component.
  void Notification(TComponent* component, TOperation operation) override {
    TIntegerField::Notification(component, operation);
    ++*FHeard;
    if (operation == opRemove && component == Watched) Watched = nullptr;
  }

 private:
  int64_t* FHeard;
};

// With SampleTime, these are the shared date and time values. Their sum is the DT value.
const TDateTime SampleDate = EncodeDate(2024, 1, 15);
const TDateTime SampleTime = EncodeTime(10, 30, 0, 0);

}  // namespace

TEST_F(FieldTest, EachTypeKeepsItsNativeFormInTheRecord) {
  TSQLTimeStamp stamp{2024, 1, 15, 10, 30, 0, 250};
  // Eight characters go into a column of size 5, so only "abcde" is kept.
  Field(u"S").SetAsString(u"abcdefgh");
  Field(u"W").SetAsString(u"سلام");
  Field(u"SI").SetAsInteger(-2);
  Field(u"WO").SetAsInteger(65535);
  // 5000000000 is above the 32-bit range, so the value only fits in the eight-byte large-integer
  // cell.
  Field(u"LI").SetAsLargeInt(5000000000);
  Field(u"F").SetAsFloat(1.5);
  Field(u"B").SetAsBoolean(true);
  Field(u"D").SetAsDateTime(SampleDate);
  Field(u"T").SetAsDateTime(SampleTime);
  Field(u"DT").SetAsDateTime(SampleDate + SampleTime);
  Field(u"TS").SetAsSQLTimeStamp(stamp);
  // Two bytes in a fixed four-byte column leave the last two bytes zero.
  Field(u"BY").SetAsBytes({1, 2});
  // Five bytes go into a variable column of size 4, so the fifth byte is dropped.
  Field(u"VB").SetAsBytes({1, 2, 3, 4, 5});
  Field(u"FX").SetAsString(u"xy");
  DataSet.Post();

  // Five kept characters plus one zero byte: an 8-bit text cell is size + 1 bytes.
  EXPECT_EQ(Stored(u"S"), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 0}));
  std::u16string persian = u"سلام";
  // Size 6 plus a terminator is 7 UTF-16 units, or 14 bytes. The four characters fill the first 8
  // bytes and the rest stay zero.
  std::vector<uint8_t> wide(14, 0);
  std::memcpy(wide.data(), persian.data(), persian.size() * 2);
  EXPECT_EQ(Stored(u"W"), wide);
  // -2 is kept as a 16-bit two's complement value, low byte first.
  EXPECT_EQ(Stored(u"SI"), (std::vector<uint8_t>{0xFE, 0xFF}));
  EXPECT_EQ(Stored(u"WO"), (std::vector<uint8_t>{0xFF, 0xFF}));
  EXPECT_EQ(Stored(u"LI"), BytesOf(int64_t(5000000000)));
  EXPECT_EQ(Stored(u"F"), BytesOf(1.5));
  // True is kept as a 16-bit value with every bit set.
  EXPECT_EQ(Stored(u"B"), (std::vector<uint8_t>{0xFF, 0xFF}));
  // A date is kept as an int32 day number in which 0001-01-01 is day 1 and date-time 0 is day
  // 693594, as FieldDateForms shows.
  EXPECT_EQ(Stored(u"D"), BytesOf(int32_t(738900)));
  // 10:30 is (10 * 60 + 30) * 60000 = 37800000 milliseconds since midnight.
  EXPECT_EQ(Stored(u"T"), BytesOf(int32_t(37800000)));
  // A date-time is kept as a double count of milliseconds: day number times 86400000, plus the
  // time of day.
  EXPECT_EQ(Stored(u"DT"), BytesOf(738900.0 * 86400000 + 37800000));
  EXPECT_EQ(Stored(u"TS"), BytesOf(stamp));
  EXPECT_EQ(Stored(u"BY"), (std::vector<uint8_t>{1, 2, 0, 0}));
  // A two-byte length of 4, low byte first, comes before the four kept bytes.
  EXPECT_EQ(Stored(u"VB"), (std::vector<uint8_t>{4, 0, 1, 2, 3, 4}));
  EXPECT_EQ(Stored(u"FX"), (std::vector<uint8_t>{'x', 'y', 0, 0}));

  EXPECT_EQ(Field(u"S").AsString(), u"abcde");
  EXPECT_EQ(Field(u"W").AsString(), u"سلام");
  EXPECT_EQ(Field(u"D").AsDateTime(), SampleDate);
  EXPECT_EQ(Field(u"T").AsDateTime(), SampleTime);
  EXPECT_EQ(Field(u"DT").AsDateTime(), SampleDate + SampleTime);
  EXPECT_EQ(Field(u"TS").AsSQLTimeStamp(), stamp);
  EXPECT_EQ(Field(u"VB").AsBytes(), (TBytes{1, 2, 3, 4}));
  // Size counts characters and DataSize adds one byte for the terminator.
  EXPECT_EQ(Field(u"G").Size(), 38);
  EXPECT_EQ(Field(u"G").DataSize(), 39);
  // (6 + 1) UTF-16 units of two bytes each gives 14.
  EXPECT_EQ(Field(u"W").DataSize(), 14);
}

// A text field reads back whole at every size, from a few characters to
// sizes past what a read keeps on the stack, and cut at its size.
TEST(FieldTextSizes, TextsOfEverySizeReadBackWhole) {
  struct TSizeCase {
    TFieldType Type;
    int32_t Size;
  };
  // Data sizes are size + 1 bytes for 8-bit text and (size + 1) * 2 for wide text. So 511 and 255
  // both give exactly 512 bytes, while 512 and 256 go past that.
  const std::vector<TSizeCase> cases = {
      {ftString, 1},     {ftString, 511},     {ftString, 512},     {ftString, 2000},
      {ftWideString, 1}, {ftWideString, 254}, {ftWideString, 255}, {ftWideString, 256}, {ftWideString, 1000},
  };
  for (const TSizeCase& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.Type)) + " of " + std::to_string(c.Size));
    auto table = std::make_shared<TVectorTable>();
    table->Columns = {{u"ID", ftInteger}, {u"T", c.Type, c.Size}};
    TVectorDataSet dataSet(table);
    dataSet.Open();
    std::u16string whole;
    // Fills exactly the column's width, cycling through the letters a to z, so every value is
    // plain ASCII.
    for (int32_t i = 0; i < c.Size; ++i) whole += char16_t(u'a' + i % 26);
    // Four values: one that fits exactly, one three characters too long, one of half width, and an
    // empty one. Each should read back as its first Size characters.
    for (const std::u16string& value : {whole, whole + u"xyz", whole.substr(0, size_t(c.Size) / 2), std::u16string()}) {
      dataSet.Append();
      dataSet.Fields(1)->SetAsString(value);
      dataSet.Post();
      EXPECT_EQ(dataSet.Fields(1)->AsString(), value.substr(0, size_t(c.Size)));
      // The letters are ASCII, so the 8-bit reading must match the same text converted through
      // WideToAnsi.
      EXPECT_EQ(dataSet.Fields(1)->AsAnsiString(), WideToAnsi(value.substr(0, size_t(c.Size))));
    }
  }
}

// A shorter wide text set over a longer one leaves nothing of it: the
// stored width past the text is zero, on the stack's widths and past them.
TEST(FieldTextSizes, WideTextOverALongerOneLeavesZerosPastIt) {
  for (int32_t size : {1, 6, 256, 257, 1000}) {
    SCOPED_TRACE(size);
    auto table = std::make_shared<TVectorTable>();
    table->Columns = {{u"ID", ftInteger}, {u"T", ftWideString, size}};
    TVectorDataSet dataSet(table);
    dataSet.Open();
    std::u16string whole;
    // Three characters longer than the column, so the first set fills the whole width after the
    // cut.
    for (int32_t i = 0; i < size + 3; ++i) whole += char16_t(u'a' + i % 26);
    // For size 1 this is empty, so the whole stored width must be zero after the second set.
    const std::u16string shorter = whole.substr(0, size_t(size) / 2);
    dataSet.Append();
    TField& field = *dataSet.Fields(1);
    field.SetAsString(whole);
    // The embedded zero ends the text. Whatever follows it must not reach the cell.
    field.SetAsString(shorter + u'\0' + u"after the end");
    // DataSize / 2 units is size + 1. The buffer is prefilled with '?' so that any unit GetData
    // fails to write shows up as a non-zero value.
    std::vector<char16_t> stored(size_t(field.DataSize()) / sizeof(char16_t), u'?');
    ASSERT_TRUE(field.GetData(stored.data()));
    ASSERT_EQ(stored.size(), size_t(size) + 1);
    EXPECT_EQ(std::u16string(stored.data(), shorter.size()), shorter);
    // Every unit from the end of the shorter text through the terminator must be zero, including
    // the places where the longer text was.
    for (size_t at = shorter.size(); at < stored.size(); ++at) EXPECT_EQ(stored[at], u'\0') << at;
    dataSet.Post();
    EXPECT_EQ(field.AsString(), shorter);
  }
}

TEST_F(FieldTest, NumbersAndDatesAsTextFollowTheFormatSettings) {
  FormatSettings settings;
  settings.DecimalSeparator = u',';
  settings.DateSeparator = u'.';
  settings.ShortDateFormat = u"dd/mm/yyyy";
  // While scope is in force, numbers use a comma for decimals and dates are read and written day
  // first with dots.
  ScopedFormatSettings scope(settings);
  Field(u"F").SetAsString(u"2,25");
  EXPECT_EQ(Field(u"F").AsFloat(), 2.25);
  EXPECT_EQ(Field(u"F").AsString(), u"2,25");
  Field(u"D").SetAsString(u"16.01.2024");
  EXPECT_EQ(Field(u"D").AsDateTime(), EncodeDate(2024, 1, 16));
  EXPECT_EQ(Field(u"D").AsString(), u"16.01.2024");
  Field(u"T").SetAsDateTime(SampleTime);
  // Only date settings were changed, so the time still shows with colons and seconds.
  EXPECT_EQ(Field(u"T").AsString(), u"10:30:00");
  Field(u"ID").SetAsString(u"-17");
  EXPECT_EQ(Field(u"ID").AsInteger(), -17);
  EXPECT_EQ(Field(u"ID").AsString(), u"-17");
}

// Each case must raise EDatabaseError with exactly this text. Any other exception type escapes the
// loop and fails the test.
TEST_F(FieldTest, ValuesOutsideAFieldOrNotReadableAreRefused) {
  struct {
    const char* Name;
    std::function<void(FieldTest&)> Action;
    const char* Message;
  } cases[] = {
      {"smallint", [](FieldTest& t) { t.Field(u"SI").SetAsInteger(40000); },
       "40000 is not a valid value for field 'SI'. The allowed range is -32768 to 32767"},
      {"word", [](FieldTest& t) { t.Field(u"WO").SetAsInteger(-1); },
       "-1 is not a valid value for field 'WO'. The allowed range is 0 to 65535"},
      {"smallint from text", [](FieldTest& t) { t.Field(u"SI").SetAsString(u"70000"); },
       "70000 is not a valid value for field 'SI'. The allowed range is -32768 to 32767"},
      {"integer text", [](FieldTest& t) { t.Field(u"ID").SetAsString(u"12x"); },
       "'12x' is not a valid integer value for field 'ID'"},
      {"float text", [](FieldTest& t) { t.Field(u"F").SetAsString(u"abc"); },
       "'abc' is not a valid floating point value for field 'F'"},
      {"boolean text", [](FieldTest& t) { t.Field(u"B").SetAsString(u"maybe"); },
       "'maybe' is not a valid boolean value for field 'B'"},
      {"large to integer", [](FieldTest& t) { t.Field(u"LI").SetAsLargeInt(5000000000); t.Field(u"LI").AsInteger(); },
       "5000000000 is not a valid value for field 'LI'. The allowed range is -2147483648 to 2147483647"},
      {"float to integer", [](FieldTest& t) { t.Field(u"ID").SetAsFloat(1e12); },
       "1000000000000 is not a valid value for field 'ID'. The allowed range is -2147483648 to 2147483647"},
      {"integer as date", [](FieldTest& t) { t.Field(u"ID").AsDateTime(); },
       "Cannot access field 'ID' as type DateTime"},
      {"boolean as integer", [](FieldTest& t) { t.Field(u"B").AsInteger(); },
       "Cannot access field 'B' as type Integer"},
  };
  for (const auto& testCase : cases) {
    try {
      testCase.Action(*this);
      // Reached only when the action returned normally.
      ADD_FAILURE() << testCase.Name << " did not raise";
    } catch (const EDatabaseError& error) {
      EXPECT_STREQ(error.what(), testCase.Message) << testCase.Name;
    }
  }
  // A text of the wrong kind keeps its parts, for a message in the user's language.
  try {
    Field(u"F").SetAsString(u"abc");
    ADD_FAILURE() << "did not raise";
  } catch (const EFieldValueError& error) {
    EXPECT_EQ(error.Value, u"abc");
    EXPECT_EQ(error.Kind, "floating point");
    EXPECT_EQ(error.FieldName, u"F");
  }
  // NaN and infinity have no stored form and are refused.
  EXPECT_THROW(Field(u"F").SetAsFloat(std::nan("")), EDatabaseError);
  EXPECT_THROW(Field(u"F").SetAsFloat(INFINITY), EDatabaseError);
  // Day 1 (0001-01-01) is date-time -693593, so -700000 lies before it and cannot become a day
  // number.
  EXPECT_THROW(Field(u"D").SetAsDateTime(-700000), EConvertError);
}

TEST_F(FieldTest, EightBitTextRefusesWhatItsCodePageLacksAndKeepsItsOwnMappings) {
  // The code page's own mappings: Persian yeh as Arabic yeh, Persian digits
  // as ASCII digits.
  Field(u"S").SetAsString(u"ی۱۲");
  // The stored text reads back in the code page's form, not as it was given.
  EXPECT_EQ(Field(u"S").AsString(), u"ي12");
  Field(u"M").SetAsString(u"دنیا ۳");
  EXPECT_EQ(Field(u"M").AsString(), u"دنيا 3");
  // (the column, how it is set, the character it lacks, the column type that keeps it)
  struct TCase {
    const char16_t* Column;
    std::function<void(TField&)> Set;
    char32_t Lost;
    const char* WideType;
  };
  const std::vector<TCase> cases = {
      {u"S", [](TField& field) { field.SetAsString(u"دنیا 😀 Ünï"); }, U'\U0001F600', "WIDESTRING"},
      {u"S", [](TField& field) { field.SetValue(Variant(std::u16string(u"Ünï"))); }, U'\u00DC', "WIDESTRING"},
      {u"FX", [](TField& field) { field.SetText(u"Ω"); }, U'\u03A9', "WIDESTRING"},
      {u"M", [](TField& field) { field.SetAsString(u"a😀"); }, U'\U0001F600', "WIDEMEMO"},
      {u"M", [](TField& field) { field.SetValue(Variant(std::u16string(u"Ω"))); }, U'\u03A9', "WIDEMEMO"},
  };
  // Each case first sets "ok", so the check after the catch can show that a refused write leaves
  // the earlier value in place.
  for (const TCase& c : cases) {
    TField& field = Field(c.Column);
    field.SetAsString(u"ok");
    try {
      // The setters SetAsString, SetValue and SetText all check every character before anything is
      // written.
      c.Set(field);
      ADD_FAILURE() << WideToUtf8(c.Column) << " did not raise";
    } catch (const EFieldCharacterError& error) {
      EXPECT_EQ(error.FieldName, c.Column);
      EXPECT_EQ(error.Character, c.Lost);
      // The message names the missing code point and the wide column type that would keep it:
      // WIDESTRING for string and fixed-char columns, WIDEMEMO for memos.
      EXPECT_EQ(error.Message(), "Field '" + WideToAnsi(c.Column) + "' cannot keep the character " +
                                     CodePointText(c.Lost) + ": its 8-bit code page lacks it; a " + c.WideType +
                                     " column keeps it");
    }
    // The value it had stays.
    EXPECT_EQ(field.AsString(), u"ok");
  }
  // Wide columns keep every character.
  Field(u"W").SetAsString(u"😀Ω");
  // A character outside the 16-bit range is stored as two UTF-16 units and read back whole.
  EXPECT_EQ(Field(u"W").AsString(), u"😀Ω");
  Field(u"WM").SetAsString(u"دنیا 😀 Ünï");
  EXPECT_EQ(Field(u"WM").AsString(), u"دنیا 😀 Ünï");
}

// Floats written to an integer field round halves to the even neighbour: 2.5 gives 2, 3.5 gives 4,
// and -2.5 gives -2. Other fractions round to the nearest integer, so -2.6 gives -3 and 0.49 gives
// 0.
TEST_F(FieldTest, NumbersRoundToEvenAndEmptyTextClears) {
  struct {
    double Value;
    int32_t Stored;
  } cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-2.6, -3}, {0.49, 0}};
  for (const auto& testCase : cases) {
    Field(u"ID").SetAsFloat(testCase.Value);
    EXPECT_EQ(Field(u"ID").AsInteger(), testCase.Stored) << testCase.Value;
  }
  // These are columns that are not text. For each one, a valid text gives a value and empty text
  // then makes the field null.
  const std::pair<const char16_t*, const char16_t*> values[] = {
      {u"SI", u"1"}, {u"LI", u"1"}, {u"F", u"1"}, {u"B", u"True"}, {u"D", u"2024/01/15"}, {u"DT", u"2024/01/15"},
      {u"TS", u"2024/01/15"}};
  for (const auto& [name, text] : values) {
    Field(name).SetAsString(text);
    EXPECT_FALSE(Field(name).IsNull()) << WideToUtf8(name);
    Field(name).SetAsString(u"");
    EXPECT_TRUE(Field(name).IsNull()) << WideToUtf8(name);
    EXPECT_EQ(Field(name).AsString(), u"");
  }
}

TEST_F(FieldTest, BooleanText) {
  struct {
    const char16_t* Text;
    bool Value;
  } cases[] = {{u"t", true}, {u"TRUE", true}, {u"tr", true}, {u"f", false}, {u"Fa", false}, {u"FALSE", false}};
  for (const auto& testCase : cases) {
    Field(u"B").SetAsString(testCase.Text);
    EXPECT_EQ(Field(u"B").AsBoolean(), testCase.Value) << WideToUtf8(testCase.Text);
    // Any prefix of True or False, in any case, is accepted. The text read back is always the full
    // word "True" or "False".
    EXPECT_EQ(Field(u"B").AsString(), testCase.Value ? u"True" : u"False");
  }
}

// The variant type follows the column type. 8-bit text gives varUString, wide text gives
// varOleStr, bytes give an array of variants, and a blob gives varString.
TEST_F(FieldTest, ValuesAreVariantsOfTheFieldsType) {
  Field(u"S").SetAsString(u"a");
  Field(u"W").SetAsString(u"b");
  Field(u"LI").SetAsLargeInt(3);
  Field(u"F").SetAsFloat(1.25);
  Field(u"B").SetAsBoolean(false);
  Field(u"D").SetAsDateTime(SampleDate);
  Field(u"BY").SetAsBytes({9});
  Field(u"BL").SetAsAnsiString("xyz");
  Field(u"WM").SetAsString(u"wide");
  struct {
    const char16_t* Name;
    uint16_t VarType;
  } cases[] = {
      {u"ID", varInteger}, {u"S", varUString}, {u"W", varOleStr},   {u"LI", varInt64},
      {u"F", varDouble},   {u"B", varBoolean}, {u"D", varDate},     {u"BY", varArray | varVariant},
      {u"BL", varString},  {u"WM", varOleStr}, {u"SI", varNull},    {u"M", varNull},
  };
  for (const auto& testCase : cases)
    EXPECT_EQ(Field(testCase.Name).Value().VarType(), testCase.VarType) << WideToUtf8(testCase.Name);
  Field(u"SI").SetValue(Variant(int32_t(12)));
  EXPECT_EQ(Field(u"SI").AsInteger(), 12);
  Field(u"SI").SetValue(Variant::Null());
  EXPECT_TRUE(Field(u"SI").IsNull());
  // Assign copies the float through its text, so the wide field reads "1.25".
  Field(u"W").Assign(&Field(u"F"));
  EXPECT_EQ(Field(u"W").AsString(), u"1.25");
  // Assigning from no field clears the value.
  Field(u"F").Assign(nullptr);
  EXPECT_TRUE(Field(u"F").IsNull());
}

TEST_F(FieldTest, ValidationSeesTheNewValueAndMayRefuseIt) {
  TField& amount = Field(u"SI");
  amount.SetAsInteger(5);
  std::vector<int32_t> seen;
  int32_t changes = 0;
  // The handler sees the new value before it is stored. Throwing here refuses it, and the old
  // value stays.
  amount.OnValidate = [&seen](TField& field) {
    seen.push_back(field.AsInteger());
    if (field.AsInteger() < 0) throw EDatabaseError("negative");
  };
  amount.OnChange = [&changes](TField&) { ++changes; };
  amount.SetAsInteger(7);
  EXPECT_THROW(amount.SetAsInteger(-1), EDatabaseError);
  EXPECT_EQ(seen, (std::vector<int32_t>{7, -1}));
  EXPECT_EQ(amount.AsInteger(), 7);
  // Only the accepted 7 fires OnChange. The refused -1 fires it neither before nor after the
  // check.
  EXPECT_EQ(changes, 1);
  amount.SetReadOnly(true);
  // A read-only field refuses every write, even one that would pass validation.
  EXPECT_THROW(amount.SetAsInteger(8), EDatabaseError);
  EXPECT_EQ(amount.AsInteger(), 7);
}

TEST_F(FieldTest, BlobsGoThroughTheDatasetsStreams) {
  auto& blob = static_cast<TBlobField&>(Field(u"BL"));
  // The sizes are empty, one byte and a large stream. The pattern is seeded with the size, so each
  // round's bytes are different.
  for (size_t size : {size_t(0), size_t(1), size_t(300000)}) {
    TBytesStream source(PatternBytes(size, uint32_t(size)));
    blob.LoadFromStream(source);
    EXPECT_EQ(blob.BlobSize(), int64_t(size));
    // An empty load makes the blob null rather than a zero-length value.
    EXPECT_EQ(blob.IsNull(), size == 0);
    TBytesStream copy;
    blob.SaveToStream(copy);
    EXPECT_EQ(copy.Bytes, source.Bytes) << size;
  }
  blob.Clear();
  EXPECT_TRUE(blob.IsNull());
  Field(u"WM").SetAsString(u"متن");
  EXPECT_EQ(Field(u"WM").AsString(), u"متن");
  // Three UTF-16 characters take 6 bytes in a wide memo.
  EXPECT_EQ(static_cast<TBlobField&>(Field(u"WM")).BlobSize(), 6);
  Field(u"M").SetAsString(u"متن");
  // A memo keeps 8-bit text, stored as the code page form of the Persian text. It reads back as
  // the same wide text.
  EXPECT_EQ(Field(u"M").AsAnsiString(), WideToAnsi(u"متن"));
  EXPECT_EQ(Field(u"M").AsString(), u"متن");
  DataSet.Post();
  // After Post the record is no longer being written, so a blob write is refused.
  EXPECT_THROW(Field(u"M").SetAsString(u"x"), EDatabaseError) << "writing a BLOB needs edit state";
  EXPECT_EQ(Field(u"M").AsString(), u"متن");
}

TEST(FieldDateForms, DateTimesSplitIntoDayAndTime) {
  struct {
    TDateTime Value;
    int32_t Day;
    int32_t Time;
  } cases[] = {
      {0, 693594, 0},
      {-1.25, 693593, 21600000},       // 1899-12-29 06:00
      {1.75, 693595, 64800000},
      {EncodeDate(1, 1, 1), 1, 0},
      {EncodeDate(9999, 12, 31) + 0.5, 3652059, 43200000},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(DateTimeToDayNumber(testCase.Value), testCase.Day) << testCase.Value;
    EXPECT_EQ(DateTimeToTimeOfDay(testCase.Value), testCase.Time) << testCase.Value;
    double milliseconds = DateTimeToMSecs(testCase.Value);
    EXPECT_EQ(milliseconds, double(testCase.Day) * 86400000 + testCase.Time);
    EXPECT_EQ(MSecsToDateTime(milliseconds), testCase.Value);
  }
  // 0.99999999999 days is 86399999.999 milliseconds. The time stays within the day instead of
  // rounding up to 86400000.
  EXPECT_EQ(DateTimeToTimeOfDay(0.99999999999), 86399999);
  EXPECT_THROW(DateTimeToDayNumber(EncodeDate(1, 1, 1) - 1), EConvertError);
  EXPECT_THROW(DateTimeToDayNumber(std::nan("")), EConvertError);
  // Zero milliseconds would be day 0, before day 1, so it is refused.
  EXPECT_THROW(MSecsToDateTime(0), EConvertError);
  TSQLTimeStamp stamp{1899, 12, 29, 6, 0, 0, 0};
  EXPECT_EQ(SQLTimeStampToDateTime(stamp), -1.25);
  EXPECT_EQ(DateTimeToSQLTimeStamp(-1.25), stamp);
  // Month 13 does not exist, so the stamp is refused.
  EXPECT_THROW(SQLTimeStampToDateTime(TSQLTimeStamp{2024, 13, 1}), EConvertError);
}

// Closing a dataset frees its fields one by one; were each removal told to
// every sibling, a wide table would cost the square of its column count.
TEST(FieldAnnouncements, FreeingTheFieldsOfAWideOwnerIsToldToNoSiblingThatDidNotAsk) {
  // With 2000 fields, telling every sibling of each removal would mean about four million calls.
  // The count must stay at zero.
  constexpr int32_t Width = 2000;
  // Covers both freeing each field by itself and freeing the owner with all of them inside.
  for (bool freeOwner : {false, true}) {
    int64_t heard = 0;
    auto owner = std::make_unique<TComponent>();
    std::vector<TField*> fields;
    for (int32_t i = 0; i < Width; ++i)
      fields.push_back(owner->InsertComponent(std::make_unique<TCountingField>(&heard)));
    EXPECT_EQ(heard, 0) << "inserting fields";
    if (freeOwner)
      owner.reset();
    else
      for (TField* field : fields) owner->DestroyComponent(field);
    EXPECT_EQ(heard, 0) << (freeOwner ? "freeing the owner" : "freeing each field");
  }
}

TEST(FieldAnnouncements, AFieldStillHearsOfTheSiblingsItAskedAbout) {
  int64_t heard = 0;
  TComponent owner;
  auto* watcher = owner.InsertComponent(std::make_unique<TCountingField>(&heard));
  auto* watched = owner.InsertComponent(std::make_unique<TIntegerField>());
  auto* lookup = owner.InsertComponent(std::make_unique<TVectorDataSet>(std::make_shared<TVectorTable>()));
  for (int32_t i = 0; i < 10; ++i) owner.InsertComponent(std::make_unique<TIntegerField>());
  watcher->Watched = watched;
  // FreeNotification registers the request that makes the watcher hear when watched is removed.
  watcher->FreeNotification(watched);
  // Setting a lookup dataset also makes the watcher hear when that dataset is freed. The test
  // checks this by freeing it.
  watcher->SetLookupDataSet(lookup);
  owner.DestroyComponent(watched);
  EXPECT_EQ(watcher->Watched, nullptr);
  // Freeing some other component leaves the lookup dataset as it was.
  EXPECT_EQ(watcher->LookupDataSet(), lookup);
  owner.DestroyComponent(lookup);
  // Once the lookup dataset is removed, the field drops its reference to it.
  EXPECT_EQ(watcher->LookupDataSet(), nullptr);
  // Told once per removal from now on, as any component that asked.
  int64_t before = heard;
  // The last component is one of the ten plain integer fields, which the watcher never asked
  // about.
  owner.DestroyComponent(owner.Components(owner.ComponentCount() - 1));
  EXPECT_EQ(heard, before + 1);
}
