// The phone-book file: the export byte for byte, the import of every
// member in every encoding the reader takes, the managed contacts kept,
// and a bad file that leaves the book as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "daybook/uPhoneFile.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/Field.h"
#include "platform/os/Text.h"
#include "platform/ui/Forms.h"
#include "tests/daybook/DaybookTestSupport.h"

namespace phone_file_test {

using namespace daybook_test_support;

// The twelve columns of the file in its order, then PType.
constexpr char16_t ContactColumns[] =
    u"FName, LName, Tel1, Tel2, Mobile1, Mobile2, Dakheli, Address, Email, WebSite, PDesc, GroupID, PType";

// The user's contacts of the sample export, in file order: the twelve
// column texts each.
const std::vector<TPhoneRecord>& UserContacts() {
  static const std::vector<TPhoneRecord> contacts = {
      {u"علی", u"رضایی", u"021-5555", u"", u"0912", u"", u"12", u"تهران، خیابان یک", u"ali@example.ir",
       u"example.ir", u"گفت \"سلام\"\r\nخط دوم\tبا \\ و /", u"2"},
      {u"مریم", u"کاظمی", u"", u"", u"", u"", u"", u"", u"", u"", u"", u""},
      {u"O'Neil", u"Smith", u"0311", u"0312", u"", u"0913", u"", u"", u"", u"", u"bell\u0007 end\u001f", u"1"},
  };
  return contacts;
}

// The export of UserContacts, as written by hand from the file's rules.
std::string SampleExport() {
  const std::u16string text =
      u"{\"data\":[\r\n"
      uR"({"fname":"علی","lname":"رضایی","tel1":"021-5555","tel2":"","mobile1":"0912","mobile2":"",)"
      uR"("dakheli":"12","address":"تهران، خیابان یک","email":"ali@example.ir","website":"example.ir",)"
      uR"("desc":"گفت \"سلام\"\r\nخط دوم\tبا \\ و /","group":"2"})"
      u"\r\n,\r\n"
      uR"({"fname":"مریم","lname":"کاظمی","tel1":"","tel2":"","mobile1":"","mobile2":"","dakheli":"",)"
      uR"("address":"","email":"","website":"","desc":"","group":""})"
      u"\r\n,\r\n"
      uR"({"fname":"O'Neil","lname":"Smith","tel1":"0311","tel2":"0312","mobile1":"","mobile2":"0913",)"
      uR"("dakheli":"","address":"","email":"","website":"","desc":"bell\u0007 end\u001F","group":"1"})"
      u"\r\n]}\r\n";
  return "\xEF\xBB\xBF" + WideToUtf8(text);
}

void AddContact(const TProgramFolder& folder, int32_t personID, const TPhoneRecord& contact,
                const std::u16string& pType) {
  std::vector<std::pair<std::u16string, std::u16string>> values = {
      {u"PersonID", Utf8ToWide(std::to_string(personID))}, {u"PType", pType}};
  for (size_t i = 0; i < PhoneMemberCount; ++i) values.emplace_back(PhoneMembers[i].Column, contact[i]);
  folder.AddRow("tbPhoneBook", values);
}

// Two user contacts of groups 1 and 2 and a managed one.
void AddMixedBook(const TProgramFolder& folder) {
  AddContact(folder, 1, {u"کاربر", u"یک", u"021", u"", u"", u"", u"", u"", u"", u"", u"", u"1"}, u"0");
  AddContact(folder, 2, {u"کاربر", u"دو", u"022", u"", u"", u"", u"", u"", u"", u"", u"", u"2"}, u"");
  AddContact(folder, 3, {u"شماره", u"مدیریتی", u"110", u"", u"", u"", u"", u"", u"", u"", u"", u"2"}, u"1");
}

// Every row of the book, all columns but the key as text, in key order.
std::vector<std::vector<std::u16string>> BookRows(const TProgramFolder& folder) {
  return folder.Rows(std::u16string(u"Select ") + ContactColumns + u" From tbPhoneBook Order By PersonID");
}

