// The disk a folder lies on: where it is mounted, as the system names it, and the room left on it.
#pragma once
#include <cstdint>
#include <filesystem>

#include "result.h"

namespace platform {

struct Volume {
  std::filesystem::path root;   // "D:\" on Windows; the mount point elsewhere
  std::uint64_t available = 0;  // bytes this process may still write there
};

// The volume of the folder, or of its nearest existing parent when the folder does not exist yet (it
// will be made there). Messages name the folder.
[[nodiscard]] Result<Volume> volume_of(const std::filesystem::path& folder);

}  // namespace platform
