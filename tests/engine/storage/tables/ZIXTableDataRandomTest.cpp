// Random cursors over one table against a plain evaluation of the same
// conditions over every record: each step, Locate, FindKey, count and
// record number must agree, whatever index range or scan the planner picks.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/os/Text.h"
#include "tests/engine/EngineTestSupport.h"
#include "engine/storage/tables/ZIXMemoryTables.h"
#include "tests/engine/storage/tables/TableDataTestSupport.h"

namespace {

// Runs a brute-force check of table cursors against a model, once over an array store and once
// over a MEMORY database table, both reached through TStoreUnderTest. SetUp builds three indexes
// and a few thousand random records and copies every insert and delete into the Records map. Each
// RunCursor builds a cursor with a random index, filter, range, distinct count and record
// callback. It works out the expected view by applying the same settings to Records, then walks,
// counts, locates and finds keys on the cursor, checking each result against that view. The tables
// are wrapped in TSpyTableData, so after all cursors the test can require that every planner
// strategy was taken at least once. ModelState ties the cached physical and index orders to the
// current contents of Records.
constexpr int32_t FieldID = 0, FieldN = 1, FieldS = 2, FieldT = 3;
constexpr int32_t RecordCount = 3000;
// Cursors per run; ZIX_PLANNER_CURSORS sets the number.
int32_t CursorCount() { return RandomRunLength("ZIX_PLANNER_CURSORS", 2000, 600); }

// Letters of the texts (windows-1256): cases, accented Latin letters, alef,
// beh, lam, meem, yeh and a fatha, so that texts differ by case, accent or
// diacritic alone.
const std::string Letters = "abBAc\xE9\xE8\xC7\xC8\xE1\xE3\xED\xF3";

// What the planner chose, counted by the table.
struct TPlannerCounts {
  // Indexes Strategies, with one counter per scan routine of the table data; StrategyCount is the
  // size of the array and the bound of the final check's loop.
  enum TStrategy { WithoutCondition, ConditionIndex, PhysicalOrder, OtherIndexOrder, StrategyCount };
  int64_t Strategies[StrategyCount] = {};
  // UniqueEquality and OnlyOnOwnIndex split the heuristic choices; CostChoseRange and
  // CostChoseFullScan split the cost-based ones by whether a condition was picked.
  int64_t UniqueEquality = 0, OnlyOnOwnIndex = 0, CostChoseRange = 0, CostChoseFullScan = 0;
};

// Derives from the table data it watches, so the planner's virtual calls land here; each override
// forwards to Store unchanged and only bumps a counter, so results are exactly what the real table
// gives.
template <typename Store>
class TSpyTableData : public Store, public TPlannerCounts {
 public:
  using Store::Store;

  bool ChooseScanConditionsByHeuristsics(TZIXScanSearchConditionArray& conditions, int32_t currentIndexID,
                                         int32_t& scanConditionNo, int32_t& scanEndConditionNo) override {
    bool chosen =
        Store::ChooseScanConditionsByHeuristsics(conditions, currentIndexID, scanConditionNo, scanEndConditionNo);
    // Only a successful heuristic choice is counted: an equality on a unique index goes to
    // UniqueEquality, and any other chosen condition goes to OnlyOnOwnIndex.
    if (chosen) {
      const TZIXScanSearchCondition& condition = conditions.Item(scanConditionNo);
      ++(condition.Condition == scEqual && this->IsIndexUnique(condition.IndexID) ? UniqueEquality
                                                                                   : OnlyOnOwnIndex);
    }
    return chosen;
  }
  void ChooseScanConditionsWithMinScanCost(int32_t sessionID, TZIXScanSearchConditionArray& conditions,
                                           int32_t currentIndexID, const TZIXPageItemID& currentRecordID,
                                           const TZIXFilterRecordEvent* filterRecord, int32_t& scanConditionNo,
                                           int32_t& scanEndConditionNo) override {
    Store::ChooseScanConditionsWithMinScanCost(sessionID, conditions, currentIndexID, currentRecordID, filterRecord,
                                               scanConditionNo, scanEndConditionNo);
    // A scanConditionNo of -1 left by the base means no condition was chosen and counts as a full
    // scan; any other value counts as a range.
    ++(scanConditionNo == -1 ? CostChoseFullScan : CostChoseRange);
  }

