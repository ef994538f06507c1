// The README names paths of the tree and of the build, the options of the
// programs and scripts, CMake settings and environment settings: each must
// be there, so that a newcomer who follows the README finds what it says.
//
// What counts as a path: a `code` span or a link whose first word starts
// with "./" or "build/" or whose first folder is one of the tree's own. A
// word of such a span that starts with '-' is an option: of zixsql and
// sampledb, it must be in what the program prints for --help or a wrong
// use; of a script, in the script. "-DNAME=..." must be a setting of the
// CMake files, and a ZIX_... or ZIXSQL_... word must be read somewhere in
// the sources. The run folder (build/app, build/sample-data) is made by
// the scripts, not the build, and is left out.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace readme_names_test {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// What a program writes to stdout and stderr with these arguments.
std::string ProgramText(const std::string& program, const std::vector<std::string>& arguments) {
  const fs::path out = fs::temp_directory_path() / ("readme-names-" + std::to_string(getpid()));
  pid_t child = fork();
  if (child == 0) {
    if (!std::freopen(out.c_str(), "wb", stdout) || !std::freopen(out.c_str(), "ab", stderr)) _exit(127);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  waitpid(child, nullptr, 0);
  std::string text = ReadText(out);
  fs::remove(out);
  return text;
}

// The `code` spans and link targets of a Markdown text, blanks closed up;
// the lines of its fenced blocks apart, in fenced.
std::vector<std::string> NamedSpans(const std::string& text, std::vector<std::string>* fenced = nullptr) {
  std::vector<std::string> spans;
  std::string markdown;
  bool inFence = false;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("```", 0) == 0) {
      inFence = !inFence;
    } else if (inFence) {
      if (fenced != nullptr) fenced->push_back(line);
    } else {
      markdown += line + "\n";
    }
  }
  static const std::regex Code("`([^`]+)`");
  static const std::regex Link("\\]\\(([^)\\s]+)\\)");
  for (const std::regex* pattern : {&Code, &Link}) {
    for (auto match = std::sregex_iterator(markdown.begin(), markdown.end(), *pattern); match != std::sregex_iterator();
         ++match) {
      std::istringstream words((*match)[1].str());
      std::string span, word;
      while (words >> word) span += (span.empty() ? "" : " ") + word;
      spans.push_back(span);
    }
  }
  return spans;
}

std::vector<std::string> Words(const std::string& span) {
  std::vector<std::string> words;
  std::istringstream stream(span);
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

// An option word as the README writes it in a synopsis ("[--seed", "N]")
// to the option alone; empty when the word is none.
std::string OptionOf(std::string word) {
  while (!word.empty() && (word.front() == '[' || word.front() == '(')) word.erase(0, 1);
  while (!word.empty() && std::string("]),.;|").find(word.back()) != std::string::npos) word.pop_back();
  const size_t letter = word.find_first_not_of('-');
  if (word.size() < 2 || word[0] != '-' || letter == std::string::npos ||
      !std::isalpha(static_cast<unsigned char>(word[letter])))
    return {};
  const size_t equals = word.find('=');
  return equals == std::string::npos ? word : word.substr(0, equals);
}

class TReadmeNames {
 public:
  TReadmeNames() : FSource(ZIX_SOURCE_ROOT), FBuild(ZIX_BUILD_ROOT) {
    for (const char* folder : {"cmake", "tests", "engine", "platform", "tools", "scripts", "bench", "programs",
                               "daybook", "versebook", "data"})
      Collect(FSource / folder);
    Collect(FSource, false);
  }

  // The first word as a path of the tree or of the build, or empty.
  std::string PathOf(const std::string& word) const {
    std::string path = word.rfind("./", 0) == 0 ? word.substr(2) : word;
    // A command of a fenced block run from a test folder reaches the build
    // from there.
    while (path.rfind("../", 0) == 0) path.erase(0, 3);
    while (!path.empty() && std::string(",.;:").find(path.back()) != std::string::npos) path.pop_back();
    if (path.rfind("build/", 0) == 0) return path;
    const std::string top = path.substr(0, path.find('/'));
    if (top.empty() || top.find_first_of("<>*{}$~") != std::string::npos) return {};
    if (path.find('/') == std::string::npos && word.rfind("./", 0) != 0) return {};
    return fs::exists(FSource / top) ? path : std::string();
  }

  bool PathExists(const std::string& path) const {
    if (path.rfind("build/", 0) != 0) return fs::exists(FSource / path);
    const std::string inBuild = path.substr(6);
    if (inBuild.rfind("app", 0) == 0 || inBuild.rfind("sample-data", 0) == 0) return true;
    return fs::exists(FBuild / inBuild);
  }

  // Where the options of a program or script are to be found.
  std::string OptionsText(const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    if (name == "zixsql") return Cached(name, [] { return ProgramText(ZIXSQL_PROGRAM, {"--help"}); });
    if (name == "sampledb") return Cached(name, [] { return ProgramText(SAMPLEDB_PROGRAM, {}); });
    if (path.rfind("build/", 0) != 0 && fs::is_regular_file(FSource / path)) return ReadText(FSource / path);
    return {};
  }

  bool CMakeSettingExists(const std::string& name) const { return FCMakeText.find(name) != std::string::npos; }
  bool SettingIsRead(const std::string& name) const { return FSourceText.find(name) != std::string::npos; }

 private:
  void Collect(const fs::path& folder, bool recurse = true) {
    auto take = [&](const fs::path& file) {
      const std::string extension = file.extension().string();
      const std::string name = file.filename().string();
      if (name == "CMakeLists.txt" || extension == ".cmake") FCMakeText += ReadText(file);
      if (extension == ".cpp" || extension == ".h" || extension == ".sh" || name == "CMakeLists.txt")
        FSourceText += ReadText(file);
    };
    if (!recurse) {
      for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) take(entry.path());
      return;
    }
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
      if (entry.is_regular_file()) take(entry.path());
  }
  template <class Make>
  const std::string& Cached(const std::string& key, Make make) {
    auto found = FOptionTexts.find(key);
    if (found == FOptionTexts.end()) found = FOptionTexts.emplace(key, make()).first;
    return found->second;
  }

  fs::path FSource;
  fs::path FBuild;
  std::string FCMakeText;
  std::string FSourceText;
  std::map<std::string, std::string> FOptionTexts;
};

}  // namespace readme_names_test

