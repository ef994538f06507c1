// Random runs of navigation and editing on a dataset watched by links of
// several sizes, each step compared with a model of the buffer window: the
// records in the buffers, the active one, Bof, Eof, RecNo, each link's view
// and every notification each link received.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/platform/db/DataSetTestSupport.h"

namespace {

// NewRow is the key the dataset reports for the unposted record of an insert or append. The model
// keeps that key in Window at the new record's place.
constexpr int32_t NewRow = TVectorDataSet::NewRowKey;

// What the window should hold, worked out from the table's keys alone.
class TWindowModel {
 public:
  // The model keeps a reference to the table and reads its keys live on every operation, so the
  // table must outlive the model. Changes made elsewhere show up at the model's next resync.
  TWindowModel(const TVectorTable& table, std::vector<int32_t> linkSizes)
      : FTable(table), FLinkSizes(std::move(linkSizes)), FLinkFirst(FLinkSizes.size(), 0),
        FExpected(FLinkSizes.size()) {
    // The buffer count is the largest link size, and at least 1. Link sizes {1, 7, 25} give 25
    // buffers.
    FBufferCount = std::max(1, *std::max_element(FLinkSizes.begin(), FLinkSizes.end()));
  }

  // Window lists, in order, the keys of the filled buffers. Active indexes into it, and LinkFirst
  // gives each link's first index into it.
  std::vector<int32_t> Window;
  int32_t Active = 0;
  bool Bof = true;
  bool Eof = true;
  TDataSetState State = dsInactive;
  bool Modified = false;

  const std::vector<std::vector<std::string>>& Expected() const { return FExpected; }
  void ClearExpected() {
    for (auto& events : FExpected) events.clear();
  }
  int32_t LinkFirst(size_t link) const { return FLinkFirst[link]; }

  // After opening, Bof is always set and Eof only when there are no rows. Each link gets its range
  // and "active:1", but no "change".
  void Open() {
    FillForward(Keys().empty() ? std::nullopt : std::optional(Keys().front()));
    Bof = true;
    Eof = Window.empty();
    State = dsBrowse;
    for (size_t link = 0; link < FLinkSizes.size(); ++link) {
      UpdateRange(link);
      FExpected[link].push_back("active:1");
    }
  }

  // CheckBrowseMode: posts a modified edit, cancels an unmodified one.
  void CheckBrowseMode() {
    // Every link hears "check" even in browse mode. For a modified edit, the full sequence is
    // check, update, update, then Post's check, editing:0 and change.
    Broadcast("check");
    if (State != dsEdit && State != dsInsert) return;
    Broadcast("update");
    // Cancel adds its own "check" after this "update".
    if (!Modified) return Cancel();
    Broadcast("update");  // Post collects the controls' edits once more
    Post();
  }

  void First() {
    CheckBrowseMode();
    FillForward(Keys().empty() ? std::nullopt : std::optional(Keys().front()));
    Bof = true;
    Eof = Window.empty();
    Changed();
  }

  // With 1000 rows and 25 buffers, the window is keys 9760 to 10000 with Active 24. Bof is set
  // only when the table is empty.
  void Last() {
    CheckBrowseMode();
    std::vector<int32_t> keys = Keys();
    size_t count = std::min(keys.size(), size_t(FBufferCount));
    Window.assign(keys.end() - std::ptrdiff_t(count), keys.end());
    Active = int32_t(count) - 1;
    if (Window.empty()) Active = 0;
    Bof = Window.empty();
    Eof = true;
    Changed();
  }

