/*
 * Exercises TApplication and TForm: the order in which forms are created and which one becomes
 * main, how Terminate in a create handler stops both creation and Run, minimise and restore,
 * Persian translations of Qt's dialogs, how exceptions become message boxes, modal results, close
 * queries, placement, shapes, border-driven sizing, and which windows still take clicks during a
 * modal run. Message boxes are captured through MessageBoxHook and ErrorCodeOf. Run and modal
 * loops are driven from inside by zero-delay timers queued in OnShow. Screenshot helpers check the
 * rendered ink and the folder the images are written to.
 */
#include "platform/ui/Forms.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/db/DatabaseError.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Screenshot.h"
#include "platform/ui/StdCtrls.h"
#include "tests/platform/ui/UITestSupport.h"

namespace {

// These live at namespace scope because QApplication requires argc and argv to stay valid for as
// long as it exists.
int argc = 1;
char name[] = "test_platform_ui";
char* argv[] = {name, nullptr};

// A form that notes when it was created and may end the program then (as
// a create handler does that finds no database).
class TNotedForm : public TForm {
 public:
  // The log is captured by reference, so it must outlive the form. A non-null terminate makes the
  // create handler end the program, just as a failed start-up would.
  TNotedForm(std::vector<std::string>& log, std::string name, TApplication* terminate = nullptr) {
    OnCreate = [&log, name, terminate](TForm&) {
      log.push_back(name);
      if (terminate != nullptr) terminate->Terminate();
    };
  }
};

}  // namespace

TEST(Application, CreatesFormsInOrderAndTheFirstIsMain) {
  TestApplication();
  TApplication application(argc, argv);
  std::vector<std::string> log;
  // CreateForm forwards its arguments to the form's constructor; the first form created becomes
  // MainForm.
  auto* main = application.CreateForm<TNotedForm>(log, "main");
  application.CreateForm<TNotedForm>(log, "second");
  EXPECT_EQ(application.MainForm(), main);
  EXPECT_EQ(application.FormCount(), 2);
  EXPECT_EQ(log, (std::vector<std::string>{"main", "second"}));
  EXPECT_FALSE(application.ExeName().empty());
}

TEST(Application, TerminateInACreateHandlerStopsCreationAndRun) {
  TestApplication();
  TApplication application(argc, argv);
  std::vector<std::string> log;
  TForm* main = application.CreateForm<TNotedForm>(log, "main", &application);
  EXPECT_TRUE(application.Terminated());
  // Once the application is terminated, CreateForm builds nothing and returns nullptr, so "late"
  // never reaches the log.
  EXPECT_EQ(application.CreateForm<TNotedForm>(log, "late"), nullptr);
  application.Run();  // returns at once, showing nothing
  EXPECT_FALSE(main->isVisible());
  EXPECT_EQ(log, (std::vector<std::string>{"main"}));
}

TEST(Application, RunEndsWhenTheMainFormCloses) {
  TestApplication();
  TApplication application(argc, argv);
  auto* main = application.CreateForm<TForm>();
  int32_t shown = 0;
  main->OnShow = [&](TForm& form) {
    ++shown;
    // The close is queued so that it happens inside the loop Run starts; Run returns as soon as
    // the main form closes.
    QTimer::singleShot(0, &form, [&form] { form.Close(); });
  };
  application.Run();
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(main->isVisible());
}

