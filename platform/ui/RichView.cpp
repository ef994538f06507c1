#include "platform/ui/RichView.h"

#include <QAbstractTextDocumentLayout>
#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRawFont>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "platform/os/File.h"
#include "platform/ui/RichRTF.h"

namespace {

// Links name the item they stand for; the item holds the tag.
constexpr const char* kItemScheme = "rvitem";
// The room between the corner picture and the view's edges.
constexpr int CornerMargin = 4;
constexpr const char* kPictureScheme = "rvpicture";

QColor QColorOfRVColor(TRVColor color) {
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

Qt::LayoutDirection ToLayoutDirection(TRVDirection direction, bool viewRightToLeft) {
  switch (direction) {
    case TRVDirection::LeftToRight: return Qt::LeftToRight;
    case TRVDirection::RightToLeft: return Qt::RightToLeft;
    default: return viewRightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
  }
}

QTextBlockFormat BlockFormatOf(const TRVParaStyle& para, bool viewRightToLeft) {
  QTextBlockFormat format;
  format.setLayoutDirection(ToLayoutDirection(para.Direction, viewRightToLeft));
  switch (para.Alignment) {
    case TRVAlignment::Default: format.setAlignment(Qt::AlignLeading); break;
    case TRVAlignment::Left: format.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute); break;
    case TRVAlignment::Right: format.setAlignment(Qt::AlignRight | Qt::AlignAbsolute); break;
    case TRVAlignment::Center: format.setAlignment(Qt::AlignHCenter); break;
    case TRVAlignment::Justify: format.setAlignment(Qt::AlignJustify); break;
  }
  return format;
}

QTextCharFormat CharFormatOf(const TRVStyle& sheet, int32_t number) {
  const TRVTextStyle& text = sheet.TextStyle(number);
  QTextCharFormat format;
  format.setFontFamilies({QString::fromStdString(text.FontName)});
  format.setFontPointSize(sheet.EffectiveSize(text));
  format.setFontWeight(text.Bold ? QFont::Bold : QFont::Normal);
  format.setFontItalic(text.Italic);
  format.setFontUnderline(text.Underline);
  format.setForeground(QColorOfRVColor(sheet.EffectiveColor(text)));
  return format;
}

QTextCharFormat::VerticalAlignment ToVerticalAlignment(TRVVAlign align) {
  switch (align) {
    case TRVVAlign::Top: return QTextCharFormat::AlignTop;
    case TRVVAlign::Bottom: return QTextCharFormat::AlignBottom;
    case TRVVAlign::AbsMiddle:
    case TRVVAlign::Middle: return QTextCharFormat::AlignMiddle;
    default: return QTextCharFormat::AlignBaseline;
  }
}

// The Quran's pause marks, U+06D6..U+06DC (small high seen, qaf, meem,
// lam-alef, jeem, three dots, seen).
constexpr char16_t FirstPauseMark = u'\u06D6';
constexpr char16_t LastPauseMark = u'\u06DC';
// The room a lowered pause mark leaves over the ink beneath it, as a share
// of its font's height: about what a vowel mark leaves over its letter.
constexpr qreal PauseMarkGapShare = 0.05;
// The share of a pause mark's width at either side that may pass over a
// neighbouring mark: the edges of its box are the thin ends of its strokes,
// and a mark beside it that its box grazes does not hold it up.
constexpr qreal PauseMarkEdgeShare = 0.15;
// How much less far, in pixels, Qt may bring a lowered glyph down than
// asked: it draws the moved glyph on whole pixels. The room over a line is
// measured with the mark that much higher.
constexpr qreal PauseMarkShiftSlack = 2;

bool IsPauseMark(QChar character) {
  return character.unicode() >= FirstPauseMark && character.unicode() <= LastPauseMark;
}

// A glyph a line draws: where its ink lies in its paragraph layout's
// coordinates, and whether it is a pause mark's.
struct TGlyphInk {
  QRectF Ink;
  bool PauseMark = false;
  QRawFont Font;
  quint32 Glyph = 0;
  QPointF Place;
};

// The inked glyphs of some of a line's glyph runs. A glyph is a pause
// mark's when its font maps a pause mark to it.
std::vector<TGlyphInk> GlyphInks(const QList<QGlyphRun>& runs) {
  static const QString pauseMarks = [] {
    QString marks;
    for (char16_t mark = FirstPauseMark; mark <= LastPauseMark; ++mark) marks += QChar(mark);
    return marks;
  }();
  std::vector<TGlyphInk> inks;
  for (const QGlyphRun& run : runs) {
    const QRawFont font = run.rawFont();
    const QList<quint32> pauseGlyphs = font.glyphIndexesForString(pauseMarks);
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> places = run.positions();
    for (qsizetype index = 0; index < glyphs.size(); ++index) {
      const QRectF glyph = font.boundingRect(glyphs[index]);
      if (!glyph.isEmpty())
        inks.push_back({glyph.translated(places[index]), pauseGlyphs.contains(glyphs[index]), font, glyphs[index],
                        places[index]});
    }
  }
  return inks;
}

// How far a pause mark's glyph can come down onto what lies under it:
// to the room of a gap over the highest ink in its columns (the glyphs'
// outlines there, not their boxes: a letter's box is as high as its
// highest stroke anywhere; and its own edges aside); 0 when something of
// its word stands as high as the mark there.
qreal RoomUnder(const QRectF& markBox, const std::vector<TGlyphInk>& line, qreal gap) {
  const qreal edge = markBox.width() * PauseMarkEdgeShare;
  const QRectF mark = markBox.adjusted(edge, 0, -edge, 0);
  qreal highest = std::numeric_limits<qreal>::max();
  for (const TGlyphInk& glyph : line) {
    if (glyph.PauseMark || glyph.Ink.right() <= mark.left() || glyph.Ink.left() >= mark.right()) continue;
    QPainterPath columns;
    columns.addRect(QRectF(mark.left(), glyph.Ink.top() - 1, mark.width(), glyph.Ink.height() + 2));
    const QRectF under = glyph.Font.pathForGlyph(glyph.Glyph).translated(glyph.Place).intersected(columns).boundingRect();
    if (!under.isEmpty()) highest = std::min(highest, under.top());
  }
  if (highest == std::numeric_limits<qreal>::max()) return 0;
  return std::max<qreal>(0, std::floor(highest - gap - mark.bottom()));
}

// A pause mark brought down onto its word: the character in its block and
// how far, as a share of its font's height in percent (QTextCharFormat's
// baseline offset; negative is down).
struct TLoweredMark {
  int Position = 0;
  qreal BaselineOffset = 0;
};

// The glyphs of the word (between blanks) a character of the line stands
// in.
std::vector<TGlyphInk> WordGlyphs(const QTextLine& line, const QString& text, int position) {
  const int end = line.textStart() + line.textLength();
  int start = position;
  while (start > line.textStart() && !text[start - 1].isSpace()) --start;
  int stop = position + 1;
  while (stop < end && !text[stop].isSpace()) ++stop;
  return GlyphInks(line.glyphRuns(start, stop - start));
}

// How far the pause marks among a cluster's glyphs can come down together
// onto the word beneath them; 0 for none.
qreal ClusterDrop(const std::vector<TGlyphInk>& cluster, const std::vector<TGlyphInk>& word, qreal gap) {
  qreal down = std::numeric_limits<qreal>::max();
  for (const TGlyphInk& mark : cluster)
    if (mark.PauseMark) down = std::min(down, RoomUnder(mark.Ink, word, gap));
  return down == std::numeric_limits<qreal>::max() ? 0 : down;
}

// The Quran fonts set a pause mark at one height over the line, above
// the tallest letters, so over a low word it floats far from it, up in
// the room between the lines. Each pause mark of the line comes down onto
// its own word (the words beside it may stand on another line wherever
// the paragraph breaks), to sit on the ink beneath it; the line's glyph
// inks move with the marks, so that its reach is measured where they are
// drawn.
std::vector<TLoweredMark> LowerPauseMarks(const QTextLine& line, const QString& text,
                                          std::vector<TGlyphInk>& glyphs) {
  std::vector<TLoweredMark> lowered;
  for (int position = line.textStart(); position < line.textStart() + line.textLength(); ++position) {
    if (!IsPauseMark(text[position])) continue;
    const QList<QGlyphRun> runs = line.glyphRuns(position, 1);
    if (runs.isEmpty()) continue;
    const QRawFont font = runs.first().rawFont();
    const qreal height = font.ascent() + font.descent();
    const std::vector<TGlyphInk> cluster = GlyphInks(runs);
    const qreal down = ClusterDrop(cluster, WordGlyphs(line, text, position), height * PauseMarkGapShare);
    if (down <= 0 || height <= 0) continue;
    for (const TGlyphInk& mark : cluster)
      for (TGlyphInk& glyph : glyphs)
        if (mark.PauseMark && glyph.PauseMark && glyph.Ink == mark.Ink)
          glyph.Ink.translate(0, std::max<qreal>(0, down - PauseMarkShiftSlack));
    lowered.push_back({position, -100 * down / height});
  }
  return lowered;
}

// How far a paragraph's glyphs reach past its lines' boxes, in whole
// pixels, and the tallest of those lines.
struct TReach {
  qreal Above = 0;
  qreal Below = 0;
  qreal LineHeight = 0;
};

void AddReach(TReach& reach, const QTextLine& line, const std::vector<TGlyphInk>& glyphs) {
  QRectF ink;
  for (const TGlyphInk& glyph : glyphs) ink |= glyph.Ink;
  if (ink.isNull()) return;
  reach.Above = std::max(reach.Above, std::ceil(line.y() - ink.top()));
  reach.Below = std::max(reach.Below, std::ceil(ink.bottom() - (line.y() + line.height())));
  reach.LineHeight = std::max(reach.LineHeight, line.height());
}

void LowerInShown(const QTextBlock& shown, const std::vector<TLoweredMark>& lowered) {
  for (const TLoweredMark& mark : lowered) {
    QTextCursor cursor(shown);
    cursor.setPosition(shown.position() + mark.Position);
    cursor.setPosition(shown.position() + mark.Position + 1, QTextCursor::KeepAnchor);
    QTextCharFormat format;
    format.setBaselineOffset(mark.BaselineOffset);
    cursor.mergeCharFormat(format);
  }
}

// Brings each pause mark of the document down onto its word
// (LowerPauseMarks) and tells each paragraph how far its glyphs then reach
// past its lines' boxes. Both are measured on a copy laid out without a
// width, each paragraph on one line, so they hold at whatever width the
// document is shown (a mark rises and falls with its word's baseline
// wherever the line breaks); the document itself is not laid out yet, so
// its new formats cost no second layout.
void LowerMarksAndMeasure(QTextDocument& document, const std::function<void(const QTextBlock&, const TReach&)>& reached) {
  const std::unique_ptr<QTextDocument> measured(document.clone());
  measured->setTextWidth(-1);
  measured->size();  // lays the copy out
  QTextBlock shown = document.begin();
  for (QTextBlock block = measured->begin(); block.isValid(); block = block.next(), shown = shown.next()) {
    const QTextLayout& layout = *block.layout();
    TReach reach;
    for (int index = 0; index < layout.lineCount(); ++index) {
      const QTextLine line = layout.lineAt(index);
      std::vector<TGlyphInk> glyphs = GlyphInks(line.glyphRuns());
      LowerInShown(shown, LowerPauseMarks(line, block.text(), glyphs));
      AddReach(reach, line, glyphs);
    }
    reached(shown, reach);
  }
}

// Qt makes a line as tall as its fonts' ascent and descent, and the
// Quran's stacked marks reach past both: above, over the line before (or
// past the top of the view); below, into the line after. Once the pause
// marks sit on their words, each paragraph whose glyphs reach out gets the
// room they need: every line is made taller by the reach above and below
// (Qt puts the extra of a minimum height above the text), and the
// paragraph ends with the reach below.
void PlaceMarks(QTextDocument& document) {
  LowerMarksAndMeasure(document, [](const QTextBlock& shown, const TReach& reach) {
    if (reach.Above <= 0 && reach.Below <= 0) return;
    QTextBlockFormat format = shown.blockFormat();
    format.setLineHeight(reach.LineHeight + reach.Above + reach.Below, QTextBlockFormat::MinimumHeight);
    format.setBottomMargin(format.bottomMargin() + reach.Below);
    QTextCursor(shown).setBlockFormat(format);
  });
}

std::unique_ptr<QTextDocument> BuildRichDocument(const TRichContent& content, const TRVStyle& sheet,
                                                 bool rightToLeft) {
  auto document = std::make_unique<QTextDocument>();
  QTextOption option = document->defaultTextOption();
  option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
  document->setDefaultTextOption(option);
  QTextCursor cursor(document.get());
  bool first = true;
  const std::vector<TRVItem>& items = content.Items();
  for (size_t index = 0; index < items.size(); ++index) {
    const TRVItem& item = items[index];
    if (item.StartsParagraph) {
      QTextBlockFormat block = BlockFormatOf(sheet.ParaStyle(item.ParaStyle), rightToLeft);
      if (item.Kind == TRVItemKind::Break)
        block.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                          QTextLength(QTextLength::PercentageLength, 100));
      if (first) cursor.setBlockFormat(block);
      else cursor.insertBlock(block);
      first = false;
    }
    switch (item.Kind) {
      case TRVItemKind::Text: {
        QTextCharFormat format = CharFormatOf(sheet, item.TextStyle);
        if (sheet.TextStyle(item.TextStyle).Jump) {
          format.setAnchor(true);
          format.setAnchorHref(QString("%1:%2").arg(kItemScheme).arg(index));
        }
        // An empty item still gives its line the style's height.
        if (item.Text.empty()) cursor.setBlockCharFormat(format);
        cursor.insertText(QString::fromUtf16(item.Text.data(), static_cast<qsizetype>(item.Text.size())), format);
        break;
      }
      case TRVItemKind::Picture: {
        QString name = QString("%1:%2").arg(kPictureScheme).arg(index);
        document->addResource(QTextDocument::ImageResource, QUrl(name), item.Picture);
        QTextImageFormat format;
        format.setName(name);
        format.setWidth(item.Picture.width());
        format.setHeight(item.Picture.height());
        format.setVerticalAlignment(ToVerticalAlignment(item.VAlign));
        cursor.insertImage(format);
        break;
      }
      case TRVItemKind::Break:
        break;
    }
  }
  PlaceMarks(*document);
  return document;
}

}  // namespace