  // The result is signed: a step back of 3 that reaches Bof after 2 records returns -2. A move in
  // a blocked direction returns 0, and the links hear only the "check".
  int32_t MoveBy(int32_t distance) {
    CheckBrowseMode();
    if (!((distance > 0 && !Eof) || (distance < 0 && !Bof))) return 0;
    Bof = Eof = false;
    int32_t moved = 0;
    int32_t shifted = 0;
    for (; distance > 0; --distance, ++moved) {
      // A forward step inside the window only moves Active. At the window's end it fetches the
      // next key, and once the window is over capacity it drops the front record and counts a
      // shift while Active stays on the last buffer.
      if (Active < int32_t(Window.size()) - 1) {
        ++Active;
        continue;
      }
      std::optional<int32_t> next = After(Window.back());
      if (!next) {
        Eof = true;
        break;
      }
      Window.push_back(*next);
      if (int32_t(Window.size()) > FBufferCount) {
        Window.erase(Window.begin());
        ++shifted;
      } else {
        ++Active;
      }
    }
    for (; distance < 0; ++distance, --moved) {
      if (Active > 0) {
        --Active;
        continue;
      }
      std::optional<int32_t> prior = Before(Window.front());
      if (!prior) {
        Bof = true;
        break;
      }
      // Inserting at the front renumbers every buffer even when the window is not full, so the
      // step counts as a shift either way.
      Window.insert(Window.begin(), *prior);
      if (int32_t(Window.size()) > FBufferCount) Window.pop_back();
      --shifted;
    }
    // When at least a whole window's worth of records shifted, the buffers hold all new records
    // and the links get "change". Otherwise each link's first index follows the renumbering, is
    // clamped again, and the link hears how far its view moved, "scroll:0" included.
    if (std::abs(shifted) >= FBufferCount) {
      Changed();
    } else {
      for (size_t link = 0; link < FLinkSizes.size(); ++link) {
        // A link of size 1 at index 0 that moves back one record into a window that is not full:
        // its first index becomes 1, UpdateRange pulls it back to 0 around Active 0, and the link
        // hears "scroll:-1".
        FLinkFirst[link] -= shifted;
        int32_t renumbered = FLinkFirst[link];
        UpdateRange(link);
        FExpected[link].push_back("scroll:" + std::to_string(FLinkFirst[link] - renumbered));
      }
    }
    return moved;
  }

  // Locate or GotoBookmark of an existing key: the record in the middle.
  void CenterOn(int32_t key) {
    // Up to (buffers - 1) / 2 records are kept before the key. That is 12 records for 25 buffers,
    // 3 for 7 and 0 for 1.
    Fill(key, (FBufferCount - 1) / 2);
    Changed();
  }

  void Insert() {
    CheckBrowseMode();
    RememberOrigin();
    // The new record takes the active slot and pushes the later records down; a full window loses
    // its last one. Active is unchanged, so it now points at the new record.
    Window.insert(Window.begin() + Active, NewRow);
    if (int32_t(Window.size()) > FBufferCount) Window.pop_back();
    StartInsert();
  }

  void Append() {
    CheckBrowseMode();
    RememberOrigin();
    std::vector<int32_t> keys = Keys();
    // Append keeps the table's last buffers - 1 keys and adds the new record after them. With one
    // buffer, the window is just {NewRow}.
    size_t count = std::min(keys.size(), size_t(FBufferCount - 1));
    Window.assign(keys.end() - std::ptrdiff_t(count), keys.end());
    Window.push_back(NewRow);
    Active = int32_t(Window.size()) - 1;
    StartInsert();
  }

  // Edit does nothing while already editing. On an empty dataset it starts an insert instead.
  void Edit() {
    if (State == dsEdit || State == dsInsert) return;
    if (Window.empty()) return Insert();
    CheckBrowseMode();
    SetState(dsEdit);
    Broadcast("record");
  }

  void FieldChanged(const std::string& name) {
    Modified = true;
    Broadcast("field:" + name);
  }

  // The table already holds the posted record.
  void Post() {
    Broadcast("check");
    // An edited record keeps its key, because only inserts set ID. An insert stores the key given
    // to SetPostedKey.
    int32_t key = State == dsEdit ? Window[size_t(Active)] : FPostedKey;
    SetState(dsBrowse);
    ResyncAround(key, Active);
  }

  void Cancel() {
    if (State != dsEdit && State != dsInsert) return;
    Broadcast("check");
    bool wasInsert = State == dsInsert;
    int32_t editedKey = wasInsert ? 0 : Window[size_t(Active)];
    SetState(dsBrowse);
    if (!wasInsert) return ResyncAround(editedKey, Active);
    // A cancelled insert returns to the record that was active when the insert began, on the same
    // row. When that insert began on an empty window, the model resyncs from the first key.
    int32_t row = std::min(FOriginRow, FBufferCount - 1);
    if (FOrigin)
      ResyncAround(*FOrigin, row);
    else
      ResyncFromStart(row);
  }

