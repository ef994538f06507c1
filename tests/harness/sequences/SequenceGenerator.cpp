/*
 * Draws random statement sequences one step at a time, each step carrying its text for ZIX and a
 * SQLite text that selects and changes what ZIX does. TState keeps a model of the tables (columns,
 * key, indexes) and changes it only in a step's After callback once a structure statement has
 * succeeded; current rows and keys come from SQLite through Ask. Steps that must follow one
 * another, such as closes before a change of their table, a CREATE after its DROP, or the letting
 * go of prepared statements, wait in Pending and go out before anything new is drawn.
 */
#include "tests/harness/sequences/SequenceGenerator.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <set>

namespace statement_sequences {

namespace {

using TKind = TSequenceGenerator::TKind;
using TColumn = TSequenceGenerator::TColumn;
using TIndex = TSequenceGenerator::TIndex;
using TTable = TSequenceGenerator::TTable;

// Few table names, so that statements keep meeting the same tables and
// what the engine kept of them.
const std::vector<std::string> TableNamePool = {"t1", "t2", "t3", "t4"};
// Lower-case ASCII texts without blanks: both engines order and compare
// them alike (ZIX's IN, BETWEEN, MIN and MAX ignore case).
const std::vector<std::string> Words = {"a", "ab", "abc", "b", "ba", "bb", "c", "cab", "x", "zz"};
// Integer keys lie in 1..KeyRange, so that new keys meet old ones.
constexpr int32_t KeyRange = 60;
// A table this full gets no more rows until statements delete some.
constexpr int64_t RowsAtMost = 80;
// ALTER TABLE ADD stops at this many columns.
constexpr size_t ColumnsAtMost = 8;
// What a NULL becomes in SQLite's unique indexes, which otherwise take
// two NULLs as different where ZIX takes them as equal: a value the
// generator never stores.
constexpr const char* NullKeyNumber = "-987654321";
// The chance, in percent, that a step inside a transaction ends it: a
// transaction lasts about eight steps.
constexpr int32_t TransactionEndChance = 12;
// The chance, in percent, that a join runs on a query component made for
// it alone rather than on one kept with the tables of its earlier statements.
constexpr int32_t JoinOnItsOwnChance = 20;
// The chance, in percent, that a prepared statement lets its statement go
// after a structure change (else it stays prepared across the change).
constexpr int32_t UnprepareAfterStructureChance = 25;
// The chance, in percent, that this process's table components on a table
// stay open across the other process's change of its structure (the
// guarded-reader mode), as a program's do, which knows nothing of it.
constexpr int32_t KeepTablesAcrossChangeChance = 60;

// A statement's text for each engine; they differ where SQLite needs a rewrite to match what ZIX
// does.
struct TSql {
  std::string Zix;
  std::string Sqlite;
};

std::string ZixType(TKind kind) {
  switch (kind) {
    case TKind::Integer: return "INTEGER";
    case TKind::LargeInt: return "LARGEINT";
    case TKind::Float: return "FLOAT";
    // The texts drawn here are a few characters long: words of up to three letters, a word with
    // one digit, or "k" and a counter.
    case TKind::Text: return "VARCHAR(20)";
  }
  return "";
}

// INT, never INTEGER: an INTEGER primary key would be SQLite's row id,
// which makes a NULL key a new number instead of a failure.
std::string SqliteType(TKind kind) {
  // Both whole kinds map to INT, which in a STRICT table holds 64-bit integers, so LargeInt values
  // such as 3000000000 fit as well.
  switch (kind) {
    case TKind::Integer:
    case TKind::LargeInt: return "INT";
    case TKind::Float: return "REAL";
    case TKind::Text: return "TEXT";
  }
  return "";
}

bool IsWhole(TKind kind) { return kind == TKind::Integer || kind == TKind::LargeInt; }

// %.17g prints enough digits for the double to read back the same; ".0" is added when the text
// looks whole, so -8 * 0.25 prints "-2" and becomes "-2.0", a float literal, while 0.75 stays
// "0.75".
std::string FloatLiteral(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  std::string literal = text;
  if (literal.find_first_of(".e") == std::string::npos) literal += ".0";
  return literal;
}

// A value as a literal; stored, the empty text is SQLite's NULL.
TSql Literal(const TCell& value) {
  switch (value.Type) {
    case TCell::Null: return {"NULL", "NULL"};
    case TCell::Integer: return {std::to_string(value.IntegerValue), std::to_string(value.IntegerValue)};
    case TCell::Float: return {FloatLiteral(value.FloatValue), FloatLiteral(value.FloatValue)};
    case TCell::Text: {
      const std::string quoted = "'" + value.TextValue + "'";
      // ZIX gets '' itself; SQLite gets NULL in its place.
      return {quoted, value.TextValue.empty() ? "NULL" : quoted};
    }
  }
  return {};
}

std::string JoinTexts(const std::vector<std::string>& texts, const std::string& separator = ", ") {
  std::string joined;
  // The separator goes between items only: {"a", "b"} gives "a, b", and an empty list gives "".
  for (size_t i = 0; i < texts.size(); ++i) joined += (i ? separator : "") + texts[i];
  return joined;
}

// Builds both dialects' lists in step, so part i of one text matches part i of the other.
TSql JoinSql(const std::vector<TSql>& parts, const std::string& separator = ", ") {
  TSql joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    joined.Zix += (i ? separator : "") + parts[i].Zix;
    joined.Sqlite += (i ? separator : "") + parts[i].Sqlite;
  }
  return joined;
}

// ZIX's comparison of a number column with a parameter, in SQLite: a
// NULL parameter is a value below every other that a NULL column equals;
// against a text the column compares as its text (a NULL as the empty
// text); else a NULL column satisfies nothing.
std::string NumberAgainstParameter(const std::string& column, const std::string& op, const std::string& param) {
  // The NULL-parameter case per operator, with a NULL parameter below every value and equal to a
  // NULL column: = and <= select NULL columns, > and <> the others, >= every row ("1") and < none
  // ("0").
  std::string againstNull;
  if (op == "=" || op == "<=") againstNull = column + " IS NULL";
  else if (op == ">" || op == "<>") againstNull = column + " IS NOT NULL";
  else againstNull = op == ">=" ? "1" : "0";
  // Example: a column holding 5 against the text '10' with "<" compares '5' with '10' as texts;
  // against the number 10 it compares numbers. In the ELSE branch a NULL column gives NULL, which
  // a WHERE takes as false.
  return "(CASE WHEN " + param + " IS NULL THEN " + againstNull + " WHEN typeof(" + param + ") = 'text' THEN coalesce(CAST(" +
         column + " AS TEXT), '') " + op + " " + param + " ELSE " + column + " " + op + " " + param + " END)";
}

// ZIX's comparison of a text column with a parameter, in SQLite: the
// two compare as texts; against a text or NULL parameter a NULL column is
// the empty text, against a number it satisfies nothing.
std::string TextAgainstParameter(const std::string& column, const std::string& op, const std::string& param) {
  // Example: a NULL column against a NULL parameter with "=" becomes '' = '', true; against the
  // number 5 a NULL column gives NULL and selects nothing, while 'ab' is compared with '5' as
  // texts.
  return "(CASE WHEN " + param + " IS NULL OR typeof(" + param + ") = 'text' THEN coalesce(" + column + ", '') " + op +
         " coalesce(" + param + ", '') ELSE " + column + " " + op + " CAST(" + param + " AS TEXT) END)";
}

}  // namespace

// The first column of that name in the model, or nullptr when the table has none.
const TColumn* TTable::Find(const std::string& name) const {
  for (const TColumn& column : Columns)
    if (column.Name == name) return &column;
  return nullptr;
}

// A prepared statement of process 0 and what its parameters stand for.
struct TPreparedSlot {
  // Kind decides how the parameters split: an INSERT's are all stored values, an UPDATE's first is
  // the value it sets, and a SELECT's or DELETE's all meet WHERE comparisons.
  enum class TKind : uint8_t { Select, Insert, Update, Delete } Kind = TKind::Select;
  TSql Sql;
  std::string Table;
  // The columns the parameters meet, as they were when the text was made:
  // an INSERT's values (the key first), an UPDATE's column set (first),
  // then the columns compared in the WHERE clause.
  std::vector<TColumn> Columns;
  // The table's key when the INSERT text was made, empty when it had none; only IsKey reads it.
  std::string KeyColumn;
  // Each comparison of the WHERE clause, how they combine, and a SELECT's
  // column list.
  std::vector<std::string> Comparisons;
  // " AND " or " OR ", the same between the comparisons of both texts.
  std::string Combine;
  // The SELECT's column list as written: * or one column.
  std::string List;
  // PreparedInsertStep puts the key column first, so only :p1 of an INSERT can be the key. For
  // StoredCount, an UPDATE with two comparisons has three Columns and one stored parameter; an
  // INSERT has all of them stored, a SELECT or DELETE none.
  bool IsKey(size_t param) const { return Kind == TKind::Insert && param == 0 && !KeyColumn.empty(); }
  // The parameters before the WHERE clause's.
  size_t StoredCount() const { return Columns.size() - Comparisons.size(); }
};

// The whole generator state: the random source, the table model, the open table components and
// prepared statements, the transaction, and the queue of steps already decided.
struct TSequenceGenerator::TState {
  // One mt19937 seeded once: the same seed, mode and answers of Ask give the same steps.
  TState(uint32_t seed, TSequenceMode mode, TAsk ask) : Random(seed), Mode(mode), Ask(std::move(ask)) {}

