// The one QApplication every widget test needs, made on first use.
#pragma once

#include <QApplication>

inline QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "test_platform_ui";
  static char* argv[] = {name, nullptr};
  static QApplication* application = [] {
    auto* made = new QApplication(argc, argv);
    QApplication::setLayoutDirection(Qt::RightToLeft);
    return made;
  }();
  return *application;
}