  // The record was deleted from the table already.
  void Delete(int32_t deletedKey) {
    // The cursor moves to the record after the deleted key. If the deleted record was the last
    // one, it moves to the prior record instead.
    Broadcast("check");
    SetState(dsBrowse);
    ResyncAround(deletedKey, Active);
  }

  void Refresh() {
    CheckBrowseMode();
    if (Window.empty())
      ResyncFromStart(Active);
    else
      ResyncAround(Window[size_t(Active)], Active);
  }

  // The key a post of the record being inserted will store.
  void SetPostedKey(int32_t key) { FPostedKey = key; }

  void Broadcast(const std::string& event) {
    for (auto& events : FExpected) events.push_back(event);
  }

  // RecNo is the 1-based position in the table's keys; key 30 among 10, 20 and 30 gives 3. It is
  // -1 during an insert or when the window is empty.
  int32_t RecNo() const {
    if (State == dsInsert || Window.empty()) return -1;
    std::vector<int32_t> keys = Keys();
    auto found = std::find(keys.begin(), keys.end(), Window[size_t(Active)]);
    return found == keys.end() ? -1 : int32_t(found - keys.begin()) + 1;
  }

  std::vector<int32_t> Keys() const {
    std::vector<int32_t> keys;
    for (const auto& row : FTable.Rows) keys.push_back(row.first);
    return keys;
  }

 private:
  // The first key strictly greater than key. The key need not exist in the table.
  std::optional<int32_t> After(int32_t key) const {
    auto row = FTable.Rows.upper_bound(key);
    return row == FTable.Rows.end() ? std::nullopt : std::optional(row->first);
  }

  std::optional<int32_t> Before(int32_t key) const {
    // lower_bound then one step back gives the greatest key strictly less than key. This works for
    // a key that is gone.
    auto row = FTable.Rows.lower_bound(key);
    return row == FTable.Rows.begin() ? std::nullopt : std::optional(std::prev(row)->first);
  }

  void FillForward(std::optional<int32_t> first) {
    Window.clear();
    Active = 0;
    for (std::optional<int32_t> key = first; key && int32_t(Window.size()) < FBufferCount; key = After(*key))
      Window.push_back(*key);
  }

  // The window around an existing key, up to `before` records before it.
  void Fill(int32_t key, int32_t before) {
    Window = {key};
    Active = 0;
    for (std::optional<int32_t> prior = Before(key); before > 0 && prior; --before, prior = Before(*prior)) {
      Window.insert(Window.begin(), *prior);
      ++Active;
    }
    for (std::optional<int32_t> next = After(Window.back()); next && int32_t(Window.size()) < FBufferCount;
         next = After(*next))
      Window.push_back(*next);
    for (std::optional<int32_t> prior = Before(Window.front()); prior && int32_t(Window.size()) < FBufferCount;
         prior = Before(*prior)) {
      Window.insert(Window.begin(), *prior);
      ++Active;
    }
    Bof = Eof = false;
  }

  // A non-exact resync with the cursor on key (which may be gone): that
  // record, else the next, else the prior one.
  void ResyncAround(int32_t key, int32_t before) {
    // A deleted key 60, among keys 10 to 50, has no record after it, so the cursor lands on 50.
    if (FTable.Rows.count(key) > 0)
      Fill(key, before);
    else if (std::optional<int32_t> next = After(key))
      Fill(*next, before);
    else if (std::optional<int32_t> prior = Before(key))
      Fill(*prior, before);
    else
      ClearWindow();
    Changed();
  }

  void ResyncFromStart(int32_t before) {
    std::vector<int32_t> keys = Keys();
    if (keys.empty())
      ClearWindow();
    else
      Fill(keys.front(), before);
    Changed();
  }

  void ClearWindow() {
    Window.clear();
    Active = 0;
    Bof = Eof = true;
  }

  void RememberOrigin() {
    // The active record and its row before an insert. Cancel uses them to restore the window.
    FOrigin = Window.empty() ? std::nullopt : std::optional(Window[size_t(Active)]);
    FOriginRow = Active;
  }

