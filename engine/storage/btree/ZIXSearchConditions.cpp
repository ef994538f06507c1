/*
 * Reduces a scan's search conditions to fewer, tighter ones: conditions on the same index are
 * merged, contradictions are reported, duplicates are dropped and index conditions are put ahead
 * of the rest. OptimizeSearchConditions drives the work, opening each index through openIndex and
 * grouping index conditions by index. For an index with several conditions it calls
 * MergeAndCheckSearchConditionsCompatibility, which is gated by CanBeCorrectlyMerged and decided
 * by the MergeOutcome table over keys compared by the index. Merges change copies only, so the
 * input array is unchanged when a contradiction is found.
 */
#include "engine/storage/btree/ZIXSearchConditions.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

bool IsStrict(TZIXSearchCondition kind) { return kind == scLower || kind == scGreater; }

// What a pair of conditions becomes.
enum class TMergeOutcome {
  Incompatible,  // nothing satisfies both
  Both,          // no single condition states both; keep the two
  Keep1,
  Keep2,
  KeepShorter,   // the one with fewer key fields (the first on a tie)
  KeepLonger,    // the one with more key fields (the first on a tie)
  KeepLongerAsEqual,
};

using enum TMergeOutcome;

// The merge table. c orders condition 1's key against condition 2's over
// the shorter key; k1, k2 are the key field counts. A row is the first
// condition's kind, a column the second's.
TMergeOutcome MergeOutcome(TZIXSearchCondition kind1, TZIXSearchCondition kind2, int32_t c, int32_t k1,
                           int32_t k2) {
  // A tie (c == 0) on the shared fields leaves the longer key more specific, so minCount and
  // maxCount tell which of the two conditions decides the outcome.
  const int32_t minCount = std::min(k1, k2), maxCount = std::max(k1, k2);
  auto sign = [c](TMergeOutcome below, TMergeOutcome equal, TMergeOutcome above) {
    return c < 0 ? below : c == 0 ? equal : above;
  };
  switch (kind1) {
    case scEqual:
      switch (kind2) {
        case scEqual: return sign(Incompatible, KeepLonger, Incompatible);
        case scLower: return sign(Keep1, Incompatible, Incompatible);
        case scGreater: return sign(Incompatible, Incompatible, Keep1);
        // Example: an equality on (5,7) (k1=2) with <= 5 (k2=1) compares c=0 over one field, and
        // k1 is the maximum, so it is Keep1. An equality on 5 (k1=1) with <= (5,7) gives Both,
        // because (5,9) meets the first but not the second.
        case scLowerEqual: return sign(Keep1, k1 == maxCount ? Keep1 : Both, Incompatible);
        case scGreaterEqual: return sign(Incompatible, k1 == maxCount ? Keep1 : Both, Keep1);
        default: break;
      }
      break;
    case scLower:
      switch (kind2) {
        case scEqual: return sign(Incompatible, Incompatible, Keep2);
        case scLower: return sign(Keep1, KeepShorter, Keep2);
        case scGreater: return sign(Incompatible, Incompatible, Both);
        case scLowerEqual: return sign(Keep1, Keep1, Keep2);
        case scGreaterEqual: return sign(Incompatible, k1 == minCount ? Incompatible : Both, Both);
        default: break;
      }
      break;
    case scGreater:
      switch (kind2) {
        case scEqual: return sign(Keep2, Incompatible, Incompatible);
        case scLower: return sign(Both, Incompatible, Incompatible);
        case scGreater: return sign(Keep2, KeepShorter, Keep1);
        case scLowerEqual: return sign(Both, k1 == minCount ? Incompatible : Both, Incompatible);
        case scGreaterEqual: return sign(Keep2, Keep1, Keep1);
        default: break;
      }
      break;
    case scLowerEqual:
      switch (kind2) {
        case scEqual: return sign(Incompatible, k2 == maxCount ? Keep2 : Both, Keep2);
        case scLower: return sign(Keep1, Both, Keep2);
        case scGreater: return sign(Incompatible, k2 == minCount ? Incompatible : Both, Both);
        case scLowerEqual: return sign(Keep1, KeepLonger, Keep2);
        case scGreaterEqual: return sign(Incompatible, k1 == k2 ? KeepLongerAsEqual : Both, Both);
        default: break;
      }
      break;
    case scGreaterEqual:
      switch (kind2) {
        case scEqual: return sign(Keep2, k2 == maxCount ? Keep2 : Both, Incompatible);
        case scLower: return sign(Both, k2 == minCount ? Incompatible : Both, Incompatible);
        case scGreater: return sign(Keep2, Keep2, Keep1);
        case scLowerEqual: return sign(Both, k1 == k2 ? KeepLongerAsEqual : Both, Incompatible);
        case scGreaterEqual: return sign(Keep2, KeepLonger, Keep1);
        default: break;
      }
      break;
    default: break;
  }
  // Kinds outside these five, scNone among them, fall back to Both, so nothing is merged or
  // rejected.
  return Both;
}

