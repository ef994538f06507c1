// Versebook's verse search.
//
// TfSearch looks for the typed text in the verses: the text is brought to
// the stored letters (FoldLetters) and its marks to the Quran's
// (QuranMarkSpellings) and searched in the verse text, and unless the
// search is exact its everyday spelling without diacritics (DelErab) is
// also searched in the verse's plain copy, made by the same folding, so
// that a reader finds a verse whether or not they type diacritics and
// whether they spell a word as the Quran or as everyday text does. The text is matched literally: a
// quote, "%" or "_" typed is looked for as that character. The hits are
// listed as sura and verse numbers; the current hit's verse is shown, in
// the main view's verse face, with the typed text selected, its translation below through a query of the
// window's own, and the jump button shows the hit's sura in the main
// window.
#pragma once

#include <string>

#include "engine/sql/ZIXQuery.h"
#include "platform/db/DataLink.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "versebook/VerseBox.h"

class TfMain;

// The count label's text before the number of hits.
inline constexpr char16_t CountCaption[] = u"تعداد آیات:";

// The SQL of a search for typed text, exact or also in the plain copy.
std::u16string VerseSearchSQL(std::u16string_view typed, bool exact);

class TfSearch : public TForm {
 public:
  explicit TfSearch(TfMain& main);
  ~TfSearch() override;

  void SearchEditButtonClick();
  void QrySearchAfterScroll();
  void RzToolbarButton1Click();
  // Closes the window's queries before the database goes.
  void CloseQueries();

  TButtonEdit* SearchEdit;
  TCheckBox* SearchChBox;
  TZIXQuery QrySearch;
  // The translation of the current hit.
  TZIXQuery QryTranslate;
  TDataSource DataSource1;
  TDBGrid* DBGrid1;
  TVerseBox* RzMemo1;
  TMemo* RzMemo2;
  TLabel* CountLabel;
  TButton* RzToolbarButton1;

 private:
  void BuildControls();
  std::u16string HitTranslation(int32_t sura, int32_t anum);
  // Shows the verse as the main view shows it: in its verse face, with the
  // letters that face lacks swapped for those it has (DisplayedText), so
  // that every word is shaped whole and none falls apart where a
  // character would be drawn by another font.
  void ShowVerse(const std::u16string& verse);

  TfMain& FMain;
};
