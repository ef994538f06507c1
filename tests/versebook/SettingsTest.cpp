// Font.ini and the settings window: reading with defaults, byte-identical
// saves, the defaults button, and what saving applies at once.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/os/IniFile.h"
#include "platform/os/ScratchFolder.h"
#include "platform/os/Text.h"
#include "platform/ui/QtText.h"
#include "tests/versebook/VersebookTestSupport.h"
#include "versebook/FontSettings.h"
#include "versebook/VerseFonts.h"

namespace settings_test {

using namespace versebook_test_support;

// The text that reading turns into a default TFontSettings (checked below) and that the defaults
// button followed by Save writes back byte for byte. It uses LF line ends, no blank lines, and
// this exact key order in every section.
const char DefaultIni[] =
    "[NormalText]\nFont=B Badr\nColor=clBlack\nSize=18\nStyle=1\n"
    "[Trans]\nFont=B Lotus\nColor=clNavy\nSize=13\nStyle=0\n"
    "[Farsi]\nFr=0\n"
    "[View]\nView=1\nColor=$00366C00\n";

// Binary mode keeps the line ends exactly as given. The ofstream is a temporary, so it truncates
// any earlier Font.ini and is closed, and so flushed, before TIniFile reads it.
TFontSettings ReadText(const TScratchFolder& folder, const std::string& text) {
  std::ofstream(folder.File("Font.ini"), std::ios::binary) << text;
  return ReadFontSettings(TIniFile(folder.File("Font.ini")));
}

}  // namespace settings_test

using namespace settings_test;

// Each case writes one faulty or partial file, and every key it leaves out or gets wrong must come
// out as the default-constructed TFontSettings.
TEST(FontIni, EveryMissingOrFaultyKeyTakesItsDefault) {
  TScratchFolder folder;
  const TFontSettings defaults;
  // none.ini is never written, so this reads a missing file, which must give the same result as
  // the written default text.
  EXPECT_EQ(ReadFontSettings(TIniFile(folder.File("none.ini"))), defaults);
  EXPECT_EQ(ReadText(folder, DefaultIni), defaults);
  const struct {
    const char* Ini;
    TFontSettings Expected;
  } cases[] = {
      {"[NormalText]\nSize=abc\nColor=notacolour\nStyle=yes\n", [] {
         TFontSettings s;
         // Size=abc and Color=notacolour keep their defaults, but Style=yes still counts: it reads
         // as not bold, while the default Style=1 is bold.
         s.NormalText.Bold = false;  // only "1" is bold
         return s;
       }()},
      {"[Trans]\nFont=Tahoma\nColor=$000000FF\nSize= 20 \nStyle=1\n", [] {
         TFontSettings s;
         // The size is kept as text with the blanks around it trimmed ("20"). $000000FF reads as
         // clRed, and a bold Trans style comes from Style=1.
         s.Trans = {u"Tahoma", clRed, u"20", true};
         return s;
       }()},
      {"[Farsi]\nFr=7\n", TFontSettings()},
      {"[Farsi]\nFr=-1\n", TFontSettings()},
      {"[Farsi]\nFr=3\n[View]\nView=2\nColor=clWhite\n", [] {
         TFontSettings s;
         s.Fr = 3;
         s.View = 2;
         s.Color = clWhite;
         return s;
       }()},
      {"[View]\nView=  \nColor=\n", TFontSettings()},
      {"[View]\nView=x\n", TFontSettings()},
  };
  // Streaming the ini text names the failing case in the output.
  for (const auto& test : cases) EXPECT_EQ(ReadText(folder, test.Ini), test.Expected) << test.Ini;
  // TranslationTableName maps index n to tbFr(n+1): 0 gives tbFr1 and 3 gives tbFr4. Index 7,
  // which reading rejects, also falls back to tbFr1.
  EXPECT_EQ(TranslationTableName(0), u"tbFr1");
  EXPECT_EQ(TranslationTableName(3), u"tbFr4");
  EXPECT_EQ(TranslationTableName(7), u"tbFr1");
}

