// A walker for the integrity check that names a fixed list of pages, as a
// structure of the file would.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/storage/file/ZIXIntegrity.h"

class TListWalker : public TZIXPageWalker {
 public:
  TListWalker(std::string name, std::vector<int32_t> pages) : FName(std::move(name)), FPages(std::move(pages)) {}
  std::string Name() const override { return FName; }
  void Walk(TZIXDiskPageManager&, TZIXWalkContext& context) override {
    for (int32_t pageNo : FPages) context.NamePage(pageNo);
  }

 private:
  std::string FName;
  std::vector<int32_t> FPages;
};
