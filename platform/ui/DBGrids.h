// A grid of a dataset's records: one row per record, one column per field.
//
// The grid's data link asks the dataset for as many buffers as the grid
// has visible rows (its BufferCount), so the rows on screen are exactly the
// link's window on the dataset; scrolling the dataset scrolls the grid.
// Each cell is drawn with the row's record made current for a moment, so
// OnDrawColumnCell can read the record (its RecNo, its fields) and pick
// the brush, after which the cell is drawn the default way: its field's
// display text on the brush colour. A click makes the clicked row's record
// current; a double click raises OnDblClick. The vertical scroll bar shows
// exactly when the records do not all fit, its thumb standing where the
// view is among them; using it moves the current record just far enough
// for the view to go where the thumb went. With RowSelect the whole
// current row shows as selected, else only its cell of the chosen column.
// The grid only shows records: editing goes through the programs' editor
// windows. Freeing the dataset or the source under the grid leaves it
// empty and linked to nothing.
#pragma once

#include <QAbstractScrollArea>
#include <QRect>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/DataLink.h"
#include "platform/ui/Graphics.h"

class QPainter;

struct TColumn {
  std::u16string FieldName;
  std::u16string Title;
  int32_t Width = 100;
  // Where the cell's text sits across the cell.
  Qt::Alignment Alignment = Qt::AlignLeading;
};

// What OnDrawColumnCell is told about the cell being drawn; it may change
// BrushColor and FontColor before the default drawing.
struct TDrawColumnCell {
  QRect Rect;
  int32_t Row = 0;  // the row on screen, from 0
  int32_t ColumnIndex = 0;
  const TColumn* Column = nullptr;
  TField* Field = nullptr;  // nullptr when the dataset has no such field
  int32_t RecNo = 0;
  bool Selected = false;
  TColor BrushColor = clWindow;
  TColor FontColor = clBlack;
};

class TDBGrid : public QAbstractScrollArea {
 public:
  explicit TDBGrid(QWidget* parent = nullptr);
  ~TDBGrid() override;

  TDataSource* DataSource() const { return FLink.DataSource(); }
  void SetDataSource(TDataSource* source) { FLink.SetDataSource(source); }
  TDataSet* DataSet() const { return FLink.Active() ? FLink.DataSet() : nullptr; }

  void SetColumns(std::vector<TColumn> columns);
  const std::vector<TColumn>& Columns() const { return FColumns; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }
  bool RowSelect() const { return FRowSelect; }
  void SetRowSelect(bool rowSelect);
  int32_t SelectedIndex() const { return FSelectedIndex; }
  void SetSelectedIndex(int32_t column);
  std::u16string Hint() const;
  void SetHint(const std::u16string& hint);

  int32_t RowHeight() const { return FRowHeight; }
  int32_t TitleHeight() const { return FRowHeight; }
  // Rows that fit below the titles; the link's BufferCount.
  int32_t VisibleRowCount() const { return FLink.BufferCount(); }
  // Rows that show a record now.
  int32_t RowCount() const { return FLink.RecordCount(); }
  // The row of the current record.
  int32_t CurrentRow() const { return FLink.ActiveRecord(); }
  // The text a cell shows; empty past the records.
  std::u16string CellText(int32_t row, int32_t column);
  // The row under a point of the viewport, or -1 (titles, empty space).
  int32_t RowAt(int32_t y) const;

  // As a click on the row: its record becomes current.
  void ClickRow(int32_t row);
  void DblClick() { if (OnDblClick) OnDblClick(); }
  // Draws titles and rows as the viewport does.
  void Draw(QPainter& painter);

  std::function<void(TDBGrid&, TDrawColumnCell&)> OnDrawColumnCell;
  std::function<void()> OnDblClick;
  std::function<void()> OnCellClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  class TGridDataLink : public TDataLink {
   public:
    explicit TGridDataLink(TDBGrid& grid) : FGrid(grid) {}

   protected:
    void ActiveChanged() override { FGrid.LinkChanged(); }
    void DataSetChanged() override { FGrid.LinkChanged(); }
    void DataSetScrolled(int32_t) override { FGrid.LinkChanged(); }
    void LayoutChanged() override { FGrid.LinkChanged(); }
    void RecordChanged(TField*) override { FGrid.LinkChanged(); }
    void EditingChanged() override { FGrid.LinkChanged(); }

   private:
    TDBGrid& FGrid;
  };

  void LinkChanged();
  void UpdateRowCount();
  void UpdateScrollBar();
  // Scrolls so that the record numbered top + 1 shows in the first row.
  void ScrollViewTo(int32_t top);
  void DrawCell(QPainter& painter, TDrawColumnCell& cell);
  int32_t ColumnLeft(int32_t column) const;
  // Moves the dataset, reporting errors instead of passing them to Qt.
  void Move(const std::function<void(TDataSet&)>& move);

  std::vector<TColumn> FColumns;
  int32_t FRowHeight;
  int32_t FSelectedIndex = 0;
  bool FReadOnly = false;
  bool FRowSelect = false;
  TGridDataLink FLink;
};
