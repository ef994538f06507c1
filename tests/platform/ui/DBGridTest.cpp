/*
 * Tests the data grid over numbered datasets, checking the rows it shows, the current row, its
 * vertical scroll bar, clicks, keys and owner drawing. The fixture sizes the grid to exactly
 * GridRows visible rows with two columns and row selection. Each test then moves the dataset, the
 * scroll bar, the mouse or the keyboard and compares the shown IDs with a simple window model. IDs
 * are (row + 1) * 10, so the grid's first column gives each shown row's position in the dataset.
 */
#include "platform/ui/DBGrids.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <functional>

#include "platform/os/Text.h"
#include "tests/platform/db/DataSetTestSupport.h"
#include "tests/platform/ui/UITestSupport.h"

namespace {

// The number of data rows the fixture's grid height fits exactly.
constexpr int32_t GridRows = 12;

// A grid of GridRows visible rows over a dataset of numbered rows.
struct TGridFixture {
  explicit TGridFixture(int32_t rows) : DataSet(std::make_unique<TVectorDataSet>(NumberedTable(rows))) {
    TestApplication();
    Source.SetDataSet(DataSet.get());
    Grid = std::make_unique<TDBGrid>();
    Grid->SetColumns({{u"ID", u"شماره", 80}, {u"Amount", u"مبلغ", 80}});
    Grid->SetRowSelect(true);
    int32_t frame = Grid->frameWidth() * 2;
    // The height is both frame edges, the titles and exactly GridRows rows, so the view holds
    // twelve rows with no partial one.
    Grid->resize(300, frame + Grid->TitleHeight() + GridRows * Grid->RowHeight());
    Grid->SetDataSource(&Source);
    // The grid is shown and linked before Open, so opening the dataset fills a grid that is
    // already visible.
    Grid->show();
    DataSet->Open();
  }

  // The IDs the grid shows, top to bottom.
  std::vector<int32_t> ShownIds() {
    std::vector<int32_t> ids;
    // The first column holds the ID; each cell is converted to UTF-8 and parsed, so a non-numeric
    // cell would throw.
    for (int32_t row = 0; row < Grid->RowCount(); ++row) ids.push_back(std::stoi(WideToUtf8(Grid->CellText(row, 0))));
    return ids;
  }

  int32_t CurrentId() { return DataSet->FieldByName(u"ID")->AsInteger(); }

  std::unique_ptr<TVectorDataSet> DataSet;
  TDataSource Source;
  std::unique_ptr<TDBGrid> Grid;
};

std::vector<int32_t> IdsFrom(int32_t firstRow, int32_t count) {
  std::vector<int32_t> ids;
  // The IDs of count dataset rows from firstRow, e.g. IdsFrom(2, 3) gives 30, 40, 50.
  for (int32_t row = firstRow; row < firstRow + count; ++row) ids.push_back((row + 1) * 10);
  return ids;
}

}  // namespace

TEST(DBGrid, ScrollingToTheEndAndBackShowsTheRowsAWindowModelPredicts) {
  TGridFixture fixture(1000);
  // The rest of the test depends on the grid holding exactly GridRows rows.
  ASSERT_EQ(fixture.Grid->VisibleRowCount(), GridRows);
  // The view moves only as far as needed to keep the current row in it.
  int32_t current = 0;
  int32_t top = 0;
  auto check = [&](const char* where) {
    ASSERT_EQ(fixture.ShownIds(), IdsFrom(top, GridRows)) << where << " at row " << current;
    ASSERT_EQ(fixture.Grid->CurrentRow(), current - top) << where;
    ASSERT_EQ(fixture.CurrentId(), (current + 1) * 10) << where;
  };
  check("start");
  for (int32_t step = 0; step < 999; ++step) {
    fixture.DataSet->Next();
    ++current;
    // The view scrolls only when the current row falls below it; at current 12 the top becomes 1,
    // so rows 1 to 12 show.
    if (current >= top + GridRows) top = current - GridRows + 1;
    check("down");
  }
  // After 999 steps the dataset stands on its last row, ID 1000.
  EXPECT_TRUE(fixture.DataSet->Eof() || current == 999);
  EXPECT_EQ(fixture.ShownIds(), IdsFrom(1000 - GridRows, GridRows));
  for (int32_t step = 0; step < 999; ++step) {
    fixture.DataSet->Prior();
    --current;
    if (current < top) top = current;
    check("up");
  }
  // Last and First from the scrolled positions must show the final and the first twelve rows.
  fixture.DataSet->Last();
  EXPECT_EQ(fixture.ShownIds(), IdsFrom(1000 - GridRows, GridRows));
  fixture.DataSet->First();
  EXPECT_EQ(fixture.ShownIds(), IdsFrom(0, GridRows));
}