  std::mt19937 Random;
  // Mode decides which process reads and writes, and whether table components may stay open across
  // another process's change.
  TSequenceMode Mode;
  // Answers queries against SQLite, the source of current rows, counts and keys.
  TAsk Ask;
  // The model, changed only by the After callbacks of structure statements that succeeded, so a
  // refused statement leaves it as it was.
  std::vector<TTable> Tables;
  // One counter behind FreshName and KeyValue's fallback keys; it only grows, so with it at 6,
  // FreshName("c") gives "c7" and the next FreshName("ix") gives "ix8".
  int32_t NameCounter = 0;
  // Set by START TRANSACTION's After when the start succeeded and cleared by that of COMMIT or
  // ROLLBACK; while true, Next draws from InTransactionStep for TransactionProcess.
  bool InTransaction = false;
  int32_t TransactionProcess = 0;
  // Set when an UPDATE or DELETE fails inside the transaction; the next transaction step is then a
  // ROLLBACK.
  bool MustRollBack = false;
  // The three table components of process 0, each by the name of the table it has open, "" when
  // closed; a table step's Slot indexes it.
  std::vector<std::string> TableSlots = std::vector<std::string>(3);
  // Table components kept open across another process's change of their
  // table's structure, until they are opened again or closed.
  std::set<int32_t> ChangedSlots;
  // Four prepared statements, indexed by the step's Slot; an empty Zix text means nothing is
  // prepared there.
  std::vector<TPreparedSlot> PreparedSlots = std::vector<TPreparedSlot>(4);
  // The query component slots 0 to 3 that Plain picks among for AnyQuery.
  static constexpr int32_t QuerySlots = 4;
  // Steps already decided, handed out before any new draw; push_front puts a step ahead of what
  // waits, push_back behind it.
  std::deque<TPlannedStep> Pending;
  // The table of the UPDATE or DELETE being written, which its WHERE
  // clause reads through no subquery.
  std::string ChangedTable;

  // Randomness.
  int32_t Pick(int32_t below) { return int32_t(Random() % uint32_t(below)); }
  // Inclusive at both ends: Between(-3, 40) draws from 44 values. Pick takes a remainder, so its
  // bound must be at least 1.
  int32_t Between(int32_t low, int32_t high) { return low + Pick(high - low + 1); }
  // Chance(12) holds when Pick(100) gives 0 to 11, 12 times in 100.
  bool Chance(int32_t percent) { return Pick(100) < percent; }
  template <typename T>
  const T& OneOf(const std::vector<T>& items) {
    // items must not be empty.
    return items[size_t(Pick(int32_t(items.size())))];
  }
  std::string FreshName(const std::string& prefix) { return prefix + std::to_string(++NameCounter); }

  TTable* FindTable(const std::string& name) {
    for (TTable& table : Tables)
      if (table.Name == name) return &table;
    return nullptr;
  }
  // Next creates a table whenever the model has none, so Tables is not empty when a step is drawn.
  TTable& AnyTable() { return Tables[size_t(Pick(int32_t(Tables.size())))]; }
  std::vector<const TColumn*> ColumnsWhere(const TTable& table, const std::function<bool(const TColumn&)>& test) {
    // Pointers into table.Columns, valid while that vector is not changed.
    std::vector<const TColumn*> found;
    for (const TColumn& column : table.Columns)
      if (test(column)) found.push_back(&column);
    return found;
  }
  bool InUniqueIndex(const TTable& table, const std::string& column) {
    // Whether a unique index of the model covers the column, alone or with another.
    for (const TIndex& index : table.Indexes)
      if (index.Unique && std::count(index.Columns.begin(), index.Columns.end(), column)) return true;
    return false;
  }

  // What SQLite holds.
  std::vector<TRow> Peek(const std::string& sql, const std::vector<TCell>& params = {}) { return Ask(sql, params).Rows; }
  // Keys as CellText strings, so a candidate is tested with one set lookup; empty for a table
  // without a key.
  std::set<std::string> KeyTexts(const TTable& table) {
    std::set<std::string> keys;
    if (table.Key.empty()) return keys;
    for (const TRow& row : Peek("SELECT " + table.Key + " FROM " + table.Name)) keys.insert(CellText(row[0]));
    return keys;
  }
  // The same keys as cells, so that one can be reused as a duplicate.
  std::vector<TCell> Keys(const TTable& table) {
    std::vector<TCell> keys;
    if (table.Key.empty()) return keys;
    for (const TRow& row : Peek("SELECT " + table.Key + " FROM " + table.Name)) keys.push_back(row[0]);
    return keys;
  }
  int64_t RowCount(const TTable& table) {
    // 0 when SQLite returns no row.
    std::vector<TRow> rows = Peek("SELECT COUNT(*) FROM " + table.Name);
    return rows.empty() ? 0 : rows[0][0].IntegerValue;
  }

  // Values.
  TCell PlainValue(TKind kind) {
    // Ranges: Integer -3 to 40; LargeInt the same, or 30 in 100 times 3000000000 to 3000000019 or
    // -5000000000 to -4999999981, outside 32 bits; Float a quarter from -2.0 to 30.0; Text one of
    // Words.
    switch (kind) {
      case TKind::Integer: return TCell::OfInteger(Between(-3, 40));
      case TKind::LargeInt:
        if (Chance(30)) return TCell::OfInteger((Chance(50) ? 3000000000LL : -5000000000LL) + Pick(20));
        return TCell::OfInteger(Between(-3, 40));
      case TKind::Float: return TCell::OfFloat(Between(-8, 120) * 0.25);
      case TKind::Text: return TCell::OfText(OneOf(Words));
    }
    return {};
  }
  // A value the column takes: of its kind, or another that both engines
  // convert alike (a numeric text, a whole float, a number for a text).
  TCell ValueFor(const TColumn& column) {
    // A nullable column gets NULL 12 in 100 times, and a text column half of those the empty text,
    // which Literal writes as NULL for SQLite.
    if (!column.NotNull && Chance(12)) return column.Kind == TKind::Text && Chance(50) ? TCell::OfText("") : TCell::OfNull();
    TCell value = PlainValue(column.Kind);
    // 8 in 100 values change type: an Integer becomes its digits as text (17 becomes '17'), a
    // Float an integer from -3 to 30, a Text an integer from 0 to 99; a LargeInt keeps its number.
    if (Chance(8)) {
      if (column.Kind == TKind::Integer) return TCell::OfText(std::to_string(value.IntegerValue));
      if (column.Kind == TKind::Float) return TCell::OfInteger(Between(-3, 30));
      if (column.Kind == TKind::Text) return TCell::OfInteger(Between(0, 99));
    }
    return value;
  }
  TCell KeyValue(TKind kind, const std::set<std::string>& taken) {
    // Up to 200 draws of an integer 1 to KeyRange, or of a word with one digit such as "ab3",
    // until one is not in taken.
    for (int32_t attempt = 0; attempt < 200; ++attempt) {
      TCell key = kind == TKind::Text ? TCell::OfText(OneOf(Words) + std::to_string(Pick(8)))
                                      : TCell::OfInteger(Between(1, KeyRange));
      if (!taken.count(CellText(key))) return key;
    }
    // Past the draws: an integer above KeyRange or "k" with the counter, new on each call since
    // NameCounter only grows.
    return kind == TKind::Text ? TCell::OfText("k" + std::to_string(++NameCounter))
                               : TCell::OfInteger(KeyRange + ++NameCounter);
  }
  // A value that makes a statement fail: a NULL for a NOT NULL column or
  // a text that is no number for a number column; nullopt when the column
  // can take anything.
  std::optional<TCell> FailingValueFor(const TColumn& column) {
    // A NOT NULL text column gets NULL or the empty text; a NOT NULL number column the same half
    // the time, else "abc" as any number column does. A nullable text column has no failing value,
    // so callers fall back to an ordinary one.
    if (column.NotNull && (column.Kind == TKind::Text || Chance(50)))
      return column.Kind == TKind::Text && Chance(50) ? TCell::OfText("") : TCell::OfNull();
    if (column.Kind != TKind::Text) return TCell::OfText("abc");
    return std::nullopt;
  }