qreal SetPauseMarksOnTheirWords(QTextDocument& document) {
  qreal above = 0;
  bool first = true;
  LowerMarksAndMeasure(document, [&](const QTextBlock&, const TReach& reach) {
    if (first) above = reach.Above;
    first = false;
  });
  return above;
}

TRichView::TRichView(TRVStyle& style, QWidget* parent) : QTextBrowser(parent), FStyle(style) {
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setReadOnly(true);
  connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) { LinkActivated(link); });
  SetRightToLeft(true);
}

TRichView::~TRichView() = default;

void TRichView::AddNLWTag(std::u16string_view text, int32_t textStyle, int32_t paraStyle, int32_t tag) {
  FContent.AddNLWTag(text, textStyle, paraStyle, tag);
}

void TRichView::AddTextNL(std::u16string_view text, int32_t textStyle, int32_t firstParaStyle,
                          int32_t otherParaStyle) {
  FContent.AddTextNL(text, textStyle, firstParaStyle, otherParaStyle);
}

void TRichView::AddPictureEx(std::string_view name, const QImage& picture, int32_t paraStyle, int32_t vAlign) {
  bool known = vAlign >= 0 && vAlign <= static_cast<int32_t>(TRVVAlign::Middle);
  FContent.AddPictureEx(name, picture, paraStyle, known ? static_cast<TRVVAlign>(vAlign) : TRVVAlign::Baseline);
}

