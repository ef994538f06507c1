/*
 * Tests the definition lists of fields, indexes and constraints: their record layout, lookups,
 * copying and byte streams. Also covered are the session's named objects and a cursor that reads
 * and writes fields through its visible field list. Stream tests save an object to a memory stream
 * and load a fresh one from the same bytes, or from damaged bytes that must raise a given native
 * error. The cursor tests use a test cursor opened over A (integer), B (10-character text) and C
 * (4-character wide text). They check that the cursor's own clearing of text garbage matches the
 * static clearing through the list of text field places.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <tuple>
#include <vector>

#include "engine/values/ZIXBase.h"
#include "engine/values/ZIXBaseEngine.h"
#include "engine/values/ZIXStream.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXUnaligned.h"
#include "engine/values/ZIXVariant.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/TestCursor.h"
#include "tests/engine/values/TableDataStub.h"

namespace {

using Names = std::vector<std::string>;

// Sets the type and size of a new definition; offsets stay unset until RecalcFieldOffsets.
TZIXFieldDef* AddField(TZIXFieldDefs& fields, const std::string& name, TZIXAdvancedFieldType type,
                       int32_t size = 0) {
  TZIXFieldDef* field = fields.AddCreated();
  field->FName = name;
  field->SetFieldDefDataType(type, size);
  return field;
}

// Columns come from parallel lists of field names, ASC or DESC orders, and CASE or NO_CASE cases.
TZIXIndexDef* AddIndex(TZIXIndexDefs& indexes, const std::string& name, int32_t objectID,
                       const Names& fields, const Names& orders, const Names& cases) {
  TZIXIndexDef* index = indexes.AddCreated();
  index->FName = name;
  index->FObjectID = objectID;
  index->AssignByNames(fields, orders, cases);
  return index;
}

// Copies every byte the stream holds, whatever its current position.
std::vector<uint8_t> Bytes(TZIXMemoryStream& stream) {
  return std::vector<uint8_t>(stream.Buffer(), stream.Buffer() + stream.Size());
}

template <typename Saveable>
std::vector<uint8_t> StreamBytes(const Saveable& object) {
  TZIXMemoryStream stream;
  object.SaveToStream(stream);
  return Bytes(stream);
}

// Rewinds to 0 after writing, so loading reads from the first byte.
template <typename Loadable>
void LoadBytes(Loadable& object, const std::vector<uint8_t>& bytes) {
  TZIXMemoryStream stream;
  stream.Write(bytes.data(), int64_t(bytes.size()));
  stream.SetPosition(0);
  object.LoadFromStream(stream);
}

// Saves the source and loads the target from the same byte vector.
template <typename List>
void RoundTrip(const List& source, List& target) {
  LoadBytes(target, StreamBytes(source));
}

}  // namespace

TEST(RecordLayout, NullFlagsThenFieldsInOrder) {
  TZIXFieldDefs fields;
  for (int fieldNo = 0; fieldNo < 8; ++fieldNo) AddField(fields, "I" + std::to_string(fieldNo), aftInteger);
  AddField(fields, "B", aftBlob);
  AddField(fields, "S", aftString, 10);
  AddField(fields, "W", aftWideString, 3);
  fields.RecalcFieldOffsets();
  // 11 fields: 2 bytes of NULL flags.
  const struct {
    // Offsets and sizes in memory and on disk agree up to the BLOB. It takes 10 bytes in memory
    // but 6 on disk, so each later disk offset is 4 below its memory offset. Text sizes add a
    // terminator: 10 characters take 11 bytes, and 3 wide characters take 8.
    int32_t memoryOffset, diskOffset, memorySize, diskSize;
  } expected[] = {{2, 2, 4, 4},    {6, 6, 4, 4},    {10, 10, 4, 4}, {14, 14, 4, 4},
                  {18, 18, 4, 4},  {22, 22, 4, 4},  {26, 26, 4, 4}, {30, 30, 4, 4},
                  {34, 34, 10, 6}, {44, 40, 11, 11}, {55, 51, 8, 8}};
  for (int32_t fieldNo = 0; fieldNo < fields.GetCount(); ++fieldNo) {
    const TZIXFieldDef& field = *fields.GetDef(fieldNo);
    EXPECT_EQ(field.FMemoryOffset, expected[fieldNo].memoryOffset) << fieldNo;
    EXPECT_EQ(field.FDiskOffset, expected[fieldNo].diskOffset) << fieldNo;
    EXPECT_EQ(field.FMemoryDataSize, expected[fieldNo].memorySize) << fieldNo;
    EXPECT_EQ(field.FDiskDataSize, expected[fieldNo].diskSize) << fieldNo;
  }
  // The record ends where the last field ends: 55 + 8 = 63 in memory, 51 + 8 = 59 on disk.
  EXPECT_EQ(fields.GetMemoryRecordBufferSize(), 63);
  EXPECT_EQ(fields.GetDiskRecordBufferSize(), 59);
}

// Nine NULL flags need two bytes, so field 0 starts at 2, and nine one-byte fields make 11.
TEST(RecordLayout, NineFieldsHaveATwoByteBitmap) {
  TZIXFieldDefs fields;
  for (int fieldNo = 0; fieldNo < 9; ++fieldNo) AddField(fields, "F" + std::to_string(fieldNo), aftByte);
  fields.RecalcFieldOffsets();
  EXPECT_EQ(fields.GetDef(0)->FMemoryOffset, 2);
  EXPECT_EQ(fields.GetDef(0)->FDiskOffset, 2);
  EXPECT_EQ(fields.GetMemoryRecordBufferSize(), 2 + 9);
}

// A new definition has object ID -1, BLOB block size 102400 and the largest int64 as its autoinc
// maximum. Setting an advanced type derives the base type and the other way round. aftUnknown
// raises 30007 and bftBFile raises 30008.
TEST(FieldDef, DataTypesAndTheirErrors) {
  TZIXFieldDef field;
  EXPECT_EQ(field.FObjectID, -1);
  EXPECT_EQ(field.FBLOBBlockSize, 102400);
  EXPECT_EQ(field.FAutoincMaxValue, INT64_MAX);
  field.SetFieldDefDataType(aftAutoInc, 0);
  EXPECT_EQ(field.FBaseFieldType, bftSignedInt32);
  field.SetFieldDefDataType(bftSignedInt16, 0);
  EXPECT_EQ(field.FAdvancedFieldType, aftSmallint);
  EXPECT_EQ(NativeErrorOf([&] { field.SetFieldDefDataType(aftUnknown, 0); }), 30007);
  EXPECT_EQ(NativeErrorOf([&] { field.SetFieldDefDataType(bftBFile, 0); }), 30008);
}

// Assign copies name, IDs, type, layout, BLOB and autoinc settings, but FFieldNoReference comes
// out 0 instead of the source's 4.
TEST(FieldDef, AssignCopiesEverythingButTheReference) {
  TZIXFieldDefs fields;
  TZIXFieldDef* source = AddField(fields, "Memo", aftMemo);
  source->FObjectID = 9;
  source->FSchemaName = "S";
  source->FBLOBCompressionMode = 5;
  source->FBLOBBlockSize = 4096;
  source->FAutoincIncrement = 3;
  source->FAutoincCycled = true;
  source->FFieldNoReference = 4;
  fields.RecalcFieldOffsets();
  TZIXFieldDef copy;
  copy.Assign(*source);
  EXPECT_EQ(copy.FName, "Memo");
  EXPECT_EQ(copy.FObjectID, 9);
  EXPECT_EQ(copy.FSchemaName, "S");
  EXPECT_EQ(copy.FBaseFieldType, bftClob);
  // The memo's offset 1 follows the single byte of NULL flags, and its memory size of 10 matches
  // the BLOB in the layout test.
  EXPECT_EQ(copy.FMemoryOffset, 1);
  EXPECT_EQ(copy.FMemoryDataSize, 10);
  EXPECT_EQ(copy.FBLOBCompressionMode, 5);
  EXPECT_EQ(copy.FBLOBBlockSize, 4096);
  EXPECT_EQ(copy.FAutoincIncrement, 3);
  EXPECT_TRUE(copy.FAutoincCycled);
  EXPECT_EQ(copy.FFieldNoReference, 0);
}

// Names match ignoring case, so of "Name" and "NAME" the first added is found. Unknown names and
// IDs give nullptr, and GetDefNumberByObjectId returns the position, 1 for ID 2.
TEST(DefinitionLists, LookupsIgnoreCaseAndTheFirstWins) {
  TZIXFieldDefs fields;
  AddField(fields, "Name", aftInteger)->FObjectID = 1;
  AddField(fields, "NAME", aftInteger)->FObjectID = 2;
  EXPECT_EQ(fields.GetDefNumberByName("name"), 0);
  EXPECT_EQ(fields.GetFieldDefByName("nAmE")->FObjectID, 1);
  EXPECT_EQ(fields.GetFieldDefByName("Other"), nullptr);
  EXPECT_EQ(fields.GetDefNumberByObjectId(2), 1);
  EXPECT_EQ(fields.GetDefByObjectId(3), nullptr);
}

// The source holds A, the fillers, B, and then "a", which equals A ignoring case. Assign raises
// 10424 at "a" but keeps the before + 1 definitions copied ahead of it. Once "a" is deleted, a
// second Assign replaces rather than appends, so the count stays before + 1 with B last.
TEST(DefinitionLists, AssignRefusesDuplicateNamesKeepingThoseCopied) {
  // A short list and one long enough to be checked through a set of names.
  for (const int32_t before : {1, 60}) {
    SCOPED_TRACE(before);
    TZIXFieldDefs source;
    AddField(source, "A", aftInteger);
    for (int32_t n = 1; n < before; ++n) AddField(source, "F" + std::to_string(n), aftInteger);
    AddField(source, "B", aftInteger);
    AddField(source, "a", aftInteger);
    TZIXFieldDefs target;
    EXPECT_EQ(NativeErrorOf([&] { target.Assign(source); }), 10424);
    EXPECT_EQ(target.GetCount(), before + 1);
    source.Delete(source.GetCount() - 1);
    target.Assign(source);
    EXPECT_EQ(target.GetCount(), before + 1);
    EXPECT_EQ(target.GetDefAt(before)->FName, "B");
  }
}

TEST(DefinitionLists, InsertMoveDeleteAndClear) {
  TZIXIndexDefs indexes;
  AddIndex(indexes, "I1", 1, {"A"}, {"ASC"}, {"CASE"});
  AddIndex(indexes, "I2", 2, {"B"}, {"ASC"}, {"CASE"});
  // Inserting I0 at 0 and moving it to 2 gives the order I1, I2, I0. Deleting position 0 then
  // leaves I2 first.
  auto inserted = std::make_unique<TZIXIndexDef>();
  inserted->FName = "I0";
  indexes.Insert(0, std::move(inserted));
  indexes.Move(0, 2);
  EXPECT_EQ(indexes.GetIndexDef(2)->FName, "I0");
  indexes.Delete(0);
  EXPECT_EQ(indexes.GetIndexDef(0)->FName, "I2");
  indexes.Clear();
  EXPECT_EQ(indexes.GetCount(), 0);
}

// On a constraint list the untyped creation hook raises 30339, and the message names both the
// method and the class.
TEST(DefinitionLists, OnlyTypedListsCreateDefinitions) {
  TZIXConstraintDefs constraints;
  try {
    constraints.InternalAddCreated();
    FAIL();
  } catch (const EZIXException& error) {
    EXPECT_EQ(error.NativeError, 30339);
    EXPECT_NE(error.Message().find("'InternalAddCreated' not overrided in class 'TZIXConstraintDefs'"),
              std::string::npos);
  }
}

// The three lists pair up by position, and each column's FMaxIndexedSize defaults to 20. An orders
// or cases list shorter than the names raises 10278 or 10279. SetColumnCount can shrink the column
// list.
TEST(IndexDef, AssignByNamesAndItsListChecks) {
  TZIXIndexDef index;
  index.AssignByNames({"A", "B"}, {"ASC", "DESC"}, {"CASE", "NO_CASE"});
  ASSERT_EQ(index.GetColumnCount(), 2);
  EXPECT_FALSE(index.GetIndexColumn(0).FDescending);
  EXPECT_TRUE(index.GetIndexColumn(1).FDescending);
  EXPECT_TRUE(index.GetIndexColumn(1).FCaseInsensitive);
  EXPECT_EQ(index.GetIndexColumn(1).FMaxIndexedSize, 20);
  EXPECT_EQ(NativeErrorOf([&] { index.AssignByNames({"A"}, {}, {"CASE"}); }), 10278);
  EXPECT_EQ(NativeErrorOf([&] { index.AssignByNames({"A"}, {"ASC"}, {}); }), 10279);
  index.SetColumnCount(1);
  EXPECT_EQ(index.GetColumnCount(), 1);
}

TEST(FindIndex, MatchesLeadingColumnsOrdersCasesAndSessions) {
  TZIXFieldDefs fields;
  AddField(fields, "A", aftString, 10);
  AddField(fields, "B", aftString, 10);
  AddField(fields, "N", aftInteger);
  TZIXIndexDefs indexes;
  AddIndex(indexes, "AB", 1, {"A", "B"}, {"ASC", "ASC"}, {"CASE", "CASE"});
  AddIndex(indexes, "BDesc", 2, {"B"}, {"DESC"}, {"CASE"});
  AddIndex(indexes, "NPlain", 3, {"N"}, {"ASC"}, {"CASE"});
  AddIndex(indexes, "NNoCase", 4, {"N"}, {"ASC"}, {"NO_CASE"});
  // The temporary index is only found when the caller's session is 3.
  TZIXIndexDef* temporary = AddIndex(indexes, "Tmp", 5, {"A", "N"}, {"ASC", "ASC"}, {"CASE", "CASE"});
  temporary->FTemporary = true;
  temporary->FSessionID = 3;

  const struct {
    Names fields, orders, cases;
    int32_t session;
    int32_t expected;
  } cases[] = {
      {{"a"}, {"ASC"}, {"CASE"}, 0, 1},            // leading column of (A, B)
      {{"A", "B"}, {"", ""}, {"", ""}, 0, 1},      // other texts accept either
      {{"B"}, {"ASC"}, {"CASE"}, 0, -1},           // only a descending index on B
      {{"B"}, {"DESC"}, {"CASE"}, 0, 2},
      {{"B"}, {"DESC"}, {"NO_CASE"}, 0, -1},       // no case-insensitive column
      {{"N"}, {"ASC"}, {"NO_CASE"}, 0, 4},         // rejects the plain column
      {{"N"}, {"ASC"}, {"CASE"}, 0, 3},
      {{"A", "N"}, {"ASC", "ASC"}, {"CASE", "CASE"}, 0, -1},
      {{"A", "N"}, {"ASC", "ASC"}, {"CASE", "CASE"}, 3, 5},  // the temporary index's session
      {{"A", "B", "N"}, {"", "", ""}, {"", "", ""}, 0, -1},  // longer than any index
  };
  // FindIndex returns the object ID of the matching index, or -1. An empty order or case text
  // accepts either setting.
  for (const auto& c : cases)
    EXPECT_EQ(indexes.FindIndex(&c.fields, &c.orders, &c.cases, c.session, &fields), c.expected)
        << c.fields[0] << " " << c.session;

  TZIXIndexDefs caseInsensitiveOnly;
  AddIndex(caseInsensitiveOnly, "NNoCase", 7, {"N"}, {"ASC"}, {"NO_CASE"});
  Names n{"N"}, asc{"ASC"}, caseSensitive{"CASE"};
  // "CASE" only binds string fields: an integer field accepts the column.
  EXPECT_EQ(caseInsensitiveOnly.FindIndex(&n, &asc, &caseSensitive, 0, &fields), 7);
  // For the string field A, CASE requires a case-sensitive column, so the NO_CASE index is
  // refused.
  Names a{"A"};
  EXPECT_EQ(caseInsensitiveOnly.FindIndex(&a, &asc, &caseSensitive, 0, &fields), -1);
}

// A null names, orders or cases list raises 10389, 10390 or 10391. An orders or cases list shorter
// than the names raises 10276 or 10277. An empty set of definitions finds nothing.
TEST(FindIndex, ListChecks) {
  TZIXIndexDefs indexes;
  Names one{"A"}, none;
  EXPECT_EQ(NativeErrorOf([&] { indexes.FindIndex(nullptr, &one, &one, 0, nullptr); }), 10389);
  EXPECT_EQ(NativeErrorOf([&] { indexes.FindIndex(&one, nullptr, &one, 0, nullptr); }), 10390);
  EXPECT_EQ(NativeErrorOf([&] { indexes.FindIndex(&one, &one, nullptr, 0, nullptr); }), 10391);
  EXPECT_EQ(NativeErrorOf([&] { indexes.FindIndex(&one, &none, &one, 0, nullptr); }), 10276);
  EXPECT_EQ(NativeErrorOf([&] { indexes.FindIndex(&one, &one, &none, 0, nullptr); }), 10277);
  EXPECT_FALSE(indexes.IsIndexExists(&one, &one, &one, 0, nullptr));
}

TEST(IndexStream, BytesAndTemporaryIndexesLeftOut) {
  TZIXIndexDefs indexes;
  TZIXIndexDef* index = AddIndex(indexes, "IX", 7, {"Ab"}, {"DESC"}, {"NO_CASE"});
  index->FUnique = true;
  index->FRootPageNo = 12;
  AddIndex(indexes, "T", 8, {"A"}, {"ASC"}, {"CASE"})->FTemporary = true;
  const std::vector<uint8_t> expected = {
      1, 0, 0, 0,                // one stored index
      2, 'I', 'X', 7, 0, 0, 0,   // head
      0, 1, 0,                   // B-tree, unique, not primary
      1, 0, 0, 0, 12, 0, 0, 0,   // one column, root page 12
      2, 'A', 'b', 1, 1, 20, 0, 0, 0};
  // The temporary index is left out of the stream, so only IX is counted and stored.
  EXPECT_EQ(StreamBytes(indexes), expected);

  TZIXIndexDefs loaded;
  // Loading the same bytes gives IX back, marked neither temporary nor primary, with its
  // descending case-insensitive column.
  LoadBytes(loaded, expected);
  ASSERT_EQ(loaded.GetCount(), 1);
  const TZIXIndexDef& back = *loaded.GetIndexDef(0);
  EXPECT_EQ(back.FName, "IX");
  EXPECT_EQ(back.FObjectID, 7);
  EXPECT_TRUE(back.FUnique);
  EXPECT_FALSE(back.FPrimary);
  EXPECT_EQ(back.FRootPageNo, 12);
  EXPECT_FALSE(back.FTemporary);
  EXPECT_EQ(back.GetIndexColumn(0).FFieldName, "Ab");
  EXPECT_TRUE(back.GetIndexColumn(0).FDescending);
  EXPECT_TRUE(back.GetIndexColumn(0).FCaseInsensitive);
  EXPECT_EQ(back.GetIndexColumn(0).FMaxIndexedSize, 20);
}

TEST(ConstraintStream, EveryKindRoundTrips) {
  TZIXConstraintDefs constraints;
  TZIXConstraintDefNotNull* notNull = constraints.AddNotNull();
  notNull->FName = "NN";
  notNull->FObjectID = 3;
  notNull->SetNames("Col", "Tab", "Sch");
  notNull->FTableSchemaName = "dbo";
  notNull->FColumnObjectID = 31;
  TZIXConstraintDefCheck* check = constraints.AddCheck();
  check->FName = "CK";
  check->SetNames("Amount", "Tab", "");
  check->FTableObjectID = 40;
  TZIXConstraintDefPrimary* primary = constraints.AddPK();
  primary->FName = "PK";
  primary->FTableName = "Tab";
  primary->FIndexName = "PKIndex";
  primary->FIndexObjectID = 77;
  primary->Columns = {{"A", 1}, {"B", 2}};
  TZIXConstraintDefUnique* unique = constraints.AddUnique();
  unique->FName = "UQ";
  unique->FTableSchemaObjectID = -5;
  unique->Columns = {{"C", 9}};

  // Each definition comes back as the subclass it was saved as, so each reference dynamic_cast
  // below succeeds; a wrong kind would throw std::bad_cast.
  TZIXConstraintDefs loaded;
  RoundTrip(constraints, loaded);
  ASSERT_EQ(loaded.GetCount(), 4);
  auto& nn = dynamic_cast<TZIXConstraintDefNotNull&>(*loaded.GetDef(0));
  EXPECT_EQ(nn.FConstraintType, ctNotNull);
  EXPECT_EQ(nn.FName, "NN");
  EXPECT_EQ(nn.FObjectID, 3);
  EXPECT_EQ(nn.FColumnName, "Col");
  EXPECT_EQ(nn.FTableName, "Tab");
  EXPECT_EQ(nn.FTableSchemaName, "dbo");
  EXPECT_EQ(nn.FColumnObjectID, 31);
  EXPECT_EQ(nn.FSchemaName, "");  // in memory only
  auto& ck = dynamic_cast<TZIXConstraintDefCheck&>(*loaded.GetDef(1));
  EXPECT_EQ(ck.FConstraintType, ctCheck);
  EXPECT_EQ(ck.FColumnName, "Amount");
  EXPECT_EQ(ck.FTableObjectID, 40);
  auto& pk = dynamic_cast<TZIXConstraintDefPrimary&>(*loaded.GetDef(2));
  EXPECT_EQ(pk.FConstraintType, ctPK);
  EXPECT_EQ(pk.FIndexName, "PKIndex");
  EXPECT_EQ(pk.FIndexObjectID, 77);
  ASSERT_EQ(pk.Columns.size(), 2u);
  EXPECT_EQ(pk.Columns[1].ColumnName, "B");
  EXPECT_EQ(pk.Columns[1].ColumnObjectID, 2);
  auto& uq = dynamic_cast<TZIXConstraintDefUnique&>(*loaded.GetDef(3));
  EXPECT_EQ(uq.FConstraintType, ctUnique);
  EXPECT_EQ(uq.FTableSchemaObjectID, -5);
  EXPECT_EQ(uq.Columns[0].ColumnName, "C");
}

TEST(ConstraintStream, NamesAreCountedByOneByteOrFour) {
  TZIXConstraintDefs notNulls;
  TZIXConstraintDefNotNull* notNull = notNulls.AddNotNull();
  // SetNames takes column, table and schema, in that order.
  notNull->SetNames("C", "T", "");
  EXPECT_EQ(StreamBytes(notNulls),
            (std::vector<uint8_t>{1, 0, 0, 0, ctNotNull, 0, 0, 0, 0, 0,  // count, kind, head
                                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    // three IDs
                                  1, 0, 2, 1, 'T', 2, 1, 'C'}));
  // A unique constraint with only a table name set shows the stream of that kind, whose name
  // counts take four bytes.
  TZIXConstraintDefs uniques;
  TZIXConstraintDefUnique* unique = uniques.AddUnique();
  unique->FTableName = "T";
  EXPECT_EQ(StreamBytes(uniques),
            (std::vector<uint8_t>{1, 0, 0, 0, ctUnique, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                  1, 0, 0, 0, 0,  2, 0, 0, 0, 1, 'T',  1, 0, 0, 0, 0,
                                  0, 0, 0, 0}));
}

TEST(ConstraintStream, ForeignKeysAndUnknownKindsAreRefused) {
  TZIXConstraintDefs loaded;
  // Each stream holds a count of 1 and one kind byte, zero-padded to 40 bytes. All three kinds
  // raise 30316.
  for (uint8_t kind : {1, 5, 255}) {
    std::vector<uint8_t> bytes = {1, 0, 0, 0, kind};
    bytes.resize(40, 0);
    EXPECT_EQ(NativeErrorOf([&] { LoadBytes(loaded, bytes); }), 30316) << int(kind);
  }
}

// Assign builds a new object of each source's own kind, with its names, rather than a base
// definition.
TEST(ConstraintDefs, AssignRecreatesEachKind) {
  TZIXConstraintDefs source;
  source.AddUnique()->FName = "U";
  source.AddCheck()->SetNames("X", "T", "S");
  TZIXConstraintDefs copy;
  copy.Assign(source);
  ASSERT_EQ(copy.GetCount(), 2);
  EXPECT_NE(dynamic_cast<TZIXConstraintDefUnique*>(copy.GetDef(0)), nullptr);
  auto* check = dynamic_cast<TZIXConstraintDefCheck*>(copy.GetDef(1));
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->FColumnName, "X");
  EXPECT_EQ(check->FSchemaName, "S");
}

TEST(DamagedDefinitions, StreamsThatLieRaiseTheEngineError) {
  const std::vector<uint8_t> oneIndex = {1, 0, 0, 0, 2, 'I', 'X', 7, 0, 0, 0, 0, 1, 0,
                                         1, 0, 0, 0, 12, 0, 0, 0, 2, 'A', 'b', 1, 1, 20, 0, 0, 0};
  // Overwrites bytes starting at `at` with the patch; the stream keeps its length.
  auto with = [&](size_t at, std::vector<uint8_t> patch) {
    std::vector<uint8_t> bytes = oneIndex;
    std::copy(patch.begin(), patch.end(), bytes.begin() + long(at));
    return bytes;
  };
  const std::pair<std::vector<uint8_t>, int32_t> cases[] = {
      {with(0, {0xFF, 0xFF, 0xFF, 0x7F}), 10159},  // count beyond the stream
      {with(0, {0xFF, 0xFF, 0xFF, 0xFF}), 10159},  // negative count
      {with(11, {2}), 10349},                       // index type
      {with(14, {0, 0, 0, 0x40}), 10352},           // column count beyond the stream
      {with(18, {0xFE, 0xFF, 0xFF, 0xFF}), 10353},  // root page -2
      {with(22, {0}), 10359},                       // empty column name
      {with(27, {0xFF, 0xFF, 0xFF, 0xFF}), 20168},  // negative key size
      {std::vector<uint8_t>(oneIndex.begin(), oneIndex.end() - 2), 20168},  // cut short
  };
  // Each damaged stream goes into a fresh list, so an earlier partial load cannot affect the next
  // case.
  for (const auto& [bytes, code] : cases) {
    TZIXIndexDefs loaded;
    EXPECT_EQ(NativeErrorOf([&] { LoadBytes(loaded, bytes); }), code);
  }

  // A unique constraint whose name image does not match its count.
  std::vector<uint8_t> unique = {1, 0, 0, 0, ctUnique, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 3, 0, 0, 0, 5, 'A', 'B', 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  TZIXConstraintDefs constraints;
  EXPECT_EQ(NativeErrorOf([&] { LoadBytes(constraints, unique); }), 30306);
  // The little-endian bytes 0x00 0x10 make the count 0x1000, far more than the bytes that follow.
  unique[22] = 0x00;
  unique[23] = 0x10;  // a 4096-byte name
  EXPECT_EQ(NativeErrorOf([&] { LoadBytes(constraints, unique); }), 30306);
}

// SetObject replaces an object with the same ID, or a named object (ID -1) with the same name
// ignoring case. So three sets leave two objects, with the value 11 replacing 10. Deleting an
// unknown ID changes nothing, and names are cut to 255 characters.
TEST(Session, NamedObjectsByNameAndID) {
  TZIXTestSession session;
  EXPECT_EQ(TZIXTestSession(-1).FSessionID, -1);
  session.SetObject(std::make_unique<TZIXSessionNamedObjectSequenceValue>(7, 10));
  session.SetObject(std::make_unique<TZIXSessionNamedObject>("Seq"));
  session.SetObject(std::make_unique<TZIXSessionNamedObjectSequenceValue>(7, 11));
  EXPECT_EQ(session.FSessionNamedObjectList.size(), 2u);
  auto* value = dynamic_cast<TZIXSessionNamedObjectSequenceValue*>(session.GetObjectByID(7));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->FValue, 11);
  EXPECT_EQ(session.GetObjectByName("SEQ")->ObjectID(), -1);
  session.SetObject(std::make_unique<TZIXSessionNamedObject>("seq"));
  EXPECT_EQ(session.FSessionNamedObjectList.size(), 2u);
  session.DeleteObject(7);
  EXPECT_EQ(session.GetObjectByID(7), nullptr);
  session.DeleteObject(8);
  EXPECT_EQ(session.FSessionNamedObjectList.size(), 1u);
  EXPECT_EQ(TZIXSessionNamedObject(std::string(300, 'x')).Name().size(), 255u);
}

// A sequence value set the short way leaves the session's objects as
// SetObject leaves them: the same objects, values and order, whichever
// object was set last and whatever its kind.
TEST(Session, ASequenceValueSetInPlaceLeavesTheObjectsAsSetObjectDoes) {
  struct TStep {
    bool Sequence;  // a sequence value, else a plain object of that ID
    int32_t ObjectID;
    int64_t Value;
  };
  // Steps repeat ID 7 before and after a plain object of that ID, interleave ID 8, and set ID -1
  // twice. Replacement is thus compared at every position and across kinds.
  const std::vector<TStep> steps = {{true, 7, 1},  {true, 7, 2},  {true, 8, 3},  {true, 7, 4}, {false, 7, 0},
                                    {true, 7, 5},  {true, 7, 6},  {true, -1, 9}, {true, -1, 10}, {true, 8, 11}};
  TZIXTestSession inPlace, replaced;
  for (const TStep& step : steps) {
    if (step.Sequence) {
      inPlace.SetSequenceValue(step.ObjectID, step.Value);
      replaced.SetObject(std::make_unique<TZIXSessionNamedObjectSequenceValue>(step.ObjectID, step.Value));
    } else {
      inPlace.SetObject(std::make_unique<TZIXSessionNamedObject>(step.ObjectID));
      replaced.SetObject(std::make_unique<TZIXSessionNamedObject>(step.ObjectID));
    }
    // Lists each object's ID, name and value in list order, with -1 as the value for objects that
    // are not sequence values.
    auto objects = [](const TZIXTestSession& session) {
      std::vector<std::tuple<int32_t, std::string, int64_t>> listed;
      for (const auto& object : session.FSessionNamedObjectList) {
        const auto* sequence = dynamic_cast<const TZIXSessionNamedObjectSequenceValue*>(object.get());
        listed.emplace_back(object->ObjectID(), object->Name(), sequence ? sequence->FValue : -1);
      }
      return listed;
    };
    // Compared after every step, so the first step that diverges is reported.
    ASSERT_EQ(objects(inPlace), objects(replaced)) << step.ObjectID << " " << step.Value;
  }
}

namespace {

// Fields A integer, B text of 10, C wide text of 4. The holder owns the cursor so the returned
// reference stays valid.
TZIXTestCursor& OpenABC(TZIXTestSession& session, std::unique_ptr<TZIXTestCursor>& holder) {
  holder = std::make_unique<TZIXTestCursor>(session, "T");
  holder->AddField("A", aftInteger);
  holder->AddField("B", aftString, 10);
  holder->AddField("C", aftWideString, 4);
  holder->Open();
  return *holder;
}

// A cursor of one text field of the given type and width between two
// short ones, a wide and a narrow one.
TZIXTestCursor& OpenTextBetween(TZIXTestSession& session, TZIXAdvancedFieldType type, int32_t width,
                                std::unique_ptr<TZIXTestCursor>& holder) {
  holder = std::make_unique<TZIXTestCursor>(session, "W");
  holder->AddField("Before", aftWideString, 3);
  holder->AddField("Text", type, width);
  holder->AddField("After", aftString, 3);
  holder->Open();
  return *holder;
}

// Names of the visible fields, in visible order.
Names VisibleNames(const TZIXCursor& cursor) {
  Names names;
  for (int32_t fieldNo = 0; fieldNo < cursor.FVisibleFieldDefs->GetCount(); ++fieldNo)
    names.push_back(cursor.FVisibleFieldDefs->GetDef(fieldNo)->FName);
  return names;
}

}  // namespace

// Repeated aliases get _1 and _2 suffixes. A blank alias takes the field's defined name, so "b"
// becomes "B". FFieldNoReference holds the physical field number. An alias list shorter than the
// names raises 10321, no names 10322, and an unknown field 10323.
TEST(Cursor, ProjectionRepeatsFieldsAndMakesAliasesUnique) {
  TZIXTestSession session;
  std::unique_ptr<TZIXTestCursor> holder;
  TZIXTestCursor& cursor = OpenABC(session, holder);
  cursor.ApplyProjection({"A", "A", "A"}, {"X", "X", "X"});
  EXPECT_EQ(VisibleNames(cursor), (Names{"X", "X_1", "X_2"}));
  cursor.ApplyProjection({"b", "A"}, {"", ""});
  EXPECT_EQ(VisibleNames(cursor), (Names{"B", "A"}));
  EXPECT_EQ(cursor.FVisibleFieldDefs->GetDef(0)->FFieldNoReference, 1);
  EXPECT_EQ(cursor.FVisibleFieldDefs->GetDef(1)->FFieldNoReference, 0);
  EXPECT_EQ(NativeErrorOf([&] { cursor.ApplyProjection({"A"}, {}); }), 10321);
  EXPECT_EQ(NativeErrorOf([&] { cursor.ApplyProjection({}, {}); }), 10322);
  EXPECT_EQ(NativeErrorOf([&] { cursor.ApplyProjection({"A", "Z"}, {"", ""}); }), 10323);
  EXPECT_EQ(VisibleNames(cursor), (Names{"A"}));  // what was appended before the failure
}

TEST(Cursor, FieldDataGoesThroughTheVisibleFields) {
  TZIXTestSession session;
  std::unique_ptr<TZIXTestCursor> holder;
  TZIXTestCursor& cursor = OpenABC(session, holder);
  cursor.AppendRow();
  cursor.SetRaw(0, int32_t(41));
  cursor.ApplyProjection({"B", "A"}, {"", ""});
  int32_t value = 0;
  EXPECT_FALSE(cursor.GetFieldData(0, &value, cursor.FCurrentRecordBuffer));  // B is NULL
  EXPECT_TRUE(cursor.GetFieldData(1, &value, cursor.FCurrentRecordBuffer));
  EXPECT_EQ(value, 41);
  // Eleven bytes: B's whole memory size, 10 characters and a terminator.
  const char text[11] = "xy";
  cursor.SetFieldData(0, text, cursor.FCurrentRecordBuffer);
  EXPECT_FALSE(cursor.IsNull(1));
  // Only two fields are visible, so visible number 2 raises 10005 on reading and 10006 on writing.
  EXPECT_EQ(NativeErrorOf([&] { cursor.GetFieldData(2, &value, cursor.FCurrentRecordBuffer); }), 10005);
  EXPECT_EQ(NativeErrorOf([&] { cursor.SetFieldData(2, &value, cursor.FCurrentRecordBuffer); }), 10006);
}

TEST(Cursor, RenameFieldChecksBothNames) {
  TZIXTestSession session;
  std::unique_ptr<TZIXTestCursor> holder;
  TZIXTestCursor& cursor = OpenABC(session, holder);
  // An unknown old name raises 30345. A new name equal to another field's name ignoring case
  // raises 30346, and the old name is also looked up ignoring case.
  EXPECT_EQ(NativeErrorOf([&] { cursor.RenameField("Z", "Y"); }), 30345);
  EXPECT_EQ(NativeErrorOf([&] { cursor.RenameField("A", "b"); }), 30346);
  cursor.RenameField("a", "Renamed");
  EXPECT_EQ(cursor.FFieldDefs->GetDef(0)->FName, "Renamed");
}

TEST(Cursor, ClearStringFieldsGarbageZeroesUnusedTextBytes) {
  TZIXTestSession session;
  std::unique_ptr<TZIXTestCursor> holder;
  TZIXTestCursor& cursor = OpenABC(session, holder);
  uint8_t* buffer = cursor.FCurrentRecordBuffer;
  const TZIXFieldDef& b = *cursor.FFieldDefs->GetDef(1);
  const TZIXFieldDef& c = *cursor.FFieldDefs->GetDef(2);
  // 0xAA everywhere shows any byte the clearing touches.
  std::memset(buffer, 0xAA, size_t(cursor.FRecordBufferSize));
  // Flag bit n belongs to field n, so 0x04 marks C, the third field.
  buffer[0] = 0x04;  // C is NULL, A and B are not
  std::memcpy(buffer + b.FMemoryOffset, "hi", 3);
  // A non-NULL text keeps its bytes through its terminator and has the rest zeroed; a NULL text is
  // zeroed entirely.
  cursor.ClearStringFieldsGarbage(buffer);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + b.FMemoryOffset), 2), "hi");
  for (int32_t at = 2; at < b.FMemoryDataSize; ++at) EXPECT_EQ(buffer[b.FMemoryOffset + at], 0) << at;
  for (int32_t at = 0; at < c.FMemoryDataSize; ++at) EXPECT_EQ(buffer[c.FMemoryOffset + at], 0) << at;
  EXPECT_EQ(buffer[cursor.FFieldDefs->GetDef(0)->FMemoryOffset], 0xAA);  // not a text field

  // A text that fills its field has no terminator: none of its bytes is cleared.
  std::memset(buffer + b.FMemoryOffset, 'z', size_t(b.FMemoryDataSize));
  cursor.ClearStringFieldsGarbage(buffer);
  for (int32_t at = 0; at < b.FMemoryDataSize; ++at) EXPECT_EQ(buffer[b.FMemoryOffset + at], 'z') << at;

  // A wide text ends at its first zero character, not at a zero byte.
  buffer[0] = 0;
  // 'x',0 is the character x, and 0,1 has only one zero byte. The zero character at bytes 4 and 5
  // ends the text, so the four 0xAA after it are cleared.
  const uint8_t wide[] = {'x', 0, 0, 1, 0, 0, 0xAA, 0xAA, 0xAA, 0xAA};
  std::memcpy(buffer + c.FMemoryOffset, wide, sizeof(wide));
  cursor.ClearStringFieldsGarbage(buffer);
  const uint8_t cleared[] = {'x', 0, 0, 1, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(buffer + c.FMemoryOffset, cleared, sizeof(cleared)), 0);
}

// A copy clears its records through the text fields' places, read once:
// the same bytes as the cursor's own clearing, over records of every
// NULL flag and of zero bytes anywhere, and only the text fields listed.
TEST(Cursor, ClearingThroughTheTextFieldPlacesClearsAsTheCursorDoes) {
  TZIXTestSession session;
  std::unique_ptr<TZIXTestCursor> holder;
  TZIXTestCursor& cursor = OpenABC(session, holder);
  // Places list each text field with its number and character size: 1 for B and 2 for C, and
  // nothing for the integer A.
  const std::vector<TZIXCursor::TTextFieldPlace> places = cursor.TextFieldPlaces();
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[0].FieldNo, 1);
  EXPECT_EQ(places[0].CharSize, 1);
  EXPECT_EQ(places[1].FieldNo, 2);
  EXPECT_EQ(places[1].CharSize, 2);
  const size_t size = size_t(cursor.FRecordBufferSize);
  // The fixed seed makes the 400 records the same on every run.
  std::mt19937 random(11);
  for (int run = 0; run < 400; ++run) {
    std::vector<uint8_t> record(size);
    // Bytes mostly not zero, so that terminators fall anywhere.
    for (uint8_t& byte : record) byte = random() % 6 == 0 ? 0 : uint8_t(1 + random() % 255);
    // Random NULL flags for all three fields, values 0 to 7.
    record[0] = uint8_t(random() % 8);
    std::vector<uint8_t> byCursor = record, byPlaces = record;
    cursor.ClearStringFieldsGarbage(byCursor.data());
    TZIXCursor::ClearTextFieldsGarbage(places, byPlaces.data());
    ASSERT_EQ(byPlaces, byCursor) << run;
  }
}

// A wide text's first zero character, wherever it lies in a field longer
// than a word and beside characters with one zero byte, ends it.
TEST(Cursor, ClearStringFieldsGarbageFindsTheFirstZeroWideCharacterAnywhere) {
  TZIXTestSession session;
  TZIXTestCursor cursor(session, "W");
  cursor.AddField("Wide", aftWideString, 21);
  cursor.Open();
  uint8_t* buffer = cursor.FCurrentRecordBuffer;
  const TZIXFieldDef& wide = *cursor.FFieldDefs->GetDef(0);
  // Number of two-byte slots in the field's memory size.
  const int32_t characters = wide.FMemoryDataSize / 2;
  // Characters with a zero low or high byte are no terminators.
  const uint16_t notZero[] = {0x0100, 0x0001, 0x8000, 0x0080, 0xFFFF, 0x0628};
  // A terminator equal to the number of characters puts no zero character in the field, so nothing
  // may be cleared.
  for (int32_t terminator = 0; terminator <= characters; ++terminator) {
    SCOPED_TRACE(terminator);
    std::vector<uint8_t> field(size_t(wide.FMemoryDataSize));
    for (int32_t n = 0; n < characters; ++n) {
      const uint16_t character = n == terminator ? 0 : notZero[size_t(n) % std::size(notZero)];
      field[size_t(n) * 2] = uint8_t(character & 0xFF);
      field[size_t(n) * 2 + 1] = uint8_t(character >> 8);
    }
    buffer[0] = 0;
    std::memcpy(buffer + wide.FMemoryOffset, field.data(), field.size());
    cursor.ClearStringFieldsGarbage(buffer);
    std::vector<uint8_t> expected = field;
    // The expected field keeps the zero character itself and zeroes every byte after it.
    if (terminator < characters) std::fill(expected.begin() + (terminator + 1) * 2, expected.end(), uint8_t(0));
    EXPECT_EQ(std::vector<uint8_t>(buffer + wide.FMemoryOffset, buffer + wide.FMemoryOffset + field.size()),
              expected);
  }
}

// Wide texts of every width, from shorter than a block to many blocks
// and an odd tail: the text kept up to its first zero character (first,
// last or none), the garbage after it zeroed, the neighbours untouched.
TEST(Cursor, ClearStringFieldsGarbageClearsWideTextsOfEveryWidth) {
  std::mt19937 random(75);
  for (int32_t width : {1, 2, 3, 6, 7, 8, 9, 15, 16, 17, 23, 24, 30, 31, 32, 33, 50, 100, 255}) {
    SCOPED_TRACE(width);
    TZIXTestSession session;
    TZIXTestCursor cursor(session, "W");
    cursor.AddField("Before", aftWideString, 3);
    cursor.AddField("Wide", aftWideString, width);
    cursor.AddField("After", aftWideString, 3);
    cursor.Open();
    const std::vector<TZIXCursor::TTextFieldPlace> places = cursor.TextFieldPlaces();
    uint8_t* buffer = cursor.FCurrentRecordBuffer;
    const size_t size = size_t(cursor.FRecordBufferSize);
    const TZIXFieldDef& wide = *cursor.FFieldDefs->GetDef(1);
    const int32_t characters = wide.FMemoryDataSize / 2;
    for (int32_t terminator = 0; terminator <= characters; ++terminator) {
      SCOPED_TRACE(terminator);
      std::vector<uint8_t> record(size);
      // All bytes are nonzero and the flags byte is then cleared, so all three fields are
      // non-NULL, and Before and After hold no terminator.
      for (uint8_t& byte : record) byte = uint8_t(1 + random() % 255);
      record[0] = 0;
      // Characters of one zero byte are no terminators.
      for (int32_t n = 0; n < characters; ++n) {
        const uint16_t character = n == terminator ? 0 : uint16_t(random() % 3 == 0 ? 0x0100 : 1 + random() % 0xFFFF);
        record[size_t(wide.FMemoryOffset + n * 2)] = uint8_t(character & 0xFF);
        record[size_t(wide.FMemoryOffset + n * 2 + 1)] = uint8_t(character >> 8);
      }
      std::vector<uint8_t> expected = record;
      // Builds the expectation separately: each place is scanned in two-byte steps to its first
      // all-zero character, and everything after that character is zeroed. A field without one is
      // left whole.
      for (const TZIXCursor::TTextFieldPlace& place : places) {
        auto begin = expected.begin() + place.Offset;
        int32_t end = 0;
        while (end + 2 <= place.Size && (begin[end] | begin[end + 1]) != 0) end += 2;
        if (end + 2 <= place.Size) std::fill(begin + end + 2, begin + place.Size, uint8_t(0));
      }
      // The static clearing and the cursor's own clearing each start from the same record.
      std::memcpy(buffer, record.data(), size);
      TZIXCursor::ClearTextFieldsGarbage(places, buffer);
      ASSERT_EQ(std::vector<uint8_t>(buffer, buffer + size), expected);
      std::memcpy(buffer, record.data(), size);
      cursor.ClearStringFieldsGarbage(buffer);
      ASSERT_EQ(std::vector<uint8_t>(buffer, buffer + size), expected);
    }
  }
}

// A copy clears each record in its buffer reading the texts from the row
// it was copied from: narrow and wide texts of every width, NULL or not,
// ending anywhere or nowhere, with garbage after the end, come out as the
// cursor's own clearing leaves them, the source row untouched.
TEST(Cursor, ClearingFromTheCopiedRowClearsAsTheCursorDoes) {
  std::mt19937 random(16);
  for (const TZIXAdvancedFieldType type : {aftString, aftWideString}) {
    for (int32_t width : {1, 6, 7, 8, 9, 15, 16, 17, 30, 31, 32, 33, 50, 100}) {
      SCOPED_TRACE(std::to_string(int(type)) + " " + std::to_string(width));
      TZIXTestSession session;
      std::unique_ptr<TZIXTestCursor> holder;
      TZIXTestCursor& cursor = OpenTextBetween(session, type, width, holder);
      const std::vector<TZIXCursor::TTextFieldPlace> places = cursor.TextFieldPlaces();
      const size_t size = size_t(cursor.FRecordBufferSize);
      const TZIXFieldDef& text = *cursor.FFieldDefs->GetDef(1);
      const int32_t charSize = type == aftWideString ? 2 : 1;
      const int32_t characters = text.FMemoryDataSize / charSize;
      for (int32_t terminator = 0; terminator <= characters; ++terminator) {
        // 0x02 makes Text NULL, and 0x05 makes Before and After NULL while Text is kept.
        for (const uint8_t nullFlags : {uint8_t(0), uint8_t(0x02), uint8_t(0x05)}) {
          SCOPED_TRACE(std::to_string(terminator) + " " + std::to_string(nullFlags));
          std::vector<uint8_t> row(size);
          for (uint8_t& byte : row) byte = random() % 5 == 0 ? 0 : uint8_t(1 + random() % 255);
          row[0] = nullFlags;
          // Garbage everywhere after the end; a wide character of one zero
          // byte is no terminator.
          for (int32_t n = 0; n < characters; ++n) {
            uint8_t* character = row.data() + text.FMemoryOffset + n * charSize;
            std::fill(character, character + charSize, uint8_t(n == terminator ? 0 : 1 + random() % 255));
            // One byte of a wide character may be zero without ending the text.
            if (n != terminator && charSize == 2 && random() % 3 == 0) character[random() % 2] = 0;
          }
          std::vector<uint8_t> expected = row;
          cursor.ClearStringFieldsGarbage(expected.data());
          const std::vector<uint8_t> source = row;
          std::vector<uint8_t> record = row;
          // Reads texts from row and writes into record, so row must remain as it was.
          TZIXCursor::ClearTextFieldsGarbage(places, row.data(), record.data());
          ASSERT_EQ(record, expected);
          ASSERT_EQ(row, source);
        }
      }
    }
  }
}

TEST(Cursor, SavedPositionsRestoreFlagsAndRecord) {
  TZIXTestSession session;
  std::unique_ptr<TZIXTestCursor> holder;
  TZIXTestCursor& cursor = OpenABC(session, holder);
  cursor.FirstPosition = false;
  cursor.LastPosition = true;
  cursor.CurrentRecordID = {5, 2};
  ZIXMemoryBlock pos = cursor.SavePosition();
  // The saved position is an 8-byte block; restoring it brings back both flags and the record ID,
  // and FreePosition empties the block.
  EXPECT_EQ(pos.Size(), 8);
  cursor.FirstPosition = true;
  cursor.LastPosition = false;
  cursor.CurrentRecordID = {0, 0};
  cursor.RestorePosition(pos);
  EXPECT_FALSE(cursor.FirstPosition);
  EXPECT_TRUE(cursor.LastPosition);
  EXPECT_EQ(cursor.CurrentRecordID, (TZIXPageItemID{5, 2}));
  cursor.FreePosition(pos);
  EXPECT_FALSE(pos);
}

TEST(Cursor, ViewRestrictionsAndRanges) {
  TZIXTestSession session;
  std::unique_ptr<TZIXTestCursor> holder;
  TZIXTestCursor& cursor = OpenABC(session, holder);
  EXPECT_FALSE(cursor.IsViewRestricted());
  // Any filter callback counts as an applied filter and a restricted view.
  cursor.FilterRecord = [](TDataSet*, bool& accept) { accept = false; };
  EXPECT_TRUE(cursor.IsFilterApplied());
  EXPECT_TRUE(cursor.IsViewRestricted());
  cursor.FilterRecord = nullptr;

  TZIXTableDataStub table;
  cursor.FRecordBitmap = std::make_unique<TZIXRecordBitmap>(&table);
  cursor.FRecordBitmap->SetSize(10);
  cursor.FRecordBitmap->SetActive(true);
  uint8_t start[4] = {}, end[4] = {};
  // Applying a range marks the start exclusive and drops the active record bitmap, leaving it
  // inactive with size 0.
  cursor.ApplyRange(start, end, 1, 1, true, false);
  EXPECT_TRUE(cursor.IsRangeApplied());
  EXPECT_TRUE(cursor.FRangeStartExclusive);
  EXPECT_FALSE(cursor.FRecordBitmap->Active());
  EXPECT_EQ(cursor.FRecordBitmap->Size(), 0);
  cursor.ResetRange();
  EXPECT_FALSE(cursor.IsViewRestricted());
  // A distinct field count above zero also restricts the view.
  cursor.FDistinctFieldCount = 1;
  EXPECT_TRUE(cursor.IsDistinctApplied());
  EXPECT_TRUE(cursor.IsViewRestricted());
}

TEST(Cursor, SetIndexNameFindsTheObjectID) {
  TZIXTestSession session;
  std::unique_ptr<TZIXTestCursor> holder;
  TZIXTestCursor& cursor = OpenABC(session, holder);
  AddIndex(*cursor.FIndexDefs, "ByA", 42, {"A"}, {"ASC"}, {"CASE"});
  // The name is found ignoring case and its object ID is stored. An empty name resets the ID to
  // -1.
  cursor.SetIndexName("bya");
  EXPECT_EQ(cursor.FIndexID, 42);
  EXPECT_TRUE(cursor.IsIndexApplied());
  cursor.SetIndexName("");
  EXPECT_EQ(cursor.FIndexID, -1);
}

TEST(Cursor, BuffersComeFromTheMemoryManager) {
  TZIXTestSession session;
  std::unique_ptr<TZIXTestCursor> holder;
  TZIXTestCursor& cursor = OpenABC(session, holder);
  uint8_t* buffer = cursor.AllocateRecordBuffer();
  // Buffers come zeroed at the record size. FreeRecordBuffer sets the caller's pointer to nullptr.
  EXPECT_EQ(MemoryManager.GetMemoryBufferSize(buffer), cursor.FRecordBufferSize);
  for (int32_t at = 0; at < cursor.FRecordBufferSize; ++at) EXPECT_EQ(buffer[at], 0);
  cursor.FreeRecordBuffer(buffer);
  EXPECT_EQ(buffer, nullptr);
  uint8_t* key = cursor.AllocateKeyRecordBuffer();
  // Initialising a key buffer sets field 0's NULL flag.
  cursor.InternalInitKeyBuffer(key);
  EXPECT_TRUE(CheckNullFlag(0, key));
  cursor.FreeRecordBuffer(key);
}

TEST(TestCursor, RowsAreReadInOrderBothWays) {
  TZIXTestSession session;
  std::unique_ptr<TZIXTestCursor> holder;
  TZIXTestCursor& cursor = OpenABC(session, holder);
  for (int32_t value : {3, 1, 2}) {
    cursor.AppendRow();
    cursor.SetRaw(0, value);
    cursor.SetText(1, "row" + std::to_string(value));
    cursor.Post();
  }
  EXPECT_EQ(cursor.GetRecordCount(), 3);
  cursor.InternalFirst();
  std::vector<int32_t> forward;
  while (cursor.GetRecordBuffer(grmNext) == grrOK) forward.push_back(cursor.GetRaw<int32_t>(0));
  EXPECT_EQ(forward, (std::vector<int32_t>{3, 1, 2}));
  EXPECT_TRUE(cursor.LastPosition);
  std::vector<int32_t> backward;
  while (cursor.GetRecordBuffer(grmPrior) == grrOK) backward.push_back(cursor.GetRaw<int32_t>(0));
  EXPECT_EQ(backward, (std::vector<int32_t>{2, 1, 3}));
  // Record numbers are 1-based, so number 2 is the second row, value 1. C was never set and stays
  // NULL.
  cursor.SetRecNo(2);
  EXPECT_EQ(cursor.GetRaw<int32_t>(0), 1);
  EXPECT_TRUE(cursor.IsNull(2));
}

TEST(FieldStream, EveryKindOfFieldRoundTrips) {
  TZIXFieldDefs fields;
  for (int type = aftChar; type < ZIXAdvancedFieldTypeCount; ++type) {
    auto advanced = TZIXAdvancedFieldType(type);
    // Sizeable types get a size of 7 plus the type number and a GUID gets 38. Autoinc values vary
    // with the type, so two fields swapped on loading would show.
    int32_t size = IsSizebleFieldType(advanced) ? 7 + type : advanced == aftGuid ? 38 : 0;
    TZIXFieldDef* field = AddField(fields, "F" + std::to_string(type), advanced, size);
    field->FObjectID = 100 + type;
    field->FAutoincIncrement = type;
    field->FAutoincInitialValue = -type;
    field->FAutoincMinValue = 1;
    field->FAutoincMaxValue = 1000 + type;
    field->FAutoincCycled = type % 2 == 0;
    // BLOB settings are set only on BLOB types, with algorithms 0..3, modes 0..9 and block sizes
    // 1000 × type.
    if (IsBLOBFieldType(advanced)) {
      field->FBLOBCompressionAlgorithm = TZIXCompressionAlgorithm(type % 4);
      field->FBLOBCompressionMode = uint8_t(type % 10);
      field->FBLOBBlockSize = 1000 * type;
    }
    if (advanced == aftInteger) field->FDefaultValue = IntValue(42);
    if (advanced == aftString) field->FDefaultValue = TextValue("dflt");
  }
  fields.RecalcFieldOffsets();

  TZIXFieldDefs loaded;
  RoundTrip(fields, loaded);
  ASSERT_EQ(loaded.GetCount(), fields.GetCount());
  for (int32_t fieldNo = 0; fieldNo < fields.GetCount(); ++fieldNo) {
    const TZIXFieldDef& a = *fields.GetDef(fieldNo);
    const TZIXFieldDef& b = *loaded.GetDef(fieldNo);
    SCOPED_TRACE(a.FName);
    EXPECT_EQ(b.FName, a.FName);
    EXPECT_EQ(b.FObjectID, a.FObjectID);
    EXPECT_EQ(b.FBaseFieldType, a.FBaseFieldType);
    EXPECT_EQ(b.FAdvancedFieldType, a.FAdvancedFieldType);
    EXPECT_EQ(b.FFieldSize, a.FFieldSize);
    EXPECT_EQ(b.FMemoryDataSize, a.FMemoryDataSize);
    EXPECT_EQ(b.FDiskDataSize, a.FDiskDataSize);
    EXPECT_EQ(b.FMemoryOffset, 0);  // offsets are the list owner's to compute
    EXPECT_EQ(b.FBLOBCompressionAlgorithm, a.FBLOBCompressionAlgorithm);
    EXPECT_EQ(b.FBLOBCompressionMode, a.FBLOBCompressionMode);
    EXPECT_EQ(b.FBLOBBlockSize, a.FBLOBBlockSize);
    EXPECT_EQ(b.FAutoincIncrement, a.FAutoincIncrement);
    EXPECT_EQ(b.FAutoincInitialValue, a.FAutoincInitialValue);
    EXPECT_EQ(b.FAutoincMinValue, a.FAutoincMinValue);
    EXPECT_EQ(b.FAutoincMaxValue, a.FAutoincMaxValue);
    EXPECT_EQ(b.FAutoincCycled, a.FAutoincCycled);
    EXPECT_EQ(b.FDefaultValue.IsNull(), a.FDefaultValue.IsNull());
    if (!a.FDefaultValue.IsNull()) {
      // Defaults are compared by value, not by their stored bytes.
      EXPECT_EQ(b.FDefaultValue.Compare(a.FDefaultValue), cmprEqual);
    }
  }
}

TEST(FieldStream, BytesOfAnIntegerAndOfABlobField) {
  TZIXFieldDef integer;
  integer.FName = "N";
  integer.FObjectID = 5;
  integer.SetFieldDefDataType(aftInteger, 0);
  std::vector<uint8_t> expected = {1, 'N', 5, 0, 0, 0, bftSignedInt32, aftInteger, 0, 0, 0, 0,
                                   1, 0, 0, 0, 0, 0, 0, 0,                        // increment
                                   0, 0, 0, 0, 0, 0, 0, 0,                        // initial value
                                   0, 0, 0, 0, 0, 0, 0, 0,                        // minimum
                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F,  // maximum
                                   0,                                             // not cycled
                                   bftUnknown, 0xFF};                             // no default
  EXPECT_EQ(StreamBytes(integer), expected);

  TZIXFieldDef blob;
  blob.FName = "B";
  blob.SetFieldDefDataType(aftBlob, 0);
  // The BLOB stream equals the integer layout plus 6 bytes from offset 12. 102400 is 0x00019000,
  // stored little-endian as 00 90 01 00.
  std::vector<uint8_t> bytes = StreamBytes(blob);
  // After the head and the size: algorithm, mode and the block size 102400.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 12, bytes.begin() + 18),
            (std::vector<uint8_t>{0, 0, 0x00, 0x90, 0x01, 0x00}));
  EXPECT_EQ(bytes.size(), expected.size() + 6);
}

TEST(FieldStream, DamagedFieldsRaise) {
  TZIXFieldDef integer;
  integer.FName = "N";
  integer.SetFieldDefDataType(aftInteger, 0);
  // A valid stream of the integer field "N", altered one byte at a time below.
  const std::vector<uint8_t> good = StreamBytes(integer);
  auto with = [&](size_t at, uint8_t byte) {
    std::vector<uint8_t> bytes = good;
    bytes[at] = byte;
    return bytes;
  };
  const std::pair<std::vector<uint8_t>, int32_t> cases[] = {
      {with(0, 0), 10167},               // no name
      {with(6, bftUnknown), 10187},      // no storage type
      {with(6, 40), 10187},              // beyond the storage types
      {with(7, 200), 10188},             // beyond the declared types
      {with(11, 0x80), 10189},           // negative size
      {std::vector<uint8_t>(good.begin(), good.end() - 1), 10184},  // default value cut short
  };
  for (const auto& [bytes, code] : cases) {
    TZIXFieldDef loaded;
    EXPECT_EQ(NativeErrorOf([&] { LoadBytes(loaded, bytes); }), code);
  }
  TZIXFieldDef blob;
  blob.FName = "B";
  blob.SetFieldDefDataType(aftBlob, 0);
  std::vector<uint8_t> bytes = StreamBytes(blob);
  // Algorithm 4, mode 10 and block size 0 raise 10192, 10193 and 10194. The valid values used
  // above are algorithms 0..3 and modes 0..9.
  for (const auto& [at, byte, code] : {std::tuple{12, 4, 10192}, {13, 10, 10193}, {14, 0, 10194}}) {
    std::vector<uint8_t> damaged = bytes;
    // The block size spans four bytes, so all four are zeroed.
    if (at == 14) std::fill(damaged.begin() + 14, damaged.begin() + 18, 0);
    else damaged[size_t(at)] = uint8_t(byte);
    TZIXFieldDef loaded;
    EXPECT_EQ(NativeErrorOf([&] { LoadBytes(loaded, damaged); }), code) << at;
  }
  // Two stored fields of one name.
  TZIXFieldDefs twice;
  AddField(twice, "X", aftInteger);
  // The second field is renamed after it is added, so both are saved, and loading raises 10424 as
  // Assign does.
  AddField(twice, "Y", aftInteger)->FName = "x";
  TZIXFieldDefs loaded;
  EXPECT_EQ(NativeErrorOf([&] { RoundTrip(twice, loaded); }), 10424);
}

TEST(FieldDef, DefaultValueExpressionsComeFromTheExpressionLayer) {
  static int built = 0;
  static int marker = 0;
  // Counts its calls and returns an owned pointer with a deleter that does nothing, so nothing is
  // freed. The counters are static so this capture-less lambda can reach them.
  DefaultValueExprBuilder = [](const TZIXVariant&) {
    ++built;
    return TZIXOwned<TZIXExpression>(reinterpret_cast<TZIXExpression*>(&marker), [](TZIXExpression*) {});
  };
  TZIXFieldDef field;
  field.SetFieldDefDataType(aftDate, 0);
  field.CreateDefaultValueExprIfNeeded();
  // A NULL default builds no expression, so the builder is not called.
  EXPECT_EQ(built, 0);  // a NULL default needs none
  field.FDefaultValue = TextValue("CURRENT_DATE");
  field.CreateDefaultValueExprIfNeeded();
  EXPECT_EQ(built, 1);
  EXPECT_NE(field.FDefaultValueExpr, nullptr);
  TZIXFieldDef copy;
  copy.Assign(field);
  // Assign builds a fresh expression for the copy, a second call.
  EXPECT_EQ(built, 2);
  DefaultValueExprBuilder = nullptr;
  // With no builder installed, no expression is made.
  copy.CreateDefaultValueExprIfNeeded();
  EXPECT_EQ(copy.FDefaultValueExpr, nullptr);
}

// The cursor cannot see expressions: it keeps the filter and hands it to the
// binder the expression layer sets, together with itself and the outer
// query's operator and cursor.
TEST(Cursor, SQLFilterIsBoundThroughTheExpressionLayer) {
  struct Binding {
    TZIXExpression* filter;
    TZIXCursor* cursor;
    TZIXAO* parentQueryAO;
    TZIXCursor* parentCursor;
  };
  // Static so the capture-less binder can record into it.
  static std::vector<Binding> bindings;
  bindings.clear();
  // The installed binder is saved here and restored at the end.
  TZIXSQLFilterBinder installed = SQLFilterBinder;
  SQLFilterBinder = [](TZIXExpression& filter, TZIXCursor* cursor, TZIXAO* parentQueryAO, TZIXCursor* parentCursor) {
    bindings.push_back({&filter, cursor, parentQueryAO, parentCursor});
  };
  TZIXTestSession session;
  TZIXTestCursor cursor(session, "T");
  TZIXTestCursor outer(session, "O");
  int filterMarker = 0;
  int operatorMarker = 0;
  auto* filter = reinterpret_cast<TZIXExpression*>(&filterMarker);
  auto* parentQueryAO = reinterpret_cast<TZIXAO*>(&operatorMarker);
  EXPECT_FALSE(cursor.IsFilterApplied());

  // Setting a filter stores it and calls the binder once with the filter, this cursor, the
  // operator and the outer cursor.
  cursor.SetSQLFilter(filter, parentQueryAO, &outer);
  EXPECT_EQ(cursor.FSQLFilterExpression, filter);
  EXPECT_TRUE(cursor.IsFilterApplied());
  ASSERT_EQ(bindings.size(), 1u);
  EXPECT_EQ(bindings[0].filter, filter);
  EXPECT_EQ(bindings[0].cursor, &cursor);
  EXPECT_EQ(bindings[0].parentQueryAO, parentQueryAO);
  EXPECT_EQ(bindings[0].parentCursor, &outer);

  // Clearing the filter stores nullptr and does not call the binder.
  cursor.SetSQLFilter(nullptr, nullptr, nullptr);
  EXPECT_EQ(cursor.FSQLFilterExpression, nullptr);
  EXPECT_FALSE(cursor.IsFilterApplied());
  EXPECT_EQ(bindings.size(), 1u);  // nothing to bind
  SQLFilterBinder = installed;
}

TEST(ConstraintStream, CheckRangeValuesRoundTrip) {
  TZIXConstraintDefs constraints;
  TZIXConstraintDefCheck* check = constraints.AddCheck();
  check->SetNames("Amount", "T", "");
  // Only the minimum is set, so the maximum must come back NULL. Assign of the loaded list keeps
  // the -3.
  check->FMinValue = IntValue(-3);
  TZIXConstraintDefs loaded;
  RoundTrip(constraints, loaded);
  auto& back = dynamic_cast<TZIXConstraintDefCheck&>(*loaded.GetDef(0));
  EXPECT_EQ(back.FMinValue.AsInteger(), -3);
  EXPECT_TRUE(back.FMaxValue.IsNull());
  TZIXConstraintDefs copy;
  copy.Assign(loaded);
  EXPECT_EQ(dynamic_cast<TZIXConstraintDefCheck&>(*copy.GetDef(0)).FMinValue.AsInteger(), -3);
}

TEST(Cursor, FieldValuesByPhysicalAndVisibleNumber) {
  TZIXTestSession session;
  std::unique_ptr<TZIXTestCursor> holder;
  TZIXTestCursor& cursor = OpenABC(session, holder);
  cursor.AppendRow();
  // A third argument of true numbers fields physically. The integer 345 given to text field B is
  // stored as the text "345".
  cursor.SetFieldValue(IntValue(12), 0, true);
  cursor.SetFieldValue(IntValue(345), 1, true);  // converted to the field's text
  EXPECT_EQ(cursor.GetRaw<int32_t>(0), 12);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(cursor.FCurrentRecordBuffer) +
                        cursor.FFieldDefs->GetDef(1)->FMemoryOffset),
            "345");
  cursor.ApplyProjection({"B", "A"}, {"", ""});
  TZIXVariant value;
  // With false the number is visible, so after the {B, A} projection visible 1 is A.
  cursor.GetFieldValue(value, 1, false);
  EXPECT_EQ(value.DataType(), bftSignedInt32);
  EXPECT_EQ(value.AsInteger(), 12);
  cursor.GetFieldValue(value, 0, false);
  EXPECT_EQ(value.AsAnsiString(), "345");
  cursor.GetFieldValue(value, 2, true);
  EXPECT_TRUE(value.IsNull());
  EXPECT_EQ(value.DataType(), bftUnknown);

  // Physical 3 and visible 2 do not exist: reading raises 20191 or 10317, writing 20192 or 20193.
  EXPECT_EQ(NativeErrorOf([&] { cursor.GetFieldValue(value, 3, true); }), 20191);
  EXPECT_EQ(NativeErrorOf([&] { cursor.GetFieldValue(value, 2, false); }), 10317);
  EXPECT_EQ(NativeErrorOf([&] { cursor.SetFieldValue(value, 3, true); }), 20192);
  EXPECT_EQ(NativeErrorOf([&] { cursor.SetFieldValue(value, 2, false); }), 20193);
}

TEST(Cursor, SetFieldValueNullsEmptiesAndOverflows) {
  TZIXTestSession session;
  std::unique_ptr<TZIXTestCursor> holder;
  TZIXTestCursor& cursor = OpenABC(session, holder);
  cursor.AppendRow();
  TZIXVariant twelve = IntValue(12);
  cursor.SetFieldValue(twelve, 0, true);
  // A NULL value of the field's type sets the NULL flag but leaves the stored bytes.
  cursor.SetFieldValue(TZIXVariant(bftSignedInt32), 0, true);
  EXPECT_TRUE(cursor.IsNull(0));
  EXPECT_EQ(cursor.GetRaw<int32_t>(0), 12);  // the bytes stay

  cursor.SetFieldValue(TextValue("abc"), 1, true);
  TZIXVariant empty;
  uint8_t zero = 0;
  // Unlike SetFieldData's empty string, an empty text held as one zero byte is stored non-NULL.
  empty.SetData(&zero, 1, bftVarchar, true);  // an empty text held as data
  cursor.SetFieldValue(empty, 1, true);
  EXPECT_FALSE(cursor.IsNull(1));
  EXPECT_EQ(cursor.FCurrentRecordBuffer[cursor.FFieldDefs->GetDef(1)->FMemoryOffset], 0);

  cursor.SetFieldValue(TextValue("abc"), 1, true);
  // A text longer than B's 10 characters raises 20056, and the field keeps its earlier "abc".
  EXPECT_EQ(NativeErrorOf([&] { cursor.SetFieldValue(TextValue("far too long a text"), 1, true); }), 20056);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(cursor.FCurrentRecordBuffer) +
                        cursor.FFieldDefs->GetDef(1)->FMemoryOffset),
            "abc");

  // Into another buffer; the caller's value keeps its type.
  uint8_t* scratch = cursor.AllocateRecordBuffer();
  TZIXVariant text = TextValue("77");
  // The fourth argument writes into another buffer. The text "77" is stored as the integer 77,
  // while the caller's variant stays varchar.
  cursor.SetFieldValue(text, 0, true, scratch);
  EXPECT_EQ(LoadValue<int32_t>(scratch + cursor.FFieldDefs->GetDef(0)->FMemoryOffset), 77);
  EXPECT_EQ(text.DataType(), bftVarchar);
  cursor.FreeRecordBuffer(scratch);
}
