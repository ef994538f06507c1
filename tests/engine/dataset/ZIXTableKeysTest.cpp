// Key searches, ranges and the master-detail link of the table component
// on a phone book in a real database file, checked against an in-memory
// model of its rows: FindKey and FindNearest on a case-insensitive name
// index and a descending group index, with fewer values than columns and
// exclusive keys; ranges on the group index; groups stepping a contacts
// table through their members; the refusal of circular links.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/dataset/ZIXTable.h"
#include "engine/expr/ZIXExpressions.h"
#include "engine/expr/ZIXLexer.h"
#include "tests/engine/dataset/DataSetTestSupport.h"
#include "tests/platform/os/ChildProcess.h"

namespace table_keys_test {

// One contact as the model keeps it. The fields mirror the phone book's columns except Mobile1,
// which no test reads back.
struct TContact {
  int32_t PersonID;
  std::u16string FName;
  std::u16string LName;
  int32_t GroupID;
};

// Names in both letter cases and in Persian, so that the case-insensitive
// index has equal keys spelt differently.
const std::vector<std::u16string> LastNames = {u"Ahmadi",  u"ahmadi", u"AHMADI", u"Bahrami", u"Karimi", u"karimi",
                                               u"Zand",    u"\u0627\u062d\u0645\u062f\u06cc",
                                               u"\u0631\u0636\u0627\u06cc\u06cc",
                                               u"\u0645\u062d\u0645\u062f\u06cc"};
const std::vector<std::u16string> FirstNames = {u"Ali", u"ali", u"Sara", u"Reza", u"\u0632\u0647\u0631\u0627",
                                                u"\u0639\u0644\u06cc"};
// Group 5 has no contacts: searches for it fall between groups.
const std::vector<int32_t> UsedGroups = {1, 2, 3, 4, 6, 7, 8};
// Set-up posts this many groups, so the LASTAUTOINC test expects the last GroupID to equal it.
constexpr int32_t GroupCount = 8;
// Set-up appends this many contacts. Later tests expect the next posted PersonIDs to be
// ContactCount + 1 onward.
constexpr int32_t ContactCount = 240;

// The name index's order: last name, then first name, letter case ignored.
int32_t CompareNames(const std::u16string& lName1, const std::u16string& fName1, const std::u16string& lName2,
                     const std::u16string& fName2) {
  // Passing true compares without letter case, so "Ahmadi" and "AHMADI" give 0 here. Equal last
  // names fall through to the first name.
  int32_t order = CompareText(lName1, lName2, true);
  return order != 0 ? order : CompareText(fName1, fName2, true);
}

class ZIXTableKeysTest : public ::testing::Test {
 public:
  // Returns a closed table bound to the DSDB database. An empty index name leaves the table's own
  // default index in place. The method is public because TGroupLink builds its tables through it.
  std::unique_ptr<TZIXTable> NewTable(const std::string& name, const std::string& indexName = "") {
    auto table = std::make_unique<TZIXTable>();
    table->SetDatabaseName("DSDB");
    table->SetTableName(name);
    if (!indexName.empty()) table->SetIndexName(indexName);
    return table;
  }

 protected:
  // Each test starts from both tables filled and closed. The tests open their own components on
  // them.
  void SetUp() override {
    CreateGroups();
    CreatePhoneBook();
  }

  // The rows go in as one transaction: one commit instead of hundreds.
  template <typename TWork>
  void InOneTransaction(TWork work) {
    // Any exception from work leaves the transaction open, because there is no rollback here.
    Db.Database->StartTransaction();
    work();
    Db.Database->Commit();
  }

  void CreateGroups() {
    std::unique_ptr<TZIXTable> groups = NewTable("tbGroup");
    groups->AdvFieldDefs().Add("GroupID", aftAutoInc);
    groups->AdvFieldDefs().Add("GTitle", aftWideString, 50);
    groups->AdvIndexDefs().Add("PK", "GroupID", ixPrimary);
    // The table is created from the definitions before it is opened. Open needs the table to
    // exist.
    groups->CreateTable();
    groups->Open();
    InOneTransaction([&] {
      for (int32_t i = 1; i <= GroupCount; ++i) {
        groups->Append();
        // Each title is one fixed prefix followed by the group's number.
        groups->FieldByName(u"GTitle")->SetAsString(u"\u06af\u0631\u0648\u0647 " +
                                                    AnsiToWide(std::to_string(i)));
        groups->Post();
      }
    });
    // Closed so that each test opens its own component and chooses its index.
    groups->Close();
  }

  void CreatePhoneBook() {
    std::unique_ptr<TZIXTable> book = NewTable("tbPhoneBook");
    book->AdvFieldDefs().Add("PersonID", aftAutoInc);
    book->AdvFieldDefs().Add("FName", aftWideString, 30);
    book->AdvFieldDefs().Add("LName", aftWideString, 40);
    book->AdvFieldDefs().Add("Mobile1", aftString, 15);
    book->AdvFieldDefs().Add("GroupID", aftInteger);
    book->AdvIndexDefs().Add("PK", "PersonID", ixPrimary);
    // ByGroup orders on GroupID alone. The range and master tests use it, and they compare rows
    // sorted, because the order within a group is not fixed by this index.
    book->AdvIndexDefs().Add("ByGroup", "GroupID", 0);
    // The last argument names the columns compared without letter case. That is what lets FindKey
    // on "ahmadi" land on "Ahmadi" or "AHMADI".
    book->AdvIndexDefs().Add("ByName", "LName;FName", 0, false, "", "LName;FName");
    // The GroupID in the fifth argument sorts the groups from high to low while PersonID stays
    // ascending. The descending-index test asserts exactly that order.
    book->AdvIndexDefs().Add("ByGroupDesc", "GroupID;PersonID", 0, false, "GroupID");
    book->CreateTable();
    book->Open();
    InOneTransaction([&] { AppendContacts(*book); });
    book->Close();
  }

