// Versebook's settings window: fonts, translation, view mode and colour.
//
// TfFont shows the settings of Font.ini (FormShow), puts the defaults into
// its controls (RzBitBtn2Click) and saves them to the file and applies them
// to the main window (RzBitBtn1Click): the fonts, the view mode and the
// window colour at once, the translation at the next start. The font lists
// hold the installed families that draw every character the view shows in
// that font (FamiliesDrawing: the verse text with the display mapping, the
// translation), and, first, a chosen name that is not among them, so that
// saving never changes a font the reader did not touch.
#pragma once

#include <string>

#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "versebook/FontSettings.h"

class TfMain;

// The names the translation list shows for tbFr1 to tbFr4.
inline constexpr const char16_t* TranslationNames[TranslationCount] = {u"ترجمه ۱", u"ترجمه ۲", u"ترجمه ۳",
                                                                       u"ترجمه ۴"};

class TfFont : public TForm {
 public:
  TfFont(TfMain& main, TDialogs& dialogs);

  // Fills the font lists the first time, then shows the file's settings.
  void FormShow();
  void RzBitBtn1Click();
  void RzBitBtn2Click();

  // The controls' values as settings.
  TFontSettings ChosenSettings() const;
  // Puts settings into the controls.
  void ShowSettings(const TFontSettings& settings);

  TComboBox* TextFontCmb;
  TEdit* TextSizeEdit;
  TColorComboBox* TextColorCmb;
  TCheckBox* TextChBox;
  TComboBox* TransFontCmb;
  TEdit* TransSizeEdit;
  TColorComboBox* TransColorCmb;
  TCheckBox* TransChBox;
  TComboBox* FarsiCmbBox;
  TRadioButton* RzRadioButton1;
  TRadioButton* RzRadioButton2;
  TColorEdit* RzColorEdit1;
  TButton* RzBitBtn1;
  TButton* RzBitBtn2;

 private:
  void BuildControls();
  // Chooses name in a font list, adding it when it is not installed.
  static void ChooseFont(TComboBox& list, const std::u16string& name);
  void FillFontLists();

  TfMain& FMain;
  TDialogs& FDialogs;
  bool FListsFilled = false;
};
