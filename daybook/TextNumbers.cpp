#include "daybook/TextNumbers.h"

#include <limits>

#include "platform/os/Exceptions.h"
#include "platform/os/Format.h"

int32_t StrToInt(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  bool negative = i < text.size() && text[i] == u'-';
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) ++i;
  int64_t value = 0;
  bool valid = i < text.size();
  for (; valid && i < text.size(); ++i) {
    valid = text[i] >= u'0' && text[i] <= u'9';
    value = value * 10 + (text[i] - u'0');
    valid = valid && value <= int64_t(std::numeric_limits<int32_t>::max()) + (negative ? 1 : 0);
  }
  if (!valid)
    throw EConvertError(Format("'%s' is not a valid integer value", {std::u16string(text)}));
  return int32_t(negative ? -value : value);
}


std::u16string PadTwo(int64_t value) {
  return (value >= 0 && value < 10 ? u"0" : u"") + IntToWideStr(value);
}

std::u16string Trim(std::u16string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && text[begin] <= u' ') ++begin;
  while (end > begin && text[end - 1] <= u' ') --end;
  return std::u16string(text.substr(begin, end - begin));
}
