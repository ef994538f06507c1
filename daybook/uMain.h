// Daybook's main window: the day panel, the prayer panel and the month grid.
//
// TfMain shows one day at a time (the shown date): in its day panel the day
// in the solar, lunar and Gregorian calendars with the weekday, in its
// prayer panel the day's six prayer and sun times, and on its events page a
// grid of the shown solar month with holidays in red, a month selector and
// a year selector. Every change of the shown date ends with the refresh R:
// the day panel, the prayer panel and the grid, which always shows the
// shown date's month with its day highlighted (so that a later click on the
// grid combines the selectors' month with a day of that very month).
//
// A window left on today follows the data module to the next day when the
// date changes (TodayRolled); one on another day stays there.
//
// Beside the day the window holds its buttons: the window pictures
// (settings, album, close, minimise, feeds) and the tool strip, a scroller
// whose panel stacks the section buttons along the strip, top to bottom or
// right to left. The layout rows size, place and show them; what most of
// them do comes with the sections they open.
#pragma once

#include <QPointer>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "daybook/uDM.h"
#include "daybook/uLinks.h"
#include "daybook/uShownDate.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/RichView.h"
#include "platform/ui/StdCtrls.h"

class TfCalendar;
class TfEvent;
class TfMedia;
class TPopupMenu;
class TTrayIcon;
class QAction;
class TfPray;
class TfProperties;
class TfPhoneIns;
class TfPhoneView;
class TDBGrid;
struct TDrawColumnCell;
class TfTodoIns;
class TfScheduleView;
class TfView;
class TDBGrid;
struct TDrawColumnCell;
class TSectionRow;

// The cells of a month grid: five weeks of seven days, Saturday first.
constexpr int32_t MonthGridCells = 35;
constexpr int32_t WeekDays = 7;
// The section buttons of the tool strip.
constexpr size_t ToolButtonCount = 8;

// Month name of M (1 to 12) in calendar MType: "s" solar, "g" lunar, "m"
// Gregorian; empty for any other month or type.
std::u16string GetMonthName(uint16_t M, std::u16string_view MType);
// The weekday's name for the platform's numbering, Sunday 1 ... Saturday 7.
std::u16string WeekdayName(int32_t weekday);

// The years the calendar shows, as the year selector offers them and the
// day table holds them; a day step stops at their ends with the message.
constexpr uint16_t FirstCalendarYear = 1300;
constexpr uint16_t LastCalendarYear = 1500;
inline constexpr char16_t CalendarRangeMessage[] = u"تقویم فقط روزهای سال 1300 تا پایان سال 1500 را نشان می دهد";

// One cell of a month grid: the day it shows (0: none) and its colour.
struct TGridCell {
  uint16_t Day = 0;
  TColor Color = clBlack;
  bool Highlighted = false;
};

// The solar month Y/M as a grid, day H highlighted: each day in its cell by
// weekday, the days of the sixth week in the first row's free cells, Fridays
// and holidays red. isHoliday(day) tells a holiday of the month.
std::array<TGridCell, MonthGridCells> MonthGrid(uint16_t Y, uint16_t M, uint16_t H,
                                                 const std::function<bool(uint16_t)>& isHoliday);

// A row of the layout table: a control's geometry and font, or whatever
// else the row's control reads from those columns.
struct TDesignRow {
  int32_t PHeight = 0, PWidth = 0, PLeft = 0, PUp = 0;
  std::u16string FontName;
  int32_t FontSize = 0;
  std::u16string FontColor;
};

// The month view's query for one day: the occasions of solar month/day,
// of its lunar month and day condition (TDM::LunarEventDays) and of its
// Gregorian month/day.
std::u16string MonthViewDaySQL(uint16_t month, uint16_t day, uint16_t lunarMonth,
                               const std::u16string& lunarDayCondition, uint16_t gregorianMonth,
                               uint16_t gregorianDay);
// Buttons, pictures and click areas show when their row's FontSize is this.
constexpr int32_t VisibleFontSize = 1;
// Places a control where its row puts it: PLeft, PUp, PWidth and PHeight.
void PlaceByRow(QWidget& control, const TDesignRow& row);

// The holidays of solar month Y/M by day (index 0 unused): the month's
// solar holidays and the days whose lunar date is a lunar holiday.
std::vector<bool> MonthHolidays(TDM& dm, uint16_t Y, uint16_t M);
// The style sheet of Daybook's rich-text views (RVStyle1): fourteen text
// styles and three paragraph styles, referred to by number everywhere.
TRVStyle DaybookStyleSheet();
// Shows a grid cell on its button; the main grid also underlines the
// highlighted day.
void ShowGridCell(TButton& button, const TGridCell& cell, bool underlineHighlight);

