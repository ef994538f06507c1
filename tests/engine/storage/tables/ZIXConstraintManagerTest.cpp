// The constraint manager: linking, automatic names, and the check of a
// record against primary-key, unique, NOT NULL and check constraints.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "engine/values/ZIXStream.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/tables/ManagedTableTestSupport.h"
#include "tests/platform/os/PinnedEnvironment.h"

namespace {

// The declared but refused kind.
class TForeignKeyDef : public TZIXConstraintDef {
 public:
  // Sets only the kind ctFK and a second argument of 0, so the manager meets a foreign-key
  // definition with nothing else set; the tests below expect every path that reaches it to raise.
  TForeignKeyDef() : TZIXConstraintDef(ctFK, 0) {}
};

// One table with every kind: a primary key on (A, B), a unique index on
// U, NOT NULL on D, a check 1..10 on C.
struct TConstrainedTable {
  // Field numbers follow the AddField order (A 0, B 1, C 2, D 3, U 4), which SetInt, SetNull and
  // SetText use below. The two indexes are created before the NOT NULL and check definitions are
  // added, so their key constraints sit at positions 0 and 1. Linking runs before automatic
  // naming, which fills the empty names given here.
  TConstrainedTable() {
    table.AddField("A", aftInteger);
    table.AddField("B", aftInteger);
    table.AddField("C", aftInteger);
    table.AddField("D", aftString, 10);
    table.AddField("U", aftInteger);
    table.Layout();
    // The primary index comes first so its constraint is definition 0 and the unique one
    // definition 1; KeyConstraintsComeFromTheirIndexes reads them by those positions.
    primaryID = AddIndex({"A", "B"}, true, "PK_AB");
    uniqueID = AddIndex({"U"}, false, "UQ_U");
    TZIXConstraintDefs& defs = table.Constraints().FConstraintDefs.Edit();
    defs.AddNotNull()->SetNames("D", "T", "");
    TZIXConstraintDefCheck* check = defs.AddCheck();
    check->SetNames("C", "T", "");
    check->FMinValue.SetAsInteger(1);
    check->FMaxValue.SetAsInteger(10);
    table.Constraints().LinkObjectIds();
    table.Constraints().FillConstraintAutoNames();
  }

  // Both indexes are unique, and only the primary flag tells them apart. The index is created
  // through a cursor in session 0, its constraint is derived from the same definition, and session
  // 0's changes are applied so that later checks see both. The two extra name lists hold one empty
  // string per field.
  int32_t AddIndex(const std::vector<std::string>& fields, bool primary, const std::string& name) {
    TZIXIndexDef indexDef;
    indexDef.FName = name;
    indexDef.AssignByNames(fields, std::vector<std::string>(fields.size()), std::vector<std::string>(fields.size()));
    indexDef.FPrimary = primary;
    indexDef.FUnique = true;
    TTableRecordCursor cursor(table.Session0(), table);
    int32_t indexID = table.Manager().CreateIndex(&cursor, indexDef);
    table.Constraints().AddConstraintFromIndex(indexDef);
    table.Pages.ApplyChanges(0);
    return indexID;
  }

  // A record that satisfies every constraint.
  TBytes Valid(int32_t a, int32_t u) {
    // B is always 0, so the key is (a, 0): two records with the same a collide on the primary key,
    // and two with the same u collide on the unique index. C = 5 lies inside 1..10 and D is set.
    TBytes record = table.NewRecord();
    table.SetInt(record, 0, a);
    table.SetInt(record, 1, 0);
    table.SetInt(record, 2, 5);
    table.SetText(record, 3, "d");
    table.SetInt(record, 4, u);
    return record;
  }

  // The error CheckConstraints raises, 0 when the record passes.
  int32_t Check(const TBytes& record, bool toInsert = true, const TBytes* old = nullptr, bool checkUnique = true) {
    // The sixth argument is true, so a violation raises and NativeErrorOf reports its code. The
    // inner EXPECT_TRUE only runs when nothing was raised, and Check then gives 0.
    return NativeErrorOf([&] {
      EXPECT_TRUE(table.Constraints().CheckConstraints(0, record.data(), old ? old->data() : nullptr, toInsert, {0, 0},
                                                       true, checkUnique));
    });
  }

