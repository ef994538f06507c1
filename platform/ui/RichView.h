// RichView: the rich-text view of the programs' texts.
//
// The view keeps its items (RichContent) and a style sheet it shares with
// other views; Format lays the items out as a QTextDocument in the styles
// the sheet has then, each line with room for the marks its glyphs draw
// above and below it, and each Quranic pause mark brought down onto its
// word (a Quran font sets it at one height over the line, far over a low
// word). Text in a link style is a link: activating it calls
// OnJump with the item's tag. The background is a colour, or a picture
// repeated in tiles that stays in place while the text scrolls.
//
// SaveRTF writes the whole content as RTF, LoadRTF replaces it with a
// file's (shown after the next Format); both go through the file system
// layer, and a failed load leaves the content as it was. A file larger
// than kRTFMaxFileBytes is refused (ERTFError) before it is read.
#pragma once

#include <QTextBrowser>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/RichContent.h"
#include "platform/ui/RichStyle.h"

class QTextDocument;

// Brings each Quranic pause mark of a document not yet laid out down onto
// its word, as the view does to its own documents (a plain text box of
// verse text does it to its own); returns how far the first paragraph's
// ink then reaches above its lines, the room its box leaves above the text.
qreal SetPauseMarksOnTheirWords(QTextDocument& document);

class TRichView : public QTextBrowser {
 public:
  // The sheet outlives the view (its owner is the window that owns both).
  explicit TRichView(TRVStyle& style, QWidget* parent = nullptr);
  ~TRichView() override;

  TRVStyle& Style() { return FStyle; }
  const TRichContent& Content() const { return FContent; }
  TRichContent& Content() { return FContent; }
  int32_t ItemCount() const { return FContent.ItemCount(); }

  void AddNLWTag(std::u16string_view text, int32_t textStyle, int32_t paraStyle, int32_t tag);
  void AddTextNL(std::u16string_view text, int32_t textStyle, int32_t firstParaStyle, int32_t otherParaStyle);
  // vAlign is a number of TRVVAlign (4: the picture's middle on the
  // line's middle).
  void AddPictureEx(std::string_view name, const QImage& picture, int32_t paraStyle, int32_t vAlign);
  void AddBreak();
  void Clear();
  // Lays the items out; until then the view shows what it showed before.
  void Format();
  void ScrollTo(int32_t y);

  // Right-to-left makes paragraphs of default direction read from the right.
  void SetRightToLeft(bool rightToLeft);
  void SetColor(TRVColor color);
  void SetBackgroundPicture(const QImage& tile);
  // A decoration in the bottom left corner of the text: at the foot of
  // the view while the text is shorter than the view, below the last line
  // once it is longer. The text leaves room for it at its end, so it never
  // lies over a word, a rule or a link.
  void SetCornerPicture(const QPixmap& picture);
  // Where the corner picture is drawn now, in viewport coordinates; empty
  // without one.
  QRect CornerPictureRect() const;

  // A new document of the items as they would be laid out now; printing
  // lays it out again for the page.
  std::unique_ptr<QTextDocument> BuildDocument() const;

  void SaveRTF(const std::string& path) const;
  void LoadRTF(const std::string& path);

  // The tag of the link item at a point of the viewport, or -1 when there
  // is no link there.
  int32_t LinkTagAt(const QPoint& point) const;

  std::function<void(int32_t tag)> OnJump;

 private:
  void LinkActivated(const QUrl& link);
  void ApplyBackground();
  // Gives the shown document's end the corner picture's room.
  void MakeRoomForCorner();

  TRVStyle& FStyle;
  TRichContent FContent;
  // The tags of the items as they were laid out, so that a link of the
  // shown document reports its own tag even after the items changed.
  std::vector<int32_t> FShownTags;
  bool FRightToLeft = true;
  TRVColor FColor = 0xFFFFFF;
  QImage FBackground;
  QPixmap FCorner;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
