/*
 * Builds the main window in code and drives it from the verse database. The constructor sets up
 * the database components, text styles, controls and pictures; the OnCreate handler then opens the
 * database, applies Font.ini, lists the suras and shows the first, recording any failure for
 * CreateFailed instead of letting it escape. Choosing a sura reruns the verse and translation
 * queries for it and, by Show_Type, either fills the verse list and shows one verse or writes
 * every verse into the rich view. Selections made by code go through TQuietCombo, so each change
 * handler runs once, called directly.
 */
#include "versebook/uMain.h"

#include <QFile>

#include "platform/os/Exceptions.h"
#include "platform/os/IniFile.h"
#include "platform/os/Paths.h"
#include "platform/os/ProgramSettings.h"
#include "platform/os/Text.h"
#include "platform/ui/QtText.h"
#include "programs/EngineFaces.h"
#include "versebook/VerseFonts.h"
#include "versebook/uFont.h"
#include "versebook/uSearch.h"

namespace {

constexpr char16_t MainCaption[] = u"Lumeria";
constexpr int32_t MainClientWidth = 816;
constexpr int32_t MainClientHeight = 573;
// The size of a picture file the window reads at most: its pictures are
// small, and a larger file is no picture of ours.
constexpr qint64 MaxWindowPictureBytes = 16 * 1024 * 1024;
// The sura label: white on maroon in a large Arabic face.
constexpr TColor SuraLabelColor = clMaroon;
constexpr int32_t SuraLabelPixels = 27;
// The glow buttons: a row at the top left.
constexpr int32_t GlowButtonsLeft = 16;
constexpr int32_t GlowButtonsTop = 12;
constexpr int32_t GlowButtonSize = 36;
constexpr int32_t GlowButtonGap = 8;

// A picture file of the program folder, or a null picture when it is
// missing or does not decode.
QPixmap PictureOrBlank(const std::string& path) {
  QFile file(QString::fromStdString(path));
  // A file that fails to open or exceeds the cap yields a null pixmap without being read; e.g. a
  // 20 MB file is over 16 × 1024 × 1024 = 16,777,216 bytes and is skipped.
  if (!file.open(QIODevice::ReadOnly) || file.size() > MaxWindowPictureBytes) return {};
  try {
    // Only EInvalidGraphic is caught; any other exception from decoding reaches the caller.
    return DecodePicture(file.readAll());
  } catch (const EInvalidGraphic&) {
    return {};
  }
}

// The number a combo value holds; the values are the database's integers.
int32_t NumberOf(const std::u16string& text) {
  try {
    // stoi skips leading blanks and stops at the first non-digit, so "12a" gives 12; only text
    // with no leading number, or one out of int range, throws.
    return std::stoi(WideToUtf8(text));
  } catch (const std::exception&) {
    throw EConvertError("'" + WideToUtf8(text) + "' is not a valid integer value");
  }
}

TRVTextStyle TextStyle(const char* name, const char* font, int32_t size, bool bold, std::optional<TRVColor> color) {
  // Every style gets the default direction and the last flag false; only name, font, size,
  // boldness and optional colour vary.
  return MakeTextStyle(name, font, size, bold, color, TRVDirection::Default, false);
}

TImage* MakeImage(QWidget* parent, const std::u16string& hint, int32_t left, int32_t top, int32_t size) {
  auto* image = new TImage(parent);
  image->SetHint(hint);
  image->setGeometry(left, top, size, size);
  image->SetStretch(true);
  // Each image is stretched to a square of size pixels and shows a hand cursor, since several act
  // as buttons.
  image->setCursor(Qt::PointingHandCursor);
  return image;
}

TPictureButton* MakeGlowButton(QWidget* parent, const std::u16string& hint) {
  auto* button = new TPictureButton(parent);
  button->SetHint(hint);
  // The hint is also the button's text, which LoadPictures shows in place of a missing icon.
  button->setText(ToQString(hint));
  button->resize(GlowButtonSize, GlowButtonSize);
  // The icon is 32 by 32, 4 pixels smaller than the 36-pixel button.
  button->setIconSize(QSize(GlowButtonSize - 4, GlowButtonSize - 4));
  button->setAutoRaise(true);
  return button;
}

// Clears a combo's change event for its lifetime.
class TQuietCombo {
 public:
  // The handler is moved out and the event cleared, so selecting items while the guard lives fires
  // nothing.
  explicit TQuietCombo(TComboBox& combo) : FCombo(combo), FHandler(std::move(combo.OnChange)) {
    combo.OnChange = nullptr;
  }
  // Being a destructor, this restores the handler on every exit, including an exception thrown in
  // between.
  ~TQuietCombo() { FCombo.OnChange = std::move(FHandler); }
  TQuietCombo(const TQuietCombo&) = delete;
  TQuietCombo& operator=(const TQuietCombo&) = delete;