using namespace readme_names_test;

TEST(ReadmeNames, EveryPathOptionAndSettingTheReadmeNamesExists) {
  TReadmeNames names;
  std::set<std::string> missing;
  int32_t paths = 0, options = 0, settings = 0;
  std::vector<std::string> fenced;
  const std::vector<std::string> spans = NamedSpans(ReadText(fs::path(ZIX_SOURCE_ROOT) / "README.md"), &fenced);
  for (const std::string& line : fenced) {
    for (const std::string& word : Words(line)) {
      const std::string path = names.PathOf(word);
      if (path.empty()) continue;
      ++paths;
      if (!names.PathExists(path)) missing.insert("path " + path + " (in a block: " + line + ")");
    }
  }
  for (const std::string& span : spans) {
    const std::vector<std::string> words = Words(span);
    if (words.empty()) continue;
    for (const std::string& word : words) {
      static const std::regex Setting("(ZIX|ZIXSQL)_[A-Z0-9_]+");
      std::smatch match;
      if (std::regex_search(word, match, Setting) && word.rfind("-D", 0) != 0) {
        ++settings;
        if (!names.SettingIsRead(match.str())) missing.insert("setting " + match.str());
      }
      if (word.rfind("-D", 0) == 0) {
        ++settings;
        const std::string name = word.substr(2, word.find('=') - 2);
        if (!names.CMakeSettingExists(name)) missing.insert("CMake setting " + name);
      }
    }
    std::string path = names.PathOf(words[0]);
    const bool program = words[0] == "zixsql" || words[0] == "sampledb";
    if (program) path = words[0];
    if (path.empty()) continue;
    if (!program) {
      ++paths;
      if (!names.PathExists(path)) missing.insert("path " + path + " (in `" + span + "`)");
    }
    const std::string optionsText = names.OptionsText(path);
    for (size_t i = 1; i < words.size(); ++i) {
      const std::string option = OptionOf(words[i]);
      if (option.empty() || option.rfind("-D", 0) == 0) continue;
      ++options;
      if (optionsText.find(option) == std::string::npos) missing.insert("option " + option + " of " + path);
    }
  }
  EXPECT_GT(paths, 30);
  EXPECT_GT(options, 10);
  EXPECT_GT(settings, 10);
  std::string list;
  for (const std::string& name : missing) list += "  " + name + "\n";
  EXPECT_TRUE(missing.empty()) << "The README names what is not there:\n" << list;
}

TEST(ReadmeNames, TheCheckFindsAWrongPathAndOption) {
  TReadmeNames names;
  EXPECT_FALSE(names.PathExists(names.PathOf("scripts/no-such-script.sh")));
  EXPECT_TRUE(names.PathExists(names.PathOf("./run.sh")));
  EXPECT_FALSE(names.PathExists("build/tools/zixsql/no-such-tool"));
  EXPECT_EQ(names.OptionsText("build/tools/zixsql/zixsql").find("--no-such-option"), std::string::npos);
  EXPECT_NE(names.OptionsText("build/tools/zixsql/zixsql").find("--password"), std::string::npos);
  EXPECT_NE(names.OptionsText("build/tools/sampledb/sampledb").find("--translation"), std::string::npos);
  EXPECT_EQ(OptionOf("[--seed"), "--seed");
  EXPECT_EQ(OptionOf("--password=TEXT]"), "--password");
  EXPECT_EQ(OptionOf("FILE]"), "");
}
