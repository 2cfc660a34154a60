/*
 * Gives out the window's HWND; the macro must precede glfw3native.h, which declares
 * glfwGetWin32Window only when it is defined.
 */
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include "shell/native_window.h"

void* native_window(GLFWwindow* window) { return glfwGetWin32Window(window); }
