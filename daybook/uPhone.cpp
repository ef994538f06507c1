/*
 * Builds the phone-book tab of the main window and runs its search, grid and buttons.
 * BuildPhonePage makes the controls and wires their events only at the end. SearchEditChange gives
 * DM.PhoneSearch the chosen field and the typed text, and gives tbPhoneBook a filter for the
 * chosen group. Editing and deleting refuse managed contacts before the write guard is asked. New,
 * edit and view do nothing until SetPhoneWindows has supplied the editor and card windows.
 */
#include "daybook/uPhone.h"

#include <tuple>
#include <vector>

#include "daybook/uDM.h"
#include "daybook/uMain.h"
#include "daybook/uPhoneIns.h"
#include "daybook/uPhoneView.h"
#include "platform/db/Field.h"
#include "platform/os/File.h"
#include "platform/os/Format.h"
#include "platform/os/Text.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/QtText.h"
#include "programs/EngineFaces.h"

namespace uphone {

// The tab's controls as designed: the tool bar and the search above the grid.
constexpr int32_t ToolButtonSide = 32;
// The room around a tool button's caption.
constexpr int32_t CaptionPadding = 20;
constexpr int32_t ToolBarTop = 4;
constexpr int32_t SearchTop = 44;
constexpr int32_t GridTop = 76;
constexpr int32_t PageWidth = 528;
// The page as the layout's row 2 sizes it.
constexpr int32_t PageHeight = 452;

}  // namespace uphone

// The photo lies under PhotoFolder in dm's program folder. For personId 42 this is
// "Pic\PhoneBook\42.jpg", passed to dm.ProgramFile.
std::string ContactPhotoFile(const TDM& dm, int32_t personId) {
  return dm.ProgramFile(PhotoFolder + IntToWideStr(personId) + u".jpg");
}

void TfMain::BuildPhonePage() {
  TabPhone = new QWidget;
  RzPageControl1->addWidget(TabPhone);
  // Each button says what it does: its caption, and its hint in full.
  const std::tuple<TPictureButton**, const char16_t*, const char16_t*, void (TfMain::*)()> buttons[] = {
      {&RzToolbarButton5, u"جدید", u"درج شماره جدید", &TfMain::RzToolbarButton5Click},
      {&RzToolbarButton6, u"ویرایش", u"ویرایش شماره انتخابی", &TfMain::RzToolbarButton6Click},
      {&RzToolbarButton7, u"حذف", u"حذف شماره انتخابی", &TfMain::RzToolbarButton7Click},
      {&RzToolbarButton8, u"ذخیره در فایل", u"ذخیره در فایل", &TfMain::RzToolbarButton8Click},
      {&RzToolbarButton9, u"خواندن از فایل", u"خواندن از فایل", &TfMain::RzToolbarButton9Click}};
  // The buttons run right to left, starting 8 px inside the page's right edge. A caption 40 px
  // wide gives a button 60 px wide at x 460 to 520, and the next button's right edge is then 456.
  int32_t right = uphone::PageWidth - 8;
  for (const auto& [button, caption, hint, click] : buttons) {
    *button = new TPictureButton(TabPhone);
    (*button)->setText(ToQString(caption));
    (*button)->setToolButtonStyle(Qt::ToolButtonTextOnly);
    (*button)->SetHint(hint);
    const int32_t width = (*button)->fontMetrics().horizontalAdvance((*button)->text()) + uphone::CaptionPadding;
    (*button)->setGeometry(right - width, uphone::ToolBarTop, width, uphone::ToolButtonSide);
    (*button)->setCursor(Qt::PointingHandCursor);
    // click is copied into the handler, so each button calls its own member. A null member leaves
    // the button with no handler.
    if (click != nullptr) (*button)->OnClick = ReportingErrors([this, click = click] { (this->*click)(); });
    right -= width + 4;
  }
  SearchEdit = new TEdit(TabPhone);
  SearchEdit->setPlaceholderText(QStringLiteral("جستجو"));
  SearchEdit->setGeometry(288, uphone::SearchTop, 232, 26);
  FieldCmbBox = new TComboBox(TabPhone);
  FieldCmbBox->setGeometry(148, uphone::SearchTop, 132, 26);
  FieldCmbBox->SetItems({u"نام", u"نام خانوادگی", u"تلفن ثابت", u"تلفن همراه"});
  FieldCmbBox->SetItemIndex(psLastName);
  GroupCmbBox = new TComboBox(TabPhone);
  GroupCmbBox->setGeometry(8, uphone::SearchTop, 132, 26);
  DBGrid1 = new TDBGrid(TabPhone);
  // The grid fills the page below the search with an 8 px margin: 512 by 368 px (452 - 76 - 8).
  DBGrid1->setGeometry(8, uphone::GridTop, uphone::PageWidth - 16, uphone::PageHeight - uphone::GridTop - 8);
  DBGrid1->SetReadOnly(true);
  DBGrid1->SetRowSelect(true);
  DBGrid1->SetColumns({{u"FName", u"نام", 110, Qt::AlignLeading},
                       {u"LName", u"نام خانوادگی", 150, Qt::AlignLeading},
                       {u"Tel1", u"تلفن ثابت", 110, Qt::AlignHCenter},
                       {u"Mobile1", u"تلفن همراه", 110, Qt::AlignHCenter}});
  DBGrid1->SetDataSource(&DM.tbPhoneBookDS);
  DBGrid1->OnDrawColumnCell = [this](TDBGrid&, TDrawColumnCell& cell) { DBGrid1DrawColumnCell(cell); };
  DBGrid1->OnDblClick = ReportingErrors([this] { DBGrid1DblClick(); });
  // Wired last, so that setting up the controls filters nothing.
  const TNotifyEvent search = ReportingErrors([this] { SearchEditChange(); });
  SearchEdit->OnChange = search;
  FieldCmbBox->OnChange = search;
  GroupCmbBox->OnChange = search;
  BtnPhone->OnClick = ReportingErrors([this] { BtnPhoneClick(); });
}

