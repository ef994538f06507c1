// RichContent: the items of a rich-text view, apart from any window.
//
// A document is a list of items: texts, pictures and horizontal rules.
// Every item either starts a paragraph, in a paragraph style of the sheet,
// or continues the paragraph of the item before it. A rule is a paragraph
// of its own; an item that asks to continue where there is no paragraph to
// continue (at the start, or after a rule) starts one in paragraph style 0.
// Items keep style numbers, not formats, so a changed style sheet shows on
// the next layout.
//
// Dump writes the items one a line, the form tests compare.
#pragma once

#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

enum class TRVItemKind : uint8_t { Text, Picture, Break };

// The vertical alignments of a picture on its line, by their numbers.
enum class TRVVAlign : int32_t {
  Baseline = 0,
  Top = 1,
  Bottom = 2,
  AbsMiddle = 3,
  // The picture's middle on the middle of the line.
  Middle = 4,
};

struct TRVItem {
  TRVItemKind Kind = TRVItemKind::Text;
  bool StartsParagraph = true;
  int32_t ParaStyle = 0;
  // Text items.
  std::u16string Text;
  int32_t TextStyle = 0;
  int32_t Tag = 0;
  // Pictures.
  std::string Name;  // UTF-8
  QImage Picture;
  TRVVAlign VAlign = TRVVAlign::Middle;
};

class TRichContent {
 public:
  // Paragraph style -1 continues the current paragraph.
  static constexpr int32_t ContinueParagraph = -1;

  const std::vector<TRVItem>& Items() const { return FItems; }
  int32_t ItemCount() const { return static_cast<int32_t>(FItems.size()); }

  // One text item; an empty text is an empty line of its own.
  void AddNLWTag(std::u16string_view text, int32_t textStyle, int32_t paraStyle, int32_t tag);
  // A text cut at its line breaks (CR LF, LF or CR), one paragraph a line:
  // the first line in firstParaStyle (-1 continues), the others in
  // otherParaStyle.
  void AddTextNL(std::u16string_view text, int32_t textStyle, int32_t firstParaStyle,
                 int32_t otherParaStyle);
  void AddPictureEx(std::string_view name, const QImage& picture, int32_t paraStyle, TRVVAlign vAlign);
  void AddBreak();
  void Clear() { FItems.clear(); }

  // Appends an item as it stands (readers use it), mending a continuation
  // that has nothing to continue.
  void AddItem(TRVItem item);

  std::string Dump() const;

 private:
  std::vector<TRVItem> FItems;
};
