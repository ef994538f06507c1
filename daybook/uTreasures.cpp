// The treasures page: one item of devotional content for each day of the
// solar year in each of eight sections (a verse, a narration, a question
// and answer, a ruling, counsel, a saying, guardianship, a martyr). Each
// section reads its table's row keyed by the shown day's place in the year
// and writes it into the page's view by a fixed recipe of texts, styles
// and pictures. The pictures are files of the program folder's Pic\; a
// missing one is left out and the texts still show.
#include <QImage>
#include <QPalette>
#include <iostream>

#include "daybook/TextNumbers.h"
#include "daybook/uSections.h"
#include "daybook/utSolarDate.h"
#include "platform/db/Field.h"
#include "platform/os/ColorText.h"
#include "platform/os/File.h"
#include "platform/os/Format.h"
#include "platform/ui/QtText.h"
#include "programs/EngineFaces.h"

// The current row of a section's query; a day without a row reads every
// column as empty text and every number as 0.
class TSectionRow {
 public:
  explicit TSectionRow(const TDataSet& rows) : FRows(rows), FEmpty(rows.IsEmpty()) {}
  std::u16string Text(std::u16string_view column) const {
    return FEmpty ? std::u16string() : FRows.FieldByName(column)->AsString();
  }
  int32_t Integer(std::u16string_view column) const {
    return FEmpty ? 0 : FRows.FieldByName(column)->AsInteger();
  }

 private:
  const TDataSet& FRows;
  bool FEmpty;
};

namespace utreasures {

using namespace section_style;

// The section buttons' place in their panel: right to left, this far apart.
constexpr int32_t SectionButtonStep = 60;
constexpr int32_t SectionButtonWidth = 56;
constexpr int32_t SectionButtonHeight = 44;
// The blanks between the answering service's title and its address.
constexpr char16_t SixteenBlanks[] = u"                ";

// The narration's pictures by WNum: the narrator's mark beside the writer,
// and the picture under the text (WNum 0 to 13; none past them).
constexpr const char16_t* MasoomPictures[] = {
    u"masoom (1).png",  u"masoom (2).png",  u"masoom (4).png",  u"masoom (5).png",  u"masoom (6).png",
    u"masoom (7).png",  u"masoom (8).png",  u"masoom (9).png",  u"masoom (10).png", u"masoom (11).png",
    u"masoom (12).png", u"masoom (13).png", u"masoom (14).png", u"masoom (3).png"};
constexpr char16_t HadisPictureFolder[] = u"Pic\\Hadis\\";

// The section texts' queries, each followed by the day's key.
constexpr char16_t QuranSelect[] = u"SELECT Q.* From tbQuran Q\r\nWhere Q.QID = ";
constexpr char16_t HadisSelect[] = u"SELECT H.* From tbHadis H\r\nWhere H.HID = ";
constexpr char16_t QASelect[] = u"SELECT Q.* From tbQA Q\r\nWhere Q.QID = ";
constexpr char16_t AhkamSelect[] = u"SELECT A.* From tbAhkam A\r\nWhere A.HokmID = ";
constexpr char16_t MoshavereSelect[] = u"SELECT M.* From tbMoshavere M\r\nWhere M.MID = ";
constexpr char16_t SokhanSelect[] = u"SELECT S.* From tbSokhan S\r\nWhere S.SID = ";
constexpr char16_t VelayatSelect[] = u"SELECT V.* From tbVelayat V\r\nWhere V.VID = ";
constexpr char16_t ShohadaSelect[] = u"SELECT S.* From tbShohada S\r\nWhere S.SID = ";

std::u16string DoaPicture(int32_t WNum) {
  const char16_t* name = WNum == 0    ? u"doa(1).png"
                         : WNum == 13 ? u"doa(4).png"
                         : WNum == 12 ? u"doa(3).png"
                                      : u"doa(2).png";
  return HadisPictureFolder + std::u16string(name);
}

std::u16string MasoomPicture(int32_t WNum) {
  constexpr int32_t count = int32_t(std::size(MasoomPictures));
  if (WNum < 0 || WNum >= count) return {};
  return HadisPictureFolder + std::u16string(MasoomPictures[WNum]);
}

// An empty centred line in the small style, between blocks.
void Spacer(TRichView& view) { view.AddNLWTag(u"", TahomaBlack, CenteredParagraph, 0); }

// The subject between two spacers, centred.
void AddSubject(TRichView& view, const std::u16string& subject) {
  Spacer(view);
  view.AddNLWTag(subject, Heading, CenteredParagraph, 0);
  Spacer(view);
}

// A labelled note (a footnote, a source) under an empty line; nothing for
// a note of blanks and line breaks.
void AddNote(TRichView& view, std::u16string_view label, const std::u16string& note) {
  if (Trim(note).empty()) return;
  view.AddNLWTag(u"", Heading, RightParagraph, 0);
  view.AddNLWTag(label, Heading, RightParagraph, 0);
  view.AddTextNL(note, Normal2, RightParagraph, RightParagraph);
}

// Under a rule, the answering service's title and its link.
void AddAnsweringService(TRichView& view, const std::u16string& title, const std::u16string& link, int32_t tag) {
  view.AddBreak();
  view.AddNLWTag(title, Normal3, RightParagraph, 0);
  view.AddNLWTag(SixteenBlanks, Normal3, ContinueParagraph, 0);
  view.AddNLWTag(link, Jump1, ContinueParagraph, tag);
}

TPictureButton* MakeSectionButton(QWidget* parent, int32_t place) {
  auto* button = new TPictureButton(parent);
  button->setGeometry(parent->width() - (place + 1) * SectionButtonStep + (SectionButtonStep - SectionButtonWidth) / 2,
                      2, SectionButtonWidth, SectionButtonHeight);
  return button;
}

}  // namespace utreasures