 private:
  TComboBox& FCombo;
  TNotifyEvent FHandler;
};

}  // namespace

std::u16string NumberText(int32_t value) { return Utf8ToWide(std::to_string(value)); }

std::u16string TrimmedText(std::u16string_view text) {
  // Every code unit up to and including a space counts as blank, so tabs, CR and LF are trimmed
  // but a non-breaking space is kept; e.g. "\r\n ab \t" becomes "ab", and an all-blank text
  // becomes empty.
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && text[begin] <= u' ') ++begin;
  while (end > begin && text[end - 1] <= u' ') --end;
  return std::u16string(text.substr(begin, end - begin));
}

void SelectQuietly(TComboBox& combo, int32_t index) {
  // The guard lives until the function returns, so SetItemIndex runs with the change event
  // cleared.
  TQuietCombo quiet(combo);
  combo.SetItemIndex(index);
}

// The tables and queries name the same database as the component, and all of this is set before
// any of them opens.
TfMain::TfMain(std::string folder, TDialogs& dialogs) : FFolder(std::move(folder)), FDialogs(dialogs) {
  Database.SetDatabaseName(VerseDatabaseName);
  Database.SetSessionName("Default");
  Database.SetExclusive(false);
  Database.SetMultiUser(false);
  Database.SetMaxConnections(500);
  tbQuran.SetDatabaseName(VerseDatabaseName);
  tbQuran.SetTableName("tbQuran");
  QryAye.SetDatabaseName(VerseDatabaseName);
  QryTranslate.SetDatabaseName(VerseDatabaseName);
  // Styles come before controls because the rich view is built on RVStyle1, and pictures after
  // them because LoadPictures fills controls BuildControls made.
  BuildStyles();
  BuildControls();
  LoadPictures();
  // FormCreate runs later from OnCreate, not here; an exception of any type only sets
  // FCreateFailed and is handed to HandleCurrentException, so CreateVersebookWindows can check
  // CreateFailed and terminate.
  OnCreate = [this](TForm&) {
    try {
      FormCreate();
    } catch (...) {
      FCreateFailed = true;
      HandleCurrentException(nullptr);
    }
  };
}

TfMain::~TfMain() {
  // The queries and the table go before the database they run on, the
  // search window's too.
  if (FSearch) FSearch->CloseQueries();
  QryAye.Close();
  QryTranslate.Close();
  tbQuran.Close();
  Database.Close();
}

void TfMain::SetWindows(TfFont* font, TfSearch* search) {
  FFont = font;
  FSearch = search;
}

// FFolder, ending in a slash, is joined directly to NativePath's form of the name; no separator is
// added here.
std::string TfMain::ProgramFile(std::u16string_view name) const { return FFolder + NativePath(name); }

