// The one QApplication every widget test needs, made on first use.
#pragma once

#include <QApplication>

#include "tests/platform/ui/UiTestApplication.h"

// The program has one application object, whichever test makes it first:
// a second one would take over Qt's state and leave the first one's behind.
inline QApplication& TestApplication() {
  QApplication& application = UiTestApplication();
  static const bool rightToLeft = [] {
    QApplication::setLayoutDirection(Qt::RightToLeft);
    return true;
  }();
  (void)rightToLeft;
  return application;
}
