// The applied list kept in the install folder (".manifest.local"), in the server list's own format.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "result.h"
#include "text.h"
#include "update/list/file_list.h"

namespace update {

inline constexpr std::string_view stored_list_name = ".manifest.local";

// Replaces the stored list whole: the text goes to a fresh temporary file that reaches the disk before
// it is renamed over the old list, so a kill or a full disk leaves either the old list or the new one.
// Text equal to what is stored is not written at all (a read-only folder that is current stays usable).
// A failure reads ".manifest.local: " and the system's message.
[[nodiscard]] Status store_list(const std::filesystem::path& dir, std::string_view text);
// The same for a list's text, or any text made piece by piece (a list at its bound is tens of MiB):
// never whole in memory.
[[nodiscard]] Status store_list(const std::filesystem::path& dir, const FileList& list);
[[nodiscard]] Status store_list(const std::filesystem::path& dir, const Pieces& pieces);

}  // namespace update
