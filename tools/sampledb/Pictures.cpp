#include "tools/sampledb/Pictures.h"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <string_view>

#include "platform/os/File.h"

#include "tools/sampledb/SampleRows.h"

namespace sampledb {

namespace {

// The largest side a picture may have; the largest layout picture is a
// window background well below it.
constexpr int32_t MaxSide = 4096;

QColor Colour(uint32_t argb) { return QColor::fromRgba(argb); }

void DrawShape(QPainter& painter, const TPictureSpec& spec) {
  const double w = spec.Width, h = spec.Height;
  const QRectF inner(w * 0.2, h * 0.2, w * 0.6, h * 0.6);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Colour(spec.ShapeColor));
  switch (spec.Shape) {
    case TShape::None:
      break;
    case TShape::Circle:
      painter.drawEllipse(inner);
      break;
    case TShape::RoundedBox:
      painter.drawRoundedRect(inner, w * 0.1, h * 0.1);
      break;
    case TShape::ArrowLeft:
      painter.drawPolygon(QPolygonF({{w * 0.75, h * 0.2}, {w * 0.25, h * 0.5}, {w * 0.75, h * 0.8}}));
      break;
    case TShape::ArrowRight:
      painter.drawPolygon(QPolygonF({{w * 0.25, h * 0.2}, {w * 0.75, h * 0.5}, {w * 0.25, h * 0.8}}));
      break;
    case TShape::Cross:
      painter.drawRect(QRectF(w * 0.2, h * 0.42, w * 0.6, h * 0.16));
      painter.drawRect(QRectF(w * 0.42, h * 0.2, w * 0.16, h * 0.6));
      break;
    case TShape::Bars:
      for (int i = 0; i < 3; ++i) painter.drawRect(QRectF(w * 0.2, h * (0.25 + 0.2 * i), w * 0.6, h * 0.1));
      break;
    case TShape::Diamond:
      painter.drawPolygon(QPolygonF({{w * 0.5, h * 0.2}, {w * 0.8, h * 0.5}, {w * 0.5, h * 0.8}, {w * 0.2, h * 0.5}}));
      break;
    case TShape::Ring: {
      QPainterPath ring;
      ring.addEllipse(inner);
      ring.addEllipse(inner.adjusted(w * 0.12, h * 0.12, -w * 0.12, -h * 0.12));
      painter.drawPath(ring);  // odd-even fill leaves the middle open
      break;
    }
    case TShape::Dash:
      painter.drawRect(QRectF(w * 0.2, h * 0.62, w * 0.6, h * 0.14));
      break;
    case TShape::Saltire:
      painter.drawPolygon(QPolygonF({{w * 0.2, h * 0.3}, {w * 0.3, h * 0.2}, {w * 0.8, h * 0.7}, {w * 0.7, h * 0.8}}));
      painter.drawPolygon(QPolygonF({{w * 0.7, h * 0.2}, {w * 0.8, h * 0.3}, {w * 0.3, h * 0.8}, {w * 0.2, h * 0.7}}));
      break;
  }
}

// The part of the picture's shorter side its icon takes.
constexpr double SymbolShare = 0.72;

// Draws the theme's icon centred on the picture; false when the theme
// lacks it.
bool DrawSymbol(QPainter& painter, const TPictureSpec& spec) {
  const int32_t side = int32_t(std::min(spec.Width, spec.Height) * SymbolShare);
  const std::string file = SymbolFile(spec.Symbol, side);
  if (file.empty()) return false;
  const std::string bytes = ReadWholeFile(file);
  QImage icon;
  if (!icon.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()), "PNG")) return false;
  icon = icon.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (std::string_view(spec.Symbol).find("-symbolic") != std::string_view::npos) {
    // A symbolic icon is a dark outline: drawn in the picture's shape colour
    // so that it stands out on the button.
    QPainter tint(&icon);
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(icon.rect(), Colour(spec.ShapeColor));
  }
  painter.drawImage(QPointF((spec.Width - icon.width()) / 2.0, (spec.Height - icon.height()) / 2.0), icon);
  return true;
}

QImage DrawImage(const TPictureSpec& spec) {
  if (spec.Width < 1 || spec.Height < 1 || spec.Width > MaxSide || spec.Height > MaxSide)
    throw ESampleData("picture size out of range");
  QImage image(spec.Width, spec.Height, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient gradient(0, 0, 0, spec.Height);
    gradient.setColorAt(0, Colour(spec.TopColor));
    gradient.setColorAt(1, Colour(spec.BottomColor));
    painter.fillRect(image.rect(), gradient);
    if (spec.Symbol == nullptr || !DrawSymbol(painter, spec)) DrawShape(painter, spec);
  }
  return image;
}

