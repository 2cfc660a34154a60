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

// The system makes the button some time after the window is shown, and makes it again, bare, when its
// shell restarts; progress set while there is none is lost. Watching the window counts the buttons made
// for it, so the caller shows its progress again whenever the count moves. The count is shared by every
// window watched (the launcher has one).
void watch_taskbar_button(void* window);
[[nodiscard]] std::uint64_t taskbar_buttons_made();

}  // namespace platform
