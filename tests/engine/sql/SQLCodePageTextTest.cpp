// Text against what 8-bit and wide columns keep of it. An 8-bit column
// (CHAR, VARCHAR, MEMO) keeps text in its code page: the Persian yeh as the
// Arabic one, Persian digits as ASCII digits, and no character the code
// page lacks. A row is found by exactly the text that wrote it, in every
// form of comparison, over the column or an expression of it, with or
// without an index; a character the code page lacks matches no 8-bit
// value, not even a stored '?'. A wide column keeps every text whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/os/Text.h"
#include "tests/engine/sql/DDLTableTestSupport.h"

namespace sql_code_page_text_test {

using namespace ddl_table_test_support;

// A memo column takes no index.
struct TColumnKind {
  std::u16string Type;
  bool Wide;
  bool Memo;
};

const std::vector<TColumnKind> ColumnKinds = {
    {u"VARCHAR(10)", false, false}, {u"CHAR(4)", false, false},      {u"MEMO", false, true},
    {u"WIDEVARCHAR(10)", true, false}, {u"WIDEMEMO", true, true},
};

// The texts rows 1 to 5 are written with: a Persian yeh, an Arabic yeh, a
// Persian five, a question mark, and last a text of the column's own (an
// 8-bit column cannot take the omega).
const std::vector<std::u16string> CommonTexts = {u"ی", u"ي", u"۵", u"?"};
const std::u16string LastAnsiText = u"z";
const std::u16string LastWideText = u"Ω";

// A condition on x and the ids it selects in an 8-bit and in a wide
// column (of a memo too unless said otherwise).
struct TTextCondition {
  std::u16string Condition;
  std::vector<std::string> AnsiIds;
  std::vector<std::string> WideIds;
  bool MemoToo = true;
};

const std::vector<TTextCondition> TextConditions = {
    {u"x = 'ی'", {"1", "2"}, {"1"}},
    {u"'ی' = x", {"1", "2"}, {"1"}},
    {u"x = 'ي'", {"1", "2"}, {"2"}},
    {u"x = '۵'", {"3"}, {"3"}},
    {u"x = '5'", {"3"}, {}},
    {u"x = '?'", {"4"}, {"4"}},
    {u"x = 'Ω'", {}, {"5"}},
    {u"x = 'یΩ'", {}, {}},
    {u"x <> 'ی'", {"3", "4", "5"}, {"2", "3", "4", "5"}},
    {u"x <> 'Ω'", {"1", "2", "3", "4", "5"}, {"1", "2", "3", "4"}},
    {u"x >= 'ی' AND x <= 'ی'", {"1", "2"}, {"1"}},
    {u"'ی' <= x AND 'ی' >= x", {"1", "2"}, {"1"}},
    {u"x < 'ی' OR x > 'ی'", {"3", "4", "5"}, {"2", "3", "4", "5"}},
    {u"x >= '۵' AND x <= '۵'", {"3"}, {"3"}},
    {u"x >= 'Ω' AND x <= 'Ω'", {}, {"5"}},
    {u"x < 'Ω' OR x > 'Ω'", {"1", "2", "3", "4", "5"}, {"1", "2", "3", "4"}},
    {u"x BETWEEN 'ی' AND 'ی'", {"1", "2"}, {"1"}},
    {u"x NOT BETWEEN 'ی' AND 'ی'", {"3", "4", "5"}, {"2", "3", "4", "5"}},
    {u"x BETWEEN 'Ω' AND 'Ω'", {}, {"5"}},
    {u"x IN ('ی', '۵')", {"1", "2", "3"}, {"1", "3"}},
    {u"x IN ('Ω')", {}, {"5"}},
    {u"x NOT IN ('ی')", {"3", "4", "5"}, {"2", "3", "4", "5"}},
    {u"x LIKE 'ی'", {"1", "2"}, {"1"}},
    {u"x LIKE 'ی%'", {"1", "2"}, {"1"}},
    {u"x LIKE '%ی'", {"1", "2"}, {"1"}},
    {u"x NOT LIKE '%ی'", {"3", "4", "5"}, {"2", "3", "4", "5"}},
    {u"x LIKE 'Ω%'", {}, {"5"}},
    {u"x LIKE '%Ω'", {}, {"5"}},
    {u"x + '' = 'ی'", {"1", "2"}, {"1"}},
    {u"x + 'a' = 'یa'", {"1", "2"}, {"1"}},
    {u"x + 'a' = 'Ωa'", {}, {"5"}},
    {u"UPPER(x) = 'ی'", {"1", "2"}, {"1"}},
    {u"TRIM(x) IN ('ی')", {"1", "2"}, {"1"}},
    {u"x + '' BETWEEN '۵' AND '۵'", {"3"}, {"3"}},
    {u"LOWER(x) LIKE '%ی%'", {"1", "2"}, {"1"}},
    {u"x = 'ی' + ''", {"1", "2"}, {"1"}},
    {u"x + 'a' = 'ی' || 'a'", {"1", "2"}, {"1"}},
    {u"x = 'Ω' + ''", {}, {"5"}},
    {u"'ی' IN (x)", {"1", "2"}, {"1"}},
    {u"'ی' IN ('z', x, 'ی' + '')", {"1", "2", "3", "4", "5"}, {"1", "2", "3", "4", "5"}},
    {u"'Ω' IN (x, UPPER(x))", {}, {"5"}},
    {u"'۵' BETWEEN x AND x", {"3"}, {"3"}},
    // A memo's value subquery cannot be compared with text yet (30052 for
    // MEMO, no match for WIDEMEMO), whatever the text.
    {u"(SELECT TOP 1 x FROM t WHERE id = 2) = 'ی' AND id = 1", {"1"}, {}, false},
    {u"'۵' = (SELECT TOP 1 x FROM t WHERE id = 3) AND id = 3", {"3"}, {"3"}, false},
    {u"(SELECT TOP 1 x FROM t WHERE id = 4) = 'Ω' AND id = 4", {}, {}, false},
};

// Table t (id, x) of the column kind with rows 1 to 5.
void MakeTextTable(TSQLFixture& db, const TColumnKind& kind) {
  db.Exec(u"CREATE TABLE t (id INTEGER, x " + kind.Type + u")");
  std::vector<std::u16string> texts = CommonTexts;
  texts.push_back(kind.Wide ? LastWideText : LastAnsiText);
  for (size_t row = 0; row < texts.size(); ++row)
    db.Exec(u"INSERT INTO t VALUES (" + AnsiToWide(std::to_string(row + 1)) + u", '" + texts[row] + u"')");
}

TEST(SQLCodePageText, AConstantFindsTheRowsItsTextWroteInEveryFormWithAndWithoutAnIndex) {
  for (const TColumnKind& kind : ColumnKinds) {
    TSQLFixture db;
    MakeTextTable(db, kind);
    std::vector<std::u16string> indexes = {u""};
    if (!kind.Memo) indexes.insert(indexes.end(), {u"(x)", u"(x DESC)", u"(x NOCASE)"});
    for (const std::u16string& index : indexes) {
      if (!index.empty()) db.Exec(u"CREATE INDEX ix ON t " + index);
      for (const TTextCondition& condition : TextConditions) {
        if (condition.MemoToo || !kind.Memo) {
          EXPECT_EQ(RowsOf(u"SELECT id FROM t WHERE " + condition.Condition + u" ORDER BY id"),
                    kind.Wide ? condition.WideIds : condition.AnsiIds)
              << WideToUtf8(kind.Type + u": " + condition.Condition + u" " + index);
        }
      }
      if (!index.empty()) db.Exec(u"DROP INDEX t.ix");
    }
  }
}

}  // namespace sql_code_page_text_test