  void AppendContacts(TZIXTable& book) {
    // A fixed seed gives the same names and groups on every run, so the worked cases stay the
    // same. Each contact takes three draws, for first name, last name and group. Braced
    // initialisation evaluates them left to right, so reordering TContact's fields would change
    // the data.
    std::mt19937 random(20240321);
    for (int32_t i = 1; i <= ContactCount; ++i) {
      TContact contact{i, FirstNames[random() % FirstNames.size()], LastNames[random() % LastNames.size()],
                       UsedGroups[random() % UsedGroups.size()]};
      book.Append();
      book.FieldByName(u"FName")->SetAsString(contact.FName);
      book.FieldByName(u"LName")->SetAsString(contact.LName);
      book.FieldByName(u"Mobile1")->SetAsString(u"0912" + AnsiToWide(std::to_string(1000000 + i)));
      book.FieldByName(u"GroupID")->SetAsInteger(contact.GroupID);
      book.Post();
      // The model takes the PersonID the table gave, not i. This keeps the model right whatever
      // the auto-increment starts from.
      contact.PersonID = book.FieldByName(u"PersonID")->AsInteger();
      Model.push_back(contact);
    }
  }

  const TContact& Contact(int32_t personID) const {
    // Callers pass only ids read from the table or the model. The result of find_if is
    // dereferenced without an end check.
    return *std::find_if(Model.begin(), Model.end(), [&](const TContact& c) { return c.PersonID == personID; });
  }

  // The PersonIDs of the model's contacts that pass, in PersonID order.
  std::vector<int32_t> ModelIDs(const std::function<bool(const TContact&)>& pass) const {
    // The ids come out ascending because Model is appended in PersonID order, both at set-up and
    // in the stepping test.
    std::vector<int32_t> ids;
    for (const TContact& contact : Model)
      if (pass(contact)) ids.push_back(contact.PersonID);
    return ids;
  }

