/*
 * Checks AssignField, which copies a source field's value into a destination field whose type may
 * differ. Two in-memory datasets each get their own table with the same fourteen columns and stand
 * on a freshly appended record. Each case sets a source column, or leaves it null, and primes the
 * destination with a non-null value, so a null result proves the copy cleared it. The cases then
 * inspect the destination. They cover same-type copies, integer widening and narrowing, text and
 * number conversions, memo and blob crossings and a picture header being stripped. Narrowing out
 * of range must raise EDatabaseError, and blobs of 0, 1 and 300000 bytes must survive stream
 * loading and saving.
 */
#include <gtest/gtest.h>

#include "engine/values/ZIXConverts.h"
#include "platform/db/BlobField.h"
#include "tests/platform/db/DataSetTestSupport.h"

namespace {

// A source record and a destination record being appended, with a column
// of each type the copying rules name.
class AssignFieldTest : public ::testing::Test {
 public:
  // Fields are looked up by name on every call, and each dataset's current record is the one
  // appended in the constructor.
  TField& Source(const char16_t* name) { return *FSource.FieldByName(name); }
  TField& Dest(const char16_t* name) { return *FDest.FieldByName(name); }

 protected:
  // Both datasets are opened and put on a new appended record. Nothing is posted, so every test
  // works on those two unsaved records.
  AssignFieldTest() : FSource(Table()), FDest(Table()) {
    FSource.Open();
    FSource.Append();
    FDest.Open();
    FDest.Append();
  }

  // Each call builds a new table, so source and destination never share rows. VB and BY hold 4
  // bytes, S and W 10 characters.
  static std::shared_ptr<TVectorTable> Table() {
    auto table = std::make_shared<TVectorTable>();
    table->Columns = {{u"ID", ftInteger},       {u"VB", ftVarBytes, 4}, {u"BY", ftBytes, 4}, {u"LI", ftLargeint},
                      {u"I", ftInteger},        {u"SI", ftSmallint},    {u"F", ftFloat},     {u"S", ftString, 10},
                      {u"W", ftWideString, 10}, {u"D", ftDate},         {u"BL", ftBlob},     {u"GR", ftGraphic},
                      {u"M", ftMemo},           {u"WM", ftWideMemo}};
    return table;
  }

