#include "tools/zixsql/ZIXSqlScriptFile.h"

#include <cstdint>
#include <memory>
#include <streambuf>

#include "platform/os/File.h"
#include "platform/os/OSError.h"

namespace {

// The file is read in pieces of this many bytes.
constexpr size_t ScriptFilePieceBytes = 64 * 1024;

class TScriptFileBuffer : public std::streambuf {
 public:
  // The piece is left unfilled: a short script touches only what it reads.
  explicit TScriptFileBuffer(std::unique_ptr<TFile> file)
      : FFile(std::move(file)), FPiece(new char[ScriptFilePieceBytes]) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const int64_t count = FFile->Read(FPiece.get(), int64_t(ScriptFilePieceBytes), FOffset);
    if (count <= 0) return traits_type::eof();
    FOffset += count;
    setg(FPiece.get(), FPiece.get(), FPiece.get() + count);
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::unique_ptr<TFile> FFile;
  std::unique_ptr<char[]> FPiece;
  int64_t FOffset = 0;
};

// A stream that owns its buffer.
class TScriptFileStream : public std::istream {
 public:
  explicit TScriptFileStream(std::unique_ptr<TFile> file) : std::istream(nullptr), FBuffer(std::move(file)) {
    rdbuf(&FBuffer);
    // A failed read of the file reaches the shell as the file system's
    // error, not as a quiet end of the script.
    exceptions(std::ios::badbit);
  }

 private:
  TScriptFileBuffer FBuffer;
};

}  // namespace

std::unique_ptr<std::istream> OpenScriptFile(const std::string& path, std::string& problem) {
  try {
    return std::make_unique<TScriptFileStream>(FileSystem().OpenFile(path, TFileAccess::ReadOnly));
  } catch (const EOSError& error) {
    problem = "cannot read " + path + ": " + SysErrorMessage(error.ErrorCode());
    return nullptr;
  }
}