// The last names of the book, in key order.
std::vector<std::u16string> LastNames(const TProgramFolder& folder) {
  std::vector<std::u16string> names;
  for (const auto& row : folder.Rows(u"Select LName From tbPhoneBook Order By PersonID")) names.push_back(row.at(0));
  return names;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file as the dialog hands it over.
void ChooseFile(TDaybookRun& run, const TProgramFolder& folder, const std::string& name) {
  run.Dialogs.FileAnswers.push_back(Utf8ToWide(folder.File(name)));
}

size_t ErrorBoxes(const TDaybookRun& run) {
  size_t boxes = 0;
  for (const TFakeDialogs::TCall& call : run.Dialogs.Calls) boxes += call.Kind == "error" ? 1 : 0;
  return boxes;
}

// A file of one contact with the given last name, as text.
std::u16string OneContactFile(const std::u16string& lastName) {
  return u"{\"data\":[\r\n{\"fname\":\"نام\",\"lname\":\"" + lastName + u"\"}\r\n]}\r\n";
}

std::string Utf16Bytes(const std::u16string& text, bool bigEndian) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t c : text) {
    const char high = char(c >> 8), low = char(c & 0xFF);
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

TEST(PhoneFile, JsonStringBodyEscapesQuotesBackslashesAndControlCharacters) {
  const struct {
    std::u16string Text;
    std::u16string Body;
  } cases[] = {
      {u"", u""},
      {u"سلام / abc", u"سلام / abc"},
      {u"a\"b\\c", u"a\\\"b\\\\c"},
      {u"\b\f\n\r\t", u"\\b\\f\\n\\r\\t"},
      {std::u16string(1, u'\0') + u"\u0001\u001f\u007f", u"\\u0000\\u0001\\u001F\u007f"},
  };
  for (const auto& item : cases) EXPECT_EQ(JsonStringBody(item.Text), item.Body);
}

TEST(PhoneFile, TheSampleExportParsesBackToItsContacts) {
  EXPECT_EQ(ParsePhoneFile(SampleExport()), UserContacts());
}

TEST(PhoneFile, EveryEncodingTheReaderTakesGivesTheSameNames) {
  // Arabic yeh: the 8-bit code page has no Persian yeh.
  const std::u16string name = u"علي رضايي";
  const std::u16string text = OneContactFile(name);
  const std::string encodings[] = {
      "\xEF\xBB\xBF" + WideToUtf8(text), WideToUtf8(text), WideToAnsi(text),
      Utf16Bytes(text, false), Utf16Bytes(text, true),
  };
  for (const std::string& bytes : encodings) {
    const auto records = ParsePhoneFile(bytes);
    ASSERT_TRUE(records.has_value()) << bytes;
    ASSERT_EQ(records->size(), 1u);
    EXPECT_EQ(records->at(0)[0], u"نام");
    EXPECT_EQ(records->at(0)[1], name);
    for (size_t i = 2; i < PhoneMemberCount; ++i) EXPECT_EQ(records->at(0)[i], u"") << i;
  }
}

TEST(PhoneFile, MemberOrderDoesNotMatterAndExtraMembersAreIgnored) {
  const auto records = ParsePhoneFile(
      R"({"data":[{"group":"-7","extra":5,"desc":"d","fname":"f"},{}],"more":[1]})");
  ASSERT_TRUE(records.has_value());
  ASSERT_EQ(records->size(), 2u);
  EXPECT_EQ(records->at(0)[0], u"f");
  EXPECT_EQ(records->at(0)[10], u"d");
  EXPECT_EQ(records->at(0)[11], u"-7");
  EXPECT_EQ(records->at(1), TPhoneRecord());
  EXPECT_EQ(ParsePhoneFile(R"({"data":[]})"), std::vector<TPhoneRecord>());
}

TEST(PhoneFile, AFileThatIsNoPhoneBookIsRefusedWhole) {
  const std::string files[] = {
      "",
      "not json",
      R"({"data":[{"fname":"a"})",
      R"([{"fname":"a"}])",
      R"({"list":[]})",
      R"({"data":{"fname":"a"}})",
      R"({"data":"a"})",
      R"({"data":null})",
      R"({"data":[{"fname":"a"},"b"]})",
      R"({"data":[{"fname":"a"},[]]})",
      R"({"data":[{"fname":"a"},{"lname":5}]})",
      R"({"data":[{"fname":null}]})",
      R"({"data":[{"group":"x"}]})",
      R"({"data":[{"group":"1.5"}]})",
      R"({"data":[{"group":" 1"}]})",
      R"({"data":[{"group":"-"}]})",
      R"({"data":[{"group":"2147483648"}]})",
      R"({"data":[{"group":2}]})",
      "\xEF\xBB\xBF{\"data\":[{\"fname\":\"\xd3\xe1\"}]}",  // 8-bit letters behind the UTF-8 mark
      std::string("\xFF\xFE{\0\"", 5),                      // an odd number of UTF-16 bytes
  };
  for (const std::string& file : files) EXPECT_FALSE(ParsePhoneFile(file).has_value()) << file;
  EXPECT_TRUE(ParsePhoneFile(R"({"data":[{"group":"-2147483648"}]})").has_value());
}

TEST(PhoneFile, ExportWritesTheListedUserContactsByteForByte) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  folder.Execute(u"DELETE FROM tbPhoneBook");
  AddContact(folder, 1, UserContacts()[0], u"0");
  AddContact(folder, 2, UserContacts()[1], u"");
  AddContact(folder, 3, {u"شماره", u"مدیریتی", u"110", u"", u"", u"", u"", u"", u"", u"", u"", u""}, u"1");
  AddContact(folder, 4, UserContacts()[2], u"0");
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);

  // "notes" gives notes.phone; another extension is replaced.
  ChooseFile(run, folder, "notes");
  run.Main().RzToolbarButton8->Click();
  EXPECT_EQ(FileBytes(folder.File("notes.phone")), SampleExport());

  // Only the contacts now listed are written; a book of managed contacts
  // alone gives the header and the footer.
  run.DM().tbPhoneBook.SetFilter(u"GroupID = 2");
  ChooseFile(run, folder, "group.txt");
  run.Main().RzToolbarButton8Click();
  const std::string groupFile = FileBytes(folder.File("group.phone"));
  EXPECT_EQ(groupFile.substr(0, 15), "\xEF\xBB\xBF{\"data\":[\r\n{");
  EXPECT_NE(groupFile.find(WideToUtf8(u"\"lname\":\"رضایی\"")), std::string::npos);
  EXPECT_EQ(groupFile.find(",\r\n"), std::string::npos);
  run.DM().tbPhoneBook.SetFilter(u"PType = 1");
  ChooseFile(run, folder, "managed");
  run.Main().RzToolbarButton8Click();
  EXPECT_EQ(FileBytes(folder.File("managed.phone")), "\xEF\xBB\xBF{\"data\":[\r\n]}\r\n");

  // A cancelled dialog ends the export: nothing but the dialog was asked.
  const size_t calls = run.Dialogs.Calls.size();
  run.Main().RzToolbarButton8Click();
  ASSERT_EQ(run.Dialogs.Calls.size(), calls + 1);
  EXPECT_EQ(run.Dialogs.Calls.back().Kind, "save");
  EXPECT_EQ(run.Dialogs.Calls.back().Text, PhoneBookFilter);
}

