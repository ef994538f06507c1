#include "daybook/uProperties.h"

#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

#include "daybook/uMain.h"
#include "platform/db/Field.h"
#include "platform/os/FormatSettings.h"
#include "platform/os/NumberText.h"
#include "platform/os/Paths.h"
#include "platform/os/Text.h"
#include "platform/ui/QtText.h"
#include "programs/EngineFaces.h"

namespace uproperties {

constexpr char16_t WindowCaption[] = u"تنظیمات";
constexpr int32_t WindowWidth = 430;
constexpr int32_t WindowHeight = 420;
// Labels stand right of their controls, right to left.
constexpr int32_t LabelLeft = 300;
constexpr int32_t LabelWidth = 120;
constexpr int32_t ControlLeft = 20;
constexpr int32_t ControlWidth = 270;
constexpr int32_t LineHeight = 24;
// The notice's check box: the words before and after its minutes edit, the
// edit's width and the room left between the edit and each word.
constexpr char16_t NoticeBefore[] = u"یادآور نماز";
constexpr char16_t NoticeAfter[] = u"دقیقه قبل از اذان";
constexpr int32_t MinutesWidth = 50;
constexpr int32_t MinutesGap = 6;
// A check box's column value when it is checked, and when it is not.
constexpr int32_t Checked = 1;
constexpr int32_t Unchecked = 0;

// The recorded calls as the list shows them: stand-in names, for the
// recordings carry no names of their own; each value is the file's name.
constexpr const char16_t* VoiceNames[AzanVoiceCount] = {u"نوای اذان ۱", u"نوای اذان ۲", u"نوای اذان ۳",
                                                        u"نوای اذان ۴", u"نوای اذان ۵", u"نوای اذان ۶",
                                                        u"نوای اذان ۷"};

std::u16string VoiceFile(int32_t number) {
  return Utf8ToWide((number < 10 ? "0" : "") + std::to_string(number) + ".mp3");
}

TLabel* MakeCaption(QWidget* parent, const std::u16string& caption, int32_t top) {
  auto* label = new TLabel(parent);
  label->SetCaption(caption);
  label->setGeometry(LabelLeft, top, LabelWidth, LineHeight);
  return label;
}

TCheckBox* MakeCheckBox(QWidget* parent, const std::u16string& caption, int32_t left, int32_t top, int32_t width) {
  auto* box = new TCheckBox(parent);
  box->SetCaption(caption);
  box->setGeometry(left, top, width, LineHeight);
  return box;
}

// Runs set with the box's change handler taken away: a value set from
// code is not a choice of the user.
template <class Set>
void Quietly(TComboBox& box, Set set) {
  TNotifyEvent handler = std::move(box.OnChange);
  box.OnChange = nullptr;
  try {
    set();
  } catch (...) {
    box.OnChange = std::move(handler);
    throw;
  }
  box.OnChange = std::move(handler);
}

// The chosen item's value as a number in a statement. The values are the
// tables' own numbers; a list with nothing chosen gives a number that no
// row has, so that the statement stays whole and finds nothing.
std::u16string Chosen(const TComboBox& box) {
  const std::u16string value = box.Value();
  return value.empty() ? u"-1" : Utf8ToWide(std::to_string(StrToInt(value)));
}

// A check box's column as the row stores it.
void StoreChecked(TDataSet& row, const char16_t* column, const TCheckBox& box) {
  row.FieldByName(column)->SetAsInteger(box.Checked() ? Checked : Unchecked);
}

// The minutes of the notice are typed into the check box's caption: as
// many blanks stand between its words as the edit and a gap on each side
// take in the box's font, and the edit stands on them, the caption read
// from the right as the box draws it.
void PlaceMinutesInCaption(TCheckBox& box, TEdit& minutes) {
  const QFontMetrics metrics(box.font());
  const int32_t blank = std::max(1, metrics.horizontalAdvance(QLatin1Char(' ')));
  const int32_t blanks = (MinutesWidth + 2 * MinutesGap + blank - 1) / blank;
  const QString before = ToQString(NoticeBefore) + QString(blanks, QLatin1Char(' '));
  box.setText(before + ToQString(NoticeAfter));
  QStyleOptionButton option;
  option.initFrom(&box);
  option.text = box.text();
  const QRect contents = box.style()->subElementRect(QStyle::SE_CheckBoxContents, &option, &box);
  const int32_t gapRight = contents.right() - metrics.horizontalAdvance(ToQString(NoticeBefore));
  minutes.setGeometry(box.x() + gapRight - MinutesGap - MinutesWidth, box.y(), MinutesWidth, box.height());
}

// The largest latitude and longitude, in degrees either side of zero.
constexpr long double LatitudeLimit = 90;
constexpr long double LongitudeLimit = 180;
// The notice comes at most this many minutes before the call.
constexpr int32_t LargestNoticeMinutes = 59;

// Whether text is a number from -limit to limit, as the row's float column
// reads it.
bool IsDegrees(const std::u16string& text, long double limit) {
  try {
    const long double value = StrToFloat(text, DefaultFormatSettings());
    return value >= -limit && value <= limit;
  } catch (const EConvertError&) {
    return false;
  }
}

// Whether text is a whole number of minutes the notice can come before.
bool IsNoticeMinutes(const std::u16string& text) {
  if (text.empty()) return false;
  for (const char16_t c : text)
    if (c < u'0' || c > u'9') return false;
  return text.size() <= 2 && StrToInt(text) <= LargestNoticeMinutes;
}

}  // namespace uproperties

