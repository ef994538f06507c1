// The main window on a copy of the real verse database: start-up with and
// without Font.ini, both views, translations, navigation, and the errors
// of a missing database and a wrong password.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QTimer>
#include <filesystem>

#include "platform/os/ProgramSettings.h"

#include "platform/os/Text.h"
#include "tests/support/LineInk.h"
#include "tests/versebook/VersebookTestSupport.h"

namespace main_window_test {

using namespace versebook_test_support;

std::vector<std::u16string> Numbers(int32_t first, int32_t last) {
  std::vector<std::u16string> numbers;
  for (int32_t n = first; n <= last; ++n) numbers.push_back(Utf8ToWide(std::to_string(n)));
  return numbers;
}

std::string Translation(const char16_t* text) { return "1" + std::to_string(TranslationTextStyle) + "|*" + WideToUtf8(text) + "*"; }

// The verse-by-verse view: the verse, a rule, the translation.
void ExpectVerseView(const TfMain& main, const std::string& translation) {
  const std::vector<std::string> items = ViewItems(main);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].substr(0, 3), "10|");
  EXPECT_GT(items[0].size(), 10u);
  EXPECT_EQ(items[1], "break");
  EXPECT_EQ(items[2], translation);
}

const char WholeSuraIni[] =
    "[NormalText]\nFont=B Badr\nColor=clBlack\nSize=18\nStyle=1\n"
    "[Trans]\nFont=B Lotus\nColor=clNavy\nSize=13\nStyle=0\n"
    "[Farsi]\nFr=0\n[View]\nView=2\nColor=$00366C00\n";

}  // namespace main_window_test

using namespace main_window_test;

TEST(VersebookMain, WithoutFontIniItStartsVerseByVerseAndWritesTheDefaults) {
  SKIP_WITHOUT_VERSE_DATABASE();
  TProgramFolder folder;
  TVersebookRun run(folder);
  ASSERT_FALSE(run.Main().CreateFailed());
  EXPECT_TRUE(run.Messages().empty());
  EXPECT_EQ(run.Main().Caption(), u"Lumeria");
  EXPECT_EQ(run.Main().width(), 816);
  EXPECT_EQ(run.Main().height(), 573);
  EXPECT_EQ(run.Main().Show_Type, 1);
  EXPECT_EQ(run.Main().Translate_TbName, u"tbFr1");
  EXPECT_TRUE(run.Main().AyeCmbBox->isEnabled());
  EXPECT_EQ(run.Main().Color(), 0x366C00);
  EXPECT_EQ(folder.ReadFile("Font.ini"),
            "[NormalText]\nFont=B Badr\nColor=clBlack\nSize=18\nStyle=1\n"
            "[Trans]\nFont=B Lotus\nColor=clNavy\nSize=13\nStyle=0\n"
            "[Farsi]\nFr=0\n"
            "[View]\nView=1\nColor=$00366C00\n");
  EXPECT_EQ(run.Main().SoreCmbBox->count(), 114);
  EXPECT_EQ(run.Main().SoreCmbBox->ItemIndex(), 0);
  EXPECT_EQ(ComboItems(*run.Main().AyeCmbBox), Numbers(1, 7));
  ExpectVerseView(run.Main(), Translation(NoTranslationText));
  // The styles carry the settings.
  EXPECT_EQ(run.Main().RVStyle1.TextStyles[0].FontName, "B Badr");
  EXPECT_EQ(run.Main().RVStyle1.TextStyles[0].Size, 18);
  EXPECT_TRUE(run.Main().RVStyle1.TextStyles[0].Bold);
  EXPECT_EQ(run.Main().RVStyle1.TextStyles[2].Color, std::optional<TRVColor>(0x800000));
}

TEST(VersebookMain, AFontIniThatCannotBeWrittenKeepsTheDefaultsInMemory) {
  SKIP_WITHOUT_VERSE_DATABASE();
  TProgramFolder folder;
  // The settings file is saved through a new file beside it: a folder in
  // that name's place makes every save fail, also for the superuser.
  std::filesystem::create_directory(folder.File("Font.ini.new"));
  TVersebookRun run(folder);
  EXPECT_FALSE(run.Main().CreateFailed());
  EXPECT_TRUE(run.Messages().empty());
  EXPECT_FALSE(folder.Exists("Font.ini"));
  EXPECT_EQ(run.Main().Show_Type, 1);
  EXPECT_EQ(run.Main().RVStyle1.TextStyles[0].Size, 18);
  EXPECT_EQ(ComboItems(*run.Main().AyeCmbBox), Numbers(1, 7));
}