class TfMain : public TForm {
 public:
  // The application, dm and dialogs outlive the window.
  TfMain(TApplication& application, TDM& dm, TDialogs& dialogs, TStartRecorder record = {});

  void FormCreate();
  void FormActivate();
  void SetDateOnForm();
  // The prayer panel of solar day D/M of the shown year; a time the sun
  // never gives there stays blank, and the error is reported once.
  void SetShareeTimeOnForm(uint16_t D, uint16_t M);
  // The same, with the error kept in times for the caller to report.
  void SetShareeTimeOnForm(uint16_t D, uint16_t M, TTimeComputations& times);
  void SetCalenderDateMonth(uint16_t MyYear, uint16_t MyMonth, uint16_t MyDay);
  void ChangeCalenderDate(uint16_t MyYear, uint16_t MyMonth, uint16_t MyDay);
  // A day step; none past the calendar's first or last day.
  void ImgPriorDayClick();
  void ImgNextDayClick();
  // Tells the user the calendar's years (a step past them is refused).
  void ShowCalendarRange();
  void ImgTodayClick();
  void ImgChoiceDateClick();
  // The date picker, made after this window; not owned.
  void SetCalendar(TfCalendar* calendar);
  void DayBtn0Click(int32_t cell);
  void MonthChoiceCmbBoxClick();
  void YearChoiceSpinnerSelectedValueChanged();
  void MinimizeImageClick();
  // The minute timer's check for a new date: runs the data module's today
  // routine when the date has changed and moves a window on the old today.
  void TodayTick();
  // The data module's today has moved on: a window showing the old today
  // shows the new one.
  void TodayRolled(uint16_t oldYear, uint16_t oldMonth, uint16_t oldDay);
  // The timers (uTimers.cpp). The minute timer first waits for a minute to
  // begin and then runs once a minute, aimed again at the next minute's
  // start on every tick so that it never drifts, and handles each minute
  // once: it follows a new date, raises the notice before a call to prayer,
  // arms the call timer in the call's minute and opens a notice for every
  // reminder due. The call timer ticks every second from then on and plays
  // the call at the first tick at or after its second, so that a call at
  // second 00 or a second the clock skipped is not lost.
  void Timer1Timer();
  void Timer2Timer();
  // The prayer notice, made after this window; not owned.
  void SetPray(TfPray* pray);
  // The layout from the design tables (uMainDesign.cpp).
  void SetDesign();
  // The chosen background (tbBackground): the tool strip's colour and the
  // window's picture. Runs again when the settings change the background.
  void SetBackground();
  void SetSharee();
  void SetDaybook();
  void SetBtn();
  void SetEventDesign();
  void SetCalenderBtnDesign(int32_t H, int32_t W, int32_t L, int32_t T, int32_t UpSide, int32_t LeftSide);

  // The events view (uEvents.cpp): the section dispatcher, the occasions
  // of the shown day and of the shown month.
  void ActDo();
  void ShowDayEvents();
  // The occasions of one calendar's day: those of month M whose day meets
  // dayCondition (on E.Day).
  void EventList(const std::u16string& CType, const std::u16string& dayCondition, uint16_t M);
  void SetEvent(uint16_t MyYear, uint16_t MyMonth, uint16_t MyDay);
  // A click on a line of the events view, by its tag.
  void DaybookRichViewJump(int32_t tag);
  // The text window, made after this one; not owned.
  void SetView(TfView* view);
  // The events tab's commands: the tool strip's button shows the tab with
  // the shown day's occasions; its pictures show the day's or the month's
  // occasions, or open the event search window.
  void BtnEventClick();
  void ImgEventTodayClick();
  void ImgEventMonthClick();
  void ImgEventSearchClick();
  // The event search window, made after this one; not owned.
  void SetEventSearch(TfEvent* search);
  // Today's advice, shown modally in the text window when there is one.
  void PrEventShow();

  // The refresh after every change of the shown date.
  void Refresh();