TEST(PhoneFile, ImportIntoAnEmptyBookReturnsAllTwelveMembersInEveryEncoding) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  folder.Execute(u"DELETE FROM tbPhoneBook");
  folder.WriteFile("book.phone", SampleExport());
  const std::u16string name = u"علي رضايي";
  folder.WriteFile("ansi.phone", WideToAnsi(OneContactFile(name)));
  folder.WriteFile("wide.phone", Utf16Bytes(OneContactFile(name), false));
  {
    TDaybookRun run(folder);
    ASSERT_TRUE(run.Started);
    ChooseFile(run, folder, "book.phone");
    run.Dialogs.YesNoAnswers.push_back(true);
    run.Main().RzToolbarButton9->Click();
    ASSERT_EQ(run.Dialogs.Calls.size(), 2u);
    EXPECT_EQ(run.Dialogs.Calls[1].Kind, "yesno");
    EXPECT_EQ(run.Dialogs.Calls[1].Text, ReplacePhoneListQuestion);
    EXPECT_EQ(run.Dialogs.Calls[1].Icon, mtWarning);
  }
  std::vector<std::vector<std::u16string>> expected;
  for (const TPhoneRecord& contact : UserContacts()) {
    std::vector<std::u16string>& row = expected.emplace_back(contact.begin(), contact.end());
    row.push_back(u"");  // PType is left null
  }
  EXPECT_EQ(BookRows(folder), expected);
  const auto keys = folder.Rows(u"Select PersonID From tbPhoneBook Order By PersonID");
  EXPECT_EQ(keys, (std::vector<std::vector<std::u16string>>{{u"1"}, {u"2"}, {u"3"}}));

  // The 8-bit and the UTF-16 file, each replacing the list, give the same name.
  for (const char* file : {"ansi.phone", "wide.phone"}) {
    {
      TDaybookRun run(folder);
      ChooseFile(run, folder, file);
      run.Dialogs.YesNoAnswers.push_back(true);
      run.Main().RzToolbarButton9Click();
      EXPECT_EQ(ErrorBoxes(run), 0u);
    }
    EXPECT_EQ(LastNames(folder), std::vector<std::u16string>{name}) << file;
  }
}

