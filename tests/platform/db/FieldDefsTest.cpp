/*
 * These tests exercise field and index definitions: splitting a field list, choosing an index for
 * fields, reading definitions from a dataset's table, and creating a field for each type.
 * FieldDefs.Update reads the columns without opening the dataset. It reads again only after
 * SetUpdated(false), and only definitions added from outside reach the dataset's DefChanged.
 * CreateField is checked for class, data size, Required and owner, and an unsupported type creates
 * nothing.
 */
#include "platform/db/FieldDefs.h"

#include <gtest/gtest.h>

#include "tests/platform/db/DataSetTestSupport.h"

namespace {

// Counts each definition change the dataset is told of and each index read. An index read rebuilds
// IndexDefs with a single primary unique index on ID.
class TCountingDataSet : public TVectorDataSet {
 public:
  using TVectorDataSet::TVectorDataSet;
  int32_t DefinitionChanges = 0;
  int32_t IndexReads = 0;
  void DefChanged(TPersistent*) override { ++DefinitionChanges; }
  void UpdateIndexDefs() override {
    ++IndexReads;
    IndexDefs.Clear();
    IndexDefs.Add(u"byId", u"ID", ixPrimary | ixUnique);
  }
  TIndexDefs IndexDefs{this};
};

}  // namespace

TEST(ExtractFieldName, SplitsAtSemicolonsAndTrims) {
  struct {
    const char16_t* Fields;
    std::vector<std::u16string> Names;
  } cases[] = {
      {u"", {}},
      {u"ID", {u"ID"}},
      {u"ID;Name", {u"ID", u"Name"}},
      {u" ID ; Name ;", {u"ID", u"Name"}},
      {u"A;;B", {u"A", u"", u"B"}},
      {u"نام;Code", {u"نام", u"Code"}},
  };
  for (const auto& testCase : cases) {
    std::u16string_view fields = testCase.Fields;
    std::vector<std::u16string> names;
    // pos is 1-based and ExtractFieldName advances it. Names are trimmed, and a trailing semicolon
    // adds no empty name while an empty name between two semicolons is kept.
    for (int32_t pos = 1; pos <= int32_t(fields.size());) names.push_back(ExtractFieldName(fields, pos));
    EXPECT_EQ(names, testCase.Names) << WideToUtf8(fields);
  }
}

TEST(IndexDefs, TheIndexForFieldsPrefersAnExactList) {
  TIndexDefs defs(nullptr);
  defs.Add(u"byNameCity", u"Name;City", 0);
  defs.Add(u"byNameDesc", u"Name", ixDescending);
  defs.Add(u"byName", u"NAME", 0);
  defs.Add(u"byCityNoCase", u"City", ixCaseInsensitive);
  defs.Add(u"byExpression", u"City", ixExpression);
  struct {
    const char16_t* Fields;
    bool CaseInsensitive;
    const char16_t* Index;  // nullptr: none
  } cases[] = {
      {u"name", false, u"byName"},          {u"Name;City", false, u"byNameCity"}, {u"Name; City", false, u"byNameCity"},
      {u"City", false, u"byCityNoCase"},    {u"City", true, u"byCityNoCase"},     {u"Name", true, nullptr},
      {u"Code", false, nullptr},            {u"Name;City;Code", false, nullptr},
  };
  for (const auto& testCase : cases) {
    TIndexDef* def = defs.GetIndexForFields(testCase.Fields, testCase.CaseInsensitive);
    if (testCase.Index == nullptr)
      EXPECT_EQ(def, nullptr) << WideToUtf8(testCase.Fields);
    else
      EXPECT_TRUE(def != nullptr && def->Name() == testCase.Index) << WideToUtf8(testCase.Fields);
  }
  // IndexOf matches "byname" to byName regardless of case.
  defs.Delete(defs.IndexOf(u"byname"));
  // With byName gone, the descending index is still passed over.
  EXPECT_EQ(defs.GetIndexForFields(u"Name", false)->Name(), u"byNameCity") << "a list that begins with the fields";
  try {
    defs.FindIndexForFields(u"Code");
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "No index for fields 'Code'");
  }
  EXPECT_THROW(defs.Find(u"nothing"), EDatabaseError);
  // Of these indexes, only byNameDesc and byCityNoCase have either option; a mask of 0 selects
  // all.
  auto unique = SelectIndexDefs(defs, ixCaseInsensitive | ixDescending);
  ASSERT_EQ(unique->Count(), 2);
  EXPECT_EQ((*unique)[0].Name(), u"byNameDesc");
  EXPECT_EQ(SelectIndexDefs(defs, 0)->Count(), defs.Count());
}

