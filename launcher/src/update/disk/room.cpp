/*
 * Sizes a run against the disk: bytes_to_write adds up what the pending files still take,
 * check_room holds that sum against the volume's free space and words a shortage through
 * amount_text, and make_folder creates the directory.
 */
#include "update/disk/room.h"

#include <cstdio>

#include "platform/platform.h"
#include "platform/volume.h"
#include "update/net/transfer.h"

namespace update {

std::uint64_t bytes_to_write(const std::filesystem::path& dir, const FileList& server, const FileList& local_list,
                             const std::vector<std::string_view>& pending) {
  std::uint64_t total = 0;
  for (const auto& path : pending) {
    const Entry& entry = server.at(path);
    auto known = local_list.find(path);
    // Only a real digest that differs counts here; the unverified mark says nothing about content,
    // so such a file is judged by its length alone.
    bool recorded_otherwise =
        known != local_list.end() && digest_text(known->second.hash) && known->second.hash != entry.hash;
    if (!recorded_otherwise && platform::file_length(dir, local(path)) == entry.size) continue;
    std::uint64_t have = platform::file_length(dir, partial_path(local(path), entry)).value_or(0);
    // The cap keeps the unsigned subtraction from wrapping: for a size of 100, a partial file of
    // 30 adds 70 and one of 130 adds 0.
    total += entry.size - std::min(have, entry.size);
  }
  return total;
}

Status check_room(const std::filesystem::path& dir, std::uint64_t needed) {
  if (needed == 0) return {};
  auto volume = platform::volume_of(dir);
  if (!volume || volume->available >= needed) return {};
  return failure("Not enough free space on " + platform::display(volume->root) + " \u2014 " +
                 amount_text(needed - volume->available) + " more needed");
}

std::string amount_text(std::uint64_t bytes) {
  constexpr std::uint64_t mb = 1ull << 20, gb = 1ull << 30;
  char text[32];
  if (bytes >= gb) {
    // Tenths of a gigabyte, rounded up, so the amount shown is always enough.
    auto tenths = (bytes * 10 + gb - 1) / gb;
    // One byte over 1.5 GB gives 16 tenths, shown as "1.6 GB".
    std::snprintf(text, sizeof text, "%llu.%llu GB", static_cast<unsigned long long>(tenths / 10),
                  static_cast<unsigned long long>(tenths % 10));
  } else {
    // One byte shows as "1 MB", and one byte less than a gigabyte as "1024 MB".
    std::snprintf(text, sizeof text, "%llu MB", static_cast<unsigned long long>((bytes + mb - 1) / mb));
  }
  return text;
}

Status make_folder(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return failure(platform::display(dir) + ": " + error.message());
  return {};
}

}  // namespace update
