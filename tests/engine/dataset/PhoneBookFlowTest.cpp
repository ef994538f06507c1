// The phone book of the calendar program, end to end on a real database
// file: the groups and contacts tables made through the table component,
// thousands of contacts inserted, edited and deleted with the program's
// settings (a password, single user), and after every phase the table
// compared with a model kept in memory: the rows in key order, Locate by
// key and by last name, the program's mobile-number filter, the searches
// on the name index, ranges on the group index; then the groups as master
// of the contacts. Another process then reopens the file and must find
// the same rows. Also a grid's view of the filtered rows, two processes
// in multi-user mode on one contact, and what the programs rely on of the
// table component.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/dataset/ZIXTable.h"
#include "engine/storage/tables/ZIXDiskTableData.h"
#include "tests/engine/dataset/DataSetTestSupport.h"
#include "tests/engine/dataset/PhoneBookTestSupport.h"
#include "tests/platform/db/DataSetTestSupport.h"
#include "tests/platform/os/ChildProcess.h"

namespace phone_book_flow_test {

using namespace phone_book;

// The program's database password is a setting; this one stands in for it.
const std::u16string PhoneBookPassword = u"k9p2x";

// One contact as the model keeps it; an empty text stands for NULL.
struct TContact {
  int32_t PersonID = 0;
  std::array<std::u16string, TextColumns.size()> Texts;
  int32_t GroupID = 0;
  int32_t PType = 0;
  bool operator==(const TContact&) const = default;

  const std::u16string& LName() const { return Texts[tcLName]; }
  bool MatchesMobileFilter() const {
    return Texts[tcMobile1].find(u"912") != std::u16string::npos ||
           Texts[tcMobile2].find(u"912") != std::u16string::npos;
  }
};

std::ostream& operator<<(std::ostream& out, const TContact& contact) {
  out << "{" << contact.PersonID;
  for (const std::u16string& text : contact.Texts) out << ", " << WideToUtf8(text);
  return out << ", group " << contact.GroupID << ", type " << contact.PType << "}";
}

std::u16string PersianDigits(int32_t number) {
  std::u16string digits;
  for (char digit : std::to_string(number)) digits += char16_t(u'\u06F0' + (digit - '0'));
  return digits;
}

std::u16string Digits(std::mt19937& random, int32_t count) {
  std::u16string digits;
  for (int32_t n = 0; n < count; ++n) digits += char16_t(u'0' + random() % 10);
  return digits;
}

// Contacts drawn at random: Persian names (some spelt with the Persian
// yeh, which the program's search folds), every fiftieth a Latin last name
// in varying letter case, landline and mobile numbers, about a quarter of
// the mobiles starting with 0912 and some holding 912 further on.
class TContactMaker {
 public:
  explicit TContactMaker(uint32_t seed) : FRandom(seed) {}

  TContact Make(int32_t groupCount) {
    static const std::vector<std::u16string> firstNames = {u"علی", u"محمد", u"زهرا", u"مریم", u"حسین",
                                                           u"فاطمه", u"رضا", u"سارا", u"مهدی", u"نرگس"};
    static const std::vector<std::u16string> lastNames = {u"احمدی", u"کریمی", u"حسینی", u"رضایی", u"موسوی",
                                                          u"جعفری", u"صادقی", u"محمدی", u"نوری", u"کاظمی",
                                                          u"یزدانی", u"تهرانی", u"شیرازی", u"بهرامی"};
    static const std::vector<std::u16string> latinNames = {u"Karimi", u"karimi", u"KARIMI", u"Noori"};
    TContact contact;
    auto& texts = contact.Texts;
    texts[tcFName] = firstNames[FRandom() % firstNames.size()];
    if (++FMade % 50 == 0) texts[tcLName] = latinNames[FRandom() % latinNames.size()] + u" " + Digits(FRandom, 1);
    else texts[tcLName] = lastNames[FRandom() % lastNames.size()] + u" " + PersianDigits(int32_t(FRandom() % 40));
    texts[tcTel1] = u"021" + Digits(FRandom, 8);
    if (FRandom() % 3 != 0) texts[tcTel2] = u"026" + Digits(FRandom, 8);
    texts[tcMobile1] = Mobile();
    if (FRandom() % 2 == 0) texts[tcMobile2] = Mobile();
    if (FRandom() % 4 == 0) texts[6] = Digits(FRandom, 3);
    texts[7] = u"تهران، خیابان " + PersianDigits(int32_t(FRandom() % 300)) + u"، پلاک " + PersianDigits(FMade);
    texts[8] = u"user" + AnsiToWide(std::to_string(FMade)) + u"@example.ir";
    if (FRandom() % 3 == 0) texts[9] = u"www.site" + AnsiToWide(std::to_string(FMade)) + u".ir";
    if (FRandom() % 5 == 0) texts[10] = u"یادداشت " + PersianDigits(FMade) + u"\r\nخط دوم";
    contact.GroupID = 1 + int32_t(FRandom() % uint32_t(groupCount));
    contact.PType = FMade % 10 == 0 ? 1 : 0;
    return contact;
  }

