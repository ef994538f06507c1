/*
 * Builds random join test cases, renders them as SQL for ZIX and for SQLite, and makes smaller
 * variants of a case. One seeded TRandom drives every draw, so the same seed reproduces the same
 * case. MakeTable builds four small tables with random columns, rows, key and indexes first;
 * TQueryMaker then reads those tables to build each query's table list, join steps, WHERE tree and
 * select items. TRenderer and TableStatements turn a case into matching statement pairs for the
 * two engines. Reductions and ConditionReductions yield one-change-smaller copies of a one-query
 * case, and ShapeText sums up a query's structure without its values.
 */
#include "tests/harness/joins/JoinCaseGenerator.h"

#include <algorithm>
#include <functional>
#include <set>

namespace join_differential {

namespace {

// The tables of a case, t1 to t4; a query reads two to four of them.
constexpr int32_t TablesPerCase = 4;
// Rows of a table: few, so that a difference stays readable.
constexpr int32_t MaxRows = 6;
// Ids are distinct in a table and drawn from 1 to this, so that two
// tables share some.
constexpr int32_t IdSpan = 8;
// The other columns: integer ones draw from 0 to span-1, text ones from
// the first span texts of TextPool; span lies in this range, so that
// values repeat and tables meet on some.
constexpr int32_t MinSpan = 2;
constexpr int32_t MaxSpan = 5;
// Lower-case ASCII only, never empty: IN and BETWEEN ignore case in ZIX,
// and it stores '' as NULL.
const char* const TextPool[] = {"a", "b", "ab", "c", "ba"};
// Text values are held as indexes into TextPool, so text constants are drawn below this and
// ValueText looks each index up.
constexpr int32_t TextPoolSize = int32_t(std::size(TextPool));
// Text columns are this wide, which every text of the pool fits.
constexpr char TextWidth[] = "3";
// The columns a table may have besides id, of these kinds.
const TJoinColumn OptionalColumns[] = {
    {"a", TColumnKind::Integer}, {"b", TColumnKind::Integer}, {"c", TColumnKind::Integer},
    {"s", TColumnKind::Text},    {"u", TColumnKind::Text},
};
// The aliases of the FROM list, in order.
const char* const Aliases[] = {"X", "Y", "Z", "W"};
// Integer constants of conditions reach a little past the values.
constexpr int32_t ConstantSpan = MaxSpan + 1;

// Percentages of the draws: a column of OptionalColumns in a table (drawn
// again until a table has two besides id), the NULLs of a column, an index
// led by id, and the rest as named.
constexpr int32_t OptionalColumnPercent = 55;
// Each optional column picks one of these, so a column is never NULL or is NULL in about 15 or 30
// percent of rows.
const std::vector<int32_t> NullPercents = {0, 15, 30};
constexpr int32_t IdLedIndexPercent = 20;
constexpr int32_t KeyOnIdPercent = 20;
constexpr int32_t TwoFieldIndexPercent = 45;
constexpr int32_t DescendingPercent = 30;
constexpr int32_t NoCasePercent = 20;
constexpr int32_t SameTableAgainPercent = 15;
constexpr int32_t CommaFormPercent = 25;
constexpr int32_t TwoEqualitiesPercent = 30;
constexpr int32_t SecondPartnerPercent = 30;
constexpr int32_t IndexedPairPercent = 50;
constexpr int32_t JoinColumnConditionPercent = 60;
constexpr int32_t CountPercent = 8;
constexpr int32_t SelectAllPercent = 8;
constexpr int32_t DistinctPercent = 10;

// Wraps one Mersenne Twister seeded once, so the same seed and the same order of draws give the
// same case.
class TRandom {
 public:
  explicit TRandom(uint32_t seed) : FEngine(seed) {}
  // From 0 to count-1.
  int32_t Below(int32_t count) { return int32_t(FEngine() % uint32_t(count)); }
  // Both ends are included: Between(2, 5) adds Below(4), which is 0 to 3, to 2.
  int32_t Between(int32_t low, int32_t high) { return low + Below(high - low + 1); }
  // Chance(0) is never true and Chance(100) always is.
  bool Chance(int32_t percent) { return Below(100) < percent; }
  // An index into weights, drawn by weight.
  int32_t Weighted(std::initializer_list<int32_t> weights) {
    int32_t total = 0;
    for (int32_t weight : weights) total += weight;
    int32_t draw = Below(total);
    int32_t index = 0;
    for (int32_t weight : weights) {
      if (draw < weight) return index;
      draw -= weight;
      ++index;
    }
    return index - 1;
  }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    // items must not be empty.
    return items[size_t(Below(int32_t(items.size())))];
  }

