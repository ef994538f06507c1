/*
 * Holds the one process-wide settings object, built at first use.
 */
#include "platform/os/FormatSettings.h"

FormatSettings& DefaultFormatSettings() {
  static FormatSettings settings;
  return settings;
}
