// What changed on screen between two frames, so that only that part is painted again. Where the window
// is painted in software (a virtual machine, a remote desktop, Mesa's llvmpipe), painting every pixel of
// the art costs tens of milliseconds a frame, while a frame that only moves the progress texts changes a
// strip of it.
#pragma once
#include <optional>
#include <vector>

#include "imgui.h"

// A rectangle of the renderer's pixels, [x0, x1) × [y0, y1), rows counted from the top. It may reach
// beyond the framebuffer; the parts outside are never drawn.
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  [[nodiscard]] bool empty() const { return x1 <= x0 || y1 <= y0; }
  bool operator==(const PixelRect&) const = default;
};

// What to paint this frame.
struct Repaint {
  enum class Kind { Everything, Nothing, Part } kind = Kind::Everything;
  PixelRect pixels;  // for Part: the rectangle to clear and paint again
  ImVec4 points;     // for Part: the same rectangle in the draw data's coordinates, exactly
  int height = 0;    // of the renderer's framebuffer, whose rows count from the bottom
};

// Remembers the last frame's triangles and compares the next frame's with them.
class DamageTracker {
 public:
  // `textures` counts the texture uploads so far: pixels can change under an unchanged texture name.
  // Anything the comparison cannot vouch for (the first frame, another size or scale, a draw callback)
  // is painted whole.
  [[nodiscard]] Repaint compare(const ImDrawData& frame, unsigned textures);
  // The next frame is painted whole (the picture it would paint over was lost).
  void forget() { known_ = false; }

  // One triangle as the renderer sees it.
  struct Triangle {
    ImTextureID texture;
    ImVec4 clip;
    ImDrawVert corners[3];
    unsigned padding = 0;
  };

 private:
  bool known_ = false;
  unsigned textures_ = 0;
  ImVec2 size_, scale_;
  std::vector<Triangle> last_, next_;
};

// Narrows every command of the frame to the rectangle of a Part repaint.
void clip_frame(ImDrawData& frame, const ImVec4& points);
