/*
 * Pads and trims the numbers in date and time texts.
 */
#include "daybook/TextNumbers.h"

#include <limits>

#include "platform/os/Exceptions.h"
#include "platform/os/Format.h"

std::u16string PadTwo(int64_t value) {
  // For example, 7 gives "07" and 12 gives "12", while -3 stays "-3" because negatives get no
  // padding.
  return (value >= 0 && value < 10 ? u"0" : u"") + IntToWideStr(value);
}

std::u16string Trim(std::u16string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && text[begin] <= u' ') ++begin;
  while (end > begin && text[end - 1] <= u' ') --end;
  return std::u16string(text.substr(begin, end - begin));
}
