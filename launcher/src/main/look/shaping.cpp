#include "main/look/shaping.h"

#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "imgui_internal.h"
#include "main/look/chars.h"
#include "main/look/glyphs.h"
#include "platform/shaping.h"

namespace {

// [SECTION] Which texts are shaped
// Blocks whose characters join, reorder, combine or run right to left. Everything else is drawn by the
// toolkit as it always was.
constexpr std::pair<char32_t, char32_t> shaped_blocks[] = {
    {0x0300, 0x036F},    // combining diacritical marks
    {0x0590, 0x08FF},    // Hebrew, Arabic, Syriac, Thaana, N'Ko, Samaritan, Mandaic and Arabic extensions
    {0x0900, 0x0DFF},    // the Indic scripts, Devanagari to Sinhala
    {0x0E00, 0x0FFF},    // Thai, Lao, Tibetan
    {0x1000, 0x109F},    // Myanmar
    {0x1700, 0x18AF},    // Philippine scripts, Khmer, Mongolian
    {0x1900, 0x1AFF},    // Limbu to Tai Tham, combining marks extended
    {0x1B00, 0x1CFF},    // Balinese to Vedic extensions
    {0x1DC0, 0x1DFF},    // combining diacritical marks supplement
    {0x200C, 0x200F},    // zero-width joiners, directional marks
    {0x202A, 0x202E},    // directional embeddings and overrides
    {0x2066, 0x2069},    // directional isolates
    {0x20D0, 0x20FF},    // combining marks for symbols
    {0xA800, 0xABFF},    // Syloti Nagri to Meetei Mayek
    {0xFB1D, 0xFDFF},    // Hebrew and Arabic presentation forms
    {0xFE00, 0xFE0F},    // variation selectors
    {0xFE20, 0xFE2F},    // combining half marks
    {0xFE70, 0xFEFE},    // Arabic presentation forms B
    {0x10800, 0x11FFF},  // right-to-left and Brahmic scripts of the supplementary plane
    {0x1E800, 0x1EFFF},  // Mende Kikakui, Adlam, Arabic mathematical symbols
};

bool shaped_character(char32_t c) {
  return std::any_of(std::begin(shaped_blocks), std::end(shaped_blocks),
                     [c](auto block) { return c >= block.first && c <= block.second; });
}

std::vector<std::uint32_t> decode(std::string_view text) {
  std::vector<std::uint32_t> out;
  out.reserve(text.size());
  each_char(text, [&](unsigned int c) { out.push_back(c); });
  return out;
}

// [SECTION] One line: levels, faces, runs, shapes
using Text = std::vector<std::uint32_t>;

// A stretch of one face, one script and one level, in logical order.
struct Run {
  std::size_t start = 0, end = 0;
  FriBidiLevel level = 0;
  const ShapeFace* face = nullptr;
  hb_script_t script = HB_SCRIPT_COMMON;
};

struct Shaper {
  hb_buffer_t* buffer = hb_buffer_create();
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  Shaper() = default;
  Shaper(const Shaper&) = delete;
  Shaper& operator=(const Shaper&) = delete;
  ~Shaper() { hb_buffer_destroy(buffer); }
};

Shaper& shaper() {
  static Shaper state;
  return state;
}

// The embedding level of each character; `direction` is the paragraph's, found from its first strong
// character when it comes in as FRIBIDI_PAR_ON.
std::vector<FriBidiLevel> levels_of(const Text& text, FriBidiParType& direction) {
  auto length = static_cast<FriBidiStrIndex>(text.size());
  std::vector<FriBidiCharType> types(text.size());
  std::vector<FriBidiBracketType> brackets(text.size());
  std::vector<FriBidiLevel> levels(text.size(), 0);
  fribidi_get_bidi_types(text.data(), length, types.data());
  fribidi_get_bracket_types(text.data(), length, types.data(), brackets.data());
  if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &direction, levels.data())) {
    std::fill(levels.begin(), levels.end(), FriBidiLevel{0});
    direction = FRIBIDI_PAR_LTR;
  }
  return levels;
}