  std::u16string Mobile() {
    switch (FRandom() % 4) {
      case 0:
        return u"0912" + Digits(FRandom, 7);
      case 1:
        return u"093" + Digits(FRandom, 3) + u"912" + Digits(FRandom, 2);
      default:
        return u"09" + Digits(FRandom, 9);
    }
  }

  // n distinct values drawn from pool.
  std::vector<int32_t> Pick(std::vector<int32_t> pool, size_t n) {
    std::shuffle(pool.begin(), pool.end(), FRandom);
    pool.resize(std::min(n, pool.size()));
    return pool;
  }

  std::mt19937& Random() { return FRandom; }

 private:
  std::mt19937 FRandom;
  int32_t FMade = 0;
};

// The phone book's database component on a file, open for its life.
class TPhoneDatabase {
 public:
  TPhoneDatabase(const std::string& file, bool create, bool multiUser = false) {
    ZIXEngineStartup();
    Database.SetDatabaseName(Name);
    Database.SetDatabaseFileName(file);
    Database.SetPassword(PhoneBookPassword);
    Database.SetMultiUser(multiUser);
    if (create) Database.CreateDatabase();
    Database.Open();
  }
  ~TPhoneDatabase() { Database.Close(); }
  TPhoneDatabase(const TPhoneDatabase&) = delete;
  TPhoneDatabase& operator=(const TPhoneDatabase&) = delete;

  // A closed table component on the database.
  std::unique_ptr<TZIXTable> Table(const std::string& tableName) const {
    auto table = std::make_unique<TZIXTable>();
    table->SetDatabaseName(Name);
    table->SetTableName(tableName);
    return table;
  }

  // tbGroup and tbPhoneBook as the calendar database has them.
  void CreatePhoneBookTables() const {
    std::unique_ptr<TZIXTable> groups = Table("tbGroup");
    groups->AdvFieldDefs().Add("GroupID", aftAutoInc);
    groups->AdvFieldDefs().Add("GTitle", aftWideString, 40);
    groups->AdvIndexDefs().Add("GroupKey", "GroupID", ixPrimary);
    groups->CreateTable();
    std::unique_ptr<TZIXTable> book = Table("tbPhoneBook");
    DefinePhoneBook(*book);
    book->CreateTable();
  }

  static constexpr const char* Name = "PHONEDB";
  TZIXDatabase Database;
};

// Writes the contact's values (not its key) into the record being edited;
// an empty text clears the field.
void WriteContact(TDataSet& table, const TContact& contact) {
  for (size_t column = 0; column < TextColumns.size(); ++column) {
    TField* field = table.FieldByName(AnsiToWide(TextColumns[column].Name));
    if (contact.Texts[column].empty()) field->Clear();
    else field->SetAsString(contact.Texts[column]);
  }
  table.FieldByName(u"GroupID")->SetAsInteger(contact.GroupID);
  table.FieldByName(u"PType")->SetAsInteger(contact.PType);
}

TContact ReadContact(const TDataSet& table) {
  TContact contact;
  contact.PersonID = table.FieldByName(u"PersonID")->AsInteger();
  for (size_t column = 0; column < TextColumns.size(); ++column) {
    TField* field = table.FieldByName(AnsiToWide(TextColumns[column].Name));
    contact.Texts[column] = field->IsNull() ? std::u16string() : field->AsString();
  }
  contact.GroupID = table.FieldByName(u"GroupID")->AsInteger();
  contact.PType = table.FieldByName(u"PType")->AsInteger();
  return contact;
}

int32_t PersonID(const TDataSet& table) { return table.FieldByName(u"PersonID")->AsInteger(); }

// Every row of the open table from the first on, in its current order.
std::vector<TContact> ReadAll(TDataSet& table) {
  std::vector<TContact> contacts;
  for (table.First(); !table.Eof(); table.Next()) contacts.push_back(ReadContact(table));
  return contacts;
}

std::vector<int32_t> IDsOf(const std::vector<TContact>& contacts) {
  std::vector<int32_t> ids;
  for (const TContact& contact : contacts) ids.push_back(contact.PersonID);
  return ids;
}

// The contacts the model holds, by PersonID, and the highest PersonID the
// table has given out.
class TPhoneBookModel {
 public:
  std::map<int32_t, TContact> Contacts;
  int32_t HighestGiven = 0;

