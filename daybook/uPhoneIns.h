// The phone book's entry editor: one contact of tbPhoneBook.
//
// The main window puts the table into insert or edit state and shows this
// window modally; the edits are bound to the row. Save posts the row
// (a last name is required) and closes; every other way of closing
// cancels what was not saved, so the table is left browsing. The group is
// chosen by title from tbGroup, and the group editor opened from here
// shows its changes in the list at once.
//
// The web site button opens the typed address through the shell, only as
// an http or https link: a text without a scheme is taken as a host name
// and given "https://", and any other scheme is refused, so that a stored
// address can never start a program or open a local file.
#pragma once

#include <QPointer>
#include <optional>
#include <string>
#include <string_view>

#include "daybook/uDM.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

class TfGroup;

inline constexpr char16_t IncompleteContactMessage[] = u"لطفا مشخصات را بصورت کامل وارد نمایید";

// The web site as the link to open: http and https links as they are, a
// text without a scheme (a host name, maybe with a port) as https; nothing
// for an empty text or any other scheme.
std::optional<std::u16string> WebSiteLink(std::u16string_view site);

class TfPhoneIns : public TForm {
 public:
  // dm and dialogs outlive the window.
  TfPhoneIns(TDM& dm, TDialogs& dialogs);

  // The group editor, made after this window; not owned.
  void SetGroupEditor(TfGroup* groups);

  // Fills GroupDBCmbBox from tbGroup and shows the row's group in it.
  void FillCombo();
  void FormShow();
  void FormActivate();
  // Cancels the row's pending changes.
  void FormClose();
  void BtnSaveClick();
  void BtnCancelClick();
  // The group editor, then the group list again.
  void RzToolbarButton1Click();
  // Opens the web site.
  void RzToolbarButton2Click();
  // The edits' enter handlers. The keyboard layout is the desktop's input
  // method's to choose; the web site and e-mail edits run left to right.
  void FNameEditEnter() {}
  void AddressEditEnter() {}
  void WebSiteEditEnter() {}
  void EmailEditEnter() {}

  TDBEdit* FNameEdit;
  TDBEdit* LNameEdit;
  TDBEdit* Tel1Edit;
  TDBEdit* Tel2Edit;
  TDBEdit* Mobile1Edit;
  TDBEdit* Mobile2Edit;
  TDBEdit* AddressEdit;
  TComboBox* GroupDBCmbBox;
  TDBEdit* WebSiteEdit;
  TDBEdit* EmailEdit;
  TDBEdit* DakheliEdit;
  TDBMemo* PDescMemo;
  TButton* BtnSave;
  TButton* BtnCancel;
  TPictureButton* RzToolbarButton1;
  TPictureButton* RzToolbarButton2;

 private:
  void BuildControls();
  TDBEdit* AddEdit(const char16_t* field, int32_t left, int32_t top, int32_t width);
  // The chosen group into the row; none chosen leaves the row's group.
  void StoreGroup();

  TDM& DM;
  TDialogs& FDialogs;
  QPointer<TfGroup> FGroups;
};
