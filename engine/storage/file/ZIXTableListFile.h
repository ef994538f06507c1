// The catalogue of the tables stored in a database file.
//
// TZIXTableListFile keeps, for each table, its name, its ID and the start
// pages of its metadata, most-updated and locks files, as 272-byte items
// back to back in a transacted internal file of page type 6
// (ZIXInternalFiles.h), read and written whole in the internal session -2.
// Names are 8-bit short strings of at most 255 characters, compared
// without regard to case after upper-casing in the ASCII range; a longer
// name given to any operation is cut to 255 characters first.
//
// Between processes. The list in memory is a copy of the file, and another
// process may change the file at any time it does not hold the database's
// tables lock (TZIXDiskPageManager::LockTables). AddTable, RemoveTable and
// RenameTable therefore reload the list from the file before they look
// and change it; their caller holds the tables lock from before that call
// until the commit of session -2 that follows its Save, so a table another
// process added is never lost or listed twice. OpenTable and TableExists
// answer from memory and reload once when the name is missing there.
// Within the process the caller's database lock serialises every call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/file/ZIXInternalFiles.h"

class TZIXDiskPageManager;

// Bytes of one stored item: the 256-byte short string of the name, then
// the table ID and the three start pages as int32.
constexpr int32_t ZIXTableListItemSize = 272;
constexpr int32_t ZIXTableNameFieldSize = 256;
// Longer names are cut to this many characters.
constexpr int32_t ZIXMaxTableNameLength = 255;

struct TZIXTableListItem {
  std::string TableName;
  int32_t TableID = 0;
  int32_t MetaDataFilePageNo = -1;
  int32_t MostUpdatedFilePageNo = -1;
  int32_t LocksFilePageNo = -1;

  void LoadFrom(const uint8_t* item);
  // Bytes after the name are written as zeros.
  void SaveTo(uint8_t* item) const;
};

// Whether two names are equal after upper-casing in the ASCII range.
bool SameTableName(const std::string& left, const std::string& right);

class TZIXTableListFile {
 public:
  explicit TZIXTableListFile(TZIXDiskPageManager& pageManager);
  ~TZIXTableListFile();

  // Creates the file in session -2 and answers its start page; it is left
  // closed.
  int32_t CreateFile();
  // Already open: 30393.
  void OpenFile(int32_t aStartPageNo);
  void CloseFile();
  int32_t GetStartPageNo() const;

  // Reads the whole file into memory (session -2).
  void Load();
  // Writes the whole list back (session -2); the caller commits it.
  void Save();

  int32_t GetTableIndex(const std::string& tableName) const;
  bool TableExists(const std::string& tableName);
  // A name in use, in any letter case: 30395, and the list is unchanged.
  void AddTable(int32_t tableID, const std::string& tableName, int32_t metadataFilePageNo,
                int32_t mostUpdatedFilePageNo, int32_t locksFilePageNo);
  // An unknown name: 30396, and the out-values are unchanged.
  void OpenTable(const std::string& tableName, int32_t& tableID, int32_t& metadataFilePageNo,
                 int32_t& mostUpdatedFilePageNo, int32_t& locksFilePageNo);
  // An unknown name: 30405.
  void RemoveTable(const std::string& tableName);
  // An unknown name: 30397. Whether newTableName is free is the caller's
  // check.
  void RenameTable(const std::string& tableName, const std::string& newTableName);
  // Reloads, then every name in file order.
  void GetTablesList(std::vector<std::string>& list);

  const std::vector<TZIXTableListItem>& TableList() const { return FTableList; }

 private:
  TZIXInternalDBTransactedAccessFile& Handle();

  TZIXDiskPageManager* LPageManager;
  std::unique_ptr<TZIXInternalDBTransactedAccessFile> FHandle;
  std::vector<TZIXTableListItem> FTableList;
};
