// The system's own handle of the shell's window, for the platform calls that need one (a HWND on
// Windows; nothing on the POSIX stand-in).
#pragma once

struct GLFWwindow;
[[nodiscard]] void* native_window(GLFWwindow* window);