  TVectorDataSet FSource;
  TVectorDataSet FDest;
};

// The UTF-16 code units as raw bytes in host order, two per unit and no terminator; four units of
// text give 8 bytes.
std::vector<uint8_t> Utf16Bytes(const std::u16string& text) {
  std::vector<uint8_t> bytes(text.size() * 2);
  std::memcpy(bytes.data(), text.data(), bytes.size());
  return bytes;
}

// A picture BLOB: the 8-byte header, then `rest` bytes.
std::vector<uint8_t> Picture(uint32_t rest, uint32_t sizeInHeader) {
  // Four fixed bytes, then sizeInHeader as two bytes with the low byte first, then two zeros.
  // Picture(100, 100) has a size that matches its 100-byte body; Picture(100, 99) does not match,
  // and that header is kept.
  std::vector<uint8_t> bytes = {0x01, 0x00, 0x00, 0x01, uint8_t(sizeInHeader), uint8_t(sizeInHeader >> 8), 0, 0};
  std::vector<uint8_t> body = PatternBytes(rest, 5);
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

// Converts to TBytes so results can be compared with TField::AsBytes.
TBytes AsBytes(const std::vector<uint8_t>& bytes) { return TBytes(bytes.begin(), bytes.end()); }

struct TAssignCase {
  const char* Name;
  const char16_t* From;
  // SetSource runs after the source is cleared, so a null SetSource leaves the source null. Check
  // inspects the destination after the copy.
  std::function<void(TField&)> SetSource;  // nullptr: the source is null
  const char16_t* To;
  std::function<void(TField&)> Check;
};

}  // namespace

TEST_F(AssignFieldTest, EachPairOfTypesFollowsItsRule) {
  const std::vector<uint8_t> picture = Picture(100, 100);
  const std::vector<uint8_t> notPicture = Picture(100, 99);
  // Fixed-size BY pads a one-byte value with zeros to its 4 bytes. A picture header is stripped
  // only when its size field matches the body. Wide text goes into a blob as its bare UTF-16 bytes
  // and comes back the same way.
  const TAssignCase cases[] = {
      {"var bytes", u"VB", [](TField& f) { f.SetAsBytes({1, 2, 3}); }, u"VB",
       [](TField& f) { EXPECT_EQ(f.AsBytes(), (TBytes{1, 2, 3})); }},
      {"null var bytes", u"VB", nullptr, u"VB", [](TField& f) { EXPECT_TRUE(f.IsNull()); }},
      {"var bytes to bytes", u"VB", [](TField& f) { f.SetAsBytes({7}); }, u"BY",
       [](TField& f) { EXPECT_EQ(f.AsBytes(), (TBytes{7, 0, 0, 0})); }},
      {"largeint", u"LI", [](TField& f) { f.SetAsLargeInt(5000000000); }, u"LI",
       [](TField& f) { EXPECT_EQ(f.AsLargeInt(), 5000000000); }},
      {"null largeint", u"LI", nullptr, u"LI", [](TField& f) { EXPECT_TRUE(f.IsNull()); }},
      {"null largeint to integer", u"LI", nullptr, u"I", [](TField& f) { EXPECT_TRUE(f.IsNull()); }},
      {"largeint to integer", u"LI", [](TField& f) { f.SetAsLargeInt(-12); }, u"I",
       [](TField& f) { EXPECT_EQ(f.AsInteger(), -12); }},
      {"largeint to text", u"LI", [](TField& f) { f.SetAsLargeInt(5000000000); }, u"S",
       [](TField& f) { EXPECT_EQ(f.AsString(), u"5000000000"); }},
      {"wide memo to text", u"WM", [](TField& f) { f.SetAsString(u"متن"); }, u"S",
       [](TField& f) { EXPECT_EQ(f.AsString(), u"متن"); }},
      {"wide memo to wide string", u"WM", [](TField& f) { f.SetAsString(u"متن"); }, u"W",
       [](TField& f) { EXPECT_EQ(f.AsString(), u"متن"); }},
      {"memo to wide memo", u"M", [](TField& f) { f.SetAsString(u"متن"); }, u"WM",
       [](TField& f) { EXPECT_EQ(f.AsString(), u"متن"); }},
      {"blob to memo", u"BL", [](TField& f) { f.SetAsBytes({0, 255, 7}); }, u"M",
       [](TField& f) { EXPECT_EQ(f.AsBytes(), (TBytes{0, 255, 7})); }},
      {"picture loses its header", u"GR", [&](TField& f) { f.SetAsBytes(AsBytes(picture)); }, u"BL",
       [&](TField& f) { EXPECT_EQ(f.AsBytes(), AsBytes(std::vector<uint8_t>(picture.begin() + 8, picture.end()))); }},
      {"a header of another size stays", u"GR", [&](TField& f) { f.SetAsBytes(AsBytes(notPicture)); }, u"GR",
       [&](TField& f) { EXPECT_EQ(f.AsBytes(), AsBytes(notPicture)); }},
      {"wide string to blob", u"W", [](TField& f) { f.SetAsString(u"سلام"); }, u"BL",
       [](TField& f) { EXPECT_EQ(f.AsBytes(), AsBytes(Utf16Bytes(u"سلام"))); }},
      {"blob to wide string", u"BL", [](TField& f) { f.SetAsBytes(AsBytes(Utf16Bytes(u"سلام"))); }, u"W",
       [](TField& f) { EXPECT_EQ(f.AsString(), u"سلام"); }},
      {"null blob to wide string", u"BL", nullptr, u"W", [](TField& f) { EXPECT_TRUE(f.IsNull()); }},
      {"integer to largeint", u"I", [](TField& f) { f.SetAsInteger(-7); }, u"LI",
       [](TField& f) { EXPECT_EQ(f.AsLargeInt(), -7); }},
      {"float beyond 32 bits to largeint", u"F", [](TField& f) { f.SetAsFloat(5e9); }, u"LI",
       [](TField& f) { EXPECT_EQ(f.AsLargeInt(), 5000000000); }},
      {"text beyond 32 bits to largeint", u"S", [](TField& f) { f.SetAsString(u"6000000000"); }, u"LI",
       [](TField& f) { EXPECT_EQ(f.AsLargeInt(), 6000000000); }},
      {"null integer to largeint", u"I", nullptr, u"LI", [](TField& f) { EXPECT_TRUE(f.IsNull()); }},
      {"text to integer", u"S", [](TField& f) { f.SetAsString(u"42"); }, u"I",
       [](TField& f) { EXPECT_EQ(f.AsInteger(), 42); }},
      {"date to text", u"D", [](TField& f) { f.SetAsDateTime(EncodeDate(2024, 1, 15)); }, u"S",
       [](TField& f) { EXPECT_EQ(f.AsString(), u"2024/01/15"); }},
      {"null text", u"W", nullptr, u"S", [](TField& f) { EXPECT_TRUE(f.IsNull()); }},
  };
  for (const TAssignCase& testCase : cases) {
    SCOPED_TRACE(testCase.Name);
    // Clearing first stops a value from an earlier case that used the same column from leaking
    // into a case that expects a null source.
    Source(testCase.From).Clear();
    if (testCase.SetSource) testCase.SetSource(Source(testCase.From));
    // Blob destinations are primed with "old" and the others with "1", so every destination is
    // non-null before the copy.
    if (Dest(testCase.To).IsBlob())
      Dest(testCase.To).SetAsAnsiString("old");
    else
      Dest(testCase.To).SetAsString(u"1");
    AssignField(&Source(testCase.From), &Dest(testCase.To));
    testCase.Check(Dest(testCase.To));
  }
}

TEST_F(AssignFieldTest, OutOfRangeValuesFailInsteadOfWrapping) {
  // 5000000000 does not fit in 32 bits, and 70000 exceeds the 16-bit maximum of 32767; both copies
  // must raise, not store a wrapped value.
  Source(u"LI").SetAsLargeInt(5000000000);
  EXPECT_THROW(AssignField(&Source(u"LI"), &Dest(u"I")), EDatabaseError);
  Source(u"I").SetAsInteger(70000);
  EXPECT_THROW(AssignField(&Source(u"I"), &Dest(u"SI")), EDatabaseError);
}

TEST_F(AssignFieldTest, BlobsOfEverySizeGoThroughTheStreams) {
  // Sizes 0, 1 and 300000 cover an empty blob, a single byte and a large one. Only the empty one
  // leaves the graphic destination null.
  for (size_t size : {size_t(0), size_t(1), size_t(300000)}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> bytes = PatternBytes(size, 11);
    TBytesStream input(bytes);
    static_cast<TBlobField&>(Source(u"BL")).LoadFromStream(input);
    Dest(u"GR").SetAsAnsiString("old");
    AssignField(&Source(u"BL"), &Dest(u"GR"));
    TBytesStream output;
    static_cast<TBlobField&>(Dest(u"GR")).SaveToStream(output);
    EXPECT_EQ(output.Bytes, bytes);
    EXPECT_EQ(Dest(u"GR").IsNull(), size == 0);
  }
  // After three rounds of loading and copying, the two datasets must hold four live buffers
  // between them, so buffers made in a round do not pile up.
  EXPECT_EQ(FSource.LiveBuffers() + FDest.LiveBuffers(), 4);
}