// Either window may be null; the handlers that use it then return without doing anything.
void TfMain::SetPhoneWindows(TfPhoneIns* editor, TfPhoneView* card) {
  FPhoneIns = editor;
  FPhoneView = card;
}

void TfMain::BtnPhoneClick() {
  RzPageControl1->setCurrentWidget(TabPhone);
  CaptionLabel->SetCaption(BtnPhone->Hint());
  ActName = u"Phone";
}

void TfMain::FillCombo() {
  // Item 0 is the all-groups entry, which SearchEditChange treats as no group.
  std::vector<std::u16string> titles{AllGroupsTitle}, values{AllGroupsValue};
  TZIXTable& groups = DM.tbGroup;
  for (groups.First(); !groups.Eof(); groups.Next()) {
    titles.push_back(groups.FieldByName(u"GTitle")->AsString());
    values.push_back(groups.FieldByName(u"GroupID")->AsString());
  }
  // Filling the list is not a choice of the user's.
  const TNotifyEvent handler = std::move(GroupCmbBox->OnChange);
  GroupCmbBox->OnChange = nullptr;
  GroupCmbBox->SetItems(titles, values);
  GroupCmbBox->SetItemIndex(0);
  GroupCmbBox->OnChange = handler;
}

void TfMain::SearchEditChange() {
  // Index 0 (all groups) or -1 (nothing chosen) gives an empty group, so the filter narrows by the
  // search alone.
  const std::u16string group = GroupCmbBox->ItemIndex() > 0 ? GroupCmbBox->Value() : std::u16string();
  TZIXTable& contacts = DM.tbPhoneBook;
  DM.PhoneSearch.Set(FieldCmbBox->ItemIndex(), SearchEdit->Text());
  contacts.SetFilter(PhoneGroupFilter(group));
  // The search's record test changed even where the filter text did not.
  if (contacts.Active()) contacts.Refresh();
}

void TfMain::DBGrid1DrawColumnCell(TDrawColumnCell& cell) {
  // The selected brush is set after the odd-row brush, so it wins. For example, RecNo 3 gets
  // PhoneOddRowColor unless that row is selected.
  if (cell.RecNo % 2 == 1) cell.BrushColor = PhoneOddRowColor;
  if (cell.Selected) {
    cell.BrushColor = PhoneSelectedRowColor;
    cell.FontColor = PhoneSelectedTextColor;
  }
}

// True when the write guard lets the database be written. When it refuses, the guard itself tells
// the user why.
bool TfMain::CanWriteDatabase() { return !WriteGuardRefuses(DM, FDialogs); }

bool TfMain::ManagedContactShown() const {
  return DM.tbPhoneBook.FieldByName(u"PType")->AsInteger() == ManagedContact;
}

void TfMain::DBGrid1DblClick() {
  // There is no contact to show on an empty table, and no window to show it in before
  // SetPhoneWindows.
  if (DM.tbPhoneBook.IsEmpty() || !FPhoneView) return;
  FPhoneView->ShowContact();
  FDialogs.ShowModalForm(*FPhoneView);
}

void TfMain::RzToolbarButton5Click() {
  if (!CanWriteDatabase() || !FPhoneIns) return;
  TZIXTable& contacts = DM.tbPhoneBook;
  // PType is set on the appended row before the editor opens, so a new contact counts as the
  // user's.
  contacts.Append();
  contacts.FieldByName(u"PType")->SetAsInteger(UserContact);
  FDialogs.ShowModalForm(*FPhoneIns);
}

void TfMain::RzToolbarButton6Click() {
  TZIXTable& contacts = DM.tbPhoneBook;
  if (contacts.IsEmpty() || !FPhoneIns) return;
  // The managed test comes before the write guard, so a managed row gets its own message even on a
  // read-only database.
  if (ManagedContactShown()) {
    FDialogs.ShowInformation(ManagedRowEditMessage, Caption());
    return;
  }
  if (!CanWriteDatabase()) return;
  contacts.Edit();
  FDialogs.ShowModalForm(*FPhoneIns);
}

void TfMain::RzToolbarButton7Click() {
  TZIXTable& contacts = DM.tbPhoneBook;
  if (contacts.IsEmpty()) return;
  if (ManagedContactShown()) {
    FDialogs.ShowInformation(ManagedDeleteMessage, Caption());
    return;
  }
  if (!CanWriteDatabase()) return;
  if (!FDialogs.AskYesNo(DeleteContactQuestion, Caption(), mtWarning)) return;
  // The path is taken while the row to delete is still current. Its photo goes first, since Delete
  // moves the table off this row.
  const std::string photo = ContactPhotoFile(DM, contacts.FieldByName(u"PersonID")->AsInteger());
  if (FileSystem().FileExists(photo)) FileSystem().DeleteFile(photo);
  contacts.Delete();
}
