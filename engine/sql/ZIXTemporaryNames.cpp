/*
 * Holds the current name generator in one function-local static that overrides swap in and back
 * out, and draws names from whatever generator is current until tryName accepts one or the draws
 * run out.
 */
#include "engine/sql/ZIXTemporaryNames.h"

#include <utility>

#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXTypes.h"

namespace {

TZIXTemporaryNameGenerator& CurrentGenerator() {
  // Built on first use, so the default is in place before any override or draw reaches it,
  // whatever the order of static initialisation.
  static TZIXTemporaryNameGenerator generator = GetTemporaryName;
  return generator;
}

}  // namespace

const TZIXTemporaryNameGenerator& TemporaryNameGenerator() { return CurrentGenerator(); }

TZIXTemporaryNameGeneratorOverride::TZIXTemporaryNameGeneratorOverride(TZIXTemporaryNameGenerator generator)
    : FPrevious(std::exchange(CurrentGenerator(), std::move(generator))) {}

TZIXTemporaryNameGeneratorOverride::~TZIXTemporaryNameGeneratorOverride() {
  CurrentGenerator() = std::move(FPrevious);
}

std::string DrawTemporaryName(const std::string& prefix, const std::function<bool(const std::string&)>& tryName) {
  for (int32_t draw = 0; draw < ZIXTemporaryNameDraws; ++draw) {
    std::string name = TemporaryNameGenerator()(prefix);
    if (tryName(name)) return name;
  }
  throw EZIXException(ZIXErrNoFreeTemporaryName, "Cannot find a free temporary name (%s)", {prefix});
}