  TManagedTable table;
  // IDs returned by CreateIndex, compared against the constraints' FIndexObjectID and used to
  // delete a constraint by its index.
  int32_t primaryID = 0;
  int32_t uniqueID = 0;
};

// Returns the message of an EZIXException, or an empty string when the action raises nothing; any
// other exception passes through.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EZIXException& error) {
    return error.what();
  }
  return "";
}

}  // namespace

TEST(ZIXConstraintManager, KeyConstraintsComeFromTheirIndexes) {
  TConstrainedTable t;
  const TZIXConstraintDefs& defs = *t.table.Constraints().FConstraintDefs;
  ASSERT_EQ(defs.GetCount(), 4);
  const auto& primary = static_cast<const TZIXConstraintDefUnique&>(*defs.GetDef(0));
  EXPECT_EQ(primary.FConstraintType, ctPK);
  EXPECT_EQ(primary.FName, "C_PK$A$B");
  EXPECT_EQ(primary.FIndexObjectID, t.primaryID);
  EXPECT_EQ(primary.FObjectID, t.uniqueID - 1) << "an object ID of its own, after the index's";
  ASSERT_EQ(primary.Columns.size(), 2u);
  EXPECT_EQ(primary.Columns[1].ColumnObjectID, t.table.FieldDefs().GetDef(1)->FObjectID);
  EXPECT_EQ(defs.GetDef(1)->FName, "C_Unique$U");

  // An index with FUnique and FPrimary never set yields no constraint and leaves the list it was
  // given empty.
  TZIXIndexDef plain;
  plain.FName = "PLAIN";
  plain.AssignByNames({"C"}, {""}, {""});
  TZIXConstraintDefs scratch;
  EXPECT_EQ(AddConstraintForIndex(plain, scratch), nullptr);
  EXPECT_EQ(scratch.GetCount(), 0);

  // Removing the unique index's constraint moves the NOT NULL definition from position 2 to 1.
  t.table.Constraints().DeleteConstraintForIndexID(t.uniqueID);
  EXPECT_EQ(defs.GetCount(), 3);
  EXPECT_EQ(defs.GetDef(1)->FConstraintType, ctNotNull);
  // An index ID with no constraint leaves the list as it was.
  t.table.Constraints().DeleteConstraintForIndexID(12345);
  EXPECT_EQ(defs.GetCount(), 3);
}

TEST(ZIXConstraintManager, RecordsAreCheckedAgainstEveryKind) {
  TConstrainedTable t;
  EXPECT_EQ(t.Check(t.Valid(1, 1)), 0) << "an empty table has no duplicates";
  // The stored record (1, 0) with U = 1 is applied so that the duplicate searches below find it.
  TZIXPageItemID first = t.table.Insert(t.Valid(1, 1));
  t.table.Pages.ApplyChanges(0);

  // Both primary-key columns NULL is refused, and the message names the key's columns as 'A,B'.
  TBytes keyless = t.Valid(2, 2);
  t.table.SetNull(keyless, 0);
  t.table.SetNull(keyless, 1);
  EXPECT_EQ(t.Check(keyless), 30330);
  EXPECT_NE(MessageOf([&] {
              t.table.Constraints().CheckConstraints(0, keyless.data(), nullptr, true, {0, 0}, true, true);
            }).find("'A,B'"),
            std::string::npos);
  TBytes halfKey = t.Valid(2, 2);
  t.table.SetNull(halfKey, 0);
  EXPECT_EQ(t.Check(halfKey), 0) << "one key field set passes the null test";

  // Valid(1, 2) repeats the stored key (1, 0), while Valid(2, 1) has a new key but repeats U.
  EXPECT_EQ(t.Check(t.Valid(1, 2)), 30319) << "the key (1, 0) again";
  EXPECT_EQ(t.Check(t.Valid(2, 1)), 30320) << "U = 1 again";
  TBytes self = t.table.Record(first);
  EXPECT_EQ(t.Check(self, false, &self), 0) << "an update that keeps its keys is no duplicate of itself";
  // The old record's key is (9, 0), so the new key (1, 0) is a change that lands on the stored
  // record.
  TBytes other = t.Valid(9, 9);
  EXPECT_EQ(t.Check(self, false, &other), 30319) << "an update onto another record's key";

  TBytes noD = t.Valid(3, 3);
  t.table.SetNull(noD, 3);
  EXPECT_EQ(t.Check(noD), 30026);

  struct Bound {
    int32_t value;
    int32_t error;
  };
  // The check's range is inclusive: 1 and 10 pass, while 0 and -100 below it share one error and
  // 11 above it gets another.
  for (Bound bound : {Bound{0, 30029}, Bound{1, 0}, Bound{10, 0}, Bound{11, 30030}, Bound{-100, 30029}}) {
    TBytes record = t.Valid(4, 4);
    t.table.SetInt(record, 2, bound.value);
    EXPECT_EQ(t.Check(record), bound.error) << bound.value;
  }
  TBytes nullC = t.Valid(4, 4);
  t.table.SetNull(nullC, 2);
  EXPECT_EQ(t.Check(nullC), 0) << "a NULL passes a check";
}