TEST(VersebookMain, FontIniValuesApplyAndFaultyOnesTakeTheirDefaults) {
  SKIP_WITHOUT_VERSE_DATABASE();
  const struct {
    const char* Name;
    const char* Ini;
    int32_t ShowType;
    const char16_t* Table;
    int32_t Size;
    const char* Font;
  } cases[] = {
      {"whole sura", "[View]\nView=2\n", 2, u"tbFr1", 18, "B Badr"},
      {"empty view", "[View]\nView=\n", 1, u"tbFr1", 18, "B Badr"},
      {"Fr 7", "[Farsi]\nFr=7\n", 1, u"tbFr1", 18, "B Badr"},
      {"Fr 2", "[Farsi]\nFr=2\n", 1, u"tbFr3", 18, "B Badr"},
      {"size abc", "[NormalText]\nFont=Tahoma\nSize=abc\n[Farsi]\nFr=3\n[View]\nView=2\n", 2, u"tbFr4", 18,
       "Tahoma"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Name);
    TProgramFolder folder;
    folder.WriteFile("Font.ini", test.Ini);
    TVersebookRun run(folder);
    ASSERT_FALSE(run.Main().CreateFailed());
    EXPECT_EQ(run.Main().Show_Type, test.ShowType);
    EXPECT_EQ(run.Main().AyeCmbBox->isEnabled(), test.ShowType == 1);
    EXPECT_EQ(run.Main().Translate_TbName, test.Table);
    EXPECT_EQ(run.Main().RVStyle1.TextStyles[0].Size, test.Size);
    EXPECT_EQ(run.Main().RVStyle1.TextStyles[0].FontName, test.Font);
    // A file that exists is the reader's: start-up leaves it as it is.
    EXPECT_EQ(folder.ReadFile("Font.ini"), test.Ini);
    EXPECT_TRUE(run.Messages().empty());
  }
}

TEST(VersebookMain, VerseByVerseShowsEachVerseWithItsTranslationAndTheFormula) {
  SKIP_WITHOUT_VERSE_DATABASE();
  TProgramFolder folder;
  TVersebookRun run(folder);
  TfMain& main = run.Main();
  const std::string opening = ViewItems(main)[0];
  ChooseSura(main, 2);
  EXPECT_EQ(ComboItems(*main.AyeCmbBox), Numbers(0, 286));
  EXPECT_EQ(main.AyeLabel->Caption(), main.SoreCmbBox->Text());
  EXPECT_EQ(main.AyeCmbBox->ItemIndex(), 0);
  // Verse 0 is the opening formula, the first verse of sura 1.
  ExpectVerseView(main, Translation(FormulaTranslationText));
  EXPECT_EQ(ViewItems(main)[0], opening);
  EXPECT_TRUE(main.Image1->isHidden());
  ChooseSura(main, 7);
  ChooseVerse(main, 206);
  EXPECT_FALSE(main.Image1->isHidden());
  ExpectVerseView(main, Translation(NoTranslationText));
  ChooseVerse(main, 205);
  EXPECT_TRUE(main.Image1->isHidden());
}

TEST(VersebookMain, TheWholeSuraShowsEveryVerseNumberedWithItsTranslationAndThePicture) {
  SKIP_WITHOUT_VERSE_DATABASE();
  TProgramFolder folder;
  folder.WriteFile("Font.ini", WholeSuraIni);
  TVersebookRun run(folder);
  TfMain& main = run.Main();
  EXPECT_FALSE(main.AyeCmbBox->isEnabled());
  ChooseSura(main, 2);
  const std::vector<std::string> items = ViewItems(main);
  ASSERT_EQ(items.size(), 287u * 3);
  for (int32_t anum = 0; anum <= 286; ++anum) {
    const size_t at = size_t(anum) * 3;
    EXPECT_EQ(items[at].substr(0, 3), "10|") << anum;
    EXPECT_EQ(items[at + 1], "+3|(" + std::to_string(anum) + ")");
    EXPECT_EQ(items[at + 2], Translation(anum == 0 ? FormulaTranslationText : NoTranslationText)) << anum;
  }
  EXPECT_EQ(main.AyeLabel->Caption(), main.SoreCmbBox->Text());
  ChooseSura(main, 7);
  const std::vector<std::string> sura7 = ViewItems(main);
  // 7:206 is the last verse: its text, number, the picture centred on the
  // line, its translation.
  ASSERT_GE(sura7.size(), 4u);
  EXPECT_EQ(sura7[sura7.size() - 3], "+3|(206)");
  EXPECT_EQ(sura7[sura7.size() - 2], "+picture 4");
  EXPECT_EQ(std::count(sura7.begin(), sura7.end(), "+picture 4"), 1);
}