 protected:
  // Each of the four scan routines counts its calls before forwarding; the final check requires
  // every count to be above zero.
  bool FindRecordByScanWithoutCondition(const TZIXScanRequest& request, uint8_t* buffer) override {
    ++Strategies[WithoutCondition];
    return Store::FindRecordByScanWithoutCondition(request, buffer);
  }
  bool FindRecordByScanWithConditionIndex(const TZIXScanRequest& request, uint8_t* buffer) override {
    ++Strategies[ConditionIndex];
    return Store::FindRecordByScanWithConditionIndex(request, buffer);
  }
  bool FindRecordByConditionIndexWithoutCurrentIndex(const TZIXScanRequest& request, uint8_t* buffer) override {
    ++Strategies[PhysicalOrder];
    return Store::FindRecordByConditionIndexWithoutCurrentIndex(request, buffer);
  }
  bool FindRecordByConditionIndexInOtherIndexOrder(const TZIXScanRequest& request, uint8_t* buffer) override {
    ++Strategies[OtherIndexOrder];
    return Store::FindRecordByConditionIndexInOtherIndexOrder(request, buffer);
  }
};

// A table store the planner runs over: inserts, deletes and indexes, and
// the order of its record IDs as 64-bit keys.
class TStoreUnderTest {
 public:
  virtual ~TStoreUnderTest() = default;
  // In both stores, Counts() returns the same object as Table(), seen through its TPlannerCounts
  // base.
  virtual TZIXStorageTableData& Table() = 0;
  virtual TPlannerCounts& Counts() = 0;
  virtual TZIXBaseSession& Session() = 0;
  virtual TTestRecordMaker& Maker() = 0;
  virtual int32_t AddIndex(const std::vector<TIndexColumnSpec>& columns, bool unique) = 0;
  virtual TZIXPageItemID Insert(const TBytes& record) = 0;
  virtual void Delete(const TZIXPageItemID& recordID) = 0;
  // KeyOf and IDOf convert between record IDs and the keys of the model's Records map and must be
  // inverse to each other; ascending keys are taken as the physical order.
  virtual int64_t KeyOf(const TZIXPageItemID& recordID) = 0;
  virtual TZIXPageItemID IDOf(int64_t key) = 0;
};

// Name, type and size of each field, in the order FieldID to FieldT number them; the size matters
// for the two string fields.
const std::vector<std::tuple<std::string, TZIXAdvancedFieldType, int32_t>> Fields = {
    {"ID", aftInteger, 0}, {"N", aftInteger, 0}, {"S", aftString, 12}, {"T", aftString, 8}};

// The array store of the table data tests.
class TArrayStore : public TStoreUnderTest {
 public:
  TArrayStore() {
    for (const auto& [name, type, size] : Fields) FTable.AddField(name, type, size);
    FTable.Layout();
  }
  TZIXStorageTableData& Table() override { return FTable; }
  TPlannerCounts& Counts() override { return FTable; }
  TZIXBaseSession& Session() override { return FTable.Session0(); }
  TTestRecordMaker& Maker() override { return FTable; }
  int32_t AddIndex(const std::vector<TIndexColumnSpec>& columns, bool unique) override {
    return FTable.AddIndex(columns, unique);
  }
  TZIXPageItemID Insert(const TBytes& record) override { return FTable.Insert(record); }
  void Delete(const TZIXPageItemID& recordID) override { FTable.Delete(recordID); }
  // Keys are the array's slots, so ascending keys follow the array's physical order.
  int64_t KeyOf(const TZIXPageItemID& recordID) override { return TArrayRecordManager::SlotOf(recordID); }
  TZIXPageItemID IDOf(int64_t key) override { return TArrayRecordManager::IDOf(key); }

