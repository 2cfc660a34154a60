// The desktop's shared facilities the launcher's window uses: the clipboard, the system's folder picker
// and the system's name for a report.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace platform {

// Puts plain text on the system's clipboard. Where the system keeps no clipboard of its own outside a
// window (the POSIX stand-in), a failure: the window toolkit's clipboard serves there.
[[nodiscard]] Status copy_text(std::string_view text);

// Whether this system offers a folder picker.
[[nodiscard]] bool has_folder_picker();
// Shows the system's folder picker over the active window, waiting for the player; the folder chosen
// (UTF-8), nothing when cancelled, or a message when the picker could not be shown.
[[nodiscard]] Result<std::optional<std::string>> pick_folder(std::string_view title);

// The operating system's name and version, as a person reads them.
[[nodiscard]] std::string system_name();

}  // namespace platform
