#include "engine/sql/ZIXAOTop.h"

#include <algorithm>

TZIXAOSQLTopRowCount::TZIXAOSQLTopRowCount(std::unique_ptr<TZIXAOBase> child)
    : TZIXAOBase(std::move(child), nullptr, std::string(), std::string()) {
  FIsMaterialized = false;
  TZIXAOBase* input = LeftAO();
  if (input->HasSetResultFields()) {
    const TZIXIntegerArray& order = input->ResultFieldsOrder();
    for (int32_t position = 0; position < order.ItemCount; ++position) AddFieldLink(order.Items[size_t(position)], true);
    // The select list may show one name twice (a.id, b.id); the result
    // table needs names of its own, and they are those the input's
    // projection would show (id, id_1).
    TZIXShownNames shownNames{size_t(FieldCount())};
    for (int32_t linkNo = 0; linkNo < FieldCount(); ++linkNo) {
      std::string& name = FFieldLinks[size_t(linkNo)].FieldName;
      name = shownNames.Add(name, name);
    }
  } else {
    for (int32_t linkNo = 0; linkNo < input->FieldCount(); ++linkNo) AddFieldLink(linkNo, true);
  }
}

void TZIXAOSQLTopRowCount::InternalFirst() { LeftAO()->First(); }

void TZIXAOSQLTopRowCount::InternalNext() { LeftAO()->Next(); }

bool TZIXAOSQLTopRowCount::InternalGetEof() { return LeftAO()->GetEof(); }

int32_t TZIXAOSQLTopRowCount::InternalGetRecordCount() { return LeftAO()->GetRecordCount(); }

void TZIXAOSQLTopRowCount::SetTopRowCount(int32_t firstRowNo, int32_t topRowCount) {
  TZIXAOBase::SetTopRowCount(firstRowNo, topRowCount);
}

void TZIXAOSQLTopRowCount::Execute(bool isRootAO, TZIXAO* parentQueryAO, TZIXCursor* parentCursor) {
  // The input's rows are this operator's one for one: it may stop after
  // the window's last row. Skipping stays here.
  if (FTopRowCount >= 0 && !FFilterExpr && !FDistinctApplied && !HasIndexFields()) {
    const int64_t lastRowNo = (FFirstRowNo < 1 ? 1 : FFirstRowNo) + FTopRowCount - 1;
    LeftAO()->LimitRowCount(std::max<int64_t>(lastRowNo, 0));
  }
  TZIXAOBase::Execute(isRootAO, parentQueryAO, parentCursor);
}
