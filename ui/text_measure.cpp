/*
 * Estimates text size by arithmetic alone. Widths are summed in tenths of a pixel at 8 points and
 * then scaled and rounded up once at the end, so rounding errors do not build up per character.
 * There is no kerning and no line breaking: a text with line feeds is measured as one line.
 */
#include "ui/text_measure.h"

namespace ui {

namespace {

// Advances at 8 points, in tenths of a pixel, for printable ASCII 32..126.
constexpr int kAdvance[95] = {
    // space ! " # $ % & ' ( ) * + , - . /
    25, 25, 35, 60, 55, 80, 65, 20, 30, 30, 40, 60, 25, 30, 25, 30,
    // 0 .. 9
    55, 55, 55, 55, 55, 55, 55, 55, 55, 55,
    // : ; < = > ? @
    25, 25, 60, 60, 60, 50, 95,
    // A .. Z
    65, 60, 65, 70, 60, 55, 70, 70, 25, 45, 60, 50, 80, 70, 75, 60, 75, 65, 60, 55, 70, 65, 90, 60, 60, 60,
    // [ \ ] ^ _ `
    30, 30, 30, 50, 55, 30,
    // a .. z
    55, 55, 50, 55, 55, 30, 55, 55, 22, 22, 50, 22, 80, 55, 55, 55, 55, 35, 50, 30, 55, 50, 70, 50, 50, 50,
    // { | } ~
    35, 25, 35, 60};

constexpr int kAverage = 55;

bool IsWide(char16_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6);
}

}  // namespace

int MeasureTextWidth(std::u16string_view text, int pointSize) {
  if (pointSize <= 0) pointSize = 8;
  long tenths = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // The high half already counted two averages, 110 tenths, for the whole pair.
    if (c >= 0xDC00 && c <= 0xDFFF) continue;  // the low half of a pair adds nothing
    // The range check keeps the index within 0 to 94; control characters, tabs included, add no
    // width.
    if (c >= 32 && c <= 126) tenths += kAdvance[c - 32];
    else if (c < 32) continue;
    else tenths += IsWide(c) || (c >= 0xD800 && c <= 0xDBFF) ? 2 * kAverage : kAverage;
  }
  // Divides by 10 for tenths and by 8 for the base size, rounding up. "Hi" is 70 + 22 = 92 tenths:
  // 10 pixels at 8 points, 14 at 12 points.
  return static_cast<int>((tenths * pointSize + 79) / 80);
}

int MeasureTextHeight(int pointSize) {
  if (pointSize <= 0) pointSize = 8;
  // 13 pixels at 8 points, rounded up elsewhere: 12 points give 19.5, so 20.
  return (pointSize * 13 + 7) / 8;
}

}  // namespace ui
