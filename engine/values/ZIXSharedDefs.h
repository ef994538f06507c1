// A list of definitions read by several holders and changed by none while
// it is shared.
//
// A table's open hands the same definitions from the parse the database
// keeps (ZIXDiskTableData.h) to the table's manager and on to every cursor
// of the table: copying them at each step cost a short statement more than
// its search. Each holder reads the list through a const view; one that
// changes it (a new index's key constraint, a create, a load) calls Edit,
// which first makes a copy of its own wherever anyone else still holds the
// list, so that what was handed out stays as it was handed out. Holders
// live under the lock of the table they belong to, which orders every
// Share and Edit of one list.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

template <typename Defs>
class TZIXSharedDefs {
 public:
  TZIXSharedDefs() = default;
  // Holds an empty list of its own.
  static TZIXSharedDefs Empty() {
    TZIXSharedDefs holder;
    holder.Edit();
    return holder;
  }

  const Defs& operator*() const { return *FDefs; }
  const Defs* operator->() const { return FDefs.get(); }
  const Defs* get() const { return FDefs.get(); }
  explicit operator bool() const { return FDefs != nullptr; }
  bool operator==(std::nullptr_t) const { return FDefs == nullptr; }

  // The list to change: this holder's own, copied first where it is shared
  // or was taken from another holder; an empty one where there is none.
  // Asked at every row a statement changes (an index's change count): the
  // list already this holder's own is handed back without a call.
  Defs& Edit() {
    if (FMine != nullptr && FDefs.use_count() == 1) return *FMine;
    return EditCopy();
  }
  // Reads the list another holder reads, without copying it.
  void Share(std::shared_ptr<const Defs> defs) {
    FDefs = std::move(defs);
    FMine = nullptr;
  }
  void Share(const TZIXSharedDefs& other) { Share(other.FDefs); }
  std::shared_ptr<const Defs> Shared() const { return FDefs; }
  void reset() { Share(nullptr); }
  // Exchanges the lists (and what each holder may change) with other.
  void Swap(TZIXSharedDefs& other) {
    FDefs.swap(other.FDefs);
    std::swap(FMine, other.FMine);
  }

 private:
  Defs& EditCopy() {
    auto copy = std::make_shared<Defs>();
    if (FDefs) copy->Assign(*FDefs);
    FMine = copy.get();
    FDefs = std::move(copy);
    return *FMine;
  }

  std::shared_ptr<const Defs> FDefs;
  // FDefs as this holder made it, the only one it may change; nil for a
  // list taken from elsewhere.
  Defs* FMine = nullptr;
};