 private:
  std::mt19937 FEngine;
};

// What a column draws from, besides its kind.
struct TDomain {
  // Values of the column draw from 0 to Span-1; for text columns that is an index into TextPool,
  // and MaxSpan equals TextPoolSize, so it always fits.
  int32_t Span = MinSpan;
  int32_t NullPercent = 0;
};

TJoinTable MakeTable(TRandom& random, int32_t number, const TJoinShapes& shapes) {
  TJoinTable table;
  table.Name = "t" + std::to_string(number);
  table.Columns.push_back({"id", TColumnKind::Integer});
  // Parallel to Columns; entry 0 stands for id, whose values come from the id pool instead.
  std::vector<TDomain> domains(1);
  // id and at least two more.
  while (table.Columns.size() < 3) {
    // Back to id alone, so a failed draw leaves no columns or domains behind.
    table.Columns.resize(1);
    domains.resize(1);
    for (const TJoinColumn& column : OptionalColumns) {
      if (!random.Chance(OptionalColumnPercent)) continue;
      table.Columns.push_back(column);
      // Each column gets its own span and NULL percentage.
      domains.push_back({random.Between(MinSpan, MaxSpan), random.Pick(NullPercents)});
    }
  }
  // The pool of ids 1 to IdSpan; each row removes the id it takes, so ids never repeat within a
  // table.
  std::vector<int32_t> ids;
  for (int32_t id = 1; id <= IdSpan; ++id) ids.push_back(id);
  // Weighted returns 0 to 6 here, one index per weight, so it is the row count directly; at most 6
  // rows take from 8 ids, so the pool never runs out.
  const int32_t rows = random.Weighted({1, 2, 3, 4, 4, 3, 3});  // weights of 0 to 6 rows
  for (int32_t row = 0; row < std::min(rows, MaxRows); ++row) {
    std::vector<TJoinValue>& values = table.Rows.emplace_back();
    const size_t taken = size_t(random.Below(int32_t(ids.size())));
    values.push_back(ids[taken]);
    ids.erase(ids.begin() + ptrdiff_t(taken));
    for (size_t column = 1; column < table.Columns.size(); ++column) {
      if (random.Chance(domains[column].NullPercent)) {
        values.push_back(std::nullopt);
      } else {
        // A value from 0 to Span-1; for a text column it is the TextPool index.
        values.push_back(random.Below(domains[column].Span));
      }
    }
  }
  table.KeyOnId = random.Chance(KeyOnIdPercent);
  // Two indexes on the same fields would be one too many for ZIX, so each
  // index's fields differ from the others' and from the key's.
  std::set<std::vector<int32_t>> taken;
  // The key counts as an index on id alone, so a drawn index of just id is dropped.
  if (table.KeyOnId) taken.insert({0});
  const int32_t indexes = random.Weighted({30, 45, 25});  // of 0, 1 and 2 indexes
  for (int32_t i = 0; i < indexes; ++i) {
    TJoinIndex index;
    // The first field is id 20 percent of the time, otherwise any column after id.
    index.Columns.push_back(random.Chance(IdLedIndexPercent) ? 0
                                                             : random.Between(1, int32_t(table.Columns.size()) - 1));
    if (shapes.TwoFieldIndexes && random.Chance(TwoFieldIndexPercent)) {
      // The second field may be id; if it equals the first, the index keeps one field.
      int32_t second = random.Below(int32_t(table.Columns.size()));
      if (second != index.Columns[0]) index.Columns.push_back(second);
    }
    // A duplicate is dropped before its directions are drawn, so a table may end up with fewer
    // indexes than were drawn.
    if (!taken.insert(index.Columns).second) continue;
    for (int32_t column : index.Columns) {
      index.Descending.push_back(random.Chance(DescendingPercent));
      // NoCase is drawn only for text fields; integer fields always get false.
      index.NoCase.push_back(table.Columns[size_t(column)].Kind == TColumnKind::Text && random.Chance(NoCasePercent));
    }
    table.Indexes.push_back(index);
  }
  return table;
}

// Builds one query per call from the tables of a case; it holds references to the engine, the case
// and the shapes, so all three must outlive it and the tables must not change while it draws.
class TQueryMaker {
 public:
  TQueryMaker(TRandom& random, const TJoinCase& joinCase, const TJoinShapes& shapes)
      : FRandom(random), FCase(joinCase), FShapes(shapes) {}

  TJoinQuery Make() {
    TJoinQuery query;
    // refs is 2 to 4.
    const int32_t refs = 2 + FRandom.Weighted({35, 40, 25});  // of 2, 3 and 4 tables
    for (int32_t ref = 0; ref < refs; ++ref) {
      // query.Tables holds table numbers 0 to 3 in FROM order; a table can appear twice, either by
      // this repeat or by an independent draw that lands on one already taken.
      const bool again = ref > 0 && FRandom.Chance(SameTableAgainPercent);
      query.Tables.push_back(again ? FRandom.Pick(query.Tables) : FRandom.Below(TablesPerCase));
    }
    // In comma form MakeJoin draws no join kind.
    query.CommaForm = FRandom.Chance(CommaFormPercent);
    // Chain joins each ref to the one before, star joins each to the first, and either joins each
    // to any earlier ref; with 4 refs a chain gives 1-0, 2-1, 3-2.
    const int32_t shape = FRandom.Weighted({45, 35, 20});  // chain, star, either
    for (int32_t ref = 1; ref < refs; ++ref) {
      const int32_t partner = shape == 0 ? ref - 1 : shape == 1 ? 0 : FRandom.Below(ref);
      // Join ref-1 belongs to ref; the renderer and ShapeText read them in that order.
      query.Joins.push_back(MakeJoin(query, ref, partner));
    }
    // WHERE is drawn after the joins because Leaf prefers join columns.
    MakeWhere(query);
    MakeItems(query);
    return query;
  }

