/*
 * Builds the read-only contact card and fills it from the current row of DM.tbPhoneBook.
 * ShowContact copies the fields into the value labels and finds the group's title by locating
 * GroupID in DM.tbGroup. It then loads the contact's photo file, else a program picture. A click
 * on the photo either scales a chosen JPEG into the contact's photo file through ResizeJPG, or
 * offers to delete that file, and then reloads the photo area.
 */
#include "daybook/uPhoneView.h"

#include <QBuffer>
#include <QImage>
#include <cmath>

#include "daybook/uPhone.h"
#include "platform/db/Field.h"
#include "platform/os/File.h"
#include "platform/os/Paths.h"
#include "platform/os/Text.h"
#include "programs/EngineFaces.h"

namespace uphoneview {

constexpr char16_t CardCaption[] = u"مشخصات";
constexpr int32_t CardWidth = 420;
constexpr int32_t CardHeight = 380;
constexpr int32_t RowHeight = 24;
constexpr int32_t CaptionWidth = 90;
constexpr int32_t ValueWidth = 180;
constexpr int32_t PhotoAreaSide = 120;
// The quality the scaled photos are saved with (Qt's default).
constexpr int32_t PhotoQuality = -1;

// The array is first sized to the file's size and then shrunk to the byte count Read returns, so a
// short read leaves no trailing zeros.
QByteArray ReadFileBytes(const std::string& path) {
  std::unique_ptr<TFile> file = FileSystem().OpenFile(path, TFileAccess::ReadOnly);
  QByteArray bytes(qsizetype(file->GetSize()), '\0');
  bytes.resize(qsizetype(file->Read(bytes.data(), bytes.size(), 0)));
  file->Close();
  return bytes;
}

// The path with its extension, if any, replaced by extension.
std::string WithExtension(const std::string& path, const std::string& extension) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // Only a dot after the last '/' marks an extension: "a/12.png" becomes "a/12.jpg", and "a.b/12"
  // becomes "a.b/12.jpg".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? path.substr(0, dot) : path) + extension;
}

}  // namespace uphoneview

int32_t ScaledPhotoHeight(int32_t width, int32_t height, int32_t targetWidth) {
  // A zero or negative width, height or target width throws, which also rules out division by zero
  // below.
  if (width <= 0 || height <= 0 || targetWidth <= 0) throw EInvalidGraphic("Invalid picture size");
  // The division as written (height / (width / target)); nearbyint rounds
  // halves to even in the default rounding mode.
  const double scaled = std::nearbyint(double(height) / (double(width) / double(targetWidth)));
  // For example, 640x480 scaled to width 100 gives 480 / 6.4 = 75. 200x5 gives 2.5, which rounds
  // to 2. 1000x4 gives 0.4, which rounds to 0 and is raised to 1.
  return scaled < 1 ? 1 : int32_t(scaled);
}

TfPhoneView::TfPhoneView(TDM& dm, TDialogs& dialogs) : DM(dm), FDialogs(dialogs) { BuildControls(); }

void TfPhoneView::BuildControls() {
  using namespace uphoneview;
  SetCaption(CardCaption);
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientSize(CardWidth, CardHeight);
  setLayoutDirection(Qt::RightToLeft);
  // Each entry pairs the address of a value-label member with its caption, so the loop creates the
  // label and stores it in that member.
  const std::pair<TLabel**, const char16_t*> rows[] = {
      {&FNameLabel, u"نام:"},          {&LNameLabel, u"نام خانوادگی:"}, {&GroupLabel, u"گروه:"},
      {&Tel1Label, u"تلفن ثابت 1:"},  {&Tel2Label, u"تلفن ثابت 2:"},   {&DakheliLabel, u"داخلی:"},
      {&Mobile1Label, u"تلفن همراه 1:"}, {&Mobile2Label, u"تلفن همراه 2:"}, {&WebSiteLabel, u"وب سایت:"},
      {&EmailLabel, u"پست الکترونیک:"}, {&AddressLabel, u"آدرس:"}};
  int32_t top = 12;
  // captionLeft = 420 - 12 - 90 = 318, so the values span 134 to 314, just right of the 120-pixel
  // photo area at 12.
  const int32_t captionLeft = CardWidth - 12 - CaptionWidth;
  for (const auto& [value, caption] : rows) {
    auto* captionLabel = new TLabel(this);
    captionLabel->SetCaption(caption);
    captionLabel->setGeometry(captionLeft, top, CaptionWidth, RowHeight);
    *value = new TLabel(this);
    (*value)->setGeometry(captionLeft - ValueWidth - 4, top, ValueWidth, RowHeight);
    // Every value starts beside its caption, a number or an address in
    // Latin letters as well as a Persian name.
    (*value)->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    // Rows step by 28 pixels, so the eleventh row, the address, starts at 12 + 10 * 28 = 292.
    top += RowHeight + 4;
  }
  AddressLabel->setWordWrap(true);
  // The address is the last row, so its doubled height (292 to 340) overlaps nothing and still
  // ends inside the 380-pixel card.
  AddressLabel->resize(ValueWidth, 2 * RowHeight);
  RzBackground1 = new TImage(this);
  RzBackground1->setGeometry(12, 12, PhotoAreaSide, PhotoAreaSide);
  RzBackground1->setAlignment(Qt::AlignCenter);
  RzBackground1->setCursor(Qt::PointingHandCursor);
  RzBackground1->OnClick = ReportingErrors([this] { RzBackground1Click(); });
}

