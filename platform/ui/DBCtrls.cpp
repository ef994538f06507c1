/*
 * Binds edit widgets and a record navigator to a data set through data links. TFieldDataLink keeps
 * the field found by name and a modified flag: the first user change puts the data set into edit
 * state and sets the flag, and the stored value is written back only while the flag is set.
 * TDBControlLink ties one widget to that link through a callback that shows a text and one that
 * reads what was typed, and it ignores the widget's own change signals while showing a value. The
 * navigator enables its buttons from the data set's state and runs the matching data set call when
 * a button is clicked.
 */
#include "platform/ui/DBCtrls.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>

#include "platform/db/Application.h"
#include "platform/db/Field.h"
#include "platform/ui/QtText.h"

void TFieldDataLink::SetFieldName(const std::u16string& name) {
  FFieldName = name;
  UpdateField();
}

// The field is found again whenever the name, activity or layout changes. It is null for an
// inactive link, a missing data set or an empty name, and the controls are told to redisplay.
void TFieldDataLink::UpdateField() {
  TDataSet* dataSet = DataSet();
  FField = Active() && dataSet != nullptr && !FFieldName.empty() ? dataSet->FindField(FFieldName) : nullptr;
  FModified = false;
  if (OnDataChange) OnDataChange();
}

bool TFieldDataLink::CanModify() const {
  return !ReadOnly() && FField != nullptr && FField->CanModify();
}

// Edit() may leave the data set out of edit state, so the flag is set only when it really is
// editing, and the result tells whether the typing may stand.
bool TFieldDataLink::EditForChange() {
  if (!CanModify()) return false;
  Edit();
  if (Editing()) FModified = true;
  return Editing();
}

void TFieldDataLink::Reset() {
  FModified = false;
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::UpdateRecordIfModified() {
  if (FModified && Editing()) UpdateRecord();
}

void TFieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange();
}

void TFieldDataLink::EditingChanged() {
  if (!Editing()) FModified = false;
  if (OnEditingChange) OnEditingChange();
}

void TFieldDataLink::LayoutChanged() { UpdateField(); }

// A null field means the whole record changed; a change to any other field is ignored.
void TFieldDataLink::RecordChanged(TField* field) {
  if (field != nullptr && field != FField) return;
  FModified = false;
  if (OnDataChange) OnDataChange();
}

// The flag is cleared only after OnUpdateData returns, so a write that throws leaves the change
// pending.
void TFieldDataLink::UpdateData() {
  if (!FModified || FField == nullptr) return;
  if (OnUpdateData) OnUpdateData();
  FModified = false;
}

void TDBControlLink::Wire(std::function<void(const std::u16string&)> show, std::function<std::u16string()> typed) {
  FShow = std::move(show);
  FTyped = std::move(typed);
  // Any data change reloads the widget. The write copies the widget's current text into the field,
  // which UpdateData has already checked is not null.
  FLink.OnDataChange = [this] { Load(); };
  FLink.OnUpdateData = [this] { FLink.Field()->SetText(FTyped()); };
  Load();
}

// While editing, the widget shows the field's editable Text, otherwise its DisplayText. FLoading
// is raised so the change signal fired by the show is not taken for typing, and it is lowered
// again before any exception goes on.
void TDBControlLink::Load() {
  FLoading = true;
  TField* field = FLink.Field();
  std::u16string text;
  if (field != nullptr) text = FLink.Editing() ? field->Text() : field->DisplayText();
  try {
    FShow(text);
  } catch (...) {
    FLoading = false;
    throw;
  }
  FLoading = false;
}

void TDBControlLink::UserChanged() {
  // Only the first change of an edit goes through; later keystrokes stay in the widget until they
  // are stored.
  if (FLoading || FLink.Modified()) return;
  // Taken before EditForChange, because entering edit state reloads the widget.
  std::u16string typed = FTyped();
  if (!FLink.EditForChange()) {
    // The field cannot be edited, so the stored value replaces what was typed.
    Load();
    return;
  }
  // Entering edit state reloaded the stored value over what was typed.
  if (FTyped() != typed) {
    FLoading = true;
    FShow(typed);
    FLoading = false;
  }
  FLink.MarkModified();
}

