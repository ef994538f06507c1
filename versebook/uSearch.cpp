/*
 * Runs the verse search window. VerseSearchSQL turns the typed text into one query over tbAye, and
 * DataSource1 feeds that query's rows to the grid. Each move of the search query's current row
 * runs QrySearchAfterScroll. It shows that verse with the typed text selected, fetches the verse's
 * translation through QryTranslate, and updates the hit count. The jump button selects the current
 * hit's sura in the main window and closes this one.
 */
#include "versebook/uSearch.h"

#include "platform/db/Field.h"
#include "platform/db/Quoting.h"
#include "platform/os/Text.h"
#include "platform/ui/QtText.h"
#include "programs/EngineFaces.h"
#include "versebook/VerseFonts.h"
#include "versebook/VerseText.h"
#include "versebook/uMain.h"

namespace {

constexpr char16_t SearchCaption[] = u"جستجو";
// The verse box's size in points: the box is narrow, and at the reader's
// verse size (up to 40) it would hold a word or two a line.
constexpr int32_t VerseBoxPointSize = 14;

}  // namespace

// Each Quran-mark spelling of the folded text becomes one "A.AText Like %…%" term, and the terms
// are joined by "or". Two spellings, for example, give two terms on AText.
std::u16string VerseSearchSQL(std::u16string_view typed, bool exact) {
  const std::u16string folded = versebook::FoldLetters(typed);
  std::u16string sql = u"Select A.* From tbAye A\r\nWhere ";
  const std::vector<std::u16string> spellings = versebook::QuranMarkSpellings(folded);
  for (size_t i = 0; i < spellings.size(); ++i)
    sql += (i == 0 ? u"" : u"\r\nor ") + (u"(A.AText Like " + QuotedLike(spellings[i], u"%", u"%") + u")");
  // Only a search that is not exact adds the diacritic-free form, matched against the plain copy
  // in AText2.
  if (!exact) sql += u"\r\nor (A.AText2 Like " + QuotedLike(versebook::DelErab(folded), u"%", u"%") + u")";
  return sql;
}

TfSearch::TfSearch(TfMain& main) : FMain(main) {
  QrySearch.SetDatabaseName(VerseDatabaseName);
  QryTranslate.SetDatabaseName(VerseDatabaseName);
  DataSource1.SetDataSet(&QrySearch);
  BuildControls();
  // The handler is set last because it writes to RzMemo1, RzMemo2 and CountLabel, which
  // BuildControls creates.
  QrySearch.AfterScroll = [this](TDataSet&) { QrySearchAfterScroll(); };
}

TfSearch::~TfSearch() {
  // The grid is detached from the data source before the queries close.
  DBGrid1->SetDataSource(nullptr);
  CloseQueries();
}

void TfSearch::CloseQueries() {
  // The scroll handler is removed while the queries close and then set again, so later searches
  // still update the display.
  QrySearch.AfterScroll = nullptr;
  QrySearch.Close();
  QryTranslate.Close();
  QrySearch.AfterScroll = [this](TDataSet&) { QrySearchAfterScroll(); };
}

void TfSearch::BuildControls() {
  SetCaption(SearchCaption);
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientSize(480, 460);

  auto* heading = new TLabel(this);
  heading->SetCaption(u"جستجو در متن آیات");
  heading->setGeometry(16, 8, 448, 24);
  SearchEdit = new TButtonEdit(this);
  SearchEdit->setGeometry(136, 40, 328, 26);
  SearchEdit->OnButtonClick = ReportingErrors([this] { SearchEditButtonClick(); });
  // Pressing Enter runs the same search as the button, and setting the key to 0 stops the press
  // from going further.
  SearchEdit->OnKeyPress = [this](char16_t& key) {
    if (key != KeyEnter) return;
    key = 0;
    ReportingErrors([this] { SearchEditButtonClick(); })();
  };
  SearchChBox = new TCheckBox(this);
  SearchChBox->SetCaption(u"جستجوی دقیق");
  SearchChBox->setGeometry(16, 40, 112, 26);

  DBGrid1 = new TDBGrid(this);
  DBGrid1->setGeometry(16, 76, 180, 330);
  DBGrid1->SetReadOnly(true);
  DBGrid1->SetRowSelect(true);
  DBGrid1->SetColumns({{u"SID", u"شماره سوره", 80, Qt::AlignHCenter},
                       {u"ANum", u"شماره آیه", 80, Qt::AlignHCenter}});
  DBGrid1->SetDataSource(&DataSource1);

  RzMemo1 = new TVerseBox(this);
  RzMemo1->SetReadOnly(true);
  RzMemo1->SetAlignment(Qt::AlignHCenter);
  RzMemo1->setGeometry(208, 76, 256, 180);
  RzMemo2 = new TMemo(this);
  RzMemo2->SetReadOnly(true);
  RzMemo2->SetAlignment(Qt::AlignRight | Qt::AlignAbsolute);
  RzMemo2->setGeometry(208, 264, 256, 142);

  CountLabel = new TLabel(this);
  CountLabel->SetCaption(CountCaption);
  CountLabel->setGeometry(300, 418, 164, 26);
  RzToolbarButton1 = new TButton(this);
  RzToolbarButton1->SetCaption(u"نمایش سوره");
  RzToolbarButton1->setGeometry(16, 418, 120, 30);
  RzToolbarButton1->OnClick = ReportingErrors([this] { RzToolbarButton1Click(); });
}