void TfMain::BuildStyles() {
  // The order of TextStyles is the index the style constants name: 0 verse, 1 heading, 2
  // translation, 3 the red style used for verse numbers. ApplySettings later replaces only styles
  // 0 and 2.
  RVStyle1.TextStyles = {
      TextStyle("Normal text", "B Badr", 14, false, std::nullopt),
      TextStyle("Heading", "Arabic Typesetting", 13, true, TRVColor(clBlue)),
      TextStyle("Translate", "B Lotus", 13, true, TRVColor(clNavy)),
      TextStyle("Keywords", "B Yekan", 0, false, TRVColor(clRed)),
      TextStyle("Jump 1", "Arial", 0, false, TRVColor(clGreen)),
      TextStyle("Jump 2", "Arial", 0, false, TRVColor(clGreen)),
  };
  // Styles 4 and 5 become underlined jump styles.
  for (size_t jump : {size_t(4), size_t(5)}) {
    RVStyle1.TextStyles[jump].Underline = true;
    RVStyle1.TextStyles[jump].Jump = true;
  }
  // The paragraph indexes match RightParagraph (0) and CenteredParagraph (1).
  RVStyle1.ParaStyles = {{"Paragraph Style", TRVAlignment::Right, TRVDirection::Default},
                         {"Centered", TRVAlignment::Center, TRVDirection::Default}};
}

void TfMain::BuildControls() {
  SetCaption(MainCaption);
  SetBorderStyle(bsNone);
  SetPosition(poScreenCenter);
  // Without a border the reader has no edge to drag, and a window manager
  // that maximised or resized the window would leave its layout in one
  // corner: the window keeps its design size.
  setFixedSize(MainClientWidth, MainClientHeight);
  SetColor(MainWindowColor);

  // Created first so the controls made after it lie above it.
  Background = new TImage(this);
  Background->setGeometry(0, 0, MainClientWidth, MainClientHeight);
  Background->SetStretch(true);

  // The window reads from the right: the sura label and its combo on the
  // right, the window's buttons on the left.
  AyeLabel = new TGradientLabel(this);
  AyeLabel->setGeometry(456, 56, 340, 44);
  AyeLabel->SetColors(SuraLabelColor, SuraLabelColor);
  AyeLabel->SetFontColor(clWhite);
  AyeLabel->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
  AyeLabel->setContentsMargins(12, 0, 12, 0);
  QFont labelFont(QStringLiteral("Adobe Arabic"));
  labelFont.setPixelSize(SuraLabelPixels);
  AyeLabel->setFont(labelFont);

  SoreCmbBox = new TComboBox(this);
  SoreCmbBox->setGeometry(596, 112, 200, 26);
  SoreCmbBox->setToolTip(ToQString(u"نام سوره"));
  SoreCmbBox->OnChange = ReportingErrors([this] { SoreCmbBoxChange(); });
  AyeCmbBox = new TComboBox(this);
  AyeCmbBox->setGeometry(496, 112, 90, 26);
  AyeCmbBox->setToolTip(ToQString(u"آیه"));
  AyeCmbBox->OnChange = ReportingErrors([this] { AyeCmbBoxChange(); });
  // Image1 marks a verse that carries prostration; it stays hidden until AyeCmbBoxChange shows it
  // for such a verse.
  Image1 = MakeImage(this, u"سجده", 454, 109, 32);
  Image1->setVisible(false);

  RichView1 = new TRichView(RVStyle1, this);
  RichView1->setGeometry(20, 150, 776, 360);
  RichView1->SetRightToLeft(true);

  RzToolbarButton1 = new TButton(this);
  RzToolbarButton1->setToolTip(ToQString(u"آیه قبلی"));
  RzToolbarButton1->SetCaption(u"قبلی");
  RzToolbarButton1->setGeometry(700, 524, 96, 32);
  RzToolbarButton1->OnClick = ReportingErrors([this] { RzToolbarButton1Click(); });
  RzToolbarButton2 = new TButton(this);
  RzToolbarButton2->setToolTip(ToQString(u"آیه بعدی"));
  RzToolbarButton2->SetCaption(u"بعدی");
  RzToolbarButton2->setGeometry(20, 524, 96, 32);
  RzToolbarButton2->OnClick = ReportingErrors([this] { RzToolbarButton2Click(); });
  // The pictures beside them: the one shown while the mouse is away, and
  // over it the one shown while the mouse is on it.
  Image5 = MakeImage(this, u"قبلی", 650, 520, 40);
  Image3 = MakeImage(this, u"قبلی", 650, 520, 40);
  Image3->setVisible(false);
  Image6 = MakeImage(this, u"بعدی", 126, 520, 40);
  Image2 = MakeImage(this, u"بعدی", 126, 520, 40);
  Image2->setVisible(false);
  // Entering the away picture swaps in the hot one and leaving the hot one swaps back; each pair
  // shares one rectangle, so only one of it is visible at a time.
  Image5->OnMouseEnter = ReportingErrors([this] { Image5MouseEnter(); });
  Image3->OnMouseLeave = ReportingErrors([this] { Image3MouseLeave(); });
  Image6->OnMouseEnter = ReportingErrors([this] { Image6MouseEnter(); });
  Image2->OnMouseLeave = ReportingErrors([this] { Image2MouseLeave(); });
  // Only the hot pictures take clicks, as the mouse is on them whenever a click can happen.
  Image3->OnClick = ReportingErrors([this] { RzToolbarButton1Click(); });
  Image2->OnClick = ReportingErrors([this] { RzToolbarButton2Click(); });

  // Made in the order LoadPictures lays them out from the left: exit, minimise, settings, search.
  AdvGlowButton4 = MakeGlowButton(this, u"خروج");
  AdvGlowButton5 = MakeGlowButton(this, u"کوچک نمایی");
  AdvGlowButton1 = MakeGlowButton(this, u"تنظیمات");
  AdvGlowButton2 = MakeGlowButton(this, u"جستجو در متن آیات");
  AdvGlowButton1->OnClick = ReportingErrors([this] { AdvGlowButton1Click(); });
  AdvGlowButton2->OnClick = ReportingErrors([this] { AdvGlowButton2Click(); });
  AdvGlowButton4->OnClick = ReportingErrors([this] { AdvGlowButton4Click(); });
  AdvGlowButton5->OnClick = ReportingErrors([this] { AdvGlowButton5Click(); });
}

