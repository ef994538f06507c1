// Pictures of windows for the README, and the checks that they show
// something.
//
// SaveScreenshot renders a widget (shown or not) to a PNG named after the
// picture, in the build's "screenshots" folder and nowhere else: a name is
// letters, digits, "-" and "_" only, so no path can lead out of it.
// tools/screenshots.sh copies the pictures into docs/ by hand.
#pragma once

#include <QImage>
#include <QRect>
#include <string>

class QWidget;

// The folder the pictures go to.
std::string ScreenshotFolder();

// Renders widget into ScreenshotFolder()/<name>.png and returns the
// picture; raises EInvalidGraphic for a bad name or a failed write.
QImage SaveScreenshot(QWidget& widget, const std::string& name);

// The smallest rectangle holding every pixel that differs from the
// picture's top-left pixel (its background); empty when the picture is
// blank.
QRect InkBounds(const QImage& image);