bool follows_its_base(hb_unicode_general_category_t category) {
  return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
         category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
         category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK || category == HB_UNICODE_GENERAL_CATEGORY_FORMAT;
}

// The face of each character, from the fallback chain. A combining mark or a joiner stays with the face of
// the character before it when that face has it, so that they are shaped together. A character no
// installed font has takes the family's own face, which draws its missing-glyph box. Null when the family
// has no face of its own.
std::vector<const ShapeFace*> faces_of(Family family, const Text& text) {
  const ShapeFace* own = shape_face({family, std::nullopt});
  if (!own) return {};
  std::vector<const ShapeFace*> out(text.size(), own);
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    auto category = hb_unicode_general_category(shaper().unicode, c);
    hb_codepoint_t glyph = 0;
    if (i > 0 && follows_its_base(category) &&
        (category == HB_UNICODE_GENERAL_CATEGORY_FORMAT || hb_font_get_nominal_glyph(out[i - 1]->font, c, &glyph))) {
      out[i] = out[i - 1];
      continue;
    }
    if (auto choice = face_choice(family, c))
      if (const ShapeFace* face = shape_face(*choice)) out[i] = face;
  }
  return out;
}

// The script of each character; common and inherited characters (spaces, digits, punctuation, marks)
// take the script around them, so they do not split a run.
std::vector<hb_script_t> scripts_of(const Text& text) {
  std::vector<hb_script_t> out(text.size(), HB_SCRIPT_COMMON);
  hb_script_t last = HB_SCRIPT_COMMON;
  for (std::size_t i = 0; i < text.size(); ++i) {
    hb_script_t script = hb_unicode_script(shaper().unicode, text[i]);
    if (script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED && script != HB_SCRIPT_UNKNOWN) last = script;
    out[i] = last;
  }
  // The characters before the first real script take it.
  auto first = std::find_if(out.begin(), out.end(), [](hb_script_t s) { return s != HB_SCRIPT_COMMON; });
  if (first != out.end()) std::fill(out.begin(), first, *first);
  return out;
}

std::vector<Run> runs_of(const Text& text, const std::vector<FriBidiLevel>& levels,
                         const std::vector<const ShapeFace*>& faces) {
  auto scripts = scripts_of(text);
  std::vector<Run> runs;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (runs.empty() || runs.back().level != levels[i] || runs.back().face != faces[i] ||
        runs.back().script != scripts[i])
      runs.push_back({i, i, levels[i], faces[i], scripts[i]});
    runs.back().end = i + 1;
  }
  return runs;
}

// Rule L2 of the bidirectional algorithm on whole runs: from the highest level down to the lowest odd
// one, every stretch of runs at that level or above is reversed.
void order_visually(std::vector<Run>& runs) {
  if (runs.empty()) return;
  int highest = 0, lowest_odd = 1000;
  for (const Run& run : runs) {
    highest = std::max<int>(highest, run.level);
    if (run.level % 2) lowest_odd = std::min<int>(lowest_odd, run.level);
  }
  for (int level = highest; level >= lowest_odd && level > 0; --level) {
    for (auto at = runs.begin(); at != runs.end();) {
      if (at->level < level) {
        ++at;
        continue;
      }
      auto stretch_end = std::find_if(at, runs.end(), [level](const Run& r) { return r.level < level; });
      std::reverse(at, stretch_end);
      at = stretch_end;
    }
  }
}

// HarfBuzz positions in 1/1024 of a point.
constexpr float subpoints = 1024.0f;

