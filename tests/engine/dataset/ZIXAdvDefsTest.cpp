// Advanced field and index definitions and the conversions between the
// framework's, the advanced and the engine's definitions: defaults, index
// columns from lists and options, key constraints, required flags, type
// round trips, and a table created from advanced definitions in a database
// file that reads back as the same definitions.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/ZIXAdvDefs.h"
#include "engine/storage/tables/ZIXConstraintManager.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "platform/os/Exceptions.h"
#include "platform/os/ScratchFolder.h"
#include "platform/os/Text.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/tables/DiskTableDataTestSupport.h"
#include "tests/platform/db/VectorDataSet.h"

namespace {

// Two nulls are equal and a null never equals a non-null; otherwise values must match in type,
// size and every data byte.
bool SameValue(const TZIXVariant& a, const TZIXVariant& b) {
  if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull();
  return a.DataType() == b.DataType() && a.DataSize() == b.DataSize() &&
         std::memcmp(a.pData(), b.pData(), size_t(a.DataSize())) == 0;
}

// Returns the message of the first Exception the action throws, or an empty string if it returns
// normally; other exception types propagate.
std::string ErrorText(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& error) {
    return error.what();
  }
  return "";
}

// Framework definitions of integer columns of these names.
void AddIntegerFields(TFieldDefs& fieldDefs, const std::vector<std::u16string>& names) {
  for (const std::u16string& name : names) fieldDefs.Add(name, ftInteger);
}

// A plain copy of an index column's four settings, so whole column lists compare with == and print
// in failure messages.
struct TIndexColumnShape {
  std::string Name;
  bool Descending;
  bool CaseInsensitive;
  int32_t MaxIndexedSize;

  bool operator==(const TIndexColumnShape&) const = default;
};

// Prints a column as, for example, "B DESC 20".
std::ostream& operator<<(std::ostream& stream, const TIndexColumnShape& column) {
  return stream << column.Name << (column.Descending ? " DESC" : "") << (column.CaseInsensitive ? " NO_CASE" : "")
                << " " << column.MaxIndexedSize;
}

std::vector<TIndexColumnShape> ColumnsOf(const TZIXIndexDef& indexDef) {
  std::vector<TIndexColumnShape> columns;
  for (int32_t j = 0; j < indexDef.GetColumnCount(); ++j) {
    const TZIXIndexColumn& column = indexDef.GetIndexColumn(j);
    columns.push_back({column.FFieldName, column.FDescending, column.FCaseInsensitive, column.FMaxIndexedSize});
  }
  return columns;
}

// The constraint names an engine definition list gets from advanced
// definitions of the columns ID, A and B and these indexes.
std::vector<std::string> ConstraintNamesFor(TZIXIndexDefs& indexDefs, bool temporary = false) {
  TZIXAdvFieldDefs advFields;
  // ID is required, so a non-temporary conversion adds a NOT NULL constraint for it.
  advFields.Add("ID", aftInteger, 0, true);
  advFields.Add("A", aftInteger);
  advFields.Add("B", aftInteger);
  TZIXFieldDefs fields;
  TZIXConstraintDefs constraints;
  ConvertAdvFieldDefsToZIXFieldDefs(advFields, fields, indexDefs, constraints, temporary);
  std::vector<std::string> names;
  for (int32_t i = 0; i < constraints.GetCount(); ++i) {
    const TZIXConstraintDef& constraint = *constraints.GetDef(i);
    // NOT NULL constraints are reported by column name and all others by their own name.
    names.push_back(constraint.FConstraintType == ctNotNull
                        ? "NOT NULL " + static_cast<const TZIXConstraintDefNotNull&>(constraint).FColumnName
                        : constraint.FName);
  }
  return names;
}

// Fills the new index against framework fields ID, A and B, with empty descending,
// case-insensitive and size lists.
TZIXIndexDef* AddIndex(TZIXIndexDefs& indexDefs, const std::string& name, const std::string& fields,
                       TIndexOptions options) {
  TFieldDefs fieldDefs(nullptr);
  AddIntegerFields(fieldDefs, {u"ID", u"A", u"B"});
  TZIXIndexDef* indexDef = indexDefs.AddCreated();
  FillZIXIndexDef(*indexDef, name, fields, options, false, "", "", "", fieldDefs);
  return indexDef;
}

// The declared types of the SQL type table, in enumeration order.
std::vector<TZIXAdvancedFieldType> EveryAdvancedType() {
  std::vector<TZIXAdvancedFieldType> types;
  // Relies on aftChar through aftGuid forming one contiguous run of the enumeration.
  for (int type = aftChar; type <= aftGuid; ++type) types.push_back(TZIXAdvancedFieldType(type));
  return types;
}

int32_t SizeFor(TZIXAdvancedFieldType type) {
  // A GUID needs length 38, every other sizeable type gets 12, and the rest get 0.
  if (type == aftGuid) return 38;
  return IsSizebleFieldType(type) ? 12 : 0;
}

// ---------------------------------------------------------------------------
// The definitions and their lists

TEST(AdvDefs, NewDefinitionsHaveTheirDefaults) {
  TZIXAdvFieldDef field;
  EXPECT_EQ(field.FObjectID, -1);
  EXPECT_EQ(field.FDataType, aftUnknown);
  EXPECT_FALSE(field.FRequired);
  EXPECT_EQ(field.FSize, 0);
  EXPECT_TRUE(field.FDefaultValue.IsNull() && field.FMinValue.IsNull() && field.FMaxValue.IsNull());
  EXPECT_EQ(field.FDefaultValue.DataType(), bftUnknown);
  EXPECT_EQ(field.FAutoincIncrement, 1);
  EXPECT_EQ(field.FAutoincInitialValue, 0);
  EXPECT_EQ(field.FAutoincMinValue, 0);
  // The largest 64-bit signed value is the default upper bound.
  EXPECT_EQ(field.FAutoincMaxValue, 9223372036854775807LL);
  EXPECT_FALSE(field.FAutoincCycled);
  EXPECT_EQ(field.FBLOBCompressionAlgorithm, TCompressionAlgorithm::caNone);
  EXPECT_EQ(field.FBLOBCompressionMode, 0);
  EXPECT_EQ(field.FBLOBBlockSize, 102400);

  TZIXAdvIndexDef index;
  EXPECT_TRUE(index.FName.empty() && index.FFields.empty() && index.FDescFields.empty() &&
              index.FCaseInsFields.empty() && index.FMaxIndexedSizes.empty());
  EXPECT_EQ(index.FOptions, 0);
  EXPECT_FALSE(index.FTemporary);
}

