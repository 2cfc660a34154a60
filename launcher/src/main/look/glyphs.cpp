#include "main/look/glyphs.h"

#include <hb.h>

#include <cmath>
#include <deque>
#include <map>
#include <set>
#include <vector>

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include "stb_truetype.h"
#pragma GCC diagnostic pop

#include "platform/system_fonts.h"

// The same parser the toolkit bakes its fonts with, so a glyph by index has the size and place the
// toolkit would give it.
struct ShapeFace::Outlines {
  std::vector<unsigned char> owned;  // a system font's bytes; the launcher's own faces are compiled in
  std::span<const unsigned char> bytes;
  stbtt_fontinfo info{};
};

ShapeFace::ShapeFace() : outlines(std::make_unique<Outlines>()) {}
ShapeFace::~ShapeFace() {
  if (font) hb_font_destroy(font);
}

namespace {

// [SECTION] Faces
struct Faces {
  std::map<FaceChoice, const ShapeFace*> by_choice;
  std::map<std::pair<std::string, int>, const ShapeFace*> by_file;
  std::deque<ShapeFace> open;  // never moved: glyphs and shaped texts point at them
};

Faces& faces() {
  static Faces state;
  return state;
}

const ShapeFace* open_face(std::string file, int index, std::span<const unsigned char> bytes,
                           std::vector<unsigned char> owned) {
  auto& face = faces().open.emplace_back();
  face.file = std::move(file);
  face.index = index;
  auto& outlines = *face.outlines;
  outlines.owned = std::move(owned);
  outlines.bytes = outlines.owned.empty() ? bytes : std::span<const unsigned char>(outlines.owned);
  int offset = stbtt_GetFontOffsetForIndex(outlines.bytes.data(), index);
  if (offset < 0 || !stbtt_InitFont(&outlines.info, outlines.bytes.data(), offset)) return nullptr;
  // The bytes outlive the face (kept here or compiled in): HarfBuzz reads them in place.
  hb_blob_t* blob =
      hb_blob_create(reinterpret_cast<const char*>(outlines.bytes.data()),
                     static_cast<unsigned int>(outlines.bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* hb_face = hb_face_create(blob, static_cast<unsigned int>(index));
  hb_blob_destroy(blob);
  face.units_per_em = hb_face_get_upem(hb_face);
  face.font = hb_font_create(hb_face);
  hb_face_destroy(hb_face);
  face.points_per_unit = stbtt_ScaleForPixelHeight(&outlines.info, 1.0f);
  return &face;
}

}  // namespace

const ShapeFace* shape_face(const FaceChoice& choice) {
  auto& state = faces();
  auto found = state.by_choice.find(choice);
  if (found != state.by_choice.end()) return found->second;
  std::string file = choice.system ? choice.system->file : std::string();
  int index = choice.system ? choice.system->index : -1 - static_cast<int>(choice.family);
  auto& opened = state.by_file[{file, index}];
  if (!opened) {
    if (choice.system) {
      if (auto data = platform::system_font_data(*choice.system))
        opened = open_face(file, choice.system->index, {}, std::move(*data));
    } else if (auto bytes = own_face(choice.family)) {
      opened = open_face("", 0, *bytes, {});
    }
  }
  return state.by_choice[choice] = opened;
}

namespace {

// [SECTION] Glyphs in the atlas
struct GlyphKey {
  const ShapeFace* face;
  unsigned int glyph;
  float size;  // points
  auto operator<=>(const GlyphKey&) const = default;
};

// A baked glyph: its texture corners and its box in pixels relative to the pen on the baseline.
struct Baked {
  ImVec2 uv0, uv1;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct Pending {
  GlyphKey key;
  int rect = -1;  // the atlas's custom rectangle; -1 for a glyph with no pixels (a space)
  float scale = 0;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct Glyphs {
  std::set<GlyphKey> wanted;
  std::map<GlyphKey, Baked> baked;
  std::vector<Pending> packing;
  bool pending = false;
};

Glyphs& glyphs() {
  static Glyphs state;
  return state;
}

}  // namespace

void draw_glyph(ImDrawList* painter, const ShapeFace& face, unsigned int glyph, float size, ImVec2 pen, ImU32 colour) {
  auto& state = glyphs();
  GlyphKey key{&face, glyph, size};
  auto found = state.baked.find(key);
  if (found == state.baked.end()) {
    if (state.wanted.insert(key).second) state.pending = true;
    return;
  }
  const Baked& baked = found->second;
  if (baked.x1 <= baked.x0) return;
  // The pen goes to a whole pixel across, as the toolkit's own glyphs land (the shell moves every glyph
  // quad to a whole pixel row).
  float scale = atlas_scale();
  float x = std::round(pen.x * scale) / scale;
  ImVec2 a{x + static_cast<float>(baked.x0) / scale, pen.y + static_cast<float>(baked.y0) / scale};
  ImVec2 b{x + static_cast<float>(baked.x1) / scale, pen.y + static_cast<float>(baked.y1) / scale};
  painter->PrimReserve(6, 4);
  painter->PrimRectUV(a, b, baked.uv0, baked.uv1, colour);
}

void add_glyph_rects(ImFontAtlas* atlas, float pixels_per_point) {
  auto& state = glyphs();
  state.baked.clear();
  state.packing.clear();
  for (const GlyphKey& key : state.wanted) {
    Pending entry{key, -1, key.face->points_per_unit * key.size * pixels_per_point};
    stbtt_GetGlyphBitmapBox(&key.face->outlines->info, static_cast<int>(key.glyph), entry.scale, entry.scale, &entry.x0,
                            &entry.y0, &entry.x1, &entry.y1);
    // A blank pixel on every side: the atlas packs its custom rectangles edge to edge, and filtering must
    // not reach into the neighbour's pixels.
    if (entry.x1 > entry.x0 && entry.y1 > entry.y0)
      entry.rect = atlas->AddCustomRectRegular(entry.x1 - entry.x0 + 2, entry.y1 - entry.y0 + 2);
    state.packing.push_back(entry);
  }
  state.pending = false;
}

void bake_glyph_rects(ImFontAtlas* atlas) {
  auto& state = glyphs();
  unsigned char* pixels = atlas->TexPixelsAlpha8;
  for (const Pending& entry : state.packing) {
    Baked baked;
    if (entry.rect >= 0 && pixels) {
      const ImFontAtlasCustomRect* rect = atlas->GetCustomRectByIndex(entry.rect);
      int x = rect->X + 1, y = rect->Y + 1, w = entry.x1 - entry.x0, h = entry.y1 - entry.y0;
      stbtt_MakeGlyphBitmap(&entry.key.face->outlines->info, pixels + y * atlas->TexWidth + x, w, h, atlas->TexWidth,
                            entry.scale, entry.scale, static_cast<int>(entry.key.glyph));
      baked.uv0 = {static_cast<float>(x) * atlas->TexUvScale.x, static_cast<float>(y) * atlas->TexUvScale.y};
      baked.uv1 = {static_cast<float>(x + w) * atlas->TexUvScale.x, static_cast<float>(y + h) * atlas->TexUvScale.y};
      baked.x0 = entry.x0;
      baked.y0 = entry.y0;
      baked.x1 = entry.x1;
      baked.y1 = entry.y1;
    }
    state.baked.emplace(entry.key, baked);
  }
  state.packing.clear();
}

bool glyphs_pending() { return glyphs().pending; }

std::size_t baked_glyphs() { return glyphs().baked.size(); }
