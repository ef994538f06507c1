// A style sheet and a recipe that use every kind of item, shared by the
// rich-text tests.
#pragma once

#include <QImage>
#include <QPainter>

#include "platform/ui/RichView.h"

// Text styles: 0 plain RTL, 1 bold blue heading, 2 green, 3 link green,
// 4 link black, 5 small red italic underlined, 6 and 7 alike but for
// their names, 8 navy, 9 a second "Heading", 10 a small link, 11 black
// (not the default colour). Paragraph styles: 0 right RTL, 1 centred,
// 2 default RTL.
inline TRVStyle RecipeStyleSheet() {
  TRVStyle sheet;
  auto text = [&](const char* name, const char* font, int32_t size, bool bold, std::optional<TRVColor> color,
                  TRVDirection direction, bool jump) {
    sheet.TextStyles.push_back(MakeTextStyle(name, font, size, bold, color, direction, jump));
  };
  text("Normal text", "IRLotus", 13, true, std::nullopt, TRVDirection::RightToLeft, false);
  text("Heading", "IRANSans", 0, true, 0xFF0000, TRVDirection::RightToLeft, false);
  text("Normal2", "IRANSans", 0, false, 0x008000, TRVDirection::RightToLeft, false);
  text("Jump 1", "IRANSans", 0, false, 0x008000, TRVDirection::Default, true);
  text("Jump 2", "IRANSans", 0, false, 0x000000, TRVDirection::Default, true);
  text("Tahoma Red", "Tahoma", 9, false, 0x0000FF, TRVDirection::LeftToRight, false);
  sheet.TextStyles[5].Italic = true;
  sheet.TextStyles[5].Underline = true;
  text("Desc", "IRANSans", 0, false, std::nullopt, TRVDirection::Default, false);
  text("Font Style", "IRANSans", 0, false, std::nullopt, TRVDirection::Default, false);
  text("Hadis", "IRBadr", 14, true, 0x800000, TRVDirection::Default, false);
  text("Heading", "IRBadr", 18, true, 0x000080, TRVDirection::RightToLeft, false);
  text("Tahoma Black", "Tahoma", 9, false, std::nullopt, TRVDirection::RightToLeft, true);
  text("Quran", "IRBadr", 16, true, 0x000000, TRVDirection::Default, false);
  sheet.ParaStyles.push_back({"Paragraph Style", TRVAlignment::Right, TRVDirection::RightToLeft});
  sheet.ParaStyles.push_back({"Centered", TRVAlignment::Center, TRVDirection::Default});
  sheet.ParaStyles.push_back({"Left Style", TRVAlignment::Default, TRVDirection::RightToLeft});
  return sheet;
}

inline QImage RecipePicture() {
  QImage picture(24, 16, QImage::Format_ARGB32);
  picture.fill(QColor(10, 120, 200));
  QPainter painter(&picture);
  painter.fillRect(4, 4, 8, 8, Qt::yellow);
  return picture;
}

// Every style, a tagged link, a middle picture, a break, empty lines,
// Persian text with a zero-width non-joiner and Arabic marks.
inline void AddRecipe(TRichContent& content) {
  content.AddNLWTag(u"سلام دنیا", 0, 0, 0);
  content.AddNLWTag(u" می\u200Cخواهم", 1, -1, 0);
  content.AddNLWTag(u"بِسْمِ اللَّهِ الرَّحْمَٰنِ", 2, 1, 0);
  content.AddNLWTag(u"پیوند", 3, 0, 7);
  content.AddNLWTag(u"دیگری", 4, -1, 12);
  content.AddNLWTag(u"", 5, 1, 0);
  content.AddNLWTag(u"Red {braces} and \\ back\tslash", 5, 2, 0);
  content.AddPictureEx("Name", RecipePicture(), -1, TRVVAlign::Middle);
  content.AddBreak();
  content.AddTextNL(u"یک\r\nدو\n\nسه", 6, 0, 1);
  content.AddNLWTag(u"", 7, -1, 0);
  content.AddNLWTag(u"ادامه", 7, -1, 0);
  content.AddNLWTag(u"ادامه", 7, -1, 0);
  content.AddNLWTag(u"\U0001F600 \u06F1\u06F2 \u200F\u200E", 6, 2, 0);
  content.AddNLWTag(u"حدیث", 8, 0, 0);
  content.AddNLWTag(u"عنوان", 9, 1, 0);
  content.AddNLWTag(u"", 10, 1, 0);
  content.AddNLWTag(u"قرآن", 11, 1, 0);
  content.AddNLWTag(u"link", 10, -1, 3);
}
