#pragma once

#include "print/PageFont.h"
#include "text/FieldText.h"

#include <string_view>

// A font written as text: "face,size,styles,colour". Styles are any of the letters
// B, I, U and S; the colour is an integer.
inline constexpr std::string_view FontSpecPlain = "Arial,10,,0";
inline constexpr std::string_view FontSpecBold = "Arial,10,B,0";
inline constexpr std::string_view FontSpecLarge = "Arial,14,B,0";
inline constexpr std::string_view FontSpecHeading = "Arial,10,BI,0";

// Sets the font from its text. An empty face keeps the font's face, a size that is
// not a number gives 10 points. When the colour is not an integer, or the size is
// not one a font can have, the whole font falls back to Arial 10 pt, no style, black.
// A missing font object is reported through the sink.
void fldStrToFont(std::string_view fontSpec, PageFont *font, const MessageSink &sink);
