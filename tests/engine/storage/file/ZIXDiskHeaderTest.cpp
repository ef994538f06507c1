/*
 * Tests the stored head of a database file. A fresh head is built from the initial header structs,
 * written to a new file and compared byte for byte with a hand-assembled golden layout. Each
 * header block's field offsets are checked after saving, along with the values that come back on
 * loading. Page-offset arithmetic is checked for 64-bit results and for refusing negative page
 * numbers. Small helpers build the expected byte vectors from spaced hex text, zero runs and
 * concatenations.
 */
#include "engine/storage/file/ZIXDiskHeader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/file/ZIXDiskEngine.h"
#include "platform/os/ScratchFolder.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/os/FileTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Hex text with spaces to bytes.
Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  // Spaces are skipped, and every other position takes two characters as one hex byte, so "18 01"
  // gives 0x18, 0x01.
  for (size_t at = 0; at < hex.size();) {
    if (hex[at] == ' ') {
      ++at;
      continue;
    }
    bytes.push_back(uint8_t(std::stoi(hex.substr(at, 2), nullptr, 16)));
    at += 2;
  }
  return bytes;
}

Bytes Zeros(size_t count) { return Bytes(count, 0); }

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// The 380 bytes of a new file's head, in the engine's order.
Bytes NewHead(uint16_t pageSize, uint16_t pageCountInExtent) {
  // Only PageSize and PageCountInExtent differ from the initial header, so the golden bytes below
  // can spell out every other field's default.
  TZIXDBHeader header = TZIXDBHeader::Initial();
  header.PageSize = pageSize;
  header.PageCountInExtent = pageCountInExtent;
  // The 0xEE fill makes any byte that no SaveTo or memset covers show up against the golden bytes
  // instead of passing as zero.
  Bytes head(size_t(ZIXStandardOffsetToFirstPage), 0xEE);
  header.SaveTo(head.data() + ZIXStandardOffsetToDBHeader);
  TZIXCryptoHeader::Initial().SaveTo(head.data() + ZIXStandardOffsetToCryptoHeader);
  TZIXLockedBytes::Initial().SaveTo(head.data() + ZIXStandardOffsetToLockedBytes);
  std::memset(head.data() + ZIXStandardOffsetToLastObjectID, 0, ZIXLastObjectIDSize);
  return head;
}

}  // namespace

TEST(DiskHeader, ANewFilesHeadIsByteForByteTheStoredLayout) {
  TScratchFolder folder;
  const std::string path = folder.File("new.zix");
  {
    TZIXDatabaseFile file;
    file.CreateAndOpenFile(std::u16string(path.begin(), path.end()));
    Bytes head = NewHead(4096, 8);
    file.WriteBuffer(head.data(), 10462, 0, int64_t(head.size()));
    file.CloseFile();
  }
  // Multi-byte fields are little-endian: "00 10" is 0x1000 = 4096, "18 01" is 0x118 = 280 and "14
  // 00" is 20.
  const Bytes golden = Join({
      FromHex("5A 49 58 4F 4C 49 4E 45 44 41 54 41 42 41 53 45"),  // "ZIXOLINEDATABASE"
      FromHex("4C 00"),                                            // HeaderSize 76
      FromHex("00 00 00 00 00 00 1E 40"),                          // Version 7.5
      FromHex("00 10"),                                            // PageSize 4096
      FromHex("08 00"),                                            // PageCountInExtent 8
      FromHex("00 00 00 00"),                                      // TotalPageCount 0
      FromHex("FF FF FF FF"),                                      // LastUsedPageNo -1
      FromHex("00 00 00 00"),                                      // State 0
      FromHex("02 00"),                                            // consistent, not encrypted
      Zeros(32),                                                   // Reserved
      FromHex("18 01"),                                            // CryptoHeaderSize 280
      Zeros(278),                                                  // algorithm, mode, control block, CRC, reserved
      FromHex("14 00"),                                            // LockedByteSize 20
      Zeros(18),                                                   // lock targets, reserved
      Zeros(4),                                                    // last object ID 0
  });
  // 16+2+8+2+2+4+4+4+2+32 = 76 header bytes, plus 280 crypto, 20 locked and 4 object-ID bytes,
  // gives 380.
  ASSERT_EQ(golden.size(), 380u);
  const std::string stored = ContentOf(path);
  EXPECT_EQ(Bytes(stored.begin(), stored.end()), golden);
}