std::string Encode(const QImage& image, const char* format, int quality) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, format, quality)) throw ESampleData(std::string("the ") + format + " writer failed");
  return std::string(bytes.constData(), size_t(bytes.size()));
}

}  // namespace

std::string SymbolFile(const std::string& name, int32_t side) {
  // The theme's sizes from the smallest, and the contexts its icons lie in.
  static const int32_t sizes[] = {16, 22, 24, 32, 48, 64, 96, 256, 512};
  static const char* const contexts[] = {"legacy", "apps", "devices", "actions", "places", "status",
                                         "categories", "mimetypes", "emblems"};
  std::string largest;
  for (const int32_t size : sizes) {
    for (const char* context : contexts) {
      const std::string path = std::string(IconThemeFolder) + std::to_string(size) + "x" + std::to_string(size) +
                               "/" + context + "/" + name + ".png";
      if (!FileSystem().FileExists(path)) continue;
      if (size >= side) return path;
      largest = path;
    }
  }
  return largest;
}

std::string DrawPng(const TPictureSpec& spec) { return Encode(DrawImage(spec), "PNG", -1); }

std::string DrawJpeg(const TPictureSpec& spec) {
  // JPEG has no transparency: the picture is laid on white.
  QImage opaque(spec.Width, spec.Height, QImage::Format_RGB32);
  opaque.fill(Qt::white);
  const QImage drawn = DrawImage(spec);
  {
    QPainter painter(&opaque);
    painter.drawImage(0, 0, drawn);
  }
  return Encode(opaque, "JPEG", JpegQuality);
}

namespace {

// The colours of the sample look (0xAARRGGBB): greens for panels and
// buttons, cream and gold for what lies on them.
constexpr uint32_t DarkGreen = 0xFF1E4D16;
constexpr uint32_t LightGreen = 0xFF4F9A3A;
constexpr uint32_t PaleGreen = 0xFFE8F2E0;
constexpr uint32_t Cream = 0xFFF7F0D8;
constexpr uint32_t Gold = 0xFFE0B040;
constexpr uint32_t White = 0xFFFFFFFF;
constexpr uint32_t LightBlue = 0xFF3A6F9A;

TPictureSpec Panel(int32_t width, int32_t height) { return {width, height, PaleGreen, Cream, TShape::None, 0}; }

// A button: the symbol of what it does, the shape where the theme lacks it.
TPictureSpec Button(int32_t side, TShape shape, const char* symbol = nullptr) {
  return {side, side, LightGreen, DarkGreen, shape, White, symbol};
}

TPictureSpec Mark(int32_t width, int32_t height, TShape shape, const char* symbol = nullptr) {
  return {width, height, Cream, PaleGreen, shape, LightGreen, symbol};
}

// One of a series of pictures (the weekdays, the narrators' marks): the
// shape and a shade of its colour change with the number, so that no two
// neighbours look alike.
TPictureSpec SeriesPicture(int32_t width, int32_t height, int32_t number) {
  static const TShape shapes[] = {TShape::Circle, TShape::Diamond, TShape::Ring, TShape::RoundedBox, TShape::Bars};
  const uint32_t shade = uint32_t(number % 5) * 0x00080C06;
  return {width, height, Cream, PaleGreen - shade, shapes[size_t(number) % std::size(shapes)], LightGreen + shade};
}

// The sizes below are those the main window's layout gives each control
// (data/calendar/layout.tsv); TreasuresImage (31) and EventImage (33) have
// no layout row and keep the size they are drawn in.
constexpr int32_t DayPanelSide = 32;       // the four day-panel pictures
constexpr int32_t WindowButtonSide = 28;   // settings, album, close, minimise, feeds
constexpr int32_t ToolButtonSide = 40;     // the tool strip's buttons
constexpr int32_t SectionButtonWidth = 56;
constexpr int32_t SectionButtonHeight = 44;
constexpr int32_t DecorationSide = 96;

}  // namespace

