/*
 * Tests the per-session record of table locks, loads of the most updated table State, and nested
 * work that the page cache uses to decide whether a page needs its stored State checked. A shared
 * or read-write lock opens a counted period, and SetIsMostUpdatedLoaded records a State for a
 * table once per period. BeginWorkWithTable and EndWorkWithTable decide which table's State
 * GetWorkTableState reports. The last test plugs the manager into a multi-user TMemoryPageStore.
 * There, a page read while its table is locked, loaded and in work has its stored State read once
 * and is then served without another State read for that same table State.
 */
#include "engine/storage/pages/ZIXDiskTablePagesCache.h"

#include <gtest/gtest.h>

#include "engine/storage/pages/ZIXPage.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/pages/MemoryPageStore.h"

namespace {

// Session 1 is an accepted id; -2 and 3 are also accepted below, while -3 is refused.
constexpr int32_t Session = 1;
constexpr int32_t TableA = 100;
constexpr int32_t TableB = 200;

// A wrapper so the tests read GetWorkTableState's result and its out value in one call.
bool WorkState(TZIXDiskTablePagesCacheManager& manager, int32_t session, int32_t& state) {
  return manager.GetWorkTableState(session, state);
}

}  // namespace

TEST(TablePagesCache, NoWorkTableMeansNoKnownState) {
  TZIXDiskTablePagesCacheManager manager;
  int32_t state = 5;
  // With no work begun on any table, no State is known, not even after a lock and a load.
  EXPECT_FALSE(WorkState(manager, Session, state));
  manager.TableIsSLocked(Session, TableA);
  manager.SetIsMostUpdatedLoaded(Session, TableA, 7);
  EXPECT_FALSE(WorkState(manager, Session, state));
}

TEST(TablePagesCache, StateIsKnownWhileLockedAndLoaded) {
  TZIXDiskTablePagesCacheManager manager;
  int32_t state = 0;
  manager.TableIsSLocked(Session, TableA);
  manager.BeginWorkWithTable(Session, TableA);
  // A table that is locked and in work but not loaded gives false, and the out value is set to -1.
  EXPECT_FALSE(WorkState(manager, Session, state));  // locked, not loaded
  EXPECT_EQ(state, -1);
  EXPECT_FALSE(manager.GetIsMostUpdatedLoaded(Session, TableA));
  manager.SetIsMostUpdatedLoaded(Session, TableA, 7);
  // Within one lock period the first recorded State stays, so the later 9 is ignored.
  manager.SetIsMostUpdatedLoaded(Session, TableA, 9);  // under the same lock: kept 7
  EXPECT_TRUE(manager.GetIsMostUpdatedLoaded(Session, TableA));
  EXPECT_TRUE(WorkState(manager, Session, state));
  EXPECT_EQ(state, 7);
  manager.EndWorkWithTable(Session, TableA);
  // After EndWorkWithTable no table is in work, so no State is known.
  EXPECT_FALSE(WorkState(manager, Session, state));
}

TEST(TablePagesCache, LastCountedUnlockForgetsTheState) {
  using Manager = TZIXDiskTablePagesCacheManager;
  using Step = void (Manager::*)(int32_t, int32_t);
  // Shared and read-write locks count together.
  const struct {
    // Each case takes two locks and then two unlocks through member-function pointers. The loaded
    // State must survive the first unlock and be gone after the second.
    Step Lock1, Lock2, Unlock1, Unlock2;
  } cases[] = {
      {&Manager::TableIsSLocked, &Manager::TableIsSLocked, &Manager::TableIsSUnlocked, &Manager::TableIsSUnlocked},
      {&Manager::TableIsRWLocked, &Manager::TableIsSLocked, &Manager::TableIsRWUnlocked, &Manager::TableIsSUnlocked},
  };
  for (const auto& c : cases) {
    // A fresh manager for each case, so lock counts from one case cannot carry into the next.
    Manager manager;
    (manager.*c.Lock1)(Session, TableA);
    (manager.*c.Lock2)(Session, TableA);
    manager.SetIsMostUpdatedLoaded(Session, TableA, 3);
    (manager.*c.Unlock1)(Session, TableA);
    // One unlock of two leaves the count at 1, so the load is still known.
    EXPECT_TRUE(manager.GetIsMostUpdatedLoaded(Session, TableA));
    (manager.*c.Unlock2)(Session, TableA);
    EXPECT_FALSE(manager.GetIsMostUpdatedLoaded(Session, TableA));
  }
}

