// The one QApplication of the test program, made on first use (the test
// main of the framework makes none).
#pragma once

#include <QApplication>

inline QApplication& UiTestApplication() {
  static int argc = 1;
  static char name[] = "test_platform_ui";
  static char* argv[] = {name, nullptr};
  static QApplication* application = QApplication::instance() != nullptr
                                         ? static_cast<QApplication*>(QApplication::instance())
                                         : new QApplication(argc, argv);
  return *application;
}

// Silences Qt's messages while it lives: damaged pictures make the image
// library complain at length.
class TQuietQtMessages {
 public:
  TQuietQtMessages()
      : FPrevious(qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {})) {}
  ~TQuietQtMessages() { qInstallMessageHandler(FPrevious); }
  TQuietQtMessages(const TQuietQtMessages&) = delete;
  TQuietQtMessages& operator=(const TQuietQtMessages&) = delete;

 private:
  QtMessageHandler FPrevious;
};