std::unique_ptr<TZIXScanSearchCondition> CopyOf(const TZIXScanSearchCondition& source) {
  auto copy = std::make_unique<TZIXScanSearchCondition>(false);
  copy->Assign(source);
  return copy;
}

}  // namespace

// Gates MergeAndCheckSearchConditionsCompatibility: the table is only consulted for pairs this
// accepts.
bool CanBeCorrectlyMerged(const TZIXScanSearchCondition& condition1, const TZIXScanSearchCondition& condition2) {
  if (condition1.PartialCompare || condition2.PartialCompare) return false;
  // An equality whose key is shorter than a strict bound's cannot be judged on the shared fields.
  // For example, = 5 and < (5,3) meet at (5,1) but not at (5,4), although the table would call
  // them Incompatible, so such pairs are not merged.
  if (condition1.Condition == scEqual && IsStrict(condition2.Condition))
    return condition1.KeyFieldCount >= condition2.KeyFieldCount;
  if (condition2.Condition == scEqual && IsStrict(condition1.Condition))
    return condition2.KeyFieldCount >= condition1.KeyFieldCount;
  return true;
}

bool IsEqualConditions(TZIXIndex& index, const TZIXScanSearchCondition& condition1,
                       const TZIXScanSearchCondition& condition2) {
  if (condition1.IndexID != condition2.IndexID || condition1.Condition != condition2.Condition) return false;
  // Conditions of kind scNone never count as equal, so they are never removed as duplicates.
  if (condition1.Condition == scNone || condition1.KeyFieldCount != condition2.KeyFieldCount) return false;
  if (condition1.PartialCompare != condition2.PartialCompare) return false;
  return index.CompareRecordBuffersByIndex(condition1.KeyRecordBuffer, condition2.KeyRecordBuffer,
                                           condition1.KeyFieldCount) == 0;
}

void RemoveDuplicateConditions(TZIXScanSearchConditionArray& conditions, const TZIXIndexOpener& openIndex) {
  auto isRepeated = [&](int32_t itemNo) {
    TZIXScanSearchCondition& item = conditions.Item(itemNo);
    if (!IsIndexCondition(item)) return false;
    for (int32_t otherNo = 0; otherNo < conditions.Count(); ++otherNo) {
      TZIXScanSearchCondition& other = conditions.Item(otherNo);
      if (otherNo != itemNo && IsIndexCondition(other) && item.IndexID == other.IndexID &&
          IsEqualConditions(openIndex(item.IndexID), item, other))
        return true;
    }
    return false;
  };
  int32_t itemNo = 0;
  // Keeps the last condition of each group of equal ones. With A and B equal, A is deleted at 0,
  // and B, now alone, is no longer repeated.
  while (conditions.Count() >= 2 && itemNo < conditions.Count()) {
    if (isRepeated(itemNo))
      conditions.Delete(itemNo);
    else
      ++itemNo;
  }
}

void MergeAndCheckSearchConditionsCompatibility(TZIXIndex& index, TZIXScanSearchCondition& condition1,
                                                const TZIXScanSearchCondition& condition2, bool& incompatible,
                                                bool& haveBeenMerged) {
  incompatible = false;
  haveBeenMerged = false;
  if (condition1.Condition == scNone || condition2.Condition == scNone) return;
  const int32_t k1 = condition1.KeyFieldCount, k2 = condition2.KeyFieldCount;
  // The keys are ordered only over the shorter key; k1 and k2 let the table settle ties.
  const int32_t order =
      index.CompareRecordBuffersByIndex(condition1.KeyRecordBuffer, condition2.KeyRecordBuffer, std::min(k1, k2));
  switch (MergeOutcome(condition1.Condition, condition2.Condition, order, k1, k2)) {
    case Incompatible: incompatible = true; return;
    case Both: return;
    case Keep1: break;
    // condition1 is the kept condition, so Keep2 copies condition2 into it. For example, x < 5
    // with x < 3 leaves x < 3.
    case Keep2: condition1.Assign(condition2); break;
    case KeepShorter:
      if (k2 < k1) condition1.Assign(condition2);
      break;
    case KeepLonger:
      if (k2 > k1) condition1.Assign(condition2);
      break;
    case KeepLongerAsEqual:
      if (k2 > k1) condition1.Assign(condition2);
      // Both bounds are inclusive on an equal key of equal length, so x <= 5 and x >= 5 become x =
      // 5.
      condition1.Condition = scEqual;
      break;
  }
  // Every Keep outcome lands here, telling the caller that condition2 is now covered by
  // condition1.
  haveBeenMerged = true;
}

