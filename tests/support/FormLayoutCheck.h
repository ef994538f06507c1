// What a person sees of a window: every visible control inside its window
// and its parent, no input control or button lying on another, every
// button showing a picture or a caption, and every grid with a scroll bar
// exactly when its rows do not fit; in a right-to-left window, no label's
// or memo's text standing at the left while it leaves room at the right;
// and no English word in the window's own texts but those allowed.
//
// FormLayoutFaults shows the window as the program opens it and walks its
// controls; a stack of pages (a page control) is looked at page by page,
// since only one of its pages shows at a time. The controls of a scroller's
// panel may lie beyond the scroller (that is what it scrolls), so they are
// checked against their panel only. A control is a leaf when Qt draws its
// insides itself (an edit, a combo, a button, a list, a label): those
// insides are not the program's layout. Clickable labels and pictures
// count as buttons. Header only: both programs' test programs use it.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/DataSet.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

namespace form_layout_check {

// Two controls allowed to overlap, the first lying on the second by design.
using TAllowedOverlap = std::pair<const QWidget*, const QWidget*>;

// How a control is named in a fault: its class, its text or hint, and its
// place in window coordinates.
inline std::string Describe(const QWidget& control, const QWidget& window) {
  QString text;
  if (auto* button = qobject_cast<const QAbstractButton*>(&control)) text = button->text();
  else if (auto* label = qobject_cast<const QLabel*>(&control)) text = label->text();
  if (text.isEmpty()) text = control.toolTip();
  const QRect place(control.mapTo(&window, QPoint(0, 0)), control.size());
  return std::string(control.metaObject()->className()) + " \"" + text.left(30).toStdString() + "\" at " +
         std::to_string(place.x()) + "," + std::to_string(place.y()) + " " + std::to_string(place.width()) +
         "x" + std::to_string(place.height());
}

// A control whose insides Qt draws: not walked into.
inline bool IsLeaf(const QWidget& control) {
  if (qobject_cast<const QScrollArea*>(&control) != nullptr) return false;
  return qobject_cast<const QAbstractButton*>(&control) != nullptr ||
         qobject_cast<const QLineEdit*>(&control) != nullptr ||
         qobject_cast<const QComboBox*>(&control) != nullptr ||
         qobject_cast<const QAbstractSpinBox*>(&control) != nullptr ||
         qobject_cast<const QAbstractScrollArea*>(&control) != nullptr ||
         qobject_cast<const QLabel*>(&control) != nullptr ||
         qobject_cast<const QProgressBar*>(&control) != nullptr ||
         QString(control.metaObject()->className()).startsWith(QStringLiteral("QPrintPreview"));
}

// A control a person clicks: a button, or a label or picture with a click.
inline bool IsButton(const QWidget& control) {
  if (qobject_cast<const QAbstractButton*>(&control) != nullptr) return true;
  if (auto* image = dynamic_cast<const TImage*>(&control)) return bool(image->OnClick);
  if (auto* label = dynamic_cast<const TLabel*>(&control)) return bool(label->OnClick);
  return false;
}

// A control a person types into or chooses in.
inline bool IsInput(const QWidget& control) {
  if (qobject_cast<const QLineEdit*>(&control) != nullptr || qobject_cast<const QComboBox*>(&control) != nullptr ||
      qobject_cast<const QAbstractSpinBox*>(&control) != nullptr ||
      qobject_cast<const QAbstractItemView*>(&control) != nullptr)
    return true;
  if (auto* memo = qobject_cast<const QPlainTextEdit*>(&control)) return !memo->isReadOnly();
  if (auto* text = qobject_cast<const QTextEdit*>(&control)) return !text->isReadOnly();
  return false;
}

// A grid's scroll bar against its rows: shown exactly when they overflow.
inline std::string ScrollBarFault(const TDBGrid& grid, const QWidget& window) {
  TDataSet* dataSet = const_cast<TDBGrid&>(grid).DataSet();
  const int32_t rows = dataSet == nullptr || dataSet->IsEmpty() ? 0 : dataSet->RecordCount();
  const bool overflow = rows > grid.VisibleRowCount();
  if (grid.verticalScrollBar()->isVisibleTo(&grid) == overflow) return {};
  return std::string(overflow ? "no scroll bar for " : "a scroll bar for only ") + std::to_string(rows) + " rows (" +
         std::to_string(grid.VisibleRowCount()) + " fit): " + Describe(grid, window);
}

// The text of a label as a person reads it.
inline QString ShownText(const QLabel& label) {
  const bool rich = label.textFormat() == Qt::RichText ||
                    (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
  return rich ? QTextDocumentFragment::fromHtml(label.text()).toPlainText() : label.text();
}

// Room a text may leave beside it before where it stands shows.
constexpr int AlignmentSlack = 4;

// Whether a label of a right-to-left window shows a plain text at its
// left edge while it leaves room at its right: Qt places a plain label's
// text by the text's own direction, so a number or an address goes left
// beside a Persian text that goes right.
inline bool StandsLeft(const QLabel& label) {
  if (label.text().isEmpty() || label.textFormat() == Qt::RichText || Qt::mightBeRichText(label.text())) return false;
  const Qt::LayoutDirection direction = label.text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
  if (!(QStyle::visualAlignment(direction, label.alignment()) & Qt::AlignLeft)) return false;
  const int room = label.contentsRect().width() - 2 * label.margin() - std::max(0, label.indent());
  return room - label.fontMetrics().horizontalAdvance(label.text()) > AlignmentSlack;
}

// The same for a memo: Qt's plain-text layout places every line by the
// memo's alignment alone, a leading one at the left whatever the text.
inline bool StandsLeft(const QPlainTextEdit& memo) {
  const Qt::Alignment alignment = memo.document()->defaultTextOption().alignment();
  if (alignment & (Qt::AlignRight | Qt::AlignHCenter)) return false;
  const int room = memo.viewport()->width() - 2 * int(memo.document()->documentMargin());
  for (QTextBlock block = memo.document()->begin(); block.isValid(); block = block.next())
    if (!block.text().isEmpty() && room - memo.fontMetrics().horizontalAdvance(block.text()) > AlignmentSlack)
      return true;
  return false;
}

inline bool ShowsPictureOrCaption(const QWidget& control) {
  if (auto* button = qobject_cast<const QAbstractButton*>(&control))
    return !button->icon().isNull() || !button->text().trimmed().isEmpty();
  if (auto* image = dynamic_cast<const TImage*>(&control)) return !image->Empty();
  if (auto* label = qobject_cast<const QLabel*>(&control))
    return !label->text().trimmed().isEmpty() || !label->pixmap().isNull();
  return true;
}

class TLayoutWalk {
 public:
  TLayoutWalk(const QWidget& window, std::vector<TAllowedOverlap> allowed)
      : FWindow(window), FAllowed(std::move(allowed)) {}

  void Walk(const QWidget& parent, bool scrolled) {
    for (QWidget* child : parent.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (child->isWindow() || !child->isVisibleTo(&FWindow)) continue;
      CheckPlace(*child, parent, scrolled);
      if (IsButton(*child) && !ShowsPictureOrCaption(*child))
        Faults.push_back("shows neither picture nor caption: " + Describe(*child, FWindow));
      if (auto* grid = dynamic_cast<const TDBGrid*>(child)) {
        if (std::string fault = ScrollBarFault(*grid, FWindow); !fault.empty()) Faults.push_back(fault);
      }
      CheckAlignment(*child);
      if (IsButton(*child) || IsInput(*child)) Reached.emplace_back(child, scrolled);
      if (auto* scroller = qobject_cast<QScrollArea*>(child)) {
        if (scroller->widget() != nullptr) Walk(*scroller->widget(), true);
      } else if (!IsLeaf(*child)) {
        Walk(*child, scrolled);
      }
    }
  }

  void CheckOverlaps() {
    for (size_t first = 0; first < Reached.size(); ++first)
      for (size_t second = first + 1; second < Reached.size(); ++second) {
        const QWidget& a = *Reached[first].first;
        const QWidget& b = *Reached[second].first;
        if (a.isAncestorOf(&b) || b.isAncestorOf(&a) || Allowed(a, b)) continue;
        if (Reached[first].second != Reached[second].second) continue;  // one scrolls under the other
        if (Place(a).intersects(Place(b)))
          Faults.push_back("overlap: " + Describe(a, FWindow) + " and " + Describe(b, FWindow));
      }
  }

  std::vector<std::string> Faults;

 private:
  QRect Place(const QWidget& control) const {
    return QRect(control.mapTo(&FWindow, QPoint(0, 0)), control.size());
  }

  bool Allowed(const QWidget& a, const QWidget& b) const {
    for (const auto& [top, under] : FAllowed)
      if ((top == &a && under == &b) || (top == &b && under == &a)) return true;
    return false;
  }

  void CheckAlignment(const QWidget& control) {
    if (FWindow.layoutDirection() != Qt::RightToLeft) return;
    bool left = false;
    if (auto* label = qobject_cast<const QLabel*>(&control)) left = StandsLeft(*label);
    else if (auto* memo = qobject_cast<const QPlainTextEdit*>(&control)) left = StandsLeft(*memo);
    if (left) Faults.push_back("text at the left of a right-to-left window: " + Describe(control, FWindow));
  }

  void CheckPlace(const QWidget& control, const QWidget& parent, bool scrolled) {
    if (control.width() <= 0 || control.height() <= 0) return;  // takes no room
    if (!parent.rect().contains(control.geometry()))
      Faults.push_back("outside its parent " + std::string(parent.metaObject()->className()) + " (" +
                       std::to_string(parent.width()) + "x" + std::to_string(parent.height()) +
                       "): " + Describe(control, FWindow));
    if (!scrolled && !FWindow.rect().contains(Place(control)))
      Faults.push_back("outside the window (" + std::to_string(FWindow.width()) + "x" +
                       std::to_string(FWindow.height()) + "): " + Describe(control, FWindow));
  }

  const QWidget& FWindow;
  std::vector<TAllowedOverlap> FAllowed;
  std::vector<std::pair<const QWidget*, bool>> Reached;
};

inline std::vector<std::string> ControlFaults(const QWidget& window, const std::vector<TAllowedOverlap>& allowed) {
  TLayoutWalk walk(window, allowed);
  walk.Walk(window, false);
  walk.CheckOverlaps();
  return walk.Faults;
}

// The texts a window shows of its own, each with the control that shows
// it: its caption, captions of labels, buttons, group boxes and tabs,
// hints, an edit's placeholder, the column titles of grids and headers.
// What controls hold as data (edits, lists, combo boxes, cells) is not
// the window's own text.
inline std::vector<std::pair<QString, const QWidget*>> OwnTexts(const QWidget& window) {
  std::vector<std::pair<QString, const QWidget*>> texts = {{window.windowTitle(), &window}};
  for (const QWidget* control : window.findChildren<QWidget*>()) {
    if (!control->isVisibleTo(&window)) continue;
    auto add = [&](const QString& text) { texts.emplace_back(text, control); };
    add(control->toolTip());
    if (auto* button = qobject_cast<const QAbstractButton*>(control)) add(button->text());
    if (auto* label = qobject_cast<const QLabel*>(control)) add(ShownText(*label));
    if (auto* edit = qobject_cast<const QLineEdit*>(control)) add(edit->placeholderText());
    if (auto* box = qobject_cast<const QGroupBox*>(control)) add(box->title());
    if (auto* tabs = qobject_cast<const QTabBar*>(control))
      for (int tab = 0; tab < tabs->count(); ++tab) add(tabs->tabText(tab));
    if (auto* header = qobject_cast<const QHeaderView*>(control); header != nullptr && header->model() != nullptr)
      for (int section = 0; section < header->count(); ++section)
        if (!header->isSectionHidden(section))
          add(header->model()->headerData(section, header->orientation()).toString());
    if (auto* grid = dynamic_cast<const TDBGrid*>(control))
      for (const TColumn& column : grid->Columns()) add(QString::fromStdU16String(column.Title));
  }
  return texts;
}

// The English words (two or more Latin letters; an accelerator's "&"
// aside) of the window's own texts that are not allowed, each with where.
inline std::vector<std::string> EnglishWords(const QWidget& window, const std::set<std::string>& allowed) {
  static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
  std::vector<std::string> faults;
  for (const auto& [text, control] : OwnTexts(window)) {
    for (const QRegularExpressionMatch& match : word.globalMatch(QString(text).remove(u'&'))) {
      const std::string found = match.captured().toStdString();
      if (allowed.count(found) == 0)
        faults.push_back("English \"" + found + "\" in " + Describe(*control, window));
    }
  }
  return faults;
}

// Runs check on the window shown at the size it opens with, each page of
// its page stacks in turn, and gathers what it finds, each fault once; the
// window is hidden again and its stacks are left on the pages they showed.
inline std::vector<std::string> OnEveryPage(TForm& window,
                                            const std::function<std::vector<std::string>()>& check) {
  // Qt settles some of what it shows in posted events (a scroll area
  // shows or hides its bars after their range changed).
  window.Show();
  QCoreApplication::sendPostedEvents();
  std::vector<std::string> faults = check();
  for (QStackedWidget* stack : window.findChildren<QStackedWidget*>()) {
    const int shown = stack->currentIndex();
    for (int page = 0; page < stack->count(); ++page) {
      if (page == shown) continue;
      stack->setCurrentIndex(page);
      QCoreApplication::sendPostedEvents();
      for (std::string& fault : check()) faults.push_back(std::move(fault));
    }
    stack->setCurrentIndex(shown);
  }
  window.Hide();
  // One fault a control: a page stack repeats what lies outside it.
  std::sort(faults.begin(), faults.end());
  faults.erase(std::unique(faults.begin(), faults.end()), faults.end());
  return faults;
}

// The faults of the window's layout, page by page.
inline std::vector<std::string> FormLayoutFaults(TForm& window, const std::vector<TAllowedOverlap>& allowed = {}) {
  return OnEveryPage(window, [&] { return ControlFaults(window, allowed); });
}

// The English words of the window's own texts, page by page, but those
// allowed (the texts the program is given to show as they stand).
inline std::vector<std::string> EnglishWordFaults(TForm& window, const std::set<std::string>& allowed = {}) {
  return OnEveryPage(window, [&] { return EnglishWords(window, allowed); });
}

}  // namespace form_layout_check