TEST(PhoneFile, AnsweringYesReplacesOnlyTheListedUserContacts) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  folder.Execute(u"DELETE FROM tbPhoneBook");
  AddMixedBook(folder);
  folder.WriteFile("one.phone", WideToUtf8(OneContactFile(u"تازه")));
  {
    TDaybookRun run(folder);
    ASSERT_TRUE(run.Started);
    // No: the file's contact comes beside the others, numbered after them.
    ChooseFile(run, folder, "one.phone");
    run.Dialogs.YesNoAnswers.push_back(false);
    run.Main().RzToolbarButton9Click();
    // Yes with group 2 listed: its user contacts go, the managed one and
    // group 1 stay.
    run.DM().tbPhoneBook.SetFilter(u"GroupID = 2");
    ChooseFile(run, folder, "one.phone");
    run.Dialogs.YesNoAnswers.push_back(true);
    run.Main().RzToolbarButton9Click();
    // Yes with everything listed: every user contact goes.
    run.DM().tbPhoneBook.SetFilter(u"");
    ChooseFile(run, folder, "one.phone");
    run.Dialogs.YesNoAnswers.push_back(true);
    run.Main().RzToolbarButton9Click();
    EXPECT_EQ(ErrorBoxes(run), 0u);
  }
  const auto rows = folder.Rows(u"Select PersonID, LName, PType From tbPhoneBook Order By PersonID");
  EXPECT_EQ(rows, (std::vector<std::vector<std::u16string>>{{u"3", u"مدیریتی", u"1"}, {u"6", u"تازه", u""}}));
}

TEST(PhoneFile, ABadFileShowsOneMessageAndLeavesTheBookUnchanged) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  folder.Execute(u"DELETE FROM tbPhoneBook");
  AddMixedBook(folder);
  const auto before = BookRows(folder);
  // Good records first, so that a reader that changes the book as it goes
  // would leave some of them behind.
  const std::pair<std::string, std::string> files[] = {
      {"text.phone", "a phone book, but not JSON"},
      {"object.phone", R"({"data":{"fname":"a","lname":"b"}})"},
      {"group.phone", R"({"data":[{"lname":"good"},{"lname":"bad","group":"x"}]})"},
  };
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  for (const auto& [name, bytes] : files) {
    folder.WriteFile(name, bytes);
    run.Dialogs.Calls.clear();
    ChooseFile(run, folder, name);
    run.Dialogs.YesNoAnswers.push_back(true);
    run.Main().RzToolbarButton9Click();
    ASSERT_EQ(ErrorBoxes(run), 1u) << name;
    EXPECT_EQ(run.Dialogs.Calls.back().Text, BadPhoneFileMessage);
    EXPECT_EQ(run.DM().tbPhoneBook.RecordCount(), 3) << name;
  }
  EXPECT_EQ(BookRows(folder), before);
}

