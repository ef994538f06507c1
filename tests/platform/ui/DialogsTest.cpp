#include "platform/ui/Dialogs.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QPrinter>
#include <QRegularExpression>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <QTreeView>
#include <functional>

#include "platform/ui/Forms.h"
#include "tests/platform/ui/ServiceTestSupport.h"
#include "tests/support/FormLayoutCheck.h"

namespace {

// Texts as they read, for failure messages.
std::vector<std::string> Utf8(const QStringList& texts) {
  std::vector<std::string> list;
  for (const QString& text : texts) list.push_back(text.toStdString());
  return list;
}

// Each filter shows its patterns once, in the brackets Qt reads them from.
TEST(Dialogs, ProgramFiltersBecomeQtNameFilters) {
  const std::pair<std::u16string_view, QStringList> cases[] = {
      {MusicFilesFilter, {"Music Files(*.mp3 *.wav)"}},
      {MusicFileFilter, {"Music File(*.mp3)"}},
      {PhoneBookFilter, {"PhoneBook File(*.phone)"}},
      {RichTextFilter, {"Rich Text Format(*.rtf)"}},
      // Only the pictures the photo loader reads; the patterns isolated as
      // left-to-right text after the Persian word.
      {PictureFilter, {QString::fromUtf8("تصاویر \u2066(*.jpg *.jpeg)")}},
      {u"A|*.a|B|*.b; *.c", {"A (*.a)", "B (*.b *.c)"}},
      {u"A (old)|*.a", {"A (*.a)"}},
      {u"", {}},
  };
  for (const auto& [filter, expected] : cases) EXPECT_EQ(Utf8(QtNameFilters(filter)), Utf8(expected));
}

// Where the cursor before each character of text stands on the screen,
// the text laid out in a paragraph of the given direction.
std::vector<qreal> CharacterPlaces(const QString& text, Qt::LayoutDirection direction) {
  QTextLayout layout(text);
  QTextOption option;
  option.setTextDirection(direction);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  layout.endLayout();
  std::vector<qreal> places;
  for (int index = 0; index < text.size(); ++index) places.push_back(line.cursorToX(index));
  return places;
}

// A Persian filter's patterns read as written, left to right, both in the
// filter box drawn left to right and in its list, drawn right to left.
TEST(Dialogs, APersianFiltersPatternsKeepTheirOrderInEitherDirection) {
  ServiceTestApplication();
  const QString filter = QtNameFilters(PictureFilter).front();
  const qsizetype open = filter.indexOf(u'(');
  ASSERT_GT(open, 0);
  for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    SCOPED_TRACE(int(direction));
    const std::vector<qreal> places = CharacterPlaces(filter, direction);
    // The cursor between two characters inside the brackets moves right
    // (the one at the bracket stands between two runs and could be either).
    for (qsizetype index = open + 1; index + 1 < filter.size(); ++index)
      EXPECT_LT(places[size_t(index)], places[size_t(index + 1)]) << index;
  }
}

int dialogArgc = 1;
char dialogProgram[] = "test_platform_ui";
char* dialogArgv[] = {dialogProgram, nullptr};

// What a file dialog that opens next shows, read once its list is filled.
struct TFileDialogSeen {
  bool Opened = false;
  std::vector<std::string> EnglishWords;  // of its own texts and of its list's columns
  QStringList Filters;
  // Whether the folder and filter boxes draw their texts left to right,
  // as a painter of the application's direction is given them.
  bool FolderLeftToRight = false;
  bool FiltersLeftToRight = false;
  QString Folder;
  int32_t ListedRows = 0;
};

