// The local session: a database component's connection to the storage of
// this process.
//
// TZIXLocalSession finds, among the database data objects of DBDataList,
// the one that already serves its database, or makes one, and connects to
// it; so every component, session and thread of the process that opens one
// file shares one storage object, one page cache and one open file. A
// database file is known by its canonical path (symbolic links, "." and
// ".." resolved) together with the session name (empty in single-user
// mode), so that two spellings of one file meet and two names that differ
// in letter case stay two files. Only the names "MEMORY" and "TEMP",
// exactly as written, select the built-in databases.
//
// Lock rules. Every finding, making, connecting and disconnecting of
// database data objects happens under the DBDataList lock, so that a
// database data object is never freed while another session connects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/values/ZIXBase.h"

class TZIXDatabaseData;

// The names of the built-in databases, compared as written.
inline constexpr char ZIXMemoryDatabaseName[] = "MEMORY";
inline constexpr char ZIXTemporaryDatabaseName[] = "TEMP";

// When off, an update posted during a batch update skips the unique and
// primary-key checks. On by default.
extern bool DoUniqueAndPrimaryKeysCheckOnUpdate;

// The database data objects of "MEMORY" and "TEMP", which start-up makes.
std::unique_ptr<TZIXDatabaseData> CreateMemoryDatabaseData();
std::unique_ptr<TZIXDatabaseData> CreateTemporaryDatabaseData();

class TZIXLocalSession : public TZIXBaseSession {
 public:
  TZIXLocalSession() = default;
  // Disconnects when still connected, without raising.
  ~TZIXLocalSession() override;

  bool GetConnected() override { return FDatabaseData != nullptr; }
  void SetConnected(bool value) override;
  bool GetSuppressDBHeaderErrors() override;
  void SetSuppressDBHeaderErrors(bool value) override;
  void CreateDatabase() override;
  // The component deletes and renames the file itself.
  void DeleteDatabase() override {}
  void RenameDatabase(const std::string&) override {}
  void GetTablesList(std::vector<std::string>& list) override;
  bool TableExists(const std::string& tableName) override;
  void StartTransaction() override { FInTransaction = true; }
  void Commit(bool doFlushBuffers) override;
  void Rollback() override;
  void FlushBuffers() override;

  void TruncateDatabase();
  int32_t GetDBFileConnectionsCount();

  TZIXPassword& GetPassword() { return FPassword; }
  // The key the session is known by in DBDataList: the built-in name, or
  // the canonical path of the database file.
  std::string DatabaseKey() const;
  bool IsAppropriateDatabaseData(const TZIXDatabaseData& data) const;
  TZIXDatabaseData* FindDatabaseData();
  TZIXDatabaseData* CreateDatabaseData();
  TZIXDatabaseData* FindOrCreateDatabaseData();
  TZIXDatabaseData* DatabaseData() const { return FDatabaseData; }

  int32_t FPageSize = 0;
  int32_t FPageCountInExtent = 0;
  // An exclusive open that must hold the file alone (a maintenance copy):
  // another process that has it open makes it fail instead of reading only.
  bool FExclusiveRequired = false;

 private:
  void Connect();
  void Disconnect();
  // Frees the database data when it is a disk one with no session left.
  void FreeIfUnused(TZIXDatabaseData* data);
  void CheckPasswordOfOpenDatabase();
  TZIXDatabaseData& ConnectedData(); 

  TZIXDatabaseData* FDatabaseData = nullptr;  // held by DBDataList
  TZIXPassword FPassword;
};
