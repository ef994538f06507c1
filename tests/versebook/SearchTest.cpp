// The verse search over the real 6,348 rows: the counts of three words
// (recomputed from quran.json by search_counts.py), literal quotes and
// wildcards, the empty text, the shown hit and the jump to its sura.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextBlock>
#include <QTextLayout>
#include <filesystem>
#include <set>

#include "platform/os/Text.h"
#include "tests/support/LineInk.h"
#include "tests/versebook/VersebookTestSupport.h"
#include "tools/sampledb/SampleDbBuilder.h"
#include "versebook/VerseText.h"

namespace search_test {

using namespace versebook_test_support;

int32_t Hits(TfSearch& search, const std::u16string& typed, bool exact) {
  search.SearchEdit->SetText(typed);
  search.SearchChBox->SetChecked(exact);
  search.SearchEditButtonClick();
  return search.QrySearch.RecordCount();
}

// U+0631 U+062D U+06CC U+0645, with the Persian yeh.
const std::u16string Rahim = u"\u0631\u062D\u06CC\u0645";
// U+0645 U+0648 U+0633 U+06CC.
const std::u16string Musa = u"\u0645\u0648\u0633\u06CC";
// As printed in the verse text, with the Arabic kaf and every mark.
const std::u16string KitabArabicKaf = u"\u0671\u0644\u06E1\u0643\u0650\u062A\u064E\u0670\u0628\u064E";
// The same with the Persian keheh a Persian keyboard types.
const std::u16string KitabKeheh = u"\u0671\u0644\u06E1\u06A9\u0650\u062A\u064E\u0670\u0628\u064E";

// The families of the fonts that draw the memo's lines (a family that
// stands in for a character the memo's font lacks shows here too).
std::set<std::string> DrawingFamilies(const TMemo& memo) {
  std::set<std::string> families;
  for (QTextBlock block = memo.document()->begin(); block.isValid(); block = block.next())
    for (int index = 0; index < block.layout()->lineCount(); ++index)
      for (const QGlyphRun& run : block.layout()->lineAt(index).glyphRuns()) families.insert(run.rawFont().familyName().toStdString());
  return families;
}

}  // namespace search_test

using namespace search_test;

TEST(VersebookSearch, TheSQLMatchesTheTypedTextLiterallyInTheStoredSpelling) {
  EXPECT_EQ(VerseSearchSQL(u"a'b", true), u"Select A.* From tbAye A\r\nWhere (A.AText Like '%a''b%')");
  EXPECT_EQ(VerseSearchSQL(u"%_", false),
            u"Select A.* From tbAye A\r\nWhere (A.AText Like '%\\%\\_%' ESCAPE '\\')\r\n"
            u"or (A.AText2 Like '%\\%\\_%' ESCAPE '\\')");
  // Persian yeh and Arabic kaf become the stored letters; the keyboard's
  // sukun the Quran's, and the tanween is looked for in the Quran's three
  // ways; the plain half loses every mark, also tanween and the small
  // Quranic ones, and writes the dagger alef as alef.
  EXPECT_EQ(VerseSearchSQL(u"\u06CC\u0643\u0652\u064B\u0670", false),
            u"Select A.* From tbAye A\r\nWhere (A.AText Like '%\u064A\u06A9\u06E1\u064B\u0670%')\r\n"
            u"or (A.AText Like '%\u064A\u06A9\u06E1\u0657\u0670%')\r\n"
            u"or (A.AText Like '%\u064A\u06A9\u06E1\u064E\u06E2\u0670%')\r\n"
            u"or (A.AText2 Like '%\u064A\u06A9\u0627%')");
}

