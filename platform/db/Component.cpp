/*
 * Implements the component tree. Each TComponent owns its members through unique_ptrs in
 * FComponents and keeps in FHearers the members that should receive its announcements. It also
 * keeps in FFreeNotifies the components outside its owner that asked to be linked to it through
 * FreeNotification. Insert and RemoveComponent change ownership and announce the change through
 * Notification, which walks FHearers so that each hearer passes the announcement on to its own
 * members. The destructor first tells its free-notification partners, then frees its members last
 * inserted first, announcing each one. TPersistent::Assign falls back to the source's AssignTo and
 * ends in an EConvertError that names both classes.
 */
#include "platform/db/Component.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include "platform/db/Names.h"
#include "platform/os/Format.h"

namespace {

// Demangles the type's name with the Itanium C++ ABI demangler and falls back to the raw name when
// that fails. It then keeps only the part after the last "::", so a class in a namespace is named
// alone.
std::string DemangledName(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled != nullptr) ? demangled : type.name();
  // The demangler allocates its result with malloc, and free does nothing on nullptr, so the
  // failure path needs no separate check.
  std::free(demangled);
  size_t scope = name.rfind("::");
  return scope == std::string::npos ? name : name.substr(scope + 2);
}

}  // namespace

// A nullptr source goes to AssignError, which is [[noreturn]], so the next line only ever runs
// with a real source; otherwise the source's AssignTo decides.
void TPersistent::Assign(const TPersistent* source) {
  if (source == nullptr) AssignError(nullptr);
  source->AssignTo(this);
}

// typeid on the dereferenced object gives its dynamic class, so a subclass reports its own name.
std::string TPersistent::ClassName() const { return DemangledName(typeid(*this)); }

// This is the end of the chain when neither side knows the pair: the error names this (the source)
// and dest.
void TPersistent::AssignTo(TPersistent* dest) const { dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent* source) const {
  std::string sourceName = source != nullptr ? source->ClassName() : "nil";
  throw EConvertError(Format("Cannot assign a %s to a %s", {sourceName, ClassName()}));
}

// Free-notification partners come first. Each is taken off this list, and this off its list,
// before it hears opRemove, so neither list still holds the dying component.
TComponent::~TComponent() {
  FComponentState |= csDestroying;
  while (!FFreeNotifies.empty()) {
    TComponent* listener = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    listener->EraseFreeNotify(this);
    listener->Notification(this, opRemove);
  }
  // Last inserted first, each announced to the siblings still there.
  while (!FComponents.empty()) {
    // The member is popped before the announcement, so a receiver that searches FComponents no
    // longer finds it; `last` frees it at the end of the iteration.
    std::unique_ptr<TComponent> last = std::move(FComponents.back());
    FComponents.pop_back();
    StopHearing(last.get());
    // Cleared so that the member's own destructor does not reach back into this owner.
    last->FOwner = nullptr;
    Notification(last.get(), opRemove);
  }
}

// An unchanged name returns at once; the duplicate search ignores this component itself, so a
// change of letter case in its own name passes.
void TComponent::SetName(const std::u16string& name) {
  if (FName == name) return;
  if (!name.empty() && FOwner != nullptr) {
    TComponent* other = FOwner->FindComponent(name);
    if (other != nullptr && other != this)
      throw EComponentError("A component named " + NameForMessage(name) + " already exists");
  }
  FName = name;
}

// The state check stops at a subtree that is already marked, so a second call does nothing.
void TComponent::Destroying() {
  if (HasState(csDestroying)) return;
  FComponentState |= csDestroying;
  for (auto& component : FComponents) component->Destroying();
}

void TComponent::SetDesigning(bool designing) {
  if (designing)
    FComponentState |= csDesigning;
  else
    FComponentState &= TComponentState(~csDesigning);
  for (auto& component : FComponents) component->SetDesigning(designing);
}

// Linear scan in insertion order, where the first match wins. The empty name never matches, so any
// number of unnamed members can share one owner.
TComponent* TComponent::FindComponent(const std::u16string& name) const {
  if (name.empty()) return nullptr;
  for (const auto& component : FComponents)
    if (SameName(component->Name(), name)) return component.get();
  return nullptr;
}

// Both preconditions are checked before anything changes. On a throw the tree is untouched, and
// the by-value unique_ptr parameter frees the component.
void TComponent::Insert(std::unique_ptr<TComponent> component) {
  if (component->FOwner != nullptr) throw EComponentError("A component cannot have two owners");
  if (!component->Name().empty() && FindComponent(component->Name()) != nullptr)
    throw EComponentError("A component named " + NameForMessage(component->Name()) + " already exists");
  TComponent* inserted = component.get();
  inserted->FOwner = this;
  // A member inserted into a designing owner becomes designing, together with all it owns.
  if (HasState(csDesigning)) inserted->SetDesigning(true);
  FComponents.push_back(std::move(component));
  // Pushed after FComponents, so FHearers keeps FComponents' order.
  if (inserted->HearsOwner()) FHearers.push_back(inserted);
  // Owning something makes this one hear its own owner's announcements.
  if (FComponents.size() == 1 && FOwner != nullptr) FOwner->StartHearing(this);
  // Announced last, once the member is fully in place and owned.
  Notification(inserted, opInsert);
}

