// The plain controls the programs' windows build in code.
//
// Each control is its Qt widget with the members the programs call:
// Caption or Text, the value the user changes, and events as
// std::function members. Each event also has a public method that raises
// it (Click, Change, ...), which the widget's own signal calls and tests
// call directly. Setting a value from code raises the change event as the
// user's change would, since the programs rely on that (a combo's value set
// at start-up refreshes what depends on it).
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Graphics.h"
#include "platform/ui/QtText.h"

using TNotifyEvent = std::function<void()>;
// A typed character; setting it to 0 swallows it.
using TKeyPressEvent = std::function<void(char16_t& key)>;

// The Enter key as a key-press character.
constexpr char16_t KeyEnter = u'\r';

class TLabel : public QLabel {
 public:
  explicit TLabel(QWidget* parent = nullptr);
  std::u16string Caption() const;
  void SetCaption(const std::u16string& caption);
  void SetFontColor(TColor color);
  // Paints the parent through the label (no background of its own).
  void SetTransparent(bool transparent);
  void Click() { if (OnClick) OnClick(); }
  TNotifyEvent OnClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

class TPanel : public QFrame {
 public:
  explicit TPanel(QWidget* parent = nullptr);
  std::u16string Caption() const;
  void SetCaption(const std::u16string& caption);
  TColor Color() const { return FColor; }
  void SetColor(TColor color);

 private:
  TLabel* FCaption;  // owned by the panel
  TColor FColor = clBtnFace;
};

class TButton : public QPushButton {
 public:
  explicit TButton(QWidget* parent = nullptr);
  std::u16string Caption() const;
  void SetCaption(const std::u16string& caption);
  void Click() { if (OnClick) OnClick(); }
  TNotifyEvent OnClick;
};

class TEdit : public QLineEdit {
 public:
  explicit TEdit(QWidget* parent = nullptr);
  std::u16string Text() const;
  void SetText(const std::u16string& text);
  // Shows this character for each one typed (0: the text itself).
  void SetPasswordChar(char16_t character);
  void Change() { if (OnChange) OnChange(); }
  // Raises OnKeyPress; true when the key was let through.
  bool KeyPress(char16_t& key);
  TNotifyEvent OnChange;
  TNotifyEvent OnEnter;
  TKeyPressEvent OnKeyPress;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
};

// An edit with a button at its end and optionally a second ("alt") one;
// Enter in the edit raises OnKeyPress with KeyEnter.
class TButtonEdit : public TEdit {
 public:
  explicit TButtonEdit(QWidget* parent = nullptr, bool twoButtons = false);
  void ButtonClick() { if (OnButtonClick) OnButtonClick(); }
  void AltBtnClick() { if (OnAltBtnClick) OnAltBtnClick(); }
  bool HasAltButton() const { return FAltButton != nullptr; }
  TNotifyEvent OnButtonClick;
  TNotifyEvent OnAltBtnClick;

 private:
  QAction* FButton;
  QAction* FAltButton = nullptr;
};

// A check box or radio button: Checked, and OnClick when it changes (a
// radio button only when it becomes checked).
template <class Base>
class TCheckControl : public Base {
 public:
  explicit TCheckControl(QWidget* parent = nullptr) : Base(parent) {
    QObject::connect(this, &Base::toggled, this, [this](bool checked) {
      if (checked || !this->autoExclusive()) Click();
    });
  }
  std::u16string Caption() const { return FromQString(this->text()); }
  void SetCaption(const std::u16string& caption) { this->setText(ToQString(caption)); }
  bool Checked() const { return this->isChecked(); }
  void SetChecked(bool checked) { this->setChecked(checked); }
  void Click() { if (OnClick) OnClick(); }
  TNotifyEvent OnClick;
};

using TCheckBox = TCheckControl<QCheckBox>;
using TRadioButton = TCheckControl<QRadioButton>;

// A drop-down list whose items may each carry a value text (Values[i]
// belongs to Items[i]); Value is the chosen item's value.
class TComboBox : public QComboBox {
 public:
  explicit TComboBox(QWidget* parent = nullptr);
  void SetItems(const std::vector<std::u16string>& items, const std::vector<std::u16string>& values = {});
  std::vector<std::u16string> Items() const;
  const std::vector<std::u16string>& Values() const { return FValues; }
  int32_t ItemIndex() const { return currentIndex(); }
  void SetItemIndex(int32_t index) { setCurrentIndex(index); }
  std::u16string Text() const;
  // The chosen item's value; empty when none is chosen or it has none.
  std::u16string Value() const;
  // Chooses the first item with this value; none when no item has it.
  void SetValue(const std::u16string& value);
  void Change() { if (OnChange) OnChange(); }
  TNotifyEvent OnChange;

