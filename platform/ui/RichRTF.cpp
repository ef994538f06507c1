/*
 * Converts a TRichContent with its TRVStyle sheet to RTF text and back. TRTFWriter first numbers
 * the fonts and colours the text styles use, then writes the font table, the colour table, a style
 * sheet with paragraph styles from 0 and character styles after them, and the body, one \pard
 * paragraph at a time; links become HYPERLINK fields and pictures become PNG \pict groups carrying
 * name and alignment as picture properties. TRTFReader walks the text byte by byte with a stack of
 * group states, each copied from its parent on '{'. It gathers characters into runs of equal
 * format and turns each run's format into a style that it finds or adds in the sheet. LoadRTFText
 * hands the reader a copy of the sheet and keeps it only when the read succeeds.
 */
#include "platform/ui/RichRTF.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>
#include <charconv>
#include <map>

#include "platform/os/Text.h"

namespace {

// ---------------------------------------------------------------- writing

// RTF sizes are in half points, picture goals in twips.
constexpr int32_t kTwipsPerPixel = 15;
// The picture property that carries an item's name, as other programs
// name shapes, and the one that carries its vertical alignment.
constexpr std::string_view kNameProperty = "wzName";
constexpr std::string_view kVAlignProperty = "vAlign";

void WriteEscapedText(std::string& out, std::u16string_view text) {
  for (char16_t ch : text) {
    if (ch == u'\\' || ch == u'{' || ch == u'}') {
      out += '\\';
      out += static_cast<char>(ch);
    } else if (ch == u'\t') {
      out += "\\tab ";
    } else if (ch >= 0x20 && ch < 0x80) {
      out += static_cast<char>(ch);
    } else {
      out += "\\u" + std::to_string(static_cast<int16_t>(ch));
      // The fallback is the unit's narrow form from WideToAnsi; when that gives nothing, '?' is
      // written instead.
      std::string fallback = WideToAnsi(std::u16string_view(&ch, 1));
      unsigned char byte = fallback.empty() ? '?' : static_cast<unsigned char>(fallback[0]);
      // Always as \'hh: a plain digit would run into the number of \uN.
      static const char kHex[] = "0123456789abcdef";
      out += "\\'";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
}

void WriteEscapedUtf8(std::string& out, std::string_view utf8) {
  WriteEscapedText(out, Utf8ToWide(utf8));
}

class TRTFWriter {
 public:
  TRTFWriter(const TRichContent& content, const TRVStyle& style) : FContent(content), FStyle(style) {}

  // The tables must be collected before any format is written, because WriteCharFormat looks fonts
  // and colours up with at(), which throws for an entry that was never collected.
  std::string Write() {
    CollectTables();
    FOut = "{\\rtf1\\ansi\\ansicpg1256\\deff0\\uc1\n";
    WriteFontTable();
    WriteColorTable();
    WriteStyleSheet();
    WriteBody();
    FOut += "}\n";
    return std::move(FOut);
  }

 private:
  // Fonts are numbered in order of first use across the text styles: styles in fonts A, B, A
  // number A as 0 and B as 1. Colours are numbered from 1, because entry 0 of \colortbl is the
  // default colour. With no text styles, an empty-named font 0 is added so that \deff0 has an
  // entry.
  void CollectTables() {
    for (const TRVTextStyle& text : FStyle.TextStyles) {
      if (!FFonts.count(text.FontName)) FFonts.emplace(text.FontName, static_cast<int32_t>(FFonts.size()));
      if (text.Color && !FColors.count(*text.Color))
        FColors.emplace(*text.Color, static_cast<int32_t>(FColors.size()) + 1);
    }
    if (FFonts.empty()) FFonts.emplace("", 0);
  }

  void WriteFontTable() {
    // The map is sorted by name; byNumber reorders it by number so the \fN entries come out as 0,
    // 1, 2 and so on.
    std::vector<const std::string*> byNumber(FFonts.size());
    for (const auto& [name, number] : FFonts) byNumber[number] = &name;
    FOut += "{\\fonttbl";
    for (size_t i = 0; i < byNumber.size(); ++i) {
      FOut += "{\\f" + std::to_string(i) + "\\fnil\\fcharset178 ";
      WriteEscapedUtf8(FOut, *byNumber[i]);
      FOut += ";}";
    }
    FOut += "}\n";
  }

  void WriteColorTable() {
    // Slot 0 stays unused; the loop starts at 1, after the leading ';' that gives the default
    // entry.
    std::vector<TRVColor> byNumber(FColors.size() + 1);
    for (const auto& [color, number] : FColors) byNumber[number] = color;
    FOut += "{\\colortbl;";
    for (size_t i = 1; i < byNumber.size(); ++i) {
      TRVColor color = byNumber[i];
      // TRVColor packs red in the low byte, then green, then blue: 0x00FF8000 writes
      // \red0\green128\blue255.
      FOut += "\\red" + std::to_string(color & 0xFF) + "\\green" + std::to_string((color >> 8) & 0xFF) +
              "\\blue" + std::to_string((color >> 16) & 0xFF) + ";";
    }
    FOut += "}\n";
  }

  // Paragraph styles take the style numbers from 0, text styles follow.
  int32_t CharStyleNumber(int32_t textStyle) const {
    // Example: with 3 paragraph styles, text style 2 is written as \cs5, so the two kinds never
    // share a number.
    return static_cast<int32_t>(FStyle.ParaStyles.size()) + textStyle;
  }

  // Each paragraph style entry is \sN with its format and name, and each text style is an
  // \*\csN\additive entry; the reader takes the names back by these numbers.
  void WriteStyleSheet() {
    FOut += "{\\stylesheet";
    for (size_t i = 0; i < FStyle.ParaStyles.size(); ++i) {
      FOut += "{\\s" + std::to_string(i);
      WriteParaFormat(FStyle.ParaStyles[i]);
      FOut += " ";
      WriteEscapedUtf8(FOut, FStyle.ParaStyles[i].StyleName);
      FOut += ";}";
    }
    for (size_t i = 0; i < FStyle.TextStyles.size(); ++i) {
      FOut += "{\\*\\cs" + std::to_string(CharStyleNumber(static_cast<int32_t>(i))) + "\\additive";
      WriteCharFormat(FStyle.TextStyles[i]);
      FOut += " ";
      WriteEscapedUtf8(FOut, FStyle.TextStyles[i].StyleName);
      FOut += ";}";
    }
    FOut += "}\n";
  }

  // Default alignment and default direction write nothing, which leaves the reader at its own
  // defaults.
  void WriteParaFormat(const TRVParaStyle& para) {
    switch (para.Alignment) {
      case TRVAlignment::Default: break;
      case TRVAlignment::Left: FOut += "\\ql"; break;
      case TRVAlignment::Right: FOut += "\\qr"; break;
      case TRVAlignment::Center: FOut += "\\qc"; break;
      case TRVAlignment::Justify: FOut += "\\qj"; break;
    }
    if (para.Direction == TRVDirection::RightToLeft) FOut += "\\rtlpar";
    if (para.Direction == TRVDirection::LeftToRight) FOut += "\\ltrpar";
  }

  void WriteCharFormat(const TRVTextStyle& text) {
    FOut += "\\f" + std::to_string(FFonts.at(text.FontName));
    // \fs counts half points, so a 10-point size from EffectiveSize writes \fs20.
    FOut += "\\fs" + std::to_string(2 * FStyle.EffectiveSize(text));
    if (text.Bold) FOut += "\\b";
    if (text.Italic) FOut += "\\i";
    if (text.Underline) FOut += "\\ul";
    // \cf0 gives the default colour to a style that has no colour of its own.
    FOut += "\\cf" + std::to_string(text.Color ? FColors.at(*text.Color) : 0);
    if (text.Direction == TRVDirection::RightToLeft) FOut += "\\rtlch";
    if (text.Direction == TRVDirection::LeftToRight) FOut += "\\ltrch";
  }

  // open records whether a paragraph has started, so \par is written only between paragraphs and
  // after the last one; a document with no items writes no paragraph. Each paragraph restarts from
  // \pard\plain so that no format carries over from the one before.
  void WriteBody() {
    bool open = false;
    for (const TRVItem& item : FContent.Items()) {
      if (item.StartsParagraph) {
        if (open) FOut += "\\par\n";
        FOut += "\\pard\\plain";
        if (item.Kind == TRVItemKind::Break) {
          // A rule is written as an empty paragraph with a single bottom border; the reader turns
          // a paragraph with \brdrb and no items back into a break.
          FOut += "\\brdrb\\brdrs\\brdrw10\\brsp20 ";
        } else {
          int32_t para = item.ParaStyle;
          FOut += "\\s" + std::to_string(para);
          WriteParaFormat(FStyle.ParaStyle(para));
          FOut += " ";
        }
        open = true;
      }
      if (item.Kind == TRVItemKind::Text) WriteText(item);
      if (item.Kind == TRVItemKind::Picture) WritePicture(item);
    }
    if (open) FOut += "\\par\n";
  }

  void WriteText(const TRVItem& item) {
    const TRVTextStyle& text = FStyle.TextStyle(item.TextStyle);
    // A Jump style's text is wrapped in a HYPERLINK field whose bookmark target is the item's tag
    // in quotes. The doubled backslash puts \\l in the RTF, which the reader takes as a literal
    // backslash and l, the form FinishFieldInstruction looks for.
    if (text.Jump) FOut += "{\\field{\\*\\fldinst{HYPERLINK \\\\l \"" + std::to_string(item.Tag) + "\"}}{\\fldrslt";
    // Each run is a group of its own holding the style reference and the full format, so the
    // format ends at its closing brace.
    FOut += "{\\cs" + std::to_string(CharStyleNumber(item.TextStyle));
    WriteCharFormat(text);
    FOut += " ";
    WriteEscapedText(FOut, item.Text);
    FOut += "}";
    if (text.Jump) FOut += "}}";
  }

  void WriteProperty(std::string_view name, std::string_view utf8Value) {
    FOut += "{\\sp{\\sn ";
    FOut += name;
    FOut += "}{\\sv ";
    WriteEscapedUtf8(FOut, utf8Value);
    FOut += "}}";
  }

  void WritePicture(const TRVItem& item) {
    // A null picture writes nothing, so it is absent after a save and load.
    if (item.Picture.isNull()) return;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // The image is always stored as PNG, whatever format it came from.
    if (!writer.write(item.Picture)) throw ERTFError("Cannot encode a picture as PNG");
    int32_t width = item.Picture.width(), height = item.Picture.height();
    FOut += "{\\pict{\\*\\picprop";
    WriteProperty(kNameProperty, item.Name);
    WriteProperty(kVAlignProperty, std::to_string(static_cast<int32_t>(item.VAlign)));
    // The goals are the displayed size in twips at 15 per pixel: a 40x30 picture gets
    // \picwgoal600\pichgoal450.
    FOut += "}\\pngblip\\picw" + std::to_string(width) + "\\pich" + std::to_string(height) + "\\picwgoal" +
            std::to_string(width * kTwipsPerPixel) + "\\pichgoal" + std::to_string(height * kTwipsPerPixel) +
            "\n";
    static const char kHex[] = "0123456789abcdef";
    for (qsizetype i = 0; i < png.size(); ++i) {
      auto byte = static_cast<unsigned char>(png[i]);
      FOut += kHex[byte >> 4];
      FOut += kHex[byte & 15];
      // A newline after every 64 bytes (128 digits) keeps the lines short; the reader skips line
      // breaks between digits.
      if (i % 64 == 63) FOut += '\n';
    }
    FOut += "}";
  }

  const TRichContent& FContent;
  const TRVStyle& FStyle;
  // Font name to number from 0, and colour to number from 1, both filled by CollectTables.
  std::map<std::string, int32_t> FFonts;
  std::map<TRVColor, int32_t> FColors;
  std::string FOut;
};

}  // namespace

std::string SaveRTFText(const TRichContent& content, const TRVStyle& style) {
  return TRTFWriter(content, style).Write();
}

namespace {

// ---------------------------------------------------------------- reading

// Letters of a control word and digits of its parameter beyond these are
// damage, not RTF.
constexpr size_t kMaxWordLetters = 32;
constexpr size_t kMaxParameterDigits = 10;
// \ucN larger than this is damage too.
constexpr int32_t kMaxUnicodeSkip = 16;
// RTF's default size: 12 points.
constexpr int32_t kDefaultHalfPoints = 24;
// \fsN is a size in half points: at least one, at most the largest size.
constexpr int32_t kMaxHalfPoints = 2 * TRVStyle::MaxFontSize;
// \uN is a UTF-16 unit, written signed or unsigned; a number past both is
// no character.
constexpr int32_t kFirstUnicodeParameter = INT16_MIN;
constexpr int32_t kLastUnicodeParameter = UINT16_MAX;
constexpr char16_t kNoCharacter = u'\uFFFD';

// Where the characters of the current group go. Body is the document text; Skip drops everything
// except \bin data; the others gather table entries, style names, picture bytes, picture property
// text or a field instruction.
enum class TDestination : uint8_t {
  Body,
  Skip,
  FontTable,
  ColorTable,
  StyleSheet,
  StyleEntry,
  Picture,
  PictureProperties,
  PropertyName,
  PropertyValue,
  FieldInstruction,
};

// Character formatting as the RTF gives it, by document numbers (font number, colour index, half
// points), before it is resolved into a text style.
struct TCharFormat {
  int32_t Font = -1;  // -1: the document's default font
  int32_t HalfPoints = kDefaultHalfPoints;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  int32_t ColorIndex = 0;
  TRVDirection Direction = TRVDirection::Default;
  int32_t CharStyle = -1;
  bool operator==(const TCharFormat&) const = default;
};

struct TParaFormat {
  TRVAlignment Alignment = TRVAlignment::Default;
  TRVDirection Direction = TRVDirection::Default;
  // \pard means style 0 until a \sN says otherwise.
  int32_t Style = 0;
  bool BottomBorder = false;
};

// Characters stay in one run while this key is unchanged; a difference in any field starts a new
// text item.
struct TRunKey {
  TCharFormat Char;
  bool InLink = false;
  int32_t LinkTag = 0;
  bool operator==(const TRunKey&) const = default;
};

// Each '{' pushes a copy of the enclosing group's state and each '}' pops it, which is how RTF
// scopes formatting: a \b inside {...} ends at the brace.
struct TGroupState {
  TDestination Destination = TDestination::Body;
  TCharFormat Char;
  TParaFormat Para;
  int32_t UnicodeSkip = 1;
  bool InLink = false;
  int32_t LinkTag = 0;
  bool IsField = false;
  // What closing this group finishes.
  bool StartsPicture = false;
  bool StartsFieldInstruction = false;
  bool StartsStyleEntry = false;
  bool StartsPropertyText = false;
  // SetCharStyle marks a group that gave \cs; CharsAtCharStyle is the count of body characters at
  // that moment, so closing the group can tell whether any text followed.
  bool SetCharStyle = false;
  int64_t CharsAtCharStyle = 0;
};

enum class TPictureFormat : uint8_t { Unknown, Png, Jpeg };

bool IsLetter(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }
bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
int32_t HexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Destinations whose contents are not part of the text; their groups are read to the closing brace
// and dropped.
bool IsSkippedDestination(std::string_view word) {
  static const char* const kWords[] = {
      "info",     "header",   "headerl",     "headerr",  "headerf",     "footer",   "footerl",
      "footerr",  "footerf",  "footnote",    "pntext",   "pntxta",      "pntxtb",   "listtable",
      "listoverridetable",    "rsidtbl",     "xmlnstbl", "revtbl",      "filetbl",  "nonshppict",
      "objdata",  "template", "author",      "title",    "txe",         "xe",       "tc",
      "annotation", "atnid",  "atnauthor",   "comment",  "doccomm",     "keywords", "operator",
      "subject",  "company",  "pgdsctbl",    "bkmkstart", "bkmkend",    "generator"};
  for (const char* known : kWords)
    if (word == known) return true;
  return false;
}

class TRTFReader {
 public:
  // FInitialStyleCount is the sheet's size at the start, so the limit on added styles counts only
  // what this read adds.
  TRTFReader(std::string_view rtf, TRVStyle& style)
      : FInput(rtf), FStyle(style), FInitialStyleCount(style.TextStyles.size() + style.ParaStyles.size()) {}

  // Leading blanks are allowed, but the text must then open with {\rtf. The loop ends when that
  // first group closes, so anything after it is not read; running out of input before then throws.
  TRichContent Read() {
    size_t start = 0;
    while (start < FInput.size() && IsBlank(FInput[start])) ++start;
    if (FInput.substr(start, 5) != "{\\rtf") throw ERTFError("The text is not RTF");
    FPosition = start;
    while (true) {
      if (FPosition >= FInput.size()) throw ERTFError("The RTF text ends inside a group");
      char ch = FInput[FPosition++];
      if (ch == '{') {
        OpenGroup();
      } else if (ch == '}') {
        CloseGroup();
        if (FStack.empty()) break;
      } else if (ch == '\\') {
        ReadControl();
      } else if (ch != '\r' && ch != '\n') {
        Byte(static_cast<unsigned char>(ch));
      }
    }
    return std::move(FContent);
  }

 private:
  static bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\0'; }

  TGroupState& State() { return FStack.back(); }

  void OpenGroup() {
    if (static_cast<int32_t>(FStack.size()) >= kRTFMaxGroupDepth) throw ERTFError("RTF groups are nested too deep");
    // A child group inherits destination, formats and link state, but not the Starts flags or
    // IsField: these belong to the group that set them, so only that group's closing finishes the
    // entry, picture or instruction.
    TGroupState state = FStack.empty() ? TGroupState{} : FStack.back();
    state.StartsPicture = state.StartsFieldInstruction = state.StartsStyleEntry = false;
    state.StartsPropertyText = state.SetCharStyle = state.IsField = false;
    // Every group opened directly inside the style sheet is one entry, and its name text collects
    // in FText.
    if (state.Destination == TDestination::StyleSheet) {
      state.Destination = TDestination::StyleEntry;
      state.StartsStyleEntry = true;
      // An entry that names no number is paragraph style 0.
      FEntryIsChar = false;
      FEntryNumber = 0;
      FText.clear();
    }
    FStack.push_back(state);
    FSkipCount = 0;
    FIgnorable = false;
  }

  // The finishing steps run after the pop, so State() is then the enclosing group; a picture, for
  // example, goes into the paragraph format of the group around its \pict.
  void CloseGroup() {
    if (FStack.empty()) throw ERTFError("The RTF text closes a group it never opened");
    // The document's last run goes in while its paragraph format is there.
    if (FStack.size() == 1) FlushRun();
    TGroupState closing = FStack.back();
    FStack.pop_back();
    FSkipCount = 0;
    FIgnorable = false;
    if (closing.StartsStyleEntry) FinishStyleEntry();
    if (closing.StartsPropertyText) FinishPropertyText(closing.Destination);
    if (closing.StartsFieldInstruction) FinishFieldInstruction();
    if (closing.StartsPicture) FinishPicture();
    // The run of a group that gave \cs ends here. If no character came after the \cs, an empty
    // text item keeps the style, so an empty {\cs3 } run still reads back as an empty item.
    if (closing.SetCharStyle && closing.Destination == TDestination::Body) {
      FlushRun();
      // A style set with no text after it still gives its item; when the
      // outer group closes, no group is left to take the paragraph from but
      // the closing one.
      if (FCharsEmitted == closing.CharsAtCharStyle)
        AddText(u"", KeyOf(closing), FStack.empty() ? closing.Para : State().Para);
    }
  }

  // A backslash followed by a non-letter is a control symbol. A control word is letters, then an
  // optional signed number, then one optional space that belongs to the word: \fs24 gives word fs
  // with parameter 24, and \b gives b with no parameter.
  void ReadControl() {
    if (FPosition >= FInput.size()) throw ERTFError("The RTF text ends inside a control word");
    char ch = FInput[FPosition];
    if (!IsLetter(ch)) {
      ++FPosition;
      ReadControlSymbol(ch);
      return;
    }
    size_t begin = FPosition;
    while (FPosition < FInput.size() && IsLetter(FInput[FPosition])) ++FPosition;
    if (FPosition - begin > kMaxWordLetters) throw ERTFError("An RTF control word is too long");
    std::string_view word = FInput.substr(begin, FPosition - begin);
    bool hasParameter = false;
    int64_t parameter = 0;
    bool negative = FPosition < FInput.size() && FInput[FPosition] == '-';
    if (negative) ++FPosition;
    size_t digitsBegin = FPosition;
    while (FPosition < FInput.size() && IsDigit(FInput[FPosition])) {
      // The check runs before each digit is added, so an eleventh digit throws and parameter never
      // overflows int64. The clamp then fits it into int32: \f9999999999 reads as INT32_MAX.
      if (FPosition - digitsBegin >= kMaxParameterDigits) throw ERTFError("An RTF number is too long");
      parameter = parameter * 10 + (FInput[FPosition++] - '0');
      hasParameter = true;
    }
    if (negative && !hasParameter) throw ERTFError("An RTF control word has a sign without a number");
    if (negative) parameter = -parameter;
    if (FPosition < FInput.size() && FInput[FPosition] == ' ') ++FPosition;
    int32_t value = static_cast<int32_t>(std::clamp<int64_t>(parameter, INT32_MIN, INT32_MAX));
    if (FSkipCount > 0 && word != "bin") {
      --FSkipCount;
      return;
    }
    ControlWord(word, hasParameter, value);
  }

  void ReadControlSymbol(char symbol) {
    // A symbol is one of the characters a \uN fallback may take (a \'hh
    // byte counts once its digits are read).
    if (FSkipCount > 0 && symbol != '\'' && symbol != '\\' && symbol != '{' && symbol != '}') {
      --FSkipCount;
      return;
    }
    switch (symbol) {
      case '\'': {
        // \'hh needs both digits. The byte goes to Byte marked as escaped, so inside a picture it
        // is not taken as hex data.
        if (FPosition + 2 > FInput.size()) throw ERTFError("The RTF text ends inside a \\' byte");
        int32_t high = HexValue(FInput[FPosition]), low = HexValue(FInput[FPosition + 1]);
        if (high < 0 || low < 0) throw ERTFError("An RTF \\' byte is not hexadecimal");
        FPosition += 2;
        Byte(static_cast<unsigned char>(high * 16 + low), true);
        break;
      }
      case '\\':
      case '{':
      case '}':
        Byte(static_cast<unsigned char>(symbol));
        break;
      case '~': Character(u'\u00A0'); break;
      case '_': Character(u'\u2011'); break;
      // \* only marks the next control word: a destination it names that the reader does not know
      // is skipped.
      case '*': FIgnorable = true; break;
      case '\r':
      // A backslash before a raw line break ends the paragraph, as \par does.
      case '\n': ParagraphEnd(); break;
      default: break;
    }
  }

  // Words that open or switch destinations are checked before the \* test, so \*\cs, \*\picprop
  // and \*\fldinst are still read although they are marked ignorable.
  void ControlWord(std::string_view word, bool hasParameter, int32_t value) {
    TGroupState& state = State();
    bool ignorable = FIgnorable;
    FIgnorable = false;
    // Inside a skipped group only \bin matters, so that its binary bytes are not parsed as braces
    // or control words.
    if (state.Destination == TDestination::Skip) {
      if (word == "bin") SkipBinary(value, false);
      return;
    }
    if (word == "fonttbl") { state.Destination = TDestination::FontTable; return; }
    // A second \colortbl starts the table afresh.
    if (word == "colortbl") { state.Destination = TDestination::ColorTable; FColors.clear(); ResetColor(); return; }
    if (word == "stylesheet") { state.Destination = TDestination::StyleSheet; return; }
    if (word == "pict") { StartPicture(); return; }
    if (word == "picprop" && state.Destination == TDestination::Picture) {
      state.Destination = TDestination::PictureProperties;
      return;
    }
    if ((word == "sn" || word == "sv") && state.Destination == TDestination::PictureProperties) {
      state.Destination = word == "sn" ? TDestination::PropertyName : TDestination::PropertyValue;
      state.StartsPropertyText = true;
      FText.clear();
      return;
    }
    if (word == "fldinst") {
      state.Destination = TDestination::FieldInstruction;
      state.StartsFieldInstruction = true;
      FText.clear();
      return;
    }
    if (word == "field") { state.IsField = true; return; }
    // These words change nothing: a field's result, a shape's picture and a property group are
    // read in whatever destination they are in.
    if (word == "shppict" || word == "fldrslt" || word == "sp") return;
    if (word == "cs" && state.Destination == TDestination::StyleEntry) {
      FEntryIsChar = true;
      FEntryNumber = value;
      return;
    }
    if (IsSkippedDestination(word) || ignorable) {
      state.Destination = TDestination::Skip;
      return;
    }
    switch (state.Destination) {
      case TDestination::FontTable:
        if (word == "f") FFontNumber = value;
        return;
      case TDestination::ColorTable:
        // Each component is clamped to 0..255 and marks that this entry has a colour; the ';'
        // handled in Character ends the entry.
        if (word == "red") FRed = std::clamp(value, 0, 255), FHasColor = true;
        if (word == "green") FGreen = std::clamp(value, 0, 255), FHasColor = true;
        if (word == "blue") FBlue = std::clamp(value, 0, 255), FHasColor = true;
        return;
      case TDestination::Picture:
        PictureWord(word, value);
        return;
      case TDestination::StyleEntry:
        // \s in an entry names a paragraph style number and undoes an earlier \cs in the same
        // entry.
        if (word == "s") FEntryNumber = value, FEntryIsChar = false;
        return;
      case TDestination::Body:
        BodyWord(word, hasParameter, value);
        return;
      default:
        if (word == "bin") SkipBinary(value, false);
        return;
    }
  }

  void BodyWord(std::string_view word, bool hasParameter, int32_t value) {
    TGroupState& state = State();
    TCharFormat& format = state.Char;
    // A word with no number, or with a non-zero one, switches on: \b and \b1 set bold, while \b0
    // clears it.
    bool on = !hasParameter || value != 0;
    // A line break inside a paragraph and the end of a table row become
    // paragraphs of their own; a cell ends at a tab.
    if (word == "par" || word == "line" || word == "row") ParagraphEnd();
    else if (word == "tab" || word == "cell") Character(u'\t');
    else if (word == "u") UnicodeCharacter(value);
    else if (word == "uc") state.UnicodeSkip = std::clamp(value, 0, kMaxUnicodeSkip);
    else if (word == "deff") FDefaultFont = value;
    else if (word == "plain") format = TCharFormat{};
    else if (word == "b") format.Bold = on;
    else if (word == "i") format.Italic = on;
    else if (word == "ul") format.Underline = on;
    else if (word == "ulnone") format.Underline = false;
    else if (word == "f") format.Font = value;
    else if (word == "fs") format.HalfPoints = hasParameter ? std::clamp(value, 1, kMaxHalfPoints) : kDefaultHalfPoints;
    else if (word == "cf") format.ColorIndex = value;
    else if (word == "rtlch") format.Direction = TRVDirection::RightToLeft;
    else if (word == "ltrch") format.Direction = TRVDirection::LeftToRight;
    else if (word == "cs") {
      // The group records that it set a character style and how many body characters had been
      // emitted so far, for the empty-item check in CloseGroup.
      format.CharStyle = value;
      state.SetCharStyle = true;
      state.CharsAtCharStyle = FCharsEmitted;
    } else if (word == "pard") state.Para = TParaFormat{};
    else if (word == "s") state.Para.Style = value;
    else if (word == "ql") state.Para.Alignment = TRVAlignment::Left;
    else if (word == "qr") state.Para.Alignment = TRVAlignment::Right;
    else if (word == "qc") state.Para.Alignment = TRVAlignment::Center;
    else if (word == "qj") state.Para.Alignment = TRVAlignment::Justify;
    else if (word == "rtlpar") state.Para.Direction = TRVDirection::RightToLeft;
    else if (word == "ltrpar") state.Para.Direction = TRVDirection::LeftToRight;
    else if (word == "brdrb") state.Para.BottomBorder = true;
    else if (word == "bin") SkipBinary(value, false);
    else if (word == "emdash") Character(u'\u2014');
    else if (word == "endash") Character(u'\u2013');
    else if (word == "bullet") Character(u'\u2022');
    else if (word == "lquote") Character(u'\u2018');
    else if (word == "rquote") Character(u'\u2019');
    else if (word == "ldblquote") Character(u'\u201C');
    else if (word == "rdblquote") Character(u'\u201D');
    else if (word == "zwnj") Character(u'\u200C');
    else if (word == "zwj") Character(u'\u200D');
    else if (word == "ltrmark") Character(u'\u200E');
    else if (word == "rtlmark") Character(u'\u200F');
  }

  // ---- text

  void UnicodeCharacter(int32_t value) {
    // After the character, the next UnicodeSkip characters are the fallback meant for readers
    // without Unicode, and they are dropped.
    const bool unit = value >= kFirstUnicodeParameter && value <= kLastUnicodeParameter;
    Character(unit ? static_cast<char16_t>(static_cast<uint16_t>(value)) : kNoCharacter);
    FSkipCount = State().UnicodeSkip;
  }

  // A byte of the text: picture data, or a character in windows-1256.
  void Byte(unsigned char byte, bool escaped = false) {
    if (FStack.empty()) throw ERTFError("RTF text outside the document's group");
    // Inside a picture, only unescaped characters are data, read as hex digits; the fallback skip
    // does not apply to them.
    if (State().Destination == TDestination::Picture) {
      if (!escaped) PictureHexDigit(static_cast<char>(byte));
      return;
    }
    if (FSkipCount > 0) {
      --FSkipCount;
      return;
    }
    // Raw control bytes other than tab are not text.
    if (byte < 0x20 && byte != '\t') return;
    if (byte < 0x80) {
      Character(static_cast<char16_t>(byte));
    } else {
      // A byte from 0x80 up is converted as one narrow character; if the conversion gives nothing,
      // the byte is dropped.
      char narrow = static_cast<char>(byte);
      std::u16string wide = AnsiToWide(std::string_view(&narrow, 1));
      if (!wide.empty()) Character(wide[0]);
    }
  }

  void Character(char16_t ch) {
    TGroupState& state = State();
    switch (state.Destination) {
      case TDestination::Body: {
        TRunKey key = KeyOf(state);
        // A change of format, link or tag ends the gathered run, so each text item has a single
        // format.
        if (FRunKey && !(*FRunKey == key)) FlushRun();
        FRunKey = key;
        FRunText += ch;
        ++FCharsEmitted;
        break;
      }
      case TDestination::FontTable:
        // A font name ends at ';' and is stored under the last \fN: {\f1\fnil Sans;} names font 1.
        if (ch == u';') {
          FFonts[FFontNumber] = WideToUtf8(FText);
          FText.clear();
        } else {
          FText += ch;
        }
        break;
      case TDestination::ColorTable:
        // Each ';' ends one colour entry. An entry with no components, like the one right after
        // \colortbl, is the default colour and is stored as nullopt.
        if (ch == u';') {
          FColors.push_back(FHasColor ? std::optional<TRVColor>(FRed | (FGreen << 8) | (FBlue << 16))
                                      : std::nullopt);
          ResetColor();
        }
        break;
      case TDestination::StyleEntry:
      case TDestination::PropertyName:
      case TDestination::PropertyValue:
      case TDestination::FieldInstruction:
        FText += ch;
        break;
      default:
        break;
    }
  }

  void ResetColor() {
    FRed = FGreen = FBlue = 0;
    FHasColor = false;
  }

  static TRunKey KeyOf(const TGroupState& state) { return TRunKey{state.Char, state.InLink, state.LinkTag}; }

  // A run whose key was set but whose text is empty adds nothing. The text goes into the paragraph
  // format of the current group.
  void FlushRun() {
    if (!FRunKey) return;
    if (!FRunText.empty()) AddText(FRunText, *FRunKey, State().Para);
    FRunKey.reset();
    FRunText.clear();
  }

  void AddText(std::u16string_view text, const TRunKey& key, const TParaFormat& para) {
    TRVItem item;
    item.Kind = TRVItemKind::Text;
    item.Text = std::u16string(text);
    item.TextStyle = ResolveTextStyle(key);
    // Only text inside a link keeps its tag; all other text gets 0.
    item.Tag = key.InLink ? key.LinkTag : 0;
    AddToParagraph(std::move(item), para);
  }

  // Only the first item of a paragraph resolves a paragraph style, and the later items take the
  // same number. So a \pard or \s in the middle of a paragraph has no effect until the next
  // paragraph starts.
  void AddToParagraph(TRVItem item, const TParaFormat& para) {
    item.StartsParagraph = !FParagraphHasItems;
    if (item.StartsParagraph) FParagraphStyle = ResolveParaStyle(para);
    item.ParaStyle = FParagraphStyle;
    FParagraphHasItems = true;
    FContent.AddItem(std::move(item));
  }

  // Outside the body, \par and similar words do nothing. A paragraph with no items still gives
  // one: a break when it has a bottom border, else an empty text item. So abc\par\par gives the
  // text and then one empty line.
  void ParagraphEnd() {
    if (State().Destination != TDestination::Body) return;
    FlushRun();
    if (!FParagraphHasItems) {
      if (State().Para.BottomBorder) {
        FContent.AddBreak();
      } else {
        AddText(u"", KeyOf(State()), State().Para);
      }
    }
    FParagraphHasItems = false;
  }

  // Resolves the run's format into a style, found or added in the sheet, and returns that style's
  // number.
  int32_t ResolveTextStyle(const TRunKey& key) {
    const TCharFormat& format = key.Char;
    TRVTextStyle wanted;
    auto styleName = FCharStyleNames.find(format.CharStyle);
    bool named = format.CharStyle >= 0 && styleName != FCharStyleNames.end();
    if (named) wanted.StyleName = styleName->second;
    // Font -1 means the \deff font; a font number with no table entry leaves the font name empty.
    int32_t font = format.Font >= 0 ? format.Font : FDefaultFont;
    auto fontName = FFonts.find(font);
    if (fontName != FFonts.end()) wanted.FontName = fontName->second;
    // Half points round up to whole points: \fs23 and \fs24 both give 12, and \fs1 gives 1.
    wanted.Size = std::max(1, (format.HalfPoints + 1) / 2);
    wanted.Bold = format.Bold;
    wanted.Italic = format.Italic;
    wanted.Underline = format.Underline;
    // Entry 0 of the colour table is the default colour.
    if (format.ColorIndex > 0 && format.ColorIndex < static_cast<int32_t>(FColors.size()))
      wanted.Color = FColors[format.ColorIndex];
    wanted.Direction = format.Direction;
    wanted.Jump = key.InLink;
    // Runs with no style-sheet name get the name Jump or Text, depending on whether they are in a
    // link.
    if (!named) wanted.StyleName = wanted.Jump ? "Jump" : "Text";
    int32_t number = FStyle.FindOrAddTextStyle(wanted, named);
    CheckAddedStyles();
    return number;
  }

  // Counts every style added since the reader was made, paragraph and text styles together, and
  // throws once the count passes kRTFMaxAddedStyles.
  void CheckAddedStyles() {
    size_t added = FStyle.TextStyles.size() + FStyle.ParaStyles.size() - FInitialStyleCount;
    if (added > static_cast<size_t>(kRTFMaxAddedStyles)) throw ERTFError("The RTF text has too many formats");
  }

  int32_t ResolveParaStyle(const TParaFormat& format) {
    TRVParaStyle wanted;
    auto styleName = FParaStyleNames.find(format.Style);
    bool named = format.Style >= 0 && styleName != FParaStyleNames.end();
    // A \sN with no style-sheet entry gets the name Paragraph.
    wanted.StyleName = named ? styleName->second : "Paragraph";
    wanted.Alignment = format.Alignment;
    wanted.Direction = format.Direction;
    int32_t number = FStyle.FindOrAddParaStyle(wanted, named);
    CheckAddedStyles();
    return number;
  }

  // ---- style sheet, fields

  void FinishStyleEntry() {
    // The entry's name is its text with trailing ';' and spaces trimmed, so "Heading 1;" gives
    // "Heading 1". A negative entry number is not recorded.
    std::u16string name = FText;
    while (!name.empty() && (name.back() == u';' || name.back() == u' ')) name.pop_back();
    if (FEntryNumber >= 0) (FEntryIsChar ? FCharStyleNames : FParaStyleNames)[FEntryNumber] = WideToUtf8(name);
    FText.clear();
  }

  // The name of an \sn is kept for the \sv that follows it, and only the two properties the writer
  // uses are taken. A vAlign value that is not a number from 0 to 4 leaves the alignment as it
  // was.
  void FinishPropertyText(TDestination destination) {
    if (destination == TDestination::PropertyName) {
      FPropertyName = WideToUtf8(FText);
    } else if (FPropertyName == kNameProperty) {
      FPictureName = WideToUtf8(FText);
    } else if (FPropertyName == kVAlignProperty) {
      std::string text = WideToUtf8(FText);
      int32_t number = 0;
      auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
      if (error == std::errc() && number >= 0 && number <= static_cast<int32_t>(TRVVAlign::Middle))
        FPictureVAlign = static_cast<TRVVAlign>(number);
    }
    FText.clear();
  }

  // A HYPERLINK field makes the text of its result a link; a bookmark
  // target (\l "N") that is a number is the link's tag.
  void FinishFieldInstruction() {
    std::string instruction = WideToUtf8(FText);
    FText.clear();
    size_t begin = instruction.find_first_not_of(' ');
    // Only HYPERLINK fields make links; the result of any other field is read as plain text.
    if (begin == std::string::npos || instruction.compare(begin, 9, "HYPERLINK") != 0) return;
    int32_t tag = 0;
    size_t bookmark = instruction.find("\\l");
    if (bookmark != std::string::npos) {
      size_t quote = instruction.find('"', bookmark);
      if (quote != std::string::npos) {
        const char* first = instruction.data() + quote + 1;
        auto [end, error] = std::from_chars(first, instruction.data() + instruction.size(), tag);
        // The tag needs digits right after the quote and a closing quote: \l "42" gives 42, while
        // \l "x" or \l "42 without a closing quote gives 0.
        if (error != std::errc() || end == first || *end != '"') tag = 0;
      }
    }
    // The nearest group marked \field takes the link. The \fldrslt group opened after the
    // instruction inherits it, so its text becomes link text, and the link ends with the field's
    // closing brace.
    for (auto state = FStack.rbegin(); state != FStack.rend(); ++state) {
      if (state->IsField) {
        state->InLink = true;
        state->LinkTag = tag;
        break;
      }
    }
  }

  // ---- pictures

  void StartPicture() {
    TGroupState& state = State();
    state.Destination = TDestination::Picture;
    state.StartsPicture = true;
    FPicture.clear();
    FPictureFormat = TPictureFormat::Unknown;
    FPictureName.clear();
    // A picture without a vAlign property reads as Baseline.
    FPictureVAlign = TRVVAlign::Baseline;
    FHalfByte = -1;
  }

  // Only PNG and JPEG blips are kept; a picture in any other format is read through and then
  // dropped in FinishPicture.
  void PictureWord(std::string_view word, int32_t value) {
    if (word == "pngblip") FPictureFormat = TPictureFormat::Png;
    else if (word == "jpegblip") FPictureFormat = TPictureFormat::Jpeg;
    else if (word == "bin") SkipBinary(value, true);
  }

  // Two digits make one byte, high digit first: '8' then 'f' gives 0x8F. Other characters are
  // passed over, and a lone last digit is dropped.
  void PictureHexDigit(char ch) {
    int32_t digit = HexValue(ch);
    if (digit < 0) return;
    if (FHalfByte < 0) {
      FHalfByte = digit;
      return;
    }
    AppendPictureBytes(1);
    FPicture.back() = static_cast<char>(FHalfByte * 16 + digit);
    FHalfByte = -1;
  }

  // The size limit is checked before the buffer grows.
  void AppendPictureBytes(int64_t count) {
    if (static_cast<int64_t>(FPicture.size()) + count > kRTFMaxPictureBytes)
      throw ERTFError("An RTF picture is too large");
    FPicture.resize(FPicture.size() + static_cast<size_t>(count));
  }

  void SkipBinary(int32_t count, bool intoPicture) {
    // The count must lie within the input that is left. Inside a picture the raw bytes become
    // picture data; elsewhere they are only stepped over.
    if (count < 0 || static_cast<size_t>(count) > FInput.size() - FPosition)
      throw ERTFError("RTF binary data runs past the end of the text");
    if (intoPicture) {
      size_t at = FPicture.size();
      AppendPictureBytes(count);
      std::copy_n(FInput.data() + FPosition, count, FPicture.data() + at);
    }
    FPosition += static_cast<size_t>(count);
  }

  void FinishPicture() {
    // A picture of unknown format adds no item.
    if (FPictureFormat == TPictureFormat::Unknown) return;
    // After the pop, State() is the group around the \pict; a picture whose enclosing group is not
    // in the body is dropped.
    if (FStack.empty() || State().Destination != TDestination::Body) return;
    QByteArray data(FPicture.data(), static_cast<qsizetype>(FPicture.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, FPictureFormat == TPictureFormat::Png ? "png" : "jpeg");
    // The size in the image header is checked before decoding, so an oversized image is refused
    // without being allocated.
    QSize size = reader.size();
    if (!size.isValid() || size.width() > kRTFMaxPictureSide || size.height() > kRTFMaxPictureSide)
      throw ERTFError("An RTF picture is damaged or too large");
    QImage picture;
    if (!reader.read(&picture) || picture.isNull()) throw ERTFError("An RTF picture is damaged");
    // The text gathered so far goes in first, so the picture follows it in the paragraph.
    FlushRun();
    TRVItem item;
    item.Kind = TRVItemKind::Picture;
    item.Name = FPictureName;
    item.Picture = picture;
    item.VAlign = FPictureVAlign;
    AddToParagraph(std::move(item), State().Para);
  }

  std::string_view FInput;
  size_t FPosition = 0;
  TRVStyle& FStyle;
  size_t FInitialStyleCount;
  TRichContent FContent;
  std::vector<TGroupState> FStack;
  bool FIgnorable = false;
  int32_t FSkipCount = 0;
  // Body characters emitted so far, used only for comparison with CharsAtCharStyle.
  int64_t FCharsEmitted = 0;
  // Text gathered for the current font name, style name, property or field instruction.
  std::u16string FText;
  // Tables of the document.
  int32_t FDefaultFont = 0;
  int32_t FFontNumber = 0;
  std::map<int32_t, std::string> FFonts;
  std::vector<std::optional<TRVColor>> FColors;
  int32_t FRed = 0, FGreen = 0, FBlue = 0;
  bool FHasColor = false;
  bool FEntryIsChar = false;
  int32_t FEntryNumber = -1;
  std::map<int32_t, std::string> FCharStyleNames;
  std::map<int32_t, std::string> FParaStyleNames;
  // The text run being gathered and the paragraph it goes to.
  std::optional<TRunKey> FRunKey;
  std::u16string FRunText;
  // Whether the open paragraph has an item yet; while it is false, the next item starts a
  // paragraph.
  bool FParagraphHasItems = false;
  int32_t FParagraphStyle = 0;
  // The picture being read.
  std::string FPicture;
  TPictureFormat FPictureFormat = TPictureFormat::Unknown;
  int32_t FHalfByte = -1;
  std::string FPictureName;
  std::string FPropertyName;
  TRVVAlign FPictureVAlign = TRVVAlign::Baseline;
};

}  // namespace

// The reader works on a copy of the sheet, which is assigned back only after Read returns. If
// ERTFError is thrown, the caller's sheet is unchanged and the partly read document adds no
// styles.
TRichContent LoadRTFText(std::string_view rtf, TRVStyle& style) {
  TRVStyle working = style;
  TRichContent content = TRTFReader(rtf, working).Read();
  style = std::move(working);
  return content;
}
