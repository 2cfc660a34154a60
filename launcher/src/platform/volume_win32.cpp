/*
 * Finds a folder's volume by climbing to its nearest existing parent, then asks Windows for that
 * path's mount root and the bytes left there.
 */
#include <windows.h>

#include <system_error>

#include "platform/platform.h"
#include "platform/volume.h"

namespace platform {

Result<Volume> volume_of(const std::filesystem::path& folder) {
  std::error_code error;
  auto path = std::filesystem::absolute(folder, error).lexically_normal();
  if (error) return failure(display(folder) + ": " + error.message());
  while (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (path == path.root_path() || !path.has_relative_path())
      return failure(display(folder) + ": " + std::system_category().message(static_cast<int>(GetLastError())));
    path = path.parent_path();
  }
  wchar_t root[MAX_PATH + 1] = {};
  if (!GetVolumePathNameW(path.c_str(), root, MAX_PATH + 1))
    return failure(display(path) + ": " + std::system_category().message(static_cast<int>(GetLastError())));
  ULARGE_INTEGER available{};
  // The first count is what the caller may use, so a per-user quota lowers it.
  if (!GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr))
    return failure(display(path) + ": " + std::system_category().message(static_cast<int>(GetLastError())));
  return Volume{std::filesystem::path(root), available.QuadPart};
}

}  // namespace platform
