// Every include of the engine and the platform against the README's layer
// table: the build itself lets any library include any other.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tests/layers/LayerRules.h"

using namespace layers;

namespace {

// The folders whose files are checked: the libraries the programs and the
// tools are built on.
const std::vector<std::string> CheckedFolders = {"engine", "platform"};

const std::filesystem::path SourceRoot = ZIX_SOURCE_ROOT;

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

// The .h and .cpp files under the checked folders, by path from the source
// root, with their text.
std::map<std::string, std::string> CheckedSources() {
  std::map<std::string, std::string> sources;
  for (const auto& folder : CheckedFolders)
    for (const auto& entry : std::filesystem::recursive_directory_iterator(SourceRoot / folder)) {
      const auto extension = entry.path().extension();
      if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
      sources[entry.path().lexically_relative(SourceRoot).generic_string()] = ReadText(entry.path());
    }
  return sources;
}

bool IsFileOfTheTree(const std::string& path) { return std::filesystem::is_regular_file(SourceRoot / path); }

}  // namespace

TEST(SourceTreeLayers, EveryIncludeOfTheEngineAndThePlatformKeepsTheReadmeTable) {
  const TLayerTable table = ReadLayerTable(ReadText(SourceRoot / "README.md"));
  const auto unreadable = UnreadableRows(table, CheckedFolders);
  EXPECT_TRUE(unreadable.empty()) << "the README's layer table:\n" << testing::PrintToString(unreadable);

  const auto sources = CheckedSources();
  std::vector<TViolation> violations;
  std::set<const TLayerRow*> rowsWithFiles;
  for (const auto& [path, text] : sources) {
    rowsWithFiles.insert(table.RowOf(path));
    const auto found = CheckIncludes(table, path, text, IsFileOfTheTree);
    violations.insert(violations.end(), found.begin(), found.end());
  }
  EXPECT_TRUE(violations.empty()) << violations.size() << " includes break the README's layer table:\n"
                                  << Describe(violations);
  // Each row of a checked folder holds files: a row that holds none names a
  // folder that is not there, and its files, wherever they went, are
  // checked against another row.
  for (const auto& row : table.Rows) {
    for (const auto& folder : row.Folders) {
      const bool checked = std::ranges::any_of(
          CheckedFolders, [&](const std::string& scope) { return folder.starts_with(scope + "/"); });
      if (checked) {
        EXPECT_TRUE(rowsWithFiles.contains(&row)) << "no file of the tree lies in `" << folder << "`";
      }
    }
  }
}