TEST(AdvDefs, FieldListsCopyFindAndDeleteByNameWithoutCase) {
  TZIXAdvFieldDefs source;
  TZIXAdvFieldDef* name = source.Add("Name", aftString, 30, true, TCompressionAlgorithm::caZLIB, 5);
  name->FDefaultValue = TextValue("x");
  name->FMinValue = TextValue("a");
  name->FAutoincMaxValue = 99;
  source.Add("Age", aftInteger);

  TZIXAdvFieldDefs copy;
  // This entry must disappear, since Assign replaces the list rather than appending to it.
  copy.Add("Stale", aftDate);
  copy.Assign(source);
  // Changing the source after Assign shows that the copy does not share its values.
  name->FDefaultValue = TextValue("changed");
  ASSERT_EQ(copy.GetCount(), 2);
  const TZIXAdvFieldDef& copied = *copy.GetDef(0);
  EXPECT_EQ(copied.FName, "Name");
  EXPECT_EQ(copied.FDataType, aftString);
  EXPECT_EQ(copied.FSize, 30);
  EXPECT_TRUE(copied.FRequired);
  EXPECT_EQ(copied.FBLOBCompressionAlgorithm, TCompressionAlgorithm::caZLIB);
  EXPECT_EQ(copied.FBLOBCompressionMode, 5);
  EXPECT_EQ(copied.FAutoincMaxValue, 99);
  EXPECT_EQ(copied.FDefaultValue.AsAnsiString(), "x");  // a copy of its own
  EXPECT_EQ(copied.FMinValue.AsAnsiString(), "a");

  // Find ignores case but matches the whole name, so a prefix finds nothing.
  EXPECT_EQ(copy.Find("NAME"), copy.GetDef(0));
  EXPECT_EQ(copy.Find("age"), copy.GetDef(1));
  EXPECT_EQ(copy.Find("Nam"), nullptr);
  // Assigning a list to itself leaves its entries in place.
  copy.Assign(copy);
  EXPECT_EQ(copy.GetCount(), 2);

  copy.DeleteFieldDef("nAmE");
  ASSERT_EQ(copy.GetCount(), 1);
  EXPECT_EQ(copy.GetDef(0)->FName, "Age");
  // Deleting a missing field raises native error 30349.
  EXPECT_EQ(NativeErrorOf([&] { copy.DeleteFieldDef("Name"); }), 30349);
  EXPECT_NE(ErrorText([&] { copy.DeleteFieldDef("Name"); }).find("Field 'Name' not found"), std::string::npos);

  auto replacement = std::make_unique<TZIXAdvFieldDef>();
  replacement->FName = "Other";
  // SetDef replaces the entry at that position.
  copy.SetDef(0, std::move(replacement));
  EXPECT_EQ(copy.GetDef(0)->FName, "Other");
}

TEST(AdvDefs, IndexListsCopyFindAndDeleteByNameWithoutCase) {
  TZIXAdvIndexDefs source;
  // Arguments after the options: temporary flag, descending fields, case-insensitive fields, then
  // maximum indexed sizes.
  source.Add("ByName", "Name;Age", ixUnique, true, "Age", "Name", "10;4");
  TZIXAdvIndexDefs copy;
  copy.Assign(source);
  ASSERT_EQ(copy.GetCount(), 1);
  const TZIXAdvIndexDef& copied = *copy.GetDef(0);
  EXPECT_EQ(copied.FFields, "Name;Age");
  EXPECT_EQ(copied.FDescFields, "Age");
  EXPECT_EQ(copied.FCaseInsFields, "Name");
  EXPECT_EQ(copied.FMaxIndexedSizes, "10;4");
  EXPECT_EQ(copied.FOptions, ixUnique);
  EXPECT_TRUE(copied.FTemporary);
  EXPECT_EQ(copy.Find("BYNAME"), copy.GetDef(0));
  // Deleting a missing index raises native error 20190; deletion by name ignores case.
  EXPECT_EQ(NativeErrorOf([&] { copy.DeleteIndexDef("ByAge"); }), 20190);
  copy.DeleteIndexDef("byname");
  EXPECT_EQ(copy.GetCount(), 0);
}

TEST(AdvDefs, SkippingTemporaryIndexesDropsThemByFlagAndByName) {
  TZIXAdvIndexDefs source;
  source.Add("ByID", "ID", ixPrimary);
  source.Add("idx_temporary_1", "A", 0);
  source.Add("Scratch", "B", 0, true);
  source.Add("ByA", "A", 0);

  TZIXAdvIndexDefs all;
  all.Assign(source);
  EXPECT_EQ(all.GetCount(), 4);
  TZIXAdvIndexDefs kept;
  // With skipping on, both the index flagged temporary and the one with a temporary-style name are
  // dropped; the others keep their order.
  kept.Assign(source, true);
  ASSERT_EQ(kept.GetCount(), 2);
  EXPECT_EQ(kept.GetDef(0)->FName, "ByID");
  EXPECT_EQ(kept.GetDef(1)->FName, "ByA");
  // Skipping also works when a list is assigned to itself.
  all.Assign(all, true);
  ASSERT_EQ(all.GetCount(), 2);
  EXPECT_EQ(all.GetDef(1)->FName, "ByA");
}

class TIndexCountingDataSet : public TVectorDataSet {
 public:
  using TVectorDataSet::TVectorDataSet;
  // Counts refresh requests in place of reading real indexes.
  void UpdateIndexDefs() override { ++Updates; }
  int32_t Updates = 0;
};

TEST(AdvDefs, UpdateHasTheOwningDatasetReadItsIndexes) {
  TIndexCountingDataSet dataSet(std::make_shared<TVectorTable>());
  TZIXAdvIndexDefs owned(&dataSet);
  owned.Update();
  EXPECT_EQ(dataSet.Updates, 1);
  TZIXAdvIndexDefs free;
  free.Update();  // no dataset: nothing to refresh
  EXPECT_EQ(dataSet.Updates, 1);
}

// ---------------------------------------------------------------------------
// Index definitions

TEST(AdvDefs, NamesListsSplitOnSemicolonsAndCommas) {
  struct Case {
    std::string Names;
    std::vector<std::string> Expected;
  };
  // Entries are trimmed, empty entries between separators are kept, a trailing empty entry is
  // dropped, and an empty string yields no names.
  const std::vector<Case> cases = {
      {"A, B", {"A", "B"}},
      {"A;;B", {"A", "", "B"}},
      {"", {}},
      {" A ;", {"A"}},
      {"a,b;c", {"a", "b", "c"}},
      {"10;;30", {"10", "", "30"}},
  };
  for (const Case& c : cases) EXPECT_EQ(GetNamesList(c.Names), c.Expected) << c.Names;
}

