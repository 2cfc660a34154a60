#include "shell/shell.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>

#include "backends/imgui_impl_glfw.h"
#include "backends/imgui_impl_opengl3.h"
#include "imgui_internal.h"

#include <cmath>
#include <utility>
#include <vector>

#include "platform/taskbar.h"
#include "shell/canvas.h"
#include "shell/damage.h"
#include "shell/native_window.h"

namespace {

// [SECTION] Errors and RAII around GLFW and ImGui
std::string last_error = "unknown window system error";

void on_error(int, const char* description) { last_error = description; }

struct GlfwLibrary {
  bool ok = glfwInit() == GLFW_TRUE;
  ~GlfwLibrary() {
    if (ok) glfwTerminate();
  }
};

struct WindowHandle {
  GLFWwindow* window = nullptr;
  ~WindowHandle() {
    if (window) glfwDestroyWindow(window);
  }
};

struct ImGuiSession {
  ImGuiContext* context = ImGui::CreateContext();
  bool glfw = false;
  bool opengl = false;
  ~ImGuiSession() {
    if (opengl) ImGui_ImplOpenGL3_Shutdown();
    if (glfw) ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext(context);
  }
};

// [SECTION] Window moves
// GLFW 3.3 has no system move; the shell moves the window itself while the button stays down.
struct Move {
  bool active = false;
  double grab_x = 0, grab_y = 0;
};

struct LoopState {
  Move move;
  bool input = false;
  bool uncovered = true;              // the system asked for the window's picture again
  bool rescaled = false;              // the window reached a monitor with another scale, or another monitor
  GLFWmonitor* monitor = nullptr;     // the monitor the window was last fitted to
  GuiContext::Progress taskbar;       // what the taskbar button shows now
  std::uint64_t taskbar_buttons = 0;  // the taskbar buttons the system had made when it was last shown
};

LoopState* state_of(GLFWwindow* window) { return static_cast<LoopState*>(glfwGetWindowUserPointer(window)); }

void on_cursor(GLFWwindow* window, double x, double y) {
  auto* state = state_of(window);
  state->input = true;
  if (!state->move.active) return;
  int wx, wy;
  glfwGetWindowPos(window, &wx, &wy);
  glfwSetWindowPos(window, wx + static_cast<int>(x - state->move.grab_x),
                   wy + static_cast<int>(y - state->move.grab_y));
}

void on_button(GLFWwindow* window, int button, int action, int) {
  auto* state = state_of(window);
  state->input = true;
  if (button == GLFW_MOUSE_BUTTON_LEFT && action == GLFW_RELEASE) state->move.active = false;
}

void on_other_input(GLFWwindow* window) { state_of(window)->input = true; }

void on_scale(GLFWwindow* window, float, float) {
  state_of(window)->rescaled = true;
  state_of(window)->input = true;
}

// [SECTION] Monitors
// The monitor that holds the window's centre; the primary one (or the first) when none does.
GLFWmonitor* monitor_of(GLFWwindow* window) {
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  if (window) {
    int x = 0, y = 0, w = 0, h = 0;
    glfwGetWindowPos(window, &x, &y);
    glfwGetWindowSize(window, &w, &h);
    int cx = x + w / 2, cy = y + h / 2;
    for (int i = 0; i < count; ++i) {
      int mx = 0, my = 0, mw = 0, mh = 0;
      glfwGetMonitorWorkarea(monitors[i], &mx, &my, &mw, &mh);
      if (cx >= mx && cx < mx + mw && cy >= my && cy < my + mh) return monitors[i];
    }
  }
  if (GLFWmonitor* primary = glfwGetPrimaryMonitor()) return primary;
  return count > 0 ? monitors[0] : nullptr;
}

void on_move(GLFWwindow* window, int, int) {
  auto* state = state_of(window);
  if (monitor_of(window) == state->monitor) return;
  state->rescaled = true;
  state->input = true;
}

// [SECTION] Points and pixels
// The window is laid out in points; the display's content scale says how many pixels a point takes.
float pixels_per_point(GLFWwindow* window) {
  float x = 1.0f, y = 1.0f;
  glfwGetWindowContentScale(window, &x, &y);
  return x > 0.0f && std::isfinite(x) ? x : 1.0f;
}

// The display's scale, or less where the window would not fit the monitor's work area (the screen less
// the taskbar) at that scale: then the largest scale that fits, so the whole window is always seen.
float fitted_scale(GLFWwindow* window, GLFWmonitor* monitor, int width, int height) {
  float scale = pixels_per_point(window);
  if (!monitor) return scale;
  int x = 0, y = 0, work_w = 0, work_h = 0, window_w = 0, pixels_w = 0, unused = 0;
  glfwGetMonitorWorkarea(monitor, &x, &y, &work_w, &work_h);
  glfwGetWindowSize(window, &window_w, &unused);
  glfwGetFramebufferSize(window, &pixels_w, &unused);
  if (work_w <= 0 || work_h <= 0 || window_w <= 0 || pixels_w <= 0) return scale;
  // The work area counts in the window's units; the scale in pixels.
  float pixels_per_unit = static_cast<float>(pixels_w) / static_cast<float>(window_w);
  float fit = std::min(static_cast<float>(work_w) * pixels_per_unit / static_cast<float>(width),
                       static_cast<float>(work_h) * pixels_per_unit / static_cast<float>(height));
  return std::min(scale, fit);
}

// Centres the window in the monitor's work area.
void centre(GLFWwindow* window, GLFWmonitor* monitor) {
  if (!monitor) return;
  int x = 0, y = 0, work_w = 0, work_h = 0, width = 0, height = 0;
  glfwGetMonitorWorkarea(monitor, &x, &y, &work_w, &work_h);
  glfwGetWindowSize(window, &width, &height);
  glfwSetWindowPos(window, x + std::max(0, (work_w - width) / 2), y + std::max(0, (work_h - height) / 2));
}

int to_pixels(int points, float scale) { return static_cast<int>(std::lround(static_cast<float>(points) * scale)); }

// The GLFW backend reports the window in its own units (pixels on Windows and X11); the toolkit works in
// points, with the framebuffer scale carrying the pixels, so hit areas follow the pointer at any scale.
void to_points(GLFWwindow* window, float scale) {
  ImGuiIO& io = ImGui::GetIO();
  int window_w = 0, window_h = 0, pixels_w = 0, pixels_h = 0;
  glfwGetWindowSize(window, &window_w, &window_h);
  glfwGetFramebufferSize(window, &pixels_w, &pixels_h);
  if (window_w <= 0 || window_h <= 0 || pixels_w <= 0 || pixels_h <= 0) return;  // minimised
  io.DisplaySize = {static_cast<float>(pixels_w) / scale, static_cast<float>(pixels_h) / scale};
  io.DisplayFramebufferScale = {scale, scale};
  if (io.MousePos.x != -FLT_MAX && io.MousePos.y != -FLT_MAX)
    io.MousePos = {io.MousePos.x * io.DisplaySize.x / static_cast<float>(window_w),
                   io.MousePos.y * io.DisplaySize.y / static_cast<float>(window_h)};
}

// Glyphs are baked at the display's pixels, but a line of text starts on a whole point, which at 125 or
// 150 % falls between two pixel rows and would blur every glyph vertically. Each glyph quad is moved
// to the nearest pixel row (at 100 % they already sit on one). Glyphs are the quads that sample the
// font atlas away from its white texel; with the atlas's baked lines turned off nothing else does.
void snap_glyphs(ImDrawData* data, float scale) {
  if (!data) return;
  const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  std::vector<bool> on_atlas;
  for (int n = 0; n < data->CmdListsCount; ++n) {
    ImDrawList* list = data->CmdLists[n];
    on_atlas.assign(static_cast<std::size_t>(list->VtxBuffer.Size), false);
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback || cmd.TextureId != atlas->TexID) continue;
      for (unsigned i = 0; i < cmd.ElemCount; ++i) on_atlas[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + i]] = true;
    }
    for (int v = 0; v + 3 < list->VtxBuffer.Size;) {
      ImDrawVert* quad = &list->VtxBuffer[v];
      if (!on_atlas[static_cast<std::size_t>(v)] ||
          (quad->uv.x == atlas->TexUvWhitePixel.x && quad->uv.y == atlas->TexUvWhitePixel.y)) {
        ++v;
        continue;
      }
      float top = (quad->pos.y - data->DisplayPos.y) * scale;
      float shift = (std::round(top) - top) / scale;
      for (int k = 0; k < 4; ++k) quad[k].pos.y += shift;
      v += 4;
    }
  }
}

