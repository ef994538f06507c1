// The dialog service: message boxes, the standard choosers and modal runs
// of the programs' own windows.
//
// Windows ask a TDialogs for every box and chooser, and for a window shown
// modally on the program's own account (an advice at start-up), instead of
// opening one themselves, so that a test can answer in their place
// (TFakeDialogs) and see what was asked. TQtDialogs is the real one: right-to-left message
// boxes with Persian buttons, and Qt's file, colour, font and print
// dialogs. The file dialogs are Qt's own (never the desktop's, whose
// language is the desktop's), in Persian throughout: the kinds, sizes and
// dates of the files too, which Qt would write in the machine's language;
// the folder path reads left to right.
//
// File filters are written the programs' way, "Description|*.a;*.b", with
// further description/pattern pairs after another "|".
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QStringList>

#include "platform/db/Application.h"
#include "platform/os/ColorText.h"

class QPrinter;
class QWidget;
class TForm;


// The filters the windows use.
inline constexpr std::u16string_view MusicFilesFilter = u"Music Files(*.mp3,*.wav)|*.mp3;*.wav";
inline constexpr std::u16string_view MusicFileFilter = u"Music File(*.mp3)|*.mp3";
inline constexpr std::u16string_view PhoneBookFilter = u"PhoneBook File(*.phone)|*.phone";
inline constexpr std::u16string_view RichTextFilter = u"Rich Text Format(*.rtf)|*.rtf";
// Pictures the picture chooser offers: the JPEG pictures the contact's
// photo is read as.
inline constexpr std::u16string_view PictureFilter = u"تصاویر|*.jpg;*.jpeg";

struct TFontChoice {
  std::u16string Name;
  int32_t Size = 9;
  TColor Color = clBlack;
  bool Bold = false;

  friend bool operator==(const TFontChoice&, const TFontChoice&) = default;
};

class TDialogs {
 public:
  virtual ~TDialogs() = default;

  // A question with the buttons Yes and No and the icon of its kind; true
  // for Yes.
  virtual bool AskYesNo(std::u16string_view text, std::u16string_view caption, TMsgDlgType icon) = 0;
  // A message with one OK button and the information icon.
  virtual void ShowInformation(std::u16string_view text, std::u16string_view caption) = 0;
  // The same with the warning icon.
  virtual void ShowWarning(std::u16string_view text, std::u16string_view caption) = 0;
  // The same with the error icon.
  virtual void ShowError(std::u16string_view text, std::u16string_view caption) = 0;
  // The chosen file's name, or nothing when the user cancelled.
  virtual std::optional<std::u16string> OpenFileName(std::u16string_view filter) = 0;
  virtual std::optional<std::u16string> SaveFileName(std::u16string_view filter) = 0;
  virtual std::optional<std::u16string> OpenPictureName() = 0;
  virtual std::optional<TColor> PickColor(TColor initial) = 0;
  virtual std::optional<TFontChoice> PickFont(const TFontChoice& initial) = 0;
  // Lets the user set up the printer: all pages, a range of pages, the
  // selection, the copies and their collation. The printer's from and to
  // pages on entry, when set, bound the range the user may choose; the
  // choices are left on the printer. True when printing is to go ahead.
  virtual bool SetUpPrinter(QPrinter& printer) = 0;
  // The desktop's default alert sound.
  virtual void Beep() = 0;
  // Runs a window of the program modally; the result that ended it.
  virtual TModalResult ShowModalForm(TForm& form) = 0;
};

// The programs' filter as Qt name filters, which end in the patterns in
// brackets: "Description (*.a *.b)" each. A description that already ends
// in its patterns in brackets keeps its text, those written as Qt reads
// them ("Music Files(*.mp3,*.wav)" becomes "Music Files(*.mp3 *.wav)").
// After a description in right-to-left letters the patterns are isolated
// as left-to-right text (U+2066 before the bracket), so that they read as
// written wherever the filter is drawn.
QStringList QtNameFilters(std::u16string_view filter);

class TQtDialogs final : public TDialogs {
 public:
  // Boxes and choosers are modal to parent (the active window when none).
  explicit TQtDialogs(QWidget* parent = nullptr) : FParent(parent) {}

  bool AskYesNo(std::u16string_view text, std::u16string_view caption, TMsgDlgType icon) override;
  void ShowInformation(std::u16string_view text, std::u16string_view caption) override;
  void ShowWarning(std::u16string_view text, std::u16string_view caption) override;
  void ShowError(std::u16string_view text, std::u16string_view caption) override;
  std::optional<std::u16string> OpenFileName(std::u16string_view filter) override;
  std::optional<std::u16string> SaveFileName(std::u16string_view filter) override;
  std::optional<std::u16string> OpenPictureName() override;
  std::optional<TColor> PickColor(TColor initial) override;
  std::optional<TFontChoice> PickFont(const TFontChoice& initial) override;
  bool SetUpPrinter(QPrinter& printer) override;
  void Beep() override;
  TModalResult ShowModalForm(TForm& form) override;

 private:
  QWidget* FParent;
};

// Answers from queues the test fills (an empty queue answers No or
// Cancel) and a record of every question.
class TFakeDialogs final : public TDialogs {
 public:
  struct TCall {
    // "yesno", "info", "warning", "error", "open", "save", "picture",
    // "color", "font", "print", "beep", "modal" (Text: the window's caption)
    std::string Kind;
    std::u16string Text;
    std::u16string Caption;
    // The icon of a box: its kind's, the question's own.
    TMsgDlgType Icon = mtCustom;
  };

  bool AskYesNo(std::u16string_view text, std::u16string_view caption, TMsgDlgType icon) override;
  void ShowInformation(std::u16string_view text, std::u16string_view caption) override;
  void ShowWarning(std::u16string_view text, std::u16string_view caption) override;
  void ShowError(std::u16string_view text, std::u16string_view caption) override;
  std::optional<std::u16string> OpenFileName(std::u16string_view filter) override;
  std::optional<std::u16string> SaveFileName(std::u16string_view filter) override;
  std::optional<std::u16string> OpenPictureName() override;
  std::optional<TColor> PickColor(TColor initial) override;
  std::optional<TFontChoice> PickFont(const TFontChoice& initial) override;
  bool SetUpPrinter(QPrinter& printer) override;
  void Beep() override;
  // Records the window, which stays hidden, and answers ModalAnswer.
  TModalResult ShowModalForm(TForm& form) override;

  std::vector<TCall> Calls;
  std::deque<bool> YesNoAnswers;
  std::deque<std::u16string> FileAnswers;
  std::optional<TColor> ColorAnswer;
  std::optional<TFontChoice> FontAnswer;
  bool PrintAnswer = false;
  TModalResult ModalAnswer = mrCancel;
  // What the user chooses in the print dialog, made on the printer before
  // the answer is given (range, copies, collation, output file).
  std::function<void(QPrinter&)> PrintChoices;

 private:
  std::optional<std::u16string> NextFile(const char* kind, std::u16string_view filter);
};
