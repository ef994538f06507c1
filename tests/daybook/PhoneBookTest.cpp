// The phone-book tab: the search against a model of the filter, adding,
// editing and deleting contacts through the editor, managed contacts and
// the write guard on a database another process holds, the contact card
// with its photo, the group editor, the web-site link and the photo size.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "daybook/uGroup.h"
#include "daybook/uPhone.h"
#include "daybook/uPhoneIns.h"
#include "daybook/uPhoneView.h"
#include "platform/db/Field.h"
#include "platform/os/ProgramSettings.h"
#include "platform/os/ScratchFolder.h"
#include "platform/os/Text.h"
#include "platform/ui/DBGrids.h"
#include "tests/daybook/DaybookTestSupport.h"
#include "tests/support/DatabaseHolder.h"

namespace phone_book_test {

using namespace daybook_test_support;
using TText = std::optional<std::u16string>;

// A contact of the model and of the fixture rows; a missing text is null,
// group 0 none.
struct TContact {
  int32_t Id;
  std::u16string FName, LName;
  TText Tel1, Tel2, Mobile1, Mobile2;
  int32_t Group = 0;
  int32_t PType = UserContact;
};

constexpr int32_t FamilyGroup = 1;
constexpr int32_t WorkGroup = 2;

// Names stored the Arabic way (U+064A), as the code page spells them.
const std::vector<TContact> Contacts = {
    {1, u"علي", u"کريمي", u"02188001122", {}, u"09121234567", {}, FamilyGroup},
    {2, u"O'Brien", u"O'Neil", u"031555", u"02177", {}, u"0935", WorkGroup},
    {3, u"50%", u"100%", u"021", u"021", {}, {}, 0},
    // Another group's contact whose first landline matches "021".
    {4, u"a_b", u"a_b_c", u"0216", {}, {}, {}, WorkGroup},
    {5, u"ab", u"axb", u"99", {}, u"021", u"0912", FamilyGroup},
    {6, u"حسن", u"عليزاده", {}, u"0218", u"0211", {}, FamilyGroup},
    {7, u"اورژانس", u"امداد", u"115", {}, {}, {}, 0, ManagedContact},
    {8, u"%off", u"_under", u"%1", u"_2", u"%3", u"_4", WorkGroup},
};

// More contacts for the search, their names in the other spellings a
// keyboard gives: the Persian yeh U+06CC, a final yeh as alef maksura
// U+0649, the Persian keheh U+06A9 beside the Arabic kaf U+0643.
const std::vector<TContact> SpelledContacts = {
    {9, u"رضا", u"رضایی", u"0217", {}, u"0912", {}, FamilyGroup},
    {10, u"كيوان", u"کریمی", {}, {}, {}, {}, WorkGroup},
    {11, u"مصطفى", u"رضايی", {}, u"0310", {}, u"0935", 0},
};

// What the search takes as one letter, in the model's own words.
std::u16string ModelFolding(std::u16string text) {
  const std::pair<std::u16string_view, char16_t> spellings[] = {
      {u"\u06CC\u0649", u'\u064A'}, {u"\u06A9", u'\u0643'}, {u"۰٠", u'0'}, {u"۱١", u'1'}, {u"۲٢", u'2'},
      {u"۳٣", u'3'}, {u"۴٤", u'4'}, {u"۵٥", u'5'}, {u"۶٦", u'6'}, {u"۷٧", u'7'}, {u"۸٨", u'8'}, {u"۹٩", u'9'}};
  for (char16_t& c : text)
    for (const auto& [others, one] : spellings)
      if (others.find(c) != std::u16string_view::npos) c = one;
  return text;
}

void AddContact(const TProgramFolder& folder, const TContact& contact) {
  std::vector<std::pair<std::u16string, std::u16string>> values = {{u"PersonID", IntToWideStr(contact.Id)},
                                                                   {u"FName", contact.FName},
                                                                   {u"LName", contact.LName},
                                                                   {u"PType", IntToWideStr(contact.PType)}};
  const std::pair<const char16_t*, const TText*> texts[] = {
      {u"Tel1", &contact.Tel1}, {u"Tel2", &contact.Tel2}, {u"Mobile1", &contact.Mobile1}, {u"Mobile2", &contact.Mobile2}};
  for (const auto& [field, text] : texts)
    if (*text) values.push_back({field, **text});
  if (contact.Group != 0) values.push_back({u"GroupID", IntToWideStr(contact.Group)});
  folder.AddRow("tbPhoneBook", values);
}

void AddGroups(const TProgramFolder& folder) {
  folder.AddRow("tbGroup", {{u"GroupID", IntToWideStr(FamilyGroup)}, {u"GTitle", u"خانواده"}});
  folder.AddRow("tbGroup", {{u"GroupID", IntToWideStr(WorkGroup)}, {u"GTitle", u"همکاران"}});
}

bool StartsWith(const TText& value, const std::u16string& text) {
  return value && ModelFolding(*value).starts_with(text);
}

// What the search should list: the contacts whose field (either field of a
// pair) starts with the typed text, both read as the one spelling. An
// empty text lists every contact, also those without the field.
std::vector<int32_t> ModelRows(int32_t field, std::u16string typed, int32_t group) {
  typed = ModelFolding(typed);
  std::vector<TContact> contacts = Contacts;
  contacts.insert(contacts.end(), SpelledContacts.begin(), SpelledContacts.end());
  std::vector<int32_t> rows;
  for (const TContact& contact : contacts) {
    bool match = typed.empty();
    switch (field) {
      case psFirstName: match = StartsWith(contact.FName, typed); break;
      case psLastName: match = StartsWith(contact.LName, typed); break;
      case psLandline: match = StartsWith(contact.Tel1, typed) || StartsWith(contact.Tel2, typed); break;
      case psMobile: match = StartsWith(contact.Mobile1, typed) || StartsWith(contact.Mobile2, typed); break;
    }
    if (typed.empty()) match = true;
    if (match && (group == 0 || contact.Group == group)) rows.push_back(contact.Id);
  }
  return rows;
}

// The PersonIDs the tab lists now, in key order.
std::vector<int32_t> ListedRows(TDM& dm) {
  std::vector<int32_t> rows;
  TZIXTable& contacts = dm.tbPhoneBook;
  for (contacts.First(); !contacts.Eof(); contacts.Next()) rows.push_back(contacts.FieldByName(u"PersonID")->AsInteger());
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Makes contact id the current row of the tab.
void Choose(TDM& dm, int32_t id) {
  ASSERT_TRUE(dm.tbPhoneBook.Locate(u"PersonID", Variant(id), 0)) << id;
}

// Types text into an edit as the user would, over what it holds.
void Type(TEdit& edit, const std::u16string& text) {
  edit.selectAll();
  edit.insert(QString::fromStdU16String(text));
}

void WritePicture(const std::string& path, int32_t width, int32_t height, const char* format) {
  QImage picture(width, height, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  ASSERT_TRUE(picture.save(QString::fromStdString(path), format)) << path;
}

std::string FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A folder with the groups, the contacts (with the spelled ones when
// asked) and the photo folder.
struct TPhoneFolder : TProgramFolder {
  explicit TPhoneFolder(bool withSpelledContacts = false) {
    AddGroups(*this);
    for (const TContact& contact : Contacts) AddContact(*this, contact);
    if (withSpelledContacts)
      for (const TContact& contact : SpelledContacts) AddContact(*this, contact);
    std::filesystem::create_directories(File("Pic/PhoneBook"));
  }
};

}  // namespace phone_book_test

using namespace phone_book_test;

TEST(PhoneBook, TheSearchWritesEachSpellingAsOneAndTheFilterTextNamesOnlyTheGroup) {
  EXPECT_EQ(PhoneSearchFolding(u"\u06CC\u064A\u0649 \u06A9\u0643 ۰۱۲۳۴۵۶۷۸۹ ٠١٢٣٤٥٦٧٨٩ O'_%"),
            u"\u064A\u064A\u064A \u0643\u0643 0123456789 0123456789 O'_%");
  EXPECT_EQ(PhoneGroupFilter(u""), u"");
  EXPECT_EQ(PhoneGroupFilter(u"3"), u"GroupID = 3");
  // A damaged group value raises the platform's conversion error, which
  // the program shows, not the standard library's.
  for (const char16_t* damaged : {u"abc", u"99999999999", u"3x", u"-"})
    EXPECT_THROW(PhoneGroupFilter(damaged), EConvertError) << WideToUtf8(damaged);
}

TEST(PhoneBook, TheSearchListsWhatTheModelFindsForEveryFieldGroupAndText) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TPhoneFolder folder(true);
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  main.BtnPhoneClick();
  EXPECT_EQ(main.RzPageControl1->currentWidget(), main.TabPhone);
  EXPECT_EQ(main.ActName, u"Phone");
  EXPECT_EQ(main.CaptionLabel->Caption(), u"دفتر تلفن");
  EXPECT_EQ(main.FieldCmbBox->ItemIndex(), psLastName);
  EXPECT_EQ(main.GroupCmbBox->Items(), (std::vector<std::u16string>{AllGroupsTitle, u"خانواده", u"همکاران"}));
  EXPECT_EQ(main.GroupCmbBox->Values(), (std::vector<std::u16string>{u"0", u"1", u"2"}));
  const int32_t groupOfItem[] = {0, FamilyGroup, WorkGroup};
  for (int32_t field : {psFirstName, psLastName, psLandline, psMobile})
    for (int32_t item = 0; item < 3; ++item)
      for (const std::u16string typed : {u"", u"021", u"علی", u"O'", u"%", u"_", u"رضای", u"رضاي", u"رضايي", u"کری",
                                         u"كري", u"کیو", u"مصطفی", u"۰۲۱", u"٠٩١٢", u"۰۹۳۵"}) {
        // As the user changes them; each change filters at once.
        main.FieldCmbBox->SetItemIndex(field);
        main.GroupCmbBox->SetItemIndex(item);
        main.SearchEdit->SetText(typed);
        EXPECT_EQ(ListedRows(run.DM()), ModelRows(field, typed, groupOfItem[item]))
            << "field " << field << " group " << item << " text " << WideToUtf8(typed);
      }
  // The model is not empty where it matters: the other group's 021 is out;
  // either yeh and either kaf find every spelling of a name.
  EXPECT_EQ(ModelRows(psLandline, u"021", FamilyGroup), (std::vector<int32_t>{1, 6, 9}));
  EXPECT_EQ(ModelRows(psLastName, u"رضای", 0), (std::vector<int32_t>{9, 11}));
  EXPECT_EQ(ModelRows(psLastName, u"كري", 0), (std::vector<int32_t>{1, 10}));
  EXPECT_EQ(ModelRows(psMobile, u"۰۹۳۵", 0), (std::vector<int32_t>{2, 11}));
  EXPECT_TRUE(run.Messages().empty());
}

TEST(PhoneBook, AContactSavedAsTypedIsFoundInEachFieldWhicheverSpellingIsSearched) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TPhoneFolder folder;
  {
    TDaybookRun run(folder);
    ASSERT_TRUE(run.Started);
    TfMain& main = run.Main();
    TfPhoneIns& editor = run.Window<TfPhoneIns>();
    main.BtnPhoneClick();
    // Typed on a Persian keyboard: keheh and the Persian yeh.
    main.RzToolbarButton5Click();
    editor.FormShow();
    Type(*editor.FNameEdit, u"\u06A9\u06CC\u0627\u0646");
    Type(*editor.LNameEdit, u"\u0631\u0636\u0627\u06CC\u06CC");
    Type(*editor.Tel1Edit, u"02166");
    Type(*editor.Mobile1Edit, u"09127");
    editor.BtnSaveClick();
    ASSERT_EQ(run.DM().tbPhoneBook.State(), dsBrowse);
    struct Case {
      int32_t Field;
      std::u16string Typed;
      std::vector<int32_t> Rows;
    } const cases[] = {
        {psLastName, u"\u0631\u0636\u0627\u06CC", {9}},   // رضای, the Persian yeh
        {psLastName, u"\u0631\u0636\u0627\u064A", {9}},   // رضاي, the Arabic yeh
        {psLastName, u"\u0631\u0636\u0627\u064A\u06CC", {9}},
        {psFirstName, u"\u0643\u064A", {9}},                // كي, the Arabic kaf and yeh
        {psFirstName, u"\u06A9\u06CC\u0627", {9}},
        {psLandline, u"۰۲۱۶", {4, 9}},
        {psMobile, u"٠٩١٢٧", {9}},
        {psLastName, u"\u0631\u0636\u0627\u0628", {}},
    };
    for (const Case& c : cases) {
      main.FieldCmbBox->SetItemIndex(c.Field);
      main.SearchEdit->SetText(c.Typed);
      EXPECT_EQ(ListedRows(run.DM()), c.Rows) << "field " << c.Field << " text " << WideToUtf8(c.Typed);
    }
  }
  // The search reads the names; it writes them as they were typed.
  EXPECT_EQ(folder.Rows(u"SELECT FName, LName From tbPhoneBook Where PersonID = 9"),
            (std::vector<std::vector<std::u16string>>{{u"\u06A9\u06CC\u0627\u0646", u"\u0631\u0636\u0627\u06CC\u06CC"}}));
}

TEST(PhoneBook, ContactsAreAddedEditedAndDeletedThroughTheEditor) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TPhoneFolder folder;
  const std::u16string notes = u"گفت: \"فردا\"\nخط دوم";
  {
    TDaybookRun run(folder);
    ASSERT_TRUE(run.Started);
    TfMain& main = run.Main();
    TfPhoneIns& editor = run.Window<TfPhoneIns>();
    TZIXTable& contacts = run.DM().tbPhoneBook;
    main.BtnPhoneClick();
    // Three contacts; the first save lacks the last name and stays open.
    const std::u16string names[][2] = {{u"مريم", u"رضايي"}, {u"سارا", u"احمدي"}, {u"رضا", u"O'Hara"}};
    for (const auto& [first, last] : names) {
      main.RzToolbarButton5Click();
      ASSERT_EQ(contacts.State(), dsInsert);
      editor.FormShow();
      EXPECT_EQ(editor.GroupDBCmbBox->Items(), (std::vector<std::u16string>{u"خانواده", u"همکاران"}));
      Type(*editor.FNameEdit, first);
      if (first == names[0][0]) {
        editor.BtnSaveClick();
        EXPECT_EQ(run.Messages().back(), IncompleteContactMessage);
        EXPECT_EQ(contacts.State(), dsInsert);
      }
      Type(*editor.LNameEdit, last);
      Type(*editor.Tel1Edit, u"0215550000");
      editor.PDescMemo->SetText(notes);
      editor.GroupDBCmbBox->SetItemIndex(1);
      editor.BtnSaveClick();
      EXPECT_EQ(contacts.State(), dsBrowse);
    }
    // A contact begun and cancelled leaves nothing behind.
    main.RzToolbarButton5Click();
    editor.FormShow();
    Type(*editor.LNameEdit, u"نيامده");
    editor.BtnCancelClick();
    EXPECT_EQ(contacts.State(), dsBrowse);
    // Edit the second: its landline changes, a cancelled change does not.
    Choose(run.DM(), 10);
    main.RzToolbarButton6Click();
    ASSERT_EQ(contacts.State(), dsEdit);
    editor.FormShow();
    EXPECT_EQ(editor.GroupDBCmbBox->Value(), u"2");
    Type(*editor.Tel1Edit, u"0261112233");
    editor.BtnSaveClick();
    Choose(run.DM(), 10);
    main.RzToolbarButton6Click();
    editor.FormShow();
    Type(*editor.Tel1Edit, u"000");
    editor.BtnCancelClick();
    EXPECT_EQ(contacts.FieldByName(u"Tel1")->AsString(), u"0261112233");
    // The managed contact is neither edited nor deleted.
    Choose(run.DM(), 7);
    main.RzToolbarButton6Click();
    EXPECT_EQ(run.Messages().back(), ManagedRowEditMessage);
    main.RzToolbarButton7Click();
    EXPECT_EQ(run.Messages().back(), ManagedDeleteMessage);
    EXPECT_EQ(contacts.State(), dsBrowse);
    // Deleting a contact takes its photo; answering No keeps both.
    const std::string photo = folder.File("Pic/PhoneBook/4.jpg");
    WritePicture(photo, 100, 75, "JPEG");
    Choose(run.DM(), 4);
    main.RzToolbarButton7Click();
    EXPECT_TRUE(std::filesystem::exists(photo));
    run.Dialogs.YesNoAnswers.push_back(true);
    Choose(run.DM(), 4);
    main.RzToolbarButton7Click();
    EXPECT_EQ(run.Dialogs.Calls.back().Text, DeleteContactQuestion);
    EXPECT_EQ(run.Dialogs.Calls.back().Icon, mtWarning);
    EXPECT_FALSE(std::filesystem::exists(photo));
    EXPECT_FALSE(contacts.Locate(u"PersonID", Variant(int32_t(4)), 0));
  }
  const auto rows = folder.Rows(u"SELECT PersonID, FName, LName, Tel1, PDesc, GroupID, PType From tbPhoneBook "
                                u"Where PersonID > 8 Order By PersonID");
  const std::vector<std::vector<std::u16string>> expected = {
      {u"9", u"مريم", u"رضايي", u"0215550000", notes, u"2", u"0"},
      {u"10", u"سارا", u"احمدي", u"0261112233", notes, u"2", u"0"},
      {u"11", u"رضا", u"O'Hara", u"0215550000", notes, u"2", u"0"}};
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(folder.Rows(u"SELECT PersonID From tbPhoneBook Where PersonID = 4").size(), 0u);
  EXPECT_EQ(folder.Rows(u"SELECT PersonID From tbPhoneBook Where PersonID = 7").size(), 1u);
}

