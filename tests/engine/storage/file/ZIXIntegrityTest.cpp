#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/file/ZIXIntegrity.h"
#include "tests/engine/storage/file/DiskDatabaseTestSupport.h"
#include "tests/engine/storage/file/HeaderDamageCases.h"
#include "tests/engine/storage/file/IntegrityTestSupport.h"

namespace {

constexpr int32_t Session = 0;

bool HasErrorAt(const TZIXIntegrityReport& report, int32_t pageNo) {
  return std::any_of(report.Errors.begin(), report.Errors.end(),
                     [&](const TZIXIntegrityError& error) { return error.PageNo == pageNo; });
}

// A database of 30 committed pages, checked with one walker over them.
struct TCheckedDatabase {
  TCheckedDatabase() {
    for (int32_t i = 0; i < 30; ++i) {
      TZIXPage* page = Db.Manager->AddPage(Session, ptTableRecordPage);
      Pages.push_back(page->PageNo());
      Db.Manager->PutPage(page);
    }
    Db.Manager->ApplyChanges(Session);
    // Shared, so that the faults can be planted through a handle of their own.
    Db.Reopen();
  }
  TZIXIntegrityReport Check(std::vector<int32_t> pages, std::vector<int32_t> more = {}) {
    TListWalker first("table", std::move(pages));
    TListWalker second("index", std::move(more));
    return CheckDatabaseIntegrity(*Db.Manager, {&first, &second});
  }
  void WriteRaw(int64_t offset, const std::string& bytes) {
    DefaultFileSystem().OpenFile(Db.Path, TFileAccess::ReadWrite)->Write(bytes.data(), int64_t(bytes.size()), offset);
  }

  TScratchDatabase Db;
  std::vector<int32_t> Pages;
};

TEST(Integrity, CommittedDatabaseIsClean) {
  TCheckedDatabase db;
  TZIXIntegrityReport report = db.Check(db.Pages);
  EXPECT_TRUE(report.IsClean()) << report.Text();
}

// What a planted fault must give: an error at a page (NoPage: none) and a
// leaked page (NoPage: none).
constexpr int32_t NoPage = -100;
struct TFinding {
  TZIXIntegrityReport Report;
  int32_t ErrorPage;
  int32_t LeakedPage;
};

TEST(Integrity, ReportsEachPlantedFault) {
  struct TCase {
    const char* Name;
    std::function<TFinding(TCheckedDatabase&)> Plant;
  };
  const std::vector<TCase> cases = {
      {"used page with a clear PFS bit",
       [](TCheckedDatabase& db) {
         // Page 5's bit is bit 5 of the first data byte of page 0.
         std::string byte = db.Db.PageImage(0).substr(40, 1);
         byte[0] = char(uint8_t(byte[0]) & ~0x20);
         db.WriteRaw(ZIXStandardOffsetToFirstPage + 40, byte);
         return TFinding{db.Check(db.Pages), 5, NoPage};
       }},
      {"page named by two structures",
       [](TCheckedDatabase& db) { return TFinding{db.Check(db.Pages, {db.Pages[3]}), db.Pages[3], NoPage}; }},
      {"page named by none",
       [](TCheckedDatabase& db) {
         std::vector<int32_t> named(db.Pages.begin(), db.Pages.end() - 1);
         return TFinding{db.Check(named), NoPage, db.Pages.back()};
       }},
      {"map position of the wrong type",
       [](TCheckedDatabase& db) {
         db.WriteRaw(ZIXStandardOffsetToFirstPage + 512 + 8, std::string(2, '\0'));
         return TFinding{db.Check(db.Pages), 1, NoPage};
       }},
      {"file length that disagrees with the header",
       [](TCheckedDatabase& db) {
         db.WriteRaw(int64_t(db.Db.Bytes().size()), std::string(100, 'x'));
         return TFinding{db.Check(db.Pages), -1, NoPage};
       }},
  };
  for (const TCase& item : cases) {
    SCOPED_TRACE(item.Name);
    TCheckedDatabase db;
    TFinding finding = item.Plant(db);
    if (finding.ErrorPage == NoPage) {
      EXPECT_TRUE(finding.Report.Errors.empty()) << finding.Report.Text();
    } else {
      EXPECT_TRUE(HasErrorAt(finding.Report, finding.ErrorPage)) << finding.Report.Text();
    }
    if (finding.LeakedPage == NoPage) {
      EXPECT_TRUE(finding.Report.Leaks.empty()) << finding.Report.Text();
    } else {
      EXPECT_EQ(finding.Report.Leaks, std::vector<int32_t>{finding.LeakedPage});
    }
  }
}

// Header fields that size what the check walks, damaged while the file is
// open: the check names the field at page -1 instead of failing on the size.
TEST(Integrity, ReportsADamagedHeaderFieldInsteadOfWalkingIt) {
  // A page size other than the file's can only come while it is open.
  std::vector<THeaderDamage> cases = HeaderCountDamages();
  cases.push_back({"PageSize", 26, std::string("\x00\x10", 2)});
  for (const THeaderDamage& damage : cases) {
    SCOPED_TRACE(damage.Field + (" at " + std::to_string(damage.Offset)));
    TCheckedDatabase db;
    db.WriteRaw(damage.Offset, damage.Bytes);
    TZIXIntegrityReport report;
    ASSERT_NO_THROW(report = db.Check(db.Pages));
    EXPECT_TRUE(HasErrorAt(report, -1)) << report.Text();
    EXPECT_NE(report.Text().find(damage.Field), std::string::npos) << report.Text();
  }
}

}  // namespace