  // The fixture that owns the DSDB database every component here names.
  TDataSetFixture Db;
  // Every contact posted through the tests. A test that appends rows pushes them here too, so
  // later expectations include them.
  std::vector<TContact> Model;
};

int32_t PersonID(TZIXTable& table) { return table.FieldByName(u"PersonID")->AsInteger(); }

// The PersonIDs of the open table from its first row on.
std::vector<int32_t> RowIDs(TZIXTable& table) {
  std::vector<int32_t> ids;
  // The cursor is left at Eof. Callers that need a position move it again.
  for (table.First(); !table.Eof(); table.Next()) ids.push_back(PersonID(table));
  return ids;
}

std::vector<int32_t> Sorted(std::vector<int32_t> ids) {
  // Model lists are in PersonID order. Sorting the table's ids makes a comparison ignore the index
  // order.
  std::sort(ids.begin(), ids.end());
  return ids;
}

// ---------------------------------------------------------------------------
// Searching

TEST_F(ZIXTableKeysTest, FindKeyOnTheNameIndexFindsTheFirstContactOfThatNameInAnyLetterCase) {
  std::unique_ptr<TZIXTable> book = NewTable("tbPhoneBook", "ByName");
  book->Open();
  // The index order is the model's name order.
  std::vector<int32_t> order = RowIDs(*book);
  // The index must hold every contact exactly once before the order is checked.
  ASSERT_EQ(order.size(), Model.size());
  for (size_t i = 1; i < order.size(); ++i) {
    const TContact& a = Contact(order[i - 1]);
    const TContact& b = Contact(order[i]);
    // The check is LE, not LT, because several contacts share a name. Equal keys may appear in any
    // order.
    ASSERT_LE(CompareNames(a.LName, a.FName, b.LName, b.FName), 0) << i;
  }
  int32_t scrolls = 0;
  // Counts scroll events, so the test can show that a successful search scrolls once and a failed
  // one not at all.
  book->AfterScroll = [&](TDataSet&) { ++scrolls; };
  // The keys cover one column, both columns, case variants, a missing name, a missing first name
  // under a present last name, and "Ahmad". "Ahmad" is a prefix of a present name, so it must not
  // match, because FindKey compares whole values.
  std::vector<std::vector<std::u16string>> keys = {{u"ahmadi"}, {u"KARIMI"}, {u"Bahrami", u"ALI"},
                                                   {u"\u0645\u062d\u0645\u062f\u06cc"},
                                                   {u"Zand", u"\u0632\u0647\u0631\u0627"}, {u"Nobody"},
                                                   {u"Ahmadi", u"Nobody"}, {u"Ahmad"}};
  for (const std::vector<std::u16string>& key : keys) {
    SCOPED_TRACE(WideToAnsi(key[0]));
    // The first row in index order whose leading columns equal the key.
    auto matches = [&](int32_t id) {
      const TContact& c = Contact(id);
      return CompareText(c.LName, key[0], true) == 0 && (key.size() < 2 || CompareText(c.FName, key[1], true) == 0);
    };
    auto expected = std::find_if(order.begin(), order.end(), matches);
    // The cursor is put on the second row, so a failed search that jumped to the first row would
    // show as a move.
    book->First();
    book->Next();
    int32_t before = PersonID(*book);
    // Reset after positioning, so the First and Next calls above do not count.
    scrolls = 0;
    std::vector<Variant> values(key.begin(), key.end());
    // With one value only LName is compared. With two, both columns must match.
    bool found = book->FindKey(values);
    ASSERT_EQ(found, expected != order.end());
    if (found) {
      EXPECT_EQ(PersonID(*book), *expected);
      EXPECT_EQ(scrolls, 1);
    } else {
      // Nothing moves and nothing scrolls.
      EXPECT_EQ(PersonID(*book), before);
      EXPECT_EQ(scrolls, 0);
    }
  }
  book->Close();
}

TEST_F(ZIXTableKeysTest, FindNearestStopsAtTheFirstKeyNotBelowTheValuesOrAfterThemWhenExclusive) {
  std::unique_ptr<TZIXTable> book = NewTable("tbPhoneBook", "ByName");
  book->Open();
  std::vector<int32_t> order = RowIDs(*book);
  std::vector<std::u16string> keys = {u"",      u"ahmadi", u"AHMADIZ", u"b",
                                      u"karimi", u"zzz",    u"\u0627", u"\u0645\u062d\u0645\u062f\u06cc"};
  for (bool exclusive : {false, true}) {
    for (const std::u16string& key : keys) {
      SCOPED_TRACE(WideToAnsi(key) + (exclusive ? " exclusive" : ""));
      // Only the last name is compared, because FindNearest is given one value.
      auto atOrAfter = [&](int32_t id) {
        int32_t order = CompareText(Contact(id).LName, key, true);
        return exclusive ? order > 0 : order >= 0;
      };
      auto expected = std::find_if(order.begin(), order.end(), atOrAfter);
      // The exclusive case is built through the key buffer. SetKeyFieldCount(1) limits the search
      // to LName, as the one-value FindNearest does.
      if (exclusive) {
        book->SetKey();
        book->FieldByName(u"LName")->SetAsString(key);
        book->SetKeyExclusive(true);
        book->SetKeyFieldCount(1);
        EXPECT_TRUE(book->KeyExclusive());
        EXPECT_EQ(book->KeyFieldCount(), 1);
        // Post stores the key and leaves key mode. GotoNearest then searches with it.
        book->Post();
        book->GotoNearest();
      } else {
        book->FindNearest({Variant(key)});
      }
      // Past the last key the table stands on its last record.
      EXPECT_EQ(PersonID(*book), expected != order.end() ? *expected : order.back());
    }
  }
  book->Close();
}

TEST_F(ZIXTableKeysTest, ADescendingIndexIsSearchedInItsOwnOrder) {
  std::unique_ptr<TZIXTable> book = NewTable("tbPhoneBook", "ByGroupDesc");
  book->Open();
  std::vector<int32_t> order = RowIDs(*book);
  for (size_t i = 1; i < order.size(); ++i) {
    const TContact& a = Contact(order[i - 1]);
    const TContact& b = Contact(order[i]);
    // Groups run high to low, and within a group PersonID runs low to high.
    ASSERT_TRUE(a.GroupID > b.GroupID || (a.GroupID == b.GroupID && a.PersonID < b.PersonID)) << i;
  }
  // Groups 0 to 9 cover below every group, the empty group 5 and above every group. Worked
  // through: group 9 finds no exact key and lands on group 8's first row, 5 lands on group 4's
  // first row, and 0 has nothing at or below it and falls to the last row.
  for (int32_t group = 0; group <= GroupCount + 1; ++group) {
    SCOPED_TRACE(group);
    auto inGroup = [&](int32_t id) { return Contact(id).GroupID == group; };
    auto first = std::find_if(order.begin(), order.end(), inGroup);
    EXPECT_EQ(book->FindKey({Variant(group)}), first != order.end());
    if (first != order.end()) {
      EXPECT_EQ(PersonID(*book), *first);
    }
    // Nearest in a descending order is the first group at or below.
    auto atOrBelow = std::find_if(order.begin(), order.end(), [&](int32_t id) { return Contact(id).GroupID <= group; });
    book->FindNearest({Variant(group)});
    EXPECT_EQ(PersonID(*book), atOrBelow != order.end() ? *atOrBelow : order.back());
    // Both columns: exactly one contact.
    if (first != order.end()) {
      // This takes the last row of the group in index order, which is its highest PersonID. The
      // reverse find's base() points one past the match, hence the -1. For example, a match at
      // index 2 of 3 has its base at 3.
      int32_t last = order[size_t(std::find_if(order.rbegin(), order.rend(), inGroup).base() - order.begin() - 1)];
      // PersonID is unique, so two values match exactly one row.
      EXPECT_TRUE(book->FindKey({Variant(group), Variant(last)}));
      EXPECT_EQ(PersonID(*book), last);
    }
  }
  book->Close();
}

TEST_F(ZIXTableKeysTest, CancellingAnEditedKeyRestoresItAndPostingKeepsIt) {
  std::unique_ptr<TZIXTable> book = NewTable("tbPhoneBook", "ByName");
  book->Open();
  // SetKey switches the field buffers to key values. Field writes now build a search key, not a
  // record.
  book->SetKey();
  EXPECT_EQ(book->State(), dsSetKey);
  book->FieldByName(u"LName")->SetAsString(u"karimi");
  // Searched on the last name alone; 0 would take the first name too.
  book->SetKeyFieldCount(1);
  // Post saves the key and returns to browsing without moving.
  book->Post();
  EXPECT_EQ(book->State(), dsBrowse);
  // EditKey reopens the saved key. Unlike SetKey, it keeps its values, which the next line checks.
  book->EditKey();
  EXPECT_EQ(book->FieldByName(u"LName")->AsString(), u"karimi");
  book->FieldByName(u"LName")->SetAsString(u"Zand");
  book->SetKeyExclusive(true);
  // Cancel drops both the new last name and the exclusive flag, restoring the posted key.
  book->Cancel();
  EXPECT_EQ(book->State(), dsBrowse);
  // The saved "karimi" key matches any spelling of it, which is why the check ignores case.
  ASSERT_TRUE(book->GotoKey());
  EXPECT_EQ(CompareText(book->FieldByName(u"LName")->AsString(), u"KARIMI", true), 0);
  book->EditKey();
  EXPECT_FALSE(book->KeyExclusive());
  // The field count survives the cancel because it was part of the posted key.
  EXPECT_EQ(book->KeyFieldCount(), 1);
  EXPECT_EQ(book->FieldByName(u"LName")->AsString(), u"karimi");
  // Only fields of the current index take a key value.
  EXPECT_EQ(DataSetNativeErrorOf([&] { book->FieldByName(u"Mobile1")->SetAsString(u"1"); }), ZIXErrFieldNotInIndex);
  // A move posts the key.
  book->FieldByName(u"LName")->SetAsString(u"Bahrami");
  book->First();
  EXPECT_EQ(book->State(), dsBrowse);
  // "Bahrami" has a single spelling in LastNames, so the exact text can be checked.
  ASSERT_TRUE(book->GotoKey());
  EXPECT_EQ(book->FieldByName(u"LName")->AsString(), u"Bahrami");
  book->Close();
}

TEST_F(ZIXTableKeysTest, KeyOperationsRefuseAClosedTableNoIndexAndTheWrongState) {
  std::unique_ptr<TZIXTable> book = NewTable("tbPhoneBook", "ByName");
  struct TCase {
    const char* Name;
    std::function<void()> Run;
    int32_t Code;
  };
  // On an unopened table each key operation raises its own native error code.
  std::vector<TCase> closed = {
      {"GotoKey", [&] { book->GotoKey(); }, ZIXErrGotoKeyNoCursor},
      {"GotoNearest", [&] { book->GotoNearest(); }, ZIXErrGotoNearestNoCursor},
      {"SetKey", [&] { book->SetKey(); }, ZIXErrSetKeyBufferNoCursor},
      {"KeyExclusive", [&] { book->KeyExclusive(); }, ZIXErrGetKeyExclusiveNoCursor},
      {"SetKeyExclusive", [&] { book->SetKeyExclusive(true); }, ZIXErrSetKeyExclusiveNoCursor},
      {"KeyFieldCount", [&] { book->KeyFieldCount(); }, ZIXErrGetKeyFieldCountNoCursor},
      {"SetKeyFieldCount", [&] { book->SetKeyFieldCount(1); }, ZIXErrSetKeyFieldCountNoCursor},
  };
  for (const TCase& c : closed) EXPECT_EQ(DataSetNativeErrorOf(c.Run), c.Code) << c.Name;

  // Returns an empty message when nothing throws, so find gives npos and the EXPECT_NE fails. A
  // missing error is caught this way. Exceptions other than EDatabaseError pass through.
  auto messageOf = [](const std::function<void()>& run) {
    try {
      run();
    } catch (const EDatabaseError& error) {
      return std::string(error.what());
    }
    return std::string();
  };
  book->Open();
  // Browsing, not in key mode, the key flags cannot be read or set.
  EXPECT_NE(messageOf([&] { book->KeyExclusive(); }).find("Dataset not in edit or insert mode"), std::string::npos);
  EXPECT_NE(messageOf([&] { book->SetKeyFieldCount(1); }).find("Dataset not in edit or insert mode"),
            std::string::npos);
  // ByName has two columns, so a third value is out of range.
  EXPECT_NE(messageOf([&] { book->FindKey({Variant(u"a"), Variant(u"b"), Variant(u"c")}); })
                .find("Field index out of range"),
            std::string::npos);
  // Index columns count from 0. For ByName, 1 is FName and 2 is past the end.
  EXPECT_NE(messageOf([&] { book->IndexFields(2); }).find("Field index out of range"), std::string::npos);
  EXPECT_EQ(book->IndexFields(1), book->FieldByName(u"FName"));
  // The refused calls left the table browsing.
  EXPECT_EQ(book->State(), dsBrowse);
  // Clearing the index name leaves no index, so key searches and ranges are refused.
  book->SetIndexName("");
  EXPECT_NE(messageOf([&] { book->FindKey({Variant(u"a")}); }).find("No index currently active"),
            std::string::npos);
  EXPECT_NE(messageOf([&] { book->SetRange({Variant(1)}, {Variant(2)}); }).find("No index currently active"),
            std::string::npos);
  book->Close();
}

// ---------------------------------------------------------------------------
// Ranges

TEST_F(ZIXTableKeysTest, ARangeOnTheGroupIndexShowsExactlyItsContacts) {
  std::unique_ptr<TZIXTable> book = NewTable("tbPhoneBook", "ByGroup");
  book->Open();
  struct TCase {
    int32_t Low, High;
    bool StartExclusive, EndExclusive;
  };
  // {5,5} is the empty group. {4,6} exclusive at both ends leaves only group 5, so no rows. {3,3}
  // exclusive at the start has nothing after it. {0,9} takes every contact.
  std::vector<TCase> cases = {{2, 4, false, false}, {2, 4, true, false}, {2, 4, false, true}, {5, 5, false, false},
                              {4, 6, true, true},   {0, 9, false, false}, {3, 3, true, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Low) + ".." + std::to_string(c.High) + (c.StartExclusive ? " (" : " [") +
                 (c.EndExclusive ? ")" : "]"));
    auto inRange = [&](const TContact& contact) {
      bool afterStart = c.StartExclusive ? contact.GroupID > c.Low : contact.GroupID >= c.Low;
      bool beforeEnd = c.EndExclusive ? contact.GroupID < c.High : contact.GroupID <= c.High;
      return afterStart && beforeEnd;
    };
    // SetRangeStart puts the key buffer on the range's start. The following field value and
    // SetKeyExclusive apply to it. SetRangeEnd then switches to the end key.
    book->SetRangeStart();
    book->FieldByName(u"GroupID")->SetAsInteger(c.Low);
    book->SetKeyExclusive(c.StartExclusive);
    book->SetRangeEnd();
    book->FieldByName(u"GroupID")->SetAsInteger(c.High);
    book->SetKeyExclusive(c.EndExclusive);
    // Nothing is restricted until ApplyRange.
    book->ApplyRange();
    std::vector<int32_t> expected = ModelIDs(inRange);
    EXPECT_EQ(book->RecordCount(), int32_t(expected.size()));
    EXPECT_EQ(Sorted(RowIDs(*book)), expected);
    // Locate sees only the range.
    for (const TContact& contact : Model)
      ASSERT_EQ(book->Locate(u"PersonID", Variant(contact.PersonID), 0), inRange(contact)) << contact.PersonID;
  }
  book->CancelRange();
  // Cancelling restores every contact.
  EXPECT_EQ(book->RecordCount(), ContactCount);
  book->Close();
}

