#include "platform/db/Names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Names of a wide list, a few repeated in another case: the index finds
// the first position of each, as a search in order would.
TEST(NameIndex, FindsTheFirstOfEachNameInAnyAsciiCase) {
  std::vector<std::u16string> names;
  for (int32_t i = 0; i < 5000; ++i) {
    std::string ascii = "Col_" + std::to_string(i);
    names.emplace_back(ascii.begin(), ascii.end());
  }
  names.push_back(u"COL_17");
  names.push_back(u"col_4999");
  names.push_back(u"\u06CC\u06A9");  // Persian letters: no case of their own
  auto nameAt = [&](int32_t position) { return std::u16string_view(names[size_t(position)]); };
  // Room for a few only: the index grows as names come.
  TNameIndex<char16_t, decltype(nameAt)> index(nameAt, 4);
  for (size_t position = 0; position < names.size(); ++position) {
    const bool first = position < 5000 || position == 5002;
    EXPECT_EQ(index.Add(int32_t(position)), first) << position;
  }
  const std::pair<std::u16string, int32_t> cases[] = {
      {u"col_0", 0},           {u"COL_17", 17},     {u"Col_4999", 4999}, {u"cOL_2500", 2500},
      {u"\u06CC\u06A9", 5002}, {u"Col_5000", -1},   {u"Col_", -1},       {u"", -1},
      {u"Col_17 ", -1},        {u"\u064A\u06A9", -1},
  };
  for (const auto& [name, position] : cases) EXPECT_EQ(index.Find(name), position);
}

TEST(NameIndex, EmptyIndexFindsNothing) {
  const std::vector<std::string> names;
  auto nameAt = [&](int32_t position) { return std::string_view(names[size_t(position)]); };
  const TNameIndex<char, decltype(nameAt)> index(nameAt, 0);
  EXPECT_EQ(index.Find("A"), -1);
  EXPECT_EQ(index.Find(""), -1);
}

}  // namespace
