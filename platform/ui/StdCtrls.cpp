/*
 * Wraps Qt's label, panel, button, line edits, combo boxes, spin box, plain-text editor, colour
 * button, and font and colour lists. Captions and texts pass as UTF-16 strings through ToQString
 * and FromQString. Each constructor connects a Qt signal to the wrapper's Change or Click, or to
 * an OnChange callback that is checked before each call. TComboBox keeps a value list parallel to
 * its items. TMemo keeps an alignment that it applies again when the layout direction changes.
 */
#include "platform/ui/StdCtrls.h"

#include <QAction>
#include <QTextOption>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QStyle>
#include <QTextBlock>
#include <QVBoxLayout>

#include "platform/ui/QtText.h"

namespace {

// Both roles are set because labels draw with WindowText and editors with Text.
void SetTextColor(QWidget& widget, TColor color) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::WindowText, ToQColor(color));
  palette.setColor(QPalette::Text, ToQColor(color));
  widget.setPalette(palette);
}

}  // namespace

TLabel::TLabel(QWidget* parent) : QLabel(parent) {}
std::u16string TLabel::Caption() const { return FromQString(text()); }
void TLabel::SetCaption(const std::u16string& caption) { setText(ToQString(caption)); }
void TLabel::SetFontColor(TColor color) { SetTextColor(*this, color); }
// A transparent label leaves its background unfilled, so the parent shows through.
void TLabel::SetTransparent(bool transparent) { setAutoFillBackground(!transparent); }

void TLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // Click fires only for a left button released inside the label, so a press dragged off it does
  // nothing.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Click();
}

// The caption is a child label that fills the panel with no margins; Caption and SetCaption pass
// through to it.
TPanel::TPanel(QWidget* parent) : QFrame(parent), FCaption(new TLabel(this)) {
  setFrameShape(QFrame::StyledPanel);
  setAutoFillBackground(true);
  FCaption->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FCaption);
}
std::u16string TPanel::Caption() const { return FCaption->Caption(); }
void TPanel::SetCaption(const std::u16string& caption) { FCaption->SetCaption(caption); }
// The Window colour shows only because the constructor turned on autoFillBackground.
void TPanel::SetColor(TColor color) {
  FColor = color;
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, ToQColor(color));
  setPalette(palette);
}

TButton::TButton(QWidget* parent) : QPushButton(parent) {
  connect(this, &QPushButton::clicked, this, [this] { Click(); });
}
std::u16string TButton::Caption() const { return FromQString(text()); }
void TButton::SetCaption(const std::u16string& caption) { setText(ToQString(caption)); }

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textChanged, this, [this] { Change(); });
}
std::u16string TEdit::Text() const { return FromQString(text()); }
void TEdit::SetText(const std::u16string& text) { setText(ToQString(text)); }
void TEdit::SetPasswordChar(char16_t character) {
  // Only whether the character is zero matters: zero shows the text, and any other value hides it.
  setEchoMode(character == 0 ? QLineEdit::Normal : QLineEdit::Password);
}

bool TEdit::KeyPress(char16_t& key) {
  if (OnKeyPress) OnKeyPress(key);
  // OnKeyPress may change the key. Setting it to 0 swallows the key; any other value lets the
  // original event go on to Qt unchanged.
  return key != 0;
}

void TEdit::keyPressEvent(QKeyEvent* event) {
  QString typed = event->text();
  bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Only Enter, and keys that type exactly one UTF-16 unit, go through OnKeyPress. Arrows,
  // shortcuts and characters outside the BMP go straight to Qt.
  if (enter || typed.size() == 1) {
    char16_t key = enter ? KeyEnter : char16_t(typed.at(0).unicode());
    if (!KeyPress(key)) return;
  }
  QLineEdit::keyPressEvent(event);
}

void TEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  if (OnEnter) OnEnter();
}