 private:
  // ref is a position in the FROM list, not a table number.
  const TJoinTable& TableOf(const TJoinQuery& query, int32_t ref) const {
    return FCase.Tables[size_t(query.Tables[size_t(ref)])];
  }
  TColumnKind KindOf(const TJoinQuery& query, TColumnRef column) const {
    return TableOf(query, column.Ref).Columns[size_t(column.Column)].Kind;
  }
  // Only the first field of a key or index counts; the second field of a two-field index does not.
  bool LeadsAnIndex(const TJoinQuery& query, TColumnRef column) const {
    const TJoinTable& table = TableOf(query, column.Ref);
    if (table.KeyOnId && column.Column == 0) return true;
    for (const TJoinIndex& index : table.Indexes)
      if (index.Columns[0] == column.Column) return true;
    return false;
  }

  // A pair of columns of the same kind, the first of ref, the second of
  // partner; half the time one that an index leads, where there is one.
  std::pair<TColumnRef, TColumnRef> MakeEquality(const TJoinQuery& query, int32_t ref, int32_t partner) {
    std::vector<std::pair<TColumnRef, TColumnRef>> pairs;
    std::vector<std::pair<TColumnRef, TColumnRef>> indexed;
    for (int32_t mine = 0; mine < int32_t(TableOf(query, ref).Columns.size()); ++mine) {
      for (int32_t theirs = 0; theirs < int32_t(TableOf(query, partner).Columns.size()); ++theirs) {
        const TColumnRef left{ref, mine};
        const TColumnRef right{partner, theirs};
        if (KindOf(query, left) != KindOf(query, right)) continue;
        pairs.push_back({left, right});
        if (LeadsAnIndex(query, left) || LeadsAnIndex(query, right)) indexed.push_back({left, right});
      }
    }
    // The indexed list is used half the time, and only when it has a pair.
    const auto pair =
        !indexed.empty() && FRandom.Chance(IndexedPairPercent) ? FRandom.Pick(indexed) : FRandom.Pick(pairs);
    // Swapping half the time lets the partner's column stand on the left of the ON equality.
    return FRandom.Chance(50) ? pair : std::make_pair(pair.second, pair.first);
  }

  TJoinStep MakeJoin(const TJoinQuery& query, int32_t ref, int32_t partner) {
    TJoinStep join;
    // The cast relies on TJoinKind being ordered inner, left, right, full, the same order the
    // renderer's keywords use.
    if (!query.CommaForm) join.Kind = TJoinKind(FRandom.Weighted({50, 25, 13, 12}));  // inner, left, right, full
    join.On.push_back(MakeEquality(query, ref, partner));
    if (FRandom.Chance(TwoEqualitiesPercent)) {
      // With ref above 1 the second equality may go to any earlier ref, which may again be
      // partner.
      const int32_t second = ref > 1 && FRandom.Chance(SecondPartnerPercent) ? FRandom.Below(ref) : partner;
      join.On.push_back(MakeEquality(query, ref, second));
    }
    return join;
  }

  // Weighted gives 0 to 3 leaves; no WHERE is made when no column is eligible, so each Leaf has a
  // column to pick.
  void MakeWhere(TJoinQuery& query) {
    const int32_t leaves = FRandom.Weighted({20, 40, 25, 15});  // of 0 to 3 conditions
    if (leaves > 0 && !Eligible(query, AllColumns(query)).empty()) query.Where = Combine(query, leaves);
  }

  // Splits the leaves between two subtrees, so the tree is binary with exactly leaves leaves; 3
  // leaves split as 1 and 2 or 2 and 1.
  TCondition Combine(const TJoinQuery& query, int32_t leaves) {
    if (leaves == 1) return Leaf(query);
    const int32_t left = FRandom.Between(1, leaves - 1);
    TCondition node;
    // AND 60 percent of the time, OR otherwise.
    node.Form = FRandom.Chance(60) ? TCondition::And : TCondition::Or;
    node.Parts.push_back(Combine(query, left));
    node.Parts.push_back(Combine(query, leaves - left));
    return node;
  }

  // Both sides of every ON equality in join order, duplicates kept.
  std::vector<TColumnRef> JoinColumns(const TJoinQuery& query) const {
    std::vector<TColumnRef> columns;
    for (const TJoinStep& join : query.Joins) {
      for (const auto& [left, right] : join.On) {
        columns.push_back(left);
        columns.push_back(right);
      }
    }
    return columns;
  }