  // The treasures page (uTreasures.cpp): one item of devotional content a
  // day of the solar year in eight sections, each on its button.
  void SetTreasuresDesign();
  void BtnQuranClick();
  void BtnHadisClick();
  void BtnQAClick();
  void BtnAhkamClick();
  void BtnMoshavereClick();
  void BtnSokhanClick();
  void BtnVelayatClick();
  void BtnSireClick();
  void ShowShohada();
  // The tool strip's treasures button: the page on the sayings.
  void BtnTreasuresClick();
  void TreasuresRichViewJump(int32_t tag);
  // The deeds page (uAmal.cpp): the weekday's remembrance picture and
  // texts, the deeds of the lunar day and month.
  void SetAmalDesign();
  void btnAmalClick();
  void ImgZekrClick();
  void ImgDoaClick();
  void ImgNamazClick();
  void ImgZiyaratClick();
  void ImgAmalClick();
  void ShowAmal(const std::u16string& title, const std::u16string& column);
  // The shown date's weekday, Saturday 0 ... Friday 6.
  int32_t AmalWeekday() const;
  // The about pages (uAbout.cpp) in the text window, and its links.
  void SetAbout();
  void AboutSazmanBorderClick();
  void AboutProgramBorderClick();
  void AboutMarkazBorderClick();

  QWidget* TabTreasures;
  TGradientLabel* CaptionLabel;
  TImage* TreasuresImage;
  TPageScroller* TreasuresPageScroller;
  TPanel* TreasuresPanel;
  TPictureButton* BtnQuran;
  TPictureButton* BtnHadis;
  TPictureButton* BtnAhkam;
  TPictureButton* BtnQA;
  TPictureButton* BtnMoshavere;
  TPictureButton* BtnSokhan;
  TPictureButton* BtnSire;
  TPictureButton* BtnVelayat;
  TRichView* TreasuresRichView;
  QWidget* TabAmal;
  TGradientLabel* AmalPanel;
  TImage* ImgZekr;
  TImage* ImgDoa;
  TImage* ImgNamaz;
  TImage* ImgZiyarat;
  TImage* ImgAmal;
  TRichView* AmalRichView;
  TLabel* AboutMarkazBorder;
  TLabel* AboutProgramBorder;
  TLabel* AboutSazmanBorder;
  // The answering service, rulings site and channels of Daybook.ini.
  TDaybookLinks Links;

  TShownDate ShownDate;
  bool FirstRun = false;
  std::u16string ActName;

  // The phone-book file (uPhoneFile.cpp): the toolbar's export of the
  // listed user contacts to a ".phone" file, and its import from one.
  void RzToolbarButton8Click();
  void RzToolbarButton9Click();
  // The news feed tab (uRss.cpp): the headlines of tbRss's feed in lv, one
  // row an item (link, description, title). The feed is read when the tab
  // opens; a failed read shows its message and keeps the rows.
  void ImageRssClick();
  void RzToolbarButton1Click();
  void lvClick();
  void lvDblClick();
  QWidget* TabRss;
  TPictureButton* RzToolbarButton1;
  TListView* lv;
  // The news page's empty state, shown in the list's place.
  TLabel* RssEmptyLabel;
  // The album, the consumption advice, Versebook, closing and the tray
  // icon with its menu (uTray.cpp).
  void AlbumImageClick();
  void BtnMasrafClick();
  void BtnQuranAppClick();
  void CloseImageClick();
  void RzTrayIcon1LButtonDown();
  void N1Click();
  void N2Click();
  void N4Click();
  void N5Click();
  void N6Click();
  void N7Click();
  void N8Click();
  void N9Click();
  // Shows the tray icon with the layout's hint and the menu's pictures,
  // once the layout has given the buttons theirs.
  void ShowTrayIcon();
  // The album window, made after this one; not owned.
  void SetMedia(TfMedia* media);
  // Versebook's program beside Daybook's.
  std::u16string VersebookProgram() const;
  TTrayIcon* RzTrayIcon1;
  TPopupMenu* PopupMenu1;
  QAction* N8;
  QAction* N2;
  QAction* N4;
  QAction* N5;
  QAction* N6;
  QAction* N7;
  QAction* N9;
  QAction* N3;
  QAction* N1;
  // The settings window (uProperties.cpp): the settings picture opens it
  // after the write guard, with the settings row in edit state.
  void ToolsImageClick();
  // The settings window, made after this one; not owned.
  void SetProperties(TfProperties* properties);
  // The phone-book tab (uPhone.cpp): the contacts through the search, their
  // editor and card, and the write guard of every change of the user's data.
  void BtnPhoneClick();
  void FillCombo();
  void SearchEditChange();
  void DBGrid1DrawColumnCell(TDrawColumnCell& cell);
  void DBGrid1DblClick();
  void RzToolbarButton5Click();
  void RzToolbarButton6Click();
  void RzToolbarButton7Click();
  // The write guard before any change of the user's data: false, after
  // ReadOnlyDatabaseMessage, when the calendar database is open read-only.
  bool CanWriteDatabase();
  // The entry editor and the contact card, made after this window; not owned.
  void SetPhoneWindows(TfPhoneIns* editor, TfPhoneView* card);
  QWidget* TabPhone;
  TEdit* SearchEdit;
  TComboBox* FieldCmbBox;
  TComboBox* GroupCmbBox;
  TDBGrid* DBGrid1;
  TPictureButton* RzToolbarButton5;
  TPictureButton* RzToolbarButton6;
  TPictureButton* RzToolbarButton7;
  TPictureButton* RzToolbarButton8;
  TPictureButton* RzToolbarButton9;
  // The reminders tab (uToDo.cpp): the user's reminders in a grid, added,
  // changed and deleted through the reminder editor; a managed row is
  // neither changed nor deleted, and a read-only database changes nothing.
  void BtnToDOClick();
  void AdvGlowButton4Click();
  void AdvGlowButton5Click();
  void AdvGlowButton6Click();
  void DBGrid2DrawColumnCell(TDBGrid& grid, TDrawColumnCell& cell);
  void DBGrid2DblClick() { AdvGlowButton5Click(); }
  // The reminder editor, made after this window; not owned.
  void SetTodoIns(TfTodoIns* editor);
  QWidget* TabToDo;
  TDBGrid* DBGrid2;
  TButton* AdvGlowButton4;
  TButton* AdvGlowButton5;
  TButton* AdvGlowButton6;
  // The weekly timetable (uSchedule.cpp): the tool strip's button shows its
  // view, made after this window and not owned, modally.
  void BtnScheduleClick();
  void SetScheduleView(TfScheduleView* view);

