// The news feed: the headlines of the first feed of tbRss on the main
// window's feed tab.
//
// Opening the tab (TfMain::ImageRssClick) reads the feed: its address must
// be an http or https one, else no request is made; the network downloads
// it into a private temporary file that goes whatever happens, and its
// items are listed, one row each: the link as the row's caption, then the
// description and the title. A failed download shows its message and keeps
// the rows the list had. With no feed listed at all (a fresh install)
// nothing failed: the page says so in place of the list (an empty state),
// without a request or an error message. A double click opens a row's link through the
// shell, which opens web and mail links only, since feeds are outside text.
//
// The document is read as the feed's channel, the document element's first
// child element; of the channel's children only the elements named "item"
// give rows, in document order, and of an item's children the first
// "title", "link" and "description" give its texts (a missing one gives an
// empty text). External entities are never fetched. A document past the
// bounds of FeedBounds.h (elements nested too deep, too many attributes or
// namespace declarations, too many references to declared entities) is no
// real feed and is refused with FeedDownloadFailedMessage before it is read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The message of a feed that could not be fetched.
inline constexpr char16_t FeedDownloadFailedMessage[] = u"مشکل در دریافت!";
// What the news page says in place of the list when no feed is listed.
inline constexpr char16_t NoFeedListedMessage[] = u"هیچ خوراک خبری ثبت نشده است.";
// The message of a download that left no file to read.
inline constexpr char16_t FeedAddressFaultMessage[] = u"آدرس اینترنتی دارای مشکل می باشد.";

struct TFeedItem {
  std::u16string Link;
  std::u16string Description;
  std::u16string Title;

  bool operator==(const TFeedItem&) const = default;
};

// The items of a feed document (its bytes, in the encoding it declares).
// A document that is not well-formed XML raises an error with the reader's
// message, one past the reader's bounds an error whose message is
// FeedDownloadFailedMessage (in UTF-8).
std::vector<TFeedItem> ReadFeedItems(std::string_view document);
