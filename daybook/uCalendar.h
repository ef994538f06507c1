// The date picker: a month grid to pick a day from.
//
// TfCalendar shows a solar month with its holidays, a month box, a year
// spinner and a today button. The main window opens it to move the shown
// date; other windows open it only to pick a date (ChangeDate false), which
// they then read from CalDate of the shown-date record. Opened from the
// tray icon it stands beside the task bar with a border, and closing it
// puts it back in the screen's centre.
#pragma once

#include <array>
#include <cstdint>

#include "daybook/uDM.h"
#include "daybook/uMain.h"
#include "daybook/uShownDate.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

class TfCalendar : public TForm {
 public:
  // dm and the shown date (the main window's) outlive the window.
  TfCalendar(TDM& dm, TShownDate& shown, TStartRecorder record = {});

  void FormCreate();
  void FormClose();
  void SetDateMonth(uint16_t MyYear, uint16_t MyMonth, uint16_t MyDay);
  void DayBtn0Click(int32_t cell);
  void MonthCmbBoxChange();
  void YearSpinnerChange();
  void RzToolbarButton1Click();

  // The controls, owned by the window.
  std::array<TButton*, MonthGridCells> DayBtn{};
  TComboBox* MonthCmbBox;
  TSpinEdit* YearSpinner;
  TButton* RzToolbarButton1;
  TPanel* RzBorder1;

 private:
  void BuildControls();
  // Ends the pick with the solar date Y/M/D.
  void Pick(uint16_t Y, uint16_t M, uint16_t D);

  TDM& DM;
  TShownDate& FShown;
  TStartRecorder FRecord;
};
