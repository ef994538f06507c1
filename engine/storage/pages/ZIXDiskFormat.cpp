/*
 * Turns page-type numbers from a page header into display names, and raises an error when a page's
 * type differs from the one a caller wanted. PageTypeNames is indexed directly by the type number,
 * so its order must follow the pt constants 0 to 12.
 */
#include "engine/storage/pages/ZIXDiskFormat.h"

#include "engine/values/ZIXExcept.h"

namespace {

const char* const PageTypeNames[] = {
    "Unknown Page",           "Empty Page",     "EAM Page",        "PFS Page",           "FileSystemDirectory Page",
    "ActiveSessionList Page", "TableList Page", "TableLocks Page", "TableMetaData Page", "TableMostUpdated Page",
    "TableRecord Page",       "TableBlob Page", "TableIndex Page"};

}  // namespace

std::string PageTypeToStr(uint16_t pageType) {
  if (pageType > ptTableIndexPage) throw EZIXException(30382, "Unknown Page Type: (%d)", {int32_t(pageType)});
  return PageTypeNames[pageType];
}

void CheckPageType(uint16_t foundType, uint16_t wantedType, int32_t errorCode) {
  if (foundType == wantedType) return;
  // A damaged page may carry any number: its name must not hide the error.
  auto nameOf = [](uint16_t type) {
    // Types above ptTableIndexPage get a made-up name instead of PageTypeToStr's exception, so the
    // caller's errorCode is still the one raised; found type 40 reads "Unknown Page Type: (40)".
    return type > ptTableIndexPage ? "Unknown Page Type: (" + std::to_string(type) + ")" : PageTypeToStr(type);
  };
  throw EZIXException(errorCode, "Wrong page type. Found '%s', but expecting: '%s'",
                      {nameOf(foundType), nameOf(wantedType)});
}
