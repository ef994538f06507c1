/*
 * Builds the weekly timetable window and fills it with one block per row of tbSchedule. The
 * constructor builds a framed panel with an hour ruler, seven white day rows with their weekday
 * labels, and a manage button. It then links the list and the editor to the view. When the form is
 * created, TableShow walks the table, and InsertPanel hands each row's fields to AddPanel, which
 * places a clickable block on that day's row. A click is queued to EditItem, which finds the item
 * by SID and opens the editor. DellPanel and Block let other windows find a block by its name,
 * BlockNamePrefix plus the SID.
 */
#include "daybook/uScheduleView.h"

#include <QLayout>
#include <QMetaObject>
#include <QMouseEvent>

#include "daybook/uScheduleGrid.h"
#include "daybook/uScheduleIns.h"
#include "platform/db/Field.h"
#include "platform/os/ColorText.h"
#include "platform/os/Format.h"
#include "platform/os/NumberText.h"
#include "platform/ui/QtText.h"
#include "programs/EngineFaces.h"

namespace uscheduleview {

constexpr char16_t ViewCaption[] = u"برنامه هفتگی";
constexpr char16_t ManageCaption[] = u"مدیریت";
constexpr int32_t HoursPerDay = 24;
constexpr int32_t MinutesPerHour = 60;
// With 3 minutes per pixel this is 20, so 24 hours fill exactly the 480-pixel DayRowWidth.
constexpr int32_t PixelsPerHour = MinutesPerHour / MinutesPerPixel;
// The blocks' captions are small, so that a short item still shows some.
constexpr int32_t BlockFontSize = 7;
// The panel's parts: the hour ruler above the day rows, the weekday labels
// right of them, the rows this far apart.
constexpr int32_t RowsLeft = 16;
constexpr int32_t RulerTop = 6;
constexpr int32_t RulerHeight = 16;
// The first day row starts at 6 + 16 + 4 = 26, and each next row starts 36 pixels lower (30 high
// plus a 6-pixel gap).
constexpr int32_t RowsTop = RulerTop + RulerHeight + 4;
constexpr int32_t RowStep = DayRowHeight + 6;
constexpr int32_t DayLabelWidth = 70;
constexpr int32_t HourLabelWidth = 20;
// The panel is 16 + 480 + 8 + 70 + 8 = 582 wide and 26 + 7 × 36 + 4 = 282 high.
constexpr int32_t PanelWidth = RowsLeft + DayRowWidth + 8 + DayLabelWidth + 8;
constexpr int32_t PanelHeight = RowsTop + ScheduleDays * RowStep + 4;
constexpr int32_t Margin = 10;
constexpr int32_t ButtonWidth = 100;
constexpr int32_t ButtonHeight = 30;

// The x of an hour on a day row: midnight at the right edge.
int32_t HourX(int32_t hour) { return DayRowWidth - hour * PixelsPerHour; }

}  // namespace uscheduleview

int32_t TimeMinutes(const std::u16string& time) {
  // Pads text shorter than five characters with spaces so that substr(3, 2) stays in range;
  // "08:30" gives 60 × 8 + 30 = 510.
  const std::u16string text = time.size() >= 5 ? time : time + std::u16string(5 - time.size(), u' ');
  return uscheduleview::MinutesPerHour * StrToInt(text.substr(0, 2)) + StrToInt(text.substr(3, 2));
}

std::u16string BlockHint(const std::u16string& title, const std::u16string& begin, const std::u16string& end,
                         const std::u16string& teacher) {
  return title + u"\r\nساعت شروع: " + begin + u"\r\nساعت پایان: " + end + u"\r\nاستاد: " + teacher;
}

void TScheduleBlock::mouseReleaseEvent(QMouseEvent* event) {
  TPanel::mouseReleaseEvent(event);
  // A click counts only when the left button is released inside the block, so pressing and
  // dragging off the block does nothing.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick) OnClick();
}