TEST(PhoneFile, ARowThatFailsUndoesTheWholeImport) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  folder.Execute(u"DELETE FROM tbPhoneBook");
  AddMixedBook(folder);
  const auto before = BookRows(folder);
  folder.WriteFile("book.phone", R"({"data":[{"lname":"first"},{"lname":"refused"},{"lname":"last"}]})");
  {
    TDaybookRun run(folder);
    ASSERT_TRUE(run.Started);
    TDataSet& book = run.DM().tbPhoneBook;
    book.BeforePost = [](TDataSet& dataSet) {
      if (dataSet.FieldByName(u"LName")->AsString() == u"refused") throw std::runtime_error("refused");
    };
    ChooseFile(run, folder, "book.phone");
    run.Dialogs.YesNoAnswers.push_back(true);
    EXPECT_THROW(run.Main().RzToolbarButton9Click(), std::runtime_error);
    EXPECT_EQ(book.State(), dsBrowse);
    EXPECT_FALSE(run.DM().Database.InTransaction());
    EXPECT_EQ(book.RecordCount(), 3);
    book.BeforePost = nullptr;
  }
  EXPECT_EQ(BookRows(folder), before);
}

// The line of each contact of a file is the line its object begins on,
// whatever brackets, commas and line breaks its strings or nested values
// hold; only the top-level "data" counts.
TEST(PhoneFile, EachContactsLineIsTheLineItsObjectBeginsOn) {
  const std::pair<std::string, std::vector<int32_t>> cases[] = {
      {"{\"data\":[{\"a\":\"[,]{\\\"\"},\r\n {\"b\":{\"c\":[1,\n2]}},\n\n{}]}", {1, 2, 5}},
      {"{\"x\":{\"data\":[{}]},\n\"data\":[\n\n{}]}", {4}},
      {"{\"data\":[]}", {}},
      {"\xEF\xBB\xBF{\"data\":\n[\n{}\n,\n{}]}", {3, 5}},
  };
  for (const auto& [bytes, lines] : cases) EXPECT_EQ(PhoneRecordLines(bytes), lines) << bytes;
}

// A contact with a character a column of 8-bit text cannot keep is not
// imported: the box names it (its name and the line of the file it is on)
// and what was refused, and the file's other contacts are imported; names
// are wide text and keep every character.
TEST(PhoneFile, AContactWithACharacterItsColumnLacksIsNamedAndLeftOutAndTheRestIsImported) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  const std::string lines[] = {
      "{\"data\":[",
      "{\"lname\":\"\xF0\x9F\x98\x80 first\",\"tel1\":\"\xDB\xB0\xDB\xB2\xDB\xB1\"}",
      ",",
      "{\"fname\":\"\xD9\x85\xD8\xB1\xDB\x8C\xD9\x85\",\"lname\":\"second\",\"tel1\":\"021\xC3\x9C\"}",
      ",",
      "{\"lname\":\"third\",\"email\":\"a\xF0\x9F\x98\x80@example.org\"}",
      ",",
      "{\"lname\":\"fourth\"}",
      "]}"};
  // The same contacts written a line each, and all on one line.
  const std::pair<std::string, std::vector<std::u16string>> files[] = {
      {"\r\n", {u"4", u"6"}}, {"", {u"1", u"1"}}};
  for (const auto& [lineBreak, contactLines] : files) {
    SCOPED_TRACE(lineBreak.size());
    TProgramFolder folder;
    folder.Execute(u"DELETE FROM tbPhoneBook");
    AddMixedBook(folder);
    std::string bytes;
    for (const std::string& line : lines) bytes += line + lineBreak;
    folder.WriteFile("book.phone", bytes);
    {
      TDaybookRun run(folder);
      ASSERT_TRUE(run.Started);
      ChooseFile(run, folder, "book.phone");
      run.Dialogs.YesNoAnswers.push_back(true);
      run.Main().RzToolbarButton9Click();
      ASSERT_EQ(ErrorBoxes(run), 1u);
      EXPECT_EQ(run.Dialogs.Calls.back().Text,
                u"مخاطب «مریم second» (سطر " + contactLines[0] +
                    u" فایل) خوانده نشد: نویسهٔ «Ü» در «تلفن ثابت 1» نگه داشته نمی‌شود.\n"
                    u"مخاطب «third» (سطر " + contactLines[1] +
                    u" فایل) خوانده نشد: نویسهٔ «😀» در «پست الکترونیک» نگه داشته نمی‌شود.\n"
                    u"دیگر مخاطبان فایل خوانده شدند.");
      EXPECT_EQ(run.DM().tbPhoneBook.State(), dsBrowse);
      EXPECT_FALSE(run.DM().Database.InTransaction());
    }
    // The listed contacts were replaced as asked; the managed one stays.
    EXPECT_EQ(LastNames(folder), (std::vector<std::u16string>{u"مدیریتی", u"😀 first", u"fourth"}));
  }
}

}  // namespace phone_file_test