  // Every column of every ref, by ref and then by column.
  std::vector<TColumnRef> AllColumns(const TJoinQuery& query) const {
    std::vector<TColumnRef> columns;
    for (int32_t ref = 0; ref < int32_t(query.Tables.size()); ++ref)
      for (int32_t column = 0; column < int32_t(TableOf(query, ref).Columns.size()); ++column)
        columns.push_back({ref, column});
    return columns;
  }

  // Whether a join joins on the column, of this table or of another
  // mention of the same table (a join of a table with itself).
  bool IsJoinColumn(const TJoinQuery& query, TColumnRef column) const {
    // Compares table numbers rather than refs, so a self join marks the column in every mention of
    // the table.
    const std::vector<TColumnRef> joinColumns = JoinColumns(query);
    return std::any_of(joinColumns.begin(), joinColumns.end(), [&](TColumnRef joined) {
      return query.Tables[size_t(joined.Ref)] == query.Tables[size_t(column.Ref)] && joined.Column == column.Column;
    });
  }

  // The columns a condition may name.
  std::vector<TColumnRef> Eligible(const TJoinQuery& query, const std::vector<TColumnRef>& columns) const {
    // The restriction holds only with its shape off and three or more refs; then any column
    // leading a key or index is left out.
    if (FShapes.ConditionsOnIndexedColumnsOfLongJoins || query.Tables.size() < 3) return columns;
    std::vector<TColumnRef> eligible;
    for (TColumnRef column : columns)
      if (!LeadsAnIndex(query, column)) eligible.push_back(column);
    return eligible;
  }

  // Draws from every column, regardless of Eligible; used for select items.
  TColumnRef AnyColumn(const TJoinQuery& query) {
    const int32_t ref = FRandom.Below(int32_t(query.Tables.size()));
    return {ref, FRandom.Below(int32_t(TableOf(query, ref).Columns.size()))};
  }

  // Text constants index the whole pool; integer constants run 0 to 5 while values reach only
  // MaxSpan-1, which is 4, so a constant of 5 matches no row.
  int32_t Constant(TColumnKind kind) { return FRandom.Below(kind == TColumnKind::Text ? TextPoolSize : ConstantSpan); }

  TCondition Leaf(const TJoinQuery& query) {
    static const std::vector<std::string> Operators = {"=", "<>", "<", "<=", ">", ">="};
    const std::vector<TColumnRef> joinColumns = JoinColumns(query);
    const std::vector<TColumnRef> eligible = Eligible(query, AllColumns(query));
    const std::vector<TColumnRef> eligibleJoinColumns = Eligible(query, joinColumns);
    TCondition leaf;
    // A join column 60 percent of the time when any is eligible, otherwise any eligible column.
    leaf.Left = !eligibleJoinColumns.empty() && FRandom.Chance(JoinColumnConditionPercent)
                    ? FRandom.Pick(eligibleJoinColumns)
                    : FRandom.Pick(eligible);
    const TColumnKind kind = KindOf(query, leaf.Left);
    // Without conditions on the join columns of long joins, such a column
    // gets only <> and IS NULL.
    const bool unequalOnly =
        !FShapes.ConditionsOnJoinColumnsOfLongJoins && query.Tables.size() > 2 && IsJoinColumn(query, leaf.Left);
    // Only RIGHT and FULL joins count here; LEFT joins do not.
    const bool outer = std::any_of(query.Joins.begin(), query.Joins.end(), [](const TJoinStep& join) {
      return join.Kind == TJoinKind::Right || join.Kind == TJoinKind::Full;
    });
    const bool noColumnEqualities = !FShapes.ColumnEqualitiesUnderOuterJoins && outer;
    const std::vector<std::string> operators = unequalOnly ? std::vector<std::string>{"<>"} : Operators;
    // Weights of the forms, in the order of the cases below.
    switch (FRandom.Weighted({45, unequalOnly ? 0 : 12, unequalOnly ? 0 : 12, 8, unequalOnly ? 0 : 8, 15})) {
      case 0:
        leaf.Form = TCondition::Compare;
        leaf.Operator = FRandom.Pick(operators);
        leaf.Values = {Constant(kind)};
        break;
      case 1: {
        leaf.Form = TCondition::Between;
        const int32_t low = Constant(kind);
        // Now and then an empty range.
        leaf.Values = {low, FRandom.Chance(15) ? Constant(kind) : std::max(low, Constant(kind))};
        break;
      }
      case 2:
        leaf.Form = TCondition::In;
        // One to three constants, which may repeat.
        for (int32_t i = FRandom.Between(1, 3); i > 0; --i) leaf.Values.push_back(Constant(kind));
        break;
      case 3:
        leaf.Form = TCondition::IsNull;
        break;
      case 4:
        leaf.Form = TCondition::IsNotNull;
        break;
      default: {
        // Columns of other refs with the same kind, which may be another mention of the same
        // table.
        std::vector<TColumnRef> others;
        for (TColumnRef other : eligible)
          if (other.Ref != leaf.Left.Ref && KindOf(query, other) == kind) others.push_back(other);
        // With no column to compare against, the leaf becomes IS NULL.
        if (others.empty()) {
          leaf.Form = TCondition::IsNull;
          break;
        }
        leaf.Form = TCondition::CompareColumns;
        // Redrawn until not "=" when column equalities are off; the list always holds other
        // operators, so the loop ends.
        do leaf.Operator = FRandom.Pick(operators);
        while (noColumnEqualities && leaf.Operator == "=");
        leaf.Right = FRandom.Pick(others);
        // A join column on the right also forces <>, as one on the left does through unequalOnly.
        if (!FShapes.ConditionsOnJoinColumnsOfLongJoins && query.Tables.size() > 2 && IsJoinColumn(query, leaf.Right))
          leaf.Operator = "<>";
        break;
      }
    }
    return leaf;
  }