TEST(ZIXConstraintManager, AnUpdateLearnsWhetherItKeepsEveryIndexsColumns) {
  // The answer the key check works out, handed on to the change; none
  // where the check did not ask.
  TConstrainedTable t;
  TZIXBaseConstraintManager& constraints = t.table.Constraints();
  const TBytes old = t.Valid(1, 1);
  struct Case {
    const char* name;
    int32_t fieldNo;  // changed to 2, or set NULL when setNull
    bool setNull;
    bool toInsert, checkUnique;
    std::optional<bool> expected;
  };
  const Case cases[] = {
      {"a column outside every index", 2, false, false, true, true},
      {"a column outside every index set NULL", 2, true, false, true, true},
      {"a column of the primary key", 0, false, false, true, false},
      {"the second column of the primary key set NULL", 1, true, false, true, false},
      {"the unique column", 4, false, false, true, false},
      {"an insert", 2, false, true, true, std::nullopt},
      {"no key checked", 0, false, false, false, std::nullopt},
  };
  // keysKept is left empty for an insert and when checkUnique is false. Otherwise it is true only
  // when no primary-key or unique column changed, and setting such a column to NULL counts as a
  // change.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh copy of old, so changes from one case never carry into the
    // next.
    TBytes record = old;
    if (c.setNull)
      t.table.SetNull(record, c.fieldNo);
    else
      t.table.SetInt(record, c.fieldNo, 2);
    std::optional<bool> keysKept;
    // The sixth argument is false here, so a violation would give false instead of raising; every
    // case is valid, so the call must return true.
    EXPECT_TRUE(constraints.CheckConstraints(0, record.data(), old.data(), c.toInsert, {0, 0}, false, c.checkUnique,
                                             &keysKept));
    EXPECT_EQ(keysKept, c.expected);
  }
}

TEST(ZIXConstraintManager, AnUpdateThatKeepsItsKeysIsStillCheckedForEveryOtherRule) {
  // Keys kept spare the search for duplicates, nothing else: a NULL
  // primary key the record keeps, a NULL in a NOT NULL column and a value
  // out of a check's range are refused as for any record.
  TConstrainedTable t;
  TBytes old = t.Valid(1, 1);
  t.table.SetNull(old, 0);
  t.table.SetNull(old, 1);
  // The old and the new record are the same, yet the NULL key is still refused.
  EXPECT_EQ(t.Check(old, false, &old), 30330);
  TBytes kept = t.Valid(1, 1);
  EXPECT_EQ(t.Check(kept, false, &kept), 0);
  TBytes halfNull = kept;
  t.table.SetNull(halfNull, 1);
  EXPECT_EQ(t.Check(halfNull, false, &halfNull), 0) << "one key column with a value is enough";
  TBytes noD = kept;
  t.table.SetNull(noD, 3);
  EXPECT_EQ(t.Check(noD, false, &kept), 30026);
  TBytes outOfRange = kept;
  t.table.SetInt(outOfRange, 2, 11);
  EXPECT_EQ(t.Check(outOfRange, false, &kept), 30030);
}

