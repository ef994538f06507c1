// Temporary names of the SQL processor, drawn a bounded number of times.
//
// A statement that needs a name of its own for a moment (a database
// component for another file, a table that holds an intermediate result)
// draws one from the generator and tries it; a name already taken is
// refused by whoever it was tried on, and another is drawn. The draws are
// bounded, so that a generator that keeps giving taken names ends in an
// error instead of a hang. The generator is replaceable so that tests can
// make it repeat itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// A name is drawn at most this many times before the statement gives up.
constexpr int32_t ZIXTemporaryNameDraws = 16;

// "Cannot find a free temporary name (%s)", with the name's prefix.
constexpr int32_t ZIXErrNoFreeTemporaryName = 10516;

// A new name that begins with prefix.
using TZIXTemporaryNameGenerator = std::function<std::string(const std::string& prefix)>;

// The generator every statement draws from; GetTemporaryName (the prefix
// followed by a new GUID) unless replaced.
const TZIXTemporaryNameGenerator& TemporaryNameGenerator();

// Replaces the generator for its own lifetime, then puts the previous one
// back. Only while no statement runs: the generator itself is not guarded.
class TZIXTemporaryNameGeneratorOverride {
 public:
  explicit TZIXTemporaryNameGeneratorOverride(TZIXTemporaryNameGenerator generator);
  ~TZIXTemporaryNameGeneratorOverride();
  TZIXTemporaryNameGeneratorOverride(const TZIXTemporaryNameGeneratorOverride&) = delete;
  TZIXTemporaryNameGeneratorOverride& operator=(const TZIXTemporaryNameGeneratorOverride&) = delete;

 private:
  TZIXTemporaryNameGenerator FPrevious;
};

// Draws names with prefix and hands each to tryName, which returns true
// when it took the name; returns the name taken. After
// ZIXTemporaryNameDraws refusals raises EZIXException 10516.
std::string DrawTemporaryName(const std::string& prefix, const std::function<bool(const std::string&)>& tryName);