// Shapes one run (with the whole line as context, so joining sees its neighbours) and appends its glyphs
// at the pen, which it moves on.
void shape_run(const Text& text, const Run& run, float size, ShapedLine& line) {
  hb_buffer_t* buffer = shaper().buffer;
  hb_buffer_clear_contents(buffer);
  hb_buffer_add_utf32(buffer, text.data(), static_cast<int>(text.size()), static_cast<unsigned int>(run.start),
                      static_cast<int>(run.end - run.start));
  hb_buffer_set_direction(buffer, run.level % 2 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_script(buffer, run.script);
  hb_buffer_guess_segment_properties(buffer);
  int scale = static_cast<int>(std::lround(run.face->units_per_em * run.face->points_per_unit * size * subpoints));
  hb_font_set_scale(run.face->font, scale, scale);
  hb_shape(run.face->font, buffer, nullptr, 0);
  unsigned int count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
  for (unsigned int i = 0; i < count; ++i) {
    line.glyphs.push_back({run.face, infos[i].codepoint, line.width + positions[i].x_offset / subpoints,
                           -positions[i].y_offset / subpoints, infos[i].cluster});
    line.width += positions[i].x_advance / subpoints;
  }
}

// One line of a paragraph whose direction is known (or FRIBIDI_PAR_ON to find it).
std::optional<ShapedLine> shape_line(FontId id, const Text& text, FriBidiParType direction) {
  ShapedLine line;
  auto levels = levels_of(text, direction);
  line.right_to_left = direction == FRIBIDI_PAR_RTL;
  auto faces = faces_of(id.family, text);
  if (faces.size() != text.size()) return std::nullopt;  // no face of the family's own
  auto runs = runs_of(text, levels, faces);
  order_visually(runs);
  for (const Run& run : runs) shape_run(text, run, id.size, line);
  return line;
}

// [SECTION] Paragraphs and wrapping
bool is_space(std::uint32_t c) { return c == ' ' || c == '\t' || c == 0x3000; }

// Words with the spaces after them: the places a line may break.
std::vector<std::pair<std::size_t, std::size_t>> words_of(const Text& text) {
  std::vector<std::pair<std::size_t, std::size_t>> words;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (is_space(text[i]) && (i + 1 == text.size() || !is_space(text[i + 1]))) {
      words.emplace_back(start, i + 1);
      start = i + 1;
    }
  if (start < text.size()) words.emplace_back(start, text.size());
  return words;
}

Text slice(const Text& text, std::size_t start, std::size_t end) {
  return Text(text.begin() + static_cast<std::ptrdiff_t>(start), text.begin() + static_cast<std::ptrdiff_t>(end));
}

std::size_t without_trailing_spaces(const Text& text, std::size_t start, std::size_t end) {
  while (end > start && is_space(text[end - 1])) --end;
  return end;
}

struct Wrapper {
  FontId id;
  const Text& text;
  FriBidiParType direction;
  float wrap;

  [[nodiscard]] float width(std::size_t start, std::size_t end) const {
    auto line = shape_line(id, slice(text, start, end), direction);
    return line ? line->width : 0;
  }

  // The longest start of a word too wide for a line that fits it, at least one character, never ending
  // before a mark that belongs to the character it would leave behind.
  [[nodiscard]] std::size_t fitting_part(std::size_t start, std::size_t end) const {
    std::size_t best = start + 1;
    for (std::size_t cut = start + 1; cut < end; ++cut) {
      if (follows_its_base(hb_unicode_general_category(shaper().unicode, text[cut]))) continue;
      if (width(start, cut) > wrap) break;
      best = cut;
    }
    return best;
  }

  // Line breaks in logical order: as many words on each line as fit (their trailing spaces may hang over).
  [[nodiscard]] std::vector<std::pair<std::size_t, std::size_t>> lines() const {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    std::size_t line_start = 0;
    float used = 0;
    for (auto [start, end] : words_of(text)) {
      float word = width(start, without_trailing_spaces(text, start, end));
      if (start > line_start && used + word > wrap) {
        out.emplace_back(line_start, start);
        line_start = start;
        used = 0;
      }
      while (start == line_start && word > wrap && end - start > 1) {
        std::size_t cut = fitting_part(start, end);
        if (cut >= without_trailing_spaces(text, start, end)) break;
        out.emplace_back(start, cut);
        start = line_start = cut;
        word = width(start, without_trailing_spaces(text, start, end));
      }
      used += width(start, end);
    }
    out.emplace_back(line_start, text.size());
    return out;
  }
};

// One paragraph (no line break in it) as one or more lines.
bool shape_paragraph(FontId id, const Text& text, float wrap, ShapedText& out) {
  FriBidiParType direction = FRIBIDI_PAR_ON;
  (void)levels_of(text, direction);
  std::vector<std::pair<std::size_t, std::size_t>> breaks{{0, text.size()}};
  if (wrap > 0 && !text.empty()) breaks = Wrapper{id, text, direction, wrap}.lines();
  for (auto [start, end] : breaks) {
    auto line = shape_line(id, slice(text, start, end), direction);
    if (!line) return false;
    out.width = std::max(out.width, line->width);
    out.lines.push_back(std::move(*line));
  }
  return true;
}

std::optional<ShapedText> shape(FontId id, std::string_view content, float wrap) {
  ShapedText out;
  for (;;) {
    auto end = content.find('\n');
    if (!shape_paragraph(id, decode(content.substr(0, end)), wrap, out)) return std::nullopt;
    if (end == std::string_view::npos) break;
    content.remove_prefix(end + 1);
  }
  return out;
}

// [SECTION] The cache
struct Cached {
  std::optional<ShapedText> shaped;
  int used = 0;  // the frame it was last asked for
};

constexpr std::size_t cache_limit = 1024;

std::unordered_map<std::string, Cached>& cache() {
  static std::unordered_map<std::string, Cached> entries;
  return entries;
}

std::string cache_key(FontId id, std::string_view text, float wrap) {
  std::string key(text);
  key.push_back('\0');
  key.append(reinterpret_cast<const char*>(&id.family), sizeof id.family);
  key.append(reinterpret_cast<const char*>(&id.size), sizeof id.size);
  key.append(reinterpret_cast<const char*>(&wrap), sizeof wrap);
  return key;
}

// Texts not drawn in this frame or the one before are dropped once the cache is full.
void prune(int frame) {
  auto& entries = cache();
  if (entries.size() < cache_limit) return;
  std::erase_if(entries, [frame](const auto& entry) { return entry.second.used < frame - 1; });
}

}  // namespace

