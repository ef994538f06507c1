// Planning a query: the relational operators a parsed SELECT or set
// operation is turned into.
//
// The FROM clause gives the leaves (a table, a join, a subquery); WHERE is
// handed to the operators in two passes, before grouping and once the
// result fields are set; grouping, HAVING, ORDER BY and TOP are placed on
// top. The root stays the live table operator only for a single plain
// table seen without computed columns, grouping or TOP, when the caller
// asked for a live result: WHERE is then the table's filter and ORDER BY
// its index. Every other root materializes its rows.
#include <algorithm>
#include <functional>

#include "engine/dataset/ZIXDatabase.h"
#include "engine/sql/ZIXAOGroupBy.h"
#include "engine/sql/ZIXAOJoin.h"
#include "engine/sql/ZIXAOTable.h"
#include "engine/sql/ZIXAOTop.h"
#include "engine/sql/ZIXAOUnion.h"
#include "engine/sql/ZIXQuery.h"
#include "engine/sql/ZIXSQLSelect.h"
#include "engine/values/ZIXExcept.h"

// "Search condition is not applicable": a WHERE part no operator can take.
constexpr int32_t ZIXErrSearchConditionNotApplicable = 30144;
// "'Having' condition is not applicable": also HAVING without grouping,
// which would otherwise let every row through unfiltered.
constexpr int32_t ZIXErrHavingNotApplicable = 20244;
// "ON condition for JOIN is not applicable".
constexpr int32_t ZIXErrJoinConditionNotApplicable = 20270;

