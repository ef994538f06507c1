// The deeds page: for the shown date, the weekday's remembrance picture,
// the weekday's supplication, prayer and pilgrimage texts (tbDoa, one row a
// weekday), and the recommended deeds of the lunar day and of the lunar
// month (tbAmal). Five pictures above the view choose what it shows; a
// date change while the page shows brings back the remembrance picture.
#include <QPalette>

#include "daybook/TextNumbers.h"
#include "daybook/uSections.h"
#include "daybook/utSolarDate.h"
#include "platform/db/Field.h"
#include "platform/os/ColorText.h"
#include "platform/os/DateTime.h"
#include "platform/os/Format.h"
#include "platform/ui/Graphics.h"
#include "programs/EngineFaces.h"

namespace uamal {

// The platform numbers Saturday 7; the weekday tables number it 0.
constexpr int32_t PlatformSaturday = 7;
constexpr int32_t TableSaturday = 0;
constexpr char16_t ZekrPictureFolder[] = u"Pic\\Zekr\\";

// The page's designed places of its pictures, right to left.
constexpr int32_t PictureTop = 8;
constexpr int32_t FirstPictureLeft = 456;
constexpr int32_t PictureStep = 64;
constexpr int32_t PictureWidth = 56;
constexpr int32_t PictureHeight = 48;

void SetWindowColor(QWidget& control, TColor color) {
  QPalette palette = control.palette();
  palette.setColor(QPalette::Window, ToQColor(color));
  control.setPalette(palette);
  control.setAutoFillBackground(true);
}

}  // namespace uamal

void TfMain::BuildAmalPage() {
  TabAmal = new QWidget;
  RzPageControl1->addWidget(TabAmal);
  AmalPanel = new TGradientLabel(TabAmal);
  AmalPanel->setGeometry(0, 0, 528, 64);
  const std::pair<TImage**, void (TfMain::*)()> pictures[] = {{&ImgZekr, &TfMain::ImgZekrClick},
                                                              {&ImgDoa, &TfMain::ImgDoaClick},
                                                              {&ImgNamaz, &TfMain::ImgNamazClick},
                                                              {&ImgZiyarat, &TfMain::ImgZiyaratClick},
                                                              {&ImgAmal, &TfMain::ImgAmalClick}};
  int32_t left = uamal::FirstPictureLeft;
  for (const auto& [image, click] : pictures) {
    *image = new TImage(AmalPanel);
    (*image)->setGeometry(left, uamal::PictureTop, uamal::PictureWidth, uamal::PictureHeight);
    (*image)->SetStretch(true);
    (*image)->setCursor(Qt::PointingHandCursor);
    (*image)->OnClick = ReportingErrors([this, click = click] { (this->*click)(); });
    left -= uamal::PictureStep;
  }
  AmalRichView = new TRichView(RVStyle1, TabAmal);
  AmalRichView->setGeometry(8, 72, 512, 372);
  AmalRichView->SetRightToLeft(true);
}

void TfMain::SetAmalDesign() {
  if (const TDesignRow* row = DesignRow(71)) {
    const TColor start = StringToColor(row->FontColor);
    const TColor stop = StringToColor(row->FontName);
    AmalPanel->SetColors(start, stop);
    uamal::SetWindowColor(*TabAmal, start);
    AmalRichView->SetColor(TRVColor(stop));
  }
  const std::tuple<int32_t, TImage*, int32_t> pictures[] = {
      {63, ImgZekr, 38}, {64, ImgDoa, 39}, {65, ImgNamaz, 40}, {66, ImgZiyarat, 41}, {67, ImgAmal, 42}};
  for (const auto& [id, image, picId] : pictures) {
    if (const TDesignRow* row = DesignRow(id)) PlaceByRow(*image, *row);
    ApplyPicture(*image, picId);
  }
}