void TRichView::AddBreak() { FContent.AddBreak(); }

void TRichView::Clear() { FContent.Clear(); }

void TRichView::Format() {
  std::unique_ptr<QTextDocument> built = BuildRichDocument(FContent, FStyle, FRightToLeft);
  // The view owns the document it shows.
  QTextDocument* shown = built.release();
  // The text control deletes a document it owns itself; ours it leaves.
  QPointer<QTextDocument> old = document();
  shown->setParent(this);
  setDocument(shown);
  if (old && old->parent() == this) delete old.data();
  MakeRoomForCorner();
  FShownTags.clear();
  for (const TRVItem& item : FContent.Items()) FShownTags.push_back(item.Tag);
}

void TRichView::ScrollTo(int32_t y) { verticalScrollBar()->setValue(y); }

void TRichView::SetRightToLeft(bool rightToLeft) {
  FRightToLeft = rightToLeft;
  setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
}

void TRichView::SetColor(TRVColor color) {
  FColor = color;
  ApplyBackground();
}

void TRichView::SetBackgroundPicture(const QImage& tile) {
  FBackground = tile;
  ApplyBackground();
}

void TRichView::SetCornerPicture(const QPixmap& picture) {
  FCorner = picture;
  MakeRoomForCorner();
  viewport()->update();
}

