/*
 * Paints text, gradients and textured pictures into an ImGui draw list. Text goes down one of two
 * routes, shaped glyphs or the toolkit's own, and both measure first, place the box by its anchor,
 * then draw and report the rectangle. The pictures are scaled by plain geometry, so a caller works
 * out a rectangle and passes it on to be drawn.
 */
#include "main/look/paint.h"

#include <algorithm>
#include <cmath>

#include "main/look/shaping.h"

namespace {

// Borrowed, not owned: the vector must stay alive until another record or null replaces it.
std::vector<PaintedText>* painted_record = nullptr;

ImVec2 place(Anchor anchor, ImVec2 pos, ImVec2 size) {
  auto along = [](Align align, float at, float extent) {
    // With centre alignment at 576 and an extent of 100, the box starts at 526; with end
    // alignment, at 476.
    return align == Align::Start ? at : align == Align::Center ? at - extent / 2 : at - extent;
  };
  return {along(anchor.x, pos.x, size.x), along(anchor.y, pos.y, size.y)};
}

}  // namespace

void keep_painted_texts(std::vector<PaintedText>* record) { painted_record = record; }

Rect text(ImDrawList* painter, ImVec2 pos, Anchor anchor, std::string_view content, FontId id, ImU32 colour) {
  if (needs_shaping(content)) {
    // Null when shaping is unavailable or the family has no face of its own; the text then falls
    // through to the toolkit's route below.
    if (const ShapedText* shaped = shaped_text(id, content)) {
      use_text(id, "");  // the size, for its line height and baseline
      ImVec2 size{shaped->width, id.size * static_cast<float>(shaped->lines.size())};
      ImVec2 at = place(anchor, pos, size);
      draw_shaped(painter, *shaped, id, at, size.x, colour);
      Rect painted{at.x, at.y, at.x + size.x, at.y + size.y};
      if (painted_record) painted_record->push_back({painted, std::string(content)});
      return painted;
    }
  }
  use_text(id, content);
  ImFont* face = font(id);
  const char* begin = content.data();
  const char* end = content.data() + content.size();
  ImVec2 size = face->CalcTextSizeA(id.size, FLT_MAX, 0.0f, begin, end);
  ImVec2 at = place(anchor, pos, size);
  painter->AddText(face, id.size, at, colour, begin, end);
  Rect painted{at.x, at.y, at.x + size.x, at.y + size.y};
  if (painted_record) painted_record->push_back({painted, std::string(content)});
  return painted;
}

void shadow_text(ImDrawList* painter, ImVec2 pos, Anchor anchor, std::string_view content, FontId id, ImU32 colour) {
  // The shadow goes first so that the text covers it. A kept record receives both, the shadow's
  // entry two points lower.
  text(painter, {pos.x, pos.y + 2}, anchor, content, id, SHADOW);
  text(painter, pos, anchor, content, id, colour);
}

void grad(ImDrawList* painter, Rect rect, ImU32 a, ImU32 b, bool horizontal) {
  // One mesh of four vertices on the font atlas's white texel.
  ImVec2 uv = ImGui::GetIO().Fonts->TexUvWhitePixel;
  painter->PrimReserve(6, 4);
  // Read after the reservation, which may start a new vertex range, and before the writes, which
  // advance the counter.
  ImDrawIdx base = static_cast<ImDrawIdx>(painter->_VtxCurrentIdx);
  painter->PrimWriteVtx({rect.x0, rect.y0}, uv, a);
  painter->PrimWriteVtx({rect.x1, rect.y0}, uv, horizontal ? b : a);
  painter->PrimWriteVtx({rect.x0, rect.y1}, uv, horizontal ? a : b);
  painter->PrimWriteVtx({rect.x1, rect.y1}, uv, b);
  for (int index : {0, 1, 2, 1, 3, 2}) painter->PrimWriteIdx(static_cast<ImDrawIdx>(base + index));
}

Rect fit(const Texture& texture, Rect rect, bool cover) {
  float w = static_cast<float>(texture.width), h = static_cast<float>(texture.height);
  float sx = rect.width() / w, sy = rect.height() / h;
  float k;
  // Zero divided by zero gives NaN, which would spoil the comparison, so the other axis decides
  // the scale.
  if (std::isnan(sx))
    k = sy;
  else if (std::isnan(sy))
    k = sx;
  else
    k = cover ? std::max(sx, sy) : std::min(sx, sy);
  ImVec2 c = rect.center();
  return {c.x - w * k / 2, c.y - h * k / 2, c.x + w * k / 2, c.y + h * k / 2};
}

void draw(ImDrawList* painter, const Texture& texture, Rect rect, ImU32 tint) {
  painter->AddImage(texture.id, rect.min(), rect.max(), {0, 0}, {1, 1}, tint);
}

// A 500 × 100 picture in a 300 × 50 rectangle gets caps of 60 × 0.5 = 30. The limit of half the
// width keeps the two caps from overlapping in a narrow rectangle.
float cap_width(float w, float h, Rect rect) { return std::min(w * 0.12f * rect.height() / h, rect.width() / 2); }

void draw3(ImDrawList* painter, const Texture& texture, Rect rect) {
  float cap = cap_width(static_cast<float>(texture.width), static_cast<float>(texture.height), rect);
  painter->AddImage(texture.id, rect.min(), {rect.x0 + cap, rect.y1}, {0, 0}, {0.12f, 1}, WHITE);
  painter->AddImage(texture.id, {rect.x0 + cap, rect.y0}, {rect.x1 - cap, rect.y1}, {0.12f, 0}, {0.88f, 1}, WHITE);
  painter->AddImage(texture.id, {rect.x1 - cap, rect.y0}, rect.max(), {0.88f, 0}, {1, 1}, WHITE);
}

std::string group(std::uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // For 1234567 the commas fall before indexes 1 and 4, where six and three digits remain:
    // 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}