// A minimise sends the main form a hide event; the program must go on
// through minimise and restore, whether the window manager or the program
// asks for them, and end only when the window closes.
TEST(Application, MinimiseAndRestoreOfTheMainFormLeaveTheProgramRunning) {
  TestApplication();
  TApplication application(argc, argv);
  auto* main = application.CreateForm<TForm>();
  std::vector<std::string> log;
  bool started = false;
  main->OnShow = [&](TForm& form) {
    // Restoring shows the form again and fires OnShow a second time; without this guard the
    // sequence would start over and never end.
    if (started) return;
    started = true;
    // Each step runs in its own queued timer, so the window state can settle between minimise,
    // restore and the final check.
    QTimer::singleShot(0, &form, [&] {
      form.showMinimized();
      log.push_back(form.isMinimized() ? "minimised" : "not minimised");
      QTimer::singleShot(0, &form, [&] {
        form.showNormal();
        // Application-level Minimize and Restore are called as well as the form's own, covering
        // the program's path as well as the window manager's.
        application.Minimize();
        application.Restore();
        log.push_back("restored");
        QTimer::singleShot(0, &form, [&] {
          // Visible after the round trip: the hide event from minimising must not end the program.
          log.push_back(form.isVisible() ? "still running" : "hidden");
          form.Close();
        });
      });
    });
  };
  application.Run();
  EXPECT_EQ(log, (std::vector<std::string>{"minimised", "restored", "still running"}));
  EXPECT_FALSE(main->isVisible());
}

// Qt's own dialogs and buttons (print, file, colour) speak Persian while a
// program runs, and English again after it.
TEST(Application, QtsOwnDialogTextsArePersianWhileTheProgramRuns) {
  TestApplication();
  const std::pair<const char*, const char*> texts[] = {
      {"QPrintDialog", "Print"}, {"QFileDialog", "Open"}, {"QColorDialog", "Select Color"}, {"QPlatformTheme", "Cancel"}};
  {
    // The translations are installed for the lifetime of the TApplication and removed when it is
    // destroyed, as the loop after the block checks.
    TApplication application(argc, argv);
    for (const auto& [context, text] : texts)
      EXPECT_NE(QCoreApplication::translate(context, text), QString::fromLatin1(text)) << context << " " << text;
  }
  for (const auto& [context, text] : texts) EXPECT_EQ(QCoreApplication::translate(context, text), QString::fromLatin1(text));
}

TEST(Application, ExceptionsAreShownWithTheEngineCodeAndAbortIsSilent) {
  TestApplication();
  TApplication application(argc, argv);
  std::vector<TMessageBoxRequest> boxes;
  // The hook replaces the real box and answers mrOk to every request.
  application.MessageBoxHook = [&](const TMessageBoxRequest& request) {
    boxes.push_back(request);
    return mrOk;
  };
  application.ErrorCodeOf = [](const std::exception& error) -> std::optional<int32_t> {
    if (dynamic_cast<const EDatabaseError*>(&error) != nullptr) return 30445;
    return std::nullopt;
  };
  // The database error gets code 30445, so a second line with the Persian label and that code is
  // appended; EAbort shows no box at all; the plain runtime_error keeps its what() text with no
  // code line, which gives two boxes.
  application.HandleException(nullptr, EDatabaseError("Wrong password"));
  application.HandleException(nullptr, EAbort("Operation aborted"));
  application.HandleException(nullptr, std::runtime_error("plain"));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].Text, u"Wrong password\nکد خطا: 30445");
  EXPECT_EQ(boxes[0].Type, mtError);
  EXPECT_EQ(boxes[1].Text, u"plain");
  // The dataset framework reaches the same services.
  EXPECT_EQ(Application().MessageDlg(u"?", mtConfirmation, {mbYes, mbNo}), mrOk);
  EXPECT_EQ(boxes.size(), 3u);
}

