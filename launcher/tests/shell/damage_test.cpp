// Painting only what changed: the comparison of two frames' triangles, and a real window under Xvfb whose
// pictures must match, pixel for pixel, those of a window that paints every pixel of every frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "shell/damage.h"
#include "shell/native_window.h"
#include "shell/shell.h"
#include "support/xvfb.h"

// Last: X11's macros would take the names above.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// GLFW's native header would bring X11's own "Picture" in; its two calls are declared here.
extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

namespace {

// [SECTION] The comparison
// An ImGui context without a window, whose frames are drawn on its background list.
class Frames {
 public:
  explicit Frames(float scale) : context_(ImGui::CreateContext()) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing written beside the tests
    io.DisplaySize = {400, 300};
    io.DisplayFramebufferScale = {scale, scale};
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
  }
  ~Frames() { ImGui::DestroyContext(context_); }

  ImDrawData& draw(const std::function<void(ImDrawList&)>& paint) {
    ImGui::NewFrame();
    paint(*ImGui::GetBackgroundDrawList());
    ImGui::Render();
    return *ImGui::GetDrawData();
  }

 private:
  ImGuiContext* context_;
};

// Three boxes far apart; the middle one's colour is the argument.
void boxes(ImDrawList& list, ImU32 middle) {
  list.AddRectFilled({10, 10}, {60, 60}, IM_COL32(200, 0, 0, 255));
  list.AddRectFilled({150, 120}, {200.5f, 170.25f}, middle);
  list.AddRectFilled({330, 230}, {390, 290}, IM_COL32(0, 0, 200, 255));
}

bool holds(const PixelRect& outer, float x0, float y0, float x1, float y1) {
  return outer.x0 <= x0 && outer.y0 <= y0 && outer.x1 >= x1 && outer.y1 >= y1;
}

bool meets(const PixelRect& rect, float x0, float y0, float x1, float y1) {
  return rect.x0 < x1 && rect.x1 > x0 && rect.y0 < y1 && rect.y1 > y0;
}

TEST(Damage, OnlyTheChangedBoxIsPaintedAgainAtEveryScale) {
  for (float scale : {1.0f, 1.25f, 1.5f, 1.75f}) {
    Frames frames(scale);
    DamageTracker damage;
    EXPECT_EQ(damage.compare(frames.draw([](ImDrawList& l) { boxes(l, IM_COL32_WHITE); }), 1).kind,
              Repaint::Kind::Everything)
        << scale;
    EXPECT_EQ(damage.compare(frames.draw([](ImDrawList& l) { boxes(l, IM_COL32_WHITE); }), 1).kind,
              Repaint::Kind::Nothing)
        << scale;

    Repaint part = damage.compare(frames.draw([](ImDrawList& l) { boxes(l, IM_COL32_BLACK); }), 1);
    ASSERT_EQ(part.kind, Repaint::Kind::Part) << scale;
    const PixelRect& px = part.pixels;
    EXPECT_TRUE(holds(px, 150 * scale, 120 * scale, 200.5f * scale, 170.25f * scale)) << scale;
    EXPECT_FALSE(meets(px, 10 * scale, 10 * scale, 60 * scale, 60 * scale)) << scale;
    EXPECT_FALSE(meets(px, 330 * scale, 230 * scale, 390 * scale, 290 * scale)) << scale;
    // The renderer gets the rectangle back exactly from the points handed to it.
    EXPECT_EQ(part.points.x * scale, static_cast<float>(px.x0)) << scale;
    EXPECT_EQ(part.points.y * scale, static_cast<float>(px.y0)) << scale;
    EXPECT_EQ(part.points.z * scale, static_cast<float>(px.x1)) << scale;
    EXPECT_EQ(part.points.w * scale, static_cast<float>(px.y1)) << scale;
    EXPECT_EQ(part.height, static_cast<int>(300 * scale)) << scale;
  }
}

