// The programs' style: Qt's style with shortcut underlines kept off the
// letters of Persian words.
//
// A label or button marks its keyboard shortcut with "&" before a letter,
// and the style underlines that letter. Qt draws an underlined letter as a
// piece of its own, so under a letter of the Arabic script the word falls
// apart there ("ن|ام پرونده"). TShortcutStyle draws a text whose shortcut
// stands on an Arabic-script letter without the underline, wherever Qt asks
// the style: labels, buttons, check boxes, group boxes and tabs through
// drawItemText, menus through the underline style hint. The shortcut still
// works with Alt, as on desktops that show underlines only while Alt is
// held; a shortcut on a Latin letter keeps its underline.
//
// InstallShortcutStyle makes it the application's style, over the style Qt
// chose, once; it needs a running QApplication.
#pragma once

#include <QProxyStyle>

class TShortcutStyle : public QProxyStyle {
 public:
  // key: the name of the style it draws through (QStyleFactory's).
  explicit TShortcutStyle(const QString& key);

  void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
                    const QString& text, QPalette::ColorRole textRole = QPalette::NoRole) const override;
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;
};

// Whether a text marks a shortcut ("&" before it) on a letter of the
// Arabic script.
bool HasArabicShortcut(const QString& text);

void InstallShortcutStyle();
