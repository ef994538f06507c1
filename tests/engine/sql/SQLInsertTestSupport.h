// Helpers of the INSERT tests: a database file with the tables T (the
// target: A an integer, B a text, C an integer) and S
// (a source: X, Y, Z of the same kinds), SQL run through a query
// component, and the rows of a table as this process or another one that
// opens the file itself reads them.
//
// Use:
//   TInsertFixture db;
//   EXPECT_EQ(db.Run(u"INSERT INTO T VALUES (1, 'a')"), 1);
//   EXPECT_EQ(db.Rows("T"), "1|a|null");
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/engine/sql/DDLTableTestSupport.h"

namespace sql_insert_test_support {

using namespace ddl_table_test_support;

// The rows of an open or closed table in physical order: values joined by
// '|', "null" for NULL, rows joined by ';'.
inline std::string RowsOf(TZIXTable& table) {
  std::string text;
  table.Open();
  for (table.First(); !table.Eof(); table.Next()) {
    if (!text.empty()) text += ";";
    for (int32_t i = 0; i < table.FieldCount(); ++i)
      text += (i ? "|" : "") +
              (table.Fields(i)->IsNull() ? std::string("null") : WideToUtf8(table.Fields(i)->AsString()));
  }
  table.Close();
  return text;
}

// The rows of a table as a forked process reads them after opening the
// file itself; "missing" when there is no such table.
inline std::string RowsInAnotherProcess(const std::string& file, const std::string& tableName) {
  return DescribeInAnotherProcess(file, tableName, RowsOf);
}

class TInsertFixture : public TSQLFixture {
 public:
  // createTarget makes T of another definition.
  explicit TInsertFixture(const std::u16string& createTarget = u"CREATE TABLE T (A INTEGER, B VARCHAR(20), C INTEGER)")
      : TSQLFixture("SQLDB") {
    Exec(createTarget);
    Exec(u"CREATE TABLE S (X INTEGER, Y VARCHAR(20), Z INTEGER)");
  }

  // Runs a script and answers the rows it affected.
  int32_t Run(const std::u16string& sql, const std::function<void(TZIXQuery&)>& setParams = nullptr) {
    Exec(sql, setParams);
    return Query->RowsAffected();
  }
  std::string Rows(const std::string& table) { return RowsOf(*Table(table)); }
  // The file is closed meanwhile, so that the other process opens it
  // itself; the fixture's own database is open again afterwards.
  std::string RowsSeenByAnotherProcess(const std::string& table) {
    Query.reset();
    Database->Close();
    std::string rows = RowsInAnotherProcess(File, table);
    Database->Open();
    return rows;
  }
};

}  // namespace sql_insert_test_support
