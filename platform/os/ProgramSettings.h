// The programs' own settings file.
//
// Each program keeps "<program>.ini" beside its executable (Daybook.ini,
// Versebook.ini). The database password lives there as [Database]
// Password rather than in the code, so that a copy whose databases were
// re-keyed needs no new build; without the file or the key the password is
// the one the shipped databases were made with. This is the only place that
// default is written.
#pragma once

#include <string>
#include <string_view>

// The password the shipped databases are encrypted with.
inline constexpr std::u16string_view ShippedDatabasePassword = u"qwzp,";

// The settings file of the named program ("Daybook"): the executable's
// folder + name + ".ini".
std::string ProgramSettingsPath(std::string_view programName);

// [Database] Password of the settings file at path, or the shipped password.
std::u16string DatabasePassword(const std::string& settingsPath);