namespace {

// Writes the typed change into the field as the focus leaves; an error
// (a text the field refuses) is reported and the control keeps the focus.
template <class Control>
void StoreOnFocusOut(Control& control, TFieldDataLink& link) {
  try {
    link.UpdateRecordIfModified();
  } catch (...) {
    HandleCurrentException(nullptr);
    control.setFocus();
  }
}

}  // namespace

TDBEdit::TDBEdit(QWidget* parent) : TEdit(parent) {
  Wire([this](const std::u16string& text) { SetText(text); }, [this] { return Text(); });
  // textEdited fires only for the user's edits, not for SetText.
  connect(this, &QLineEdit::textEdited, this, [this] { UserChanged(); });
}

void TDBEdit::focusOutEvent(QFocusEvent* event) {
  TEdit::focusOutEvent(event);
  StoreOnFocusOut(*this, DataLink());
}

TDBButtonEdit::TDBButtonEdit(QWidget* parent, bool twoButtons) : TButtonEdit(parent, twoButtons) {
  Wire([this](const std::u16string& text) { SetText(text); }, [this] { return Text(); });
  connect(this, &QLineEdit::textEdited, this, [this] { UserChanged(); });
}

void TDBButtonEdit::focusOutEvent(QFocusEvent* event) {
  TButtonEdit::focusOutEvent(event);
  StoreOnFocusOut(*this, DataLink());
}

TDBComboBox::TDBComboBox(QWidget* parent) : TComboBox(parent) {
  setEditable(true);
  Wire([this](const std::u16string& text) { setCurrentText(ToQString(text)); }, [this] { return Text(); });
  // currentTextChanged also fires for setCurrentText; the FLoading guard keeps those calls from
  // counting as edits.
  connect(this, &QComboBox::currentTextChanged, this, [this] { UserChanged(); });
}

TDBValueComboBox::TDBValueComboBox(QWidget* parent) : TComboBox(parent) {
  Wire([this](const std::u16string& text) { SetValue(text); }, [this] { return Value(); });
  connect(this, &QComboBox::currentIndexChanged, this, [this] { UserChanged(); });
}

TDBSpinEdit::TDBSpinEdit(QWidget* parent) : TSpinEdit(parent) {
  // Covers the whole 32-bit range, so the spin box's default limits do not clamp a stored value.
  setRange(INT32_MIN, INT32_MAX);
  Wire(
      [this](const std::u16string& text) {
        bool number = false;
        // Text that is not an integer shows as 0.
        int32_t value = ToQString(text).toInt(&number);
        setValue(number ? value : 0);
      },
      [this] {
        // The digits are all ASCII, so each char widens directly.
        std::string digits = std::to_string(value());
        return std::u16string(digits.begin(), digits.end());
      });
  connect(this, &QSpinBox::valueChanged, this, [this] { UserChanged(); });
}

TDBMemo::TDBMemo(QWidget* parent) : TMemo(parent) {
  Wire([this](const std::u16string& text) { SetText(text); }, [this] { return Text(); });
  connect(this, &QPlainTextEdit::textChanged, this, [this] { UserChanged(); });
}

void TDBMemo::focusOutEvent(QFocusEvent* event) {
  TMemo::focusOutEvent(event);
  StoreOnFocusOut(*this, DataLink());
}

namespace {

// The hints each navigator button starts with.
constexpr const char16_t* DefaultHints[NavigateButtonCount] = {
    u"اولین رکورد", u"رکورد قبلی", u"رکورد بعدی", u"آخرین رکورد", u"درج رکورد",
    u"حذف رکورد",   u"ویرایش رکورد", u"ذخیره تغییرات", u"انصراف", u"بازخوانی"};

constexpr QStyle::StandardPixmap ButtonIcons[NavigateButtonCount] = {
    QStyle::SP_MediaSkipBackward, QStyle::SP_MediaSeekBackward, QStyle::SP_MediaSeekForward,
    QStyle::SP_MediaSkipForward,  QStyle::SP_FileDialogNewFolder, QStyle::SP_TrashIcon,
    QStyle::SP_FileDialogDetailedView, QStyle::SP_DialogApplyButton, QStyle::SP_DialogCancelButton,
    QStyle::SP_BrowserReload};

// The question before a record is deleted.
constexpr char16_t DeleteQuestion[] = u"رکورد حذف شود؟";

}  // namespace