  // Conditions. ref is the column as the statement names it.
  TSql Leaf(const TColumn& column, const std::string& ref, const TTable* table = nullptr) {
    static const std::vector<std::string> Comparisons = {"=", "<", ">", "<=", ">=", "<>"};
    // One leaf in ten tests NULL-ness, with the same text in both dialects.
    if (Chance(10)) return Chance(50) ? TSql{ref + " IS NULL", ref + " IS NULL"} : TSql{ref + " IS NOT NULL", ref + " IS NOT NULL"};
    if (column.Kind == TKind::Text) {
      // SQLite compares coalesce(ref, '') so that a NULL text meets the comparison as the empty
      // text, as it does in ZIX.
      const std::string text = "coalesce(" + ref + ", '')";
      // One word in twenty is empty, giving leaves such as c LIKE '%' or c = ''.
      const std::string word = Chance(5) ? "" : OneOf(Words);
      // Pick(4): LIKE one time in four, IN one in four, a comparison two in four.
      switch (Pick(4)) {
        case 0: {
          // Half the patterns match a prefix ('ab%'), half a suffix ('%ab').
          const std::string pattern = "'" + (Chance(50) ? word + "%" : "%" + word) + "'";
          return {ref + " LIKE " + pattern, text + " LIKE " + pattern};
        }
        case 1: {
          const std::string list = "('" + OneOf(Words) + "', '" + OneOf(Words) + "')";
          return {ref + " IN " + list, text + " IN " + list};
        }
        default: {
          const std::string op = OneOf(Comparisons);
          return {ref + " " + op + " '" + word + "'", text + " " + op + " '" + word + "'"};
        }
      }
    }
    // A whole-number column of a condition that knows its table becomes, 8 times in 100, an IN
    // over a subquery.
    if (IsWhole(column.Kind) && table != nullptr && Chance(8)) {
      // The rows whose value another table (or this one) holds. Not the
      // table an UPDATE or DELETE changes: SQLite may read it again while
      // it deletes, where ZIX reads the table as it was.
      const TTable& inner = AnyTable();
      // MatchedColumns keeps this column on the left and picks a whole-number column of the inner
      // table; with none, or with inner being the table being changed, the leaf falls through to a
      // literal comparison.
      if (const auto keys = inner.Name == ChangedTable ? std::nullopt : MatchedColumns(*table, inner, column.Name)) {
        const std::string in = ref + " IN (SELECT " + keys->second + " FROM " + inner.Name + ")";
        return {in, in};
      }
    }
    TCell value = PlainValue(column.Kind);
    // One whole-number literal in ten gets a half added, so c < 7.5 compares an integer column
    // with a fraction.
    if (IsWhole(column.Kind) && Chance(10)) value = TCell::OfFloat(double(value.IntegerValue) + 0.5);
    const TSql literal = Literal(value);
    // Pick(5): BETWEEN one time in five, a two-value IN one in five, a comparison three in five.
    switch (Pick(5)) {
      case 0: {
        // The upper bound is drawn on its own and may lie below the lower one, as in BETWEEN 30
        // AND 4, which no value satisfies.
        const TSql high = Literal(PlainValue(column.Kind));
        return {ref + " BETWEEN " + literal.Zix + " AND " + high.Zix, ref + " BETWEEN " + literal.Sqlite + " AND " + high.Sqlite};
      }
      case 1: {
        const TSql other = Literal(PlainValue(column.Kind));
        return {ref + " IN (" + literal.Zix + ", " + other.Zix + ")", ref + " IN (" + literal.Sqlite + ", " + other.Sqlite + ")"};
      }
      default: {
        const std::string op = OneOf(Comparisons);
        return {ref + " " + op + " " + literal.Zix, ref + " " + op + " " + literal.Sqlite};
      }
    }
  }
  // Each level is a leaf 55 times in 100 and at depth 0 always, so depth 2 gives at most four
  // leaves; each half is put in parentheses so AND and OR nest as drawn. A leaf names its column
  // as qualifier plus name, such as x.c3.
  TSql Condition(const TTable& table, const std::string& qualifier, int32_t depth) {
    if (depth == 0 || Chance(55)) {
      const TColumn& column = OneOf(table.Columns);
      return Leaf(column, qualifier + column.Name, &table);
    }
    const TSql left = Condition(table, qualifier, depth - 1);
    const TSql right = Condition(table, qualifier, depth - 1);
    const std::string op = Chance(50) ? " AND " : " OR ";
    return {"(" + left.Zix + ")" + op + "(" + right.Zix + ")", "(" + left.Sqlite + ")" + op + "(" + right.Sqlite + ")"};
  }
  TSql Where(const TTable& table, const std::string& qualifier = "") {
    // A quarter of statements get no WHERE: the empty TSql lets callers append it unchanged.
    if (Chance(25)) return {};
    const TSql condition = Condition(table, qualifier, 2);
    return {" WHERE " + condition.Zix, " WHERE " + condition.Sqlite};
  }

  // Steps.
  // The slot of a query component made for one step.
  static constexpr int32_t QueryOfItsOwn = -1;
  // Not a slot: Plain replaces it by a random one of the QuerySlots.
  static constexpr int32_t AnyQuery = -2;
  TPlannedStep Plain(TStepKind kind, const TSql& sql, int32_t slot = AnyQuery) {
    TPlannedStep planned;
    planned.Step.Kind = kind;
    // Only AnyQuery is drawn here, so QueryOfItsOwn (-1) and the slots of prepared statements pass
    // through.
    planned.Step.Slot = slot == AnyQuery ? Pick(QuerySlots) : slot;
    planned.Step.Zix = sql.Zix;
    planned.Step.Sqlite = sql.Sqlite;
    return planned;
  }

  // All columns as * 35 in 100 times, else each column with even chance, at least one, in shuffled
  // order.
  TPlannedStep SelectStep() {
    const TTable& table = AnyTable();
    std::vector<const TColumn*> columns;
    const bool all = Chance(35);
    if (all) {
      for (const TColumn& column : table.Columns) columns.push_back(&column);
    } else {
      for (const TColumn& column : table.Columns)
        if (Chance(50)) columns.push_back(&column);
      if (columns.empty()) columns.push_back(&OneOf(table.Columns));
      std::shuffle(columns.begin(), columns.end(), Random);
    }
    std::vector<std::string> names;
    for (const TColumn* column : columns) names.push_back(column->Name);
    const std::string list = all ? "*" : JoinTexts(names);
    const TSql where = Where(table);
    TSql sql{"SELECT " + list + " FROM " + table.Name + where.Zix, "SELECT " + list + " FROM " + table.Name + where.Sqlite};
    // Positions among the selected columns of the column the rows are ordered by, for the step's
    // OrderColumns.
    std::vector<int32_t> order;
    // TOP needs the key among the selected columns: ordered by the primary key, whose values
    // differ row by row, the first count rows are determined.
    const bool keySelected = !table.Key.empty() && std::count(names.begin(), names.end(), table.Key);
    if (keySelected && Chance(15)) {
      const int32_t count = Between(1, 5);
      const std::string by = " ORDER BY " + table.Key + (Chance(30) ? " DESC" : "");
      // ZIX's TOP n with ORDER BY becomes SQLite's ORDER BY followed by LIMIT n.
      sql = {"SELECT TOP " + std::to_string(count) + " " + list + " FROM " + table.Name + where.Zix + by,
             sql.Sqlite + by + " LIMIT " + std::to_string(count)};
      order.push_back(int32_t(std::find(names.begin(), names.end(), table.Key) - names.begin()));
    } else if (Chance(30)) {
      const size_t position = size_t(Pick(int32_t(names.size())));
      const std::string by = " ORDER BY " + names[position] + (Chance(30) ? " DESC" : "");
      sql.Zix += by;
      sql.Sqlite += by;
      order.push_back(int32_t(position));
    } else if (!all && Chance(15)) {
      // Position 6 is just past "SELECT" in both texts; a * list gets no DISTINCT.
      sql.Zix.insert(6, " DISTINCT");
      sql.Sqlite.insert(6, " DISTINCT");
    }
    TPlannedStep planned = Plain(TStepKind::Select, sql);
    planned.Step.OrderColumns = order;
    return planned;
  }

  // 35 in 100 group by one column with COUNT(*) and, 60 in 100 when the table has a number column,
  // the SUM of one; the rest total the table with COUNT, MIN and MAX, plus SUM and AVG for a
  // number column.
  TPlannedStep AggregateStep() {
    const TTable& table = AnyTable();
    const TColumn& column = OneOf(table.Columns);
    const TSql where = Where(table);
    if (Chance(35)) {
      std::string items = column.Name + ", COUNT(*)";
      std::vector<const TColumn*> numbers = ColumnsWhere(table, [](const TColumn& c) { return c.Kind != TKind::Text; });
      if (!numbers.empty() && Chance(60)) items += ", SUM(" + OneOf(numbers)->Name + ")";
      const std::string tail = " GROUP BY " + column.Name;
      return Plain(TStepKind::Select, {"SELECT " + items + " FROM " + table.Name + where.Zix + tail,
                                       "SELECT " + items + " FROM " + table.Name + where.Sqlite + tail});
    }
    std::string items = "COUNT(*), COUNT(" + column.Name + "), MIN(" + column.Name + "), MAX(" + column.Name + ")";
    if (column.Kind != TKind::Text) items += ", SUM(" + column.Name + "), AVG(" + column.Name + ")";
    return Plain(TStepKind::Select,
                 {"SELECT " + items + " FROM " + table.Name + where.Zix, "SELECT " + items + " FROM " + table.Name + where.Sqlite});
  }

  // A whole-number column of each table to match rows on; nullopt when
  // one table has none.
  // leftColumn, when given, is the left one.
  std::optional<std::pair<std::string, std::string>> MatchedColumns(const TTable& left, const TTable& right,
                                                                    const std::string& leftColumn = "") {
    // Only Integer and LargeInt columns are matched, in any pairing.
    auto whole = [](const TColumn& c) { return IsWhole(c.Kind); };
    std::vector<const TColumn*> leftKeys = ColumnsWhere(left, whole);
    std::vector<const TColumn*> rightKeys = ColumnsWhere(right, whole);
    if (leftKeys.empty() || rightKeys.empty()) return std::nullopt;
    // A given leftColumn is used as it is; Leaf passes only whole-number columns.
    std::pair<std::string, std::string> keys{leftColumn.empty() ? OneOf(leftKeys)->Name : leftColumn,
                                             OneOf(rightKeys)->Name};
    return keys;
  }

