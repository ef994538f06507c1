/*
 * Keeps the table catalogue as a vector of TZIXTableListItem in memory, mirrored from a transacted
 * internal file that holds the items back to back. OpenFile must come before Load, Save and any
 * lookup that reloads, because Handle throws while no file is open. Load replaces the list in
 * memory with the file's items, the editing calls change only the memory, and Save writes the
 * whole list back for the caller to commit. Name lookups go through CutName and SameTableName, so
 * every comparison sees names as they are stored.
 */
#include "engine/storage/file/ZIXTableListFile.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/pages/ZIXDiskFormat.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXUnaligned.h"

namespace {

std::string CutName(const std::string& name) { return name.substr(0, ZIXMaxTableNameLength); }

// Only a to z change; other bytes, including any above 127, compare as they are.
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

}  // namespace

// Lengths are compared first, so a name never matches a longer name that starts with it.
bool SameTableName(const std::string& left, const std::string& right) {
  return left.size() == right.size() &&
         std::equal(left.begin(), left.end(), right.begin(), [](char a, char b) { return AsciiUpper(a) == AsciiUpper(b); });
}

void TZIXTableListItem::LoadFrom(const uint8_t* item) {
  // The first byte is the name's length, and up to 255 characters follow it inside the 256-byte
  // field.
  TableName.assign(reinterpret_cast<const char*>(item + 1), item[0]);
  TableID = LoadValue<int32_t>(item + ZIXTableNameFieldSize);
  MetaDataFilePageNo = LoadValue<int32_t>(item + ZIXTableNameFieldSize + 4);
  MostUpdatedFilePageNo = LoadValue<int32_t>(item + ZIXTableNameFieldSize + 8);
  LocksFilePageNo = LoadValue<int32_t>(item + ZIXTableNameFieldSize + 12);
}

void TZIXTableListItem::SaveTo(uint8_t* item) const {
  // The whole name field is zeroed so that bytes after a shorter name do not keep old contents.
  std::memset(item, 0, ZIXTableNameFieldSize);
  const std::string name = CutName(TableName);
  // The cut keeps the length within one byte: a 300-character name is stored as its first 255.
  item[0] = uint8_t(name.size());
  std::memcpy(item + 1, name.data(), name.size());
  StoreValue(item + ZIXTableNameFieldSize, TableID);
  StoreValue(item + ZIXTableNameFieldSize + 4, MetaDataFilePageNo);
  StoreValue(item + ZIXTableNameFieldSize + 8, MostUpdatedFilePageNo);
  StoreValue(item + ZIXTableNameFieldSize + 12, LocksFilePageNo);
}

TZIXTableListFile::TZIXTableListFile(TZIXDiskPageManager& pageManager) : LPageManager(&pageManager) {}

TZIXTableListFile::~TZIXTableListFile() = default;

int32_t TZIXTableListFile::CreateFile() {
  TZIXInternalDBTransactedAccessFile file(*LPageManager, ptTableListPage);
  // The file object is local, so the file is closed again when it leaves scope and only the start
  // page survives.
  file.CreateFile(-2);
  return file.StartPageNo();
}

void TZIXTableListFile::OpenFile(int32_t aStartPageNo) {
  if (FHandle) throw EZIXException(30393, "Table list file already opened.");
  auto handle = std::make_unique<TZIXInternalDBTransactedAccessFile>(*LPageManager, ptTableListPage);
  handle->OpenFile(aStartPageNo);
  // FHandle is set only after OpenFile returns, so a failed open leaves the object closed.
  FHandle = std::move(handle);
}

void TZIXTableListFile::CloseFile() {
  FHandle.reset();
  // The cached list is dropped along with the handle, so after a later OpenFile lookups see an
  // empty list until Load.
  FTableList.clear();
}

int32_t TZIXTableListFile::GetStartPageNo() const { return FHandle ? FHandle->StartPageNo() : -1; }

TZIXInternalDBTransactedAccessFile& TZIXTableListFile::Handle() {
  // Every operation that needs the file reports 30389 with the label ReadFile, whatever the
  // operation.
  if (!FHandle) throw EZIXException(30389, "Cannot perform this operation (%s) on closed internal file", {"ReadFile"});
  return *FHandle;
}

