/*
 * Every call here does nothing: progress and flashes report false, and the button count stays 0.
 */
#include "platform/taskbar.h"

namespace platform {

bool show_taskbar_progress(void*, TaskbarState, std::uint64_t, std::uint64_t) { return false; }
bool flash_until_noticed(void*) { return false; }
void watch_taskbar_button(void*) {}
std::uint64_t taskbar_buttons_made() { return 0; }

}  // namespace platform