TEST(DBGrid, TheScrollBarShowsExactlyWhenRowsOverflow) {
  struct TCase {
    int32_t Rows;
    bool Shown;
  };
  // The boundary cases: GridRows rows fit without a bar and one more row needs it.
  for (const TCase& item : {TCase{0, false}, TCase{3, false}, TCase{GridRows, false}, TCase{GridRows + 1, true},
                            TCase{1000, true}}) {
    SCOPED_TRACE(item.Rows);
    TGridFixture fixture(item.Rows);
    // Layout and scroll bar visibility settle through queued events, so they are processed before
    // checking.
    QApplication::processEvents();
    QScrollBar* bar = fixture.Grid->verticalScrollBar();
    EXPECT_EQ(bar->isVisible(), item.Shown);
    if (item.Shown) {
      // The range is in rows, e.g. 1000 rows give a maximum of 988 with a page of twelve.
      EXPECT_EQ(bar->maximum(), item.Rows - GridRows);
      EXPECT_EQ(bar->pageStep(), GridRows);
    }
    // A wider window lays the grid out again with the same rows.
    fixture.Grid->resize(fixture.Grid->width() + 20, fixture.Grid->height());
    QApplication::processEvents();
    EXPECT_EQ(bar->isVisible(), item.Shown) << "after a resize";
  }
  // Rows leaving and coming back through a filter show and hide it again.
  TGridFixture fixture(40);
  QScrollBar* bar = fixture.Grid->verticalScrollBar();
  // Accepting IDs up to 50 leaves 5 rows, which fit, so the bar hides; removing the filter brings
  // back 40 rows and the bar.
  fixture.DataSet->SetOnFilterRecord([](TDataSet& dataSet, bool& accept) {
    accept = dataSet.FieldByName(u"ID")->AsInteger() <= 50;
  });
  fixture.DataSet->SetFiltered(true);
  fixture.DataSet->First();
  QApplication::processEvents();
  EXPECT_FALSE(bar->isVisible());
  fixture.DataSet->SetFiltered(false);
  fixture.DataSet->First();
  QApplication::processEvents();
  EXPECT_TRUE(bar->isVisible());
}

TEST(DBGrid, TheThumbStandsWhereTheViewIsAndMovesIt) {
  TGridFixture fixture(1000);
  QScrollBar* bar = fixture.Grid->verticalScrollBar();
  // The thumb follows the view's first row, not the current record.
  EXPECT_EQ(bar->value(), 0);
  // MoveBy(11) puts the current row on the last visible row, so the top and the thumb stay at 0;
  // one more Next scrolls by one.
  fixture.DataSet->MoveBy(GridRows - 1);
  EXPECT_EQ(bar->value(), 0);
  fixture.DataSet->Next();
  EXPECT_EQ(bar->value(), 1);
  fixture.DataSet->Last();
  EXPECT_EQ(bar->value(), bar->maximum());
  fixture.DataSet->First();

  // What the bar does, and the first row the view then shows.
  struct TStep {
    const char* Name;
    std::function<void()> Act;
    int32_t Top;
  };
  // Each step starts from the top the step before it left: 1, 13, 500, 100, 99, 87, 988 and 0.
  const std::vector<TStep> steps = {
      {"arrow down", [&] { bar->triggerAction(QAbstractSlider::SliderSingleStepAdd); }, 1},
      {"page down", [&] { bar->triggerAction(QAbstractSlider::SliderPageStepAdd); }, 1 + GridRows},
      {"thumb dragged down", [&] { bar->setSliderPosition(500); }, 500},
      {"thumb dragged up", [&] { bar->setSliderPosition(100); }, 100},
      {"arrow up", [&] { bar->triggerAction(QAbstractSlider::SliderSingleStepSub); }, 99},
      {"page up", [&] { bar->triggerAction(QAbstractSlider::SliderPageStepSub); }, 99 - GridRows},
      {"to the end", [&] { bar->triggerAction(QAbstractSlider::SliderToMaximum); }, 1000 - GridRows},
      {"to the start", [&] { bar->triggerAction(QAbstractSlider::SliderToMinimum); }, 0},
  };
  for (const TStep& step : steps) {
    step.Act();
    EXPECT_EQ(fixture.ShownIds(), IdsFrom(step.Top, GridRows)) << step.Name;
    EXPECT_EQ(bar->value(), step.Top) << step.Name;
    // The current record is one the view shows.
    EXPECT_GE(fixture.CurrentId(), (step.Top + 1) * 10) << step.Name;
    EXPECT_LE(fixture.CurrentId(), (step.Top + GridRows) * 10) << step.Name;
  }
}