// [SECTION] Settling
// What the toolkit's interaction state looks like at the end of a frame. A click whose press and release
// arrive together is seen over several frames (pressed, released, the result drawn); frames go on while
// this changes, so the result is on screen at once rather than at the next timer.
struct Interaction {
  ImGuiID hovered = 0;
  ImGuiID active = 0;
  ImGuiWindow* hovered_window = nullptr;
  ImGuiWindow* focused_window = nullptr;
  bool down[ImGuiMouseButton_COUNT] = {};
  bool operator==(const Interaction&) const = default;
};

Interaction interaction() {
  ImGuiContext& g = *GImGui;
  Interaction out{g.HoveredId, g.ActiveId, g.HoveredWindow, g.NavWindow, {}};
  for (int i = 0; i < ImGuiMouseButton_COUNT; ++i) out.down[i] = g.IO.MouseDown[i];
  return out;
}

// Beyond this many frames without new input the state counts as settled even if it keeps changing.
constexpr int settle_limit = 8;

// [SECTION] Frames and pixels
// Counts the textures made: a new texture may take an old one's name, so a frame that looks the same
// may still show other pixels.
unsigned texture_uploads = 0;

std::optional<Texture> upload(const Picture& picture) {
  ++texture_uploads;
  GLuint id = 0;
  glGenTextures(1, &id);
  if (id == 0) return std::nullopt;
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, 0x812F /* GL_CLAMP_TO_EDGE */);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, 0x812F);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(picture.width), static_cast<GLsizei>(picture.height), 0,
               GL_RGBA, GL_UNSIGNED_BYTE, picture.rgba.data());
  auto owner = std::shared_ptr<void>(reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)), [](void* handle) {
    GLuint name = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(handle));
    glDeleteTextures(1, &name);
  });
  return Texture{reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id)), picture.width, picture.height,
                 std::move(owner)};
}

