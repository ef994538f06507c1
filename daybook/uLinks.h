// The web addresses Daybook links to, from section [Links] of Daybook.ini.
//
// The religious-questions answering service (its title and address), the
// rulings site and the maker's fourteen channels belong to whoever ships
// Daybook, not to the program: they are settings, so that a copy can point
// at its own services without a new build. Without the file or a key the
// value is a sample under https://example.org/, plainly marked as one.
//
// Every address is opened through the shell's link service, which opens
// only http, https and mailto links; a setting of any other kind (a local
// file, a script) is refused there, never opened.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// The channels of the maker's about page, by their tags 1 to 14.
constexpr int32_t FirstChannelTag = 1;
constexpr int32_t LastChannelTag = 14;
// Tag 2 is the maker's telephone number: shown, never opened.
constexpr int32_t TelephoneChannelTag = 2;

struct TDaybookLinks {
  // The line naming the answering service under the rulings and the
  // questions and answers.
  std::u16string AnswerTitle;
  // The service's address, with its scheme.
  std::u16string AnswerAddress;
  // The rulings site the events view's ruling links open.
  std::u16string RulingsSite;
  // Channel tag t at index t - 1: an address, or for the telephone row
  // the number shown.
  std::array<std::u16string, LastChannelTag> Channels;

  // The address of channel tag, or empty for a tag outside 1 to 14.
  std::u16string Channel(int32_t tag) const;
};

// The links of the settings file at path (a missing file gives the
// samples).
TDaybookLinks ReadDaybookLinks(const std::string& settingsPath);

// The address without "http://" or "https://", as the rulings section
// writes it.
std::u16string WithoutScheme(const std::u16string& address);