namespace select_plan {

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

bool IsPlainField(const TZIXSelectListItem& item) {
  return item.ValueExpr == nullptr || item.ValueExpr->IsField();
}

bool IsAggregatedItem(const TZIXSelectListItem& item) {
  return item.ValueExpr != nullptr && item.ValueExpr->IsAggregated();
}

bool ConditionLeft(const std::unique_ptr<TZIXExpression>& condition) {
  return condition != nullptr && !condition->IsEmpty();
}

// whereReaches: every row of ref's operator meets the WHERE as it is,
// none padded with NULLs for it by an outer join above (a FROM item, a
// side of an inner join that the WHERE reaches, the kept side of an outer
// join that it reaches).
std::unique_ptr<TZIXAOBase> CreateAO(TZIXSQLSelect& select, TZIXQuery* query, TZIXTableReference& ref,
                                     bool requestLive, TZIXAO* parentQueryAO, TZIXCursor* parentCursor,
                                     bool allowNotApplied, bool whereReaches);

// The query's kept source tables (ZIXKeptSourceTables.h) where the table
// may come from them and go back: a table of the query's own database on
// disk, reached without a password, for a result that is a copy (a live
// result reads the table's own cursor after the statement).
TZIXKeptSourceTables* SourceTableKeeper(TZIXQuery& query, const TZIXTableReference& ref) {
  if (!ref.DatabaseName.empty() || !ref.Password.empty() || ref.InMemory || query.InMemory() || query.RequestLive())
    return nullptr;
  return &query.KeptSourceTables();
}

std::unique_ptr<TZIXAOBase> CreateTableAO(TZIXQuery* query, TZIXTableReference& ref) {
  TZIXKeptSourceTables* keeper = SourceTableKeeper(*query, ref);
  std::unique_ptr<TZIXAOTable> ao;
  if (keeper != nullptr) {
    if (std::unique_ptr<TZIXTable> kept = keeper->Take(query->SessionName(), query->DatabaseName(), ref.TableName))
      ao = std::make_unique<TZIXAOTable>(ref.TableName, ref.Pseudonym, query->FindDatabaseComponent(),
                                         std::move(kept));
  }
  if (ao == nullptr && ref.DatabaseName.empty()) {
    // A table of the query's own database: a database component of its
    // own, under a temporary name, would be made and freed at every
    // statement for nothing.
    ao = std::make_unique<TZIXAOTable>(
        ref.TableName, ref.Pseudonym, query->FindDatabaseComponent(),
        TZIXSQLCommand::CreateTableComponent(query, query->DatabaseName(), ref.TableName, ref.InMemory));
  }
  if (ao == nullptr) {
    std::unique_ptr<TZIXTable> table;
    std::unique_ptr<TZIXDatabase> db;
    TZIXSQLCommand::CreateDbAndTableComponents(query, ref.DatabaseName, ref.TableName, ref.Password, ref.InMemory,
                                               table, db);
    ref.ExternalDBToFree = std::move(db);
    ao = std::make_unique<TZIXAOTable>(ref.TableName, ref.Pseudonym, ref.ExternalDBToFree.get(), std::move(table));
  }
  if (ref.NameTakenByUnaliased) ao->AnswerToAliasOnly();
  ao->HandTableBackTo(keeper);
  return ao;
}

// The tables of a FROM's items, through its joins (a subquery's tables
// are its own scope).
void ForEachTable(TZIXTableReference& ref, const std::function<void(TZIXTableReference&)>& visit) {
  if (ref.TableType == attTable) visit(ref);
  if (ref.TableType != attJoinedTable) return;
  for (TZIXTableReference* child : {ref.LeftTable.get(), ref.RightTable.get()})
    if (child != nullptr) ForEachTable(*child, visit);
}

// A table that appears in the FROM both under its own name and under an
// alias: its name means the unaliased instance, as an alias hides the
// name it stands for (R JOIN R z ON R.W = z.W).
void MarkNamesTakenByUnaliased(std::vector<std::unique_ptr<TZIXTableReference>>& fromTables) {
  std::vector<std::string> unaliased;
  for (auto& item : fromTables)
    ForEachTable(*item, [&](TZIXTableReference& ref) {
      if (ref.Pseudonym.empty()) unaliased.push_back(ref.TableName);
    });
  if (unaliased.empty()) return;
  for (auto& item : fromTables)
    ForEachTable(*item, [&](TZIXTableReference& ref) {
      ref.NameTakenByUnaliased =
          !ref.Pseudonym.empty() && std::any_of(unaliased.begin(), unaliased.end(), [&](const std::string& name) {
            return SameName(name, ref.TableName);
          });
    });
}

// Join pairs from an ON condition: the reference's own, or one level down
// its children's.
void ExtractJoinConditions(TZIXTableReference& ref, TZIXAOBase* left, TZIXAOBase* right, TZIXFields& list1,
                           TZIXFields& list2) {
  if (ref.SearchCondition != nullptr) {
    ref.SearchCondition->ExtractJoinConditions(left, right, list1, list2);
    return;
  }
  if (ref.TableType != attJoinedTable) return;
  for (TZIXTableReference* child : {ref.LeftTable.get(), ref.RightTable.get()})
    if (child != nullptr && child->SearchCondition != nullptr)
      child->SearchCondition->ExtractJoinConditions(left, right, list1, list2);
}

std::unique_ptr<TZIXAOBase> CreateJoinedTableAO(TZIXSQLSelect& select, TZIXQuery* query, TZIXTableReference& ref,
                                                TZIXAO* parentQueryAO, TZIXCursor* parentCursor,
                                                bool allowNotApplied, bool whereReaches) {
  // An outer join's side whose rows it pads with NULLs gives rows the
  // WHERE tests after the padding.
  const bool leftKept = ref.JoinType != ajtRightOuter && ref.JoinType != ajtFullOuter;
  const bool rightKept = ref.JoinType != ajtLeftOuter && ref.JoinType != ajtFullOuter;
  std::unique_ptr<TZIXAOBase> left = CreateAO(select, query, *ref.LeftTable, true, parentQueryAO, parentCursor,
                                              allowNotApplied, whereReaches && leftKept);
  std::unique_ptr<TZIXAOBase> right = CreateAO(select, query, *ref.RightTable, true, parentQueryAO, parentCursor,
                                               allowNotApplied, whereReaches && rightKept);
  const bool outer = ref.JoinType == ajtLeftOuter || ref.JoinType == ajtRightOuter || ref.JoinType == ajtFullOuter;
  TZIXFields list1;
  TZIXFields list2;
  if (!ref.NaturalJoin && ref.JoinType != ajtCross) {
    if (ref.UsingFields != nullptr) {
      for (const std::string& name : *ref.UsingFields) {
        TZIXSelectListItem item;
        item.FieldName = name;
        item.TableName = ref.LeftTable->Pseudonym.empty() ? ref.LeftTable->TableName : ref.LeftTable->Pseudonym;
        list1.Append(item);
        item.TableName = ref.RightTable->Pseudonym.empty() ? ref.RightTable->TableName : ref.RightTable->Pseudonym;
        list2.Append(item);
      }
    } else {
      ExtractJoinConditions(ref, left.get(), right.get(), list1, list2);
      // A WHERE equality links the two sides only where the WHERE tests
      // this join's own rows: below a padded side it must reject the
      // rows an outer join pads, which it tests above that join.
      if (ref.JoinType == ajtInner && whereReaches && select.SearchCondition != nullptr)
        select.SearchCondition->ExtractJoinConditions(left.get(), right.get(), list1, list2);
    }
  }
  std::unique_ptr<TZIXExpression> joinCondition;
  if (outer && ConditionLeft(ref.SearchCondition)) joinCondition = std::move(ref.SearchCondition);
  auto join = std::make_unique<TZIXAOJoin>(std::move(left), std::move(right), ref.JoinType, ref.NaturalJoin,
                                           &list1, &list2, std::move(joinCondition));
  if (!outer && ref.SearchCondition != nullptr) {
    ref.SearchCondition->ApplyFilterParts(join.get(), nullptr, nullptr, true, false);
    if (ConditionLeft(ref.SearchCondition))
      throw EZIXException(ZIXErrJoinConditionNotApplicable, "ON condition for JOIN is not applicable");
  }
  return join;
}

std::unique_ptr<TZIXAOBase> CreateSubQueryAO(TZIXSQLSelect& select, TZIXQuery* query, TZIXTableReference& ref,
                                             TZIXAO* parentQueryAO, TZIXCursor* parentCursor, bool allowNotApplied) {
  ref.SubQuery->BuildAOTree(query, true, parentQueryAO, parentCursor, allowNotApplied);
  select.FSubqueryHasNotAppliedConditions = !ref.SubQuery->AllConditionsApplied();
  std::unique_ptr<TZIXAOBase> ao = ref.SubQuery->TakeRootView();
  ao->SetTableAlias(ref.Pseudonym);
  return ao;
}

std::unique_ptr<TZIXAOBase> CreateAO(TZIXSQLSelect& select, TZIXQuery* query, TZIXTableReference& ref,
                                     bool requestLive, TZIXAO* parentQueryAO, TZIXCursor* parentCursor,
                                     bool allowNotApplied, bool whereReaches) {
  (void)requestLive;
  switch (ref.TableType) {
    case attTable: return AtPlace(ref.Place, [&] { return CreateTableAO(query, ref); });
    case attJoinedTable:
      return CreateJoinedTableAO(select, query, ref, parentQueryAO, parentCursor, allowNotApplied, whereReaches);
    default: return CreateSubQueryAO(select, query, ref, parentQueryAO, parentCursor, allowNotApplied);
  }
}

// Comma-separated FROM items join left to right, each step linked by the
// WHERE equalities between what is joined so far and the next item.
std::unique_ptr<TZIXAOBase> BuildMultiTablesTree(TZIXSQLSelect& select, TZIXQuery* query, bool requestLive,
                                                 TZIXAO* parentQueryAO, TZIXCursor* parentCursor,
                                                 bool allowNotApplied) {
  MarkNamesTakenByUnaliased(select.FromTables);
  std::unique_ptr<TZIXAOBase> tree = CreateAO(select, query, *select.FromTables[0], requestLive, parentQueryAO,
                                              parentCursor, allowNotApplied, true);
  for (size_t i = 1; i < select.FromTables.size(); ++i) {
    std::unique_ptr<TZIXAOBase> right = CreateAO(select, query, *select.FromTables[i], requestLive, parentQueryAO,
                                                 parentCursor, allowNotApplied, true);
    TZIXFields list1;
    TZIXFields list2;
    if (select.SearchCondition != nullptr)
      select.SearchCondition->ExtractJoinConditions(tree.get(), right.get(), list1, list2);
    const bool linked = list1.ItemCount() > 0;
    tree = std::make_unique<TZIXAOJoin>(std::move(tree), std::move(right), linked ? ajtInner : ajtCross, false,
                                        linked ? &list1 : nullptr, linked ? &list2 : nullptr, nullptr);
  }
  return tree;
}

// Groups are runs of rows in the order of the group fields. Read through an
// index on the table itself, every row is a read of its record page, and
// once the table outgrows the page cache nearly every one is a read of the
// file. The table is therefore read once in its own order (record ID
// order, the order ties keep in an index; a WHERE part answered through
// an index reads in that index's order instead) into a result table of the
// temporary store, which keeps it in memory up to its limit and in its own
// files past it; the grouping reads that table in the order of an index on
// it. Only the columns the grouping names are kept: naming a column of the
// grouping's input (a group field, a column of an aggregate, of HAVING)
// unhides it in the copy as in the table below it.
std::unique_ptr<TZIXAOBase> ReadOnceForGrouping(std::unique_ptr<TZIXAOBase> table) {
  return std::make_unique<TZIXAOTableExpr>(std::move(table));
}

}  // namespace select_plan