TfProperties::TfProperties(TDM& dm, TDialogs& dialogs, TStartRecorder record)
    : DM(dm), FDialogs(dialogs), FRecord(std::move(record)) {
  FPropertySource.SetDataSet(&DM.tbProperty);
  BuildControls();
  OnCreate = [this](TForm&) { ReportingErrors([this] { FormCreate(); })(); };
  OnClose = [this](TForm&, TCloseAction&) { ReportingErrors([this] { FormClose(); })(); };
}

TfProperties::~TfProperties() {
  // The edits' links go before the source they are linked through.
  for (TDBControlLink* control : std::initializer_list<TDBControlLink*>{RzDBEdit1, RzDBEdit4, RzDBEdit2,
                                                                         RzDBButtonEdit1})
    control->SetDataSource(nullptr);
}

void TfProperties::BuildControls() {
  SetCaption(uproperties::WindowCaption);
  SetBorderStyle(bsToolWindow);
  SetPosition(poScreenCenter);
  SetClientSize(uproperties::WindowWidth, uproperties::WindowHeight);
  setLayoutDirection(Qt::RightToLeft);
  BuildPlace();
  BuildCalls();
  BuildOptions();
}

void TfProperties::BuildPlace() {
  using namespace uproperties;
  const std::pair<TComboBox**, const char16_t*> selectors[] = {
      {&CountryCmbBox, u"کشور"}, {&TownCmbBox, u"استان"}, {&CityCmbBox, u"شهر"}};
  int32_t top = 10;
  for (const auto& [box, caption] : selectors) {
    MakeCaption(this, caption, top);
    *box = new TComboBox(this);
    (*box)->setGeometry(ControlLeft, top, ControlWidth, LineHeight);
    top += LineHeight + 6;
  }
  CountryCmbBox->OnChange = ReportingErrors([this] { CountryCmbBoxChange(); });
  TownCmbBox->OnChange = ReportingErrors([this] { TownCmbBoxChange(); });
  CityCmbBox->OnChange = ReportingErrors([this] { CityCmbBoxChange(); });
  const std::tuple<TDBEdit**, const char16_t*, const char16_t*> positions[] = {
      {&RzDBEdit1, u"عرض جغرافیایی", u"Lat"}, {&RzDBEdit4, u"طول جغرافیایی", u"Long"}};
  for (const auto& [edit, caption, column] : positions) {
    MakeCaption(this, caption, top);
    *edit = new TDBEdit(this);
    (*edit)->setGeometry(ControlLeft, top, ControlWidth, LineHeight);
    (*edit)->SetDataSource(&FPropertySource);
    (*edit)->SetDataField(column);
    top += LineHeight + 6;
  }
}