TEST(AdvDefs, IndexColumnsTakeOrderCaseAndSizeFromListsOrOptions) {
  struct Case {
    const char* What;
    std::string Fields;
    std::string DescFields;
    std::string CaseInsFields;
    TIndexOptions Options;
    std::string Sizes;
    std::vector<TIndexColumnShape> Expected;
  };
  // A non-empty descending or case-insensitive list overrides the whole-index option. An empty or
  // missing size entry gives 20, and field names keep the spelling from the fields list even
  // though the other lists match them without case.
  const std::vector<Case> cases = {
      {"descending from the list", "A, B", "b", "", 0, "", {{"A", false, false, 20}, {"B", true, false, 20}}},
      {"the list wins over the option", "A;B", "b", "", ixDescending, "",
       {{"A", false, false, 20}, {"B", true, false, 20}}},
      {"descending from the option", "A;B", "", "", ixDescending, "", {{"A", true, false, 20}, {"B", true, false, 20}}},
      {"case-insensitive from the list", "A;B", "", "a", ixCaseInsensitive, "",
       {{"A", false, true, 20}, {"B", false, false, 20}}},
      {"case-insensitive from the option", "A;B", "", "", ixCaseInsensitive, "",
       {{"A", false, true, 20}, {"B", false, true, 20}}},
      {"sizes with an empty entry", "A;B;C", "", "", 0, "10;;30",
       {{"A", false, false, 10}, {"B", false, false, 20}, {"C", false, false, 30}}},
      {"a size list shorter than the fields", "A,B", "", "", 0, "7", {{"A", false, false, 7}, {"B", false, false, 20}}},
      {"names spelt as given", "a;C", "c", "A", 0, "", {{"a", false, true, 20}, {"C", true, false, 20}}},
  };
  TFieldDefs fieldDefs(nullptr);
  AddIntegerFields(fieldDefs, {u"A", u"B", u"C"});
  for (const Case& c : cases) {
    TZIXIndexDef indexDef;
    // Arguments after the name: fields, options, temporary flag, descending list, case-insensitive
    // list, sizes, and the framework fields used to check names.
    FillZIXIndexDef(indexDef, "IX", c.Fields, c.Options, false, c.DescFields, c.CaseInsFields, c.Sizes, fieldDefs);
    EXPECT_EQ(ColumnsOf(indexDef), c.Expected) << c.What;
  }
}

TEST(AdvDefs, AFilledIndexTakesNameFlagsAndAFreshColumnCount) {
  TFieldDefs fieldDefs(nullptr);
  AddIntegerFields(fieldDefs, {u"A", u"B"});
  TZIXIndexDef indexDef;
  FillZIXIndexDef(indexDef, "Wide", "A;B", 0, false, "", "", "", fieldDefs);
  // Refilling replaces the earlier columns and truncates a 300-character name to 255.
  FillZIXIndexDef(indexDef, std::string(300, 'N'), "B", ixPrimary | ixUnique, true, "", "", "", fieldDefs);
  EXPECT_EQ(indexDef.FName, std::string(255, 'N'));
  EXPECT_EQ(indexDef.FIndexType, itBTree);
  EXPECT_TRUE(indexDef.FPrimary && indexDef.FUnique && indexDef.FTemporary);
  EXPECT_EQ(ColumnsOf(indexDef), (std::vector<TIndexColumnShape>{{"B", false, false, 20}}));
}

