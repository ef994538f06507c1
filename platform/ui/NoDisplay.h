// What a program says when it finds no display to show its windows on.
//
// Without a display Qt's platform plugin cannot start, and Qt ends the
// program with a long text that suggests reinstalling it, which is not the
// cause. While a TNoDisplayReport lives (around the making of the
// QApplication) that fatal message is replaced by one line that names the
// display asked for and what to do, and the program ends with exit code 1
// (NoDisplayExitCode). Qt's messages of its platform plugin are held back
// meanwhile: left out when that line says it all, passed on after a start
// that went well; every other message goes to the handler there was.
#pragma once

#include <string>

// The exit code of a program that found no display.
constexpr int NoDisplayExitCode = 1;

class TNoDisplayReport {
 public:
  // programPath: argv[0], whose file name starts the line.
  explicit TNoDisplayReport(const char* programPath);
  ~TNoDisplayReport();
  TNoDisplayReport(const TNoDisplayReport&) = delete;
  TNoDisplayReport& operator=(const TNoDisplayReport&) = delete;
};

// The line, for a program name and the DISPLAY setting (nullptr: unset).
std::string NoDisplayLine(const std::string& program, const char* display);
