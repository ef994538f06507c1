// Writes to a file held in memory until they may reach it.
//
// A commit must not overwrite a byte of its database before its journal,
// with what every page will hold afterwards, is durable; and what it will
// hold is known only once the commit has done all its work (the free-space
// map's pages change as pages are taken and given back). So the commit's
// writes are held here: later writes lay themselves over earlier ones, a
// read sees the held bytes over the stored ones, and once the journal is
// synced they go to the file from its end backwards, ranges that follow
// each other as one write: the file's head, which says which commit the
// file holds, is written last, as a commit wrote it before.
//
// The held ranges never overlap and never touch: a write that meets one or
// more of them is merged with them into one range.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class TZIXHeldWrites {
 public:
  bool Empty() const { return FRanges.empty(); }
  // The end of the last held range; 0 when none is held.
  int64_t End() const;
  // Holds count bytes for position, over what was held there.
  void Write(const void* buffer, int64_t position, int64_t count);
  // Copies the held bytes that fall in [position, position + count) into
  // buffer (which holds those count bytes as stored).
  void LayOver(void* buffer, int64_t position, int64_t count) const;
  // Whether every byte of [position, position + count) is held: a read of
  // it then needs nothing stored (count > 0).
  bool Covers(int64_t position, int64_t count) const;
  // Forgets what was held at or past size (the file was cut there).
  void CutAt(int64_t size);
  // Calls write for every held range, the highest position first.
  void ForEachFromTheEnd(const std::function<void(const std::string& bytes, int64_t position)>& write) const;
  void Clear() { FRanges.clear(); }

 private:
  std::map<int64_t, std::string> FRanges;  // position -> bytes
};
