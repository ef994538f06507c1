// The main window's layout from the design tables: each control's row of
// tbMainDesign and its picture of tbPic, and the chosen background of
// tbBackground. A row, picture or background file the program lacks leaves
// the control as the window built it, with one line on standard error
// naming what was missing.
#include <QFont>
#include <iostream>

#include "daybook/uMain.h"
#include "platform/db/BlobField.h"
#include "platform/db/Field.h"
#include "platform/os/ColorText.h"
#include "platform/os/File.h"
#include "platform/os/NumberText.h"
#include "platform/os/Text.h"
#include "platform/ui/QtText.h"

namespace umain_design {

// Rows 5 to 10: the prayer panel's caption and value labels.
constexpr int32_t FirstPrayerLineRow = 5;
// Rows 12 to 21: the day panel's labels, in this order.
constexpr int32_t FirstDayLabelRow = 12;
// Row 49's FontColor for a horizontal tool strip.
constexpr int32_t HorizontalToolStrip = 1;
// The space before each section button along the tool strip.
constexpr int32_t ToolButtonGap = 4;
// The folder of the background pictures, under the program's folder.
constexpr char16_t BackgroundFolder[] = u"Pic\\bg\\";

// A text column read as an integer, as the field would give it: empty
// (null) is 0, anything but a number raises the conversion error.
int32_t RowInteger(const std::u16string& text) { return text.empty() ? 0 : StrToInt(text); }

TDesignRow ReadRow(const TDataSet& rows) {
  TDesignRow row;
  row.PHeight = rows.FieldByName(u"PHeight")->AsInteger();
  row.PWidth = rows.FieldByName(u"PWidth")->AsInteger();
  row.PLeft = rows.FieldByName(u"PLeft")->AsInteger();
  row.PUp = rows.FieldByName(u"PUp")->AsInteger();
  row.FontName = rows.FieldByName(u"FontName")->AsString();
  row.FontSize = rows.FieldByName(u"FontSize")->AsInteger();
  row.FontColor = rows.FieldByName(u"FontColor")->AsString();
  return row;
}

void SetFont(TLabel& label, const TDesignRow& row) {
  QFont font = label.font();
  font.setFamily(ToQString(row.FontName));
  font.setPointSize(row.FontSize);
  label.setFont(font);
  label.SetFontColor(StringToColor(row.FontColor));
}

template <class Control>
void SetHintAndVisibility(Control& control, const TDesignRow& row) {
  control.SetHint(row.FontName);
  control.setVisible(row.FontSize == VisibleFontSize);
}

// Height, width and position of a window picture, its hint, and whether
// it shows.
void SetButton(TImage& image, const TDesignRow& row) {
  PlaceByRow(image, row);
  SetHintAndVisibility(image, row);
}

// A tool-strip button takes only its size from the row: the strip places
// it.
void SetToolButton(TPictureButton& button, const TDesignRow& row) {
  button.resize(row.PWidth, row.PHeight);
  SetHintAndVisibility(button, row);
}

}  // namespace umain_design

const TDesignRow* TfMain::DesignRow(int32_t id) const {
  const auto found = FDesign.find(id);
  if (found != FDesign.end()) return &found->second;
  std::cerr << "Daybook: the layout has no row " << id << "; its control stays as designed\n";
  return nullptr;
}

const TField* TfMain::FindPicture(int32_t picId) {
  TZIXTable& pictures = DM.tbPic;
  if (pictures.Locate(u"PicID", Variant(picId), {})) {
    const TField* picture = pictures.FieldByName(u"Pic");
    // A null picture leaves the designed one.
    return picture->IsNull() ? nullptr : picture;
  }
  std::cerr << "Daybook: the layout has no picture " << picId << "; its control stays as designed\n";
  return nullptr;
}

void TfMain::ApplyPicture(TImage& image, int32_t picId) {
  if (const TField* picture = FindPicture(picId)) image.LoadFromBlob(static_cast<const TBlobField&>(*picture));
}

void TfMain::SetDesign() {
  TZIXQuery& rows = DM.QryDefult;
  rows.Close();
  rows.SetSQL(u"Select * From tbMainDesign");
  rows.Open();
  FDesign.clear();
  for (rows.First(); !rows.Eof(); rows.Next())
    FDesign[rows.FieldByName(u"ID")->AsInteger()] = umain_design::ReadRow(rows);
  rows.Close();
  if (const TDesignRow* row = DesignRow(1)) {
    // Row 1 gives the client area; the caption bar and borders around it
    // (29 and 6 pixels on the system the layout was drawn on) are the
    // window system's.
    SetClientSize(row->PWidth, row->PHeight);
    TrayHint = row->FontName;
  }
  SetBackground();
  if (const TDesignRow* row = DesignRow(2)) {
    PlaceByRow(*RzPageControl1, *row);
    const TColor color = StringToColor(row->FontColor);
    RzPageControl1->SetColor(color);
    DaybookRichView->SetColor(TRVColor(color));
  }
  SetTreasuresDesign();
  SetSharee();
  SetDaybook();
  SetAbout();
  SetBtn();
  SetEventDesign();
  SetAmalDesign();
}

