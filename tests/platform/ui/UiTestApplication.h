// The one QApplication of the test program, made on first use (the test
// main of the framework makes none).
#pragma once

#include <QApplication>

inline QApplication& UiTestApplication() {
  static int argc = 1;
  static char name[] = "test_platform_ui";
  static char* argv[] = {name, nullptr};
  static QApplication* application = new QApplication(argc, argv);
  return *application;
}
