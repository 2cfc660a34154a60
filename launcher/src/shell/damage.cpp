#include "shell/damage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Index
// [SECTION] Triangles in drawing order
// [SECTION] The changed pixels
// [SECTION] A rectangle the renderer paints exactly
// [SECTION] The comparison

namespace {

using Triangle = DamageTracker::Triangle;
static_assert(sizeof(Triangle) == sizeof(ImTextureID) + sizeof(ImVec4) + 3 * sizeof(ImDrawVert) + sizeof(unsigned),
              "triangles are compared byte for byte, so they may hold no padding");

// Renderer pixels per draw-data unit; the renderer's framebuffer is the display's size times that.
struct Space {
  float scale_x = 1.0f, scale_y = 1.0f;
  int width = 0, height = 0;
};

// [SECTION] Triangles in drawing order
// Every triangle the renderer draws, in its order, with what decides its pixels. False when the frame
// holds something the comparison cannot see into (a draw callback).
bool flatten(const ImDrawData& frame, std::vector<Triangle>& out) {
  out.clear();
  for (int n = 0; n < frame.CmdListsCount; ++n) {
    const ImDrawList* list = frame.CmdLists[n];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback) return false;
      for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
        Triangle& t = out.emplace_back();
        t.texture = cmd.TextureId;
        t.clip = cmd.ClipRect;
        for (unsigned k = 0; k < 3; ++k) t.corners[k] = list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + i + k]];
      }
    }
  }
  return true;
}

bool same(const Triangle& a, const Triangle& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// [SECTION] The changed pixels
// Values far outside any screen are held to a range where whole pixels still count exactly.
int floor_pixel(float v) { return static_cast<int>(std::floor(std::clamp(v, -1.0e6f, 1.0e6f))); }
int ceil_pixel(float v) { return static_cast<int>(std::ceil(std::clamp(v, -1.0e6f, 1.0e6f))); }

void add(PixelRect& into, const PixelRect& rect) {
  if (rect.empty()) return;
  if (into.empty()) {
    into = rect;
    return;
  }
  into = {std::min(into.x0, rect.x0), std::min(into.y0, rect.y0), std::max(into.x1, rect.x1),
          std::max(into.y1, rect.y1)};
}

// The pixels a triangle can touch: its bounds within its clip rectangle, in pixels. Both are taken a
// pixel wider, as the renderer rounds the clip's corner down.
PixelRect touched(const Triangle& t, const Space& space) {
  float x0 = t.corners[0].pos.x, x1 = x0, y0 = t.corners[0].pos.y, y1 = y0;
  for (const ImDrawVert& v : t.corners) {
    x0 = std::min(x0, v.pos.x), x1 = std::max(x1, v.pos.x);
    y0 = std::min(y0, v.pos.y), y1 = std::max(y1, v.pos.y);
  }
  float sx = space.scale_x, sy = space.scale_y;
  x0 = std::max(x0 * sx, t.clip.x * sx - 1), y0 = std::max(y0 * sy, t.clip.y * sy - 1);
  x1 = std::min(x1 * sx, t.clip.z * sx + 1), y1 = std::min(y1 * sy, t.clip.w * sy + 1);
  if (!(x1 >= x0 && y1 >= y0)) return {};  // clipped away, or not a number
  return {floor_pixel(x0) - 1, floor_pixel(y0) - 1, ceil_pixel(x1) + 1, ceil_pixel(y1) + 1};
}

PixelRect touched(const std::vector<Triangle>& triangles, std::size_t from, std::size_t to, const Space& space) {
  PixelRect out;
  for (std::size_t i = from; i < to; ++i) add(out, touched(triangles[i], space));
  return out;
}

// [SECTION] A rectangle the renderer paints exactly
// The renderer turns a clip rectangle into whole pixels by truncating its corner and its size apart, so a
// clip edge inside the repainted rectangle, or a pixel or two beside it, may fall one pixel off where the
// whole frame puts it. Every clip is therefore kept either wholly around the rectangle, two pixels clear
// of it, or wholly inside it (on each axis apart); either way each command covers the same pixels of the
// rectangle as when the whole frame is painted.
constexpr int clip_margin = 2;

// One axis of a clip against one axis of the rectangle; true when the rectangle grew.
bool settle_axis(float c0, float c1, int& p0, int& p1) {
  if (c0 <= static_cast<float>(p0 - clip_margin) && c1 >= static_cast<float>(p1 + clip_margin)) return false;
  int grown0 = std::min(p0, floor_pixel(c0) - clip_margin), grown1 = std::max(p1, ceil_pixel(c1) + clip_margin);
  bool grew = grown0 != p0 || grown1 != p1;
  p0 = grown0, p1 = grown1;
  return grew;
}

bool settle_on_clips(const std::vector<ImVec4>& clips, const Space& space, PixelRect& rect) {
  bool grew = false;
  for (const ImVec4& clip : clips) {
    float x0 = clip.x * space.scale_x, y0 = clip.y * space.scale_y;
    float x1 = clip.z * space.scale_x, y1 = clip.w * space.scale_y;
    // A clip this far from the rectangle draws nothing in it, whole or narrowed.
    if (x1 + clip_margin <= static_cast<float>(rect.x0) || x0 - clip_margin >= static_cast<float>(rect.x1) ||
        y1 + clip_margin <= static_cast<float>(rect.y0) || y0 - clip_margin >= static_cast<float>(rect.y1))
      continue;
    grew |= settle_axis(x0, x1, rect.x0, rect.x1);
    grew |= settle_axis(y0, y1, rect.y0, rect.y1);
  }
  return grew;
}

// The renderer's pixel for a coordinate is the coordinate times the scale: a whole pixel edge is exact
// only where that product gives it back. Moves the edge outwards (by `step`) to the nearest such pixel.
bool exact_edge(int& pixel, float scale, int step, float& point) {
  for (int tries = 0; tries < 16; ++tries, pixel += step) {
    point = static_cast<float>(pixel) / scale;
    if (point * scale == static_cast<float>(pixel)) return true;
  }
  return false;
}

std::vector<ImVec4> clips_of(const ImDrawData& frame) {
  std::vector<ImVec4> clips;
  for (int n = 0; n < frame.CmdListsCount; ++n)
    for (const ImDrawCmd& cmd : frame.CmdLists[n]->CmdBuffer)
      if (clips.empty() || std::memcmp(&clips.back(), &cmd.ClipRect, sizeof(ImVec4)) != 0) clips.push_back(cmd.ClipRect);
  return clips;
}

// The damaged pixels grown to a rectangle the renderer paints exactly; nothing when none was found.
std::optional<Repaint> exact_repaint(const ImDrawData& frame, const Space& space, PixelRect rect) {
  std::vector<ImVec4> clips = clips_of(frame);
  for (const ImVec4& clip : clips)
    if (!std::isfinite(clip.x) || !std::isfinite(clip.y) || !std::isfinite(clip.z) || !std::isfinite(clip.w))
      return std::nullopt;
  ImVec4 points;
  for (int rounds = 0; rounds < 64; ++rounds) {
    PixelRect before = rect;
    settle_on_clips(clips, space, rect);
    if (!exact_edge(rect.x0, space.scale_x, -1, points.x) || !exact_edge(rect.y0, space.scale_y, -1, points.y) ||
        !exact_edge(rect.x1, space.scale_x, 1, points.z) || !exact_edge(rect.y1, space.scale_y, 1, points.w))
      return std::nullopt;
    if (rect == before) return Repaint{Repaint::Kind::Part, rect, points};
  }
  return std::nullopt;
}

// A repaint of most of the window saves little over painting it whole.
bool worth_a_part(const PixelRect& rect, const Space& space) {
  long long w = std::min(rect.x1, space.width) - std::max(rect.x0, 0);
  long long h = std::min(rect.y1, space.height) - std::max(rect.y0, 0);
  return w * h * 3 < static_cast<long long>(space.width) * space.height * 2;
}

}  // namespace