// What a reader sees of the marks over and under the verses: none drawn
// over the line before or after, and none of the first line's cut off by
// the top of the view, at the default size and at a large one, in both
// views.
TEST(VersebookMain, EveryLineLeavesRoomForItsMarks) {
  SKIP_WITHOUT_VERSE_DATABASE();
  for (const char* size : {"18", "40"}) {
    for (const char* view : {"1", "2"}) {
      SCOPED_TRACE(std::string("size ") + size + ", view " + view);
      TProgramFolder folder;
      folder.WriteFile("Font.ini", std::string("[NormalText]\nFont=B Badr\nColor=clBlack\nSize=") + size +
                                       "\nStyle=1\n[Trans]\nFont=B Lotus\nColor=clNavy\nSize=13\nStyle=0\n"
                                       "[Farsi]\nFr=0\n[View]\nView=" + view + "\nColor=$00366C00\n");
      TVersebookRun run(folder);
      TfMain& main = run.Main();
      main.Show();
      // The sura of the pause marks over "*بدون ترجمه*", and the first.
      for (int32_t sura : {32, 1}) {
        ChooseSura(main, sura);
        if (std::string(view) == "1") ChooseVerse(main, sura == 32 ? 9 : 1);
        EXPECT_EQ(line_ink::InkOverlaps(*main.RichView1->document()), std::vector<std::string>()) << sura;
      }
      main.Hide();
    }
  }
}

// The pause marks at a large verse size, where they floated in the room
// between the lines, far over their words (2:27 and 2:282, and 4:1): each
// sits on its word, no higher over the ink beneath it than a tenth of the
// verse font's height, and none reaches the line before; every mark of
// the two suras in the whole-sura view, and those verses one by one.
TEST(VersebookMain, PauseMarksSitOnTheirWords) {
  SKIP_WITHOUT_VERSE_DATABASE();
  for (const char* view : {"2", "1"}) {
    SCOPED_TRACE(std::string("view ") + view);
    TProgramFolder folder;
    folder.WriteFile("Font.ini", std::string("[NormalText]\nFont=B Badr\nColor=clBlack\nSize=40\nStyle=1\n[Trans]\n"
                                             "Font=B Lotus\nColor=clNavy\nSize=13\nStyle=0\n[Farsi]\nFr=0\n[View]\nView=") +
                                     view + "\nColor=$00366C00\n");
    TVersebookRun run(folder);
    TfMain& main = run.Main();
    main.Show();
    QFont verseFont(QStringLiteral("B Badr"), 40, QFont::Bold);
    const int maxGap = int(QFontMetricsF(verseFont).height() / 10);
    const bool wholeSura = std::string(view) == "2";
    const std::vector<std::pair<int32_t, int32_t>> shown =
        wholeSura ? std::vector<std::pair<int32_t, int32_t>>{{2, 0}, {4, 0}}
                  : std::vector<std::pair<int32_t, int32_t>>{{2, 27}, {2, 282}, {4, 1}};
    for (const auto& [sura, anum] : shown) {
      SCOPED_TRACE(std::to_string(sura) + ":" + std::to_string(anum));
      ChooseSura(main, sura);
      if (!wholeSura) ChooseVerse(main, anum);
      EXPECT_FALSE(line_ink::PauseMarkGaps(*main.RichView1->document()).empty());
      EXPECT_EQ(line_ink::FloatingPauseMarks(*main.RichView1->document(), maxGap), std::vector<std::string>());
      EXPECT_EQ(line_ink::InkOverlaps(*main.RichView1->document()), std::vector<std::string>());
    }
    main.Hide();
  }
}

TEST(VersebookMain, AMissingProstrationPictureLeavesItOut) {
  SKIP_WITHOUT_VERSE_DATABASE();
  TProgramFolder folder;
  std::filesystem::remove(folder.File("Sejde.jpg"));
  folder.WriteFile("Font.ini", WholeSuraIni);
  TVersebookRun run(folder);
  ChooseSura(run.Main(), 7);
  EXPECT_TRUE(run.Messages().empty());
  const std::vector<std::string> items = ViewItems(run.Main());
  EXPECT_EQ(std::count(items.begin(), items.end(), "+picture 4"), 0);
  EXPECT_EQ(items.size(), 207u * 3);
}

