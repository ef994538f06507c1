// Names of components, fields, indexes and parameters.
//
// The framework compares such names without regard to case in the ASCII
// range only (a-z against A-Z), as the engine does with its table and field
// names: other letters must match exactly, so that two Persian names never
// meet by a locale's case rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

std::u16string AsciiUpperName(std::u16string_view name);
bool SameName(std::u16string_view a, std::u16string_view b);
// The name as 8-bit text for a message.
std::string NameForMessage(std::u16string_view name);

// The first position of each name of a long list, found by a name spelt
// in any ASCII case. It keeps positions and short hashes in one array and
// reads the names from the list: a list of many thousand names is indexed
// with no allocation per name, so that building, searching and freeing
// the index stay within the processor's caches far longer than a map of
// copied names (whose freed nodes the allocator walks once more).
// NameAt(position) gives the name at a position as a view of Char.
template <class Char, class NameAt>
class TNameIndex {
 public:
  using TView = std::basic_string_view<Char>;

  // Room for count names, made at once (none for none).
  TNameIndex(NameAt nameAt, size_t count) : FNameAt(nameAt) {
    if (count > 0) Resize(SlotsFor(count));
  }

  // Indexes the name at position, unless an earlier position has the same
  // name: then false, and the earlier one stays the one found.
  bool Add(int32_t position) {
    if ((FCount + 1) * 2 > FSlots.size()) Resize(FSlots.empty() ? SlotsFor(1) : FSlots.size() * 2);
    const TView name = FNameAt(position);
    const uint32_t hash = Hash(name);
    size_t slot = hash & (FSlots.size() - 1);
    for (; FSlots[slot].Position >= 0; slot = (slot + 1) & (FSlots.size() - 1))
      if (FSlots[slot].Hash == hash && Same(FNameAt(FSlots[slot].Position), name)) return false;
    FSlots[slot] = {hash, position};
    ++FCount;
    return true;
  }

  // The first position indexed with this name, or -1.
  int32_t Find(TView name) const {
    if (FSlots.empty()) return -1;
    const uint32_t hash = Hash(name);
    for (size_t slot = hash & (FSlots.size() - 1); FSlots[slot].Position >= 0;
         slot = (slot + 1) & (FSlots.size() - 1))
      if (FSlots[slot].Hash == hash && Same(FNameAt(FSlots[slot].Position), name)) return FSlots[slot].Position;
    return -1;
  }

 private:
  struct TSlot {
    uint32_t Hash = 0;
    int32_t Position = -1;  // -1: free
  };

  // At most half the slots in use keeps the runs of probes short; a power
  // of two makes a hash's slot a mask.
  static size_t SlotsFor(size_t count) {
    size_t room = 16;
    while (room < count * 2) room *= 2;
    return room;
  }
  static Char Upper(Char c) { return (c >= Char('a') && c <= Char('z')) ? Char(c - (Char('a') - Char('A'))) : c; }
  // FNV-1a over the name's code units in upper case, its bits then mixed:
  // alone, its low bits (the slot) follow the last units too closely, and
  // names that differ at their end (A_1, A_2) would crowd into runs.
  static uint32_t Hash(TView name) {
    uint32_t hash = 2166136261u;
    for (Char c : name) hash = (hash ^ uint32_t(std::make_unsigned_t<Char>(Upper(c)))) * 16777619u;
    hash ^= hash >> 16;
    hash *= 0x85ebca6bu;
    hash ^= hash >> 13;
    return hash;
  }
  static bool Same(TView a, TView b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
  }
  void Resize(size_t room) {
    std::vector<TSlot> old = std::exchange(FSlots, std::vector<TSlot>(room));
    for (const TSlot& slot : old) {
      if (slot.Position < 0) continue;
      size_t at = slot.Hash & (FSlots.size() - 1);
      while (FSlots[at].Position >= 0) at = (at + 1) & (FSlots.size() - 1);
      FSlots[at] = slot;
    }
  }

  NameAt FNameAt;
  std::vector<TSlot> FSlots;
  size_t FCount = 0;
};
