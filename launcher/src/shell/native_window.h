// The system's own handle of the shell's window, for the platform calls that need one (a HWND on
// Windows; nothing on the POSIX stand-in), and a way to show part of the window's back buffer.
#pragma once

struct GLFWwindow;
[[nodiscard]] void* native_window(GLFWwindow* window);

// Whether the system can show a rectangle of the window's back buffer without swapping it, so the back
// buffer keeps its picture from frame to frame. Called with the window's context current.
[[nodiscard]] bool can_show_part(GLFWwindow* window);
// Shows that rectangle, in pixels from the lower left corner, as it is in the back buffer now.
void show_part(GLFWwindow* window, int x, int y, int width, int height);
