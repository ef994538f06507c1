#include "daybook/uPhoneFile.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <charconv>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "daybook/uDM.h"
#include "daybook/uMain.h"
#include "platform/db/DataSet.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/Field.h"
#include "platform/os/File.h"
#include "platform/os/Paths.h"
#include "platform/os/Text.h"
#include "platform/ui/Forms.h"
#include "platform/ui/QtText.h"

namespace uphonefile {

// The fixed lines of the file, each followed by LineBreak.
constexpr char16_t HeaderLine[] = u"{\"data\":[";
constexpr char16_t SeparatorLine[] = u",";
constexpr char16_t FooterLine[] = u"]}";
constexpr char16_t LineBreak[] = u"\r\n";
// Rows with this PType came with the database: never written, never replaced.
constexpr int32_t ManagedPType = 1;
// The export writes only rows of this PType (a null PType counts as it).
constexpr int32_t UserPType = 0;
// Characters below this one are written with a JSON escape.
constexpr char16_t FirstPlainCharacter = u' ';
// The six-character escape's four hexadecimal digits, upper case.
constexpr char16_t HexDigits[] = u"0123456789ABCDEF";
// The largest PersonID the import may give.
constexpr int64_t LastPersonID = std::numeric_limits<int32_t>::max();
constexpr char16_t MaxPersonIDSQL[] = u"Select Max(PersonID) As LastID From tbPhoneBook";

// The short JSON escape of c, or 0 when it has none.
char16_t ShortEscape(char16_t c) {
  switch (c) {
    case u'"': return u'"';
    case u'\\': return u'\\';
    case u'\b': return u'b';
    case u'\f': return u'f';
    case u'\n': return u'n';
    case u'\r': return u'r';
    case u'\t': return u't';
    default: return 0;
  }
}

bool IsUserRow(const TDataSet& phoneBook) {
  const TField* type = phoneBook.FieldByName(u"PType");
  return type->IsNull() || type->AsInteger() == UserPType;
}

bool IsManagedRow(const TDataSet& phoneBook) {
  const TField* type = phoneBook.FieldByName(u"PType");
  return !type->IsNull() && type->AsInteger() == ManagedPType;
}

// A column's text as the file carries it: null is empty.
std::u16string ColumnText(const TDataSet& phoneBook, const char16_t* column) {
  const TField* field = phoneBook.FieldByName(column);
  return field->IsNull() ? std::u16string() : field->AsString();
}

// Holds back the grid while the walk moves the table.
class TControlsHeld {
 public:
  explicit TControlsHeld(TDataSet& dataSet) : FDataSet(dataSet) { FDataSet.DisableControls(); }
  ~TControlsHeld() { FDataSet.EnableControls(); }
  TControlsHeld(const TControlsHeld&) = delete;
  TControlsHeld& operator=(const TControlsHeld&) = delete;

 private:
  TDataSet& FDataSet;
};

// UTF-16 text of the bytes after a byte-order mark, in either byte order;
// nothing for an odd number of bytes.
std::optional<std::u16string> Utf16Text(std::string_view bytes, bool bigEndian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::u16string text(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    const auto first = uint8_t(bytes[2 * i]);
    const auto second = uint8_t(bytes[2 * i + 1]);
    text[i] = bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first);
  }
  return text;
}

// The text of the bytes by their byte-order mark, else UTF-8 when they are
// well-formed UTF-8, else the 8-bit code page; nothing when they cannot be
// text at all.
std::optional<std::u16string> DecodedText(std::string_view bytes) {
  if (bytes.starts_with(Utf8ByteOrderMark)) {
    bytes.remove_prefix(Utf8ByteOrderMark.size());
    if (!IsValidUtf8(bytes)) return std::nullopt;
    return Utf8ToWide(bytes);
  }
  if (bytes.starts_with(Utf16LEByteOrderMark))
    return Utf16Text(bytes.substr(Utf16LEByteOrderMark.size()), false);
  if (bytes.starts_with(Utf16BEByteOrderMark))
    return Utf16Text(bytes.substr(Utf16BEByteOrderMark.size()), true);
  if (IsValidUtf8(bytes)) return Utf8ToWide(bytes);
  return AnsiToWide(bytes);
}

// True for empty text or a whole number of 32 bits in decimal, with an
// optional minus sign and nothing else.
bool IsGroupText(std::u16string_view text) {
  if (text.empty()) return true;
  std::string ascii;
  for (char16_t c : text) {
    if (c > 0x7F) return false;
    ascii.push_back(char(c));
  }
  if (ascii == "-" || ascii.find_first_not_of("-0123456789") != std::string::npos) return false;
  int32_t value = 0;
  const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  return error == std::errc() && end == ascii.data() + ascii.size();
}

