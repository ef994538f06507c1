// A process-wide "last error" text that several threads may set and read.
//
// The compression units remember the text of their last library failure for
// callers that build their own error message from it. Sessions on other
// threads may fail at the same time, so the text is guarded: a reader gets a
// whole copy of the last text written, never a half-written one.
#pragma once

#include <mutex>
#include <string>

class TZIXErrorText {
 public:
  constexpr TZIXErrorText() = default;
  TZIXErrorText(const TZIXErrorText&) = delete;
  TZIXErrorText& operator=(const TZIXErrorText&) = delete;

  std::string Get() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FText;
  }
  void Set(std::string text) {
    std::lock_guard<std::mutex> guard(FLock);
    FText = std::move(text);
  }
  void Clear() { Set(std::string()); }

 private:
  mutable std::mutex FLock;
  std::string FText;
};
