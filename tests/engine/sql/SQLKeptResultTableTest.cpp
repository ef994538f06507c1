// One query component running statement after statement, as a program's
// query does (Close, a new text, Open): the result table of a plain
// SELECT is kept from one statement to the next and filled again. Each
// statement shows only its own rows, its own column names and its own
// values (memo values too); a result with an order or DISTINCT, or with
// other columns, gets a table of its own; the query keeps one table for
// each of its last few column lists, so that statements alternating
// between them each find theirs; and the query leaves no temporary table
// behind when it goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/ZIXMain.h"
#include "engine/sql/ZIXKeptResultTable.h"
#include "platform/os/Text.h"
#include "tests/engine/sql/DDLTableTestSupport.h"
#include "tests/engine/sql/QueryTestSupport.h"

namespace sql_kept_result_table_test {

using namespace ddl_table_test_support;

std::vector<std::string> TemporaryTables() {
  std::vector<std::string> names = ZIXDefaultSession()->GetTableNames("TEMP");
  std::sort(names.begin(), names.end());
  return names;
}

// A statement and what it shows: the column names, then the rows.
struct TStatementCase {
  std::u16string SQL;
  std::vector<std::string> Result;
};

// T: A 3, 1, 2, 5 with texts B and memos M; one query component that
// runs every statement.
class TKeptFixture : public TSQLFixture {
 public:
  TKeptFixture() {
    Exec(u"CREATE TABLE T (A INTEGER, B VARCHAR(40), M MEMO)");
    std::unique_ptr<TZIXTable> table = Table("T");
    AppendRows(*table, {{u"3", u"c", u"memo three"},
                        {u"1", u"a", u"memo one"},
                        {u"2", u"b", u"memo two"},
                        {u"5", u"e", u"memo five"}});
    Reader = std::make_unique<TZIXQuery>();
    Reader->SetDatabaseName("SQLDB");
  }
  ~TKeptFixture() { Reader.reset(); }

  // The column names, then the rows, of sql run through the one query.
  std::vector<std::string> Run(const std::u16string& sql) {
    Reader->Close();
    Reader->SetSQL(sql);
    Reader->Open();
    std::string names;
    for (int32_t i = 0; i < Reader->FieldCount(); ++i)
      names += (i == 0 ? "" : "|") + WideToUtf8(Reader->Fields(i)->FieldName());
    std::vector<std::string> result = {names};
    for (const std::string& row : DataRows(*Reader)) result.push_back(row);
    EXPECT_EQ(Reader->RecordCount(), int32_t(result.size() - 1)) << WideToUtf8(sql);
    Reader->Close();
    return result;
  }