  // The style sheet of the window's rich-text views, made before them.
  TRVStyle RVStyle1;
  // The controls, owned by the window.
  TRichView* DaybookRichView;
  TPanel* DaybookPanel;
  TLabel* DayLabel;
  TLabel* DayNameLabel;
  TLabel* MonthLabel;
  TLabel* YearLabel;
  TLabel* GhDayLabel;
  TLabel* GhMonthLabel;
  TLabel* GhYearLabel;
  TLabel* MDayLabel;
  TLabel* MMonthLabel;
  TLabel* MYearLabel;
  TImage* ImgPriorDay;
  TImage* ImgNextDay;
  TImage* ImgChoiceDate;
  TImage* ImgToday;
  TPanel* ShareePanel;
  TLabel* MPrayLabel;
  TLabel* SunRiseLabel;
  TLabel* NPrayLabel;
  TLabel* SunSetLabel;
  TLabel* EPrayLabel;
  TLabel* MidNightLabel;
  TLabel* MPrayLabelT;
  TLabel* SunRiseLabelT;
  TLabel* NPrayLabelT;
  TLabel* SunSetLabelT;
  TLabel* EPrayLabelT;
  TLabel* MidNightLabelT;
  TImage* Image5;  // the prayer panel's picture
  TImage* Image9;  // the day panel's picture
  TPageControl* RzPageControl1;
  QWidget* TabEvent;
  TPanel* MonthViewPanel;
  std::array<TButton*, MonthGridCells> DayBtn{};
  // The weekday names over the grid's columns, Saturday's first.
  std::array<TLabel*, WeekDays> WeekdayHeaders{};
  TLabel* MonthChoiceLabel;
  TComboBox* MonthChoiceCmbBox;
  TLabel* YearChoiceLabel;
  TSpinEdit* YearChoiceSpinner;
  TImage* MinimizeImage;
  // The events page's picture behind its controls, and the pictures that
  // show the day's events, the month's and the search.
  TImage* EventImage;
  TImage* ImgEventToday;
  TImage* ImgEventMonth;
  TImage* ImgEventSearch;
  // The window's picture behind everything, from the chosen background.
  TImage* FormShape;
  TImage* ToolsImage;
  TImage* AlbumImage;
  TImage* CloseImage;
  TImage* ImageRss;
  // The tool strip: the scroller, its panel and the panel's buttons.
  TPageScroller* ToolsPageScroller;
  TPanel* ToolsPanel;
  TPictureButton* BtnEvent;
  TPictureButton* BtnToDO;
  TPictureButton* BtnPhone;
  TPictureButton* BtnSchedule;
  TPictureButton* btnAmal;
  TPictureButton* BtnTreasures;
  TPictureButton* BtnQuranApp;
  TPictureButton* BtnMasraf;
  // The section buttons in the strip's order, from its start.
  std::array<TPictureButton*, ToolButtonCount> ToolButtons() const;
  // The minute timer and the call timer.
  TTimer* Timer1;
  TTimer* Timer2;
  // The tray icon's hint, kept until the tray icon is shown.
  std::u16string TrayHint;

