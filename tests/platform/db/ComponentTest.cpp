/*
 * Tests TComponent ownership. Owners hold children by unique_ptr and announce each insertion and
 * removal through Notification to the other members of the owner's tree. Names stay unique within
 * an owner without regard to case, owned children are freed last first, and unrelated components
 * are tied by FreeNotification. TListener logs each notice as "receiver +name" or "receiver
 * -name", so the order of the log shows who hears what and when. TFreeingOwner reacts to one
 * removal by freeing or taking out another child, which tests a removal that changes the owner's
 * list while it is still being announced.
 */
#include "platform/db/Component.h"

#include <gtest/gtest.h>

#include "platform/os/Text.h"

namespace {

// Writes down every announcement it hears, and whom it should forget.
class TListener : public TComponent {
 public:
  // The log is borrowed and must outlive the listener, because notices still arrive while
  // components are being destroyed.
  explicit TListener(std::vector<std::string>* log) : FLog(log) {}
  TComponent* Watched = nullptr;
  int32_t LoadedCalls = 0;

 protected:
  // Calls the base first and then logs by name, so an unnamed component logs as an empty name.
  // Clearing Watched on its removal is what keeps the pointer from dangling in the tests below.
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    FLog->push_back(WideToUtf8(Name()) + (operation == opInsert ? " +" : " -") + WideToUtf8(component->Name()));
    if (operation == opRemove && component == Watched) Watched = nullptr;
  }
  void Loaded() override {
    TComponent::Loaded();
    ++LoadedCalls;
  }

 private:
  std::vector<std::string>* FLog;
};

// Names the component before inserting it, so the owner's uniqueness check and the insert notices
// both see the name. Returns the raw pointer; the owner keeps ownership.
template <class T>
T* Named(TComponent& owner, std::unique_ptr<T> component, const char16_t* name) {
  component->SetName(name);
  return owner.InsertComponent(std::move(component));
}

}  // namespace

TEST(Component, InsertionAndRemovalAreAnnouncedToTheOwnersTree) {
  std::vector<std::string> log;
  TListener form(&log);
  form.SetName(u"form");
  auto* a = Named(form, std::make_unique<TListener>(&log), u"a");
  auto* b = Named(form, std::make_unique<TListener>(&log), u"b");
  // The new child b is announced to sibling a before the owner logs it. Nothing tells b about the
  // earlier sibling a, since no "b +a" appears.
  EXPECT_EQ(log, (std::vector<std::string>{"form +a", "a +b", "form +b"}));
  log.clear();
  b->Watched = a;
  // Destroying a tells the remaining sibling b first, which clears b's Watched, and then the
  // owner.
  form.DestroyComponent(a);
  EXPECT_EQ(log, (std::vector<std::string>{"b -a", "form -a"}));
  EXPECT_EQ(b->Watched, nullptr);
  EXPECT_EQ(form.ComponentCount(), 1);
  // RemoveComponent hands ownership back without destroying: the same object returns with its
  // owner link cleared.
  std::unique_ptr<TComponent> taken = form.RemoveComponent(b);
  EXPECT_EQ(taken.get(), b);
  EXPECT_EQ(taken->Owner(), nullptr);
}

// "TABLE1" clashes with "Table1", so names compare without case, both on rename and on insertion.
// FindComponent also ignores case, and a component renamed to empty is no longer found by its old
// name.
TEST(Component, NamesAreUniqueWithinAnOwner) {
  TComponent form;
  Named(form, std::make_unique<TComponent>(), u"Table1");
  auto* other = Named(form, std::make_unique<TComponent>(), u"Table2");
  EXPECT_THROW(other->SetName(u"TABLE1"), EComponentError);
  auto duplicate = std::make_unique<TComponent>();
  duplicate->SetName(u"table1");
  EXPECT_THROW(form.InsertComponent(std::move(duplicate)), EComponentError);
  EXPECT_EQ(form.FindComponent(u"TABLE2"), other);
  other->SetName(u"");
  EXPECT_EQ(form.FindComponent(u"Table2"), nullptr);
}

