/*
 * Checks the sample data's picture drawing. DrawPng and DrawJpeg must give bytes that Qt decodes
 * at the spec's size, the same bytes on every call, and different bytes for each shape and symbol,
 * and they must refuse bad sizes. The layout pictures must cover a fixed set of numbers, and
 * PictureFiles must name exactly the files the programs load. Decode and the two signatures let
 * each test check first the raw bytes, then the pixels.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/sampledb/Pictures.h"
#include "tools/sampledb/SampleRows.h"
#include "platform/os/Text.h"

namespace pictures_test {

using namespace sampledb;

// A null QImage comes back when the bytes don't parse in the named format, so callers assert
// isNull before they read sizes or pixels; naming the format keeps a JPEG from passing as a PNG.
QImage Decode(const std::string& bytes, const char* format = "PNG") {
  QImage image;
  image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()), format);
  return image;
}

// The PNG and JPEG file signatures that every drawn file of each format must start with.
const std::string PngSignature("\x89PNG\r\n\x1A\n", 8);
const std::string JpegSignature("\xFF\xD8\xFF", 3);

// The size check comes first so the compare start can't wrap below zero; for "a.jpg" and ".jpg" it
// compares 4 bytes from position 1.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Being a set, this folds duplicate paths into one, so a file drawn twice shows only when the
// list's size is compared.
std::set<std::string> PathsOf(const std::vector<TPictureFile>& files) {
  std::set<std::string> paths;
  for (const TPictureFile& file : files) paths.insert(file.Path);
  return paths;
}

// Every picture file the programs load by name, as they name it.
std::set<std::string> NamedPictureFiles() {
  // These names must match the loaded names byte for byte, case and spaces included ("Null.png"
  // and "null.png" are both kept).
  std::set<std::string> names = {"Pic/shams.png",   "Pic/ghamar.png",  "Pic/milad.png",   "Pic/quraan1.png",
                                 "Pic/quraan2.png", "Pic/quraan3.png", "Pic/ahkaam1.png", "Pic/ahkaam2.png",
                                 "Pic/shahid.png",  "Pic/shahid3.png", "Pic/Null.png",    "Pic/PhoneBook/null.png",
                                 "Pic/PhoneBook/Null.png", "Quran/Sejde.jpg"};
  // The numbered series add 4 doa, 14 masoom (with a space before the parenthesis) and 7 Zekr
  // files (0 to 6), so with the 14 literal names that makes 39 before the verse files and
  // backgrounds.
  for (int i = 1; i <= 4; ++i) names.insert("Pic/Hadis/doa(" + std::to_string(i) + ").png");
  for (int i = 1; i <= 14; ++i) names.insert("Pic/Hadis/masoom (" + std::to_string(i) + ").png");
  for (int i = 0; i <= 6; ++i) names.insert("Pic/Zekr/" + std::to_string(i) + ".png");
  for (const char* name : {VerseWindowBackgroundFile, VerseTextBackgroundFile, VerseProstrationIconFile,
                           VersePreviousFile, VersePreviousHoverFile, VerseNextFile, VerseNextHoverFile,
                           VerseSettingsFile, VerseSearchFile, VerseExitFile, VerseMinimizeFile})
    names.insert(name);
  // The window backgrounds of tbBackground, under Pic/bg/.
  for (const TInsertRow& row : ReadInsertRows(std::string(ZIX_DATA_DIR) + "/calendar/samples.sql"))
    if (row.Table == "tbBackground") names.insert("Pic/bg/" + WideToUtf8(row.Value("FileN")));
  return names;
}

}  // namespace pictures_test

using namespace pictures_test;

// 6 to 43 is 38 numbers, and leaving out 32 gives 37; since ids is a set, the size check alone
// can't catch a repeated PicID.
TEST(Pictures, LayoutPicturesAreTheThirtySevenNumbers) {
  std::set<int32_t> ids;
  for (const TLayoutPicture& picture : LayoutPictures()) ids.insert(picture.PicID);
  std::set<int32_t> expected;
  for (int32_t id = 6; id <= 43; ++id)
    if (id != 32) expected.insert(id);
  EXPECT_EQ(ids, expected);
  EXPECT_EQ(ids.size(), 37u);
}

// Checking the signature first gives a failure that names the picture when the bytes aren't PNG at
// all.
TEST(Pictures, EveryPictureDecodesAsPngOfItsSize) {
  for (const TLayoutPicture& picture : LayoutPictures()) {
    const std::string png = DrawPng(picture.Spec);
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8)) << picture.PicID;
    const QImage image = Decode(png);
    ASSERT_FALSE(image.isNull()) << picture.PicID;
    EXPECT_EQ(image.width(), picture.Spec.Width);
    EXPECT_EQ(image.height(), picture.Spec.Height);
  }
}

// A 40 by 30 spec: a red top, a blue bottom and a green circle, so (20, 15) is the middle; the
// 0xFFFFFF mask drops alpha before the compare.
TEST(Pictures, DrawingIsRepeatableAndShowsItsColours) {
  const TPictureSpec spec{40, 30, 0xFFFF0000, 0xFF0000FF, TShape::Circle, 0xFF00FF00};
  const std::string first = DrawPng(spec);
  EXPECT_EQ(DrawPng(spec), first);
  const QImage image = Decode(first);
  ASSERT_FALSE(image.isNull());
  // The gradient runs red at the top to blue at the bottom; the circle is
  // green in the middle.
  EXPECT_GT(qRed(image.pixel(0, 0)), 200);
  // Row 29 is the last row of a 30-pixel-high picture.
  EXPECT_GT(qBlue(image.pixel(0, 29)), 200);
  EXPECT_EQ(image.pixel(20, 15) & 0xFFFFFFu, 0x00FF00u);
  // Another shape gives other bytes.
  TPictureSpec other = spec;
  other.Shape = TShape::Cross;
  EXPECT_NE(DrawPng(other), first);
}

// Zero, negative and too-wide sizes must each throw ESampleData rather than draw; 5000 lies above
// the accepted width.
TEST(Pictures, ASizeOutOfRangeIsRefused) {
  const int32_t sizes[][2] = {{0, 10}, {10, 0}, {-1, 5}, {5000, 10}};
  for (const auto& size : sizes)
    EXPECT_THROW(DrawPng({size[0], size[1], 0, 0, TShape::None, 0}), ESampleData) << size[0] << "x" << size[1];
}

// JPEG is lossy, so the colour is checked against a threshold rather than an exact value, but the
// bytes must still repeat exactly.
TEST(Pictures, JpegPicturesDecodeAsJpegOfTheirSizeAndRepeat) {
  const TPictureSpec spec{24, 20, 0xFF2E7D32, 0xFF1B5E20, TShape::RoundedBox, 0xFFFFFFFF};
  const std::string jpeg = DrawJpeg(spec);
  ASSERT_GE(jpeg.size(), 3u);
  EXPECT_EQ(jpeg.substr(0, 3), std::string("\xFF\xD8\xFF", 3));
  EXPECT_EQ(DrawJpeg(spec), jpeg);
  QImage image;
  ASSERT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(jpeg.data()), int(jpeg.size()), "JPEG"));
  EXPECT_EQ(image.width(), 24);
  EXPECT_EQ(image.height(), 20);
  // The top is the dark green of the gradient, not the white it lies on.
  EXPECT_LT(qRed(image.pixel(0, 0)), 100);
  EXPECT_THROW(DrawJpeg({0, 5, 0, 0, TShape::None, 0}), ESampleData);
}

// The set compare checks the names; the size compare catches a path listed twice, which PathsOf
// would have folded.
TEST(Pictures, ThePictureFilesAreEveryNameTheProgramsLoad) {
  const std::set<std::string> named = NamedPictureFiles();
  EXPECT_EQ(named.size(), 52u);
  EXPECT_EQ(PathsOf(PictureFiles()), named);
  EXPECT_EQ(PictureFiles().size(), named.size()) << "a file is drawn twice";
}

// Album pictures are checked with the named files; each file's format is chosen by its extension.
TEST(Pictures, EveryPictureFileDecodesInTheFormatOfItsNameAtItsSize) {
  std::vector<TPictureFile> files = PictureFiles();
  for (TPictureFile& album : AlbumPictureFiles(2)) files.push_back(album);
  for (const TPictureFile& file : files) {
    const bool jpeg = EndsWith(file.Path, ".jpg");
    EXPECT_TRUE(jpeg || EndsWith(file.Path, ".png")) << file.Path;
    const std::string bytes = DrawPictureFile(file);
    const std::string& signature = jpeg ? JpegSignature : PngSignature;
    EXPECT_EQ(bytes.substr(0, signature.size()), signature) << file.Path;
    const QImage image = Decode(bytes, jpeg ? "JPEG" : "PNG");
    ASSERT_FALSE(image.isNull()) << file.Path;
    EXPECT_EQ(image.width(), file.Spec.Width) << file.Path;
    EXPECT_EQ(image.height(), file.Spec.Height) << file.Path;
  }
}

// An album count of 2 gives folders 0 and 1, each with 1.jpg to 3.jpg, six paths in all, and a
// count of 0 gives none.
TEST(Pictures, AlbumPicturesGoInAFolderPerAlbumPlace) {
  const std::set<std::string> expected = {"Files/Image/0/1.jpg", "Files/Image/0/2.jpg", "Files/Image/0/3.jpg",
                                          "Files/Image/1/1.jpg", "Files/Image/1/2.jpg", "Files/Image/1/3.jpg"};
  EXPECT_EQ(PathsOf(AlbumPictureFiles(2)), expected);
  EXPECT_TRUE(AlbumPictureFiles(0).empty());
  // No two pictures of an album look the same.
  const std::vector<TPictureFile> files = AlbumPictureFiles(2);
  std::set<std::string> drawn;
  for (const TPictureFile& file : files) drawn.insert(DrawPictureFile(file));
  EXPECT_EQ(drawn.size(), files.size());
}

// All 11 shapes use the same black gradient and white shape colour, so any byte difference comes
// only from the shape; a set of size 11 means every picture differs.
TEST(Pictures, EveryShapeDrawsItsOwnPicture) {
  const TShape shapes[] = {TShape::None,  TShape::Circle,  TShape::RoundedBox, TShape::ArrowLeft,
                           TShape::ArrowRight, TShape::Cross, TShape::Bars,   TShape::Diamond,
                           TShape::Ring,  TShape::Dash,    TShape::Saltire};
  std::set<std::string> drawn;
  for (TShape shape : shapes) drawn.insert(DrawPng({32, 32, 0xFF000000, 0xFF000000, shape, 0xFFFFFFFF}));
  EXPECT_EQ(drawn.size(), std::size(shapes));
  // The ring leaves its middle open, the circle fills it.
  const QImage ring = Decode(DrawPng({32, 32, 0xFF000000, 0xFF000000, TShape::Ring, 0xFFFFFFFF}));
  const QImage circle = Decode(DrawPng({32, 32, 0xFF000000, 0xFF000000, TShape::Circle, 0xFFFFFFFF}));
  EXPECT_EQ(qRed(ring.pixel(16, 16)), 0);
  EXPECT_EQ(qRed(circle.pixel(16, 16)), 255);
}

// Skipped when the icon theme folder is absent. symbols[id] inserts a null for an unknown id,
// hence the ASSERT_NE before the string compare.
TEST(Pictures, ButtonsShowTheThemesSymbolOfWhatTheyDo) {
  if (!std::filesystem::exists(IconThemeFolder)) GTEST_SKIP() << "the icon theme is not installed";
  std::map<int32_t, const char*> symbols;
  std::vector<TPictureSpec> specs;
  for (const TLayoutPicture& picture : LayoutPictures()) {
    symbols[picture.PicID] = picture.Spec.Symbol;
    specs.push_back(picture.Spec);
  }
  for (const TPictureFile& file : PictureFiles()) specs.push_back(file.Spec);
  // The sections, the day steps, settings, search, reminders and the phone book.
  const std::map<int32_t, std::string> expected = {{8, "go-previous"}, {9, "go-next"}, {12, "preferences-system"},
                                                   {24, "alarm-symbolic.symbolic"}, {25, "phone"},
                                                   {36, "edit-find"}};
  for (const auto& [id, symbol] : expected) {
    ASSERT_NE(symbols[id], nullptr) << id;
    EXPECT_EQ(symbols[id], symbol) << id;
  }
  int32_t drawn = 0;
  // spec is a copy, so clearing Symbol to redraw without it leaves specs unchanged; each drawn
  // symbol must change the bytes.
  for (TPictureSpec spec : specs) {
    if (spec.Symbol == nullptr) continue;
    const std::string file = SymbolFile(spec.Symbol, std::min(spec.Width, spec.Height));
    if (file.empty()) continue;  // the theme's version lacks it: the shape stands in
    ++drawn;
    const std::string withSymbol = DrawPng(spec);
    spec.Symbol = nullptr;
    EXPECT_NE(withSymbol, DrawPng(spec)) << file;
  }
  EXPECT_GE(drawn, 30);
}

// Picture 33 passes only if every pixel matches column 0 of its row, so any shape drawn on it
// fails; the loop returns at the first 33, and reaching the end means there is none.
TEST(Pictures, TheEventsPagesPictureBehindTheGridIsAPlainGradient) {
  // Any shape on it would show as stray bars beside the grid and the view.
  for (const TLayoutPicture& picture : LayoutPictures()) {
    if (picture.PicID != 33) continue;
    const QImage image = Decode(DrawPng(picture.Spec));
    ASSERT_FALSE(image.isNull());
    for (int32_t y = 0; y < image.height(); ++y)
      for (int32_t x = 1; x < image.width(); ++x)
        ASSERT_EQ(image.pixel(x, y), image.pixel(0, y)) << x << "," << y;
    return;
  }
  FAIL() << "no picture 33";
}
