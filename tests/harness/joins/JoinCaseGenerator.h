// The random cases of the join differential: a few small tables and
// queries that join two to four of them, each written in ZIX's dialect and
// in SQLite's, all drawn from one seed.
//
// A case holds up to four tables of zero to six rows: an integer id and
// two to four columns of small integers or short texts, with repeated and
// NULL values so that a join meets duplicate keys and keys that match
// nothing; now and then a primary key on id, and one- and two-field
// indexes, ascending or descending, led by a column a join uses. Its
// queries join two to four of the tables (a table may come twice) in
// chains and stars, by inner, left, right and full joins or in the comma
// form, on one or two equalities, under WHERE conditions of every
// comparison form (=, <>, <, <=, >, >=, BETWEEN, IN, IS NULL, IS NOT NULL
// and combinations by AND and OR) on join and other columns.
//
// The SQLite text steps around the dialect differences the harness README
// lists rather than hide what they change: texts are lower-case ASCII and
// never empty (ZIX stores '' as NULL; IN lists and BETWEEN ignore case);
// every column is named through its table's alias; no NOT, so that ZIX's
// two-valued comparisons select what SQLite's three values do; a NULL text
// compared with a text constant is the empty text in ZIX, which SQLite
// says with coalesce(c, '') where that decides (<>, <, <=); and the comma
// form is never mixed with JOIN, whose binding the dialects may read
// apart.
//
// A case is a model (tables, rows, indexes, queries) rendered to SQL, so
// that a difference can be narrowed: Reduced models take a row, an index,
// a condition or a select item out.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace join_differential {

// One statement in both dialects.
struct TSqlPair {
  std::string Zix;
  std::string Sqlite;
};

// Shapes a case may hold. All are on unless a run turns one off: the short
// run in ./test.sh turns off the shapes whose faults are known and not
// yet mended, so that it never fails on them while it still checks the rest.
struct TJoinShapes {
  // In a join of three or more tables, a WHERE condition on a column a
  // join joins on other than <> and IS NULL (=, a bound, BETWEEN, IN, IS
  // NOT NULL).
  bool ConditionsOnJoinColumnsOfLongJoins = true;
  // Indexes of two fields.
  bool TwoFieldIndexes = true;
  // A WHERE equality of two columns in a query with a right or full join.
  bool ColumnEqualitiesUnderOuterJoins = true;
  // In a join of three or more tables, a WHERE condition on a column that
  // leads an index.
  bool ConditionsOnIndexedColumnsOfLongJoins = true;
};

enum class TColumnKind : uint8_t { Integer, Text };

struct TJoinColumn {
  std::string Name;
  TColumnKind Kind = TColumnKind::Integer;
};

// A value of a cell: NULL, or an integer, or a text of the text pool.
using TJoinValue = std::optional<int32_t>;

struct TJoinIndex {
  std::vector<int32_t> Columns;  // positions in the table's columns
  std::vector<bool> Descending;
  std::vector<bool> NoCase;
};

struct TJoinTable {
  std::string Name;
  std::vector<TJoinColumn> Columns;  // the first is id
  bool KeyOnId = false;
  std::vector<std::vector<TJoinValue>> Rows;
  std::vector<TJoinIndex> Indexes;
};

enum class TJoinKind : uint8_t { Inner, Left, Right, Full };

// A column of a table of the FROM list.
struct TColumnRef {
  int32_t Ref = 0;
  int32_t Column = 0;
};

// A WHERE condition: a leaf (a comparison) or AND / OR of two conditions.
struct TCondition {
  enum TForm : uint8_t { Compare, Between, In, IsNull, IsNotNull, CompareColumns, And, Or } Form = Compare;
  TColumnRef Left;
  TColumnRef Right;               // CompareColumns
  std::string Operator;           // Compare, CompareColumns
  std::vector<int32_t> Values;    // Compare (1), Between (2), In (1 to 3)
  std::vector<TCondition> Parts;  // And, Or (2)
};

struct TJoinStep {
  TJoinKind Kind = TJoinKind::Inner;
  // Equalities of the new table's column and an earlier table's.
  std::vector<std::pair<TColumnRef, TColumnRef>> On;
};

struct TJoinQuery {
  std::vector<int32_t> Tables;  // the FROM list, by table
  bool CommaForm = false;
  std::vector<TJoinStep> Joins;  // one for each table after the first
  std::optional<TCondition> Where;
  // Select items; none is COUNT(*), and SelectAll is *.
  std::vector<TColumnRef> Items;
  bool SelectAll = false;
  bool Distinct = false;
};

struct TJoinCase {
  uint32_t Seed = 0;
  std::vector<TJoinTable> Tables;
  std::vector<TJoinQuery> Queries;
};

TJoinCase GenerateJoinCase(uint32_t seed, int32_t queries, const TJoinShapes& shapes);

// The statements that make the tables a query reads (CREATE TABLE,
// INSERT, CREATE INDEX), and those that drop them.
std::vector<TSqlPair> SetupStatements(const TJoinCase& joinCase, const TJoinQuery& query);
std::vector<TSqlPair> SetupStatements(const TJoinCase& joinCase);
std::vector<TSqlPair> DropStatements(const TJoinCase& joinCase);
TSqlPair QueryText(const TJoinCase& joinCase, const TJoinQuery& query);

// A script that replays the query alone: its tables made and the query,
// in ZIX's dialect (for zixsql) and in SQLite's (for sqlite3).
std::string ReplayScript(const TJoinCase& joinCase, const TJoinQuery& query);

// The case with only the tables the query reads and that one query, made
// smaller by one step: each candidate has one row, index, primary key,
// condition part or select item taken out.
std::vector<TJoinCase> Reductions(const TJoinCase& oneQuery);
TJoinCase OneQueryCase(const TJoinCase& joinCase, size_t query);

// The query's shape in a line, to tell differences of one shape from
// another's: the joins, each WHERE condition's form on a join column (J)
// or another (N) of integers (i) or texts (t), and the indexes of the
// tables read, by their fields and whether a join column leads them.
std::string ShapeText(const TJoinCase& joinCase, const TJoinQuery& query);

}  // namespace join_differential