std::vector<TLayoutPicture> LayoutPictures() {
  const auto section = [](TShape shape, const char* symbol) {
    return TPictureSpec{SectionButtonWidth, SectionButtonHeight, LightGreen, DarkGreen, shape, Gold, symbol};
  };
  const auto eventPicture = [](TShape shape, const char* symbol) { return Mark(100, 56, shape, symbol); };
  const auto deedPicture = [](TShape shape, const char* symbol) { return Mark(56, 48, shape, symbol); };
  return {
      {6, Panel(204, 174)},  // the prayer panel
      {7, Panel(204, 220)},  // the day panel
      {8, Button(DayPanelSide, TShape::ArrowLeft, "go-previous")},  // next day: to the left, right to left
      {9, Button(DayPanelSide, TShape::ArrowRight, "go-next")},     // prior day
      {10, Button(DayPanelSide, TShape::Bars, "x-office-calendar")},  // choose a date
      {11, Button(DayPanelSide, TShape::Circle, "go-home")},          // today
      {12, Button(WindowButtonSide, TShape::Ring, "preferences-system")},  // settings
      {13, Button(WindowButtonSide, TShape::RoundedBox, "emblem-photos")},  // album
      {14, Button(WindowButtonSide, TShape::Saltire, "window-close")},      // close
      {15, Button(ToolButtonSide, TShape::Bars, "x-office-calendar")},      // events
      {16, section(TShape::Diamond, "accessories-dictionary")},  // the verse
      {17, section(TShape::Circle, "accessories-text-editor")},  // the narration
      {18, section(TShape::RoundedBox, "help-contents")},        // rulings
      {19, section(TShape::Ring, "help-faq")},                   // question and answer
      {20, section(TShape::Bars, "system-users")},               // counsel
      {21, Button(ToolButtonSide, TShape::Diamond, "accessories-dictionary")},  // the verse viewer
      {22, Button(ToolButtonSide, TShape::RoundedBox, "starred")},              // treasures
      {23, Button(WindowButtonSide, TShape::Bars, "emblem-web")},               // feeds
      {24, Button(ToolButtonSide, TShape::Circle, "alarm-symbolic.symbolic")},  // reminders: an alarm clock
      {25, Button(ToolButtonSide, TShape::Ring, "phone")},                      // phone book
      {26, Button(ToolButtonSide, TShape::Cross, "appointment-new")},           // timetable
      {27, section(TShape::Cross, "user-info")},         // sayings
      {28, section(TShape::Saltire, "emblem-favorite")},  // the martyrs' lives
      {29, section(TShape::Dash, "emblem-default")},      // guardianship
      {30, Button(ToolButtonSide, TShape::Saltire, "emblem-documents")},  // deeds
      {31, Mark(DecorationSide, DecorationSide, TShape::Diamond)},  // the treasures page
      // The events page's picture lies behind the grid and the view, which
      // would cut any shape on it into stray bars: a plain gradient.
      {33, Mark(DecorationSide, DecorationSide, TShape::None)},
      {34, eventPicture(TShape::Circle, "appointment-soon")},   // the day's events
      {35, eventPicture(TShape::Bars, "x-office-calendar")},    // the month's events
      {36, eventPicture(TShape::Ring, "edit-find")},            // search
      {37, Button(WindowButtonSide, TShape::Dash, "go-down")},  // minimise
      {38, deedPicture(TShape::Diamond, "accessories-text-editor")},  // remembrance
      {39, deedPicture(TShape::Circle, "bookmark-new")},              // supplication
      {40, deedPicture(TShape::RoundedBox, "appointment-soon")},      // prayer
      {41, deedPicture(TShape::Ring, "mark-location")},               // visitation
      {42, deedPicture(TShape::Bars, "emblem-documents")},            // deeds
      {43, Button(ToolButtonSide, TShape::Dash, "dialog-information")},  // consumption advice
  };
}

