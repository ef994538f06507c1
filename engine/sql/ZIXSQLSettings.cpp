/*
 * Gives every statement one process-wide settings object, which holds its default numbers until
 * changed.
 */
#include "engine/sql/ZIXSQLSettings.h"

TZIXSQLSettings& SQLSettings() {
  // A function-local static is built once, on the first call.
  static TZIXSQLSettings settings;
  return settings;
}
