#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPushButton>

#include "platform/os/Text.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/QtText.h"

namespace {

// The texts of the buttons of the programs' boxes.
const QString YesText = QString::fromUtf8("بله");
const QString NoText = QString::fromUtf8("خیر");
const QString OkText = QString::fromUtf8("تایید");

std::optional<std::u16string> Chosen(const QString& name) {
  if (name.isEmpty()) return std::nullopt;
  return FromQString(name);
}

}  // namespace

QStringList QtNameFilters(std::u16string_view filter) {
  QStringList parts = ToQString(filter).split(u'|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(u';', u' ');
    filters.append(parts[i] + QStringLiteral(" (") + patterns.simplified() + QStringLiteral(")"));
  }
  return filters;
}

bool TQtDialogs::AskYesNo(std::u16string_view text, std::u16string_view caption) {
  QMessageBox box(QMessageBox::Information, ToQString(caption), ToQString(text), QMessageBox::NoButton, FParent);
  box.setLayoutDirection(Qt::RightToLeft);
  QPushButton* yes = box.addButton(YesText, QMessageBox::YesRole);
  box.addButton(NoText, QMessageBox::NoRole);
  box.setDefaultButton(yes);
  box.exec();
  return box.clickedButton() == yes;
}

void TQtDialogs::ShowInformation(std::u16string_view text, std::u16string_view caption) {
  QMessageBox box(QMessageBox::Information, ToQString(caption), ToQString(text), QMessageBox::NoButton, FParent);
  box.setLayoutDirection(Qt::RightToLeft);
  box.addButton(OkText, QMessageBox::AcceptRole);
  box.exec();
}

std::optional<std::u16string> TQtDialogs::OpenFileName(std::u16string_view filter) {
  return Chosen(QFileDialog::getOpenFileName(FParent, QString(), QString(), QtNameFilters(filter).join(QStringLiteral(";;"))));
}

std::optional<std::u16string> TQtDialogs::SaveFileName(std::u16string_view filter) {
  return Chosen(QFileDialog::getSaveFileName(FParent, QString(), QString(), QtNameFilters(filter).join(QStringLiteral(";;"))));
}

std::optional<std::u16string> TQtDialogs::OpenPictureName() { return OpenFileName(PictureFilter); }

std::optional<TColor> TQtDialogs::PickColor(TColor initial) {
  QColor color = QColorDialog::getColor(ToQColor(initial), FParent);
  if (!color.isValid()) return std::nullopt;
  return FromQColor(color);
}

std::optional<TFontChoice> TQtDialogs::PickFont(const TFontChoice& initial) {
  bool ok = false;
  QFont start(ToQString(initial.Name), initial.Size, initial.Bold ? QFont::Bold : QFont::Normal);
  QFont font = QFontDialog::getFont(&ok, start, FParent);
  if (!ok) return std::nullopt;
  TFontChoice choice = initial;
  choice.Name = FromQString(font.family());
  choice.Size = font.pointSize();
  choice.Bold = font.bold();
  return choice;
}

bool TQtDialogs::SetUpPrinter(QPrinter& printer) {
  QPrintDialog dialog(&printer, FParent);
  return dialog.exec() == QDialog::Accepted;
}

void TQtDialogs::Beep() { QApplication::beep(); }

TModalResult TQtDialogs::ShowModalForm(TForm& form) { return form.ShowModal(); }

bool TFakeDialogs::AskYesNo(std::u16string_view text, std::u16string_view caption) {
  Calls.push_back({"yesno", std::u16string(text), std::u16string(caption)});
  if (YesNoAnswers.empty()) return false;
  bool answer = YesNoAnswers.front();
  YesNoAnswers.pop_front();
  return answer;
}

void TFakeDialogs::ShowInformation(std::u16string_view text, std::u16string_view caption) {
  Calls.push_back({"info", std::u16string(text), std::u16string(caption)});
}

std::optional<std::u16string> TFakeDialogs::NextFile(const char* kind, std::u16string_view filter) {
  Calls.push_back({kind, std::u16string(filter), u""});
  if (FileAnswers.empty()) return std::nullopt;
  std::u16string answer = FileAnswers.front();
  FileAnswers.pop_front();
  return answer;
}

std::optional<std::u16string> TFakeDialogs::OpenFileName(std::u16string_view filter) {
  return NextFile("open", filter);
}

std::optional<std::u16string> TFakeDialogs::SaveFileName(std::u16string_view filter) {
  return NextFile("save", filter);
}

std::optional<std::u16string> TFakeDialogs::OpenPictureName() { return NextFile("picture", PictureFilter); }

std::optional<TColor> TFakeDialogs::PickColor(TColor initial) {
  Calls.push_back({"color", Utf8ToWide(ColorToString(initial)), u""});
  return ColorAnswer;
}

std::optional<TFontChoice> TFakeDialogs::PickFont(const TFontChoice& initial) {
  Calls.push_back({"font", initial.Name, u""});
  return FontAnswer;
}

bool TFakeDialogs::SetUpPrinter(QPrinter&) {
  Calls.push_back({"print", u"", u""});
  return PrintAnswer;
}

void TFakeDialogs::Beep() { Calls.push_back({"beep", u"", u""}); }

TModalResult TFakeDialogs::ShowModalForm(TForm& form) {
  Calls.push_back({"modal", form.Caption(), u""});
  return ModalAnswer;
}
