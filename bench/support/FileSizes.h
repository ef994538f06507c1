// The file sizes of both sides, for the benchmarks that make the same
// tables in the engine and in SQLite: one line with both sizes and their
// ratio (the engine's over SQLite's), and where the engine file's pages
// go (ZIXPageAccount.h) as the database's own session sees them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXLocalEngine.h"
#include "engine/storage/tables/ZIXDiskDatabaseData.h"
#include "engine/storage/tables/ZIXPageAccount.h"
#include "platform/os/Text.h"

namespace file_sizes {

// 0 for a file that is not there.
inline int64_t FileBytes(const std::string& path) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : int64_t(size);
}

inline void ReportSizes(const std::string& when, const std::string& enginePath, const std::string& sqlitePath) {
  const int64_t engine = FileBytes(enginePath), sqlite = FileBytes(sqlitePath);
  std::printf("%-40s engine %8.2f MB   sqlite %8.2f MB   ratio %6.2f\n", ("file size " + when).c_str(),
              double(engine) / 1e6, double(sqlite) / 1e6, sqlite > 0 ? double(engine) / double(sqlite) : 0.0);
  std::fflush(stdout);
}

inline std::string PageAccountText(TZIXDatabase& database) {
  auto* session = dynamic_cast<TZIXLocalSession*>(database.Handle());
  auto* data = session == nullptr ? nullptr : dynamic_cast<TZIXDiskDatabaseData*>(session->DatabaseData());
  if (data == nullptr) throw std::runtime_error("the database is not a file");
  return AnsiToUtf8(AccountDatabasePages(*data, session->FSessionID).Text());
}

}  // namespace file_sizes