TfScheduleView::TfScheduleView(TDM& dm, TDialogs& dialogs, TfScheduleGrid& grid, TfScheduleIns& ins)
    : DM(dm), FDialogs(dialogs), FGrid(&grid), FIns(&ins) {
  // The rows must exist before the list and the editor get a pointer to this view, because they
  // add and remove blocks on DayPanels.
  BuildControls();
  grid.SetParts(&ins, this);
  ins.SetView(this);
  OnCreate = [this](TForm&) { ReportingErrors([this] { FormCreate(); })(); };
}

void TfScheduleView::BuildControls() {
  using namespace uscheduleview;
  SetCaption(ViewCaption);
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  // The client area is 582 + 20 = 602 wide and 282 + 30 + 30 = 342 high, so the button sits one
  // margin below the panel.
  SetClientSize(PanelWidth + 2 * Margin, PanelHeight + 3 * Margin + ButtonHeight);
  setLayoutDirection(Qt::RightToLeft);
  ScadulePanel = new TPanel(this);
  ScadulePanel->setGeometry(Margin, Margin, PanelWidth, PanelHeight);
  ScadulePanel->setFrameShadow(QFrame::Raised);
  BuildRuler();
  for (int32_t day = 0; day < ScheduleDays; ++day) {
    const int32_t top = RowsTop + day * RowStep;
    auto* label = new TLabel(ScadulePanel);
    label->setGeometry(RowsLeft + DayRowWidth + 8, top, DayLabelWidth, DayRowHeight);
    label->setAlignment(Qt::AlignCenter);
    label->SetCaption(ScheduleDayNames[day]);
    TPanel*& row = DayPanels[size_t(day)];
    row = new TPanel(ScadulePanel);
    row->setObjectName(QString("DayPanel%1").arg(day));
    // The row's own layout would stretch its blocks; they are placed by hand.
    delete row->layout();
    row->setGeometry(RowsLeft, top, DayRowWidth, DayRowHeight);
    row->SetColor(clWhite);
  }
  AdvGlowButton7 = new TButton(this);
  AdvGlowButton7->SetCaption(ManageCaption);
  AdvGlowButton7->setGeometry(Margin, 2 * Margin + PanelHeight, ButtonWidth, ButtonHeight);
  AdvGlowButton7->OnClick = ReportingErrors([this] { AdvGlowButton7Click(); });
}

void TfScheduleView::BuildRuler() {
  using namespace uscheduleview;
  for (int32_t hour = 0; hour <= HoursPerDay; ++hour) {
    // HourX maps hour 0 to 480 and hour 24 to 0, so hour 6 lands at 16 + 360 = 376 on the panel.
    const int32_t x = RowsLeft + HourX(hour);
    auto* label = new TLabel(ScadulePanel);
    label->setGeometry(x - HourLabelWidth / 2, RulerTop, HourLabelWidth, RulerHeight);
    label->setAlignment(Qt::AlignCenter);
    label->SetCaption(IntToWideStr(hour));
    // Made before the day rows, so that the bars show only between them.
    auto* bar = new QFrame(ScadulePanel);
    bar->setFrameShape(QFrame::VLine);
    // Each bar runs from the ruler's bottom to the panel's bottom, through every day row.
    bar->setGeometry(x, RulerTop + RulerHeight, 1, PanelHeight - RulerTop - RulerHeight);
  }
}

void TfScheduleView::FormCreate() { TableShow(); }

void TfScheduleView::TableShow() {
  TZIXTable& items = DM.tbSchedule;
  // Moves tbSchedule's cursor through every row and leaves it at Eof.
  for (items.First(); !items.Eof(); items.Next()) InsertPanel(items.FieldByName(u"SDay")->AsInteger());
}

void TfScheduleView::InsertPanel(int32_t day) {
  // A row outside the week has no row to show it.
  if (day < 0 || day >= ScheduleDays) return;
  const TZIXTable& items = DM.tbSchedule;
  auto text = [&items](std::u16string_view column) { return items.FieldByName(column)->AsString(); };
  AddPanel(*DayPanels[size_t(day)], items.FieldByName(u"TotalTime")->AsInteger(), text(u"BTime"), text(u"ETime"),
           text(u"STitle"), text(u"Teacher"), text(u"SColor"), items.FieldByName(u"SID")->AsInteger());
}

