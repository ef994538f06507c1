// Initialisation files: "[Section]" lines followed by "Key=Value" lines.
//
// A TIniFile keeps the file as its lines, byte for byte, and edits only the
// line a write concerns, so that a file saved again keeps its order, its
// comments (lines starting with ";" or "#"), its spacing, its line ends and
// its byte-order mark. Section and key names compare without case; blanks
// around names and values are not part of them.
//
// A section or key name that would not read back as itself (checked
// without its blanks, as the reader takes it), and any line break in a
// written text, raise EConvertError: a typed value can never add lines of
// its own to the file. A name is written and looked up without its blanks.
//
// Every write goes to the file at once, as the programs rely on: a value
// written before a later step fails is already on disk. The file is
// replaced through a new file and a rename, so that a failed save leaves the
// old file whole. A missing file reads as empty and is created by the
// first write.
//
// The text is UTF-8 when the file starts with the UTF-8 byte-order mark or
// is valid UTF-8, and otherwise the Persian 8-bit code page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TIniFile {
 public:
  // path is a file system path (see Paths.h for the programs' names).
  explicit TIniFile(std::string path);

  const std::string& FileName() const { return FPath; }

  std::u16string ReadString(std::u16string_view section, std::u16string_view key,
                            std::u16string_view defaultValue) const;
  // The value as a decimal (or "$" hexadecimal) integer; the default when
  // the key is missing or its value is not a number.
  int32_t ReadInteger(std::u16string_view section, std::u16string_view key, int32_t defaultValue) const;
  // "0" is false, any other number true; the default otherwise.
  bool ReadBool(std::u16string_view section, std::u16string_view key, bool defaultValue) const;

  void WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view value);
  void WriteInteger(std::u16string_view section, std::u16string_view key, int32_t value);
  void WriteBool(std::u16string_view section, std::u16string_view key, bool value);

  bool SectionExists(std::u16string_view section) const;
  bool ValueExists(std::u16string_view section, std::u16string_view key) const;
  // Names as written in the file, in file order.
  std::vector<std::u16string> ReadSections() const;
  std::vector<std::u16string> ReadSection(std::u16string_view section) const;

  void DeleteKey(std::u16string_view section, std::u16string_view key);
  void EraseSection(std::u16string_view section);

 private:
  struct TLine {
    std::string Text;     // the bytes of the line without its end
    std::string LineEnd;  // "\r\n", "\n", "\r" or "" for a last line without one
  };

  void Load();
  // Writes the lines as the new file and, once that worked, keeps them.
  void Save(std::vector<TLine> lines);
  static void CheckWritable(std::u16string_view section, std::u16string_view key, std::u16string_view value);
  std::string Encode(std::u16string_view text) const;
  std::u16string Decode(const std::string& bytes) const;
  // Index of the section's header line, or npos.
  size_t FindSection(std::u16string_view section) const;
  // One past the section's last line (the next header or the end).
  static size_t SectionEnd(const std::vector<TLine>& lines, size_t header);
  size_t FindKey(std::u16string_view section, std::u16string_view key) const;
  std::string NewLineEnd() const;

  std::string FPath;
  std::string FByteOrderMark;
  bool FUtf8 = true;
  std::vector<TLine> FLines;
};
