// The main window's layout rows of the sample calendar database: every row
// there, every control inside the one that holds it and clear of its
// neighbours, colours and fonts the programs can read, every button shown,
// and each layout picture the size of the control that shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/os/ColorText.h"
#include "platform/os/Text.h"
#include "platform/ui/FontSubstitutes.h"
#include "tools/sampledb/Pictures.h"
#include "tools/sampledb/SampleRows.h"

namespace layout_rows_test {

using namespace sampledb;

const std::map<int32_t, TLayoutRow>& Rows() {
  static const std::map<int32_t, TLayoutRow> rows = [] {
    std::map<int32_t, TLayoutRow> byID;
    for (const TLayoutRow& row : ReadLayoutRows(std::string(ZIX_DATA_DIR) + "/calendar/layout.tsv"))
      EXPECT_TRUE(byID.emplace(row.ID, row).second) << "row " << row.ID << " twice";
    return byID;
  }();
  return rows;
}

const TLayoutRow& Row(int32_t id) {
  static const TLayoutRow missing{};
  const auto found = Rows().find(id);
  return found == Rows().end() ? missing : found->second;
}

struct TBox {
  int32_t Left, Top, Width, Height;
  int32_t Right() const { return Left + Width; }
  int32_t Bottom() const { return Top + Height; }
};

TBox BoxOf(int32_t id) {
  const TLayoutRow& row = Row(id);
  return {row.PLeft.value_or(-1), row.PUp.value_or(-1), row.PWidth.value_or(0), row.PHeight.value_or(0)};
}

// The inside of a parent: the window's client area, a page of the page
// control (its size less a frame), or a control. The pages lie on one
// another, each shown alone.
constexpr int32_t WindowID = 1;
constexpr int32_t EventPage = -2;
constexpr int32_t TreasuresPage = -3;
constexpr int32_t DeedsPage = -4;
// The page control's frame around its pages, on each side.
constexpr int32_t PageFrame = 2;

TBox InsideOf(int32_t parent) {
  if (parent == WindowID) return {0, 0, Row(1).PWidth.value_or(0), Row(1).PHeight.value_or(0)};
  if (parent == EventPage || parent == TreasuresPage || parent == DeedsPage) {
    const TBox pages = BoxOf(2);
    return {0, 0, pages.Width - 2 * PageFrame, pages.Height - 2 * PageFrame};
  }
  const TBox box = BoxOf(parent);
  return {0, 0, box.Width, box.Height};
}

bool Fits(const TBox& box, const TBox& inside) {
  return box.Width > 0 && box.Height > 0 && box.Left >= inside.Left && box.Top >= inside.Top &&
         box.Right() <= inside.Right() && box.Bottom() <= inside.Bottom();
}

bool Overlap(const TBox& a, const TBox& b) {
  return a.Left < b.Right() && b.Left < a.Right() && a.Top < b.Bottom() && b.Top < a.Bottom();
}

// The rows placed by their own geometry, by the control that holds them.
// The five deeds pictures lie on a panel as wide as their page.
const std::map<int32_t, std::vector<int32_t>> PlacedRows = {
    {WindowID, {2, 3, 11, 26, 27, 28, 29, 30, 31, 40, 47, 49, 57}},
    {EventPage, {53, 54, 55, 56, 58, 59, 60, 61, 62}},
    {TreasuresPage, {50, 51}},
    {DeedsPage, {63, 64, 65, 66, 67}},
    {11, {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}},
    {49, {69}},
    {50, {70}},
};
// Buttons sized by their rows and lined up by the panel that holds them.
const std::vector<int32_t> ToolStripButtons = {32, 38, 39, 41, 42, 43, 48, 68};
const std::vector<int32_t> SectionButtons = {33, 34, 35, 36, 37, 44, 45, 46};
// Pictures and click areas shown by FontSize 1, hinted by FontName.
const std::vector<int32_t> HintedPictures = {26, 27, 28, 29, 30, 31, 40, 57};
// The prayer panel's label pairs: the caption at (PLeft, PUp), the value at
// (PWidth, PHeight).
const std::vector<int32_t> PrayerLabelRows = {5, 6, 7, 8, 9, 10};
// Rows that carry only a font or colours.
const std::vector<int32_t> StyleRows = {4, 71};
// The month grid's row and its panel.
constexpr int32_t GridRow = 52;
constexpr int32_t GridPanel = 62;
constexpr int32_t ToolStripRow = 49;
constexpr int32_t ToolStripPanel = 69;
constexpr int32_t SectionPanel = 70;

// The widest a prayer caption ("طلوع آفتاب:") and a time ("12:34") are
// drawn in the panel's fonts, and a label's height.
constexpr int32_t PrayerCaptionWidth = 84;
constexpr int32_t PrayerValueWidth = 72;
constexpr int32_t LabelHeight = 22;

// The rows whose FontColor is a colour, and the one whose FontName is.
const std::vector<int32_t> ColourRows = {2, 3, 4, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 47, 51, 53, 71};
constexpr int32_t FontNameColourRow = 71;
// The rows that give a font (name, size, colour).
const std::vector<int32_t> FontRows = {3, 4, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 47};

std::vector<TBox> GridButtons() {
  // As the window places DayBtn0 .. DayBtn34: right to left, seven a row.
  const TLayoutRow& row = Row(GridRow);
  const int32_t height = row.PHeight.value_or(0), width = row.PWidth.value_or(0);
  const int32_t upSide = std::stoi(row.FontColor.value_or("0")), leftSide = row.FontSize.value_or(0);
  std::vector<TBox> buttons;
  int32_t left = row.PLeft.value_or(0), top = row.PUp.value_or(0);
  for (int32_t placed = 1; placed <= 35; ++placed) {
    buttons.push_back({left, top, width, height});
    if (placed % 7 == 0) {
      top += height + upSide;
      left = row.PLeft.value_or(0);
    } else {
      left -= leftSide + width;
    }
  }
  return buttons;
}

std::set<std::string> KnownFonts() {
  std::set<std::string> names;
  for (const TFontSubstitute& font : FontSubstitutes()) names.insert(font.Family);
  return names;
}

}  // namespace layout_rows_test