// The programs' own errors reach the user in Persian, naming the value and
// the field; an engine error keeps its English text beside its code.
TEST(Application, TheProgramsOwnErrorsAreToldInPersianAndEngineErrorsKeepTheirText) {
  TestApplication();
  TApplication application(argc, argv);
  std::vector<std::u16string> boxes;
  application.MessageBoxHook = [&](const TMessageBoxRequest& request) {
    boxes.push_back(request.Text);
    return mrOk;
  };
  application.ErrorCodeOf = [](const std::exception& error) -> std::optional<int32_t> {
    // Only a database error that is neither of the field errors gets a code, so the field cases
    // check their Persian text alone.
    if (dynamic_cast<const EFieldValueError*>(&error) == nullptr &&
        dynamic_cast<const EFieldCharacterError*>(&error) == nullptr && dynamic_cast<const EDatabaseError*>(&error))
      return 30445;
    return std::nullopt;
  };
  // (the error, the box's text)
  std::vector<std::pair<std::unique_ptr<std::exception>, std::u16string>> cases;
  // The Persian text quotes the value and the field name taken from the constructor's arguments,
  // not from the English message.
  cases.emplace_back(std::make_unique<EFieldValueError>("'abc' is not a valid floating point value for field 'Lat'",
                                                        u"abc", "floating point", u"Lat"),
                     u"«abc» برای «Lat» عدد معتبری نیست");
  // The character is quoted as itself even outside the basic plane; U+1F600 takes a surrogate pair
  // in UTF-16.
  cases.emplace_back(std::make_unique<EFieldCharacterError>("Field 'Email' cannot keep the character U+1F600", u"Email",
                                                            U'\U0001F600'),
                     u"نویسهٔ «😀» در «Email» نگه داشته نمی‌شود؛ آن را پاک کنید یا نویسهٔ دیگری به جایش بنویسید");
  cases.emplace_back(std::make_unique<EFieldCharacterError>("Field 'Tel1' cannot keep the character U+00DC", u"Tel1",
                                                            U'\u00DC'),
                     u"نویسهٔ «Ü» در «Tel1» نگه داشته نمی‌شود؛ آن را پاک کنید یا نویسهٔ دیگری به جایش بنویسید");
  cases.emplace_back(std::make_unique<EInvalidGraphic>("JPEG error #53"),
                     u"فایل تصویر خوانده یا ذخیره نشد؛ یک تصویر معتبر انتخاب نمایید");
  // A quoted value at the start of the message, here '12x', is repeated in the text; a message
  // without one, as in the next case, gets the generic text with no value.
  cases.emplace_back(std::make_unique<EConvertError>("'12x' is not a valid integer value"),
                     u"«12x» مقدار وارد شده معتبر نیست");
  cases.emplace_back(std::make_unique<EConvertError>("Format 'x' invalid"), u"مقدار وارد شده معتبر نیست");
  cases.emplace_back(std::make_unique<EDatabaseError>("Table is read only"), u"Table is read only\nکد خطا: 30445");
  for (const auto& [error, text] : cases) {
    // Cleared for each case, so every error must produce exactly one box.
    boxes.clear();
    application.HandleException(nullptr, *error);
    EXPECT_EQ(boxes, std::vector<std::u16string>{text}) << error->what();
  }
}

TEST(Application, MinimizeAndRestoreRaiseTheirEventsOnce) {
  TestApplication();
  TApplication application(argc, argv);
  application.CreateForm<TForm>();
  std::vector<std::string> log;
  application.OnMinimize = [&] { log.push_back("min"); };
  application.OnRestore = [&] { log.push_back("restore"); };
  // The second Minimize and the second Restore change nothing, so each event fires only once.
  application.Minimize();
  application.Minimize();
  application.Restore();
  application.Restore();
  EXPECT_EQ(log, (std::vector<std::string>{"min", "restore"}));
}

TEST(Form, ModalRunReturnsTheResultThatEndedIt) {
  TestApplication();
  TForm form;
  form.OnShow = [](TForm& shown) {
    // SetModalResult ends the modal run and hides the form.
    QTimer::singleShot(0, &shown, [&shown] { shown.SetModalResult(mrOk); });
  };
  EXPECT_EQ(form.ShowModal(), mrOk);
  EXPECT_FALSE(form.isVisible());
  form.OnShow = [](TForm& shown) {
    QTimer::singleShot(0, &shown, [&shown] { shown.Close(); });
  };
  // Closing without setting a result ends the run with mrCancel.
  EXPECT_EQ(form.ShowModal(), mrCancel);
}

TEST(Form, CloseQueryCanKeepTheFormOpen) {
  TestApplication();
  TForm form;
  bool allow = false;
  std::vector<TCloseAction> closes;
  // While canClose is false, the form stays visible and OnClose is not called.
  form.OnCloseQuery = [&](TForm&, bool& canClose) { canClose = allow; };
  form.OnClose = [&](TForm&, TCloseAction& action) { closes.push_back(action); };
  form.Show();
  form.Close();
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(closes.empty());
  allow = true;
  form.Close();
  EXPECT_FALSE(form.isVisible());
  // The default close action is caHide.
  EXPECT_EQ(closes, (std::vector<TCloseAction>{caHide}));
}