void TfSearch::SearchEditButtonClick() {
  QrySearch.Close();
  // The check box chooses between an exact search and one that also searches the plain copy.
  QrySearch.SetSQL(VerseSearchSQL(SearchEdit->Text(), SearchChBox->Checked()));
  QrySearch.Open();
  // An empty result has no row to scroll to, and so no scroll event.
  if (QrySearch.IsEmpty()) QrySearchAfterScroll();
}

std::u16string TfSearch::HitTranslation(int32_t sura, int32_t anum) {
  QryTranslate.Close();
  // The translation table's name comes from the main window, and the sura and verse numbers are
  // put in as number text.
  QryTranslate.SetSQL(u"SELECT T.* From " + FMain.Translate_TbName + u" T\rWhere (T.SID = " + NumberText(sura) +
                      u") and (T.ANum = " + NumberText(anum) + u")");
  QryTranslate.Open();
  if (!QryTranslate.IsEmpty()) return TrimmedText(QryTranslate.FieldByName(u"AText")->AsString());
  // When no translation row exists, verse number 0 gets FormulaTranslationText and any other
  // number gets NoTranslationText.
  return anum != 0 ? NoTranslationText : FormulaTranslationText;
}

void TfSearch::QrySearchAfterScroll() {
  RzMemo1->clear();
  RzMemo2->clear();
  if (QrySearch.IsEmpty()) {
    // An empty list says so, rather than keeping the count of the search
    // before.
    CountLabel->SetCaption(std::u16string(CountCaption) + u" 0");
    return;
  }
  const std::u16string verse = TrimmedText(QrySearch.FieldByName(u"AText")->AsString());
  ShowVerse(verse);
  // The stored text has the stored letters and the Quran's marks: a word
  // typed without them selects the word that holds it. The shown text
  // differs from the stored one only in letters swapped one for one, so
  // the places are the same.
  if (const auto found = versebook::FindTypedText(verse, SearchEdit->Text())) {
    RzMemo1->SetSelStart(int32_t(found->first));
    RzMemo1->SetSelLength(int32_t(found->second));
    RzMemo1->setFocus();
  }
  const int32_t sura = QrySearch.FieldByName(u"SID")->AsInteger();
  const int32_t anum = QrySearch.FieldByName(u"ANum")->AsInteger();
  RzMemo2->SetText(HitTranslation(sura, anum));
  RzMemo2->SetSelStart(0);
  RzMemo2->setFocus();
  // Focus passes through both text boxes and ends on the grid, where the arrow keys move between
  // hits.
  DBGrid1->setFocus();
  CountLabel->SetCaption(std::u16string(CountCaption) + u" " + NumberText(QrySearch.RecordCount()));
}

void TfSearch::ShowVerse(const std::u16string& verse) {
  // The font name and boldness come from the main view's verse style, but the size is the fixed
  // VerseBoxPointSize.
  const TRVTextStyle& style = FMain.RVStyle1.TextStyles[size_t(VerseTextStyle)];
  QFont face(QString::fromStdString(style.FontName));
  face.setPointSize(VerseBoxPointSize);
  face.setBold(style.Bold);
  RzMemo1->setFont(face);
  RzMemo1->SetVerse(DisplayedText(verse, face.family()));
}

void TfSearch::RzToolbarButton1Click() {
  // Without an open query that has a current row, there is no sura to jump to.
  if (!QrySearch.Active() || QrySearch.IsEmpty()) return;
  const std::u16string sura = NumberText(QrySearch.FieldByName(u"SID")->AsInteger());
  // The combo box's values hold sura numbers as text, and the first entry equal to the hit's sura
  // is chosen.
  for (int32_t i = 0; i < FMain.SoreCmbBox->count(); ++i)
    if (FMain.SoreCmbBox->Values()[size_t(i)] == sura) {
      SelectQuietly(*FMain.SoreCmbBox, i);
      break;
    }
  // The change handler is called directly after the quiet selection; it runs even when no entry
  // matched.
  FMain.SoreCmbBoxChange();
  Close();
}