 private:
  TSpyTableData<TArrayTableData> FTable;
};

// A table of the MEMORY database.
class TMemoryStore : public TStoreUnderTest {
 public:
  TMemoryStore() {
    // The global opener is swapped for OpenCursor for this store's lifetime and restored in the
    // destructor, so cursors opened through it are TTableDataCursor over this session.
    FSavedOpener = TableCursorOpener;
    TableCursorOpener = &OpenCursor;
    // The database takes ownership of the table data; FTable keeps a raw pointer that is valid
    // while FDatabase lives.
    auto table = std::make_unique<TSpyTableData<TZIXMemoryTableData>>(&FDatabase, ZIXMemoryAllocRecordsBy);
    FTable = table.get();
    FDatabase.AddTableData(std::move(table));
    // A test cursor collects the field definitions that CreateTable reads; it is not used
    // afterwards.
    TZIXTestCursor creator(FSession, "T");
    for (const auto& [name, type, size] : Fields) creator.AddField(name, type, size);
    FTable->CreateTable(&creator, creator.FFieldDefs.Edit(), *creator.FIndexDefs, creator.FConstraintDefs.Edit());
    FMaker = std::make_unique<TDefsRecordMaker>(*FTable->GetFieldDefs());
    // FWriter is the one cursor that AddIndex, Insert and Delete work through.
    FWriter = std::make_unique<TTableDataCursor>(*FTable, FSession);
  }
  ~TMemoryStore() override { TableCursorOpener = FSavedOpener; }

  TZIXStorageTableData& Table() override { return *FTable; }
  TPlannerCounts& Counts() override { return *FTable; }
  TZIXBaseSession& Session() override { return FSession; }
  TTestRecordMaker& Maker() override { return *FMaker; }
  int32_t AddIndex(const std::vector<TIndexColumnSpec>& columns, bool unique) override {
    std::unique_ptr<TZIXIndexDef> indexDef = MakeIndexDef(columns);
    // Names run IDX0, IDX1 and so on by the count of indexes already defined; the new definition
    // is then the last one, and its object ID is returned.
    indexDef->FName = "IDX" + std::to_string(FTable->GetIndexDefs()->GetCount());
    indexDef->FUnique = unique;
    FTable->AddIndex(*indexDef, FWriter.get());
    return FTable->GetIndexDefs()->GetDefAt(FTable->GetIndexDefs()->GetCount() - 1)->FObjectID;
  }
  TZIXPageItemID Insert(const TBytes& record) override {
    // The record is copied into the writer's buffer, and after InsertRecord the writer's
    // CurrentRecordID is taken as the new record's ID.
    std::memcpy(FWriter->FCurrentRecordBuffer, record.data(), record.size());
    EXPECT_TRUE(FTable->InsertRecord(*FWriter));
    return FWriter->CurrentRecordID;
  }
  void Delete(const TZIXPageItemID& recordID) override {
    // The writer is placed on the record by its ID, cleared of its BOF and EOF flags, and reads
    // the record before DeleteRecord removes it.
    FWriter->CurrentRecordID = recordID;
    FWriter->FirstPosition = FWriter->LastPosition = false;
    EXPECT_EQ(FWriter->GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_TRUE(FTable->DeleteRecord(*FWriter));
  }
  // Only the page number carries the key; IDOf rebuilds an ID with item number 0.
  int64_t KeyOf(const TZIXPageItemID& recordID) override { return recordID.PageNo; }
  TZIXPageItemID IDOf(int64_t key) override { return {int32_t(key), 0}; }

 private:
  static std::unique_ptr<TZIXCursor> OpenCursor(TZIXCursor& cursor, TZIXTableData& tableData) {
    return std::make_unique<TTableDataCursor>(static_cast<TZIXStorageTableData&>(tableData), *cursor.FSession);
  }

  TZIXMemoryDatabaseData FDatabase;
  TZIXTestSession FSession{0};
  TSpyTableData<TZIXMemoryTableData>* FTable = nullptr;
  std::unique_ptr<TDefsRecordMaker> FMaker;
  std::unique_ptr<TTableDataCursor> FWriter;
  TZIXTableCursorOpener FSavedOpener = nullptr;
};

enum TStoreKind { ArrayStore, MemoryStore };

class TableDataBruteForce : public ::testing::TestWithParam<TStoreKind> {
 protected:
  void SetUp() override {
    if (GetParam() == ArrayStore)
      Store = std::make_unique<TArrayStore>();
    else
      Store = std::make_unique<TMemoryStore>();
    // ByID is unique; ByNS orders by N and then S; ByT orders T descending.
    ByID = Store->AddIndex({{"ID"}}, true);
    ByNS = Store->AddIndex({{"N"}, {"S"}}, false);
    ByT = Store->AddIndex({{"T", true, false, 3}}, false);  // descending, keys cut after 3 bytes
    // A tenth of the records are deleted again, which leaves gaps in the physical order.
    for (int32_t i = 0; i < RecordCount; ++i) AddRandomRecord();
    for (int32_t i = 0; i < RecordCount / 10; ++i) DeleteRandomRecord();
  }

