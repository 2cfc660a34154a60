// The bronze and gold look of the toolkit's stock widgets (the text field, selectable rows, buttons,
// scroll bars and tooltips), so they match the painted art instead of the toolkit's blue and grey.
#pragma once
#include "main/look/paint.h"

// Colours of the stock widgets, from the palette of the art.
inline constexpr ImU32 FIELD = rgba(0x0a, 0x0f, 0x13, 235);
inline constexpr ImU32 FIELD_HOVERED = rgba(0x16, 0x1d, 0x22, 240);
inline constexpr ImU32 FIELD_ACTIVE = rgba(0x1c, 0x24, 0x2a);
inline constexpr ImU32 PLATE = rgba(0x6a, 0x40, 0x10);
inline constexpr ImU32 PLATE_HOVERED = rgba(0x8a, 0x55, 0x16);
inline constexpr ImU32 PLATE_PRESSED = rgba(0xc2, 0x8a, 0x2e);
// A button that cannot be pressed: grey and flat, plainly not the bronze plate.
inline constexpr ImU32 OFF_PLATE = rgba(0x2e, 0x2e, 0x2e);
inline constexpr ImU32 OFF_BORDER = rgba(0x55, 0x55, 0x55);
inline constexpr ImU32 OFF_TEXT = rgba(0x80, 0x80, 0x80);
// The field's example text: dim enough that it never passes for a typed path.
inline constexpr ImU32 HINT = rgba(0x9a, 0xa6, 0xa8, 110);
inline constexpr ImU32 ROW_SELECTED = rgba(0x8a, 0x6a, 0x35, 150);
inline constexpr ImU32 ROW_HOVERED = rgba(0xe8, 0xc4, 0x7c, 45);
inline constexpr ImU32 ROW_PRESSED = rgba(0xe8, 0xc4, 0x7c, 90);
inline constexpr ImU32 SCROLL_TRACK = rgba(0, 0, 0, 90);
inline constexpr ImU32 THUMB = BRONZE;
inline constexpr ImU32 THUMB_HOVERED = rgba(0xb0, 0x8a, 0x48);
inline constexpr ImU32 THUMB_HELD = GOLD;
inline constexpr ImU32 TOOLTIP = rgba(0x10, 0x16, 0x1b, 245);
// Wide enough that the thumb inside it (the toolkit keeps 3 points clear on each side) is 10 points.
inline constexpr float SCROLLBAR_WIDTH = 16;

// Puts the theme on the toolkit's style for as long as it lives. Every push is taken back in the same
// window it was made in, as the toolkit requires.
class ThemeScope {
 public:
  ThemeScope();
  ~ThemeScope();
  ThemeScope(const ThemeScope&) = delete;
  ThemeScope& operator=(const ThemeScope&) = delete;

 private:
  int colours_ = 0;
  int values_ = 0;
};