TEST(AdvDefs, BadIndexDefinitionsRaiseTheirErrors) {
  TFieldDefs fieldDefs(nullptr);
  AddIntegerFields(fieldDefs, {u"A"});
  TZIXIndexDef indexDef;
  struct Case {
    const char* What;
    std::function<void()> Fill;
    int32_t Code;
    std::string Message;
  };
  // An empty name gives 20048, an empty field list 20049, and an unknown field 20050, each with
  // its own message.
  const std::vector<Case> cases = {
      {"no name", [&] { FillZIXIndexDef(indexDef, "", "A", 0, false, "", "", "", fieldDefs); }, 20048,
       "Invalid index name ''"},
      {"no fields", [&] { FillZIXIndexDef(indexDef, "IX", "", 0, false, "", "", "", fieldDefs); }, 20049,
       "Cannot find index field ''"},
      {"unknown field", [&] { FillZIXIndexDef(indexDef, "IX", "A;Q", 0, false, "", "", "", fieldDefs); }, 20050,
       "Cannot find index field 'Q'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NativeErrorOf(c.Fill), c.Code) << c.What;
    // ErrorText runs the fill again, so each case's action runs several times.
    EXPECT_NE(ErrorText(c.Fill).find(c.Message), std::string::npos) << c.What << ": " << ErrorText(c.Fill);
  }
  // A size entry that is not a number raises a conversion error.
  EXPECT_THROW(FillZIXIndexDef(indexDef, "IX", "A", 0, false, "", "", "ten", fieldDefs), EConvertError);
}

TEST(AdvDefs, KeyIndexesGiveNamedConstraintsAndPlainOnesNone) {
  TZIXIndexDefs indexDefs;
  AddIndex(indexDefs, "PK", "ID", ixPrimary | ixUnique)->FObjectID = 41;
  AddIndex(indexDefs, "UAB", "A;B", ixUnique);
  AddIndex(indexDefs, "Plain", "B", 0);
  // Field constraints come before key constraints. A primary key is named C_PK and a unique index
  // C_Unique, each followed by its columns joined with $, and a plain index gets none.
  EXPECT_EQ(ConstraintNamesFor(indexDefs), (std::vector<std::string>{"NOT NULL ID", "C_PK$ID", "C_Unique$A$B"}));
  // A temporary table gets the key constraints and no column ones.
  EXPECT_EQ(ConstraintNamesFor(indexDefs, true), (std::vector<std::string>{"C_PK$ID", "C_Unique$A$B"}));

  // With ID not required, the primary key comes first; it records its index name and the object ID
  // 41 set on that index.
  TZIXAdvFieldDefs advFields;
  advFields.Add("ID", aftInteger);
  TZIXFieldDefs fields;
  TZIXConstraintDefs constraints;
  ConvertAdvFieldDefsToZIXFieldDefs(advFields, fields, indexDefs, constraints, false);
  const auto& key = static_cast<const TZIXConstraintDefUnique&>(*constraints.GetDef(0));
  EXPECT_EQ(key.FConstraintType, ctPK);
  EXPECT_EQ(key.FIndexName, "PK");
  EXPECT_EQ(key.FIndexObjectID, 41);
  ASSERT_EQ(key.Columns.size(), 1u);
  EXPECT_EQ(key.Columns[0].ColumnName, "ID");
}

TEST(AdvDefs, EngineIndexesBecomeListsOfNamesAndSizes) {
  TFieldDefs fieldDefs(nullptr);
  AddIntegerFields(fieldDefs, {u"A", u"B", u"C"});
  TZIXIndexDefs zixIndexes;
  // Fields "A, B;C", descending "b", case-insensitive "c;A", and sizes "5;;40", where the empty
  // entry gives B the default 20.
  FillZIXIndexDef(*zixIndexes.AddCreated(), "K", "A, B;C", ixUnique | ixPrimary, false, "b", "c;A", "5;;40",
                  fieldDefs);
  FillZIXIndexDef(*zixIndexes.AddCreated(), "T", "C", 0, true, "", "", "", fieldDefs);
  TZIXAdvIndexDefs advIndexes;
  advIndexes.Add("Stale", "A", 0);
  // The stale entry is replaced. The lists are rebuilt in column order with semicolons, so "c;A"
  // comes back as "A;C" and every column gets a size, such as "5;20;40".
  ConvertZIXIndexDefsToAdvIndexDefs(zixIndexes, advIndexes);
  ASSERT_EQ(advIndexes.GetCount(), 2);
  const TZIXAdvIndexDef& key = *advIndexes.GetDef(0);
  EXPECT_EQ(key.FName, "K");
  EXPECT_EQ(key.FFields, "A;B;C");
  EXPECT_EQ(key.FDescFields, "B");
  EXPECT_EQ(key.FCaseInsFields, "A;C");
  EXPECT_EQ(key.FMaxIndexedSizes, "5;20;40");
  EXPECT_EQ(key.FOptions, ixUnique | ixPrimary);
  EXPECT_FALSE(key.FTemporary);
  EXPECT_TRUE(advIndexes.GetDef(1)->FTemporary);
  // The temporary index has no options, since none were given.
  EXPECT_EQ(advIndexes.GetDef(1)->FOptions, 0);

  // And back: the same columns.
  TZIXIndexDefs again;
  // Going back needs the framework fields to resolve the column names.
  ConvertAdvIndexDefsToZIXIndexDefs(advIndexes, again, fieldDefs);
  ASSERT_EQ(again.GetCount(), 2);
  EXPECT_EQ(ColumnsOf(*again.GetIndexDef(0)), ColumnsOf(*zixIndexes.GetIndexDef(0)));
  EXPECT_TRUE(again.GetIndexDef(0)->FPrimary && again.GetIndexDef(0)->FUnique);
  EXPECT_TRUE(again.GetIndexDef(1)->FTemporary);
}

TEST(AdvDefs, FrameworkIndexesGetWholeIndexOptionsWhereEveryFieldIsListed) {
  struct Case {
    std::string Fields;
    std::string DescFields;
    std::string CaseInsFields;
    TIndexOptions Options;
    TIndexOptions Expected;
  };
  // A whole-index option is set only when its list names every field in field order, ignoring case
  // and spaces, as "a;b " does for "A;B"; the lists themselves pass through unchanged.
  const std::vector<Case> cases = {
      {"A;B", "a;b ", "", ixUnique, ixUnique | ixDescending},
      {"A;B", "B", "A;B", 0, ixCaseInsensitive},
      {"A;B", "", "", ixPrimary, ixPrimary},
      {"A;B", "B;A", "", 0, 0},  // another order is not every field in order
  };
  TZIXAdvIndexDefs advIndexes;
  for (const Case& c : cases) advIndexes.Add("IX", c.Fields, c.Options, false, c.DescFields, c.CaseInsFields);
  TIndexDefs indexDefs(nullptr);
  ConvertAdvIndexDefsToIndexDefs(advIndexes, indexDefs);
  ASSERT_EQ(indexDefs.Count(), int32_t(cases.size()));
  for (size_t i = 0; i < cases.size(); ++i) {
    const TIndexDef& def = indexDefs[int32_t(i)];
    EXPECT_EQ(def.Options(), cases[i].Expected) << i;
    EXPECT_EQ(def.Name(), u"IX");
    EXPECT_EQ(def.Fields(), AnsiToWide(cases[i].Fields));
    EXPECT_EQ(def.DescFields(), AnsiToWide(cases[i].DescFields));
    EXPECT_EQ(def.CaseInsFields(), AnsiToWide(cases[i].CaseInsFields));
  }

  TZIXAdvIndexDefs back;
  // Converting back keeps the derived options and the lists verbatim, with no sizes and no
  // temporary flag.
  ConvertIndexDefsToAdvIndexDefs(indexDefs, back);
  ASSERT_EQ(back.GetCount(), int32_t(cases.size()));
  EXPECT_EQ(back.GetDef(0)->FOptions, ixUnique | ixDescending);
  EXPECT_EQ(back.GetDef(0)->FDescFields, "a;b ");
  EXPECT_EQ(back.GetDef(1)->FCaseInsFields, "A;B");
  EXPECT_TRUE(back.GetDef(0)->FMaxIndexedSizes.empty());
  EXPECT_FALSE(back.GetDef(0)->FTemporary);
}

// ---------------------------------------------------------------------------
// Field definitions

TEST(AdvDefs, BlockSizeZeroOrBelowBecomesTheDefault) {
  TZIXAdvFieldDefs advFields;
  // Each name is numbered by the count before adding, giving B0, B1 and B2.
  for (int32_t blockSize : {0, -5, 4096}) advFields.Add("B" + std::to_string(advFields.GetCount()), aftBlob)->FBLOBBlockSize = blockSize;
  TZIXFieldDefs fields;
  TZIXIndexDefs indexes;
  TZIXConstraintDefs constraints;
  ConvertAdvFieldDefsToZIXFieldDefs(advFields, fields, indexes, constraints, false);
  // Block sizes of zero and below both become 102400, while a positive size is kept.
  EXPECT_EQ(fields.GetDef(0)->FBLOBBlockSize, 102400);
  EXPECT_EQ(fields.GetDef(1)->FBLOBBlockSize, 102400);
  EXPECT_EQ(fields.GetDef(2)->FBLOBBlockSize, 4096);
}

TEST(AdvDefs, ARequiredAutoIncrementFieldIsNotRequiredInTheFramework) {
  // Every auto-increment type, also the 64-bit one that the framework sees
  // as a large integer; a required plain field stays required.
  std::vector<TZIXAdvancedFieldType> types = {aftAutoInc, aftAutoIncLargeint, aftAutoIncWord, aftInteger};
  TZIXAdvFieldDefs advFields;
  for (TZIXAdvancedFieldType type : types) advFields.Add("F" + std::to_string(advFields.GetCount()), type, 0, true);

  TFieldDefs fromAdvanced(nullptr);
  ConvertAdvFieldDefsToFieldDefs(advFields, fromAdvanced);

  TZIXFieldDefs zixFields;
  TZIXIndexDefs indexes;
  TZIXConstraintDefs constraints;
  ConvertAdvFieldDefsToZIXFieldDefs(advFields, zixFields, indexes, constraints, false);
  // The engine side still keeps one NOT NULL constraint for every field, auto-increment ones
  // included; only the framework drops the required flag.
  ASSERT_EQ(constraints.GetCount(), int32_t(types.size()));
  for (int32_t i = 0; i < zixFields.GetCount(); ++i) {
    // Each field and its NOT NULL constraint share an object ID, which is how the
    // engine-to-framework conversion pairs them.
    zixFields.GetDef(i)->FObjectID = 100 + i;
    static_cast<TZIXConstraintDefNotNull*>(constraints.GetDef(i))->FColumnObjectID = 100 + i;
  }
  TFieldDefs fromEngine(nullptr);
  ConvertZIXFieldDefsToFieldDefs(zixFields, constraints, fromEngine);

  for (const TFieldDefs* defs : {&fromAdvanced, &fromEngine}) {
    ASSERT_EQ(defs->Count(), 4);
    EXPECT_FALSE((*defs)[0].Required());
    EXPECT_EQ((*defs)[0].DataType(), ftAutoInc);
    EXPECT_FALSE((*defs)[1].Required());
    EXPECT_EQ((*defs)[1].DataType(), ftLargeint);
    EXPECT_FALSE((*defs)[2].Required());
    EXPECT_TRUE((*defs)[3].Required());
  }
}

TEST(AdvDefs, EngineFieldsBecomeFrameworkFieldsWithSizesOnlyWhereTheTypeHasOne) {
  TZIXFieldDefs zixFields;
  struct Case {
    TZIXAdvancedFieldType Type;
    int32_t Size;
    TFieldType Expected;
    int32_t ExpectedSize;
  };
  // Only string, wide string and byte types carry a size; a GUID comes back with size 0, and a
  // byte column becomes a word.
  const std::vector<Case> cases = {
      {aftString, 30, ftString, 30},     {aftWideString, 8, ftWideString, 8}, {aftBytes, 16, ftBytes, 16},
      {aftGuid, 38, ftGuid, 0},          {aftInteger, 0, ftInteger, 0},      {aftMemo, 0, ftMemo, 0},
      {aftTimeStamp, 0, ftTimeStamp, 0}, {aftByte, 0, ftWord, 0},
  };
  for (const Case& c : cases) {
    TZIXFieldDef* field = zixFields.AddCreated();
    field->FName = "F" + std::to_string(zixFields.GetCount());
    field->SetFieldDefDataType(c.Type, c.Size);
  }
  TZIXConstraintDefs none;
  TFieldDefs fieldDefs(nullptr);
  // Without constraints, no field is required.
  ConvertZIXFieldDefsToFieldDefs(zixFields, none, fieldDefs);
  ASSERT_EQ(fieldDefs.Count(), int32_t(cases.size()));
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(fieldDefs[int32_t(i)].DataType(), cases[i].Expected) << i;
    EXPECT_EQ(fieldDefs[int32_t(i)].Size(), cases[i].ExpectedSize) << i;
    EXPECT_FALSE(fieldDefs[int32_t(i)].Required());
  }
}

