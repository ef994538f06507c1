/*
 * Reads and writes the settings file through TIniFile, one font section at a time and then the
 * Farsi and View keys. ReadFontSettings starts from a default-constructed TFontSettings and takes
 * each key's default from it whenever the key is missing or does not parse. WholeNumber is the one
 * number parser: the settings keys, the sizes and TVerseFont::PointSize all use it.
 * WriteFontSettings writes the keys in the order ReadFontSettings reads them.
 */
#include "versebook/FontSettings.h"

#include <optional>

#include "platform/os/Exceptions.h"
#include "platform/os/IniFile.h"
#include "platform/os/Text.h"

namespace {

constexpr char16_t NormalTextSection[] = u"NormalText";
constexpr char16_t TransSection[] = u"Trans";
constexpr char16_t FarsiSection[] = u"Farsi";
constexpr char16_t ViewSection[] = u"View";

// A whole decimal number, blanks around it allowed; nothing otherwise.
std::optional<int32_t> WholeNumber(std::u16string_view text) {
  const std::string digits = WideToUtf8(text);
  // Only spaces are trimmed, so a tab around the digits makes the text no number. For example, "
  // -12 " trims to "-12" and gives -12.
  size_t at = 0;
  while (at < digits.size() && digits[at] == ' ') ++at;
  size_t end = digits.size();
  while (end > at && digits[end - 1] == ' ') --end;
  if (at == end) return std::nullopt;
  int64_t value = 0;
  bool negative = false;
  if (digits[at] == '-' || digits[at] == '+') negative = digits[at++] == '-';
  // A lone sign such as "+" is no number.
  if (at == end) return std::nullopt;
  for (; at < end; ++at) {
    if (digits[at] < '0' || digits[at] > '9') return std::nullopt;
    value = value * 10 + (digits[at] - '0');
    // The check runs after each digit, so the value never overflows int64_t. It also means
    // "-2147483648" reads as nothing, since 2147483648 exceeds INT32_MAX before the sign is
    // applied.
    if (value > INT32_MAX) return std::nullopt;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

TColor ReadColor(const TIniFile& file, std::u16string_view section, TColor fallback) {
  try {
    // Text that StringToColor cannot convert raises EConvertError and reads as fallback.
    return StringToColor(file.ReadString(section, u"Color", u""));
  } catch (const EConvertError&) {
    return fallback;
  }
}

TVerseFont ReadFont(const TIniFile& file, std::u16string_view section, const TVerseFont& fallback,
                    int32_t fallbackSize) {
  TVerseFont font;
  font.Name = file.ReadString(section, u"Font", u"");
  if (font.Name.empty()) font.Name = fallback.Name;
  font.Color = ReadColor(file, section, fallback.Color);
  std::optional<int32_t> size = WholeNumber(file.ReadString(section, u"Size", u""));
  // Size stays text, but a faulty value is replaced by the fallback number's text, not by
  // fallback.Size. For example, "abc" in [Trans] becomes "13".
  font.Size = Utf8ToWide(std::to_string(size.value_or(fallbackSize)));
  // A missing Style keeps the default's boldness; a present one is bold only when it is exactly
  // "1".
  if (!file.ValueExists(section, u"Style")) font.Bold = fallback.Bold;
  else font.Bold = file.ReadString(section, u"Style", u"") == u"1";
  return font;
}

void WriteFont(TIniFile& file, std::u16string_view section, const TVerseFont& font) {
  file.WriteString(section, u"Font", font.Name);
  file.WriteString(section, u"Color", Utf8ToWide(ColorToString(font.Color)));
  file.WriteString(section, u"Size", font.Size);
  file.WriteString(section, u"Style", font.Bold ? u"1" : u"0");
}

}  // namespace

int32_t TVerseFont::PointSize(int32_t fallback) const { return WholeNumber(Size).value_or(fallback); }

TFontSettings ReadFontSettings(const TIniFile& file) {
  const TFontSettings defaults;
  TFontSettings settings;
  settings.NormalText = ReadFont(file, NormalTextSection, defaults.NormalText, DefaultTextSize);
  settings.Trans = ReadFont(file, TransSection, defaults.Trans, DefaultTransSize);
  const int32_t fr = WholeNumber(file.ReadString(FarsiSection, u"Fr", u"")).value_or(defaults.Fr);
  // A number outside the tables, such as 7, reads as the default 0.
  settings.Fr = fr >= 0 && fr < TranslationCount ? fr : defaults.Fr;
  // An empty View is the verse-by-verse view, as is one that is no number.
  settings.View = WholeNumber(file.ReadString(ViewSection, u"View", u"")).value_or(defaults.View);
  settings.Color = ReadColor(file, ViewSection, defaults.Color);
  return settings;
}

void WriteFontSettings(TIniFile& file, const TFontSettings& settings) {
  WriteFont(file, NormalTextSection, settings.NormalText);
  WriteFont(file, TransSection, settings.Trans);
  file.WriteString(FarsiSection, u"Fr", Utf8ToWide(std::to_string(settings.Fr)));
  // Any View other than the verse-by-verse one is written as 2.
  file.WriteString(ViewSection, u"View", settings.View == VerseByVerseView ? u"1" : u"2");
  file.WriteString(ViewSection, u"Color", Utf8ToWide(ColorToString(settings.Color)));
}

std::u16string TranslationTableName(int32_t fr) {
  if (fr < 0 || fr >= TranslationCount) fr = 0;
  // Tables are numbered from 1, so Fr 2 gives "tbFr3".
  return u"tbFr" + Utf8ToWide(std::to_string(fr + 1));
}
