// The native window shell: a GLFW window with an OpenGL 3 context, Dear ImGui on top, and a loop
// that sleeps until input, a timer or a redraw request.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imgui.h"
#include "result.h"
#include "shell/gui_context.h"
#include "shell/picture.h"

// A texture uploaded to the GPU; freed when the last copy goes.
struct Texture {
  ImTextureID id = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::shared_ptr<void> owner;  // releases the GPU texture
};

using Uploader = std::function<std::optional<Texture>(const Picture&)>;

struct WindowOptions {
  std::string title;
  // In points: on a display scaled 150 % the window is half as large again in pixels.
  int width = 0;
  int height = 0;
  bool decorated = true;
  bool transparent = false;
  bool resizable = true;
  bool centered = true;
  // The window's icon at several sizes (the system picks the nearest), asked for once the window exists.
  std::function<std::vector<Picture>()> icons;
  // When given, paints the window's first frame as soon as the window exists, before the creation step,
  // which then runs behind a picture rather than an empty screen. It uploads what it draws.
  std::function<void(ImDrawList& painter, const Uploader& upload)> first_frame;
  // How frames reach the window: what changed since the last frame, painted into the window's own back
  // buffer where the system can show part of it without a swap (so it keeps the last frame), otherwise
  // into a kept copy that is then shown whole; what changed, always through the kept copy; or every
  // pixel, straight into the window.
  enum class Painting { Changes, ChangesThroughCopy, Everything } painting = Painting::Changes;
};

// What one frame receives from the shell.
struct Frame {
  Gui gui;
  GuiContext::Clock::time_point now;
  double time = 0.0;                  // the input clock: seconds since the window started
  std::optional<Picture> screenshot;  // the capture asked for earlier, when it arrives with this frame
};

// The application object the shell owns and calls once per frame on the UI thread.
class ShellApp {
 public:
  virtual ~ShellApp() = default;
  virtual void update(Frame& frame) = 0;
  // Between frames: the app may rebuild the toolkit's font atlas for the display's pixels per point.
  // True when it did, so the shell uploads the atlas's texture again.
  [[nodiscard]] virtual bool refresh_fonts(float) { return false; }
};

struct Creation {
  Gui gui;
  Uploader upload;
  float pixels_per_point = 1.0f;  // of the display the window opens on
};

// Runs the window until it closes. The creation step runs once, before the first frame, with the ImGui
// context already current. A failure is the shell's own text (for example, no display).
[[nodiscard]] Status run_window(const WindowOptions& options,
                                const std::function<std::unique_ptr<ShellApp>(Creation&)>& create);
