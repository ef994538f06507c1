/*
 * Tests how datasets, sources and links hold and release each other. It covers a TMasterDataLink
 * that reports each move of the master with the values of its link fields, and the refusal of a
 * master chain that would loop. It also covers the events a TDataSource raises, the cleanup when
 * any one of dataset, source or link is freed first, a lookup field that loses its dataset, and a
 * multi-row link reading its window row by row. The tables come from NumberedTable, keyed 10, 20
 * and so on with Amount twice the key, as the expected values rely on.
 */
#include "platform/db/DataLink.h"

#include <gtest/gtest.h>

#include "tests/platform/db/DataSetTestSupport.h"

namespace {

// A detail dataset that follows a master through a master link.
class TDetailDataSet : public TVectorDataSet {
 public:
  // MasterLink gets this dataset as its owner-side dataset. GetDataSource reports the master's
  // source, so the dataset says which source it follows, and the ring check below depends on that.
  explicit TDetailDataSet(std::shared_ptr<TVectorTable> table) : TVectorDataSet(std::move(table)), MasterLink(this) {}
  TDataSource* GetDataSource() const override { return MasterLink.DataSource(); }
  TMasterDataLink MasterLink;
};

}  // namespace

TEST(MasterDataLink, EachMoveOfTheMasterIsAnnouncedOnceWithItsValues) {
  auto masterTable = NumberedTable(4);
  TVectorDataSet master(masterTable);
  TDataSource masterSource;
  masterSource.SetDataSet(&master);
  TDetailDataSet detail(NumberedTable(2));
  detail.MasterLink.SetDataSource(&masterSource);
  detail.MasterLink.SetFieldNames(u"ID;Amount");
  std::vector<std::pair<int32_t, int32_t>> changes;
  int32_t disables = 0;
  // Fields() holds the master fields in the order given to SetFieldNames, so index 0 is ID and
  // index 1 is Amount.
  detail.MasterLink.OnMasterChange = [&changes](TMasterDataLink& link) {
    changes.emplace_back(link.Fields()[0]->AsInteger(), link.Fields()[1]->AsInteger());
  };
  detail.MasterLink.OnMasterDisable = [&disables](TMasterDataLink&) { ++disables; };
  // The detail opens before the master, so opening the master is the first move heard and gives
  // (10, 20).
  detail.Open();
  master.Open();
  EXPECT_EQ(changes, (std::vector<std::pair<int32_t, int32_t>>{{10, 20}}));
  changes.clear();
  master.Next();
  master.Next();
  master.Prior();
  master.Last();
  master.Next();  // at the end: no move
  // Four real moves give four notices; Next on the last record, ID 40, moves nothing and adds
  // none.
  EXPECT_EQ(changes, (std::vector<std::pair<int32_t, int32_t>>{{20, 40}, {30, 60}, {20, 40}, {40, 80}}));
  changes.clear();
  master.Edit();  // the record is read again
  master.FieldByName(u"Name")->SetAsString(u"other");  // not a link field
  master.FieldByName(u"Amount")->SetAsInteger(5);
  // Edit rereads the current record, giving (40, 80). The Name change is not a link field and
  // gives nothing; the Amount change gives (40, 5).
  EXPECT_EQ(changes, (std::vector<std::pair<int32_t, int32_t>>{{40, 80}, {40, 5}}));
  master.Cancel();
  changes.clear();
  master.Close();
  // Closing the master disables the link once, empties its field list and reports no change.
  EXPECT_EQ(disables, 1);
  EXPECT_TRUE(detail.MasterLink.Fields().empty());
  EXPECT_TRUE(changes.empty());
}

TEST(MasterDataLink, AnUnknownMasterFieldRaisesAndLeavesNoFields) {
  TVectorDataSet master(NumberedTable(1));
  TDataSource source;
  source.SetDataSet(&master);
  TDetailDataSet detail(NumberedTable(1));
  detail.MasterLink.SetDataSource(&source);
  master.Open();
  // ID alone would resolve, yet the failure leaves no partial field list.
  EXPECT_THROW(detail.MasterLink.SetFieldNames(u"ID;Missing"), EDatabaseError);
  EXPECT_TRUE(detail.MasterLink.Fields().empty());
}

TEST(DataSource, CircularLinksAreRefused) {
  TDetailDataSet a(NumberedTable(1));
  TDetailDataSet b(NumberedTable(1));
  TDataSource sourceOfA;
  TDataSource sourceOfB;
  sourceOfA.SetName(u"SourceOfA");
  sourceOfA.SetDataSet(&a);
  sourceOfB.SetDataSet(&b);
  b.MasterLink.SetDataSource(&sourceOfA);  // b follows a
  a.MasterLink.SetDataSource(&sourceOfB);  // a follows b: a ring through the links
  EXPECT_TRUE(a.IsLinkedTo(&sourceOfB));
  TDataSource third;
  third.SetDataSet(&a);
  try {
    // b follows sourceOfA, so pointing sourceOfA at b would make b its own master. The refusal is
    // prefixed with the source's name, while hanging a third source on a is accepted.
    sourceOfA.SetDataSet(&b);
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "SourceOfA: Circular datalinks are not allowed");
  }
}

