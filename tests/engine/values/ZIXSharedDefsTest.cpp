// A list of definitions shared by its holders: only a holder's own list,
// held by nobody else, is changed in place; any other is copied first, so
// that whatever was handed out stays as it was.
#include <gtest/gtest.h>

#include <memory>

#include "engine/values/ZIXBase.h"
#include "engine/values/ZIXSharedDefs.h"

namespace {

using TSharedFields = TZIXSharedDefs<TZIXFieldDefs>;

TZIXFieldDefs& AddField(TSharedFields& holder, const char* name) {
  TZIXFieldDefs& defs = holder.Edit();
  defs.AddCreated()->FName = name;
  return defs;
}

TEST(ZIXSharedDefs, AnOwnListIsChangedInPlaceAndASharedOneIsCopiedFirst) {
  TSharedFields table = TSharedFields::Empty();
  const TZIXFieldDefs* own = table.get();
  EXPECT_EQ(&AddField(table, "A"), own) << "a list nobody else holds is not copied";

  TSharedFields cursor;
  EXPECT_TRUE(cursor == nullptr);
  cursor.Share(table);
  EXPECT_EQ(cursor.get(), own) << "sharing copies nothing";

  // The table's change leaves the cursor's list as it was handed out.
  AddField(table, "B");
  EXPECT_NE(table.get(), own);
  EXPECT_EQ(table->GetCount(), 2);
  ASSERT_EQ(cursor->GetCount(), 1);
  EXPECT_EQ(cursor->GetDef(0)->FName, "A");

  // A list taken from another holder is never changed in place, even once
  // the holder it came from has let it go.
  const TZIXFieldDefs* taken = cursor.get();
  table.Share(cursor.Shared());
  cursor.reset();
  AddField(table, "C");
  EXPECT_NE(table.get(), taken);
  EXPECT_EQ(table->GetCount(), 2);
}

TEST(ZIXSharedDefs, ListsHandedOutStayAsTheyWereWhileTheHolderChangesAgain) {
  TSharedFields table = TSharedFields::Empty();
  AddField(table, "A");
  const std::shared_ptr<const TZIXFieldDefs> first = table.Shared();
  AddField(table, "B");
  const std::shared_ptr<const TZIXFieldDefs> second = table.Shared();
  AddField(table, "C");
  EXPECT_EQ(first->GetCount(), 1);
  EXPECT_EQ(second->GetCount(), 2);
  EXPECT_EQ(table->GetCount(), 3);
}

}  // namespace