TEST(AdvDefs, FrameworkFieldsBecomeEngineFieldsOfTheirTypes) {
  TFieldDefs fieldDefs(nullptr);
  // The 300-character name is cut to 255, and a string of size 30 becomes a varchar with a memory
  // size of 31.
  fieldDefs.Add(std::u16string(300, u'N'), ftString, 30);
  fieldDefs.Add(u"Amount", ftCurrency);
  fieldDefs.Add(u"Note", ftWideMemo);
  TZIXFieldDefs zixFields;
  zixFields.AddCreated()->FName = "Stale";
  ConvertFieldDefsToZIXFieldDefs(fieldDefs, zixFields);
  ASSERT_EQ(zixFields.GetCount(), 3);
  EXPECT_EQ(zixFields.GetDef(0)->FName, std::string(255, 'N'));
  EXPECT_EQ(zixFields.GetDef(0)->FBaseFieldType, bftVarchar);
  EXPECT_EQ(zixFields.GetDef(0)->FMemoryDataSize, 31);
  EXPECT_EQ(zixFields.GetDef(1)->FAdvancedFieldType, aftCurrency);
  EXPECT_EQ(zixFields.GetDef(2)->FBaseFieldType, bftWideClob);

  TFieldDefs unsupported(nullptr);
  unsupported.Add(u"Object", ftADT);
  // A type with no engine counterpart raises native error 30289.
  EXPECT_EQ(NativeErrorOf([&] { ConvertFieldDefsToZIXFieldDefs(unsupported, zixFields); }), 30289);
}

TEST(AdvDefs, FrameworkNamesAreFoundWithoutCaseAndAlgorithmsConvertByName) {
  TFieldDefs fieldDefs(nullptr);
  AddIntegerFields(fieldDefs, {u"Title"});
  // The field lookup ignores case but needs the whole name.
  EXPECT_TRUE(FindFieldInFieldDefs(fieldDefs, "TITLE"));
  EXPECT_FALSE(FindFieldInFieldDefs(fieldDefs, "Titles"));

  EXPECT_EQ(ConvertZIXCompressionAlgorithmToCompressionAlgorithm(acaNone), TCompressionAlgorithm::caNone);
  EXPECT_EQ(ConvertZIXCompressionAlgorithmToCompressionAlgorithm(acaZLIB), TCompressionAlgorithm::caZLIB);
  EXPECT_EQ(ConvertZIXCompressionAlgorithmToCompressionAlgorithm(acaBZIP), TCompressionAlgorithm::caBZIP);
  EXPECT_EQ(ConvertZIXCompressionAlgorithmToCompressionAlgorithm(acaPPM), TCompressionAlgorithm::caPPM);
  // A value outside the known algorithms converts to none.
  EXPECT_EQ(ConvertZIXCompressionAlgorithmToCompressionAlgorithm(TZIXCompressionAlgorithm(7)),
            TCompressionAlgorithm::caNone);
}