using namespace layout_rows_test;

TEST(LayoutRows, EveryRowFromOneToSeventyOneOnceAndEachDescribed) {
  ASSERT_EQ(Rows().size(), 71u);
  EXPECT_EQ(Rows().begin()->first, 1);
  EXPECT_EQ(Rows().rbegin()->first, 71);
  // Each row is checked below by what it lays out: no row is left out.
  std::set<int32_t> described;
  for (const auto& [parent, ids] : PlacedRows) described.insert(ids.begin(), ids.end());
  for (const auto* group : {&ToolStripButtons, &SectionButtons, &HintedPictures, &PrayerLabelRows, &StyleRows})
    described.insert(group->begin(), group->end());
  described.insert({WindowID, GridRow});
  EXPECT_EQ(described.size(), 71u);
  for (const auto& [id, row] : Rows()) {
    EXPECT_TRUE(described.count(id)) << id;
    EXPECT_FALSE(row.Control.empty()) << id;
  }
}

TEST(LayoutRows, EveryControlLiesInsideItsParentAndClearOfItsNeighbours) {
  const TBox window = InsideOf(WindowID);
  EXPECT_GT(window.Width, 0);
  EXPECT_GT(window.Height, 0);
  for (const auto& [parent, ids] : PlacedRows) {
    const TBox inside = InsideOf(parent);
    for (size_t i = 0; i < ids.size(); ++i) {
      EXPECT_TRUE(Fits(BoxOf(ids[i]), inside)) << "row " << ids[i] << " outside " << parent;
      for (size_t j = i + 1; j < ids.size(); ++j)
        EXPECT_FALSE(Overlap(BoxOf(ids[i]), BoxOf(ids[j]))) << "rows " << ids[i] << " and " << ids[j];
    }
  }
  // The page control itself lies inside the window.
  EXPECT_TRUE(Fits(BoxOf(2), window));
}

TEST(LayoutRows, PrayerLabelsSitInTheirPanelCaptionRightOfValue) {
  const TBox panel = InsideOf(3);
  int32_t lastBottom = 0;
  for (int32_t id : PrayerLabelRows) {
    const TLayoutRow& row = Row(id);
    const TBox caption{row.PLeft.value_or(-1), row.PUp.value_or(-1), PrayerCaptionWidth, LabelHeight};
    const TBox value{row.PWidth.value_or(-1), row.PHeight.value_or(-1), PrayerValueWidth, LabelHeight};
    EXPECT_TRUE(Fits(caption, panel)) << id;
    EXPECT_TRUE(Fits(value, panel)) << id;
    // Right to left: the caption first, its value to the left of it.
    EXPECT_LE(value.Right(), caption.Left) << id;
    EXPECT_GE(std::min(caption.Top, value.Top), lastBottom) << id;
    lastBottom = std::max(caption.Bottom(), value.Bottom());
  }
}

