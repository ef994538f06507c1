// Components: named objects in an ownership tree that hear of each other's
// arrival and removal.
//
// A TComponent may own others. The owner holds them (InsertComponent takes
// the unique_ptr) and frees them when it is freed itself, last inserted
// first; DestroyComponent frees one early and RemoveComponent hands one
// back. A component without owner is held by whoever made it.
//
// Notification is how components keep their references sound. Inserting a
// component into an owner, and removing or freeing it, is announced to the
// owner and, through the default Notification, to every component the
// owner holds (and theirs). Components that refer to one another across
// owners ask for the same through FreeNotification: each is told when the
// other is freed. A receiver must drop its pointer and may compare it, but
// should not call into a component being removed: when the announcement
// comes from the freed component's own destructor, only its TComponent part
// is left. A class whose members refer to none of their siblings unasked
// (fields: a dataset's hundreds of columns) calls HearOnlyWhatIAskFor; its
// members then hear their owner's announcements only once they ask for a
// free notification or own components themselves, so freeing a wide owner
// costs its width, not the square of it.
//
// There is no form streaming. A program that sets up a tree of components
// in code brackets the setting with BeginLoading and EndLoading, which gives
// each component the loading state and then calls its Loaded, as reading a
// form would.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/Exceptions.h"

class TComponent;

// A component used against its rules (a duplicate name).
class EComponentError : public Exception {
  using Exception::Exception;
};

// An object whose state another of a matching class can take over.
class TPersistent {
 public:
  TPersistent() = default;
  TPersistent(const TPersistent&) = delete;
  TPersistent& operator=(const TPersistent&) = delete;
  virtual ~TPersistent() = default;

  // Takes over source's state. Without an Assign that knows source's class,
  // source's AssignTo is asked; when neither knows the pair, EConvertError
  // "Cannot assign a <source class> to a <this class>" (source nullptr
  // counts as the class "nil").
  virtual void Assign(const TPersistent* source);

  // The class name without namespace, for messages.
  std::string ClassName() const;

 protected:
  virtual void AssignTo(TPersistent* dest) const;
  [[noreturn]] void AssignError(const TPersistent* source) const;
};

enum TOperation : uint8_t { opInsert, opRemove };

// Component states, one bit each.
using TComponentState = uint16_t;
constexpr TComponentState csLoading = 0x0001;           // being set up, Loaded not yet called
constexpr TComponentState csReading = 0x0002;           // its properties are being set
constexpr TComponentState csDestroying = 0x0008;        // being freed
constexpr TComponentState csDesigning = 0x0010;         // in a designer, not a running program
constexpr TComponentState csFreeNotification = 0x0040; // some component asked to hear of its freeing

class TComponent : public TPersistent {
 public:
  TComponent() = default;
  ~TComponent() override;

  TComponent* Owner() const { return FOwner; }
  const std::u16string& Name() const { return FName; }
  // A name must be unique (ASCII case ignored) among the owner's components;
  // a duplicate raises EComponentError "A component named <name> already
  // exists". The empty name is always allowed.
  virtual void SetName(const std::u16string& name);

  TComponentState ComponentState() const { return FComponentState; }
  bool HasState(TComponentState state) const { return (FComponentState & state) != 0; }
  // Marks this component and those it owns as being freed; a subclass's
  // destructor calls it before work that must know.
  void Destroying();
  // Sets or clears csDesigning on this component and those it owns.
  void SetDesigning(bool designing);

  int32_t ComponentCount() const { return int32_t(FComponents.size()); }
  TComponent* Components(int32_t index) const { return FComponents.at(size_t(index)).get(); }
  // The owned component of that name (ASCII case ignored), or nullptr.
  TComponent* FindComponent(const std::u16string& name) const;

  // Takes ownership of component (which must have no owner) and announces
  // it with opInsert; returns it as its own class.
  template <class T>
  T* InsertComponent(std::unique_ptr<T> component) {
    T* inserted = component.get();
    Insert(std::unique_ptr<TComponent>(std::move(component)));
    return inserted;
  }
  // Announces the removal with opRemove and gives the component back;
  // nullptr when it is not owned here, or when a receiver of the
  // announcement took it out itself.
  std::unique_ptr<TComponent> RemoveComponent(TComponent* component);
  // Announces the removal and frees the component.
  void DestroyComponent(TComponent* component);

  // Asks that component be told when this one is freed, and this one when
  // component is. Components of one owner hear that through their owner
  // already and are not entered twice.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  // The loading bracket for this component and those it owns.
  void BeginLoading();
  void EndLoading();

 protected:
  // Called after loading ends; clears csLoading.
  virtual void Loaded();
  // From now on this component hears its owner's announcements only when
  // they can concern it: after it asked for a free notification, or while
  // it owns components. A constructor calls it.
  void HearOnlyWhatIAskFor() { FHearsOwner = false; }
  // Called for each insertion and removal announced to this component. The
  // default drops a free notification of a removed component and passes
  // the announcement on to every owned component.
  virtual void Notification(TComponent* component, TOperation operation);

 private:
  void Insert(std::unique_ptr<TComponent> component);
  void EraseFreeNotify(TComponent* component);
  // Whether the owner's announcements may concern this component.
  bool HearsOwner() const { return FHearsOwner || HasState(csFreeNotification) || !FComponents.empty(); }
  // Enters a member that now hears into FHearers, in FComponents' order.
  void StartHearing(TComponent* member);
  void StopHearing(TComponent* member);
  // The member owned in the last place it may be in: members mostly go last first.
  std::vector<std::unique_ptr<TComponent>>::iterator FindOwned(TComponent* component);

  TComponent* FOwner = nullptr;
  std::u16string FName;
  TComponentState FComponentState = 0;
  std::vector<std::unique_ptr<TComponent>> FComponents;
  // The owned components that hear announcements (HearsOwner), in
  // FComponents' order; not owned here.
  std::vector<TComponent*> FHearers;
  bool FHearsOwner = true;
  // Components that asked to hear of this one's freeing; not owned.
  std::vector<TComponent*> FFreeNotifies;
};
