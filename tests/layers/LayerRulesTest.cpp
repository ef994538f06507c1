// The layer checker on a small table and tree of its own: it must catch each
// kind of fault and let the allowed includes through.
#include "tests/layers/LayerRules.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

using namespace layers;

namespace {

// A table shaped like the README's, with the storage library already split
// into sub-folders, and rows whose third column the checker cannot read.
constexpr std::string_view FixtureReadme = R"(# A project

## Folders

Listed from the bottom up.

| folder | what it holds | what it may use |
|---|---|---|
| `platform/os` | files, text | the C++ library, ICU, the operating system |
| `platform/db` | datasets | `platform/os` |
| `engine/values` | values | `platform/os`, `platform/db` |
| `engine/expr` | expressions | `engine/values` and the folders before it |
| `engine/storage/codec` | ciphers, compression | `engine/expr` and the folders before it, zlib, bzip2 |
| `engine/storage/btree` | indexes | `engine/storage/codec`, `engine/expr` and the folders before it |
| `engine/storage/tables` | tables | `engine/storage/btree` and the folders before it |
| `platform/ui` | windows | `platform/db` and Qt |
| `daybook`, `versebook` | the programs | all of the above |

## Daybook

| not | a layer | table |
|---|---|---|
| `engine/values` | x | `engine/storage/tables` |
)";

// The files of the fixture tree.
const std::set<std::string> FixtureFiles = {
    "platform/os/Text.h",          "platform/db/Dataset.h",        "engine/values/Value.h",
    "engine/expr/Lexer.h",         "engine/expr/Parser.h",         "engine/storage/codec/Zip.h",
    "engine/storage/btree/Tree.h", "engine/storage/tables/Table.h", "platform/ui/Window.h",
    "tests/support/Helper.h",
};

// Each call parses FixtureReadme afresh, so every test works on its own table, and a parse error
// throws inside the test that asked for it.
TLayerTable FixtureTable() { return ReadLayerTable(FixtureReadme); }

// The file-exists callback answers only from FixtureFiles, so a quoted include resolves only when
// its exact path from the source root is in that set; "Lexer.h" from engine/expr/Parser.cpp fails
// because the set holds "engine/expr/Lexer.h".
std::vector<TViolation> CheckFixture(const std::string& path, const std::string& source) {
  return CheckIncludes(FixtureTable(), path, source,
                       [](const std::string& name) { return FixtureFiles.contains(name); });
}

// RowOf takes a file path, so a file name is put under the folder; the file need not exist. A
// folder no row holds gives an empty set, which shows up as a set mismatch in the test rather than
// a null dereference.
std::set<std::string> FoldersOfRow(const TLayerTable& table, const std::string& folder) {
  const TLayerRow* row = table.RowOf(folder + "/File.h");
  return row == nullptr ? std::set<std::string>{} : row->UsableFolders;
}

}  // namespace

TEST(LayerTable, ReadsFoldersAndSpellsOutTheFoldersBeforeARow) {
  const TLayerTable table = FixtureTable();
  ASSERT_EQ(table.Rows.size(), 9u);  // the table of the later section is not read
  // The last row's first column names two backticked folders, and both land in Folders in the
  // order written.
  EXPECT_EQ(table.Rows[8].Folders, (std::vector<std::string>{"daybook", "versebook"}));
  // The row's own folder is not in UsableFolders: a file may always use its own row's folders,
  // which the checker allows apart from this set.
  EXPECT_EQ(FoldersOfRow(table, "platform/db"), (std::set<std::string>{"platform/os"}));
  // "`engine/values` and the folders before it" gives engine/values plus the folders of the rows
  // above it (platform/os, platform/db), but not engine/expr, the row's own folder.
  EXPECT_EQ(FoldersOfRow(table, "engine/expr"),
            (std::set<std::string>{"platform/os", "platform/db", "engine/values"}));
  // A named folder plus another's "before it": the rows above the last.
  EXPECT_EQ(FoldersOfRow(table, "engine/storage/btree"),
            (std::set<std::string>{"platform/os", "platform/db", "engine/values", "engine/expr",
                                   "engine/storage/codec"}));
  // btree is the sixth row, so "before it" adds the folders of the five rows above it, and btree
  // itself.
  EXPECT_EQ(FoldersOfRow(table, "engine/storage/tables"),
            (std::set<std::string>{"platform/os", "platform/db", "engine/values", "engine/expr",
                                   "engine/storage/codec", "engine/storage/btree"}));
  // "and Qt" splits the phrase into a folder and a library; platform/os is absent although
  // platform/db may use it, because rows do not pass their rights on.
  EXPECT_EQ(FoldersOfRow(table, "platform/ui"), (std::set<std::string>{"platform/db"}));
}

