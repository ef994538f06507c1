/*
 * Renders a widget to a PNG in one fixed folder and finds where a picture differs from its
 * background. SaveScreenshot checks the name, creates the folder, grabs the widget and writes the
 * file in that order, so a refused name creates nothing. InkBounds takes the top-left pixel as the
 * background colour.
 */
#include "platform/ui/Screenshot.h"

#include <QDir>
#include <QWidget>
#include <algorithm>

#include "platform/ui/ExtCtrls.h"

#ifndef ZIX_SCREENSHOT_FOLDER
// A build definition may choose the folder; the default is a relative path, so QDir resolves it
// against the working directory.
#define ZIX_SCREENSHOT_FOLDER "screenshots"
#endif

namespace {

bool IsPictureName(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

}  // namespace

std::string ScreenshotFolder() { return ZIX_SCREENSHOT_FOLDER; }

QImage SaveScreenshot(QWidget& widget, const std::string& name) {
  if (!IsPictureName(name)) throw EInvalidGraphic("Invalid screenshot name \"" + name + "\"");
  QString folder = QString::fromStdString(ScreenshotFolder());
  if (!QDir().mkpath(folder)) throw EInvalidGraphic("Cannot create folder \"" + ScreenshotFolder() + "\"");
  QImage image = widget.grab().toImage();
  QString path = folder + "/" + QString::fromStdString(name) + ".png";
  if (!image.save(path, "PNG")) throw EInvalidGraphic("Cannot write \"" + path.toStdString() + "\"");
  return image;
}

QRect InkBounds(const QImage& image) {
  if (image.isNull()) return {};
  QRgb background = image.pixel(0, 0);
  // The bounds start inverted (left and top past the last pixel, right and bottom at -1), so right
  // stays -1 only when no pixel differs. For example, a single differing pixel at (3,5) gives a
  // 1x1 rectangle at (3,5), because QRect's corner points are inclusive.
  int left = image.width(), top = image.height(), right = -1, bottom = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != background) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}
