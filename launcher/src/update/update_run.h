// The update engine: the server's file list and the local records (list/), HTTP and transfers (net/),
// signatures (trust/), free space (disk/), differential downloads (delta/), mirrors (mirrors/), and here
// the update run, the self-update and the SHA-256 digest. It includes nothing of main/ but shared.h.
// One complete update of the install folder to the server's file list.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "main/shared.h"
#include "result.h"

namespace update {

// Fetches what is missing or outdated with four workers (more while small files remain), removes files
// the old list had and the new one lacks, and stores the applied list. Stops at the first file that
// cannot be fetched from any source: the base address or a mirror named in `mirrors_text` (the
// server's "mirrors.txt").
[[nodiscard]] Status apply(const std::filesystem::path& dir, const std::string& url, std::string_view text,
                           Shared& shared, const std::function<void()>& redraw, std::string_view mirrors_text = {});

// The install folder of the first update run in this process; read by the self-update.
[[nodiscard]] std::optional<std::filesystem::path> install_dir();

// Waits between the attempts at one file; the product waits 4 s, then 8 s. Tests shorten them.
struct RetryDelays {
  std::chrono::milliseconds first{4000};
  std::chrono::milliseconds second{8000};
};
void set_retry_delays(RetryDelays delays);

}  // namespace update
