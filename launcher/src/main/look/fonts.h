// The three type faces and the system's fonts behind them. Glyphs are baked on demand: each text is
// announced with the font it is drawn in (text and shadow_text do it themselves; code that hands a text
// to a stock widget calls use_text), and between frames the atlas is rebuilt with exactly the characters
// announced so far, at the display's pixels per point. A character the faces lack comes from the
// system's fonts; one that no installed font has is drawn as the replacement glyph.
#pragma once
#include <cstddef>
#include <string_view>

#include "imgui.h"

enum class Family { Cinzel, Proportional, AlegreyaBold };
struct FontId {
  float size = 16.0f;  // points
  Family family = Family::Proportional;
};
[[nodiscard]] FontId head(float size);
[[nodiscard]] FontId body(float size);
[[nodiscard]] FontId bold(float size);

// The creation step: the faces at every size the screens use, baked for the given pixels per point.
void register_fonts(float pixels_per_point = 1.0f);
// Starts loading the system's font list on a thread of its own, beside the window's creation;
// register_fonts waits for it.
void start_font_lookup();
// The baked font for an id: its own size once baked, else the nearest baked size of its family. Drawn
// at the id's size in points, it is sharp at the display's pixels per point.
[[nodiscard]] ImFont* font(FontId id);
// Announces a text drawn in the font: characters and a size not baked yet are baked before the next
// frame (this frame draws them with what is there).
void use_text(FontId id, std::string_view text);
// Between frames (never inside one): rebuilds the atlas when announced texts brought something new or
// the pixels per point changed. True when it was rebuilt: its texture must then be uploaded again.
[[nodiscard]] bool refresh_fonts(float pixels_per_point);

// What the atlas holds now, for tests and measurements.
struct AtlasStats {
  int width = 0, height = 0;
  std::size_t glyphs = 0;  // over all baked fonts
  std::size_t fonts = 0;   // baked (family, size) pairs
};
[[nodiscard]] AtlasStats atlas_stats();
// Whether the font baked for the id has a glyph of its own for the character (not the replacement).
[[nodiscard]] bool has_glyph(FontId id, char32_t c);
