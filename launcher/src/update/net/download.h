// Verified downloads: a listed file streams into a partial file beside it, is hashed on the way and
// replaces the destination only when its SHA-256 equals the list's.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "result.h"
#include "update/list/file_list.h"
#include "update/net/http.h"

namespace update {

[[nodiscard]] std::string hex(std::span<const unsigned char> bytes);
// Bytes read while hashing, added to a shared counter as they go (so a long check shows progress).
struct ReadProgress {
  std::atomic<std::uint64_t>& counter;
  std::uint64_t added = 0;
};
[[nodiscard]] Result<std::string> sha256_file(const std::filesystem::path& path, ReadProgress* progress = nullptr);
// One attempt at one file. On failure the destination is untouched and the counter is back where it was
// before the call; a transfer that broke off leaves its partial file for the next attempt to continue.
[[nodiscard]] Status download(Client& client, const std::string& address, const std::filesystem::path& destination,
                              const Entry& entry, std::atomic<std::uint64_t>& counter);

}  // namespace update