TEST(TablePagesCache, UncountedUnlockForgetsTheState) {
  TZIXDiskTablePagesCacheManager manager;
  // A load with no lock held is still recorded as loaded.
  manager.SetIsMostUpdatedLoaded(Session, TableA, 3);  // loaded without a lock
  EXPECT_TRUE(manager.GetIsMostUpdatedLoaded(Session, TableA));
  // An unlock with the count already at 0 still ends the period and forgets the load.
  manager.TableIsRWUnlocked(Session, TableA);
  EXPECT_FALSE(manager.GetIsMostUpdatedLoaded(Session, TableA));
  // The counts stayed at 0: one lock and one unlock end the period.
  manager.TableIsSLocked(Session, TableA);
  // After one lock the count is 1; the matching unlock brings it back to 0 and the load is
  // forgotten.
  manager.SetIsMostUpdatedLoaded(Session, TableA, 8);
  manager.TableIsSUnlocked(Session, TableA);
  EXPECT_FALSE(manager.GetIsMostUpdatedLoaded(Session, TableA));
}

TEST(TablePagesCache, FirstLockStartsAFreshPeriod) {
  TZIXDiskTablePagesCacheManager manager;
  manager.SetIsMostUpdatedLoaded(Session, TableA, 3);
  // The first lock, taking the count from 0 to 1, starts a new period and drops the load recorded
  // before it.
  manager.TableIsSLocked(Session, TableA);
  EXPECT_FALSE(manager.GetIsMostUpdatedLoaded(Session, TableA));
}

TEST(TablePagesCache, NestedWorkAnswersForTheTableBegunLast) {
  TZIXDiskTablePagesCacheManager manager;
  // Both tables are locked and loaded with different States, 11 and 22, so each step's answer
  // shows which table is reported.
  for (auto [table, state] : {std::pair{TableA, 11}, std::pair{TableB, 22}}) {
    manager.TableIsSLocked(Session, table);
    manager.SetIsMostUpdatedLoaded(Session, table, state);
  }
  // Each step begins or ends work with a table; then the state known is
  // the one of the table begun last and not ended (0: none).
  const struct {
    bool Begin;
    int32_t Table;
    // Known 0 means GetWorkTableState must answer false; any other value is the State it must
    // give.
    int32_t Known;
  } steps[] = {
      {true, TableA, 11}, {true, TableB, 22}, {false, TableB, 11},
      // A table begun again inside another's work: its end is the latest one.
      {true, TableB, 22}, {true, TableA, 11}, {false, TableA, 22}, {false, TableB, 11}, {false, TableA, 0},
  };
  // The begun tables behave as a stack: [A], [A,B], [A], [A,B], [A,B,A], [A,B], [A], []. After B,
  // A, end A, the State is 22, because the top entry is B.
  for (const auto& step : steps) {
    if (step.Begin)
      manager.BeginWorkWithTable(Session, step.Table);
    else
      manager.EndWorkWithTable(Session, step.Table);
    int32_t state = 0;
    // The answer must be true exactly when a State is expected.
    EXPECT_EQ(WorkState(manager, Session, state), step.Known != 0);
    if (step.Known != 0) {
      EXPECT_EQ(state, step.Known);
    }
  }
}

TEST(TablePagesCache, MostUpdatedLoadAnswersBothQuestions) {
  const struct {
    bool Lock, Load, Unlock;
    // Loaded reports any load in the current period, and LoadedUnderLock reports a load made while
    // a lock was held. An unlock after a locked load clears both.
    bool Loaded, LoadedUnderLock;
  } cases[] = {
      {false, false, false, false, false},
      {false, true, false, true, false},
      {true, false, false, false, false},
      {true, true, false, true, true},
      {true, true, true, false, false},
  };
  for (const auto& c : cases) {
    TZIXDiskTablePagesCacheManager manager;
    if (c.Lock) manager.TableIsRWLocked(Session, TableA);
    if (c.Load) manager.SetIsMostUpdatedLoaded(Session, TableA, 5);
    if (c.Unlock) manager.TableIsRWUnlocked(Session, TableA);
    const TZIXDiskTablePagesCacheManager::TMostUpdatedLoad load = manager.MostUpdatedLoad(Session, TableA);
    EXPECT_EQ(load.Loaded, c.Loaded);
    EXPECT_EQ(load.LoadedUnderLock, c.LoadedUnderLock);
    // GetIsMostUpdatedLoaded must agree with the Loaded half of MostUpdatedLoad in every case.
    EXPECT_EQ(load.Loaded, manager.GetIsMostUpdatedLoaded(Session, TableA));
  }
}