TEST(VersebookMain, TranslationsShowAndVersesWithoutOneSaySo) {
  SKIP_WITHOUT_VERSE_DATABASE();
  TProgramFolder folder;
  for (int32_t anum : {1, 2, 4, 5}) {
    const std::u16string number = Utf8ToWide(std::to_string(anum));
    folder.AddRow("tbFr1", {{u"SID", u"2"}, {u"ANum", number}, {u"AText", u"  ترجمه آیه " + number + u"  "}});
  }
  TVersebookRun run(folder);
  TfMain& main = run.Main();
  ChooseSura(main, 2);
  const struct {
    int32_t ANum;
    std::string Expected;
  } cases[] = {{0, Translation(FormulaTranslationText)}, {1, "12|*ترجمه آیه 1*"}, {2, "12|*ترجمه آیه 2*"},
               {3, Translation(NoTranslationText)},      {4, "12|*ترجمه آیه 4*"}, {5, "12|*ترجمه آیه 5*"}};
  for (const auto& test : cases) {
    ChooseVerse(main, test.ANum);
    ExpectVerseView(main, test.Expected);
  }
  // A search reads its translations through its own query: the main
  // window's next verse still has its translation.
  ChooseVerse(main, 1);
  run.Search().SearchEdit->SetText(u"موسی");
  run.Search().SearchEditButtonClick();
  EXPECT_EQ(run.Search().RzMemo2->Text(), NoTranslationText);
  main.RzToolbarButton2Click();
  ExpectVerseView(main, "12|*ترجمه آیه 2*");
}

TEST(VersebookMain, VerseByVerseStepsWithinTheSuraAndStopsAtItsEnds) {
  SKIP_WITHOUT_VERSE_DATABASE();
  TProgramFolder folder;
  TVersebookRun run(folder);
  TfMain& main = run.Main();
  // Verse by verse, within one sura.
  ChooseSura(main, 2);
  ChooseVerse(main, 286);
  main.RzToolbarButton2Click();
  EXPECT_EQ(main.AyeCmbBox->Text(), u"286");
  EXPECT_EQ(main.SoreCmbBox->ItemIndex(), 1);
  ChooseVerse(main, 1);
  main.RzToolbarButton1Click();
  EXPECT_EQ(main.AyeCmbBox->Text(), u"0");
  ExpectVerseView(main, Translation(FormulaTranslationText));
  main.Image2->Click();
  EXPECT_EQ(main.AyeCmbBox->Text(), u"1");
  ChooseSura(main, 1);
  main.RzToolbarButton1Click();
  EXPECT_EQ(main.AyeCmbBox->Text(), u"1");
  EXPECT_EQ(main.SoreCmbBox->ItemIndex(), 0);
}

TEST(VersebookMain, TheWholeSuraViewStepsFromSuraToSuraAndStopsAtTheEnds) {
  SKIP_WITHOUT_VERSE_DATABASE();
  TProgramFolder wholeFolder;
  wholeFolder.WriteFile("Font.ini", WholeSuraIni);
  TVersebookRun whole(wholeFolder);
  TfMain& sura = whole.Main();
  sura.RzToolbarButton1Click();
  EXPECT_EQ(sura.SoreCmbBox->ItemIndex(), 0);
  sura.RzToolbarButton2Click();
  EXPECT_EQ(sura.SoreCmbBox->ItemIndex(), 1);
  EXPECT_EQ(ViewItems(sura).size(), 287u * 3);
  sura.Image3->Click();
  EXPECT_EQ(sura.SoreCmbBox->ItemIndex(), 0);
  ChooseSura(sura, 114);
  sura.RzToolbarButton2Click();
  EXPECT_EQ(sura.SoreCmbBox->ItemIndex(), 113);
}

TEST(VersebookMain, HoverPicturesSwapAndTheButtonsWork) {
  SKIP_WITHOUT_VERSE_DATABASE();
  TProgramFolder folder;
  TVersebookRun run(folder);
  TfMain& main = run.Main();
  main.Image5MouseEnter();
  EXPECT_FALSE(main.Image3->isHidden());
  EXPECT_TRUE(main.Image5->isHidden());
  main.Image3MouseLeave();
  EXPECT_TRUE(main.Image3->isHidden());
  EXPECT_FALSE(main.Image5->isHidden());
  main.Image6MouseEnter();
  EXPECT_FALSE(main.Image2->isHidden());
  main.Image2MouseLeave();
  EXPECT_FALSE(main.Image6->isHidden());
  main.Show();
  main.AdvGlowButton2Click();
  EXPECT_TRUE(run.Search().isVisible());
  main.AdvGlowButton4Click();
  EXPECT_FALSE(main.isVisible());
}

