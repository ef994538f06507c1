#include "platform/ui/RichView.h"

#include <QAbstractTextDocumentLayout>
#include <QGlyphRun>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QUrl>
#include <algorithm>
#include <cmath>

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

// The rows a laid-out line inks, from its glyphs, in the coordinates of
// its paragraph's layout; null for a line without glyphs.
QRectF LineInk(const QTextLine& line) {
  QRectF ink;
  for (const QGlyphRun& run : line.glyphRuns()) {
    const QRawFont font = run.rawFont();
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> places = run.positions();
    for (qsizetype index = 0; index < glyphs.size(); ++index) {
      const QRectF glyph = font.boundingRect(glyphs[index]);
      if (!glyph.isEmpty()) ink |= glyph.translated(places[index]);
    }
  }
  return ink;
}

// How far a paragraph's glyphs reach past its lines' boxes, in whole
// pixels, and the tallest of those lines.
struct TReach {
  qreal Above = 0;
  qreal Below = 0;
  qreal LineHeight = 0;
};

TReach ReachOf(const QTextLayout& layout) {
  TReach reach;
  for (int index = 0; index < layout.lineCount(); ++index) {
    const QTextLine line = layout.lineAt(index);
    const QRectF ink = LineInk(line);
    if (ink.isNull()) continue;
    reach.Above = std::max(reach.Above, std::ceil(line.y() - ink.top()));
    reach.Below = std::max(reach.Below, std::ceil(ink.bottom() - (line.y() + line.height())));
    reach.LineHeight = std::max(reach.LineHeight, line.height());
  }
  return reach;
}

// Qt makes a line as tall as its fonts' ascent and descent, and the
// Quran's stacked marks reach past both: above, over the line before (or
// past the top of the view); below, into the line after. Each paragraph
// whose glyphs reach out gets the room they need: every line is made
// taller by the reach above and below (Qt puts the extra of a minimum
// height above the text), and the paragraph ends with the reach below.
// The reach is measured on a copy laid out without a width, each
// paragraph on one line, so it holds at whatever width the document is
// shown; the document itself is not laid out yet, so its new formats cost
// no second layout.
void MakeRoomForMarks(QTextDocument& document) {
  const std::unique_ptr<QTextDocument> measured(document.clone());
  measured->setTextWidth(-1);
  measured->size();  // lays the copy out
  QTextBlock shown = document.begin();
  for (QTextBlock block = measured->begin(); block.isValid(); block = block.next(), shown = shown.next()) {
    const TReach reach = ReachOf(*block.layout());
    if (reach.Above <= 0 && reach.Below <= 0) continue;
    QTextBlockFormat format = shown.blockFormat();
    format.setLineHeight(reach.LineHeight + reach.Above + reach.Below, QTextBlockFormat::MinimumHeight);
    format.setBottomMargin(format.bottomMargin() + reach.Below);
    QTextCursor(shown).setBlockFormat(format);
  }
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
  MakeRoomForMarks(*document);
  return document;
}

}  // namespace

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
