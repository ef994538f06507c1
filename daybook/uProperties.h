// Daybook's settings window: the user's place, the calls to prayer, the
// start-up entry and the main window's background.
//
// TfProperties edits the single settings row (tbProperty). The main window
// opens it with the row in edit state and sets it from the row
// (SetFromRow); the data-aware edits write latitude, longitude, notice
// minutes and sound file with the row, the selectors and check boxes are
// copied into it on saving. Closing without saving cancels the edit, so a
// dismissed window leaves the row as it was.
//
// Saving first refuses a position that is not a number of degrees on the
// globe and notice minutes that are not a whole number under an hour, so
// that no stored value can stop a later start.
//
// Saving applies the place at once: the data module's position and city,
// the prayer panel of the day the main window shows (OnPlaceChanged), and
// today's call and sun times; then the start-up entry and, when it
// changed, the background (OnBackgroundChanged).
//
// Selectors set from code raise no change handler: only a choice of the
// user refills the lists below it, so that opening the window shows the
// lists loaded last with the row's choices in them.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "daybook/uDM.h"
#include "platform/db/DataLink.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

// The message when latitude or longitude is left empty.
inline constexpr char16_t PositionMissingMessage[] = u"طول و عرض جغرافیایی محل موردنظر را وارد نمایید";
// The messages when the position or the notice minutes are not what the
// prayer times can be computed with; the row is left unsaved.
inline constexpr char16_t LatitudeRangeMessage[] = u"عرض جغرافیایی باید عددی بین -90 و 90 باشد";
inline constexpr char16_t LongitudeRangeMessage[] = u"طول جغرافیایی باید عددی بین -180 و 180 باشد";
inline constexpr char16_t NoticeMinutesMessage[] = u"دقیقه های یادآور نماز باید عدد صحیحی از 0 تا 59 باشد";
// The city item that stands for a place the city table lacks.
inline constexpr char16_t OtherCityName[] = u"سایر";
inline constexpr char16_t OtherCityValue[] = u"0";
// The recorded calls shipped under Files\Azan\, "01.mp3" to "07.mp3".
constexpr int32_t AzanVoiceCount = 7;
inline constexpr char16_t AzanVoiceFolder[] = u"Files\\Azan\\";

class TfProperties : public TForm {
 public:
  // dm and dialogs outlive the window.
  TfProperties(TDM& dm, TDialogs& dialogs, TStartRecorder record = {});
  ~TfProperties() override;

  void FormCreate();
  void CountryCmbBoxChange();
  void TownCmbBoxChange();
  void CityCmbBoxChange();
  void AzanToDoChBoxClick();
  void RzComboBox1Change();
  void RzDBButtonEdit1ButtonClick();
  // Save.
  void AdvGlowButton2Click();
  // Cancel.
  void AdvGlowButton1Click();
  void FormClose();
  // Sets the selectors and check boxes from the settings row, which the
  // caller has put in edit state.
  void SetFromRow();

  // Recomputes the main window's prayer panel for the day it shows.
  // An error of the computation is kept in times, for the save reports it
  // once.
  std::function<void(TTimeComputations& times)> OnPlaceChanged;
  // Shows the data module's newly chosen background.
  std::function<void()> OnBackgroundChanged;

  // The controls, owned by the window.
  TComboBox* CountryCmbBox;
  TComboBox* TownCmbBox;
  TComboBox* CityCmbBox;
  TDBEdit* RzDBEdit1;  // latitude
  TDBEdit* RzDBEdit4;  // longitude
  TCheckBox* Azan1ChBox;
  TCheckBox* Azan2ChBox;
  TCheckBox* Azan3ChBox;
  TCheckBox* AzanToDoChBox;
  TDBEdit* RzDBEdit2;  // the notice's minutes
  TCheckBox* AzanPlayChBox;
  TDBButtonEdit* RzDBButtonEdit1;  // the sound file
  TComboBox* RzComboBox1;          // the recorded calls
  TCheckBox* StartUpChBox;
  TComboBox* DesignCmbBox;
  TButton* AdvGlowButton2;
  TButton* AdvGlowButton1;

 private:
  void BuildControls();
  void BuildPlace();
  void BuildCalls();
  void BuildOptions();
  // Fills a selector from QryDefult's rows: the text column's values, each
  // with the value column's.
  void FillFromQuery(TComboBox& box, const std::u16string& sql, std::u16string_view textColumn,
                     std::u16string_view valueColumn, bool withOtherCity = false);
  // Shows text in a data-aware edit as if typed, so that it is posted with
  // the row while the row is being edited.
  static void SetTyped(TEdit& edit, TFieldDataLink& link, const std::u16string& text);
  // Shows in the list of recorded calls the one the sound file is, or
  // none when it is another file.
  void ShowVoiceOf(const std::u16string& soundFile);
  // The message for the first edit whose text cannot be saved; empty when
  // every one can.
  std::u16string RefusedValueMessage() const;
  void WriteRow();
  void ApplyPlace();

  // The settings row for the data-aware edits.
  TDataSource FPropertySource;
  TDM& DM;
  TDialogs& FDialogs;
  TStartRecorder FRecord;
};
