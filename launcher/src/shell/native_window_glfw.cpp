#define GLFW_INCLUDE_NONE
#define GLFW_EXPOSE_NATIVE_X11
#define GLFW_EXPOSE_NATIVE_GLX
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include "shell/native_window.h"

// The POSIX stand-in's taskbar calls need no window.
void* native_window(GLFWwindow*) { return nullptr; }

namespace {

// GLX_MESA_copy_sub_buffer, offered by Mesa's software renderer among others. The call is asked of GLX
// through GLFW, which loads the library itself.
using CopySubBuffer = void (*)(Display*, GLXDrawable, int, int, int, int);

CopySubBuffer copy_sub_buffer() {
  static const CopySubBuffer call = glfwExtensionSupported("GLX_MESA_copy_sub_buffer")
                                        ? reinterpret_cast<CopySubBuffer>(glfwGetProcAddress("glXCopySubBufferMESA"))
                                        : nullptr;
  return call;
}

}  // namespace

bool can_show_part(GLFWwindow* window) { return copy_sub_buffer() && glfwGetX11Display() && glfwGetGLXWindow(window); }

void show_part(GLFWwindow* window, int x, int y, int width, int height) {
  copy_sub_buffer()(glfwGetX11Display(), glfwGetGLXWindow(window), x, y, width, height);
}