// [SECTION] The comparison
// The frames share their first and last triangles; only the run between differs. A pixel outside every
// triangle of that run, old and new, is painted by the same triangles in the same order in both frames,
// so it keeps its colour.
Repaint DamageTracker::compare(const ImDrawData& frame, unsigned textures) {
  Space space{frame.FramebufferScale.x, frame.FramebufferScale.y,
              static_cast<int>(frame.DisplaySize.x * frame.FramebufferScale.x),
              static_cast<int>(frame.DisplaySize.y * frame.FramebufferScale.y)};
  bool seen = flatten(frame, next_);
  bool comparable = seen && known_ && textures == textures_ && frame.DisplaySize.x == size_.x &&
                    frame.DisplaySize.y == size_.y && frame.FramebufferScale.x == scale_.x &&
                    frame.FramebufferScale.y == scale_.y && frame.DisplayPos.x == 0.0f && frame.DisplayPos.y == 0.0f;
  Repaint repaint;
  repaint.height = space.height;
  if (comparable) {
    std::size_t common = std::min(last_.size(), next_.size()), head = 0, tail = 0;
    while (head < common && same(last_[head], next_[head])) ++head;
    while (tail < common - head && same(last_[last_.size() - 1 - tail], next_[next_.size() - 1 - tail])) ++tail;
    PixelRect changed = touched(last_, head, last_.size() - tail, space);
    add(changed, touched(next_, head, next_.size() - tail, space));
    if (changed.empty()) {
      repaint.kind = Repaint::Kind::Nothing;
    } else if (auto part = exact_repaint(frame, space, changed); part && worth_a_part(part->pixels, space)) {
      repaint.kind = part->kind, repaint.pixels = part->pixels, repaint.points = part->points;
    }
  }
  known_ = seen;
  textures_ = textures;
  size_ = frame.DisplaySize;
  scale_ = frame.FramebufferScale;
  std::swap(last_, next_);
  return repaint;
}

void clip_frame(ImDrawData& frame, const ImVec4& points) {
  for (int n = 0; n < frame.CmdListsCount; ++n)
    for (ImDrawCmd& cmd : frame.CmdLists[n]->CmdBuffer)
      cmd.ClipRect = {std::max(cmd.ClipRect.x, points.x), std::max(cmd.ClipRect.y, points.y),
                      std::min(cmd.ClipRect.z, points.z), std::min(cmd.ClipRect.w, points.w)};
}