  std::unique_ptr<TZIXQuery> Reader;
};

TEST(SQLKeptResultTable, EachStatementShowsItsOwnColumnsAndRowsOnly) {
  // In turn through one query: each after a statement of the same
  // columns, of other names, of other types, with an order and DISTINCT.
  const std::vector<TStatementCase> cases = {
      {u"SELECT A, B FROM T WHERE A < 3", {"A|B", "1|a", "2|b"}},
      {u"SELECT A, B FROM T WHERE A >= 3", {"A|B", "3|c", "5|e"}},
      {u"SELECT A, B FROM T WHERE A = 99", {"A|B"}},
      {u"SELECT A, B FROM T WHERE A = 2", {"A|B", "2|b"}},
      {u"SELECT A AS X, B FROM T WHERE A = 1", {"X|B", "1|a"}},
      {u"SELECT B, A FROM T WHERE A = 1", {"B|A", "a|1"}},
      {u"SELECT A, B FROM T WHERE A > 1 ORDER BY B DESC", {"A|B", "5|e", "3|c", "2|b"}},
      {u"SELECT A, B FROM T WHERE A > 2", {"A|B", "3|c", "5|e"}},
      {u"SELECT DISTINCT A FROM T WHERE A < 3", {"A", "1", "2"}},
      {u"SELECT A, M FROM T WHERE A = 1", {"A|M", "1|memo one"}},
      {u"SELECT A, M FROM T WHERE A > 2", {"A|M", "3|memo three", "5|memo five"}},
      {u"SELECT A, B FROM T WHERE A < 3", {"A|B", "1|a", "2|b"}},
  };
  const std::vector<std::string> before = TemporaryTables();
  {
    TKeptFixture db;
    for (const TStatementCase& c : cases) {
      SCOPED_TRACE(WideToUtf8(c.SQL));
      EXPECT_EQ(db.Run(c.SQL), c.Result);
      EXPECT_LE(TemporaryTables().size(), before.size() + TZIXKeptResultTables::Limit)
          << "one table kept for each of the last few column lists at most";
    }
  }
  EXPECT_EQ(TemporaryTables(), before) << "the query's kept table goes with it";
}

TEST(SQLKeptResultTable, AStatementOfTheSameColumnsFillsTheKeptTable) {
  TKeptFixture db;
  const std::vector<std::string> before = TemporaryTables();
  ASSERT_EQ(db.Run(u"SELECT A, B FROM T WHERE A < 3"), (std::vector<std::string>{"A|B", "1|a", "2|b"}));
  const std::vector<std::string> kept = TemporaryTables();
  ASSERT_EQ(kept.size(), before.size() + 1);
  EXPECT_EQ(db.Run(u"SELECT A, B FROM T WHERE A = 5"), (std::vector<std::string>{"A|B", "5|e"}));
  EXPECT_EQ(TemporaryTables(), kept) << "no table made or dropped for the second statement";
  // Other columns: the new result's table is kept besides the first.
  EXPECT_EQ(db.Run(u"SELECT B FROM T WHERE A = 5"), (std::vector<std::string>{"B", "e"}));
  const std::vector<std::string> other = TemporaryTables();
  EXPECT_EQ(other.size(), before.size() + 2);
  EXPECT_TRUE(std::includes(other.begin(), other.end(), kept.begin(), kept.end()));
  // An ordered result is not kept; what was kept before it stays.
  EXPECT_EQ(db.Run(u"SELECT B FROM T ORDER BY B"), (std::vector<std::string>{"B", "a", "b", "c", "e"}));
  EXPECT_EQ(TemporaryTables(), other);
  // Statements of the kept columns in turn fill their tables.
  EXPECT_EQ(db.Run(u"SELECT A, B FROM T WHERE A = 3"), (std::vector<std::string>{"A|B", "3|c"}));
  EXPECT_EQ(db.Run(u"SELECT B FROM T WHERE A = 1"), (std::vector<std::string>{"B", "a"}));
  EXPECT_EQ(TemporaryTables(), other) << "no table made or dropped for columns kept";
}

TEST(SQLKeptResultTable, AlternatingColumnListsEachReadTheirOwnRows) {
  // Three column lists in turn, as a view's statements come: after the
  // first round each statement fills the table kept for its columns, and
  // shows only its own rows and columns.
  const std::vector<TStatementCase> cases = {
      {u"SELECT A, B FROM T WHERE A < 3", {"A|B", "1|a", "2|b"}},
      {u"SELECT B FROM T WHERE A = 5", {"B", "e"}},
      {u"SELECT A, M FROM T WHERE A = 3", {"A|M", "3|memo three"}},
      {u"SELECT A, B FROM T WHERE A > 2", {"A|B", "3|c", "5|e"}},
      {u"SELECT B FROM T WHERE A < 3", {"B", "a", "b"}},
      {u"SELECT A, M FROM T WHERE A = 99", {"A|M"}},
      {u"SELECT B FROM T WHERE A = 99", {"B"}},
      {u"SELECT A, B FROM T WHERE A = 1", {"A|B", "1|a"}},
      {u"SELECT A, M FROM T WHERE A < 3", {"A|M", "1|memo one", "2|memo two"}},
  };
  TKeptFixture db;
  const std::vector<std::string> before = TemporaryTables();
  std::vector<std::string> afterFirstRound;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(WideToUtf8(cases[i].SQL));
    EXPECT_EQ(db.Run(cases[i].SQL), cases[i].Result);
    if (i == 2) {
      afterFirstRound = TemporaryTables();
      EXPECT_EQ(afterFirstRound.size(), before.size() + 3);
    }
    if (i > 2) {
      EXPECT_EQ(TemporaryTables(), afterFirstRound) << "each list finds its kept table";
    }
  }
  // A fourth list: the table of the list used longest ago goes.
  EXPECT_EQ(db.Run(u"SELECT A FROM T WHERE A = 2"), (std::vector<std::string>{"A", "2"}));
  EXPECT_EQ(TemporaryTables().size(), before.size() + TZIXKeptResultTables::Limit);
  EXPECT_EQ(db.Run(u"SELECT A, M FROM T WHERE A = 5"), (std::vector<std::string>{"A|M", "5|memo five"}));
  EXPECT_EQ(db.Run(u"SELECT B FROM T WHERE A = 2"), (std::vector<std::string>{"B", "b"}));
  EXPECT_EQ(db.Run(u"SELECT A, B FROM T WHERE A = 2"), (std::vector<std::string>{"A|B", "2|b"}));
  EXPECT_EQ(TemporaryTables().size(), before.size() + TZIXKeptResultTables::Limit);
}