  void MakeItems(TJoinQuery& query) {
    // Form 0 leaves Items empty and SelectAll false, which the renderer prints as COUNT(*).
    const int32_t form = FRandom.Weighted({CountPercent, SelectAllPercent, 100 - CountPercent - SelectAllPercent});
    if (form == 0) return;
    if (form == 1) {
      query.SelectAll = true;
      return;
    }
    // One to four items, which may repeat.
    for (int32_t i = FRandom.Between(1, 4); i > 0; --i) query.Items.push_back(AnyColumn(query));
    query.Distinct = FRandom.Chance(DistinctPercent);
  }

  TRandom& FRandom;
  const TJoinCase& FCase;
  const TJoinShapes& FShapes;
};

// ---------------------------------------------------------------------------
// Rendering

std::string ValueText(TColumnKind kind, const TJoinValue& value) {
  // An empty value prints as NULL.
  if (!value) return "NULL";
  // A text value is an index into TextPool, printed quoted.
  if (kind == TColumnKind::Text) return std::string("'") + TextPool[*value] + "'";
  return std::to_string(*value);
}

std::string Joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) text += (i ? separator : "") + parts[i];
  return text;
}

// Renders one query for one engine; FSqlite changes only how a text comparison is printed.
class TRenderer {
 public:
  TRenderer(const TJoinCase& joinCase, const TJoinQuery& query, bool sqlite)
      : FCase(joinCase), FQuery(query), FSqlite(sqlite) {}

  std::string Query() const {
    std::string text = "SELECT ";
    if (FQuery.Distinct) text += "DISTINCT ";
    if (FQuery.SelectAll) {
      text += "*";
    } else if (FQuery.Items.empty()) {
      text += "COUNT(*)";
    } else {
      std::vector<std::string> items;
      for (TColumnRef item : FQuery.Items) items.push_back(Column(item));
      text += Joined(items, ", ");
    }
    // The first ref has no join step.
    text += " FROM " + Table(0);
    std::vector<std::string> conditions;
    for (size_t ref = 1; ref < FQuery.Tables.size(); ++ref) {
      // Joins[ref-1] is the step that brings in ref.
      const TJoinStep& join = FQuery.Joins[ref - 1];
      std::vector<std::string> equalities;
      for (const auto& [left, right] : join.On) equalities.push_back(Column(left) + " = " + Column(right));
      // In comma form the table is listed after a comma and its ON equalities join the WHERE
      // instead.
      if (FQuery.CommaForm) {
        text += ", " + Table(ref);
        conditions.insert(conditions.end(), equalities.begin(), equalities.end());
        continue;
      }
      static const char* const Keywords[] = {" JOIN ", " LEFT JOIN ", " RIGHT JOIN ", " FULL JOIN "};
      // Indexed by TJoinKind, in the order inner, left, right, full.
      text += Keywords[size_t(join.Kind)] + Table(ref) + " ON " + Joined(equalities, " AND ");
    }
    // The drawn condition is alone only when no comma equalities precede it; otherwise an AND or
    // OR node is put in parentheses before being ANDed with them.
    if (FQuery.Where) conditions.push_back(Condition(*FQuery.Where, conditions.empty()));
    if (!conditions.empty()) text += " WHERE " + Joined(conditions, " AND ");
    return text;
  }

 private:
  // For example "t2 Y" for ref 1 reading the second table.
  std::string Table(size_t ref) const { return FCase.Tables[size_t(FQuery.Tables[ref])].Name + " " + Aliases[ref]; }
  const TJoinColumn& ColumnOf(TColumnRef ref) const {
    return FCase.Tables[size_t(FQuery.Tables[size_t(ref.Ref)])].Columns[size_t(ref.Column)];
  }
  // For example "Y.a".
  std::string Column(TColumnRef ref) const { return std::string(Aliases[ref.Ref]) + "." + ColumnOf(ref).Name; }