TEST(LayerTable, ReadsLibrariesWithoutPassingThemOnToLaterRows) {
  const TLayerTable table = FixtureTable();
  // The libraries come only from the row's own third column, each by the name written there.
  EXPECT_EQ(table.RowOf("platform/os/A.cpp")->UsableLibraries,
            (std::set<std::string>{"the C++ library", "ICU", "the operating system"}));
  // The codec row's "before it" brings in folders only, so platform/os's libraries do not appear
  // here.
  EXPECT_EQ(table.RowOf("engine/storage/codec/A.cpp")->UsableLibraries,
            (std::set<std::string>{"zlib", "bzip2"}));
  // The C++ library is not in this set either, yet later cases allow <string> in every row, so
  // that allowance comes from the checker rather than from the table.
  EXPECT_TRUE(table.RowOf("engine/storage/btree/A.cpp")->UsableLibraries.empty());
  EXPECT_EQ(table.RowOf("platform/ui/A.cpp")->UsableLibraries, (std::set<std::string>{"Qt"}));
}

TEST(LayerTable, FileBelongsToTheRowOfTheLongestFolderOnItsPath) {
  const TLayerTable table = ReadLayerTable(R"(## Folders
| folder | holds | uses |
|---|---|---|
| `engine/storage` | all storage | the C++ library |
| `engine/storage/btree` | indexes | `engine/storage` |
)");
  std::string folder;
  // Both rows' folders are prefixes of this path; the longer one, engine/storage/btree, wins and
  // is written to `folder`.
  ASSERT_NE(table.RowOf("engine/storage/btree/Tree.cpp", &folder), nullptr);
  EXPECT_EQ(folder, "engine/storage/btree");
  // The same `folder` is passed again to show that a second lookup overwrites it.
  ASSERT_NE(table.RowOf("engine/storage/Page.cpp", &folder), nullptr);
  EXPECT_EQ(folder, "engine/storage");
  // A folder whose name only starts like a row's is not in that row.
  EXPECT_EQ(table.RowOf("engine/storagex/Page.cpp"), nullptr);
  // engine/ is shorter than every row's folder, so no row holds a file directly in it.
  EXPECT_EQ(table.RowOf("engine/Page.cpp"), nullptr);
}

TEST(LayerTable, KeepsPhrasesItCannotReadAndReportsThemForCheckedRowsOnly) {
  const TLayerTable table = ReadLayerTable(R"(## Folders
| folder | holds | uses |
|---|---|---|
| `engine/values` | values | `engine/valeus`, the C library |
| `engine/expr` | expressions | `engine/value` and the folders before it |
| `daybook` | a program | all of the above |
)");
  // "engine/valeus" names no row's folder and "the C library" no known library, so both are kept
  // word for word as their row's Unreadable entries, in the order written.
  EXPECT_EQ(table.Rows[0].Unreadable, (std::vector<std::string>{"`engine/valeus`", "the C library"}));
  // When the folder before "and the folders before it" is unknown, the whole phrase is kept as one
  // entry.
  EXPECT_EQ(table.Rows[1].Unreadable, (std::vector<std::string>{"`engine/value` and the folders before it"}));
  // The result has one entry per unreadable phrase of the rows under the scopes, three here, in
  // the table's order, so the second entry is the one for "the C library".
  const auto problems = UnreadableRows(table, {"engine", "platform"});
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_NE(problems[1].find("the C library"), std::string::npos) << problems[1];
  // The daybook row lies under neither scope, so nothing from its third column may appear in any
  // entry.
  for (const auto& problem : problems) EXPECT_EQ(problem.find("all of the above"), std::string::npos) << problem;
}

TEST(LayerTable, MissingSectionOrTableIsAnError) {
  // There is no "## Folders" heading at all.
  EXPECT_THROW(ReadLayerTable("# A project\n\nNo folders here.\n"), std::runtime_error);
  // The heading is there, but the only table lies under the next section, so the table must sit
  // inside the Folders section itself.
  EXPECT_THROW(ReadLayerTable("## Folders\n\nThe layers are listed elsewhere.\n\n## Next\n| a | b | c |\n|---|---|---|\n"
                              "| `x` | y | z |\n"),
               std::runtime_error);
}