// Engine definitions of every declared type: BLOB settings on the BLOB
// types, auto-increment settings on the auto-increment ones, a default on
// the integers and texts; every third field NOT NULL, every fourth with a
// range. The constraints are linked by object ID, as a stored table's are.
struct TEveryTypeTable {
  // Every setting derives from the field's position n. Take n = 1: its check has minimum -1 and
  // maximum 1, since 1 % 8 is 1. For n = 5 the check has minimum -5 and no maximum, and positions
  // 0, 3, 6 and so on are NOT NULL.
  TEveryTypeTable() {
    for (TZIXAdvancedFieldType type : EveryAdvancedType()) {
      TZIXFieldDef* field = Fields.AddCreated();
      int32_t n = Fields.GetCount() - 1;
      field->FName = "F" + std::to_string(n);
      field->FObjectID = 500 + n;
      field->SetFieldDefDataType(type, SizeFor(type));
      if (IsBLOBFieldType(type)) {
        field->FBLOBCompressionAlgorithm = TZIXCompressionAlgorithm(n % 4);
        field->FBLOBCompressionMode = uint8_t(n % 10);
        field->FBLOBBlockSize = 4096 * (n % 3 + 1);
      }
      if (IsAutoincFieldType(type)) {
        field->FAutoincIncrement = n;
        field->FAutoincInitialValue = 10 + n;
        field->FAutoincMinValue = -n;
        field->FAutoincMaxValue = 1000 + n;
        field->FAutoincCycled = n % 2 == 0;
      }
      if (type == aftInteger) field->FDefaultValue = IntValue(n);
      if (type == aftString) field->FDefaultValue = TextValue("default");
      if (n % 3 == 0) {
        TZIXConstraintDefNotNull* notNull = Constraints.AddNotNull();
        notNull->FColumnName = field->FName;
        notNull->FColumnObjectID = field->FObjectID;
      }
      if (n % 4 == 1) {
        TZIXConstraintDefCheck* check = Constraints.AddCheck();
        check->FColumnName = field->FName;
        check->FColumnObjectID = field->FObjectID;
        check->FMinValue = IntValue(-n);
        if (n % 8 == 1) check->FMaxValue = IntValue(n);
      }
    }
    // The visible list is a copy in which each field points to its own physical position through
    // FFieldNoReference.
    Visible.Assign(Fields);
    for (int32_t i = 0; i < Visible.GetCount(); ++i) Visible.GetDef(i)->FFieldNoReference = i;
  }

  TZIXFieldDefs Fields;
  TZIXFieldDefs Visible;
  TZIXConstraintDefs Constraints;
};

TEST(AdvDefs, EngineFieldsOfEveryTypeSurviveTheWayThroughAdvancedDefinitions) {
  TEveryTypeTable table;
  TZIXAdvFieldDefs advFields;
  // Arguments: the visible fields, the physical fields, their constraints, then the output list.
  ConvertZIXFieldDefsToAdvFieldDefs(table.Visible, table.Fields, table.Constraints, advFields);
  ASSERT_EQ(advFields.GetCount(), table.Fields.GetCount());
  for (int32_t i = 0; i < advFields.GetCount(); ++i) {
    EXPECT_EQ(advFields.GetDef(i)->FObjectID, 500 + i);
    // Required comes from the NOT NULL constraints, which are present exactly where n % 3 is 0.
    EXPECT_EQ(advFields.GetDef(i)->FRequired, i % 3 == 0) << i;
  }
  // A GUID's length is implied by its type.
  EXPECT_EQ(advFields.Find("F" + std::to_string(aftGuid - aftChar))->FSize, 0);

  TZIXFieldDefs fields;
  TZIXConstraintDefs constraints;
  TZIXIndexDefs noIndexes;
  // The conversion back uses no indexes, so only field constraints are produced.
  ConvertAdvFieldDefsToZIXFieldDefs(advFields, fields, noIndexes, constraints, false);
  ASSERT_EQ(fields.GetCount(), table.Fields.GetCount());
  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    const TZIXFieldDef& before = *table.Fields.GetDef(i);
    const TZIXFieldDef& after = *fields.GetDef(i);
    SCOPED_TRACE(AftToStr(before.FAdvancedFieldType));
    EXPECT_EQ(after.FName, before.FName);
    EXPECT_EQ(after.FAdvancedFieldType, before.FAdvancedFieldType);
    EXPECT_EQ(after.FBaseFieldType, before.FBaseFieldType);
    // GUID sizes are not compared, because the advanced definition stores 0 for them.
    if (before.FAdvancedFieldType != aftGuid) {
      EXPECT_EQ(after.FFieldSize, before.FFieldSize);
      EXPECT_EQ(after.FMemoryDataSize, before.FMemoryDataSize);
    }
    EXPECT_EQ(after.FBLOBCompressionAlgorithm, before.FBLOBCompressionAlgorithm);
    EXPECT_EQ(after.FBLOBCompressionMode, before.FBLOBCompressionMode);
    EXPECT_EQ(after.FBLOBBlockSize, before.FBLOBBlockSize);
    EXPECT_EQ(after.FAutoincIncrement, before.FAutoincIncrement);
    EXPECT_EQ(after.FAutoincInitialValue, before.FAutoincInitialValue);
    EXPECT_EQ(after.FAutoincMinValue, before.FAutoincMinValue);
    EXPECT_EQ(after.FAutoincMaxValue, before.FAutoincMaxValue);
    EXPECT_EQ(after.FAutoincCycled, before.FAutoincCycled);
    EXPECT_TRUE(SameValue(after.FDefaultValue, before.FDefaultValue));
  }
  // The same constraints, of the same fields, by name now (a table links
  // them to object IDs when it is created).
  ASSERT_EQ(constraints.GetCount(), table.Constraints.GetCount());
  int32_t notNulls = 0, checks = 0;
  // Each constraint's field is looked up by column name, and n is recovered from that field's
  // object ID minus 500.
  for (int32_t i = 0; i < constraints.GetCount(); ++i) {
    const auto& after = static_cast<const TZIXColumnConstraintDef&>(*constraints.GetDef(i));
    const TZIXFieldDef& field = *table.Fields.FindByName(after.FColumnName);
    if (after.FConstraintType == ctNotNull) {
      ++notNulls;
      EXPECT_EQ((field.FObjectID - 500) % 3, 0) << after.FColumnName;
      continue;
    }
    ++checks;
    ASSERT_EQ(after.FConstraintType, ctCheck);
    int32_t n = field.FObjectID - 500;
    const auto& check = static_cast<const TZIXConstraintDefCheck&>(after);
    EXPECT_EQ(check.FMinValue.AsInteger(), -n);
    // A maximum exists only where n % 8 is 1.
    EXPECT_EQ(check.FMaxValue.IsNull(), n % 8 != 1);
  }
  EXPECT_EQ(notNulls + checks, table.Constraints.GetCount());
  EXPECT_GT(notNulls, 0);
  EXPECT_GT(checks, 0);
}

