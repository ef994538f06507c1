#include "platform/os/Collation.h"

#include <unicode/uset.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/os/Exceptions.h"

namespace {

struct SetCloser {
  void operator()(USet* set) const { uset_close(set); }
};

// Every ASCII character whose weights may depend on its ASCII neighbours
// or be more than one: those of a contraction (or its context) made of
// ASCII characters alone, and those that expand. A contraction that needs
// another character ("l" before a middle dot) never forms in ASCII text.
std::array<bool, 128> AsciiInContractionsOrExpansions(const UCollator* collator) {
  std::array<bool, 128> excluded{};
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<USet, SetCloser> contractions(uset_openEmpty()), expansions(uset_openEmpty());
  ucol_getContractionsAndExpansions(collator, contractions.get(), expansions.get(), true, &status);
  if (U_FAILURE(status)) excluded.fill(true);
  for (USet* set : {contractions.get(), expansions.get()}) {
    std::u16string item(64, u'\0');
    for (int32_t index = 0; index < uset_getItemCount(set); ++index) {
      UChar32 start = 0, end = 0;
      status = U_ZERO_ERROR;
      int32_t length = uset_getItem(set, index, &start, &end, reinterpret_cast<UChar*>(item.data()),
                                    int32_t(item.size()), &status);
      if (U_FAILURE(status)) {
        excluded.fill(true);
        continue;
      }
      if (length == 0)
        for (UChar32 c = start; c <= end && c < 128; ++c) excluded[size_t(c)] = true;
      const std::u16string_view text(item.data(), size_t(length));
      if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 128; }))
        for (char16_t c : text) excluded[c] = true;
    }
  }
  return excluded;
}

}  // namespace

TCollatorPtr OpenPersianCollator(UColAttributeValue strength) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open("fa", &status);
  if (U_FAILURE(status)) throw Exception("Cannot open the Persian collator");
  ucol_setStrength(collator, strength);
  return TCollatorPtr(collator);
}

TAsciiRanks WorkOutPrimaryAsciiRanks() {
  const TCollatorPtr primary = OpenPersianCollator(UCOL_PRIMARY);
  const UCollator* collator = primary.get();
  TAsciiRanks ranks{};
  UErrorCode status = U_ZERO_ERROR;
  if (ucol_getAttribute(collator, UCOL_NUMERIC_COLLATION, &status) != UCOL_OFF || U_FAILURE(status)) return ranks;
  const std::array<bool, 128> excluded = AsciiInContractionsOrExpansions(collator);
  auto order = [collator](UChar a, UChar b) { return ucol_strcoll(collator, &a, 1, &b, 1); };
  std::vector<UChar> ranked;
  for (UChar c = 1; c < 128; ++c) {
    // An ignorable character has no primary weight: it equals no text.
    if (!excluded[c] && ucol_strcoll(collator, &c, 1, u"", 0) != UCOL_EQUAL) ranked.push_back(c);
  }
  std::stable_sort(ranked.begin(), ranked.end(), [&](UChar a, UChar b) { return order(a, b) == UCOL_LESS; });
  uint8_t rank = 0;
  for (size_t at = 0; at < ranked.size(); ++at) {
    if (at == 0 || order(ranked[at - 1], ranked[at]) != UCOL_EQUAL) ++rank;
    ranks[ranked[at]] = rank;
  }
  return ranks;
}

std::string RunningIcuVersion() {
  UVersionInfo version;
  u_getVersion(version);
  char text[U_MAX_VERSION_STRING_LENGTH];
  u_versionToString(version, text);
  return text;
}