// Comment lines, spaces around '=', indented keys, CRLF ends and blank lines all survive a save of
// the values that were read. So WriteFontSettings must leave every line whose value is unchanged
// exactly as it stands.
TEST(FontIni, AHandWrittenFileSavedUnchangedStaysByteIdentical) {
  TScratchFolder folder;
  const std::string handWritten =
      "; Versebook's fonts\r\n[NormalText]\r\nFont = B Nazanin\r\nColor=$00102030\r\n  Size =20\r\n"
      "Style=0\r\n\r\n# the translation\r\n[Trans]\r\nFont=B Lotus\r\nColor=clMaroon\r\nSize=11\r\n"
      "Style=1\r\n[Farsi]\r\nFr=2\r\n\r\n[View]\r\nView=2\r\nColor=clBlack\r\n";
  const TFontSettings settings = ReadText(folder, handWritten);
  EXPECT_EQ(settings.NormalText.Name, u"B Nazanin");
  // $00102030 is read as the colour 0x102030, with the leading zero byte dropped.
  EXPECT_EQ(settings.NormalText.Color, 0x102030);
  TIniFile file(folder.File("Font.ini"));
  WriteFontSettings(file, settings);
  std::ifstream saved(folder.File("Font.ini"), std::ios::binary);
  // The istreambuf_iterator reads the whole saved file, blanks and CRs included, for a
  // byte-for-byte comparison.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), handWritten);
}

TEST(VersebookSettings, TheWindowOpensOnAFaultyFileAndShowsItsDefaults) {
  SKIP_WITHOUT_VERSE_DATABASE();
  TProgramFolder folder;
  // The file names a font that is not installed, gives a size that is no number, and sets Fr=9,
  // which is out of range. The window must still open.
  folder.WriteFile("Font.ini", "[NormalText]\nFont=Not Installed Face\nSize=abc\n[Farsi]\nFr=9\n");
  TVersebookRun run(folder);
  TfFont& font = run.Font();
  font.FormShow();
  // The unknown family name is shown as written rather than replaced by a default.
  EXPECT_EQ(font.TextFontCmb->Text(), u"Not Installed Face");
  // The size falls back to 18, matching DefaultIni's Size=18.
  EXPECT_EQ(font.TextSizeEdit->Text(), u"18");
  EXPECT_EQ(font.TextColorCmb->SelectedColor(), clBlack);
  EXPECT_TRUE(font.TextChBox->Checked());
  EXPECT_EQ(font.TransFontCmb->Text(), u"B Lotus");
  EXPECT_EQ(font.TransColorCmb->SelectedColor(), clNavy);
  // Fr=9 falls back to item 0, whose value is the table tbFr1.
  EXPECT_EQ(font.FarsiCmbBox->ItemIndex(), 0);
  EXPECT_EQ(font.FarsiCmbBox->Text(), u"ترجمه ۱");
  EXPECT_EQ(font.FarsiCmbBox->Value(), u"tbFr1");
  EXPECT_TRUE(font.RzRadioButton1->Checked());
  // 0x366C00 is DefaultIni's View colour $00366C00.
  EXPECT_EQ(font.RzColorEdit1->SelectedColor(), 0x366C00);
  // The installed families are offered too.
  EXPECT_GT(font.TextFontCmb->count(), 1);
}

// Every value in this file differs from DefaultIni. After the defaults button (RzBitBtn2) and Save
// (RzBitBtn1), the file must equal DefaultIni exactly.
TEST(VersebookSettings, DefaultsThenSaveWriteTheDefaultValues) {
  SKIP_WITHOUT_VERSE_DATABASE();
  TProgramFolder folder;
  folder.WriteFile("Font.ini", "[NormalText]\nFont=Tahoma\nColor=clRed\nSize=30\nStyle=0\n"
                               "[Trans]\nFont=Tahoma\nColor=clRed\nSize=30\nStyle=1\n"
                               "[Farsi]\nFr=2\n[View]\nView=2\nColor=$00366C00\n");
  TVersebookRun run(folder);
  TfFont& font = run.Font();
  font.FormShow();
  // The defaults button resets the window's controls. Only the Save button below writes the file
  // and applies the values to the main window.
  font.RzBitBtn2Click();
  font.RzBitBtn1->Click();
  EXPECT_EQ(folder.ReadFile("Font.ini"), DefaultIni);
  // Saving valid defaults raises no message box.
  EXPECT_TRUE(run.Messages().empty());
  EXPECT_EQ(run.Main().Show_Type, 1);
  EXPECT_TRUE(run.Main().AyeCmbBox->isEnabled());
  // Style 0 is the verse text style and style 2 the translation's. Both take the new values at
  // once, without a restart.
  EXPECT_EQ(run.Main().RVStyle1.TextStyles[0].FontName, "B Badr");
  EXPECT_EQ(run.Main().RVStyle1.TextStyles[0].Size, 18);
  EXPECT_EQ(run.Main().RVStyle1.TextStyles[2].Size, 13);
  EXPECT_FALSE(run.Main().RVStyle1.TextStyles[2].Bold);
}

