/*
 * Loads PNG and JPEG pictures into Qt widgets and builds the richer controls on top of Qt's own.
 * Every load, whether from a file, stream, BLOB or byte array, ends in DecodePicture, which picks
 * the format from the bytes and throws EInvalidGraphic before anything is shown. Each source is
 * held to MaxPictureBytes before or while its bytes are gathered. Qt signals and overridden
 * handlers are turned into TNotifyEvent callbacks, each called only when set. The slide show is an
 * image stepped by its own TTimer, whose Apply keeps the Qt timer in line with Interval and
 * Enabled.
 */
#include "platform/ui/ExtCtrls.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "platform/db/BlobField.h"
#include "platform/os/Stream.h"
#include "platform/os/Text.h"
#include "platform/ui/QtText.h"

namespace {

// Pictures larger than this are refused rather than decoded: no picture
// the programs ship or store comes near it.
constexpr int64_t MaxPictureBytes = 64 * 1024 * 1024;

// A stream that appends whatever is written to a byte array.
class TByteArrayWriter : public TStream {
 public:
  // Serves only as the target of a BLOB field's SaveToStream: reads give nothing, and every seek
  // answers the array's size, the end where writes go.
  explicit TByteArrayWriter(QByteArray& bytes) : FBytes(bytes) {}
  void SetSize(int64_t newSize) override { FBytes.resize(qsizetype(newSize)); }
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    // The check comes before appending, so an oversized BLOB throws while it is still being
    // written, before all its bytes are held.
    if (FBytes.size() + count > MaxPictureBytes) throw EInvalidGraphic("Picture too large");
    FBytes.append(static_cast<const char*>(buffer), qsizetype(count));
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    (void)offset;
    (void)origin;
    return FBytes.size();
  }

 private:
  QByteArray& FBytes;
};

}  // namespace

QPixmap DecodePicture(const QByteArray& bytes) {
  QPixmap picture;
  // The leading signature bytes decide the format, so the file name plays no part, and anything
  // else is refused before Qt is asked.
  bool png = bytes.startsWith("\x89PNG");
  bool jpeg = bytes.startsWith("\xFF\xD8");
  if ((!png && !jpeg) || !picture.loadFromData(bytes, png ? "PNG" : "JPEG"))
    throw EInvalidGraphic("Bitmap image is not valid");
  return picture;
}

QByteArray ReadRest(TStream& stream) {
  // Example: a 1000-byte stream at position 200 leaves 800 bytes to allocate. A position past the
  // end gives a negative count and throws.
  int64_t remaining = stream.Size() - stream.Position();
  if (remaining < 0 || remaining > MaxPictureBytes) throw EInvalidGraphic("Bitmap image is not valid");
  QByteArray bytes(qsizetype(remaining), '\0');
  int64_t read = stream.Read(bytes.data(), remaining);
  // A short read trims the array to what arrived, and a negative result leaves it empty.
  bytes.resize(qsizetype(std::max<int64_t>(read, 0)));
  return bytes;
}

TImage::TImage(QWidget* parent) : QLabel(parent) { setAlignment(Qt::AlignCenter); }

void TImage::LoadFromFile(const std::u16string& path) {
  QFile file(ToQString(path));
  if (!file.open(QIODevice::ReadOnly)) throw EInvalidGraphic("Cannot open file \"" + WideToAnsi(path) + "\"");
  // The size is checked before readAll, so an oversized file is never read into memory.
  if (file.size() > MaxPictureBytes) throw EInvalidGraphic("Bitmap image is not valid");
  // Decoding comes before SetPicture, so a throw leaves the shown picture as it was.
  SetPicture(DecodePicture(file.readAll()));
}

void TImage::LoadFromStream(TStream& stream) { SetPicture(DecodePicture(ReadRest(stream))); }

void TImage::LoadFromBlob(const TBlobField& field) {
  QByteArray bytes;
  TByteArrayWriter writer(bytes);
  field.SaveToStream(writer);
  SetPicture(DecodePicture(bytes));
}

void TImage::SetPicture(const QPixmap& picture) {
  FPicture = picture;
  ShowPicture();
}

void TImage::SetStretch(bool stretch) {
  FStretch = stretch;
  ShowPicture();
}

