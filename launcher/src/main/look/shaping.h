// Shaped text: right-to-left and joined scripts drawn as their readers write them. A text in such a
// script is split into runs of one face (the face each character gets from the fallback chain), one
// script and one bidirectional level; each run is shaped by HarfBuzz and the runs are set in the visual
// order of the Unicode bidirectional algorithm (FriBidi). Texts that need none of it (Latin, Cyrillic,
// Greek, CJK, emoji) are left to the toolkit's own drawing, so they look exactly as they did.
// Shaping is done once per text, font and width, and kept while the text is drawn.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "imgui.h"
#include "main/look/fonts.h"

struct ShapeFace;

// Whether a text holds characters that the toolkit's one-glyph-per-character drawing gets wrong: a
// right-to-left or joined script, a combining mark or a bidirectional control.
[[nodiscard]] bool needs_shaping(std::string_view text);

struct PlacedGlyph {
  const ShapeFace* face = nullptr;
  unsigned int glyph = 0;     // the glyph's index in its face
  float x = 0, y = 0;         // pen position from the line's left end, on the baseline; y downwards
  std::uint32_t cluster = 0;  // the character (its index in the line) the glyph comes from
};

// One line in visual order, left to right.
struct ShapedLine {
  std::vector<PlacedGlyph> glyphs;
  float width = 0;
  bool right_to_left = false;  // the direction of its paragraph
};

struct ShapedText {
  std::vector<ShapedLine> lines;
  float width = 0;  // of the widest line
};

// The text shaped in the font, its paragraphs broken at "\n" and, when wrap is a positive width, between
// words so that each line fits it (a word wider than the line is broken between characters). The result
// stays valid until the end of the next frame; null when shaping is not available or the font's family
// has no face of its own (a build without the faces).
[[nodiscard]] const ShapedText* shaped_text(FontId id, std::string_view text, float wrap = 0);

// Paints a shaped text: the line box's top-left corner at `top_left`, lines of the font's height one below
// the other; a right-to-left line ends at the right edge of a box `width` wide.
void draw_shaped(ImDrawList* painter, const ShapedText& shaped, FontId id, ImVec2 top_left, float width, ImU32 colour);
