#include "platform/os/Collation.h"

#include <unicode/uchar.h>
#include <unicode/ucoleitr.h>
#include <unicode/unorm2.h>
#include <unicode/uset.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/Exceptions.h"

namespace {

struct SetCloser {
  void operator()(USet* set) const { uset_close(set); }
};

struct ElementsCloser {
  void operator()(UCollationElements* elements) const { ucol_closeElements(elements); }
};

bool InArabicBlock(UChar32 c) { return c >= ArabicBlockStart && c < ArabicBlockStart + 0x100; }

// Whether a letter of the block stands for itself in normalized text: no
// decomposition and no combining class.
bool NormalizationInert(UChar32 c) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
  if (U_FAILURE(status)) return false;
  UChar decomposition[8];
  return u_getCombiningClass(c) == 0 && unorm2_getDecomposition(nfd, c, decomposition, 8, &status) < 0;
}

// The characters each table must leave out because their weights may
// depend on their neighbours or be more than one: those of a contraction
// (or its context) made of the table's characters alone, and those that
// expand. A contraction that needs a character of another kind ("l"
// before a middle dot, a letter before a mark) never forms in text of the
// table's characters alone.
struct TExcluded {
  std::array<bool, 128> Ascii{};
  std::array<bool, 256> Arabic{};

  void Fill() {
    Ascii.fill(true);
    Arabic.fill(true);
  }
  void Exclude(std::u16string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 128; }))
      for (char16_t c : text) Ascii[c] = true;
    if (std::all_of(text.begin(), text.end(), [](char16_t c) { return InArabicBlock(c) && u_getCombiningClass(c) == 0; }))
      for (char16_t c : text) Arabic[size_t(c - ArabicBlockStart)] = true;
  }
};

TExcluded InContractionsOrExpansions(const UCollator* collator) {
  TExcluded excluded;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<USet, SetCloser> contractions(uset_openEmpty()), expansions(uset_openEmpty());
  ucol_getContractionsAndExpansions(collator, contractions.get(), expansions.get(), true, &status);
  if (U_FAILURE(status)) excluded.Fill();
  for (USet* set : {contractions.get(), expansions.get()}) {
    std::u16string item(64, u'\0');
    for (int32_t index = 0; index < uset_getItemCount(set); ++index) {
      UChar32 start = 0, end = 0;
      status = U_ZERO_ERROR;
      int32_t length = uset_getItem(set, index, &start, &end, reinterpret_cast<UChar*>(item.data()),
                                    int32_t(item.size()), &status);
      if (U_FAILURE(status)) {
        excluded.Fill();
        continue;
      }
      if (length == 0)
        for (UChar32 c = start; c <= end && c < ArabicBlockStart + 0x100; ++c) excluded.Exclude(std::u16string(1, char16_t(c)));
      excluded.Exclude(std::u16string_view(item.data(), size_t(length)));
    }
  }
  return excluded;
}

// The bits that mark an element continuing the weight of the one before
// (a weight too long for one element), in its lowest byte.
constexpr int32_t ContinuationMarker = 0xC0;

// How many primary weights the character has.
int32_t PrimaryWeightCount(const UCollator* collator, UChar c) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCollationElements, ElementsCloser> elements(ucol_openElements(collator, &c, 1, &status));
  if (U_FAILURE(status)) return -1;
  int32_t count = 0;
  for (int32_t element; (element = ucol_next(elements.get(), &status)) != UCOL_NULLORDER && U_SUCCESS(status);)
    count += ucol_primaryOrder(element) != 0 && (element & ContinuationMarker) != ContinuationMarker;
  return U_FAILURE(status) ? -1 : count;
}

// Ranks for the characters given, from 1 up in the collator's primary
// order, equal ranks for equal weights; indexed from `first`.
template <size_t Size>
void Rank(const UCollator* collator, std::vector<UChar> ranked, UChar first, std::array<uint8_t, Size>& ranks) {
  auto order = [collator](UChar a, UChar b) { return ucol_strcoll(collator, &a, 1, &b, 1); };
  std::stable_sort(ranked.begin(), ranked.end(), [&](UChar a, UChar b) { return order(a, b) == UCOL_LESS; });
  uint8_t rank = 0;
  for (size_t at = 0; at < ranked.size(); ++at) {
    if (at == 0 || order(ranked[at - 1], ranked[at]) != UCOL_EQUAL) ++rank;
    ranks[size_t(ranked[at] - first)] = rank;
  }
}

}  // namespace

TCollatorPtr OpenPersianCollator(UColAttributeValue strength) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open("fa", &status);
  if (U_FAILURE(status)) throw Exception("Cannot open the Persian collator");
  ucol_setStrength(collator, strength);
  return TCollatorPtr(collator);
}

TPrimaryRanks WorkOutPrimaryRanks() {
  const TCollatorPtr primary = OpenPersianCollator(UCOL_PRIMARY);
  const UCollator* collator = primary.get();
  TPrimaryRanks ranks{};
  UErrorCode status = U_ZERO_ERROR;
  if (ucol_getAttribute(collator, UCOL_NUMERIC_COLLATION, &status) != UCOL_OFF || U_FAILURE(status)) return ranks;
  const TExcluded excluded = InContractionsOrExpansions(collator);
  std::vector<UChar> ascii, arabic;
  for (UChar c = 1; c < 128; ++c) {
    // An ignorable character has no primary weight: it equals no text.
    if (!excluded.Ascii[c] && ucol_strcoll(collator, &c, 1, u"", 0) != UCOL_EQUAL) ascii.push_back(c);
  }
  for (UChar c = ArabicBlockStart; InArabicBlock(c); ++c) {
    if (!excluded.Arabic[size_t(c - ArabicBlockStart)] && NormalizationInert(c) && PrimaryWeightCount(collator, c) == 1)
      arabic.push_back(c);
  }
  Rank(collator, ascii, 0, ranks.Ascii);
  Rank(collator, arabic, ArabicBlockStart, ranks.Arabic);
  return ranks;
}

std::string RunningIcuVersion() {
  UVersionInfo version;
  u_getVersion(version);
  char text[U_MAX_VERSION_STRING_LENGTH];
  u_versionToString(version, text);
  return text;
}
