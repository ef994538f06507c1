// The files other than pictures that the run folder ships from data/files:
// the three about pages are RTF that the programs' reader takes, every
// paragraph of them ours, marked as a sample.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/RichRTF.h"
#include "tools/sampledb/SampleDbBuilder.h"
#include "tools/sampledb/SampleRows.h"

namespace shipped_files_test {

using namespace sampledb;

std::string ShippedFile(const std::string& name) {
  return ReadWholeFile(std::string(ZIX_DATA_DIR) + "/" + ShippedFilesFolder + "/" + name);
}

}  // namespace shipped_files_test

using namespace shipped_files_test;

TEST(ShippedFiles, TheAboutPagesAreRtfOfSampleParagraphs) {
  for (const char* name : {"Markaz.rtf", "About.rtf", "Sazman.rtf"}) {
    const std::string rtf = ShippedFile(name);
    EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u) << name;
    TRVStyle style;
    const TRichContent content = LoadRTFText(rtf, style);
    size_t paragraphs = 0;
    for (const TRVItem& item : content.Items()) {
      if (item.Kind != TRVItemKind::Text || !item.StartsParagraph || item.Text.empty()) continue;
      ++paragraphs;
      EXPECT_EQ(item.Text.rfind(SampleMark, 0), 0u) << name << " paragraph " << paragraphs;
    }
    EXPECT_GE(paragraphs, 2u) << name;
  }
}