TEST(DBGrid, AClickMakesItsRowCurrentAndEmptySpaceDoesNothing) {
  TGridFixture fixture(1000);
  fixture.DataSet->MoveBy(500);
  std::vector<int32_t> shown = fixture.ShownIds();
  // Clicking a shown row makes its record current without scrolling the view.
  fixture.Grid->ClickRow(3);
  EXPECT_EQ(fixture.CurrentId(), shown[3]);
  EXPECT_EQ(fixture.ShownIds(), shown);
  // Through the mouse position: the first row under the titles.
  int32_t y = fixture.Grid->TitleHeight() + fixture.Grid->RowHeight() / 2;
  EXPECT_EQ(fixture.Grid->RowAt(y), 0);
  // y = 1 lies in the title row, which belongs to no record.
  EXPECT_EQ(fixture.Grid->RowAt(1), -1);
  fixture.Grid->ClickRow(fixture.Grid->RowAt(y));
  EXPECT_EQ(fixture.CurrentId(), shown[0]);

  TGridFixture small(3);
  EXPECT_EQ(small.Grid->RowCount(), 3);
  EXPECT_EQ(small.Grid->RowAt(small.Grid->TitleHeight() + 5 * small.Grid->RowHeight()), -1);
  // A click on a row past the three records is ignored and the current ID stays 10.
  small.Grid->ClickRow(7);
  EXPECT_EQ(small.CurrentId(), 10);
}

TEST(DBGrid, DrawColumnCellSeesEachRowsRecordNumberAndTheSelection) {
  TGridFixture fixture(1000);
  // From the first record MoveBy(20) makes the 21st record current, ID 210.
  fixture.DataSet->MoveBy(20);
  struct TSeen {
    int32_t Row, RecNo, Id;
    bool Selected;
  };
  std::vector<TSeen> seen;
  // The programs' colouring: odd record numbers one colour, the selected
  // row another.
  fixture.Grid->OnDrawColumnCell = [&](TDBGrid& grid, TDrawColumnCell& cell) {
    if (cell.ColumnIndex == 0)
      seen.push_back({cell.Row, cell.RecNo, grid.DataSet()->FieldByName(u"ID")->AsInteger(), cell.Selected});
    if (cell.RecNo % 2 == 1) cell.BrushColor = 0xEFEFEF;
    if (cell.Selected) cell.BrushColor = 0xF5D8E7;
  };
  // Grabbing the viewport paints it, which calls the handler once per cell.
  QPixmap picture = fixture.Grid->viewport()->grab();
  ASSERT_EQ(seen.size(), size_t(GridRows));
  int32_t firstRecNo = seen[0].RecNo;
  for (size_t row = 0; row < seen.size(); ++row) {
    EXPECT_EQ(seen[row].Row, int32_t(row));
    EXPECT_EQ(seen[row].RecNo, firstRecNo + int32_t(row));
    EXPECT_EQ(seen[row].Id, seen[row].RecNo * 10);
    // Only the current record, number 21, is drawn as selected.
    EXPECT_EQ(seen[row].Selected, seen[row].RecNo == 21) << row;
  }
  // Drawing leaves the current record where it was.
  EXPECT_EQ(fixture.CurrentId(), 210);
  // The brushes reached the screen: an even, an odd and the selected row.
  QImage image = picture.toImage();
  auto colourOfRow = [&](int32_t recNo) {
    int32_t row = recNo - firstRecNo;
    // Each row is sampled 4 pixels below its top edge and 40 pixels from the right.
    return image.pixelColor(image.width() - 40, fixture.Grid->TitleHeight() + row * fixture.Grid->RowHeight() + 4);
  };
  EXPECT_EQ(colourOfRow(21), ToQColor(0xF5D8E7));
  EXPECT_EQ(colourOfRow(firstRecNo % 2 == 1 ? firstRecNo : firstRecNo + 1), ToQColor(0xEFEFEF));
  // A row the handler does not recolour keeps the palette's base colour.
  EXPECT_EQ(colourOfRow(firstRecNo % 2 == 0 ? firstRecNo : firstRecNo + 1), fixture.Grid->palette().color(QPalette::Base));

  // Without whole-row selection only the chosen column's cell is selected.
  fixture.Grid->SetRowSelect(false);
  fixture.Grid->SetSelectedIndex(1);
  std::vector<std::pair<int32_t, int32_t>> selectedCells;
  fixture.Grid->OnDrawColumnCell = [&](TDBGrid&, TDrawColumnCell& cell) {
    if (cell.Selected) selectedCells.emplace_back(cell.RecNo, cell.ColumnIndex);
  };
  fixture.Grid->viewport()->grab();
  // With row selection off, the selection is the single cell of record 21 in column 1.
  EXPECT_EQ(selectedCells, (std::vector<std::pair<int32_t, int32_t>>{{21, 1}}));
}