TEST(SQLKeptResultTable, WhatAReaderSetOnOneColumnListDoesNotReachAnother) {
  // A filter or a calculated field set while one list's statement is read
  // stays off the other list's kept table, read in between and after.
  TKeptFixture db;
  ASSERT_EQ(db.Run(u"SELECT A, B FROM T WHERE A < 3"), (std::vector<std::string>{"A|B", "1|a", "2|b"}));
  ASSERT_EQ(db.Run(u"SELECT B, A FROM T WHERE A < 3"), (std::vector<std::string>{"B|A", "a|1", "b|2"}));
  // The filter on the first list.
  db.Reader->SetFilter(u"A > 2");
  db.Reader->SetFiltered(true);
  EXPECT_EQ(db.Run(u"SELECT A, B FROM T WHERE A > 0"), (std::vector<std::string>{"A|B", "3|c", "5|e"}));
  db.Reader->SetFiltered(false);
  db.Reader->SetFilter(u"");
  EXPECT_EQ(db.Run(u"SELECT B, A FROM T WHERE A > 0"), (std::vector<std::string>{"B|A", "c|3", "a|1", "b|2", "e|5"}));
  EXPECT_EQ(db.Run(u"SELECT A, B FROM T WHERE A > 0"), (std::vector<std::string>{"A|B", "3|c", "1|a", "2|b", "5|e"}));
  // A calculated field on the second list.
  db.Reader->Close();
  db.Reader->SetSQL(u"SELECT B, A FROM T WHERE A = 5");
  for (int32_t i = 0; i < db.Reader->FieldDefs().Count(); ++i) db.Reader->FieldDefs()[i].CreateField(*db.Reader);
  auto* tenfold = db.Reader->InsertComponent(std::make_unique<TWideStringField>());
  tenfold->SetFieldName(u"C");
  tenfold->SetSize(20);
  tenfold->SetFieldKind(fkCalculated);
  tenfold->SetDataSet(db.Reader.get());
  db.Reader->OnCalcFields = [](TDataSet& d) {
    d.FieldByName(u"C")->SetAsString(AnsiToWide(std::to_string(d.FieldByName(u"A")->AsInteger() * 10)));
  };
  db.Reader->Open();
  // The fields, made from the last statement's definitions (A, B), read
  // the columns by name.
  EXPECT_EQ(DataRows(*db.Reader), (std::vector<std::string>{"5|e|50"}));
  db.Reader->Close();
  db.Reader->OnCalcFields = nullptr;
  while (db.Reader->FieldCount() > 0) db.Reader->DestroyComponent(db.Reader->Fields(db.Reader->FieldCount() - 1));
  for (int32_t round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(db.Run(u"SELECT A, B FROM T WHERE A = 3"), (std::vector<std::string>{"A|B", "3|c"}));
    EXPECT_EQ(db.Run(u"SELECT B, A FROM T WHERE A = 1"), (std::vector<std::string>{"B|A", "a|1"}));
  }
}

TEST(SQLKeptResultTable, APreparedQueryReopenedWithNewValuesShowsTheirRows) {
  TKeptFixture db;
  db.Reader->SetSQL(u"SELECT A, B FROM T WHERE A > :low");
  db.Reader->Prepare();
  for (int32_t low : {0, 2, 4, 1}) {
    db.Reader->ParamByName(u"low").SetAsInteger(low);
    db.Reader->Open();
    std::vector<std::string> expected;
    for (const char* row : {"3|c", "1|a", "2|b", "5|e"})
      if (row[0] - '0' > low) expected.push_back(row);
    EXPECT_EQ(DataRows(*db.Reader), expected) << low;
    db.Reader->Close();
  }
}