TEST(Damage, WhatTheComparisonCannotVouchForIsPaintedWhole) {
  Frames frames(1.5f);
  DamageTracker damage;
  auto white = [](ImDrawList& l) { boxes(l, IM_COL32_WHITE); };
  (void)damage.compare(frames.draw(white), 1);
  // A texture made since: the same triangles may show other pixels.
  EXPECT_EQ(damage.compare(frames.draw(white), 2).kind, Repaint::Kind::Everything);
  // The canvas lost.
  damage.forget();
  EXPECT_EQ(damage.compare(frames.draw(white), 2).kind, Repaint::Kind::Everything);
  // Most of the window changed.
  EXPECT_EQ(damage
                .compare(frames.draw([](ImDrawList& l) {
                  boxes(l, IM_COL32_WHITE);
                  l.AddRectFilled({0, 0}, {400, 250}, IM_COL32(0, 0, 0, 128));
                }),
                         2)
                .kind,
            Repaint::Kind::Everything);
  // A draw callback, whose pixels the comparison cannot see; and the frame after it.
  EXPECT_EQ(damage
                .compare(frames.draw([](ImDrawList& l) {
                  boxes(l, IM_COL32_WHITE);
                  l.AddCallback([](const ImDrawList*, const ImDrawCmd*) {}, nullptr);
                }),
                         2)
                .kind,
            Repaint::Kind::Everything);
  EXPECT_EQ(damage.compare(frames.draw(white), 2).kind, Repaint::Kind::Everything);
  // Another size.
  ImGui::GetIO().DisplaySize = {300, 300};
  EXPECT_EQ(damage.compare(frames.draw(white), 2).kind, Repaint::Kind::Everything);
}

// The repaint after a box inside a clip rectangle (both as min and max corners) turns from white to black.
Repaint recoloured_in_clip(float scale, ImVec4 clip, ImVec4 box) {
  Frames frames(scale);
  DamageTracker damage;
  auto scene = [&](ImU32 colour) {
    return [&, colour](ImDrawList& l) {
      boxes(l, IM_COL32_WHITE);
      l.PushClipRect({clip.x, clip.y}, {clip.z, clip.w});
      l.AddRectFilled({box.x, box.y}, {box.z, box.w}, colour);
      l.PopClipRect();
    };
  };
  (void)damage.compare(frames.draw(scene(IM_COL32_WHITE)), 1);
  return damage.compare(frames.draw(scene(IM_COL32_BLACK)), 1);
}

// The renderer rounds a clip rectangle's corner and size apart: a clip edge within the repainted
// rectangle, or a pixel beside it, could land a pixel off. The rectangle takes such a clip in whole.
TEST(Damage, ClipEdgesNearTheChangeAreTakenInWhole) {
  // The box lies across the clip's right edge.
  Repaint part = recoloured_in_clip(1.5f, {100.3f, 20.6f, 240.7f, 200.2f}, {220, 150, 260, 160});
  ASSERT_EQ(part.kind, Repaint::Kind::Part);
  EXPECT_LE(part.pixels.x0, std::floor(100.3f * 1.5f) - 2);
  EXPECT_GE(part.pixels.x1, std::ceil(240.7f * 1.5f) + 2);
  // Down the other axis the clip is well around the change, and the rectangle stays small.
  EXPECT_GT(part.pixels.y0, 20.6f * 1.5f);
  EXPECT_LT(part.pixels.y1, 200.2f * 1.5f);
}

// A box that ends just short of its clip's fractional left edge still paints the pixel that edge is
// rounded down into: its change is no change of nothing.
TEST(Damage, ABoxJustOutsideItsClipStillCounts) {
  Repaint part = recoloured_in_clip(1.0f, {100.8f, 20, 200, 100}, {90, 40, 100.6f, 60});
  ASSERT_EQ(part.kind, Repaint::Kind::Part);
  EXPECT_TRUE(holds(part.pixels, 100, 40, 101, 60));
}

// [SECTION] A real window
// What the X server shows of the current context's window, as RGBA, asked on the connection the
// renderer swaps on, so every swap before has reached it.
Picture shown_on_screen() {
  Display* display = glfwGetX11Display();
  ::Window window = glfwGetX11Window(glfwGetCurrentContext());
  XWindowAttributes attributes{};
  if (!display || !XGetWindowAttributes(display, window, &attributes)) return {};
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return {};
  Picture picture{static_cast<std::uint32_t>(attributes.width), static_cast<std::uint32_t>(attributes.height), {}};
  for (int y = 0; y < attributes.height; ++y)
    for (int x = 0; x < attributes.width; ++x) {
      unsigned long pixel = XGetPixel(image, x, y);
      picture.rgba.insert(picture.rgba.end(), {static_cast<unsigned char>(pixel >> 16), static_cast<unsigned char>(pixel >> 8),
                                               static_cast<unsigned char>(pixel), static_cast<unsigned char>(pixel >> 24)});
    }
  XDestroyImage(image);
  return picture;
}

