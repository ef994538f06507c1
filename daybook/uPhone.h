// The phone book's texts and the contacts' photo files.
//
// The phone-book tab of the main window lists tbPhoneBook through the
// search of PhoneSearch.h (what the user typed, in the field searched) and
// a filter on the group chosen, which narrows a searched pair of fields as
// a whole.
//
// Contacts shipped with the database are managed (PType 1): they are shown
// but never changed or removed. Nothing is written while the database is
// open read-only; the write guard shows ReadOnlyDatabaseMessage instead.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "daybook/PhoneSearch.h"
#include "platform/ui/Graphics.h"

class TDM;

inline constexpr char16_t ManagedDeleteMessage[] = u"شما قادر به حذف رکورد مدیریتی نمی باشید";
inline constexpr char16_t DeleteContactQuestion[] = u"آیا از حذف شخص انتخابی اطمینان دارید؟";

// PType of a contact: entered by the user, or shipped with the database.
constexpr int32_t UserContact = 0;
constexpr int32_t ManagedContact = 1;

// The group filter's first item, which leaves the group out.
inline constexpr char16_t AllGroupsTitle[] = u"همه گروهها";
inline constexpr char16_t AllGroupsValue[] = u"0";

// The grid rows' brushes (0xBBGGRR): every other row, and the selected one.
constexpr TColor PhoneOddRowColor = 0xEFEFEF;
constexpr TColor PhoneSelectedRowColor = 0xF5D8E7;
// The selected row's text: dark, for the light selected brush would lose the
// grid's white selected text.
constexpr TColor PhoneSelectedTextColor = clBlack;

// The contacts' photos: PersonID + ".jpg" in this folder of the program
// folder, and the picture shown for a contact without one.
inline constexpr char16_t PhotoFolder[] = u"Pic\\PhoneBook\\";
inline constexpr char16_t NoPhotoFile[] = u"Pic\\PhoneBook\\null.png";
// The photo file of contact personId, in the program folder of dm.
std::string ContactPhotoFile(const TDM& dm, int32_t personId);