TEST(LayerIncludes, FindsQuotedAndAngleIncludesWithTheirLines) {
  // The cases are a commented-out include, spaces around the '#', an include under #ifdef
  // (conditions are not evaluated, so it still counts) and one inside a #define string, which does
  // not count.
  const auto includes = FindIncludes(
      "// #include \"engine/sql/Commented.h\" is not an include\n"
      "#include \"engine/values/Value.h\"\n"
      "\n"
      "  #  include <string>\n"
      "#ifdef SOMETHING\n"
      "#include <zlib.h>  // only sometimes\n"
      "#endif\n"
      "#define X \"#include <fake>\"\n");
  ASSERT_EQ(includes.size(), 3u);
  // Line numbers count every line, blank ones too, from 1.
  EXPECT_EQ(includes[0].Line, 2);
  EXPECT_TRUE(includes[0].Quoted);
  EXPECT_EQ(includes[0].Name, "engine/values/Value.h");
  EXPECT_EQ(includes[1].Line, 4);
  EXPECT_FALSE(includes[1].Quoted);
  EXPECT_EQ(includes[1].Name, "string");
  EXPECT_EQ(includes[2].Line, 6);
  EXPECT_EQ(includes[2].Name, "zlib.h");
  // Text is trimmed at its ends only, so a trailing comment stays part of it.
  EXPECT_EQ(includes[2].Text, "#include <zlib.h>  // only sometimes");
}

TEST(LayerIncludes, NamesTheLibraryOfAnAngleInclude) {
  // An empty library means the header maps to none the checker knows: jpeglib, a path of the
  // project written with angle brackets, and gtest.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"string", "the C++ library"},      {"unordered_map", "the C++ library"},
      {"cstdint", "the C++ library"},     {"stdio.h", "the C++ library"},
      {"cxxabi.h", "the C++ library"},    {"immintrin.h", "the C++ library"},
      {"unicode/ucol.h", "ICU"},          {"zlib.h", "zlib"},
      {"bzlib.h", "bzip2"},               {"QWidget", "Qt"},
      {"QtCore/QString", "Qt"},           {"unistd.h", "the operating system"},
      {"sys/mman.h", "the operating system"}, {"pthread.h", "the operating system"},
      {"jpeglib.h", ""},                  {"engine/values/Value.h", ""},
      {"gtest/gtest.h", ""},
  };
  // The header is streamed so that a failing case names itself.
  for (const auto& [header, library] : cases) EXPECT_EQ(LibraryOfHeader(header), library) << header;
}