  // Both bounds are inclusive; Chance(10) is true for about one draw in ten.
  int32_t Random(int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(Rng); }
  bool Chance(int32_t percent) { return Random(1, 100) <= percent; }

  std::string RandomText(int32_t minLength, int32_t maxLength) {
    std::string text;
    for (int32_t length = Random(minLength, maxLength); length > 0; --length)
      text += Letters[size_t(Random(0, int32_t(Letters.size()) - 1))];
    return text;
  }
  void AddRandomRecord() {
    TTestRecordMaker& maker = Store->Maker();
    TBytes record = maker.NewRecord();
    maker.SetInt(record, FieldID, ++LastID);
    // ID is always set and only grows; N, S and T are each left NULL in about one record in ten.
    if (!Chance(10)) maker.SetInt(record, FieldN, Random(0, 40));
    if (!Chance(10)) maker.SetText(record, FieldS, RandomText(1, 4));
    if (!Chance(10)) maker.SetText(record, FieldT, RandomText(2, 12));  // cut to 7 letters
    // The model files the record under the key of the ID the store returned, so Records and the
    // store stay in step.
    Records[Store->KeyOf(Store->Insert(record))] = record;
    // Bumping ModelState makes Live and Order rebuild on their next call.
    ++ModelState;
  }
  void DeleteRandomRecord() {
    const std::vector<int64_t>& live = Live();
    const int64_t key = live[size_t(Random(0, int32_t(live.size()) - 1))];
    Store->Delete(Store->IDOf(key));
    Records.erase(key);
    ++ModelState;
  }
  // The model's record keys in physical order.
  const std::vector<int64_t>& Live() {
    // LiveState starts at -1, so the first call always builds the list; std::map iterates its keys
    // in ascending order.
    if (LiveState != ModelState) {
      LiveKeys.clear();
      for (const auto& [key, record] : Records) LiveKeys.push_back(key);
      LiveState = ModelState;
    }
    return LiveKeys;
  }
  const TBytes& Rec(int64_t key) { return Records.at(key); }
  TZIXBTreeRecordIndex& Index(int32_t indexID) {
    return static_cast<TZIXBTreeRecordIndex&>(*Store->Table().OpenIndex(indexID));
  }

  std::u16string Wide(const std::string& text) { return AnsiToWide(text); }
  std::string Comparison() {
    static const char* const ops[] = {"=", "<", ">", "<=", ">=", "<>"};
    return ops[Random(0, 5)];
  }
  // One predicate of the filter grammar.
  std::string RandomAtom() {
    // Values reach one past each end of the data (ID 0 to LastID+1, N -1 to 41), so comparisons
    // that match nothing or everything occur; cases 0 and 9 give ID equalities that the
    // unique-index heuristic can take.
    switch (Random(0, 9)) {
      case 0: return "ID " + Comparison() + " " + std::to_string(Random(0, LastID + 1));
      case 1:
      case 2: return "N " + Comparison() + " " + std::to_string(Random(-1, 41));
      case 3: return Chance(50) ? "N IS NULL" : "S IS NOT NULL";
      case 4:
      case 5: return "S " + Comparison() + " '" + RandomText(1, 3) + "'";
      case 6: return "S LIKE '" + RandomText(1, 2) + "%'";
      case 7: return "T " + Comparison() + " '" + RandomText(1, 4) + "'";
      case 8: return "T LIKE '" + RandomText(1, 3) + "%'";
      default: return "ID = " + std::to_string(Random(1, LastID));
    }
  }
  std::string RandomCondition() {
    std::string text = RandomAtom();
    // Joins one to three atoms without parentheses, about three times in four with AND.
    for (int32_t more = Random(0, 2); more > 0; --more) text += (Chance(75) ? " AND " : " OR ") + RandomAtom();
    return text;
  }

