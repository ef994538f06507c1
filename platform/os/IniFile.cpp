/*
 * Holds an ini file as a vector of lines, each keeping its bytes and its own line end; the
 * constructor loads it once. Reads find a section header, then a key line within that section, by
 * comparing lowercased decoded names. They take the value between the first '=' and the line end,
 * without its blanks. Writes work on a copy of the lines, change or insert only the line
 * concerned, and hand the copy to Save. Save writes the copy to a new file, renames that file over
 * the old one, and only then keeps the copy as FLines. Encode and Decode choose UTF-8 or the ANSI
 * code page by the flag Load sets.
 */
#include "platform/os/IniFile.h"

#include "platform/os/Exceptions.h"
#include "platform/os/File.h"
#include "platform/os/NumberText.h"
#include "platform/os/Text.h"

namespace {

// The UTF-8 byte-order mark some editors put at the start of a text file.
constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";

// Blanks around names and values are not part of them.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Only spaces and tabs count as blanks; the result points into the caller's string, which must
// outlive it.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A name as the reader takes it from a line.
std::u16string_view TrimName(std::u16string_view name) {
  // Uses the same blanks as IsBlank, so a name given by a caller matches the name Trim leaves when
  // the line is read back.
  const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
  while (!name.empty() && blank(name.front())) name.remove_prefix(1);
  while (!name.empty() && blank(name.back())) name.remove_suffix(1);
  return name;
}

// The caller passes the line already trimmed, so the first character is its first non-blank one.
bool IsComment(std::string_view trimmed) {
  return !trimmed.empty() && (trimmed.front() == ';' || trimmed.front() == '#');
}

// The name of a "[Section]" line; false for any other line.
bool SectionName(const std::string& line, std::string_view& name) {
  std::string_view trimmed = Trim(line);
  if (trimmed.empty() || trimmed.front() != '[') return false;
  // Example: "  [ Main ] ; note" gives "Main", because the first ']' closes the name and the text
  // after it is ignored; "[]" still counts as a header, with an empty name.
  size_t close = trimmed.find(']');
  if (close == std::string_view::npos) return false;
  name = Trim(trimmed.substr(1, close - 1));
  return true;
}

// The key of a "Key=Value" line; false for comments, headers and others.
bool KeyName(const std::string& line, std::string_view& key) {
  std::string_view trimmed = Trim(line);
  // Any line starting with '[' is excluded here, even one without a ']' that SectionName would not
  // take as a header.
  if (trimmed.empty() || IsComment(trimmed) || trimmed.front() == '[') return false;
  // The key ends at the first '=', so a value may contain '=': " Port = a=b" gives key "Port". A
  // line such as "=x" has an empty key and is not a key line.
  size_t equals = line.find('=');
  if (equals == std::string::npos) return false;
  key = Trim(std::string_view(line).substr(0, equals));
  return !key.empty();
}

// Where the value of a key line starts and how long it is (blanks outside).
std::pair<size_t, size_t> ValueSpan(const std::string& line) {
  // Only called for lines KeyName accepted, so the '=' is present. Example: in "Key = 12 " the '='
  // is at 4; begin skips to 6 and end backs from 9 to 8, giving {6, 2}, the text "12".
  size_t begin = line.find('=') + 1;
  while (begin < line.size() && IsBlank(line[begin])) ++begin;
  size_t end = line.size();
  while (end > begin && IsBlank(line[end - 1])) --end;
  return {begin, end - begin};
}

bool HasLineBreak(std::u16string_view text) {
  // Either '\r' or '\n' counts, because Load splits lines on both.
  return text.find_first_of(u"\r\n") != std::u16string_view::npos;
}

// The bytes count as valid when decoding them as UTF-8 and encoding the result again gives back
// the same bytes.
bool IsValidUtf8(const std::string& bytes) { return WideToUtf8(Utf8ToWide(bytes)) == bytes; }

std::string ReadWholeFile(const std::string& path) {
  std::unique_ptr<TFile> file = FileSystem().OpenFile(path, TFileAccess::ReadOnly);
  // Reads until the size reported after opening is filled or a read returns nothing; the text is
  // cut to the bytes actually read.
  std::string bytes(static_cast<size_t>(file->GetSize()), '\0');
  int64_t done = 0;
  while (done < static_cast<int64_t>(bytes.size())) {
    int64_t got = file->Read(bytes.data() + done, static_cast<int64_t>(bytes.size()) - done, done);
    if (got <= 0) break;
    done += got;
  }
  bytes.resize(static_cast<size_t>(done));
  return bytes;
}

}  // namespace

