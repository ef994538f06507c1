// The README's set-up runs CMake's configure again on every ./run.sh: a
// configure that changes nothing must leave nothing to build, above all
// not the test programs' precompiled header, which every test program
// waits for. Runs the configure of this build, then its build of that
// header with the build tool's explanations of what it finds out of date.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace reconfigure_test {

// What a shell command writes to stdout and stderr, and its exit status.
std::pair<int, std::string> CommandText(const std::string& command) {
  std::string text;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {-1, text};
  std::array<char, 4096> piece{};
  for (size_t count; (count = fread(piece.data(), 1, piece.size(), pipe)) > 0;) text.append(piece.data(), count);
  return {pclose(pipe), text};
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace reconfigure_test

using namespace reconfigure_test;

TEST(Reconfigure, AConfigureThatChangesNothingLeavesThePrecompiledHeaderBuilt) {
  if (std::string(ZIX_GENERATOR) != "Ninja") GTEST_SKIP() << "the check reads Ninja's explanations";
  const std::string build = Quoted(ZIX_MAKE_PROGRAM) + " -C " + Quoted(ZIX_BUILD_ROOT) +
                            " -d explain zix_test_precompiled_headers";
  // Built as it stands first, so that only what the configure does counts.
  const auto [before, beforeText] = CommandText(build);
  ASSERT_EQ(before, 0) << beforeText;
  const auto [configured, configureText] =
      CommandText(Quoted(ZIX_CMAKE) + " -S " + Quoted(ZIX_SOURCE_ROOT) + " -B " + Quoted(ZIX_BUILD_ROOT));
  ASSERT_EQ(configured, 0) << configureText;
  // The build tool checks the globbed folders every time; nothing of the
  // precompiled header may be found out of date.
  const auto [built, plan] = CommandText(build);
  ASSERT_EQ(built, 0) << plan;
  EXPECT_EQ(plan.find("zix_test_precompiled_headers is dirty"), std::string::npos) << plan;
  EXPECT_NE(plan.find("no work to do"), std::string::npos) << plan;
}