void TfMain::LoadPictures() {
  Background->SetPicture(PictureOrBlank(ProgramFile(BackgroundPicture)));
  const QPixmap tile = PictureOrBlank(ProgramFile(TextTilePicture));
  // A null tile leaves the rich view's background as it was instead of setting an empty picture.
  if (!tile.isNull()) RichView1->SetBackgroundPicture(tile.toImage());
  Image1->SetPicture(PictureOrBlank(ProgramFile(ProstrationIcon)));
  Image3->SetPicture(PictureOrBlank(ProgramFile(PreviousHotPicture)));
  Image5->SetPicture(PictureOrBlank(ProgramFile(PreviousPicture)));
  Image2->SetPicture(PictureOrBlank(ProgramFile(NextHotPicture)));
  Image6->SetPicture(PictureOrBlank(ProgramFile(NextPicture)));
  const std::pair<TPictureButton*, const char16_t*> buttons[] = {{AdvGlowButton4, ExitButtonPicture},
                                                                 {AdvGlowButton5, MinimizeButtonPicture},
                                                                 {AdvGlowButton1, SettingsButtonPicture},
                                                                 {AdvGlowButton2, SearchButtonPicture}};
  // Left to right from the window's left edge: a button whose picture is
  // missing shows its hint as text, as wide as that takes.
  int32_t left = GlowButtonsLeft;
  for (const auto& [button, file] : buttons) {
    const QPixmap picture = PictureOrBlank(ProgramFile(file));
    if (!picture.isNull()) {
      button->setIcon(QIcon(picture));
      button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    } else {
      button->setToolButtonStyle(Qt::ToolButtonTextOnly);
      // Text buttons widen to their size hint but never below 36 pixels.
      button->resize(std::max(button->sizeHint().width(), GlowButtonSize), GlowButtonSize);
    }
    button->move(left, GlowButtonsTop);
    // Each next button starts 8 pixels past the last; with all four icons present the lefts are
    // 16, 60, 104 and 148.
    left += button->width() + GlowButtonGap;
  }
}

void TfMain::FormCreate() {
  // ReadFontIni must come before SoreCmbBoxChange, which needs the translation table and view mode
  // it sets; an exception from any step ends FormCreate there.
  OpenDatabase();
  ReadFontIni();
  FillSuras();
  // An empty sura table leaves both lists and the view empty.
  if (SoreCmbBox->count() == 0) return;
  // Selected quietly and then handled once directly, so the first sura loads only once.
  SelectQuietly(*SoreCmbBox, 0);
  SoreCmbBoxChange();
}