TButtonEdit::TButtonEdit(QWidget* parent, bool twoButtons) : TEdit(parent) {
  // Trailing-position buttons sit at the text's end, which is the left side in a right-to-left
  // layout.
  FButton = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
  connect(FButton, &QAction::triggered, this, [this] { ButtonClick(); });
  if (twoButtons) {
    FAltButton = addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::TrailingPosition);
    connect(FAltButton, &QAction::triggered, this, [this] { AltBtnClick(); });
  }
}

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent) {
  connect(this, &QComboBox::currentIndexChanged, this, [this] { Change(); });
}

void TComboBox::SetItems(const std::vector<std::u16string>& items, const std::vector<std::u16string>& values) {
  // Blocking signals keeps clear and addItem from firing Change while the list is rebuilt.
  QSignalBlocker quiet(this);
  clear();
  for (const std::u16string& item : items) addItem(ToQString(item));
  FValues = values;
  // There is one value per item: missing values become empty strings, and extra ones are dropped.
  FValues.resize(items.size());
}

std::vector<std::u16string> TComboBox::Items() const {
  std::vector<std::u16string> items;
  for (int index = 0; index < count(); ++index) items.push_back(FromQString(itemText(index)));
  return items;
}

std::u16string TComboBox::Text() const { return FromQString(currentText()); }

std::u16string TComboBox::Value() const {
  int32_t index = currentIndex();
  // With no selection (-1), or no value for the index, the result is an empty string.
  return index >= 0 && size_t(index) < FValues.size() ? FValues[size_t(index)] : std::u16string();
}

void TComboBox::SetValue(const std::u16string& value) {
  auto found = std::find(FValues.begin(), FValues.end(), value);
  // The first item holding the value is chosen, and an unknown value clears the selection; either
  // way, a changed index fires Change.
  setCurrentIndex(found == FValues.end() ? -1 : int(found - FValues.begin()));
}

TSpinEdit::TSpinEdit(QWidget* parent) : QSpinBox(parent) {
  connect(this, &QSpinBox::valueChanged, this, [this] { Change(); });
}

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
  connect(this, &QPlainTextEdit::textChanged, this, [this] { Change(); });
  // The stored alignment is applied at once, so it holds before any SetAlignment.
  ApplyAlignment();
}
std::u16string TMemo::Text() const { return FromQString(toPlainText()); }
void TMemo::SetText(const std::u16string& text) { setPlainText(ToQString(text)); }

std::vector<std::u16string> TMemo::Lines() const {
  std::vector<std::u16string> lines;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
    lines.push_back(FromQString(block.text()));
  // An empty editor still has one empty block, which is reported as no lines.
  if (lines.size() == 1 && lines.front().empty()) lines.clear();
  return lines;
}

void TMemo::AddLine(const std::u16string& line) { appendPlainText(ToQString(line)); }

void TMemo::SetAlignment(Qt::Alignment alignment) {
  FAlignment = alignment;
  ApplyAlignment();
}

void TMemo::ApplyAlignment() {
  QTextOption option = document()->defaultTextOption();
  // visualAlignment turns a leading or trailing alignment into left or right for the current
  // direction, which is why changeEvent applies it again.
  option.setAlignment(QStyle::visualAlignment(layoutDirection(), FAlignment));
  document()->setDefaultTextOption(option);
}

void TMemo::changeEvent(QEvent* event) {
  QPlainTextEdit::changeEvent(event);
  if (event->type() == QEvent::LayoutDirectionChange) ApplyAlignment();
}

int32_t TMemo::SelStart() const { return textCursor().selectionStart(); }

void TMemo::SetSelStart(int32_t start) {
  QTextCursor cursor = textCursor();
  // characterCount includes the final paragraph separator, so the last cursor position is
  // characterCount - 1. For example, "abc" counts 4, and its positions run from 0 to 3.
  cursor.setPosition(std::clamp(start, 0, int32_t(document()->characterCount() - 1)));
  setTextCursor(cursor);
}

int32_t TMemo::SelLength() const {
  QTextCursor cursor = textCursor();
  return cursor.selectionEnd() - cursor.selectionStart();
}