int32_t GroupNumber(const std::u16string& text) {
  int32_t value = 0;
  const std::string ascii = WideToUtf8(text);
  std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  return value;
}

// The record of one element of "data", or nothing when it is no object or
// a member of it is no string or "group" is no number.
std::optional<TPhoneRecord> RecordOf(const QJsonValue& element) {
  if (!element.isObject()) return std::nullopt;
  const QJsonObject object = element.toObject();
  TPhoneRecord record;
  for (size_t i = 0; i < PhoneMemberCount; ++i) {
    const QJsonValue value = object.value(ToQString(PhoneMembers[i].Key));
    if (value.isUndefined()) continue;
    if (!value.isString()) return std::nullopt;
    record[i] = FromQString(value.toString());
  }
  if (!IsGroupText(record[PhoneGroupMember])) return std::nullopt;
  return record;
}

// The first PersonID the import gives: past every key the book holds now,
// the rows it is about to delete included, so that a new contact never
// takes the number, and with it the photo file, of a removed one.
int32_t FirstFreePersonID(TDM& dm, size_t newRows) {
  TZIXQuery& query = dm.QryDefult;
  query.Close();
  query.SetSQL(MaxPersonIDSQL);
  query.Open();
  const TField* last = query.FieldByName(u"LastID");
  const int64_t first = last->IsNull() ? 1 : int64_t(last->AsInteger()) + 1;
  query.Close();
  if (first + int64_t(newRows) - 1 > LastPersonID)
    throw std::overflow_error("The phone book has no free contact numbers left");
  return int32_t(first);
}

// Deletes every row the table shows that is not managed.
void DeleteListedUserRows(TDataSet& phoneBook) {
  phoneBook.First();
  while (!phoneBook.Eof()) {
    if (IsManagedRow(phoneBook))
      phoneBook.Next();
    else
      phoneBook.Delete();
  }
}

void AppendRecord(TDataSet& phoneBook, const TPhoneRecord& record, int32_t personID) {
  phoneBook.Append();
  TField* key = phoneBook.FieldByName(u"PersonID");
  // A key the table numbers itself is left to it.
  if (key->DataType() != ftAutoInc) key->SetAsInteger(personID);
  for (size_t i = 0; i < PhoneMemberCount; ++i) {
    TField* field = phoneBook.FieldByName(PhoneMembers[i].Column);
    if (i == PhoneGroupMember) {
      if (record[i].empty())
        field->Clear();
      else
        field->SetAsInteger(GroupNumber(record[i]));
    } else {
      field->SetAsString(record[i]);
    }
  }
  phoneBook.Post();
}

// Undoes a failed import: the unposted row, the transaction, and the rows
// the table showed from it. The failure that led here is what the caller
// reports, so a failure of these steps is not raised over it.
void AbandonImport(TDM& dm) {
  try {
    dm.tbPhoneBook.Cancel();
  } catch (...) {
  }
  try {
    dm.Database.Rollback();
  } catch (...) {
  }
  try {
    dm.tbPhoneBook.Refresh();
  } catch (...) {
  }
}

// The last line of the box that names the contacts left out.
constexpr char16_t OthersImportedMessage[] = u"دیگر مخاطبان فایل خوانده شدند.";
// A contact without first or last name is named so.
constexpr char16_t UnnamedContact[] = u"بی‌نام";

// A contact's first and last names as the box names it.
std::u16string ContactName(const TPhoneRecord& record) {
  const std::u16string& first = record[0];
  const std::u16string& last = record[1];
  if (first.empty() && last.empty()) return UnnamedContact;
  return first.empty() ? last : last.empty() ? first : first + u" " + last;
}

// Finds the line each element of the top-level "data" array begins on, in
// JSON text Qt has read as a phone-book file: strings (and the brackets
// and commas in them) are passed over, and only the elements of the array
// that is the value of "data" in the outermost object count.
class TRecordLineScan {
 public:
  explicit TRecordLineScan(std::u16string_view text) {
    for (char16_t c : text) Step(c);
  }
  const std::vector<int32_t>& Lines() const { return FLines; }

 private:
  // The depth of the outermost object, and of the elements of an array in it.
  static constexpr int32_t ObjectDepth = 1;
  static constexpr int32_t ElementDepth = 2;