TEST(SQLKeptResultTable, APreparedQueryReadThroughAFilterOnceShowsEveryRowOfItsNextRuns) {
  // A run read through a filter closes its result table (it is kept by
  // name only); the next runs open it again and then keep it open, and
  // each shows its own rows.
  TKeptFixture db;
  db.Reader->SetSQL(u"SELECT A, B FROM T WHERE A > :low");
  db.Reader->Prepare();
  const int32_t filteredRun = 2;
  const std::vector<int32_t> lows = {0, 2, 1, 4, 0, 2};
  for (size_t run = 0; run < lows.size(); ++run) {
    SCOPED_TRACE(run);
    const int32_t low = lows[run];
    db.Reader->ParamByName(u"low").SetAsInteger(low);
    if (run == filteredRun) {
      db.Reader->SetFilter(u"A < 3");
      db.Reader->SetFiltered(true);
    }
    db.Reader->Open();
    std::vector<std::string> expected;
    for (const char* row : {"3|c", "1|a", "2|b", "5|e"})
      if (row[0] - '0' > low && (run != filteredRun || row[0] - '0' < 3)) expected.push_back(row);
    EXPECT_EQ(DataRows(*db.Reader), expected);
    db.Reader->Close();
    if (run == filteredRun) {
      db.Reader->SetFiltered(false);
      db.Reader->SetFilter(u"");
    }
  }
}

