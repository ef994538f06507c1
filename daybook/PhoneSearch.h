// The phone book's search: which contacts the tab lists for what was typed.
//
// The search looks at the start of one field (first name, last name) or of
// a pair of fields (the two landlines, the two mobiles, either of which may
// match). Contacts are stored as they were typed or imported, so one name
// reaches the table in several spellings: the Persian yeh (U+06CC) or the
// Arabic one (U+064A, also the code page's only yeh), the Persian keheh
// (U+06A9) or the Arabic kaf (U+0643), a final yeh written as alef maksura
// (U+0649), and digits typed on a Persian keyboard (U+06F0..U+06F9) or on
// an Arabic one (U+0660..U+0669) for the ASCII digits of a number. Both the
// typed text and each stored value go through one folding
// (PhoneSearchFolding) that writes each of these as one letter, the
// Persian yeh as the Arabic one among them, so a contact saved in either
// spelling is found by a search typed in either. The typed text is
// otherwise taken literally: a quote, "%" or "_" matches itself. An empty
// search lists every contact.
//
// The engine's filter text cannot fold a column, so the search tests each
// record (the table's record handler) and the filter text keeps only the
// group: "GroupID = " and the group's number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TDataSet;

// The fields the search looks in, by the index of FieldCmbBox.
enum TPhoneSearchField : int32_t { psFirstName = 0, psLastName = 1, psLandline = 2, psMobile = 3 };

// The text as the search compares it.
std::u16string PhoneSearchFolding(std::u16string_view text);

// The filter text of tbPhoneBook for the chosen group's GroupID (empty:
// every group, and no filter text). A value that is no 32-bit number
// raises EConvertError.
std::u16string PhoneGroupFilter(std::u16string_view groupId);

class TPhoneSearch {
 public:
  // Text typed into the search and the field searched (TPhoneSearchField;
  // any other index searches no field, and every contact is listed).
  void Set(int32_t field, std::u16string_view typed);
  // Whether the current record of the contacts table is listed.
  bool Accepts(TDataSet& contacts) const;

 private:
  std::vector<const char16_t*> FColumns;
  std::u16string FFolded;
};
