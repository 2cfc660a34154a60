// Glyphs by index: the faces shaped text is drawn from, and their glyphs in the font atlas. A shaped text
// names glyphs, not characters (a ligature or a conjunct has no character of its own), so they are baked
// into the atlas beside the toolkit's fonts, as rectangles of their own, and drawn as textured quads.
// Like characters, a glyph is announced when first drawn and baked when the atlas is next rebuilt.
#pragma once
#include <memory>
#include <span>
#include <string>

#include "imgui.h"
#include "main/look/fonts.h"

struct hb_font_t;

// A face opened for shaping: HarfBuzz's font over its bytes and the rasteriser's view of the same bytes.
struct ShapeFace {
  std::string file;  // the system font's file; empty for the launcher's own faces
  int index = 0;     // the face inside a collection
  hb_font_t* font = nullptr;
  unsigned int units_per_em = 0;
  float points_per_unit = 0;  // at a size of one point, as the atlas scales the face
  struct Outlines;
  std::unique_ptr<Outlines> outlines;
  ShapeFace();
  ~ShapeFace();
  ShapeFace(const ShapeFace&) = delete;
  ShapeFace& operator=(const ShapeFace&) = delete;
};

// The face for a choice, opened on first use and kept; null when its bytes cannot be read or are no font.
// Only once shaping is available (it opens the face with HarfBuzz).
[[nodiscard]] const ShapeFace* shape_face(const FaceChoice& choice);

// Draws one glyph with its pen position on the baseline at `pen` (points). A glyph not baked yet is
// announced and drawn from the next rebuilt atlas on.
void draw_glyph(ImDrawList* painter, const ShapeFace& face, unsigned int glyph, float size, ImVec2 pen, ImU32 colour);

// The atlas rebuild (fonts.cpp): rectangles for the announced glyphs before the atlas is packed, their
// pixels after.
void add_glyph_rects(ImFontAtlas* atlas, float pixels_per_point);
void bake_glyph_rects(ImFontAtlas* atlas);
// Whether glyphs were announced since the last rebuild.
[[nodiscard]] bool glyphs_pending();
// How many glyphs by index the atlas holds, for tests.
[[nodiscard]] std::size_t baked_glyphs();
