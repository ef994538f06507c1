// Memo and wide-memo values in a select list, read back whole: a column
// named more than once, copies of copies through INSERT ... SELECT, the
// text functions, concatenations, COALESCE and CASE over memos, and text
// constants, over an empty, a short, a Persian and a long (many BLOB
// pages) value.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/os/Text.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/sql/DDLTableTestSupport.h"

namespace sql_memo_results_test {

using namespace ddl_table_test_support;

using TText = std::optional<std::u16string>;  // nullopt: NULL

// Longer than any fixed text size a computed column could get, and over
// many BLOB pages in both widths; blanks at both ends for the trims.
std::u16string LongText() {
  std::u16string text = u"  ";
  for (int32_t n = 0; n < 5000; ++n) text += u"Ab cD سلام ";
  return text + u"END ";
}

// S's rows by ID (1 to 4): NULL (the empty text is stored as NULL), short,
// Persian with blanks around it, long. M and W hold the same text.
const std::vector<TText>& SourceTexts() {
  static const std::vector<TText> texts = {std::nullopt, u"BE", u" سلام Dوست ", LongText()};
  return texts;
}

class TMemoFixture : public TSQLFixture {
 public:
  explicit TMemoFixture(const std::vector<TText>& texts = SourceTexts()) {
    Exec(u"CREATE TABLE S (ID INTEGER, M MEMO, W WIDEMEMO)");
    std::unique_ptr<TZIXTable> table = Table("S");
    table->Open();
    for (size_t row = 0; row < texts.size(); ++row) {
      table->Append();
      table->Fields(0)->SetAsInteger(int32_t(row + 1));
      if (const TText& text = texts[row]) {
        table->Fields(1)->SetAsString(*text);
        table->Fields(2)->SetAsString(*text);
      }
      table->Post();
    }
    table->Close();
  }