using namespace select_plan;

void TZIXSQLSelect::BuildAOTree(TZIXQuery* query, bool requestLive, TZIXAO* parentQueryAO, TZIXCursor* parentCursor,
                                bool allowNotAppliedConditions) {
  ResultDataset = query;
  FSubqueryHasNotAppliedConditions = false;
  RootAO.reset();
  std::unique_ptr<TZIXAOBase> tree =
      FromTables.size() == 1 && FromTables[0]->TableType == attTable
          ? AtPlace(FromTables[0]->Place, [&] { return CreateTableAO(query, *FromTables[0]); })
          : BuildMultiTablesTree(*this, query, requestLive, parentQueryAO, parentCursor, allowNotAppliedConditions);

  const bool grouping = !GroupByFields.Items.empty() ||
                        (!AllFields && std::any_of(SelectList.begin(), SelectList.end(), IsAggregatedItem));
  if (!grouping && HavingCondition != nullptr && !allowNotAppliedConditions)
    throw EZIXException(ZIXErrHavingNotApplicable, "'Having' condition is not applicable");
  const bool isTable = tree->IsTableOperator();
  if (grouping || isTable) {
    const bool computedBeforeGrouping = std::any_of(SelectList.begin(), SelectList.end(), [](const auto& item) {
      return item.ValueExpr != nullptr && !item.ValueExpr->IsAggregated() &&
             (!item.ValueExpr->IsField() || item.IsDuplicatedField);
    });
    if (computedBeforeGrouping) {
      if (!grouping) {
        tree = std::make_unique<TZIXAOTableExpr>(std::move(tree));
      } else if (GroupedByComputedAlias()) {
        tree = std::make_unique<TZIXAOTableExpr>(std::move(tree));
        tree->SetResultFields(SelectList, false);
      }
    }
  }
  if (grouping && !GroupByFields.Items.empty() && tree->IsTableOperator())
    tree = ReadOnceForGrouping(std::move(tree));
  if (SearchCondition != nullptr) SearchCondition->ApplyFilterParts(tree.get(), parentQueryAO, parentCursor, true, false);
  TZIXAOBase* groupBy = nullptr;
  if (grouping) {
    tree = std::make_unique<TZIXAOGroupBy>(std::move(tree), &GroupByFields, SelectList);
    groupBy = tree.get();
  }
  if (tree->HasSetResultFields()) tree = std::make_unique<TZIXAOTableExpr>(std::move(tree));
  const bool materializePlainTable =
      !requestLive && tree->IsTableOperator() && TopRowCount < 0;
  // The copy below reads the table through the links alone.
  if (materializePlainTable) static_cast<TZIXAOTable*>(tree.get())->ReadOnlyThroughLinks();
  tree->SetResultFields(SelectList, materializePlainTable ? false : Distinct);
  if (grouping && HavingCondition != nullptr) {
    HavingCondition->ApplyFilterParts(tree.get(), parentQueryAO, parentCursor, false, true);
    HavingCondition->ApplyFilterParts(groupBy, parentQueryAO, parentCursor, true, true);
    if (!allowNotAppliedConditions && ConditionLeft(HavingCondition)) {
      HavingCondition->RaiseFieldMatchingNothing(tree.get(), parentQueryAO, parentCursor);
      throw EZIXException(ZIXErrHavingNotApplicable, "'Having' condition is not applicable");
    }
  }
  ApplyOrderBy(tree.get());
  if (SearchCondition != nullptr) {
    SearchCondition->ApplyFilterParts(tree.get(), parentQueryAO, parentCursor, true, false);
    if (!allowNotAppliedConditions && ConditionLeft(SearchCondition)) {
      SearchCondition->RaiseFieldMatchingNothing(tree.get(), parentQueryAO, parentCursor);
      throw EZIXException(ZIXErrSearchConditionNotApplicable, "Search condition is not applicable");
    }
  }
  if (TopRowCount >= 0) {
    tree = std::make_unique<TZIXAOSQLTopRowCount>(std::move(tree));
    tree->SetTopRowCount(FirstRowNo, TopRowCount);
  }
  if (materializePlainTable) {
    // The root's result table is first wanted when it materializes, where
    // the table the query kept may serve instead of a new one.
    tree = std::make_unique<TZIXAOTableExpr>(std::move(tree), true);
    tree->SetResultFields(SelectList, Distinct);
  }
  SetRootOperator(std::move(tree));
}

