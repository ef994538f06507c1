// The calendar program's phone book as the tests make it: the contacts
// table's columns (an auto-increment key, eleven texts of which the notes
// are a memo, the group and the type) with its key, its group index and
// its name index without letter case, and the program's filter on mobile
// numbers. The texts are narrower than the program's own table
// (data/calendar/schema.sql) and all wide: the cases here are written
// against these widths. The dataset benchmark makes the program's table
// from the schema itself and takes only the column names and the filter.
#pragma once

#include <array>
#include <cstdint>

#include "engine/dataset/ZIXTable.h"

namespace phone_book {

// The text columns of tbPhoneBook in column order, with their sizes; a
// size of 0 is the memo.
struct TTextColumn {
  const char* Name;
  int32_t Size;
};
inline constexpr std::array<TTextColumn, 11> TextColumns = {{{"FName", 30},
                                                             {"LName", 30},
                                                             {"Tel1", 15},
                                                             {"Tel2", 15},
                                                             {"Mobile1", 15},
                                                             {"Mobile2", 15},
                                                             {"Dakheli", 6},
                                                             {"Address", 100},
                                                             {"Email", 50},
                                                             {"WebSite", 50},
                                                             {"PDesc", 0}}};
enum TTextColumnNo { tcFName, tcLName, tcTel1, tcTel2, tcMobile1, tcMobile2 };

// The program's search on the mobile numbers, as it builds it.
inline constexpr char16_t MobileFilter[] = u"(Mobile1 Like '%912%')or (Mobile2 Like '%912%')";

// Gives a closed table component tbPhoneBook's definitions: the key
// PersonKey, ByGroup on GroupID and ByName on LName;FName.
inline void DefinePhoneBook(TZIXTable& table) {
  table.AdvFieldDefs().Add("PersonID", aftAutoInc);
  for (const TTextColumn& column : TextColumns)
    table.AdvFieldDefs().Add(column.Name, column.Size == 0 ? aftWideMemo : aftWideString, column.Size);
  table.AdvFieldDefs().Add("GroupID", aftInteger);
  table.AdvFieldDefs().Add("PType", aftInteger);
  table.AdvIndexDefs().Add("PersonKey", "PersonID", ixPrimary);
  table.AdvIndexDefs().Add("ByGroup", "GroupID", 0);
  table.AdvIndexDefs().Add("ByName", "LName;FName", ixCaseInsensitive);
}

}  // namespace phone_book
