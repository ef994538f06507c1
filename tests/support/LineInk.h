// Where the laid-out lines of a document put their ink: each line drawn
// alone on a clear picture, so that its marks count wherever they reach,
// beyond its own line box too. What a person sees as a mark over the line
// above, or cut off by the top of a view, is ink of one line reaching into
// another's rows or above the document. Header only: the window layer's
// tests and both programs' tests use it.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <string>
#include <vector>

namespace line_ink {

struct TLineInk {
  int Block = 0;
  int Line = 0;
  // Rows from Top to Bottom (both inked) in document coordinates.
  int Top = 0;
  int Bottom = 0;
};

// Pixels fainter than this are the edge of a stroke's smoothing, not ink.
constexpr int InkAlpha = 96;
// How far a mark may reach beyond its line box and still be seen here.
constexpr int Reach = 200;

// The ink rows of every line of the document, in document order; lines
// without ink (empty, or only a picture) are left out.
inline std::vector<TLineInk> LineInks(QTextDocument& document) {
  const QSizeF size = document.size();  // lays the document out
  std::vector<TLineInk> inks;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    QTextLayout* layout = block.layout();
    for (int index = 0; index < layout->lineCount(); ++index) {
      const QTextLine line = layout->lineAt(index);
      const qreal lineTop = layout->position().y() + line.y();
      QImage picture(int(size.width()) + 1, int(line.height()) + 2 * Reach, QImage::Format_ARGB32_Premultiplied);
      picture.fill(Qt::transparent);
      {
        QPainter painter(&picture);
        line.draw(&painter, QPointF(layout->position().x(), layout->position().y() - lineTop + Reach));
      }
      int top = -1;
      int bottom = -1;
      for (int y = 0; y < picture.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x)
          if (qAlpha(row[x]) > InkAlpha) {
            if (top < 0) top = y;
            bottom = y;
            break;
          }
      }
      if (top < 0) continue;
      const int shift = int(lineTop) - Reach;
      inks.push_back({block.blockNumber(), index, top + shift, bottom + shift});
    }
  }
  return inks;
}

// Where one line's ink reaches into the rows of the line before it, or
// above the document's top: "block 3 line 0 (ink 40..80) over block 2
// line 0 (ink 20..52)".
inline std::vector<std::string> InkOverlaps(QTextDocument& document) {
  const std::vector<TLineInk> inks = LineInks(document);
  auto name = [](const TLineInk& ink) {
    return "block " + std::to_string(ink.Block) + " line " + std::to_string(ink.Line) + " (ink " +
           std::to_string(ink.Top) + ".." + std::to_string(ink.Bottom) + ")";
  };
  std::vector<std::string> faults;
  for (size_t index = 0; index < inks.size(); ++index) {
    if (index == 0 && inks[index].Top < 0) faults.push_back(name(inks[index]) + " above the top");
    if (index > 0 && inks[index].Top <= inks[index - 1].Bottom)
      faults.push_back(name(inks[index]) + " over " + name(inks[index - 1]));
  }
  return faults;
}

}  // namespace line_ink