TEST(PhoneBook, ACharacterTheNumbersAndAddressesCannotKeepIsRefusedInPersianAndNothingIsSaved) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TPhoneFolder folder;
  {
    TDaybookRun run(folder);
    ASSERT_TRUE(run.Started);
    TfMain& main = run.Main();
    TfPhoneIns& editor = run.Window<TfPhoneIns>();
    TZIXTable& contacts = run.DM().tbPhoneBook;
    main.BtnPhoneClick();
    main.RzToolbarButton5Click();
    editor.FormShow();
    Type(*editor.FNameEdit, u"مریم 😀");
    Type(*editor.LNameEdit, u"رضایی");
    // The numbers and addresses are 8-bit text: a character their code page
    // lacks is refused, and told where it was typed, by the box's caption.
    const std::pair<TEdit*, const char16_t*> refused[] = {{editor.EmailEdit, u"پست الکترونیک"},
                                                          {editor.Tel1Edit, u"تلفن ثابت 1"}};
    for (const auto& [edit, column] : refused) {
      Type(*edit, u"ali😀Ü");
      editor.BtnSave->Click();
      EXPECT_EQ(run.Messages().back(), u"نویسهٔ «😀» در «" + std::u16string(column) +
                                           u"» نگه داشته نمی‌شود؛ آن را پاک کنید یا نویسهٔ دیگری به جایش بنویسید");
      // An error box, with the error icon.
      EXPECT_EQ(run.Dialogs.Calls.back().Kind, "error");
      EXPECT_EQ(contacts.State(), dsInsert);
      Type(*edit, u"");
    }
    // Persian digits are the code page's own digits.
    Type(*editor.Tel1Edit, u"۰۲۱۵۵۵");
    Type(*editor.EmailEdit, u"ali@example.org");
    editor.BtnSave->Click();
    EXPECT_EQ(contacts.State(), dsBrowse);
  }
  EXPECT_EQ(folder.Rows(u"SELECT FName, Tel1, Email From tbPhoneBook Where PersonID > 8"),
            (std::vector<std::vector<std::u16string>>{{u"مریم 😀", u"021555", u"ali@example.org"}}));
}