bool needs_shaping(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return false;
  auto chars = decode(text);
  return std::any_of(chars.begin(), chars.end(), [](std::uint32_t c) { return shaped_character(c); });
}

const ShapedText* shaped_text(FontId id, std::string_view text, float wrap) {
  if (!platform::shaping_available()) return nullptr;
  if (!(wrap > 0)) wrap = 0;
  int frame = ImGui::GetCurrentContext() ? ImGui::GetFrameCount() : 0;
  auto key = cache_key(id, text, wrap);
  auto found = cache().find(key);
  if (found == cache().end()) {
    prune(frame);
    found = cache().emplace(std::move(key), Cached{shape(id, text, wrap), frame}).first;
  }
  found->second.used = frame;
  return found->second.shaped ? &*found->second.shaped : nullptr;
}

void draw_shaped(ImDrawList* painter, const ShapedText& shaped, FontId id, ImVec2 top_left, float width, ImU32 colour) {
  float above = baseline(id);
  for (std::size_t i = 0; i < shaped.lines.size(); ++i) {
    const ShapedLine& line = shaped.lines[i];
    float x = line.right_to_left ? top_left.x + width - line.width : top_left.x;
    float y = top_left.y + static_cast<float>(i) * id.size + above;
    for (const PlacedGlyph& glyph : line.glyphs)
      draw_glyph(painter, *glyph.face, glyph.glyph, id.size, {x + glyph.x, y + glyph.y}, colour);
  }
}
