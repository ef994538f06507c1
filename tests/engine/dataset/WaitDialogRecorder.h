// A wait-dialog factory for tests of the table operations: the windows it
// makes write down the texts they were shown with, the progress they were
// given and how often they were closed, and press Abort once the progress
// reaches AbortAt. Installed for its life.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/ZIXDlgWait.h"

class TWaitDialogRecorder : public TWaitDialogFactory {
 public:
  TWaitDialogRecorder() : FScope(*this) {}

  std::vector<std::u16string> Texts;
  std::vector<int32_t> Positions;
  int32_t Closed = 0;
  int32_t AbortAt = -1;

  std::unique_ptr<TWaitDialogView> CreateView() override { return std::make_unique<TView>(*this); }

 private:
  class TView : public TWaitDialogView {
   public:
    explicit TView(TWaitDialogRecorder& recorder) : FRecorder(recorder) {}
    void Bind(TfrmWait& dialog) override { FDialog = &dialog; }
    void SetMessageText(const std::u16string& text) override { FRecorder.Texts.push_back(text); }
    void SetProgressPosition(int32_t position) override {
      FRecorder.Positions.push_back(position);
      if (FRecorder.AbortAt >= 0 && position >= FRecorder.AbortAt) FDialog->btnCancelClick();
    }
    void FocusAbortButton() override {}
    void SetTimerEnabled(bool) override {}
    void ShowWindow() override {}
    void HideWindow() override {}
    void DisableOtherWindows() override {}
    void EnableOtherWindows() override {}
    void MinimizeApplication() override {}
    void RestoreApplication() override {}
    std::function<void()> RestoreHandler() override { return FRestore; }
    void SetRestoreHandler(std::function<void()> handler) override { FRestore = std::move(handler); }
    void CloseWindow() override { ++FRecorder.Closed; }

   private:
    TWaitDialogRecorder& FRecorder;
    TfrmWait* FDialog = nullptr;
    std::function<void()> FRestore;
  };

  TWaitDialogScope FScope;
};