  // A key record with random values in the index's first keyFieldCount
  // columns: taken from a record or made up.
  TBytes RandomKey(int32_t indexID) {
    const std::vector<int64_t>& live = Live();
    TBytes key = Rec(live[size_t(Random(0, int32_t(live.size()) - 1))]);
    // In about three keys in ten, the index's first column is replaced by a value that may be in
    // no record, such as N = -1 or 41 for ByNS.
    if (Chance(30)) {
      if (indexID == ByID) Store->Maker().SetInt(key, FieldID, Random(0, LastID + 1));
      if (indexID == ByNS) Store->Maker().SetInt(key, FieldN, Random(-1, 41));
      if (indexID == ByT) Store->Maker().SetText(key, FieldT, RandomText(1, 5));
    }
    return key;
  }
  int32_t ColumnCount(int32_t indexID) { return Index(indexID).FIndexDef->GetColumnCount(); }

  // The model: the cursor's view in its order, as record slots.
  struct TView {
    std::vector<int64_t> Slots;
  };
  // Every record in the order of an index (-1: physical), kept until the
  // table changes.
  const std::vector<int64_t>& Order(int32_t indexID) {
    // The reference into OrderCache lets the cache entry itself be rebuilt; a cached list that is
    // empty is always rebuilt.
    auto& [tableState, slots] = OrderCache[indexID];
    if (tableState == ModelState && !slots.empty()) return slots;
    tableState = ModelState;
    slots = Live();
    if (indexID == -1) return slots;
    TZIXBTreeRecordIndex& index = Index(indexID);
    const int32_t columns = ColumnCount(indexID);
    // stable_sort keeps physical order among records that are equal on every index column; because
    // ExpectOn checks record IDs, the cursor must show such ties in that order too.
    std::stable_sort(slots.begin(), slots.end(), [&](int64_t a, int64_t b) {
      return index.CompareRecordBuffersByIndex(Rec(a).data(), Rec(b).data(), columns) < 0;
    });
    return slots;
  }
  bool Satisfies(TZIXExpression& expression, const TBytes& record) {
    // The expression reads through a writable pointer, so it gets a copy rather than the model's
    // record.
    TBytes copy = record;
    expression.AssignCursorBuffer(copy.data(), false);
    return expression.GetResult();
  }
  bool InRange(TTableDataCursor& cursor, const TBytes& record) {
    if (!cursor.IsRangeApplied()) return true;
    TZIXBTreeRecordIndex& index = Index(cursor.FIndexID);
    // An exclusive start drops records equal to the key over FRangeStartKeyFieldCount columns; for
    // example, a start of N=5 over one column, exclusive, drops N=5 and keeps N=6. The end bound
    // below works the same way.
    if (cursor.FRangeStartBuffer) {
      int32_t order =
          index.CompareRecordBuffersByIndex(record.data(), cursor.FRangeStartBuffer, cursor.FRangeStartKeyFieldCount);
      if (cursor.FRangeStartExclusive ? order <= 0 : order < 0) return false;
    }
    if (cursor.FRangeEndBuffer) {
      int32_t order =
          index.CompareRecordBuffersByIndex(record.data(), cursor.FRangeEndBuffer, cursor.FRangeEndKeyFieldCount);
      if (cursor.FRangeEndExclusive ? order >= 0 : order > 0) return false;
    }
    return true;
  }
  // What a plain reading of every record shows the cursor, in its order;
  // filterAgain is a second copy of the cursor's filter.
  std::vector<int64_t> View(TTableDataCursor& cursor, TZIXExpression* filterAgain, bool withDistinct) {
    std::vector<int64_t> view;
    const TBytes* lastKept = nullptr;
    // Filter, range and callback are applied before distinct, so a group's first record is the
    // first one that passes all three; lastKept points into Records, which does not change during
    // this loop.
    for (int64_t slot : Order(cursor.FIndexID)) {
      const TBytes& record = Rec(slot);
      if (filterAgain && !Satisfies(*filterAgain, record)) continue;
      if (!InRange(cursor, record)) continue;
      if (CallbackRejects(record)) continue;
      if (withDistinct && cursor.IsDistinctApplied() && lastKept &&
          Index(cursor.FIndexID)
                  .CompareRecordBuffersByIndex(record.data(), lastKept->data(), cursor.FDistinctFieldCount) == 0)
        continue;
      view.push_back(slot);
      lastKept = &record;
    }
    return view;
  }
  // The dataset's record filter of some cursors: hides IDs divisible by 3.
  bool CallbackRejects(const TBytes& record) {
    // ID is never NULL, so its value is always read; while UseCallback is set, IDs 3, 6, 9 and so
    // on are hidden.
    return UseCallback && LoadValue<int32_t>(record.data() + Store->Maker().FieldDefs().GetDef(FieldID)->FMemoryOffset) % 3 == 0;
  }