bool TfPhoneView::ShowPicture(const std::string& path) {
  if (!FileSystem().FileExists(path)) return false;
  RzBackground1->LoadFromFile(Utf8ToWide(path));
  return true;
}

void TfPhoneView::ShowContact() {
  TZIXTable& contacts = DM.tbPhoneBook;
  const std::pair<TLabel*, const char16_t*> fields[] = {
      {FNameLabel, u"FName"},     {LNameLabel, u"LName"},     {Tel1Label, u"Tel1"},     {Tel2Label, u"Tel2"},
      {DakheliLabel, u"Dakheli"}, {Mobile1Label, u"Mobile1"}, {Mobile2Label, u"Mobile2"}, {WebSiteLabel, u"WebSite"},
      {EmailLabel, u"Email"},     {AddressLabel, u"Address"}};
  for (const auto& [label, field] : fields) label->SetCaption(contacts.FieldByName(field)->AsString());
  const TField* group = contacts.FieldByName(u"GroupID");
  // A null GroupID skips the lookup. Locate moves tbGroup's cursor, and GTitle is read from there
  // only when a matching group was found.
  const bool found = !group->IsNull() && DM.tbGroup.Locate(u"GroupID", Variant(group->AsInteger()), 0);
  GroupLabel->SetCaption(found ? DM.tbGroup.FieldByName(u"GTitle")->AsString() : std::u16string(NoGroupTitle));
  const int32_t person = contacts.FieldByName(u"PersonID")->AsInteger();
  // The contact's own photo comes first, then the program's no-photo picture, and otherwise an
  // empty pixmap.
  if (!ShowPicture(ContactPhotoFile(DM, person)) && !ShowPicture(DM.ProgramFile(NoPhotoFile)))
    RzBackground1->SetPicture(QPixmap());
}

void TfPhoneView::RzBackground1Click() {
  TZIXTable& contacts = DM.tbPhoneBook;
  // Managed contacts get a message, and their photo file is not touched.
  if (contacts.FieldByName(u"PType")->AsInteger() == ManagedContact) {
    FDialogs.ShowInformation(ManagedRowEditMessage, Caption());
    return;
  }
  const std::string photo = ContactPhotoFile(DM, contacts.FieldByName(u"PersonID")->AsInteger());
  // A picked file replaces the photo. Cancelling the chooser asks before deleting, and only a
  // photo file that exists is deleted.
  if (const std::optional<std::u16string> picked = FDialogs.OpenPictureName()) {
    ResizeJPG(*picked, Utf8ToWide(photo), PhotoWidth);
  } else if (FDialogs.AskYesNo(DeletePhotoQuestion, Caption(), mtInformation) && FileSystem().FileExists(photo)) {
    FileSystem().DeleteFile(photo);
  }
  // After the change the area is reloaded from the photo's path, so a deleted photo gives way to
  // CardNoPhotoFile.
  if (!ShowPicture(photo) && !ShowPicture(DM.ProgramFile(CardNoPhotoFile))) RzBackground1->SetPicture(QPixmap());
}

void TfPhoneView::ResizeJPG(const std::u16string& source, const std::u16string& target, int32_t W) {
  QImage picture;
  if (!picture.loadFromData(uphoneview::ReadFileBytes(NativePath(source)), "JPEG"))
    throw EInvalidGraphic("JPEG error #53");
  const int32_t H = ScaledPhotoHeight(picture.width(), picture.height(), W);
  // Ignoring the aspect ratio does not distort the picture, because H is already derived from the
  // source's proportions.
  const QImage scaled = picture.scaled(W, H, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QByteArray bytes;
  // The image is encoded into memory first, so a failed encode throws before the target file is
  // created.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!scaled.save(&buffer, "JPEG", uphoneview::PhotoQuality)) throw EInvalidGraphic("JPEG error #54");
  // Whatever extension the target has, the file is written with ".jpg", for example "12.png"
  // becomes "12.jpg".
  std::unique_ptr<TFile> file = FileSystem().CreateFile(uphoneview::WithExtension(NativePath(target), ".jpg"), false);
  file->Write(bytes.constData(), bytes.size(), 0);
  file->Close();
}
