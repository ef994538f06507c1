// What the programs' window tests share: one application object for the
// whole test program, with the programs' font substitutes, and the sample
// data built once per test program into a scratch folder.
#pragma once

#include <QApplication>
#include <filesystem>
#include <string>

#include "platform/os/ScratchFolder.h"
#include "platform/ui/FontSubstitutes.h"
#include "tools/sampledb/SampleDbBuilder.h"
#include "tools/sampledb/SampleRows.h"

namespace program_test_support {

// The process's application, made on first use under the given name.
inline QApplication& SharedApplication(const char* programName) {
  static int argc = 1;
  static std::string name = programName;
  static char* argv[] = {name.data(), nullptr};
  static QApplication* application = [] {
    auto* made = QApplication::instance() != nullptr ? static_cast<QApplication*>(QApplication::instance())
                                                       : new QApplication(argc, argv);
    InstallFontSubstitutes();
    return made;
  }();
  return *application;
}

// The folder (ending in '/') the sample data was built into with seed 1,
// or empty when the fetched packages are missing. The first call builds.
inline const std::string& PristineSampleFolder(bool withCalendarDatabase, const char* dataFolder) {
  static const TScratchFolder folder;
  static const std::string built = [&] {
    if (!std::filesystem::exists(sampledb::QuranJsonPath())) return std::string();
    sampledb::TBuildOptions options;
    options.OutFolder = folder.Path();
    options.DataFolder = dataFolder;
    options.QuranJsonPath = sampledb::QuranJsonPath();
    options.Seed = 1;
    options.CalendarDatabase = withCalendarDatabase;
    sampledb::BuildSampleData(options);
    return folder.Path() + "/";
  }();
  return built;
}

}  // namespace program_test_support
