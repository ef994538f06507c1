#include "platform/ui/FontSubstitutes.h"

#include <QFont>
#include <QStringList>

const std::vector<TFontSubstitute>& FontSubstitutes() {
  // The table is built once, on the first call, and lives for the rest of the program, so the
  // returned reference stays valid.
  static const std::vector<TFontSubstitute> substitutes = {
      {"IRANSans", {"Noto Sans Arabic"}},
      {"B Yekan", {"Noto Sans Arabic"}},
      {"Tahoma", {"Noto Sans Arabic"}},
      {"IRLotus", {"Nazli", "Noto Naskh Arabic"}},
      {"B Lotus", {"Nazli", "Noto Naskh Arabic"}},
      {"IRBadr", {"Amiri", "Noto Naskh Arabic"}},
      {"B Badr", {"Amiri", "Noto Naskh Arabic"}},
      {"Arabic Typesetting", {"Amiri", "Noto Naskh Arabic"}},
      {"Adobe Arabic", {"Amiri", "Noto Naskh Arabic"}},
      {"Arial", {"DejaVu Sans"}},
  };
  return substitutes;
}

void InstallFontSubstitutes() {
  for (const TFontSubstitute& entry : FontSubstitutes()) {
    QStringList names;
    // For example, IRLotus gives the two-name list Nazli, Noto Naskh Arabic, in that order.
    for (const char* name : entry.Substitutes) names << QString::fromLatin1(name);
    QFont::insertSubstitutions(QString::fromLatin1(entry.Family), names);
  }
}