TEST(DataSource, StateAndDataChangesReachTheSourcesEvents) {
  TVectorDataSet dataSet(NumberedTable(3));
  TDataSource source;
  std::vector<std::string> log;
  source.OnStateChange = [&log](TDataSource& s) { log.push_back("state " + std::to_string(s.State())); };
  source.OnDataChange = [&log](TDataSource&, TField* field) {
    log.push_back(field != nullptr ? "data " + WideToUtf8(field->FieldName()) : "data");
  };
  source.SetDataSet(&dataSet);
  dataSet.Open();
  dataSet.Next();
  source.Edit();
  dataSet.FieldByName(u"Amount")->SetAsInteger(1);
  source.SetEnabled(false);
  dataSet.Post();
  // Open gives a state notice and a data notice, Next a data notice, and Edit a state notice and a
  // data notice. The field write reports the field by name. Disabling the source reports state 0,
  // and the Post that follows reaches no event.
  EXPECT_EQ(log, (std::vector<std::string>{"state 1", "data", "data", "state 2", "data", "data Amount", "state 0"}));
}

// Walks all six orders of freeing dataset, source and link, since next_permutation starts from the
// sorted list {0, 1, 2}. After each free the survivors must have dropped their references to the
// freed one.
TEST(DataLink, FreeingInAnyOrderLeavesNoReferenceBehind) {
  std::vector<int32_t> frees = {0, 1, 2};  // dataset, source, link
  do {
    auto dataSet = std::make_unique<TVectorDataSet>(NumberedTable(5));
    auto source = std::make_unique<TDataSource>();
    auto link = std::make_unique<TRecordingLink>();
    link->SetBufferCount(3);
    source->SetDataSet(dataSet.get());
    link->SetDataSource(source.get());
    dataSet->Open();
    // The link's three rows make the open dataset keep three buffers. Once the link or the source
    // is gone, the count falls back to 1.
    EXPECT_EQ(dataSet->BufferCount(), 3);
    for (int32_t which : frees) {
      if (which == 0) {
        dataSet.reset();
        if (source) {
          EXPECT_EQ(source->DataSet(), nullptr);
        }
        if (link) {
          EXPECT_FALSE(link->Active());
        }
      } else if (which == 1) {
        source.reset();
        if (link) {
          EXPECT_EQ(link->DataSource(), nullptr);
        }
        if (dataSet) {
          EXPECT_EQ(dataSet->BufferCount(), 1);
        }
      } else {
        link.reset();
        if (dataSet) {
          EXPECT_EQ(dataSet->BufferCount(), 1);
        }
        if (source) {
          EXPECT_TRUE(source->DataLinks().empty());
        }
      }
    }
  } while (std::next_permutation(frees.begin(), frees.end()));
}

// The lookup matches this dataset's ID to the lookup dataset's ID and returns its Amount. After
// Next, ID 20 gives 40. When the lookup dataset is freed, the field forgets it and reads null
// after reopening.
TEST(DataLink, AFreedLookupDatasetIsForgottenByItsField) {
  auto lookup = std::make_unique<TVectorDataSet>(NumberedTable(3));
  TVectorDataSet dataSet(NumberedTable(3));
  auto* name = dataSet.InsertComponent(std::make_unique<TIntegerField>());
  name->SetFieldName(u"Looked");
  name->SetFieldKind(fkLookup);
  name->KeyFields = u"ID";
  name->LookupKeyFields = u"ID";
  name->LookupResultField = u"Amount";
  name->SetLookupDataSet(lookup.get());
  name->SetDataSet(&dataSet);
  lookup->Open();
  dataSet.Open();
  dataSet.Next();
  EXPECT_EQ(name->AsInteger(), 40);
  dataSet.Close();
  lookup.reset();
  EXPECT_EQ(name->LookupDataSet(), nullptr);
  dataSet.Open();
  EXPECT_TRUE(name->IsNull());
}

TEST(DataLink, AGridReadsEachOfItsRows) {
  TVectorDataSet dataSet(NumberedTable(10));
  TDataSource source;
  source.SetDataSet(&dataSet);
  TRecordingLink grid;
  grid.SetBufferCount(4);
  grid.SetDataSource(&source);
  dataSet.Open();
  // MoveBy(5) from 10 lands on 60, the last record, so the four-row window holds 30 to 60 with the
  // current row at its end.
  dataSet.MoveBy(5);
  std::vector<int32_t> rows;
  int32_t current = grid.ActiveRecord();
  for (int32_t row = 0; row < grid.RecordCount(); ++row) {
    grid.SetActiveRecord(row);
    rows.push_back(dataSet.FieldByName(u"ID")->AsInteger());
  }
  // Put back so the dataset's current record is 60 again after the grid has read each of its rows.
  grid.SetActiveRecord(current);
  EXPECT_EQ(rows, (std::vector<int32_t>{30, 40, 50, 60}));
  EXPECT_EQ(dataSet.FieldByName(u"ID")->AsInteger(), 60);
}
