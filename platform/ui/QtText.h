// Conversions between the code base's wide text (UTF-16 std::u16string)
// and Qt's QString, which is UTF-16 too: the code units pass unchanged, so
// Persian text, zero-width non-joiners and Arabic marks survive exactly.
#pragma once

#include <QString>
#include <string>
#include <string_view>

inline QString ToQString(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size()));
}

inline std::u16string FromQString(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}
