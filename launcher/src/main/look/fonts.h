// The three type faces and the system's fonts behind them. Glyphs are baked on demand: each text is
// announced with the font it is drawn in (text and shadow_text do it themselves; code that hands a text
// to a stock widget calls use_text), and between frames the atlas is rebuilt with exactly the characters
// announced so far, at the display's pixels per point. A character the faces lack comes from the
// system's fonts; one that no installed font has is drawn as the replacement glyph.
#pragma once
#include <cstddef>
#include <optional>
#include <string_view>

#include "imgui.h"
#include "main/look/assets.h"
#include "platform/system_fonts.h"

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

// [SECTION] Faces for shaped text
// Where a character's glyph comes from in a family, as the atlas chooses it: the family's own face (no
// system font) or a system font. Absent when no installed font has the character.
struct FaceChoice {
  Family family = Family::Proportional;
  std::optional<platform::SystemFont> system;
  auto operator<=>(const FaceChoice&) const = default;
};
[[nodiscard]] std::optional<FaceChoice> face_choice(Family family, char32_t c);
// The family's own face; absent in a build without it.
[[nodiscard]] assets::Bytes own_face(Family family);
// The distance in points from the top of a line of text in this font to its baseline, as the atlas
// places glyphs.
[[nodiscard]] float baseline(FontId id);
// The pixels per point the atlas is baked at.
[[nodiscard]] float atlas_scale();
