// The conditions Daybook and Versebook send, exactly as they build them:
// each parses to its end and selects the right rows of a small table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/Quoting.h"
#include "tests/engine/expr/ExprParseTestSupport.h"

namespace {

// A table in memory with typed columns; rows are given as values in
// column order (an empty Variant leaves the field NULL).
class TTable {
 public:
  // Size matters for the string columns; the other types are given 0.
  struct TColumn {
    const char* Name;
    TZIXAdvancedFieldType Type;
    int32_t Size;
  };

  // Every field is added before Open, since the cursor's layout is fixed once it is opened.
  TTable(const char* name, std::initializer_list<TColumn> columns) : FCursor(FSession, name) {
    for (const TColumn& column : columns) FCursor.AddField(column.Name, column.Type, column.Size);
    FCursor.Open();
  }

  // Values match columns by position; an empty Variant skips the set and leaves the field NULL,
  // and columns past the last value also stay NULL. Returning *this lets rows be chained.
  TTable& Row(std::initializer_list<Variant> values) {
    FCursor.AppendRow();
    int32_t fieldNo = 0;
    for (const Variant& value : values) {
      if (!value.IsEmpty()) {
        TZIXVariant typed;
        typed.SetAsVariant(value);
        FCursor.SetFieldValue(typed, fieldNo, true);
      }
      ++fieldNo;
    }
    FCursor.Post();
    return *this;
  }

  // The 1-based numbers of the rows for which the expression holds.
  std::vector<int32_t> RowsWhere(TZIXExpression& condition) {
    // Select parses with no cursor, so field references are bound only here; the alias or table
    // name in the text plays no part in which table is read.
    condition.AssignCursor(&FCursor, nullptr, nullptr);
    std::vector<int32_t> rows;
    // The first grmNext fetch after InternalFirst reads row 1; the loop stops on any result other
    // than grrOK.
    FCursor.InternalFirst();
    while (FCursor.GetRecordBuffer(grmNext) == grrOK)
      if (condition.GetResult()) rows.push_back(int32_t(FCursor.GetRecNo()));
    return rows;
  }

  // The rows the WHERE condition of a SELECT selects. The condition must
  // take the rest of the statement.
  std::vector<int32_t> Select(const std::u16string& sql) {
    // Only the tokens after WHERE are parsed: the column list and FROM clause are skipped, so
    // columns named there need not exist in the table.
    TZIXLexer lexer(sql, nullptr, false);
    lexer.GetNextCommand();
    TToken token;
    for (bool more = lexer.GetCurrentToken(token); more && !IsReservedWord(token, rwWHERE);)
      more = lexer.GetNextToken(token);
    // Without a WHERE the loop stops at the end of the tokens and this fails, but the rest still
    // runs.
    EXPECT_TRUE(IsReservedWord(token, rwWHERE));
    lexer.GetNextToken(token);
    TZIXExpression condition;
    condition.ParseForBooleanExpression(nullptr, &lexer);
    // GetCurrentToken returns false only when the condition took every token; a trailing clause
    // the parser left is printed.
    EXPECT_FALSE(lexer.GetCurrentToken(token)) << "left over: " << WideToAnsi(token.Text);
    return RowsWhere(condition);
  }

  // The rows a dataset filter lets through (case-sensitive, partial keys:
  // the dataset's default options).
  std::vector<int32_t> Filter(const std::u16string& filter) {
    TZIXExpression condition;
    condition.ParseForFilter(&FCursor, filter, false, true);
    return RowsWhere(condition);
  }

