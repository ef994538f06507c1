// sampledb --out DIR [--seed N] [--force] [--translation K FILE]...
//          [--data DIR] [--quran FILE] [--settings INI]
//
// Builds the sample calendar and verse databases and lays out the run
// folder under DIR. The database password is [Database] Password of the
// settings file when one is named, else the shipped one.
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "platform/os/ProgramSettings.h"
#include "tools/sampledb/SampleDbBuilder.h"
#include "tools/sampledb/SampleRows.h"

namespace {

constexpr char Usage[] =
    "usage: sampledb --out DIR [--seed N] [--force] [--translation K FILE]... "
    "[--data DIR] [--quran FILE] [--settings INI]\n";

bool ParseArguments(int argc, char** argv, sampledb::TBuildOptions& options) {
  options.DataFolder = ZIX_DATA_DIR;
  options.QuranJsonPath = sampledb::QuranJsonPath();
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const int remaining = argc - i - 1;
    if (argument == "--out" && remaining >= 1) {
      options.OutFolder = argv[++i];
    } else if (argument == "--seed" && remaining >= 1) {
      options.Seed = std::stoull(argv[++i]);
    } else if (argument == "--force") {
      options.Force = true;
    } else if (argument == "--translation" && remaining >= 2) {
      const int32_t number = std::stoi(argv[i + 1]);
      options.Translations.push_back({number, argv[i + 2]});
      i += 2;
    } else if (argument == "--data" && remaining >= 1) {
      options.DataFolder = argv[++i];
    } else if (argument == "--quran" && remaining >= 1) {
      options.QuranJsonPath = argv[++i];
    } else if (argument == "--settings" && remaining >= 1) {
      options.Password = DatabasePassword(argv[++i]);
    } else {
      return false;
    }
  }
  return !options.OutFolder.empty();
}

}  // namespace

int main(int argc, char** argv) {
  sampledb::TBuildOptions options;
  bool understood = false;
  try {
    understood = ParseArguments(argc, argv, options);
  } catch (const std::logic_error&) {
    // A seed or table number that is not a number.
  } catch (const std::exception& error) {
    std::fprintf(stderr, "sampledb: %s\n", error.what());
    return 1;
  }
  if (!understood) {
    std::fputs(Usage, stderr);
    return 2;
  }
  try {
    sampledb::BuildSampleData(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "sampledb: %s\n", error.what());
    return 1;
  }
  return 0;
}
