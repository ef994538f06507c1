// The phone book's contact card: the current contact of tbPhoneBook with
// its group's title and its photo.
//
// The photo is PersonID + ".jpg" in the program's Pic\PhoneBook\ folder,
// 100 pixels wide. A click on it lets the user pick a JPEG picture, which
// is scaled to that width (ResizeJPG) and saved as the contact's photo;
// cancelling the chooser offers to delete the photo. Managed contacts'
// photos are not changed.
#pragma once

#include <cstdint>
#include <string>

#include "daybook/uDM.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

// The width the photos are saved in.
constexpr int32_t PhotoWidth = 100;
// The group label of a contact whose group is not in tbGroup.
inline constexpr char16_t NoGroupTitle[] = u"بدون گروه";
inline constexpr char16_t DeletePhotoQuestion[] = u"آيا مايل به حذف تصوير قبلي مي باشيد؟";
// The picture the card shows after a click on a contact without a photo.
inline constexpr char16_t CardNoPhotoFile[] = u"Pic\\Null.png";

// The height of a width x height picture scaled to targetWidth, rounded to
// the nearest pixel with halves to even (at least one pixel).
int32_t ScaledPhotoHeight(int32_t width, int32_t height, int32_t targetWidth);

class TfPhoneView : public TForm {
 public:
  // dm and dialogs outlive the window.
  TfPhoneView(TDM& dm, TDialogs& dialogs);

  // The current contact on the card: its fields, its group's title and its
  // photo, else the photo folder's null.png, else no picture.
  void ShowContact();
  void RzBackground1Click();
  // Scales the JPEG picture source to width W and saves it as JPEG under
  // target with the extension ".jpg", the one the photos are looked up by.
  // A source that is no JPEG picture raises EInvalidGraphic and leaves the
  // target as it was.
  void ResizeJPG(const std::u16string& source, const std::u16string& target, int32_t W);

  TLabel* FNameLabel;
  TLabel* LNameLabel;
  TLabel* Tel1Label;
  TLabel* Tel2Label;
  TLabel* DakheliLabel;
  TLabel* Mobile1Label;
  TLabel* Mobile2Label;
  TLabel* WebSiteLabel;
  TLabel* EmailLabel;
  TLabel* AddressLabel;
  TLabel* GroupLabel;
  TImage* RzBackground1;

 private:
  void BuildControls();
  // Loads the file into the photo area, or clears it when it is missing.
  bool ShowPicture(const std::string& path);

  TDM& DM;
  TDialogs& FDialogs;
};