void TfProperties::BuildCalls() {
  using namespace uproperties;
  const int32_t top = 170;
  MakeCaption(this, u"اعلان وقت اذان", top);
  Azan1ChBox = MakeCheckBox(this, u"اذان صبح", 200, top, 90);
  Azan2ChBox = MakeCheckBox(this, u"اذان ظهر", 110, top, 90);
  Azan3ChBox = MakeCheckBox(this, u"اذان مغرب", ControlLeft, top, 90);
  AzanToDoChBox = MakeCheckBox(this, u"", ControlLeft, top + LineHeight + 6, WindowWidth - 2 * ControlLeft);
  AzanToDoChBox->OnClick = ReportingErrors([this] { AzanToDoChBoxClick(); });
  RzDBEdit2 = new TDBEdit(this);
  PlaceMinutesInCaption(*AzanToDoChBox, *RzDBEdit2);
  RzDBEdit2->SetDataSource(&FPropertySource);
  RzDBEdit2->SetDataField(u"AzanToDoTime");
  RzDBEdit2->setEnabled(false);
  AzanPlayChBox = MakeCheckBox(this, u"پخش نوای اذان", LabelLeft - 20, top + 2 * (LineHeight + 6), 140);
  RzComboBox1 = new TComboBox(this);
  RzComboBox1->setGeometry(ControlLeft, top + 2 * (LineHeight + 6), 240, LineHeight);
  std::vector<std::u16string> names, files;
  for (int32_t number = 1; number <= AzanVoiceCount; ++number) {
    names.push_back(VoiceNames[number - 1]);
    files.push_back(VoiceFile(number));
  }
  Quietly(*RzComboBox1, [&] { RzComboBox1->SetItems(names, files); });
  RzComboBox1->SetItemIndex(-1);
  RzComboBox1->OnChange = ReportingErrors([this] { RzComboBox1Change(); });
  MakeCaption(this, u"فایل صوتی", top + 3 * (LineHeight + 6));
  RzDBButtonEdit1 = new TDBButtonEdit(this);
  RzDBButtonEdit1->setGeometry(ControlLeft, top + 3 * (LineHeight + 6), ControlWidth, LineHeight);
  RzDBButtonEdit1->SetDataSource(&FPropertySource);
  RzDBButtonEdit1->SetDataField(u"AzanFile");
  RzDBButtonEdit1->OnButtonClick = ReportingErrors([this] { RzDBButtonEdit1ButtonClick(); });
}

void TfProperties::BuildOptions() {
  using namespace uproperties;
  const int32_t top = 300;
  StartUpChBox = MakeCheckBox(this, u"اجرای برنامه هنگام بالاآمدن ویندوز", ControlLeft, top,
                              WindowWidth - 2 * ControlLeft);
  MakeCaption(this, u"قالب نرم افزار", top + LineHeight + 6);
  DesignCmbBox = new TComboBox(this);
  DesignCmbBox->setGeometry(ControlLeft, top + LineHeight + 6, ControlWidth, LineHeight);
  AdvGlowButton2 = new TButton(this);
  AdvGlowButton2->SetCaption(u"ذخیره");
  AdvGlowButton2->setGeometry(WindowWidth - 110, WindowHeight - 40, 90, 28);
  AdvGlowButton2->OnClick = ReportingErrors([this] { AdvGlowButton2Click(); });
  AdvGlowButton1 = new TButton(this);
  AdvGlowButton1->SetCaption(u"صرفنظر");
  AdvGlowButton1->setGeometry(WindowWidth - 210, WindowHeight - 40, 90, 28);
  AdvGlowButton1->OnClick = ReportingErrors([this] { AdvGlowButton1Click(); });
}

void TfProperties::FillFromQuery(TComboBox& box, const std::u16string& sql, std::u16string_view textColumn,
                                 std::u16string_view valueColumn, bool withOtherCity) {
  TZIXQuery& rows = DM.QryDefult;
  rows.Close();
  rows.SetSQL(sql);
  rows.Open();
  std::vector<std::u16string> texts, values;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    texts.push_back(rows.FieldByName(textColumn)->AsString());
    values.push_back(rows.FieldByName(valueColumn)->AsString());
  }
  rows.Close();
  if (withOtherCity) {
    texts.push_back(OtherCityName);
    values.push_back(OtherCityValue);
  }
  uproperties::Quietly(box, [&] { box.SetItems(texts, values); });
}

void TfProperties::FormCreate() {
  if (FRecord) FRecord("TfProperties.FormCreate");
  FillFromQuery(*CountryCmbBox, u"SELECT * From tbCountry", u"CName", u"CountryID");
  TZIXTable& row = DM.tbProperty;
  uproperties::Quietly(*CountryCmbBox, [&] { CountryCmbBox->SetValue(row.FieldByName(u"CountryID")->AsString()); });
  CountryCmbBoxChange();
  uproperties::Quietly(*TownCmbBox, [&] { TownCmbBox->SetValue(row.FieldByName(u"TownID")->AsString()); });
  TownCmbBoxChange();
  uproperties::Quietly(*CityCmbBox, [&] { CityCmbBox->SetValue(row.FieldByName(u"CityID")->AsString()); });
  FillFromQuery(*DesignCmbBox, u"SELECT id, Title From tbBackground", u"Title", u"id");
}