Picture read_back(int width, int height) {
  Picture picture{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
  std::vector<unsigned char> rows(static_cast<std::size_t>(width) * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  // OpenGL's rows run bottom to top.
  picture.rgba.resize(rows.size());
  std::size_t stride = static_cast<std::size_t>(width) * 4;
  for (int y = 0; y < height; ++y)
    std::copy_n(rows.data() + (height - 1 - y) * stride, stride, picture.rgba.data() + y * stride);
  return picture;
}

using Painting = WindowOptions::Painting;

// Where a frame is painted.
enum class Target {
  Window,      // the window's back buffer, whole, then swapped
  BackBuffer,  // the window's back buffer, only what changed, then the changed part shown without a swap
  Canvas,      // the canvas, only what changed, then the canvas copied whole to the window and swapped
};

// Where frames are painted, and what the last one left there.
struct Painter {
  Canvas canvas;
  DamageTracker damage;
  Target last = Target::Window;  // where the last frame was painted: only that target holds it
};

// What one frame put on its target.
struct Presented {
  int width = 0, height = 0;  // the framebuffer's size
  Target target = Target::Window;
  bool changed = true;  // false: the target holds the same picture as after the last frame
  PixelRect part;       // for a back buffer: the pixels painted, rows from the top
};

// Where this frame is painted so that only what changed need be: the window's back buffer where the
// system can show part of it without a swap (no copy of the picture to make), else the canvas, else the
// window whole (so too a minimised window, which has no pixels). A target that does not hold the last
// frame gets a whole frame.
Target choose_target(GLFWwindow* window, Painter& painter, Painting painting, int width, int height) {
  Target target = Target::Window;
  if (painting == Painting::Changes && width > 0 && height > 0 && can_show_part(window))
    target = Target::BackBuffer;
  else if (painting != Painting::Everything && painter.canvas.bind(width, height))
    target = Target::Canvas;
  // A frame that changed nothing may have left the canvas bound.
  if (target != Target::Canvas) painter.canvas.leave();
  bool fresh = target == Target::Canvas && painter.canvas.fresh();
  if (target != painter.last || target == Target::Window || fresh) painter.damage.forget();
  painter.last = target;
  return target;
}

// Renders the toolkit's last frame over a transparent window, where only what changed since the last
// frame is painted again (or whole, straight into the window, where no picture is kept).
Presented present(GLFWwindow* window, Painter& painter, Painting painting) {
  Presented presented;
  glfwGetFramebufferSize(window, &presented.width, &presented.height);
  ImDrawData* frame = ImGui::GetDrawData();
  presented.target = choose_target(window, painter, painting, presented.width, presented.height);
  Repaint repaint = presented.target != Target::Window ? painter.damage.compare(*frame, texture_uploads) : Repaint{};
  if (repaint.kind == Repaint::Kind::Nothing) {
    presented.changed = false;
    return presented;
  }
  glViewport(0, 0, presented.width, presented.height);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  presented.part = {0, 0, presented.width, presented.height};
  if (repaint.kind == Repaint::Kind::Part) {
    const PixelRect& part = repaint.pixels;
    glEnable(GL_SCISSOR_TEST);
    glScissor(part.x0, repaint.height - part.y1, part.x1 - part.x0, part.y1 - part.y0);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    clip_frame(*frame, repaint.points);
    presented.part = part;
  } else {
    glClear(GL_COLOR_BUFFER_BIT);
  }
  ImGui_ImplOpenGL3_RenderDrawData(frame);
  return presented;
}

// Puts the frame on screen: the canvas's whole picture and a swap, or the painted part of the back
// buffer (all of it when the system lost the window's picture).
void show(GLFWwindow* window, Painter& painter, const Presented& presented, bool uncovered) {
  if (presented.target != Target::BackBuffer) {
    painter.canvas.show();
    glfwSwapBuffers(window);
    return;
  }
  PixelRect part{0, 0, presented.width, presented.height};
  if (presented.changed && !uncovered)  // a part may reach beyond the window
    part = {std::max(presented.part.x0, 0), std::max(presented.part.y0, 0), std::min(presented.part.x1, part.x1),
            std::min(presented.part.y1, part.y1)};
  if (!part.empty()) show_part(window, part.x0, presented.height - part.y1, part.x1 - part.x0, part.y1 - part.y0);
}

void apply(GLFWwindow* window, WindowCommand command, LoopState& state, bool& capture) {
  switch (command) {
    case WindowCommand::StartMove:
      if (glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_LEFT) == GLFW_PRESS) {
        state.move.active = true;
        glfwGetCursorPos(window, &state.move.grab_x, &state.move.grab_y);
      }
      break;
    case WindowCommand::Minimize:
      glfwIconifyWindow(window);
      break;
    case WindowCommand::Restore:
      glfwRestoreWindow(window);
      break;
    case WindowCommand::Focus:
      glfwFocusWindow(window);
      break;
    case WindowCommand::Close:
      glfwSetWindowShouldClose(window, GLFW_TRUE);
      break;
    case WindowCommand::Screenshot:
      capture = true;
      break;
  }
}

// [SECTION] The window and its loop
// Creates the window hidden, at the display's scale, centred, with its icons and input callbacks.
GLFWwindow* open_window(const WindowOptions& options) {
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_DECORATED, options.decorated ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_RESIZABLE, options.resizable ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, options.transparent ? GLFW_TRUE : GLFW_FALSE);
  // Sized by the monitor's scale where the system counts in pixels (Windows, X11); moved to a monitor of
  // another scale, the window follows.
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  return glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
}