  // alone: the condition is the whole WHERE, which needs no parentheses.
  std::string Condition(const TCondition& condition, bool alone) const {
    const TColumnKind kind = ColumnOf(condition.Left).Kind;
    const std::string column = Column(condition.Left);
    switch (condition.Form) {
      case TCondition::Compare: {
        // ZIX compares a NULL text with a text constant as the empty text.
        const bool empty = kind == TColumnKind::Text && FSqlite &&
                           (condition.Operator == "<>" || condition.Operator == "<" || condition.Operator == "<=");
        return (empty ? "coalesce(" + column + ", '')" : column) + " " + condition.Operator + " " +
               ValueText(kind, condition.Values[0]);
      }
      case TCondition::Between:
        return column + " BETWEEN " + ValueText(kind, condition.Values[0]) + " AND " +
               ValueText(kind, condition.Values[1]);
      case TCondition::In: {
        std::vector<std::string> values;
        for (int32_t value : condition.Values) values.push_back(ValueText(kind, value));
        return column + " IN (" + Joined(values, ", ") + ")";
      }
      case TCondition::IsNull:
        return column + " IS NULL";
      case TCondition::IsNotNull:
        return column + " IS NOT NULL";
      case TCondition::CompareColumns:
        return column + " " + condition.Operator + " " + Column(condition.Right);
      case TCondition::And:
      case TCondition::Or: {
        // Parts are rendered with alone false, so nested AND and OR nodes get parentheses.
        const std::string text = Condition(condition.Parts[0], false) +
                                 (condition.Form == TCondition::And ? " AND " : " OR ") +
                                 Condition(condition.Parts[1], false);
        return alone ? text : "(" + text + ")";
      }
    }
    return "";
  }

  const TJoinCase& FCase;
  const TJoinQuery& FQuery;
  bool FSqlite;
};

// Makes the CREATE TABLE, INSERT and CREATE INDEX statements of one table, each as a ZIX and
// SQLite pair.
std::vector<TSqlPair> TableStatements(const TJoinTable& table) {
  std::vector<TSqlPair> statements;
  std::vector<std::string> zixColumns;
  std::vector<std::string> sqliteColumns;
  for (size_t i = 0; i < table.Columns.size(); ++i) {
    const TJoinColumn& column = table.Columns[i];
    // Only id, column 0, can carry the key.
    const std::string key = i == 0 && table.KeyOnId ? " PRIMARY KEY" : "";
    const bool text = column.Kind == TColumnKind::Text;
    // Text columns are VARCHAR of TextWidth in ZIX and TEXT in SQLite.
    zixColumns.push_back(column.Name + (text ? std::string(" VARCHAR(") + TextWidth + ")" : " INTEGER") + key);
    sqliteColumns.push_back(column.Name + (text ? " TEXT" : " INT") + key);
  }
  statements.push_back({"CREATE TABLE " + table.Name + " (" + Joined(zixColumns, ", ") + ")",
                        "CREATE TABLE " + table.Name + " (" + Joined(sqliteColumns, ", ") + ")"});
  // An empty table gets no INSERT.
  if (!table.Rows.empty()) {
    std::vector<std::string> rows;
    for (const std::vector<TJoinValue>& row : table.Rows) {
      std::vector<std::string> values;
      for (size_t i = 0; i < row.size(); ++i) values.push_back(ValueText(table.Columns[i].Kind, row[i]));
      rows.push_back("(" + Joined(values, ", ") + ")");
    }
    const std::string insert = "INSERT INTO " + table.Name + " VALUES " + Joined(rows, ", ");
    // Both engines take the same INSERT text.
    statements.push_back({insert, insert});
  }
  for (size_t i = 0; i < table.Indexes.size(); ++i) {
    const TJoinIndex& index = table.Indexes[i];
    std::vector<std::string> zixFields;
    std::vector<std::string> sqliteFields;
    for (size_t field = 0; field < index.Columns.size(); ++field) {
      const std::string name = table.Columns[size_t(index.Columns[field])].Name;
      const std::string order = index.Descending[field] ? " DESC" : "";
      // NOCASE is written only for ZIX.
      zixFields.push_back(name + order + (index.NoCase[field] ? " NOCASE" : ""));
      sqliteFields.push_back(name + order);
    }
    // Indexes are named after the table and their position, as t2i1, t2i2.
    const std::string head = "CREATE INDEX " + table.Name + "i" + std::to_string(i + 1) + " ON " + table.Name + " (";
    statements.push_back({head + Joined(zixFields, ", ") + ")", head + Joined(sqliteFields, ", ") + ")"});
  }
  return statements;
}

// Every way of replacing one AND / OR node of condition by one of its parts.
void ConditionReductions(const TCondition& condition, const std::function<void(const TCondition&)>& take) {
  // Leaves have nothing to reduce.
  if (condition.Form != TCondition::And && condition.Form != TCondition::Or) return;
  for (size_t part = 0; part < 2; ++part) {
    // First each part stands alone, then each reduction inside that part is put back in a copy.
    // For A AND (B OR C) this yields A, B OR C, A AND B and A AND C.
    take(condition.Parts[part]);
    ConditionReductions(condition.Parts[part], [&](const TCondition& smaller) {
      TCondition copy = condition;
      copy.Parts[part] = smaller;
      take(copy);
    });
  }
}

}  // namespace