TEST_F(ZIXTableKeysTest, SetRangeMovesToTheFirstRecordOnlyWhenTheRangeChanges) {
  std::unique_ptr<TZIXTable> book = NewTable("tbPhoneBook", "ByGroup");
  book->Open();
  std::vector<int32_t> group2 = ModelIDs([](const TContact& c) { return c.GroupID == 2; });
  std::vector<int32_t> groups2to3 = ModelIDs([](const TContact& c) { return c.GroupID == 2 || c.GroupID == 3; });
  // At least two rows are needed, so the second row differs from the first one a reset would move
  // to.
  ASSERT_GE(group2.size(), 2u);
  book->SetRange({Variant(2)}, {Variant(2)});
  EXPECT_EQ(Sorted(RowIDs(*book)), group2);
  book->First();
  book->Next();
  int32_t second = PersonID(*book);
  // The same range again is no change, so the cursor stays on the second row.
  book->SetRange({Variant(2)}, {Variant(2)});
  EXPECT_EQ(PersonID(*book), second);
  // A range key edited but not applied leaves the rows as they are.
  book->EditRangeEnd();
  book->FieldByName(u"GroupID")->SetAsInteger(3);
  book->Post();
  EXPECT_EQ(book->RecordCount(), int32_t(group2.size()));
  EXPECT_EQ(Sorted(RowIDs(*book)), group2);
  book->ApplyRange();
  EXPECT_EQ(book->RecordCount(), int32_t(groups2to3.size()));
  EXPECT_EQ(Sorted(RowIDs(*book)), groups2to3);
  // A key search stays within the range.
  EXPECT_FALSE(book->FindKey({Variant(7)}));
  EXPECT_TRUE(book->FindKey({Variant(3)}));
  book->CancelRange();
  EXPECT_EQ(book->RecordCount(), ContactCount);
  // Cancelling again changes nothing.
  book->Last();
  int32_t last = PersonID(*book);
  book->CancelRange();
  EXPECT_EQ(PersonID(*book), last);
  book->Close();
}