  // Two tables (perhaps the same one twice) joined on whole-number columns.
  std::optional<TPlannedStep> JoinStep() {
    // The same table may be drawn twice; the aliases x and y keep the two apart.
    const TTable& left = AnyTable();
    const TTable& right = AnyTable();
    const auto keys = MatchedColumns(left, right);
    if (!keys) return std::nullopt;
    const std::string& leftKey = keys->first;
    const std::string& rightKey = keys->second;
    // For example x.id = y.c4.
    const std::string on = "x." + leftKey + " = y." + rightKey;
    std::vector<std::string> items = {"x." + OneOf(left.Columns).Name, "y." + OneOf(right.Columns).Name};
    if (Chance(50)) items.push_back("x." + OneOf(left.Columns).Name);
    // LEFT JOIN 30 in 100 times, else an inner join.
    const std::string join = Chance(30) ? " LEFT JOIN " : " JOIN ";
    const std::string from = " FROM " + left.Name + " x" + join + right.Name + " y ON " + on;
    TSql where;
    if (Chance(60)) {
      // The WHERE is on the left table only, at most one level deep, with x. on each column.
      const TSql condition = Condition(left, "x.", 1);
      where = {" WHERE " + condition.Zix, " WHERE " + condition.Sqlite};
    }
    return Plain(TStepKind::Select, {"SELECT " + JoinTexts(items) + from + where.Zix, "SELECT " + JoinTexts(items) + from + where.Sqlite},
                 Chance(JoinOnItsOwnChance) ? QueryOfItsOwn : AnyQuery);
  }

  std::optional<TPlannedStep> SubqueryStep() {
    // Outer and inner may be one table; the inner WHERE names inner's columns without a qualifier.
    const TTable& outer = AnyTable();
    const TTable& inner = AnyTable();
    const auto keys = MatchedColumns(outer, inner);
    if (!keys) return std::nullopt;
    const TSql innerWhere = Where(inner);
    const std::string& outerKey = keys->first;
    const std::string& innerKey = keys->second;
    const std::string head = "SELECT " + OneOf(outer.Columns).Name + " FROM " + outer.Name + " WHERE " + outerKey +
                             " IN (SELECT " + innerKey + " FROM " + inner.Name;
    return Plain(TStepKind::Select, {head + innerWhere.Zix + ")", head + innerWhere.Sqlite + ")"});
  }

  // INSERT ... VALUES of one to four rows, perhaps one of them failing.
  std::optional<TPlannedStep> InsertStep() {
    // A full table gets a DELETE instead, so its row count goes down again.
    TTable& table = AnyTable();
    if (RowCount(table) >= RowsAtMost) return DeleteStep();
    std::vector<const TColumn*> columns;
    // With a column list, 60 in 100: the key, each NOT NULL column without default, and each other
    // column 70 in 100; without a list, every column in table order.
    const bool listed = Chance(60);
    for (const TColumn& column : table.Columns)
      if (!listed || column.Name == table.Key || (column.NotNull && !column.Default) || Chance(70)) columns.push_back(&column);
    if (columns.empty()) return std::nullopt;
    // 5 in 100 listed statements lose one column at random, which may be the key or a required
    // one.
    if (listed && columns.size() > 1 && Chance(5)) columns.erase(columns.begin() + Pick(int32_t(columns.size())));
    if (listed) std::shuffle(columns.begin(), columns.end(), Random);
    // keys grows with each key written below, so the rows of one statement draw distinct keys
    // except in the failing row.
    std::set<std::string> keys = KeyTexts(table);
    std::vector<TCell> usedKeys = Keys(table);
    // One to four rows; 30 in 100 statements pick one failing row: with rowCount 3 it is 0, 1 or
    // 2, and -1 means none.
    const int32_t rowCount = Between(1, 4);
    const int32_t failingRow = Chance(30) ? Pick(rowCount) : -1;
    std::vector<TSql> rows;
    for (int32_t row = 0; row < rowCount; ++row) {
      std::vector<TSql> values;
      // Drawn for each row but used only in the failing one, where the column at that position
      // gets the bad value.
      const size_t failingColumn = size_t(Pick(int32_t(columns.size())));
      for (size_t i = 0; i < columns.size(); ++i) {
        const TColumn& column = *columns[i];
        TCell value;
        if (column.Name == table.Key) {
          // A failing row takes a key the table or an earlier row has.
          value = row == failingRow && i == failingColumn && !usedKeys.empty() ? OneOf(usedKeys)
                                                                                : KeyValue(column.Kind, keys);
          // The key is recorded in both forms so later rows of this statement avoid it, or can
          // repeat it when failing.
          keys.insert(CellText(value));
          usedKeys.push_back(value);
        } else if (row == failingRow && i == failingColumn) {
          // A nullable text column has no failing value and takes an ordinary one, so that row may
          // not fail.
          value = FailingValueFor(column).value_or(ValueFor(column));
        } else {
          value = ValueFor(column);
        }
        values.push_back(Literal(value));
      }
      const TSql joined = JoinSql(values);
      rows.push_back({"(" + joined.Zix + ")", "(" + joined.Sqlite + ")"});
    }
    std::vector<std::string> names;
    for (const TColumn* column : columns) names.push_back(column->Name);
    // Without a list the values follow the table's column order, since columns then holds every
    // column in that order.
    const std::string head = "INSERT INTO " + table.Name + (listed ? " (" + JoinTexts(names) + ")" : "") + " VALUES ";
    const TSql values = JoinSql(rows);
    return Plain(TStepKind::Statement, {head + values.Zix, head + values.Sqlite});
  }

  // INSERT ... SELECT between columns of kinds both engines convert alike.
  std::optional<TPlannedStep> InsertSelectStep() {
    // Target and source may be one table; a full target gets nothing.
    TTable& target = AnyTable();
    const TTable& source = AnyTable();
    if (RowCount(target) >= RowsAtMost) return std::nullopt;
    std::vector<std::string> targets;
    std::vector<std::string> sources;
    for (const TColumn& column : target.Columns) {
      // A source column fits a target of its own kind; a whole-number source also fits a LargeInt
      // or Float target.
      std::vector<const TColumn*> fitting = ColumnsWhere(source, [&](const TColumn& c) {
        return c.Kind == column.Kind || (IsWhole(c.Kind) && column.Kind == TKind::LargeInt) ||
               (IsWhole(c.Kind) && column.Kind == TKind::Float);
      });
      // The target's key is taken whenever a source column fits it, other target columns 70 in 100
      // times.
      if (fitting.empty() || (!Chance(70) && column.Name != target.Key)) continue;
      targets.push_back(column.Name);
      sources.push_back(OneOf(fitting)->Name);
    }
    if (targets.empty()) return std::nullopt;
    const TSql where = Where(source);
    const std::string head = "INSERT INTO " + target.Name + " (" + JoinTexts(targets) + ") SELECT " + JoinTexts(sources) +
                             " FROM " + source.Name;
    return Plain(TStepKind::Statement, {head + where.Zix, head + where.Sqlite});
  }

  TSql Assignment(const TTable& table, const TColumn& column, bool failing) {
    TSql value;
    // A failing assignment of the key takes a key a row already has, or a drawn one when the table
    // has no rows.
    if (failing && column.Name == table.Key) {
      std::vector<TCell> keys = Keys(table);
      value = Literal(keys.empty() ? KeyValue(column.Kind, {}) : OneOf(keys));
    } else if (failing && FailingValueFor(column)) {
      value = Literal(*FailingValueFor(column));
    } else if (column.Name == table.Key) {
      // A key no row has yet.
      value = Literal(KeyValue(column.Kind, KeyTexts(table)));
    } else if (column.Kind != TKind::Text && !InUniqueIndex(table, column.Name) && Chance(40)) {
      // Not over a unique index: whether shifting every value by one meets
      // a value not yet shifted depends on the order in which each engine
      // changes the rows.
      const std::string step = column.Kind == TKind::Float ? FloatLiteral(Between(1, 8) * 0.25) : std::to_string(Between(1, 5));
      // The shift reads, for instance, c3 + 2 for integers or c5 - 0.75 for floats, one to eight
      // quarters.
      const std::string op = Chance(50) ? " + " : " - ";
      value = {column.Name + op + step, column.Name + op + step};
    } else {
      value = Literal(ValueFor(column));
    }
    return {column.Name + " = " + value.Zix, column.Name + " = " + value.Sqlite};
  }

  std::optional<TPlannedStep> UpdateStep() {
    // ChangedTable covers the building of SET and WHERE, so no subquery in either reads the table
    // being updated; it is cleared before the step goes out.
    const TTable& table = AnyTable();
    ChangedTable = table.Name;
    const bool failing = Chance(20);
    std::vector<TSql> assignments;
    // One or two assignments; a column drawn twice is set once, and the key is set only 20 in 100
    // times unless failing.
    const int32_t count = Between(1, 2);
    std::set<std::string> used;
    for (int32_t i = 0; i < count; ++i) {
      const TColumn& column = OneOf(table.Columns);
      if (!used.insert(column.Name).second) continue;
      // The key changes rarely: a key set for many rows fails.
      if (column.Name == table.Key && !failing && !Chance(20)) continue;
      assignments.push_back(Assignment(table, column, failing && i == 0));
    }
    // When every draw was skipped, the table's last column is set, without failing.
    if (assignments.empty()) assignments.push_back(Assignment(table, table.Columns.back(), false));
    const TSql set = JoinSql(assignments);
    const TSql where = Where(table);
    ChangedTable.clear();
    // head is SQLite's only; the ZIX text is built in the return.
    const std::string head = "UPDATE " + table.Name + " SET " + set.Sqlite;
    return Plain(TStepKind::Statement, {"UPDATE " + table.Name + " SET " + set.Zix + where.Zix, head + where.Sqlite});
  }

