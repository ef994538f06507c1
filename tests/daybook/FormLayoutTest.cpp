// Every window Daybook makes, shown at the size it opens with under the
// installed fonts (and one with a dialog or tool-window border also after
// the window manager tried to maximise or resize it, which it cannot):
// each visible control inside its window and its parent,
// no two input controls or buttons on each other, every button with a
// picture or a caption, every grid with a scroll bar exactly when its rows
// overflow, Persian text and the values beside it standing at the right;
// and no English in a window's own texts but what the program is given
// to show.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <typeinfo>

#include "daybook/uEvent.h"
#include "daybook/uGroup.h"
#include "daybook/uMedia.h"
#include "daybook/uPhoneIns.h"
#include "daybook/uPhoneView.h"
#include "daybook/uPreview.h"
#include "daybook/uProperties.h"
#include "daybook/uScheduleGrid.h"
#include "daybook/uScheduleIns.h"
#include "daybook/uScheduleView.h"
#include "daybook/uTodoIns.h"
#include "tests/daybook/DaybookTestSupport.h"
#include "tests/support/FormLayoutCheck.h"

namespace daybook_form_layout_test {

using namespace daybook_test_support;
using namespace form_layout_check;

struct TWindowCase {
  const char* Name;
  const std::type_info& Class;
};

// Every window of the program in the order it makes them.
const TWindowCase Windows[] = {
    {"fMain", typeid(TfMain)},
    {"fCalendar", typeid(TfCalendar)},
    {"fMedia", typeid(TfMedia)},
    {"fView", typeid(TfView)},
    {"PreviewForm", typeid(TPreviewForm)},
    {"fPhoneIns", typeid(TfPhoneIns)},
    {"fGroup", typeid(TfGroup)},
    {"fTodoIns", typeid(TfTodoIns)},
    {"fScheduleGrid", typeid(TfScheduleGrid)},
    {"fScheduleIns", typeid(TfScheduleIns)},
    {"fProperties", typeid(TfProperties)},
    {"fPhoneView", typeid(TfPhoneView)},
    {"fScheduleView", typeid(TfScheduleView)},
    {"fPray", typeid(TfPray)},
    {"fPlayer", typeid(TfPlayer)},
    {"fEvent", typeid(TfEvent)},
};

// The English a window may show as it is given: the program's name (the
// caption of the windows without one of their own), the Gregorian month
// names of the day panel and the hint of the text window's RTF button.
const std::set<std::string> GivenEnglish = {
    "Velmora", "January", "February", "March",   "April",    "May",      "June",
    "July",    "August",  "September", "October", "November", "December", "rtf"};

// Contacts as a person keeps them: Persian names, numbers, an address in
// Latin letters and Persian notes; a few, so that the list fits its grid.
void AddContacts(const TProgramFolder& folder) {
  folder.AddRow("tbPhoneBook", {{u"PersonID", u"1"},
                                {u"FName", u"علی"},
                                {u"LName", u"رضایی"},
                                {u"Tel1", u"02188776655"},
                                {u"Mobile1", u"09121234567"},
                                {u"Email", u"ali@example.org"},
                                {u"Address", u"تهران، خیابان انقلاب"},
                                {u"PDesc", u"دوست قدیمی از دانشگاه"},
                                {u"PType", u"0"}});
  folder.AddRow("tbPhoneBook", {{u"PersonID", u"2"}, {u"FName", u"مریم"}, {u"LName", u"احمدی"}, {u"Tel1", u"0311"}});
}

// The windows whose design gives them a dialog or tool-window border.
const std::pair<const char*, TBorderStyle> FixedBorders[] = {
    {"fMain", bsDialog},  {"fCalendar", bsToolWindow}, {"fView", bsDialog},
    {"fProperties", bsToolWindow}, {"fEvent", bsDialog}};

bool KeepsItsSize(const TForm& window) {
  return window.BorderStyle() == bsDialog || window.BorderStyle() == bsToolWindow;
}

// Maximises and resizes the window as a window manager would: a window that
// keeps its size stays as it opened, none bigger and none smaller.
void ExpectSizeKept(TForm& window) {
  const bool shown = window.isVisible();
  window.Show();
  const QSize designed = window.size();
  EXPECT_EQ(window.minimumSize(), designed);
  EXPECT_EQ(window.maximumSize(), designed);
  EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  window.showMaximized();
  QCoreApplication::processEvents();
  EXPECT_EQ(window.size(), designed);
  window.resize(500, 400);
  EXPECT_EQ(window.size(), designed);
  if (!shown) window.Hide();
}

// The pictures of the run folder, as the program finds them, and a few
// contacts.
void AddPicturesAndContacts(const TProgramFolder& folder) {
  std::filesystem::copy(PristineFolder() + "Pic", folder.File("Pic"), std::filesystem::copy_options::recursive);
  AddContacts(folder);
}

}  // namespace daybook_form_layout_test

using namespace daybook_form_layout_test;

TEST(DaybookFormLayout, EveryWindowShowsEveryControlWholeAndApart) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  AddPicturesAndContacts(folder);
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  run.Main().FormActivate();
  ASSERT_EQ(run.Application->FormCount(), int32_t(std::size(Windows)));
  for (int32_t index = 0; index < run.Application->FormCount(); ++index) {
    TForm& window = *run.Application->Forms(index);
    const TWindowCase& expected = Windows[index];
    SCOPED_TRACE(expected.Name);
    ASSERT_EQ(typeid(window), expected.Class);
    std::vector<TAllowedOverlap> allowed;
    // The minutes of the notice are typed into the check box's caption.
    if (auto* settings = dynamic_cast<TfProperties*>(&window))
      allowed.emplace_back(settings->RzDBEdit2, settings->AzanToDoChBox);
    // The card opens on a contact, as a double click on the list opens it.
    if (auto* card = dynamic_cast<TfPhoneView*>(&window)) card->ShowContact();
    // The event search, once open, lists every occasion: more than its
    // grid shows.
    if (auto* search = dynamic_cast<TfEvent*>(&window)) {
      search->Show();
      search->SearchEditAltBtnClick();
    }
    EXPECT_EQ(FormLayoutFaults(window, allowed), std::vector<std::string>());
    for (const auto& [fixedName, border] : FixedBorders) {
      if (std::string(fixedName) == expected.Name) {
        EXPECT_EQ(window.BorderStyle(), border);
      }
    }
    // Whatever the window manager tries, such a window shows that layout.
    if (KeepsItsSize(window)) {
      ExpectSizeKept(window);
      EXPECT_EQ(FormLayoutFaults(window, allowed), std::vector<std::string>());
    }
  }
  // The main window can still be minimised, through its picture and the
  // tray.
  EXPECT_EQ(run.Main().size(), QSize(802, 572));
  EXPECT_TRUE(run.Main().windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
}

TEST(DaybookFormLayout, NoWindowShowsEnglish) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  std::filesystem::copy(PristineFolder() + "Pic", folder.File("Pic"), std::filesystem::copy_options::recursive);
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  run.Main().FormActivate();
  for (int32_t index = 0; index < run.Application->FormCount(); ++index) {
    TForm& window = *run.Application->Forms(index);
    SCOPED_TRACE(Windows[index].Name);
    if (auto* card = dynamic_cast<TfPhoneView*>(&window)) card->ShowContact();
    EXPECT_EQ(EnglishWordFaults(window, GivenEnglish), std::vector<std::string>());
  }
}

