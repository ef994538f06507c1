// The richer controls: pictures, pages, lists, menus, timers.
//
// Pictures (PNG or JPEG, told apart by their content) load from a file, a
// stream or a BLOB field; a picture that does not decode raises
// EInvalidGraphic and leaves the old one. The page control shows one page
// at a time and never its tabs: the programs bring pages forward by code.
// TTimer fires OnTimer every Interval milliseconds while Enabled; Timer()
// raises it directly. A slide show steps through its pictures on its own
// timer. A page scroller scrolls one way, horizontally or vertically,
// and paints its own colour around the panel it holds.
#pragma once

#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/Exceptions.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/StdCtrls.h"

class TStream;
class TBlobField;

class EInvalidGraphic : public Exception {
  using Exception::Exception;
};

// Decodes PNG or JPEG bytes; raises EInvalidGraphic when they are neither.
QPixmap DecodePicture(const QByteArray& bytes);
// The rest of the stream from its position.
QByteArray ReadRest(TStream& stream);

class TImage : public QLabel {
 public:
  explicit TImage(QWidget* parent = nullptr);
  void LoadFromFile(const std::u16string& path);
  void LoadFromStream(TStream& stream);
  void LoadFromBlob(const TBlobField& field);
  void SetPicture(const QPixmap& picture);
  const QPixmap& Picture() const { return FPicture; }
  bool Empty() const { return FPicture.isNull(); }
  // Scales the picture to the control's size. A stretched picture takes
  // the room it is given and asks for none: the picture scaled to a large
  // control never keeps a layout (and its window) that large.
  void SetStretch(bool stretch);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  std::u16string Hint() const;
  void SetHint(const std::u16string& hint);

  void Click() { if (OnClick) OnClick(); }
  void MouseEnter() { if (OnMouseEnter) OnMouseEnter(); }
  void MouseLeave() { if (OnMouseLeave) OnMouseLeave(); }
  TNotifyEvent OnClick;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowPicture();

  QPixmap FPicture;
  bool FStretch = false;
};

// A label on a background running from one colour to another.
class TGradientLabel : public TLabel {
 public:
  explicit TGradientLabel(QWidget* parent = nullptr);
  void SetColors(TColor from, TColor to);
  // Left to right when true, else top to bottom.
  void SetHorizontal(bool horizontal);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TColor FFrom = clWhite;
  TColor FTo = clBtnFace;
  bool FHorizontal = true;
};

class TPageControl : public QStackedWidget {
 public:
  explicit TPageControl(QWidget* parent = nullptr);
  // A new page at the end, owned by the control.
  QWidget* AddPage(const std::u16string& caption);
  int32_t PageCount() const { return count(); }
  QWidget* Pages(int32_t index) const { return widget(index); }
  QWidget* ActivePage() const { return currentWidget(); }
  void SetActivePage(QWidget* page);
  int32_t ActivePageIndex() const { return currentIndex(); }
  void SetActivePageIndex(int32_t index) { SetActivePage(widget(index)); }
  // The colour behind the pages.
  TColor Color() const { return FColor; }
  void SetColor(TColor color);
  TNotifyEvent OnChange;

 private:
  TColor FColor = clBtnFace;
};

enum TPageScrollerOrientation : uint8_t { soHorizontal, soVertical };

// Scrolls a panel that is larger than the control, along its orientation
// only (horizontal at first); it has no frame of its own.
class TPageScroller : public QScrollArea {
 public:
  explicit TPageScroller(QWidget* parent = nullptr);
  // The scrolled panel, owned by the scroller.
  QWidget* Content() const { return widget(); }
  void SetContentSize(int32_t width, int32_t height);
  // Puts panel in place of the scrolled panel; the scroller owns it.
  void SetContent(QWidget* panel);
  TPageScrollerOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TPageScrollerOrientation orientation);
  TColor Color() const { return FColor; }
  void SetColor(TColor color);

 private:
  TPageScrollerOrientation FOrientation = soHorizontal;
  TColor FColor = clBtnFace;
};

// A flat button showing a picture (a PNG from a stream), with a hint.
class TPictureButton : public QToolButton {
 public:
  explicit TPictureButton(QWidget* parent = nullptr);
  void LoadPicture(TStream& stream);
  void LoadPicture(const QByteArray& bytes);
  bool HasPicture() const { return !icon().isNull(); }
  std::u16string Hint() const;
  void SetHint(const std::u16string& hint);
  void Click() { if (OnClick) OnClick(); }
  TNotifyEvent OnClick;
};

// A list in report style: columns with headers and rows of texts.
class TListView : public QTreeWidget {
 public:
  explicit TListView(QWidget* parent = nullptr);
  void SetColumns(const std::vector<std::u16string>& captions, const std::vector<int32_t>& widths = {});
  // Adds a row: the caption, then one text per further column.
  void AddItem(const std::u16string& caption, const std::vector<std::u16string>& subItems = {});
  void Clear() { clear(); }
  int32_t ItemCount() const { return topLevelItemCount(); }
  std::u16string ItemText(int32_t row, int32_t column) const;
  // The chosen row, or -1.
  int32_t ItemIndex() const;
  void SetItemIndex(int32_t row);
  void DblClick() { if (OnDblClick) OnDblClick(); }
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
};

// A menu of commands, each with an optional picture.
class TPopupMenu : public QMenu {
 public:
  explicit TPopupMenu(QWidget* parent = nullptr);
  QAction* AddItem(const std::u16string& caption, TNotifyEvent onClick, const QByteArray& pngPicture = {});
  void AddSeparator() { addSeparator(); }
  int32_t ItemCount() const { return int32_t(actions().size()); }
  // Runs the command of item index, as a click would.
  void ClickItem(int32_t index);
  void Popup(int32_t x, int32_t y) { popup(QPoint(x, y)); }
};

class TTimer : public QObject {
 public:
  explicit TTimer(QObject* parent = nullptr);
  int32_t Interval() const { return FInterval; }
  void SetInterval(int32_t milliseconds);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool enabled);
  void Timer() { if (OnTimer) OnTimer(); }
  TNotifyEvent OnTimer;

 private:
  void Apply();

  QTimer FTimer;
  int32_t FInterval = 1000;
  bool FEnabled = true;
};

// Shows its pictures one after another, Interval milliseconds each.
class TSlideShow : public TImage {
 public:
  explicit TSlideShow(QWidget* parent = nullptr);
  void AddPicture(const QPixmap& picture);
  // Adds every PNG or JPEG file of the folder (a file-system path), in the
  // order of their names; other files and a missing folder add nothing.
  // The number of pictures added.
  int32_t AddFolder(const std::string& folder);
  void Clear();
  int32_t PictureCount() const { return int32_t(FPictures.size()); }
  int32_t Current() const { return FCurrent; }
  int32_t Interval() const { return FTimer.Interval(); }
  void SetInterval(int32_t milliseconds) { FTimer.SetInterval(milliseconds); }
  void Start() { FTimer.SetEnabled(true); }
  void Stop() { FTimer.SetEnabled(false); }
  bool Running() const { return FTimer.Enabled(); }
  // Shows the next picture, after the last the first.
  void Step();
  void DblClick() { if (OnDblClick) OnDblClick(); }
  TNotifyEvent OnDblClick;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  std::vector<QPixmap> FPictures;
  int32_t FCurrent = -1;
  TTimer FTimer;
};
