/*
 * Builds the settings window's controls in code and moves settings between them, Font.ini and the
 * main window. On each show it fills the two font lists once from the main window's character
 * sets, then reads the file into the controls. Confirming reads the controls back, writes the
 * file, applies the result to the main window, redraws its sura and closes. The defaults button
 * only refills the controls. ChooseFont and ChosenSettings keep the two directions in step, so a
 * stored name that is not installed survives a round trip.
 */
#include "versebook/uFont.h"


#include "platform/os/IniFile.h"
#include "platform/os/Text.h"
#include "platform/ui/QtText.h"
#include "programs/EngineFaces.h"
#include "versebook/VerseFonts.h"
#include "versebook/uMain.h"

namespace {

constexpr char16_t FontCaption[] = u"تنظیمات";

// Every label is 22 pixels tall; only its position and width vary.
TLabel* MakeLabel(QWidget* parent, const std::u16string& caption, int32_t left, int32_t top, int32_t width) {
  auto* label = new TLabel(parent);
  label->SetCaption(caption);
  label->setGeometry(left, top, width, 22);
  return label;
}

}  // namespace

TfFont::TfFont(TfMain& main, TDialogs& dialogs) : FMain(main), FDialogs(dialogs) {
  BuildControls();
  OnShow = [this](TForm&) { FormShow(); };
}

void TfFont::BuildControls() {
  SetCaption(FontCaption);
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientSize(420, 400);

  MakeLabel(this, u"تنظیمات فونت", 16, 8, 388);
  // One block of four controls for the verse text and one for the
  // translation, each under its heading.
  auto fontBlock = [&](const std::u16string& heading, int32_t top, TComboBox*& fontList, TEdit*& size,
                       TColorComboBox*& color, TCheckBox*& bold) {
    MakeLabel(this, heading, 16, top, 388);
    MakeLabel(this, u"نام فونت", 300, top + 26, 104);
    fontList = new TComboBox(this);
    fontList->setGeometry(16, top + 26, 276, 24);
    MakeLabel(this, u"سايز", 300, top + 54, 104);
    size = new TEdit(this);
    // 9 is only the starting text; ShowSettings overwrites it with the file's size each time the
    // window shows.
    size->SetText(u"9");
    size->setGeometry(232, top + 54, 60, 24);
    bold = new TCheckBox(this);
    bold->SetCaption(u"Bold");
    bold->setGeometry(150, top + 54, 70, 24);
    MakeLabel(this, u"رنگ", 300, top + 82, 104);
    color = new TColorComboBox(this);
    color->setGeometry(132, top + 82, 160, 24);
  };
  // The two blocks start 114 pixels apart (36 and 150), each using rows at top+26, top+54 and
  // top+82; the translation list at 264 sits below the second block's last row at 232.
  fontBlock(u"متن:", 36, TextFontCmb, TextSizeEdit, TextColorCmb, TextChBox);
  fontBlock(u"ترجمه:", 150, TransFontCmb, TransSizeEdit, TransColorCmb, TransChBox);

  FarsiCmbBox = new TComboBox(this);
  // Item i carries the value tbFr(i+1), so the index is the settings' Fr number 0 to 3 that
  // ShowSettings selects and ChosenSettings reads.
  FarsiCmbBox->SetItems({TranslationNames[0], TranslationNames[1], TranslationNames[2], TranslationNames[3]},
                        {u"tbFr1", u"tbFr2", u"tbFr3", u"tbFr4"});
  FarsiCmbBox->setGeometry(132, 264, 160, 24);

  MakeLabel(this, u"نحوه نمایش آیات", 16, 296, 388);
  RzRadioButton1 = new TRadioButton(this);
  RzRadioButton1->SetCaption(u"نمایش آیه به آیه");
  RzRadioButton1->setGeometry(220, 320, 184, 22);
  RzRadioButton1->SetChecked(true);
  RzRadioButton2 = new TRadioButton(this);
  RzRadioButton2->SetCaption(u"نمایش تمام سوره");
  RzRadioButton2->setGeometry(16, 320, 184, 22);

  MakeLabel(this, u"رنگ زمینه:", 300, 348, 104);
  RzColorEdit1 = new TColorEdit(this);
  RzColorEdit1->setGeometry(132, 348, 160, 24);
  // The colour edit asks the shared dialogs object for a new colour, starting from the current
  // one.
  RzColorEdit1->PickColor = [this](TColor current) { return FDialogs.PickColor(current); };

  RzBitBtn1 = new TButton(this);
  RzBitBtn1->SetCaption(u"تائيد");
  RzBitBtn1->setGeometry(290, 372, 114, 26);
  RzBitBtn1->OnClick = ReportingErrors([this] { RzBitBtn1Click(); });
  RzBitBtn2 = new TButton(this);
  RzBitBtn2->SetCaption(u"تنظيمات اوليه");
  RzBitBtn2->setGeometry(16, 372, 114, 26);
  RzBitBtn2->OnClick = ReportingErrors([this] { RzBitBtn2Click(); });
}

