/*
 * Builds the phone book's contact editor, bound to DM.tbPhoneBook, and turns a typed web site into
 * a link that may be opened. The constructor lays out the controls once. Showing the window fills
 * the group list from DM.tbGroup and focuses the first name. Save needs a last name; it then puts
 * the row into edit state if it is not already there, writes the chosen group and posts. Closing
 * cancels a row still in edit or insert state. WebSiteLink trims the text, reads its scheme with
 * SchemeOf and accepts only http, https or no scheme.
 */
#include "daybook/uPhoneIns.h"

#include <QLabel>
#include <QStyle>

#include "daybook/uGroup.h"
#include "platform/db/Field.h"
#include "platform/os/Text.h"
#include "programs/EngineFaces.h"

namespace uphoneins {

constexpr char16_t EditorCaption[] = u"دفتر تلفن";
constexpr int32_t EditorWidth = 440;
constexpr int32_t CaptionWidth = 90;
constexpr int32_t RowHeight = 26;
constexpr int32_t RowStep = 32;
// The margin around the rows and above and below the buttons.
constexpr int32_t Margin = 12;
constexpr int32_t ButtonHeight = 30;
// Eleven single rows, the notes' double row, then the buttons: the window
// is as tall as they are, so that the buttons show whole.
constexpr int32_t RowCount = 11;
// With these values the window is 12 + 352 + 52 + 12 + 30 + 12 = 470 high. Traced through
// BuildControls, the notes row starts at 12 + 11 * 32 = 364, the buttons at 364 + 52 + 12 = 428,
// and they end at 458, which leaves a 12-pixel margin.
constexpr int32_t EditorHeight = Margin + RowCount * RowStep + 2 * RowHeight + Margin + ButtonHeight + Margin;
// The schemes a web site may be opened with.
constexpr std::u16string_view WebSchemes[] = {u"http", u"https"};

// Only a letter may start a scheme; the characters after it may also be digits, '+', '-' and '.'.
bool IsSchemeChar(char16_t c, bool first) {
  const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
  if (first) return letter;
  return letter || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

// Only ASCII A to Z are lowered; every other character, Persian letters included, passes
// unchanged.
char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c; }

// The scheme the text starts with ("name:"), lower-cased; empty when it
// has none. "host:port" has none: a scheme is never followed by a digit
// alone, and a host name with dots before "://" cannot be one either.
std::u16string SchemeOf(std::u16string_view text) {
  const size_t colon = text.find(u':');
  if (colon == std::u16string_view::npos || colon == 0) return {};
  for (size_t i = 0; i < colon; ++i)
    if (!IsSchemeChar(text[i], i == 0)) return {};
  const std::u16string_view rest = text.substr(colon + 1);
  const bool portFollows = !rest.empty() && rest[0] >= u'0' && rest[0] <= u'9';
  // For "localhost:8080" the colon is followed by '8' and not by "//", so the text is treated as a
  // host with a port. "example.com:8080" fails in the same way, even though '.' is a valid scheme
  // character.
  if (portFollows && !rest.starts_with(u"//")) return {};
  std::u16string scheme;
  for (size_t i = 0; i < colon; ++i) scheme += LowerAscii(text[i]);
  return scheme;
}

// The blanks trimmed from both ends of a typed site: spaces, tabs and line breaks.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

}  // namespace uphoneins

std::optional<std::u16string> WebSiteLink(std::u16string_view site) {
  while (!site.empty() && uphoneins::IsBlank(site.front())) site.remove_prefix(1);
  while (!site.empty() && uphoneins::IsBlank(site.back())) site.remove_suffix(1);
  if (site.empty()) return std::nullopt;
  const std::u16string scheme = uphoneins::SchemeOf(site);
  if (scheme.empty()) {
    // "//host" or a path is no host name.
    if (site.front() == u'/' || site.front() == u'\\') return std::nullopt;
    return u"https://" + std::u16string(site);
  }
  for (std::u16string_view allowed : uphoneins::WebSchemes)
    if (scheme == allowed) return std::u16string(site);
  return std::nullopt;
}

TfPhoneIns::TfPhoneIns(TDM& dm, TDialogs& dialogs) : DM(dm), FDialogs(dialogs) {
  BuildControls();
  // ReportingErrors wraps each handler body and the wrapper is called at once. The first-name
  // focus is set after FillCombo, in the same call.
  OnShow = [this](TForm&) { ReportingErrors([this] { FormShow(); FormActivate(); })(); };
  OnClose = [this](TForm&, TCloseAction&) { ReportingErrors([this] { FormClose(); })(); };
}