  void StartInsert() {
    Bof = Eof = false;
    SetState(dsInsert);
    Modified = false;
    Changed();
  }

  void SetState(TDataSetState state) {
    // Only a switch between browsing and edit or insert is announced. Modified is cleared on every
    // call.
    bool wasEditing = State == dsEdit || State == dsInsert;
    bool editing = state == dsEdit || state == dsInsert;
    State = state;
    Modified = false;
    if (wasEditing != editing) Broadcast(editing ? "editing:1" : "editing:0");
  }

  void UpdateRange(size_t link) {
    int32_t size = FLinkSizes[link];
    int32_t& first = FLinkFirst[link];
    // First the range is kept inside the window, then Active is brought into view. For size 7 in a
    // 25-record window, first 20 clamps to 18; with Active at 10 it then becomes 10.
    first = std::clamp(first, 0, std::max(0, int32_t(Window.size()) - size));
    if (Active < first) first = Active;
    if (Active >= first + size) first = Active - size + 1;
  }

  void Changed() {
    for (size_t link = 0; link < FLinkSizes.size(); ++link) {
      UpdateRange(link);
      FExpected[link].push_back("change");
    }
  }

  const TVectorTable& FTable;
  std::vector<int32_t> FLinkSizes;
  std::vector<int32_t> FLinkFirst;
  std::vector<std::vector<std::string>> FExpected;
  // Equal to the dataset's buffer count, which the links' sizes set.
  int32_t FBufferCount;
  std::optional<int32_t> FOrigin;
  int32_t FOriginRow = 0;
  int32_t FPostedKey = 0;
};

class TWindowRun {
 public:
  TWindowRun(int32_t rows, const std::vector<int32_t>& linkSizes, uint32_t seed)
      : FTable(NumberedTable(rows)), FDataSet(FTable), FOther(FTable), FModel(*FTable, linkSizes), FRandom(seed) {
    FDataSet.SetName(u"Main");
    FSource.SetDataSet(&FDataSet);
    for (int32_t size : linkSizes) {
      FLinks.push_back(std::make_unique<TRecordingLink>());
      FLinks.back()->SetBufferCount(size);
      FLinks.back()->SetDataSource(&FSource);
    }
  }

  // The run stops at the first failure so the trace stays short. Closing must release every
  // buffer.
  void Run(int32_t steps) {
    FDataSet.Open();
    FModel.Open();
    Compare("Open");
    for (int32_t step = 0; step < steps && !::testing::Test::HasFailure(); ++step) Step();
    FDataSet.Close();
    EXPECT_EQ(FDataSet.LiveBuffers(), 0);
  }

 private:
  int32_t Random(int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(FRandom); }

  // A key the table does not hold, between or beyond the existing ones.
  int32_t FreeKey() {
    // The range 1 to rows * 10 + 50 holds more values than the table has rows, so a free key
    // always exists. Six rows give a range of 1 to 110.
    for (;;) {
      int32_t key = Random(1, int32_t(FTable->Rows.size()) * 10 + 50);
      if (FTable->Rows.count(key) == 0) return key;
    }
  }

  // The table must not be empty; every caller checks this first.
  int32_t ExistingKey() {
    auto row = FTable->Rows.begin();
    std::advance(row, Random(0, int32_t(FTable->Rows.size()) - 1));
    return row->first;
  }

  bool Editing() const { return FDataSet.State() == dsEdit || FDataSet.State() == dsInsert; }