TEST(PhoneBook, OnADatabaseAnotherProcessHoldsNothingIsWrittenAndManagedRowsSayItFirst) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TPhoneFolder folder;
  const std::string file = folder.File("Database/DaybookDB.ZIX");
  // Another process opens the database first and holds it.
  TDatabaseHolder holder(file, false, std::u16string(ShippedDatabasePassword));
  ASSERT_EQ(holder.Answer(), 'W');
  const std::string before = FileBytes(file);
  {
    TDaybookRun run(folder);
    ASSERT_TRUE(run.Started);
    ASSERT_TRUE(run.DM().Database.ReadOnly());
    TfMain& main = run.Main();
    main.BtnPhoneClick();
    main.RzToolbarButton5Click();
    EXPECT_EQ(run.Messages(), (std::vector<std::u16string>{ReadOnlyDatabaseMessage}));
    EXPECT_EQ(run.DM().tbPhoneBook.State(), dsBrowse);
    Choose(run.DM(), 7);
    main.RzToolbarButton6Click();
    EXPECT_EQ(run.Messages().back(), ManagedRowEditMessage);
    main.RzToolbarButton7Click();
    EXPECT_EQ(run.Messages().back(), ManagedDeleteMessage);
    Choose(run.DM(), 1);
    main.RzToolbarButton6Click();
    EXPECT_EQ(run.Messages().back(), ReadOnlyDatabaseMessage);
    run.Dialogs.YesNoAnswers.push_back(true);
    main.RzToolbarButton7Click();
    EXPECT_EQ(run.Messages().back(), ReadOnlyDatabaseMessage);
    EXPECT_EQ(run.Messages().size(), 5u);
    EXPECT_EQ(run.DM().tbPhoneBook.State(), dsBrowse);
    for (const TFakeDialogs::TCall& call : run.Dialogs.Calls) EXPECT_NE(call.Kind, "modal");
  }
  EXPECT_TRUE(FileBytes(file) == before);
}