void TfMain::OpenDatabase() {
  // Closing first lets the password and file name be set on a closed database before Open.
  Database.Close();
  Database.SetPassword(DatabasePassword(ProgramFile(VersebookSettingsFile)));
  Database.SetDatabaseFileName(ProgramFile(VerseDatabaseFile));
  Database.Open();
}

void TfMain::ReadFontIni() {
  TIniFile file(ProgramFile(FontSettingsFile));
  // Taken before reading, so a first start can be told apart from a file that exists.
  const bool existed = FileSystem().FileExists(file.FileName());
  const TFontSettings settings = ReadFontSettings(file);
  if (!existed) {
    // A first start writes the defaults for the settings window to show;
    // a folder that cannot be written keeps them for this run only.
    try {
      WriteFontSettings(file, settings);
    } catch (const std::exception&) {
    }
  }
  // The translation table is chosen only here, which is why ApplySettings alone does not change
  // the translation before the next start.
  Translate_TbName = TranslationTableName(settings.Fr);
  ApplySettings(settings);
}

void TfMain::ApplySettings(const TFontSettings& settings) {
  const std::pair<int32_t, const TVerseFont*> fonts[] = {{VerseTextStyle, &settings.NormalText},
                                                         {TranslationTextStyle, &settings.Trans}};
  for (const auto& [number, font] : fonts) {
    // Only styles 0 and 2 change; the other styles keep BuildStyles' values.
    TRVTextStyle& style = RVStyle1.TextStyles[size_t(number)];
    style.FontName = WideToUtf8(font->Name);
    style.Color = TRVColor(font->Color);
    // Each style passes its own default to PointSize: DefaultTextSize for the verse text,
    // DefaultTransSize for the translation.
    style.Size = font->PointSize(number == VerseTextStyle ? DefaultTextSize : DefaultTransSize);
    style.Bold = font->Bold;
  }
  Show_Type = settings.View;
  // The verse list is usable only in the verse-by-verse view; the whole-sura view shows every
  // verse at once.
  AyeCmbBox->setEnabled(Show_Type == VerseByVerseView);
  // Nothing is redrawn here; callers that need the new styles on screen follow with
  // SoreCmbBoxChange, as the settings window does.
  SetColor(settings.Color);
}

void TfMain::FillSuras() {
  tbQuran.Open();
  std::vector<std::u16string> names;
  std::vector<std::u16string> numbers;
  // Names and SID values go into parallel vectors, so item i shows a sura's name and carries its
  // number as value.
  for (tbQuran.First(); !tbQuran.Eof(); tbQuran.Next()) {
    names.push_back(tbQuran.FieldByName(u"SName")->AsString());
    numbers.push_back(tbQuran.FieldByName(u"SID")->AsString());
  }
  TQuietCombo quiet(*SoreCmbBox);
  SoreCmbBox->SetItems(names, numbers);
  // Index -1 leaves no sura selected; FormCreate then picks the first one itself.
  SoreCmbBox->SetItemIndex(-1);
}

void TfMain::SoreCmbBoxChange() {
  // Empty text means no sura is chosen, and nothing is queried.
  if (SoreCmbBox->Text().empty()) return;
  // Going through NumberOf and NumberText leaves plain digits for the SQL and throws EConvertError
  // for a non-numeric value; e.g. " 12" becomes "12".
  const std::u16string sura = NumberText(NumberOf(SoreCmbBox->Value()));
  QryTranslate.Close();
  // Reopened for the sura in the table ReadFontIni chose; TranslationOf later locates verses in it
  // by ANum.
  QryTranslate.SetSQL(u"SELECT T.* From " + Translate_TbName + u" T\rWhere (T.SID = " + sura + u")");
  QryTranslate.Open();
  QryAye.Close();
  QryAye.SetSQL(u"SELECT A.* From tbAye A\rWhere (A.SID = " + sura + u")");
  QryAye.Open();
  // Both views name their sura: the verse-by-verse view would otherwise
  // never show which sura its verses are from.
  AyeLabel->SetCaption(SoreCmbBox->Text());
  // Show_Type is read at each call, so a view changed in settings takes effect on the next call.
  if (Show_Type == VerseByVerseView) FillVerses();
  else ShowWholeSura();
}

