#include "platform/ui/Dialogs.h"

#include <algorithm>

#include <QApplication>
#include <QCalendar>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontDialog>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QTreeView>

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

namespace {

// Opens a left-to-right isolate, which the end of the text closes.
constexpr char16_t LeftToRightIsolate = u'\u2066';

// Whether text holds a letter of a right-to-left script.
bool HasRightToLeftLetters(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) {
    return c.direction() == QChar::DirR || c.direction() == QChar::DirAL;
  });
}

}  // namespace

QStringList QtNameFilters(std::u16string_view filter) {
  QStringList parts = ToQString(filter).split(u'|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(u';', u' ');
    const QString& description = parts[i];
    const qsizetype open = description.lastIndexOf(u'(');
    const bool bracketed = description.endsWith(u')') && open >= 0;
    const QString words = bracketed ? description.left(open) : description + u' ';
    // Beside right-to-left words the patterns, left-to-right text, would
    // take the words' direction and read backwards: "(png.* ...)".
    const QString isolate = HasRightToLeftLetters(words) ? QString(QChar(LeftToRightIsolate)) : QString();
    filters.append(words + isolate + u'(' + patterns.simplified() + u')');
  }
  return filters;
}

namespace {

// The file list's columns of Qt's file model.
enum TFileColumn { NameColumn, SizeColumn, KindColumn, DateColumn };

// Sizes in the units a Persian reader knows, from bytes up; each unit is
// a thousand and twenty-four of the one before.
const char16_t* const SizeUnits[] = {u"بایت", u"کیلوبایت", u"مگابایت", u"گیگابایت", u"ترابایت"};
constexpr double UnitStep = 1024;

// Qt's file model writes sizes and dates in the machine's language, a
// file's kind from the MIME database in it too, and asks for "Folder" in a
// context Qt's Persian catalogue does not have: the dialog's list shows
// these columns through this proxy, in Persian (dates in the solar Hijri
// calendar). The kinds are the catalogue's own words for a folder and for
// a file of a suffix.
class TPersianFileColumns final : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || files == nullptr || index.column() == NameColumn)
      return QIdentityProxyModel::data(index, role);
    const QFileInfo info = files->fileInfo(mapToSource(index));
    switch (index.column()) {
      case SizeColumn: return info.isDir() ? QString() : SizeText(info.size());
      case KindColumn: return KindText(info);
      case DateColumn:
        return FPersian.toString(info.lastModified(), FPersian.dateTimeFormat(QLocale::ShortFormat),
                                 QCalendar(QCalendar::System::Jalali));
      default: return QIdentityProxyModel::data(index, role);
    }
  }

 private:
  QString SizeText(qint64 bytes) const {
    double amount = double(bytes);
    size_t unit = 0;
    while (amount >= UnitStep && unit + 1 < std::size(SizeUnits)) {
      amount /= UnitStep;
      ++unit;
    }
    const QString number = unit == 0 ? FPersian.toString(bytes) : FPersian.toString(amount, 'f', 1);
    return number + u' ' + QString::fromUtf16(SizeUnits[unit]);
  }

  static QString KindText(const QFileInfo& info) {
    if (info.isDir()) return QCoreApplication::translate("QFileDialog", "Folder");
    if (info.suffix().isEmpty()) return QCoreApplication::translate("QFileDialog", "File");
    return QCoreApplication::translate("QFileDialog", "%1 File").arg(info.suffix());
  }

  const QLocale FPersian{QLocale::Persian, QLocale::Iran};
};

// The application's style, but drawing every text left to right. Qt
// draws a combo box's text in the application's direction, not the box's:
// a path laid out from the right shows its leading slash at its end, and
// a filter's "(*.png" turns into "(png.*".
class TLeftToRightText final : public QProxyStyle {
 public:
  TLeftToRightText() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

  void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
                    const QString& text, QPalette::ColorRole textRole) const override {
    QProxyStyle::drawItemText(painter, rect, flags | Qt::TextForceLeftToRight, palette, enabled, text, textRole);
  }
};

// The names of the folder and filter boxes in Qt's file dialog.
constexpr const char* LeftToRightBoxes[] = {"lookInCombo", "fileTypeCombo"};