void TRichView::MakeRoomForCorner() {
  QTextFrame* root = document()->rootFrame();
  QTextFrameFormat format = root->frameFormat();
  const qreal room = FCorner.isNull() ? 0 : FCorner.height() + CornerMargin;
  format.setBottomMargin(document()->documentMargin() + room);
  root->setFrameFormat(format);
}

QRect TRichView::CornerPictureRect() const {
  if (FCorner.isNull()) return {};
  const int end = std::max(viewport()->height(), int(std::ceil(document()->size().height())));
  return QRect(CornerMargin, end - CornerMargin - FCorner.height() - verticalScrollBar()->value(), FCorner.width(),
               FCorner.height());
}

void TRichView::paintEvent(QPaintEvent* event) {
  if (!FCorner.isNull()) {
    // The viewport's background is filled before this; the text comes after.
    QPainter painter(viewport());
    painter.drawPixmap(CornerPictureRect().topLeft(), FCorner);
  }
  QTextBrowser::paintEvent(event);
}

void TRichView::ApplyBackground() {
  QPalette colors = viewport()->palette();
  // A pixmap brush repeats the picture over the whole area.
  QBrush brush = FBackground.isNull() ? QBrush(QColorOfRVColor(FColor)) : QBrush(QPixmap::fromImage(FBackground));
  colors.setBrush(QPalette::Base, brush);
  viewport()->setPalette(colors);
  viewport()->setAutoFillBackground(true);
}

