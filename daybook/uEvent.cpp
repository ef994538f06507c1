/*
 * Builds the event search dialog in code and wires it to the data module. The grid is bound to
 * QryEventSearchDS. The edit's button and the Enter key both rewrite QryEventSearch's SQL from the
 * typed text and reopen it, and the data module's OnEventSearchHint callback sets the grid's hint.
 * A double click reads the query's current row and passes its title, description and FileN to the
 * text window, which is held through a QPointer so that a text window already gone is skipped.
 */
#include "daybook/uEvent.h"

#include <algorithm>

#include "daybook/TextNumbers.h"
#include "daybook/uView.h"
#include "platform/db/Field.h"
#include "platform/db/Quoting.h"
#include "programs/EngineFaces.h"

namespace uevent {

constexpr char16_t SearchCaption[] = u"رویدادها و مناسبتها";
constexpr int32_t SearchWidth = 520;
constexpr int32_t SearchHeight = 420;

}  // namespace uevent

std::u16string EventSearchSQL(std::u16string_view typed) {
  // The stored titles spell the yeh the Arabic way.
  std::u16string text(typed);
  std::replace(text.begin(), text.end(), u'\u06CC', u'\u064A');
  // QuotedLike puts % on both sides, so an empty text becomes a pattern that matches every title;
  // \r separates the SQL lines.
  return u"SELECT E.* From tbEvent E\rWhere E.ETitle Like " + QuotedLike(text, u"%", u"%");
}

TfEvent::TfEvent(TDM& dm, TfView& view) : DM(dm), FView(&view) {
  BuildControls();
  // The callback captures this, so it must not outlive the window.
  DM.OnEventSearchHint = [this](const std::u16string& hint) { DBGrid1->SetHint(hint); };
}

TfEvent::~TfEvent() {
  // Both links from the data module back into this window, the hint callback and the grid's data
  // source, are cut before the window is destroyed.
  DM.OnEventSearchHint = nullptr;
  DBGrid1->SetDataSource(nullptr);
}

void TfEvent::BuildControls() {
  SetCaption(uevent::SearchCaption);
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientSize(uevent::SearchWidth, uevent::SearchHeight);
  setLayoutDirection(Qt::RightToLeft);
  SearchEdit = new TButtonEdit(this);
  // Margins are 16 pixels: the edit and the grid are SearchWidth - 32 wide, and the grid runs from
  // y 48 for 420 - 64 = 356 pixels, ending 16 above the bottom.
  SearchEdit->setGeometry(16, 12, uevent::SearchWidth - 32, 26);
  SearchEdit->OnButtonClick = ReportingErrors([this] { SearchEditAltBtnClick(); });
  SearchEdit->OnKeyPress = [this](char16_t& key) { SearchEditKeyPress(key); };
  SearchEdit->OnEnter = [this] { SearchEditEnter(); };
  DBGrid1 = new TDBGrid(this);
  DBGrid1->setGeometry(16, 48, uevent::SearchWidth - 32, uevent::SearchHeight - 64);
  DBGrid1->SetReadOnly(true);
  DBGrid1->SetRowSelect(true);
  DBGrid1->SetColumns({{u"ETitle", u"لیست رویدادها و مناسبتها", 300, Qt::AlignLeading},
                       {u"Day", u"روز", 50, Qt::AlignHCenter},
                       {u"Month", u"ماه", 50, Qt::AlignHCenter},
                       {u"CType", u"نوع", 50, Qt::AlignHCenter}});
  DBGrid1->SetDataSource(&DM.QryEventSearchDS);
  DBGrid1->OnDrawColumnCell = [this](TDBGrid&, TDrawColumnCell& cell) { DBGrid1DrawColumnCell(cell); };
  DBGrid1->OnDblClick = ReportingErrors([this] { DBGrid1DblClick(); });
}

void TfEvent::SearchEditAltBtnClick() {
  TZIXQuery& found = DM.QryEventSearch;
  found.Close();
  found.SetSQL(EventSearchSQL(SearchEdit->Text()));
  found.Open();
  // An empty result has no row to scroll to, and so no scroll event.
  if (found.IsEmpty()) DM.QryEventSearchAfterScroll();
}

void TfEvent::SearchEditKeyPress(char16_t& key) {
  if (key != KeyEnter) return;
  // Enter is zeroed, then the search runs wrapped in ReportingErrors, as the button's handler is.
  key = 0;
  ReportingErrors([this] { SearchEditAltBtnClick(); })();
}

// The search text is Persian, typed in whatever layout the desktop's input
// method has: the window leaves the keyboard to it.
void TfEvent::SearchEditEnter() {}

void TfEvent::DBGrid1DrawColumnCell(TDrawColumnCell& cell) {
  if (cell.RecNo % 2 == 1) cell.BrushColor = EventOddRowColor;
  // This is checked after the odd-row test, so the selected colour wins; even rows that are not
  // selected keep the grid's own brush.
  if (cell.Selected) cell.BrushColor = EventSelectedRowColor;
}

void TfEvent::DBGrid1DblClick() {
  TZIXQuery& found = DM.QryEventSearch;
  // Nothing is read from a closed query or from an empty result.
  if (!found.Active() || found.IsEmpty()) return;
  const std::u16string description = found.FieldByName(u"EDesc")->AsString();
  if (Trim(description).empty() || !FView) return;
  FView->ShowEvent(found.FieldByName(u"ETitle")->AsString(), description, found.FieldByName(u"FileN")->AsInteger());
}