  TPlannedStep DeleteStep() {
    const TTable& table = AnyTable();
    ChangedTable = table.Name;
    // A DELETE without WHERE empties the table: when the first draw gave none and the table is not
    // full, 70 in 100 draw again, so a table not full is emptied about 12 times in 100 (0.25 ×
    // (0.3 + 0.7 × 0.25)), a full one 25 times in 100.
    TSql where = Where(table);
    if (where.Zix.empty() && RowCount(table) < RowsAtMost && Chance(70)) where = Where(table);
    ChangedTable.clear();
    return Plain(TStepKind::Statement, {"DELETE FROM " + table.Name + where.Zix, "DELETE FROM " + table.Name + where.Sqlite});
  }

  // A value for a parameter that meets a column: of the column's kind or
  // another type the engines convert, or NULL typed either way.
  TCell ParamFor(const TColumn& column, bool stored) {
    // NULL 12 in 100 times, but for a stored NOT NULL column only a fifth of those; half the NULLs
    // carry TextValue "text", marking them as typed text.
    if (Chance(12) && (!stored || !column.NotNull || Chance(20))) {
      TCell null = TCell::OfNull();
      if (Chance(50)) null.TextValue = "text";
      return null;
    }
    TCell value = PlainValue(column.Kind);
    switch (column.Kind) {
      case TKind::Integer:
      case TKind::LargeInt:
        // A whole number to compare gets a half added (7 becomes 7.5); one to store stays whole as
        // a float (7.0).
        if (Chance(15)) return TCell::OfFloat(double(value.IntegerValue) + (stored ? 0.0 : 0.5));
        if (Chance(15)) return TCell::OfText(std::to_string(value.IntegerValue));
        break;
      case TKind::Float:
        if (Chance(20)) return TCell::OfInteger(Between(-3, 30));
        break;
      case TKind::Text:
        if (Chance(10)) return TCell::OfInteger(Between(0, 99));
        // Only a stored value of a nullable text column may be the empty text.
        if (stored && !column.NotNull && Chance(10)) return TCell::OfText("");
        break;
    }
    return value;
  }

  // The column as the table of that name has it now: a prepared text
  // stays while its table is made anew with other kinds of columns, and
  // ZIX then compares by the new kinds.
  TColumn CurrentColumn(const std::string& table, const TColumn& column) {
    // Falls back to the column as recorded when its table or the column is gone from the model.
    const TTable* now = FindTable(table);
    const TColumn* found = now == nullptr ? nullptr : now->Find(column.Name);
    return found == nullptr ? column : *found;
  }

  // A prepared SELECT, UPDATE or DELETE with a WHERE clause of parameters;
  // the slot keeps its text while it asks for the same kind, and now and
  // then takes a new one.
  std::optional<TPlannedStep> PreparedWhereStep(TPreparedSlot::TKind kind) {
    // Slots are shared by all prepared kinds: a slot holding another kind, or nothing, gets a new
    // text, and 8 in 100 steps make one anyway.
    const int32_t slot = Pick(int32_t(PreparedSlots.size()));
    TPreparedSlot& prepared = PreparedSlots[size_t(slot)];
    if (prepared.Sql.Zix.empty() || prepared.Kind != kind || Chance(8)) {
      const TTable& table = AnyTable();
      prepared = {};
      prepared.Kind = kind;
      prepared.Table = table.Name;
      std::string head;
      if (kind == TPreparedSlot::TKind::Select) {
        prepared.List = Chance(50) ? "*" : OneOf(table.Columns).Name;
        head = "SELECT " + prepared.List + " FROM " + table.Name;
      } else if (kind == TPreparedSlot::TKind::Update) {
        prepared.Columns.push_back(OneOf(table.Columns));
        // The UPDATE's set column is Columns[0] with parameter :p1; comparisons follow from :p2.
        head = "UPDATE " + table.Name + " SET " + prepared.Columns.back().Name + " = :p1";
      } else {
        head = "DELETE FROM " + table.Name;
      }
      std::vector<std::string> conditions;
      const int32_t count = Between(1, 2);
      for (int32_t i = 0; i < count; ++i) {
        static const std::vector<std::string> Comparisons = {"=", "<", ">", "<=", ">="};
        prepared.Columns.push_back(OneOf(table.Columns));
        prepared.Comparisons.push_back(OneOf(Comparisons));
        // Parameters are numbered by position in Columns: a DELETE with two comparisons uses :p1
        // and :p2, an UPDATE :p2 and :p3.
        conditions.push_back(prepared.Columns.back().Name + " " + prepared.Comparisons.back() + " :p" +
                             std::to_string(prepared.Columns.size()));
      }
      prepared.Combine = Chance(50) ? " AND " : " OR ";
      prepared.Sql.Zix = head + " WHERE " + JoinTexts(conditions, prepared.Combine);
      // SQLite's text holds only the head until the loop below adds a WHERE for the current column
      // kinds.
      prepared.Sql.Sqlite = head;
    }
    std::vector<std::string> conditions;
    std::vector<TCell> params;
    // Runs on every step, new text or kept: column kinds may have changed since the text was made,
    // and the SQLite WHERE follows the current ones.
    for (size_t i = 0; i < prepared.Columns.size(); ++i) {
      const TColumn column = CurrentColumn(prepared.Table, prepared.Columns[i]);
      // The first StoredCount parameters, an UPDATE's :p1, are values to store, not compared.
      if (i < prepared.StoredCount()) {
        params.push_back(ParamFor(column, true));
        continue;
      }
      const std::string param = ":p" + std::to_string(i + 1);
      const std::string& op = prepared.Comparisons[i - prepared.StoredCount()];
      conditions.push_back(column.Kind == TKind::Text ? TextAgainstParameter(column.Name, op, param)
                                                      : NumberAgainstParameter(column.Name, op, param));
      params.push_back(ParamFor(column, false));
    }
    // Cuts off the WHERE of the last step; with none yet, find gives npos and substr keeps the
    // whole head.
    const std::string head = prepared.Sql.Sqlite.substr(0, prepared.Sql.Sqlite.find(" WHERE "));
    prepared.Sql.Sqlite = head + " WHERE " + JoinTexts(conditions, prepared.Combine);
    TPlannedStep planned = Plain(kind == TPreparedSlot::TKind::Select ? TStepKind::PreparedSelect : TStepKind::PreparedStatement,
                                 prepared.Sql, slot);
    planned.Step.Params = params;
    return planned;
  }

  // PreparedWhereStep returns a step on every path for SELECT, so the dereference holds.
  TPlannedStep PreparedSelectStep() { return *PreparedWhereStep(TPreparedSlot::TKind::Select); }

  std::optional<TPlannedStep> PreparedChangeStep() {
    // Pick(4): UPDATE one time in four, DELETE one in four, INSERT two in four.
    switch (Pick(4)) {
      case 0: return PreparedWhereStep(TPreparedSlot::TKind::Update);
      case 1: return PreparedWhereStep(TPreparedSlot::TKind::Delete);
      default: return PreparedInsertStep();
    }
  }

  std::optional<TPlannedStep> PreparedInsertStep() {
    const int32_t slot = Pick(int32_t(PreparedSlots.size()));
    TPreparedSlot& prepared = PreparedSlots[size_t(slot)];
    // Rebuilt under the same conditions as PreparedWhereStep's text; the INSERT text is the same
    // in both dialects.
    if (prepared.Sql.Zix.empty() || prepared.Kind != TPreparedSlot::TKind::Insert || Chance(8)) {
      const TTable& table = AnyTable();
      prepared = {};
      prepared.Kind = TPreparedSlot::TKind::Insert;
      prepared.Table = table.Name;
      prepared.KeyColumn = table.Key;
      std::vector<std::string> names;
      std::vector<std::string> params;
      for (const TColumn& column : table.Columns) {
        // Columns taken: the key, NOT NULL ones without default, and others 70 in 100 times.
        if (column.Name != table.Key && !(column.NotNull && !column.Default) && !Chance(70)) continue;
        // The key first, so that its parameter is :p1.
        if (column.Name == table.Key) {
          names.insert(names.begin(), column.Name);
          prepared.Columns.insert(prepared.Columns.begin(), column);
        } else {
          names.push_back(column.Name);
          prepared.Columns.push_back(column);
        }
        // The parameter list runs :p1 to :pn in order, so :p1 pairs with the first name, which is
        // the key when there is one.
        params.push_back(":p" + std::to_string(params.size() + 1));
      }
      // With no column taken the slot is left of kind Insert with an empty text, which the next
      // call rebuilds.
      if (names.empty()) return std::nullopt;
      const std::string text = "INSERT INTO " + table.Name + " (" + JoinTexts(names) + ") VALUES (" + JoinTexts(params) + ")";
      prepared.Sql = {text, text};
    }
    // The table may have been dropped or renamed since; then no keys are read and the statement
    // still goes out with fresh values.
    const TTable* table = FindTable(prepared.Table);
    if (table != nullptr && RowCount(*table) >= RowsAtMost) return std::nullopt;
    TPlannedStep planned = Plain(TStepKind::PreparedStatement, prepared.Sql, slot);
    const std::set<std::string> keys = table == nullptr ? std::set<std::string>() : KeyTexts(*table);
    for (size_t i = 0; i < prepared.Columns.size(); ++i) {
      if (prepared.IsKey(i)) {
        std::vector<TCell> existing = table == nullptr ? std::vector<TCell>() : Keys(*table);
        // 15 in 100 times an existing key, to repeat one.
        planned.Step.Params.push_back(Chance(15) && !existing.empty() ? OneOf(existing)
                                                                      : KeyValue(prepared.Columns[i].Kind, keys));
      } else {
        planned.Step.Params.push_back(ParamFor(CurrentColumn(prepared.Table, prepared.Columns[i]), true));
      }
    }
    return planned;
  }

