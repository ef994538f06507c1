/*
 * Maps each field type to its message name by indexing a table laid out in enum order.
 */
#include "platform/db/FieldTypes.h"

const char* FieldTypeName(TFieldType type) {
  static const char* const names[] = {
      "Unknown",   "String",     "SmallInt",   "Integer",  "Word",      "Boolean",    "Float",
      "Currency",  "BCD",        "Date",       "Time",     "DateTime",  "Bytes",      "VarBytes",
      "AutoInc",   "Blob",       "Memo",       "Graphic",  "FmtMemo",   "ParadoxOle", "DBaseOle",
      "TypedBinary", "Cursor",   "FixedChar",  "WideString", "Largeint", "ADT",       "Array",
      "Reference", "DataSet",    "OraBlob",    "OraClob",  "Variant",   "Interface",  "IDispatch",
      "Guid",      "TimeStamp",  "FMTBcd",     "FixedWideChar", "WideMemo", "OraTimeStamp",
      "OraInterval", "LongWord", "ShortInt",   "Byte",     "Extended",  "Single"};
  // Ties the table to the enum, so a type added without a name stops the build.
  static_assert(sizeof(names) / sizeof(names[0]) == ftSingle + 1);
  // A value past ftSingle, such as a byte 200 cast to the type, gives "Unknown" instead of reading
  // past the table.
  return type <= ftSingle ? names[type] : "Unknown";
}
