// Helpers of the tests of the disk page manager and the free-space map: a
// database in a scratch folder and views of its stored bytes read past the
// engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/storage/file/ZIXDiskHeader.h"
#include "engine/storage/file/ZIXDiskPageManager.h"
#include "engine/storage/file/ZIXFreeSpaceMap.h"
#include "platform/os/ScratchFolder.h"
#include "platform/os/Text.h"
#include "tests/platform/os/FileTestSupport.h"

inline std::u16string WideName(const std::string& path) { return Utf8ToWide(path); }

// The database at path opened multi-user, as another process opens it.
inline std::unique_ptr<TZIXDiskPageManager> OpenMultiUser(const std::string& path) {
  auto manager = std::make_unique<TZIXDiskPageManager>();
  bool readOnly = false;
  bool repair = false;
  bool multiUser = true;
  manager->OpenDatabase(WideName(path), {}, readOnly, repair, false, multiUser);
  return manager;
}

// The stored file header of the database at path.
inline TZIXDBHeader StoredHeader(const std::string& path) {
  std::string bytes = ContentOf(path);
  TZIXDBHeader header{};
  if (bytes.size() >= size_t(ZIXDBHeaderSize)) header.LoadFrom(bytes.data());
  return header;
}

// A database in a scratch folder, created with small pages so that the map
// has many pages, and reopened at will.
class TScratchDatabase {
 public:
  explicit TScratchDatabase(uint16_t pageSize = 512, uint16_t extent = 8, TZIXPassword password = {})
      : FPassword(std::move(password)) {
    Manager = std::make_unique<TZIXDiskPageManager>();
    Manager->CreateAndOpenDatabase(WideName(Path), FPassword, pageSize, extent);
  }

  // Closes and opens the file again (read-write, single-user).
  void Reopen() {
    Manager.reset();
    Manager = std::make_unique<TZIXDiskPageManager>();
    bool readOnly = false;
    bool repair = false;
    bool multiUser = false;
    Manager->OpenDatabase(WideName(Path), FPassword, readOnly, repair, false, multiUser);
    RepairNeeded = repair;
  }

  TZIXDatabaseFreeSpaceManager& Map() const { return *Manager->FreeSpaceManager(); }
  std::string Bytes() const { return ContentOf(Path); }
  TZIXDBHeader Header() const { return StoredHeader(Path); }
  // The stored image of page pageNo.
  std::string PageImage(int32_t pageNo) const {
    const int64_t pageSize = Manager->PageSize();
    return Bytes().substr(size_t(ZIXStandardOffsetToFirstPage + pageNo * pageSize), size_t(pageSize));
  }

  TScratchFolder Folder;
  std::string Path = Folder.File("db.zix");
  TZIXPassword FPassword;
  std::unique_ptr<TZIXDiskPageManager> Manager;
  bool RepairNeeded = false;
};