TEST(VersebookSettings, TheWholeSuraChoiceIsWrittenAndRedrawsAtOnce) {
  SKIP_WITHOUT_VERSE_DATABASE();
  TProgramFolder folder;
  TVersebookRun run(folder);
  // Sura 2 is chosen first so the redraw can be checked to keep the chosen sura.
  ChooseSura(run.Main(), 2);
  TfFont& font = run.Font();
  font.FormShow();
  font.RzRadioButton2->SetChecked(true);
  font.RzBitBtn1Click();
  // Only the View key is checked, because the other keys keep what an absent Font.ini produced.
  EXPECT_NE(folder.ReadFile("Font.ini").find("[View]\nView=2\n"), std::string::npos);
  EXPECT_EQ(run.Main().Show_Type, 2);
  EXPECT_FALSE(run.Main().AyeCmbBox->isEnabled());
  // The whole-sura view holds three items for each of sura 2's 287 entries. That count, 287,
  // matches the verse list's count for sura 2.
  EXPECT_EQ(ViewItems(run.Main()).size(), 287u * 3);
  // ItemIndex counts from 0, so index 1 shows that sura 2 stays chosen after the redraw.
  EXPECT_EQ(run.Main().SoreCmbBox->ItemIndex(), 1);
}

TEST(VersebookSettings, ANewTranslationIsWrittenButShownOnlyAfterARestart) {
  SKIP_WITHOUT_VERSE_DATABASE();
  TProgramFolder folder;
  // The row exists only in tbFr2, so its text can appear only when tbFr2 is the translation table.
  folder.AddRow("tbFr2", {{u"SID", u"1"}, {u"ANum", u"1"}, {u"AText", u"دوم"}});
  {
    // This run's scope ends before the restart, so the second run reads the Font.ini that this one
    // saved.
    TVersebookRun run(folder);
    TfFont& font = run.Font();
    font.FormShow();
    font.FarsiCmbBox->SetItemIndex(1);
    // A size that is no number is written as typed and read as the default.
    font.TextSizeEdit->SetText(u"big");
    // The handler is called directly here, whereas the defaults test clicks the button.
    font.RzBitBtn1Click();
    EXPECT_NE(folder.ReadFile("Font.ini").find("[Farsi]\nFr=1\n"), std::string::npos);
    EXPECT_NE(folder.ReadFile("Font.ini").find("Size=big\n"), std::string::npos);
    // Fr=1 is saved, but the running window keeps tbFr1 until it is started again.
    EXPECT_EQ(run.Main().Translate_TbName, u"tbFr1");
    // "big" is saved verbatim, yet the verse style falls back to size 18 because the text is no
    // number.
    EXPECT_EQ(run.Main().RVStyle1.TextStyles[0].Size, 18);
    // tbFr1 has no row for this verse, so the last item still shows NoTranslationText.
    EXPECT_EQ(ViewItems(run.Main()).back(), "12|*" + WideToUtf8(NoTranslationText) + "*");
    EXPECT_TRUE(run.Messages().empty());
  }
  // A fresh run on the same folder reads Fr=1 and so uses tbFr2, whose one row now appears.
  TVersebookRun restarted(folder);
  EXPECT_EQ(restarted.Main().Translate_TbName, u"tbFr2");
  EXPECT_EQ(ViewItems(restarted.Main()).back(), "12|*دوم*");
}

namespace settings_test {

// The families of the text's glyphs when laid out in `family`: only that
// family when no character falls back to another font.
std::set<std::string> FamiliesDrawn(const std::u16string& text, const QString& family) {
  // No line width is set, so each createLine call lays out text until the layout runs out, which
  // ends the empty loop.
  QTextLayout layout(ToQString(text), QFont(family));
  layout.beginLayout();
  while (layout.createLine().isValid()) {
  }
  layout.endLayout();
  std::set<std::string> families;
  // Each glyph run carries the raw font that drew it, so any fallback font shows up as an extra
  // family.
  for (const QGlyphRun& run : layout.glyphRuns()) families.insert(run.rawFont().familyName().toStdString());
  return families;
}

}  // namespace settings_test