  // Table components of process 0.
  std::optional<TPlannedStep> TableStep(bool writes) {
    const int32_t slot = Pick(int32_t(TableSlots.size()));
    const std::string& open = TableSlots[size_t(slot)];
    TPlannedStep planned;
    planned.Step.Slot = slot;
    // A closed slot, one whose table left the model, or 5 in 100 others open a table; 40 in 100 of
    // those that had one open close instead.
    if (open.empty() || FindTable(open) == nullptr || Chance(5)) {
      if (!open.empty() && Chance(40)) return CloseTableStep(slot, open);
      const TTable& table = AnyTable();
      planned.Step.Kind = TStepKind::OpenTable;
      planned.Step.Target = table.Name;
      // Now and then in the order of one of its indexes.
      if (!table.Indexes.empty() && Chance(40)) planned.Step.Columns = {OneOf(table.Indexes).Name};
      planned.Step.Sqlite = "SELECT * FROM " + table.Name;
      // The slot records the table only when the open succeeded; an open also clears a mark left
      // by another process's change.
      planned.After = [this, slot, name = table.Name](bool failed) {
        TableSlots[size_t(slot)] = failed ? "" : name;
        ChangedSlots.erase(slot);
      };
      return planned;
    }
    const TTable& table = *FindTable(open);
    planned.Step.Target = table.Name;
    // A read-only draw reads; a writing one reads for choice 0 to 3, appends for 4 to 6, deletes a
    // row at 7 and edits at 8 or 9.
    const int32_t choice = writes ? Pick(10) : 0;
    if (choice < 4) {
      planned.Step.Kind = TStepKind::ReadTable;
      planned.Step.Sqlite = "SELECT * FROM " + table.Name;
      // A component that met another process's change of its table is
      // closed, as a program closes a table it can no longer read.
      if (ChangedSlots.count(slot) != 0) {
        planned.Step.MayFindTableChanged = true;
        planned.After = [this, slot, name = table.Name](bool failed) {
          // push_front so that the close is the very next step.
          if (failed) Pending.push_front(CloseTableStep(slot, name));
        };
      }
      return planned;
    }
    if (choice < 7) {
      if (RowCount(table) >= RowsAtMost) return std::nullopt;
      planned.Step.Kind = TStepKind::AppendRow;
      const std::set<std::string> keys = KeyTexts(table);
      const bool failing = Chance(20);
      std::vector<std::string> marks;
      for (const TColumn& column : table.Columns) {
        // The key and NOT NULL columns are set on every append, others 70 in 100 times.
        if (column.Name != table.Key && !column.NotNull && !Chance(70)) continue;
        planned.Step.Columns.push_back(column.Name);
        marks.push_back("?");
        if (column.Name == table.Key) {
          std::vector<TCell> existing = Keys(table);
          // A failing append, 20 in 100, repeats an existing key or gives a column a failing
          // value.
          planned.Step.Params.push_back(failing && !existing.empty() ? OneOf(existing) : KeyValue(column.Kind, keys));
        } else {
          planned.Step.Params.push_back(failing ? FailingValueFor(column).value_or(ValueFor(column)) : ValueFor(column));
        }
      }
      if (planned.Step.Columns.empty()) return std::nullopt;
      planned.Step.Sqlite = "INSERT INTO " + table.Name + " (" + JoinTexts(planned.Step.Columns) + ") VALUES (" +
                            JoinTexts(marks) + ")";
      return planned;
    }
    // Deleting and editing a row go by key, so a table without one gets neither.
    if (table.Key.empty()) return std::nullopt;
    std::vector<TCell> keys = Keys(table);
    // One in ten, or with no rows, a drawn key, which may match no row.
    const TCell key = keys.empty() || Chance(10) ? KeyValue(table.Find(table.Key)->Kind, {}) : OneOf(keys);
    planned.Step.Columns = {table.Key};
    planned.Step.Params = {key};
    if (choice < 8) {
      planned.Step.Kind = TStepKind::DeleteRow;
      planned.Step.Sqlite = "DELETE FROM " + table.Name + " WHERE " + table.Key + " = ?1";
      return planned;
    }
    const TColumn& column = OneOf(table.Columns);
    // The key is not edited here; the step is dropped and the caller draws again.
    if (column.Name == table.Key) return std::nullopt;
    planned.Step.Kind = TStepKind::EditRow;
    planned.Step.Columns.push_back(column.Name);
    const bool failing = Chance(15);
    planned.Step.Params.push_back(failing ? FailingValueFor(column).value_or(ValueFor(column)) : ValueFor(column));
    // ?1 is the key and ?2 the new value, matching Params in that order.
    planned.Step.Sqlite = "UPDATE " + table.Name + " SET " + column.Name + " = ?2 WHERE " + table.Key + " = ?1";
    return planned;
  }

  // Structure changes. Table components on the table close first, as a
  // program closes its tables before it changes them.
  void CloseTablesOn(const std::string& name) {
    // Queued behind what waits, so a structure change queued after them runs once they are done.
    for (size_t slot = 0; slot < TableSlots.size(); ++slot)
      if (TableSlots[slot] == name) Pending.push_back(CloseTableStep(int32_t(slot), name));
  }

  TPlannedStep CloseTableStep(int32_t slot, const std::string& name) {
    TPlannedStep close;
    close.Step.Kind = TStepKind::CloseTable;
    close.Step.Slot = slot;
    close.Step.Target = name;
    // SQLite has no table component to close, so its side runs a query that changes nothing, and
    // changes are not compared.
    close.Step.Sqlite = "SELECT 1";
    close.Step.CompareChanges = false;
    close.After = [this, slot](bool) {
      TableSlots[size_t(slot)].clear();
      ChangedSlots.erase(slot);
    };
    return close;
  }

  // The guarded reader's table components do not close for the other
  // process's change, now and then: they meet it at their next read.
  void CloseOrKeepTablesOn(const std::string& name) {
    // Outside guarded-reader mode, or 40 in 100 times within it, the components close first.
    if (Mode != TSequenceMode::GuardedReader || !Chance(KeepTablesAcrossChangeChance)) {
      CloseTablesOn(name);
      return;
    }
    // Marked slots stay open; their next read may find the table changed, as TableStep handles.
    for (size_t slot = 0; slot < TableSlots.size(); ++slot)
      if (TableSlots[slot] == name) ChangedSlots.insert(int32_t(slot));
  }

  TPlannedStep Structure(const TSql& sql, std::function<void()> change) {
    // A structure statement's change count is not compared.
    TPlannedStep planned = Plain(TStepKind::Statement, sql);
    planned.Step.CompareChanges = false;
    planned.After = [this, change = std::move(change)](bool failed) {
      // A failed statement leaves the model as it was, and no prepared statement is let go.
      if (failed) return;
      change();
      for (size_t slot = 0; slot < PreparedSlots.size(); ++slot) {
        // Each prepared text is let go 25 in 100 times after a change; the rest stay prepared
        // across it.
        if (PreparedSlots[slot].Sql.Zix.empty() || !Chance(UnprepareAfterStructureChance)) continue;
        TPlannedStep unprepare;
        unprepare.Step.Kind = TStepKind::Unprepare;
        unprepare.Step.Slot = int32_t(slot);
        unprepare.Step.Zix = PreparedSlots[slot].Sql.Zix;
        // push_front puts the Unprepare ahead of steps already queued, such as the CREATE that
        // follows a DROP.
        Pending.push_front(unprepare);
      }
    };
    return planned;
  }

  TColumn NewColumn(bool mayBeRequired) {
    TColumn column;
    column.Name = FreshName("c");
    // Pick(4) over the four kinds in their enum order, each one time in four.
    column.Kind = TKind(Pick(4));
    // A column that may be required is NOT NULL 20 in 100 times, with a default 60 in 100 of
    // those; otherwise it has a default 15 in 100 times. ADD passes false, and AlterStep gives NOT
    // NULL only with a default.
    if (mayBeRequired && Chance(20)) {
      column.NotNull = true;
      if (Chance(60)) column.Default = PlainValue(column.Kind);
    } else if (Chance(15)) {
      column.Default = PlainValue(column.Kind);
    }
    return column;
  }
  TSql ColumnDefinition(const TColumn& column) {
    TSql definition{column.Name + " " + ZixType(column.Kind), column.Name + " " + SqliteType(column.Kind)};
    if (column.NotNull) {
      definition.Zix += " NOT NULL";
      definition.Sqlite += " NOT NULL";
    }
    if (column.Default) {
      // An empty text default is NULL for SQLite, as Literal writes it.
      const TSql literal = Literal(*column.Default);
      definition.Zix += " DEFAULT " + literal.Zix;
      definition.Sqlite += " DEFAULT " + literal.Sqlite;
    }
    return definition;
  }

