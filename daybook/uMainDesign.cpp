// The main window's layout from the design tables: each control's row of
// tbMainDesign and its picture of tbPic. A row or picture the database
// lacks leaves the control as the window built it, with one line on
// standard error naming what was missing.
#include <QFont>
#include <iostream>

#include "daybook/uMain.h"
#include "platform/db/BlobField.h"
#include "platform/db/Field.h"
#include "platform/os/ColorText.h"
#include "platform/os/Text.h"
#include "platform/ui/QtText.h"

namespace umain_design {

// Rows 5 to 10: the prayer panel's caption and value labels.
constexpr int32_t FirstPrayerLineRow = 5;
// Rows 12 to 21: the day panel's labels, in this order.
constexpr int32_t FirstDayLabelRow = 12;
// Row 49's FontColor for a horizontal tool strip.
constexpr int32_t HorizontalToolStrip = 1;
// Buttons and pictures show when their row's FontSize is this.
constexpr int32_t VisibleFontSize = 1;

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

void SetGeometry(QWidget& control, const TDesignRow& row) {
  control.setGeometry(row.PLeft, row.PUp, row.PWidth, row.PHeight);
}

void SetFont(TLabel& label, const TDesignRow& row) {
  QFont font = label.font();
  font.setFamily(ToQString(row.FontName));
  font.setPointSize(row.FontSize);
  label.setFont(font);
  label.SetFontColor(StringToColor(row.FontColor));
}

// Height, width and position of a button or picture, its hint, and
// whether it shows.
void SetButton(TImage& image, const TDesignRow& row) {
  SetGeometry(image, row);
  image.SetHint(row.FontName);
  image.setVisible(row.FontSize == VisibleFontSize);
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
  for (pictures.First(); !pictures.Eof(); pictures.Next()) {
    if (pictures.FieldByName(u"PicID")->AsInteger() != picId) continue;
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
  if (const TDesignRow* row = DesignRow(2)) umain_design::SetGeometry(*RzPageControl1, *row);
  SetTreasuresDesign();
  SetSharee();
  SetDaybook();
  SetAbout();
  if (const TDesignRow* row = DesignRow(57)) {
    umain_design::SetButton(*MinimizeImage, *row);
    ApplyPicture(*MinimizeImage, 37);
  }
  SetEventDesign();
  SetAmalDesign();
}

void TfMain::SetSharee() {
  if (const TDesignRow* row = DesignRow(3)) {
    umain_design::SetGeometry(*ShareePanel, *row);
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
    umain_design::SetGeometry(*DaybookPanel, *row);
    Image9->setGeometry(0, 0, row->PWidth, row->PHeight);
  }
  ApplyPicture(*Image9, 7);
  int32_t id = umain_design::FirstDayLabelRow;
  for (TLabel* label : {DayNameLabel, DayLabel, MonthLabel, YearLabel, GhDayLabel, GhMonthLabel, GhYearLabel,
                        MDayLabel, MMonthLabel, MYearLabel}) {
    if (const TDesignRow* row = DesignRow(id)) {
      umain_design::SetFont(*label, *row);
      umain_design::SetGeometry(*label, *row);
    }
    ++id;
  }
  const std::tuple<int32_t, TImage*, int32_t> pictures[] = {
      {22, ImgNextDay, 8}, {23, ImgPriorDay, 9}, {24, ImgChoiceDate, 10}, {25, ImgToday, 11}};
  for (const auto& [rowId, image, picId] : pictures) {
    if (const TDesignRow* row = DesignRow(rowId)) umain_design::SetGeometry(*image, *row);
    ApplyPicture(*image, picId);
  }
}

void TfMain::SetEventDesign() {
  if (const TDesignRow* row = DesignRow(52))
    SetCalenderBtnDesign(row->PHeight, row->PWidth, row->PLeft, row->PUp,
                         std::stoi(WideToUtf8(row->FontColor.empty() ? u"0" : row->FontColor)), row->FontSize);
  if (const TDesignRow* row = DesignRow(53)) {
    umain_design::SetGeometry(*DaybookRichView, *row);
    DaybookRichView->SetColor(TRVColor(StringToColor(row->FontColor)));
  }
  const std::pair<int32_t, QWidget*> controls[] = {{58, MonthChoiceLabel},
                                                   {59, MonthChoiceCmbBox},
                                                   {60, YearChoiceLabel},
                                                   {61, YearChoiceSpinner},
                                                   {62, MonthViewPanel}};
  for (const auto& [id, control] : controls)
    if (const TDesignRow* row = DesignRow(id)) umain_design::SetGeometry(*control, *row);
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
}
