/*
 * Builds the group editor window: a grid listing each group's GTitle, an edit for that title and a
 * navigator, all bound to the data module's tbGroupDS. Because they share one data source, the row
 * picked in the grid is the one the edit shows and the navigator edits, posts or deletes. The
 * destructor unbinds all three, and the grid's draw handler colours its rows.
 */
#include "daybook/uGroup.h"

namespace ugroup {

constexpr char16_t GroupCaption[] = u"گروهها";
constexpr int32_t GroupWidth = 320;
constexpr int32_t GroupHeight = 360;
constexpr int32_t NavigatorHeight = 30;

}  // namespace ugroup

TfGroup::TfGroup(TDM& dm) {
  using namespace ugroup;
  SetCaption(GroupCaption);
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientSize(GroupWidth, GroupHeight);
  setLayoutDirection(Qt::RightToLeft);
  DBGrid1 = new TDBGrid(this);
  // The three controls stack down the 320 by 360 client area. The grid sits at y 8 and is 360 - 60
  // - 32 = 268 tall, ending at 276. The edit is at 360 - 60 - 16 = 284, 30 tall, ending at 314.
  // The navigator is at 360 - 30 - 8 = 322, ending at 352.
  DBGrid1->setGeometry(8, 8, GroupWidth - 16, GroupHeight - 2 * NavigatorHeight - 32);
  // One column, 320 - 40 = 280 pixels wide, inside a grid 304 wide.
  DBGrid1->SetColumns({{u"GTitle", u"عنوان گروه", GroupWidth - 40, Qt::AlignLeading}});
  DBGrid1->SetDataSource(&dm.tbGroupDS);
  // The grid argument is dropped; only the cell reaches the handler, which can change its brush.
  DBGrid1->OnDrawColumnCell = [this](TDBGrid&, TDrawColumnCell& cell) { DBGrid1DrawColumnCell(cell); };
  GTitleEdit = new TDBEdit(this);
  GTitleEdit->setGeometry(8, GroupHeight - 2 * NavigatorHeight - 16, GroupWidth - 16, NavigatorHeight);
  GTitleEdit->SetDataSource(&dm.tbGroupDS);
  GTitleEdit->SetDataField(u"GTitle");
  DBNavigator1 = new TDBNavigator(this);
  DBNavigator1->setGeometry(8, GroupHeight - NavigatorHeight - 8, GroupWidth - 16, NavigatorHeight);
  DBNavigator1->SetDataSource(&dm.tbGroupDS);
  DBNavigator1->SetVisibleButtons({nbFirst, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel});
  DBNavigator1->SetHints({u"اولین گروه", u"گروه قبلی", u"گروه بعدی", u"آخرین گروه", u"درج گروه جدید",
                          u"حذف گروه انتخابی", u"ویرایش گروه انتخابی", u"ذخیره تغییرات", u"صرفنظر",
                          u"Refresh record data"});
}

TfGroup::~TfGroup() {
  // The data module outlives the window, but the links go first.
  DBGrid1->SetDataSource(nullptr);
  GTitleEdit->SetDataSource(nullptr);
  DBNavigator1->SetDataSource(nullptr);
}

void TfGroup::DBGrid1DrawColumnCell(TDrawColumnCell& cell) {
  // Odd record numbers get the stripe colour.
  if (cell.RecNo % 2 == 1) cell.BrushColor = GroupOddRowColor;
  // Tested second, so a selected odd row takes the selected colour rather than the stripe.
  if (cell.Selected) cell.BrushColor = GroupSelectedRowColor;
}