// Both orders of freeing are tried. If watched goes first, watcher must hear it and drop its
// pointer. If watcher goes first, it must unhook itself so the later destruction of watched does
// not reach it; the log shows watched still hears the watcher leave.
TEST(Component, FreeNotificationWorksAcrossOwnersInEveryOrder) {
  for (bool freeWatchedFirst : {true, false}) {
    std::vector<std::string> log;
    auto watcher = std::make_unique<TListener>(&log);
    auto watched = std::make_unique<TListener>(&log);
    watcher->SetName(u"watcher");
    watched->SetName(u"watched");
    watcher->Watched = watched.get();
    watcher->FreeNotification(watched.get());
    if (freeWatchedFirst) {
      watched.reset();
      EXPECT_EQ(watcher->Watched, nullptr);
      EXPECT_EQ(log, (std::vector<std::string>{"watcher -watched"}));
    } else {
      watcher.reset();  // the watched one must not call the freed watcher later
      watched.reset();
      EXPECT_EQ(log, (std::vector<std::string>{"watched -watcher"}));
    }
  }
}

TEST(Component, OwnedComponentsAreFreedWithTheirOwnerLastFirst) {
  std::vector<std::string> log;
  {
    TListener form(&log);
    form.SetName(u"form");
    Named(form, std::make_unique<TListener>(&log), u"a");
    Named(form, std::make_unique<TListener>(&log), u"b");
    Named(form, std::make_unique<TListener>(&log), u"c");
    // Cleared so that only the destruction notices are compared.
    log.clear();
  }
  // Each freed one is announced to the siblings still there.
  EXPECT_EQ(log, (std::vector<std::string>{"b -c", "a -c", "a -b"}));
}

// An owner that frees another of its components when it hears one go, or
// takes it out and keeps it.
class TFreeingOwner : public TComponent {
 public:
  // Leaving is the component whose removal sets off the handler; FreedWith is the sibling to free
  // or take out at that moment.
  TComponent* Leaving = nullptr;
  TComponent* FreedWith = nullptr;
  // When true, the handler takes FreedWith out into Kept instead of destroying it.
  bool KeepFreed = false;
  std::unique_ptr<TComponent> Kept;

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    if (operation != opRemove || component != Leaving || FreedWith == nullptr) return;
    TComponent* freed = FreedWith;
    // Cleared before acting: freeing or removing FreedWith sends another opRemove back into this
    // handler, and without this the handler would act on it a second time.
    FreedWith = nullptr;
    if (KeepFreed)
      Kept = RemoveComponent(freed);
    else
      DestroyComponent(freed);
  }
};

// The announcement of a removal may free components before the removed
// one, moving it in its owner's list: the removed one is still the one
// taken out, wherever it went.
TEST(Component, RemovalWhoseAnnouncementFreesAnEarlierSiblingTakesTheRightOne) {
  struct TCase {
    int32_t Leaving;
    int32_t FreedWith;
  };
  // Each case indexes a, b and c. For {2, 0}, removing c frees a first, which shifts c one place
  // left in the owner's list before it is taken out.
  for (const TCase& test : {TCase{2, 0}, TCase{1, 0}, TCase{2, 1}, TCase{0, 2}}) {
    TFreeingOwner owner;
    std::vector<std::string> log;
    TComponent* members[3] = {Named(owner, std::make_unique<TListener>(&log), u"a"),
                              Named(owner, std::make_unique<TListener>(&log), u"b"),
                              Named(owner, std::make_unique<TListener>(&log), u"c")};
    owner.Leaving = members[test.Leaving];
    owner.FreedWith = members[test.FreedWith];
    std::unique_ptr<TComponent> removed = owner.RemoveComponent(members[test.Leaving]);
    // The test stops here on a mismatch, since the later checks would then be reading the wrong
    // component.
    ASSERT_EQ(removed.get(), members[test.Leaving]) << test.Leaving << test.FreedWith;
    EXPECT_EQ(removed->Owner(), nullptr);
    ASSERT_EQ(owner.ComponentCount(), 1);
    // The indices 0, 1 and 2 sum to 3, so the survivor is 3 minus the other two; for {2, 1} that
    // is 0, member a.
    const int32_t kept = 3 - test.Leaving - test.FreedWith;
    EXPECT_EQ(owner.Components(0), members[kept]) << test.Leaving << test.FreedWith;
  }
}

