#include "daybook/uLinks.h"

#include "platform/os/IniFile.h"
#include "platform/os/Text.h"

namespace ulinks {

constexpr char16_t Section[] = u"Links";
// The samples: example.org is reserved for examples, so a copy shipped
// without its own settings sends nobody anywhere real.
constexpr char16_t SampleAnswerTitle[] = u"نمونه: سامانه پاسخگویی به پرسش های دینی";
constexpr char16_t SampleAnswerAddress[] = u"https://example.org/answers";
constexpr char16_t SampleRulingsSite[] = u"https://example.org/rulings";
constexpr char16_t SampleTelephone[] = u"0000";
constexpr char16_t SampleChannelPrefix[] = u"https://example.org/channel/";

// Key of a channel tag, e.g. tag 3 gives "Channel3".
std::u16string ChannelKey(int32_t tag) { return u"Channel" + Utf8ToWide(std::to_string(tag)); }

std::u16string SampleChannel(int32_t tag) {
  // The telephone row's sample is the number text, not an address.
  if (tag == TelephoneChannelTag) return SampleTelephone;
  // The prefix plus the tag, e.g. tag 5 gives the prefix followed by "5".
  return SampleChannelPrefix + Utf8ToWide(std::to_string(tag));
}

}  // namespace ulinks

std::u16string TDaybookLinks::Channel(int32_t tag) const {
  // Any tag outside 1 to 14 yields an empty string. Inside the range, tag t reads index t - 1, so
  // tag 14 reads index 13, the array's last.
  if (tag < FirstChannelTag || tag > LastChannelTag) return {};
  return Channels[size_t(tag - FirstChannelTag)];
}

TDaybookLinks ReadDaybookLinks(const std::string& settingsPath) {
  const TIniFile settings(settingsPath);
  TDaybookLinks links;
  links.AnswerTitle = settings.ReadString(ulinks::Section, u"AnswerTitle", ulinks::SampleAnswerTitle);
  links.AnswerAddress = settings.ReadString(ulinks::Section, u"AnswerAddress", ulinks::SampleAnswerAddress);
  links.RulingsSite = settings.ReadString(ulinks::Section, u"RulingsSite", ulinks::SampleRulingsSite);
  // Each of the 14 tags is read with its own key and its own sample, filling indexes 0 to 13 in
  // order.
  for (int32_t tag = FirstChannelTag; tag <= LastChannelTag; ++tag)
    links.Channels[size_t(tag - FirstChannelTag)] =
        settings.ReadString(ulinks::Section, ulinks::ChannelKey(tag), ulinks::SampleChannel(tag));
  return links;
}

std::u16string WithoutScheme(const std::u16string& address) {
  // Compares case-sensitively and strips only one scheme. An address shorter than a scheme does
  // not match it and comes back unchanged.
  for (std::u16string_view scheme : {u"https://", u"http://"})
    if (address.compare(0, scheme.size(), scheme) == 0) return address.substr(scheme.size());
  return address;
}