std::unique_ptr<QTextDocument> TRichView::BuildDocument() const {
  return BuildRichDocument(FContent, FStyle, FRightToLeft);
}

void TRichView::SaveRTF(const std::string& path) const {
  std::string rtf = SaveRTFText(FContent, FStyle);
  std::unique_ptr<TFile> file = FileSystem().CreateFile(path, false);
  file->Write(rtf.data(), static_cast<int64_t>(rtf.size()), 0);
  file->Flush();
  file->Close();
}

void TRichView::LoadRTF(const std::string& path) {
  std::unique_ptr<TFile> file = FileSystem().OpenFile(path, TFileAccess::ReadOnly);
  int64_t size = file->GetSize();
  if (size > kRTFMaxFileBytes) throw ERTFError("The RTF file is larger than any text it could hold");
  std::string rtf(static_cast<size_t>(size), '\0');
  int64_t read = file->Read(rtf.data(), size, 0);
  rtf.resize(static_cast<size_t>(read));
  file->Close();
  FContent = LoadRTFText(rtf, FStyle);
}

int32_t TRichView::LinkTagAt(const QPoint& point) const {
  QString link = anchorAt(point);
  if (link.isEmpty()) return -1;
  QUrl url(link);
  if (url.scheme() != kItemScheme) return -1;
  bool ok = false;
  int32_t index = url.path().toInt(&ok);
  if (!ok || index < 0 || index >= static_cast<int32_t>(FShownTags.size())) return -1;
  return FShownTags[index];
}

void TRichView::LinkActivated(const QUrl& link) {
  if (link.scheme() != kItemScheme || !OnJump) return;
  bool ok = false;
  int32_t index = link.path().toInt(&ok);
  if (!ok || index < 0 || index >= static_cast<int32_t>(FShownTags.size())) return;
  OnJump(FShownTags[index]);
}