// Searches from the back because members mostly leave last first. base() of a reverse iterator
// points one past the match, hence prev; a miss maps to end().
std::vector<std::unique_ptr<TComponent>>::iterator TComponent::FindOwned(TComponent* component) {
  auto found = std::find_if(FComponents.rbegin(), FComponents.rend(),
                            [component](const auto& owned) { return owned.get() == component; });
  return found == FComponents.rend() ? FComponents.end() : std::prev(found.base());
}

std::unique_ptr<TComponent> TComponent::RemoveComponent(TComponent* component) {
  auto before = FindOwned(component);
  if (before == FComponents.end()) return nullptr;
  // The index is kept instead of the iterator, because receivers of the announcement may insert or
  // erase members and so invalidate iterators into the vector.
  const size_t place = size_t(before - FComponents.begin());
  Notification(component, opRemove);
  // The announcement may have removed others; look again unless the
  // component is still where it was. A receiver may even have taken out
  // the component itself (freed, or held elsewhere): that removal is done
  // and announced, and there is nothing left to give back.
  auto found = place < FComponents.size() && FComponents[place].get() == component ? FComponents.begin() + ptrdiff_t(place)
                                                                                  : FindOwned(component);
  if (found == FComponents.end()) return nullptr;
  std::unique_ptr<TComponent> removed = std::move(*found);
  FComponents.erase(found);
  // Once removed, the member no longer hears this owner's announcements.
  StopHearing(component);
  removed->FOwner = nullptr;
  return removed;
}

// A member already present is left alone. Otherwise FHearers is rebuilt from FComponents, so the
// member lands in ownership order; the member itself is taken even if its HearsOwner says no.
void TComponent::StartHearing(TComponent* member) {
  if (std::find(FHearers.begin(), FHearers.end(), member) != FHearers.end()) return;
  // Rare (a member's first free notification or first owned component), so
  // the order is simply taken again.
  FHearers.clear();
  for (const auto& owned : FComponents)
    if (owned.get() == member || owned->HearsOwner()) FHearers.push_back(owned.get());
}

// FHearers holds each member at most once, so erasing the last match removes it entirely.
void TComponent::StopHearing(TComponent* member) {
  auto found = std::find(FHearers.rbegin(), FHearers.rend(), member);
  if (found != FHearers.rend()) FHearers.erase(std::prev(found.base()));
}

// Resetting frees the member after its removal was announced. When a receiver already took it out,
// RemoveComponent gives nullptr and reset does nothing.
void TComponent::DestroyComponent(TComponent* component) { RemoveComponent(component).reset(); }

// The link is made both ways: the call on component comes back here, finds component listed and
// stops, so the recursion ends after one round. The flag and StartHearing make this component hear
// its owner even when nothing is listed, as for siblings of one owner.
void TComponent::FreeNotification(TComponent* component) {
  if (component == nullptr || component == this) return;
  FComponentState |= csFreeNotification;
  if (FOwner != nullptr) FOwner->StartHearing(this);
  if (FOwner != nullptr && component->FOwner == FOwner) return;
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), component) != FFreeNotifies.end()) return;
  FFreeNotifies.push_back(component);
  component->FreeNotification(this);
}

// Drops both directions; Notification calls this for every opRemove.
void TComponent::RemoveFreeNotification(TComponent* component) {
  EraseFreeNotify(component);
  if (component != nullptr) component->EraseFreeNotify(this);
}

// Erases every occurrence; an absent component changes nothing.
void TComponent::EraseFreeNotify(TComponent* component) {
  FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), component), FFreeNotifies.end());
}

// Marks the parent first, then the whole subtree, before anything is set.
void TComponent::BeginLoading() {
  FComponentState |= csLoading | csReading;
  for (auto& component : FComponents) component->BeginLoading();
}

// Members end first, so their Loaded has run before this one's. Loaded runs only while csLoading
// is still set, so a repeated EndLoading does not call it twice.
void TComponent::EndLoading() {
  for (auto& component : FComponents) component->EndLoading();
  FComponentState &= TComponentState(~csReading);
  if (HasState(csLoading)) Loaded();
}

void TComponent::Loaded() { FComponentState &= TComponentState(~csLoading); }

// Walks from the end and checks the bound again at every step, because a hearer may free members
// and shrink FHearers. The announced component itself is skipped.
void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove) RemoveFreeNotification(component);
  // By index from the end: a receiver may free components of its own.
  for (size_t i = FHearers.size(); i > 0; --i) {
    // Example: with 5 hearers, if the one at i=5 frees three others, the size drops to 2; i=4 and
    // i=3 are then passed over unread.
    if (i > FHearers.size()) continue;
    TComponent* owned = FHearers[i - 1];
    if (owned != component) owned->Notification(component, operation);
  }
}