TEST(AdvDefs, ConstraintsReachTheVisibleFieldThatShowsTheirField) {
  TEveryTypeTable table;
  // Show F3 (NOT NULL) as the first field and F1 (range) as the second;
  // F0 (NOT NULL) is not shown.
  TZIXFieldDefs visible;
  // The visible fields are renamed copies in another order; FFieldNoReference is what ties each
  // one back to its physical field and constraints.
  for (int32_t physical : {3, 1, 2}) {
    TZIXFieldDef* field = visible.AddCreated();
    field->Assign(*table.Fields.GetDef(physical));
    field->FName = "Shown" + std::to_string(physical);
    field->FFieldNoReference = physical;
  }
  TZIXAdvFieldDefs advFields;
  ConvertZIXFieldDefsToAdvFieldDefs(visible, table.Fields, table.Constraints, advFields);
  ASSERT_EQ(advFields.GetCount(), 3);
  EXPECT_EQ(advFields.GetDef(0)->FName, "Shown3");
  EXPECT_TRUE(advFields.GetDef(0)->FRequired);
  EXPECT_FALSE(advFields.GetDef(1)->FRequired);
  EXPECT_EQ(advFields.GetDef(1)->FMinValue.AsInteger(), -1);
  EXPECT_EQ(advFields.GetDef(1)->FMaxValue.AsInteger(), 1);
  EXPECT_FALSE(advFields.GetDef(2)->FRequired);
  // F2 has no range, since 2 % 4 is not 1, and it is not NOT NULL either.
  EXPECT_TRUE(advFields.GetDef(2)->FMinValue.IsNull());
}

// A constraint kind the conversion does not know.
class TForeignKeyDef : public TZIXConstraintDef {
 public:
  // The constraint type and 0 are passed to the base constructor.
  TForeignKeyDef() : TZIXConstraintDef(ctFK, 0) {}
};

TEST(AdvDefs, ConstraintsOfMissingFieldsOrUnknownKindsRaise) {
  struct Case {
    const char* What;
    std::function<void(TZIXConstraintDefs&)> Add;
    int32_t Code;
  };
  // Object ID 9 matches no field, because the table's IDs start at 500. A missing NOT NULL field
  // gives 30032, a missing check field 30031, and a foreign key 30039; primary and unique
  // constraints are skipped, so 0 means nothing was raised.
  const std::vector<Case> cases = {
      {"NOT NULL of a missing field", [](TZIXConstraintDefs& defs) { defs.AddNotNull()->FColumnObjectID = 9; }, 30032},
      {"check of a missing field", [](TZIXConstraintDefs& defs) { defs.AddCheck()->FColumnObjectID = 9; }, 30031},
      {"foreign key", [](TZIXConstraintDefs& defs) { defs.Add(std::make_unique<TForeignKeyDef>()); }, 30039},
      {"key constraints are passed over", [](TZIXConstraintDefs& defs) { defs.AddPK(); defs.AddUnique(); }, 0},
  };
  TEveryTypeTable table;
  for (const Case& c : cases) {
    TZIXConstraintDefs constraints;
    c.Add(constraints);
    TZIXAdvFieldDefs advFields;
    EXPECT_EQ(NativeErrorOf([&] { ConvertZIXFieldDefsToAdvFieldDefs(table.Visible, table.Fields, constraints, advFields); }),
              c.Code)
        << c.What;
  }
  TZIXConstraintDefs constraints;
  constraints.AddNotNull()->FColumnObjectID = 9;
  TZIXAdvFieldDefs advFields;
  // The message names the missing field by its object ID.
  EXPECT_NE(ErrorText([&] { ConvertZIXFieldDefsToAdvFieldDefs(table.Visible, table.Fields, constraints, advFields); })
                .find("Field #9 not found"),
            std::string::npos);
}

TEST(AdvDefs, AdvancedFieldsKeepNameSizeAndRequiredThroughTheFrameworkWhileTheTypeTableChangesSome) {
  // The framework has fewer types: the first row of the type table that
  // carries a framework type gives the type that comes back.
  const std::vector<std::pair<TZIXAdvancedFieldType, TZIXAdvancedFieldType>> changed = {
      {aftWideString, aftWideChar},     {aftShortint, aftSmallint},        {aftByte, aftWord},
      {aftCardinal, aftLargeint},       {aftAutoIncShortint, aftAutoInc}, {aftAutoIncSmallint, aftAutoInc},
      {aftAutoIncInteger, aftAutoInc},  {aftAutoIncLargeint, aftLargeint}, {aftAutoIncByte, aftAutoInc},
      {aftAutoIncWord, aftAutoInc},     {aftAutoIncCardinal, aftAutoInc},  {aftSingle, aftDouble},
      {aftExtended, aftDouble},
  };
  TZIXAdvFieldDefs advFields;
  for (TZIXAdvancedFieldType type : EveryAdvancedType()) {
    int32_t n = advFields.GetCount();
    // Sizes vary by n so that a lost size shows up. Even positions are required, except
    // auto-increment types, whose required flag the framework drops.
    advFields.Add("Col" + std::to_string(n), type, SizeFor(type) + n, !IsAutoincFieldType(type) && n % 2 == 0);
  }
  TFieldDefs fieldDefs(nullptr);
  ConvertAdvFieldDefsToFieldDefs(advFields, fieldDefs);
  TZIXAdvFieldDefs back;
  ConvertFieldDefsToAdvFieldDefs(fieldDefs, back);
  ASSERT_EQ(back.GetCount(), advFields.GetCount());
  for (int32_t i = 0; i < back.GetCount(); ++i) {
    const TZIXAdvFieldDef& before = *advFields.GetDef(i);
    const TZIXAdvFieldDef& after = *back.GetDef(i);
    SCOPED_TRACE(AftToStr(before.FDataType));
    EXPECT_EQ(after.FName, before.FName);
    EXPECT_EQ(after.FSize, before.FSize);
    EXPECT_EQ(after.FRequired, before.FRequired);
    TZIXAdvancedFieldType expected = before.FDataType;
    // A type not listed in the changed pairs must come back unchanged.
    for (const auto& [from, to] : changed)
      if (from == before.FDataType) expected = to;
    EXPECT_EQ(after.FDataType, expected);
  }
}

// ---------------------------------------------------------------------------
// A table in a database file

class AdvDefsOnFile : public testing::Test {
 protected:
  // The database file is created before each test; Folder is declared before Path because Path is
  // built from it.
  AdvDefsOnFile() { CreateDiskDatabase(Path); }

  TDiskCursorOpenerScope Opener;
  TScratchFolder Folder;
  std::string Path = Folder.File("db.zix");
};