  // The rows of sql, each as its columns' texts.
  std::vector<std::vector<TText>> Rows(const std::u16string& sql) {
    Query = std::make_unique<TZIXQuery>();
    Query->SetDatabaseName("SQLDB");
    Query->SetSQL(sql);
    Query->Open();
    std::vector<std::vector<TText>> rows;
    for (Query->First(); !Query->Eof(); Query->Next()) {
      std::vector<TText>& row = rows.emplace_back();
      for (int32_t i = 0; i < Query->FieldCount(); ++i) {
        TField* field = Query->Fields(i);
        row.push_back(field->IsNull() ? TText() : TText(field->AsString()));
      }
    }
    Query->Close();
    return rows;
  }
};

// What a failed comparison shows of a text: its length, and the start and
// end of a long one.
std::string Shown(const TText& text) {
  if (!text) return "NULL";
  const std::string utf8 = WideToUtf8(*text);
  const std::string shown = text->size() <= 40 ? utf8 : WideToUtf8(text->substr(0, 20)) + "..." +
                                                            WideToUtf8(text->substr(text->size() - 20));
  std::string zeros;
  for (char16_t c : *text) zeros += c == 0 ? "\\0" : "";
  return "'" + shown + "' (" + std::to_string(text->size()) + " characters" +
         (zeros.empty() ? "" : ", with zeros " + zeros) + ")";
}

void ExpectText(const TText& got, const TText& expected, const std::string& where) {
  EXPECT_TRUE(got == expected) << where << ": got " << Shown(got) << ", expected " << Shown(expected);
}

// Every column but the first (the ID) of every row holds the source text
// of that ID.
void ExpectSourceTexts(const std::vector<std::vector<TText>>& rows, size_t expectedRows, const std::string& sql) {
  ASSERT_EQ(rows.size(), expectedRows) << sql;
  for (const std::vector<TText>& row : rows) {
    const int32_t id = std::stoi(WideToUtf8(row.at(0).value()));
    for (size_t column = 1; column < row.size(); ++column)
      ExpectText(row[column], SourceTexts().at(size_t((id - 1) % 10)),
                 sql + ", ID " + std::to_string(id) + ", column " + std::to_string(column));
  }
}

TEST(SQLMemoResults, AMemoColumnNamedMoreThanOnceGivesItsValueInEveryPlace) {
  TMemoFixture db;
  for (const std::u16string sql :
       {u"SELECT ID, M, M FROM S", u"SELECT ID, W, W, W FROM S", u"SELECT ID, M, W, M, W, M FROM S",
        u"SELECT ID, S.M, M, S.W, W FROM S WHERE ID > 0", u"SELECT ID, M, M FROM S ORDER BY ID DESC"}) {
    ExpectSourceTexts(db.Rows(sql), SourceTexts().size(), WideToUtf8(sql));
  }
}

// Each round copies the rows the round before wrote, from its column B
// into both columns: a copy of a copy of a copy is still the value.
TEST(SQLMemoResults, CopiesOfCopiesThroughInsertSelectKeepTheValue) {
  TMemoFixture db;
  for (const std::u16string type : {u"MEMO", u"WIDEMEMO"}) {
    const std::u16string source = type == u"MEMO" ? u"M" : u"W";
    db.Exec(u"DROP TABLE D; CREATE TABLE D (ID INTEGER, A " + type + u", B " + type + u")");
    db.Exec(u"INSERT INTO D (ID, A, B) SELECT ID, " + source + u", " + source + u" FROM S");
    for (int32_t round = 1; round <= 3; ++round) {
      const std::u16string from = Utf8ToWide(std::to_string(10 * (round - 1)));
      db.Exec(u"INSERT INTO D (ID, A, B) SELECT ID + 10, B, B FROM D WHERE ID > " + from + u" AND ID < " + from +
              u" + 10");
    }
    ExpectSourceTexts(db.Rows(u"SELECT ID, A, B FROM D"), 4 * SourceTexts().size(), WideToUtf8(type));
  }
}

// The engine's text rules the expected values follow: a NULL operand of a
// concatenation is the empty text, and an empty result is NULL.
TText Stored(const std::u16string& text) { return text.empty() ? TText() : TText(text); }
std::u16string Or(const TText& text) { return text.value_or(u""); }

std::u16string AsciiCase(std::u16string text, bool upper) {
  for (char16_t& c : text) {
    if (upper && c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
    if (!upper && c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  }
  return text;
}

std::u16string Trimmed(const std::u16string& text, bool start, bool end) {
  size_t first = 0, last = text.size();
  while (start && first < last && text[first] <= u' ') ++first;
  while (end && last > first && text[last - 1] <= u' ') --last;
  return text.substr(first, last - first);
}

struct TComputedCase {
  std::u16string Expression;
  // The value from the row's ID and its text (M and W hold the same).
  std::function<TText(int32_t, const TText&)> Expected;
};

const std::vector<TComputedCase>& ComputedCases() {
  static const std::vector<TComputedCase> cases = {
      {u"UPPER(M)", [](int32_t, const TText& t) { return t ? Stored(AsciiCase(*t, true)) : t; }},
      {u"UPPER(W)", [](int32_t, const TText& t) { return t ? Stored(AsciiCase(*t, true)) : t; }},
      {u"LOWER(M)", [](int32_t, const TText& t) { return t ? Stored(AsciiCase(*t, false)) : t; }},
      {u"LOWER(W)", [](int32_t, const TText& t) { return t ? Stored(AsciiCase(*t, false)) : t; }},
      {u"TRIM(M)", [](int32_t, const TText& t) { return t ? Stored(Trimmed(*t, true, true)) : t; }},
      {u"LTRIM(W)", [](int32_t, const TText& t) { return t ? Stored(Trimmed(*t, true, false)) : t; }},
      {u"RTRIM(M)", [](int32_t, const TText& t) { return t ? Stored(Trimmed(*t, false, true)) : t; }},
      {u"TRIM(UPPER(W))", [](int32_t, const TText& t) { return t ? Stored(Trimmed(AsciiCase(*t, true), true, true)) : t; }},
      {u"SUBSTRING(M FROM 2)", [](int32_t, const TText& t) { return t ? Stored(t->substr(1)) : t; }},
      {u"SUBSTRING(W FROM 2 FOR 5)", [](int32_t, const TText& t) { return t ? Stored(t->substr(1, 5)) : t; }},
      {u"M || M", [](int32_t, const TText& t) { return Stored(Or(t) + Or(t)); }},
      {u"W || M", [](int32_t, const TText& t) { return Stored(Or(t) + Or(t)); }},
      {u"M + W", [](int32_t, const TText& t) { return Stored(Or(t) + Or(t)); }},
      {u"M + '!'", [](int32_t, const TText& t) { return Stored(Or(t) + u"!"); }},
      {u"'<' || W || '>'", [](int32_t, const TText& t) { return Stored(u"<" + Or(t) + u">"); }},
      {u"UPPER(M) || LOWER(W)",
       [](int32_t, const TText& t) { return Stored(AsciiCase(Or(t), true) + AsciiCase(Or(t), false)); }},
      {u"COALESCE(M, 'none')", [](int32_t, const TText& t) { return t ? t : TText(u"none"); }},
      {u"COALESCE(W, M)", [](int32_t, const TText& t) { return t; }},
      {u"CASE WHEN ID > 2 THEN M ELSE 'small' END",
       [](int32_t id, const TText& t) { return id > 2 ? t : TText(u"small"); }},
      {u"CASE WHEN ID > 2 THEN 'big' ELSE W END", [](int32_t id, const TText& t) { return id > 2 ? TText(u"big") : t; }},
      {u"''", [](int32_t, const TText&) { return TText(); }},
      {u"UPPER('')", [](int32_t, const TText&) { return TText(); }},
      {u"CAST(ID AS VARCHAR(0))", [](int32_t, const TText&) { return TText(); }},
  };
  return cases;
}

// Each expression alone, beside the ID, and all of them in one list; the
// text a computed column holds is the whole value, however long.
TEST(SQLMemoResults, TextFunctionsAndConcatenationsOverMemosAnswerWholeValues) {
  TMemoFixture db;
  std::u16string all = u"SELECT ID";
  for (const TComputedCase& c : ComputedCases()) all += u", " + c.Expression;
  all += u" FROM S";
  auto check = [&](const std::u16string& sql, size_t firstCase, size_t caseCount) {
    std::vector<std::vector<TText>> rows;
    TSQLError error = SQLErrorOf([&] { rows = db.Rows(sql); });
    ASSERT_EQ(error.Code, 0) << WideToUtf8(sql) << ": " << error.Message;
    ASSERT_EQ(rows.size(), SourceTexts().size()) << WideToUtf8(sql);
    for (const std::vector<TText>& row : rows) {
      const int32_t id = std::stoi(WideToUtf8(row.at(0).value()));
      for (size_t n = 0; n < caseCount; ++n) {
        const TComputedCase& c = ComputedCases()[firstCase + n];
        ExpectText(row.at(n + 1), c.Expected(id, SourceTexts()[size_t(id - 1)]),
                   WideToUtf8(c.Expression) + ", ID " + std::to_string(id));
      }
    }
  };
  for (size_t n = 0; n < ComputedCases().size(); ++n)
    check(u"SELECT ID, " + ComputedCases()[n].Expression + u" FROM S", n, 1);
  check(all, 0, ComputedCases().size());
  check(u"SELECT ID, '' AS E FROM S", ComputedCases().size() - 3, 1);
}

// A computed text over a memo is a memo of the memo's width: kept by INTO
// whole, and a table asked for a text column of no size is still refused.
TEST(SQLMemoResults, AComputedTextOverAMemoIsKeptAsAMemoAndACreatedSizeZeroTextIsRefused) {
  TMemoFixture db;
  db.Exec(u"SELECT ID, UPPER(M) AS U, LOWER(W) AS L, M || W AS C INTO R FROM S");
  std::unique_ptr<TZIXTable> table = db.Table("R");
  table->Open();
  EXPECT_EQ(table->AdvFieldDefs().GetDef(1)->FDataType, aftMemo);
  EXPECT_EQ(table->AdvFieldDefs().GetDef(2)->FDataType, aftWideMemo);
  EXPECT_EQ(table->AdvFieldDefs().GetDef(3)->FDataType, aftWideMemo);
  table->Close();
  for (const std::vector<TText>& row : db.Rows(u"SELECT ID, U, L, C FROM R")) {
    const TText& text = SourceTexts()[size_t(std::stoi(WideToUtf8(row.at(0).value())) - 1)];
    ExpectText(row.at(1), text ? Stored(AsciiCase(*text, true)) : text, "U");
    ExpectText(row.at(2), text ? Stored(AsciiCase(*text, false)) : text, "L");
    ExpectText(row.at(3), Stored(Or(text) + Or(text)), "C");
  }
  for (const std::u16string type : {u"VARCHAR(0)", u"WIDEVARCHAR(0)"}) {
    TSQLError error = db.ErrorOf(u"CREATE TABLE Q (A " + type + u")");
    EXPECT_TRUE(Contains(error.Message, "30453")) << WideToUtf8(type) << ": " << error.Code << " " << error.Message;
  }
}

// An order, a grouping and DISTINCT find their rows through an index, which
// cannot hold a memo: there a computed memo is text, and a value longer
// than such a text may be is refused, never cut. A subquery's memo is its
// text, and its BLOB its bytes.
TEST(SQLMemoResults, AnOrderedComputedMemoIsTextThatRefusesALongerValueAndASubqueryReadsAMemosText) {
  TMemoFixture db;
  for (const std::u16string sql : {u"SELECT ID, RTRIM(M) || 'X' AS C FROM S WHERE ID < 4 ORDER BY C",
                                   u"SELECT ID, RTRIM(W) || 'X' AS C FROM S WHERE ID < 4 ORDER BY C"}) {
    std::vector<std::vector<TText>> rows = db.Rows(sql);
    std::sort(rows.begin(), rows.end());
    // A NULL memo joined to 'X' is 'X'.
    const std::vector<std::vector<TText>> expected = {
        {u"1", u"X"}, {u"2", u"BEX"}, {u"3", u" سلام DوستX"}};
    EXPECT_TRUE(rows == expected) << WideToUtf8(sql);
  }
  for (const std::u16string sql : {u"SELECT M || 'X' AS C FROM S ORDER BY C", u"SELECT DISTINCT UPPER(W) FROM S",
                                   u"SELECT TRIM(M) AS T, COUNT(*) FROM S GROUP BY T"}) {
    TSQLError error = SQLErrorOf([&] { db.Rows(sql); });
    EXPECT_EQ(error.Code, 20056) << WideToUtf8(sql) << ": " << error.Message;
  }
  for (int32_t id = 1; id <= 4; ++id) {
    const std::u16string number = Utf8ToWide(std::to_string(id));
    std::vector<std::vector<TText>> rows =
        db.Rows(u"SELECT ID, (SELECT M FROM S WHERE ID = " + number + u"), (SELECT W FROM S WHERE ID = " + number +
                u"), (SELECT UPPER(W) FROM S WHERE ID = " + number + u") FROM S WHERE ID = 1");
    ASSERT_EQ(rows.size(), 1u);
    const TText& text = SourceTexts()[size_t(id - 1)];
    ExpectText(rows[0][1], text, "memo subquery, ID " + std::to_string(id));
    ExpectText(rows[0][2], text, "wide memo subquery, ID " + std::to_string(id));
    ExpectText(rows[0][3], text ? Stored(AsciiCase(*text, true)) : text, "UPPER subquery, ID " + std::to_string(id));
  }
  db.Exec(u"CREATE TABLE B (ID INTEGER, X BLOB)");
  db.Exec(u"INSERT INTO B (ID, X) VALUES (1, :X)", [](TZIXQuery& q) { q.ParamByName(u"X").SetAsBlob("the bytes"); });
  db.Exec(u"INSERT INTO B (ID) VALUES (2)");
  const std::vector<std::vector<TText>> blobRows =
      db.Rows(u"SELECT ID, (SELECT X FROM B WHERE ID = 1), (SELECT X FROM B WHERE ID = 2) FROM B WHERE ID = 1");
  ASSERT_EQ(blobRows.size(), 1u);
  ExpectText(blobRows[0][1], u"the bytes", "BLOB subquery");
  ExpectText(blobRows[0][2], std::nullopt, "NULL BLOB subquery");
}

// A set operation of a memo with a text or with a memo of the other width
// answers a memo column, wide when either side is: under ALL every value
// comes back whole, however long. Compared (UNION, INTERSECT, EXCEPT) the
// column is text as DISTINCT makes a computed memo, and a value longer
// than such a text is refused, never cut. (INTERSECT and EXCEPT order
// their inputs, which a stored memo cannot be, as in ORDER BY.)
TEST(SQLMemoResults, SetOperationsCombineMemosWithTextsAndWithEachOther) {
  TMemoFixture db;
  // Texts shorter than their columns, 8-bit and wide.
  db.Exec(u"CREATE TABLE T (ID INTEGER, V VARCHAR(20), WV WIDEVARCHAR(20))");
  db.Exec(u"INSERT INTO T VALUES (1, 'ab', 'Ωz')");
  const std::vector<TText>& source = SourceTexts();
  const std::vector<TText> shortSource(source.begin(), source.end() - 1);
  auto with = [](std::vector<TText> texts, const std::vector<TText>& more) {
    texts.insert(texts.end(), more.begin(), more.end());
    return texts;
  };
  const std::vector<TText> fourX(4, TText(u"x"));
  std::vector<TText> upperSource;
  for (const TText& text : source) upperSource.push_back(text ? TText(AsciiCase(*text, true)) : text);
  struct TSetCase {
    std::u16string Sql;
    std::vector<TText> Expected;  // in any order
  };
  const std::vector<TSetCase> cases = {
      {u"SELECT M FROM S UNION ALL SELECT 'x' FROM S", with(source, fourX)},
      {u"SELECT 'x' FROM S UNION ALL SELECT M FROM S", with(source, fourX)},
      {u"SELECT W FROM S UNION ALL SELECT 'x' FROM S", with(source, fourX)},
      {u"SELECT 'x' FROM S UNION ALL SELECT W FROM S", with(source, fourX)},
      {u"SELECT M FROM S UNION ALL SELECT W FROM S", with(source, source)},
      {u"SELECT W FROM S UNION ALL SELECT M FROM S", with(source, source)},
      {u"SELECT M FROM S WHERE ID < 4 UNION SELECT 'BE' FROM S", shortSource},
      {u"SELECT 'BE' FROM S UNION SELECT W FROM S WHERE ID < 4", shortSource},
      {u"SELECT M FROM S WHERE ID < 4 UNION SELECT W FROM S WHERE ID < 4", shortSource},
      {u"SELECT M FROM S WHERE ID = 2 UNION ALL SELECT V FROM T", {u"BE", u"ab"}},
      {u"SELECT WV FROM T UNION ALL SELECT M FROM S WHERE ID = 2", {u"Ωz", u"BE"}},
      {u"SELECT V FROM T UNION ALL SELECT W FROM S WHERE ID = 3", {u"ab", source[2]}},
      {u"SELECT V FROM T UNION ALL SELECT WV FROM T", {u"ab", u"Ωz"}},
      {u"SELECT UPPER(M) FROM S UNION ALL SELECT 'x' FROM S", with(upperSource, fourX)},
      {u"SELECT 'x' FROM S UNION ALL SELECT M || '' FROM S", with(source, fourX)},
      {u"SELECT TRIM(M) FROM S WHERE ID < 4 INTERSECT SELECT 'BE' FROM S", {u"BE"}},
      {u"SELECT 'BE' FROM S INTERSECT SELECT UPPER(W) FROM S WHERE ID < 4", {u"BE"}},
      {u"SELECT RTRIM(W) FROM S WHERE ID < 4 EXCEPT SELECT 'BE' FROM S", {std::nullopt, Trimmed(*source[2], false, true)}},
      {u"SELECT M || '' FROM S WHERE ID < 4 EXCEPT ALL SELECT LTRIM(W) FROM S WHERE ID = 2",
       {std::nullopt, source[2]}},
  };
  for (const TSetCase& c : cases) {
    std::vector<std::vector<TText>> rows;
    TSQLError error = SQLErrorOf([&] { rows = db.Rows(c.Sql); });
    ASSERT_EQ(error.Code, 0) << WideToUtf8(c.Sql) << ": " << error.Message;
    std::vector<TText> got, expected = c.Expected;
    for (const std::vector<TText>& row : rows) got.push_back(row.at(0));
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(got.size(), expected.size()) << WideToUtf8(c.Sql);
    for (size_t n = 0; n < got.size(); ++n) ExpectText(got[n], expected[n], WideToUtf8(c.Sql));
  }
  for (const std::u16string sql : {u"SELECT M FROM S UNION SELECT 'x' FROM S", u"SELECT 'x' FROM S UNION SELECT W FROM S"}) {
    TSQLError error = SQLErrorOf([&] { db.Rows(sql); });
    EXPECT_EQ(error.Code, 20056) << WideToUtf8(sql) << ": " << error.Message;
  }
}

// Random expressions over random memos, against a model of the engine's
// text rules: a NULL operand of || is the empty text, and an empty result
// is read as NULL. Whether a function's empty text counts as NULL inside
// an expression is not asked: COALESCE passes over stored values and
// constants only. Texts run to 7,500 characters, past any fixed size and
// over many BLOB pages, of letters, blanks and Arabic letters that both
// widths hold.
using TValue = std::optional<std::u16string>;

struct TRandomExpression {
  std::u16string Sql;
  std::function<TValue(int32_t id, const TText& text)> Eval;
};

std::u16string RandomWord(std::mt19937& random) {
  static const std::u16string letters = u"aBcDxY سلام";
  std::u16string word;
  const int32_t length = 1 + int32_t(random() % 4);
  for (int32_t n = 0; n < length; ++n) word += letters[random() % letters.size()];
  return word;
}

TText RandomText(std::mt19937& random) {
  switch (random() % 6) {
    case 0: return std::nullopt;
    case 1: return u"  ";
    default: break;
  }
  const int32_t words = random() % 3 == 0 ? 1 + int32_t(random() % 1500) : 1 + int32_t(random() % 6);
  std::u16string text;
  for (int32_t n = 0; n < words; ++n) text += (random() % 3 == 0 ? u" " : u"") + RandomWord(random);
  return text;
}

TRandomExpression RandomExpression(std::mt19937& random, int32_t depth) {
  const uint32_t choice = depth <= 0 ? random() % 3 : random() % 13;
  auto one = [&] { return RandomExpression(random, depth - 1); };
  auto unary = [&](const std::u16string& name, std::function<std::u16string(const std::u16string&)> apply) {
    TRandomExpression x = one();
    return TRandomExpression{name + u"(" + x.Sql + u")", [x, apply](int32_t id, const TText& t) -> TValue {
                               const TValue v = x.Eval(id, t);
                               return v ? TValue(apply(*v)) : v;
                             }};
  };
  switch (choice) {
    case 0: return {u"M", [](int32_t, const TText& t) { return t; }};
    case 1: return {u"W", [](int32_t, const TText& t) { return t; }};
    case 2: {
      const std::u16string word = RandomWord(random);
      return {u"'" + word + u"'", [word](int32_t, const TText&) { return TValue(word); }};
    }
    case 3: return unary(u"UPPER", [](const std::u16string& v) { return AsciiCase(v, true); });
    case 4: return unary(u"LOWER", [](const std::u16string& v) { return AsciiCase(v, false); });
    case 5: return unary(u"TRIM", [](const std::u16string& v) { return Trimmed(v, true, true); });
    case 6: return unary(u"LTRIM", [](const std::u16string& v) { return Trimmed(v, true, false); });
    case 7: return unary(u"RTRIM", [](const std::u16string& v) { return Trimmed(v, false, true); });
    case 8: {
      TRandomExpression x = one();
      const int32_t from = 1 + int32_t(random() % 5);
      const bool counted = random() % 2 == 0;
      const int32_t count = 1 + int32_t(random() % 8);
      const std::u16string number = Utf8ToWide(std::to_string(from));
      return {u"SUBSTRING(" + x.Sql + u" FROM " + number +
                  (counted ? u" FOR " + Utf8ToWide(std::to_string(count)) : u"") + u")",
              [x, from, counted, count](int32_t id, const TText& t) -> TValue {
                const TValue v = x.Eval(id, t);
                if (!v) return v;
                if (size_t(from - 1) >= v->size()) return TValue(u"");
                return v->substr(size_t(from - 1), counted ? size_t(count) : std::u16string::npos);
              }};
    }
    case 9: case 10: {
      TRandomExpression x = one(), y = one();
      return {u"(" + x.Sql + u" || " + y.Sql + u")", [x, y](int32_t id, const TText& t) -> TValue {
                const TValue a = x.Eval(id, t), b = y.Eval(id, t);
                if (!a && !b) return std::nullopt;
                return a.value_or(u"") + b.value_or(u"");
              }};
    }
    case 11: {
      TRandomExpression x = RandomExpression(random, 0), y = one();
      return {u"COALESCE(" + x.Sql + u", " + y.Sql + u")",
              [x, y](int32_t id, const TText& t) { return x.Eval(id, t) ? x.Eval(id, t) : y.Eval(id, t); }};
    }
    default: {
      TRandomExpression x = one(), y = one();
      const int32_t bound = int32_t(random() % 8);
      return {u"CASE WHEN ID > " + Utf8ToWide(std::to_string(bound)) + u" THEN " + x.Sql + u" ELSE " + y.Sql +
                  u" END",
              [x, y, bound](int32_t id, const TText& t) { return id > bound ? x.Eval(id, t) : y.Eval(id, t); }};
    }
  }
}

// Expressions per run: 150 in ./test.sh (60 under the sanitizers);
// ZIX_MEMO_EXPRESSIONS sets the number and ZIX_MEMO_SEED the seed.
TEST(SQLMemoResults, RandomTextExpressionsOverMemosGiveTheModelsWholeValues) {
  const uint32_t seed = uint32_t(RandomRunLength("ZIX_MEMO_SEED", 20261216, 20261216));
  const int32_t count = RandomRunLength("ZIX_MEMO_EXPRESSIONS", 150, 60);
  std::mt19937 random(seed);
  std::vector<TText> texts;
  for (int32_t row = 0; row < 8; ++row) texts.push_back(RandomText(random));
  TMemoFixture db(texts);
  for (int32_t expressionNo = 0; expressionNo < count; ++expressionNo) {
    const TRandomExpression expression = RandomExpression(random, 3);
    const std::u16string sql = u"SELECT ID, " + expression.Sql + u" FROM S";
    const std::string where = WideToUtf8(sql) + " (seed " + std::to_string(seed) + ", expression " +
                              std::to_string(expressionNo) + ")";
    std::vector<std::vector<TText>> rows;
    TSQLError error = SQLErrorOf([&] { rows = db.Rows(sql); });
    ASSERT_EQ(error.Code, 0) << where << ": " << error.Message;
    ASSERT_EQ(rows.size(), texts.size()) << where;
    for (const std::vector<TText>& row : rows) {
      const int32_t id = std::stoi(WideToUtf8(row.at(0).value()));
      const TValue expected = expression.Eval(id, texts[size_t(id - 1)]);
      ASSERT_TRUE(row.at(1).value_or(u"") == expected.value_or(u""))
          << where << ", ID " << id << ": got " << Shown(row.at(1)) << ", expected " << Shown(expected);
    }
  }
}

}  // namespace sql_memo_results_test
