// Versebook's main window: one sura at a time, verse by verse or whole.
//
// TfMain opens the verse database (Database\QuranDB.ZIX beside the program,
// with the password of Versebook.ini), applies Font.ini, lists the suras
// and shows the chosen sura in its rich-text view: in the verse-by-verse
// view one verse with its translation below a rule, in the whole-sura view
// every verse centred with its number in red and its translation below.
// The settings and search windows (uFont, uSearch) are opened from it and
// reach back into it.
//
// Every file the window reads lies in its program folder, the executable's
// own unless a test names another. A missing picture leaves its control
// blank: the window works without any of them.
#pragma once

#include <QImage>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/sql/ZIXQuery.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/RichView.h"
#include "platform/ui/StdCtrls.h"
#include "versebook/FontSettings.h"

class TfFont;
class TfSearch;

// The files of the program folder.
inline constexpr char16_t VerseDatabaseFile[] = u"Database\\QuranDB.ZIX";
inline constexpr char16_t VersebookSettingsFile[] = u"Versebook.ini";
inline constexpr char16_t ProstrationPicture[] = u"Sejde.jpg";
// The window's pictures, in its Pic folder: the full-size background, the
// tile behind the text, the prostration icon, the previous and next
// pictures with the mouse away and on them, and the four glow buttons.
inline constexpr char16_t BackgroundPicture[] = u"Pic\\Background.png";
inline constexpr char16_t TextTilePicture[] = u"Pic\\TextBackground.png";
inline constexpr char16_t ProstrationIcon[] = u"Pic\\Prostration.png";
inline constexpr char16_t PreviousPicture[] = u"Pic\\Previous.png";
inline constexpr char16_t PreviousHotPicture[] = u"Pic\\PreviousHover.png";
inline constexpr char16_t NextPicture[] = u"Pic\\Next.png";
inline constexpr char16_t NextHotPicture[] = u"Pic\\NextHover.png";
inline constexpr char16_t SettingsButtonPicture[] = u"Pic\\Settings.png";
inline constexpr char16_t SearchButtonPicture[] = u"Pic\\Search.png";
inline constexpr char16_t ExitButtonPicture[] = u"Pic\\Exit.png";
inline constexpr char16_t MinimizeButtonPicture[] = u"Pic\\Minimize.png";

// The database component's name, which the tables and queries name.
inline constexpr char VerseDatabaseName[] = "DATA";

// The translation shown for a verse the translation table lacks, and for
// the opening formula (verse 0).
inline constexpr char16_t NoTranslationText[] = u"بدون ترجمه";
inline constexpr char16_t FormulaTranslationText[] = u"بنام خداوند بخشاینده و مهربان";

// The text styles of RVStyle1.
constexpr int32_t VerseTextStyle = 0;
constexpr int32_t HeadingTextStyle = 1;
constexpr int32_t TranslationTextStyle = 2;
constexpr int32_t VerseNumberTextStyle = 3;
// The paragraph styles.
constexpr int32_t RightParagraph = 0;
constexpr int32_t CenteredParagraph = 1;

// The text without blanks or control characters at either end.
std::u16string TrimmedText(std::u16string_view text);

// A number in the windows' texts: decimal digits.
std::u16string NumberText(int32_t value);

class TfMain : public TForm {
 public:
  // folder: the program folder, ending in a slash; dialogs outlives the
  // window.
  TfMain(std::string folder, TDialogs& dialogs);
  ~TfMain() override;

  // The other two windows, made after this one; not owned.
  void SetWindows(TfFont* font, TfSearch* search);

  // Whether FormCreate failed (the error was reported); the program then
  // ends without showing the window.
  bool CreateFailed() const { return FCreateFailed; }
  const std::string& Folder() const { return FFolder; }
  // A file of the program folder, named the program's way.
  std::string ProgramFile(std::u16string_view name) const;

  // Applies the fonts, the view mode and the window colour of settings;
  // the translation is chosen only at start-up.
  void ApplySettings(const TFontSettings& settings);

  void FormCreate();
  void SoreCmbBoxChange();
  void AyeCmbBoxChange();
  void RzToolbarButton1Click();
  void RzToolbarButton2Click();
  void AdvGlowButton1Click();
  void AdvGlowButton2Click();
  void AdvGlowButton4Click();
  void AdvGlowButton5Click();
  void Image5MouseEnter();
  void Image3MouseLeave();
  void Image6MouseEnter();
  void Image2MouseLeave();

  // The components, owned by the window.
  TZIXDatabase Database;
  TZIXTable tbQuran;
  TZIXQuery QryAye;
  TZIXQuery QryTranslate;
  TRVStyle RVStyle1;
  TImage* Background;
  TComboBox* SoreCmbBox;
  TComboBox* AyeCmbBox;
  TRichView* RichView1;
  TGradientLabel* AyeLabel;
  TImage* Image1;
  TButton* RzToolbarButton1;
  TButton* RzToolbarButton2;
  TImage* Image2;
  TImage* Image3;
  TImage* Image5;
  TImage* Image6;
  TPictureButton* AdvGlowButton1;
  TPictureButton* AdvGlowButton2;
  TPictureButton* AdvGlowButton4;
  TPictureButton* AdvGlowButton5;

  int32_t Show_Type = 0;
  std::u16string Translate_TbName;

  // The characters the verse view shows in the verse font (the stored
  // verses and the verse numbers) and in the translation font (the chosen
  // translation and the view's own texts), for the settings' font lists.
  std::u16string VerseCharacters();
  std::u16string TranslationCharacters();

 private:
  void BuildControls();
  void BuildStyles();
  void LoadPictures();
  void OpenDatabase();
  void ReadFontIni();
  void FillSuras();
  // The translation of the verse numbered anum, as the view shows it.
  std::u16string TranslationOf(int32_t anum);
  void AddTranslation(int32_t anum);
  // The current verse as the verse font can draw it (DisplayedText).
  std::u16string ShownVerseText();
  // The distinct characters of a column of a table of the verse database.
  std::u16string ColumnCharacters(const std::u16string& table, const std::u16string& column);
  void ShowWholeSura();
  void FillVerses();
  // The prostration picture, read once; null when the file is missing or
  // not a picture.
  const QImage& ProstrationImage();

  std::string FFolder;
  TDialogs& FDialogs;
  QPointer<TfFont> FFont;
  QPointer<TfSearch> FSearch;
  bool FCreateFailed = false;
  std::optional<QImage> FProstration;
};

// Chooses an item of a combo box without raising its change event: the
// windows call the handler themselves once, as the user's choice would.
void SelectQuietly(TComboBox& combo, int32_t index);
