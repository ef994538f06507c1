// What the tests of the content pages share: picture files told apart by
// their width, and a view's items as lines of text to compare with a
// hand-written list.
//
// Each picture a test writes gets a width of its own, so that an item's
// picture names the file it came from.
#pragma once

#include <QBuffer>
#include <QImage>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/os/Text.h"
#include "platform/ui/RichView.h"
#include "tests/daybook/DaybookTestSupport.h"

namespace rich_items {

// The first picture's width; the next ones are one pixel wider each.
constexpr int32_t FirstPictureWidth = 20;
constexpr int32_t PictureHeight = 6;

// The pictures written into a program folder, by width.
class TPictureFiles {
 public:
  // For a view without pictures.
  TPictureFiles() = default;
  // Writes each file (program-folder path with slashes) as a PNG.
  TPictureFiles(const daybook_test_support::TProgramFolder& folder, const std::vector<std::string>& paths) {
    int32_t width = FirstPictureWidth;
    for (const std::string& path : paths) {
      std::filesystem::create_directories(std::filesystem::path(folder.File(path)).parent_path());
      QImage picture(width, PictureHeight, QImage::Format_RGB32);
      picture.fill(Qt::darkGreen);
      QByteArray bytes;
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      picture.save(&buffer, "PNG");
      folder.WriteFile(path, bytes.toStdString());
      FNames[width++] = std::filesystem::path(path).filename().string();
    }
  }

  std::string NameOf(const QImage& picture) const {
    const auto found = FNames.find(picture.width());
    return found == FNames.end() ? "unknown picture" : found->second;
  }

 private:
  std::map<int32_t, std::string> FNames;
};

// The items one a line: "P<paragraph style>" for an item that starts a
// paragraph or "+" for one that continues it, then "s<style> t<tag> text",
// "picture <file>" or "break".
inline std::vector<std::string> Items(const TRichView& view, const TPictureFiles& pictures) {
  std::vector<std::string> lines;
  for (const TRVItem& item : view.Content().Items()) {
    std::string line = item.StartsParagraph ? "P" + std::to_string(item.ParaStyle) : "+";
    switch (item.Kind) {
      case TRVItemKind::Text:
        line += " s" + std::to_string(item.TextStyle) + " t" + std::to_string(item.Tag) + " " + WideToUtf8(item.Text);
        break;
      case TRVItemKind::Picture:
        line += " picture " + pictures.NameOf(item.Picture);
        break;
      case TRVItemKind::Break:
        line += " break";
        break;
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace rich_items