namespace {

// The main windows' client areas: Daybook's (the layout's row 1) and
// Versebook's.
constexpr int32_t DaybookWidth = 802, DaybookHeight = 572;
constexpr int32_t VersebookWidth = 816, VersebookHeight = 573;

void AddNumbered(std::vector<TPictureFile>& files, const std::string& before, int32_t first, int32_t last,
                 const std::string& after, int32_t width, int32_t height) {
  for (int32_t number = first; number <= last; ++number)
    files.push_back({before + std::to_string(number) + after, SeriesPicture(width, height, number)});
}

void AddDaybookPictures(std::vector<TPictureFile>& files) {
  // The window backgrounds of tbBackground.
  files.push_back({"Pic/bg/bg1.png", {DaybookWidth, DaybookHeight, 0xFFDCEBD2, 0xFF5E8F4A, TShape::None, 0}});
  files.push_back({"Pic/bg/bg2.png", {DaybookWidth, DaybookHeight, 0xFFD2E0EB, 0xFF4A6E8F, TShape::None, 0}});
  // The headings of the three calendars' events.
  files.push_back({"Pic/shams.png", {28, 28, Cream, PaleGreen, TShape::Circle, Gold}});
  files.push_back({"Pic/ghamar.png", {28, 28, Cream, PaleGreen, TShape::Ring, LightGreen}});
  files.push_back({"Pic/milad.png", {28, 28, Cream, PaleGreen, TShape::Diamond, LightBlue}});
  // The banners of the treasures sections.
  for (const char* name : {"Pic/quraan1.png", "Pic/quraan2.png", "Pic/quraan3.png", "Pic/ahkaam1.png",
                           "Pic/ahkaam2.png"})
    files.push_back({name, SeriesPicture(160, 28, int32_t(files.size()))});
  files.push_back({"Pic/shahid.png", Mark(32, 32, TShape::Circle)});
  files.push_back({"Pic/shahid3.png", Mark(240, 40, TShape::Dash)});
  AddNumbered(files, "Pic/Hadis/doa(", 1, 4, ").png", 28, 28);
  AddNumbered(files, "Pic/Hadis/masoom (", 1, 14, ").png", 240, 40);
  // The deeds tab's picture of each weekday, 0 for Saturday.
  AddNumbered(files, "Pic/Zekr/", 0, 6, ".png", 400, 300);
  // A contact without a photo. The phone book tests the name in one case
  // and loads it in another, so both spellings ship.
  const TPictureSpec noPhoto{100, 120, PaleGreen, Cream, TShape::Circle, LightGreen};
  files.push_back({"Pic/Null.png", noPhoto});
  files.push_back({"Pic/PhoneBook/null.png", noPhoto});
  files.push_back({"Pic/PhoneBook/Null.png", noPhoto});
}

void AddVersebookPictures(std::vector<TPictureFile>& files) {
  // The prostration mark: an arrow bowing down to the ground.
  files.push_back({ProstrationPictureFile, {24, 24, 0xFF2E7D32, 0xFF1B5E20, TShape::RoundedBox, White, "go-bottom"}});
  // Opaque at the top, where the window's buttons stand, and clear at the
  // bottom, so that the window colour of the settings shows through.
  files.push_back({VerseWindowBackgroundFile, {VersebookWidth, VersebookHeight, 0xFF3C7A10, 0x001F4208, TShape::None, 0}});
  files.push_back({VerseTextBackgroundFile, {64, 64, 0xFFFBF8EE, 0xFFF3EDD9, TShape::None, 0}});
  files.push_back({VerseProstrationIconFile, Button(32, TShape::RoundedBox, "go-bottom")});
  // Previous and next: right to left, so previous points right. The hover
  // pictures are lighter.
  const auto arrow = [](TShape shape, bool hover, const char* symbol) {
    return TPictureSpec{40, 40, hover ? 0xFF7BC45F : LightGreen, hover ? LightGreen : DarkGreen, shape, White, symbol};
  };
  files.push_back({VersePreviousFile, arrow(TShape::ArrowRight, false, "go-next")});
  files.push_back({VersePreviousHoverFile, arrow(TShape::ArrowRight, true, "go-next")});
  files.push_back({VerseNextFile, arrow(TShape::ArrowLeft, false, "go-previous")});
  files.push_back({VerseNextHoverFile, arrow(TShape::ArrowLeft, true, "go-previous")});
  const auto glow = [](TShape shape, const char* symbol) {
    return TPictureSpec{32, 32, LightGreen, DarkGreen, shape, Gold, symbol};
  };
  files.push_back({VerseSettingsFile, glow(TShape::Ring, "preferences-system")});
  files.push_back({VerseSearchFile, glow(TShape::Circle, "edit-find")});
  files.push_back({VerseExitFile, glow(TShape::Saltire, "window-close")});
  files.push_back({VerseMinimizeFile, glow(TShape::Dash, "go-down")});
}

bool IsJpegName(const std::string& path) {
  constexpr std::string_view jpeg = ".jpg";
  return path.size() >= jpeg.size() && path.compare(path.size() - jpeg.size(), jpeg.size(), jpeg) == 0;
}

}  // namespace

std::vector<TPictureFile> PictureFiles() {
  std::vector<TPictureFile> files;
  AddDaybookPictures(files);
  AddVersebookPictures(files);
  return files;
}

std::vector<TPictureFile> AlbumPictureFiles(int32_t albumCount) {
  std::vector<TPictureFile> files;
  for (int32_t album = 0; album < albumCount; ++album) {
    for (int32_t number = 1; number <= PicturesPerAlbum; ++number) {
      const uint32_t shade = uint32_t((album * PicturesPerAlbum + number) % 7) * 0x00101408;
      files.push_back({"Files/Image/" + std::to_string(album) + "/" + std::to_string(number) + ".jpg",
                       {480, 320, 0xFFBFD8F0 - shade, 0xFF2E5E1E + shade, TShape::Circle, Gold}});
    }
  }
  return files;
}

std::string DrawPictureFile(const TPictureFile& file) {
  return IsJpegName(file.Path) ? DrawJpeg(file.Spec) : DrawPng(file.Spec);
}

}  // namespace sampledb
