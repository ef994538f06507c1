#include "platform/ui/DBGrids.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>

#include "platform/db/Application.h"
#include "platform/db/Field.h"
#include "platform/ui/QtText.h"

namespace {

// Space between a cell's edge and its text.
constexpr int32_t CellPadding = 3;
// The selected cell's colours when the program does not pick its own.
const QColor SelectedBrush(0x33, 0x66, 0xCC);

}  // namespace

TDBGrid::TDBGrid(QWidget* parent)
    : QAbstractScrollArea(parent), FRowHeight(fontMetrics().height() + 2 * CellPadding), FLink(*this) {
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Only a person's use of the bar raises actionTriggered; the grid's own
  // setValue does not, so the bar can follow the dataset freely.
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
          [this](int) { ScrollViewTo(verticalScrollBar()->sliderPosition()); });
  UpdateRowCount();
}

// The link leaves its source before the grid's widgets go.
TDBGrid::~TDBGrid() { FLink.SetDataSource(nullptr); }

void TDBGrid::SetColumns(std::vector<TColumn> columns) {
  FColumns = std::move(columns);
  FSelectedIndex = std::clamp(FSelectedIndex, 0, std::max(0, int32_t(FColumns.size()) - 1));
  viewport()->update();
}

void TDBGrid::SetRowSelect(bool rowSelect) {
  FRowSelect = rowSelect;
  viewport()->update();
}

void TDBGrid::SetSelectedIndex(int32_t column) {
  if (column < 0 || size_t(column) >= FColumns.size()) return;
  FSelectedIndex = column;
  viewport()->update();
}

std::u16string TDBGrid::Hint() const { return FromQString(toolTip()); }
void TDBGrid::SetHint(const std::u16string& hint) { setToolTip(ToQString(hint)); }

void TDBGrid::LinkChanged() {
  UpdateScrollBar();
  viewport()->update();
}

void TDBGrid::UpdateRowCount() {
  int32_t rows = std::max(1, (viewport()->height() - TitleHeight()) / FRowHeight);
  FLink.SetBufferCount(rows);
  UpdateScrollBar();
}

// The bar spans the records, its page is the rows on screen and its value
// the record in the first row: the range is empty, and Qt hides the bar,
// exactly when every record fits. Its signals stay on: the scroll area
// shows and hides the bar when it hears the range change.
void TDBGrid::UpdateScrollBar() {
  QScrollBar* bar = verticalScrollBar();
  TDataSet* dataSet = DataSet();
  const int32_t count = dataSet == nullptr || dataSet->IsEmpty() ? 0 : dataSet->RecordCount();
  const int32_t recNo = count > 0 ? dataSet->RecNo() : -1;
  if (count > 0 && recNo < 1) return;  // inserting, or a cursor that cannot number: keep the bar as it is
  bar->setRange(0, std::max(0, count - VisibleRowCount()));
  bar->setPageStep(VisibleRowCount());
  bar->setValue(recNo < 1 ? 0 : recNo - 1 - FLink.ActiveRecord());
}

// The view keeps the current record on screen and moves only as far as
// that needs, so moving the current record just past the view's top (or
// bottom) edge puts the wanted record in the first (or last) row.
void TDBGrid::ScrollViewTo(int32_t top) {
  Move([this, top](TDataSet& dataSet) {
    const int32_t recNo = dataSet.RecNo();
    if (recNo < 1) return;
    const int32_t shownTop = recNo - 1 - FLink.ActiveRecord();
    if (top < shownTop) dataSet.MoveBy(top + 1 - recNo);
    else if (top > shownTop) dataSet.MoveBy(top + VisibleRowCount() - recNo);
  });
  // The bar shows where the view ended, also when the dataset refused.
  UpdateScrollBar();
}

int32_t TDBGrid::RowAt(int32_t y) const {
  if (y < TitleHeight()) return -1;
  int32_t row = (y - TitleHeight()) / FRowHeight;
  return row < FLink.RecordCount() ? row : -1;
}

int32_t TDBGrid::ColumnLeft(int32_t column) const {
  int32_t offset = 0;
  for (int32_t index = 0; index < column; ++index) offset += FColumns[size_t(index)].Width;
  if (layoutDirection() == Qt::LeftToRight) return offset;
  return viewport()->width() - offset - FColumns[size_t(column)].Width;
}

std::u16string TDBGrid::CellText(int32_t row, int32_t column) {
  TDataSet* dataSet = DataSet();
  if (dataSet == nullptr || row < 0 || row >= FLink.RecordCount() || column < 0 || size_t(column) >= FColumns.size())
    return {};
  int32_t current = FLink.ActiveRecord();
  FLink.SetActiveRecord(row);
  std::u16string text;
  if (TField* field = dataSet->FindField(FColumns[size_t(column)].FieldName)) text = field->DisplayText();
  FLink.SetActiveRecord(current);
  return text;
}