TEST_F(ZIXTableKeysTest, ARangeTakesInTheContactsAnotherProcessAddsToItAfterARefresh) {
  // The file name is read before closing, because the database is reopened multi-user only after
  // the other process has it open.
  const std::string file = Db.Database->DatabaseFileName();
  Db.Database->Close();
  // The other process adds a contact to group 2 and one to group 7 when
  // told 'g', and keeps its database open until told 'q'.
  TChildProcess other([file](TChildProcess& self) {
    TZIXDatabase database;
    database.SetDatabaseName("WRITER");
    database.SetDatabaseFileName(file);
    database.SetMultiUser(true);
    database.Open();
    TZIXTable book;
    book.SetDatabaseName("WRITER");
    book.SetTableName("tbPhoneBook");
    book.Open();
    // 'R' tells the parent that this process has the table open, and only then does the parent
    // open its own side.
    self.Send('R');
    // Any byte from the parent starts the appends.
    self.Receive();
    // The appends get PersonIDs ContactCount + 1 for group 2 and ContactCount + 2 for group 7, in
    // that order.
    for (int32_t group : {2, 7}) {
      book.Append();
      book.FieldByName(u"LName")->SetAsString(u"\u062f\u06cc\u06af\u0631\u06cc");
      book.FieldByName(u"GroupID")->SetAsInteger(group);
      book.Post();
    }
    self.Send('D');
    // Told 'l': whether a lock that any shared lock of another session
    // keeps out can be had now.
    while (self.Receive() == 'l') {
      bool locked = book.Handle()->LockTable(ltRW, 1, 0, true);
      if (locked) book.Handle()->UnlockTable(ltRW, false);
      // The answer goes back as a bool, which the parent reads with ReceiveAnswer.
      self.Send(locked);
    }
    book.Close();
    database.Close();
  });
  ASSERT_EQ(other.Receive(), 'R');
  // Multi-user is set before Open, so both processes share the file.
  Db.Database->SetMultiUser(true);
  Db.Database->Open();
  std::unique_ptr<TZIXTable> book = NewTable("tbPhoneBook", "ByGroup");
  book->Open();
  book->SetRange({Variant(2)}, {Variant(2)});
  std::vector<int32_t> group2 = ModelIDs([](const TContact& c) { return c.GroupID == 2; });
  EXPECT_EQ(Sorted(RowIDs(*book)), group2);
  other.Send('g');
  ASSERT_EQ(other.Receive(), 'D');
  // Without Refresh the range would still show only the rows read before the other process
  // appended.
  book->Refresh();
  // ContactCount + 1 is the group-2 contact the other process added first.
  group2.push_back(ContactCount + 1);
  EXPECT_EQ(book->RecordCount(), int32_t(group2.size()));
  EXPECT_EQ(Sorted(RowIDs(*book)), group2);
  // The group-7 contact exists but lies outside the range.
  EXPECT_FALSE(book->Locate(u"PersonID", Variant(ContactCount + 2), 0));
  EXPECT_TRUE(book->FindKey({Variant(2)}));
  book->CancelRange();
  EXPECT_EQ(book->RecordCount(), ContactCount + 2);
  EXPECT_TRUE(book->Locate(u"PersonID", Variant(ContactCount + 2), 0));
  // The shared locks taken while the buffers were refilled are all gone.
  other.Send('l');
  // True means this session's refresh left no shared lock behind.
  EXPECT_TRUE(other.ReceiveAnswer());
  book->Close();
  other.Send('q');
  // Exit code 0 means the other process closed its table and database without error.
  EXPECT_EQ(other.WaitForExit(), 0);
}

