#include "platform/ui/Dialogs.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "platform/ui/Forms.h"
#include "tests/platform/ui/ServiceTestSupport.h"

namespace {

TEST(Dialogs, ProgramFiltersBecomeQtNameFilters) {
  const std::pair<std::u16string_view, QStringList> cases[] = {
      {MusicFilesFilter, {"Music Files(*.mp3,*.wav) (*.mp3 *.wav)"}},
      {MusicFileFilter, {"Music File(*.mp3) (*.mp3)"}},
      {PhoneBookFilter, {"PhoneBook File(*.phone) (*.phone)"}},
      {RichTextFilter, {"Rich Text Format(*.rtf) (*.rtf)"}},
      {u"A|*.a|B|*.b; *.c", {"A (*.a)", "B (*.b *.c)"}},
      {u"", {}},
  };
  for (const auto& [filter, expected] : cases) EXPECT_EQ(QtNameFilters(filter), expected);
}

// Presses the button with the given text of the message box that opens
// next, after checking that the box reads right to left.
void PressWhenShown(const QString& buttonText, QStringList& seenButtons, bool& rightToLeft) {
  QTimer::singleShot(0, [&seenButtons, &rightToLeft, buttonText] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    rightToLeft = box->layoutDirection() == Qt::RightToLeft;
    QAbstractButton* wanted = nullptr;
    for (QAbstractButton* button : box->buttons()) {
      seenButtons.append(button->text());
      if (button->text() == buttonText) wanted = button;
    }
    ASSERT_NE(wanted, nullptr);
    wanted->click();
  });
}

TEST(Dialogs, YesNoBoxesArePersianAndRightToLeft) {
  ServiceTestApplication();
  TQtDialogs dialogs;
  const QString yes = QString::fromUtf8("بله");
  const QString no = QString::fromUtf8("خیر");
  for (bool answerYes : {true, false}) {
    QStringList buttons;
    bool rightToLeft = false;
    PressWhenShown(answerYes ? yes : no, buttons, rightToLeft);
    EXPECT_EQ(dialogs.AskYesNo(u"\u0622\u06CC\u0627 \u0645\u0627\u06CC\u0644\u06CC\u062F\u061F", u"Velmora"), answerYes);
    EXPECT_TRUE(rightToLeft);
    buttons.sort();
    QStringList expected = {yes, no};
    expected.sort();
    EXPECT_EQ(buttons, expected);
  }
  QStringList buttons;
  bool rightToLeft = false;
  PressWhenShown(QString::fromUtf8("تایید"), buttons, rightToLeft);
  dialogs.ShowInformation(u"\u0630\u062E\u06CC\u0631\u0647 \u0634\u062F", u"");
  EXPECT_TRUE(rightToLeft);
  EXPECT_EQ(buttons.size(), 1);
}

TEST(Dialogs, TheFakeAnswersFromItsQueuesAndRecordsEveryQuestion) {
  ServiceTestApplication();
  TFakeDialogs dialogs;
  dialogs.YesNoAnswers = {true};
  dialogs.FileAnswers = {u"/home/u/a.phone"};
  dialogs.ColorAnswer = clNavy;
  EXPECT_TRUE(dialogs.AskYesNo(u"q1", u"c"));
  EXPECT_FALSE(dialogs.AskYesNo(u"q2", u"c"));  // an empty queue answers No
  EXPECT_EQ(dialogs.OpenFileName(PhoneBookFilter), u"/home/u/a.phone");
  EXPECT_EQ(dialogs.SaveFileName(RichTextFilter), std::nullopt);
  EXPECT_EQ(dialogs.PickColor(clBlack), clNavy);
  EXPECT_EQ(dialogs.PickFont({u"B Badr", 18, clBlack, true}), std::nullopt);
  dialogs.Beep();
  TForm advice;
  advice.SetCaption(u"advice");
  dialogs.ModalAnswer = mrOk;
  EXPECT_EQ(dialogs.ShowModalForm(advice), mrOk);
  EXPECT_FALSE(advice.isVisible());
  std::vector<std::string> kinds;
  for (const auto& call : dialogs.Calls) kinds.push_back(call.Kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"yesno", "yesno", "open", "save", "color", "font", "beep", "modal"}));
  EXPECT_EQ(dialogs.Calls[7].Text, u"advice");
  EXPECT_EQ(dialogs.Calls[1].Text, u"q2");
  EXPECT_EQ(dialogs.Calls[2].Text, PhoneBookFilter);
  EXPECT_EQ(dialogs.Calls[4].Text, u"clBlack");
}

}  // namespace