void TfProperties::CountryCmbBoxChange() {
  FillFromQuery(*TownCmbBox,
                SQLLines({u"SELECT * From tbTown", u"Where CountryID = " + uproperties::Chosen(*CountryCmbBox)}),
                u"TownName", u"TownID");
  uproperties::Quietly(*TownCmbBox, [&] { TownCmbBox->SetItemIndex(TownCmbBox->count() > 0 ? 0 : -1); });
}

void TfProperties::TownCmbBoxChange() {
  FillFromQuery(*CityCmbBox,
                SQLLines({u"SELECT CityID, CityName From tbCity", u"Where TownID = " + uproperties::Chosen(*TownCmbBox)}),
                u"CityName", u"CityID", true);
  uproperties::Quietly(*CityCmbBox, [&] { CityCmbBox->SetItemIndex(0); });
  CityCmbBoxChange();
}

void TfProperties::CityCmbBoxChange() {
  TZIXQuery& rows = DM.QryDefult;
  rows.Close();
  rows.SetSQL(
      SQLLines({u"SELECT Latitude, Longitude From tbCity", u"Where CityID = " + uproperties::Chosen(*CityCmbBox)}));
  rows.Open();
  // A place the table lacks ("سایر") is typed by the user.
  std::u16string latitude = u"0", longitude = u"0";
  if (!rows.IsEmpty()) {
    latitude = rows.FieldByName(u"Latitude")->AsString();
    longitude = rows.FieldByName(u"Longitude")->AsString();
  }
  rows.Close();
  SetTyped(*RzDBEdit1, RzDBEdit1->DataLink(), latitude);
  SetTyped(*RzDBEdit4, RzDBEdit4->DataLink(), longitude);
}

void TfProperties::SetTyped(TEdit& edit, TFieldDataLink& link, const std::u16string& text) {
  edit.SetText(text);
  if (link.Editing()) link.MarkModified();
}

void TfProperties::AzanToDoChBoxClick() { RzDBEdit2->setEnabled(AzanToDoChBox->Checked()); }

void TfProperties::RzComboBox1Change() {
  const std::u16string file = RzComboBox1->Value();
  if (file.empty()) return;
  SetTyped(*RzDBButtonEdit1, RzDBButtonEdit1->DataLink(),
           Utf8ToWide(DM.ProgramFile(std::u16string(AzanVoiceFolder) + file)));
}

void TfProperties::RzDBButtonEdit1ButtonClick() {
  const std::optional<std::u16string> chosen = FDialogs.OpenFileName(MusicFilesFilter);
  if (!chosen) return;
  SetTyped(*RzDBButtonEdit1, RzDBButtonEdit1->DataLink(), *chosen);
  ShowVoiceOf(*chosen);
}

void TfProperties::ShowVoiceOf(const std::u16string& soundFile) {
  const std::vector<std::u16string>& voices = RzComboBox1->Values();
  const std::string path = NativePath(soundFile);
  const auto found = std::find_if(voices.begin(), voices.end(), [&](const std::u16string& voice) {
    return path == DM.ProgramFile(std::u16string(AzanVoiceFolder) + voice);
  });
  const int32_t index = found == voices.end() ? -1 : int32_t(found - voices.begin());
  uproperties::Quietly(*RzComboBox1, [&] { RzComboBox1->SetItemIndex(index); });
}

void TfProperties::SetFromRow() {
  TZIXTable& row = DM.tbProperty;
  const std::pair<TComboBox*, const char16_t*> selectors[] = {{DesignCmbBox, u"BackgroundID"},
                                                               {CountryCmbBox, u"CountryID"},
                                                               {TownCmbBox, u"TownID"},
                                                               {CityCmbBox, u"CityID"}};
  for (const auto& [box, column] : selectors)
    uproperties::Quietly(*box, [&, box = box, column = column] { box->SetValue(row.FieldByName(column)->AsString()); });
  const std::pair<TCheckBox*, const char16_t*> boxes[] = {{Azan1ChBox, u"Azan1"},       {Azan2ChBox, u"Azan2"},
                                                          {Azan3ChBox, u"Azan3"},       {AzanToDoChBox, u"AzanToDo"},
                                                          {AzanPlayChBox, u"AzanPlay"}, {StartUpChBox, u"StartUp"}};
  for (const auto& [box, column] : boxes) box->SetChecked(row.FieldByName(column)->AsInteger() == uproperties::Checked);
  AzanToDoChBoxClick();
  ShowVoiceOf(row.FieldByName(u"AzanFile")->AsString());
  // The edits show the row as it is stored, not what an earlier visit typed.
  for (TDBControlLink* control : std::initializer_list<TDBControlLink*>{RzDBEdit1, RzDBEdit4, RzDBEdit2,
                                                                         RzDBButtonEdit1})
    control->DataLink().Reset();
}

