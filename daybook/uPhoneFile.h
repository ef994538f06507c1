// The phone-book file: the user's contacts saved to a ".phone" file and
// read back, for moving a phone book between installations.
//
// The file is a JSON document written a line at a time: the header line
// {"data":[, one line per contact holding an object of twelve string
// members in a fixed order, a line "," between two contacts, and the line
// ]} last, every line ending in CR LF. It is written in UTF-8 behind a
// byte-order mark, since the 8-bit code page lacks letters Persian names
// use (U+06CC); it is read by its byte-order mark (UTF-8, UTF-16), else as
// UTF-8 when the bytes are well-formed UTF-8, else in the 8-bit code page,
// so that files of older installations still read.
//
// Contacts shipped with the database (PType 1) are never written nor
// replaced. A file is checked whole before the book changes at all (a file
// larger than any phone book, or a contact whose text holds a NUL, is
// refused with a message), and
// the removal of the listed contacts and the new rows are one transaction:
// a bad file or a failed row leaves the book as it was. Only a contact
// with a character a column cannot keep is left out, and named in a box,
// while the others are imported.
//
// The main window's buttons run ExportPhoneBook and ImportPhoneBook
// (TfMain::RzToolbarButton8Click and RzToolbarButton9Click), which ask the
// dialog service for the file and the question.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TDataSet;
class TDM;

// The extension every saved file gets, whatever the user typed.
inline constexpr char16_t PhoneFileExtension[] = u".phone";
// The byte-order marks the reader honours; the writer puts the UTF-8 one first.
inline constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";
inline constexpr std::string_view Utf16LEByteOrderMark = "\xFF\xFE";
inline constexpr std::string_view Utf16BEByteOrderMark = "\xFE\xFF";

// The question before an import; the two lines are joined by a lone CR.
inline constexpr char16_t ReplacePhoneListQuestion[] =
    u"برای بازخوانی لیست از فایل،\rآیا مایل به حذف لیست فعلی می باشید؟";
// The one message for a file that is not a phone-book file.
inline constexpr char16_t BadPhoneFileMessage[] =
    u"فایل انتخابی، فایل معتبر دفترچه تلفن نیست و چیزی از آن خوانده نشد.";
// The largest file the import reads: more than 10,000 contacts each filled
// to every column's width. A larger file is no phone book, and reading it
// whole would take memory many times its size.
inline constexpr int64_t MaxPhoneFileBytes = 16 * 1024 * 1024;
// The message for a file past that size.
inline constexpr char16_t PhoneFileTooLargeMessage[] =
    u"فایل انتخابی بزرگ‌تر از هر دفترچه تلفنی است و چیزی از آن خوانده نشد.";
// The captions of the question and of the messages.
inline constexpr char16_t PhoneFileWarningCaption[] = u"هشدار";
inline constexpr char16_t PhoneFileMessageCaption[] = u"پیغام";

// The members of a record, in the order the file writes them.
constexpr size_t PhoneMemberCount = 12;
// Each member's key and the tbPhoneBook column it carries, by position.
struct TPhoneMember {
  const char16_t* Key;
  const char16_t* Column;
};
inline constexpr std::array<TPhoneMember, PhoneMemberCount> PhoneMembers = {{
    {u"fname", u"FName"},
    {u"lname", u"LName"},
    {u"tel1", u"Tel1"},
    {u"tel2", u"Tel2"},
    {u"mobile1", u"Mobile1"},
    {u"mobile2", u"Mobile2"},
    {u"dakheli", u"Dakheli"},
    {u"address", u"Address"},
    {u"email", u"Email"},
    {u"website", u"WebSite"},
    {u"desc", u"PDesc"},
    {u"group", u"GroupID"},
}};
// The position of "group", whose text is empty or a whole number.
constexpr size_t PhoneGroupMember = PhoneMemberCount - 1;

// One contact of a file: the texts of the twelve members, by position
// (a missing member is an empty text).
using TPhoneRecord = std::array<std::u16string, PhoneMemberCount>;

// The body of a JSON string for text: quotation mark, backslash and the
// control characters escaped, everything else as it is.
std::u16string JsonStringBody(std::u16string_view text);
// The record line of the phone book's current row.
std::u16string PhoneRecordLine(const TDataSet& phoneBook);
// The whole file for the user's rows the table now shows, walked from the
// first row to the last: byte-order mark and lines in UTF-8.
std::string PhoneFileBytes(TDataSet& phoneBook);
// Writes PhoneFileBytes to the chosen name with its extension made
// ".phone", replacing any file there; the name written.
std::u16string ExportPhoneBook(TDataSet& phoneBook, std::u16string_view chosenName);

// The records of a file's bytes, decoded as told above, or nothing when
// they are not a phone-book file: text holding a JSON object whose "data" is an array of objects whose members, where
// present, are strings, "group" empty or a whole number of 32 bits.
std::optional<std::vector<TPhoneRecord>> ParsePhoneFile(std::string_view bytes);
// The line of the file (from 1) on which each element of its "data" array
// begins, in order; nothing for bytes that are no text.
std::vector<int32_t> PhoneRecordLines(std::string_view bytes);

// A record the import left out: its position among the file's records and
// what its column refused.
struct TSkippedContact {
  size_t Record = 0;
  std::u16string Reason;
};

// The position, from 1, of the first record one of whose texts holds a
// NUL character, 0 when none does. The book keeps a text up to its first
// NUL, so such a text would be cut there (or, led by one, left NULL) in
// silence: the import refuses the file instead.
size_t FirstContactWithNul(const std::vector<TPhoneRecord>& records);
// The message that refuses a file for its contact at that position, named
// by its first and last name when it has one.
std::u16string PhoneContactWithNulMessage(std::u16string_view name, size_t position);
// A record's first and last name as a message names it, NULs left out.
std::u16string PhoneContactName(const TPhoneRecord& record);
// Appends the records to the phone book after, when replaceListed, deleting
// every listed row that is not managed; all in one transaction of the
// calendar database, rolled back when any other failure comes. A record
// with a character a column of 8-bit text cannot keep is left out (there is
// nothing to correct during an import) and the others go in; the records
// left out.
std::vector<TSkippedContact> ImportPhoneBook(TDM& dm, const std::vector<TPhoneRecord>& records, bool replaceListed);
// The box that tells of the records left out: each one's name, the line of
// the file it is on and what was refused.
std::u16string SkippedContactsMessage(const std::vector<TPhoneRecord>& records,
                                      const std::vector<TSkippedContact>& skipped,
                                      const std::vector<int32_t>& lines);
