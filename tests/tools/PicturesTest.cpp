#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <set>

#include "tools/sampledb/Pictures.h"
#include "tools/sampledb/SampleRows.h"

using namespace sampledb;

namespace {

QImage Decode(const std::string& png) {
  QImage image;
  image.loadFromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "PNG");
  return image;
}

}  // namespace

TEST(Pictures, LayoutPicturesAreTheThirtySevenNumbers) {
  std::set<int32_t> ids;
  for (const TLayoutPicture& picture : LayoutPictures()) ids.insert(picture.PicID);
  std::set<int32_t> expected;
  for (int32_t id = 6; id <= 43; ++id)
    if (id != 32) expected.insert(id);
  EXPECT_EQ(ids, expected);
  EXPECT_EQ(ids.size(), 37u);
}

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

TEST(Pictures, DrawingIsRepeatableAndShowsItsColours) {
  const TPictureSpec spec{40, 30, 0xFFFF0000, 0xFF0000FF, TShape::Circle, 0xFF00FF00};
  const std::string first = DrawPng(spec);
  EXPECT_EQ(DrawPng(spec), first);
  const QImage image = Decode(first);
  ASSERT_FALSE(image.isNull());
  // The gradient runs red at the top to blue at the bottom; the circle is
  // green in the middle.
  EXPECT_GT(qRed(image.pixel(0, 0)), 200);
  EXPECT_GT(qBlue(image.pixel(0, 29)), 200);
  EXPECT_EQ(image.pixel(20, 15) & 0xFFFFFFu, 0x00FF00u);
  // Another shape gives other bytes.
  TPictureSpec other = spec;
  other.Shape = TShape::Cross;
  EXPECT_NE(DrawPng(other), first);
}

TEST(Pictures, ASizeOutOfRangeIsRefused) {
  const int32_t sizes[][2] = {{0, 10}, {10, 0}, {-1, 5}, {5000, 10}};
  for (const auto& size : sizes)
    EXPECT_THROW(DrawPng({size[0], size[1], 0, 0, TShape::None, 0}), ESampleData) << size[0] << "x" << size[1];
}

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