  // Checks the cursor stands on view[position].
  void ExpectOn(TTableDataCursor& cursor, const std::vector<int64_t>& view, int64_t position) {
    ASSERT_GE(position, 0);
    ASSERT_LT(position, int64_t(view.size()));
    EXPECT_EQ(cursor.CurrentRecordID, Store->IDOf(view[size_t(position)]));
    const TBytes& record = Rec(view[size_t(position)]);
    // The whole record buffer is compared, not just the ID, so stale field values would show.
    EXPECT_EQ(std::memcmp(cursor.FCurrentRecordBuffer, record.data(), record.size()), 0);
  }

  // One random cursor and a few operations on it.
  void RunCursor() {
    TTableDataCursor cursor(Store->Table(), Store->Session());
    std::string trace;
    // The four choices are equally likely: physical order (-1), ByID, ByNS or ByT.
    const int32_t indexChoice = Random(0, 3);
    const int32_t indexID = indexChoice == 0 ? -1 : indexChoice == 1 ? ByID : indexChoice == 2 ? ByNS : ByT;
    cursor.SetIndex(indexID);
    trace += "index " + std::to_string(indexID);
    std::unique_ptr<TZIXExpression> filterAgain;
    // Drawn even when there is no filter, because Locate below parses its condition with the same
    // setting.
    const bool caseInsensitive = Chance(20);
    if (Chance(65)) {
      std::string text = RandomCondition();
      trace += " filter [" + text + "]" + (caseInsensitive ? " ci" : "");
      cursor.SetFilter(Wide(text), caseInsensitive);
      filterAgain = std::make_unique<TZIXExpression>();
      // The second parse is the model's own copy; Satisfies points it at model records and leaves
      // the cursor's filter untouched.
      filterAgain->ParseForFilter(&cursor, Wide(text), caseInsensitive, false);
    }
    TBytes start, end;
    if (indexID != -1 && Chance(35)) {
      const int32_t columns = ColumnCount(indexID);
      // At least one bound is always set, because the end is always taken when there is no start.
      const bool hasStart = Chance(70), hasEnd = !hasStart || Chance(60);
      start = RandomKey(indexID);
      end = RandomKey(indexID);
      const int32_t startCount = Random(1, columns), endCount = Random(1, columns);
      const bool startExclusive = Chance(50), endExclusive = Chance(50);
      cursor.SetRange(hasStart ? &start : nullptr, startCount, startExclusive, hasEnd ? &end : nullptr, endCount,
                      endExclusive);
      trace += " range " + std::to_string(hasStart) + "/" + std::to_string(startCount) +
               (startExclusive ? "x" : "") + " " + std::to_string(hasEnd) + "/" + std::to_string(endCount) +
               (endExclusive ? "x" : "");
    }
    if (indexID == ByNS && Chance(30)) {
      cursor.SetDistinct(Random(1, 2));
      trace += " distinct " + std::to_string(cursor.FDistinctFieldCount);
    }
    // UseCallback must be set before View below, which calls CallbackRejects too; the cursor's
    // callback copies its current buffer and asks the same function.
    UseCallback = Chance(10);
    if (UseCallback) {
      cursor.FilterRecord = [&cursor, this](TDataSet*, bool& accept) {
        TBytes record(cursor.FCurrentRecordBuffer, cursor.FCurrentRecordBuffer + Store->Table().FRecordManager->FRecordBufferSize);
        accept = !CallbackRejects(record);
      };
      trace += " callback";
    }
    SCOPED_TRACE(trace);

    const std::vector<int64_t> view = View(cursor, filterAgain.get(), true);
    const int64_t count = int64_t(view.size());
    const bool distinct = cursor.IsDistinctApplied();
    // A distinct view steps backward from a group's first record to the
    // previous group's last; counted once, it steps through its bitmap.
    const bool countFirst = distinct ? Chance(60) : Chance(30);
    if (countFirst) {
      ASSERT_EQ(cursor.GetRecordCount(), count);
    }
    // A distinct cursor that has not been counted yet is only stepped forward.
    const bool bothWays = !distinct || countFirst;

    // -1: BOF, count: EOF.
    int64_t position = -1;
    // 0 starts at BOF, 1 at EOF, and 2 on a record number from 1 to count+3. Numbers past the end
    // land on the last record: for count 5 and recNo 7, position is 4. With an empty view, choice
    // 2 leaves the cursor at BOF.
    const int32_t start0 = bothWays ? Random(0, 2) : 0;
    if (start0 == 1) {
      cursor.Stand(false);
      position = count;
    } else if (start0 == 2 && count > 0) {
      int64_t recNo = Random(1, int32_t(count) + 3);
      cursor.SetRecNo(recNo);
      position = std::min(recNo, count) - 1;
      ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
      ExpectOn(cursor, view, position);
    }
    // position follows the cursor through the view, from -1 (BOF) to count (EOF); a step past an
    // end leaves it at that end.
    for (int32_t step = Random(1, 8); step > 0; --step) {
      const bool forward = !bothWays || Chance(55);
      TZIXGetRecordResult result = cursor.GetRecordBuffer(forward ? grmNext : grmPrior);
      if (forward && position < count) ++position;
      if (!forward && position >= 0) --position;
      if (position == count || position == -1) {
        ASSERT_EQ(result, forward ? grrEOF : grrBOF) << "step to " << position << " of " << count;
        // Stand(true) puts the cursor at BOF and Stand(false) at EOF, as at the start; a cursor
        // that only steps forward stops once it reaches its end.
        cursor.Stand(position == -1);
        if (!bothWays) break;
        continue;
      }
      ASSERT_EQ(result, grrOK) << "step to " << position << " of " << count;
      ExpectOn(cursor, view, position);
      if (Chance(30)) {
        // Record numbers are 1-based.
        ASSERT_EQ(cursor.GetRecNo(), position + 1);
      }
    }
    if (!countFirst) {
      ASSERT_EQ(cursor.GetRecordCount(), count);
    }
    // Locate and FindKey are checked only on cursors without distinct.
    if (distinct) return;

    if (Chance(50)) {
      std::string text = RandomCondition();
      SCOPED_TRACE("locate [" + text + "]");
      TZIXExpression search, searchAgain;
      search.ParseForFilter(&cursor, Wide(text), caseInsensitive, false);
      searchAgain.ParseForFilter(&cursor, Wide(text), caseInsensitive, false);
      // The model's answer is the first matching record of the whole view, whatever the cursor's
      // current position.
      auto found = std::find_if(view.begin(), view.end(), [&](int64_t slot) {
        return Satisfies(searchAgain, Rec(slot));
      });
      const TZIXPageItemID before = cursor.CurrentRecordID;
      const bool wasFirst = cursor.FirstPosition, wasLast = cursor.LastPosition;
      ASSERT_EQ(Store->Table().Locate(cursor, &search), found != view.end());
      if (found != view.end()) {
        ExpectOn(cursor, view, found - view.begin());
        ASSERT_EQ(cursor.GetRecNo(), found - view.begin() + 1);
      } else {
        // A failed Locate must leave the cursor where it was, its BOF and EOF flags included.
        EXPECT_EQ(cursor.CurrentRecordID, before);
        EXPECT_EQ(cursor.FirstPosition, wasFirst);
        EXPECT_EQ(cursor.LastPosition, wasLast);
      }
    }
    if (indexID != -1 && Chance(50)) {
      static const TZIXSearchCondition kinds[] = {scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual};
      const TZIXSearchCondition kind = kinds[Random(0, 4)];
      const int32_t keyFieldCount = Random(1, ColumnCount(indexID));
      TBytes key = RandomKey(indexID);
      SCOPED_TRACE("find key " + std::to_string(kind) + "/" + std::to_string(keyFieldCount));
      cursor.SetKey(key, keyFieldCount);
      TZIXBTreeRecordIndex& index = Index(indexID);
      // The model takes the first record of the view, in index order, whose comparison with the
      // key over keyFieldCount columns meets the condition; for scLower that is the view's first
      // record below the key.
      auto found = std::find_if(view.begin(), view.end(), [&](int64_t slot) {
        return SatisfiesSearchCondition(
            kind, index.CompareRecordBuffersByIndex(Rec(slot).data(), key.data(),
                                                    keyFieldCount));
      });
      ASSERT_EQ(Store->Table().FindKey(cursor, kind), found != view.end());
      if (found != view.end()) {
        EXPECT_EQ(cursor.CurrentRecordID, Store->IDOf(*found));
        ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
      }
    }
  }

