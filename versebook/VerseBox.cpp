/*
 * Replaces the memo's own painting. paintEvent walks the visible blocks in order, and for each one
 * first fills the highlight band behind its selected characters and then draws the block's whole
 * layout over it. SetVerse sets the text and widens the document margin by the room the pause
 * marks need.
 */
#include "versebook/VerseBox.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>

#include "platform/ui/RichView.h"

namespace {

// The room around the text, as Qt's memo leaves it, to which the marks
// over the first line add theirs.
constexpr qreal TextMargin = 4;

}  // namespace

TVerseBox::TVerseBox(QWidget* parent) : TMemo(parent) {}

void TVerseBox::SetVerse(const std::u16string& verse) {
  SetText(verse);
  // The room returned for the raised marks is added to the base margin, so the marks over the
  // first line are not clipped.
  document()->setDocumentMargin(TextMargin + SetPauseMarksOnTheirWords(*document()));
}

void TVerseBox::PaintSelectionBand(QPainter& painter, const QTextBlock& block, const QPointF& topLeft) const {
  const QTextCursor cursor = textCursor();
  // Selection ends are document positions; subtracting the block's start makes them
  // block-relative. A selection outside this block is left with no overlap on any line and is
  // skipped below.
  const int start = cursor.selectionStart() - block.position();
  const int end = cursor.selectionEnd() - block.position();
  if (start >= end) return;
  const QTextLayout& layout = *block.layout();
  for (int index = 0; index < layout.lineCount(); ++index) {
    const QTextLine line = layout.lineAt(index);
    const int from = std::max(start, line.textStart());
    const int to = std::min(end, line.textStart() + line.textLength());
    if (from >= to) continue;
    // In right-to-left text the x of `to` can lie left of the x of `from`, so the band spans from
    // the smaller to the larger.
    const qreal left = std::min(line.cursorToX(from), line.cursorToX(to));
    const qreal right = std::max(line.cursorToX(from), line.cursorToX(to));
    painter.fillRect(QRectF(left, line.y(), right - left, line.height()).translated(topLeft),
                     palette().brush(QPalette::Highlight));
  }
}

void TVerseBox::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  painter.setPen(palette().color(QPalette::Text));
  const QPointF offset = contentOffset();
  for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
    const QRectF box = blockBoundingGeometry(block).translated(offset);
    // Blocks come in document order, so once one starts below the exposed area no later block can
    // show.
    if (box.top() > event->rect().bottom()) break;
    if (!block.isVisible() || box.bottom() < event->rect().top()) continue;
    // The band is painted first so the glyphs, drawn once, lie over it.
    PaintSelectionBand(painter, block, box.topLeft());
    block.layout()->draw(&painter, box.topLeft());
  }
}
