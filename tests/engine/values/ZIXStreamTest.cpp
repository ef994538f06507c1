/*
 * Tests the engine's streams: a memory stream over a MemoryManager block, a read stream over
 * borrowed bytes, a file stream, and a temporary stream. The temporary stream stays in memory up
 * to DefaultTemporaryLimit and then moves to a file. LoadDataFromStream, SaveDataToStream and
 * SetStreamPosition raise EZIXException with the caller's code and the stream's state. Copies run
 * in chunks of the block size. Faults are injected by putting in a faulty file system for a scope.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/values/ZIXStream.h"
#include "engine/values/ZIXExcept.h"
#include "tests/support/FaultyFileSystem.h"
#include "platform/os/OSError.h"
#include "platform/os/ScratchFolder.h"
#include "platform/os/Text.h"

namespace {

struct RaisedError {
  int32_t Code = 0;
  std::string Message;
};

// Returns the code and the full message of the EZIXException the action raises, or a zero code and
// an empty message if it raises none; any other exception passes through.
RaisedError ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EZIXException& error) {
    return {error.NativeError, error.Message()};
  }
  return {};
}

// n bytes of a pattern that shows where each byte came from.
std::vector<uint8_t> Pattern(int64_t n, uint8_t seed = 0) {
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  // i / 251 shifts the pattern every 251 bytes, so bytes 256 apart still differ, since i * 7 alone
  // repeats every 256 bytes.
  for (int64_t i = 0; i < n; ++i) bytes[size_t(i)] = uint8_t(i * 7 + seed + i / 251);
  return bytes;
}

void WriteAll(TStream& stream, const std::vector<uint8_t>& bytes) {
  // Code 1 marks a short write by this helper in any failure message.
  SaveDataToStream(bytes.data(), int64_t(bytes.size()), stream, 1);
}

std::vector<uint8_t> ReadAll(TStream& stream) {
  // Rewinds and reads exactly Size bytes, so a short read raises code 2; the position ends at the
  // end of the stream.
  std::vector<uint8_t> bytes(size_t(stream.Size()));
  stream.SetPosition(0);
  LoadDataFromStream(bytes.data(), int64_t(bytes.size()), stream, 2);
  return bytes;
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::u16string Wide(const std::string& path) { return Utf8ToWide(path); }

}  // namespace

// ---- Memory stream ---------------------------------------------------------

TEST(MemoryStream, CapacityDoublesPastTheSizeAndShrinksOnlyToNothing) {
  int64_t before = MemoryManager.TotalMemAllocated();
  {
    TZIXMemoryStream stream(nullptr, 100);
    EXPECT_EQ(stream.AllocatedBufferSize(), 100);
    EXPECT_EQ(stream.Size(), 0);
    WriteAll(stream, Pattern(150));
    EXPECT_EQ(stream.Size(), 150);
    // Growing to 150 bytes reserves twice the new size, 300.
    EXPECT_EQ(stream.AllocatedBufferSize(), 300);
    stream.SetSize(10);
    // Shrinking keeps the reserve, but pulls the position back from 150 to the new end, 10.
    EXPECT_EQ(stream.AllocatedBufferSize(), 300);
    EXPECT_EQ(stream.Position(), 10);
    stream.SetSize(0);
    // Only a size of zero releases the block, and then the manager's total returns to its start.
    EXPECT_EQ(stream.AllocatedBufferSize(), 0);
    EXPECT_EQ(stream.Buffer(), nullptr);
    EXPECT_EQ(MemoryManager.TotalMemAllocated(), before);
    WriteAll(stream, Pattern(5));  // a new block of exactly the size
    EXPECT_EQ(stream.AllocatedBufferSize(), 5);
  }
  EXPECT_EQ(MemoryManager.TotalMemAllocated(), before);
}

TEST(MemoryStream, WritingPastTheEndGrowsItAndTheGapReadsAsZeros) {
  TZIXMemoryStream stream;
  WriteAll(stream, Bytes("ab"));
  // Three bytes ahead of position 2 is 5; writing there leaves bytes 2 to 4 as a gap.
  EXPECT_EQ(stream.Seek(3, soCurrent), 5);
  WriteAll(stream, Bytes("cd"));
  EXPECT_EQ(stream.Size(), 7);
  EXPECT_EQ(ReadAll(stream), Bytes(std::string("ab\0\0\0cd", 7)));
}

TEST(MemoryStream, RegrownBytesAreZeroNotTheOldContent) {
  TZIXMemoryStream stream;
  WriteAll(stream, Bytes("secret"));
  // Cutting to 1 byte and growing back to 6 must not bring back the old bytes still sitting in the
  // reserve.
  stream.SetSize(1);
  stream.SetSize(6);
  EXPECT_EQ(ReadAll(stream), Bytes(std::string("s\0\0\0\0\0", 6)));
}

TEST(MemoryStream, ReadsStopAtTheEnd) {
  TZIXMemoryStream stream;
  WriteAll(stream, Bytes("abcdef"));
  char buffer[10] = {};
  stream.SetPosition(4);
  // From position 4 of six bytes only 2 can be read, and Read returns the count actually read.
  EXPECT_EQ(stream.Read(buffer, 10), 2);
  EXPECT_EQ(std::string(buffer, 2), "ef");
  EXPECT_EQ(stream.Read(buffer, 1), 0);
  stream.SetPosition(100);
  EXPECT_EQ(stream.Read(buffer, 1), 0);
  stream.SetPosition(0);
  // Zero and negative counts read nothing and leave the position at 0.
  EXPECT_EQ(stream.Read(buffer, 0), 0);
  EXPECT_EQ(stream.Read(buffer, -1), 0);
  EXPECT_EQ(stream.Position(), 0);
}

TEST(MemoryStream, SeekOrigins) {
  TZIXMemoryStream stream;
  WriteAll(stream, Pattern(10));
  EXPECT_EQ(stream.Seek(4, soBeginning), 4);
  EXPECT_EQ(stream.Seek(3, soCurrent), 7);
  // From an end of 10, -2 gives 8.
  EXPECT_EQ(stream.Seek(-2, soEnd), 8);
  EXPECT_EQ(stream.Seek(99, TSeekOrigin(7)), 8);  // an unknown origin keeps the position
  EXPECT_EQ(stream.Seek(-20, soCurrent), -12);     // stored as it is
}

TEST(MemoryStream, NothingMovesBeforeTheStart) {
  TZIXMemoryStream stream;
  WriteAll(stream, Bytes("abc"));
  // A negative position is stored as given, but reads and writes there move no bytes.
  stream.SetPosition(-2);
  char buffer[4] = {};
  EXPECT_EQ(stream.Read(buffer, 4), 0);
  EXPECT_EQ(stream.Write("xy", 2), 0);
  EXPECT_EQ(ReadAll(stream), Bytes("abc"));
}

TEST(MemoryStream, SizesNeverOverflow) {
  TZIXMemoryStream stream;
  WriteAll(stream, Bytes("abc"));
  // INT64_MAX itself is accepted as a position.
  EXPECT_EQ(stream.Seek(INT64_MAX, soBeginning), INT64_MAX);
  // Adding 1 would overflow, so Seek returns -1 and keeps INT64_MAX; the same happens for
  // INT64_MAX measured from an end of 3.
  EXPECT_EQ(stream.Seek(1, soCurrent), -1);
  EXPECT_EQ(stream.Seek(INT64_MAX, soEnd), -1);
  EXPECT_EQ(stream.Position(), INT64_MAX);
  EXPECT_EQ(stream.Write("x", 1), 0);  // the end would not fit 64 bits

  // Sizes past what one block holds are refused by the memory manager and
  // leave the content as it was.
  for (int64_t size : {ZIXMaxMemoryBlockSize + 1, INT64_MAX / 2 + 1, INT64_MAX}) {
    // A stream that holds bytes refuses each of these sizes with 30014 and keeps its three bytes.
    EXPECT_EQ(ErrorOf([&] { stream.SetSize(size); }).Code, 30014) << size;
    EXPECT_EQ(ReadAll(stream), Bytes("abc"));
  }
  TZIXMemoryStream empty;
  // An empty stream refuses the same size with 30015 instead, and its size stays 0.
  EXPECT_EQ(ErrorOf([&] { empty.SetSize(INT64_MAX); }).Code, 30015);
  EXPECT_EQ(empty.Size(), 0);
}

// A read stream over bytes it does not own reads, stops and seeks as a
// memory stream of the same bytes does, and changes nothing of them.
TEST(ByteReadStream, ReadsAndSeeksAsAMemoryStreamOfTheSameBytes) {
  const std::vector<uint8_t> bytes = Bytes("abcdef");
  // The stream borrows the vector's bytes and never writes or resizes them.
  TZIXByteReadStream stream(bytes.data(), int64_t(bytes.size()));
  EXPECT_EQ(stream.Size(), 6);
  char buffer[10] = {};
  EXPECT_EQ(stream.Read(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  EXPECT_EQ(stream.Read(buffer, 10), 2);
  EXPECT_EQ(std::string(buffer, 2), "ef");
  EXPECT_EQ(stream.Read(buffer, 1), 0);
  const struct {
    int64_t Offset;
    TSeekOrigin Origin;
    int64_t Position;
  } seeks[] = {{4, soBeginning, 4}, {-3, soCurrent, 1}, {-2, soEnd, 4}, {99, TSeekOrigin(7), 4},
               {-9, soCurrent, -5}, {INT64_MAX, soBeginning, INT64_MAX}, {1, soCurrent, -1}};
  for (const auto& seek : seeks) EXPECT_EQ(stream.Seek(seek.Offset, seek.Origin), seek.Position) << seek.Offset;
  stream.SetPosition(-2);
  EXPECT_EQ(stream.Read(buffer, 4), 0);
  stream.SetPosition(1);
  // Writes move no bytes and SetSize leaves the size at 6, so reading from position 1 still gives
  // bc.
  EXPECT_EQ(stream.Write("xy", 2), 0);
  stream.SetSize(2);
  EXPECT_EQ(stream.Size(), 6);
  EXPECT_EQ(stream.Read(buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "bc");
  EXPECT_EQ(bytes, Bytes("abcdef"));
}

TEST(MemoryStream, TakesOverAMemoryManagerBlock) {
  int64_t before = MemoryManager.TotalMemAllocated();
  {
    void* block = MemoryManager.GetMem(4);
    std::memcpy(block, "wxyz", 4);
    // Taking over the block, the stream uses the block's recorded size, 4, as both its size and
    // its reserve. It starts at position 0 and frees the block when destroyed.
    TZIXMemoryStream stream(block);
    EXPECT_EQ(stream.Size(), 4);
    EXPECT_EQ(stream.AllocatedBufferSize(), 4);
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(ReadAll(stream), Bytes("wxyz"));
  }
  EXPECT_EQ(MemoryManager.TotalMemAllocated(), before);
  std::vector<uint8_t> foreign(16);
  // A pointer the manager never handed out is refused with 30005, the code GetMemoryBufferSize
  // raises for such a pointer.
  EXPECT_EQ(ErrorOf([&] { TZIXMemoryStream stream(foreign.data() + 9); }).Code, 30005);
}

TEST(MemoryStream, BlockSizesAndFlagsStartAsDefined) {
  TZIXMemoryStream memory;
  // Both kinds of stream start with a copy block size of 102400.
  EXPECT_EQ(memory.BlockSize(), 102400);
  EXPECT_FALSE(memory.Modified());
  TZIXTemporaryStream temporary;
  EXPECT_EQ(temporary.BlockSize(), 102400);
  EXPECT_TRUE(temporary.InMemory());
  EXPECT_TRUE(temporary.FileName().empty());
}

// ---- Stream routines and copies --------------------------------------------

TEST(StreamRoutines, ShortTransfersRaiseTheCallersCode) {
  TZIXMemoryStream stream;
  WriteAll(stream, Bytes("abc"));
  char buffer[8];
  // At the end of three bytes nothing can be read; the message gives position 3, size 3, the 5
  // bytes asked for and 0 read.
  RaisedError read = ErrorOf([&] { LoadDataFromStream(buffer, 5, stream, 12345); });
  EXPECT_EQ(read.Code, 12345);
  EXPECT_EQ(read.Message,
            "Cannot read from stream. Position = 3, Stream size = 3, Block size = 5, Bytes Read = 0"
            " - Native error: 12345");
  stream.SetPosition(1);
  // From position 1 the read gets 2 of the 5 bytes, and the message shows the position before the
  // read.
  read = ErrorOf([&] { LoadDataFromStream(buffer, 5, stream, 10001); });
  EXPECT_EQ(read.Message,
            "Cannot read from stream. Position = 1, Stream size = 3, Block size = 5, Bytes Read = 2"
            " - Native error: 10001");
  EXPECT_EQ(stream.Position(), 3);  // left where the failed read put it

  stream.SetPosition(-1);
  // At -1 the write moves nothing, and the message reports 0 bytes written.
  RaisedError write = ErrorOf([&] { SaveDataToStream("xy", 2, stream, 20002); });
  EXPECT_EQ(write.Message,
            "Cannot write to stream. Position = -1, Stream size = 3, Block size = 2, Bytes Write = 0"
            " - Native error: 20002");
}

TEST(StreamRoutines, SetStreamPositionChecksWhereTheStreamWent) {
  TScratchFolder folder;
  TZIXFileStream file(Wide(folder.File("f")), fmCreate);
  WriteAll(file, Bytes("abcd"));
  // A position the file can reach raises nothing.
  SetStreamPosition(file, 2, 30000);
  EXPECT_EQ(file.Position(), 2);
  // A position before the start is refused with the caller's code; the message gives the requested
  // -5, the kept 2 and the size 4.
  RaisedError error = ErrorOf([&] { SetStreamPosition(file, -5, 30001); });
  EXPECT_EQ(error.Code, 30001);
  EXPECT_EQ(error.Message, "Cannot set stream position to -5. Position = 2, Size = 4 - Native error: 30001");
  EXPECT_EQ(file.Position(), 2);
}

TEST(StreamCopy, SaveToStreamCopiesInChunksAtTheTargetsPosition) {
  TZIXMemoryStream source;
  std::vector<uint8_t> data = Pattern(100);
  WriteAll(source, data);
  source.SetPosition(40);
  source.SetBlockSize(30);
  std::vector<double> progress;
  // The callback receives the copying stream and a percentage of the bytes copied.
  source.SetOnProgress([&](TZIXStream& stream, double percent) {
    EXPECT_EQ(&stream, &source);
    progress.push_back(percent);
  });
  TZIXMemoryStream target;
  WriteAll(target, Bytes("head"));
  target.SetPosition(2);
  // The whole source is copied from its start, not from position 40, to the target's position 2.
  // This overwrites the last two bytes of head and grows the target to 102 bytes. Both positions
  // are restored afterwards.
  source.SaveToStream(target);
  EXPECT_EQ(source.Position(), 40);
  EXPECT_EQ(target.Position(), 2);
  std::vector<uint8_t> expected = Bytes("he");
  expected.insert(expected.end(), data.begin(), data.end());
  EXPECT_EQ(ReadAll(target), expected);
  // With 100 bytes in chunks of 30 the steps are: 0 before the first chunk; 30, 60 and 90 after
  // each full chunk; 100 after the last 10 bytes; and 100 once more at the end.
  EXPECT_EQ(progress, (std::vector<double>{0, 30, 60, 90, 100, 100}));
}

TEST(StreamCopy, LoadFromStreamWithPositionReplacesTheContentByARange) {
  TZIXMemoryStream source;
  std::vector<uint8_t> data = Pattern(50);
  WriteAll(source, data);
  source.SetPosition(7);
  TZIXMemoryStream target;
  WriteAll(target, Pattern(80, 3));
  target.SetPosition(4);
  target.SetBlockSize(6);
  // Replaces all 80 of the target's bytes with source bytes 10 to 29, read in chunks of 6, and
  // leaves the source at its position 7.
  target.LoadFromStreamWithPosition(source, 10, 20);
  EXPECT_EQ(ReadAll(target), std::vector<uint8_t>(data.begin() + 10, data.begin() + 30));
  target.SetPosition(0);
  EXPECT_EQ(source.Position(), 7);

  // LoadFromStream takes the whole source, whatever the source's position.
  target.LoadFromStream(source);
  EXPECT_EQ(ReadAll(target), data);
}

TEST(StreamCopy, ZeroBlockSizeIsRefusedAndCopiesNothing) {
  TZIXMemoryStream source;
  WriteAll(source, Bytes("abc"));
  TZIXMemoryStream target;
  WriteAll(target, Bytes("keep"));
  source.SetBlockSize(0);
  // A block size of 0 on the source raises 10418 before anything reaches the target.
  EXPECT_EQ(ErrorOf([&] { source.SaveToStream(target); }).Code, 10418);
  EXPECT_EQ(ReadAll(target), Bytes("keep"));
  target.SetBlockSize(0);
  // On the loading side the code is 10419, and the target keeps its content.
  RaisedError error = ErrorOf([&] { target.LoadFromStream(source); });
  EXPECT_EQ(error.Code, 10419);
  EXPECT_EQ(error.Message, "Stream block size = 0 is not allowed - Native error: 10419");
  EXPECT_EQ(ReadAll(target), Bytes("keep"));
}

TEST(StreamCopy, ARangeOutsideTheSourceIsReportedNotTruncated) {
  TZIXMemoryStream source;
  WriteAll(source, Bytes("abcdef"));
  TZIXMemoryStream target;
  WriteAll(target, Bytes("keep"));
  // Bytes 4 to 8 ask for five where only two exist; the copy fails with 10148 and the read message
  // rather than loading the two.
  RaisedError error = ErrorOf([&] { target.LoadFromStreamWithPosition(source, 4, 5); });
  EXPECT_EQ(error.Code, 10148);
  EXPECT_EQ(error.Message,
            "Cannot read from stream. Position = 4, Stream size = 6, Block size = 5, Bytes Read = 2"
            " - Native error: 10148");
  // A negative start, a negative size and a range whose end overflows 64 bits each get the same
  // code.
  for (auto [from, size] : {std::pair<int64_t, int64_t>{-1, 2}, {2, -1}, {1, INT64_MAX}}) {
    WriteAll(target, Bytes("keep"));
    EXPECT_EQ(ErrorOf([&] { target.LoadFromStreamWithPosition(source, from, size); }).Code, 10148);
  }
}

// ---- File stream -----------------------------------------------------------

TEST(FileStream, ReadWriteSeekAndSize) {
  TScratchFolder folder;
  std::u16string name = Wide(folder.File("data.bin"));
  {
    // fmCreate makes a new file that can be both written and read, with the same default block
    // size as the memory stream.
    TZIXFileStream file(name, fmCreate);
    EXPECT_EQ(file.BlockSize(), 102400);
    EXPECT_EQ(file.FileName(), name);
    WriteAll(file, Bytes("0123456789"));
    EXPECT_EQ(file.Size(), 10);
    // With ten bytes, -3 from the end gives 7, which leaves 3 bytes to read.
    EXPECT_EQ(file.Seek(-3, soEnd), 7);
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 8), 3);
    EXPECT_EQ(std::string(buffer, 3), "789");
    EXPECT_EQ(file.Read(buffer, 8), 0);
    // Unlike a memory stream, a file refuses a negative position: Seek returns -1 and the position
    // stays at 10.
    EXPECT_EQ(file.Seek(-12, soCurrent), -1);  // before the start
    EXPECT_EQ(file.Position(), 10);
    // Going two bytes past the end is allowed; writing at 12 makes the size 13, with zero bytes at
    // 10 and 11.
    EXPECT_EQ(file.Seek(2, soCurrent), 12);
    WriteAll(file, Bytes("x"));
    EXPECT_EQ(file.Size(), 13);
  }
  TZIXFileStream reopened(name, fmOpenReadWrite);
  EXPECT_EQ(ReadAll(reopened), Bytes(std::string("0123456789\0\0x", 13)));
}

TEST(FileStream, SetSizeKeepsThePositionWithinTheFile) {
  TScratchFolder folder;
  TZIXFileStream file(Wide(folder.File("f")), fmCreate);
  WriteAll(file, Pattern(100));
  // Cutting the file to 40 pulls the position back from 100 to the new end.
  file.SetSize(40);
  EXPECT_EQ(file.Size(), 40);
  EXPECT_EQ(file.Position(), 40);
  file.SetPosition(10);
  // Growing the file leaves a position inside it where it was.
  file.SetSize(60);
  EXPECT_EQ(file.Position(), 10);
  // A negative size raises EOSError rather than EZIXException and leaves the size at 60.
  EXPECT_THROW(file.SetSize(-1), EOSError);
  EXPECT_EQ(file.Size(), 60);
}

TEST(FileStream, OpenAndCreateFailuresNameTheFile) {
  TScratchFolder folder;
  std::u16string missing = Wide(folder.File("missing.zix"));
  // Opening a missing file reports 10105 with the file's path and the mode number LoadFromFile
  // opened it with.
  RaisedError load = ErrorOf([&] { TZIXMemoryStream().LoadFromFile(missing); });
  EXPECT_EQ(load.Code, 10105);
  EXPECT_EQ(load.Message, "Cannot open file. FileName = " + folder.File("missing.zix") +
                              ", Mode = 32 - Native error: 10105");
  // Creating a file in a folder that doesn't exist reports 10104, with no mode in the message.
  RaisedError create = ErrorOf([&] { TZIXFileStream(Wide(folder.File("no/such.zix")), fmCreate); });
  EXPECT_EQ(create.Code, 10104);
  EXPECT_EQ(create.Message, "Cannot create file. FileName = " + folder.File("no/such.zix") +
                                " - Native error: 10104");
  TZIXFileStream(Wide(folder.File("exists")), fmCreate);
  // Opening the existing file with mode 3 is refused with the open code.
  EXPECT_EQ(ErrorOf([&] { TZIXFileStream(Wide(folder.File("exists")), 3); }).Code, 10105);
}

TEST(FileStream, ReadOnlyStreamRefusesWritesAsShortWrites) {
  TScratchFolder folder;
  std::u16string name = Wide(folder.File("f"));
  TZIXFileStream(name, fmCreate).Write("abc", 3);
  TZIXFileStream reader(name, fmOpenRead | fmShareDenyWrite);
  // The refused write shows up as a count of 0, which SaveDataToStream turns into the caller's
  // code 777.
  EXPECT_EQ(reader.Write("x", 1), 0);
  EXPECT_EQ(ErrorOf([&] { SaveDataToStream("x", 1, reader, 777); }).Code, 777);
  EXPECT_EQ(ReadAll(reader), Bytes("abc"));
}

TEST(FileStream, ShareBitsKeepOtherHandlesOut) {
  TScratchFolder folder;
  std::u16string name = Wide(folder.File("f"));
  TZIXFileStream(name, fmCreate).Write("abc", 3);
  {
    // While a reader denies writes, opening for writing and creating are both refused, but a
    // second reader that also denies writes is let in.
    TZIXFileStream reader(name, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(ErrorOf([&] { TZIXFileStream(name, fmOpenReadWrite); }).Code, 10105);
    EXPECT_EQ(ErrorOf([&] { TZIXFileStream(name, fmCreate); }).Code, 10104);
    TZIXFileStream secondReader(name, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(ReadAll(secondReader), Bytes("abc"));
  }
  {
    // A handle opened with fmCreate keeps out even a reader that denies nothing.
    TZIXFileStream created(name, fmCreate);
    EXPECT_EQ(ErrorOf([&] { TZIXFileStream(name, fmOpenRead | fmShareDenyNone); }).Code, 10105);
  }
  {
    // Beside a writer that shares everything, a reader denying writes and a writer denying reads
    // are both refused, while a plain read open succeeds.
    TZIXFileStream writer(name, fmOpenReadWrite | fmShareDenyNone);
    EXPECT_EQ(ErrorOf([&] { TZIXFileStream(name, fmOpenRead | fmShareDenyWrite); }).Code, 10105);
    EXPECT_EQ(ErrorOf([&] { TZIXFileStream(name, fmOpenWrite | fmShareDenyRead); }).Code, 10105);
    TZIXFileStream other(name, fmOpenRead);
  }
  // A share value of 0x0050 is refused when opening.
  EXPECT_EQ(ErrorOf([&] { TZIXFileStream(name, fmOpenRead | 0x0050); }).Code, 10105);
}

TEST(FileStream, SaveToFileAndLoadFromFileRoundTrip) {
  TScratchFolder folder;
  std::u16string name = Wide(folder.File("copy.bin"));
  TZIXMemoryStream source;
  // At the 102400 block size, 250000 bytes take three chunks: two full ones and one of 45200.
  std::vector<uint8_t> data = Pattern(250000);
  WriteAll(source, data);
  source.SaveToFile(name);
  TZIXMemoryStream target;
  target.LoadFromFile(name);
  EXPECT_EQ(ReadAll(target), data);
}

TEST(FileStream, TemporaryFileLeavesNothingBehind) {
  TScratchFolder folder;
  {
    // With true as the third argument, no entry shows in the folder while the file is open or
    // after it closes, yet the file reads back what was written.
    TZIXFileStream file(Wide(folder.File("t.tmp")), fmCreate, true);
    WriteAll(file, Bytes("data"));
    EXPECT_EQ(ReadAll(file), Bytes("data"));
    EXPECT_TRUE(folder.Entries().empty());
  }
  EXPECT_TRUE(folder.Entries().empty());
}

// A fault in the file layer reaches the caller as the engine's error.
TEST(FileStream, InjectedFaultsSurfaceWithTheirCodes) {
  TScratchFolder folder;
  TFaultyFileSystem faulty;
  TFileSystemScope scope(faulty);
  std::u16string name = Wide(folder.File("f"));
  TZIXMemoryStream source;
  WriteAll(source, Pattern(300000));

  // Writes fail once 150000 bytes are in the file: of the 300000 bytes, the first chunk of 102400
  // fits, and the save stops at the chunk starting at 102400.
  faulty.FailWritesAfter(150000);
  RaisedError save = ErrorOf([&] { source.SaveToFile(name); });
  EXPECT_EQ(save.Code, 10147);
  // The message reports the file's size of 150000 and zero bytes written for the failing chunk.
  EXPECT_EQ(save.Message,
            "Cannot write to stream. Position = 102400, Stream size = 150000, Block size = 102400,"
            " Bytes Write = 0 - Native error: 10147");
  faulty.Heal();
  // Once the file system is healed, the same save completes.
  source.SaveToFile(name);

  faulty.FailReadsAfter(200000);
  TZIXMemoryStream target;
  // A read failing at 200000 of 300000 bytes surfaces as 10148, the same code as a range outside
  // the source.
  EXPECT_EQ(ErrorOf([&] { target.LoadFromFile(name); }).Code, 10148);
  faulty.Heal();

  TZIXFileStream file(name, fmOpenReadWrite);
  faulty.FailReadsAfter(0);
  char byte;
  // With reads failing at once, the routine raises the caller's code, 555.
  EXPECT_EQ(ErrorOf([&] { LoadDataFromStream(&byte, 1, file, 555); }).Code, 555);
  faulty.FailSetSize(EIO);
  // A failing resize comes out as EOSError, not as an engine error.
  EXPECT_THROW(file.SetSize(1), EOSError);
  faulty.FailOpens(EACCES);
  // A failing open gives 10105 when opening and 10104 when creating.
  EXPECT_EQ(ErrorOf([&] { TZIXFileStream(name, fmOpenRead); }).Code, 10105);
  EXPECT_EQ(ErrorOf([&] { TZIXFileStream(name, fmCreate); }).Code, 10104);
}

// ---- Temporary stream ------------------------------------------------------

TEST(TemporaryStream, MovesToAFileOnlyPastTheLimitAndKeepsDataAndPosition) {
  // With true, the folder is where temporary files are placed, as the file name checked below
  // bears out.
  TScratchFolder folder(true);
  std::vector<uint8_t> data = Pattern(DefaultTemporaryLimit);
  {
    TZIXTemporaryStream stream;
    WriteAll(stream, data);
    // Exactly DefaultTemporaryLimit bytes stay in memory, and an empty write changes nothing.
    EXPECT_EQ(stream.Write("z", 0), 0);
    EXPECT_TRUE(stream.InMemory());
    EXPECT_TRUE(folder.Entries().empty());

    stream.SetPosition(1000);
    // A one-byte write at position 1000 moves the data to a file even though the size does not
    // grow; the position and the content come along.
    EXPECT_EQ(stream.Write("z", 1), 1);
    EXPECT_FALSE(stream.InMemory());
    EXPECT_EQ(stream.Position(), 1001);
    EXPECT_EQ(stream.Size(), DefaultTemporaryLimit);
    data[1000] = 'z';
    EXPECT_EQ(ReadAll(stream), data);
    // The file is unnamed from the start: nothing to find, nothing to leave.
    std::string fileName = WideToUtf8(stream.FileName());
    // The file name starts with the folder path followed by ZIX and ends in .tmp.
    EXPECT_EQ(fileName.rfind(folder.Path() + "/ZIX", 0), 0u) << fileName;
    EXPECT_EQ(fileName.substr(fileName.size() - 4), ".tmp");
    EXPECT_TRUE(folder.Entries().empty());

    stream.SetPosition(stream.Size());
    WriteAll(stream, Bytes("tail"));
    // After the move, appends and resizes go to the file.
    stream.SetSize(DefaultTemporaryLimit + 2);
    EXPECT_EQ(stream.Size(), DefaultTemporaryLimit + 2);
    EXPECT_FALSE(stream.InMemory());  // never moves back
  }
  EXPECT_TRUE(folder.Entries().empty());
}

TEST(TemporaryStream, WithTempFilesDisabledStaysInMemory) {
  TScratchFolder folder(true);
  TZIXTemporaryStream stream(true);
  // With true, 2 * DefaultTemporaryLimit + 5 bytes, well past the limit, still stay in memory.
  std::vector<uint8_t> data = Pattern(2 * DefaultTemporaryLimit + 5);
  WriteAll(stream, data);
  EXPECT_TRUE(stream.InMemory());
  EXPECT_TRUE(stream.FileName().empty());
  EXPECT_EQ(ReadAll(stream), data);
  EXPECT_TRUE(folder.Entries().empty());
}

TEST(TemporaryStream, AWriteFarPastTheEndMovesToAFile) {
  TScratchFolder folder(true);
  TZIXTemporaryStream stream;
  WriteAll(stream, Bytes("abc"));
  // Writing one byte at the limit after 3 bytes makes the size the limit + 1, which moves the data
  // to a file; the bytes from 3 up to the limit read as zeros.
  stream.SetPosition(DefaultTemporaryLimit);
  WriteAll(stream, Bytes("x"));
  EXPECT_FALSE(stream.InMemory());
  EXPECT_EQ(stream.Size(), DefaultTemporaryLimit + 1);
  std::vector<uint8_t> expected(size_t(DefaultTemporaryLimit + 1), 0);
  std::memcpy(expected.data(), "abc", 3);
  expected.back() = 'x';
  EXPECT_EQ(ReadAll(stream), expected);
}

TEST(TemporaryStream, AFailedMoveKeepsTheDataInMemory) {
  TScratchFolder folder(true);
  TFaultyFileSystem faulty;
  TFileSystemScope scope(faulty);
  TZIXTemporaryStream stream;
  std::vector<uint8_t> data = Pattern(DefaultTemporaryLimit);
  WriteAll(stream, data);

  faulty.FailWritesAfter(500000);
  // A move whose file writes fail after 500000 bytes reports 10149.
  EXPECT_EQ(ErrorOf([&] { stream.Write("z", 1); }).Code, 10149);
  faulty.Heal();
  faulty.FailOpens(EMFILE);
  // A failing open of the temporary file reports 10104.
  EXPECT_EQ(ErrorOf([&] { stream.Write("z", 1); }).Code, 10104);
  EXPECT_TRUE(folder.Entries().empty());  // the name's file went with the failure
  faulty.Heal();
  faulty.FailTemporaryFileNames(ENOSPC);
  RaisedError noName = ErrorOf([&] { stream.Write("z", 1); });
  // When no temporary name can be had, the create message carries an empty file name.
  EXPECT_EQ(noName.Message, "Cannot create file. FileName =  - Native error: 10104");

  faulty.Heal();
  // After all three failures the data is still in memory and the position is still at the limit,
  // where each failed write started.
  EXPECT_TRUE(stream.InMemory());
  EXPECT_EQ(stream.Position(), DefaultTemporaryLimit);
  EXPECT_EQ(ReadAll(stream), data);
  // With the file layer healed, the next write moves the data to a file and appends the byte.
  WriteAll(stream, Bytes("z"));
  EXPECT_FALSE(stream.InMemory());
  data.push_back('z');
  EXPECT_EQ(ReadAll(stream), data);
}
