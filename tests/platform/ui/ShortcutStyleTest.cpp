// Shortcut underlines and Persian words: an underline under a letter of an
// Arabic-script word splits the word where it stands (Qt shapes the
// underlined letter apart), so while a program runs such a label or button
// is drawn as its text without the shortcut mark, in the programs' own
// controls and in Qt's Persian print and file dialogs alike; a shortcut on
// a Latin letter keeps its underline.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>

#include "platform/ui/Forms.h"
#include "platform/ui/ShortcutStyle.h"
#include "platform/ui/StdCtrls.h"
#include "tests/platform/ui/UITestSupport.h"

namespace {

int argc = 1;
char name[] = "test_platform_ui";
char* argv[] = {name, nullptr};

// The text as it reads without its shortcut marks ("&&" is an ampersand).
QString WithoutShortcut(const QString& text) {
  QString plain;
  for (qsizetype index = 0; index < text.size(); ++index) {
    if (text[index] == u'&' && index + 1 < text.size()) ++index;
    plain += text[index];
  }
  return plain;
}

QString TextOf(const QWidget& control) {
  if (auto* label = qobject_cast<const QLabel*>(&control)) return label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(&control)) return button->text();
  return {};
}

void SetTextOf(QWidget& control, const QString& text) {
  if (auto* label = qobject_cast<QLabel*>(&control)) label->setText(text);
  if (auto* button = qobject_cast<QAbstractButton*>(&control)) button->setText(text);
}

// Whether the control looks the same with its text's shortcut marks taken
// out: no underline is drawn.
bool DrawnWithoutUnderline(QWidget& control) {
  const QString text = TextOf(control);
  const QImage marked = control.grab().toImage();
  SetTextOf(control, WithoutShortcut(text));
  const QImage plain = control.grab().toImage();
  SetTextOf(control, text);
  return marked == plain;
}

// The labels and buttons of a dialog whose shortcut stands on an Arabic
// letter and that draw an underline: "QLabel 'نام &پرونده:'".
std::vector<std::string> UnderlinedPersianWords(QWidget& dialog) {
  std::vector<std::string> faults;
  dialog.show();
  for (QWidget* control : dialog.findChildren<QWidget*>()) {
    if (!control->isVisible() || !HasArabicShortcut(TextOf(*control))) continue;
    if (!DrawnWithoutUnderline(*control))
      faults.push_back(std::string(control->metaObject()->className()) + " '" + TextOf(*control).toStdString() + "'");
  }
  dialog.hide();
  return faults;
}

}  // namespace

TEST(ShortcutStyle, ALetterOfAPersianWordIsNotUnderlinedALatinOneIs) {
  TestApplication();
  TApplication application(argc, argv);
  TButton open;
  open.SetCaption(u"&بازکردن");
  open.resize(120, 32);
  EXPECT_TRUE(DrawnWithoutUnderline(open));
  TLabel label;
  TEdit edit;
  label.setBuddy(&edit);
  label.SetCaption(u"نام &پرونده:");
  label.resize(160, 32);
  EXPECT_TRUE(DrawnWithoutUnderline(label));
  open.SetCaption(u"&Open");
  EXPECT_FALSE(DrawnWithoutUnderline(open));
}

// The file dialog's labels and buttons in Qt's Persian (a file dialog is
// not made here: Qt keeps the folder it last showed for the next one in
// the process), and the print dialog itself.
TEST(ShortcutStyle, QtsPersianFileAndPrintDialogsReadAsWholeWords) {
  TestApplication();
  TApplication application(argc, argv);
  QWidget fileDialog;
  fileDialog.resize(400, 200);
  auto* edit = new QLineEdit(&fileDialog);
  edit->move(0, 100);
  int top = 0;
  for (const char* text : {"File &name:", "Files of type:", "Look in:"}) {
    auto* label = new QLabel(QCoreApplication::translate("QFileDialog", text), &fileDialog);
    label->setBuddy(edit);
    label->move(0, top);
    top += 30;
  }
  int left = 0;
  for (const char* text : {"&Open", "&Save", "&Choose", "&New Folder", "&Delete", "&Rename"}) {
    auto* button = new QPushButton(QCoreApplication::translate("QFileDialog", text), &fileDialog);
    button->move(left, 150);
    left += 60;
  }
  EXPECT_EQ(UnderlinedPersianWords(fileDialog), std::vector<std::string>());
  QPrinter printer;
  QPrintDialog print(&printer);
  EXPECT_EQ(UnderlinedPersianWords(print), std::vector<std::string>());
}
