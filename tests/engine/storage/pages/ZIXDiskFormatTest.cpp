// The page types' names and the check of a page's type.
#include <gtest/gtest.h>

#include "engine/storage/pages/ZIXDiskFormat.h"
#include "tests/engine/EngineTestSupport.h"

TEST(DiskFormat, PageTypeNames) {
  EXPECT_EQ(PageTypeToStr(ptPFSPage), "PFS Page");
  EXPECT_EQ(PageTypeToStr(ptTableIndexPage), "TableIndex Page");
  EXPECT_EQ(NativeErrorOf([] { PageTypeToStr(ptTableIndexPage + 1); }), 30382);
}

TEST(DiskFormat, CheckPageTypeRaisesTheCallersCodeOnlyWhenTheTypesDiffer) {
  EXPECT_EQ(NativeErrorOf([] { CheckPageType(ptEAMPage, ptPFSPage, 30423); }), 30423);
  EXPECT_EQ(NativeErrorOf([] { CheckPageType(ptPFSPage, ptPFSPage, 30423); }), 0);
  // A damaged page's type number beyond the known ones still gives the
  // caller's error, not the unknown-type one.
  EXPECT_EQ(NativeErrorOf([] { CheckPageType(200, ptPFSPage, 30423); }), 30423);
}