  void Step() {
    std::string name;
    // All 15 cases are equally likely. Cases that return early skip Compare for that step.
    switch (Random(0, 14)) {
      case 0:
        name = "First";
        FDataSet.First();
        FModel.First();
        break;
      case 1:
        name = "Last";
        FDataSet.Last();
        FModel.Last();
        break;
      case 2: case 3: {
        int32_t distance = Random(0, 1) == 0 ? 1 : -1;
        name = "MoveBy " + std::to_string(distance);
        int32_t moved = FDataSet.MoveBy(distance);
        EXPECT_EQ(moved, FModel.MoveBy(distance)) << name;
        break;
      }
      case 4: {
        int32_t distance = Random(-30, 30);
        name = "MoveBy " + std::to_string(distance);
        int32_t moved = FDataSet.MoveBy(distance);
        EXPECT_EQ(moved, FModel.MoveBy(distance)) << name;
        break;
      }
      case 5: {
        bool present = !FTable->Rows.empty() && Random(0, 3) > 0;
        // Every key the table can hold is at least 1, so -7 is never found. The model checks
        // browse mode whether the key is found or not, and moves only when it is.
        int32_t key = present ? ExistingKey() : -7;
        name = "Locate " + std::to_string(key);
        bool found = FDataSet.Locate(u"ID", Variant(key), 0);
        FModel.CheckBrowseMode();
        EXPECT_EQ(found, present) << name;
        if (found) FModel.CenterOn(key);
        break;
      }
      case 6: {
        if (FTable->Rows.empty() || Editing()) return;
        int32_t key = ExistingKey();
        name = "GotoBookmark " + std::to_string(key);
        TBookmark bookmark(4);
        // The bookmark is the key's four bytes, copied as they lie in memory.
        std::memcpy(bookmark.data(), &key, 4);
        FDataSet.GotoBookmark(bookmark);
        FModel.CheckBrowseMode();
        FModel.CenterOn(key);
        break;
      }
      case 7: case 8: {
        bool append = Random(0, 1) == 0;
        name = append ? "Append" : "Insert";
        if (append) {
          FDataSet.Append();
          FModel.Append();
        } else {
          FDataSet.Insert();
          FModel.Insert();
        }
        // This is the key the model expects a post to store when ID is left unset. Setting ID
        // instead marks the record modified.
        int32_t key = FTable->Rows.empty() ? 1 : FTable->Rows.rbegin()->first + 1;
        if (Random(0, 1) == 0) {
          key = FreeKey();
          FDataSet.FieldByName(u"ID")->SetAsInteger(key);
          FModel.FieldChanged("ID");
        }
        FModel.SetPostedKey(key);
        break;
      }
      case 9: {
        name = "Edit";
        // An Edit on an empty dataset starts an insert, so the model needs the key the post will
        // store.
        bool inserts = FDataSet.IsEmpty() && !Editing();
        FDataSet.Edit();
        FModel.Edit();
        if (inserts) FModel.SetPostedKey(FTable->Rows.empty() ? 1 : FTable->Rows.rbegin()->first + 1);
        break;
      }
      case 10: {
        if (!Editing()) return;
        name = "Set Amount";
        FDataSet.FieldByName(u"Amount")->SetAsInteger(Random(0, 1000));
        FModel.FieldChanged("Amount");
        break;
      }
      case 11: {
        if (!Editing()) return;
        name = "Post";
        FDataSet.Post();
        // Post gathers the controls' edits once more before the model's check and resync.
        FModel.Broadcast("update");
        FModel.Post();
        break;
      }
      case 12:
        name = "Cancel";
        FDataSet.Cancel();
        FModel.Cancel();
        break;
      case 13: {
        name = "Delete";
        // Deleting the unposted record ends the insert the way Cancel does.
        if (FDataSet.State() == dsInsert) {
          FDataSet.Delete();
          FModel.Cancel();
          break;
        }
        if (FModel.Window.empty()) {
          // The model and the links expect nothing from a failed delete.
          EXPECT_THROW(FDataSet.Delete(), EDatabaseError);
          break;
        }
        // The key is read before Delete because the model resyncs around it afterwards.
        int32_t key = FModel.Window[size_t(FModel.Active)];
        FDataSet.Delete();
        FModel.Delete(key);
        break;
      }
      case 14: {
        name = "Refresh";
        // Rows are changed elsewhere only in browse mode. Refresh must then show the change, which
        // the model reads from the table.
        if (!Editing() && Random(0, 1) == 0) {
          ChangeRowsElsewhere();
          name = "Refresh after another dataset's changes";
        }
        FDataSet.Refresh();
        FModel.Refresh();
        break;
      }
    }
    Compare(name);
  }