namespace sql_code_page_text_test {

// Sets parameter name of the query to text, as 8-bit (SetAsString) or wide
// text (SetAsWideString).
void SetText(TZIXQuery& query, const std::u16string& name, const std::u16string& text, bool wide) {
  if (wide)
    query.ParamByName(name).SetAsWideString(text);
  else
    query.ParamByName(name).SetAsString(text);
}

TEST(SQLCodePageText, TextBoundToAWideColumnArrivesWholeAndAn8BitColumnRefusesWhatItCannotKeep) {
  const std::u16string lossy = u"Ω😀ی";
  // (column, type, what the column keeps of "ی۵")
  struct TBoundColumn {
    std::u16string Name;
    bool Wide;
  };
  const std::vector<TBoundColumn> columns = {{u"v", false}, {u"m", false}, {u"w", true}, {u"wm", true}};
  for (bool wideParam : {false, true}) {
    TSQLFixture db;
    db.Exec(u"CREATE TABLE p (id INTEGER, v VARCHAR(10), m MEMO, w WIDEVARCHAR(10), wm WIDEMEMO)");
    int32_t id = 0;
    for (const TBoundColumn& column : columns) {
      const std::u16string insert = u"INSERT INTO p (id, " + column.Name + u") VALUES (:id, :t)";
      const std::u16string select = u"SELECT " + column.Name + u" FROM p WHERE id = ";
      // Text every column can hold is stored as the column keeps it.
      ++id;
      db.Exec(insert, [&](TZIXQuery& query) {
        query.ParamByName(u"id").SetAsInteger(id);
        SetText(query, u"t", u"ی۵", wideParam);
      });
      EXPECT_EQ(RowsOf(select + AnsiToWide(std::to_string(id))),
                std::vector<std::string>{WideToUtf8(column.Wide ? u"ی۵" : u"ي5")})
          << WideToUtf8(column.Name) << (wideParam ? " wide" : " 8-bit");
      // Text with characters the code page lacks.
      ++id;
      const TSQLError error = db.ErrorOf(insert, [&](TZIXQuery& query) {
        query.ParamByName(u"id").SetAsInteger(id);
        SetText(query, u"t", lossy, wideParam);
      });
      if (column.Wide) {
        EXPECT_EQ(error.Code, 0) << error.Message;
        EXPECT_EQ(RowsOf(select + AnsiToWide(std::to_string(id))), std::vector<std::string>{WideToUtf8(lossy)})
            << WideToUtf8(column.Name) << (wideParam ? " wide" : " 8-bit");
      } else {
        EXPECT_EQ(error.Code, 30507) << WideToUtf8(column.Name);
        EXPECT_TRUE(Contains(error.Message, "'" + WideToUtf8(column.Name) + "'")) << error.Message;
        EXPECT_TRUE(Contains(error.Message, "U+03A9")) << error.Message;
        EXPECT_TRUE(RowsOf(select + AnsiToWide(std::to_string(id))).empty());
      }
    }
  }
}

TEST(SQLCodePageText, AnExplicitCastToVarcharKeepsTheQuestionMarkItAskedFor) {
  TSQLFixture db;
  db.Exec(u"CREATE TABLE p (id INTEGER, v VARCHAR(10), w WIDEVARCHAR(10))");
  db.Exec(u"INSERT INTO p VALUES (1, CAST('Ωی' AS VARCHAR(5)), CAST('Ωی' AS VARCHAR(5)))");
  db.Exec(u"INSERT INTO p (id, v) VALUES (2, CAST(:t AS VARCHAR(5)))",
          [](TZIXQuery& query) { query.ParamByName(u"t").SetAsString(u"Ωی"); });
  EXPECT_EQ(RowsOf(u"SELECT id, v, w FROM p ORDER BY id"),
            (std::vector<std::string>{WideToUtf8(u"1|?ي|?ي"), WideToUtf8(u"2|?ي|~")}));
}

// A query run again with new text: each run finds what the text wrote,
// also where the first run's plan is kept for the next ones.
TEST(SQLCodePageText, APreparedComparisonSpellsEachNewParameterValue) {
  for (int32_t setup = 0; setup < 4; ++setup) {
    const bool multiUser = setup % 2 == 1, indexed = setup >= 2;
    TSQLFixture db;
    if (!multiUser) {
      db.Database->Close();
      db.Database->SetMultiUser(false);
      db.Database->Open();
    }
    MakeTextTable(db, ColumnKinds[0]);
    if (indexed) db.Exec(u"CREATE INDEX ix ON t (x)");
    db.Query.reset();
    TZIXQuery prepared;
    prepared.SetDatabaseName("SQLDB");
    prepared.SetSQL(u"SELECT id FROM t WHERE x = :t");
    prepared.Prepare();
    // (the text, set wide, the ids)
    struct TRun {
      std::u16string Text;
      bool Wide;
      std::vector<std::string> Ids;
    };
    const std::vector<TRun> runs = {
        {u"z", false, {"5"}}, {u"?", false, {"4"}}, {u"ی", false, {"1", "2"}}, {u"Ω", false, {}},
        {u"z", true, {"5"}},  {u"ی", true, {"1", "2"}}, {u"۵", true, {"3"}},   {u"Ω", true, {}},
        {u"5", false, {"3"}}, {u"z", false, {"5"}}, {u"۵", false, {"3"}},
    };
    for (const TRun& run : runs) {
      SetText(prepared, u"t", run.Text, run.Wide);
      prepared.Open();
      std::vector<std::string> ids = DataRows(prepared);
      std::sort(ids.begin(), ids.end());
      EXPECT_EQ(ids, run.Ids) << WideToUtf8(run.Text) << (run.Wide ? " wide" : " 8-bit")
                                             << (multiUser ? ", several processes" : ", one process")
                                             << (indexed ? ", indexed" : "");
      prepared.Close();
    }
    // A file of one process kept the plan for the runs of one kind of text.
    if (!multiUser) {
      EXPECT_GT(prepared.StmtHandle()->KeptPlanRunCount(), 0);
    }
  }
}

}  // namespace sql_code_page_text_test

