// What a person sees of a window: every visible control inside its window
// and its parent, no input control or button lying on another, and every
// button showing a picture or a caption.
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
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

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

// The faults of the window shown at the size it opens with, each page of
// its page stacks in turn; the window is hidden again and its stacks are
// left on the pages they showed.
inline std::vector<std::string> FormLayoutFaults(TForm& window, const std::vector<TAllowedOverlap>& allowed = {}) {
  window.Show();
  std::vector<std::string> faults = ControlFaults(window, allowed);
  for (QStackedWidget* stack : window.findChildren<QStackedWidget*>()) {
    const int shown = stack->currentIndex();
    for (int page = 0; page < stack->count(); ++page) {
      if (page == shown) continue;
      stack->setCurrentIndex(page);
      for (std::string& fault : ControlFaults(window, allowed)) faults.push_back(std::move(fault));
    }
    stack->setCurrentIndex(shown);
  }
  window.Hide();
  // One fault a control: a page stack repeats what lies outside it.
  std::sort(faults.begin(), faults.end());
  faults.erase(std::unique(faults.begin(), faults.end()), faults.end());
  return faults;
}

}  // namespace form_layout_check