void TfProperties::AdvGlowButton2Click() {
  if (RzDBEdit1->Text().empty() || RzDBEdit4->Text().empty()) {
    FDialogs.ShowInformation(PositionMissingMessage, MessageBoxCaption(mtInformation));
    return;
  }
  if (const std::u16string refused = RefusedValueMessage(); !refused.empty()) {
    FDialogs.ShowInformation(refused, MessageBoxCaption(mtInformation));
    return;
  }
  WriteRow();
  ApplyPlace();
  if (StartUpChBox->Checked())
    DM.RunOnStartup();
  else
    DM.RemoveOnStartup();
  if (DesignCmbBox->Value() != DM.BackgroundID) {
    DM.BackgroundID = DesignCmbBox->Value();
    if (OnBackgroundChanged) OnBackgroundChanged();
  }
  Close();
}

std::u16string TfProperties::RefusedValueMessage() const {
  using namespace uproperties;
  if (!IsDegrees(RzDBEdit1->Text(), LatitudeLimit)) return LatitudeRangeMessage;
  if (!IsDegrees(RzDBEdit4->Text(), LongitudeLimit)) return LongitudeRangeMessage;
  // The minutes can be typed only while the notice is on.
  if (AzanToDoChBox->Checked() && !IsNoticeMinutes(RzDBEdit2->Text())) return NoticeMinutesMessage;
  return {};
}

void TfProperties::WriteRow() {
  TZIXTable& row = DM.tbProperty;
  row.Edit();
  const std::pair<const char16_t*, TComboBox*> selectors[] = {{u"BackgroundID", DesignCmbBox},
                                                               {u"CountryID", CountryCmbBox},
                                                               {u"TownID", TownCmbBox},
                                                               {u"CityID", CityCmbBox}};
  for (const auto& [column, box] : selectors) row.FieldByName(column)->SetAsString(box->Value());
  const std::pair<const char16_t*, TCheckBox*> boxes[] = {{u"Azan1", Azan1ChBox},       {u"Azan2", Azan2ChBox},
                                                          {u"Azan3", Azan3ChBox},       {u"AzanToDo", AzanToDoChBox},
                                                          {u"AzanPlay", AzanPlayChBox}, {u"StartUp", StartUpChBox}};
  for (const auto& [column, box] : boxes) uproperties::StoreChecked(row, column, *box);
  row.Post();
}

void TfProperties::ApplyPlace() {
  TZIXTable& row = DM.tbProperty;
  DM.Latitude = row.FieldByName(u"Lat")->AsFloat();
  DM.Longitude = row.FieldByName(u"Long")->AsFloat();
  DM.CityName = CityCmbBox->Text();
  // The panel shows the day the main window shows; the module's call and
  // sun times are today's, which the timers compare with the clock.
  TTimeComputations times;
  if (OnPlaceChanged) OnPlaceChanged(times);
  DM.SetTodayTimes(times);
  // The place is saved either way; a time the sun never gives there is
  // told, and the window still closes.
  times.ReportFirstError();
}

void TfProperties::AdvGlowButton1Click() { Close(); }

void TfProperties::FormClose() {
  if (DM.tbProperty.State() == dsEdit) DM.tbProperty.Cancel();
}

// The main window's settings picture.

void TfMain::BuildSettingsCommand() {
  ToolsImage->OnClick = ReportingErrors([this] { ToolsImageClick(); });
}

void TfMain::SetProperties(TfProperties* properties) {
  FProperties = properties;
  if (properties == nullptr) return;
  properties->OnPlaceChanged = [this](TTimeComputations& times) {
    SetShareeTimeOnForm(ShownDate.CalDay, ShownDate.CalMonth, times);
  };
  properties->OnBackgroundChanged = [this] { SetBackground(); };
}

void TfMain::ToolsImageClick() {
  if (!FProperties || !CanWriteDatabase()) return;
  DM.tbProperty.Edit();
  FProperties->SetFromRow();
  FDialogs.ShowModalForm(*FProperties);
}