TEST(VersebookSearch, TheCountsOfTheRealTextArePinned) {
  SKIP_WITHOUT_VERSE_DATABASE();
  TProgramFolder folder;
  TVersebookRun run(folder);
  TfSearch& search = run.Search();
  const struct {
    const char* Name;
    std::u16string Typed;
    int32_t NotExact;
    int32_t Exact;
  } cases[] = {
      {"rahim", Rahim, 227, 0},
      {"musa", Musa, 131, 0},
      {"kitab with kaf", KitabArabicKaf, 162, 75},
      {"kitab with keheh", KitabKeheh, 162, 75},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Name);
    EXPECT_EQ(Hits(search, test.Typed, false), test.NotExact);
    EXPECT_EQ(Hits(search, test.Typed, true), test.Exact);
  }
  EXPECT_EQ(Hits(search, Rahim, false), 227);
  EXPECT_EQ(search.CountLabel->Caption(), u"تعداد آیات: 227");
  EXPECT_EQ(Hits(search, u"", false), 6348);
  EXPECT_EQ(search.CountLabel->Caption(), u"تعداد آیات: 6348");
}

// Words as everyday spelling writes them find the verses whose text holds
// them in the Quran's spelling. Holding is the number of verses whose text
// holds the word, found by search_counts.py in the text without marks and
// in the Quran's spelling; the search must find all of them (the script
// checks that they are the same verses) and at most a tenth more, and the
// count it finds is pinned.
TEST(VersebookSearch, EverydaySpellingFindsTheVersesHoldingTheWord) {
  SKIP_WITHOUT_VERSE_DATABASE();
  TProgramFolder folder;
  TVersebookRun run(folder);
  const struct {
    std::u16string Typed;
    int32_t Holding;
    int32_t Found;
  } cases[] = {
      {u"العالمين", 61, 61},       {u"الصلاة", 61, 61},      {u"السماوات", 183, 183},
      {u"ابراهیم", 63, 63},        {u"إبراهيم", 63, 63},     {u"الزکاة", 28, 28},
      {u"الزكاة", 28, 28},         {u"الحیاة", 64, 64},      {u"اسماعیل", 12, 12},
      {u"سلیمان", 16, 16},         {u"هارون", 19, 20},       {u"القرآن", 50, 50},
      {u"لا اله", 37, 38},         {u"عیسی", 25, 25},        {u"داوود", 16, 16},
      {u"یعقوب", 16, 16},          {u"اسحاق", 16, 16},       {u"زکریا", 6, 6},
      {u"اسرائیل", 41, 41},        {u"الرحمن", 160, 160},    {u"الملائکة", 53, 53},
      {u"الشیطان", 56, 56},        {u"الانسان", 56, 56},     {u"الصالحات", 61, 61},
      {u"التوراة", 16, 16},        {u"الآخرة", 110, 110},    {u"هذا", 208, 209},
      {u"ذلک", 461, 461},          {u"یا ایها الذین", 92, 92},
      // Today's searches that must not change.
      {Rahim, 227, 227},           {Musa, 131, 131},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(WideToUtf8(test.Typed));
    const int32_t found = Hits(run.Search(), test.Typed, false);
    EXPECT_EQ(found, test.Found);
    EXPECT_GE(found, test.Holding);
    EXPECT_LE(found * 10, test.Holding * 11);
  }
}

// The exact search compares marks too, and a keyboard types the plain
// sukun and tanween where the Quran writes its own forms.
TEST(VersebookSearch, TheExactSearchReadsTheKeyboardsMarksAsTheQurans) {
  SKIP_WITHOUT_VERSE_DATABASE();
  TProgramFolder folder;
  TVersebookRun run(folder);
  const struct {
    std::u16string Typed;
    int32_t Exact;
  } cases[] = {
      {u"بِسْمِ", 115},   // keyboard sukun U+0652
      {u"بِسۡمِ", 115},   // the Quran's U+06E1
      {u"عَظِيمٌ", 31},   // plain and open dammatan
      {u"أَلِيمٌ", 38},   // plain, open, and damma with a small meem
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(WideToUtf8(test.Typed));
    EXPECT_EQ(Hits(run.Search(), test.Typed, true), test.Exact);
  }
}