TEST(SQLKeptResultTable, WhatAReaderSetOnOneResultDoesNotReachTheNext) {
  // The first statement is read through a filter, a filter handler or a
  // calculated field of the query; the next of the same columns is read
  // without, and shows every row of its own, twice in a row (the second
  // time the kept table may have stayed open).
  struct TCase {
    const char* Name;
    std::function<void(TZIXQuery&)> Set;
    std::function<void(TZIXQuery&)> Unset;
    std::vector<std::string> FirstRows;
  };
  const std::vector<TCase> cases = {
      {"filter text",
       [](TZIXQuery& q) {
         q.SetFilter(u"A > 2");
         q.SetFiltered(true);
       },
       [](TZIXQuery& q) {
         q.SetFiltered(false);
         q.SetFilter(u"");
       },
       {"3|c", "5|e"}},
      {"filter handler",
       [](TZIXQuery& q) {
         q.SetOnFilterRecord([](TDataSet& d, bool& accept) { accept = d.FieldByName(u"A")->AsInteger() == 1; });
         q.SetFiltered(true);
       },
       [](TZIXQuery& q) {
         q.SetFiltered(false);
         q.SetOnFilterRecord(nullptr);
       },
       {"1|a"}},
      {"calculated field",
       [](TZIXQuery& q) {
         // A and B as the last statement's definitions make them.
         for (int32_t i = 0; i < q.FieldDefs().Count(); ++i) q.FieldDefs()[i].CreateField(q);
         auto* tenfold = q.InsertComponent(std::make_unique<TWideStringField>());
         tenfold->SetFieldName(u"C");
         tenfold->SetSize(20);
         tenfold->SetFieldKind(fkCalculated);
         tenfold->SetDataSet(&q);
         q.OnCalcFields = [](TDataSet& d) {
           d.FieldByName(u"C")->SetAsString(AnsiToWide(std::to_string(d.FieldByName(u"A")->AsInteger() * 10)));
         };
       },
       [](TZIXQuery& q) {
         q.OnCalcFields = nullptr;
         while (q.FieldCount() > 0) q.DestroyComponent(q.Fields(q.FieldCount() - 1));
       },
       {"1|a|10", "2|b|20", "3|c|30", "5|e|50"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TKeptFixture db;
    ASSERT_EQ(db.Run(u"SELECT A, B FROM T WHERE A < 3"), (std::vector<std::string>{"A|B", "1|a", "2|b"}));
    c.Set(*db.Reader);
    std::vector<std::string> first = db.Run(u"SELECT A, B FROM T WHERE A > 0");
    first.erase(first.begin());
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, c.FirstRows);
    c.Unset(*db.Reader);
    for (int32_t round = 0; round < 2; ++round)
      EXPECT_EQ(db.Run(u"SELECT A, B FROM T WHERE A > 1"), (std::vector<std::string>{"A|B", "3|c", "2|b", "5|e"}))
          << round;
  }
}

TEST(SQLKeptResultTable, AResultKeptOpenIsReadAfterRowsOfAnotherStatement) {
  // Moving through one result (to its end, back, to a row in the middle)
  // leaves nothing for the next statement's reading of its own rows.
  TKeptFixture db;
  for (int32_t low : {0, 2, 4, 1, 99, 0}) {
    SCOPED_TRACE(low);
    db.Reader->Close();
    db.Reader->SetSQL(u"SELECT A, B FROM T WHERE A > " + AnsiToWide(std::to_string(low)));
    db.Reader->Open();
    std::vector<std::string> expected;
    for (const char* row : {"3|c", "1|a", "2|b", "5|e"})
      if (row[0] - '0' > low) expected.push_back(row);
    EXPECT_EQ(db.Reader->RecordCount(), int32_t(expected.size()));
    EXPECT_EQ(DataRows(*db.Reader), expected);
    db.Reader->Last();
    db.Reader->Prior();
    if (expected.size() >= 2) {
      EXPECT_EQ(db.Reader->FieldByName(u"B")->AsString(), AnsiToWide(expected[expected.size() - 2].substr(2)));
    }
  }
}

// The query's field definitions in its three forms, one line each:
// FieldDefs (name:type:size:required), the advanced and the engine's
// definitions (name:type:size).
std::vector<std::string> FieldDefinitions(TZIXQuery& query) {
  std::string fieldDefs;
  for (int32_t i = 0; i < query.FieldDefs().Count(); ++i) {
    const TFieldDef& def = query.FieldDefs()[i];
    fieldDefs += WideToUtf8(def.Name()) + ":" + FieldTypeName(def.DataType()) + ":" + std::to_string(def.Size()) +
                 (def.Required() ? ":required " : " ");
  }
  std::string advanced;
  for (int32_t i = 0; i < query.AdvFieldDefs().GetCount(); ++i) {
    const TZIXAdvFieldDef& def = *query.AdvFieldDefs().GetDef(i);
    advanced += def.FName + ":" + std::to_string(int32_t(def.FDataType)) + ":" + std::to_string(def.FSize) + " ";
  }
  std::string engine;
  for (int32_t i = 0; i < query.ZIXFieldDefs().GetCount(); ++i) {
    const TZIXFieldDef& def = *query.ZIXFieldDefs().GetDef(i);
    engine += def.FName + ":" + std::to_string(int32_t(def.FAdvancedFieldType)) + ":" + std::to_string(def.FFieldSize) +
              " ";
  }
  return {fieldDefs, advanced, engine};
}

TEST(SQLKeptResultTable, EachOpenShowsTheFieldDefinitionsOfItsOwnStatement) {
  TKeptFixture db;
  db.Exec(u"CREATE TABLE U (A INTEGER, B VARCHAR(10))");
  db.Exec(u"CREATE TABLE V (A SMALLINT, B VARCHAR(40))");
  db.Exec(u"CREATE TABLE W (A INTEGER, B VARCHAR(40) NOT NULL)");
  // Each after one of the same columns, of another size, of another type,
  // of a required column, of fewer columns: every form follows the
  // statement, and a closed query shows none of the engine's forms.
  const std::vector<std::u16string> statements = {
      u"SELECT A, B FROM T WHERE A < 3", u"SELECT A, B FROM T WHERE A > 3", u"SELECT A, B FROM U",
      u"SELECT A, B FROM U",             u"SELECT A, B FROM T",             u"SELECT A, B FROM V",
      u"SELECT A, B FROM T",             u"SELECT A, B FROM W",             u"SELECT A, B FROM T",
      u"SELECT A FROM T",                u"SELECT A, B FROM T",
  };
  std::unique_ptr<TZIXQuery> fresh;
  for (const std::u16string& sql : statements) {
    SCOPED_TRACE(WideToUtf8(sql));
    db.Reader->Close();
    db.Reader->SetSQL(sql);
    db.Reader->Open();
    // What a query of its own shows for the statement.
    fresh = std::make_unique<TZIXQuery>();
    fresh->SetDatabaseName("SQLDB");
    fresh->SetSQL(sql);
    fresh->Open();
    const std::vector<std::string> shown = FieldDefinitions(*db.Reader);
    EXPECT_EQ(shown, FieldDefinitions(*fresh));
    EXPECT_EQ(shown[0].find("::"), std::string::npos) << shown[0];
    fresh.reset();
    db.Reader->Close();
    EXPECT_EQ(db.Reader->AdvFieldDefs().GetCount(), 0);
    EXPECT_EQ(db.Reader->ZIXFieldDefs().GetCount(), 0);
    EXPECT_EQ(FieldDefinitions(*db.Reader)[0], shown[0]) << "FieldDefs stay after the close";
  }
}

// The advanced definitions' names and types, one line.
std::string AdvancedNamesAndTypes(const TZIXAdvFieldDefs& defs) {
  std::string line;
  for (int32_t i = 0; i < defs.GetCount(); ++i)
    line += defs.GetDef(i)->FName + ":" + std::to_string(int32_t(defs.GetDef(i)->FDataType)) + " ";
  return line;
}

// A close sets the query's lists aside, an open of the same columns takes
// them back, one of other columns drops them: asked for after the close or
// not, the restructure's copy is of the columns the query last showed.
TEST(SQLKeptResultTable, AClosedQueryRestructuresTheColumnsOfItsLastStatement) {
  TKeptFixture db;
  const struct {
    std::u16string SQL;
    std::string Names;
    bool AskedAfterClose;
  } cases[] = {
      {u"SELECT A, B FROM T WHERE A < 3", "A B", false}, {u"SELECT A, B FROM T WHERE A > 1", "A B", true},
      {u"SELECT A, B FROM T", "A B", false},             {u"SELECT A FROM T", "A", false},
      {u"SELECT A FROM T WHERE A = 1", "A", true},       {u"SELECT A, M FROM T", "A M", true},
      {u"SELECT A, M FROM T WHERE A = 3", "A M", false}, {u"SELECT B, A FROM T WHERE A = 5", "B A", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.SQL));
    db.Reader->Close();
    db.Reader->SetSQL(c.SQL);
    db.Reader->Open();
    const std::string shown = AdvancedNamesAndTypes(db.Reader->AdvFieldDefsToRead());
    std::string names;
    for (int32_t i = 0; i < db.Reader->AdvFieldDefsToRead().GetCount(); ++i)
      names += (i == 0 ? "" : " ") + db.Reader->AdvFieldDefsToRead().GetDef(i)->FName;
    ASSERT_EQ(names, c.Names);
    db.Reader->Close();
    if (c.AskedAfterClose) {
      EXPECT_EQ(AdvancedNamesAndTypes(db.Reader->RestructureFields()), shown);
      EXPECT_EQ(AdvancedNamesAndTypes(db.Reader->RestructureFields()), shown) << "asked again";
    }
  }
}