int32_t TfMain::AmalWeekday() const {
  const TDateTime date = StrToDate(csGregorian, ShamsiToMiladi(ShownDate.CalDate), DM.Clock());
  const int32_t weekday = DayOfWeek(date);
  return weekday == uamal::PlatformSaturday ? uamal::TableSaturday : weekday;
}

void TfMain::btnAmalClick() {
  RzPageControl1->setCurrentWidget(TabAmal);
  ImgZekrClick();
  ActName = u"Amal";
}

void TfMain::ImgZekrClick() {
  using namespace section_style;
  const int32_t weekday = AmalWeekday();
  AmalRichView->Clear();
  AmalRichView->AddNLWTag(u"", FontStyle, CenteredParagraph, 0);
  AddPictureFile(*AmalRichView, uamal::ZekrPictureFolder + IntToWideStr(weekday) + u".png", CenteredParagraph);
  AmalRichView->Format();
}

void TfMain::ImgDoaClick() { ShowAmal(u"دعای", u"Doa"); }
void TfMain::ImgNamazClick() { ShowAmal(u"نماز", u"Namaz"); }
void TfMain::ImgZiyaratClick() { ShowAmal(u"زیارت", u"Ziyarat"); }

void TfMain::ShowAmal(const std::u16string& title, const std::u16string& column) {
  using namespace section_style;
  TZIXQuery& query = DM.QryDefult;
  query.Close();
  // column is one of the handlers' fixed names, never outside text.
  query.SetSQL(SQLLines({u"SELECT D.Day, D." + column + u" From tbDoa D",
                         u"Where D.DayNum = " + IntToWideStr(AmalWeekday())}));
  query.Open();
  const bool found = !query.IsEmpty();
  const std::u16string day = found ? query.FieldByName(u"Day")->AsString() : std::u16string();
  const std::u16string text = found ? Trim(query.FieldByName(column)->AsString()) : std::u16string();
  query.Close();
  AmalRichView->Clear();
  AmalRichView->AddNLWTag(title + u" روز " + day, Heading, CenteredParagraph, 0);
  if (!text.empty()) {
    AmalRichView->AddBreak();
    AmalRichView->AddNLWTag(u"", Heading, CenteredParagraph, 0);
    AmalRichView->AddTextNL(text, FontStyle, CenteredParagraph, RightParagraph);
  }
  AmalRichView->Format();
  AmalRichView->ScrollTo(0);
}

void TfMain::ImgAmalClick() {
  using namespace section_style;
  const int32_t lunarDay = ShownDate.CalDayGH;
  TZIXQuery& query = DM.QryDefult;
  query.Close();
  query.SetSQL(u"SELECT A.* From tbAmal A\r\nWhere A.Month = " + IntToWideStr(ShownDate.CalMonthGH) +
               u"\rand A.Day in(0," + IntToWideStr(lunarDay) + u")");
  query.Open();
  AmalRichView->Clear();
  if (query.Locate(u"Day", Variant(lunarDay), {})) {
    AmalRichView->AddNLWTag(u"( اعمال و ادعیه روز " + query.FieldByName(u"DayName")->AsString() + u" ماه " +
                                query.FieldByName(u"MonthName")->AsString() + u" )",
                            Heading, CenteredParagraph, 0);
    AmalRichView->AddTextNL(Trim(query.FieldByName(u"AText")->AsString()), FontStyle, RightParagraph,
                            RightParagraph);
    AmalRichView->AddNLWTag(u"", FontStyle, RightParagraph, 0);
    AmalRichView->AddBreak();
  }
  if (query.Locate(u"Day", Variant(int32_t(0)), {})) {
    AmalRichView->AddNLWTag(u"( اعمال و ادعیه ماه " + query.FieldByName(u"MonthName")->AsString() + u" )", Heading,
                            CenteredParagraph, 0);
    AmalRichView->AddTextNL(Trim(query.FieldByName(u"AText")->AsString()), FontStyle, RightParagraph,
                            RightParagraph);
  }
  query.Close();
  AmalRichView->Format();
  AmalRichView->ScrollTo(0);
}
