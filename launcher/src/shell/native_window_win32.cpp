#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include "shell/native_window.h"

void* native_window(GLFWwindow* window) { return glfwGetWin32Window(window); }

// WGL shows the back buffer only by swapping it, after which its pixels are undefined: frames go through
// the kept copy (on the graphics card, where copying it costs the processor nothing).
bool can_show_part(GLFWwindow*) { return false; }
void show_part(GLFWwindow*, int, int, int, int) {}
