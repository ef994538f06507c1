/*
 * The reminder notice window: a read-only, right-to-left memo above a centred dismiss button. The
 * window places itself at the work area's corner each time it is shown, and its close handler
 * stops the player it owns. An event filter catches Escape pressed in the memo and passes it to
 * RzMemo1KeyPress, which closes the window, as the button does.
 */
#include "daybook/uTodoView.h"

#include <QKeyEvent>

#include "daybook/uPray.h"

namespace utodoview {

constexpr int32_t ViewWidth = 300;
constexpr int32_t ViewHeight = 170;
constexpr int32_t Margin = 8;
constexpr int32_t ButtonWidth = 90;
constexpr int32_t ButtonHeight = 28;
// The Escape key's character, which dismisses the notice from its memo.
constexpr char16_t EscapeKey = 27;

// Hands the memo's Escape key to the window.
class TEscapeFilter final : public QObject {
 public:
  TEscapeFilter(TfTodoView& view) : QObject(&view), FView(view) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      FView.RzMemo1KeyPress(EscapeKey);
      // Returning true consumes the key, so the read-only memo never receives Escape.
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  TfTodoView& FView;
};

}  // namespace utodoview

TfTodoView::TfTodoView(std::unique_ptr<TMediaPlayer> player) : MediaPlayer1(std::move(player)) {
  SetCaption(TodoViewCaption);
  SetStayOnTop(true);
  // Dismissed whatever window of the program is modal meanwhile.
  SetNeverBlocked(true);
  SetClientSize(utodoview::ViewWidth, utodoview::ViewHeight);
  setLayoutDirection(Qt::RightToLeft);
  RzMemo1 = new TMemo(this);
  RzMemo1->SetReadOnly(true);
  RzMemo1->SetAlignment(Qt::AlignRight | Qt::AlignAbsolute);
  // The memo's height is 170 - 3*8 - 28 = 118, so it ends at y 126, one margin above the button's
  // top at 134.
  RzMemo1->setGeometry(utodoview::Margin, utodoview::Margin, utodoview::ViewWidth - 2 * utodoview::Margin,
                       utodoview::ViewHeight - 3 * utodoview::Margin - utodoview::ButtonHeight);
  RzMemo1->installEventFilter(new utodoview::TEscapeFilter(*this));
  Button1 = new TButton(this);
  Button1->SetCaption(TodoViewDismiss);
  // Centred horizontally: (300 - 90) / 2 = 105.
  Button1->setGeometry((utodoview::ViewWidth - utodoview::ButtonWidth) / 2,
                       utodoview::ViewHeight - utodoview::Margin - utodoview::ButtonHeight, utodoview::ButtonWidth,
                       utodoview::ButtonHeight);
  Button1->OnClick = [this] { Button1Click(); };
  OnShow = [this](TForm&) { FormActivate(); };
  OnClose = [this](TForm&, TCloseAction&) { FormClose(); };
}

// Runs on every show, so a reused window is placed again.
void TfTodoView::FormActivate() { PlaceAtWorkAreaCorner(*this); }

void TfTodoView::FormClose() { MediaPlayer1->Stop(); }

void TfTodoView::RzMemo1KeyPress(char16_t key) {
  if (key == utodoview::EscapeKey) Close();
}