void set_icons(GLFWwindow* window, const WindowOptions& options) {
  std::vector<Picture> icons = options.icons ? options.icons() : std::vector<Picture>{};
  if (icons.empty()) return;
  std::vector<GLFWimage> images;
  for (const Picture& icon : icons)
    images.push_back(
        {static_cast<int>(icon.width), static_cast<int>(icon.height), const_cast<unsigned char*>(icon.rgba.data())});
  glfwSetWindowIcon(window, static_cast<int>(images.size()), images.data());
}

// Installed before ImGui's, which chain to them.
void install_callbacks(GLFWwindow* window, LoopState& state) {
  glfwSetWindowUserPointer(window, &state);
  glfwSetCursorPosCallback(window, on_cursor);
  glfwSetMouseButtonCallback(window, on_button);
  glfwSetScrollCallback(window, [](GLFWwindow* w, double, double) { on_other_input(w); });
  glfwSetKeyCallback(window, [](GLFWwindow* w, int, int, int, int) { on_other_input(w); });
  glfwSetCharCallback(window, [](GLFWwindow* w, unsigned) { on_other_input(w); });
  // The window shown again, uncovered, restored or focused: its picture must be painted anew.
  glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) {
    state_of(w)->uncovered = true;
    on_other_input(w);
  });
  glfwSetWindowIconifyCallback(window, [](GLFWwindow* w, int) { on_other_input(w); });
  glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int) { on_other_input(w); });
  glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int) { on_other_input(w); });
  glfwSetWindowContentScaleCallback(window, on_scale);
  glfwSetWindowPosCallback(window, on_move);
}