  std::unique_ptr<TStoreUnderTest> Store;
  // The model: every record by its key, changed with the store.
  std::map<int64_t, TBytes> Records;
  int32_t ModelState = 0, LiveState = -1;
  std::vector<int64_t> LiveKeys;
  std::mt19937 Rng{20261212};
  int32_t LastID = 0;
  int32_t ByID = 0, ByNS = 0, ByT = 0;
  bool UseCallback = false;
  std::map<int32_t, std::pair<int32_t, std::vector<int64_t>>> OrderCache;
};

TEST_P(TableDataBruteForce, EveryCursorSeesWhatAPlainEvaluationSees) {
  const int32_t cursors = CursorCount();
  for (int32_t cursorNo = 0; cursorNo < cursors; ++cursorNo) {
    SCOPED_TRACE(cursorNo);
    RunCursor();
    // A failing ASSERT only returns from the RunCursor call it is in; this stops the loop at the
    // first such failure.
    if (HasFatalFailure()) return;
    // The table changes now and then, so that bitmaps and positions go stale.
    if (cursorNo % 250 == 249) {
      // Twenty deletes and twenty inserts happen every 250 cursors; LastID keeps growing, so the
      // new records take fresh IDs.
      for (int32_t i = 0; i < 20; ++i) DeleteRandomRecord();
      for (int32_t i = 0; i < 20; ++i) AddRandomRecord();
    }
  }
  // The random cursors must have driven every scan routine and each branch of both choosers at
  // least once on each store.
  const TPlannerCounts& counts = Store->Counts();
  for (int32_t strategy = 0; strategy < TPlannerCounts::StrategyCount; ++strategy)
    EXPECT_GT(counts.Strategies[strategy], 0) << strategy;
  EXPECT_GT(counts.UniqueEquality, 0);
  EXPECT_GT(counts.OnlyOnOwnIndex, 0);
  EXPECT_GT(counts.CostChoseRange, 0);
  EXPECT_GT(counts.CostChoseFullScan, 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, TableDataBruteForce, ::testing::Values(ArrayStore, MemoryStore),
                         [](const ::testing::TestParamInfo<TStoreKind>& info) {
                           // Names the two instances Array and Memory.
                           return std::string(info.param == ArrayStore ? "Array" : "Memory");
                         });

}  // namespace