TEST(VersebookMain, AMissingDatabaseIsReportedAndTheProgramEnds) {
  SharedApplication();
  TProgramFolder folder(false);
  TVersebookRun run(folder);
  EXPECT_TRUE(run.Main().CreateFailed());
  EXPECT_TRUE(run.Application->Terminated());
  EXPECT_EQ(run.Windows.Font, nullptr);
  // The dataset layer names the file; this error carries no engine code.
  ASSERT_EQ(run.Messages().size(), 1u);
  EXPECT_EQ(run.Messages()[0], u"Database file '" + Utf8ToWide(folder.File("Database/QuranDB.ZIX")) +
                                   u"' does not exist");
}

TEST(VersebookMain, AWrongPasswordAndACancelledPromptAreReportedAndTheProgramEnds) {
  SKIP_WITHOUT_VERSE_DATABASE();
  TProgramFolder folder;
  folder.WriteFile("Versebook.ini", "[Database]\nPassword=wrong\n");
  SharedApplication();
  int asked = 0;
  // The faces are installed when the windows are made: answer the prompt
  // from the application's first event.
  TFakeDialogs dialogs;
  static int argc = 1;
  static char name[] = "test_versebook";
  static char* argv[] = {name, nullptr};
  TApplication application(argc, argv);
  TEngineFaces faces(application, dialogs);
  faces.Prompt().OnAsk = [&asked](TPasswordWindow& window) {
    ++asked;
    QTimer::singleShot(0, &window, [&window] { window.cbCancel->Click(); });
  };
  TVersebookWindows windows = CreateVersebookWindows(application, folder.Path(), dialogs);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(windows.Main->CreateFailed());
  EXPECT_TRUE(application.Terminated());
  ASSERT_EQ(dialogs.Calls.size(), 1u);
  EXPECT_NE(dialogs.Calls[0].Text.find(u"کد خطا: 30445"), std::u16string::npos) << WideToUtf8(dialogs.Calls[0].Text);
}

TEST(VersebookMain, TheRightPasswordInVersebookIniOpensTheDatabase) {
  SKIP_WITHOUT_VERSE_DATABASE();
  TProgramFolder folder;
  folder.WriteFile("Versebook.ini", "; the shipped password\n[Database]\nPassword=" +
                                        WideToUtf8(ShippedDatabasePassword) + "\n");
  TVersebookRun run(folder);
  EXPECT_FALSE(run.Main().CreateFailed());
  EXPECT_EQ(run.Main().SoreCmbBox->count(), 114);
}

TEST(VersebookMain, TheWindowPicturesLoadAndMissingOnesLeaveTheirControlsBlank) {
  SKIP_WITHOUT_VERSE_DATABASE();
  for (bool withPictures : {true, false}) {
    SCOPED_TRACE(withPictures ? "with pictures" : "without pictures");
    TProgramFolder folder;
    if (!withPictures) std::filesystem::remove_all(folder.File("Pic"));
    TVersebookRun run(folder);
    TfMain& main = run.Main();
    ASSERT_FALSE(main.CreateFailed());
    EXPECT_TRUE(run.Messages().empty());
    for (const TImage* image : {main.Background, main.Image1, main.Image2, main.Image3, main.Image5, main.Image6})
      EXPECT_EQ(image->Empty(), !withPictures);
    for (const TPictureButton* button :
         {main.AdvGlowButton1, main.AdvGlowButton2, main.AdvGlowButton4, main.AdvGlowButton5}) {
      EXPECT_EQ(button->HasPicture(), withPictures);
      // A button without its picture says what it does.
      EXPECT_EQ(button->toolButtonStyle() == Qt::ToolButtonTextOnly, !withPictures);
    }
    // The glow buttons stand in one row without overlapping.
    EXPECT_LT(main.AdvGlowButton4->geometry().right(), main.AdvGlowButton5->geometry().left());
    EXPECT_LT(main.AdvGlowButton1->geometry().right(), main.AdvGlowButton2->geometry().left());
    EXPECT_EQ(ComboItems(*main.AyeCmbBox), Numbers(1, 7));
  }
}
