// The main window's remaining commands: the album, the consumption advice
// of every month, starting Versebook, closing, and the tray icon with its
// menu.
//
// The tray menu's section items do what the tool strip's buttons do, so
// that each section has one command wherever it is reached from. All but
// the timetable's and Versebook's then bring a minimised main window back:
// those two open windows of their own. A click on the icon opens the date
// picker beside the task bar, framed by its border; closing the picker puts
// it back in the screen's centre (TfCalendar::FormClose).
#include <QAction>
#include <QIcon>

#include "daybook/uCalendar.h"
#include "daybook/uMain.h"
#include "daybook/uMedia.h"
#include "daybook/uSections.h"
#include "daybook/uView.h"
#include "platform/db/Field.h"
#include "platform/os/Text.h"
#include "platform/ui/TrayIcon.h"
#include "programs/EngineFaces.h"

namespace utray {

// Versebook's program, in its folder beside Daybook's.
constexpr char16_t VersebookFile[] = u"Quran/versebook";
// The advice's heading of a month: this, the month's name and MonthWord.
constexpr char16_t AdviceHeading[] = u"پیامهای اصلاح الگوی مصرف  ";
constexpr char16_t MonthWord[] = u" ماه";

std::u16string Number(int64_t value) { return Utf8ToWide(std::to_string(value)); }

}  // namespace utray

void TfMain::BuildTray() {
  AlbumImage->OnClick = ReportingErrors([this] { AlbumImageClick(); });
  CloseImage->OnClick = ReportingErrors([this] { CloseImageClick(); });
  BtnQuranApp->OnClick = ReportingErrors([this] { BtnQuranAppClick(); });
  BtnMasraf->OnClick = ReportingErrors([this] { BtnMasrafClick(); });
  RzTrayIcon1 = new TTrayIcon(this);
  RzTrayIcon1->OnClick = ReportingErrors([this] { RzTrayIcon1LButtonDown(); });
  PopupMenu1 = new TPopupMenu(this);
  const auto item = [this](const char16_t* caption, void (TfMain::*click)()) {
    return PopupMenu1->AddItem(caption, ReportingErrors([this, click] { (this->*click)(); }));
  };
  N8 = item(u"تقویم", &TfMain::N8Click);
  N2 = item(u"گنجینه", &TfMain::N2Click);
  N4 = item(u"اعمال و ادعیه", &TfMain::N4Click);
  N5 = item(u"دفتر تلفن", &TfMain::N5Click);
  N6 = item(u"یادآوری", &TfMain::N6Click);
  N7 = item(u"برنامه هفتگی", &TfMain::N7Click);
  N9 = item(u"قرآن کریم", &TfMain::N9Click);
  N3 = PopupMenu1->addSeparator();
  N1 = item(u"خروج", &TfMain::N1Click);
  RzTrayIcon1->SetPopupMenu(PopupMenu1);
}

void TfMain::ShowTrayIcon() {
  // The menu shows the pictures of the commands it repeats.
  const std::pair<QAction*, TPictureButton*> sections[] = {{N8, BtnEvent}, {N2, BtnTreasures}, {N4, btnAmal},
                                                           {N5, BtnPhone}, {N6, BtnToDO},      {N7, BtnSchedule},
                                                           {N9, BtnQuranApp}};
  for (const auto& [action, button] : sections) action->setIcon(button->icon());
  if (!CloseImage->Empty()) N1->setIcon(QIcon(CloseImage->Picture()));
  RzTrayIcon1->SetIcon(BtnEvent->icon());
  RzTrayIcon1->SetHint(TrayHint);
  RzTrayIcon1->SetVisible(true);
}

void TfMain::SetMedia(TfMedia* media) { FMedia = media; }

void TfMain::AlbumImageClick() {
  if (FMedia) FMedia->Show();
}

void TfMain::BtnMasrafClick() {
  if (!FView) return;
  TRichView& view = *FView->ViewRichView;
  view.Clear();
  TZIXQuery& advice = DM.QryDefult;
  for (uint16_t month = 1; month <= 12; ++month) {
    advice.Close();
    advice.SetSQL(SQLLines({u"SELECT E.* From tbPrEvent E", u"Where E.Month = " + utray::Number(month)}));
    advice.Open();
    view.AddBreak();
    view.AddNLWTag(utray::AdviceHeading + GetMonthName(month, u"s") + utray::MonthWord, section_style::Heading,
                   section_style::CenteredParagraph, 0);
    view.AddBreak();
    for (advice.First(); !advice.Eof(); advice.Next()) {
      // The message continues the dash's paragraph.
      view.AddTextNL(u"- ", section_style::Normal3, section_style::RightParagraph, section_style::RightParagraph);
      view.AddTextNL(advice.FieldByName(u"EDesc")->AsString(), section_style::Description,
                     section_style::ContinueParagraph, section_style::RightParagraph);
      view.AddTextNL(u"", section_style::Description, section_style::RightParagraph, section_style::RightParagraph);
    }
  }
  advice.Close();
  view.Format();
  view.ScrollTo(0);
  FDialogs.ShowModalForm(*FView);
}

std::u16string TfMain::VersebookProgram() const { return Utf8ToWide(DM.Folder()) + utray::VersebookFile; }

void TfMain::BtnQuranAppClick() {
  // Started by its path with no arguments, never through a shell; a
  // missing program is not reported.
  DM.Shell().StartProcess(VersebookProgram(), {});
}

void TfMain::CloseImageClick() { Close(); }

void TfMain::RzTrayIcon1LButtonDown() {
  if (!FCalendar) return;
  FCalendar->SetPosition(poBottomRight);
  FCalendar->RzBorder1->show();
  FCalendar->Show();
}

void TfMain::RunTrayItem(TPictureButton& button, bool restore) {
  button.Click();
  if (!restore) return;
  FApplication.Restore();
  if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) showNormal();
}

void TfMain::N8Click() { RunTrayItem(*BtnEvent, true); }
void TfMain::N2Click() { RunTrayItem(*BtnTreasures, true); }
void TfMain::N4Click() { RunTrayItem(*btnAmal, true); }
void TfMain::N5Click() { RunTrayItem(*BtnPhone, true); }
void TfMain::N6Click() { RunTrayItem(*BtnToDO, true); }
void TfMain::N7Click() { RunTrayItem(*BtnSchedule, false); }
void TfMain::N9Click() { BtnQuranAppClick(); }
void TfMain::N1Click() { CloseImageClick(); }