  TPlannedStep CreateTableStep(const std::string& name) {
    TTable table;
    table.Name = name;
    // 75 in 100 tables get the key id: Integer 70 in 100, LargeInt 15, Text 15.
    if (Chance(75)) {
      TColumn key;
      key.Name = "id";
      key.Kind = Chance(70) ? TKind::Integer : Chance(50) ? TKind::LargeInt : TKind::Text;
      key.NotNull = true;
      table.Key = key.Name;
      table.Columns.push_back(key);
    }
    // One to four more columns beside a key, two to four without one, so each new table has at
    // least two columns.
    const int32_t count = Between(table.Key.empty() ? 2 : 1, 4);
    for (int32_t i = 0; i < count; ++i) table.Columns.push_back(NewColumn(true));
    std::vector<TSql> definitions;
    for (const TColumn& column : table.Columns) definitions.push_back(ColumnDefinition(column));
    // PRIMARY KEY as a table constraint, the same in both texts.
    if (!table.Key.empty()) definitions.push_back({"PRIMARY KEY (" + table.Key + ")", "PRIMARY KEY (" + table.Key + ")"});
    const TSql body = JoinSql(definitions);
    // STRICT makes SQLite refuse a value of the wrong type, such as 'abc' for an INT column,
    // rather than store it. The model gets the table only if the CREATE succeeds.
    return Structure({"CREATE TABLE " + name + " (" + body.Zix + ")", "CREATE TABLE " + name + " (" + body.Sqlite + ") STRICT"},
                     [this, table] { Tables.push_back(table); });
  }

  TPlannedStep DropTableStep() {
    // 8 in 100 drops name a pool name no table has; IF EXISTS lets SQLite's text run without a
    // table.
    if (Chance(8)) {
      for (const std::string& name : TableNamePool)
        if (FindTable(name) == nullptr)
          return Structure({"DROP TABLE " + name, "DROP TABLE IF EXISTS " + name}, [] {});
    }
    const std::string name = AnyTable().Name;
    // Closes are queued first, so TakePending hands out the first close while the drop waits
    // behind the closes.
    CloseOrKeepTablesOn(name);
    TPlannedStep drop = Structure({"DROP TABLE " + name, "DROP TABLE IF EXISTS " + name}, [this, name] {
      Tables.erase(std::remove_if(Tables.begin(), Tables.end(), [&](const TTable& t) { return t.Name == name; }), Tables.end());
    });
    // Most often the same name comes back at once with another layout.
    if (Chance(70)) {
      Pending.push_back(drop);
      // The CREATE's layout is drawn now, before the drop has run.
      Pending.push_back(CreateTableStep(name));
      return TakePending();
    }
    Pending.push_back(drop);
    return TakePending();
  }

  TPlannedStep TakePending() {
    // Pending must hold a step.
    TPlannedStep planned = std::move(Pending.front());
    Pending.pop_front();
    return planned;
  }

  std::optional<TPlannedStep> AlterStep() {
    TTable& table = AnyTable();
    const std::string name = table.Name;
    // Pick(6): add a column two times in six, drop one two in six, rename a column one in six,
    // rename the table one in six.
    switch (Pick(6)) {
      case 0:
      case 1: {
        if (table.Columns.size() >= ColumnsAtMost) return std::nullopt;
        TColumn column = NewColumn(false);
        if (Chance(10)) column.Name = OneOf(table.Columns).Name;  // refused by both
        else if (Chance(20)) {
          column.NotNull = true;
          column.Default = PlainValue(column.Kind);
        }
        const TSql definition = ColumnDefinition(column);
        CloseOrKeepTablesOn(name);
        Pending.push_back(Structure({"ALTER TABLE " + name + " ADD (" + definition.Zix + ")",
                                     "ALTER TABLE " + name + " ADD COLUMN " + definition.Sqlite},
                                    [this, name, column] { FindTable(name)->Columns.push_back(column); }));
        return TakePending();
      }
      case 2:
      case 3: {
        // A table keeps at least two columns.
        if (table.Columns.size() <= 2) return std::nullopt;
        const std::string column = OneOf(table.Columns).Name;
        CloseOrKeepTablesOn(name);
        Pending.push_back(Structure({"ALTER TABLE " + name + " DROP COLUMN " + column, "ALTER TABLE " + name + " DROP COLUMN " + column},
                                    [this, name, column] {
                                      TTable& t = *FindTable(name);
                                      t.Columns.erase(std::remove_if(t.Columns.begin(), t.Columns.end(),
                                                                     [&](const TColumn& c) { return c.Name == column; }),
                                                      t.Columns.end());
                                    }));
        return TakePending();
      }
      case 4: {
        const std::string column = OneOf(table.Columns).Name;
        // Now and then the name of another column, which both refuse.
        std::string renamed = Chance(5) ? OneOf(table.Columns).Name : FreshName("c");
        // A fresh name replaces a draw equal to the column's own.
        if (renamed == column) renamed = FreshName("c");
        CloseOrKeepTablesOn(name);
        const std::string text = "ALTER TABLE " + name + " RENAME COLUMN " + column + " TO " + renamed;
        // After success the new name also goes into the model's key and every index that had the
        // old one.
        Pending.push_back(Structure({text, text}, [this, name, column, renamed] {
          TTable& t = *FindTable(name);
          for (TColumn& c : t.Columns)
            if (c.Name == column) c.Name = renamed;
          if (t.Key == column) t.Key = renamed;
          for (TIndex& index : t.Indexes)
            for (std::string& c : index.Columns)
              if (c == column) c = renamed;
        }));
        return TakePending();
      }
      default: {
        std::vector<std::string> free;
        for (const std::string& candidate : TableNamePool)
          if (FindTable(candidate) == nullptr) free.push_back(candidate);
        std::vector<std::string> taken;
        for (const TTable& other : Tables)
          if (other.Name != name) taken.push_back(other.Name);
        // Now and then a name another table has, which both refuse.
        const std::string renamed = free.empty() || (!taken.empty() && Chance(10)) ? (taken.empty() ? "" : OneOf(taken)) : OneOf(free);
        if (renamed.empty()) return std::nullopt;
        CloseOrKeepTablesOn(name);
        // ZIX gets either of its two forms; SQLite has one.
        const std::string zix = Chance(50) ? "ALTER TABLE " + name + " RENAME TO " + renamed : "RENAME TABLE " + name + " TO " + renamed;
        Pending.push_back(Structure({zix, "ALTER TABLE " + name + " RENAME TO " + renamed},
                                    [this, name, renamed] { FindTable(name)->Name = renamed; }));
        return TakePending();
      }
    }
  }

  // Another process needs the table to itself to change its indexes, and
  // an index a table component reads by cannot go: table components on
  // the table close first then. This process's own components do not
  // stand in the way of a new index.
  std::optional<TPlannedStep> IndexStep() {
    TTable& table = AnyTable();
    // 40 in 100 times an index is dropped when the table has one.
    const bool drop = !table.Indexes.empty() && Chance(40);
    if (drop || Mode != TSequenceMode::OneProcess) CloseOrKeepTablesOn(table.Name);
    // Closes were queued: the index change waits behind them.
    if (!Pending.empty()) {
      Pending.push_back(*IndexChange(table, drop));
      return TakePending();
    }
    return IndexChange(table, drop);
  }

  std::optional<TPlannedStep> IndexChange(TTable& table, bool drop) {
    const std::string name = table.Name;
    if (drop) {
      // 5 in 100 drops name a fresh name no index has.
      const std::string index = Chance(5) ? FreshName("ix") : OneOf(table.Indexes).Name;
      // ZIX names the index through its table, SQLite by itself.
      return Structure({"DROP INDEX " + name + "." + index, "DROP INDEX " + index}, [this, name, index] {
        TTable& t = *FindTable(name);
        t.Indexes.erase(std::remove_if(t.Indexes.begin(), t.Indexes.end(), [&](const TIndex& i) { return i.Name == index; }),
                        t.Indexes.end());
      });
    }
    TIndex index;
    index.Name = FreshName("ix");
    // Unique 25 in 100 times; one or two distinct columns, a repeated draw leaving one.
    index.Unique = Chance(25);
    std::vector<TSql> fields;
    const int32_t count = Between(1, 2);
    for (int32_t i = 0; i < count; ++i) {
      const TColumn& column = OneOf(table.Columns);
      if (std::count(index.Columns.begin(), index.Columns.end(), column.Name)) continue;
      index.Columns.push_back(column.Name);
      // Each field descending 25 in 100 times.
      const std::string order = Chance(25) ? " DESC" : "";
      std::string sqlite = column.Name;
      // A unique index over a nullable column indexes coalesce(...) in SQLite, so two NULLs give
      // one key and collide as in ZIX: two rows with NULL in an integer column both index as
      // NullKeyNumber.
      if (index.Unique && !column.NotNull)
        sqlite = "coalesce(" + column.Name + ", " + (column.Kind == TKind::Text ? std::string("''") : NullKeyNumber) + ")";
      fields.push_back({column.Name + order, sqlite + order});
    }
    const TSql list = JoinSql(fields);
    const std::string unique = index.Unique ? "UNIQUE " : "";
    return Structure({"CREATE " + unique + "INDEX " + index.Name + " ON " + name + " (" + list.Zix + ")",
                      "CREATE " + unique + "INDEX " + index.Name + " ON " + name + " (" + list.Sqlite + ")"},
                     [this, name, index] { FindTable(name)->Indexes.push_back(index); });
  }

