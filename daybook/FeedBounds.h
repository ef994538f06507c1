// The bounds a news feed is read within, checked before the XML reader sees
// the document.
//
// A feed comes from any address the user lists, and the window waits while
// it is read, so a document that would make the reader's work grow faster
// than its size is refused first. The reader compares each attribute of an
// element with every other one and looks a prefix up through every
// namespace declaration in scope, each reference to an entity the document
// declares may expand into thousands of characters, and the text of an
// element is gathered level by level: a feed whose start tags, scopes,
// references or nesting pass the bounds below is no real feed.
//
// The document is decoded once here as the reader would decode it (its
// byte-order mark or the code units of its first "<", else the encoding its
// declaration names, else UTF-8), and the reader is given that text, so that
// the bounds are counted on exactly what it reads.
#pragma once

#include <QString>
#include <cstdint>
#include <string_view>

// Elements nested deeper than this are refused.
inline constexpr int32_t MaxFeedElementDepth = 64;
// An element with more attributes than this is refused.
inline constexpr int32_t MaxFeedAttributes = 256;
// More namespace declarations than this in scope at once are refused.
inline constexpr int32_t MaxFeedNamespacesInScope = 64;
// More references than this to entities the document declares (the XML
// reader lets each expand into up to 4,096 characters) are refused.
inline constexpr int32_t MaxFeedEntityReferences = 256;

// The text of a feed document; an encoding the platform does not know, or
// bytes that are not of the document's encoding, raise an error.
QString FeedDocumentText(std::string_view document);
// True when the document's text stays within every bound above. Markup it
// cannot make out is left to the XML reader, which refuses it.
bool FeedWithinBounds(QStringView text);
