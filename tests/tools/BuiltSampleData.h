// One build of the sample data, with seed 1 and no translation, shared by
// the tests of this folder that only read it: a build takes seconds, and
// longer under the sanitizers. Tests that change a database work on a
// copy. Needs ZIX_DATA_DIR, the source tree's data/, and the fetched
// packages.
#pragma once

#include "platform/os/ScratchFolder.h"
#include "tools/sampledb/SampleDbBuilder.h"
#include "tools/sampledb/SampleRows.h"

namespace built_sample_data {

// The build's options for a run folder and seed.
inline sampledb::TBuildOptions SampleBuildOptions(const std::string& outFolder, uint64_t seed = 1) {
  sampledb::TBuildOptions options;
  options.OutFolder = outFolder;
  options.DataFolder = ZIX_DATA_DIR;
  options.QuranJsonPath = sampledb::QuranJsonPath();
  options.Seed = seed;
  return options;
}

// The run folder of the shared build, made on first use.
inline const TScratchFolder& BuiltSampleFolder() {
  static const TScratchFolder folder;
  static const bool built = (sampledb::BuildSampleData(SampleBuildOptions(folder.Path())), true);
  (void)built;
  return folder;
}

}  // namespace built_sample_data
