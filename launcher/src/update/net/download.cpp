/*
 * Hashes a file on disk into lower-case hex and runs single-file downloads through the transfer
 * functions. Hashing reads through one fixed buffer, so memory use does not grow with the file.
 */
#include "update/net/download.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "update/sha256.h"
#include "update/net/transfer.h"

namespace update {
namespace {

// unique_ptr skips its deleter for null, so a failed open never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string system_failure(const std::filesystem::path& path, int error) {
  return platform::display(path) + ": " + std::strerror(error);
}

}  // namespace

std::string hex(std::span<const unsigned char> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    // High half first: 0x3f gives 3, then 15, so "3f".
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

Result<std::string> sha256_file(const std::filesystem::path& path, ReadProgress* progress) {
  File file(platform::open_file(path, "rb"));
  if (!file) return failure(system_failure(path, errno));
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  std::vector<unsigned char> buffer(65536);
  Sha256 digest;
  // fread returns 0 at the end and on an error alike, so ferror decides after the loop.
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get())) {
    digest.add(std::span(buffer.data(), n));
    if (progress) {
      progress->counter.fetch_add(n);
      // The caller's own share of the shared counter; it stays counted even when a later read
      // fails.
      progress->added += n;
    }
  }
  if (std::ferror(file.get())) return failure(system_failure(path, errno));
  auto sum = digest.finish();
  return hex(sum);
}

Status download(Client& client, const std::string& address, const std::filesystem::path& destination,
                const Entry& entry, std::atomic<std::uint64_t>& counter) {
  // A single file on its own: flushed before its rename, since nothing flushes after it.
  auto job = make_job(address, destination, entry, {&counter, nullptr, true, {}});
  auto result = attempt(*job, client);
  if (!result) abandon(*job);
  return result;
}

}  // namespace update