  void Step(char16_t c) {
    if (FInString) {
      ReadString(c);
    } else if (c == u'\n') {
      ++FLine;
    } else if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\uFEFF') {
    } else {
      ReadToken(c);
    }
  }

  void ReadString(char16_t c) {
    if (FEscaped) {
      FEscaped = false;
    } else if (c == u'\\') {
      FEscaped = true;
    } else if (c == u'"') {
      FInString = false;
    } else {
      FString += c;
    }
  }

  void ReadToken(char16_t c) {
    // An element of the data array begins here.
    if (FInData && FDepth == ElementDepth && FExpectElement && c != u']') {
      FCurrent.push_back(FLine);
      FExpectElement = false;
    }
    switch (c) {
      case u'"':
        FInString = true;
        FString.clear();
        return;
      case u':':
        if (FDepth == ObjectDepth) FKey = FString;
        return;
      case u',':
        if (FDepth == ObjectDepth) FKey.clear();
        if (FInData && FDepth == ElementDepth) FExpectElement = true;
        return;
      case u'{':
      case u'[':
        ++FDepth;
        if (c == u'[' && FDepth == ElementDepth && FKey == u"data") {
          FInData = true;
          FExpectElement = true;
          FCurrent.clear();
        }
        return;
      case u'}':
      case u']':
        if (FInData && FDepth == ElementDepth) {
          FInData = false;
          FLines = FCurrent;
        }
        --FDepth;
        return;
      default: return;
    }
  }

  int32_t FLine = 1;
  int32_t FDepth = 0;
  bool FInString = false;
  bool FEscaped = false;
  bool FInData = false;
  bool FExpectElement = false;
  std::u16string FString;
  std::u16string FKey;
  std::vector<int32_t> FCurrent;
  std::vector<int32_t> FLines;
};

// The bytes of a file, read whole; nothing for a file larger than any
// phone book, which is not read at all.
std::optional<std::string> FileBytes(const std::string& path) {
  std::unique_ptr<TFile> file = FileSystem().OpenFile(path, TFileAccess::ReadOnly);
  if (file->GetSize() > MaxPhoneFileBytes) return std::nullopt;
  std::string bytes(size_t(file->GetSize()), '\0');
  bytes.resize(size_t(file->Read(bytes.data(), int64_t(bytes.size()), 0)));
  file->Close();
  return bytes;
}

}  // namespace uphonefile

std::u16string JsonStringBody(std::u16string_view text) {
  std::u16string body;
  body.reserve(text.size());
  for (char16_t c : text) {
    if (const char16_t escape = uphonefile::ShortEscape(c)) {
      body += u'\\';
      body += escape;
    } else if (c < uphonefile::FirstPlainCharacter) {
      body += u"\\u00";
      body += uphonefile::HexDigits[c >> 4];
      body += uphonefile::HexDigits[c & 0xF];
    } else {
      body += c;
    }
  }
  return body;
}

std::u16string PhoneRecordLine(const TDataSet& phoneBook) {
  std::u16string line = u"{";
  for (size_t i = 0; i < PhoneMemberCount; ++i) {
    if (i > 0) line += u',';
    line += u'"';
    line += PhoneMembers[i].Key;
    line += u"\":\"";
    line += JsonStringBody(uphonefile::ColumnText(phoneBook, PhoneMembers[i].Column));
    line += u'"';
  }
  return line + u"}";
}

std::string PhoneFileBytes(TDataSet& phoneBook) {
  std::u16string text = std::u16string(uphonefile::HeaderLine) + uphonefile::LineBreak;
  bool anyRecord = false;
  {
    uphonefile::TControlsHeld held(phoneBook);
    for (phoneBook.First(); !phoneBook.Eof(); phoneBook.Next()) {
      if (!uphonefile::IsUserRow(phoneBook)) continue;
      if (anyRecord) text += std::u16string(uphonefile::SeparatorLine) + uphonefile::LineBreak;
      text += PhoneRecordLine(phoneBook) + uphonefile::LineBreak;
      anyRecord = true;
    }
  }
  text += std::u16string(uphonefile::FooterLine) + uphonefile::LineBreak;
  return std::string(Utf8ByteOrderMark) + WideToUtf8(text);
}

std::u16string ExportPhoneBook(TDataSet& phoneBook, std::u16string_view chosenName) {
  const std::u16string name = ChangeFileExt(chosenName, PhoneFileExtension);
  const std::string bytes = PhoneFileBytes(phoneBook);
  std::unique_ptr<TFile> file = FileSystem().CreateFile(NativePath(name), false);
  file->Write(bytes.data(), int64_t(bytes.size()), 0);
  file->Close();
  return name;
}

std::optional<std::vector<TPhoneRecord>> ParsePhoneFile(std::string_view bytes) {
  const std::optional<std::u16string> text = uphonefile::DecodedText(bytes);
  if (!text) return std::nullopt;
  QJsonParseError error{};
  const std::string utf8 = WideToUtf8(*text);
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray(utf8.data(), qsizetype(utf8.size())), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonValue data = document.object().value(QStringLiteral("data"));
  if (!data.isArray()) return std::nullopt;
  std::vector<TPhoneRecord> records;
  for (const QJsonValue& element : data.toArray()) {
    std::optional<TPhoneRecord> record = uphonefile::RecordOf(element);
    if (!record) return std::nullopt;
    records.push_back(std::move(*record));
  }
  return records;
}

