// The window's taskbar button: byte progress while the launcher updates, and a flash when an update ends
// while the player looks elsewhere. Harmless where the taskbar has no such thing (Wine, older systems,
// the POSIX stand-in).
#pragma once
#include <cstdint>

namespace platform {

enum class TaskbarState { none, indeterminate, normal, paused, error };

// `window` is the native window (a HWND on Windows). False when the taskbar did not take it.
bool show_taskbar_progress(void* window, TaskbarState state, std::uint64_t done, std::uint64_t total);
// Flashes the button until the player comes to the window; nothing when the window is in front.
bool flash_until_noticed(void* window);

}  // namespace platform
