/*
 * Builds the settings file's path beside the executable and reads the database password from it,
 * falling back to the shipped one.
 */
#include "platform/os/ProgramSettings.h"

#include "platform/os/IniFile.h"
#include "platform/os/Paths.h"

std::string ProgramSettingsPath(std::string_view programName) {
  return ExecutableFolder() + std::string(programName) + ".ini";
}

std::u16string DatabasePassword(const std::string& settingsPath) {
  return TIniFile(settingsPath).ReadString(u"Database", u"Password", ShippedDatabasePassword);
}