TEST(PhoneBook, TheCardShowsTheGroupAndThePhotoOrTheFallback) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TPhoneFolder folder;
  WritePicture(folder.File("Pic/PhoneBook/null.png"), 100, 120, "PNG");
  WritePicture(folder.File("Pic/PhoneBook/1.jpg"), 100, 75, "JPEG");
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  TfPhoneView& card = run.Window<TfPhoneView>();
  Choose(run.DM(), 1);
  main.DBGrid1DblClick();
  EXPECT_EQ(card.FNameLabel->Caption(), u"علي");
  EXPECT_EQ(card.Tel1Label->Caption(), u"02188001122");
  EXPECT_EQ(card.GroupLabel->Caption(), u"خانواده");
  EXPECT_EQ(card.RzBackground1->Picture().size(), QSize(100, 75));
  EXPECT_EQ(run.Dialogs.Calls.back().Kind, "modal");
  Choose(run.DM(), 3);
  main.DBGrid1DblClick();
  EXPECT_EQ(card.GroupLabel->Caption(), NoGroupTitle);
  EXPECT_EQ(card.RzBackground1->Picture().size(), QSize(100, 120));
  std::filesystem::remove(folder.File("Pic/PhoneBook/null.png"));
  main.DBGrid1DblClick();
  EXPECT_TRUE(card.RzBackground1->Empty());
  // Nothing to show in an empty list.
  main.SearchEdit->SetText(u"nobody");
  const size_t calls = run.Dialogs.Calls.size();
  main.DBGrid1DblClick();
  EXPECT_EQ(run.Dialogs.Calls.size(), calls);
}