TEST(VersebookSearch, QuotesAndWildcardsAreLookedForAsCharacters) {
  SKIP_WITHOUT_VERSE_DATABASE();
  {
    TProgramFolder folder;
    TVersebookRun pristine(folder);
    for (const char16_t* typed : {u"'", u"%", u"_", u"\\"}) {
      EXPECT_EQ(Hits(pristine.Search(), typed, false), 0) << WideToUtf8(typed);
      EXPECT_TRUE(pristine.Search().RzMemo1->Text().empty());
      EXPECT_EQ(pristine.Search().CountLabel->Caption(), u"تعداد آیات: 0");
    }
  }
  TProgramFolder fixture;
  fixture.AddRow("tbAye", {{u"AID", u"90001"}, {u"SID", u"114"}, {u"ANum", u"7"}, {u"AText", u"x'y%z_w"},
                           {u"AText2", u"x'y%z_w"}});
  TVersebookRun run(fixture);
  for (const char16_t* typed : {u"'", u"%", u"_", u"y%z_", u"x'y"}) {
    EXPECT_EQ(Hits(run.Search(), typed, true), 1) << WideToUtf8(typed);
    EXPECT_EQ(run.Search().QrySearch.FieldByName(u"AID")->AsInteger(), 90001);
    EXPECT_EQ(run.Search().RzMemo1->SelText(), typed);
  }
  // "%" typed is no wildcard: "y%w" is not in the text.
  EXPECT_EQ(Hits(run.Search(), u"y%w", false), 0);
}

TEST(VersebookSearch, TheHitIsShownWithTheTypedTextSelectedAndItsTranslation) {
  SKIP_WITHOUT_VERSE_DATABASE();
  TProgramFolder folder;
  folder.AddRow("tbFr1", {{u"SID", u"2"}, {u"ANum", u"44"}, {u"AText", u" ترجمه "}});
  TVersebookRun run(folder);
  TfSearch& search = run.Search();
  ASSERT_GT(Hits(search, KitabArabicKaf, true), 0);
  // The first hit is 2:44 (2:2 ends the word in another vowel); the typed
  // word as stored (keheh) is selected.
  EXPECT_EQ(search.QrySearch.FieldByName(u"SID")->AsInteger(), 2);
  EXPECT_EQ(search.QrySearch.FieldByName(u"ANum")->AsInteger(), 44);
  EXPECT_EQ(search.RzMemo1->SelText(), KitabKeheh);
  EXPECT_EQ(search.RzMemo2->Text(), u"ترجمه");
  // The verse is centred, its translation at the right edge.
  EXPECT_EQ(search.RzMemo1->Alignment(), Qt::AlignHCenter);
  EXPECT_EQ(search.RzMemo2->Alignment(), Qt::AlignRight | Qt::AlignAbsolute);
  search.QrySearch.Next();
  EXPECT_EQ(search.RzMemo2->Text(), NoTranslationText);
  // Verse 0 rows are the formula.
  Hits(search, Rahim, false);
  for (; !search.QrySearch.Eof(); search.QrySearch.Next())
    if (search.QrySearch.FieldByName(u"ANum")->AsInteger() == 0) break;
  ASSERT_FALSE(search.QrySearch.Eof());
  EXPECT_EQ(search.RzMemo2->Text(), FormulaTranslationText);
}

// The verse box draws the verse in the main view's verse face, whose
// letters and marks it all has, so that no character falls to another font
// and splits its word, and with its pause marks on their words; the selection is a band behind those same glyphs:
// with the band in the box's own colour the box looks exactly as it does
// without a selection, and in the highlight colour it shows.
TEST(VersebookSearch, TheVerseBoxShapesTheWholeVerseAsTheMainViewDoes) {
  SKIP_WITHOUT_VERSE_DATABASE();
  TProgramFolder folder;
  TVersebookRun run(folder);
  TfSearch& search = run.Search();
  search.Show();
  const std::string verseFamily =
      QRawFont::fromFont(QFont(QString::fromStdString(run.Main().RVStyle1.TextStyles[VerseTextStyle].FontName)))
          .familyName()
          .toStdString();
  for (const std::u16string& typed : {KitabArabicKaf, std::u16string(u"الحي القيوم")}) {
    SCOPED_TRACE(WideToUtf8(typed));
    ASSERT_GT(Hits(search, typed, false), 0);
    QCoreApplication::sendPostedEvents();
    TMemo& box = *search.RzMemo1;
    EXPECT_EQ(DrawingFamilies(box), std::set<std::string>{verseFamily});
    // Its pause marks sit on their words, and no mark of the first line
    // stands above the box (its lines start a margin down).
    const int maxGap = int(QFontMetricsF(box.font()).height() / 10);
    EXPECT_EQ(line_ink::FloatingPauseMarks(*box.document(), maxGap), std::vector<std::string>());
    ASSERT_FALSE(line_ink::LineInks(*box.document()).empty());
    EXPECT_GE(line_ink::LineInks(*box.document()).front().Top, -int(box.document()->documentMargin()));
    const int32_t start = box.SelStart();
    const int32_t length = box.SelLength();
    ASSERT_GT(length, 0);
    const QPalette colors = box.palette();
    const QImage highlighted = box.viewport()->grab().toImage();
    QPalette unmarked = colors;
    unmarked.setBrush(QPalette::Highlight, colors.brush(QPalette::Base));
    box.setPalette(unmarked);
    const QImage selected = box.viewport()->grab().toImage();
    box.SetSelLength(0);
    EXPECT_TRUE(box.viewport()->grab().toImage() == selected);
    EXPECT_FALSE(selected == highlighted);
    box.setPalette(colors);
    box.SetSelStart(start);
    box.SetSelLength(length);
  }
}

