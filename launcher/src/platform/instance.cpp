// What both sides of the folder lock share: the lock's name, from the folder's path.
#include <cstdint>
#include <cstdio>

#include "platform/instance.h"
#include "platform/platform.h"

namespace platform {

std::string lock_name(const std::filesystem::path& dir) {
  std::error_code error;
  auto path = std::filesystem::absolute(dir, error);
  if (error) path = dir;
  // Links and ".." resolved as far as the path exists; an install folder still to be made keeps the rest.
  auto resolved = std::filesystem::weakly_canonical(path, error);
  if (!error) path = resolved;
  std::string text = display(path.lexically_normal());
  while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
#ifdef _WIN32
  // Windows' file systems ignore letter case and take either separator.
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '/') c = '\\';
  }
#endif
  // FNV-1a, 64 bits: a short, fixed name for any path, the same in every build.
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  char name[40];
  std::snprintf(name, sizeof name, "duskharbor-%016llx", static_cast<unsigned long long>(hash));
  return name;
}

}  // namespace platform
