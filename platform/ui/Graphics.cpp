/*
 * Converts between the stored 0x00BBGGRR colour and QColor; the three named desktop colours follow
 * the application palette as it is when called.
 */
#include "platform/ui/Graphics.h"

#include <QApplication>
#include <QPalette>

QColor ToQColor(TColor color) {
  if (color == clBtnFace) return QApplication::palette().color(QPalette::Button);
  if (color == clWindow) return QApplication::palette().color(QPalette::Base);
  if (color == clWindowText) return QApplication::palette().color(QPalette::Text);
  uint32_t bits = uint32_t(color);
  // Red is the low byte: 0x00336699 gives red 0x99, green 0x66 and blue 0x33, and any top byte is
  // dropped.
  return QColor(int(bits & 0xFF), int((bits >> 8) & 0xFF), int((bits >> 16) & 0xFF));
}

TColor FromQColor(const QColor& color) {
  return TColor(uint32_t(color.red()) | (uint32_t(color.green()) << 8) | (uint32_t(color.blue()) << 16));
}