TEST(LayoutRows, ButtonsAreShownHintedAndFitTheirStrips) {
  for (const std::vector<int32_t>* group : {&ToolStripButtons, &SectionButtons, &HintedPictures}) {
    for (int32_t id : *group) {
      EXPECT_EQ(Row(id).FontSize.value_or(0), 1) << id << " is hidden";
      EXPECT_FALSE(Row(id).FontName.value_or(u"").empty()) << id << " has no hint";
    }
  }
  EXPECT_EQ(Row(ToolStripRow).FontSize.value_or(0), 1) << "the tool strip is hidden";
  // The tool strip runs across when its FontColor reads 1, else down; its
  // buttons line up along it inside its panel. The section buttons line up
  // across their panel.
  const bool across = Row(ToolStripRow).FontColor == "1";
  const struct {
    const std::vector<int32_t>* Buttons;
    int32_t Panel;
    bool Across;
  } strips[] = {{&ToolStripButtons, ToolStripPanel, across}, {&SectionButtons, SectionPanel, true}};
  for (const auto& strip : strips) {
    const TBox panel = InsideOf(strip.Panel);
    int32_t along = 0;
    for (int32_t id : *strip.Buttons) {
      const TBox button = BoxOf(id);
      along += strip.Across ? button.Width : button.Height;
      EXPECT_LE(strip.Across ? button.Height : button.Width, strip.Across ? panel.Height : panel.Width) << id;
    }
    EXPECT_LE(along, strip.Across ? panel.Width : panel.Height) << "the buttons of " << strip.Panel;
  }
}

TEST(LayoutRows, TheMonthGridFillsItsPanelRightToLeft) {
  const std::vector<TBox> buttons = GridButtons();
  const TBox panel = InsideOf(GridPanel);
  for (size_t i = 0; i < buttons.size(); ++i) {
    EXPECT_TRUE(Fits(buttons[i], panel)) << "DayBtn" << i;
    for (size_t j = i + 1; j < buttons.size(); ++j)
      EXPECT_FALSE(Overlap(buttons[i], buttons[j])) << "DayBtn" << i << " and DayBtn" << j;
  }
  // DayBtn0 is the top right cell, DayBtn6 the top left, DayBtn7 below 0.
  EXPECT_GT(buttons[0].Left, buttons[1].Left);
  EXPECT_EQ(buttons[7].Left, buttons[0].Left);
  EXPECT_GT(buttons[7].Top, buttons[6].Top);
}

TEST(LayoutRows, ColoursAndFontsAreOnesTheProgramsRead) {
  for (int32_t id : ColourRows) {
    ASSERT_TRUE(Row(id).FontColor.has_value()) << id;
    EXPECT_NO_THROW(StringToColor(*Row(id).FontColor)) << id << ": " << *Row(id).FontColor;
  }
  ASSERT_TRUE(Row(FontNameColourRow).FontName.has_value());
  EXPECT_NO_THROW(StringToColor(*Row(FontNameColourRow).FontName));
  // FontColor read as a number: the tool strip's direction, the grid's row gap.
  for (int32_t id : {ToolStripRow, GridRow}) {
    const std::string text = Row(id).FontColor.value_or("");
    EXPECT_TRUE(!text.empty() && std::all_of(text.begin(), text.end(), ::isdigit)) << id << ": " << text;
  }
  const std::set<std::string> fonts = KnownFonts();
  for (int32_t id : FontRows) {
    const TLayoutRow& row = Row(id);
    EXPECT_TRUE(fonts.count(WideToUtf8(row.FontName.value_or(u"")))) << id;
    EXPECT_GE(row.FontSize.value_or(0), 8) << id;
    EXPECT_LE(row.FontSize.value_or(0), 40) << id;
  }
}

TEST(LayoutRows, EachLayoutPictureIsTheSizeOfItsControl) {
  // Picture number and the row of the control that shows it.
  const std::map<int32_t, int32_t> shownBy = {
      {6, 3},   {7, 11},  {8, 22},  {9, 23},  {10, 24}, {11, 25}, {12, 29}, {13, 30}, {14, 31},
      {15, 32}, {16, 33}, {17, 34}, {18, 35}, {19, 36}, {20, 37}, {21, 38}, {22, 39}, {23, 40},
      {24, 41}, {25, 42}, {26, 43}, {27, 44}, {28, 45}, {29, 46}, {30, 48}, {34, 54}, {35, 55},
      {36, 56}, {37, 57}, {38, 63}, {39, 64}, {40, 65}, {41, 66}, {42, 67}, {43, 68}};
  std::map<int32_t, TPictureSpec> pictures;
  for (const TLayoutPicture& picture : LayoutPictures()) pictures.emplace(picture.PicID, picture.Spec);
  for (const auto& [picID, rowID] : shownBy) {
    ASSERT_TRUE(pictures.count(picID)) << "no picture " << picID;
    EXPECT_EQ(pictures[picID].Width, BoxOf(rowID).Width) << picID;
    EXPECT_EQ(pictures[picID].Height, BoxOf(rowID).Height) << picID;
  }
  // The two page pictures without a layout row, and none beyond.
  for (int32_t picID : {31, 33}) EXPECT_TRUE(pictures.count(picID)) << picID;
  EXPECT_EQ(pictures.size(), shownBy.size() + 2);
}