// ---------------------------------------------------------------------------
// The master link

// The groups as the master of the contacts on GroupID; both closed.
struct TGroupLink {
  // The link is made with both tables closed. The tests open them in the order they study.
  explicit TGroupLink(ZIXTableKeysTest& test)
      : Groups(test.NewTable("tbGroup", "PK")), Book(test.NewTable("tbPhoneBook", "ByGroup")) {
    GroupSource.SetDataSet(Groups.get());
    Book->SetMasterSource(&GroupSource);
    // Each master row restricts the detail to the contacts whose GroupID equals the master's
    // GroupID.
    Book->SetMasterFields(u"GroupID");
  }
  std::unique_ptr<TZIXTable> Groups;
  std::unique_ptr<TZIXTable> Book;
  // Goes first, leaving the tables unlinked.
  TDataSource GroupSource;
};

TEST_F(ZIXTableKeysTest, SteppingTheGroupsLeavesExactlyEachGroupsContactsInTheDetail) {
  TGroupLink link(*this);
  TZIXTable* groups = link.Groups.get();
  TZIXTable* book = link.Book.get();
  EXPECT_EQ(book->MasterSource(), &link.GroupSource);
  EXPECT_EQ(book->MasterFields(), u"GroupID");
  groups->Open();
  // Opened after the master, the detail starts restricted.
  book->Open();
  // The next PersonID each Append below is expected to get.
  int32_t nextID = ContactCount + 1;
  for (groups->First(); !groups->Eof(); groups->Next()) {
    int32_t group = groups->FieldByName(u"GroupID")->AsInteger();
    SCOPED_TRACE(group);
    std::vector<int32_t> expected = ModelIDs([&](const TContact& c) { return c.GroupID == group; });
    // The master's move put the detail on the group's first contact.
    EXPECT_EQ(book->IsEmpty() ? 0 : PersonID(*book), expected.empty() ? 0 : expected.front());
    EXPECT_EQ(book->RecordCount(), int32_t(expected.size()));
    EXPECT_EQ(Sorted(RowIDs(*book)), expected);
    // A new contact here joins the master's group.
    book->Append();
    EXPECT_EQ(book->FieldByName(u"GroupID")->AsInteger(), group);
    book->FieldByName(u"LName")->SetAsString(u"New");
    book->Post();
    EXPECT_EQ(PersonID(*book), nextID);
    // Recorded in the model, so later checks, such as group 3 under ByGroupDesc, include these
    // rows.
    Model.push_back({nextID++, u"", u"New", group});
    EXPECT_EQ(book->RecordCount(), int32_t(expected.size()) + 1);
  }
  // Another index order keeps the restriction.
  groups->Locate(u"GroupID", Variant(3), 0);
  book->SetIndexName("ByGroupDesc");
  // The list includes the "New" contact appended to group 3 in the loop.
  EXPECT_EQ(Sorted(RowIDs(*book)), ModelIDs([](const TContact& c) { return c.GroupID == 3; }));
  // The master closed, the detail shows every contact.
  groups->Close();
  // Model now holds the set-up contacts plus one appended per group.
  EXPECT_EQ(book->RecordCount(), int32_t(Model.size()));
  book->Close();
  // Cleared after the detail is closed, leaving it unlinked.
  book->SetMasterSource(nullptr);
  EXPECT_EQ(book->MasterSource(), nullptr);
}

