// The phone book's group editor: the rows of tbGroup in a grid, changed
// through the navigator below it (first, last, insert, delete, edit, post,
// cancel), the title typed into the edit between them, as the grid only
// shows rows. Shown modally from the entry editor, which reads the groups
// again afterwards. A new group gets the next free GroupID as it is posted
// (the data module numbers it).
#pragma once

#include "daybook/uDM.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Forms.h"

// The grid rows' brushes (0xBBGGRR): every other row, and the selected one.
constexpr TColor GroupOddRowColor = 0xDDEBEE;
constexpr TColor GroupSelectedRowColor = 0xAACDD5;

class TfGroup : public TForm {
 public:
  // dm outlives the window.
  explicit TfGroup(TDM& dm);
  ~TfGroup() override;

  void DBGrid1DrawColumnCell(TDrawColumnCell& cell);

  TDBGrid* DBGrid1;
  TDBEdit* GTitleEdit;
  TDBNavigator* DBNavigator1;
};