TEST(VersebookSearch, AWordTypedWithoutDiacriticsSelectsTheWordThatHoldsIt) {
  SKIP_WITHOUT_VERSE_DATABASE();
  TProgramFolder folder;
  TVersebookRun run(folder);
  TfSearch& search = run.Search();
  const std::u16string typed = u"\u0645\u0648\u0633\u06CC";
  ASSERT_GT(Hits(search, typed, false), 10);
  for (int32_t hit = 0; hit < 10; ++hit, search.QrySearch.Next()) {
    const std::u16string selected = search.RzMemo1->SelText();
    EXPECT_NE(versebook::DelErab(selected).find(versebook::DelErab(typed)), std::u16string::npos)
        << "hit " << hit << ": '" << WideToUtf8(selected) << "'";
    EXPECT_EQ(search.RzMemo1->Text().find(selected), size_t(search.RzMemo1->SelStart()));
  }
}

TEST(VersebookSearch, TheJumpShowsTheHitsSuraAndClosesTheWindow) {
  SKIP_WITHOUT_VERSE_DATABASE();
  TProgramFolder folder;
  TVersebookRun run(folder);
  TfSearch& search = run.Search();
  search.Show();
  search.RzToolbarButton1Click();  // nothing searched yet: nothing happens
  EXPECT_TRUE(search.isVisible());
  // Enter in the edit searches as the button does.
  search.SearchEdit->SetText(KitabArabicKaf);
  search.SearchChBox->SetChecked(true);
  char16_t key = KeyEnter;
  search.SearchEdit->KeyPress(key);
  EXPECT_EQ(search.QrySearch.RecordCount(), 75);
  // The grid lists the hits as sura and verse numbers, centred.
  ASSERT_EQ(search.DBGrid1->Columns().size(), 2u);
  for (const TColumn& column : search.DBGrid1->Columns()) EXPECT_EQ(column.Alignment, Qt::AlignHCenter);
  EXPECT_TRUE(search.DBGrid1->RowSelect());
  EXPECT_EQ(search.DBGrid1->CellText(0, 0), u"2");
  EXPECT_EQ(search.DBGrid1->CellText(0, 1), u"44");
  ASSERT_EQ(search.QrySearch.FieldByName(u"SID")->AsInteger(), 2);
  search.RzToolbarButton1->Click();
  EXPECT_FALSE(search.isVisible());
  EXPECT_EQ(run.Main().SoreCmbBox->Value(), u"2");
  EXPECT_EQ(run.Main().AyeCmbBox->Text(), u"0");
  EXPECT_EQ(run.Main().AyeCmbBox->count(), 287);
}

TEST(VersebookSearch, TheTestsBuildOnlyTheVerseDatabase) {
  SKIP_WITHOUT_VERSE_DATABASE();
  EXPECT_TRUE(std::filesystem::exists(PristineFolder() + sampledb::VerseDatabaseFile));
  EXPECT_FALSE(std::filesystem::exists(PristineFolder() + sampledb::CalendarDatabaseFile));
}
