#include "shell/shell.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>

#include "backends/imgui_impl_glfw.h"
#include "backends/imgui_impl_opengl3.h"

#include <utility>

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

// [SECTION] Frames and pixels
std::optional<Texture> upload(const Picture& picture) {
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

}  // namespace

Status run_window(const WindowOptions& options, const std::function<std::unique_ptr<ShellApp>(Creation&)>& create) {
  glfwSetErrorCallback(on_error);
  GlfwLibrary library;
  if (!library.ok) return failure(last_error);

  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_DECORATED, options.decorated ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_RESIZABLE, options.resizable ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, options.transparent ? GLFW_TRUE : GLFW_FALSE);
  WindowHandle handle{glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr)};
  if (!handle.window) return failure(last_error);
  GLFWwindow* window = handle.window;

  if (options.centered) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    if (!monitor) {
      int count = 0;
      GLFWmonitor** monitors = glfwGetMonitors(&count);
      monitor = count > 0 ? monitors[0] : nullptr;
    }
    if (const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr) {
      int mx = 0, my = 0;
      glfwGetMonitorPos(monitor, &mx, &my);
      glfwSetWindowPos(window, mx + (mode->width - options.width) / 2, my + (mode->height - options.height) / 2);
    }
  }
  if (!options.icons.empty()) {
    std::vector<GLFWimage> images;
    for (const Picture& icon : options.icons)
      images.push_back(
          {static_cast<int>(icon.width), static_cast<int>(icon.height), const_cast<unsigned char*>(icon.rgba.data())});
    glfwSetWindowIcon(window, static_cast<int>(images.size()), images.data());
  }
  glfwMakeContextCurrent(window);
  glfwSwapInterval(0);

  LoopState state;
  glfwSetWindowUserPointer(window, &state);
  // Installed before ImGui's, which chain to them.
  glfwSetCursorPosCallback(window, on_cursor);
  glfwSetMouseButtonCallback(window, on_button);
  glfwSetScrollCallback(window, [](GLFWwindow* w, double, double) { on_other_input(w); });
  glfwSetKeyCallback(window, [](GLFWwindow* w, int, int, int, int) { on_other_input(w); });
  glfwSetCharCallback(window, [](GLFWwindow* w, unsigned) { on_other_input(w); });
  // The window shown again, uncovered, restored or focused: its picture must be painted anew.
  glfwSetWindowRefreshCallback(window, on_other_input);
  glfwSetWindowIconifyCallback(window, [](GLFWwindow* w, int) { on_other_input(w); });
  glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int) { on_other_input(w); });
  glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int) { on_other_input(w); });

  ImGuiSession imgui;
  ImGui::GetIO().IniFilename = nullptr;  // nothing is saved between runs
  ImGui::GetIO().LogFilename = nullptr;
  imgui.glfw = ImGui_ImplGlfw_InitForOpenGL(window, true);
  imgui.opengl = ImGui_ImplOpenGL3_Init("#version 130");
  if (!imgui.glfw || !imgui.opengl) return failure("the OpenGL renderer could not start");

  auto gui = std::make_shared<GuiContext>();
  gui->set_waker([] { glfwPostEmptyEvent(); });
  Creation creation{gui, upload};
  std::unique_ptr<ShellApp> app = create(creation);
  glfwShowWindow(window);

  bool capture = false;
  std::optional<Picture> delivered;
  auto started = GuiContext::Clock::now();
  while (!glfwWindowShouldClose(window)) {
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
    bool had_input = std::exchange(state.input, false);
    for (auto command : gui->take_commands()) apply(window, command, state, capture);
    if (glfwWindowShouldClose(window)) break;
    now = GuiContext::Clock::now();
    deadline = gui->deadline();
    if (!had_input && !delivered && (!deadline || *deadline > now)) continue;  // a spurious wake-up
    gui->frame_started(now);

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    Frame frame{gui, now, std::chrono::duration<double>(now - started).count(), std::exchange(delivered, std::nullopt)};
    app->update(frame);
    ImGui::Render();
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (std::exchange(capture, false)) delivered = read_back(width, height);
    glfwSwapBuffers(window);
    // ImGui settles hover and click states over two frames; input earns one more frame at once.
    if (had_input) gui->request_redraw();
  }
  app.reset();
  return {};
}