TEST(SQLKeptResultTable, FieldDefinitionsChangedWhileClosedAreReadAgain) {
  TKeptFixture db;
  db.Reader->SetSQL(u"SELECT A, B FROM T WHERE A < 3");
  db.Reader->Open();
  const std::vector<std::string> first = FieldDefinitions(*db.Reader);
  db.Reader->Close();
  // Changes of one definition, of the list: the next open reads the
  // result's own again.
  const std::vector<void (*)(TFieldDefs&)> changes = {
      [](TFieldDefs& defs) { defs[1].SetSize(5); },
      [](TFieldDefs& defs) { defs[0].SetRequired(true); },
      [](TFieldDefs& defs) { defs[1].SetName(u"C"); },
      [](TFieldDefs& defs) { defs.Delete(1); },
      [](TFieldDefs& defs) { defs.Clear(); },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    changes[i](db.Reader->FieldDefs());
    ASSERT_NE(FieldDefinitions(*db.Reader)[0], first[0]);
    db.Reader->Open();
    EXPECT_EQ(FieldDefinitions(*db.Reader), first);
    EXPECT_EQ(DataRows(*db.Reader), (std::vector<std::string>{"1|a", "2|b"}));
    db.Reader->Close();
  }
}

}  // namespace sql_kept_result_table_test
