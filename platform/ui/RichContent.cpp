/*
 * Builds the item list of a rich-text document. Every adding function ends in AddItem, which keeps
 * the paragraph rules, and Dump prints one line for each item.
 */
#include "platform/ui/RichContent.h"

#include "platform/os/Text.h"

namespace {

// A paragraph style of ContinueParagraph makes the item a continuation; AddItem then settles which
// style it carries.
TRVItem NewItem(TRVItemKind kind, int32_t paraStyle) {
  TRVItem item;
  item.Kind = kind;
  item.StartsParagraph = paraStyle != TRichContent::ContinueParagraph;
  item.ParaStyle = paraStyle;
  return item;
}

}  // namespace

void TRichContent::AddItem(TRVItem item) {
  // A break always starts a paragraph in style 0, whatever style it was given.
  if (item.Kind == TRVItemKind::Break) {
    item.StartsParagraph = true;
    item.ParaStyle = 0;
  } else if (!item.StartsParagraph) {
    // A continuation with nothing before it, or right after a break, starts a paragraph in style
    // 0. Otherwise it takes the style of the item before it, so every item of a paragraph carries
    // the same number.
    if (FItems.empty() || FItems.back().Kind == TRVItemKind::Break) {
      item.StartsParagraph = true;
      item.ParaStyle = 0;
    } else {
      item.ParaStyle = FItems.back().ParaStyle;
    }
  }
  FItems.push_back(std::move(item));
}

void TRichContent::AddNLWTag(std::u16string_view text, int32_t textStyle, int32_t paraStyle, int32_t tag) {
  TRVItem item = NewItem(TRVItemKind::Text, paraStyle);
  item.Text = std::u16string(text);
  item.TextStyle = textStyle;
  item.Tag = tag;
  AddItem(std::move(item));
}

// Example: "a\r\nb\nc" gives items a, b and c, the first in firstParaStyle and the others in
// otherParaStyle. A text ending in a line break gives an empty item last, and an empty text gives
// one empty item.
void TRichContent::AddTextNL(std::u16string_view text, int32_t textStyle, int32_t firstParaStyle,
                             int32_t otherParaStyle) {
  int32_t paraStyle = firstParaStyle;
  size_t start = 0;
  while (true) {
    size_t end = start;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
    AddNLWTag(text.substr(start, end - start), textStyle, paraStyle, 0);
    if (end == text.size()) break;
    start = end + 1;
    // CR LF counts as one break; LF CR counts as two, which leaves an empty line between them.
    if (text[end] == u'\r' && start < text.size() && text[start] == u'\n') ++start;
    paraStyle = otherParaStyle;
  }
}

void TRichContent::AddPictureEx(std::string_view name, const QImage& picture, int32_t paraStyle,
                                TRVVAlign vAlign) {
  TRVItem item = NewItem(TRVItemKind::Picture, paraStyle);
  item.Name = std::string(name);
  item.Picture = picture;
  item.VAlign = vAlign;
  AddItem(std::move(item));
}

void TRichContent::AddBreak() {
  AddItem(NewItem(TRVItemKind::Break, 0));
}

std::string TRichContent::Dump() const {
  std::string dump;
  for (const TRVItem& item : FItems) {
    // A paragraph start prints P and its style number, a continuation prints '+', e.g. P0 text s1
    // tag0 "abc".
    dump += item.StartsParagraph ? "P" + std::to_string(item.ParaStyle) + " " : "+ ";
    switch (item.Kind) {
      case TRVItemKind::Text:
        dump += "text s" + std::to_string(item.TextStyle) + " tag" + std::to_string(item.Tag) + " \"" +
                WideToUtf8(item.Text) + "\"";
        break;
      case TRVItemKind::Picture:
        dump += "picture \"" + item.Name + "\" " + std::to_string(item.Picture.width()) + "x" +
                std::to_string(item.Picture.height()) + " valign" +
                std::to_string(static_cast<int32_t>(item.VAlign));
        break;
      case TRVItemKind::Break:
        dump += "break";
        break;
    }
    dump += "\n";
  }
  return dump;
}