void TfMain::BuildTreasuresPage() {
  TabTreasures = new QWidget;
  RzPageControl1->addWidget(TabTreasures);
  // The section's title stands on the window, above the pages.
  CaptionLabel = new TGradientLabel(this);
  CaptionLabel->setGeometry(176, 8, 360, 32);
  CaptionLabel->setAlignment(Qt::AlignCenter);
  TreasuresPageScroller = new TPageScroller(TabTreasures);
  TreasuresPageScroller->setGeometry(8, 8, 512, 56);
  QPalette cream = TreasuresPageScroller->palette();
  cream.setColor(QPalette::Window, ToQColor(clCream));
  TreasuresPageScroller->setPalette(cream);
  TreasuresPanel = new TPanel(TreasuresPageScroller->Content());
  TreasuresPanel->setGeometry(16, 4, 480, 48);
  TreasuresPageScroller->SetContentSize(496, 52);
  const std::pair<TPictureButton**, void (TfMain::*)()> buttons[] = {
      {&BtnQuran, &TfMain::BtnQuranClick},         {&BtnHadis, &TfMain::BtnHadisClick},
      {&BtnAhkam, &TfMain::BtnAhkamClick},         {&BtnQA, &TfMain::BtnQAClick},
      {&BtnMoshavere, &TfMain::BtnMoshavereClick}, {&BtnSokhan, &TfMain::BtnSokhanClick},
      {&BtnSire, &TfMain::BtnSireClick},           {&BtnVelayat, &TfMain::BtnVelayatClick}};
  int32_t place = 0;
  for (const auto& [button, click] : buttons) {
    *button = utreasures::MakeSectionButton(TreasuresPanel, place++);
    (*button)->OnClick = ReportingErrors([this, click = click] { (this->*click)(); });
  }
  TreasuresRichView = new TRichView(RVStyle1, TabTreasures);
  TreasuresRichView->setGeometry(8, 70, 512, 370);
  TreasuresRichView->setFrameShape(QFrame::NoFrame);
  TreasuresRichView->SetRightToLeft(true);
  TreasuresRichView->OnJump = [this](int32_t tag) {
    ReportingErrors([this, tag] { TreasuresRichViewJump(tag); })();
  };
  TreasuresImage = new TImage(TabTreasures);
  TreasuresImage->setGeometry(16, 344, 96, 96);
  TreasuresImage->SetStretch(true);
}

