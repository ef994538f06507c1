/*
 * Decides whether a process may keep open tables and parsed objects of a database file, and marks
 * and checks the file's State through the disk database data of a connected local session.
 */
#include "engine/dataset/ZIXKeptState.h"

#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXLocalEngine.h"
#include "engine/storage/tables/ZIXDiskDatabaseData.h"

// The file is found through the component's handle, which must be a local session whose database
// data is of the disk kind. Any other case gives nullptr.
TZIXDiskDatabaseData* DiskFileOf(const TZIXDatabase* database) {
  if (database == nullptr || !database->Connected()) return nullptr;
  auto* session = dynamic_cast<TZIXLocalSession*>(database->Handle());
  return session != nullptr ? dynamic_cast<TZIXDiskDatabaseData*>(session->DatabaseData()) : nullptr;
}

bool MayKeepOpenTables(const TZIXDatabase* database) {
  // Cheap component checks come first. The file's single-user claim is asked for only when all of
  // them pass.
  if (database == nullptr || database->MultiUser() || database->Temporary() || !database->KeepConnection())
    return false;
  TZIXDiskDatabaseData* file = DiskFileOf(database);
  return file != nullptr && file->SingleUserConnected();
}

bool TZIXKeptStateMark::Set(const TZIXDatabase* database) {
  TZIXDiskDatabaseData* file = DiskFileOf(database);
  // Without a disk file, or when the file gives no keeping state, the mark is cleared.
  FState = file != nullptr ? file->KeepingState() : std::nullopt;
  return FState.has_value();
}

bool TZIXKeptStateMark::Holds(const TZIXDatabase* database) {
  TZIXDiskDatabaseData* file = DiskFileOf(database);
  // The mark holds only when it is set and the file's header still shows the kept State. On any
  // failure it is cleared, so a later Holds fails too until Set is called again.
  if (FState && file != nullptr && file->KeptStateHolds(*FState)) return true;
  FState.reset();
  return false;
}
