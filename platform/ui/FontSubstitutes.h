// Font names of the Windows world mapped to fonts a Debian desktop has.
//
// The programs' windows and stored designs name Persian fonts of Windows
// (IRANSans, B Lotus, B Badr, Tahoma, ...). InstallFontSubstitutes tells
// Qt which installed fonts stand in for each, in order of preference, so a
// QFont of such a name draws with a font that has Persian letters of the
// same kind (sans for sans, naskh for the book faces). The fonts come from
// fonts-farsiweb, fonts-hosny-amiri, fonts-noto-core and fonts-dejavu-core.
#pragma once

#include <string>
#include <vector>

struct TFontSubstitute {
  const char* Family;
  std::vector<const char*> Substitutes;  // preferred first
};

// The substitutes of each family the programs name.
const std::vector<TFontSubstitute>& FontSubstitutes();

// Registers FontSubstitutes() with Qt; needs a running QGuiApplication.
void InstallFontSubstitutes();