void TZIXTableListFile::Load() {
  TZIXInternalDBTransactedAccessFile& handle = Handle();
  // A negative size counts as empty. Example: 600 bytes give 600 / 272 = 2 items, and the 56
  // trailing bytes are not read.
  const int32_t count = std::max(handle.GetSize(-2), 0) / ZIXTableListItemSize;
  std::vector<uint8_t> bytes(size_t(count) * ZIXTableListItemSize);
  handle.ReadFile(-2, bytes.data(), int32_t(bytes.size()), true);
  std::vector<TZIXTableListItem> list(static_cast<size_t>(count));
  for (int32_t itemNo = 0; itemNo < count; ++itemNo)
    list[size_t(itemNo)].LoadFrom(bytes.data() + size_t(itemNo) * ZIXTableListItemSize);
  // The list is replaced only after all items are parsed, so a read that throws leaves the
  // previous list in place.
  FTableList = std::move(list);
}

void TZIXTableListFile::Save() {
  std::vector<uint8_t> bytes(FTableList.size() * ZIXTableListItemSize);
  for (size_t itemNo = 0; itemNo < FTableList.size(); ++itemNo)
    FTableList[itemNo].SaveTo(bytes.data() + itemNo * ZIXTableListItemSize);
  // Written uncompressed; an empty list writes zero bytes.
  Handle().WriteFile(-2, bytes.data(), int32_t(bytes.size()), acaNone, 0);
}

int32_t TZIXTableListFile::GetTableIndex(const std::string& tableName) const {
  // Names are compared as they are stored: cut to the stored length.
  const std::string name = CutName(tableName);
  // The first match in file order wins.
  for (size_t itemNo = 0; itemNo < FTableList.size(); ++itemNo)
    if (SameTableName(FTableList[itemNo].TableName, name)) return int32_t(itemNo);
  return -1;
}

bool TZIXTableListFile::TableExists(const std::string& tableName) {
  // A hit in memory is answered without reading the file; only a miss pays for a reload.
  if (GetTableIndex(tableName) != -1) return true;
  Load();
  return GetTableIndex(tableName) != -1;
}

void TZIXTableListFile::AddTable(int32_t tableID, const std::string& tableName, int32_t metadataFilePageNo,
                                 int32_t mostUpdatedFilePageNo, int32_t locksFilePageNo) {
  Load();
  const std::string name = CutName(tableName);
  // The check follows the reload so that a table another process added is seen; the new entry
  // reaches the file only through Save.
  if (GetTableIndex(name) != -1)
    throw EZIXException(30395, "Cannot create table. Table '%s' already exists", {name});
  FTableList.push_back({name, tableID, metadataFilePageNo, mostUpdatedFilePageNo, locksFilePageNo});
}

void TZIXTableListFile::OpenTable(const std::string& tableName, int32_t& tableID, int32_t& metadataFilePageNo,
                                  int32_t& mostUpdatedFilePageNo, int32_t& locksFilePageNo) {
  int32_t itemNo = GetTableIndex(tableName);
  if (itemNo == -1) {
    Load();
    itemNo = GetTableIndex(tableName);
  }
  if (itemNo == -1) throw EZIXException(30396, "Table '%s' not exists.", {tableName});
  const TZIXTableListItem& item = FTableList[size_t(itemNo)];
  tableID = item.TableID;
  metadataFilePageNo = item.MetaDataFilePageNo;
  mostUpdatedFilePageNo = item.MostUpdatedFilePageNo;
  locksFilePageNo = item.LocksFilePageNo;
}

void TZIXTableListFile::RemoveTable(const std::string& tableName) {
  Load();
  const int32_t itemNo = GetTableIndex(tableName);
  if (itemNo == -1) throw EZIXException(30405, "Table '%s' not exists.", {tableName});
  // Erasing keeps the order of the remaining items, so the indexes after it shift down by one.
  FTableList.erase(FTableList.begin() + itemNo);
}

void TZIXTableListFile::RenameTable(const std::string& tableName, const std::string& newTableName) {
  Load();
  const int32_t itemNo = GetTableIndex(tableName);
  if (itemNo == -1) throw EZIXException(30397, "Table '%s' not exists.", {tableName});
  // The new name is stored cut, like every other name.
  FTableList[size_t(itemNo)].TableName = CutName(newTableName);
}

void TZIXTableListFile::GetTablesList(std::vector<std::string>& list) {
  Load();
  list.clear();
  for (const TZIXTableListItem& item : FTableList) list.push_back(item.TableName);
}