 private:
  // FSession must stay declared before FCursor, because members are built in declaration order and
  // FCursor is built from it.
  TZIXTestSession FSession;
  TZIXTestCursor FCursor;
};

using Rows = std::vector<int32_t>;

// Statements are built with both CRLF and a lone CR as line breaks, so the lexer must treat CR
// alone as a separator.
const std::u16string CRLF = u"\r\n";
const std::u16string CR = u"\r";

// Doubles each single quote inside the literal: It's becomes 'It''s'.
std::u16string Quoted(const std::u16string& text) {
  std::u16string quoted = u"'";
  for (char16_t c : text) quoted += c == u'\'' ? u"''" : std::u16string(1, c);
  return quoted + u"'";
}

// Returned through a unique_ptr, so TTable is never copied or moved.
std::unique_ptr<TTable> MainTable() {
  std::unique_ptr<TTable> table(new TTable("tbMain", {{"Day", aftSmallint, 0},
                          {"Month", aftSmallint, 0},
                          {"Year", aftSmallint, 0},
                          {"GDay", aftSmallint, 0},
                          {"GMonth", aftSmallint, 0},
                          {"GYear", aftSmallint, 0}}));
  // Each row differs from row 1 in one group of values, so each condition below picks out exactly
  // one row.
  table->Row({int32_t(5), int32_t(7), int32_t(1403), int32_t(26), int32_t(7), int32_t(2024)})
      .Row({int32_t(6), int32_t(7), int32_t(1403), int32_t(27), int32_t(7), int32_t(2024)})
      .Row({int32_t(5), int32_t(8), int32_t(1403), int32_t(26), int32_t(8), int32_t(2024)})
      .Row({int32_t(5), int32_t(7), int32_t(1402), int32_t(27), int32_t(7), int32_t(2023)});
  return table;
}

TEST(ExprProgramConditions, DayTableByEitherCalendar) {
  std::unique_ptr<TTable> owned = MainTable();
  TTable& table = *owned;
  // Day = 5 keeps rows 1, 3 and 4; Month = 7 drops row 3; Year = 1403 drops row 4.
  EXPECT_EQ(table.Select(u"Select GYear, GMonth, GDay From tbMain M" + CRLF + u"Where M.Day = 5" + CRLF +
                         u"and M.Month = 7" + CRLF + u"and M.Year = 1403"),
            Rows({1}));
  // GDay = 27 keeps rows 2 and 4, and GYear = 2024 leaves row 2.
  EXPECT_EQ(table.Select(u"SELECT M.Day, M.Month, M.Year From tbMain M" + CR + u"Where M.GDay = 27" + CR +
                         u"And M.GMonth = 7" + CR + u"And M.GYear = 2024"),
            Rows({2}));
}

std::unique_ptr<TTable> EventTable() {
  std::unique_ptr<TTable> table(new TTable("tbEvent", {{"EID", aftInteger, 0},
                           {"ETitle", aftString, 60},
                           {"Day", aftSmallint, 0},
                           {"Month", aftSmallint, 0},
                           {"CType", aftString, 1},
                           {"Holiday", aftSmallint, 0},
                           {"EState", aftString, 10}}));
  // The same text that EventsOfTheDayLeaveDeletedOnes quotes; only row 4 holds it, and rows 1, 3,
  // 5 and 6 have a NULL state.
  const std::u16string deleted = u"\u062D\u0630\u0641\u064A";
  table->Row({int32_t(1), u"\u0639\u064A\u062F \u0646\u0648\u0631\u0648\u0632", int32_t(1), int32_t(1), "s", int32_t(1), Variant()})
      .Row({int32_t(2), u"Nowruz holiday", int32_t(2), int32_t(1), "s", int32_t(1), u"\u0641\u0639\u0627\u0644"})
      .Row({int32_t(3), u"Ashura", int32_t(10), int32_t(1), "g", int32_t(1), Variant()})
      .Row({int32_t(4), u"Old event", int32_t(1), int32_t(1), "s", int32_t(0), deleted})
      .Row({int32_t(5), u"New Year", int32_t(1), int32_t(1), "m", int32_t(1), Variant()})
      .Row({int32_t(6), u"It's a day", int32_t(12), int32_t(9), "g", int32_t(0), Variant()});
  return table;
}

TEST(ExprProgramConditions, MonthGridHolidays) {
  std::unique_ptr<TTable> owned = EventTable();
  TTable& table = *owned;
  // Month = 1 keeps rows 1 to 5; CType 's' leaves 1, 2 and 4; Holiday = 1 drops row 4.
  EXPECT_EQ(table.Select(u"SELECT E.Holiday, E.Day From tbEvent E" + CRLF + u"Where E.Month = 1" + CRLF +
                         u"And E.CType = 's'" + CRLF + u"And E.Holiday = 1"),
            Rows({1, 2}));
  EXPECT_EQ(table.Select(u"SELECT E.Holiday From tbEvent E" + CRLF + u"Where E.Day = 10" + CRLF +
                         u"And E.Month = 1" + CRLF + u"And E.CType = 'g'" + CRLF + u"And E.Holiday = 1"),
            Rows({3}));
}

TEST(ExprProgramConditions, EventsOfTheDayLeaveDeletedOnes) {
  std::unique_ptr<TTable> owned = EventTable();
  TTable& table = *owned;
  // ")And" without a blank; a NULL state counts as not deleted.
  EXPECT_EQ(table.Select(u"SELECT E.EID, E.ETitle, E.Holiday From tbEvent E" + CRLF + u"Where (E.Day = 1" + CRLF +
                         u")And (E.Month = 1" + CRLF + u")And (E.EState <> " + Quoted(u"\u062D\u0630\u0641\u064A") +
                         CRLF + u")And E.CType = 's'"),
            Rows({1}));
}

TEST(ExprProgramConditions, EventsOfADayInThreeCalendars) {
  std::unique_ptr<TTable> owned = EventTable();
  TTable& table = *owned;
  // Three parenthesized branches joined by OR, with lone CR breaks inside them and CRLF between;
  // they select rows 2, 3 and 5 in turn.
  std::u16string sql = u"SELECT E.* From tbEvent E" + CRLF + u"Where (E.Month = 1" + CR + u"and E.Day = 2" + CR +
                       u"and E.CType = 's')";
  sql += CRLF + u"or (E.Month = 1" + CR + u"and E.Day = 10" + CR + u"and E.CType = 'g')";
  sql += CRLF + u"or (E.Month = 1" + CR + u"and E.Day = 1" + CR + u"and E.CType = 'm')";
  EXPECT_EQ(table.Select(sql), Rows({2, 3, 5}));
  // E.EDesc and E.FileN are not columns of this table; they sit in the skipped column list.
  EXPECT_EQ(table.Select(u"SELECT E.EDesc, E.ETitle, E.FileN From tbEvent E" + CRLF + u"Where E.EID = 3"), Rows({3}));
  // The deleted row 4 is selected here because this condition does not test EState.
  EXPECT_EQ(table.Select(u"SELECT E.* From tbPrEvent E" + CRLF + u"Where E.CType = 's'" + CRLF + u"and E.Day = 1" +
                         CRLF + u"And E.Month = 1"),
            Rows({1, 4}));
  EXPECT_EQ(table.Select(u"SELECT E.* From tbPrEvent E" + CR + u"Where E.Month = 9"), Rows({6}));
}

TEST(ExprProgramConditions, EventSearchAnywhereInTheTitle) {
  std::unique_ptr<TTable> owned = EventTable();
  TTable& table = *owned;
  // The text gets a % on each side, and Quoted doubles any apostrophe, as in It's.
  auto search = [&](const std::u16string& text) {
    return table.Select(u"SELECT E.* From tbEvent E" + CR + u"Where E.ETitle Like " + Quoted(u"%" + text + u"%"));
  };
  EXPECT_EQ(search(u"\u0639\u064A\u062F"), Rows({1}));
  EXPECT_EQ(search(u"ow"), Rows({2}));
  EXPECT_EQ(search(u"It's"), Rows({6}));
  EXPECT_EQ(search(u"year"), Rows({}));  // case-sensitive
  // An empty text gives '%%', which matches every title.
  EXPECT_EQ(search(u""), Rows({1, 2, 3, 4, 5, 6}));
}

TEST(ExprProgramConditions, TypedWildcardsMatchThemselvesThroughQuotedLike) {
  TTable table("tbPhone", {{"FName", aftString, 20}});
  // Row 1 holds a literal % and row 3 a literal _, so the tests below tell a matched character
  // from a wildcard; row 5 holds c:\x.
  table.Row({"50% off"}).Row({"500 off"}).Row({"a_b"}).Row({"axb"}).Row({"c:\\x"}).Row({"It's"}).Row({"50"});
  auto anywhere = [&](const std::u16string& text) {
    // Here the searched text's own % and _ match only themselves, while the prefix and suffix act
    // as wildcards.
    return table.Select(u"SELECT * From tbPhone Where FName Like " + QuotedLike(text, u"%", u"%"));
  };
  EXPECT_EQ(anywhere(u"%"), Rows({1}));
  // 0% matches 50% off but not 500 off, so the % inside the text is matched literally.
  EXPECT_EQ(anywhere(u"0%"), Rows({1}));
  // _ matches a_b but not axb.
  EXPECT_EQ(anywhere(u"_"), Rows({3}));
  EXPECT_EQ(anywhere(u"a_b"), Rows({3}));
  EXPECT_EQ(anywhere(u"\\"), Rows({5}));
  EXPECT_EQ(anywhere(u"'"), Rows({6}));
  // 0 o matches 500 off only; in 50% off a % stands between the 0 and the blank.
  EXPECT_EQ(anywhere(u"0 o"), Rows({2}));
  EXPECT_EQ(anywhere(u""), Rows({1, 2, 3, 4, 5, 6, 7}));
  // The caller's trailing wildcard stays one: a prefix search.
  EXPECT_EQ(table.Select(u"SELECT * From tbPhone Where FName Like " + QuotedLike(u"50", u"", u"%")), Rows({1, 2, 7}));
  // With no wildcards the pattern must equal the whole field, so only row 7 matches.
  EXPECT_EQ(table.Select(u"SELECT * From tbPhone Where FName Like " + QuotedLike(u"50", u"", u"")), Rows({7}));
}

TEST(ExprProgramConditions, TodaysReminders) {
  TTable table("tbToDo", {{"TTitle", aftString, 40},
                          {"WDate", aftString, 10},
                          {"TType", aftSmallint, 0},
                          {"TState", aftSmallint, 0},
                          {"DayNum", aftSmallint, 0},
                          {"MonthDay", aftSmallint, 0},
                          {"ManageIns", aftSmallint, 0}});
  // The rows cover each TType once or more, with an inactive row 4 and a managed row 8 that the
  // outer conditions must drop.
  table.Row({"once today", "1403/05/07", int32_t(1), int32_t(1), Variant(), Variant(), int32_t(0)})
      .Row({"once tomorrow", "1403/05/08", int32_t(1), int32_t(1), Variant(), Variant(), int32_t(0)})
      .Row({"daily", "1403/01/01", int32_t(2), int32_t(1), Variant(), Variant(), int32_t(0)})
      .Row({"daily, inactive", "1403/01/01", int32_t(2), int32_t(0), Variant(), Variant(), int32_t(0)})
      .Row({"weekly today", "", int32_t(3), int32_t(1), int32_t(4), Variant(), int32_t(0)})
      .Row({"weekly other day", "", int32_t(3), int32_t(1), int32_t(5), Variant(), int32_t(0)})
      .Row({"monthly today", "", int32_t(4), int32_t(1), Variant(), int32_t(7), int32_t(0)})
      .Row({"daily, managed", "", int32_t(2), int32_t(1), Variant(), Variant(), int32_t(1)});
  // TState = 1 AND (any of four type branches) AND ManageIns = 0. Row 2's date differs, row 4 is
  // inactive, row 6 has DayNum 5 and row 8 is managed, leaving 1, 3, 5 and 7.
  std::u16string sql = u"Select * From tbToDo" + CRLF + u"Where (TState = 1)" + CRLF + u"and (((TType = 1) and (WDate = " +
                       Quoted(u"1403/05/07") + u"))" + CRLF + u"or (TType = 2)" + CRLF +
                       u"or ((TType = 3) and (DayNum = 4))" + CRLF + u"or ((TType = 4) and (MonthDay = 7)))" + CRLF +
                       u"and (ManageIns = 0)";
  EXPECT_EQ(table.Select(sql), Rows({1, 3, 5, 7}));
}

TEST(ExprProgramConditions, TimetableClashesCompareTimesAsText) {
  TTable table("tbSchedule", {{"SID", aftInteger, 0},
                              {"BTime", aftString, 5},
                              {"ETime", aftString, 5},
                              {"SDay", aftSmallint, 0}});
  // Times are fixed-width HH:MM text, so comparing them as strings orders them like times.
  table.Row({int32_t(1), "08:00", "10:00", int32_t(2)})
      .Row({int32_t(2), "10:00", "12:00", int32_t(2)})
      .Row({int32_t(3), "08:00", "10:00", int32_t(3)})
      .Row({int32_t(4), "13:00", "14:00", int32_t(2)});
  // A slot clashes when the new begin or end lies strictly inside it, on SDay 2 only.
  auto clashes = [&](const std::u16string& begin, const std::u16string& end) {
    return table.Select(u"SELECT S.SID From tbSchedule S" + CRLF + u"Where (((S.BTime < " + Quoted(begin) +
                        u") and (S.ETime > " + Quoted(begin) + u"))" + CRLF + u"or ((S.BTime < " + Quoted(end) +
                        u") and (S.ETime > " + Quoted(end) + u")))" + CRLF + u"and (S.SDay = 2)");
  };
  // 09:00 falls inside row 1; row 3 has the same times but is on day 3.
  EXPECT_EQ(clashes(u"09:00", u"09:30"), Rows({1}));
  // 11:00 falls inside row 2 and 13:30 inside row 4.
  EXPECT_EQ(clashes(u"11:00", u"13:30"), Rows({2, 4}));
  // 12:00 equals row 2's end and 13:00 equals row 4's begin; both comparisons are strict, so
  // nothing clashes.
  EXPECT_EQ(clashes(u"12:00", u"13:00"), Rows({}));
}

TEST(ExprProgramConditions, SettingsLookupsAndDaySections) {
  TTable cities("tbCity", {{"CityID", aftInteger, 0},
                           {"CityName", aftString, 30},
                           {"TownID", aftInteger, 0},
                           {"Latitude", aftDouble, 0},
                           {"Longitude", aftDouble, 0}});
  cities.Row({int32_t(1), u"\u062A\u0647\u0631\u0627\u0646", int32_t(4), 35.7, 51.4})
      .Row({int32_t(3), u"\u0645\u0634\u0647\u062F", int32_t(9), 36.3, 59.6})
      .Row({int32_t(5), u"Karaj", int32_t(4), 35.8, 51.0});
  EXPECT_EQ(cities.Select(u"SELECT C.CityName From tbCity C" + CRLF + u"Where CityID = 3"), Rows({2}));
  // Rows 1 and 3 share TownID 4.
  EXPECT_EQ(cities.Select(u"SELECT CityID, CityName From tbCity" + CRLF + u"Where TownID = 4"), Rows({1, 3}));
  EXPECT_EQ(cities.Select(u"SELECT Latitude, Longitude From tbCity" + CRLF + u"Where CityID = 5"), Rows({3}));

  TTable amal("tbAmal", {{"Month", aftSmallint, 0}, {"Day", aftSmallint, 0}});
  amal.Row({int32_t(7), int32_t(0)}).Row({int32_t(7), int32_t(5)}).Row({int32_t(7), int32_t(6)}).Row({int32_t(8), int32_t(5)});
  // in( follows the column name with no blank between them.
  EXPECT_EQ(amal.Select(u"SELECT A.* From tbAmal A" + CRLF + u"Where A.Month = 7" + CR + u"and A.Day in(0,5)"),
            Rows({1, 2}));

  TTable background("tbBackground", {{"id", aftInteger, 0}, {"FileN", aftString, 20}});
  background.Row({int32_t(1), "a.png"}).Row({int32_t(2), "b.png"});
  // A lowercase where is still found, and B.BackColor is not a column.
  EXPECT_EQ(background.Select(u"SELECT B.FileN, B.BackColor From tbBackground B" + CR + u"where B.id = 2"), Rows({2}));

  TTable doa("tbDoa", {{"DayNum", aftSmallint, 0}, {"Doa", aftString, 20}});
  doa.Row({int32_t(0), "saturday"}).Row({int32_t(6), "friday"});
  EXPECT_EQ(doa.Select(u"SELECT D.Day, D.Doa From tbDoa D" + CRLF + u"Where D.DayNum = 6"), Rows({2}));

  TTable quran("tbQuran", {{"QID", aftInteger, 0}});
  quran.Row({int32_t(4)}).Row({int32_t(5)});
  EXPECT_EQ(quran.Select(u"SELECT Q.* From tbQuran Q" + CRLF + u"Where Q.QID = 5"), Rows({2}));
}

std::unique_ptr<TTable> PhoneBook() {
  std::unique_ptr<TTable> table(new TTable("tbPhoneBook", {{"FName", aftString, 20},
                               {"LName", aftString, 20},
                               {"Tel1", aftString, 15},
                               {"Tel2", aftString, 15},
                               {"Mobile1", aftString, 15},
                               {"Mobile2", aftString, 15},
                               {"GroupID", aftInteger, 0}}));
  // Row 1 has only Tel1 and Mobile1, row 2 only the second phone fields plus Tel1, row 3 a quote
  // in its last name, and row 4 no phones and a NULL group.
  table->Row({u"\u0639\u0644\u064A", u"\u0627\u062D\u0645\u062F\u064A", "02155", Variant(), "0912", Variant(), int32_t(1)})
      .Row({"Ali", "Ahmadi", "0311", "02177", Variant(), "09121", int32_t(2)})
      .Row({"Sara", "O'Brien", Variant(), Variant(), "0935", Variant(), int32_t(2)})
      .Row({"ali", "Alavi", Variant(), Variant(), Variant(), Variant(), Variant()});
  return table;
}

TEST(ExprProgramConditions, PhoneBookFilterByTheStartOfAField) {
  std::unique_ptr<TTable> owned = PhoneBook();
  TTable& table = *owned;
  auto like = [](const char16_t* field, const std::u16string& text) {
    return std::u16string(field) + u" Like " + Quoted(text + u"%");
  };
  auto either = [](const char16_t* first, const char16_t* second, const std::u16string& text) {
    std::u16string pattern = Quoted(text + u"%");
    return u"(" + std::u16string(first) + u" Like " + pattern + u")" + u"or (" + std::u16string(second) + u" Like " +
           pattern + u")";
  };
  EXPECT_EQ(table.Filter(like(u"FName", u"\u0639\u0644")), Rows({1}));
  // Matches Ali but not ali: LIKE here is case-sensitive.
  EXPECT_EQ(table.Filter(like(u"FName", u"Al")), Rows({2}));
  // Ahmadi and Alavi start with A; row 1's last name is in another script.
  EXPECT_EQ(table.Filter(like(u"LName", u"A")), Rows({2, 4}));
  // Quoted turns O'B into 'O''B%'.
  EXPECT_EQ(table.Filter(like(u"LName", u"O'B")), Rows({3}));
  EXPECT_EQ(table.Filter(like(u"LName", u"")), Rows({1, 2, 3, 4}));
  // Row 1 matches through Tel1 and row 2 through Tel2; a NULL phone in the other branch does not
  // stop the OR.
  EXPECT_EQ(table.Filter(either(u"Tel1", u"Tel2", u"02")), Rows({1, 2}));
  // 0912 matches row 1's Mobile1 and the start of row 2's Mobile2, 09121.
  EXPECT_EQ(table.Filter(either(u"Mobile1", u"Mobile2", u"0912")), Rows({1, 2}));
  // Row 4 starts with A but its NULL GroupID fails the test.
  EXPECT_EQ(table.Filter(like(u"LName", u"A") + CRLF + u"And GroupID = 2"), Rows({2}));
  // AND binds tighter than OR: the group restricts only the second field.
  EXPECT_EQ(table.Filter(either(u"Mobile1", u"Mobile2", u"09") + CRLF + u"And GroupID = 2"), Rows({1, 2, 3}));
}

std::unique_ptr<TTable> Verses() {
  // Wide string columns, so characters outside the ANSI range are kept.
  std::unique_ptr<TTable> table(new TTable("tbAye", {{"SID", aftInteger, 0},
                         {"ANum", aftInteger, 0},
                         {"AText", aftWideString, 60},
                         {"AText2", aftWideString, 60}}));
  // The second text is the first without diacritics.
  table->Row({int32_t(1), int32_t(1), u"\u0628\u0650\u0633\u0652\u0645\u0650 \u0627\u0644\u0644\u0651\u064E\u0647\u0650", u"\u0628\u0633\u0645 \u0627\u0644\u0644\u0647"})
      .Row({int32_t(1), int32_t(2), u"\u0627\u0644\u0652\u062D\u064E\u0645\u0652\u062F\u064F", u"\u0627\u0644\u062D\u0645\u062F"})
      .Row({int32_t(2), int32_t(1), u"\u0627\u0644\u0645", u"\u0627\u0644\u0645"})
      .Row({int32_t(2), int32_t(2), u"\u0630\u064E\u0644\u0650\u0643\u064E", u"\u0630\u0644\u0643"});
  return table;
}

TEST(ExprProgramConditions, VersesOfASuraAndOneVerse) {
  std::unique_ptr<TTable> owned = Verses();
  TTable& table = *owned;
  // SID = 2 selects rows 3 and 4.
  EXPECT_EQ(table.Select(u"SELECT A.* From tbAye A" + CR + u"Where (A.SID = 2)"), Rows({3, 4}));
  // tbTrans1 is only named in the skipped FROM clause; the condition is still evaluated over this
  // table.
  EXPECT_EQ(table.Select(u"SELECT T.* From tbTrans1 T" + CR + u"Where (T.SID = 1)"), Rows({1, 2}));
  EXPECT_EQ(table.Select(u"SELECT T.* From tbTrans1 T" + CR + u"Where (T.SID = 2) and (T.ANum = 2)"), Rows({4}));
}

TEST(ExprProgramConditions, VerseSearchWithAndWithoutDiacritics) {
  std::unique_ptr<TTable> owned = Verses();
  TTable& table = *owned;
  auto exact = [](const std::u16string& text) {
    return u"Select A.* From tbAye A" + CRLF + u"Where (A.AText Like " + Quoted(u"%" + text + u"%") + u")";
  };
  auto loose = [&](const std::u16string& text, const std::u16string& bare) {
    return exact(text) + CRLF + u"or (A.AText2 Like " + Quoted(u"%" + bare + u"%") + u")";
  };
  EXPECT_EQ(table.Select(exact(u"\u0627\u0644\u0644\u0651\u064E\u0647")), Rows({1}));
  // The text without diacritics is not a substring of AText in any row, so the exact search finds
  // nothing.
  EXPECT_EQ(table.Select(exact(u"\u0627\u0644\u0644\u0647")), Rows({}));
  // The bare text is found only through AText2, the OR branch.
  EXPECT_EQ(table.Select(loose(u"\u0627\u0644\u0644\u0647", u"\u0627\u0644\u0644\u0647")), Rows({1}));
  EXPECT_EQ(table.Select(loose(u"\u0627\u0644\u062D", u"\u0627\u0644\u062D")), Rows({2}));
  // Both patterns become '%%', so every verse matches.
  EXPECT_EQ(table.Select(loose(u"", u"")), Rows({1, 2, 3, 4}));
}

}  // namespace