namespace sql_code_page_text_test {

// Each column's default and each row as another process reads the file,
// in UTF-8.
std::string DefaultsAndRows(TZIXTable& table) {
  std::string text;
  table.InitFieldDefs();
  for (int32_t i = 0; i < table.AdvFieldDefs().GetCount(); ++i) {
    const TZIXAdvFieldDef& field = *table.AdvFieldDefs().GetDef(i);
    if (!field.FDefaultValue.IsNull()) text += field.FName + "=" + WideToUtf8(field.FDefaultValue.AsWideString()) + "\n";
  }
  table.Open();
  for (table.First(); !table.Eof(); table.Next())
    for (int32_t i = 0; i < table.FieldCount(); ++i)
      text += (i ? "|" : "") + WideToUtf8(table.Fields(i)->AsString()) + (i + 1 == table.FieldCount() ? "\n" : "");
  table.Close();
  return text;
}

TEST(SQLCodePageText, AWideColumnsDefaultKeepsItsTextAndAn8BitColumnRefusesItAsAValue) {
  TSQLFixture db;
  db.Exec(u"CREATE TABLE q (id INTEGER, w WIDEVARCHAR(10) DEFAULT 'Ω', x WIDEVARCHAR(10) DEFAULT ('یΩ' + '😀'), "
          u"v VARCHAR(10) DEFAULT 'ی')");
  db.Exec(u"INSERT INTO q (id) VALUES (1)");
  db.Exec(u"ALTER TABLE q ADD (y WIDEVARCHAR(5) DEFAULT 'ω')");
  // Read back from the file by the next opener.
  db.Query.reset();
  db.Database->Close();
  db.Database->Open();
  db.Exec(u"INSERT INTO q (id) VALUES (2)");
  const std::vector<std::string> rows = {WideToUtf8(u"1|Ω|یΩ😀|ي|ω"), WideToUtf8(u"2|Ω|یΩ😀|ي|ω")};
  EXPECT_EQ(RowsOf(u"SELECT * FROM q ORDER BY id"), rows);
  // As the same text inserted: found by the text.
  EXPECT_EQ(RowsOf(u"SELECT id FROM q WHERE w = 'Ω' AND x = 'یΩ😀' AND v = 'ی' AND y = 'ω' ORDER BY id"),
            (std::vector<std::string>{"1", "2"}));
  db.Query.reset();
  db.Database->Close();
  EXPECT_EQ(DescribeInAnotherProcess(db.File, "q", DefaultsAndRows),
            WideToUtf8(u"w=\"Ω\"\nx=\"یΩ😀\"\nv=\"ی\"\ny=\"ω\"\n") + rows[0] + "\n" + rows[1] + "\n");
  db.Database->Open();
  // An 8-bit column cannot keep the value: the refusal names the column
  // and the character, as for a value inserted, and no table is made.
  for (const std::u16string type : {u"VARCHAR(10)", u"CHAR(4)", u"MEMO"}) {
    for (const std::u16string value : {u"'Ω'", u"('a' + 'Ω')"}) {
      const TSQLError error = db.ErrorOf(u"CREATE TABLE r (id INTEGER, v " + type + u" DEFAULT " + value + u")");
      EXPECT_EQ(error.Code, 30507) << WideToUtf8(type + u" " + value) << ": " << error.Message;
      EXPECT_TRUE(Contains(error.Message, "'v'") && Contains(error.Message, "U+03A9")) << error.Message;
      EXPECT_FALSE(Contains(error.Message, "Name")) << error.Message;
      EXPECT_FALSE(db.Table("r")->Exists());
    }
  }
}

}  // namespace sql_code_page_text_test