TEST_F(ZIXTableKeysTest, ADetailFollowsAMasterOpenedAfterItAndLetsGoWhenTheLinkIsDisabled) {
  TGroupLink link(*this);
  TZIXTable* groups = link.Groups.get();
  TZIXTable* book = link.Book.get();
  TDataSource& groupSource = link.GroupSource;
  // Opened while the master is closed, the detail shows every contact.
  book->Open();
  EXPECT_EQ(book->RecordCount(), ContactCount);
  // Opening the master puts it on its first row, group 1, which restricts the detail at once.
  groups->Open();
  auto groupIDs = [&](int32_t group) { return ModelIDs([&](const TContact& c) { return c.GroupID == group; }); };
  EXPECT_EQ(Sorted(RowIDs(*book)), groupIDs(1));
  ASSERT_TRUE(groups->Locate(u"GroupID", Variant(4), 0));
  EXPECT_EQ(Sorted(RowIDs(*book)), groupIDs(4));
  // The empty group shows nothing, and a search finds nothing there.
  ASSERT_TRUE(groups->Locate(u"GroupID", Variant(5), 0));
  EXPECT_EQ(book->RecordCount(), 0);
  // Group 4's contacts exist, but the restriction to group 5 hides them from the search.
  EXPECT_FALSE(book->FindKey({Variant(4)}));
  groupSource.SetEnabled(false);
  EXPECT_EQ(book->RecordCount(), ContactCount);
  groupSource.SetEnabled(true);
  // Re-enabled with the master still on group 5, the detail is empty again.
  EXPECT_EQ(book->RecordCount(), 0);
  // Without master fields there is no restriction.
  book->SetMasterFields(u"");
  EXPECT_EQ(book->RecordCount(), ContactCount);
  book->SetMasterFields(u"GroupID");
  groups->First();
  EXPECT_EQ(Sorted(RowIDs(*book)), groupIDs(1));
  // Reopened, the detail starts on the master's group again.
  book->Close();
  book->Open();
  EXPECT_EQ(Sorted(RowIDs(*book)), groupIDs(1));
  book->Close();
  groups->Close();
}

TEST_F(ZIXTableKeysTest, ALinkThatLeadsBackToTheTableIsRefused) {
  std::unique_ptr<TZIXTable> a = NewTable("tbGroup");
  std::unique_ptr<TZIXTable> b = NewTable("tbPhoneBook");
  std::unique_ptr<TZIXTable> c = NewTable("tbPhoneBook");
  TDataSource sourceA, sourceB, sourceC;
  sourceA.SetDataSet(a.get());
  sourceB.SetDataSet(b.get());
  sourceC.SetDataSet(c.get());
  // A table cannot be its own master.
  EXPECT_THROW(a->SetMasterSource(&sourceA), EDatabaseError);
  // This makes the chain c follows b and b follows a.
  b->SetMasterSource(&sourceA);
  c->SetMasterSource(&sourceB);
  // a following c would close the loop a, c, b, a.
  EXPECT_THROW(a->SetMasterSource(&sourceC), EDatabaseError);
  // a following b would close the loop a, b, a.
  EXPECT_THROW(a->SetMasterSource(&sourceB), EDatabaseError);
  // The refused calls leave a unlinked and b's link untouched.
  EXPECT_EQ(a->MasterSource(), nullptr);
  EXPECT_EQ(b->MasterSource(), &sourceA);
}

// ---------------------------------------------------------------------------
// What expressions read through the table component

// The value of an expression parsed with dataSet as its dataset.
int64_t ValueOf(const std::u16string& text, TZIXDataSet& dataSet) {
  // The lexer is advanced to its first token before the expression parser reads from it.
  TZIXLexer lexer(text, nullptr, false);
  lexer.GetNextCommand();
  TZIXExpression expression;
  // The dataset is passed so that table and column names in the expression resolve in its
  // database.
  expression.ParseForValueExpression(&dataSet, &lexer);
  return expression.GetValue(true)->AsInt64();
}

TEST_F(ZIXTableKeysTest, LastAutoIncOfPersonIDGivesTheLastPersonIDThisSessionPosted) {
  std::unique_ptr<TZIXTable> book = NewTable("tbPhoneBook");
  book->Open();
  // The rows made at set-up were posted by this session too.
  EXPECT_EQ(ValueOf(u"LASTAUTOINC(tbPhoneBook, PersonID)", *book), ContactCount);
  for (int32_t i = 0; i < 3; ++i) {
    book->Append();
    book->FieldByName(u"LName")->SetAsString(u"\u0646\u0648");
    book->Post();
    int32_t posted = PersonID(*book);
    // The column name is written in lower case to show that it is matched without case.
    EXPECT_EQ(ValueOf(u"LASTAUTOINC(tbPhoneBook, personid) + 1", *book), posted + 1);
  }
  // A column of another table of the same database.
  EXPECT_EQ(ValueOf(u"LASTAUTOINC(tbGroup, GroupID)", *book), GroupCount);
  EXPECT_EQ(DataSetNativeErrorOf([&] { ValueOf(u"LASTAUTOINC(tbPhoneBook, Nobody)", *book); }), 30337);
  // For a missing table only some native error is required, not a particular code.
  EXPECT_NE(DataSetNativeErrorOf([&] { ValueOf(u"LASTAUTOINC(tbNothing, PersonID)", *book); }), 0);
  book->Close();
}

