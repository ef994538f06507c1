// Where the laid-out lines of a document put their ink: each line drawn
// alone on a clear picture, so that its marks count wherever they reach,
// beyond its own line box too. What a person sees as a mark over the line
// above, or cut off by the top of a view, is ink of one line reaching into
// another's rows or above the document. PauseMarkGaps finds how far each
// pause mark stands above its word. Header only: the window layer's tests
// and both programs' tests use it.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextCursor>
#include <QTextLayout>
#include <algorithm>
#include <memory>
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

// A Quranic pause mark (small high seen, qaf, meem, lam-alef, jeem, three
// dots, seen) and how far above the ink beneath it it is drawn.
struct TMarkGap {
  int Block = 0;
  int Line = 0;
  // The mark's columns in the line's picture.
  int Left = 0;
  int Right = 0;
  // Clear rows between the mark's lowest ink and the highest ink under it.
  int Gap = 0;
};

inline bool IsPauseMark(QChar character) { return character.unicode() >= 0x06D6 && character.unicode() <= 0x06DC; }

// The line drawn alone on a clear picture of the given size, its top
// Reach rows down.
inline QImage LinePicture(const QTextLayout& layout, const QTextLine& line, const QSize& size) {
  QImage picture(size, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  line.draw(&painter, QPointF(layout.position().x(), -line.y() + Reach));
  return picture;
}

inline bool Inked(const QImage& picture, int x, int y) {
  return qAlpha(reinterpret_cast<const QRgb*>(picture.constScanLine(y))[x]) > InkAlpha;
}

// Every pause mark of the document where it is drawn, found as what a line
// inks as it is and not with its pause marks drawn clear; the ink under a
// mark is that of the same columns below it. A mark with nothing under it
// is left out.
inline std::vector<TMarkGap> PauseMarkGaps(QTextDocument& document) {
  const QSizeF size = document.size();  // lays the document out
  const std::unique_ptr<QTextDocument> unmarked(document.clone());
  for (QTextBlock block = unmarked->begin(); block.isValid(); block = block.next()) {
    const QString text = block.text();
    for (int index = 0; index < text.size(); ++index)
      if (IsPauseMark(text[index])) {
        QTextCursor mark(block);
        mark.setPosition(block.position() + index);
        mark.setPosition(block.position() + index + 1, QTextCursor::KeepAnchor);
        QTextCharFormat clear;
        clear.setForeground(Qt::transparent);
        mark.mergeCharFormat(clear);
      }
  }
  unmarked->setTextWidth(document.textWidth());
  unmarked->size();
  std::vector<TMarkGap> gaps;
  QTextBlock shownBlock = document.begin();
  for (QTextBlock block = unmarked->begin(); block.isValid(); block = block.next(), shownBlock = shownBlock.next()) {
    const QString text = block.text();
    // The two are compared line by line where they break alike.
    if (std::none_of(text.begin(), text.end(), IsPauseMark) ||
        block.layout()->lineCount() != shownBlock.layout()->lineCount())
      continue;
    for (int index = 0; index < block.layout()->lineCount(); ++index) {
      const int width = int(size.width()) + 1;
      const QTextLine shownLine = shownBlock.layout()->lineAt(index);
      const QSize pictureSize(width, int(shownLine.height()) + 2 * Reach);
      const QImage shown = LinePicture(*shownBlock.layout(), shownLine, pictureSize);
      const QImage plain = LinePicture(*block.layout(), block.layout()->lineAt(index), pictureSize);
      // The rows of each column the marks alone ink.
      std::vector<int> markBottom(size_t(width), -1);
      for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < width; ++x)
          if (Inked(shown, x, y) && !Inked(plain, x, y)) markBottom[size_t(x)] = y;
      for (int left = 0; left < width;) {
        if (markBottom[size_t(left)] < 0) {
          ++left;
          continue;
        }
        int right = left;
        int bottom = markBottom[size_t(left)];
        while (right + 1 < width && markBottom[size_t(right + 1)] >= 0) bottom = std::max(bottom, markBottom[size_t(++right)]);
        int beneath = shown.height();
        for (int x = left; x <= right; ++x)
          for (int y = bottom + 1; y < beneath; ++y)
            if (Inked(plain, x, y)) {
              beneath = y;
              break;
            }
        if (beneath < shown.height()) gaps.push_back({shownBlock.blockNumber(), index, left, right, beneath - bottom - 1});
        left = right + 1;
      }
    }
  }
  return gaps;
}

// The pause marks drawn more than maxGap rows above the ink beneath them:
// "block 4 line 1 columns 120..134: 37 rows over its word".
inline std::vector<std::string> FloatingPauseMarks(QTextDocument& document, int maxGap) {
  std::vector<std::string> faults;
  for (const TMarkGap& mark : PauseMarkGaps(document))
    if (mark.Gap > maxGap)
      faults.push_back("block " + std::to_string(mark.Block) + " line " + std::to_string(mark.Line) + " columns " +
                       std::to_string(mark.Left) + ".." + std::to_string(mark.Right) + ": " + std::to_string(mark.Gap) +
                       " rows over its word");
  return faults;
}

}  // namespace line_ink