// Whether the box's style draws a path as a left-to-right painter does,
// its leading slash first, when Qt paints the box in the application's
// (right-to-left) direction.
bool DrawsLeftToRight(const QComboBox& box) {
  const QString path = QStringLiteral("/home/user/");
  const QRect place(0, 0, 200, 30);
  auto draw = [&](const QStyle& style, Qt::LayoutDirection direction) {
    QImage picture(place.size(), QImage::Format_ARGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setFont(box.font());
    painter.setLayoutDirection(direction);
    style.drawItemText(&painter, place, Qt::AlignLeft | Qt::AlignVCenter, box.palette(), true, path);
    return picture;
  };
  return draw(*box.style(), QApplication::layoutDirection()) == draw(*QApplication::style(), Qt::LeftToRight);
}

void ReadFileDialogWhenShown(TFileDialogSeen& seen) {
  QTimer::singleShot(0, [&seen] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    seen.Opened = true;
    // The model reads the folder in a thread of its own.
    auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(list, nullptr);
    QTest::qWaitFor([list] { return list->model()->rowCount(list->rootIndex()) > 0; }, 10000);
    seen.EnglishWords = form_layout_check::EnglishWords(*dialog, {});
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    const QModelIndex root = list->rootIndex();
    seen.ListedRows = list->model()->rowCount(root);
    for (int row = 0; row < seen.ListedRows; ++row)
      for (int column = 1; column < list->model()->columnCount(root); ++column) {
        const QString text = list->model()->index(row, column, root).data().toString();
        for (const QRegularExpressionMatch& match : word.globalMatch(text))
          if (!QStringList{QStringLiteral("rtf"), QStringLiteral("jpg")}.contains(match.captured()))  // suffixes
            seen.EnglishWords.push_back(text.toStdString());
      }
    if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
      for (int item = 0; item < types->count(); ++item) seen.Filters.append(types->itemText(item));
      seen.FiltersLeftToRight = DrawsLeftToRight(*types);
    }
    if (auto* folder = dialog->findChild<QComboBox*>(QStringLiteral("lookInCombo"))) {
      seen.FolderLeftToRight = DrawsLeftToRight(*folder);
      seen.Folder = folder->currentText();
    }
    dialog->reject();
  });
}

// The save, open and picture dialogs while a program runs: Persian
// throughout (also the kind, size and date of a file and a folder), each
// filter's pattern once, the folder path read left to right.
TEST(Dialogs, FileDialogsSpeakPersianAndReadThePathLeftToRight) {
  ServiceTestApplication();
  TApplication application(dialogArgc, dialogArgv);
  QTemporaryDir folder;
  ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("sub")));
  QFile notes(folder.filePath(QStringLiteral("notes.rtf")));
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.write(QByteArray(3000, 'x'));
  notes.close();
  // A photo the photo dialog offers, and one it does not.
  for (const char* name : {"face.jpg", "face.png"}) {
    QFile picture(folder.filePath(QLatin1String(name)));
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
  }
  // The dialogs open in the current folder; the test's is put back after.
  struct TCurrentFolder {
    explicit TCurrentFolder(const QString& path) { QDir::setCurrent(path); }
    ~TCurrentFolder() { QDir::setCurrent(Previous); }
    const QString Previous = QDir::currentPath();
  } current(folder.path());
  TQtDialogs dialogs;
  struct TCase {
    const char* Name;
    std::function<std::optional<std::u16string>()> Run;
    QStringList Filters;
    int32_t Rows;  // the folder, and the files that fit the filter
  };
  const TCase cases[] = {
      {"save RTF", [&] { return dialogs.SaveFileName(RichTextFilter); }, {"Rich Text Format(*.rtf)"}, 2},
      {"open .phone", [&] { return dialogs.OpenFileName(PhoneBookFilter); }, {"PhoneBook File(*.phone)"}, 1},
      {"photo", [&] { return dialogs.OpenPictureName(); }, {QString::fromUtf8("تصاویر \u2066(*.jpg *.jpeg)")}, 2},
  };
  for (const TCase& item : cases) {
    SCOPED_TRACE(item.Name);
    TFileDialogSeen seen;
    ReadFileDialogWhenShown(seen);
    EXPECT_EQ(item.Run(), std::nullopt);
    ASSERT_TRUE(seen.Opened);
    EXPECT_EQ(seen.ListedRows, item.Rows);
    EXPECT_EQ(seen.EnglishWords, std::vector<std::string>());
    EXPECT_EQ(Utf8(seen.Filters), Utf8(item.Filters));
    EXPECT_TRUE(seen.FolderLeftToRight);
    EXPECT_TRUE(seen.FiltersLeftToRight);
    EXPECT_EQ(seen.Folder, folder.path());
  }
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
    EXPECT_EQ(dialogs.AskYesNo(u"\u0622\u06CC\u0627 \u0645\u0627\u06CC\u0644\u06CC\u062F\u061F", u"Velmora",
                               mtInformation),
              answerYes);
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

