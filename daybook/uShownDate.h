// Lunar Hijri dates, the shown date and day stepping.
//
// Daybook shows every day in three calendars. The Gregorian date follows
// from the solar one by arithmetic; the lunar Hijri date cannot be computed
// reliably, so it is looked up in the calendar database's day table, and
// only a day the table lacks gets the arithmetic approximation of
// ShamsiToGhamari. The table is reached through TLunarDayTable, which the
// data module implements with its query.
//
// TShownDate is the one record of the day the main window shows, in all
// three calendars; NextPriorDay steps it by days. DayCountInDate keys the
// tables that hold one content item per day of the solar year.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// The day table of the calendar database: the lunar date recorded for a
// solar date, if it has a row for it.
class TLunarDayTable {
 public:
  virtual ~TLunarDayTable() = default;
  // True, with the lunar year, month and day, when the table has the day.
  virtual bool FindLunarDate(uint16_t year, uint16_t month, uint16_t day, uint16_t& lunarYear,
                             uint16_t& lunarMonth, uint16_t& lunarDay) = 0;
};

// A day table without rows: every day gets the arithmetic date.
class TNoLunarDayTable final : public TLunarDayTable {
 public:
  bool FindLunarDate(uint16_t, uint16_t, uint16_t, uint16_t&, uint16_t&, uint16_t&) override {
    return false;
  }
};

// One solar month's rows of a day table, read at once by whoever makes it:
// the month grid and the month view ask for every day of their month, and
// one query for the month in place of one a day keeps a draw within a
// frame. A day of the month without a row has none here either, as the
// day's own query would find none; a day of another month is asked of
// `other`.
class TMonthLunarDays final : public TLunarDayTable {
 public:
  TMonthLunarDays(uint16_t year, uint16_t month, TLunarDayTable& other);
  // A row of the month; the first one of a day is kept, as a day's own
  // query takes its first row.
  void Add(int32_t day, uint16_t lunarYear, uint16_t lunarMonth, uint16_t lunarDay);
  bool FindLunarDate(uint16_t year, uint16_t month, uint16_t day, uint16_t& lunarYear, uint16_t& lunarMonth,
                     uint16_t& lunarDay) override;

 private:
  struct TLunarDate {
    uint16_t Year, Month, Day;
  };
  // Indexed by the solar day; a month has at most 31 (one more slot so that
  // the day is its own index).
  static constexpr size_t DaySlots = 32;
  uint16_t FYear, FMonth;
  TLunarDayTable& FOther;
  std::array<std::optional<TLunarDate>, DaySlots> FDays{};
};

// Converts solar Y/M/D in place to the lunar date: the table's row, else
// ShamsiToGhamari.
void ShamsiToGhamari2(uint16_t& Y, uint16_t& M, uint16_t& D, TLunarDayTable& table);
// The approximation: lunar years of 354 days, months of 30 and 29 days
// alternating, the lunar year that starts in solar year Y taken from
// Y x 1.030689. Defined for every valid solar date; an invalid one leaves
// the triple unchanged.
void ShamsiToGhamari(uint16_t& Y, uint16_t& M, uint16_t& D);

// The day the main window shows.
struct TShownDate {
  uint16_t CalYear = 0, CalMonth = 0, CalDay = 0;       // solar Hijri
  uint16_t CalYearM = 0;                                // Gregorian
  int16_t CalMonthM = 0;
  uint16_t CalDayM = 0;
  uint16_t CalYearGH = 0;                               // lunar Hijri
  int16_t CalMonthGH = 0;
  uint16_t CalDayGH = 0;
  // A solar date as year/MM/DD; also the result of a date-picking dialog.
  std::u16string CalDate;
  // True: picking a day moves the shown date; false: it only sets CalDate.
  bool ChangeDate = true;
};

// Moves `shown` to the solar day DayCount days after Year/Month/Day (before
// it when DayCount is negative) and fills all its fields.
void NextPriorDay(TShownDate& shown, uint16_t Year, uint16_t Month, uint16_t Day, int32_t DayCount,
                  TLunarDayTable& table);

// Day of the solar year as the day-indexed tables count it: months 1 to 6
// have 31 days and 7 to 12 have 30, so Esfand 30 is day 366 in every year.
uint16_t DayCountInDate(uint16_t D, uint16_t M);