TDBEdit* TfPhoneIns::AddEdit(const char16_t* field, int32_t left, int32_t top, int32_t width) {
  auto* label = new TLabel(this);
  label->SetCaption(ContactFieldCaption(field));
  // The caption sits to the right of its edit, 4 pixels past its end and CaptionWidth wide.
  label->setGeometry(left + width + 4, top, uphoneins::CaptionWidth, uphoneins::RowHeight);
  auto* edit = new TDBEdit(this);
  edit->setGeometry(left, top, width, uphoneins::RowHeight);
  edit->SetDataSource(&DM.tbPhoneBookDS);
  edit->SetDataField(field);
  return edit;
}

void TfPhoneIns::BuildControls() {
  using namespace uphoneins;
  SetCaption(EditorCaption);
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientSize(EditorWidth, EditorHeight);
  setLayoutDirection(Qt::RightToLeft);
  // wide = 440 - 32 - 90 - 4 = 314, so the captions start at 16 + 314 + 4 = 334 and end at 424, 16
  // pixels from the window's edge.
  constexpr int32_t left = 16, wide = EditorWidth - 2 * 16 - CaptionWidth - 4;
  int32_t top = Margin;
  FNameEdit = AddEdit(u"FName", left, top, wide);
  LNameEdit = AddEdit(u"LName", left, top += RowStep, wide);
  Tel1Edit = AddEdit(u"Tel1", left, top += RowStep, wide);
  Tel2Edit = AddEdit(u"Tel2", left, top += RowStep, wide);
  DakheliEdit = AddEdit(u"Dakheli", left, top += RowStep, wide);
  Mobile1Edit = AddEdit(u"Mobile1", left, top += RowStep, wide);
  Mobile2Edit = AddEdit(u"Mobile2", left, top += RowStep, wide);
  AddressEdit = AddEdit(u"Address", left, top += RowStep, wide);
  auto* groupLabel = new TLabel(this);
  groupLabel->SetCaption(ContactFieldCaption(u"GroupID"));
  groupLabel->setGeometry(left + wide + 4, top += RowStep, CaptionWidth, RowHeight);
  GroupDBCmbBox = new TComboBox(this);
  // The combo box is shortened by RowHeight + 4 = 30 pixels. This leaves room for the 26-pixel
  // group button placed at left on the same row.
  GroupDBCmbBox->setGeometry(left + RowHeight + 4, top, wide - RowHeight - 4, RowHeight);
  RzToolbarButton1 = new TPictureButton(this);
  RzToolbarButton1->SetHint(u"مدیریت گروهها");
  // The buttons beside the edits show what they do: a list of the
  // groups, and an arrow that goes to the site.
  RzToolbarButton1->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  RzToolbarButton1->setGeometry(left, top, RowHeight, RowHeight);
  RzToolbarButton1->OnClick = ReportingErrors([this] { RzToolbarButton1Click(); });
  // The web site edit is narrowed like the group combo box, to make room for the open-site button
  // beside it.
  WebSiteEdit = AddEdit(u"WebSite", left + RowHeight + 4, top += RowStep, wide - RowHeight - 4);
  RzToolbarButton2 = new TPictureButton(this);
  RzToolbarButton2->SetHint(u"نمایش سایت");
  RzToolbarButton2->setIcon(style()->standardIcon(QStyle::SP_CommandLink));
  RzToolbarButton2->setGeometry(left, top, RowHeight, RowHeight);
  RzToolbarButton2->OnClick = ReportingErrors([this] { RzToolbarButton2Click(); });
  EmailEdit = AddEdit(u"Email", left, top += RowStep, wide);
  // Addresses and e-mails are Latin text, so these two edits run left to right inside the
  // right-to-left window.
  for (TDBEdit* latin : {WebSiteEdit, EmailEdit}) latin->setLayoutDirection(Qt::LeftToRight);
  auto* notesLabel = new TLabel(this);
  notesLabel->SetCaption(ContactFieldCaption(u"PDesc"));
  notesLabel->setGeometry(left + wide + 4, top += RowStep, CaptionWidth, RowHeight);
  PDescMemo = new TDBMemo(this);
  PDescMemo->setGeometry(left, top, wide, 2 * RowHeight);
  PDescMemo->SetDataSource(&DM.tbPhoneBookDS);
  PDescMemo->SetDataField(u"PDesc");
  // The memo takes two row heights, and the buttons start a margin below it. This is the same sum
  // EditorHeight is built from.
  top += 2 * RowHeight + Margin;
  BtnSave = new TButton(this);
  BtnSave->SetCaption(u"ذخیره");
  // Save spans 328 to 424 and Cancel spans 216 to 312, with 16 pixels between them.
  BtnSave->setGeometry(EditorWidth - 16 - 96, top, 96, ButtonHeight);
  BtnSave->OnClick = ReportingErrors([this] { BtnSaveClick(); });
  BtnCancel = new TButton(this);
  BtnCancel->SetCaption(u"صرفنظر");
  BtnCancel->setGeometry(EditorWidth - 2 * (16 + 96), top, 96, ButtonHeight);
  BtnCancel->OnClick = ReportingErrors([this] { BtnCancelClick(); });
  FNameEdit->OnEnter = [this] { FNameEditEnter(); };
  AddressEdit->OnEnter = [this] { AddressEditEnter(); };
  WebSiteEdit->OnEnter = [this] { WebSiteEditEnter(); };
  EmailEdit->OnEnter = [this] { EmailEditEnter(); };
}