// One include per case, from a file of a given row: empty `broken` means the
// include is allowed, otherwise the rule named must contain it.
TEST(LayerIncludes, CatchesEachKindOfFaultAndAllowsTheRest) {
  // Broken is a fragment of the rule text and is matched as a substring, not the whole message.
  struct Case {
    std::string_view File;
    std::string_view Include;
    std::string_view Broken;
  };
  const Case cases[] = {
      // The row's own folder, and what its third column names.
      {"engine/expr/Lexer.cpp", "\"engine/expr/Lexer.h\"", ""},
      {"engine/values/Value.cpp", "\"platform/db/Dataset.h\"", ""},
      {"engine/storage/btree/Tree.cpp", "\"engine/storage/codec/Zip.h\"", ""},
      // "and the folders before it" takes in every row above the one named.
      {"engine/expr/Lexer.cpp", "\"platform/os/Text.h\"", ""},
      {"engine/storage/tables/Table.cpp", "\"engine/storage/codec/Zip.h\"", ""},
      // Upward: a lower row includes a higher one.
      {"platform/os/Text.cpp", "\"engine/values/Value.h\"", "not `engine/values`"},
      {"engine/expr/Lexer.cpp", "\"engine/storage/btree/Tree.h\"", "not `engine/storage/btree`"},
      {"engine/storage/btree/Tree.cpp", "\"engine/storage/tables/Table.h\"", "not `engine/storage/tables`"},
      // "and the folders before it" stops at the row named.
      {"engine/storage/codec/Zip.cpp", "\"engine/storage/btree/Tree.h\"", "not `engine/storage/btree`"},
      // A sibling the row does not name, and no passing on: `platform/db`
      // may use `platform/os`, yet the windows, which name only
      // `platform/db`, may not.
      {"platform/ui/Window.cpp", "\"engine/values/Value.h\"", "not `engine/values`"},
      {"platform/ui/Window.cpp", "\"platform/os/Text.h\"", "not `platform/os`"},
      // Libraries: only where the row names them, never passed on.
      {"platform/os/Text.cpp", "<unicode/ucol.h>", ""},
      {"engine/storage/codec/Zip.cpp", "<zlib.h>", ""},
      {"platform/ui/Window.cpp", "<QWidget>", ""},
      {"engine/values/Value.cpp", "<QWidget>", "not Qt"},
      {"engine/expr/Lexer.cpp", "<unicode/ustring.h>", "not ICU"},
      {"engine/storage/btree/Tree.cpp", "<bzlib.h>", "not bzip2"},
      {"engine/storage/tables/Table.cpp", "<zlib.h>", "not zlib"},
      {"engine/values/Value.cpp", "<jpeglib.h>", "no outside library"},
      // The operating system is reached through platform/ alone.
      {"platform/os/File.cpp", "<unistd.h>", ""},
      {"engine/values/Memory.cpp", "<sys/mman.h>", "not the operating system"},
      {"platform/ui/Window.cpp", "<pthread.h>", "not the operating system"},
      {"engine/values/Value.cpp", "<engine/expr/Lexer.h>", "no outside library"},
      // The C++ library is every row's.
      {"engine/values/Value.cpp", "<string>", ""},
      {"platform/ui/Window.cpp", "<cstdint>", ""},
      // Paths that name no file of the tree, or a file no row holds.
      {"engine/expr/Lexer.cpp", "\"engine/expr/Missing.h\"", "no file of the tree"},
      {"engine/expr/Parser.cpp", "\"Lexer.h\"", "no file of the tree"},
      {"engine/expr/Parser.cpp", "\"../expr/Lexer.h\"", "plain path from the source root"},
      {"engine/expr/Parser.cpp", "\"engine/expr/../storage/btree/Tree.h\"", "plain path from the source root"},
      {"engine/values/Value.cpp", "\"tests/support/Helper.h\"", "no row of the README's layer table"},
  };
  for (const auto& testCase : cases) {
    const std::string source = "// a file\n#include " + std::string(testCase.Include) + "\n";
    const auto violations = CheckFixture(std::string(testCase.File), source);
    const std::string what = std::string(testCase.File) + " includes " + std::string(testCase.Include);
    if (testCase.Broken.empty()) {
      EXPECT_TRUE(violations.empty()) << what << ": " << Describe(violations);
      continue;
    }
    // An ASSERT inside the loop returns from the test, so the cases after the first one with a
    // wrong count are not run.
    ASSERT_EQ(violations.size(), 1u) << what;
    EXPECT_EQ(violations[0].Line, 2) << what;
    EXPECT_NE(violations[0].Rule.find(testCase.Broken), std::string::npos) << what << ": " << violations[0].Rule;
  }
}

TEST(LayerIncludes, ReportsEveryViolationOfAFileWithFileLineIncludeAndRule) {
  const auto violations = CheckFixture("engine/values/Value.cpp",
                                       "#include \"engine/values/Value.h\"\n"
                                       "#include \"engine/expr/Lexer.h\"\n"
                                       "#include <string>\n"
                                       "#include <QWidget>\n"
                                       "#include \"engine/values/Gone.h\"\n");
  // Every violation of the file is reported, not just the first, in line order.
  ASSERT_EQ(violations.size(), 3u) << Describe(violations);
  EXPECT_EQ(violations[0].Line, 2);
  EXPECT_EQ(violations[1].Line, 4);
  EXPECT_EQ(violations[2].Line, 5);
  const std::string text = Describe(violations);
  // The rule names the row by its first folder and lists its usable folders in brackets, in the
  // table's order.
  EXPECT_NE(text.find("engine/values/Value.cpp:2: #include \"engine/expr/Lexer.h\": the row `engine/values` may use "
                      "its own folder and [`platform/os`, `platform/db`], not `engine/expr`"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("engine/values/Value.cpp:4: #include <QWidget>: "), std::string::npos) << text;
}

TEST(LayerIncludes, FileOfNoRowIsReported) {
  // The file's own <string> include does not add a second violation: a file outside every row gets
  // one report and no check of its includes.
  const auto violations = CheckFixture("engine/sql/Query.cpp", "#include <string>\n");
  ASSERT_EQ(violations.size(), 1u);
  EXPECT_EQ(violations[0].File, "engine/sql/Query.cpp");
  EXPECT_NE(violations[0].Rule.find("no row"), std::string::npos) << violations[0].Rule;
  // For a file of no row, Describe leaves out the line number and the include and still ends the
  // line with a newline.
  EXPECT_EQ(Describe(violations),
            "engine/sql/Query.cpp: the file lies in a folder no row of the README's layer table names\n");
}
