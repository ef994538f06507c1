// Files: the one way the system reaches the file system.
//
// Every file the engine and the programs open goes through the current
// TFileSystem, so that tests can put a file system in its place that fails
// on demand (tests/support/FaultyFileSystem.h) and see each failure reach the caller.
//
// A TFile is an open file. It keeps no position: every read and write
// names its 64-bit offset. Failures raise EOSError with errno and the path;
// a read that ends at the end of the file is not a failure and returns the
// bytes there were. Every descriptor is opened close-on-exec, so a program
// that starts another one hands it no open file.
//
// Paths are the file system's own (UTF-8); Paths.h maps the programs'
// backslash paths to them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

enum class TFileAccess : uint8_t { ReadOnly, WriteOnly, ReadWrite };

class TFile {
 public:
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;
  virtual ~TFile() = default;

  const std::string& Path() const { return FPath; }

  // Reads up to count bytes at offset; fewer only at the end of the file.
  virtual int64_t Read(void* buffer, int64_t count, int64_t offset) = 0;
  // Writes all count bytes at offset, extending the file as needed.
  virtual void Write(const void* buffer, int64_t count, int64_t offset) = 0;
  virtual int64_t GetSize() = 0;
  // Cuts the file or extends it with zero bytes.
  virtual void SetSize(int64_t newSize) = 0;
  // Hands the file's data to the disk (not its metadata unless needed to
  // read the data back).
  virtual void Flush() = 0;
  // Closes the file; the handle is gone even when this raises. Closing a
  // closed file does nothing. The destructor closes silently.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Byte-range locks will join these operations; a handle is the unit that
  // holds them, so a file keeps one descriptor for its whole life.

 protected:
  explicit TFile(std::string path) : FPath(std::move(path)) {}

 private:
  std::string FPath;
};

class TFileSystem {
 public:
  virtual ~TFileSystem() = default;

  // Opens an existing file.
  virtual std::unique_ptr<TFile> OpenFile(const std::string& path, TFileAccess access) = 0;
  // Creates the file anew, empty and read-write, replacing any file of that
  // name. A temporary file loses its name at once, so that nothing of it
  // remains once it is closed or the process ends.
  virtual std::unique_ptr<TFile> CreateFile(const std::string& path, bool temporary) = 0;
  // Creates an empty file of a new unique name prefix + six characters +
  // suffix in the temporary folder ($TMPDIR, else /tmp), closes it and
  // returns its path.
  virtual std::string CreateTemporaryFileName(const std::string& prefix, const std::string& suffix) = 0;
  // True for an existing file that is not a folder.
  virtual bool FileExists(const std::string& path) = 0;
  virtual void DeleteFile(const std::string& path) = 0;
  // Moves a file, replacing one of the new name.
  virtual void RenameFile(const std::string& oldPath, const std::string& newPath) = 0;
};

// The operating system's file system.
TFileSystem& DefaultFileSystem();
// The file system in use: the default one unless a scope put another there.
TFileSystem& FileSystem();

// Puts a file system in use for its lifetime and then restores the one
// before it. Tests use it to install fakes.
class TFileSystemScope {
 public:
  explicit TFileSystemScope(TFileSystem& fileSystem);
  TFileSystemScope(const TFileSystemScope&) = delete;
  TFileSystemScope& operator=(const TFileSystemScope&) = delete;
  ~TFileSystemScope();

 private:
  TFileSystem* FPrevious;
};