 private:
  std::vector<std::u16string> FValues;
};

// A number spinner (the year selector: one column, 1300 to 1500, step 1).
class TSpinEdit : public QSpinBox {
 public:
  explicit TSpinEdit(QWidget* parent = nullptr);
  int32_t Value() const { return value(); }
  void SetValue(int32_t value) { setValue(value); }
  void SetRange(int32_t minimum, int32_t maximum) { setRange(minimum, maximum); }
  void SetIncrement(int32_t step) { setSingleStep(step); }
  void Change() { if (OnChange) OnChange(); }
  TNotifyEvent OnChange;
};

class TMemo : public QPlainTextEdit {
 public:
  explicit TMemo(QWidget* parent = nullptr);
  std::u16string Text() const;
  void SetText(const std::u16string& text);
  std::vector<std::u16string> Lines() const;
  void AddLine(const std::u16string& line);
  // The selection in UTF-16 code units from the start of the text.
  int32_t SelStart() const;
  void SetSelStart(int32_t start);
  int32_t SelLength() const;
  void SetSelLength(int32_t length);
  std::u16string SelText() const;
  bool ReadOnly() const { return isReadOnly(); }
  void SetReadOnly(bool readOnly) { setReadOnly(readOnly); }
  // Where every line stands across the memo: Qt::AlignRight | Qt::AlignAbsolute
  // keeps each line of a Persian text at the right edge, whatever its first
  // word; Qt::AlignHCenter centres them; Qt::AlignLeading (the default)
  // starts the lines at the edge the memo's layout direction reads from,
  // the right one in a right-to-left window.
  Qt::Alignment Alignment() const { return FAlignment; }
  void SetAlignment(Qt::Alignment alignment);
  void Change() { if (OnChange) OnChange(); }
  TNotifyEvent OnChange;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  // Qt's plain-text layout takes a leading alignment as the left edge
  // whatever the direction, so the memo hands it the visual edge.
  void ApplyAlignment();

  Qt::Alignment FAlignment = Qt::AlignLeading;
};

// Shows a colour and lets the user pick another with its button, through
// PickColor (the program's colour dialog).
class TColorEdit : public QPushButton {
 public:
  explicit TColorEdit(QWidget* parent = nullptr);
  TColor SelectedColor() const { return FColor; }
  void SetSelectedColor(TColor color);
  // Asks PickColor and takes its answer.
  void ButtonClick();
  std::function<std::optional<TColor>(TColor current)> PickColor;
  TNotifyEvent OnChange;

 private:
  TColor FColor = clBlack;
};

class TFontComboBox : public QFontComboBox {
 public:
  explicit TFontComboBox(QWidget* parent = nullptr);
  std::u16string FontName() const;
  void SetFontName(const std::u16string& name);
  TNotifyEvent OnChange;
};

// The named colours in a list.
class TColorComboBox : public QComboBox {
 public:
  explicit TColorComboBox(QWidget* parent = nullptr);
  TColor SelectedColor() const;
  // Chooses the colour, adding it when it has no entry.
  void SetSelectedColor(TColor color);
  TNotifyEvent OnChange;
};