void TfMain::SetBackground() {
  if (DM.BackgroundID.empty()) {
    std::cerr << "Daybook: no background is chosen; the window stays as designed\n";
    return;
  }
  // The setting is the background's number; only that number goes into
  // the statement.
  const int32_t id = StrToInt(DM.BackgroundID);
  TZIXQuery& background = DM.QryDefult2;
  background.Close();
  background.SetSQL(u"SELECT B.FileN, B.BackColor From tbBackground B\rwhere B.id = " + Utf8ToWide(std::to_string(id)));
  background.Open();
  if (background.IsEmpty()) {
    background.Close();
    std::cerr << "Daybook: there is no background " << id << "; the window stays as designed\n";
    return;
  }
  const std::u16string file = background.FieldByName(u"FileN")->AsString();
  const TColor color = StringToColor(background.FieldByName(u"BackColor")->AsString());
  background.Close();
  ToolsPageScroller->SetColor(color);
  const std::string path = DM.ProgramFile(umain_design::BackgroundFolder + file);
  if (FileSystem().FileExists(path)) {
    FormShape->setGeometry(rect());
    FormShape->LoadFromFile(Utf8ToWide(path));
  } else {
    std::cerr << "Daybook: the background picture " << path << " is missing; the window stays as designed\n";
  }
  DaybookPanel->update();
  ShareePanel->update();
}

void TfMain::SetSharee() {
  if (const TDesignRow* row = DesignRow(3)) {
    PlaceByRow(*ShareePanel, *row);
    Image5->setGeometry(0, 0, row->PWidth, row->PHeight);
    for (TLabel* caption : {MPrayLabelT, SunRiseLabelT, NPrayLabelT, SunSetLabelT, EPrayLabelT, MidNightLabelT})
      umain_design::SetFont(*caption, *row);
  }
  ApplyPicture(*Image5, 6);
  if (const TDesignRow* row = DesignRow(4))
    for (TLabel* value : {MPrayLabel, SunRiseLabel, NPrayLabel, SunSetLabel, EPrayLabel, MidNightLabel})
      umain_design::SetFont(*value, *row);
  const std::pair<TLabel*, TLabel*> lines[] = {{MPrayLabelT, MPrayLabel},   {SunRiseLabelT, SunRiseLabel},
                                               {NPrayLabelT, NPrayLabel},   {SunSetLabelT, SunSetLabel},
                                               {EPrayLabelT, EPrayLabel},   {MidNightLabelT, MidNightLabel}};
  int32_t id = umain_design::FirstPrayerLineRow;
  for (const auto& [caption, value] : lines) {
    // The row's columns hold two positions: the caption's left and top in
    // PLeft and PUp, the value's left and top in PWidth and PHeight.
    if (const TDesignRow* row = DesignRow(id)) {
      caption->move(row->PLeft, row->PUp);
      value->move(row->PWidth, row->PHeight);
    }
    ++id;
  }
}

void TfMain::SetDaybook() {
  if (const TDesignRow* row = DesignRow(11)) {
    PlaceByRow(*DaybookPanel, *row);
    Image9->setGeometry(0, 0, row->PWidth, row->PHeight);
  }
  ApplyPicture(*Image9, 7);
  int32_t id = umain_design::FirstDayLabelRow;
  for (TLabel* label : {DayNameLabel, DayLabel, MonthLabel, YearLabel, GhDayLabel, GhMonthLabel, GhYearLabel,
                        MDayLabel, MMonthLabel, MYearLabel}) {
    if (const TDesignRow* row = DesignRow(id)) {
      umain_design::SetFont(*label, *row);
      PlaceByRow(*label, *row);
    }
    ++id;
  }
  const std::tuple<int32_t, TImage*, int32_t> pictures[] = {
      {22, ImgNextDay, 8}, {23, ImgPriorDay, 9}, {24, ImgChoiceDate, 10}, {25, ImgToday, 11}};
  for (const auto& [rowId, image, picId] : pictures) {
    if (const TDesignRow* row = DesignRow(rowId)) PlaceByRow(*image, *row);
    ApplyPicture(*image, picId);
  }
}

