/*
 * Hides the shortcut underline of texts whose "&" marks a letter of the Arabic script, at both
 * points where Qt asks the style about underlines. Everything else goes to the proxied style.
 * drawItemText adds the hide-mnemonic flag to that one draw. styleHint answers 0 to the underline
 * hint once HintedText has found the text the hint is about.
 */
#include "platform/ui/ShortcutStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QStyleOption>

namespace {

// The text a style hint is asked about: the option's, or the widget's
// when the option carries none (a label asks with a bare option).
QString HintedText(const QStyleOption* option, const QWidget* widget) {
  // The option's own text is used first; the widget is consulted only when the option is none of
  // these types.
  if (auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) return item->text;
  if (auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) return button->text;
  if (auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option)) return tool->text;
  if (auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option)) return tab->text;
  if (auto* group = qstyleoption_cast<const QStyleOptionGroupBox*>(option)) return group->text;
  if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  if (auto* group = qobject_cast<const QGroupBox*>(widget)) return group->title();
  return {};
}

}  // namespace

bool HasArabicShortcut(const QString& text) {
  // Stopping at index + 1 keeps the look-ahead in range, so a trailing "&" is ignored. In "&&&ن",
  // index 0 sees "&&" and moves to 2, where "&ن" returns true.
  for (qsizetype index = 0; index + 1 < text.size(); ++index) {
    if (text[index] != u'&') continue;
    if (text[index + 1].script() == QChar::Script_Arabic) return true;
    ++index;  // "&&" is an ampersand, and "&x" one shortcut
  }
  return false;
}

TShortcutStyle::TShortcutStyle(const QString& key) : QProxyStyle(key) {}

void TShortcutStyle::drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette,
                                  bool enabled, const QString& text, QPalette::ColorRole textRole) const {
  if (HasArabicShortcut(text)) flags |= Qt::TextHideMnemonic;
  QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
}

int TShortcutStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                              QStyleHintReturn* returnData) const {
  // Returning 0 turns the underline off for this text only; other hints and texts get the proxied
  // style's answer.
  if (hint == SH_UnderlineShortcut && HasArabicShortcut(HintedText(option, widget))) return 0;
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void InstallShortcutStyle() {
  // A second call keeps the style already installed.
  if (dynamic_cast<TShortcutStyle*>(QApplication::style()) != nullptr) return;
  // The new style draws through a new style of the current style's name; QApplication takes
  // ownership of it.
  QApplication::setStyle(new TShortcutStyle(QApplication::style()->name()));
}