// Everything one open window needs between frames.
struct Loop {
  Loop(const WindowOptions& options, GLFWwindow* window) : options(options), window(window) {}
  const WindowOptions& options;
  GLFWwindow* window = nullptr;
  Painter painter;
  LoopState state;
  float scale = 1.0f;
  Gui gui = std::make_shared<GuiContext>();
  std::unique_ptr<ShellApp> app;
  bool capture = false;
  std::optional<Picture> delivered;
  Interaction last_interaction;
  int unsettled = 0;
  GuiContext::Clock::time_point started = GuiContext::Clock::now();

  // The points asked for, in whatever units the system's window size counts.
  void fit_to_scale() {
    int pixels_w = 0, pixels_h = 0, window_w = 0, window_h = 0;
    glfwGetFramebufferSize(window, &pixels_w, &pixels_h);
    glfwGetWindowSize(window, &window_w, &window_h);
    if (pixels_w <= 0 || window_w <= 0) return;
    float units_per_pixel = static_cast<float>(window_w) / static_cast<float>(pixels_w);
    int want_w = static_cast<int>(std::lround(static_cast<float>(to_pixels(options.width, scale)) * units_per_pixel));
    int want_h = static_cast<int>(std::lround(static_cast<float>(to_pixels(options.height, scale)) * units_per_pixel));
    if (want_w != window_w || want_h != window_h) glfwSetWindowSize(window, want_w, want_h);
  }

  void place() {
    state.monitor = monitor_of(nullptr);
    scale = fitted_scale(window, state.monitor, options.width, options.height);
    fit_to_scale();
    if (options.centered) centre(window, state.monitor);
    set_icons(window, options);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(0);
    install_callbacks(window, state);
    platform::watch_taskbar_button(native_window(window));
  }

  // Shown first: an unmapped window keeps nothing of what is drawn into it. The renderer's objects are
  // made here, with the toolkit's own font until the creation step's. Painted straight into the window:
  // the canvas's first copy makes the software renderer build its copying code, which would hold back
  // the first picture.
  void paint_first_frame() {
    glfwShowWindow(window);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    to_points(window, scale);
    ImGui::NewFrame();
    options.first_frame(*ImGui::GetBackgroundDrawList(), upload);
    ImGui::Render();
    show(window, painter, present(window, painter, Painting::Everything), true);
  }

  // The renderer's objects, the font texture among them, made from the atlas the creation step built.
  [[nodiscard]] bool make_renderer_objects() {
    ++texture_uploads;
    if (options.first_frame) {
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      if (!ImGui_ImplOpenGL3_CreateFontsTexture()) return false;
    } else if (!ImGui_ImplOpenGL3_CreateDeviceObjects()) {
      return false;
    }
    ImGui::GetIO().Fonts->ClearTexData();
    return true;
  }

  // A rebuilt atlas replaces the font texture; its pixels are not kept in memory once uploaded.
  bool refresh_fonts() {
    if (!app->refresh_fonts(scale)) return false;
    ++texture_uploads;
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
    ImGui::GetIO().Fonts->ClearTexData();
    return true;
  }

  void show_taskbar() {
    state.taskbar_buttons = platform::taskbar_buttons_made();
    platform::show_taskbar_progress(native_window(window), state.taskbar.state, state.taskbar.done,
                                    state.taskbar.total);
  }

  // Sleeps until input, a timer or a redraw request; true when there was input.
  bool wait() {
    auto now = GuiContext::Clock::now();
    auto deadline = gui->deadline();
    if (!delivered && !state.input && (!deadline || *deadline > now)) {
      if (deadline)
        glfwWaitEventsTimeout(std::chrono::duration<double>(*deadline - now).count());
      else
        glfwWaitEvents();
    } else {
      glfwPollEvents();
    }
    return std::exchange(state.input, false);
  }