void TImage::ShowPicture() {
  // A null picture, no stretching or a still-empty size shows the picture unscaled. Scaling always
  // starts from FPicture, so repeated resizes lose no quality.
  if (FPicture.isNull() || !FStretch || size().isEmpty()) {
    setPixmap(FPicture);
    return;
  }
  // The aspect ratio is ignored: the picture fills the control and is distorted when the shapes
  // differ.
  setPixmap(FPicture.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

QSize TImage::sizeHint() const { return FStretch ? FPicture.size() : QLabel::sizeHint(); }

QSize TImage::minimumSizeHint() const { return FStretch ? QSize(0, 0) : QLabel::minimumSizeHint(); }

std::u16string TImage::Hint() const { return FromQString(toolTip()); }
void TImage::SetHint(const std::u16string& hint) { setToolTip(ToQString(hint)); }

void TImage::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // A click counts only when the left button is released inside the control, so dragging out of
  // the control cancels it.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Click();
}

void TImage::enterEvent(QEnterEvent* event) {
  QLabel::enterEvent(event);
  MouseEnter();
}

void TImage::leaveEvent(QEvent* event) {
  QLabel::leaveEvent(event);
  MouseLeave();
}

void TImage::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  if (FStretch) ShowPicture();
}

TGradientLabel::TGradientLabel(QWidget* parent) : TLabel(parent) {}

void TGradientLabel::SetColors(TColor from, TColor to) {
  FFrom = from;
  FTo = to;
  update();
}

void TGradientLabel::SetHorizontal(bool horizontal) {
  FHorizontal = horizontal;
  update();
}

void TGradientLabel::paintEvent(QPaintEvent* event) {
  {
    QPainter painter(this);
    QLinearGradient gradient(rect().topLeft(), FHorizontal ? rect().topRight() : rect().bottomLeft());
    gradient.setColorAt(0, ToQColor(FFrom));
    gradient.setColorAt(1, ToQColor(FTo));
    painter.fillRect(rect(), gradient);
  }
  TLabel::paintEvent(event);
}

TPageControl::TPageControl(QWidget* parent) : QStackedWidget(parent) {
  connect(this, &QStackedWidget::currentChanged, this, [this] {
    if (OnChange) OnChange();
  });
}

QWidget* TPageControl::AddPage(const std::u16string& caption) {
  auto* page = new QWidget(this);
  page->setWindowTitle(ToQString(caption));
  addWidget(page);
  return page;
}

void TPageControl::SetActivePage(QWidget* page) {
  // Null and pages of another control are ignored. SetActivePageIndex relies on this, because an
  // index out of range gives null.
  if (page != nullptr && indexOf(page) >= 0) setCurrentWidget(page);
}

void TPageControl::SetColor(TColor color) {
  FColor = color;
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, ToQColor(color));
  setPalette(palette);
  // Without auto-fill, the palette's Window colour would not be painted behind the pages.
  setAutoFillBackground(true);
}

TPageScroller::TPageScroller(QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setWidget(new QWidget);
  // The panel keeps the size it is given, so the scroll bars appear once it is larger than the
  // view.
  setWidgetResizable(false);
  SetOrientation(soHorizontal);
}

void TPageScroller::SetContentSize(int32_t width, int32_t height) { widget()->resize(width, height); }

void TPageScroller::SetContent(QWidget* panel) { setWidget(panel); }

