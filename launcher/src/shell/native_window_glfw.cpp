#include "shell/native_window.h"

// The POSIX stand-in's taskbar calls need no window.
void* native_window(GLFWwindow*) { return nullptr; }
