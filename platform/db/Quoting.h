// Literal values inside SQL texts.
//
// The programs build their SQL and filter texts by joining fixed text with
// values, some of them typed by the user. Every such value passes through
// one of these two helpers and nothing else, so that no value can end its
// literal early and change what the statement does.
//
// QuotedStr is for ordinary literals: the text between single quotes, each
// quote inside doubled.
//
// QuotedLike is for the pattern of a LIKE: the text is meant literally, so
// "%", "_" and the escape character "\" in it are escaped; lead and trail
// are the caller's own wildcards and stay as they are. The result is one
// quoted literal, followed by " ESCAPE '\'" only when something was escaped:
// a pattern without escapes keeps its plain form, which the engine can
// answer from an index when it is a prefix search ('text%').
#pragma once

#include <string>
#include <string_view>

// The escape character QuotedLike puts before a literal "%" or "_".
inline constexpr char16_t LikeEscapeChar = u'\\';

std::u16string QuotedStr(std::u16string_view text);
std::u16string QuotedLike(std::u16string_view text, std::u16string_view lead, std::u16string_view trail);
