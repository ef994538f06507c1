// Number and date text settings.
//
// Every routine that turns numbers or dates into text, or back, takes a
// FormatSettings object; none reads the process locale. DefaultFormatSettings
// is the one object the programs use unless they pass another: it starts
// with fixed values (dot decimal separator, year/month/day dates, 24-hour
// times) and tests may change it and put it back.
#pragma once

#include <array>
#include <string>

struct FormatSettings {
  char16_t DecimalSeparator = u'.';
  char16_t ThousandSeparator = u',';
  char16_t DateSeparator = u'/';
  char16_t TimeSeparator = u':';
  std::u16string CurrencyString;
  uint8_t CurrencyFormat = 0;    // 0: "$1", 1: "1$", 2: "$ 1", 3: "1 $"
  uint8_t NegCurrFormat = 1;     // 1: "-$1"; the others place the sign as the platform does
  uint8_t CurrencyDecimals = 2;
  std::u16string ShortDateFormat = u"yyyy/mm/dd";
  std::u16string LongDateFormat = u"dddd, d mmmm yyyy";
  std::u16string ShortTimeFormat = u"hh:nn";
  std::u16string LongTimeFormat = u"hh:nn:ss";
  std::u16string TimeAMString = u"AM";
  std::u16string TimePMString = u"PM";
  std::array<std::u16string, 12> ShortMonthNames{u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                 u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  std::array<std::u16string, 12> LongMonthNames{
      u"January", u"February", u"March",     u"April",   u"May",      u"June",
      u"July",    u"August",   u"September", u"October", u"November", u"December"};
  std::array<std::u16string, 7> ShortDayNames{u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
  std::array<std::u16string, 7> LongDayNames{u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                             u"Thursday", u"Friday", u"Saturday"};
  // Two-digit years within this many years before now belong to this century.
  uint16_t TwoDigitYearCenturyWindow = 50;
};

// The process-wide settings; mutable so that tests can pin other values.
FormatSettings& DefaultFormatSettings();

// Restores the previous DefaultFormatSettings when it leaves scope, also
// when an exception passes.
class ScopedFormatSettings {
 public:
  explicit ScopedFormatSettings(const FormatSettings& settings)
      : FSaved(DefaultFormatSettings()) {
    DefaultFormatSettings() = settings;
  }
  ~ScopedFormatSettings() { DefaultFormatSettings() = FSaved; }
  ScopedFormatSettings(const ScopedFormatSettings&) = delete;
  ScopedFormatSettings& operator=(const ScopedFormatSettings&) = delete;

 private:
  FormatSettings FSaved;
};
