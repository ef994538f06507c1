// A wait window for tests of the operations that show one: it writes
// down the texts and progress it was asked to show and how often it was
// closed, and presses Abort once the progress reaches AbortAt.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/ZIXDlgWait.h"

class TRecordingWaitView : public TWaitDialogView {
 public:
  struct TRecord {
    std::vector<std::u16string> Texts;
    std::vector<int32_t> Positions;
    int32_t Closed = 0;
    int32_t AbortAt = -1;
  };
  explicit TRecordingWaitView(TRecord& record) : FRecord(record) {}

  void Bind(TfrmWait& dialog) override { FDialog = &dialog; }
  void SetMessageText(const std::u16string& text) override { FRecord.Texts.push_back(text); }
  void SetProgressPosition(int32_t position) override {
    FRecord.Positions.push_back(position);
    if (FRecord.AbortAt >= 0 && position >= FRecord.AbortAt) FDialog->btnCancelClick();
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
  void CloseWindow() override { ++FRecord.Closed; }

 private:
  TRecord& FRecord;
  TfrmWait* FDialog = nullptr;
  std::function<void()> FRestore;
};

class TRecordingWaitFactory : public TWaitDialogFactory {
 public:
  TRecordingWaitView::TRecord Record;
  int32_t Created = 0;
  std::unique_ptr<TWaitDialogView> CreateView() override {
    ++Created;
    return std::make_unique<TRecordingWaitView>(Record);
  }
};