void TfFont::ChooseFont(TComboBox& list, const std::u16string& name) {
  // The match is exact and case-sensitive, so a stored name differing only in case is added as its
  // own entry rather than mapped onto an installed family.
  int32_t index = list.findText(ToQString(name), Qt::MatchFixedString | Qt::MatchCaseSensitive);
  if (index < 0) {
    // An uninstalled name goes to the top and is selected; e.g. a stored name absent from the list
    // becomes item 0, so ChosenSettings returns it unchanged.
    list.insertItem(0, ToQString(name));
    index = 0;
  }
  list.SetItemIndex(index);
}

void TfFont::ShowSettings(const TFontSettings& settings) {
  ChooseFont(*TextFontCmb, settings.NormalText.Name);
  TextColorCmb->SetSelectedColor(settings.NormalText.Color);
  TextSizeEdit->SetText(settings.NormalText.Size);
  TextChBox->SetChecked(settings.NormalText.Bold);
  ChooseFont(*TransFontCmb, settings.Trans.Name);
  TransColorCmb->SetSelectedColor(settings.Trans.Color);
  TransSizeEdit->SetText(settings.Trans.Size);
  TransChBox->SetChecked(settings.Trans.Bold);
  FarsiCmbBox->SetItemIndex(settings.Fr);
  // Any view value other than verse by verse selects the whole-sura button.
  if (settings.View == VerseByVerseView) RzRadioButton1->SetChecked(true);
  else RzRadioButton2->SetChecked(true);
  RzColorEdit1->SetSelectedColor(settings.Color);
}

TFontSettings TfFont::ChosenSettings() const {
  TFontSettings settings;
  settings.NormalText = {TextFontCmb->Text(), TextColorCmb->SelectedColor(), TextSizeEdit->Text(),
                         TextChBox->Checked()};
  settings.Trans = {TransFontCmb->Text(), TransColorCmb->SelectedColor(), TransSizeEdit->Text(),
                    TransChBox->Checked()};
  // A negative index (no selection) is clamped to 0, the first translation.
  settings.Fr = std::max(FarsiCmbBox->ItemIndex(), 0);
  settings.View = RzRadioButton1->Checked() ? VerseByVerseView : WholeSuraView;
  settings.Color = RzColorEdit1->SelectedColor();
  return settings;
}

void TfFont::FillFontLists() {
  // Later shows skip this, so names ChooseFont inserted stay in the lists.
  if (FListsFilled) return;
  // Each list offers the families that draw every character it is for;
  // reading the fonts takes a moment, so it is done when first shown.
  TextFontCmb->SetItems(FamiliesDrawing(FMain.VerseCharacters()));
  TransFontCmb->SetItems(FamiliesDrawing(FMain.TranslationCharacters()));
  FListsFilled = true;
}

void TfFont::FormShow() {
  FillFontLists();
  // The file is read afresh on each show, so changes not confirmed last time are dropped and the
  // controls show what was saved.
  const TIniFile file(FMain.ProgramFile(FontSettingsFile));
  ShowSettings(ReadFontSettings(file));
}

void TfFont::RzBitBtn1Click() {
  const TFontSettings settings = ChosenSettings();
  // Written before applying, so the file holds the settings even if the main window then throws.
  TIniFile file(FMain.ProgramFile(FontSettingsFile));
  WriteFontSettings(file, settings);
  // Applying first matters: SoreCmbBoxChange redraws the sura with the new styles, and the new
  // view decides between the verse list and the whole sura.
  FMain.ApplySettings(settings);
  FMain.SoreCmbBoxChange();
  Close();
}

void TfFont::RzBitBtn2Click() {
  // The defaults leave the background colour as it is.
  TFontSettings defaults;
  // Only the colour is copied over; fonts, sizes, bold, translation and view come from
  // TFontSettings' own initial values.
  defaults.Color = RzColorEdit1->SelectedColor();
  ShowSettings(defaults);
}