// The file is read only here, so each later write saves this object's lines over whatever the file
// holds by then.
TIniFile::TIniFile(std::string path) : FPath(std::move(path)) { Load(); }

void TIniFile::Load() {
  // A missing file leaves no lines and FUtf8 true, so the first write creates a UTF-8 file without
  // a byte-order mark.
  if (!FileSystem().FileExists(FPath)) return;
  std::string bytes = ReadWholeFile(FPath);
  // With the mark, the text is taken as UTF-8 without a check, and the mark is kept so that Save
  // writes it first.
  if (bytes.starts_with(Utf8ByteOrderMark)) {
    FByteOrderMark = std::string(Utf8ByteOrderMark);
    bytes.erase(0, Utf8ByteOrderMark.size());
  } else {
    FUtf8 = IsValidUtf8(bytes);
  }
  // Example: "a\r\nb\rc" gives ("a", "\r\n"), ("b", "\r") and ("c", ""). A text ending in a line
  // end gives no empty last line, and an empty file gives no lines.
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      FLines.push_back({bytes.substr(start), ""});
      break;
    }
    // A '\r' directly followed by '\n' is one two-byte end; a lone '\r' or '\n' is a one-byte end.
    size_t endLength = (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') ? 2 : 1;
    FLines.push_back({bytes.substr(start, end - start), bytes.substr(end, endLength)});
    start = end + endLength;
  }
}

void TIniFile::Save(std::vector<TLine> lines) {
  std::string bytes = FByteOrderMark;
  // Each line goes back with its own end, so untouched lines keep their exact bytes.
  for (const TLine& line : lines) bytes += line.Text + line.LineEnd;
  std::string newPath = FPath + ".new";
  try {
    std::unique_ptr<TFile> file = FileSystem().CreateFile(newPath, false);
    file->Write(bytes.data(), static_cast<int64_t>(bytes.size()), 0);
    file->Flush();
    file->Close();
    FileSystem().RenameFile(newPath, FPath);
  } catch (...) {
    // The old file stays as it was, and so does what this object reads.
    if (FileSystem().FileExists(newPath)) FileSystem().DeleteFile(newPath);
    // The error reaches the caller after the cleanup; FLines is left as it was, because the
    // assignment below is not reached.
    throw;
  }
  // Only reached after the rename, so FLines changes only once the new file is in place.
  FLines = std::move(lines);
}

void TIniFile::CheckWritable(std::u16string_view writtenSection, std::u16string_view writtenKey,
                             std::u16string_view value) {
  // A line break would let the value write further keys or sections; a
  // name with "=" or "]" would not read back as itself. The names are
  // checked as the reader will see them, without their blanks.
  const std::u16string_view section = TrimName(writtenSection), key = TrimName(writtenKey);
  // A ']' in a section name would end the header early when read back, and an empty name could not
  // be found again.
  bool badSection = section.empty() || HasLineBreak(section) || section.find(u']') != std::u16string_view::npos;
  // A key with '=' would be cut at that sign, and a key starting with '[', ';' or '#' would read
  // as a header or a comment.
  bool badKey = key.empty() || HasLineBreak(key) || key.find(u'=') != std::u16string_view::npos ||
                key.front() == u'[' || key.front() == u';' || key.front() == u'#';
  // The value needs only the line-break check, because it follows the first '='; an '=' or ']'
  // inside it reads back unchanged.
  if (badSection || badKey || HasLineBreak(value))
    throw EConvertError("'" + WideToUtf8(writtenKey) + "' cannot be written to section '" + WideToUtf8(writtenSection) +
                        "'");
}