// Tables are drawn before queries from the same engine, so any change to table draws changes every
// later query too.
TJoinCase GenerateJoinCase(uint32_t seed, int32_t queries, const TJoinShapes& shapes) {
  TRandom random(seed);
  TJoinCase joinCase;
  joinCase.Seed = seed;
  for (int32_t number = 1; number <= TablesPerCase; ++number)
    joinCase.Tables.push_back(MakeTable(random, number, shapes));
  TQueryMaker maker(random, joinCase, shapes);
  for (int32_t i = 0; i < queries; ++i) joinCase.Queries.push_back(maker.Make());
  return joinCase;
}

// Only the tables the query reads, each once even in a self join, in table number order.
std::vector<TSqlPair> SetupStatements(const TJoinCase& joinCase, const TJoinQuery& query) {
  std::vector<TSqlPair> statements;
  const std::set<int32_t> read(query.Tables.begin(), query.Tables.end());
  for (int32_t table : read) {
    std::vector<TSqlPair> made = TableStatements(joinCase.Tables[size_t(table)]);
    statements.insert(statements.end(), made.begin(), made.end());
  }
  return statements;
}

// Every table of the case, in order.
std::vector<TSqlPair> SetupStatements(const TJoinCase& joinCase) {
  std::vector<TSqlPair> statements;
  for (const TJoinTable& table : joinCase.Tables) {
    std::vector<TSqlPair> made = TableStatements(table);
    statements.insert(statements.end(), made.begin(), made.end());
  }
  return statements;
}

// ZIX's DROP TABLE of a missing table does nothing; SQLite's needs IF EXISTS.
std::vector<TSqlPair> DropStatements(const TJoinCase& joinCase) {
  std::vector<TSqlPair> statements;
  // All four tables are dropped, whichever were created.
  for (const TJoinTable& table : joinCase.Tables)
    statements.push_back({"DROP TABLE " + table.Name, "DROP TABLE IF EXISTS " + table.Name});
  return statements;
}

TSqlPair QueryText(const TJoinCase& joinCase, const TJoinQuery& query) {
  // The same query rendered twice: ZIX first, SQLite second.
  return {TRenderer(joinCase, query, false).Query(), TRenderer(joinCase, query, true).Query()};
}

// Two scripts one after the other, each with its setup statements followed by the query.
std::string ReplayScript(const TJoinCase& joinCase, const TJoinQuery& query) {
  const std::vector<TSqlPair> setup = SetupStatements(joinCase, query);
  const TSqlPair text = QueryText(joinCase, query);
  std::string zix = "-- ZIX (zixsql):\n";
  std::string sqlite = "-- SQLite (sqlite3):\n";
  for (const TSqlPair& statement : setup) {
    zix += statement.Zix + ";\n";
    sqlite += statement.Sqlite + ";\n";
  }
  return zix + text.Zix + ";\n" + sqlite + text.Sqlite + ";\n";
}

// The tables are kept whole; only the chosen query remains, and query must be in range.
TJoinCase OneQueryCase(const TJoinCase& joinCase, size_t query) {
  TJoinCase one = joinCase;
  one.Queries = {joinCase.Queries[query]};
  return one;
}

// Each returned case differs from oneQuery by one change; only the first query is read and
// changed.
std::vector<TJoinCase> Reductions(const TJoinCase& oneQuery) {
  std::vector<TJoinCase> smaller;
  const TJoinQuery& query = oneQuery.Queries[0];
  // Copies the case, applies one change to its query and keeps the copy.
  const auto withQuery = [&](const std::function<void(TJoinQuery&)>& change) {
    TJoinCase copy = oneQuery;
    change(copy.Queries[0]);
    smaller.push_back(std::move(copy));
  };
  const std::set<int32_t> read(query.Tables.begin(), query.Tables.end());
  // For each table read: one case per removed row, one per removed index, and one without the key.
  for (int32_t table : read) {
    const TJoinTable& model = oneQuery.Tables[size_t(table)];
    for (size_t row = 0; row < model.Rows.size(); ++row) {
      TJoinCase copy = oneQuery;
      copy.Tables[size_t(table)].Rows.erase(copy.Tables[size_t(table)].Rows.begin() + ptrdiff_t(row));
      smaller.push_back(std::move(copy));
    }
    for (size_t index = 0; index < model.Indexes.size(); ++index) {
      TJoinCase copy = oneQuery;
      copy.Tables[size_t(table)].Indexes.erase(copy.Tables[size_t(table)].Indexes.begin() + ptrdiff_t(index));
      smaller.push_back(std::move(copy));
    }
    if (model.KeyOnId) {
      TJoinCase copy = oneQuery;
      copy.Tables[size_t(table)].KeyOnId = false;
      smaller.push_back(std::move(copy));
    }
  }
  if (query.Where) {
    // One case without the WHERE, then one per AND or OR node replaced by a part.
    withQuery([](TJoinQuery& q) { q.Where.reset(); });
    ConditionReductions(*query.Where,
                        [&](const TCondition& part) { withQuery([&](TJoinQuery& q) { q.Where = part; }); });
  }
  for (size_t join = 0; join < query.Joins.size(); ++join) {
    // An outer join becomes inner, and a join with two equalities loses its last.
    if (query.Joins[join].Kind != TJoinKind::Inner)
      withQuery([&](TJoinQuery& q) { q.Joins[join].Kind = TJoinKind::Inner; });
    if (query.Joins[join].On.size() > 1) withQuery([&](TJoinQuery& q) { q.Joins[join].On.pop_back(); });
  }
  // Items are removed only when more than one is left, since an empty list would render as
  // COUNT(*).
  if (query.Items.size() > 1) {
    for (size_t item = 0; item < query.Items.size(); ++item)
      withQuery([&](TJoinQuery& q) { q.Items.erase(q.Items.begin() + ptrdiff_t(item)); });
  }
  if (query.Distinct) withQuery([](TJoinQuery& q) { q.Distinct = false; });
  // COUNT(*) and * are replaced by the first column of the first ref, X.id.
  if (query.SelectAll || query.Items.empty()) {
    withQuery([](TJoinQuery& q) {
      q.SelectAll = false;
      q.Items = {{0, 0}};
    });
  }
  return smaller;
}