  std::vector<TContact> InKeyOrder() const {
    std::vector<TContact> contacts;
    for (const auto& [id, contact] : Contacts) contacts.push_back(contact);
    return contacts;
  }
  std::vector<TContact> Where(const std::function<bool(const TContact&)>& accept) const {
    std::vector<TContact> contacts;
    for (const auto& [id, contact] : Contacts)
      if (accept(contact)) contacts.push_back(contact);
    return contacts;
  }
  std::vector<int32_t> IDs() const {
    std::vector<int32_t> ids;
    for (const auto& [id, contact] : Contacts) ids.push_back(id);
    return ids;
  }
};

// Appends the contact to the open table, whose auto-increment key must
// go on from the highest given, and enters it in the model.
void AppendContact(TZIXTable& table, TPhoneBookModel& model, TContact contact) {
  table.Append();
  WriteContact(table, contact);
  table.Post();
  contact.PersonID = PersonID(table);
  ASSERT_EQ(contact.PersonID, model.HighestGiven + 1) << "auto-increment values go on from the highest given";
  model.HighestGiven = contact.PersonID;
  model.Contacts[contact.PersonID] = contact;
}

// The PersonIDs of the open table's rows from the current one on while
// accept holds, in ascending order.
std::vector<int32_t> IDsWhile(TDataSet& table, const std::function<bool(const TDataSet&)>& accept) {
  std::vector<int32_t> ids;
  for (; !table.Eof() && accept(table); table.Next()) ids.push_back(PersonID(table));
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::u16string AsciiUpper(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
  return text;
}

// FindKey and FindNearest on the name index with the last name alone (one
// value for two columns): FindKey stands on the first of the contacts of
// that name in any letter case, FindNearest on the first name at or after
// a name no contact has.
void CompareNameSearches(TZIXTable& table, const TPhoneBookModel& model, std::mt19937& random) {
  table.SetIndexName("ByName");
  std::vector<int32_t> ids = model.IDs();
  auto lastName = [](const TDataSet& t) { return t.FieldByName(u"LName")->AsString(); };
  for (int32_t probe = 0; probe < 20; ++probe) {
    std::u16string key = AsciiUpper(model.Contacts.at(ids[random() % ids.size()]).LName());
    SCOPED_TRACE(WideToUtf8(key));
    auto sameName = [&](const std::u16string& name) { return CompareText(name, key, true) == 0; };
    std::vector<int32_t> expected = IDsOf(model.Where([&](const TContact& c) { return sameName(c.LName()); }));
    ASSERT_TRUE(table.FindKey({Variant(key)}));
    EXPECT_EQ(IDsWhile(table, [&](const TDataSet& t) { return sameName(lastName(t)); }), expected);
    ASSERT_TRUE(table.FindKey({Variant(key)}));
    table.Prior();
    EXPECT_TRUE(table.Bof() || !sameName(lastName(table))) << "FindKey stands on the first of the name";

    // A name between the contacts' names: the key cut short by one letter.
    std::u16string between = key.substr(0, key.size() - 1);
    std::u16string nearest;
    for (const auto& [id, contact] : model.Contacts)
      if (CompareText(contact.LName(), between, true) >= 0 &&
          (nearest.empty() || CompareText(contact.LName(), nearest, true) < 0))
        nearest = contact.LName();
    table.FindNearest({Variant(between)});
    EXPECT_EQ(CompareText(lastName(table), nearest, true), 0) << WideToUtf8(lastName(table));
  }
  int32_t before = PersonID(table);
  EXPECT_FALSE(table.FindKey({Variant(std::u16string(u"ناموجود"))}));
  EXPECT_EQ(PersonID(table), before) << "a failed FindKey leaves the current row";
  table.FindNearest({Variant(std::u16string(u"\uFFFD"))});
  EXPECT_TRUE(table.Eof() || (table.Next(), table.Eof())) << "past the last name: the last record";
}

// Ranges on the group index, from an inclusive and an exclusive start:
// the rows are those of the groups in the range, and Locate finds none
// outside it; CancelRange shows every row again.
void CompareGroupRanges(TZIXTable& table, const TPhoneBookModel& model) {
  table.SetIndexName("ByGroup");
  struct TRangeCase {
    int32_t First, Last;
    bool StartExclusive;
  };
  for (const TRangeCase& range : {TRangeCase{5, 9, false}, TRangeCase{5, 9, true}, TRangeCase{20, 20, false}}) {
    SCOPED_TRACE(std::to_string(range.First) + (range.StartExclusive ? " exclusive" : " inclusive"));
    if (range.StartExclusive) {
      table.SetRangeStart();
      table.SetKeyExclusive(true);
      table.FieldByName(u"GroupID")->SetAsInteger(range.First);
      table.SetRangeEnd();
      table.FieldByName(u"GroupID")->SetAsInteger(range.Last);
      table.ApplyRange();
    } else {
      table.SetRange({Variant(range.First)}, {Variant(range.Last)});
    }
    const int32_t low = range.StartExclusive ? range.First + 1 : range.First;
    auto inRange = [&](const TContact& c) { return c.GroupID >= low && c.GroupID <= range.Last; };
    std::vector<int32_t> expected = IDsOf(model.Where(inRange));
    table.First();
    EXPECT_EQ(IDsWhile(table, [](const TDataSet&) { return true; }), expected);
    EXPECT_EQ(table.RecordCount(), int32_t(expected.size()));
    std::vector<TContact> outside = model.Where([&](const TContact& c) { return !inRange(c); });
    for (size_t n = 0; n < outside.size(); n += 97)
      EXPECT_FALSE(table.Locate(u"PersonID", Variant(outside[n].PersonID), 0)) << outside[n].PersonID;
  }
  table.CancelRange();
  EXPECT_EQ(table.RecordCount(), int32_t(model.Contacts.size()));
}

// Compares the open tbPhoneBook with the model: the rows in key order,
// Locate by key and by last name (present and absent), the program's
// mobile filter with its record count, the searches on the name index and
// the ranges on the group index.
void CompareWithModel(TZIXTable& table, const TPhoneBookModel& model, std::mt19937& random) {
  table.SetIndexName("PersonKey");
  std::vector<TContact> rows = ReadAll(table);
  ASSERT_EQ(IDsOf(rows), model.IDs());
  EXPECT_EQ(rows, model.InKeyOrder());
  EXPECT_EQ(table.RecordCount(), int32_t(model.Contacts.size()));

  for (int32_t probe = 0; probe < 40; ++probe) {
    int32_t id = 1 + int32_t(random() % uint32_t(model.HighestGiven + 5));
    int32_t before = PersonID(table);
    auto found = model.Contacts.find(id);
    bool present = found != model.Contacts.end();
    ASSERT_EQ(table.Locate(u"PersonID", Variant(id), 0), present) << id;
    if (present) EXPECT_EQ(ReadContact(table), found->second);
    else EXPECT_EQ(PersonID(table), before) << "a failed Locate leaves the current row";
  }

  std::vector<int32_t> ids = model.IDs();
  for (int32_t probe = 0; probe < 30; ++probe) {
    const std::u16string& lastName = model.Contacts.at(ids[random() % ids.size()]).LName();
    std::vector<TContact> same = model.Where([&](const TContact& c) { return c.LName() == lastName; });
    ASSERT_TRUE(table.Locate(u"LName", Variant(lastName), 0)) << WideToUtf8(lastName);
    EXPECT_EQ(PersonID(table), same.front().PersonID) << "the first such row in key order";
  }
  int32_t before = PersonID(table);
  EXPECT_FALSE(table.Locate(u"LName", Variant(std::u16string(u"ناموجود")), 0));
  EXPECT_EQ(PersonID(table), before);

  table.SetFilter(MobileFilter);
  table.SetFiltered(true);
  std::vector<TContact> matches = model.Where([](const TContact& c) { return c.MatchesMobileFilter(); });
  EXPECT_EQ(table.RecordCount(), int32_t(matches.size()));
  EXPECT_EQ(IDsOf(ReadAll(table)), IDsOf(matches));
  table.SetFiltered(false);
  table.SetFilter(u"");

  CompareNameSearches(table, model, random);
  CompareGroupRanges(table, model);
  table.SetIndexName("PersonKey");
}

// A database file with the two tables, 20 groups and 2,000 contacts.
class PhoneBookFlowTest : public ::testing::Test {
 protected:
  static constexpr int32_t GroupCount = 20;
  static constexpr int32_t ContactCount = 2000;

  void SetUp() override {
    Db = std::make_unique<TPhoneDatabase>(File, true);
    Db->CreatePhoneBookTables();
    Groups = Db->Table("tbGroup");
    Groups->Open();
    Db->Database.StartTransaction();
    for (int32_t groupNo = 1; groupNo <= GroupCount; ++groupNo) {
      Groups->Append();
      Groups->FieldByName(u"GTitle")->SetAsString(u"گروه " + PersianDigits(groupNo));
      Groups->Post();
      ASSERT_EQ(Groups->FieldByName(u"GroupID")->AsInteger(), groupNo);
    }
    Book = Db->Table("tbPhoneBook");
    Book->Open();
    for (int32_t contactNo = 0; contactNo < ContactCount; ++contactNo)
      AppendContact(*Book, Model, Maker.Make(GroupCount));
    Db->Database.Commit();
  }

  void TearDown() override {
    Book.reset();
    Groups.reset();
    Db.reset();
  }

  TScratchFolder Folder;
  std::string File = Folder.File("Calendar.ZIX");
  std::unique_ptr<TPhoneDatabase> Db;
  std::unique_ptr<TZIXTable> Groups;
  std::unique_ptr<TZIXTable> Book;
  TPhoneBookModel Model;
  TContactMaker Maker{1404};
};

TEST_F(PhoneBookFlowTest, InsertedEditedAndDeletedContactsMatchTheModelAlsoInAnotherProcess) {
  {
    SCOPED_TRACE("inserted");
    CompareWithModel(*Book, Model, Maker.Random());
  }

  // 300 edits: new mobiles, some new last names, groups and cleared fields.
  Db->Database.StartTransaction();
  for (int32_t id : Maker.Pick(Model.IDs(), 300)) {
    ASSERT_TRUE(Book->Locate(u"PersonID", Variant(id), 0));
    TContact& contact = Model.Contacts.at(id);
    contact.Texts[tcMobile1] = Maker.Mobile();
    if (id % 3 == 0) contact.Texts[tcLName] = Maker.Make(GroupCount).LName();
    if (id % 3 == 1) contact.GroupID = 1 + id % GroupCount;
    if (id % 4 == 0) contact.Texts[tcMobile2].clear();
    Book->Edit();
    WriteContact(*Book, contact);
    Book->Post();
  }
  Db->Database.Commit();
  {
    SCOPED_TRACE("edited");
    CompareWithModel(*Book, Model, Maker.Random());
  }

  // 200 deletes, the last contact given among them.
  std::vector<int32_t> doomed = Maker.Pick(Model.IDs(), 199);
  if (std::find(doomed.begin(), doomed.end(), Model.HighestGiven) == doomed.end()) doomed.push_back(Model.HighestGiven);
  else doomed.push_back(Model.Contacts.begin()->first);
  Db->Database.StartTransaction();
  for (int32_t id : doomed) {
    ASSERT_TRUE(Book->Locate(u"PersonID", Variant(id), 0));
    Book->Delete();
    Model.Contacts.erase(id);
  }
  Db->Database.Commit();
  ASSERT_EQ(Model.Contacts.size(), size_t(ContactCount - 200));
  {
    SCOPED_TRACE("deleted");
    CompareWithModel(*Book, Model, Maker.Random());
  }

  // Master and detail: stepping through the groups leaves each group's
  // contacts in the phone book, and a contact inserted there gets the
  // group's GroupID.
  TDataSource groupSource;
  groupSource.SetDataSet(Groups.get());
  Book->SetIndexName("ByGroup");
  Book->SetMasterFields(u"GroupID");
  Book->SetMasterSource(&groupSource);
  for (Groups->First(); !Groups->Eof(); Groups->Next()) {
    int32_t groupID = Groups->FieldByName(u"GroupID")->AsInteger();
    SCOPED_TRACE(groupID);
    Book->First();
    EXPECT_EQ(IDsWhile(*Book, [](const TDataSet&) { return true; }),
              IDsOf(Model.Where([&](const TContact& c) { return c.GroupID == groupID; })));
  }
  ASSERT_TRUE(Groups->Locate(u"GroupID", Variant(7), 0));
  Book->Append();
  EXPECT_EQ(Book->FieldByName(u"GroupID")->AsInteger(), 7) << "the master's GroupID";
  TContact added = Maker.Make(GroupCount);
  added.GroupID = 7;
  Book->Cancel();
  AppendContact(*Book, Model, added);
  EXPECT_EQ(Book->FieldByName(u"GroupID")->AsInteger(), 7);
  Book->First();
  EXPECT_EQ(IDsWhile(*Book, [](const TDataSet&) { return true; }),
            IDsOf(Model.Where([](const TContact& c) { return c.GroupID == 7; })));
  Book->SetMasterSource(nullptr);
  {
    SCOPED_TRACE("master and detail");
    CompareWithModel(*Book, Model, Maker.Random());
  }

  // Another process opens the file and finds the model; its new contact
  // takes the key after the highest ever given, though that one is gone.
  Book->Close();
  Groups->Close();
  Db.reset();
  TChildProcess other([&](TChildProcess& self) {
    TPhoneDatabase reopened(File, false);
    std::unique_ptr<TZIXTable> book = reopened.Table("tbPhoneBook");
    book->SetIndexName("PersonKey");
    book->Open();
    self.Send(ReadAll(*book) == Model.InKeyOrder());
    book->Append();
    WriteContact(*book, Model.Contacts.begin()->second);
    book->Post();
    self.Send(PersonID(*book) == Model.HighestGiven + 1);
  });
  EXPECT_TRUE(other.ReceiveAnswer()) << "the other process reads the model";
  EXPECT_TRUE(other.ReceiveAnswer()) << "its new contact follows the highest key given";
  EXPECT_EQ(other.WaitForExit(), 0);
}

// A PNG picture's bytes: the signature, then bytes that run through every
// value, NUL and line ends included.
std::vector<uint8_t> PngBytes(size_t size) {
  const std::string signature = "\x89PNG\r\n\x1a\n";
  std::vector<uint8_t> bytes = PatternBytes(size, 3);
  std::copy(signature.begin(), signature.end(), bytes.begin());
  return bytes;
}

TEST_F(PhoneBookFlowTest, WhatTheProgramsRelyOn) {
  EXPECT_EQ(Book->FindField(u"Picture"), nullptr) << "no such column";
  ASSERT_NE(Book->FindField(u"LName"), nullptr);

  // An empty text assigned to an integer field stores NULL.
  Book->Append();
  WriteContact(*Book, Maker.Make(GroupCount));
  Book->FieldByName(u"GroupID")->SetAsString(u"");
  Book->Post();
  int32_t id = PersonID(*Book);
  Book->Close();
  Book->Open();
  ASSERT_TRUE(Book->Locate(u"PersonID", Variant(id), 0));
  EXPECT_TRUE(Book->FieldByName(u"GroupID")->IsNull());
  Book->Delete();

  // RecNo counts from 1 in the current index's order.
  Book->SetIndexName("ByName");
  Book->First();
  EXPECT_EQ(Book->RecNo(), 1);
  std::u16string previous = Book->FieldByName(u"LName")->AsString();
  for (int32_t recNo = 2; recNo <= 50; ++recNo) {
    Book->Next();
    EXPECT_EQ(Book->RecNo(), recNo);
    std::u16string lastName = Book->FieldByName(u"LName")->AsString();
    EXPECT_LE(CompareText(previous, lastName, true), 0) << "index order";
    previous = lastName;
  }
  Book->Last();
  EXPECT_EQ(Book->RecNo(), ContactCount);

  // RecordCount counts the filtered rows right after Open.
  Book->Close();
  Book->SetFilter(MobileFilter);
  Book->SetFiltered(true);
  Book->Open();
  EXPECT_EQ(Book->RecordCount(), int32_t(Model.Where([](const TContact& c) { return c.MatchesMobileFilter(); }).size()));
  Book->Close();

  // A PNG in a BLOB reads back whole, in another session of the file too.
  std::unique_ptr<TZIXTable> pictures = Db->Table("tbPicture");
  pictures->AdvFieldDefs().Add("PicID", aftAutoInc);
  pictures->AdvFieldDefs().Add("Pic", aftGraphic);
  pictures->CreateTable();
  pictures->Open();
  TBytesStream png(PngBytes(150000));
  pictures->Append();
  static_cast<TBlobField*>(pictures->FieldByName(u"Pic"))->LoadFromStream(png);
  pictures->Post();
  pictures->Close();
  Db.reset();
  TPhoneDatabase reopened(File, false);
  std::unique_ptr<TZIXTable> reader = reopened.Table("tbPicture");
  reader->Open();
  TBytesStream loaded;
  static_cast<TBlobField*>(reader->FieldByName(u"Pic"))->SaveToStream(loaded);
  EXPECT_EQ(loaded.Bytes.size(), png.Bytes.size());
  EXPECT_TRUE(loaded.Bytes == png.Bytes);
}

// Creating tbPhoneBook again is refused and leaves its rows; a replacement
// that cannot be made, here because the table is open, leaves it whole.
TEST_F(PhoneBookFlowTest, CreatingOverThePhoneBookLeavesItsRows) {
  std::unique_ptr<TZIXTable> again = Db->Table("tbPhoneBook");
  again->AdvFieldDefs().Add("Other", aftInteger);
  Book->Close();
  EXPECT_EQ(DataSetNativeErrorOf([&] { again->CreateTable(); }), TZIXLocalCursor::CreateExistingTableError);
  Book->Open();
  EXPECT_EQ(DataSetNativeErrorOf([&] { again->CreateTable(true); }), TZIXDiskTableData::OpenByOtherCursorsError);
  Book->Close();
  Book->Open();
  CompareWithModel(*Book, Model, Maker.Random());
}

// A grid's view of 15 rows over the filtered phone book: after each
// change of the filter it shows the first 15 matches, and paging on shows
// the next ones in order with the current row where the view says.
TEST_F(PhoneBookFlowTest, AViewOfFifteenRowsShowsTheFirstMatchesOfEachFilterAndPagesThroughThem) {
  Book->SetIndexName("PersonKey");
  Book->SetFiltered(true);
  TWindowLink view(*Book, 15);
  TField& personID = *Book->FieldByName(u"PersonID");
  const std::u16string karimi = u"Karimi";
  struct TFilterCase {
    std::u16string Filter;
    std::function<bool(const TContact&)> Accept;
  };
  const std::vector<TFilterCase> cases = {
      {MobileFilter, [](const TContact& c) { return c.MatchesMobileFilter(); }},
      {u"LName Like 'Karimi%'", [&](const TContact& c) { return c.LName().starts_with(karimi); }},
      {u"LName Like 'Karimi%'" u"\r\nAnd GroupID > 10",
       [&](const TContact& c) { return c.LName().starts_with(karimi) && c.GroupID > 10; }},
      {u"(Tel1 Like '0211%')or (Tel2 Like '0211%')",
       [](const TContact& c) { return c.Texts[tcTel1].starts_with(u"0211") || c.Texts[tcTel2].starts_with(u"0211"); }},
      // And binds before or: the group narrows only the second number.
      {MobileFilter + std::u16string(u"\r\nAnd GroupID = 7"),
       [](const TContact& c) {
         return c.Texts[tcMobile1].find(u"912") != std::u16string::npos ||
                (c.Texts[tcMobile2].find(u"912") != std::u16string::npos && c.GroupID == 7);
       }},
      {u"LName Like 'ناموجود%'", [](const TContact&) { return false; }},
  };
  for (const TFilterCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Filter));
    Book->SetFilter(c.Filter);
    Book->Refresh();
    std::vector<int32_t> matches = IDsOf(Model.Where(c.Accept));
    std::vector<int32_t> first(matches.begin(), matches.begin() + std::min<size_t>(15, matches.size()));
    EXPECT_EQ(view.Values(personID), first);
    if (matches.empty()) continue;
    EXPECT_EQ(view.ActiveRecord(), 0);
    size_t current = 0;
    while (!Book->Eof()) {
      int32_t moved = Book->MoveBy(15);
      current += size_t(moved);
      ASSERT_LT(current, matches.size());
      ASSERT_EQ(personID.AsInteger(), matches[current]);
      size_t top = current - size_t(view.ActiveRecord());
      std::vector<int32_t> shown(matches.begin() + ptrdiff_t(top),
                                 matches.begin() + ptrdiff_t(std::min(top + 15, matches.size())));
      ASSERT_EQ(view.Values(personID), shown) << "at match " << current;
      if (moved < 15) break;
    }
    EXPECT_EQ(current, matches.size() - 1) << "paged to the last match";
  }
}