std::string TIniFile::Encode(std::u16string_view text) const {
  // Only Load sets FUtf8, so every line of one file uses one encoding.
  return FUtf8 ? WideToUtf8(text) : WideToAnsi(text);
}

std::u16string TIniFile::Decode(const std::string& bytes) const {
  return FUtf8 ? Utf8ToWide(bytes) : AnsiToWide(bytes);
}

size_t TIniFile::FindSection(std::u16string_view section) const {
  // Names compare lowercased after decoding, so a search for "main" finds "[MAIN]"; with duplicate
  // headers, the first one wins.
  std::u16string wanted = WideLower(TrimName(section));
  for (size_t i = 0; i < FLines.size(); ++i) {
    std::string_view name;
    if (SectionName(FLines[i].Text, name) && WideLower(Decode(std::string(name))) == wanted) return i;
  }
  return std::string::npos;
}

// It is static and takes the lines as an argument so that WriteString can use it on its copy,
// where a new header may have been appended. Comments and blank lines before the next header
// belong to the section.
size_t TIniFile::SectionEnd(const std::vector<TLine>& lines, size_t header) {
  size_t i = header + 1;
  std::string_view name;
  while (i < lines.size() && !SectionName(lines[i].Text, name)) ++i;
  return i;
}

size_t TIniFile::FindKey(std::u16string_view section, std::u16string_view key) const {
  // Only the first section with the name is searched, and the first matching key line in it is
  // returned.
  size_t header = FindSection(section);
  if (header == std::string::npos) return std::string::npos;
  std::u16string wanted = WideLower(TrimName(key));
  size_t end = SectionEnd(FLines, header);
  for (size_t i = header + 1; i < end; ++i) {
    std::string_view name;
    if (KeyName(FLines[i].Text, name) && WideLower(Decode(std::string(name))) == wanted) return i;
  }
  return std::string::npos;
}

std::string TIniFile::NewLineEnd() const {
  // New lines copy the first line end in the file, so a "\r\n" file stays "\r\n"; a file without
  // any line end gets "\n".
  for (const TLine& line : FLines)
    if (!line.LineEnd.empty()) return line.LineEnd;
  return "\n";
}

std::u16string TIniFile::ReadString(std::u16string_view section, std::u16string_view key,
                                    std::u16string_view defaultValue) const {
  size_t at = FindKey(section, key);
  // A missing section or key gives the default, but a key with an empty value gives an empty text.
  if (at == std::string::npos) return std::u16string(defaultValue);
  const std::string& text = FLines[at].Text;
  auto [begin, length] = ValueSpan(text);
  // The value keeps its inner blanks and any ';' or '#', because no comment is stripped from a key
  // line.
  return Decode(text.substr(begin, length));
}

int32_t TIniFile::ReadInteger(std::u16string_view section, std::u16string_view key, int32_t defaultValue) const {
  // With an empty default, a missing key gives an empty text, which StrToInt rejects, so it also
  // yields defaultValue; values outside the int32 range do the same.
  std::u16string text = ReadString(section, key, u"");
  try {
    return StrToInt(text);
  } catch (const EConvertError&) {
    return defaultValue;
  }
}

