// The window's picture, kept between frames in an offscreen framebuffer: what a window's own buffers
// hold after a swap is undefined unless the system vouches for it, so there a frame that paints only
// what changed paints over this copy and then shows it whole.
#pragma once

class Canvas {
 public:
  Canvas() = default;
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // Makes the canvas the target of drawing, at the window's framebuffer size. False where the driver
  // offers no offscreen framebuffers: drawing then goes to the window, whole every frame.
  [[nodiscard]] bool bind(int width, int height);
  // Its pixels are undefined: it was made anew by the last `bind`.
  [[nodiscard]] bool fresh() const { return fresh_; }
  // Copies the canvas, when this frame drew into it, to the window's framebuffer, which becomes the target
  // again.
  void show();
  // The window's framebuffer becomes the target again, and the canvas keeps its picture unshown.
  void leave();

 private:
  bool load();
  void release();
  unsigned framebuffer_ = 0, texture_ = 0;
  int width_ = 0, height_ = 0;
  bool fresh_ = false;
  bool bound_ = false;  // this frame draws into the canvas
  enum class Support { Unknown, Yes, No } support_ = Support::Unknown;
};
