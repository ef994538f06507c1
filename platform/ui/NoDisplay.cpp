#include "platform/ui/NoDisplay.h"

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Qt's fatal message when no platform plugin could start.
constexpr char NoPlatformMessage[] = "no Qt platform plugin could be initialized";
// Qt's categories of the platform plugin, whose messages tell of the
// failed connection.
constexpr char PlatformCategoryPrefix[] = "qt.qpa.";

std::string ProgramName;
QtMessageHandler PreviousHandler = nullptr;

// A platform message held back while the application is made: dropped
// when no display could be opened, passed on after a start that went well.
struct THeldMessage {
  QtMsgType Type;
  std::string Category;
  QString Text;
};
std::vector<THeldMessage> HeldMessages;

void PassOn(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (PreviousHandler != nullptr) PreviousHandler(type, context, message);
}

void OnStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg && message.contains(QLatin1String(NoPlatformMessage))) {
    const std::string line = NoDisplayLine(ProgramName, std::getenv("DISPLAY"));
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    // Qt's own ending aborts: a plain exit instead, as after any failed start.
    std::_Exit(NoDisplayExitCode);
  }
  const bool platformMessage = type != QtFatalMsg && context.category != nullptr &&
                               std::strncmp(context.category, PlatformCategoryPrefix,
                                            std::strlen(PlatformCategoryPrefix)) == 0;
  if (platformMessage) {
    HeldMessages.push_back({type, context.category, message});
    return;
  }
  PassOn(type, context, message);
}

}  // namespace

std::string NoDisplayLine(const std::string& program, const char* display) {
  const std::string asked = display == nullptr || *display == '\0'
                                ? std::string("DISPLAY is not set")
                                : "DISPLAY is " + std::string(display);
  return program + ": cannot open a display (" + asked +
         "): the program needs an X display; start it in a desktop session, or under xvfb-run\n";
}

TNoDisplayReport::TNoDisplayReport(const char* programPath) {
  const char* slash = programPath == nullptr ? nullptr : std::strrchr(programPath, '/');
  ProgramName = programPath == nullptr ? "program" : slash != nullptr ? slash + 1 : programPath;
  PreviousHandler = qInstallMessageHandler(OnStartMessage);
}

TNoDisplayReport::~TNoDisplayReport() {
  qInstallMessageHandler(PreviousHandler);
  for (const THeldMessage& held : HeldMessages) {
    const QMessageLogContext context(nullptr, 0, nullptr, held.Category.c_str());
    PassOn(held.Type, context, held.Text);
  }
  HeldMessages.clear();
  PreviousHandler = nullptr;
}
