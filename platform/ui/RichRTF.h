// RichRTF: rich text to and from RTF.
//
// The writer puts each style of the sheet in the file's style sheet and
// writes each item with its style number and its formats spelled out, so
// that other programs show it as it looks and our reader gets the same
// items back: text as \uN with the windows-1256 byte (or '?') as fallback,
// links as HYPERLINK fields whose bookmark is the item's tag, rules as an
// empty paragraph with a bottom border, pictures as PNG (\pngblip) with
// their name and alignment as picture properties.
//
// The reader takes common RTF too: \'hh bytes in windows-1256, \uN with
// \ucN fallbacks, skipped and unknown destinations, character and
// paragraph formats (matched to a style of the sheet, or added to it), and
// PNG or JPEG pictures. Input comes from anywhere, so the reader bounds
// what it is made to hold: the depth of groups, the size of a picture and
// of \bin data, and every number a control word carries to what its
// property holds. Damaged input raises ERTFError and leaves nothing half
// read; it never reads outside the input.
#pragma once

#include <string>
#include <string_view>

#include "platform/os/Exceptions.h"
#include "platform/ui/RichContent.h"
#include "platform/ui/RichStyle.h"

class ERTFError : public Exception {
  using Exception::Exception;
};

// Deeper nesting of groups than this is refused.
constexpr int32_t kRTFMaxGroupDepth = 200;
// A picture's data (hex digits decoded, or \bin bytes) may hold this many
// bytes at most.
constexpr int64_t kRTFMaxPictureBytes = 32 * 1024 * 1024;
// An RTF file may be this large at most: room for the largest picture in
// hexadecimal digits (twice its bytes) and half as much again for the rest;
// a larger one is refused before it is read.
constexpr int64_t kRTFMaxFileBytes = 3 * kRTFMaxPictureBytes;
// A picture may have this many pixels on a side at most.
constexpr int32_t kRTFMaxPictureSide = 16384;
// A text may bring this many styles the sheet lacks at most: each format
// is looked up among the sheet's styles, so more would make reading slow
// as well as the sheet large.
constexpr int32_t kRTFMaxAddedStyles = 1024;

std::string SaveRTFText(const TRichContent& content, const TRVStyle& style);

// The items of an RTF text; styles the sheet lacks are appended to it.
// A picture that cannot be shown (no picture) is left out of the file.
TRichContent LoadRTFText(std::string_view rtf, TRVStyle& style);