bool TZIXSQLSelect::GroupedByComputedAlias() const {
  for (const TZIXSelectListItem& item : SelectList) {
    if (item.ValueExpr == nullptr || item.ValueExpr->IsField() || item.ValueExpr->IsAggregated()) continue;
    const std::string alias = UpperAscii(item.Pseudonym);
    for (const TZIXSelectListItem& group : GroupByFields.Items)
      if (!alias.empty() && alias == UpperAscii(group.FieldName)) return true;
  }
  return false;
}

void TZIXSQLUnion::BuildAOTree(TZIXQuery* query, bool requestLive, TZIXAO* parentQueryAO, TZIXCursor* parentCursor,
                               bool allowNotAppliedConditions) {
  ResultDataset = query;
  RootAO.reset();
  std::unique_ptr<TZIXAOBase> tree =
      BuildAO(*FRootNode, query, requestLive, parentQueryAO, parentCursor, allowNotAppliedConditions);
  ApplyOrderBy(tree.get());
  SetRootOperator(std::move(tree));
}

std::unique_ptr<TZIXAOBase> TZIXSQLUnion::BuildAO(TZIXQueryExprNode& node, TZIXQuery* query, bool requestLive,
                                                  TZIXAO* parentQueryAO, TZIXCursor* parentCursor,
                                                  bool allowNotAppliedConditions) {
  if (node.NodeType == qetSelect) {
    TZIXSQLSelect& select = *node.SelectCommand;
    select.BuildAOTree(query, requestLive, parentQueryAO, parentCursor, allowNotAppliedConditions);
    return select.TakeRootView();
  }
  std::unique_ptr<TZIXAOBase> left =
      BuildAO(*node.Left, query, true, parentQueryAO, parentCursor, allowNotAppliedConditions);
  std::unique_ptr<TZIXAOBase> right =
      BuildAO(*node.Right, query, true, parentQueryAO, parentCursor, allowNotAppliedConditions);
  const TZIXUnionType type =
      node.NodeType == qetExcept ? autExcept : (node.NodeType == qetIntersect ? autIntersect : autUnion);
  TZIXFields fields;
  const bool byNames = node.CorrespondingFields != nullptr;
  if (byNames)
    for (const std::string& name : *node.CorrespondingFields) {
      TZIXSelectListItem item;
      item.FieldName = name;
      fields.Append(item);
    }
  return std::make_unique<TZIXAOUnion>(std::move(left), std::move(right), type, parentQueryAO, parentCursor,
                                       node.Corresponding, !node.All, byNames ? &fields : nullptr);
}