// An update whose keys stay as they were skips only the look-ups of those
// keys: every other rule is still checked on the new record, a kept
// primary key with no value still refused, a column gone still reported.
TEST(ZIXConstraintManager, AnUpdateKeepingItsKeysStillMeetsEveryOtherRule) {
  // The stored record has key (1, 0), the same key every old record below keeps, so a duplicate
  // search would wrongly find it.
  TConstrainedTable t;
  t.table.Insert(t.Valid(1, 1));
  t.table.Pages.ApplyChanges(0);
  struct Case {
    const char* what;
    std::function<void(TBytes&)> change;  // applied to the old and the new record
    std::function<void(TBytes&)> changeNew;
    int32_t error;
  };
  const Case cases[] = {
      {"nothing but C changed", [](TBytes&) {}, [&](TBytes& r) { t.table.SetInt(r, 2, 6); }, 0},
      {"D set to NULL", [](TBytes&) {}, [&](TBytes& r) { t.table.SetNull(r, 3); }, 30026},
      {"C out of its check", [](TBytes&) {}, [&](TBytes& r) { t.table.SetInt(r, 2, 11); }, 30030},
      {"a kept key with no value", [&](TBytes& r) { t.table.SetNull(r, 0), t.table.SetNull(r, 1); },
       [](TBytes&) {}, 30330},
      {"a kept key with half a value", [&](TBytes& r) { t.table.SetNull(r, 0); }, [](TBytes&) {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The old record's own key is (1, 0), stored: a key it keeps is no
    // duplicate of it.
    TBytes old = t.Valid(1, 1);
    // The shared change is applied before the copy, so old and new agree on it and the keys count
    // as kept; changeNew then alters only the new record.
    c.change(old);
    TBytes changed = old;
    c.changeNew(changed);
    EXPECT_EQ(t.Check(changed, false, &old), c.error);
  }
  // A NOT NULL constraint whose column is gone is reported as such.
  TZIXConstraintDefs& defs = t.table.Constraints().FConstraintDefs.Edit();
  // Points every NOT NULL definition at column object ID 99999 instead of D's, and the check then
  // raises the error for a column it cannot find.
  for (int32_t defNo = 0; defNo < defs.GetCount(); ++defNo)
    if (defs.GetDef(defNo)->FConstraintType == ctNotNull)
      static_cast<TZIXConstraintDefNotNull&>(*defs.GetDef(defNo)).FColumnObjectID = 99999;
  TBytes record = t.Valid(1, 1);
  EXPECT_EQ(t.Check(record, false, &record), 30024);
}

// The record breaks the primary key and NOT NULL, and a foreign key is appended last. Without
// raising, the call returns false with or without key checks. With raising and no key checks it
// stops at NOT NULL, so the foreign key is never reached.
TEST(ZIXConstraintManager, TheFirstViolationEndsTheCheck) {
  TConstrainedTable t;
  TZIXBaseConstraintManager& constraints = t.table.Constraints();
  TBytes record = t.Valid(1, 1);
  t.table.SetNull(record, 0);
  t.table.SetNull(record, 1);  // the primary key violated
  t.table.SetNull(record, 3);  // NOT NULL violated
  // A foreign key behind them would raise whenever it is reached.
  constraints.FConstraintDefs.Edit().Add(std::make_unique<TForeignKeyDef>());
  EXPECT_FALSE(constraints.CheckConstraints(0, record.data(), nullptr, true, {0, 0}, false, true));
  EXPECT_FALSE(constraints.CheckConstraints(0, record.data(), nullptr, true, {0, 0}, false, false))
      << "without key checks, NOT NULL is still checked";
  EXPECT_EQ(NativeErrorOf([&] { constraints.CheckConstraints(0, record.data(), nullptr, true, {0, 0}, true, false); }),
            30026);
  // D keeps its value, so with key checks off nothing stops the check before the foreign key. That
  // key raises even though the sixth argument is false.
  TBytes keyless = t.Valid(1, 1);
  t.table.SetNull(keyless, 0);
  t.table.SetNull(keyless, 1);
  EXPECT_EQ(NativeErrorOf([&] { constraints.CheckConstraints(0, keyless.data(), nullptr, true, {0, 0}, false, false); }),
            30036) << "key constraints skipped; the foreign key raises whatever RaiseException says";
}

TEST(ZIXConstraintManager, ForeignKeysAndUnknownNamesAreRefused) {
  TConstrainedTable t;
  TZIXBaseConstraintManager& constraints = t.table.Constraints();
  TForeignKeyDef foreignKey;
  // Linking a foreign key raises on its own, and so does automatic naming once one is in the list.
  EXPECT_EQ(NativeErrorOf([&] { constraints.LinkObjectId(foreignKey); }), 30037);
  constraints.FConstraintDefs.Edit().Add(std::make_unique<TForeignKeyDef>());
  EXPECT_EQ(NativeErrorOf([&] { constraints.FillConstraintAutoNames(); }), 30038);

  struct Case {
    const char* what;
    std::function<void(TZIXConstraintDefs&)> add;
    int32_t error;
  };
  const Case cases[] = {
      {"primary key without its index",
       [](TZIXConstraintDefs& defs) { defs.AddPK()->FIndexName = "NONE"; }, 30325},
      {"unique without its index", [](TZIXConstraintDefs& defs) { defs.AddUnique()->FIndexName = "NONE"; }, 30326},
      {"primary key on a missing field",
       [](TZIXConstraintDefs& defs) {
         TZIXConstraintDefPrimary* pk = defs.AddPK();
         pk->FIndexName = "pk_ab";  // names match without regard to case
         pk->Columns.push_back({"X", 0});
       },
       30331},
      {"unique on a missing field",
       [](TZIXConstraintDefs& defs) {
         TZIXConstraintDefUnique* unique = defs.AddUnique();
         // UQ_U exists, so the failure comes from the missing column X rather than the index.
         unique->FIndexName = "UQ_U";
         unique->Columns.push_back({"X", 0});
       },
       30332},
      {"NOT NULL on a missing field", [](TZIXConstraintDefs& defs) { defs.AddNotNull()->SetNames("X", "T", ""); }, 30027},
      {"check on a missing field", [](TZIXConstraintDefs& defs) { defs.AddCheck()->SetNames("X", "T", ""); }, 30027},
  };
  // Each case uses a fresh list whose only definition, at position 0, is linked against this
  // table's manager.
  for (const Case& c : cases) {
    TZIXConstraintDefs defs;
    c.add(defs);
    EXPECT_EQ(NativeErrorOf([&] { constraints.LinkObjectId(*defs.GetDef(0)); }), c.error) << c.what;
  }

  // A key constraint that cannot be linked is not kept.
  TZIXIndexDef orphan;
  orphan.FName = "NOT_IN_THE_TABLE";
  orphan.FUnique = true;
  orphan.AssignByNames({"C"}, {""}, {""});
  int32_t count = constraints.FConstraintDefs->GetCount();
  EXPECT_EQ(NativeErrorOf([&] { constraints.AddConstraintFromIndex(orphan); }), 30326);
  EXPECT_EQ(constraints.FConstraintDefs->GetCount(), count);
}

TEST(ZIXConstraintManager, UnnamedConstraintsGetDistinctNames) {
  // The pinned values are what the random draws return. The first NOT NULL keeps the base name,
  // the second appends the first draw, 42, and the third draws 42 again, finds it taken and uses
  // 7. The check's base name differs by kind, so it needs no number.
  TPinnedEnvironment pinned({42, 42, 7, 9, 11});
  TEnvironmentScope scope(pinned);
  TManagedTable table;
  table.AddField("D", aftInteger);
  table.Layout();
  TZIXConstraintDefs& defs = table.Constraints().FConstraintDefs.Edit();
  for (int n = 0; n < 3; ++n) defs.AddNotNull()->SetNames("D", "T", "");
  defs.AddCheck()->SetNames("D", "T", "");
  table.Constraints().FillConstraintAutoNames();
  EXPECT_EQ(defs.GetDef(0)->FName, "$C_NotNull$T$D");
  EXPECT_EQ(defs.GetDef(1)->FName, "$C_NotNull$T$D42") << "a random number appended";
  EXPECT_EQ(defs.GetDef(2)->FName, "$C_NotNull$T$D7") << "42 is taken: drawn again";
  EXPECT_EQ(defs.GetDef(3)->FName, "$C_Check$T$D");
}

TEST(ZIXConstraintManager, LongNamesLoadBackWholeAndAutomaticNamesStayDistinct) {
  // Lengths around 254 and 255. For each, four NOT NULL and four check constraints on one column
  // get automatic names that must all fit ZIXMaxNameLength and differ from each other.
  for (size_t length : {size_t(254), size_t(255), size_t(300)}) {
    SCOPED_TRACE(length);
    std::string tableName(length, 'T'), columnName(length, 'C');
    TManagedTable table;
    table.AddField(columnName, aftInteger);
    table.Layout();
    TZIXBaseConstraintManager& constraints = table.Constraints();
    TZIXConstraintDefs& defs = constraints.FConstraintDefs.Edit();
    for (int n = 0; n < 4; ++n) {
      defs.AddNotNull()->FColumnName = columnName;
      defs.AddCheck()->FColumnName = columnName;
    }
    for (int32_t defNo = 0; defNo < defs.GetCount(); ++defNo)
      static_cast<TZIXColumnConstraintDef*>(defs.GetDef(defNo))->FTableName = tableName;
    constraints.FillConstraintAutoNames();
    std::set<std::string> names;
    for (int32_t defNo = 0; defNo < defs.GetCount(); ++defNo) {
      EXPECT_LE(defs.GetDef(defNo)->FName.size(), ZIXMaxNameLength);
      names.insert(defs.GetDef(defNo)->FName);
    }
    EXPECT_EQ(names.size(), size_t(defs.GetCount()));

    // The schema name is set only after naming, so it affects only the saved metadata.
    for (int32_t defNo = 0; defNo < defs.GetCount(); ++defNo) {
      auto& constraint = static_cast<TZIXColumnConstraintDef&>(*defs.GetDef(defNo));
      constraint.FTableSchemaName = tableName;
    }
    // The stream is rewound to 0 before a fresh table loads it.
    TZIXMemoryStream stream;
    constraints.SaveMetadata(stream);
    stream.SetPosition(0);
    TManagedTable loaded;
    loaded.Constraints().LoadMetadata(stream);
    const TZIXConstraintDefs& back = *loaded.Constraints().FConstraintDefs;
    ASSERT_EQ(back.GetCount(), defs.GetCount());
    // Table, schema and column names come back as their first 254 characters: whole at 254, cut at
    // 255 and 300. The constraint's own name comes back whole.
    std::string kept = tableName.substr(0, std::min<size_t>(length, 254));
    for (int32_t defNo = 0; defNo < back.GetCount(); ++defNo) {
      const auto& constraint = static_cast<const TZIXColumnConstraintDef&>(*back.GetDef(defNo));
      EXPECT_EQ(constraint.FName, defs.GetDef(defNo)->FName) << "the constraint's own name whole";
      EXPECT_EQ(constraint.FTableName, kept);
      EXPECT_EQ(constraint.FTableSchemaName, kept);
      EXPECT_EQ(constraint.FColumnName, columnName.substr(0, std::min<size_t>(length, 254)));
    }
  }
}