void TDBGrid::Move(const std::function<void(TDataSet&)>& move) {
  TDataSet* dataSet = DataSet();
  if (dataSet == nullptr) return;
  try {
    move(*dataSet);
  } catch (...) {
    HandleCurrentException(nullptr);
  }
}

void TDBGrid::ClickRow(int32_t row) {
  if (row < 0 || row >= FLink.RecordCount()) return;
  int32_t distance = row - FLink.ActiveRecord();
  Move([distance](TDataSet& dataSet) { dataSet.MoveBy(distance); });
  if (OnCellClick) OnCellClick();
}

void TDBGrid::Draw(QPainter& painter) {
  painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
  for (int32_t column = 0; column < int32_t(FColumns.size()); ++column) {
    QRect title(ColumnLeft(column), 0, FColumns[size_t(column)].Width, TitleHeight());
    painter.fillRect(title, palette().color(QPalette::Button));
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(title.adjusted(CellPadding, 0, -CellPadding, 0), Qt::AlignVCenter | Qt::AlignLeading,
                     ToQString(FColumns[size_t(column)].Title));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(title.adjusted(0, 0, -1, -1));
  }
  TDataSet* dataSet = DataSet();
  if (dataSet == nullptr) return;
  int32_t current = FLink.ActiveRecord();
  for (int32_t row = 0; row < FLink.RecordCount(); ++row) {
    FLink.SetActiveRecord(row);
    for (int32_t column = 0; column < int32_t(FColumns.size()); ++column) {
      TDrawColumnCell cell;
      cell.Rect = QRect(ColumnLeft(column), TitleHeight() + row * FRowHeight, FColumns[size_t(column)].Width, FRowHeight);
      cell.Row = row;
      cell.ColumnIndex = column;
      cell.Column = &FColumns[size_t(column)];
      cell.Field = dataSet->FindField(cell.Column->FieldName);
      cell.RecNo = dataSet->RecNo();
      cell.Selected = row == current && (FRowSelect || column == FSelectedIndex);
      DrawCell(painter, cell);
    }
  }
  FLink.SetActiveRecord(current);
}

void TDBGrid::DrawCell(QPainter& painter, TDrawColumnCell& cell) {
  QColor brush = cell.Selected ? SelectedBrush : palette().color(QPalette::Base);
  QColor ink = cell.Selected ? QColor(Qt::white) : palette().color(QPalette::Text);
  if (OnDrawColumnCell) {
    cell.BrushColor = FromQColor(brush);
    cell.FontColor = FromQColor(ink);
    OnDrawColumnCell(*this, cell);
    brush = ToQColor(cell.BrushColor);
    ink = ToQColor(cell.FontColor);
  }
  painter.fillRect(cell.Rect, brush);
  painter.setPen(ink);
  if (cell.Field != nullptr) {
    const Qt::Alignment across = cell.Column != nullptr ? cell.Column->Alignment : Qt::AlignLeading;
    painter.drawText(cell.Rect.adjusted(CellPadding, 0, -CellPadding, 0), Qt::AlignVCenter | across,
                     ToQString(cell.Field->DisplayText()));
  }
  painter.setPen(palette().color(QPalette::Midlight));
  painter.drawRect(cell.Rect.adjusted(0, 0, -1, -1));
}

void TDBGrid::paintEvent(QPaintEvent* event) {
  (void)event;
  QPainter painter(viewport());
  Draw(painter);
}

void TDBGrid::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateRowCount();
}

void TDBGrid::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) ClickRow(RowAt(int32_t(event->position().y())));
  QAbstractScrollArea::mousePressEvent(event);
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && RowAt(int32_t(event->position().y())) >= 0) DblClick();
}

void TDBGrid::keyPressEvent(QKeyEvent* event) {
  int32_t page = VisibleRowCount();
  switch (event->key()) {
    case Qt::Key_Down: Move([](TDataSet& dataSet) { dataSet.Next(); }); break;
    case Qt::Key_Up: Move([](TDataSet& dataSet) { dataSet.Prior(); }); break;
    case Qt::Key_PageDown: Move([page](TDataSet& dataSet) { dataSet.MoveBy(page); }); break;
    case Qt::Key_PageUp: Move([page](TDataSet& dataSet) { dataSet.MoveBy(-page); }); break;
    case Qt::Key_Home: Move([](TDataSet& dataSet) { dataSet.First(); }); break;
    case Qt::Key_End: Move([](TDataSet& dataSet) { dataSet.Last(); }); break;
    case Qt::Key_Return: case Qt::Key_Enter: DblClick(); break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
  }
}

void TDBGrid::wheelEvent(QWheelEvent* event) {
  int32_t steps = -event->angleDelta().y() / 120;
  if (steps != 0) Move([steps](TDataSet& dataSet) { dataSet.MoveBy(steps); });
}

bool TDBGrid::viewportEvent(QEvent* event) {
  // The hint is the program's text for the whole grid (it changes with the
  // current record), shown wherever the mouse rests.
  if (event->type() == QEvent::ToolTip && !toolTip().isEmpty()) {
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), toolTip(), this);
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}
