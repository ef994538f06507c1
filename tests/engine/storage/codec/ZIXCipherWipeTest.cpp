// Freeing a cipher or a hash leaves no key material in the freed memory,
// also in an optimised build, where stores into memory about to be freed
// are otherwise dropped.
//
// The cipher's areas are heap arrays: this program replaces the global
// array operator new and delete so that, while a probe is armed, the bytes
// of each array are looked at just before they go back to the heap.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "CipherTestSupport.h"
#include "engine/storage/codec/ZIXCipher.h"

using namespace cipher_test;

namespace {

struct ArrayProbe {
  static constexpr int MaxBlocks = 16;
  struct Block {
    void* Pointer;
    size_t Size;
  };
  bool Armed = false;
  Block Blocks[MaxBlocks] = {};
  int Allocated = 0;
  int Freed = 0;
  int FreedWiped = 0;  // freed with every byte 0x00, or every byte 0xFF

  void Arm() { *this = ArrayProbe{true}; }

  void NoteAllocation(void* pointer, size_t size) {
    if (Armed && Allocated < MaxBlocks) Blocks[Allocated++] = {pointer, size};
  }

  void NoteFree(void* pointer) {
    if (!Armed) return;
    for (int i = 0; i < Allocated; ++i) {
      if (Blocks[i].Pointer != pointer) continue;
      const auto* bytes = static_cast<const uint8_t*>(pointer);
      bool uniform = bytes[0] == 0x00 || bytes[0] == 0xFF;
      for (size_t at = 1; at < Blocks[i].Size && uniform; ++at) uniform = bytes[at] == bytes[0];
      ++Freed;
      if (uniform) ++FreedWiped;
    }
  }
};

ArrayProbe Probe;

}  // namespace

void* operator new[](std::size_t size) {
  void* pointer = std::malloc(size == 0 ? 1 : size);
  if (pointer == nullptr) throw std::bad_alloc();
  Probe.NoteAllocation(pointer, size);
  return pointer;
}

void operator delete[](void* pointer) noexcept {
  Probe.NoteFree(pointer);
  std::free(pointer);
}

void operator delete[](void* pointer, std::size_t) noexcept {
  Probe.NoteFree(pointer);
  std::free(pointer);
}

namespace {

template <typename T>
void KeyEncodeAndFree() {
  std::unique_ptr<TCipher> cipher = CreateCipher<T>("secret password");
  Bytes data = PatternBytes(100);
  cipher->EncodeBuffer(data.data(), data.data(), 100);
}

}  // namespace

TEST(CipherWipe, FreeingACipherLeavesItsFourAreasWiped) {
  using Run = void (*)();
  const std::pair<const char*, Run> classes[] = {
      {"Rijndael", KeyEncodeAndFree<TCipher_Rijndael>}, {"Blowfish", KeyEncodeAndFree<TCipher_Blowfish>},
      {"1DES", KeyEncodeAndFree<TCipher_1DES>},         {"3DES", KeyEncodeAndFree<TCipher_3DES>},
      {"3TDES", KeyEncodeAndFree<TCipher_3TDES>},       {"Twofish", KeyEncodeAndFree<TCipher_Twofish>},
      {"Square", KeyEncodeAndFree<TCipher_Square>},
  };
  for (const auto& [name, run] : classes) {
    Probe.Arm();
    run();
    Probe.Armed = false;
    EXPECT_EQ(Probe.Allocated, 4) << name;
    EXPECT_EQ(Probe.Freed, 4) << name;
    EXPECT_EQ(Probe.FreedWiped, 4) << name;
  }
}

TEST(CipherWipe, TheProbeSeesAnArrayFreedWithData) {
  Probe.Arm();
  auto* bytes = new uint8_t[8];
  std::memcpy(bytes, "key!key!", 8);
  delete[] bytes;
  Probe.Armed = false;
  EXPECT_EQ(Probe.Freed, 1);
  EXPECT_EQ(Probe.FreedWiped, 0);
}

// A hash's state lives in the object itself: after its destructor the
// storage no longer holds the digest.
TEST(CipherWipe, DestroyingAHashWipesItsDigest) {
  alignas(THash_RipeMD256) unsigned char storage[sizeof(THash_RipeMD256)];
  auto* hash = new (storage) THash_RipeMD256;
  hash->Init();
  hash->Calc("secret password", 15);
  hash->Done();
  Bytes digest(hash->DigestKey(), hash->DigestKey() + 32);
  auto contains = [&storage](const Bytes& needle) {
    return std::search(storage, storage + sizeof(storage), needle.begin(), needle.end()) != storage + sizeof(storage);
  };
  ASSERT_TRUE(contains(digest));
  hash->~THash_RipeMD256();
  EXPECT_FALSE(contains(Bytes(digest.begin(), digest.begin() + 8)));
  EXPECT_FALSE(contains(Bytes(digest.begin() + 16, digest.begin() + 24)));
}