// Lock waits short enough for a test; the codes stay the same.
class TShortLockWaits {
 public:
  TShortLockWaits() : FSaved(LocalCursorLockBudget) {
    LocalCursorLockBudget.EditTableTries = 3;
    LocalCursorLockBudget.EditTableDelay = 10;
    LocalCursorLockBudget.RecordTries = 2;
    LocalCursorLockBudget.RecordDelay = 10;
  }
  ~TShortLockWaits() { LocalCursorLockBudget = FSaved; }
  TShortLockWaits(const TShortLockWaits&) = delete;
  TShortLockWaits& operator=(const TShortLockWaits&) = delete;

 private:
  TZIXLocalCursorLockBudget FSaved;
};

// Two users of the phone book in multi-user mode, one of them another
// process, on one contact: a held edit locks the other out (-12), a post
// makes the other's shown row stale (-4, the row left as shown), and after
// a refresh both changes end up in the file.
TEST(PhoneBookUsers, AContactInEditIsLockedAndAStaleRowMustBeRefreshedBeforeItsEdit) {
  TScratchFolder folder;
  std::string file = folder.File("Calendar.ZIX");
  TPhoneBookModel model;
  TContactMaker maker(33);
  {
    TPhoneDatabase creator(file, true, true);
    creator.CreatePhoneBookTables();
    std::unique_ptr<TZIXTable> book = creator.Table("tbPhoneBook");
    book->Open();
    for (int32_t contactNo = 0; contactNo < 5; ++contactNo) AppendContact(*book, model, maker.Make(3));
  }
  TShortLockWaits shortWaits;
  const int32_t contactID = 3;
  // The other user: holds contact 3 in edit until told to post ('p'),
  // then reports the contact as the file has it ('r').
  TChildProcess other([&](TChildProcess& self) {
    TPhoneDatabase db(file, false, true);
    std::unique_ptr<TZIXTable> book = db.Table("tbPhoneBook");
    book->Open();
    if (!book->Locate(u"PersonID", Variant(contactID), 0)) return;
    book->Edit();
    self.Send('E');
    if (self.Receive() != 'p') return;
    book->FieldByName(u"Mobile1")->SetAsString(u"09120000001");
    book->Post();
    self.Send('P');
    if (self.Receive() != 'r') return;
    book->Refresh();
    self.Send(book->FieldByName(u"Mobile1")->AsString() == u"09120000001" &&
              book->FieldByName(u"Tel1")->AsString() == u"02100000002");
  });
  TPhoneDatabase db(file, false, true);
  std::unique_ptr<TZIXTable> book = db.Table("tbPhoneBook");
  book->Open();
  ASSERT_TRUE(book->Locate(u"PersonID", Variant(contactID), 0));
  const TContact shown = ReadContact(*book);
  ASSERT_EQ(other.Receive(), 'E');

  EXPECT_EQ(EngineErrorCodeOf([&] { book->Edit(); }), lcrRecordLocked);
  EXPECT_EQ(book->State(), dsBrowse);

  other.Send('p');
  ASSERT_EQ(other.Receive(), 'P');
  EXPECT_EQ(EngineErrorCodeOf([&] { book->Edit(); }), lcrUpdateModified);
  EXPECT_EQ(book->State(), dsBrowse);
  EXPECT_EQ(ReadContact(*book), shown) << "the row stays as shown";

  book->Refresh();
  EXPECT_EQ(book->FieldByName(u"Mobile1")->AsString(), u"09120000001");
  book->Edit();
  book->FieldByName(u"Tel1")->SetAsString(u"02100000002");
  book->Post();

  other.Send('r');
  EXPECT_TRUE(other.ReceiveAnswer()) << "the other user sees both changes";
  EXPECT_EQ(other.WaitForExit(), 0);
  std::unique_ptr<TZIXTable> reader = db.Table("tbPhoneBook");
  reader->Open();
  ASSERT_TRUE(reader->Locate(u"PersonID", Variant(contactID), 0));
  TContact expected = shown;
  expected.Texts[tcMobile1] = u"09120000001";
  expected.Texts[tcTel1] = u"02100000002";
  EXPECT_EQ(ReadContact(*reader), expected);
}

}  // namespace phone_book_flow_test
