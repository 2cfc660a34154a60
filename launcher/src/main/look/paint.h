// Presentation: embedded art, type faces and their system fallback, palette and painting helpers, text
// fitting, the notes panel's drawing, the spinner and screenshot writing. It includes nothing of core/ or game/.
// Type faces, the palette and the small painting helpers every screen uses. Coordinates are logical
// points of the 1152 × 768 window, origin at the top-left corner, y downwards.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "imgui.h"
#include "main/look/fonts.h"
#include "shell/shell.h"

// [SECTION] Palette
inline constexpr ImU32 rgba(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, a); }
inline constexpr ImU32 GOLD = rgba(0xe8, 0xc4, 0x7c);
inline constexpr ImU32 BRONZE = rgba(0x8a, 0x6a, 0x35);
inline constexpr ImU32 PARCHMENT = rgba(0xe9, 0xe2, 0xd0);
inline constexpr ImU32 MIST = rgba(0x9a, 0xa6, 0xa8);
inline constexpr ImU32 SHADOW = rgba(0, 0, 0, 200);
inline constexpr ImU32 ALERT = rgba(0xf0, 0x8a, 0x6e);
inline constexpr ImU32 WHITE = rgba(255, 255, 255);

// [SECTION] Painting
struct Rect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  [[nodiscard]] float width() const { return x1 - x0; }
  [[nodiscard]] float height() const { return y1 - y0; }
  [[nodiscard]] ImVec2 min() const { return {x0, y0}; }
  [[nodiscard]] ImVec2 max() const { return {x1, y1}; }
  [[nodiscard]] ImVec2 center() const { return {(x0 + x1) / 2, (y0 + y1) / 2}; }
  bool operator==(const Rect&) const = default;
};

enum class Align { Start, Center, End };
struct Anchor {
  Align x = Align::Start;
  Align y = Align::Start;
};

// While a record is kept, every text painted is added to it with its rectangle, so tests and
// measurements can compare where texts landed. Pass nothing to stop.
struct PaintedText {
  Rect rect;
  std::string content;
};
void keep_painted_texts(std::vector<PaintedText>* record);

// Paints text placed by an anchor point; returns the painted text's rectangle.
Rect text(ImDrawList* painter, ImVec2 pos, Anchor anchor, std::string_view content, FontId id, ImU32 colour);
void shadow_text(ImDrawList* painter, ImVec2 pos, Anchor anchor, std::string_view content, FontId id, ImU32 colour);
// A two-colour gradient: top to bottom, or left to right when horizontal.
void grad(ImDrawList* painter, Rect rect, ImU32 a, ImU32 b, bool horizontal);
// The texture scaled to fit inside (or, with cover, to cover) the rectangle, centred on it.
[[nodiscard]] Rect fit(const Texture& texture, Rect rect, bool cover);
void draw(ImDrawList* painter, const Texture& texture, Rect rect, ImU32 tint);
// Three slices: the outer 12 % of the picture on each side keep their shape, the middle stretches.
void draw3(ImDrawList* painter, const Texture& texture, Rect rect);
// The cap width draw3 uses for a picture of w × h pixels in the rectangle.
[[nodiscard]] float cap_width(float w, float h, Rect rect);
// Decimal digits with "," between each group of three.
[[nodiscard]] std::string group(std::uint64_t n);
