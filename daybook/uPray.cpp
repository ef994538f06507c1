/*
 * Builds the frameless prayer notice, whose shape and background come from one painted picture: a
 * rounded card with a vertical gradient on a transparent field. The card's mask becomes the
 * window's region, so the corners outside the rounded rectangle are not part of the window. Two
 * gradient labels hold the texts, and a drawn cross closes the window. Each time the window is
 * shown it moves to the bottom-right of the work area. Closing it stops MediaPlayer1 only while
 * AzanState is set.
 */
#include "daybook/uPray.h"

#include "daybook/uDM.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace upray {

constexpr int32_t NoticeWidth = 260;
constexpr int32_t NoticeHeight = 110;
// The card's rounded corners, cut out of the window.
constexpr double CornerRadius = 18.0;
constexpr int32_t CloseSide = 18;
constexpr char16_t CloseHint[] = u"بستن";

QPixmap ClosePicture() {
  QPixmap picture(CloseSide, CloseSide);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0x8B, 0x1A, 0x1A), 2.5));
  // The cross is drawn 4 pixels inside each edge of the 18-pixel square.
  painter.drawLine(QPointF(4, 4), QPointF(CloseSide - 4, CloseSide - 4));
  painter.drawLine(QPointF(CloseSide - 4, 4), QPointF(4, CloseSide - 4));
  return picture;
}

TGradientLabel* MakeNoticeLabel(QWidget* parent, int32_t top, int32_t height) {
  auto* label = new TGradientLabel(parent);
  // Labels are inset 16 pixels on each side, so they are 260 - 32 = 228 wide.
  label->setGeometry(16, top, NoticeWidth - 32, height);
  label->setAlignment(Qt::AlignCenter);
  label->SetColors(TColor(0xF2F8EE), TColor(0xD2EBDC));
  return label;
}

}  // namespace upray

TfPray::TfPray(std::unique_ptr<TMediaPlayer> player) : MediaPlayer1(std::move(player)) {
  // Frameless, but the task list names it.
  SetCaption(ProductTitle);
  SetBorderStyle(bsNone);
  SetStayOnTop(true);
  // Closed whatever window of the program is modal meanwhile.
  SetNeverBlocked(true);
  SetClientSize(upray::NoticeWidth, upray::NoticeHeight);
  setLayoutDirection(Qt::RightToLeft);
  // The one picture serves both as the background and, through its alpha mask, as the window's
  // shape.
  const QPixmap picture = NoticePicture();
  BackImage = new TImage(this);
  BackImage->setGeometry(0, 0, upray::NoticeWidth, upray::NoticeHeight);
  BackImage->SetPicture(picture);
  SetShape(QRegion(picture.mask()));
  // CityLabel spans 26 to 56 and AzanLabel spans 62 to 92, below the closing cross at 6 to 24.
  CityLabel = upray::MakeNoticeLabel(this, 26, 30);
  AzanLabel = upray::MakeNoticeLabel(this, 62, 30);
  Image1 = new TImage(this);
  Image1->setGeometry(12, 6, upray::CloseSide, upray::CloseSide);
  Image1->SetPicture(upray::ClosePicture());
  Image1->SetHint(upray::CloseHint);
  Image1->OnClick = [this] { Image1Click(); };
  OnShow = [this](TForm&) { FormActivate(); };
  OnClose = [this](TForm&, TCloseAction&) { FormClose(); };
}

QPixmap TfPray::NoticePicture() {
  QPixmap picture(upray::NoticeWidth, upray::NoticeHeight);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  card.addRoundedRect(QRectF(0, 0, upray::NoticeWidth, upray::NoticeHeight), upray::CornerRadius,
                      upray::CornerRadius);
  QLinearGradient fill(0, 0, 0, upray::NoticeHeight);
  fill.setColorAt(0, QColor(0xEE, 0xF8, 0xF2));
  fill.setColorAt(1, QColor(0x4A, 0x8F, 0x5E));
  painter.fillPath(card, fill);
  return picture;
}

void TfPray::FormActivate() { PlaceAtWorkAreaCorner(*this); }

void PlaceAtWorkAreaCorner(TForm& form) {
  // The form's own screen is used, else the primary screen; with neither, the window stays where
  // it is.
  QScreen* screen = form.screen() != nullptr ? form.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect work = screen->availableGeometry();
  // The work area's right and bottom edges lie one past its last pixel.
  const int32_t workRight = work.left() + work.width();
  const int32_t workBottom = work.top() + work.height();
  form.SetBounds(workRight - form.width(), workBottom - form.height(), form.width(), form.height());
}

void TfPray::FormClose() {
  // A notice shown before the call has not started the player, so it is stopped only while the
  // call is playing.
  if (AzanState) MediaPlayer1->Stop();
}

void TfPray::Image1Click() { Close(); }
