// The print preview: the text window's pages before they are printed.
//
// TPreviewForm shows the pages of its RVPrint in rvpp, with a zoom box
// (a percentage typed or chosen, or one of the fitting modes), buttons to
// the first, prior, next and last page, a status line "page of pages" and
// a print button. The text window makes one for each preview, sets up
// RVPrint from its view and shows it modally.
//
// Printing asks the dialog service: all pages, a range of them, or the
// selection (which prints nothing, as a preview has no selection), in the
// copies and collation chosen, under the job title "Test".
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/RVPrint.h"
#include "platform/ui/StdCtrls.h"

// The zoom box: reports Enter and the loss of focus to the window.
class TZoomComboBox : public TComboBox {
 public:
  explicit TZoomComboBox(QWidget* parent = nullptr);
  // Returns true when the key was handled and is not to reach the box.
  std::function<bool(int key)> OnKeyDown;
  TNotifyEvent OnExit;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
};

class TPreviewForm : public TForm {
 public:
  // The navigation buttons' tags.
  static constexpr int32_t FirstPageTag = 1;
  static constexpr int32_t PriorPageTag = 2;
  static constexpr int32_t NextPageTag = 3;
  static constexpr int32_t LastPageTag = 4;
  // The zooms one may type, in percent.
  static constexpr int32_t MinZoomPercent = 10;
  static constexpr int32_t MaxZoomPercent = 500;

  // dialogs outlives the window; owner, when given, owns it.
  explicit TPreviewForm(TDialogs& dialogs, QWidget* owner = nullptr);
  ~TPreviewForm() override;

  // Lays RVPrint's source out on its pages and shows the first.
  void FormatPreview();

  void UpdatePrintPreviewControls();
  void UpdateZoom();
  // Shared by the four navigation buttons; tag tells which.
  void btnPrintFirstClick(int32_t tag);
  void cmbZoomExit();
  // Enter runs UpdateZoom; true when the key is swallowed.
  bool cmbZoomKeyDown(int key);
  void RzBitBtn1Click();
  void rvppZoomChanged();
  // "%d از %d" with the current page and the page count.
  void ShowPageStatus();

  TRVPrint RVPrint;
  TRVPrintPreview* rvpp;
  TLabel* lblPrintPreviewStatus;
  TZoomComboBox* cmbZoom;
  TButton* btnPrintFirst;
  TButton* btnPrintPrior;
  TButton* btnPrintNext;
  TButton* btnPrintLast;
  TButton* RzBitBtn1;  // print

 private:
  TButton* MakeNavigationButton(const std::u16string& caption, int32_t tag);
  void ShowRangeMessage();

  TDialogs& FDialogs;
  // A message about the zoom is showing: the box losing its focus to the
  // message must not ask again.
  bool FZoomMessageShowing = false;
};