TEST_F(AdvDefsOnFile, ATableCreatedFromAdvancedDefinitionsReadsBackAsThem) {
  TZIXAdvFieldDefs advFields;
  // The increment of 5 must survive storage.
  advFields.Add("ID", aftAutoInc, 0, true)->FAutoincIncrement = 5;
  TZIXAdvFieldDef* name = advFields.Add("Name", aftWideString, 40, true);
  name->FDefaultValue = WideValue(u"\u06CC");
  TZIXAdvFieldDef* age = advFields.Add("Age", aftSmallint);
  age->FMinValue = IntValue(0);
  age->FMaxValue = IntValue(150);
  // Block size 0 is stored as the default, as the checks below expect.
  advFields.Add("Photo", aftGraphic, 0, false, TCompressionAlgorithm::caBZIP, 9)->FBLOBBlockSize = 0;
  advFields.Add("Code", aftString, 8, true);
  TZIXAdvIndexDefs advIndexes;
  advIndexes.Add("PK", "ID", ixPrimary | ixUnique);
  // Only Name gets a size, so Age reads back with the default 20.
  advIndexes.Add("ByNameAge", "Name, Age", ixUnique, false, "age", "NAME", "12");
  advIndexes.Add("ByCode", "Code", ixDescending | ixCaseInsensitive);

  TFieldDefs fieldDefs(nullptr);
  // Framework fields come first because the index conversion needs them to find index fields; the
  // field conversion then takes the engine indexes to derive key constraints.
  ConvertAdvFieldDefsToFieldDefs(advFields, fieldDefs);
  TZIXIndexDefs zixIndexes;
  ConvertAdvIndexDefsToZIXIndexDefs(advIndexes, zixIndexes, fieldDefs);
  TZIXFieldDefs zixFields;
  TZIXConstraintDefs zixConstraints;
  ConvertAdvFieldDefsToZIXFieldDefs(advFields, zixFields, zixIndexes, zixConstraints, false);
  {
    TOpenDatabase open(Path, false);
    TZIXDiskTableData table(open.Data);
    TDiskTableCursor cursor(table, open.Session, "People");
    table.CreateTable(&cursor, zixFields, zixIndexes, zixConstraints);
  }

  TOpenDatabase open(Path, false);
  TDiskTableHandle table(open, "People");
  TZIXAdvFieldDefs readFields;
  ConvertZIXFieldDefsToAdvFieldDefs(*table.Cursor->FVisibleFieldDefs, *table.Table->GetFieldDefs(),
                                    *table.Table->FConstraintManager->FConstraintDefs, readFields);
  ASSERT_EQ(readFields.GetCount(), advFields.GetCount());
  for (int32_t i = 0; i < readFields.GetCount(); ++i) {
    const TZIXAdvFieldDef& before = *advFields.GetDef(i);
    const TZIXAdvFieldDef& after = *readFields.GetDef(i);
    SCOPED_TRACE(before.FName);
    EXPECT_EQ(after.FName, before.FName);
    EXPECT_GE(after.FObjectID, 0);
    EXPECT_EQ(after.FDataType, before.FDataType);
    EXPECT_EQ(after.FSize, before.FSize);
    EXPECT_EQ(after.FRequired, before.FRequired);
    EXPECT_EQ(after.FAutoincIncrement, before.FAutoincIncrement);
    EXPECT_EQ(after.FBLOBCompressionAlgorithm, before.FBLOBCompressionAlgorithm);
    EXPECT_EQ(after.FBLOBCompressionMode, before.FBLOBCompressionMode);
    EXPECT_EQ(after.FBLOBBlockSize, before.FBLOBBlockSize > 0 ? before.FBLOBBlockSize : 102400);
    // The default may come back as another type that still has the same wide text.
    EXPECT_TRUE(SameValue(after.FDefaultValue, before.FDefaultValue) ||
                after.FDefaultValue.AsWideString() == before.FDefaultValue.AsWideString());
    EXPECT_EQ(after.FMinValue.IsNull(), before.FMinValue.IsNull());
    if (!before.FMinValue.IsNull()) {
      EXPECT_EQ(after.FMinValue.AsInteger(), before.FMinValue.AsInteger());
    }
    if (!before.FMaxValue.IsNull()) {
      EXPECT_EQ(after.FMaxValue.AsInteger(), before.FMaxValue.AsInteger());
    }
  }

  TZIXAdvIndexDefs readIndexes;
  ConvertZIXIndexDefsToAdvIndexDefs(*table.Table->GetIndexDefs(), readIndexes);
  ASSERT_EQ(readIndexes.GetCount(), 3);
  const TZIXAdvIndexDef* key = readIndexes.Find("PK");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->FOptions, ixPrimary | ixUnique);
  const TZIXAdvIndexDef* byNameAge = readIndexes.Find("ByNameAge");
  ASSERT_NE(byNameAge, nullptr);
  EXPECT_EQ(byNameAge->FFields, "Name;Age");
  EXPECT_EQ(byNameAge->FDescFields, "Age");
  EXPECT_EQ(byNameAge->FCaseInsFields, "Name");
  EXPECT_EQ(byNameAge->FMaxIndexedSizes, "12;20");
  EXPECT_EQ(byNameAge->FOptions, ixUnique);
  const TZIXAdvIndexDef* byCode = readIndexes.Find("ByCode");
  ASSERT_NE(byCode, nullptr);
  EXPECT_EQ(byCode->FDescFields, "Code");
  EXPECT_EQ(byCode->FCaseInsFields, "Code");
  // Whole-index descending and case-insensitive options are stored as per-column lists, so the
  // read-back definition carries them in the lists and has no options.
  EXPECT_EQ(byCode->FOptions, 0);

  // The key constraints were stored under their derived names.
  std::vector<std::string> keyNames;
  const TZIXConstraintDefs& stored = *table.Table->FConstraintManager->FConstraintDefs;
  for (int32_t i = 0; i < stored.GetCount(); ++i)
    if (stored.GetDef(i)->FConstraintType == ctPK || stored.GetDef(i)->FConstraintType == ctUnique)
      keyNames.push_back(stored.GetDef(i)->FName);
  EXPECT_EQ(keyNames, (std::vector<std::string>{"C_PK$ID", "C_Unique$Name$Age"}));

  // The framework sees the required fields, but not the auto-increment
  // one, and the whole-index options of ByCode.
  TFieldDefs readFieldDefs(nullptr);
  ConvertZIXFieldDefsToFieldDefs(*table.Table->GetFieldDefs(), stored, readFieldDefs);
  std::vector<bool> required;
  for (int32_t i = 0; i < readFieldDefs.Count(); ++i) required.push_back(readFieldDefs[i].Required());
  // ID is required but auto-increment, so only Name and Code come out required.
  EXPECT_EQ(required, (std::vector<bool>{false, true, false, false, true}));
  TIndexDefs readIndexDefs(nullptr);
  ConvertAdvIndexDefsToIndexDefs(readIndexes, readIndexDefs);
  // The framework options are derived again from the lists that name every field.
  EXPECT_EQ(readIndexDefs.Find(u"ByCode").Options(), ixDescending | ixCaseInsensitive);
}

}  // namespace
