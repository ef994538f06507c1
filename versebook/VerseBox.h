// The search window's verse box: a read-only memo whose selection is a
// band drawn under the text.
//
// Qt draws a memo's selection by drawing the selected characters' glyphs
// again inside the selection's box and cutting every other glyph out of
// it: a letter's tail or a mark of the neighbouring word that reaches
// across the box's edge is lost, and so are marks over the box. The verse
// box draws every line whole, once, in the text colour, over a band in the
// highlight colour behind the selected characters, so that the verse looks
// as it is shaped whether a word of it is selected or not. Selection,
// text and alignment are the memo's own (SelStart, SelLength, SelText).
//
// SetVerse shows a verse as the main view does: each pause mark on its
// word (a Quran font sets it high over the line, where it would stand in
// the line before or above the box), and room above the first line for
// the marks over it.
#pragma once

#include "platform/ui/StdCtrls.h"

class QPainter;
class QTextBlock;

class TVerseBox : public TMemo {
 public:
  explicit TVerseBox(QWidget* parent = nullptr);
  void SetVerse(const std::u16string& verse);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The band behind the block's selected characters, the block's lines
  // laid out from topLeft.
  void PaintSelectionBand(QPainter& painter, const QTextBlock& block, const QPointF& topLeft) const;
};