TEST(DiskHeader, EveryFieldLiesAtItsOffsetAndComesBack) {
  TZIXDBHeader header = TZIXDBHeader::Initial();
  header.PageSize = 0x1234;
  header.PageCountInExtent = 0x5678;
  header.TotalPageCount = 0x0A0B0C0D;
  header.LastUsedPageNo = 0x11223344;
  header.State = -2;
  header.WriteChangesState = ZIXWritingChangesState;
  header.Encrypted = ZIXEncryptedFlag;
  header.Reserved[31] = 0x99;
  // The buffer is exactly the 76-byte DB header, so the field at offset 75 is its last byte,
  // Reserved[31].
  Bytes stored(76, 0);
  header.SaveTo(stored.data());
  struct TExpected {
    size_t Offset;
    std::string Hex;
  };
  // Offset 26 holds PageSize then PageCountInExtent, and 30 holds TotalPageCount then
  // LastUsedPageNo. At 38 come State -2 as FE FF FF FF, then the write-state byte 01 and the
  // encrypted byte FF.
  for (const TExpected& expected : std::vector<TExpected>{{26, "34 12 78 56"},
                                                          {30, "0D 0C 0B 0A 44 33 22 11"},
                                                          {38, "FE FF FF FF 01 FF"},
                                                          {75, "99"}}) {
    Bytes want = FromHex(expected.Hex);
    EXPECT_EQ(Bytes(stored.begin() + long(expected.Offset), stored.begin() + long(expected.Offset + want.size())),
              want)
        << "offset " << expected.Offset;
  }
  // The target is zero-initialised, so every checked value must come from the stored bytes.
  TZIXDBHeader loaded{};
  loaded.LoadFrom(stored.data());
  EXPECT_TRUE(loaded.HasSignature());
  EXPECT_EQ(loaded.Version, 7.5);
  EXPECT_EQ(loaded.LastUsedPageNo, 0x11223344);
  EXPECT_EQ(loaded.State, -2);
  EXPECT_EQ(loaded.Encrypted, ZIXEncryptedFlag);
  EXPECT_EQ(loaded.Reserved[31], 0x99);

  TZIXCryptoHeader crypto = TZIXCryptoHeader::Initial();
  crypto.CryptoAlgorithm = 6;
  crypto.ControlBlock[0] = 0xA1;
  crypto.ControlBlock[255] = 0xA2;
  crypto.ControlBlockCRC = 0xCA6598D0;
  Bytes cryptoBytes(280, 0);
  crypto.SaveTo(cryptoBytes.data());
  // After the 2-byte size comes the algorithm as a 16-bit value at 2. The control block starts at
  // 4, so entry 255 lands at 259, with the CRC following at 260.
  EXPECT_EQ(Bytes(cryptoBytes.begin(), cryptoBytes.begin() + 5), FromHex("18 01 06 00 A1"));
  EXPECT_EQ(Bytes(cryptoBytes.begin() + 259, cryptoBytes.begin() + 264), FromHex("A2 D0 98 65 CA"));
  TZIXCryptoHeader cryptoLoaded{};
  cryptoLoaded.LoadFrom(cryptoBytes.data());
  EXPECT_EQ(cryptoLoaded.ControlBlockCRC, 0xCA6598D0u);
  EXPECT_EQ(cryptoLoaded.ControlBlock[255], 0xA2);

  TZIXLockedBytes locked = TZIXLockedBytes::Initial();
  locked.DBHeaderByte = 7;
  // The 0xEE fill shows that SaveTo writes all 20 bytes, zeros included, with DBHeaderByte at
  // offset 4.
  Bytes lockedBytes(20, 0xEE);
  locked.SaveTo(lockedBytes.data());
  EXPECT_EQ(lockedBytes, Join({FromHex("14 00 00 00 07"), Zeros(15)}));
  // The locked bytes start at 76 + 280 = 356, so the header byte sits at 360 and the last object
  // ID at 356 + 20 = 376.
  EXPECT_EQ(ZIXStandardOffsetToLockedBytes + ZIXDBHeaderByteOffset, 360);
  EXPECT_EQ(ZIXStandardOffsetToLastObjectID, 376);
}

TEST(DiskHeader, PageOffsetsAreSixtyFourBitAndNoPageHasNone) {
  // The offset is first-page offset plus pageNo times page size. INT32_MAX * 65535 is about
  // 1.4e14, which only fits because the product is taken in 64 bits.
  EXPECT_EQ(GetPageOffset(380, 4096, 0), 380);
  EXPECT_EQ(GetPageOffset(380, 4096, 5), 380 + 5 * 4096);
  EXPECT_EQ(GetPageOffset(1380, 512, 2), 1380 + 1024);
  EXPECT_EQ(GetPageOffset(380, 65535, INT32_MAX), 380 + int64_t(INT32_MAX) * 65535);
  // Each negative page number, down to INT32_MIN, must throw native error 10471, with the number
  // named in the message.
  for (int32_t pageNo : {-1, -2, INT32_MIN}) {
    try {
      GetPageOffset(380, 4096, pageNo);
      ADD_FAILURE() << pageNo;
    } catch (const EZIXException& error) {
      EXPECT_EQ(error.NativeError, 10471);
      EXPECT_EQ(std::string(error.what()),
                "Invalid PageNo = " + std::to_string(pageNo) + " - Native error: 10471");
    }
  }
}