namespace sql_code_page_text_test {

TEST(SQLCodePageText, ACutToTheColumnsSizeNeverSplitsACharacter) {
  TSQLFixture db;
  db.Exec(u"CREATE TABLE q (id INTEGER, x WIDEVARCHAR(3), y WIDEVARCHAR(10))");
  db.Exec(u"INSERT INTO q (id, x, y) VALUES (1, 'ab😀', 'ab😀c')");
  db.Exec(u"INSERT INTO q (id, x, y) VALUES (2, 'a😀b', 'cd😀')");
  db.Exec(u"INSERT INTO q (id, x) SELECT 3, y FROM q WHERE id = 1");
  db.Exec(u"INSERT INTO q (id, y) VALUES (4, 'ab😀c')");
  db.Exec(u"UPDATE q SET x = y WHERE id = 4");
  db.Exec(u"INSERT INTO q (id) VALUES (8)");
  db.Exec(u"UPDATE q SET x = 'cd😀' WHERE id = 8");
  for (bool wide : {false, true})
    db.Exec(u"INSERT INTO q (id, x) VALUES (:id, :x)", [&](TZIXQuery& query) {
      query.ParamByName(u"id").SetAsInteger(wide ? 6 : 5);
      SetText(query, u"x", u"ef😀", wide);
    });
  std::unique_ptr<TZIXTable> table = db.Table("q");
  AppendRows(*table, {{u"7", u"gh😀"}});
  EXPECT_EQ(RowsOf(u"SELECT id, x, CAST(y AS WIDEVARCHAR(3)), CAST(y AS WIDEVARCHAR(4)) FROM q ORDER BY id"),
            (std::vector<std::string>{WideToUtf8(u"1|ab|ab|ab😀"), WideToUtf8(u"2|a😀|cd|cd😀"), "3|ab|~|~",
                                      WideToUtf8(u"4|ab|ab|ab😀"), "5|ef|~|~", "6|ef|~|~", "7|gh|~|~",
                                      "8|cd|~|~"}));
  EXPECT_EQ(RowsOf(u"SELECT id FROM q WHERE x = 'ab' OR x = 'cd' OR x = 'ef' OR x = 'gh' ORDER BY id"),
            (std::vector<std::string>{"1", "3", "4", "5", "6", "7", "8"}));
}

}  // namespace sql_code_page_text_test
