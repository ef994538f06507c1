// Merging the index conditions of one search.
//
// A search collects conditions on a table's indexes (a cursor's range and
// distinct step, a key search, and what its expressions offer). Two
// conditions on the same index can often be replaced by one, or shown to
// contradict each other, before anything is read: x >= 5 with x <= 5 is
// x = 5, x = 5 with x < 3 selects nothing. OptimizeSearchConditions merges
// each index's conditions this way and removes repeats; the merged array
// lists the index conditions grouped by index, in the order the indexes
// first appear, followed by the expression conditions in their order.
//
// Keys are compared by the index of the first condition over the shorter
// of the two key field counts, so a merge is exact for the keys of that
// index: the merged conditions select exactly the keys both inputs select.
// A pair that cannot be merged without losing keys is left as two
// conditions, both of which a scan then applies.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/values/ZIXBaseEngine.h"

// The open index of an object ID (never nil; an unknown ID raises).
using TZIXIndexOpener = std::function<TZIXIndex&(int32_t indexID)>;

// An index condition is one the index answers alone: it carries no
// expression to evaluate on the record.
inline bool IsIndexCondition(const TZIXScanSearchCondition& condition) { return condition.Expression == nullptr; }

// False only for an equality paired with a strict inequality (scLower,
// scGreater) when the equality covers fewer key fields: a = 3 and
// (a, b) < (3, 2) overlap in (3, 0) and (3, 1), which no single condition
// of the merge table can state. Prefix conditions (PartialCompare) compare
// strings over the search value's length, which the key comparison here
// does not, so they are never merged either.
bool CanBeCorrectlyMerged(const TZIXScanSearchCondition& condition1, const TZIXScanSearchCondition& condition2);

// Same index, same kind (not scNone), same key field count, same prefix
// flag and keys equal over that count.
bool IsEqualConditions(TZIXIndex& index, const TZIXScanSearchCondition& condition1,
                       const TZIXScanSearchCondition& condition2);

// Deletes every condition equal to another one; of a group of equal
// conditions the last survives.
void RemoveDuplicateConditions(TZIXScanSearchConditionArray& conditions, const TZIXIndexOpener& openIndex);

// Merges condition2 into condition1 (both on index). incompatible: the two
// select no key together. haveBeenMerged: condition1 now stands for both;
// otherwise both must stay. scNone on either side changes nothing.
void MergeAndCheckSearchConditionsCompatibility(TZIXIndex& index, TZIXScanSearchCondition& condition1,
                                                const TZIXScanSearchCondition& condition2, bool& incompatible,
                                                bool& haveBeenMerged);

// Replaces the array by the merged one; on a contradiction, or with an
// index condition that selects nothing, returns with
// nonCompatibleConditions set and the array as it was.
void OptimizeSearchConditions(TZIXScanSearchConditionArray& conditions, const TZIXIndexOpener& openIndex,
                              bool& nonCompatibleConditions);