void TfMain::SetTreasuresDesign() {
  // Row 2 colours the pages, and the scroller with them.
  if (const TDesignRow* row = DesignRow(2)) {
    QPalette palette = TreasuresPageScroller->palette();
    palette.setColor(QPalette::Window, ToQColor(StringToColor(row->FontColor)));
    TreasuresPageScroller->setPalette(palette);
  }
  if (const TDesignRow* row = DesignRow(50)) PlaceByRow(*TreasuresPageScroller, *row);
  if (const TDesignRow* row = DesignRow(70)) {
    PlaceByRow(*TreasuresPanel, *row);
    TreasuresPageScroller->SetContentSize(row->PLeft + row->PWidth, row->PUp + row->PHeight);
  }
  if (const TDesignRow* row = DesignRow(51)) {
    PlaceByRow(*TreasuresRichView, *row);
    TreasuresRichView->SetColor(TRVColor(StringToColor(row->FontColor)));
  }
  if (const TDesignRow* row = DesignRow(47)) {
    PlaceByRow(*CaptionLabel, *row);
    QFont font = CaptionLabel->font();
    font.setFamily(ToQString(row->FontName));
    font.setPointSize(row->FontSize);
    CaptionLabel->setFont(font);
    CaptionLabel->SetFontColor(StringToColor(row->FontColor));
  }
  ApplyPicture(*TreasuresImage, 31);
  // The page's picture lies in the view's corner under the text, so that
  // it never hides a word or the answering service's link; the picture
  // control only holds it.
  TreasuresImage->hide();
  if (!TreasuresImage->Empty())
    TreasuresRichView->SetCornerPicture(TreasuresImage->Picture().scaled(TreasuresImage->size(), Qt::KeepAspectRatio,
                                                                          Qt::SmoothTransformation));
  const std::tuple<int32_t, TPictureButton*, int32_t> buttons[] = {
      {33, BtnQuran, 16},     {34, BtnHadis, 17},  {35, BtnAhkam, 18}, {36, BtnQA, 19},
      {37, BtnMoshavere, 20}, {44, BtnSokhan, 27}, {45, BtnSire, 28},  {46, BtnVelayat, 29}};
  for (const auto& [id, button, picId] : buttons) {
    if (const TDesignRow* row = DesignRow(id)) {
      button->resize(row->PWidth, row->PHeight);
      button->SetHint(row->FontName);
      button->setVisible(row->FontSize == VisibleFontSize);
    }
    ApplyButtonPicture(*button, picId);
  }
}