void TPageScroller::SetOrientation(TPageScrollerOrientation orientation) {
  FOrientation = orientation;
  const bool horizontal = orientation == soHorizontal;
  // The crosswise bar is always off, so scrolling happens only along the orientation.
  setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

void TPageScroller::SetColor(TColor color) {
  FColor = color;
  // The viewport is what shows around the panel, so the colour goes there rather than on the
  // scroll area.
  QPalette palette = viewport()->palette();
  palette.setColor(QPalette::Window, ToQColor(color));
  viewport()->setPalette(palette);
  viewport()->setAutoFillBackground(true);
  update();
}

TPictureButton::TPictureButton(QWidget* parent) : QToolButton(parent) {
  setAutoRaise(true);
  connect(this, &QToolButton::clicked, this, [this] { Click(); });
}

void TPictureButton::LoadPicture(TStream& stream) { LoadPicture(ReadRest(stream)); }

void TPictureButton::LoadPicture(const QByteArray& bytes) {
  QPixmap picture = DecodePicture(bytes);
  setIcon(QIcon(picture));
  // The icon keeps the picture's own size instead of the style's default icon size.
  setIconSize(picture.size());
}

std::u16string TPictureButton::Hint() const { return FromQString(toolTip()); }
void TPictureButton::SetHint(const std::u16string& hint) { setToolTip(ToQString(hint)); }

TListView::TListView(QWidget* parent) : QTreeWidget(parent) {
  setRootIsDecorated(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  connect(this, &QTreeWidget::itemClicked, this, [this] {
    if (OnClick) OnClick();
  });
  connect(this, &QTreeWidget::itemDoubleClicked, this, [this] { DblClick(); });
}

void TListView::SetColumns(const std::vector<std::u16string>& captions, const std::vector<int32_t>& widths) {
  QStringList headers;
  for (const std::u16string& caption : captions) headers << ToQString(caption);
  setColumnCount(int(captions.size()));
  setHeaderLabels(headers);
  // Widths beyond the captions are ignored, and columns without a width keep Qt's default.
  for (size_t column = 0; column < widths.size() && column < captions.size(); ++column)
    setColumnWidth(int(column), widths[column]);
}

void TListView::AddItem(const std::u16string& caption, const std::vector<std::u16string>& subItems) {
  QStringList texts;
  texts << ToQString(caption);
  for (const std::u16string& text : subItems) texts << ToQString(text);
  addTopLevelItem(new QTreeWidgetItem(texts));
}

std::u16string TListView::ItemText(int32_t row, int32_t column) const {
  QTreeWidgetItem* item = topLevelItem(row);
  return item == nullptr ? std::u16string() : FromQString(item->text(column));
}

int32_t TListView::ItemIndex() const {
  QTreeWidgetItem* item = currentItem();
  return item == nullptr ? -1 : indexOfTopLevelItem(item);
}

// A row out of range gives null, which leaves no row current, so ItemIndex then answers -1.
void TListView::SetItemIndex(int32_t row) { setCurrentItem(topLevelItem(row)); }

TPopupMenu::TPopupMenu(QWidget* parent) : QMenu(parent) {}

QAction* TPopupMenu::AddItem(const std::u16string& caption, TNotifyEvent onClick, const QByteArray& pngPicture) {
  QAction* action = addAction(ToQString(caption));
  if (!pngPicture.isEmpty()) action->setIcon(QIcon(DecodePicture(pngPicture)));
  // The handler is moved into the connection, and an empty handler makes the command do nothing.
  connect(action, &QAction::triggered, this, [handler = std::move(onClick)] {
    if (handler) handler();
  });
  return action;
}

void TPopupMenu::ClickItem(int32_t index) {
  QList<QAction*> items = actions();
  // Separators count as items, so indexes match ItemCount. A separator or an out-of-range index
  // runs nothing.
  if (index >= 0 && index < items.size() && !items[index]->isSeparator()) items[index]->trigger();
}

TTimer::TTimer(QObject* parent) : QObject(parent) {
  connect(&FTimer, &QTimer::timeout, this, [this] { Timer(); });
  // This is applied at once, so a new timer runs with its defaults: 1000 milliseconds, enabled.
  Apply();
}

void TTimer::SetInterval(int32_t milliseconds) {
  FInterval = milliseconds;
  Apply();
}

void TTimer::SetEnabled(bool enabled) {
  FEnabled = enabled;
  Apply();
}

// QTimer::start restarts the count, so changing the interval or enabling the timer again while it
// runs begins a full interval anew.
void TTimer::Apply() {
  // A timer of interval 0 never fires, as the programs expect of it.
  if (FEnabled && FInterval > 0)
    FTimer.start(FInterval);
  else
    FTimer.stop();
}

TSlideShow::TSlideShow(QWidget* parent) : TImage(parent) {
  // Disabling comes before the interval is set, so the timer the TTimer started on construction is
  // stopped and the new interval does not restart it.
  FTimer.SetEnabled(false);
  FTimer.SetInterval(3000);
  FTimer.OnTimer = [this] { Step(); };
}

void TSlideShow::AddPicture(const QPixmap& picture) {
  FPictures.push_back(picture);
  // The first picture added shows at once, because FCurrent steps from -1 to 0.
  if (FCurrent < 0) Step();
}

int32_t TSlideShow::AddFolder(const std::string& folder) {
  const QDir files(QString::fromStdString(folder));
  int32_t added = 0;
  // Sorted here, by code units: the same order whatever the locale.
  QStringList names = files.entryList(QDir::Files, QDir::NoSort);
  std::sort(names.begin(), names.end());
  for (const QString& name : names) {
    QFile file(files.filePath(name));
    // Unreadable and oversized files are skipped without being read. A missing folder lists no
    // names and adds 0.
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxPictureBytes) continue;
    try {
      AddPicture(DecodePicture(file.readAll()));
      ++added;
    } catch (const EInvalidGraphic&) {
      // A folder of pictures may hold other files (an index, a note).
    }
  }
  return added;
}

void TSlideShow::mouseDoubleClickEvent(QMouseEvent* event) {
  TImage::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton) DblClick();
}

void TSlideShow::Clear() {
  FPictures.clear();
  // With FCurrent back at -1, the next picture added shows at once. A running timer keeps firing,
  // but Step does nothing while the list is empty.
  FCurrent = -1;
  SetPicture(QPixmap());
}

void TSlideShow::Step() {
  if (FPictures.empty()) return;
  // Example: with 3 pictures, the index wraps from 2 to (2 + 1) % 3 = 0, and from -1 it becomes 0.
  FCurrent = (FCurrent + 1) % int32_t(FPictures.size());
  SetPicture(FPictures[size_t(FCurrent)]);
}