  // Another dataset on the same table deletes one record and adds one.
  void ChangeRowsElsewhere() {
    // FOther has no links, so its steps send the links nothing.
    FOther.Open();
    if (!FTable->Rows.empty() && Random(0, 1) == 0) {
      FOther.Locate(u"ID", Variant(ExistingKey()), 0);
      FOther.Delete();
    }
    if (Random(0, 1) == 0) {
      FOther.Append();
      FOther.FieldByName(u"ID")->SetAsInteger(FreeKey());
      FOther.Post();
    }
    FOther.Close();
  }

  void Compare(const std::string& step) {
    FHistory.push_back(step);
    // The trace shows the last 12 steps that led to a failure.
    if (FHistory.size() > 12) FHistory.erase(FHistory.begin());
    std::string history;
    for (const std::string& earlier : FHistory) history += earlier + "; ";
    SCOPED_TRACE(history);
    std::vector<int32_t> window;
    for (int32_t i = 0; i < FDataSet.FilledBufferCount(); ++i) window.push_back(FDataSet.BufferKey(i));
    // If the windows differ, the remaining checks would only add noise, so ASSERT ends Compare
    // here.
    ASSERT_EQ(window, FModel.Window);
    EXPECT_EQ(FDataSet.ActiveRecord(), FModel.Active);
    EXPECT_EQ(FDataSet.Bof(), FModel.Bof);
    EXPECT_EQ(FDataSet.Eof(), FModel.Eof);
    EXPECT_EQ(FDataSet.State(), FModel.State);
    EXPECT_EQ(FDataSet.RecNo(), FModel.RecNo());
    // The buffer count stays the same from step to step; scrolling must not allocate new buffers.
    EXPECT_EQ(FDataSet.LiveBuffers(), FDataSet.BufferCount() + 1) << "scrolling reuses the buffers it has";
    for (size_t link = 0; link < FLinks.size(); ++link) {
      SCOPED_TRACE("link of " + std::to_string(FLinks[link]->BufferCount()));
      // Take empties the link's log, and ClearExpected empties the model's lists, so each Compare
      // checks only the latest step.
      EXPECT_EQ(FLinks[link]->Take(), FModel.Expected()[link]);
      EXPECT_EQ(FLinks[link]->FirstRecord(), FModel.LinkFirst(link));
      EXPECT_EQ(FLinks[link]->ActiveRecord(), FModel.Active - FModel.LinkFirst(link));
      // The filled records from the link's first one, capped at its size. A 3-record window seen
      // by a link of 7 from index 0 gives 3.
      EXPECT_EQ(FLinks[link]->RecordCount(),
                std::min(int32_t(window.size()) - FModel.LinkFirst(link), FLinks[link]->BufferCount()));
    }
    FModel.ClearExpected();
  }

  std::shared_ptr<TVectorTable> FTable;
  TVectorDataSet FDataSet;
  TVectorDataSet FOther;
  TDataSource FSource;
  std::vector<std::unique_ptr<TRecordingLink>> FLinks;
  TWindowModel FModel;
  std::mt19937 FRandom;
  std::vector<std::string> FHistory;
};

struct TWindowCase {
  int32_t Rows;
  std::vector<int32_t> LinkSizes;
};

}  // namespace

TEST(DataSetWindow, RandomStepsFollowTheModel) {
  // The row counts cover an empty table, one row, fewer rows than the 7- and 25-buffer links, and
  // many more rows than any buffer count.
  const TWindowCase cases[] = {
      {0, {1}}, {0, {7, 25}}, {1, {1}}, {1, {1, 7, 25}}, {6, {1}}, {6, {7}}, {6, {1, 7, 25}},
      {1000, {1}}, {1000, {7}}, {1000, {25}}, {1000, {1, 7, 25}},
  };
  for (const TWindowCase& testCase : cases) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE("rows " + std::to_string(testCase.Rows) + ", seed " + std::to_string(seed) + ", links " +
                   std::to_string(testCase.LinkSizes.size()));
      TWindowRun run(testCase.Rows, testCase.LinkSizes, seed);
      run.Run(testCase.Rows == 1000 ? 400 : 200);
      if (::testing::Test::HasFailure()) return;
    }
  }
}