// The pixels of the previous frame, as the renderer read them back and as the screen shows them, and
// whether the system could show part of the window's back buffer without swapping it.
struct Shot {
  Picture read;
  Picture shown;
  bool part_shown = false;
};

// A scene that changes a little from step to step, as the launcher's screen does: art over the whole
// window, translucent boxes, and one thing changing a step, in turn: a text in a clip with fractional
// edges, a moving box, a box across the window's edge, a growing bar. Steps 5 and 6 change nothing, and
// step 9 replaces the art with another texture. At steps 5 and 7 something else scribbles on the window
// and the server reports it exposed: step 6 must show the picture again although it changed nothing, and
// step 8 all of it although it changed only a text.
class Scene : public ShellApp {
 public:
  Scene(Creation& creation, std::vector<Shot>& shots) : upload_(creation.upload), shots_(shots) {
    art_ = upload_(gradient(0));
  }

  void update(Frame& frame) override {
    if (frame.screenshot)
      shots_.push_back({std::move(*frame.screenshot), shown_on_screen(), can_show_part(glfwGetCurrentContext())});
    if (step_ == steps) {
      frame.gui->send(WindowCommand::Close);
      return;
    }
    if (step_ > 0 && step_ != 5 && step_ != 6 && step_ != 9) ++moved_[step_ % 4];
    if (step_ == 5 || step_ == 7) scribble();
    if (step_ == 9) {
      art_.reset();
      art_ = upload_(gradient(90));
    }
    paint(*ImGui::GetBackgroundDrawList());
    ++step_;
    frame.gui->send(WindowCommand::Screenshot);
    frame.gui->request_redraw();
  }

  static constexpr int steps = 14;

 private:
  static void scribble() {
    Display* display = glfwGetX11Display();
    ::Window window = glfwGetX11Window(glfwGetCurrentContext());
    GC pen = XCreateGC(display, window, 0, nullptr);
    XSetForeground(display, pen, 0xff20ff20);
    XFillRectangle(display, window, pen, 10, 10, 120, 90);
    XFreeGC(display, pen);
    XClearArea(display, window, 0, 0, 0, 0, True);
    XSync(display, False);
  }

  static Picture gradient(int shift) {
    Picture picture{64, 48, std::vector<unsigned char>(64 * 48 * 4)};
    for (std::uint32_t y = 0; y < picture.height; ++y)
      for (std::uint32_t x = 0; x < picture.width; ++x) {
        unsigned char* p = &picture.rgba[(std::size_t{y} * picture.width + x) * 4];
        p[0] = static_cast<unsigned char>(x * 4 + shift), p[1] = static_cast<unsigned char>(y * 5);
        p[2] = static_cast<unsigned char>((x ^ y) * 3), p[3] = 255;
      }
    return picture;
  }

  void paint(ImDrawList& l) const {
    ImVec2 size = ImGui::GetIO().DisplaySize;
    auto moved = [this](int i) { return static_cast<float>(moved_[i]); };
    l.AddImage(art_->id, {0, 0}, size);
    l.AddRectFilled({20.5f, 20.25f}, {200.75f, 120.5f}, IM_COL32(0, 0, 0, 110), 6.0f);
    l.PushClipRect({30.5f, 30.25f}, {190.75f, 60.6f});
    l.AddText({32.3f, 33.1f}, IM_COL32_WHITE, ("Updating: " + std::to_string(moved_[0] * 7) + " of 98 MB").c_str());
    l.PopClipRect();
    l.AddRectFilled({40 + 9.3f * moved(1), 140.7f}, {90 + 9.3f * moved(1), 170.2f}, IM_COL32(250, 200, 40, 160), 4.0f);
    l.PushClipRect({210.3f, 200.7f}, {size.x, size.y});
    l.AddRectFilled({size.x - 30.0f + 3.1f * moved(2), 250.3f}, {size.x + 20.0f, 270.6f}, IM_COL32(90, 250, 90, 200));
    l.PopClipRect();
    l.AddRectFilled({120.0f, 280.0f}, {120.0f + 12.7f * moved(3), 290.5f}, IM_COL32(60, 160, 255, 255));
  }

