#include "daybook/uMedia.h"

#include <QVBoxLayout>
#include <string>
#include <vector>

#include "platform/db/Field.h"
#include "programs/EngineFaces.h"

namespace umedia {

constexpr char16_t MediaCaption[] = u"مدیا";
constexpr int32_t MediaWidth = 640;
constexpr int32_t MediaHeight = 480;
// The albums' folders beside the program, one per album by its place in
// the list.
constexpr char AlbumFolder[] = "Files/Image/";

}  // namespace umedia

TfMedia::TfMedia(TDM& dm) : DM(dm) {
  BuildControls();
  OnCreate = [this](TForm&) { ReportingErrors([this] { FormCreate(); })(); };
  // A hidden album shows nobody its pictures: the show runs while the window does.
  OnShow = [this](TForm&) { AdvSmoothSlideShow1->Start(); };
  OnHide = [this](TForm&) { AdvSmoothSlideShow1->Stop(); };
}

void TfMedia::BuildControls() {
  SetCaption(umedia::MediaCaption);
  SetPosition(poScreenCenter);
  SetClientSize(umedia::MediaWidth, umedia::MediaHeight);
  setLayoutDirection(Qt::RightToLeft);
  RzComboBox1 = new TComboBox(this);
  RzComboBox1->setEditable(false);
  AdvSmoothSlideShow1 = new TSlideShow(this);
  AdvSmoothSlideShow1->SetStretch(true);
  AdvSmoothSlideShow1->SetInterval(AlbumPictureMilliseconds);
  AdvSmoothSlideShow1->OnDblClick = ReportingErrors([this] { AdvSmoothSlideShow1DblClick(); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(RzComboBox1);
  layout->addWidget(AdvSmoothSlideShow1, 1);
}

void TfMedia::FormCreate() {
  std::vector<std::u16string> titles, ids;
  TZIXQuery& albums = DM.QryDefult;
  albums.Close();
  albums.SetSQL(u"SELECT * From tbAlbum");
  albums.Open();
  for (albums.First(); !albums.Eof(); albums.Next()) {
    titles.push_back(albums.FieldByName(u"ATitle")->AsString());
    ids.push_back(albums.FieldByName(u"AlbumID")->AsString());
  }
  albums.Close();
  // Filled without the change event: the first album loads once, below.
  RzComboBox1->OnChange = nullptr;
  RzComboBox1->SetItems(titles, ids);
  RzComboBox1->SetItemIndex(0);
  RzComboBox1->OnChange = ReportingErrors([this] { RzComboBox1Change(); });
  RzComboBox1Change();
  FS = false;
}

void TfMedia::RzComboBox1Change() {
  AdvSmoothSlideShow1->Clear();
  const int32_t album = RzComboBox1->ItemIndex();
  if (album < 0) return;
  AdvSmoothSlideShow1->AddFolder(DM.Folder() + umedia::AlbumFolder + std::to_string(album));
}

void TfMedia::AdvSmoothSlideShow1DblClick() {
  if (!FS) {
    FNormalGeometry = geometry();
    RzComboBox1->hide();
    setWindowState(windowState() | Qt::WindowFullScreen);
    FS = true;
  } else {
    setWindowState(windowState() & ~Qt::WindowFullScreen);
    RzComboBox1->show();
    // Back where and as large as it was: a window manager may keep the
    // full screen's size for the normal state.
    if (FNormalGeometry.isValid()) setGeometry(FNormalGeometry);
    FS = false;
  }
}
