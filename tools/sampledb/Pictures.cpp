#include "tools/sampledb/Pictures.h"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include "tools/sampledb/SampleRows.h"

namespace sampledb {

namespace {

// The largest side a picture may have; the largest layout picture is a
// window background well below it.
constexpr int32_t MaxSide = 4096;
// The first and last layout picture numbers; 32 is not used by the window.
constexpr int32_t FirstLayoutPicture = 6;
constexpr int32_t LastLayoutPicture = 43;
constexpr int32_t UnusedLayoutPicture = 32;

QColor Colour(uint32_t argb) { return QColor::fromRgba(argb); }

void DrawShape(QPainter& painter, const TPictureSpec& spec) {
  const double w = spec.Width, h = spec.Height;
  const QRectF inner(w * 0.2, h * 0.2, w * 0.6, h * 0.6);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Colour(spec.ShapeColor));
  switch (spec.Shape) {
    case TShape::None:
      break;
    case TShape::Circle:
      painter.drawEllipse(inner);
      break;
    case TShape::RoundedBox:
      painter.drawRoundedRect(inner, w * 0.1, h * 0.1);
      break;
    case TShape::ArrowLeft:
      painter.drawPolygon(QPolygonF({{w * 0.75, h * 0.2}, {w * 0.25, h * 0.5}, {w * 0.75, h * 0.8}}));
      break;
    case TShape::ArrowRight:
      painter.drawPolygon(QPolygonF({{w * 0.25, h * 0.2}, {w * 0.75, h * 0.5}, {w * 0.25, h * 0.8}}));
      break;
    case TShape::Cross:
      painter.drawRect(QRectF(w * 0.2, h * 0.42, w * 0.6, h * 0.16));
      painter.drawRect(QRectF(w * 0.42, h * 0.2, w * 0.16, h * 0.6));
      break;
    case TShape::Bars:
      for (int i = 0; i < 3; ++i) painter.drawRect(QRectF(w * 0.2, h * (0.25 + 0.2 * i), w * 0.6, h * 0.1));
      break;
  }
}

TPictureSpec Panel(int32_t width, int32_t height, uint32_t top, uint32_t bottom) {
  return {width, height, top, bottom, TShape::None, 0};
}

TPictureSpec Button(TShape shape, uint32_t top, uint32_t bottom) {
  return {48, 48, top, bottom, shape, 0xFFFFFFFF};
}

}  // namespace

namespace {

QImage DrawImage(const TPictureSpec& spec) {
  if (spec.Width < 1 || spec.Height < 1 || spec.Width > MaxSide || spec.Height > MaxSide)
    throw ESampleData("picture size out of range");
  QImage image(spec.Width, spec.Height, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient gradient(0, 0, 0, spec.Height);
    gradient.setColorAt(0, Colour(spec.TopColor));
    gradient.setColorAt(1, Colour(spec.BottomColor));
    painter.fillRect(image.rect(), gradient);
    DrawShape(painter, spec);
  }
  return image;
}

std::string Encode(const QImage& image, const char* format, int quality) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, format, quality)) throw ESampleData(std::string("the ") + format + " writer failed");
  return std::string(bytes.constData(), size_t(bytes.size()));
}

}  // namespace

std::string DrawPng(const TPictureSpec& spec) { return Encode(DrawImage(spec), "PNG", -1); }

std::string DrawJpeg(const TPictureSpec& spec) {
  // JPEG has no transparency: the picture is laid on white.
  QImage opaque(spec.Width, spec.Height, QImage::Format_RGB32);
  opaque.fill(Qt::white);
  const QImage drawn = DrawImage(spec);
  {
    QPainter painter(&opaque);
    painter.drawImage(0, 0, drawn);
  }
  return Encode(opaque, "JPEG", JpegQuality);
}

std::vector<TLayoutPicture> LayoutPictures() {
  // Green panels and buttons, the shape telling the buttons apart.
  constexpr uint32_t Light = 0xFF4F9A3A, Dark = 0xFF1E4D16, Pale = 0xFFE8F2E0, Cream = 0xFFF7F0D8;
  const TShape buttonShapes[] = {TShape::Circle, TShape::RoundedBox, TShape::Cross, TShape::Bars};
  std::vector<TLayoutPicture> pictures;
  for (int32_t id = FirstLayoutPicture; id <= LastLayoutPicture; ++id) {
    if (id == UnusedLayoutPicture) continue;
    TPictureSpec spec;
    if (id == 6 || id == 7) {
      spec = Panel(260, 200, Pale, Cream);  // the prayer and the day panels
    } else if (id == 8) {
      spec = Button(TShape::ArrowLeft, Light, Dark);  // next day
    } else if (id == 9) {
      spec = Button(TShape::ArrowRight, Light, Dark);  // prior day
    } else {
      spec = Button(buttonShapes[size_t(id) % std::size(buttonShapes)], Light, Dark);
    }
    pictures.push_back({id, spec});
  }
  return pictures;
}

}  // namespace sampledb
