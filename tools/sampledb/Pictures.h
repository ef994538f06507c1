// The pictures of the sample data, drawn from gradients, icons and shapes.
//
// The layout pictures of the calendar database and the picture files of the
// run folder are drawn here, so that they come out as the same PNG bytes on
// every run: a vertical gradient between two colours with, on top, the
// icon of a freely licensed icon theme that shows what the control does,
// or one plain shape where the picture is a decoration or the theme is not
// installed, drawn on a QImage and written by Qt's PNG writer with no time
// or text chunks (or its JPEG writer at a fixed quality). The
// tables of this unit name every picture the sample data ships: those of
// the layout table tbPic and the picture files of the run folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sampledb {

enum class TShape : uint8_t { None, Circle, RoundedBox, ArrowLeft, ArrowRight, Cross, Bars, Diamond, Ring, Dash, Saltire };

struct TPictureSpec {
  int32_t Width;
  int32_t Height;
  // Colours as 0xAARRGGBB.
  uint32_t TopColor;
  uint32_t BottomColor;
  TShape Shape;
  uint32_t ShapeColor;
  // The icon of the theme that shows what the control does (a phone for
  // the phone book, a gear for the settings), drawn in place of the shape
  // when the theme is installed; null for none.
  const char* Symbol = nullptr;
};

// The freely licensed icon theme the symbols come from (Debian's
// adwaita-icon-theme, LGPL-3 or CC-BY-SA-3.0): its PNG icons, so that no
// SVG renderer is needed.
inline constexpr char IconThemeFolder[] = "/usr/share/icons/Adwaita/";

// The theme's PNG file of the icon for a picture of the given side: the
// smallest size at least that large (else the largest), from any of the
// theme's contexts; empty when the theme lacks it.
std::string SymbolFile(const std::string& name, int32_t side);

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
// gradients and buttons as a shape on a gradient, each the size of the
// control the main window's layout gives it.
std::vector<TLayoutPicture> LayoutPictures();

// A picture file of the run folder, by its path relative to the folder
// (slashes). A name ending in ".jpg" is written as JPEG, any other as PNG:
// the format the program that loads it expects.
struct TPictureFile {
  std::string Path;
  TPictureSpec Spec;
};

// Every picture file the programs load by name: the pictures of Pic/ (the
// window backgrounds under Pic/bg/ included), Quran/Sejde.jpg and the
// pictures of Versebook's window under Quran/Pic/.
std::vector<TPictureFile> PictureFiles();

// The album pictures: PicturesPerAlbum files in Files/Image/<n>/ for each
// album n = 0 .. albumCount - 1 (the album's place in tbAlbum).
std::vector<TPictureFile> AlbumPictureFiles(int32_t albumCount);
constexpr int32_t PicturesPerAlbum = 3;

// The bytes of a picture file, in the format its name asks for.
std::string DrawPictureFile(const TPictureFile& file);

// The mark of a verse of prostration, loaded by Versebook as JPEG.
inline constexpr char ProstrationPictureFile[] = "Quran/Sejde.jpg";

// The pictures of Versebook's window, relative to the run folder; the
// window loads them from its own folder's Pic/.
inline constexpr char VerseWindowBackgroundFile[] = "Quran/Pic/Background.png";
inline constexpr char VerseTextBackgroundFile[] = "Quran/Pic/TextBackground.png";
inline constexpr char VerseProstrationIconFile[] = "Quran/Pic/Prostration.png";
inline constexpr char VersePreviousFile[] = "Quran/Pic/Previous.png";
inline constexpr char VersePreviousHoverFile[] = "Quran/Pic/PreviousHover.png";
inline constexpr char VerseNextFile[] = "Quran/Pic/Next.png";
inline constexpr char VerseNextHoverFile[] = "Quran/Pic/NextHover.png";
inline constexpr char VerseSettingsFile[] = "Quran/Pic/Settings.png";
inline constexpr char VerseSearchFile[] = "Quran/Pic/Search.png";
inline constexpr char VerseExitFile[] = "Quran/Pic/Exit.png";
inline constexpr char VerseMinimizeFile[] = "Quran/Pic/Minimize.png";

}  // namespace sampledb
