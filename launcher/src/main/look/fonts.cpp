#include "main/look/fonts.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "imgui_internal.h"
#include "main/look/assets.h"
#include "main/look/chars.h"
#include "main/look/glyphs.h"
#include "platform/system_fonts.h"

// Emoji and many symbols lie beyond U+FFFF: the toolkit is built with 32-bit characters to hold them.
static_assert(sizeof(ImWchar) == 4, "Dear ImGui must be built with IMGUI_USE_WCHAR32");

namespace {

// [SECTION] What is wanted and what is baked
// The title without its picture (76) is baked when first drawn: only a build without the art shows it.
constexpr float head_sizes[] = {34, 24, 22, 20, 18};
constexpr float body_sizes[] = {16, 14};
constexpr float bold_sizes[] = {19, 17, 16, 14, 13};

constexpr ImWchar replacement = 0xFFFD;
// Drawn for characters no installed font has when no font has the replacement character either:
// the faces' white square.
constexpr ImWchar square = 0x25A1;

struct Key {
  Family family;
  float size;
  auto operator<=>(const Key&) const = default;
};

// One of the three faces: its bytes and the characters it draws.
struct Face {
  assets::Bytes bytes;
  platform::Coverage covers;
  bool bold = false;
};

struct Fonts {
  float scale = 1.0f;  // pixels per point of the baked atlas
  bool dirty = true;
  std::map<Key, platform::Coverage> wanted;  // per font: the characters announced for it
  std::map<Key, ImFont*> baked;
  std::map<Family, Face> faces;
  // The system's font for a character, looked up once: (character, bold) to a font or none.
  std::map<std::pair<char32_t, bool>, std::optional<platform::SystemFont>> system;
  // The glyph ranges of the current atlas; the toolkit keeps pointers to them.
  std::deque<std::vector<ImWchar>> ranges;
};

Fonts& fonts() {
  static Fonts state;
  return state;
}

const Face& face_of(Family family) {
  auto& state = fonts();
  auto found = state.faces.find(family);
  if (found != state.faces.end()) return found->second;
  Face face;
  face.bytes = family == Family::Cinzel         ? assets::cinzel()
               : family == Family::AlegreyaBold ? assets::alegreya_bold()
                                                : assets::alegreya();
  face.bold = family == Family::AlegreyaBold;
  if (face.bytes) {
    if (auto covers = platform::font_coverage(*face.bytes, 0)) face.covers = *covers;
  } else {
    // The toolkit's own font stands in: Basic Latin and Latin-1.
    face.covers.set(0x20, 0xFF);
  }
  return state.faces.emplace(family, face).first->second;
}

const std::optional<platform::SystemFont>& system_font(char32_t c, bool bold) {
  auto& system = fonts().system;
  auto found = system.find({c, bold});
  if (found != system.end()) return found->second;
  return system.emplace(std::pair{c, bold}, platform::system_font_for(c, bold)).first->second;
}

// Always baked: printable ASCII, the ellipsis the toolkit shortens texts with, the middle dot between
// the progress texts' parts (their first frame would otherwise show the replacement glyph), and the
// replacement glyph.
platform::Coverage base_set() {
  platform::Coverage set;
  set.set(0x20, 0x7E);
  set.set(0xB7);
  set.set(0x2026);
  set.set(replacement);
  return set;
}

// [SECTION] Building the atlas
const ImWchar* to_ranges(const platform::Coverage& set) {
  std::vector<ImWchar> out;
  for (auto [first, last] : set.runs()) {
    if (last == 0) continue;  // 0 ends the list
    out.push_back(std::max<char32_t>(first, 1));
    out.push_back(last);
  }
  out.push_back(0);
  return fonts().ranges.emplace_back(std::move(out)).data();
}

// The characters of one font, split by where their glyphs come from.
struct Sources {
  platform::Coverage own;
  std::map<platform::SystemFont, platform::Coverage> system;
  bool has_replacement = false;
};

Sources sources_for(const Face& face, platform::Coverage chars) {
  Sources out;
  out.own = chars & face.covers;
  chars -= face.covers;
  for (auto [first, last] : chars.runs())
    for (char32_t c = first; c <= last; ++c)
      if (const auto& font = system_font(c, face.bold)) out.system[*font].set(c);
  out.has_replacement = out.own.test(replacement);
  for (const auto& [font, set] : out.system) out.has_replacement = out.has_replacement || set.test(replacement);
  // Without any replacement glyph a white square stands in, so a missing character never shows "?".
  if (!out.has_replacement) {
    if (face.covers.test(square))
      out.own.set(square);
    else if (const auto& font = system_font(square, face.bold))
      out.system[*font].set(square);
  }
  return out;
}

ImFont* add_font(const Key& key, float scale, std::map<platform::SystemFont, std::vector<unsigned char>>& loaded) {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  const Face& face = face_of(key.family);
  Sources sources = sources_for(face, base_set() | fonts().wanted[key]);
  float pixels = key.size * scale;
  ImFont* font = nullptr;
  if (face.bytes && sources.own.any()) {
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    config.OversampleH = 2;
    config.OversampleV = 1;
    config.SizePixels = pixels;
    config.GlyphRanges = to_ranges(sources.own);
    font = atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(face.bytes->data()),
                                       static_cast<int>(face.bytes->size()), pixels, &config);
  } else {
    // A build without the face: the toolkit's own font, at the size asked for.
    ImFontConfig config;
    config.SizePixels = pixels;
    font = atlas->AddFontDefault(&config);
  }
  for (const auto& [system_font, set] : sources.system) {
    auto bytes = loaded.find(system_font);
    if (bytes == loaded.end()) {
      auto data = platform::system_font_data(system_font);
      if (!data) continue;
      bytes = loaded.emplace(system_font, std::move(*data)).first;
    }
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    config.MergeMode = true;
    config.FontNo = system_font.index;
    // Large script fonts have thousands of glyphs: no horizontal oversampling keeps the atlas small.
    config.OversampleH = 1;
    config.OversampleV = 1;
    config.SizePixels = pixels;
    config.GlyphRanges = to_ranges(set);
    atlas->AddFontFromMemoryTTF(bytes->second.data(), static_cast<int>(bytes->second.size()), pixels, &config);
  }
  return font;
}