// Sums up a query's structure without values: the join form and each step's kind and equality
// count, the WHERE combiners in walk order, the sorted leaves, and the sorted indexes of the
// tables read. Each column shows as J or N for join column or not and t or i for text or integer,
// so a leaf may read "Ji<c" or "Nt ISNULL".
std::string ShapeText(const TJoinCase& joinCase, const TJoinQuery& query) {
  static const char* const Kinds[] = {"JOIN", "LEFT", "RIGHT", "FULL"};
  // Keyed by table number, so a self join marks a column in every mention of its table.
  std::set<std::pair<int32_t, int32_t>> joinColumns;  // by table and column
  std::string text = query.CommaForm ? "comma" : "from";
  for (const TJoinStep& join : query.Joins) {
    text += std::string(" ") + (query.CommaForm ? "," : Kinds[size_t(join.Kind)]) + std::to_string(join.On.size());
    for (const auto& [left, right] : join.On) {
      joinColumns.insert({query.Tables[size_t(left.Ref)], left.Column});
      joinColumns.insert({query.Tables[size_t(right.Ref)], right.Column});
    }
  }
  const auto columnText = [&](TColumnRef ref) {
    const int32_t table = query.Tables[size_t(ref.Ref)];
    return std::string(joinColumns.count({table, ref.Column}) ? "J" : "N") +
           (joinCase.Tables[size_t(table)].Columns[size_t(ref.Column)].Kind == TColumnKind::Text ? "t" : "i");
  };
  std::vector<std::string> leaves;
  std::string combiners;
  const std::function<void(const TCondition&)> walk = [&](const TCondition& condition) {
    // Indexed by Form; the empty entries belong to the forms that print their operator instead.
    static const char* const Forms[] = {"", "BETWEEN", "IN", "ISNULL", "NOTNULL", "", "AND", "OR"};
    if (condition.Form == TCondition::And || condition.Form == TCondition::Or) {
      combiners += std::string(" ") + Forms[condition.Form];
      for (const TCondition& part : condition.Parts) walk(part);
      return;
    }
    std::string leaf = columnText(condition.Left);
    if (condition.Form == TCondition::Compare)
      leaf += condition.Operator + "c";
    else if (condition.Form == TCondition::CompareColumns)
      leaf += condition.Operator + columnText(condition.Right);
    else
      leaf += std::string(" ") + Forms[condition.Form];
    leaves.push_back(leaf);
  };
  if (query.Where) walk(*query.Where);
  // Sorting makes the leaf list independent of the order the tree holds them in.
  std::sort(leaves.begin(), leaves.end());
  text += "; where" + combiners + ":";
  for (const std::string& leaf : leaves) text += " " + leaf;
  std::vector<std::string> indexes;
  // Each table read is listed once.
  for (int32_t table : std::set<int32_t>(query.Tables.begin(), query.Tables.end())) {
    const TJoinTable& model = joinCase.Tables[size_t(table)];
    // The key reads keyJ when id is a join column, keyN otherwise.
    if (model.KeyOnId) indexes.push_back(std::string("key") + (joinColumns.count({table, 0}) ? "J" : "N"));
    for (const TJoinIndex& index : model.Indexes)
      indexes.push_back(std::to_string(index.Columns.size()) +
                        (joinColumns.count({table, index.Columns[0]}) ? "J" : "N"));
  }
  std::sort(indexes.begin(), indexes.end());
  text += "; indexes:";
  for (const std::string& index : indexes) text += " " + index;
  return text;
}

}  // namespace join_differential