namespace phone_file_test {

// A file of one contact per last name, as UTF-8 bytes.
std::string ContactsFile(const std::vector<std::u16string>& lastNames) {
  std::u16string text = u"{\"data\":[";
  for (size_t i = 0; i < lastNames.size(); ++i)
    text += (i > 0 ? u"," : u"") + std::u16string(u"{\"fname\":\"نام\",\"lname\":\"") +
            JsonStringBody(lastNames[i]) + u"\"}";
  return WideToUtf8(text + u"]}");
}

}  // namespace phone_file_test

using namespace phone_file_test;

TEST(PhoneFile, AContactWithANulOrAFileLargerThanAnyBookIsRefusedWithItsMessageAndNothingIsImported) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  folder.Execute(u"DELETE FROM tbPhoneBook");
  AddMixedBook(folder);
  const auto before = BookRows(folder);
  const std::u16string nul(1, u'\0');
  struct TCase {
    std::string File;
    std::u16string Message;
    // When not 0, the file is made this large (sparse: its size costs no
    // disk).
    int64_t Size = 0;
  };
  // A NUL inside a text once cut it there, and one that led a text left
  // the column NULL, in silence.
  const TCase cases[] = {
      {ContactsFile({u"good", u"رضا" + nul + u"یی"}),
       PhoneContactWithNulMessage(u"نام رضایی", 2)},
      {ContactsFile({nul + u"lead"}), PhoneContactWithNulMessage(u"نام lead", 1)},
      {R"({"data":[{"lname":"a"},{"lname":"b"},{"tel1":"021\u0000"}]})", PhoneContactWithNulMessage(u"", 3)},
      {R"({"data":[{"desc":"x\u0000y","fname":"f"}]})", PhoneContactWithNulMessage(u"f", 1)},
      {ContactsFile({u"x"}), PhoneFileTooLargeMessage, MaxPhoneFileBytes + 1},
  };
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  for (const TCase& test : cases) {
    folder.WriteFile("refused.phone", test.File);
    if (test.Size != 0) std::filesystem::resize_file(folder.File("refused.phone"), uintmax_t(test.Size));
    run.Dialogs.Calls.clear();
    ChooseFile(run, folder, "refused.phone");
    run.Dialogs.YesNoAnswers.push_back(true);
    run.Main().RzToolbarButton9Click();
    ASSERT_EQ(ErrorBoxes(run), 1u) << test.File;
    EXPECT_EQ(run.Dialogs.Calls.back().Text, test.Message) << test.File;
    EXPECT_EQ(run.Dialogs.Calls.back().Caption, PhoneFileMessageCaption);
    EXPECT_EQ(run.DM().tbPhoneBook.RecordCount(), 3) << test.File;
  }
  EXPECT_EQ(BookRows(folder), before);
}