void TMemo::SetSelLength(int32_t length) {
  QTextCursor cursor = textCursor();
  int32_t start = cursor.selectionStart();
  // The selection keeps its start and reaches at most the end of the text; a negative length
  // leaves it empty. In "abc", start 1 with length 10 ends at 3.
  int32_t end = std::clamp(start + std::max(length, 0), start, int32_t(document()->characterCount() - 1));
  cursor.setPosition(start);
  cursor.setPosition(end, QTextCursor::KeepAnchor);
  setTextCursor(cursor);
}

std::u16string TMemo::SelText() const {
  // Qt marks line breaks inside a selection with U+2029.
  return FromQString(textCursor().selectedText().replace(QChar::ParagraphSeparator, QChar(u'\n')));
}

TColorEdit::TColorEdit(QWidget* parent) : QPushButton(parent) {
  connect(this, &QPushButton::clicked, this, [this] { ButtonClick(); });
  SetSelectedColor(clBlack);
}

void TColorEdit::SetSelectedColor(TColor color) {
  // The swatch is redrawn on every call, but OnChange runs only when the colour really changes.
  bool changed = color != FColor;
  FColor = color;
  QPixmap swatch(16, 16);
  swatch.fill(ToQColor(color));
  setIcon(QIcon(swatch));
  if (changed && OnChange) OnChange();
}

void TColorEdit::ButtonClick() {
  if (!PickColor) return;
  // An empty result from PickColor leaves the colour as it was.
  if (std::optional<TColor> picked = PickColor(FColor)) SetSelectedColor(*picked);
}

TFontComboBox::TFontComboBox(QWidget* parent) : QFontComboBox(parent) {
  connect(this, &QFontComboBox::currentFontChanged, this, [this] {
    if (OnChange) OnChange();
  });
}
std::u16string TFontComboBox::FontName() const { return FromQString(currentFont().family()); }
void TFontComboBox::SetFontName(const std::u16string& name) { setCurrentFont(QFont(ToQString(name))); }

namespace {

struct TNamedColor {
  const char16_t* Name;
  TColor Color;
};

// The colours the list offers, in the order shown.
constexpr TNamedColor ListedColors[] = {
    {u"clBlack", 0x000000}, {u"clMaroon", 0x000080}, {u"clGreen", 0x008000}, {u"clOlive", 0x008080},
    {u"clNavy", 0x800000},  {u"clPurple", 0x800080}, {u"clTeal", 0x808000},  {u"clGray", 0x808080},
    {u"clSilver", 0xC0C0C0}, {u"clRed", 0x0000FF},   {u"clLime", 0x00FF00},  {u"clYellow", 0x00FFFF},
    {u"clBlue", 0xFF0000},  {u"clFuchsia", 0xFF00FF}, {u"clAqua", 0xFFFF00}, {u"clWhite", 0xFFFFFF},
};

}  // namespace

TColorComboBox::TColorComboBox(QWidget* parent) : QComboBox(parent) {
  for (const TNamedColor& named : ListedColors) {
    QPixmap swatch(16, 16);
    swatch.fill(ToQColor(named.Color));
    // Dropping the first two characters lists "clBlack" as "Black"; the colour itself is stored as
    // the item's data, where SelectedColor and findData read it.
    addItem(QIcon(swatch), ToQString(named.Name).mid(2), QVariant(named.Color));
  }
  connect(this, &QComboBox::currentIndexChanged, this, [this] {
    if (OnChange) OnChange();
  });
}

// With no item selected, black is reported.
TColor TColorComboBox::SelectedColor() const { return currentIndex() < 0 ? clBlack : TColor(currentData().toInt()); }

void TColorComboBox::SetSelectedColor(TColor color) {
  int index = findData(QVariant(color));
  // A colour missing from the list is appended under QColor's "#rrggbb" name, so later calls find
  // it as data.
  if (index < 0) {
    QPixmap swatch(16, 16);
    swatch.fill(ToQColor(color));
    addItem(QIcon(swatch), ToQColor(color).name(), QVariant(color));
    index = count() - 1;
  }
  // A changed index fires OnChange through the connected signal.
  setCurrentIndex(index);
}
