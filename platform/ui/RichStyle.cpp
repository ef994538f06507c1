/*
 * Resolves style numbers to styles, falling back to the first style or a plain default, and finds
 * a style that looks the same as a wanted one or appends it. Lookups never index past the lists,
 * and appending keeps every earlier number valid.
 */
#include "platform/ui/RichStyle.h"

namespace {

// These have static lifetime, so the references that TextStyle and ParaStyle return for an empty
// sheet stay valid.
const TRVTextStyle kPlainTextStyle{};
const TRVParaStyle kPlainParaStyle{};

}  // namespace

const TRVTextStyle& TRVStyle::TextStyle(int32_t number) const {
  if (number >= 0 && number < static_cast<int32_t>(TextStyles.size())) return TextStyles[number];
  return TextStyles.empty() ? kPlainTextStyle : TextStyles.front();
}

const TRVParaStyle& TRVStyle::ParaStyle(int32_t number) const {
  if (number >= 0 && number < static_cast<int32_t>(ParaStyles.size())) return ParaStyles[number];
  return ParaStyles.empty() ? kPlainParaStyle : ParaStyles.front();
}

int32_t TRVStyle::FindOrAddTextStyle(const TRVTextStyle& wanted, bool compareName) {
  for (size_t i = 0; i < TextStyles.size(); ++i) {
    const TRVTextStyle& style = TextStyles[i];
    // Without compareName, styles that differ only in name match.
    if (compareName && style.StyleName != wanted.StyleName) continue;
    // Sizes compare as the sheet shows them: 0 matches 10 (DefaultFontSize), and 2000 matches 1638
    // (MaxFontSize).
    if (style.FontName == wanted.FontName && EffectiveSize(style) == EffectiveSize(wanted) &&
        style.Bold == wanted.Bold && style.Italic == wanted.Italic &&
        style.Underline == wanted.Underline && style.Color == wanted.Color &&
        style.Direction == wanted.Direction && style.Jump == wanted.Jump)
      return static_cast<int32_t>(i);
  }
  // The new style's number is the old count, e.g. 5 for a sheet of five.
  TextStyles.push_back(wanted);
  return static_cast<int32_t>(TextStyles.size() - 1);
}

int32_t TRVStyle::FindOrAddParaStyle(const TRVParaStyle& wanted, bool compareName) {
  for (size_t i = 0; i < ParaStyles.size(); ++i) {
    const TRVParaStyle& style = ParaStyles[i];
    if (compareName && style.StyleName != wanted.StyleName) continue;
    // Only alignment and direction decide a match here.
    if (style.Alignment == wanted.Alignment && style.Direction == wanted.Direction)
      return static_cast<int32_t>(i);
  }
  ParaStyles.push_back(wanted);
  return static_cast<int32_t>(ParaStyles.size() - 1);
}