// Buttons are created in TNavigateBtn order and each click passes its index as the button, so
// DefaultHints, ButtonIcons and the enumeration must keep the same order.
TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent), FLink(*this) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (int32_t index = 0; index < NavigateButtonCount; ++index) {
    auto* button = new QToolButton(this);
    button->setIcon(style()->standardIcon(ButtonIcons[index]));
    button->setToolTip(ToQString(DefaultHints[index]));
    connect(button, &QToolButton::clicked, this, [this, index] { BtnClick(TNavigateBtn(index)); });
    layout->addWidget(button);
    FButtons[size_t(index)] = button;
  }
  UpdateButtons();
}

TDBNavigator::~TDBNavigator() = default;

// Every button is hidden first, so only the listed ones end up visible.
void TDBNavigator::SetVisibleButtons(std::initializer_list<TNavigateBtn> buttons) {
  for (QToolButton* button : FButtons) button->setVisible(false);
  for (TNavigateBtn button : buttons) FButtons[button]->setVisible(true);
}

// isHidden, unlike isVisible, reports the setting even before the navigator is shown.
bool TDBNavigator::ButtonVisible(TNavigateBtn button) const { return !FButtons[button]->isHidden(); }
bool TDBNavigator::ButtonEnabled(TNavigateBtn button) const { return FButtons[button]->isEnabled(); }
std::u16string TDBNavigator::Hint(TNavigateBtn button) const { return FromQString(FButtons[button]->toolTip()); }

// Extra hints are ignored; buttons past the last hint keep their old one.
void TDBNavigator::SetHints(const std::vector<std::u16string>& hints) {
  for (size_t index = 0; index < hints.size() && index < FButtons.size(); ++index)
    FButtons[index]->setToolTip(ToQString(hints[index]));
}

// Example: an active, modifiable data set that is editing a middle record enables only Insert,
// Delete, Post and Cancel. Without an active data set every flag is false and every button is
// disabled.
void TDBNavigator::UpdateButtons() {
  TDataSet* dataSet = FLink.Active() ? FLink.DataSet() : nullptr;
  bool active = dataSet != nullptr;
  bool editing = active && FLink.Editing();
  bool canModify = active && dataSet->CanModify();
  bool atStart = !active || dataSet->Bof();
  bool atEnd = !active || dataSet->Eof();
  bool empty = !active || dataSet->IsEmpty();
  FButtons[nbFirst]->setEnabled(!atStart && !editing);
  FButtons[nbPrior]->setEnabled(!atStart && !editing);
  FButtons[nbNext]->setEnabled(!atEnd && !editing);
  FButtons[nbLast]->setEnabled(!atEnd && !editing);
  FButtons[nbInsert]->setEnabled(canModify);
  FButtons[nbDelete]->setEnabled(canModify && !empty);
  FButtons[nbEdit]->setEnabled(canModify && !editing && !empty);
  FButtons[nbPost]->setEnabled(canModify && editing);
  FButtons[nbCancel]->setEnabled(canModify && editing);
  FButtons[nbRefresh]->setEnabled(active && !editing);
}

void TDBNavigator::BtnClick(TNavigateBtn button) {
  // A disabled button does nothing. Each button was enabled only while a data set was active,
  // which is what the dereference below relies on.
  if (!ButtonEnabled(button)) return;
  TDataSet& dataSet = *FLink.DataSet();
  try {
    switch (button) {
      case nbFirst: dataSet.First(); break;
      case nbPrior: dataSet.Prior(); break;
      case nbNext: dataSet.Next(); break;
      case nbLast: dataSet.Last(); break;
      case nbInsert: dataSet.Insert(); break;
      case nbDelete:
        // The user is asked only when ConfirmDelete is set; any answer but Yes keeps the record.
        if (!ConfirmDelete || Application().MessageDlg(DeleteQuestion, mtConfirmation, {mbYes, mbNo}) == mrYes)
          dataSet.Delete();
        break;
      case nbEdit: dataSet.Edit(); break;
      case nbPost: dataSet.Post(); break;
      case nbCancel: dataSet.Cancel(); break;
      case nbRefresh: dataSet.Refresh(); break;
    }
  } catch (...) {
    // A data set error is reported, not passed on, and the buttons and OnClick still update.
    HandleCurrentException(nullptr);
  }
  UpdateButtons();
  if (OnClick) OnClick(button);
}