// Every box shows the icon of its kind, and its caption: a message of
// information, warning or error, a question of any kind.
TEST(Dialogs, EveryBoxShowsTheIconOfItsKindAndItsCaption) {
  ServiceTestApplication();
  TQtDialogs dialogs;
  const std::pair<std::function<void()>, QMessageBox::Icon> cases[] = {
      {[&] { dialogs.ShowInformation(u"saved", u"zoom"); }, QMessageBox::Information},
      {[&] { dialogs.ShowWarning(u"skipped", u"zoom"); }, QMessageBox::Warning},
      {[&] { dialogs.ShowError(u"out of range", u"zoom"); }, QMessageBox::Critical},
      {[&] { dialogs.AskYesNo(u"replace?", u"zoom", mtWarning); }, QMessageBox::Warning},
      {[&] { dialogs.AskYesNo(u"delete?", u"zoom", mtInformation); }, QMessageBox::Information},
      {[&] { dialogs.AskYesNo(u"repair?", u"zoom", mtConfirmation); }, QMessageBox::Question},
      {[&] { dialogs.AskYesNo(u"retry?", u"zoom", mtError); }, QMessageBox::Critical},
  };
  for (const auto& [show, expected] : cases) {
    SCOPED_TRACE(int(expected));
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString caption;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      icon = box->icon();
      caption = box->windowTitle();
      box->buttons().front()->click();
    });
    show();
    EXPECT_EQ(icon, expected);
    EXPECT_EQ(caption, QStringLiteral("zoom"));
  }
}

TEST(Dialogs, TheFakePrintDialogMakesTheTestsChoicesOnThePrinter) {
  ServiceTestApplication();
  TFakeDialogs dialogs;
  QPrinter printer;
  printer.setFromTo(1, 5);
  EXPECT_FALSE(dialogs.SetUpPrinter(printer));
  dialogs.PrintAnswer = true;
  dialogs.PrintChoices = [](QPrinter& chosen) {
    chosen.setPrintRange(QPrinter::PageRange);
    chosen.setFromTo(2, 3);
  };
  EXPECT_TRUE(dialogs.SetUpPrinter(printer));
  EXPECT_EQ(printer.printRange(), QPrinter::PageRange);
  EXPECT_EQ(printer.fromPage(), 2);
  EXPECT_EQ(printer.toPage(), 3);
  dialogs.ShowError(u"e", u"c");
  std::vector<std::string> kinds;
  for (const auto& call : dialogs.Calls) kinds.push_back(call.Kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"print", "print", "error"}));
}

TEST(Dialogs, TheFakeAnswersFromItsQueuesAndRecordsEveryQuestion) {
  ServiceTestApplication();
  TFakeDialogs dialogs;
  dialogs.YesNoAnswers = {true};
  dialogs.FileAnswers = {u"/home/u/a.phone"};
  dialogs.ColorAnswer = clNavy;
  EXPECT_TRUE(dialogs.AskYesNo(u"q1", u"c", mtWarning));
  EXPECT_FALSE(dialogs.AskYesNo(u"q2", u"c", mtInformation));  // an empty queue answers No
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
  EXPECT_EQ(dialogs.Calls[0].Icon, mtWarning);
  EXPECT_EQ(dialogs.Calls[1].Icon, mtInformation);
  EXPECT_EQ(dialogs.Calls[2].Text, PhoneBookFilter);
  EXPECT_EQ(dialogs.Calls[4].Text, u"clBlack");
}

}  // namespace
