/*
 * Checks that, after InstallFontSubstitutes runs, a request for one of the Windows families these
 * programs use resolves to the listed installed family, and that every substitute named in
 * FontSubstitutes() is present in the font database.
 */
#include "platform/ui/FontSubstitutes.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>

#include "tests/platform/ui/UITestSupport.h"

TEST(FontSubstitutes, PersianWindowsFontsDrawWithTheirDebianStandIns) {
  TestApplication();
  InstallFontSubstitutes();
  const std::pair<const char*, const char*> cases[] = {
      {"B Badr", "Amiri"},          {"IRBadr", "Amiri"},          {"B Lotus", "Nazli"},
      {"IRLotus", "Nazli"},         {"Tahoma", "Noto Sans Arabic"}, {"IRANSans", "Noto Sans Arabic"},
      {"B Yekan", "Noto Sans Arabic"}, {"Adobe Arabic", "Amiri"}, {"Arial", "DejaVu Sans"},
  };
  for (const auto& [family, expected] : cases) {
    QFont font(QString::fromLatin1(family), 12);
    // QFontInfo reports the family that was actually matched, not the one that was asked for.
    EXPECT_EQ(QFontInfo(font).family().toStdString(), expected) << family;
  }
}

TEST(FontSubstitutes, EveryStandInIsInstalled) {
  TestApplication();
  QStringList installed = QFontDatabase::families();
  // Each entry may name several substitutes, and each of them must be installed.
  for (const TFontSubstitute& entry : FontSubstitutes())
    for (const char* name : entry.Substitutes)
      EXPECT_TRUE(installed.contains(QString::fromLatin1(name))) << name << " for " << entry.Family;
}
