// A phone book on a database file takes random inserts, updates and
// deletes through the local cursor and is compared with a model after every
// 1,000 steps: every index order both ways, counts, record numbers,
// Locate, LIKE filters on Persian text and DISTINCT; then another process
// opens the file and finds the same rows.
//
// The suite runs 3,000 steps (1,000 in the sanitizer build);
// ZIX_LOCAL_CURSOR_STEPS sets another number (20000 for the full run).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/os/ScratchFolder.h"
#include "platform/os/Text.h"
#include "tests/engine/dataset/LocalCursorTestSupport.h"
#include "tests/engine/storage/tables/DiskTableTestSupport.h"
#include "tests/platform/os/ChildProcess.h"

namespace {

using TPhoneModel = std::map<int32_t, TPhoneRow>;

// Passed to RandomRunLength by StepCount below, together with the variable's name and the
// sanitizer count.
constexpr int32_t DefaultSteps = 3000;
constexpr int32_t SanitizedSteps = 1000;
// The model is checked after steps 1000, 2000, … and once more after the last step if the count is
// not a multiple of 1000.
constexpr int32_t StepsPerCheck = 1000;
// Transactions start on steps 1, 101, 201, … and commit on each hundredth step or the last; with
// 250 steps the third transaction covers steps 201 to 250 and is committed at step 250.
constexpr int32_t StepsPerTransaction = 100;
// Letters of the names, all of the 8-bit code page a filter text is
// written in; names never hold the last one.
const std::u16string NameLetters = u"ابپتجچحدرزسشعفقکگلمنوه";
// NameLetters does not hold this letter, so the partial Locate on it must find nothing.
constexpr char16_t UnusedLetter = u'ژ';
// The same family in several letter cases makes BYFAMILY's case-insensitive order and DISTINCT
// with case counting disagree; Karimi, KARIMI and karimi are three distinct families.
const std::vector<std::u16string> Families = {u"Karimi", u"KARIMI", u"karimi", u"Rostami", u"ROSTAMI",
                                              u"رستمی", u"تهرانی", u"Tehrani"};

int32_t StepCount() { return RandomRunLength("ZIX_LOCAL_CURSOR_STEPS", DefaultSteps, SanitizedSteps); }

// Keeps the expected rows keyed by ID and draws every random choice from one generator seeded by
// the caller, so a seed always replays the same run of steps.
class TPhoneBookModel {
 public:
  explicit TPhoneBookModel(uint32_t seed) : FRandom(seed) {}

  // Gives a value in [0, below); below must be positive, so AnyID needs at least one row.
  int32_t Pick(int32_t below) { return int32_t(FRandom() % uint32_t(below)); }
  std::u16string NewName() {
    std::u16string name;
    // Two to six letters, each drawn from NameLetters.
    for (int32_t letter = 2 + Pick(5); letter > 0; --letter) name += NameLetters[size_t(Pick(int32_t(NameLetters.size())))];
    return name;
  }
  std::string NewPhoto() {
    // Three photos in four are empty; the rest hold 1 to 3000 random bytes.
    if (Pick(4) != 0) return "";
    std::string photo(size_t(1 + Pick(3000)), '\0');
    for (char& byte : photo) byte = char(Pick(256));
    return photo;
  }
  TPhoneRow NewRow() {
    // FNextPhone only grows, so phones never repeat ("09100000", "09100001", …) and inserts never
    // fail the phone book's constraints; ages run from 18 to 80.
    return TPhoneRow{0, NewName(), Families[size_t(Pick(int32_t(Families.size())))],
                     "09" + std::to_string(100000 + FNextPhone++), 18 + Pick(63), NewPhoto()};
  }
  // Walks the map to a random position, so each call takes time linear in the row count.
  int32_t AnyID() {
    auto row = Rows.begin();
    std::advance(row, Pick(int32_t(Rows.size())));
    return row->first;
  }