// Each font the verse list offers draws every character of the verse view
// itself: the verse 1:4 as the main window shows it in that font, and every
// character of the stored text, with nothing left to a fallback font. The
// translation list's fonts draw the translation view's texts.
TEST(VersebookSettings, EveryOfferedFontDrawsTheVerseWithoutAFallback) {
  SKIP_WITHOUT_VERSE_DATABASE();
  TProgramFolder folder;
  TVersebookRun run(folder);
  TfMain& main = run.Main();
  TfFont& font = run.Font();
  font.FormShow();
  ChooseSura(main, 1);
  // Both character sets are taken from sura 1 as the main window holds it.
  const std::u16string verseCharacters = main.VerseCharacters();
  const std::u16string translationCharacters = main.TranslationCharacters();
  // The chosen name stands first when it is not installed; it is kept, not offered.
  auto offered = [](const TComboBox& list) {
    std::vector<std::u16string> families = ComboItems(list);
    // Only the first entry is dropped, and only when it is not installed, because that is where
    // the chosen but missing name stands.
    if (!families.empty() && !QFontDatabase::hasFamily(ToQString(families.front()))) families.erase(families.begin());
    return families;
  };
  const std::vector<std::u16string> verseFamilies = offered(*font.TextFontCmb);
  ASSERT_FALSE(verseFamilies.empty());
  for (const std::u16string& family : verseFamilies) {
    SCOPED_TRACE(WideToUtf8(family));
    TFontSettings settings;
    settings.NormalText.Name = family;
    // Only the verse font differs from the defaults. The verse must be chosen again afterwards so
    // the view is rebuilt in that font.
    main.ApplySettings(settings);
    ChooseVerse(main, 4);
    // The first view item holds a prefix up to '|', and the verse text follows it.
    const std::u16string shown = Utf8ToWide(ViewItems(main).front().substr(ViewItems(main).front().find('|') + 1));
    const std::set<std::string> only = {WideToUtf8(family)};
    EXPECT_EQ(FamiliesDrawn(shown, ToQString(family)), only);
    // The stored characters are first passed through DisplayedText, so each font is checked on the
    // letters it will actually be given.
    EXPECT_EQ(FamiliesDrawn(DisplayedText(verseCharacters, ToQString(family)), ToQString(family)), only);
  }
  for (const std::u16string& family : offered(*font.TransFontCmb)) {
    SCOPED_TRACE(WideToUtf8(family));
    EXPECT_EQ(FamiliesDrawn(translationCharacters, ToQString(family)), std::set<std::string>{WideToUtf8(family)});
  }
  // A Quran font without keheh is offered, showing the Arabic kaf; a font
  // without Arabic is not.
  if (QFontDatabase::hasFamily(QStringLiteral("Amiri Quran"))) {
    EXPECT_NE(std::find(verseFamilies.begin(), verseFamilies.end(), u"Amiri Quran"), verseFamilies.end());
  }
  if (QFontDatabase::hasFamily(QStringLiteral("DejaVu Serif"))) {
    EXPECT_EQ(std::find(verseFamilies.begin(), verseFamilies.end(), u"DejaVu Serif"), verseFamilies.end());
  }
}

TEST(VerseFonts, TheVerseShowsTheArabicKafOnlyInAFontWithoutKeheh) {
  // The verse is written with keheh U+06A9 and ends in U+065E.
  const std::u16string verse = u"\u0645\u064E\u0670\u0644\u0650\u06A9\u0650 \u0639\u064E\u0630\u064E\u0627\u0628\u065E";
  if (QFontDatabase::hasFamily(QStringLiteral("Amiri Quran"))) {
    // Amiri Quran is given the Arabic kaf U+0643 instead of keheh, and U+064C instead of the final
    // U+065E.
    EXPECT_EQ(DisplayedText(verse, QStringLiteral("Amiri Quran")),
              u"\u0645\u064E\u0670\u0644\u0650\u0643\u0650 \u0639\u064E\u0630\u064E\u0627\u0628\u064C");
  }
  if (QFontDatabase::hasFamily(QStringLiteral("Noto Naskh Arabic"))) {
    // Noto Naskh Arabic is given the text unchanged.
    EXPECT_EQ(DisplayedText(verse, QStringLiteral("Noto Naskh Arabic")), verse);
  }
  // Spaces and line breaks are dropped and each character appears once. The result is "ab" rather
  // than the first-seen order "ba".
  EXPECT_EQ(DistinctCharacters(u"b a\r\nab"), u"ab");
}

TEST(VersebookSettings, TheWindowColourShowsAroundTheBackgroundPicture) {
  SKIP_WITHOUT_VERSE_DATABASE();
  TProgramFolder folder;
  TVersebookRun run(folder);
  TfMain& main = run.Main();
  // The check below relies on a background picture being loaded.
  ASSERT_FALSE(main.Background->Empty());
  TFontSettings settings;
  settings.Color = clRed;
  main.ApplySettings(settings);
  main.Show();
  const QImage window = main.grab().toImage();
  // Below the verse view, between the step buttons: only the window's
  // colour and its background picture lie there.
  const QColor shown = window.pixelColor(main.RichView1->geometry().center().x(), main.height() - 8);
  // Red must exceed green by more than 60, so that a window showing only the picture, without the
  // red colour, fails.
  EXPECT_GT(shown.red(), shown.green() + 60) << "the chosen colour does not show";
  main.Hide();
}