  void rescale() {
    state.monitor = monitor_of(window);
    scale = fitted_scale(window, state.monitor, options.width, options.height);
    fit_to_scale();
    (void)refresh_fonts();
  }

  void draw_frame(GuiContext::Clock::time_point now, bool had_input) {
    gui->frame_started(now);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    to_points(window, scale);
    ImGui::NewFrame();
    Frame frame{gui, now, std::chrono::duration<double>(now - started).count(), std::exchange(delivered, std::nullopt)};
    app->update(frame);
    ImGui::Render();
    snap_glyphs(ImGui::GetDrawData(), scale);
    Presented presented = present(window, painter, options.painting);
    if (std::exchange(capture, false)) delivered = read_back(presented.width, presented.height);
    // A frame that changed nothing leaves the window's picture as it is, unless the system lost it: the
    // back buffer or the canvas still holds it.
    bool uncovered = std::exchange(state.uncovered, false);
    if (presented.changed || uncovered) show(window, painter, presented, uncovered);
    if (auto progress = gui->progress(); progress != state.taskbar) {
      if (progress.flashes != state.taskbar.flashes) platform::flash_until_noticed(native_window(window));
      state.taskbar = progress;
      show_taskbar();
    }
    // Texts with characters not baked yet are drawn again once their glyphs are in the atlas.
    if (refresh_fonts()) gui->request_redraw();
    Interaction now_interaction = interaction();
    bool changed = !(now_interaction == std::exchange(last_interaction, now_interaction));
    unsettled = had_input ? 0 : unsettled + 1;
    if (had_input || (changed && unsettled < settle_limit)) gui->request_redraw();
  }

  void run() {
    while (!glfwWindowShouldClose(window)) {
      bool had_input = wait();
      for (auto command : gui->take_commands()) apply(window, command, state, capture);
      // A taskbar button made since (the first, or anew by a restarted system shell) shows nothing yet.
      if (platform::taskbar_buttons_made() != state.taskbar_buttons) show_taskbar();
      if (glfwWindowShouldClose(window)) break;
      if (std::exchange(state.rescaled, false)) rescale();
      auto now = GuiContext::Clock::now();
      auto deadline = gui->deadline();
      if (!had_input && !delivered && (!deadline || *deadline > now)) continue;  // a spurious wake-up
      draw_frame(now, had_input);
    }
    app.reset();
  }
};

[[nodiscard]] bool start_imgui(GLFWwindow* window, ImGuiSession& imgui) {
  ImGui::GetIO().IniFilename = nullptr;  // nothing is saved between runs
  ImGui::GetIO().LogFilename = nullptr;
  imgui.glfw = ImGui_ImplGlfw_InitForOpenGL(window, true);
  imgui.opengl = ImGui_ImplOpenGL3_Init("#version 130");
  // Lines are drawn as polygons, not from the atlas: only glyphs sample it away from its white texel.
  ImGui::GetIO().Fonts->Flags |= ImFontAtlasFlags_NoBakedLines;
  return imgui.glfw && imgui.opengl;
}

}  // namespace

Status run_window(const WindowOptions& options, const std::function<std::unique_ptr<ShellApp>(Creation&)>& create) {
  glfwSetErrorCallback(on_error);
  GlfwLibrary library;
  if (!library.ok) return failure(last_error);
  WindowHandle handle{open_window(options)};
  if (!handle.window) return failure(last_error);
  Loop loop{options, handle.window};
  loop.place();
  ImGuiSession imgui;
  if (!start_imgui(loop.window, imgui)) return failure("the OpenGL renderer could not start");
  if (options.first_frame) loop.paint_first_frame();
  loop.gui->set_waker([] { glfwPostEmptyEvent(); });
  Creation creation{loop.gui, upload, loop.scale};
  loop.app = create(creation);
  if (!loop.make_renderer_objects()) {
    loop.app.reset();  // before the toolkit's context goes
    return failure("the OpenGL renderer could not start");
  }
  if (!options.first_frame) glfwShowWindow(loop.window);
  loop.run();
  return {};
}