// The announcement of a removal may itself take out the one being removed
// (freeing it, or keeping it elsewhere): there is then nothing left to give
// back, and the one taken out is held once, by whoever took it.
TEST(Component, RemovalWhoseAnnouncementTakesOutTheRemovedOneGivesNothingBack) {
  // With keep false the handler destroys the leaving component inside its own removal notice; with
  // keep true it moves it into Kept. Either way RemoveComponent must return null, because
  // ownership has already gone elsewhere.
  for (bool keep : {false, true}) {
    for (int32_t leaving : {0, 1, 2}) {
      TFreeingOwner owner;
      std::vector<std::string> log;
      TComponent* members[3] = {Named(owner, std::make_unique<TListener>(&log), u"a"),
                                Named(owner, std::make_unique<TListener>(&log), u"b"),
                                Named(owner, std::make_unique<TListener>(&log), u"c")};
      owner.Leaving = members[leaving];
      owner.FreedWith = members[leaving];
      owner.KeepFreed = keep;
      std::unique_ptr<TComponent> removed = owner.RemoveComponent(members[leaving]);
      EXPECT_EQ(removed, nullptr) << keep << leaving;
      EXPECT_EQ(owner.Kept.get(), keep ? members[leaving] : nullptr) << keep << leaving;
      if (keep) {
        EXPECT_EQ(owner.Kept->Owner(), nullptr);
      }
      // The two other members must stay in their original relative order.
      ASSERT_EQ(owner.ComponentCount(), 2) << keep << leaving;
      int32_t place = 0;
      for (int32_t member = 0; member < 3; ++member) {
        if (member == leaving) continue;
        EXPECT_EQ(owner.Components(place++), members[member]) << keep << leaving;
      }
      // Cleared so that the final destroy is a plain one; it checks that the owner's list still
      // works after the reentrant removal.
      owner.Leaving = nullptr;
      // Picks any member other than the leaving one: 2 when the leaving one is 0, otherwise 0.
      owner.DestroyComponent(members[leaving == 0 ? 2 : 0]);
      EXPECT_EQ(owner.ComponentCount(), 1);
    }
  }
}

// BeginLoading marks the whole tree csReading and csLoading. EndLoading clears both flags and
// calls Loaded once on the owner and once on the child.
TEST(Component, LoadingCallsLoadedOnTheWholeTree) {
  std::vector<std::string> log;
  TListener form(&log);
  auto* child = form.InsertComponent(std::make_unique<TListener>(&log));
  form.BeginLoading();
  EXPECT_TRUE(child->HasState(csReading | csLoading));
  form.EndLoading();
  EXPECT_FALSE(child->HasState(csReading | csLoading));
  EXPECT_EQ(child->LoadedCalls, 1);
  EXPECT_EQ(form.LoadedCalls, 1);
}

// TComponent has no rule for assigning its own type, so Assign raises EConvertError naming both
// classes. A null source raises as well.
TEST(Persistent, AssignWithoutARuleRaises) {
  TComponent a;
  TComponent b;
  try {
    a.Assign(&b);
    FAIL();
  } catch (const EConvertError& error) {
    EXPECT_STREQ(error.what(), "Cannot assign a TComponent to a TComponent");
  }
  EXPECT_THROW(a.Assign(nullptr), EConvertError);
}
