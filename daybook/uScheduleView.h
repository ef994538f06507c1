// Daybook's weekly timetable: the items of tbSchedule as blocks on seven
// day rows.
//
// TfScheduleView shows one row per weekday, Saturday at the top, each 480
// pixels wide for the day's 24 hours. Time runs from right to left, as the
// Persian reader reads: midnight at the right edge (x = 480), the next
// midnight at the left edge (x = 0), one pixel per three minutes. Each item
// is a block on its day's row named "ProPanel" + its SID, whose right edge
// sits at its end time and whose width is its length; its hint tells the
// title, the times and the teacher. The blocks are built once, when the
// window is made at start-up, and then kept up to date by the editor and
// the list, which add and remove the blocks of the rows they change.
//
// A click on a block opens the editor on its item; "مدیریت" opens the
// list. Both change the user's data and so pass the write guard first.
#pragma once

#include <QPointer>
#include <array>
#include <cstdint>
#include <string>

#include "daybook/uDM.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

class TfScheduleGrid;
class TfScheduleIns;

// The day rows: one per weekday, Saturday 0 ... Friday 6, this wide and
// high; a pixel is three minutes.
constexpr int32_t ScheduleDays = 7;
constexpr int32_t DayRowWidth = 480;
constexpr int32_t DayRowHeight = 30;
constexpr int32_t MinutesPerPixel = 3;
// The weekdays as the view and the editor name them, Saturday first.
inline constexpr const char16_t* ScheduleDayNames[ScheduleDays] = {u"شنبه",     u"یکشنبه",   u"دوشنبه", u"سه شنبه",
                                                                    u"چهارشنبه", u"پنج شنبه", u"جمعه"};
// The blocks' names: this, then the item's SID.
inline constexpr char16_t BlockNamePrefix[] = u"ProPanel";

// The minutes of an "HH:MM" text: 60 times characters 1 to 2 plus
// characters 4 to 5; a part that is not a number raises EConvertError.
int32_t TimeMinutes(const std::u16string& time);
// The hint of an item's block.
std::u16string BlockHint(const std::u16string& title, const std::u16string& begin, const std::u16string& end,
                         const std::u16string& teacher);

// An item's block: a panel that knows its item's SID and reports clicks.
class TScheduleBlock : public TPanel {
 public:
  explicit TScheduleBlock(QWidget* parent) : TPanel(parent) {}
  int32_t Tag = 0;
  TNotifyEvent OnClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

class TfScheduleView : public TForm {
 public:
  // dm, dialogs and the two windows outlive the view; the view tells the
  // list and the editor where their blocks go.
  TfScheduleView(TDM& dm, TDialogs& dialogs, TfScheduleGrid& grid, TfScheduleIns& ins);

  void FormCreate();
  // Builds the block of every row of tbSchedule.
  void TableShow();
  // Adds the block of tbSchedule's current row to the row of day.
  void InsertPanel(int32_t day);
  void AddPanel(QWidget& dayRow, int32_t totalMinutes, const std::u16string& begin, const std::u16string& end,
                const std::u16string& caption, const std::u16string& teacher, const std::u16string& color,
                int32_t tag);
  // The end time's distance from midnight in pixels.
  int32_t GetLeft(const std::u16string& time) const;
  // Frees the first block of day's row named name, if any.
  void DellPanel(const std::u16string& name, int32_t day);
  // Opens the editor on the block's item.
  void PanelOnClick(TScheduleBlock& sender);
  // Opens the editor on the item sid, as a click on its block does.
  void EditItem(int32_t sid);
  // "مدیریت": the list of items.
  void AdvGlowButton7Click();
  // The block named "ProPanel" + sid on day's row, or nullptr.
  TScheduleBlock* Block(int32_t day, int32_t sid) const;

  TPanel* ScadulePanel;
  std::array<TPanel*, ScheduleDays> DayPanels{};
  TButton* AdvGlowButton7;

 private:
  void BuildControls();
  void BuildRuler();

  TDM& DM;
  TDialogs& FDialogs;
  QPointer<TfScheduleGrid> FGrid;
  QPointer<TfScheduleIns> FIns;
};