TEST(PhoneBook, APickedPictureBecomesTheContactsPhotoAHundredPixelsWide) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TPhoneFolder folder;
  const std::string wide = folder.File("wide.jpg"), tall = folder.File("tall.jpg"), png = folder.File("no.png");
  WritePicture(wide, 400, 300, "JPEG");
  WritePicture(tall, 300, 400, "JPEG");
  WritePicture(png, 40, 30, "PNG");
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfPhoneView& card = run.Window<TfPhoneView>();
  const std::string photo = folder.File("Pic/PhoneBook/5.jpg");
  Choose(run.DM(), 5);
  run.Dialogs.FileAnswers.push_back(Utf8ToWide(wide));
  card.RzBackground1Click();
  EXPECT_EQ(QImage(QString::fromStdString(photo)).size(), QSize(100, 75));
  EXPECT_EQ(card.RzBackground1->Picture().size(), QSize(100, 75));
  run.Dialogs.FileAnswers.push_back(Utf8ToWide(tall));
  card.RzBackground1Click();
  EXPECT_EQ(QImage(QString::fromStdString(photo)).size(), QSize(100, 133));
  // A picture that is no JPEG leaves the photo as it was.
  EXPECT_THROW(card.ResizeJPG(Utf8ToWide(png), Utf8ToWide(photo), PhotoWidth), EInvalidGraphic);
  EXPECT_EQ(QImage(QString::fromStdString(photo)).size(), QSize(100, 133));
  // Cancelling the chooser and answering Yes deletes the photo.
  run.Dialogs.YesNoAnswers.push_back(true);
  card.RzBackground1Click();
  EXPECT_EQ(run.Dialogs.Calls.back().Text, DeletePhotoQuestion);
  EXPECT_EQ(run.Dialogs.Calls.back().Icon, mtInformation);
  EXPECT_FALSE(std::filesystem::exists(photo));
  // A managed contact's photo is not changed.
  Choose(run.DM(), 7);
  run.Dialogs.FileAnswers.push_back(Utf8ToWide(wide));
  card.RzBackground1Click();
  EXPECT_EQ(run.Messages().back(), ManagedRowEditMessage);
  EXPECT_FALSE(std::filesystem::exists(folder.File("Pic/PhoneBook/7.jpg")));
}