void TfMain::FillVerses() {
  std::vector<std::u16string> numbers;
  std::vector<std::u16string> ids;
  // ANum is shown and AID kept as the value; AyeCmbBoxChange locates the verse by AID.
  for (QryAye.First(); !QryAye.Eof(); QryAye.Next()) {
    numbers.push_back(QryAye.FieldByName(u"ANum")->AsString());
    ids.push_back(QryAye.FieldByName(u"AID")->AsString());
  }
  {
    TQuietCombo quiet(*AyeCmbBox);
    AyeCmbBox->SetItems(numbers, ids);
    // The first verse, or none for an empty sura, is selected quietly, and the handler then runs
    // once by hand.
    AyeCmbBox->SetItemIndex(numbers.empty() ? -1 : 0);
  }
  AyeCmbBoxChange();
}

std::u16string TfMain::TranslationOf(int32_t anum) {
  // An inactive query or a verse missing from the translation table falls back: verse 0 gets the
  // formula text, any other the no-translation text.
  if (QryTranslate.Active() && QryTranslate.Locate(u"ANum", Variant(anum), {}))
    return TrimmedText(QryTranslate.FieldByName(u"AText")->AsString());
  return anum != 0 ? NoTranslationText : FormulaTranslationText;
}

std::u16string TfMain::ShownVerseText() {
  // QryAye must already be on a verse; DisplayedText maps the trimmed text for the verse font
  // ApplySettings last set.
  return DisplayedText(TrimmedText(QryAye.FieldByName(u"AText")->AsString()),
                       QString::fromStdString(RVStyle1.TextStyles[size_t(VerseTextStyle)].FontName));
}

std::u16string TfMain::ColumnCharacters(const std::u16string& table, const std::u16string& column) {
  // A separate query over the same database leaves QryAye and QryTranslate where they are.
  TZIXQuery query;
  query.SetDatabaseName(VerseDatabaseName);
  query.SetSQL(u"SELECT T." + column + u" From " + table + u" T");
  query.Open();
  std::u16string text;
  // Distinct characters are taken per row and again over the joined result, so the text grows with
  // the number of different characters, not with the column's length.
  for (; !query.Eof(); query.Next()) text += DistinctCharacters(query.FieldByName(column)->AsString());
  query.Close();
  return DistinctCharacters(text);
}

std::u16string TfMain::VerseCharacters() {
  // Brackets and digits are added to the stored verses' characters, for the verse numbers written
  // as "(n)".
  return DistinctCharacters(ColumnCharacters(u"tbAye", u"AText") + u"()0123456789");
}

std::u16string TfMain::TranslationCharacters() {
  // The asterisks and both fallback texts are added because AddTranslation and TranslationOf can
  // show them.
  return DistinctCharacters(ColumnCharacters(Translate_TbName, u"AText") + u"*" + NoTranslationText +
                            FormulaTranslationText);
}

void TfMain::AddTranslation(int32_t anum) {
  // Each translation is wrapped in asterisks and centred; e.g. verse 0 with no table row shows "*"
  // plus the formula text plus "*".
  RichView1->AddNLWTag(u"*" + TranslationOf(anum) + u"*", TranslationTextStyle, CenteredParagraph, 0);
}

const QImage& TfMain::ProstrationImage() {
  // The file is read on the first call only; a missing or bad file leaves a null image that is
  // kept, so later calls do not read it again.
  if (!FProstration) FProstration = PictureOrBlank(ProgramFile(ProstrationPicture)).toImage();
  return *FProstration;
}