void TfMain::SetBtn() {
  const std::tuple<int32_t, TImage*, int32_t> windowPictures[] = {
      {29, ToolsImage, 12}, {30, AlbumImage, 13}, {31, CloseImage, 14}, {57, MinimizeImage, 37}};
  for (const auto& [rowId, image, picId] : windowPictures) {
    if (const TDesignRow* row = DesignRow(rowId)) umain_design::SetButton(*image, *row);
    ApplyPicture(*image, picId);
  }
  SetToolStrip();
  const std::tuple<int32_t, TPictureButton*, int32_t> toolButtons[] = {
      {32, BtnEvent, 15}, {41, BtnToDO, 24},      {42, BtnPhone, 25},    {43, BtnSchedule, 26},
      {48, btnAmal, 30},  {39, BtnTreasures, 22}, {38, BtnQuranApp, 21}, {68, BtnMasraf, 43}};
  for (const auto& [rowId, button, picId] : toolButtons) {
    if (const TDesignRow* row = DesignRow(rowId)) umain_design::SetToolButton(*button, *row);
    ApplyButtonPicture(*button, picId);
  }
  if (const TDesignRow* row = DesignRow(40)) umain_design::SetButton(*ImageRss, *row);
  ApplyPicture(*ImageRss, 23);
  PlaceToolButtons();
}

void TfMain::SetToolStrip() {
  if (const TDesignRow* row = DesignRow(49)) {
    PlaceByRow(*ToolsPageScroller, *row);
    ToolsPageScroller->setVisible(row->FontSize == VisibleFontSize);
    const bool horizontal = umain_design::RowInteger(row->FontColor) == umain_design::HorizontalToolStrip;
    ToolsPageScroller->SetOrientation(horizontal ? soHorizontal : soVertical);
  }
  if (const TDesignRow* row = DesignRow(69)) PlaceByRow(*ToolsPanel, *row);
}

void TfMain::PlaceToolButtons() {
  const bool horizontal = ToolsPageScroller->Orientation() == soHorizontal;
  int32_t along = umain_design::ToolButtonGap;
  for (TPictureButton* button : ToolButtons()) {
    if (button->isHidden()) continue;
    if (horizontal) {
      // From the panel's right edge, as the window reads.
      button->move(ToolsPanel->width() - along - button->width(), (ToolsPanel->height() - button->height()) / 2);
      along += button->width() + umain_design::ToolButtonGap;
    } else {
      button->move((ToolsPanel->width() - button->width()) / 2, along);
      along += button->height() + umain_design::ToolButtonGap;
    }
  }
}

void TfMain::SetEventDesign() {
  if (const TDesignRow* row = DesignRow(52))
    SetCalenderBtnDesign(row->PHeight, row->PWidth, row->PLeft, row->PUp,
                         umain_design::RowInteger(row->FontColor), row->FontSize);
  if (const TDesignRow* row = DesignRow(53)) {
    PlaceByRow(*DaybookRichView, *row);
    DaybookRichView->SetColor(TRVColor(StringToColor(row->FontColor)));
  }
  const std::tuple<int32_t, TImage*, int32_t> pictures[] = {
      {54, ImgEventToday, 34}, {55, ImgEventMonth, 35}, {56, ImgEventSearch, 36}};
  for (const auto& [rowId, image, picId] : pictures) {
    if (const TDesignRow* row = DesignRow(rowId)) PlaceByRow(*image, *row);
    ApplyPicture(*image, picId);
  }
  // The page's picture fills the page, whatever size row 2 gave it.
  EventImage->setGeometry(RzPageControl1->rect());
  ApplyPicture(*EventImage, 33);
  const std::pair<int32_t, QWidget*> controls[] = {{58, MonthChoiceLabel},
                                                   {59, MonthChoiceCmbBox},
                                                   {60, YearChoiceLabel},
                                                   {61, YearChoiceSpinner},
                                                   {62, MonthViewPanel}};
  for (const auto& [id, control] : controls)
    if (const TDesignRow* row = DesignRow(id)) PlaceByRow(*control, *row);
}

void TfMain::SetCalenderBtnDesign(int32_t H, int32_t W, int32_t L, int32_t T, int32_t UpSide, int32_t LeftSide) {
  int32_t left = L;
  int32_t top = T;
  for (int32_t placed = 1; placed <= MonthGridCells; ++placed) {
    DayBtn[size_t(placed - 1)]->setGeometry(left, top, W, H);
    if (placed % WeekDays == 0) {
      top += H + UpSide;
      left = L;
    } else {
      left -= LeftSide + W;
    }
  }
  PlaceWeekdayHeaders();
}

void PlaceByRow(QWidget& control, const TDesignRow& row) {
  control.setGeometry(row.PLeft, row.PUp, row.PWidth, row.PHeight);
}