TEST_F(ZIXTableKeysTest, ACurrentDateDefaultIsComputedForEachNewRecord) {
  std::unique_ptr<TZIXTable> table = NewTable("tbEvent");
  table->AdvFieldDefs().Add("ID", aftAutoInc);
  // The default is stored as the text CURRENT_DATE and evaluated when a record is made.
  table->AdvFieldDefs().Add("Made", aftDate)->FDefaultValue.SetAsAnsiString("CURRENT_DATE");
  table->CreateTable();
  table->Open();
  // The default stays an expression, kept parsed with the column.
  const TZIXFieldDef& made = *table->Handle()->FVisibleFieldDefs->GetDef(1);
  EXPECT_NE(made.FDefaultValueExpr, nullptr);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The local offset moves the seconds to local time. Integer division by 86400 then drops the
  // time of day, so the expected value is a whole day. A run crossing local midnight between here
  // and the appends would see the next day.
  const double today = double((now + local.tm_gmtoff) / 86400 + 25569);
  for (int32_t i = 0; i < 2; ++i) {
    table->Append();
    // The default is already in the field when Append returns, before any Post.
    EXPECT_EQ(table->FieldByName(u"Made")->AsDateTime(), today);
    table->Post();
    EXPECT_EQ(table->FieldByName(u"Made")->AsDateTime(), today);
  }
  table->Close();
}

// ---------------------------------------------------------------------------
// Definitions from persistent fields and from another database

TEST_F(ZIXTableKeysTest, ATableIsCreatedAndOpenedFromItsPersistentFieldsAlone) {
  std::unique_ptr<TZIXTable> notes = NewTable("tbNote");
  // Each field is owned by the table through InsertComponent. SetDataSet then makes it one of the
  // table's persistent fields.
  auto* id = notes->InsertComponent(std::make_unique<TIntegerField>());
  id->SetFieldName(u"NoteID");
  id->SetRequired(true);
  id->SetDataSet(notes.get());
  auto* text = notes->InsertComponent(std::make_unique<TWideStringField>());
  text->SetFieldName(u"Text");
  text->SetSize(25);
  text->SetDataSet(notes.get());
  auto* label = notes->InsertComponent(std::make_unique<TWideStringField>());
  label->SetFieldName(u"Label");
  // A calculated field is not stored, so the created table has two columns, not three.
  label->SetFieldKind(fkCalculated);
  label->SetDataSet(notes.get());
  notes->CreateTable();
  std::unique_ptr<TZIXTable> reader = NewTable("tbNote");
  // Update reads the stored definitions without opening the table.
  reader->FieldDefs().Update();
  ASSERT_EQ(reader->FieldDefs().Count(), 2);
  EXPECT_EQ(reader->FieldDefs()[0].Name(), u"NoteID");
  EXPECT_EQ(reader->FieldDefs()[0].DataType(), ftInteger);
  EXPECT_EQ(reader->FieldDefs()[1].Name(), u"Text");
  EXPECT_EQ(reader->FieldDefs()[1].Size(), 25);
  notes->Open();
  notes->Append();
  // The value goes through the kept field pointer, the same field the table uses.
  id->SetAsInteger(1);
  text->SetAsString(u"\u06cc\u0627\u062f\u062f\u0627\u0634\u062a");
  notes->Post();
  notes->Close();
  reader->Open();
  EXPECT_EQ(reader->FieldByName(u"Text")->AsString(), u"\u06cc\u0627\u062f\u062f\u0627\u0634\u062a");
  reader->Close();
}

TEST_F(ZIXTableKeysTest, AnotherDatabaseNameMakesTheIndexDefinitionsBeReadAgain) {
  // A second database, OTHER, whose tbPhoneBook has one column and one index.
  TDataSetFixture other("OTHER");
  other.CreateTable("tbPhoneBook", {{"PersonID", aftInteger}}, {{"OnlyOne", {"PersonID"}, {""}}});
  std::unique_ptr<TZIXTable> book = NewTable("tbPhoneBook");
  book->UpdateIndexDefs();
  // These are DSDB's four indexes from set-up: PK, ByGroup, ByName and ByGroupDesc.
  EXPECT_EQ(book->IndexDefs().Count(), 4);
  book->SetDatabaseName("OTHER");
  // After the database name changes, the definitions are read again from OTHER.
  book->UpdateIndexDefs();
  ASSERT_EQ(book->IndexDefs().Count(), 1);
  EXPECT_EQ(book->IndexDefs()[0].Name(), u"OnlyOne");
  book->SetTableName("tbGroup");
  // OTHER has no tbGroup, so reading its index definitions throws.
  EXPECT_THROW(book->UpdateIndexDefs(), std::exception);
}

}  // namespace table_keys_test