TEST(PhoneBook, PhotoHeightsRoundHalvesToEven) {
  struct Case {
    int32_t Width, Height, Expected;
  } const cases[] = {{400, 300, 75}, {300, 400, 133}, {200, 5, 2}, {200, 7, 4}, {200, 3, 2}, {100, 100, 100}};
  for (const Case& c : cases) EXPECT_EQ(ScaledPhotoHeight(c.Width, c.Height, PhotoWidth), c.Expected) << c.Height;
}

TEST(PhoneBook, TheWebSiteOpensOnlyAsAnHttpOrHttpsLink) {
  struct Case {
    std::u16string Site;
    TText Link;
  } const cases[] = {
      {u"www.example.ir", u"https://www.example.ir"},
      {u"  example.ir:8080/a ", u"https://example.ir:8080/a"},
      {u"http://example.ir", u"http://example.ir"},
      {u"HTTPS://example.ir/x", u"HTTPS://example.ir/x"},
      {u"ftp://example.ir", {}},
      {u"mailto:a@example.ir", {}},
      {u"javascript:alert(1)", {}},
      {u"file:///etc/passwd", {}},
      {u"//example.ir", {}},
      {u"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(WebSiteLink(c.Site), c.Link) << WideToUtf8(c.Site);
}

TEST(PhoneBook, TheEditorOpensTheSiteThroughTheShellAndTheGroupEditorAddsGroups) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TPhoneFolder folder;
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  TfPhoneIns& editor = run.Window<TfPhoneIns>();
  TfGroup& groups = run.Window<TfGroup>();
  EXPECT_EQ(groups.Caption(), u"گروهها");
  EXPECT_EQ(groups.DBNavigator1->Hint(nbPost), u"ذخیره تغییرات");
  EXPECT_FALSE(groups.DBNavigator1->ButtonVisible(nbPrior));
  main.RzToolbarButton5Click();
  editor.FormShow();
  Type(*editor.WebSiteEdit, u"example.ir");
  editor.RzToolbarButton2Click();
  Type(*editor.WebSiteEdit, u"javascript:alert(1)");
  editor.RzToolbarButton2Click();
  EXPECT_EQ(run.Shell.OpenedLinks, (std::vector<std::u16string>{u"https://example.ir"}));
  // A group added in the group editor is in the editor's list at once.
  editor.GroupDBCmbBox->SetItemIndex(0);
  run.DM().tbGroup.Append();
  Type(*groups.GTitleEdit, u"دوستان");
  run.DM().tbGroup.Post();
  editor.RzToolbarButton1Click();
  EXPECT_EQ(run.Dialogs.Calls.back().Text, u"گروهها");
  EXPECT_EQ(editor.GroupDBCmbBox->Items(), (std::vector<std::u16string>{u"خانواده", u"همکاران", u"دوستان"}));
  EXPECT_EQ(editor.GroupDBCmbBox->Values().back(), u"3");
  EXPECT_EQ(editor.GroupDBCmbBox->Value(), u"1");
  editor.BtnCancelClick();
  // The rows' brushes: every other row, the selected one over it; the text
  // as the grid gives it (white on its own selected brush), but dark on
  // the light selected brush.
  struct Row {
    int32_t RecNo;
    bool Selected;
    TColor Brush;
    TColor Ink;
  } const rows[] = {{1, false, PhoneOddRowColor, clBlack},
                    {2, false, clWindow, clBlack},
                    {3, true, PhoneSelectedRowColor, PhoneSelectedTextColor}};
  for (const Row& row : rows) {
    TDrawColumnCell cell;
    cell.RecNo = row.RecNo;
    cell.Selected = row.Selected;
    cell.FontColor = row.Selected ? clWhite : clBlack;
    main.DBGrid1DrawColumnCell(cell);
    EXPECT_EQ(cell.BrushColor, row.Brush) << row.RecNo;
    EXPECT_EQ(cell.FontColor, row.Ink) << row.RecNo;
  }
  // Dark on light: the text's brightness is far below the brush's.
  const auto brightness = [](TColor color) {
    return int32_t(color & 0xFF) + int32_t((color >> 8) & 0xFF) + int32_t((color >> 16) & 0xFF);
  };
  EXPECT_GT(brightness(PhoneSelectedRowColor) - brightness(PhoneSelectedTextColor), 3 * 0x80);
}
