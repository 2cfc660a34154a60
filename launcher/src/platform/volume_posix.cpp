/*
 * Finds a folder's volume by climbing to its nearest existing parent, asking there for the free
 * space, then climbing on while the device number stays the same.
 */
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "platform/volume.h"

namespace platform {

Result<Volume> volume_of(const std::filesystem::path& folder) {
  std::error_code error;
  auto path = std::filesystem::absolute(folder, error).lexically_normal();
  if (error) return failure(display(folder) + ": " + error.message());
  struct stat info {};
  // ENOENT and ENOTDIR mean only that this level is missing: for /data/a/b with just /data
  // present, the climb ends at /data. Other errors stop it.
  while (::stat(path.c_str(), &info) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return failure(display(path) + ": " + std::strerror(errno));
    if (path == path.root_path()) return failure(display(folder) + ": " + std::strerror(ENOENT));
    path = path.parent_path();
  }
  struct statvfs space {};
  if (::statvfs(path.c_str(), &space) != 0) return failure(display(path) + ": " + std::strerror(errno));
  // The mount point is the highest folder above it on the same device.
  while (path != path.root_path()) {
    struct stat above {};
    if (::stat(path.parent_path().c_str(), &above) != 0 || above.st_dev != info.st_dev) break;
    path = path.parent_path();
  }
  // Blocks are counted in f_frsize units; widening before the multiplication keeps the product
  // 64-bit.
  return Volume{path, static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize};
}

}  // namespace platform