void TfMain::ShowWholeSura() {
  RichView1->Clear();
  // The sura is rebuilt from QryAye's first row, leaving the query past its last row.
  for (QryAye.First(); !QryAye.Eof(); QryAye.Next()) {
    const int32_t anum = QryAye.FieldByName(u"ANum")->AsInteger();
    RichView1->AddNLWTag(ShownVerseText(), VerseTextStyle, CenteredParagraph, 0);
    // The number continues the verse's paragraph instead of starting a new one.
    RichView1->AddNLWTag(u"(" + NumberText(anum) + u")", VerseNumberTextStyle, TRichContent::ContinueParagraph, 0);
    // A missing picture leaves the verse without it rather than failing
    // the whole sura.
    if (QryAye.FieldByName(u"Sejde")->AsBoolean() && !ProstrationImage().isNull())
      RichView1->AddPictureEx("Name", ProstrationImage(), TRichContent::ContinueParagraph,
                              int32_t(TRVVAlign::Middle));
    AddTranslation(anum);
  }
  // Format lays out everything added above before the view scrolls to the top.
  RichView1->Format();
  RichView1->ScrollTo(0);
}

void TfMain::AyeCmbBoxChange() {
  if (AyeCmbBox->Text().empty()) return;
  // Locate both finds the verse and moves QryAye onto it, which ShownVerseText and the field reads
  // below rely on; an AID not found leaves the view empty.
  if (!QryAye.Locate(u"AID", Variant(NumberOf(AyeCmbBox->Value())), {})) {
    RichView1->Clear();
    RichView1->Format();
    return;
  }
  // The prostration icon follows the shown verse and is updated only here.
  Image1->setVisible(QryAye.FieldByName(u"Sejde")->AsBoolean());
  RichView1->Clear();
  RichView1->AddNLWTag(ShownVerseText(), VerseTextStyle, CenteredParagraph, 0);
  // A break separates the verse from its translation.
  RichView1->AddBreak();
  AddTranslation(QryAye.FieldByName(u"ANum")->AsInteger());
  RichView1->Format();
  RichView1->ScrollTo(0);
}

void TfMain::RzToolbarButton1Click() {
  if (Show_Type == VerseByVerseView) {
    // The verse view steps the verse list and the whole-sura view steps the sura list; at the
    // first item or with none selected it does nothing.
    if (AyeCmbBox->ItemIndex() <= 0) return;
    SelectQuietly(*AyeCmbBox, AyeCmbBox->ItemIndex() - 1);
    AyeCmbBoxChange();
    return;
  }
  if (SoreCmbBox->ItemIndex() <= 0) return;
  SelectQuietly(*SoreCmbBox, SoreCmbBox->ItemIndex() - 1);
  SoreCmbBoxChange();
}

void TfMain::RzToolbarButton2Click() {
  if (Show_Type == VerseByVerseView) {
    const int32_t index = AyeCmbBox->ItemIndex();
    // Next stops at the last item: with 7 verses, index 6 equals count − 1 and nothing happens; -1
    // means none selected.
    if (index < 0 || index >= AyeCmbBox->count() - 1) return;
    SelectQuietly(*AyeCmbBox, index + 1);
    AyeCmbBoxChange();
    return;
  }
  const int32_t index = SoreCmbBox->ItemIndex();
  if (index < 0 || index >= SoreCmbBox->count() - 1) return;
  SelectQuietly(*SoreCmbBox, index + 1);
  SoreCmbBoxChange();
}

void TfMain::AdvGlowButton1Click() {
  // The QPointer reads null once the settings window is destroyed, so this check also covers a
  // deleted window.
  if (FFont != nullptr) FFont->ShowModal();
}

void TfMain::AdvGlowButton2Click() {
  if (FSearch != nullptr) FSearch->Show();
}

void TfMain::AdvGlowButton4Click() { Close(); }

void TfMain::AdvGlowButton5Click() {
  // The main window stands for the program on the desktop.
  showMinimized();
}

void TfMain::Image5MouseEnter() {
  Image3->setVisible(true);
  Image5->setVisible(false);
}

// Leaving the hot picture restores the away one, whose enter event starts the swap again.
void TfMain::Image3MouseLeave() {
  Image3->setVisible(false);
  Image5->setVisible(true);
}

void TfMain::Image6MouseEnter() {
  Image2->setVisible(true);
  Image6->setVisible(false);
}

void TfMain::Image2MouseLeave() {
  Image2->setVisible(false);
  Image6->setVisible(true);
}
