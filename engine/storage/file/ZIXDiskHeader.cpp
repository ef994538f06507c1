/*
 * Converts the three stored parts of the database file's head (the main header, the crypto header
 * and the locked-bytes block) between their structs and their bytes, and places pages in the file.
 * VisitFields names each part's fields in file order; Load and Save walk that order with a moving
 * byte pointer, so struct padding never reaches the file. The static_asserts tie the declared size
 * constants and the State offset to those lists at compile time. Initial gives the values a new
 * file starts with.
 */
#include "engine/storage/file/ZIXDiskHeader.h"

#include <cstring>
#include <limits>
#include <type_traits>

#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXUnaligned.h"

namespace {

// The stored fields of each part of the head, in file order. Loading,
// saving and the size checks below all walk these lists, so a field can
// only be stored where the list puts it.
template <typename Header, typename Visit>
constexpr void VisitFields(Header& header, Visit&& visit) {
  // Load visits a mutable header, while Save and StoredSize visit a const one; remove_const lets
  // both match the same branch.
  if constexpr (std::is_same_v<std::remove_const_t<Header>, TZIXDBHeader>) {
    visit(header.Signature); visit(header.HeaderSize); visit(header.Version); visit(header.PageSize);
    visit(header.PageCountInExtent); visit(header.TotalPageCount); visit(header.LastUsedPageNo);
    visit(header.State); visit(header.WriteChangesState); visit(header.Encrypted); visit(header.Reserved);
  } else if constexpr (std::is_same_v<std::remove_const_t<Header>, TZIXCryptoHeader>) {
    visit(header.CryptoHeaderSize); visit(header.CryptoAlgorithm); visit(header.CryptoMode);
    visit(header.ControlBlock); visit(header.ControlBlockCRC); visit(header.Reserverd);
  } else {
    static_assert(std::is_same_v<std::remove_const_t<Header>, TZIXLockedBytes>);
    visit(header.LockedByteSize); visit(header.FSMByte); visit(header.TablesByte);
    visit(header.DBHeaderByte); visit(header.Reserved);
  }
}

// Sums the field sizes over a value-initialised header in a constant expression, so the asserts
// below compare the stored sizes, not sizeof of the structs.
template <typename Header>
constexpr int32_t StoredSize() {
  int32_t size = 0;
  Header header{};
  VisitFields(header, [&size](const auto& field) { size += int32_t(sizeof(field)); });
  return size;
}

static_assert(StoredSize<TZIXDBHeader>() == ZIXDBHeaderSize);
static_assert(StoredSize<TZIXCryptoHeader>() == ZIXCryptoHeaderSize);
static_assert(StoredSize<TZIXLockedBytes>() == ZIXLockedByteSize);
static_assert(sizeof(TZIXDBHeader::Signature) == ZIXDBSignature.size());
// Code that reads or writes State alone at ZIXDBHeaderStateOffset stays in step with the field
// list only while this sum holds.
static_assert(ZIXDBHeaderStateOffset == sizeof(TZIXDBHeader::Signature) + sizeof(TZIXDBHeader::HeaderSize) +
                                            sizeof(TZIXDBHeader::Version) + sizeof(TZIXDBHeader::PageSize) +
                                            sizeof(TZIXDBHeader::PageCountInExtent) +
                                            sizeof(TZIXDBHeader::TotalPageCount) + sizeof(TZIXDBHeader::LastUsedPageNo));
static_assert(sizeof(double) == 8 && std::numeric_limits<double>::is_iec559, "Version is an IEEE-754 double");

// Every field is stored as its little-endian bytes, which on this machine
// are its bytes in memory.
template <typename Header>
void Load(Header& header, const void* bytes) {
  // bytes must hold at least the part's stored size: each field advances the pointer by its own
  // size and nothing is bounds-checked.
  const auto* at = static_cast<const uint8_t*>(bytes);
  VisitFields(header, [&at](auto& field) {
    std::memcpy(&field, at, sizeof(field));
    at += sizeof(field);
  });
}

template <typename Header>
void Save(const Header& header, void* bytes) {
  auto* at = static_cast<uint8_t*>(bytes);
  VisitFields(header, [&at](const auto& field) {
    std::memcpy(at, &field, sizeof(field));
    at += sizeof(field);
  });
}

}  // namespace

