/*
 * Keeps pending writes as a map from start position to bytes, ordered by position, whose ranges
 * always keep at least one unheld byte between them. Write merges each new write with every range
 * it overlaps or touches, and the new bytes win. LayOver and Covers answer reads against that map,
 * CutAt trims it after a truncation, and ForEachFromTheEnd hands the ranges out highest first for
 * flushing.
 */
#include "engine/storage/file/ZIXHeldWrites.h"

#include <algorithm>
#include <cstring>
#include <iterator>

int64_t TZIXHeldWrites::End() const {
  if (FRanges.empty()) return 0;
  const auto& last = *FRanges.rbegin();
  return last.first + int64_t(last.second.size());
}

void TZIXHeldWrites::Write(const void* buffer, int64_t position, int64_t count) {
  if (count <= 0) return;
  const int64_t end = position + count;
  // The first range that meets [position, end], touching included.
  auto first = FRanges.upper_bound(position);
  // upper_bound finds the first range starting past position. The one before it may still reach
  // position, and ending exactly at position counts as touching.
  if (first != FRanges.begin() && std::prev(first)->first + int64_t(std::prev(first)->second.size()) >= position)
    --first;
  auto last = first;
  while (last != FRanges.end() && last->first <= end) ++last;
  if (first == last) {
    FRanges.emplace(position, std::string(static_cast<const char*>(buffer), size_t(count)));
    return;
  }
  // The first range met grows in place (a commit's pages mostly follow
  // each other), taking the others' bytes and then the new ones.
  const int64_t start = std::min(first->first, position);
  std::string merged;
  // When the write starts before the first range met, the gap is zero-filled; the new bytes,
  // copied last, run from start up to at least that range and overwrite the zeros.
  if (first->first <= position) merged = std::move(first->second);
  else merged.assign(size_t(first->first - start), '\0') += first->second;
  int64_t mergedEnd = start + int64_t(merged.size());
  for (auto range = std::next(first); range != last; ++range) {
    const int64_t rangeEnd = range->first + int64_t(range->second.size());
    if (rangeEnd > mergedEnd) {
      merged.resize(size_t(rangeEnd - start));
      mergedEnd = rangeEnd;
    }
    std::memcpy(merged.data() + (range->first - start), range->second.data(), range->second.size());
  }
  if (end > mergedEnd) merged.resize(size_t(end - start));
  // The new bytes go in last so they win over held ones. E.g. held {0: 4 bytes, 10: 2 bytes},
  // write 7 bytes at 3: both ranges are met, merged grows to 12 bytes, then [3, 10) is
  // overwritten, leaving one range at 0.
  std::memcpy(merged.data() + (position - start), buffer, size_t(count));
  FRanges.erase(first, last);
  FRanges.emplace(start, std::move(merged));
}

void TZIXHeldWrites::LayOver(void* buffer, int64_t position, int64_t count) const {
  const int64_t end = position + count;
  auto range = FRanges.upper_bound(position);
  if (range != FRanges.begin()) --range;
  // Stepping back one catches a range that starts before position; that range may also end before
  // it, which the from < to test skips.
  for (; range != FRanges.end() && range->first < end; ++range) {
    const int64_t from = std::max(position, range->first);
    const int64_t to = std::min(end, range->first + int64_t(range->second.size()));
    if (from < to)
      std::memcpy(static_cast<char*>(buffer) + (from - position), range->second.data() + (from - range->first),
                  size_t(to - from));
  }
}

bool TZIXHeldWrites::Covers(int64_t position, int64_t count) const {
  // Ranges never touch: one range holds all of it or none does.
  auto range = FRanges.upper_bound(position);
  if (range == FRanges.begin()) return false;
  --range;
  // Only the range starting at or before position can hold it: a range at 100 of 50 bytes covers
  // 30 bytes at 120 but not 31.
  return position + count <= range->first + int64_t(range->second.size());
}

void TZIXHeldWrites::CutAt(int64_t size) {
  auto range = FRanges.lower_bound(size);
  FRanges.erase(range, FRanges.end());
  if (FRanges.empty()) return;
  std::string& last = FRanges.rbegin()->second;
  const int64_t lastStart = FRanges.rbegin()->first;
  // Ranges starting at or past size went whole; the one before may straddle size, e.g. a range at
  // 100 of 50 bytes cut at 120 keeps 20.
  if (lastStart + int64_t(last.size()) > size) last.resize(size_t(size - lastStart));
}

void TZIXHeldWrites::ForEachFromTheEnd(
    const std::function<void(const std::string& bytes, int64_t position)>& write) const {
  for (auto range = FRanges.rbegin(); range != FRanges.rend(); ++range) write(range->second, range->first);
}