void TfMain::ApplyButtonPicture(TPictureButton& button, int32_t picId) {
  const TField* picture = FindPicture(picId);
  if (picture == nullptr) return;
  const TBytes bytes = picture->AsBytes();
  button.LoadPicture(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
}

bool TfMain::AddPictureFile(TRichView& view, std::u16string_view name, int32_t paraStyle) {
  const std::string path = DM.ProgramFile(name);
  if (!FileSystem().FileExists(path)) return false;
  std::unique_ptr<TFile> file = FileSystem().OpenFile(path, TFileAccess::ReadOnly);
  QByteArray bytes(qsizetype(file->GetSize()), '\0');
  bytes.resize(qsizetype(file->Read(bytes.data(), bytes.size(), 0)));
  file->Close();
  QImage picture;
  if (!picture.loadFromData(bytes, "PNG")) return false;
  view.AddPictureEx(section_style::PictureItemName, picture, paraStyle, section_style::PictureOnLineMiddle);
  return true;
}

void TfMain::RunSection(std::u16string_view name, std::u16string_view select, const TPictureButton& button,
                        const std::function<void(const TSectionRow&)>& write) {
  const uint16_t key = DayCountInDate(ShownDate.CalDay, ShownDate.CalMonth);
  TZIXQuery& query = DM.QryDefult;
  query.Close();
  query.SetSQL(std::u16string(select) + IntToWideStr(key));
  query.Open();
  TreasuresRichView->Clear();
  write(TSectionRow(query));
  query.Close();
  TreasuresRichView->Format();
  TreasuresRichView->ScrollTo(0);
  CaptionLabel->SetCaption(button.Hint());
  ActName = name;
}

void TfMain::BtnQuranClick() {
  using namespace section_style;
  RunSection(u"Quran", utreasures::QuranSelect, *BtnQuran, [this](const TSectionRow& row) {
    TRichView& view = *TreasuresRichView;
    utreasures::Spacer(view);
    view.AddNLWTag(row.Text(u"Subject"), Heading, CenteredParagraph, 0);
    AddPictureFile(view, u"Pic\\quraan1.png", RightParagraph);
    view.AddTextNL(row.Text(u"AText"), Quran, RightParagraph, RightParagraph);
    utreasures::Spacer(view);
    AddPictureFile(view, u"Pic\\quraan2.png", RightParagraph);
    view.AddTextNL(row.Text(u"ATrans"), Normal2, RightParagraph, RightParagraph);
    view.AddNLWTag(u"آیه ", NormalText, LeftParagraph, 0);
    view.AddNLWTag(row.Text(u"ANum"), Normal2, ContinueParagraph, 0);
    view.AddNLWTag(u" از سوره مبارکه ", NormalText, ContinueParagraph, 0);
    view.AddNLWTag(row.Text(u"SName"), Normal2, ContinueParagraph, 0);
    AddPictureFile(view, u"Pic\\quraan3.png", RightParagraph);
    view.AddTextNL(row.Text(u"Tafsir"), FontStyle, RightParagraph, RightParagraph);
  });
}

void TfMain::BtnHadisClick() {
  using namespace section_style;
  RunSection(u"Hadis", utreasures::HadisSelect, *BtnHadis, [this](const TSectionRow& row) {
    TRichView& view = *TreasuresRichView;
    const int32_t WNum = row.Integer(u"WNum");
    utreasures::AddSubject(view, row.Text(u"HTitle"));
    view.AddNLWTag(row.Text(u"Writer"), NormalText, RightParagraph, 0);
    AddPictureFile(view, utreasures::DoaPicture(WNum), ContinueParagraph);
    view.AddTextNL(Trim(row.Text(u"HText")), Hadis, RightParagraph, RightParagraph);
    utreasures::Spacer(view);
    view.AddTextNL(row.Text(u"HTrans"), FontStyle, RightParagraph, RightParagraph);
    const std::u16string mine = row.Text(u"Mine");
    if (!Trim(mine).empty()) view.AddTextNL(mine, Normal2, LeftParagraph, RightParagraph);
    const std::u16string masoom = utreasures::MasoomPicture(WNum);
    if (!masoom.empty()) AddPictureFile(view, masoom, CenteredParagraph);
  });
}

void TfMain::BtnQAClick() {
  using namespace section_style;
  RunSection(u"QA", utreasures::QASelect, *BtnQA, [this](const TSectionRow& row) {
    TRichView& view = *TreasuresRichView;
    utreasures::AddSubject(view, row.Text(u"Subject"));
    AddPictureFile(view, u"Pic\\ahkaam1.png", RightParagraph);
    view.AddTextNL(row.Text(u"QText"), Normal2, RightParagraph, RightParagraph);
    utreasures::Spacer(view);
    AddPictureFile(view, u"Pic\\ahkaam2.png", RightParagraph);
    view.AddTextNL(row.Text(u"AText"), FontStyle, RightParagraph, RightParagraph);
    utreasures::AddNote(view, u"پی نوشت:", row.Text(u"Mine"));
    utreasures::Spacer(view);
    utreasures::AddAnsweringService(view, Links.AnswerTitle, Links.AnswerAddress, 3);
  });
}

void TfMain::BtnAhkamClick() {
  using namespace section_style;
  RunSection(u"Ahkam", utreasures::AhkamSelect, *BtnAhkam, [this](const TSectionRow& row) {
    TRichView& view = *TreasuresRichView;
    AddPictureFile(view, u"Pic\\ahkaam1.png", RightParagraph);
    view.AddTextNL(row.Text(u"QText"), Normal2, RightParagraph, RightParagraph);
    view.AddTextNL(u"", Normal2, RightParagraph, RightParagraph);
    AddPictureFile(view, u"Pic\\ahkaam2.png", RightParagraph);
    view.AddTextNL(row.Text(u"AText"), FontStyle, RightParagraph, RightParagraph);
    utreasures::Spacer(view);
    utreasures::Spacer(view);
    utreasures::AddAnsweringService(view, Links.AnswerTitle, WithoutScheme(Links.AnswerAddress), 2);
  });
}

void TfMain::BtnMoshavereClick() {
  using namespace section_style;
  RunSection(u"Moshaver", utreasures::MoshavereSelect, *BtnMoshavere, [this](const TSectionRow& row) {
    TRichView& view = *TreasuresRichView;
    utreasures::AddSubject(view, row.Text(u"Subject"));
    view.AddTextNL(row.Text(u"QText"), FontStyle, RightParagraph, RightParagraph);
    utreasures::AddNote(view, u"منبع", row.Text(u"Mine"));
  });
}

namespace utreasures {

// The sayings and guardianship recipe, on the section's own text column.
void WriteSaying(TRichView& view, const TSectionRow& row, std::u16string_view textColumn) {
  AddSubject(view, row.Text(u"Subject"));
  view.AddTextNL(row.Text(textColumn), FontStyle, RightParagraph, RightParagraph);
  view.AddTextNL(u"", Normal2, LeftParagraph, RightParagraph);
  view.AddTextNL(row.Text(u"Writer"), Normal2, LeftParagraph, RightParagraph);
  const std::u16string mine = row.Text(u"Mine");
  if (!Trim(mine).empty()) view.AddTextNL(mine, Normal3, RightParagraph, RightParagraph);
}

}  // namespace utreasures

void TfMain::BtnSokhanClick() {
  RunSection(u"Sokhan", utreasures::SokhanSelect, *BtnSokhan,
             [this](const TSectionRow& row) { utreasures::WriteSaying(*TreasuresRichView, row, u"QText"); });
}

void TfMain::BtnVelayatClick() {
  RunSection(u"Velayat", utreasures::VelayatSelect, *BtnVelayat,
             [this](const TSectionRow& row) { utreasures::WriteSaying(*TreasuresRichView, row, u"VText"); });
}

void TfMain::BtnSireClick() { ShowShohada(); }

void TfMain::ShowShohada() {
  using namespace section_style;
  RunSection(u"Shohada", utreasures::ShohadaSelect, *BtnSire, [this](const TSectionRow& row) {
    TRichView& view = *TreasuresRichView;
    AddPictureFile(view, u"Pic\\shahid3.png", CenteredParagraph);
    // The name follows its picture on the line, or starts the line alone.
    const bool pictured = AddPictureFile(view, u"Pic\\shahid.png", RightParagraph);
    view.AddNLWTag(row.Text(u"Shahid"), Heading, pictured ? ContinueParagraph : RightParagraph, 0);
    view.AddNLWTag(u"", Heading, RightParagraph, 0);
    view.AddNLWTag(row.Text(u"QText"), FontStyle, RightParagraph, 0);
    view.AddNLWTag(u"", Heading, RightParagraph, 0);
    view.AddTextNL(row.Text(u"Ravi"), Normal2, RightParagraph, RightParagraph);
  });
  RzPageControl1->setCurrentWidget(TabTreasures);
}

void TfMain::BtnTreasuresClick() {
  RzPageControl1->setCurrentWidget(TabTreasures);
  CaptionLabel->SetCaption(BtnTreasures->Hint());
  BtnSokhanClick();
}

void TfMain::TreasuresRichViewJump(int32_t) {
  // Every link of a ruling or an answer leads to the answering service.
  if (ActName == u"Ahkam" || ActName == u"QA") OpenLink(Links.AnswerAddress);
}

void TfMain::OpenLink(const std::u16string& address) {
  if (DM.Shell().OpenLink(address) == TOpenResult::Refused)
    std::cerr << "Daybook: a link that is not http, https or mailto was not opened\n";
}