void build(float scale) {
  auto& state = fonts();
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  atlas->Clear();
  state.ranges.clear();
  state.baked.clear();
  // The system fonts' bytes are needed only while the atlas is built; the glyphs are copied out of them.
  std::map<platform::SystemFont, std::vector<unsigned char>> loaded;
  // The regular body face at 16 first: it is the toolkit's default font for the stock widgets.
  Key first{Family::Proportional, 16};
  state.wanted[first];
  state.baked[first] = add_font(first, scale, loaded);
  for (const auto& [key, chars] : state.wanted)
    if (!(key == first)) state.baked[key] = add_font(key, scale, loaded);
  add_glyph_rects(atlas, scale);
  atlas->Build();
  bake_glyph_rects(atlas);
  for (auto& [key, font] : state.baked) {
    // Baked at size × scale pixels and drawn at size points: one texel per pixel.
    font->Scale = 1.0f / scale;
    if (!font->FindGlyphNoFallback(replacement) && font->FindGlyphNoFallback(square)) {
      font->FallbackChar = square;
      font->BuildLookupTable();
    }
  }
  ImGui::GetIO().FontDefault = state.baked[first];
  state.scale = scale;
  state.dirty = false;
}

}  // namespace

FontId head(float size) { return {size, Family::Cinzel}; }
FontId body(float size) { return {size, Family::Proportional}; }
FontId bold(float size) { return {size, Family::AlegreyaBold}; }

namespace {
std::future<void>& font_lookup() {
  static std::future<void> lookup;
  return lookup;
}
}  // namespace

void start_font_lookup() {
  if (font_lookup().valid()) return;
  // The first question loads the system's configuration and sorts its fonts: the slow part.
  font_lookup() = std::async(std::launch::async, [] {
    (void)platform::system_font_for(replacement, false);
    (void)platform::system_font_for(replacement, true);
  });
}

void register_fonts(float pixels_per_point) {
  if (font_lookup().valid()) font_lookup().get();
  auto& state = fonts();
  state.wanted.clear();
  for (float size : body_sizes) state.wanted[{Family::Proportional, size}];
  for (float size : head_sizes) state.wanted[{Family::Cinzel, size}];
  for (float size : bold_sizes) state.wanted[{Family::AlegreyaBold, size}];
  build(pixels_per_point);
}

ImFont* font(FontId id) {
  auto& table = fonts().baked;
  ImFont* best = nullptr;
  float distance = INFINITY;
  for (const auto& [key, baked_font] : table) {
    if (key.family != id.family) continue;
    float d = std::fabs(key.size - id.size);
    if (d < distance) {
      distance = d;
      best = baked_font;
    }
  }
  return best ? best : ImGui::GetFont();
}

void use_text(FontId id, std::string_view text) {
  auto& state = fonts();
  auto [entry, added] = state.wanted.try_emplace(Key{id.family, id.size});
  if (added) state.dirty = true;
  platform::Coverage& chars = entry->second;
  each_char(text, [&](unsigned int c) {
    if (c < 0x7F || chars.test(c)) return;
    chars.set(c);
    state.dirty = true;
  });
}

bool refresh_fonts(float pixels_per_point) {
  auto& state = fonts();
  if (!state.dirty && !glyphs_pending() && pixels_per_point == state.scale) return false;
  build(pixels_per_point);
  return true;
}

AtlasStats atlas_stats() {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  AtlasStats stats{atlas->TexWidth, atlas->TexHeight, 0, fonts().baked.size()};
  for (const auto& [key, font] : fonts().baked) stats.glyphs += static_cast<std::size_t>(font->Glyphs.Size);
  return stats;
}

bool has_glyph(FontId id, char32_t c) {
  auto found = fonts().baked.find(Key{id.family, id.size});
  return found != fonts().baked.end() && found->second->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr;
}

std::optional<FaceChoice> face_choice(Family family, char32_t c) {
  const Face& face = face_of(family);
  if (face.bytes && face.covers.test(c)) return FaceChoice{family, std::nullopt};
  if (const auto& system = system_font(c, face.bold)) return FaceChoice{family, *system};
  return std::nullopt;
}

assets::Bytes own_face(Family family) { return face_of(family).bytes; }

float baseline(FontId id) {
  ImFont* baked = font(id);
  // The toolkit sets every glyph of a font, merged ones included, on its rounded ascent.
  return std::round(baked->Ascent) * id.size / baked->FontSize;
}

float atlas_scale() { return fonts().scale; }