  // One random change through the cursor, mirrored in the model.
  void Step(TOpenCursor& cursor) {
    // An empty model always inserts; otherwise 5 in 10 steps insert, 3 update and 2 delete.
    const int32_t choice = Rows.empty() ? 0 : Pick(10);
    if (choice < 5) {
      TPhoneRow row = NewRow();
      // Insert fills in row.ID with the auto-increment value, which then becomes the model's key.
      ASSERT_EQ(cursor.Insert(row), 0);
      Rows[row.ID] = row;
    } else if (choice < 8) {
      // A copy of a stored row; ID and phone stay, and each other field is redrawn only by chance.
      TPhoneRow row = Rows[AnyID()];
      if (Pick(2)) row.Name = NewName();
      if (Pick(2)) row.Age = 18 + Pick(63);
      if (Pick(3) == 0) row.Family = Families[size_t(Pick(int32_t(Families.size())))];
      if (Pick(3) == 0) row.Photo = NewPhoto();
      ASSERT_EQ(cursor.Update(row), 0);
      Rows[row.ID] = row;
    } else {
      const int32_t id = AnyID();
      ASSERT_EQ(cursor.Delete(id), 0);
      Rows.erase(id);
    }
  }

  TPhoneModel Rows;

 private:
  std::mt19937 FRandom;
  int32_t FNextPhone = 0;
};

// The map keeps its keys sorted, so the rows come out in ascending ID order, the order BYID reads.
std::vector<TPhoneRow> ModelRows(const TPhoneModel& model) {
  std::vector<TPhoneRow> rows;
  for (const auto& [id, row] : model) rows.push_back(row);
  return rows;
}

// A multiset, so that a row read twice or missed shows up as a difference and is not hidden.
std::multiset<int32_t> IDsOf(const std::vector<TPhoneRow>& rows) {
  std::multiset<int32_t> ids;
  for (const TPhoneRow& row : rows) ids.insert(row.ID);
  return ids;
}

// Rows in an index's order both ways: the same rows, one order reversed,
// each in order by the index's key.
template <typename TInOrder>
void CheckIndexOrder(TOpenCursor& cursor, const std::string& index, const TPhoneModel& model, TInOrder inOrder) {
  // Reads all rows forwards, then only the IDs backwards; after reversing, the two ID lists must
  // match exactly.
  cursor.SetIndex(index);
  std::vector<TPhoneRow> forwards = cursor.Rows();
  std::vector<int32_t> backwards = cursor.IDs(true);
  std::reverse(backwards.begin(), backwards.end());
  std::vector<int32_t> forwardIDs;
  for (const TPhoneRow& row : forwards) forwardIDs.push_back(row.ID);
  EXPECT_EQ(forwardIDs, backwards) << index;
  // Ignoring order, the index must hold exactly the model's IDs.
  EXPECT_EQ(IDsOf(forwards), IDsOf(ModelRows(model))) << index;
  // inOrder is asked only about neighbours and must accept ties, so one pass over the rows proves
  // the whole order.
  for (size_t rowNo = 1; rowNo < forwards.size(); ++rowNo)
    ASSERT_TRUE(inOrder(forwards[rowNo - 1], forwards[rowNo])) << index << " at " << rowNo;
  for (const TPhoneRow& row : forwards) ASSERT_EQ(row, model.at(row.ID)) << index;
}

void CheckAgainstModel(TZIXLocalSession& session, TPhoneBookModel& model) {
  TOpenCursor cursor(session, "Phone");
  const TPhoneModel& rows = model.Rows;
  // A count mismatch stops the check before the slower order checks run.
  ASSERT_EQ(cursor->GetRecordCount(), int64_t(rows.size()));
  CheckIndexOrder(cursor, "BYID", rows, [](const TPhoneRow& a, const TPhoneRow& b) { return a.ID < b.ID; });
  CheckIndexOrder(cursor, "BYPHONE", rows, [](const TPhoneRow& a, const TPhoneRow& b) { return a.Phone < b.Phone; });
  // BYAGE runs from oldest to youngest; >= lets rows of equal age stand in either order.
  CheckIndexOrder(cursor, "BYAGE", rows, [](const TPhoneRow& a, const TPhoneRow& b) { return a.Age >= b.Age; });
  // Families compare without letter case, and within one family the names decide.
  CheckIndexOrder(cursor, "BYFAMILY", rows, [](const TPhoneRow& a, const TPhoneRow& b) {
    int order = CompareText(a.Family, b.Family, true);
    return order < 0 || (order == 0 && CompareText(a.Name, b.Name, true) <= 0);
  });
  if (rows.empty()) return;

  // Record numbers in ID order.
  cursor.SetIndex("BYID");
  std::vector<int32_t> ids;
  for (const auto& [id, row] : rows) ids.push_back(id);
  // Checks the first, middle and last record number; with 7 rows these are 1, 4 and 7.
  for (int64_t recNo : {int64_t(1), int64_t(ids.size() / 2 + 1), int64_t(ids.size())}) {
    cursor->SetRecNo(recNo);
    ASSERT_EQ(cursor->GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(cursor.Int(pfID), ids[size_t(recNo - 1)]);
    EXPECT_EQ(cursor->GetRecNo(), recNo);
  }

  // Locate: exact, case-insensitive, partial.
  const TPhoneRow& sample = rows.at(model.AnyID());
  ASSERT_TRUE(cursor->Locate("PHONE", Variant(sample.Phone), false, false));
  EXPECT_EQ(cursor.Int(pfID), sample.ID);
  // An upper-cased family found case-insensitively may land on another row whose family differs
  // only in case, so the family is compared rather than the ID.
  ASSERT_TRUE(cursor->Locate("FAMILY", Variant(WideUpper(sample.Family)), true, false));
  EXPECT_EQ(CompareText(cursor.Wide(pfFamily), sample.Family, true), 0);
  // A partial Locate on the first letter may find any row whose name starts with it.
  ASSERT_TRUE(cursor->Locate("NAME", Variant(sample.Name.substr(0, 1)), false, true));
  EXPECT_EQ(cursor.Wide(pfName)[0], sample.Name[0]);
  EXPECT_FALSE(cursor->Locate("NAME", Variant(std::u16string(1, UnusedLetter)), false, true));

  // LIKE on Persian text.
  const char16_t letter = sample.Name[0];
  // The count of rows the filter keeps must equal the model's count of names with that first
  // letter.
  cursor->ActivateFilters(u"NAME LIKE '" + std::u16string(1, letter) + u"%'", false, false);
  const int64_t starting = std::count_if(rows.begin(), rows.end(),
                                         [&](const auto& entry) { return entry.second.Name[0] == letter; });
  EXPECT_EQ(cursor->GetRecordCount(), starting);
  for (const TPhoneRow& row : cursor.Rows()) ASSERT_EQ(row.Name[0], letter);
  cursor->DeactivateFilters();

  // DISTINCT families, letter case counting.
  std::set<std::u16string> families;
  for (const auto& [id, row] : rows) families.insert(row.Family);
  TOpenCursor distinct(session, "Phone");
  // With case counting, DISTINCT must give as many rows as the std::set of exact family strings.
  distinct->ApplyDistinct({"FAMILY"}, {"ASC"}, {"CASE"});
  EXPECT_EQ(distinct->GetRecordCount(), int64_t(families.size()));
}

class LocalCursorModelTest : public ::testing::Test {
 protected:
  TScratchFolder Folder;
  std::string Path = Folder.File("PhoneBook.ZIX");
};

TEST_F(LocalCursorModelTest, RandomChangesAgreeWithAModelAndAnotherProcessSeesThem) {
  CreateDatabaseFile(Path);
  // A fixed seed makes a failing run repeat exactly.
  TPhoneBookModel model(30);
  {
    TLocalSessionHold disk("DB", Path);
    CreatePhoneBook(disk.Session, "Phone");
    TOpenCursor cursor(disk.Session, "Phone");
    const int32_t steps = StepCount();
    for (int32_t step = 1; step <= steps; ++step) {
      if (step % StepsPerTransaction == 1) disk.Session.StartTransaction();
      model.Step(cursor);
      // A failed ASSERT in Step leaves only Step, so the loop has to stop here itself.
      if (::testing::Test::HasFatalFailure()) return;
      if (step % StepsPerTransaction == 0 || step == steps) disk.Session.Commit(true);
      if (step % StepsPerCheck == 0 || step == steps) {
        CheckAgainstModel(disk.Session, model);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
  // The disk session has closed when its scope ended; the child gets its own copy of the expected
  // rows.
  const TPhoneModel expected = model.Rows;
  TChildProcess reader([this, expected](TChildProcess& self) {
    TLocalSessionHold disk("DB", Path);
    TOpenCursor cursor(disk.Session, "Phone");
    cursor.SetIndex("BYID");
    // The child sends back whether a fresh session on the file reads exactly the model's rows in
    // ID order.
    self.Send(cursor.Rows() == ModelRows(expected));
  });
  EXPECT_TRUE(reader.ReceiveAnswer());
  EXPECT_EQ(reader.WaitForExit(), 0);
}

}  // namespace