bool TIniFile::ReadBool(std::u16string_view section, std::u16string_view key, bool defaultValue) const {
  // The default passes through as 1 or 0, so a missing or non-numeric value returns it; values
  // such as "5" or "-1" read as true.
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
  // The check comes first, so a rejected write neither changes the lines nor touches the file.
  CheckWritable(section, key, value);
  std::string encoded = Encode(value);
  // Changes go to a copy, so FLines stays as it was if Save throws.
  std::vector<TLine> lines = FLines;
  size_t at = FindKey(section, key);
  if (at != std::string::npos) {
    std::string& text = lines[at].Text;
    auto [begin, length] = ValueSpan(text);
    // Only the value's bytes are replaced; the key's spelling and the blanks around '=' and after
    // the value stay.
    text.replace(begin, length, encoded);
  } else {
    std::string lineEnd = NewLineEnd();
    // A last line without an end gets one; otherwise the new line would join onto it.
    if (!lines.empty() && lines.back().LineEnd.empty()) lines.back().LineEnd = lineEnd;
    size_t header = FindSection(section);
    if (header == std::string::npos) {
      // A missing section is appended at the end, as a header without blanks around its name.
      lines.push_back({"[" + Encode(TrimName(section)) + "]", lineEnd});
      header = lines.size() - 1;
    }
    // A new key goes after the section's last key, before the blank lines
    // that set the next section apart.
    size_t insertAt = SectionEnd(lines, header);
    while (insertAt > header + 1 && Trim(lines[insertAt - 1].Text).empty()) --insertAt;
    // Example: for the lines "[A]", "x=1", "", "[B]", SectionEnd gives 3 and the blank line at 2
    // moves insertAt to 2, so the key goes after x=1. The floor of header + 1 keeps the key inside
    // its section even when all of that section's lines are blank.
    lines.insert(lines.begin() + static_cast<ptrdiff_t>(insertAt), {Encode(TrimName(key)) + "=" + encoded, lineEnd});
  }
  Save(std::move(lines));
}

void TIniFile::WriteInteger(std::u16string_view section, std::u16string_view key, int32_t value) {
  // std::to_string gives plain ASCII digits such as "-42", which ReadInteger parses back.
  WriteString(section, key, Utf8ToWide(std::to_string(value)));
}

void TIniFile::WriteBool(std::u16string_view section, std::u16string_view key, bool value) {
  WriteString(section, key, value ? u"1" : u"0");
}

bool TIniFile::SectionExists(std::u16string_view section) const {
  return FindSection(section) != std::string::npos;
}

bool TIniFile::ValueExists(std::u16string_view section, std::u16string_view key) const {
  return FindKey(section, key) != std::string::npos;
}

std::vector<std::u16string> TIniFile::ReadSections() const {
  std::vector<std::u16string> names;
  for (const TLine& line : FLines) {
    std::string_view name;
    // Every header is listed, duplicates included, in the case written and without blanks.
    if (SectionName(line.Text, name)) names.push_back(Decode(std::string(name)));
  }
  return names;
}

std::vector<std::u16string> TIniFile::ReadSection(std::u16string_view section) const {
  std::vector<std::u16string> keys;
  size_t header = FindSection(section);
  if (header == std::string::npos) return keys;
  size_t end = SectionEnd(FLines, header);
  for (size_t i = header + 1; i < end; ++i) {
    std::string_view name;
    // Key names are listed as written, duplicates included, and only from the first section with
    // the name.
    if (KeyName(FLines[i].Text, name)) keys.push_back(Decode(std::string(name)));
  }
  return keys;
}

void TIniFile::DeleteKey(std::u16string_view section, std::u16string_view key) {
  // Only the first matching key line is removed; a missing key writes nothing to the file.
  size_t at = FindKey(section, key);
  if (at == std::string::npos) return;
  std::vector<TLine> lines = FLines;
  lines.erase(lines.begin() + static_cast<ptrdiff_t>(at));
  Save(std::move(lines));
}

void TIniFile::EraseSection(std::u16string_view section) {
  size_t header = FindSection(section);
  if (header == std::string::npos) return;
  std::vector<TLine> lines = FLines;
  // The header and every line up to the next header go, comments and blank lines included; a later
  // section with the same name stays.
  lines.erase(lines.begin() + static_cast<ptrdiff_t>(header),
              lines.begin() + static_cast<ptrdiff_t>(SectionEnd(FLines, header)));
  Save(std::move(lines));
}