void OptimizeSearchConditions(TZIXScanSearchConditionArray& conditions, const TZIXIndexOpener& openIndex,
                              bool& nonCompatibleConditions) {
  // A condition already known to select nothing makes the whole set contradictory without any
  // merging, and the array is left as it was.
  nonCompatibleConditions = std::any_of(conditions.Items.begin(), conditions.Items.end(), [](const auto& item) {
    return IsIndexCondition(*item) && item->SelectsNothing;
  });
  if (nonCompatibleConditions) return;
  // One index condition (a point lookup's) has nothing to merge with: it
  // only comes first, as the merged ones do.
  const auto indexConditions = std::count_if(conditions.Items.begin(), conditions.Items.end(),
                                             [](const auto& item) { return IsIndexCondition(*item); });
  if (indexConditions == 1) {
    auto only = std::find_if(conditions.Items.begin(), conditions.Items.end(),
                             [](const auto& item) { return IsIndexCondition(*item); });
    // rotate moves only the one condition to the front and keeps the others in their order. Its
    // index is still opened, as it is on the merging path.
    std::rotate(conditions.Items.begin(), only, only + 1);
    openIndex(conditions.Items.front()->IndexID);
    return;
  }
  // These parallel vectors hold the distinct index IDs in order of first appearance and each ID's
  // condition count; that order sets the order of the result.
  std::vector<int32_t> indexIDs, conditionCounts;
  for (const auto& item : conditions.Items) {
    if (!IsIndexCondition(*item)) continue;
    const auto found = std::find(indexIDs.begin(), indexIDs.end(), item->IndexID);
    if (found != indexIDs.end()) {
      ++conditionCounts[size_t(found - indexIDs.begin())];
      continue;
    }
    indexIDs.push_back(item->IndexID);
    conditionCounts.push_back(1);
  }

  // The only condition on its index is neither merged nor contradicted:
  // it keeps an empty place, and moves there once nothing contradicts
  // (the array stays as it was until then). Others are copied, as merges
  // change what is kept.
  TZIXScanSearchConditionArray result;
  std::vector<std::pair<size_t, std::unique_ptr<TZIXScanSearchCondition>*>> moved;
  for (size_t indexNo = 0; indexNo < indexIDs.size(); ++indexNo) {
    const int32_t indexID = indexIDs[indexNo];
    TZIXIndex& index = openIndex(indexID);
    if (conditionCounts[indexNo] == 1) {
      for (auto& input : conditions.Items)
        if (IsIndexCondition(*input) && input->IndexID == indexID) {
          moved.emplace_back(result.Items.size(), &input);
          result.Items.emplace_back();
          break;
        }
      continue;
    }
    for (const auto& input : conditions.Items) {
      if (!IsIndexCondition(*input) || input->IndexID != indexID) continue;
      bool consumed = false;
      for (auto& kept : result.Items) {
        // Each input is tried against every kept condition of its index, including copies of
        // earlier inputs. Null placeholders belong to single-condition indexes and are skipped. An
        // input may be absorbed by several kept conditions, and each of them is tightened.
        if (kept == nullptr || kept->IndexID != indexID || !CanBeCorrectlyMerged(*kept, *input)) continue;
        bool incompatible, merged;
        MergeAndCheckSearchConditionsCompatibility(index, *kept, *input, incompatible, merged);
        // This return comes before any move out of conditions, so the caller's array stays intact
        // and the partial result is discarded.
        if (incompatible) {
          nonCompatibleConditions = true;
          return;
        }
        consumed = consumed || merged;
      }
      // An input that nothing absorbed (the first on its index, one refused by the gate, or one
      // whose outcome was Both) stays as a copy of its own.
      if (!consumed) result.Items.push_back(CopyOf(*input));
    }
  }
  // The single conditions are moved into their reserved slots, which leaves their entries in
  // conditions null.
  for (auto& [place, input] : moved) result.Items[place] = std::move(*input);
  // Duplicates can survive merging, for example conditions with PartialCompare, which the gate
  // never lets merge.
  RemoveDuplicateConditions(result, openIndex);
  // Non-index conditions follow the index ones in their original order, and the null entries moved
  // out above are skipped. The original index conditions are dropped when Items is replaced.
  for (auto& input : conditions.Items)
    if (input != nullptr && !IsIndexCondition(*input)) result.Items.push_back(std::move(input));
  conditions.Items = std::move(result.Items);
}