  TPlannedStep TruncateStep() {
    const std::string name = AnyTable().Name;
    CloseOrKeepTablesOn(name);
    // SQLite has no TRUNCATE; DELETE FROM empties the table. The model does not change.
    Pending.push_back(Structure({"TRUNCATE TABLE " + name, "DELETE FROM " + name}, [] {}));
    return TakePending();
  }

  // A structure change inside a transaction: ZIX refuses it, and SQLite
  // does nothing.
  TPlannedStep RefusedInTransaction() {
    // Its SQLite text is empty, and change counts are not compared.
    const TTable& table = AnyTable();
    TPlannedStep planned;
    switch (Pick(4)) {
      case 0: planned = Plain(TStepKind::Statement, {"CREATE INDEX " + FreshName("ix") + " ON " + table.Name + " (" + OneOf(table.Columns).Name + ")", ""}); break;
      case 1: planned = Plain(TStepKind::Statement, {"ALTER TABLE " + table.Name + " ADD (" + FreshName("c") + " INTEGER)", ""}); break;
      case 2: planned = Plain(TStepKind::Statement, {"DROP TABLE " + table.Name, ""}); break;
      default: planned = Plain(TStepKind::Statement, {"RENAME TABLE " + table.Name + " TO " + FreshName("t"), ""}); break;
    }
    planned.Step.CompareChanges = false;
    return planned;
  }

  // Which process runs a step.
  bool OnlyProcessZeroReads() const { return Mode == TSequenceMode::GuardedReader; }
  // 85 in 100 reads are process 0's in the modes with two processes.
  int32_t ProcessForRead() { return Mode == TSequenceMode::OneProcess || Chance(85) ? 0 : 1; }
  int32_t ProcessForWrite() {
    if (Mode == TSequenceMode::OneProcess) return 0;
    // In guarded-reader mode every plain write goes to process 1, leaving process 0 to read.
    if (Mode == TSequenceMode::GuardedReader) return 1;
    return Chance(50) ? 0 : 1;
  }

  TPlannedStep TransactionEnd(bool commit) {
    // Change counts are not compared; the After ends the transaction in the model whether or not
    // the statement succeeded.
    TPlannedStep planned = Plain(TStepKind::Statement, commit ? TSql{"COMMIT", "COMMIT"} : TSql{"ROLLBACK", "ROLLBACK"});
    planned.Step.CompareChanges = false;
    planned.After = [this](bool) {
      InTransaction = false;
      MustRollBack = false;
    };
    return planned;
  }

  // A step inside a transaction of process TransactionProcess.
  TPlannedStep InTransactionStep() {
    // After a failed UPDATE or DELETE the transaction ends only by ROLLBACK.
    if (MustRollBack) return TransactionEnd(false);
    // 12 in 100 steps end it, half of them by COMMIT.
    if (Chance(TransactionEndChance)) return TransactionEnd(Chance(50));
    // Prepared statements and table components belong to process 0, so they are drawn only in its
    // transaction.
    const bool own = TransactionProcess == 0;
    for (;;) {
      std::optional<TPlannedStep> planned;
      // Pick(12); a draw that gives no step, including 70 in 100 of draw 11, goes round again.
      switch (Pick(12)) {
        case 0: planned = SelectStep(); break;
        case 1: planned = AggregateStep(); break;
        case 2:
        case 3: planned = InsertStep(); break;
        case 4: planned = InsertSelectStep(); break;
        case 5:
        case 6: planned = UpdateStep(); break;
        case 7: planned = DeleteStep(); break;
        case 8: if (own) planned = PreparedSelectStep(); break;
        case 9: if (own) planned = PreparedChangeStep(); break;
        case 10: if (own) planned = TableStep(true); break;
        default: if (Chance(30)) planned = RefusedInTransaction(); break;
      }
      if (!planned) continue;
      // A failing UPDATE or DELETE leaves the rows it changed in the
      // transaction, for the caller to roll back.
      const bool rowChange = planned->Step.Zix.rfind("UPDATE", 0) == 0 || planned->Step.Zix.rfind("DELETE", 0) == 0;
      auto after = planned->After;
      // Wraps the step's own After, which runs first.
      planned->After = [this, rowChange, after](bool failed) {
        if (after) after(failed);
        if (failed && rowChange) MustRollBack = true;
      };
      return *planned;
    }
  }

  std::optional<TPlannedStep> ReadStep() {
    // Pick(10): plain SELECT four in ten, aggregate, join and subquery one each, prepared SELECT
    // two, table read one.
    switch (Pick(10)) {
      case 0:
      case 1:
      case 2:
      case 3: return SelectStep();
      case 4: return AggregateStep();
      case 5: return JoinStep();
      case 6: return SubqueryStep();
      case 7:
      case 8: return PreparedSelectStep();
      default: return TableStep(false);
    }
  }

  std::optional<TPlannedStep> WriteStep() {
    // Pick(14): INSERT four in fourteen, INSERT SELECT one, UPDATE two, DELETE, ALTER, index,
    // create or drop table, and truncate one each, START TRANSACTION two.
    switch (Pick(14)) {
      case 0:
      case 1:
      case 2:
      case 3: return InsertStep();
      case 4: return InsertSelectStep();
      case 5:
      case 6: return UpdateStep();
      case 7: return DeleteStep();
      case 8: return AlterStep();
      case 9: return IndexStep();
      case 10:
        // With a free pool name, half the time a new table; otherwise a drop while more than one
        // table is left.
        if (Tables.size() < TableNamePool.size() && Chance(50)) {
          for (const std::string& name : TableNamePool)
            if (FindTable(name) == nullptr) return CreateTableStep(name);
        }
        return Tables.size() > 1 ? std::optional<TPlannedStep>(DropTableStep()) : std::nullopt;
      // TRUNCATE 20 in 100 times this case is drawn.
      case 11: return Chance(20) ? std::optional<TPlannedStep>(TruncateStep()) : std::nullopt;
      default: {
        TPlannedStep start = Plain(TStepKind::Statement, {"START TRANSACTION", "BEGIN"});
        start.Step.CompareChanges = false;
        // The process is chosen now, so the After can record which process holds the transaction.
        const int32_t process = ProcessForWrite();
        start.After = [this, process](bool failed) {
          InTransaction = !failed;
          TransactionProcess = process;
        };
        start.Process = process;
        return start;
      }
    }
  }

  TPlannedStep Next() {
    // The queue comes first, even inside a transaction.
    if (!Pending.empty()) {
      // Structure changes and the closing of table components before them.
      TPlannedStep planned = TakePending();
      // Pending statements go to a writing process; closes and unprepares are process 0's.
      planned.Process = planned.Step.Kind == TStepKind::Statement ? ProcessForWrite() : 0;
      return planned;
    }
    if (Tables.empty()) {
      // With no table, one under a random pool name.
      TPlannedStep planned = CreateTableStep(OneOf(TableNamePool));
      planned.Process = ProcessForWrite();
      return planned;
    }
    if (InTransaction) {
      TPlannedStep planned = InTransactionStep();
      planned.Process = TransactionProcess;
      return planned;
    }
    for (;;) {
      // Outside a transaction, 45 in 100 steps write.
      const bool write = Chance(45);
      if (!write) {
        std::optional<TPlannedStep> planned = ReadStep();
        if (!planned) continue;
        // Plain SELECTs may go to either process; prepared selects and table reads are process
        // 0's.
        planned->Process = planned->Step.Kind == TStepKind::Select ? ProcessForRead() : 0;
        return *planned;
      }
      std::optional<TPlannedStep> planned;
      // Outside guarded-reader mode, 20 in 100 writes are process 0's prepared changes or table
      // writes.
      if (!OnlyProcessZeroReads() && Chance(20)) {
        planned = Chance(50) ? PreparedChangeStep() : TableStep(true);
        if (planned) planned->Process = 0;
      } else {
        planned = WriteStep();
        // START TRANSACTION keeps the process WriteStep set for it.
        if (planned && planned->Step.Kind == TStepKind::Statement && planned->Step.Zix != "START TRANSACTION")
          planned->Process = ProcessForWrite();
      }
      if (!planned) continue;
      return *planned;
    }
  }
};

// The state lives behind a unique_ptr, seeded once here.
TSequenceGenerator::TSequenceGenerator(uint32_t seed, TSequenceMode mode, TAsk ask)
    : FState(std::make_unique<TState>(seed, mode, std::move(ask))) {}

// Defined here, where TState is complete, as std::unique_ptr's deleter requires.
TSequenceGenerator::~TSequenceGenerator() = default;

// Forwards to TState::Next, which holds all the drawing.
TPlannedStep TSequenceGenerator::Next() { return FState->Next(); }

}  // namespace statement_sequences
