/*
 * Builds single-quoted SQL literals: QuotedStr doubles every quote inside the text, and QuotedLike
 * first escapes LIKE wildcards in the text, adds the caller's lead and trail, then quotes the
 * result through QuotedStr.
 */
#include "platform/db/Quoting.h"

namespace {

void AppendDoublingQuotes(std::u16string& out, std::u16string_view text) {
  for (char16_t c : text) {
    out += c;
    if (c == u'\'') out += u'\'';
  }
}

}  // namespace

std::u16string QuotedStr(std::u16string_view text) {
  std::u16string out = u"'";
  AppendDoublingQuotes(out, text);
  out += u'\'';
  return out;
}

std::u16string QuotedLike(std::u16string_view text, std::u16string_view lead, std::u16string_view trail) {
  std::u16string escaped;
  bool escapedAny = false;
  for (char16_t c : text) {
    if (c == u'%' || c == u'_' || c == LikeEscapeChar) {
      escaped += LikeEscapeChar;
      escapedAny = true;
    }
    escaped += c;
  }
  std::u16string pattern = std::u16string(lead) + escaped + std::u16string(trail);
  std::u16string out = QuotedStr(pattern);
  // The ESCAPE clause is added only when something was escaped. For example, text "50%" with trail
  // "%" gives '50\%%' ESCAPE '\'.
  if (escapedAny) out += u" ESCAPE " + QuotedStr(std::u16string(1, LikeEscapeChar));
  return out;
}