TZIXDBHeader TZIXDBHeader::Initial() {
  TZIXDBHeader header{};
  std::memcpy(header.Signature, ZIXDBSignature.data(), sizeof(header.Signature));
  header.HeaderSize = ZIXDBHeaderSize;
  header.Version = ZIXDBVersion;
  // -1 marks "no page used yet"; with TotalPageCount 0 it is the only value CountsProblem accepts.
  header.LastUsedPageNo = -1;
  header.WriteChangesState = ZIXConsistentWriteState;
  return header;
}

void TZIXDBHeader::LoadFrom(const void* bytes) { Load(*this, bytes); }
void TZIXDBHeader::SaveTo(void* bytes) const { Save(*this, bytes); }

bool TZIXDBHeader::HasSignature() const {
  return std::memcmp(Signature, ZIXDBSignature.data(), sizeof(Signature)) == 0;
}

std::string TZIXDBHeader::CountsProblem() const {
  // Example: with TotalPageCount 10, LastUsedPageNo may be -1 through 9, and 10 is reported.
  if (PageCountInExtent == 0) return "PageCountInExtent is 0";
  if (TotalPageCount < 0) return "TotalPageCount " + std::to_string(TotalPageCount) + " is negative";
  if (LastUsedPageNo < -1 || LastUsedPageNo >= TotalPageCount)
    return "LastUsedPageNo " + std::to_string(LastUsedPageNo) + " is not one of the " +
           std::to_string(TotalPageCount) + " pages of TotalPageCount";
  // An empty text means the counts agree.
  return {};
}

TZIXCryptoHeader TZIXCryptoHeader::Initial() {
  TZIXCryptoHeader header{};
  header.CryptoHeaderSize = ZIXCryptoHeaderSize;
  return header;
}

void TZIXCryptoHeader::LoadFrom(const void* bytes) { Load(*this, bytes); }
void TZIXCryptoHeader::SaveTo(void* bytes) const { Save(*this, bytes); }

TZIXLockedBytes TZIXLockedBytes::Initial() {
  TZIXLockedBytes lockedBytes{};
  lockedBytes.LockedByteSize = ZIXLockedByteSize;
  return lockedBytes;
}

void TZIXLockedBytes::LoadFrom(const void* bytes) { Load(*this, bytes); }
void TZIXLockedBytes::SaveTo(void* bytes) const { Save(*this, bytes); }

bool IsDBHeaderStart(const void* bytes) {
  const auto* at = static_cast<const uint8_t*>(bytes);
  // The int16 after the signature must equal ZIXDBHeaderSize, which the header search relies on.
  // The caller must supply the signature's bytes plus two.
  return std::memcmp(at, ZIXDBSignature.data(), ZIXDBSignature.size()) == 0 &&
         LoadValue<int16_t>(at + ZIXDBSignature.size()) == ZIXDBHeaderSize;
}

int64_t GetPageOffset(int64_t offsetToFirstPage, uint16_t pageSize, int32_t pageNo) {
  // Only -1 has a meaning ("no page"); any other negative number would
  // point into the head of the file, so it is refused the same way.
  if (pageNo < 0) throw EZIXException(10471, "Invalid PageNo = %d", {pageNo});
  // The product is taken in 64 bits because a large page number times a page size can pass the
  // int32 range. Example: first page at 4096, page size 8192, pageNo 3 gives 4096 + 24576 = 28672.
  return offsetToFirstPage + int64_t(pageNo) * int64_t(pageSize);
}