size_t FirstContactWithNul(const std::vector<TPhoneRecord>& records) {
  for (size_t i = 0; i < records.size(); ++i)
    for (const std::u16string& text : records[i])
      if (text.find(u'\0') != std::u16string::npos) return i + 1;
  return 0;
}

std::u16string PhoneContactWithNulMessage(std::u16string_view name, size_t position) {
  std::u16string contact = u"مخاطب " + Utf8ToWide(std::to_string(position)) + u" فایل";
  if (!name.empty()) contact += u" («" + std::u16string(name) + u"»)";
  return contact + u" نویسهٔ تهی (U+0000) دارد که نگه داشته نمی‌شود؛ هیچ مخاطبی از فایل وارد نشد.";
}

std::u16string PhoneContactName(const TPhoneRecord& record) {
  std::u16string name = record[0];
  if (!name.empty() && !record[1].empty()) name += u' ';
  name += record[1];
  std::erase(name, u'\0');
  return name;
}

std::vector<TSkippedContact> ImportPhoneBook(TDM& dm, const std::vector<TPhoneRecord>& records, bool replaceListed) {
  TDataSet& phoneBook = dm.tbPhoneBook;
  int32_t personID = uphonefile::FirstFreePersonID(dm, records.size());
  std::vector<TSkippedContact> skipped;
  dm.Database.StartTransaction();
  try {
    uphonefile::TControlsHeld held(phoneBook);
    if (replaceListed) uphonefile::DeleteListedUserRows(phoneBook);
    for (size_t index = 0; index < records.size(); ++index) {
      try {
        uphonefile::AppendRecord(phoneBook, records[index], personID);
        ++personID;
      } catch (const EFieldCharacterError& refused) {
        phoneBook.Cancel();
        skipped.push_back({index, CharacterRefusal(refused)});
      }
    }
    dm.Database.Commit();
  } catch (...) {
    uphonefile::AbandonImport(dm);
    throw;
  }
  phoneBook.First();
  return skipped;
}

std::vector<int32_t> PhoneRecordLines(std::string_view bytes) {
  const std::optional<std::u16string> text = uphonefile::DecodedText(bytes);
  if (!text) return {};
  return uphonefile::TRecordLineScan(*text).Lines();
}

std::u16string SkippedContactsMessage(const std::vector<TPhoneRecord>& records,
                                      const std::vector<TSkippedContact>& skipped,
                                      const std::vector<int32_t>& lines) {
  std::u16string message;
  for (const TSkippedContact& contact : skipped) {
    const TPhoneRecord& record = records.at(contact.Record);
    const std::u16string line =
        contact.Record < lines.size() ? Utf8ToWide(std::to_string(lines[contact.Record])) : u"?";
    message += u"مخاطب «" + uphonefile::ContactName(record) + u"» (سطر " + line + u" فایل) خوانده نشد: " +
               contact.Reason + u".\n";
  }
  return message + uphonefile::OthersImportedMessage;
}

void TfMain::RzToolbarButton8Click() {
  const std::optional<std::u16string> chosen = FDialogs.SaveFileName(PhoneBookFilter);
  if (!chosen) return;
  ExportPhoneBook(DM.tbPhoneBook, *chosen);
}

void TfMain::RzToolbarButton9Click() {
  if (!CanWriteDatabase()) return;
  const std::optional<std::u16string> chosen = FDialogs.OpenFileName(PhoneBookFilter);
  if (!chosen) return;
  const bool replaceListed = FDialogs.AskYesNo(ReplacePhoneListQuestion, PhoneFileWarningCaption, mtWarning);
  const std::optional<std::string> bytes = uphonefile::FileBytes(NativePath(*chosen));
  if (!bytes) {
    FDialogs.ShowError(PhoneFileTooLargeMessage, PhoneFileMessageCaption);
    return;
  }
  const std::optional<std::vector<TPhoneRecord>> records = ParsePhoneFile(*bytes);
  if (!records) {
    FDialogs.ShowError(BadPhoneFileMessage, PhoneFileMessageCaption);
    return;
  }
  if (const size_t cut = FirstContactWithNul(*records)) {
    FDialogs.ShowError(PhoneContactWithNulMessage(PhoneContactName((*records)[cut - 1]), cut),
                       PhoneFileMessageCaption);
    return;
  }
  const std::vector<TSkippedContact> skipped = ImportPhoneBook(DM, *records, replaceListed);
  if (!skipped.empty())
    FDialogs.ShowError(SkippedContactsMessage(*records, skipped, PhoneRecordLines(*bytes)), PhoneFileMessageCaption);
}
