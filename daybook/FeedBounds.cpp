#include "daybook/FeedBounds.h"

#include <QStringDecoder>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace feedbounds {

// The encoding a document names when it names none.
constexpr char DefaultEncoding[] = "UTF-8";
// The declaration, when there is one, opens the document and is short: its
// encoding is looked for in this many bytes at most.
constexpr size_t DeclarationBytes = 1024;
// The entities every document has; a reference to one expands into a
// single character.
constexpr std::u16string_view PredefinedEntities[] = {u"lt", u"gt", u"amp", u"apos", u"quot"};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// The value of the declaration's encoding pseudo-attribute, the default
// when the document has no declaration or it names none.
std::string DeclaredEncoding(std::string_view document) {
  if (!document.starts_with("<?xml")) return DefaultEncoding;
  const std::string_view declaration = document.substr(0, document.substr(0, DeclarationBytes).find("?>"));
  size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return DefaultEncoding;
  at += std::string_view("encoding").size();
  while (at < declaration.size() && IsBlank(declaration[at])) ++at;
  if (at >= declaration.size() || declaration[at] != '=') return DefaultEncoding;
  ++at;
  while (at < declaration.size() && IsBlank(declaration[at])) ++at;
  if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return DefaultEncoding;
  const size_t end = declaration.find(declaration[at], at + 1);
  if (end == std::string_view::npos) return DefaultEncoding;
  return std::string(declaration.substr(at + 1, end - at - 1));
}

// One pass over the document's text that counts, as the XML reader will
// meet them, each start tag's attributes and namespace declarations, the
// open elements and the references to declared entities. Comments, CDATA
// sections, processing instructions and the document type declaration
// (whose literals may hold any markup) count for nothing but their ends.
class TFeedScan {
 public:
  explicit TFeedScan(QStringView text) : FText(text) {}

  bool WithinBounds() {
    size_t at = 0;
    while (at < Size()) {
      const char16_t c = Char(at);
      if (c == u'&') {
        if (!Reference(at)) return false;
        ++at;
      } else if (c != u'<') {
        ++at;
      } else if (Opens(at, u"<!--")) {
        at = Past(at + 4, u"-->");
      } else if (Opens(at, u"<![CDATA[")) {
        at = Past(at + 9, u"]]>");
      } else if (Opens(at, u"<?")) {
        at = Past(at + 2, u"?>");
      } else if (Opens(at, u"<!")) {
        at = PastDeclaration(at + 2);
      } else if (Opens(at, u"</")) {
        CloseElement();
        at += 2;
      } else if (!StartTag(at)) {
        return false;
      }
    }
    return true;
  }

 private:
  size_t Size() const { return size_t(FText.size()); }
  char16_t Char(size_t at) const { return FText[qsizetype(at)].unicode(); }

  bool Opens(size_t at, std::u16string_view markup) const {
    if (Size() - at < markup.size()) return false;
    for (size_t i = 0; i < markup.size(); ++i)
      if (Char(at + i) != markup[i]) return false;
    return true;
  }

  // Just past the first end at or after from; the text's end without one.
  size_t Past(size_t from, std::u16string_view end) const {
    for (size_t at = from; at < Size(); ++at)
      if (Opens(at, end)) return at + end.size();
    return Size();
  }

  // Counts the reference at '&' when it names an entity the document
  // declares; false once there are too many.
  bool Reference(size_t at) {
    size_t end = at + 1;
    if (end < Size() && Char(end) == u'#') return true;
    while (end < Size() && Char(end) != u';' && Char(end) != u'<' && Char(end) != u'&' && !IsBlank(Char(end)))
      ++end;
    if (end >= Size() || Char(end) != u';' || end == at + 1) return true;
    const std::u16string name(reinterpret_cast<const char16_t*>(FText.data()) + at + 1, end - at - 1);
    for (std::u16string_view predefined : PredefinedEntities)
      if (name == predefined) return true;
    return ++FReferences <= MaxFeedEntityReferences;
  }

