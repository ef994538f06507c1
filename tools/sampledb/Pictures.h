// The pictures of the sample data, drawn from shapes and gradients.
//
// The layout pictures of the calendar database and the picture files of the
// run folder are drawn here rather than copied from anywhere, so that they
// carry no one's artwork, figures or text and come out as the same PNG bytes
// on every run: a vertical gradient between two colours, optionally with
// one plain shape on top, drawn on a QImage and written by Qt's PNG writer
// with no time or text chunks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sampledb {

enum class TShape : uint8_t { None, Circle, RoundedBox, ArrowLeft, ArrowRight, Cross, Bars };

struct TPictureSpec {
  int32_t Width;
  int32_t Height;
  // Colours as 0xAARRGGBB.
  uint32_t TopColor;
  uint32_t BottomColor;
  TShape Shape;
  uint32_t ShapeColor;
};

// The PNG bytes of the picture; ESampleData for a size outside 1..4096.
std::string DrawPng(const TPictureSpec& spec);

// The JPEG bytes of the picture, for the files the programs load as JPEG;
// ESampleData as DrawPng. Written at a fixed quality, so the bytes repeat.
std::string DrawJpeg(const TPictureSpec& spec);
constexpr int JpegQuality = 90;

struct TLayoutPicture {
  int32_t PicID;
  TPictureSpec Spec;
};

// The layout pictures of tbPic: IDs 6 to 31 and 33 to 43, panels as
// gradients and buttons as a shape on a gradient.
std::vector<TLayoutPicture> LayoutPictures();

}  // namespace sampledb
