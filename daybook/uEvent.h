// Daybook's event search window.
//
// TfEvent finds occasions by title: the typed text, with the Persian yeh
// folded to the Arabic yeh the stored titles use, is looked for anywhere
// in tbEvent's titles, literally (a quote, "%" or "_" typed is looked for
// as that character), through the data module's QryEventSearch; an empty
// text lists every occasion. The grid shows the results, odd rows and the
// selected row in their own colours, and its hint names the current
// event's day this year (the data module's QryEventSearchAfterScroll). A
// double click shows the event's description in the text window, with its
// sound button when the event has a sound file; an event without
// description opens nothing.
#pragma once

#include <QPointer>
#include <cstdint>
#include <string>
#include <string_view>

#include "daybook/uDM.h"
#include "platform/os/ColorText.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

class TfView;

// The grid's brush for rows of an odd record number and for the selected
// row (0xBBGGRR).
constexpr TColor EventOddRowColor = 0xDDEBEE;
constexpr TColor EventSelectedRowColor = 0xEACC5E;

// The SQL of a search for typed text in the events' titles.
std::u16string EventSearchSQL(std::u16string_view typed);

class TfEvent : public TForm {
 public:
  // dm and view outlive the window.
  TfEvent(TDM& dm, TfView& view);
  ~TfEvent() override;

  // The search, run by the edit's find button and by Enter in the edit.
  void SearchEditAltBtnClick();
  void SearchEditKeyPress(char16_t& key);
  void SearchEditEnter();
  void DBGrid1DrawColumnCell(TDrawColumnCell& cell);
  void DBGrid1DblClick();

  TButtonEdit* SearchEdit;
  TDBGrid* DBGrid1;

 private:
  void BuildControls();

  TDM& DM;
  // The text window, made before this one; it may go first at exit.
  QPointer<TfView> FView;
};
