// The top operator: TOP n [, first] over its input.
//
// It yields rows FirstRowNo to FirstRowNo + TopRowCount - 1 of its input,
// in the input's order, as it stores them: the window is applied once,
// here. The input is at most told where the window ends, so that it may
// stop early; it is never told to skip rows.
#pragma once

#include <memory>

#include "engine/sql/ZIXRelationalAlgebra.h"

class TZIXAOSQLTopRowCount : public TZIXAOBase {
 public:
  // The columns are the input's: its select list when it has one, else all
  // its columns.
  explicit TZIXAOSQLTopRowCount(std::unique_ptr<TZIXAOBase> child);

  void InternalFirst() override;
  void InternalNext() override;
  bool InternalGetEof() override;
  int32_t InternalGetRecordCount() override;
  void SetTopRowCount(int32_t firstRowNo, int32_t topRowCount) override;
  void Execute(bool isRootAO, TZIXAO* parentQueryAO, TZIXCursor* parentCursor) override;
};
