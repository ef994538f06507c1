// A table component's filter text is a condition on the table's columns,
// read as the same condition in a WHERE clause is: its text constants stay
// wide text against a wide column (never passing through the code page),
// and meet an 8-bit column as that clause's constants do, LIKE's pattern
// as much as a comparison's constant. Persian text tells the two apart:
// the code page writes the Persian yeh as the Arabic one and has no
// Persian digits.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/engine/sql/DDLTableTestSupport.h"

namespace table_filter_text_test {

using namespace ddl_table_test_support;

// W holds its text as typed; A the code page's spelling of it.
class TFilterFixture : public TSQLFixture {
 public:
  TFilterFixture() {
    Exec(u"CREATE TABLE P (ID INTEGER, W WIDEVARCHAR(30), A VARCHAR(30), PRIMARY KEY (ID))");
    std::unique_ptr<TZIXTable> table = Table("P");
    AppendRows(*table, {{u"1", u"رضایی", u"سلام دنیا"},
                        {u"2", u"رضايي", u"123"},
                        {u"3", u"کریم", u"کریم"},
                        {u"4", u"۱۲۳", u"x"}});
  }

  std::vector<std::string> Selected(const std::u16string& condition) {
    Exec(u"SELECT ID FROM P WHERE " + condition + u" ORDER BY ID");
    Query->Open();
    return DataRows(*Query);
  }
  std::vector<std::string> Filtered(const std::u16string& condition) {
    std::unique_ptr<TZIXTable> table = Table("P");
    table->SetFilter(condition);
    table->SetFiltered(true);
    table->Open();
    std::vector<std::string> ids;
    for (table->First(); !table->Eof(); table->Next()) ids.push_back(WideToUtf8(table->Fields(0)->AsString()));
    return ids;
  }
};

struct TConditionCase {
  std::u16string Condition;
  std::vector<std::string> Ids;
};

const std::vector<TConditionCase> ConditionCases = {
    // Wide column: each yeh finds only itself, as stored.
    {u"W = 'رضایی'", {"1"}},
    {u"W Like 'رضای%'", {"1"}},
    {u"W Like 'رضاي%'", {"2"}},
    {u"W Like '%ضای%'", {"1"}},
    {u"W Like '%۲۳'", {"4"}},
    {u"W Like 'کر_م'", {"3"}},
    // 8-bit column: the constant and the pattern both take the code page's
    // spelling, so either yeh and Persian digits find the row.
    {u"A = 'سلام دنیا'", {"1"}},
    {u"A = 'سلام دنيا'", {"1"}},
    {u"A Like '%دنیا%'", {"1"}},
    {u"A Like '%دنيا%'", {"1"}},
    {u"A Like 'سلام دنی%'", {"1"}},
    {u"A Like '%۲۳'", {"2"}},
    {u"A Like '۱_۳'", {"2"}},
    {u"A Not Like '%دنیا%'", {"2", "3", "4"}},
    {u"A Like '%ری%' And W Like 'ک%'", {"3"}},
};

void ExpectEveryCase(TFilterFixture& db, const char* indexes) {
  for (const TConditionCase& c : ConditionCases) {
    EXPECT_EQ(db.Selected(c.Condition), c.Ids) << indexes << ": WHERE " << WideToUtf8(c.Condition);
    EXPECT_EQ(db.Filtered(c.Condition), c.Ids) << indexes << ": filter " << WideToUtf8(c.Condition);
  }
}

TEST(TableFilterText, ShowsTheRowsTheSameWhereClauseSelectsWithAndWithoutIndexes) {
  TFilterFixture db;
  ExpectEveryCase(db, "no index");
  db.Exec(u"CREATE INDEX PW ON P (W)");
  db.Exec(u"CREATE INDEX PA ON P (A)");
  ExpectEveryCase(db, "indexed");
}

}  // namespace table_filter_text_test