void TfScheduleView::AddPanel(QWidget& dayRow, int32_t totalMinutes, const std::u16string& begin,
                              const std::u16string& end, const std::u16string& caption,
                              const std::u16string& teacher, const std::u16string& color, int32_t tag) {
  // The block's left edge is the end time; "10:00" gives 480 − 200 = 280. Its width comes from
  // TotalTime, not from begin: 90 minutes gives 30 pixels, reaching x = 310, which is 8:30. The
  // begin text is used only in the hint.
  const int32_t left = DayRowWidth - GetLeft(end);
  auto* block = new TScheduleBlock(&dayRow);
  block->setObjectName(ToQString(BlockNamePrefix + IntToWideStr(tag)));
  block->setGeometry(left, 0, totalMinutes / MinutesPerPixel, DayRowHeight);
  QFont font = block->font();
  font.setPointSize(uscheduleview::BlockFontSize);
  block->setFont(font);
  block->SetCaption(caption);
  block->Tag = tag;
  block->setFrameShape(ScadulePanel->frameShape());
  block->setFrameShadow(ScadulePanel->frameShadow());
  block->SetColor(StringToColor(color));
  block->setToolTip(ToQString(BlockHint(caption, begin, end, teacher)));
  block->setCursor(Qt::PointingHandCursor);
  // Run after the click's own event: the editor may free the block.
  QPointer<TScheduleBlock> clicked(block);
  block->OnClick = [this, clicked] {
    QMetaObject::invokeMethod(
        this, [this, clicked] { if (clicked) ReportingErrors([this, clicked] { PanelOnClick(*clicked); })(); },
        Qt::QueuedConnection);
  };
  block->show();
}

int32_t TfScheduleView::GetLeft(const std::u16string& time) const { return TimeMinutes(time) / MinutesPerPixel; }

void TfScheduleView::DellPanel(const std::u16string& name, int32_t day) {
  if (day < 0 || day >= ScheduleDays) return;
  // findChild returns nullptr when no block has that name, and deleting nullptr does nothing. The
  // search looks only at direct children of that day's row.
  delete DayPanels[size_t(day)]->findChild<QWidget*>(ToQString(name), Qt::FindDirectChildrenOnly);
}

TScheduleBlock* TfScheduleView::Block(int32_t day, int32_t sid) const {
  if (day < 0 || day >= ScheduleDays) return nullptr;
  return DayPanels[size_t(day)]->findChild<TScheduleBlock*>(ToQString(BlockNamePrefix + IntToWideStr(sid)),
                                                            Qt::FindDirectChildrenOnly);
}

void TfScheduleView::PanelOnClick(TScheduleBlock& sender) { EditItem(sender.Tag); }

void TfScheduleView::EditItem(int32_t sid) {
  // The editor changes the user's data as the list does.
  if (WriteGuardRefuses(DM, FDialogs)) return;
  TZIXTable& items = DM.tbSchedule;
  // An SID that is no longer in the table does nothing.
  if (!items.Locate(u"SID", Variant(sid), {})) return;
  // FIns becomes null once the editor window is destroyed.
  if (!FIns) return;
  FIns->RzColorEdit1->SetSelectedColor(StringToColor(items.FieldByName(u"SColor")->AsString()));
  FIns->DoInsert = false;
  FIns->DayNumber = items.FieldByName(u"SDay")->AsInteger();
  FIns->SID = items.FieldByName(u"SID")->AsInteger();
  // tbSchedule is put into edit mode on the located row before the editor opens, after the
  // editor's fields have been set from that row.
  items.Edit();
  FIns->ShowEditor();
}

void TfScheduleView::AdvGlowButton7Click() {
  if (WriteGuardRefuses(DM, FDialogs)) return;
  // The list opens only after the write guard allows it, and only while the list window still
  // exists.
  if (FGrid) FDialogs.ShowModalForm(*FGrid);
}