TEST(DBGrid, DoubleClickAndHintReachTheProgram) {
  TGridFixture fixture(5);
  int32_t doubleClicks = 0;
  fixture.Grid->OnDblClick = [&] { ++doubleClicks; };
  fixture.Grid->DblClick();
  EXPECT_EQ(doubleClicks, 1);
  fixture.Grid->SetHint(u"۱۲ فروردین");
  EXPECT_EQ(fixture.Grid->Hint(), u"۱۲ فروردین");
}

TEST(DBGrid, FreeingTheDataSetUnderALiveGridLeavesItEmpty) {
  TGridFixture fixture(50);
  EXPECT_EQ(fixture.Grid->RowCount(), GridRows);
  // Destroying the dataset under the grid leaves it unlinked with no rows; the click and paint
  // after it must not fail.
  fixture.DataSet.reset();
  EXPECT_EQ(fixture.Grid->DataSet(), nullptr);
  EXPECT_EQ(fixture.Grid->RowCount(), 0);
  EXPECT_EQ(fixture.Grid->CellText(0, 0), u"");
  fixture.Grid->ClickRow(0);
  QPixmap picture = fixture.Grid->grab();
  EXPECT_FALSE(picture.isNull());
  // A new dataset through the same source shows again.
  TVectorDataSet again(NumberedTable(2));
  // The source takes a new dataset and the grid shows its two rows once it opens.
  fixture.Source.SetDataSet(&again);
  again.Open();
  EXPECT_EQ(fixture.Grid->RowCount(), 2);
}

TEST(DBGrid, KeysMoveThroughTheRecords) {
  TGridFixture fixture(100);
  auto press = [&](Qt::Key key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(fixture.Grid.get(), &event);
  };
  press(Qt::Key_Down);
  EXPECT_EQ(fixture.CurrentId(), 20);
  press(Qt::Key_PageDown);
  // Page Down moves a whole view of rows: 20 + 12 * 10 = 140.
  EXPECT_EQ(fixture.CurrentId(), 20 + GridRows * 10);
  press(Qt::Key_End);
  EXPECT_EQ(fixture.CurrentId(), 1000);
  // End scrolls so the last record sits on the bottom row.
  EXPECT_EQ(fixture.ShownIds(), IdsFrom(100 - GridRows, GridRows));
  press(Qt::Key_Up);
  EXPECT_EQ(fixture.CurrentId(), 990);
  press(Qt::Key_Home);
  EXPECT_EQ(fixture.CurrentId(), 10);
  int32_t opened = 0;
  fixture.Grid->OnDblClick = [&] { ++opened; };
  // Return calls the same OnDblClick handler as a double click.
  press(Qt::Key_Return);
  EXPECT_EQ(opened, 1);
}