TEST(FieldDefs, UpdateReadsOnceAndOnlyOutsideChangesAreAnnounced) {
  auto table = NumberedTable(3);
  TCountingDataSet dataSet(table);
  dataSet.SetName(u"T");
  // FieldDefs.Update reads three definitions, and FieldNo counts from 1.
  dataSet.FieldDefs().Update();
  ASSERT_EQ(dataSet.FieldDefs().Count(), 3);
  EXPECT_EQ(dataSet.FieldDefs()[1].Name(), u"Amount");
  EXPECT_EQ(dataSet.FieldDefs()[2].DataType(), ftWideString);
  EXPECT_EQ(dataSet.FieldDefs()[2].Size(), 20);
  EXPECT_EQ(dataSet.FieldDefs()[2].FieldNo(), 3);
  EXPECT_FALSE(dataSet.Active()) << "reading the definitions leaves the dataset closed";
  EXPECT_EQ(dataSet.LiveBuffers(), 0);
  // Reading the definitions does not count as a change.
  EXPECT_EQ(dataSet.DefinitionChanges, 0);

  // The extra column is not seen until SetUpdated(false) marks the definitions out of date.
  table->Columns.push_back({u"Extra", ftInteger});
  dataSet.FieldDefs().Update();
  EXPECT_EQ(dataSet.FieldDefs().Count(), 3) << "up to date: not read again";
  dataSet.FieldDefs().SetUpdated(false);
  dataSet.FieldDefs().Update();
  EXPECT_EQ(dataSet.FieldDefs().Count(), 4);

  // A definition added from outside is announced once. Find matches names regardless of case.
  dataSet.FieldDefs().Add(u"Mine", ftString, 5);
  EXPECT_EQ(dataSet.DefinitionChanges, 1);
  EXPECT_EQ(dataSet.FieldDefs().Find(u"mine").Size(), 5);
  try {
    dataSet.FieldDefs().Find(u"none");
    FAIL();
  } catch (const EDatabaseError& error) {
    // The error names the dataset first.
    EXPECT_STREQ(error.what(), "T: Field 'none' not found");
  }

  dataSet.IndexDefs.Update();
  dataSet.IndexDefs.Update();
  // IndexDefs.Update rebuilds the indexes only once.
  EXPECT_EQ(dataSet.IndexReads, 1);
  EXPECT_EQ(dataSet.IndexDefs.Find(u"BYID").Options(), ixPrimary | ixUnique);
}

TEST(FieldDefs, CreateFieldMakesTheClassOfTheType) {
  struct {
    TFieldType Type;
    int32_t Size;
    int32_t DataSize;
  } cases[] = {
      {ftString, 10, 11},   {ftFixedChar, 3, 4}, {ftWideString, 10, 22}, {ftSmallint, 0, 2}, {ftInteger, 0, 4},
      {ftWord, 0, 2},       {ftAutoInc, 0, 4},   {ftLargeint, 0, 8},     {ftFloat, 0, 8},    {ftCurrency, 0, 8},
      {ftBCD, 4, 8},        {ftBoolean, 0, 2},   {ftDate, 0, 4},         {ftTime, 0, 4},     {ftDateTime, 0, 8},
      {ftTimeStamp, 0, 16}, {ftBytes, 6, 6},     {ftVarBytes, 6, 8},     {ftGuid, 0, 39},    {ftBlob, 0, 0},
      {ftMemo, 0, 0},       {ftFmtMemo, 0, 0},   {ftWideMemo, 0, 0},     {ftGraphic, 0, 0},
  };
  TFieldDefs defs(nullptr);
  TComponent owner;
  for (const auto& testCase : cases) {
    // Fields are named F0, F1 and so on, and each is marked required.
    TFieldDef& def = defs.Add(u"F" + IntToWideStr(defs.Count()), testCase.Type, testCase.Size, true);
    TField* field = def.CreateField(owner);
    ASSERT_NE(field, nullptr) << FieldTypeName(testCase.Type);
    EXPECT_EQ(field->DataType(), testCase.Type);
    EXPECT_EQ(field->DataSize(), testCase.DataSize) << FieldTypeName(testCase.Type);
    EXPECT_TRUE(field->Required());
    EXPECT_EQ(field->Owner(), &owner);
  }
  EXPECT_EQ(defs.Add(u"X", ftADT).CreateField(owner), nullptr);
  // The failed ftADT creation added nothing to owner.
  EXPECT_EQ(owner.ComponentCount(), int32_t(std::size(cases)));
}
