// The main window's part of the weekly timetable: the tool strip's button
// shows the timetable's view modally.
#include "daybook/uMain.h"
#include "daybook/uScheduleView.h"
#include "programs/EngineFaces.h"

void TfMain::BuildSchedule() { BtnSchedule->OnClick = ReportingErrors([this] { BtnScheduleClick(); }); }

void TfMain::SetScheduleView(TfScheduleView* view) { FScheduleView = view; }

void TfMain::BtnScheduleClick() {
  if (FScheduleView) FDialogs.ShowModalForm(*FScheduleView);
}