 private:
  void BuildControls();
  void BuildDayPanel();
  void BuildShareePanel();
  void BuildMonthGrid();
  void BuildEventPictures();
  void BuildWindowPictures();
  void BuildToolStrip();
  void BuildStyles();
  void BuildTimers();
  // The steps of the minute tick: the notice before a call, the call's
  // arming and the reminders due at now (hours and minutes).
  void ShowAzanNotice();
  void ArmAzan(const std::u16string& now);
  // The call's sound, if chosen, and the prayer notice.
  void AnnounceAzan();
  void ShowDueReminders(const std::u16string& now);
  // The treasures, deeds and about parts of the window.
  void BuildTreasuresPage();
  void BuildAmalPage();
  void BuildAboutAreas();
  // The frame of a section: the row of the shown day, the view rebuilt by
  // write, the caption and ActName.
  void RunSection(std::u16string_view name, std::u16string_view select, const TPictureButton& button,
                  const std::function<void(const TSectionRow&)>& write);
  // Appends the program folder's PNG file name to view; false, adding
  // nothing, when it is missing or no PNG.
  bool AddPictureFile(TRichView& view, std::u16string_view name, int32_t paraStyle);
  // The picture row picId of tbPic when it has a picture; a missing row is
  // reported on standard error.
  const TField* FindPicture(int32_t picId);
  void ApplyButtonPicture(TPictureButton& button, int32_t picId);
  void ShowAboutPage(std::u16string_view file, bool withChannels);
  void AddChannelList(TRichView& view);
  // Opens an address through the shell, when there is one.
  void OpenLink(const std::u16string& address);
  // A link of the events view while a ruling shows.
  void RulingLinkJump(int32_t tag);
  // The layout rows by ID, read by SetDesign.
  std::map<int32_t, TDesignRow> FDesign;
  const TDesignRow* DesignRow(int32_t id) const;
  void ApplyPicture(TImage& image, int32_t picId);
  // Rows 49 and 69: the tool strip's place, orientation and panel.
  void SetToolStrip();
  // The shown section buttons one after another along the strip.
  void PlaceToolButtons();
  // The selectors set from code, without their change events.
  void SetSelectors(uint16_t year, uint16_t month);
  // The weekday names over the first row's cells, where the grid leaves room.
  void PlaceWeekdayHeaders();

  // The news feed tab's page, list and read button.
  void BuildRssPage();
  // The album, advice, Versebook and tray commands (uTray.cpp).
  void BuildTray();
  // A section item of the tray menu: the section's button, then the main
  // window in its normal state when restore is set.
  void RunTrayItem(TPictureButton& button, bool restore);
  QPointer<TfMedia> FMedia;
  // The settings window.
  void BuildSettingsCommand();
  QPointer<TfProperties> FProperties;
  // The phone-book tab's controls, and whether its current contact is managed.
  void BuildPhonePage();
  bool ManagedContactShown() const;
  QPointer<TfPhoneIns> FPhoneIns;
  QPointer<TfPhoneView> FPhoneView;
  // The reminders tab.
  void BuildToDoPage();
  // True, after the message, when the reminder row is a managed one.
  bool ManagedReminder();
  QPointer<TfTodoIns> FTodoIns;
  // The weekly timetable (uSchedule.cpp).
  void BuildSchedule();
  QPointer<TfScheduleView> FScheduleView;

  // The holidays of the month the grid last drew, by day (index 0 unused):
  // a day step within the month only moves the highlight. The calendar's
  // events are not written while Daybook runs.
  uint16_t FHolidayYear = 0, FHolidayMonth = 0;
  std::vector<bool> FHolidays;
  QPointer<TfCalendar> FCalendar;
  QPointer<TfView> FView;
  QPointer<TfEvent> FEventSearch;
  QPointer<TfPray> FPray;
  // The minute the minute timer last handled ("HH:MM"), so that an early
  // tick does not handle it twice.
  std::u16string FHandledMinute;
  TApplication& FApplication;
  TDM& DM;
  TDialogs& FDialogs;
  TStartRecorder FRecord;
};
