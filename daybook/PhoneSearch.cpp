#include "daybook/PhoneSearch.h"

#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/os/Format.h"
#include "platform/os/NumberText.h"
#include "platform/os/Text.h"

namespace {

// Spellings FoldPersianLetters leaves apart: a final yeh written as alef
// maksura, and the two Arabic-script runs of digits.
constexpr char16_t AlefMaksura = u'\u0649';
constexpr char16_t ArabicYeh = u'\u064A';
constexpr char16_t PersianDigitZero = u'\u06F0';
constexpr char16_t ArabicIndicDigitZero = u'\u0660';
constexpr char16_t DigitCount = 10;

// The ASCII digit a Persian or Arabic-Indic digit stands for; else c.
char16_t AsciiDigit(char16_t c) {
  for (char16_t zero : {PersianDigitZero, ArabicIndicDigitZero})
    if (c >= zero && c < zero + DigitCount) return char16_t(u'0' + (c - zero));
  return c;
}

}  // namespace

std::u16string PhoneSearchFolding(std::u16string_view text) {
  std::u16string folded = FoldPersianLetters(text);
  for (char16_t& c : folded) c = c == AlefMaksura ? ArabicYeh : AsciiDigit(c);
  return folded;
}

std::u16string PhoneGroupFilter(std::u16string_view groupId) {
  if (groupId.empty()) return {};
  // The group's value comes from tbGroup, never from typing; it is checked
  // to be a number all the same, as it goes into the filter bare.
  return u"GroupID = " + IntToWideStr(StrToInt(groupId));
}

void TPhoneSearch::Set(int32_t field, std::u16string_view typed) {
  switch (field) {
    case psFirstName: FColumns = {u"FName"}; break;
    case psLastName: FColumns = {u"LName"}; break;
    case psLandline: FColumns = {u"Tel1", u"Tel2"}; break;
    case psMobile: FColumns = {u"Mobile1", u"Mobile2"}; break;
    default: FColumns.clear(); break;
  }
  FFolded = PhoneSearchFolding(typed);
}

bool TPhoneSearch::Accepts(TDataSet& contacts) const {
  if (FFolded.empty() || FColumns.empty()) return true;
  for (const char16_t* column : FColumns) {
    const TField* value = contacts.FieldByName(column);
    if (!value->IsNull() && PhoneSearchFolding(value->AsString()).starts_with(FFolded)) return true;
  }
  return false;
}