void TfPhoneIns::SetGroupEditor(TfGroup* groups) { FGroups = groups; }

void TfPhoneIns::FillCombo() {
  std::vector<std::u16string> titles, values;
  TZIXTable& groups = DM.tbGroup;
  // The loop moves tbGroup's cursor and leaves it at Eof. titles[i] and values[i] describe the
  // same group.
  for (groups.First(); !groups.Eof(); groups.Next()) {
    titles.push_back(groups.FieldByName(u"GTitle")->AsString());
    values.push_back(groups.FieldByName(u"GroupID")->AsString());
  }
  GroupDBCmbBox->SetItems(titles, values);
  // The row's stored GroupID is selected after the items are replaced, so that reopening the
  // editor shows the saved group.
  GroupDBCmbBox->SetValue(DM.tbPhoneBook.FieldByName(u"GroupID")->AsString());
}

void TfPhoneIns::FormShow() { FillCombo(); }

void TfPhoneIns::FormActivate() { FNameEdit->setFocus(); }

void TfPhoneIns::FormClose() {
  TZIXTable& contacts = DM.tbPhoneBook;
  // Only the edit and insert states hold unsaved changes to cancel; in any other state the table
  // is left as it is.
  if (contacts.State() == dsEdit || contacts.State() == dsInsert) contacts.Cancel();
}

void TfPhoneIns::StoreGroup() {
  // An index below zero means no item is chosen, so the row's GroupID is kept.
  if (GroupDBCmbBox->ItemIndex() < 0) return;
  DM.tbPhoneBook.FieldByName(u"GroupID")->SetAsString(GroupDBCmbBox->Value());
}

void TfPhoneIns::BtnSaveClick() {
  // The check runs before the table's state is touched, so a refused save leaves the row as it
  // was.
  if (LNameEdit->Text().empty()) {
    FDialogs.ShowInformation(IncompleteContactMessage, Caption());
    return;
  }
  TZIXTable& contacts = DM.tbPhoneBook;
  // A row that is only browsed is put into edit state, so that StoreGroup may write its GroupID
  // before Post.
  if (contacts.State() != dsEdit && contacts.State() != dsInsert) contacts.Edit();
  StoreGroup();
  contacts.Post();
  SetModalResult(mrOk);
  // When the window is not shown modally, setting the modal result alone does not shut it, so it
  // is closed explicitly.
  if (!Modal()) Close();
}

void TfPhoneIns::BtnCancelClick() {
  SetModalResult(mrCancel);
  if (!Modal()) Close();
}

void TfPhoneIns::RzToolbarButton1Click() {
  // The current choice is read before FillCombo, because FillCombo reselects the row's stored
  // group and would drop an unsaved choice.
  const std::u16string chosen = GroupDBCmbBox->Value();
  // FGroups is a QPointer, so it is null when no group editor was set or the editor has been
  // destroyed; the list is refreshed in either case.
  if (FGroups) FDialogs.ShowModalForm(*FGroups);
  FillCombo();
  // The choice made before stays, unless its group is gone.
  if (!chosen.empty()) GroupDBCmbBox->SetValue(chosen);
}

void TfPhoneIns::RzToolbarButton2Click() {
  // A text that WebSiteLink refuses opens nothing and shows no message.
  if (const std::optional<std::u16string> link = WebSiteLink(WebSiteEdit->Text())) DM.Shell().OpenLink(*link);
}