TEST(Form, GeometryIsKeptAsGivenAndPlacementFollowsPosition) {
  TestApplication();
  TForm designed;
  designed.SetBounds(30, 40, 200, 100);
  EXPECT_EQ(designed.geometry().size(), QSize(200, 100));
  EXPECT_EQ(designed.pos(), QPoint(30, 40));
  // Forms default to right-to-left layout, yet a child's coordinates are taken as given.
  EXPECT_EQ(designed.layoutDirection(), Qt::RightToLeft);
  // A child placed at the left stays at the left: nothing is mirrored.
  TLabel child(&designed);
  child.move(10, 5);
  EXPECT_EQ(child.geometry().left(), 10);

  QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  TForm corner;
  corner.SetBorderStyle(bsNone);
  corner.SetClientSize(120, 80);
  corner.SetPosition(poBottomRight);
  corner.Show();
  // poBottomRight lines the frame's corner up with the screen's available area, which excludes
  // panels.
  EXPECT_EQ(corner.frameGeometry().bottomRight(), work.bottomRight());
  TForm centred;
  centred.SetBorderStyle(bsDialog);
  centred.SetStayOnTop(true);
  centred.SetClientSize(100, 60);
  centred.SetPosition(poScreenCenter);
  centred.Show();
  QRect frame = centred.frameGeometry();
  // For example, with a work area 1000 wide starting at x 0 and a frame 120 wide, the left edge is
  // (1000 - 120) / 2 = 440.
  EXPECT_EQ(frame.left(), work.left() + (work.width() - frame.width()) / 2);
  EXPECT_EQ(frame.top(), work.top() + (work.height() - frame.height()) / 2);
  EXPECT_TRUE(centred.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  // The colour is read as 0x00BBGGRR: the low byte is red 0x00, then green 0x6C, then blue 0x36.
  centred.SetColor(0x00366C00);
  EXPECT_EQ(centred.palette().color(QPalette::Window), QColor(0x00, 0x6C, 0x36));

  // A new mode places a window again at its next show, and only then.
  corner.Hide();
  corner.SetPosition(poScreenCenter);
  // Setting a mode while the window is hidden does not move it yet.
  EXPECT_EQ(corner.frameGeometry().bottomRight(), work.bottomRight());
  corner.Show();
  frame = corner.frameGeometry();
  EXPECT_EQ(frame.topLeft(), QPoint(work.left() + (work.width() - frame.width()) / 2,
                                    work.top() + (work.height() - frame.height()) / 2));
  corner.Hide();
  corner.SetPosition(poBottomRight);
  corner.Show();
  EXPECT_EQ(corner.frameGeometry().bottomRight(), work.bottomRight());
  // Shown again in the same mode, a window stays where it was moved.
  corner.Hide();
  // A move made while hidden, with the mode unchanged, survives the next show.
  corner.move(5, 6);
  corner.Show();
  EXPECT_EQ(corner.pos(), QPoint(5, 6));
}

TEST(Screenshot, APersianLabelLeavesInkAtTheRightOfTheForm) {
  TestApplication();
  TForm form;
  form.SetColor(clWhite);
  form.SetClientSize(360, 60);
  auto* layout = new QVBoxLayout(&form);
  auto* label = new TLabel(&form);
  label->SetCaption(u"تقویم روزنگار");
  layout->addWidget(label);
  // SaveScreenshot renders the form, writes a PNG named after its second argument into
  // ScreenshotFolder, and returns the image.
  QImage picture = SaveScreenshot(form, "persian-label");
  QRect ink = InkBounds(picture);
  ASSERT_FALSE(ink.isEmpty());
  // The right-to-left label aligns right, so the centre of its ink lies in the right half.
  EXPECT_GT(ink.center().x(), picture.width() / 2);
  EXPECT_TRUE(QFile::exists(QString::fromStdString(ScreenshotFolder()) + "/persian-label.png"));
  EXPECT_NE(ScreenshotFolder().find("/screenshots"), std::string::npos);

  TForm blank;
  blank.SetColor(clWhite);
  blank.SetClientSize(50, 50);
  EXPECT_TRUE(InkBounds(SaveScreenshot(blank, "blank")).isEmpty());
  // Names that climb out of the folder, contain a separator, are empty or carry an extension all
  // throw.
  for (const char* bad : {"../escape", "a/b", "", "x.png"}) EXPECT_ANY_THROW(SaveScreenshot(blank, bad)) << bad;
}

TEST(Form, AShapedFormShowsOnlyItsRegion) {
  TestApplication();
  TForm form;
  form.SetBorderStyle(bsNone);
  form.SetClientSize(100, 100);
  // The ellipse fills the 100 by 100 box, so the point (1, 1) in its corner lies outside the mask.
  form.SetShape(QRegion(0, 0, 100, 100, QRegion::Ellipse));
  EXPECT_TRUE(form.mask().contains(QPoint(50, 50)));
  EXPECT_FALSE(form.mask().contains(QPoint(1, 1)));
  EXPECT_TRUE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
}

TEST(Form, CloseWithFreeFreesOnlyAFormTheApplicationDoesNotOwn) {
  TestApplication();
  TApplication application(argc, argv);
  TForm* owned = application.CreateForm<TForm>();
  // A QPointer becomes null once its form is deleted, which lets the check below see the deletion.
  QPointer<TForm> free = new TForm;
  for (TForm* form : {owned, free.data()}) {
    form->OnClose = [](TForm&, TCloseAction& action) { action = caFree; };
    form->Show();
    form->Close();
  }
  // caFree deletes the form through a deferred delete, so posted deferred deletions must be
  // delivered before checking; the application-owned form survives and stays Forms(0).
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(free.isNull());
  EXPECT_EQ(application.Forms(0), owned);
  EXPECT_FALSE(owned->isVisible());
}

// A dialog or tool-window border keeps the size the program gives it:
// neither the window manager nor a maximise changes it; a sizeable or
// borderless one is free, also after its border changed back.
TEST(Form, ADialogOrToolBorderKeepsItsSizeAndTheOthersAreFree) {
  TestApplication();
  const std::pair<TBorderStyle, bool> cases[] = {
      {bsDialog, true}, {bsToolWindow, true}, {bsSizeable, false}, {bsNone, false}};
  for (const auto& [border, keeps] : cases) {
    SCOPED_TRACE(int(border));
    TForm form;
    form.SetBorderStyle(border);
    form.SetClientSize(300, 200);
    form.Show();
    // A dialog or tool-window border ignores the resize and keeps 300 by 200; the others take 500
    // by 400.
    form.resize(500, 400);
    EXPECT_EQ(form.size(), keeps ? QSize(300, 200) : QSize(500, 400));
    form.showMaximized();
    QCoreApplication::processEvents();
    if (keeps) {
      EXPECT_EQ(form.size(), QSize(300, 200));
      // The size is pinned by making the minimum and maximum sizes equal.
      EXPECT_EQ(form.minimumSize(), form.maximumSize());
    }
    // The program itself sets a new size.
    form.showNormal();
    // A size set by the program still applies to a fixed border, updating the pinned size.
    form.SetBounds(10, 10, 320, 220);
    EXPECT_EQ(form.size(), QSize(320, 220));
    // Changing back to sizeable removes the pin, so the later resize takes effect.
    form.SetBorderStyle(bsSizeable);
    form.resize(500, 400);
    EXPECT_EQ(form.size(), QSize(500, 400));
  }
}

// The main form with a dialog border offers minimise and close in its
// title, not maximise; another dialog offers neither.
TEST(Application, TheMainFormsDialogBorderKeepsMinimiseAndHasNoMaximise) {
  TestApplication();
  TApplication application(argc, argv);
  auto* main = application.CreateForm<TForm>();
  main->SetBorderStyle(bsDialog);
  auto* dialog = application.CreateForm<TForm>();
  dialog->SetBorderStyle(bsDialog);
  for (TForm* form : {main, dialog}) {
    form->SetClientSize(200, 100);
    form->Show();
    EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    // Only the main form keeps a minimise button; neither form has a maximise button.
    EXPECT_EQ(form->windowFlags().testFlag(Qt::WindowMinimizeButtonHint), form == main);
    EXPECT_EQ(form->size(), QSize(200, 100));
  }
  // The main form stays a plain window rather than a dialog type, which lets the application
  // minimise it.
  EXPECT_EQ(main->windowType(), Qt::Window);
  application.Minimize();
  EXPECT_TRUE(main->isMinimized());
  application.Restore();
  EXPECT_FALSE(main->isMinimized());
  EXPECT_EQ(main->size(), QSize(200, 100));
}

namespace {

// A notice with one button, as the reminder's.
struct TNotice {
  TNotice(bool neverBlocked) {
    Form.SetNeverBlocked(neverBlocked);
    Form.SetStayOnTop(true);
    Form.SetClientSize(200, 100);
    Button->setGeometry(50, 30, 100, 30);
    // The handler captures this, so the notice must stay where it was built.
    Button->OnClick = [this] { ++Clicks; };
  }
  // A click on the button as the window system delivers it.
  void Click() {
    Form.Show();
    // The click goes through the window handle, so it passes through Qt's modal blocking, unlike
    // calling click() directly.
    QTest::mouseClick(Form.windowHandle(), Qt::LeftButton, {}, Button->geometry().center());
  }
  TForm Form;
  // The button is owned by Form and is deleted with it.
  TButton* Button = new TButton(&Form);
  int32_t Clicks = 0;
};

}  // namespace

// While another window runs modally, and a message box over it, a notice
// that is never blocked takes clicks whether it was shown before the modal
// run or during it; one that may be blocked does not.
TEST(Form, ANoticeNeverBlockedTakesClicksWhileAnotherWindowIsModal) {
  TestApplication();
  for (bool neverBlocked : {true, false}) {
    SCOPED_TRACE(neverBlocked);
    TNotice before(neverBlocked);
    before.Form.Show();
    // This notice is first shown during the modal run, by its first Click.
    TNotice during(neverBlocked);
    TForm modal;
    modal.SetClientSize(300, 200);
    std::vector<int32_t> clicks;
    modal.OnShow = [&](TForm&) {
      QTimer::singleShot(0, &modal, [&] {
        before.Click();
        during.Click();
        // Each phase adds one click per notice when never blocked, so the tallies are 2, 4 and 6;
        // when blocked they stay 0.
        clicks.push_back(before.Clicks + during.Clicks);
        // A box opened from the modal window, and then closed.
        QMessageBox box(QMessageBox::Information, QString(), QStringLiteral("box"), QMessageBox::Ok, &modal);
        QTimer::singleShot(0, &box, [&] {
          before.Click();
          during.Click();
          clicks.push_back(before.Clicks + during.Clicks);
          box.accept();
        });
        // exec starts a nested modal loop; the queued timer clicks and then accepts from inside
        // it.
        box.exec();
        // Lets the box's closing finish before the modal window is clicked through again.
        QCoreApplication::processEvents();
        before.Click();
        during.Click();
        clicks.push_back(before.Clicks + during.Clicks);
        modal.SetModalResult(mrOk);
      });
    };
    EXPECT_EQ(modal.ShowModal(), mrOk);
    EXPECT_EQ(clicks, neverBlocked ? (std::vector<int32_t>{2, 4, 6}) : (std::vector<int32_t>{0, 0, 0}));
    // No modal window left: every notice takes clicks.
    before.Click();
    during.Click();
    // After the modal run each notice takes one more click, giving 6 + 2 or 0 + 2.
    EXPECT_EQ(before.Clicks + during.Clicks, (neverBlocked ? 6 : 0) + 2);
  }
}
