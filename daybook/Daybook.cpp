/*
 * Builds the data module and then each window, handing windows to one another through setters as
 * soon as both exist, so later windows can take references to earlier ones. A null main window,
 * text window, schedule grid or schedule entry window ends the start with false. Any other window
 * that comes back null is passed on as null or simply not wired. Each step's name is recorded
 * before the step is taken, and only when a recorder is set.
 */
#include "daybook/Daybook.h"

#include "daybook/uCalendar.h"
#include "daybook/uEvent.h"
#include "daybook/uGroup.h"
#include "daybook/uMain.h"
#include "daybook/uMedia.h"
#include "daybook/uPhoneIns.h"
#include "daybook/uPhoneView.h"
#include "daybook/uPlayer.h"
#include "daybook/uPray.h"
#include "daybook/uPreview.h"
#include "daybook/uProperties.h"
#include "daybook/uTodoIns.h"
#include "daybook/uScheduleGrid.h"
#include "daybook/uScheduleIns.h"
#include "daybook/uScheduleView.h"
#include "daybook/uView.h"
#include "platform/db/Application.h"

bool CreateDaybook(TApplication& application, std::unique_ptr<TDM>& dm, const std::string& folder,
                   TDialogs& dialogs, const TDaybookServices& services) {
  // The recorder is optional, so every step tests it before calling it.
  if (services.Record) services.Record("DM");
  dm = std::make_unique<TDM>(folder, services);
  try {
    dm->DataModuleCreate();
  } catch (...) {
    HandleCurrentException(nullptr);
    application.Terminate();
    return false;
  }
  if (services.Record) services.Record("fMain");
  TfMain* main = application.CreateForm<TfMain>(application, *dm, dialogs, services.Record);
  if (main == nullptr) return false;
  if (services.Record) services.Record("fCalendar");
  // The calendar starts on the main window's shown date, and this one calendar is also given to
  // the reminder editor below.
  TfCalendar* calendar = application.CreateForm<TfCalendar>(*dm, main->ShownDate, services.Record);
  main->SetCalendar(calendar);
  if (services.Record) services.Record("fMedia");
  main->SetMedia(application.CreateForm<TfMedia>(*dm));
  if (services.Record) services.Record("fView");
  TfView* view = application.CreateForm<TfView>(main->RVStyle1, dialogs, dm->Shell(), folder);
  // The main window receives the view even when it is null; the start ends only after this
  // hand-off.
  main->SetView(view);
  if (view == nullptr) return false;
  if (services.Record) services.Record("PreviewForm");
  application.CreateForm<TPreviewForm>(dialogs);
  if (services.Record) services.Record("fPhoneIns");
  TfPhoneIns* phoneIns = application.CreateForm<TfPhoneIns>(*dm, dialogs);
  if (services.Record) services.Record("fGroup");
  // The group editor is made only for an existing phone entry window, so "fGroup" can be recorded
  // with no form made.
  if (phoneIns != nullptr) phoneIns->SetGroupEditor(application.CreateForm<TfGroup>(*dm));
  if (services.Record) services.Record("fTodoIns");
  TfTodoIns* todoIns = application.CreateForm<TfTodoIns>(*dm, dialogs, main->ShownDate);
  if (todoIns != nullptr) todoIns->SetCalendar(calendar);
  main->SetTodoIns(todoIns);
  if (services.Record) services.Record("fScheduleGrid");
  TfScheduleGrid* scheduleGrid = application.CreateForm<TfScheduleGrid>(*dm, dialogs);
  // A timetable item's reminder is finished in the reminder editor.
  if (scheduleGrid != nullptr && todoIns != nullptr)
    scheduleGrid->ShowTodoIns = [&dialogs, todoIns] {
      todoIns->DoPlayChBox->SetChecked(false);
      dialogs.ShowModalForm(*todoIns);
    };
  if (services.Record) services.Record("fScheduleIns");
  TfScheduleIns* scheduleIns = application.CreateForm<TfScheduleIns>(*dm, dialogs);
  // The schedule view below takes both windows by reference, so a null one must stop the start
  // here.
  if (scheduleGrid == nullptr || scheduleIns == nullptr) return false;
  if (services.Record) services.Record("fProperties");
  main->SetProperties(application.CreateForm<TfProperties>(*dm, dialogs, services.Record));
  if (services.Record) services.Record("fPhoneView");
  main->SetPhoneWindows(phoneIns, application.CreateForm<TfPhoneView>(*dm, dialogs));
  if (services.Record) services.Record("fScheduleView");
  main->SetScheduleView(application.CreateForm<TfScheduleView>(*dm, dialogs, *scheduleGrid, *scheduleIns));
  if (services.Record) services.Record("fPray");
  // The prayer window and the player each get their own media player from the data module.
  main->SetPray(application.CreateForm<TfPray>(dm->MakeMediaPlayer()));
  if (services.Record) services.Record("fPlayer");
  view->SetPlayer(application.CreateForm<TfPlayer>(dm->MakeMediaPlayer()));
  if (services.Record) services.Record("fEvent");
  // Event search works through the text window, so it is made last, once the view is known to
  // exist.
  main->SetEventSearch(application.CreateForm<TfEvent>(*dm, *view));
  return true;
}
