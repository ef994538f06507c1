// The news feed and the phone-book file under the seeded mutating fuzzer
// (tests/support/ReaderFuzz.h): every input is read or refused with an
// error, and the contacts the phone-book reader takes come back the same
// through the file's own way of writing them.
#include <gtest/gtest.h>

#include <stdexcept>

#include "daybook/uPhoneFile.h"
#include "daybook/uRss.h"
#include "platform/os/Text.h"
#include "tests/support/ReaderFuzz.h"

namespace reader_fuzz_test {

// Markup and texts that make up feeds.
const std::vector<std::string> FeedTokens = {
    "<", ">", "</", "/>", "<item>", "</item>", "<title>", "</title>", "<channel>", "<rss>", "<b>", "</b>",
    "=", "\"", "'", " a=\"1\"", " xmlns:p=\"urn:p\"", " p:a='2'", "&", "&amp;", "&e;", "&#1740;", "&#x0;",
    "<!--", "-->", "<![CDATA[", "]]>", "<?", "?>", "<!DOCTYPE rss [", "<!ENTITY e \"x<i>y</i>\">", "]>",
    "<?xml version=\"1.0\" encoding=\"UTF-16\"?>", "<?xml version='1.0' encoding='windows-1256'?>", "\xEF\xBB\xBF",
    "\xFF\xFE", std::string("\0", 1), "\xD9\x8A", "\xC0\x80"};

// Pieces of phone-book files.
const std::vector<std::string> PhoneTokens = {
    "{", "}", "[", "]", ",", ":", "\"", "\\", "\\u0000", "\\ud800", "\\udc00", "\\n", "\\\"", "\"group\":\"",
    "\"fname\":\"", "\"data\":[", "null", "true", "1e999", "-", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF",
    std::string("\0", 1), "\xDB\x8C", "\xED"};

// The JSON object of a record as the export writes one.
std::u16string RecordObject(const TPhoneRecord& record) {
  std::u16string object = u"{";
  for (size_t i = 0; i < PhoneMemberCount; ++i) {
    if (i > 0) object += u',';
    object += u"\"" + std::u16string(PhoneMembers[i].Key) + u"\":\"" + JsonStringBody(record[i]) + u"\"";
  }
  return object + u"}";
}

// True when a text cannot come back through a file: half of a surrogate
// pair alone, which UTF-8 cannot carry, or a U+FEFF at its start, which
// the JSON reader takes for a byte-order mark of the string and drops.
bool CannotComeBack(const std::u16string& text) {
  if (text.starts_with(u'\uFEFF')) return true;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool high = text[i] >= 0xD800 && text[i] < 0xDC00, low = text[i] >= 0xDC00 && text[i] < 0xE000;
    if (low) return true;
    if (high && (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] >= 0xE000)) return true;
    if (high) ++i;
  }
  return false;
}

}  // namespace reader_fuzz_test

using namespace reader_fuzz_test;

TEST(ReaderFuzz, Feed) {
  const reader_fuzz::TMutator mutator(reader_fuzz::ReadCorpus("fuzz/feed"), FeedTokens);
  reader_fuzz::Run("feed", mutator, 10000, 2000, [](const std::string& input) {
    try {
      ReadFeedItems(input);
    } catch (const std::runtime_error&) {
    }
    return true;
  });
}

TEST(ReaderFuzz, PhoneFile) {
  const reader_fuzz::TMutator mutator(reader_fuzz::ReadCorpus("fuzz/phone"), PhoneTokens);
  reader_fuzz::Run("phone file", mutator, 6000, 1500, [](const std::string& input) {
    const std::optional<std::vector<TPhoneRecord>> records = ParsePhoneFile(input);
    if (!records) return true;
    const size_t withNul = FirstContactWithNul(*records);
    if (withNul != 0 && PhoneContactWithNulMessage(PhoneContactName((*records)[withNul - 1]), withNul).empty())
      return false;
    std::u16string file = u"{\"data\":[";
    for (const TPhoneRecord& record : *records) {
      for (const std::u16string& text : record)
        if (CannotComeBack(text)) return true;
      file += (file.back() == u'[' ? u"" : u",") + RecordObject(record);
    }
    return ParsePhoneFile(WideToUtf8(file + u"]}")) == records;
  });
}