  Uploader upload_;
  std::vector<Shot>& shots_;
  std::optional<Texture> art_;
  int step_ = 0;
  int moved_[4] = {};
};

using Painting = WindowOptions::Painting;

std::vector<Shot> run_scene(const std::string& display, Painting painting) {
  std::string before = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  setenv("DISPLAY", display.c_str(), 1);
  std::vector<Shot> shots;
  WindowOptions options;
  options.title = "repaint", options.width = 400, options.height = 320;
  options.decorated = false, options.transparent = true, options.resizable = false;
  options.painting = painting;
  auto shown = run_window(options, [&](Creation& creation) { return std::make_unique<Scene>(creation, shots); });
  EXPECT_TRUE(shown) << (shown ? "" : shown.error());
  if (before.empty())
    unsetenv("DISPLAY");
  else
    setenv("DISPLAY", before.c_str(), 1);
  return shots;
}

// Pixels whose red, green or blue differ; every pixel when the sizes do.
std::size_t differing(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return std::size_t{a.width} * a.height;
  std::size_t count = 0;
  for (std::size_t p = 0; p < a.rgba.size(); p += 4)
    count += a.rgba[p] != b.rgba[p] || a.rgba[p + 1] != b.rgba[p + 1] || a.rgba[p + 2] != b.rgba[p + 2];
  return count;
}

// Both ways of painting only what changed: into the window's back buffer, whose changed part Mesa shows
// without a swap, and into the kept copy.
TEST(Repaint, PaintingWhatChangedShowsWhatPaintingEverythingShows) {
  for (int dpi : {0, 144}) {
    Xvfb x({.width = 1280, .height = 900, .dpi = dpi});
    ASSERT_TRUE(x.running());
    std::vector<Shot> whole = run_scene(x.display(), Painting::Everything);
    for (Painting painting : {Painting::Changes, Painting::ChangesThroughCopy}) {
      std::vector<Shot> parts = run_scene(x.display(), painting);
      std::string way = painting == Painting::Changes ? "into the back buffer" : "through the copy";
      // A capture asked for in one frame photographs the next: steps 1 to the last.
      ASSERT_EQ(parts.size(), static_cast<std::size_t>(Scene::steps - 1)) << dpi;
      ASSERT_EQ(whole.size(), parts.size()) << dpi;
      EXPECT_EQ(parts[0].read.width, dpi ? 600u : 400u);
      // Mesa under Xvfb shows part of the back buffer: the frames are painted there.
      if (painting == Painting::Changes) {
        EXPECT_TRUE(parts[0].part_shown);
      }
      for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string step = way + ", dpi " + std::to_string(dpi) + ", step " + std::to_string(i + 1);
        EXPECT_EQ(parts[i].read.rgba, whole[i].read.rgba) << step;
        // What reaches the screen, painted in parts, is the whole frame, but at the scribbled steps that
        // showed no more than what they changed (nothing at step 5; the bar at step 7, from the back
        // buffer): they left the rest of the window alone until the server's report came. The screen of
        // the window painted whole shows that the screen is read right.
        if (i == 4 || (i == 6 && painting == Painting::Changes)) {
          EXPECT_GT(differing(parts[i].shown, whole[i].read), 0u) << step;
        } else {
          EXPECT_EQ(differing(parts[i].shown, whole[i].read), 0u) << step;
        }
        EXPECT_EQ(differing(whole[i].shown, whole[i].read), 0u) << step;
        // The scene does move (but for steps 5 and 6): a step that changes nothing would prove nothing.
        if (i > 0 && i != 4 && i != 5) {
          EXPECT_GT(differing(parts[i].read, parts[i - 1].read), 0u) << step;
        }
      }
    }
  }
}

}  // namespace