std::optional<std::u16string> RunFileDialog(QWidget* parent, QFileDialog::AcceptMode mode,
                                            std::u16string_view filter) {
  TLeftToRightText leftToRight;  // outlives the dialog whose boxes draw through it
  QFileDialog dialog(parent);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(mode);
  dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog.setNameFilters(QtNameFilters(filter));
  dialog.setProxyModel(new TPersianFileColumns(&dialog));
  // A file's kind names its suffix too: its column is as wide as it needs.
  if (auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView")))
    list->header()->setSectionResizeMode(KindColumn, QHeaderView::ResizeToContents);
  // Paths and patterns are left-to-right text, the boxes and their lists
  // too.
  for (const char* name : LeftToRightBoxes)
    if (auto* box = dialog.findChild<QComboBox*>(QLatin1String(name))) {
      box->setLayoutDirection(Qt::LeftToRight);
      box->setStyle(&leftToRight);
    }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return Chosen(dialog.selectedFiles().first());
}

}  // namespace

bool TQtDialogs::AskYesNo(std::u16string_view text, std::u16string_view caption, TMsgDlgType icon) {
  QMessageBox box(MessageBoxIcon(icon), ToQString(caption), ToQString(text), QMessageBox::NoButton, FParent);
  box.setLayoutDirection(Qt::RightToLeft);
  QPushButton* yes = box.addButton(YesText, QMessageBox::YesRole);
  box.addButton(NoText, QMessageBox::NoRole);
  box.setDefaultButton(yes);
  box.exec();
  return box.clickedButton() == yes;
}

namespace {

void ShowIconBox(QMessageBox::Icon icon, std::u16string_view text, std::u16string_view caption,
                    QWidget* parent) {
  QMessageBox box(icon, ToQString(caption), ToQString(text), QMessageBox::NoButton, parent);
  box.setLayoutDirection(Qt::RightToLeft);
  box.addButton(OkText, QMessageBox::AcceptRole);
  box.exec();
}

}  // namespace

void TQtDialogs::ShowInformation(std::u16string_view text, std::u16string_view caption) {
  ShowIconBox(QMessageBox::Information, text, caption, FParent);
}

void TQtDialogs::ShowWarning(std::u16string_view text, std::u16string_view caption) {
  ShowIconBox(QMessageBox::Warning, text, caption, FParent);
}

void TQtDialogs::ShowError(std::u16string_view text, std::u16string_view caption) {
  ShowIconBox(QMessageBox::Critical, text, caption, FParent);
}

std::optional<std::u16string> TQtDialogs::OpenFileName(std::u16string_view filter) {
  return RunFileDialog(FParent, QFileDialog::AcceptOpen, filter);
}

std::optional<std::u16string> TQtDialogs::SaveFileName(std::u16string_view filter) {
  return RunFileDialog(FParent, QFileDialog::AcceptSave, filter);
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
  dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintSelection |
                    QAbstractPrintDialog::PrintCollateCopies | QAbstractPrintDialog::PrintToFile |
                    QAbstractPrintDialog::PrintShowPageSize);
  if (printer.toPage() > 0) dialog.setMinMax(printer.fromPage(), printer.toPage());
  return dialog.exec() == QDialog::Accepted;
}

void TQtDialogs::Beep() { QApplication::beep(); }

TModalResult TQtDialogs::ShowModalForm(TForm& form) { return form.ShowModal(); }

bool TFakeDialogs::AskYesNo(std::u16string_view text, std::u16string_view caption, TMsgDlgType icon) {
  Calls.push_back({"yesno", std::u16string(text), std::u16string(caption), icon});
  if (YesNoAnswers.empty()) return false;
  bool answer = YesNoAnswers.front();
  YesNoAnswers.pop_front();
  return answer;
}

void TFakeDialogs::ShowInformation(std::u16string_view text, std::u16string_view caption) {
  Calls.push_back({"info", std::u16string(text), std::u16string(caption), mtInformation});
}

void TFakeDialogs::ShowWarning(std::u16string_view text, std::u16string_view caption) {
  Calls.push_back({"warning", std::u16string(text), std::u16string(caption), mtWarning});
}

void TFakeDialogs::ShowError(std::u16string_view text, std::u16string_view caption) {
  Calls.push_back({"error", std::u16string(text), std::u16string(caption), mtError});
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

bool TFakeDialogs::SetUpPrinter(QPrinter& printer) {
  Calls.push_back({"print", u"", u""});
  if (PrintChoices) PrintChoices(printer);
  return PrintAnswer;
}

void TFakeDialogs::Beep() { Calls.push_back({"beep", u"", u""}); }

TModalResult TFakeDialogs::ShowModalForm(TForm& form) {
  Calls.push_back({"modal", form.Caption(), u""});
  return ModalAnswer;
}
