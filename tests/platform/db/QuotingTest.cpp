/*
 * Checks QuotedStr and QuotedLike against worked cases. QuotedStr wraps text in single quotes and
 * doubles each quote inside, leaving percent, underscore and backslash as they are. QuotedLike
 * also puts a backslash before each of those three, wraps the caller's lead and trail wildcards
 * around the text unescaped, and appends an ESCAPE clause naming the backslash only when it
 * escaped something.
 */
#include "platform/db/Quoting.h"

#include <gtest/gtest.h>

namespace {

TEST(Quoting, QuotedStrDoublesQuotesOnly) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"", u"''"},
      {u"abc", u"'abc'"},
      {u"It's", u"'It''s'"},
      {u"'", u"''''"},
      {u"x' OR '1'='1", u"'x'' OR ''1''=''1'"},
      {u"50% _a\\", u"'50% _a\\'"},
      {u"\u0633\u0644\u0627\u0645\r\n", u"'\u0633\u0644\u0627\u0645\r\n'"},
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(QuotedStr(text), quoted);
}

TEST(Quoting, QuotedLikeEscapesTheTextButNotTheCallersWildcards) {
  struct Case {
    std::u16string Text, Lead, Trail, Quoted;
  };
  const Case cases[] = {
      {u"ab", u"%", u"%", u"'%ab%'"},
      {u"ab", u"", u"%", u"'ab%'"},
      {u"", u"%", u"%", u"'%%'"},
      {u"50%", u"%", u"%", u"'%50\\%%' ESCAPE '\\'"},
      {u"a_b", u"", u"%", u"'a\\_b%' ESCAPE '\\'"},
      {u"c:\\x", u"%", u"", u"'%c:\\\\x' ESCAPE '\\'"},
      {u"It's", u"%", u"%", u"'%It''s%'"},
      {u"'%", u"", u"", u"'''\\%' ESCAPE '\\'"},
  };
  for (const Case& c : cases) EXPECT_EQ(QuotedLike(c.Text, c.Lead, c.Trail), c.Quoted);
}

}  // namespace
