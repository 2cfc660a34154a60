/*
 * Streams one file from the network into a ".part" file beside its destination, hashing each chunk
 * as it is written, and renames it into place only when the digest equals the listed one. The
 * caller's atomic counter rises with the chunks and is set back by this call's share on failure.
 * sha256_file computes the same lower-case hex text for a file already on disk.
 */
#include "update/download.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "update/sha256.h"

namespace update {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The error code is a parameter so that callers read errno before the path is converted, which
// could change it.
std::string system_failure(const std::filesystem::path& path, int error) {
  return platform::display(path) + ": " + std::strerror(error);
}

}  // namespace

std::string hex(std::span<const unsigned char> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

Result<std::string> sha256_file(const std::filesystem::path& path) {
  File file(platform::open_file(path, "rb"));
  if (!file) return failure(system_failure(path, errno));
  // Reads already come in 64 KiB blocks, so stdio's own buffer is turned off; this must precede
  // the first read.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  std::vector<unsigned char> buffer(65536);
  Sha256 digest;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get()))
    digest.add(std::span(buffer.data(), n));
  // fread returns 0 at the end and on an error alike; without this check a partly read file would
  // yield a plausible but wrong hash.
  if (std::ferror(file.get())) return failure(system_failure(path, errno));
  auto sum = digest.finish();
  return hex(sum);
}

Status download(Client& client, const std::string& address, const std::filesystem::path& destination,
                const Entry& entry, std::atomic<std::uint64_t>& counter) {
  // What this call has added to the shared counter, so that a failure takes back exactly that and
  // leaves the bytes of other downloads counted.
  std::uint64_t tally = 0;
  auto fail = [&](std::string message) -> Status {
    counter.fetch_sub(tally);
    return failure(std::move(message));
  };

  auto parent = destination.parent_path();
  if (!parent.empty()) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) return fail(platform::display(parent) + ": " + error.message());
  }
  std::filesystem::path part = destination;
  part += ".part";

  // The ".part" file is opened when the response head has arrived and the body begins, so a failed
  // request leaves nothing behind; it always starts at byte 0 (nothing is resumed).
  File file;
  Sha256 digest;
  auto open_part = [&]() -> Status {
    file.reset(platform::open_file(part, "wb"));
    if (!file) return failure(system_failure(part, errno));
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    return {};
  };
  auto status = get(client, address, [&](std::span<const unsigned char> chunk) -> Status {
    if (!file) {
      if (auto opened = open_part(); !opened) return opened;
    }
    if (std::fwrite(chunk.data(), 1, chunk.size(), file.get()) != chunk.size())
      return failure(system_failure(part, errno));
    // Hash and counter follow the write, so they cover only chunks that fwrite took whole.
    digest.add(chunk);
    counter.fetch_add(chunk.size());
    tally += chunk.size();
    return {};
  });
  if (!status) return fail(status.error());
  // With no chunk delivered the file was never opened; an empty one is made here so that a
  // zero-length entry has something to rename.
  if (!file) {
    if (auto opened = open_part(); !opened) return fail(opened.error());
  }
  // Closed by hand because the deleter would discard fclose's result, and before the rename
  // because Windows can refuse to move an open file.
  if (std::fclose(file.release()) != 0) return fail(system_failure(part, errno));

  auto sum = digest.finish();
  if (hex(sum) != entry.hash) {
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    return fail("hash mismatch");
  }
  if (auto moved = platform::rename_replace(part, destination); !moved) return fail(moved.error());
  return {};
}

}  // namespace update