  // The document type declaration from after its "<!" to just past its
  // '>': literals and the internal subset's comments and processing
  // instructions are passed over whole.
  size_t PastDeclaration(size_t at) const {
    int32_t brackets = 0;
    while (at < Size()) {
      const char16_t c = Char(at);
      if (c == u'"' || c == u'\'') {
        const size_t close = Past(at + 1, std::u16string_view(&c, 1));
        at = close;
      } else if (Opens(at, u"<!--")) {
        at = Past(at + 4, u"-->");
      } else if (Opens(at, u"<?")) {
        at = Past(at + 2, u"?>");
      } else {
        if (c == u'[') ++brackets;
        if (c == u']') --brackets;
        ++at;
        if (c == u'>' && brackets <= 0) return at;
      }
    }
    return at;
  }

  // A character no attribute name holds: the walk back over a name stops
  // there, so that each character is walked over once.
  static bool IsNameEnd(char16_t c) {
    return IsBlank(c) || c == u'"' || c == u'\'' || c == u'<' || c == u'=';
  }

  // True when the name that ends just before at (blanks between) declares
  // a namespace: "xmlns" or "xmlns:prefix".
  bool DeclaresNamespace(size_t at) const {
    size_t end = at;
    while (end > 0 && IsBlank(Char(end - 1))) --end;
    size_t begin = end;
    while (begin > 0 && !IsNameEnd(Char(begin - 1))) --begin;
    return Opens(begin, u"xmlns") && (end - begin == 5 || Char(begin + 5) == u':');
  }

  // The start tag at '<', up to its '>' outside quotes (or the next '<',
  // where the reader stops with an error); false past a bound.
  bool StartTag(size_t& at) {
    int32_t attributes = 0, declarations = 0;
    char16_t quote = 0;
    size_t end = at + 1;
    for (; end < Size() && Char(end) != u'<'; ++end) {
      const char16_t c = Char(end);
      if (quote != 0) {
        if (c == quote) quote = 0;
        if (c == u'&' && !Reference(end)) return false;
      } else if (c == u'"' || c == u'\'') {
        quote = c;
      } else if (c == u'=') {
        ++attributes;
        if (DeclaresNamespace(end)) ++declarations;
      } else if (c == u'>') {
        break;
      }
    }
    if (attributes > MaxFeedAttributes || FInScope + declarations > MaxFeedNamespacesInScope) return false;
    const bool closed = end < Size() && Char(end) == u'>';
    const bool empty = closed && Char(end - 1) == u'/';
    at = closed ? end + 1 : end;
    if (empty) return true;
    FScopes.push_back(declarations);
    FInScope += declarations;
    return int32_t(FScopes.size()) <= MaxFeedElementDepth;
  }

  void CloseElement() {
    if (FScopes.empty()) return;
    FInScope -= FScopes.back();
    FScopes.pop_back();
  }

  QStringView FText;
  // The namespace declarations of each open element, and their sum.
  std::vector<int32_t> FScopes;
  int32_t FInScope = 0;
  int32_t FReferences = 0;
};

}  // namespace feedbounds

QString FeedDocumentText(std::string_view document) {
  const QByteArrayView bytes(document.data(), qsizetype(document.size()));
  const std::optional<QStringConverter::Encoding> marked = QStringConverter::encodingForData(bytes, u'<');
  // Stateless: a character cut off at the end is an error, not left over.
  constexpr QStringConverter::Flags flags = QStringConverter::Flag::Stateless;
  QStringDecoder decoder = marked ? QStringDecoder(*marked, flags)
                                  : QStringDecoder(feedbounds::DeclaredEncoding(document).c_str(), flags);
  if (!decoder.isValid()) throw std::runtime_error("The feed's encoding is not supported");
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) throw std::runtime_error("Encountered incorrectly encoded content.");
  return text;
}

bool FeedWithinBounds(QStringView text) { return feedbounds::TFeedScan(text).WithinBounds(); }
