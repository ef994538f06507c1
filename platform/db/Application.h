// The application services the dataset framework and the engine call.
//
// Three things a running program supplies to the layers below its windows:
// the handler of exceptions that nobody else catches (a filter handler that
// raised, a control's failed edit), the pumping of pending window messages
// during a long operation, and message boxes that ask the user. The program
// installs its implementation with a TApplicationScope; until one is
// installed (tools, tests, the engine's silent mode) the silent services
// answer: exceptions are written to standard error, no message is pumped,
// and a message box gives the answer that leaves things as they are (No,
// else Cancel, else OK; see SilentAnswer).
//
// EAbort is the silent exception: it unwinds an operation that the user or
// a handler stopped, and the exception handler does not report it.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>

#include "platform/os/Exceptions.h"

class TComponent;

class EAbort : public Exception {
  using Exception::Exception;
};

// Raises EAbort with the message "Operation aborted".
[[noreturn]] void Abort();

enum TMsgDlgType : uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn : uint8_t {
  mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp, mbClose
};

// A set of buttons, bit n for button n.
class TMsgDlgButtons {
 public:
  constexpr TMsgDlgButtons() = default;
  constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons) {
    for (TMsgDlgBtn button : buttons) FBits = uint16_t(FBits | (1u << button));
  }
  constexpr bool Contains(TMsgDlgBtn button) const { return (FBits >> button) & 1u; }
  constexpr bool Empty() const { return FBits == 0; }

 private:
  uint16_t FBits = 0;
};

// The answer of a modal window: which button closed it.
using TModalResult = int32_t;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrClose = 8;
constexpr TModalResult mrHelp = 9;
constexpr TModalResult mrAll = 12;
constexpr TModalResult mrNoToAll = 13;
constexpr TModalResult mrYesToAll = 14;

class TApplicationServices {
 public:
  virtual ~TApplicationServices() = default;

  // Reports an exception that reached the top of an event; sender is the
  // component whose work raised it (may be nullptr).
  virtual void HandleException(TComponent* sender, const std::exception& error) = 0;
  // Lets the program handle the window messages waiting now.
  virtual void ProcessMessages() = 0;
  // Shows a modal message box and returns the button that closed it.
  virtual TModalResult MessageDlg(const std::u16string& message, TMsgDlgType type, TMsgDlgButtons buttons) = 0;
};

// The answer of a box nobody sees: No, else Cancel, else OK, else the
// first button it has; mrNone for a box without buttons.
TModalResult SilentAnswer(TMsgDlgButtons buttons);

// The services in use: the silent ones unless a scope installed others.
TApplicationServices& Application();

// Reports the exception being handled now through Application(); call it
// only inside a catch block. EAbort is not reported.
void HandleCurrentException(TComponent* sender);

// Installs services for its lifetime and puts the previous ones back after.
// Scopes nest; they are meant for a program's start and for tests.
class TApplicationScope {
 public:
  explicit TApplicationScope(TApplicationServices& services);
  TApplicationScope(const TApplicationScope&) = delete;
  TApplicationScope& operator=(const TApplicationScope&) = delete;
  ~TApplicationScope();

 private:
  TApplicationServices* FPrevious;
};
