// What the content pages of the main window share: the style numbers they
// write with and the placing of a control by its layout row.
//
// The main window's style sheet RVStyle1 numbers its text and paragraph
// styles by their place in its lists, and the sections, the deeds page and
// the about pages name them by these numbers (see TfMain::BuildStyles for
// what each looks like).
#pragma once

#include <QWidget>
#include <cstdint>

#include "daybook/uMain.h"

namespace section_style {

// Text styles.
constexpr int32_t NormalText = 0;
constexpr int32_t Heading = 1;
constexpr int32_t Normal2 = 2;
constexpr int32_t Quran = 3;
constexpr int32_t Jump1 = 4;
// The text of a description or message.
constexpr int32_t Description = 6;
constexpr int32_t Hadis = 7;
constexpr int32_t Normal3 = 9;
constexpr int32_t TahomaBlack = 10;
constexpr int32_t FontStyle = 13;

// Paragraph styles; ContinueParagraph appends to the paragraph before.
constexpr int32_t RightParagraph = 0;
constexpr int32_t CenteredParagraph = 1;
constexpr int32_t LeftParagraph = 2;
constexpr int32_t ContinueParagraph = -1;

// A picture's middle on the line's middle.
constexpr int32_t PictureOnLineMiddle = 4;
// The name every added picture item carries.
constexpr char PictureItemName[] = "Name";

}  // namespace section_style