TEST(TablePagesCache, SessionsAreKeptApart) {
  TZIXDiskTablePagesCacheManager manager;
  manager.TableIsSLocked(-2, TableA);
  manager.SetIsMostUpdatedLoaded(-2, TableA, 6);
  // Session 3 begins work on the same table but never loaded it, so only session -2 knows a State.
  manager.BeginWorkWithTable(-2, TableA);
  manager.BeginWorkWithTable(3, TableA);
  int32_t state = 0;
  EXPECT_TRUE(WorkState(manager, -2, state));
  EXPECT_EQ(state, 6);
  EXPECT_FALSE(WorkState(manager, 3, state));
  // Session 0 never touched the table, so -2's load does not show there.
  EXPECT_FALSE(manager.GetIsMostUpdatedLoaded(0, TableA));
  // Session -3 is refused with the error checked here, even for a lock.
  EXPECT_EQ(NativeErrorOf([&] { manager.TableIsSLocked(-3, TableA); }), 20186);
}

// ------------------------------------------------ with the page cache

namespace {

// A multi-user store that checks pages the way a database file does.
class TCheckedPageStore : public TMemoryPageStore {
 public:
  // Multi-user mode makes the cache consult the store's stored State before reusing a shared page.
  TCheckedPageStore() { SetMultiUser(true); }
  bool IsSafeNotToSyncPage(int32_t sessionID, TZIXPage* page) override {
    // Answering true lets the cache skip reading the stored State for this page.
    return TablePages.IsPageValidForWorkTableState(sessionID, *page);
  }
  void UpdatePageTableState(int32_t sessionID, TZIXPage* page) override {
    // This lets the manager mark the page with the work table's State, which IsSafeNotToSyncPage
    // compares against later.
    TablePages.StorePageTableState(sessionID, *page);
  }
  TZIXDiskTablePagesCacheManager TablePages;
};

}  // namespace

TEST(TablePagesCache, PagesCheckedUnderALockSkipTheCheck) {
  TCheckedPageStore store;
  // The page is committed first, so later reads find a shared image that has a stored State.
  ZIXTakenPage added(store.AddPage(Session, ptTableRecordPage));
  int32_t pageNo = added->PageNo();
  added.Put();
  store.ApplyChanges(Session);
  // Each read takes the page with synchronize set and puts it back at once.
  auto read = [&] { ZIXTakenPage page(store.GetPage(Session, pageNo, ptTableRecordPage, true)); };

  store.TablePages.TableIsSLocked(Session, TableA);
  store.TablePages.SetIsMostUpdatedLoaded(Session, TableA, 40);
  store.TablePages.BeginWorkWithTable(Session, TableA);
  read();  // checked once, and marked for the state
  int32_t checks = store.StateReadCount();
  read();
  read();
  // The later reads in the same period match the page's mark, so no further State is read.
  EXPECT_EQ(store.StateReadCount(), checks);
  store.TablePages.EndWorkWithTable(Session, TableA);
  store.TablePages.TableIsSUnlocked(Session, TableA);

  // Without the lock every access checks again.
  read();
  // Outside the lock period the mark is not used, so this single read costs one State read.
  EXPECT_EQ(store.StateReadCount(), checks + 1);
  // A new period with another table state checks once more.
  store.TablePages.TableIsSLocked(Session, TableA);
  store.TablePages.SetIsMostUpdatedLoaded(Session, TableA, 41);
  store.TablePages.BeginWorkWithTable(Session, TableA);
  read();
  read();
  // The new period's State 41 does not match the mark 40, so the first read checks and marks
  // again, and the second skips the check.
  EXPECT_EQ(store.StateReadCount(), checks + 2);
  store.TablePages.EndWorkWithTable(Session, TableA);
  EXPECT_EQ(store.TakenPageCount(), 0);
}
