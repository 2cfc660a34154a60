// Patches made at publish time: the new content of a file compressed with zstd against an earlier
// content as its reference, so a launcher holding that earlier version fetches only the patch.
//
// A file is patched in segments, each compressed against a window of the old file around the same
// place, so that neither the publisher nor the launcher ever holds more than one window and one segment
// in memory, whatever the file's size. Little-endian: "DHZPATC1", the new size, the old size, the
// segment size and the number of segments (8 bytes each), then per segment the old window's start and
// length and the length of its zstd frame (8 bytes each), then the frames in order.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/large_buffer.h"
#include "result.h"

namespace update::delta {

inline constexpr std::uint64_t patch_segment = 32ull << 20;
// The old window of a segment: at most this long (the whole old file when it fits).
inline constexpr std::uint64_t patch_window = 128ull << 20;
inline constexpr std::size_t patch_head_size = 40;
inline constexpr std::size_t patch_row_size = 24;

// The served names, below the unlisted folder: a patch named by the two SHA-256 digests, and the list
// of the patches that lead to one content ("<old hash> <patch size> <patch SHA-256>" a line).
[[nodiscard]] std::string patch_path(std::string_view old_hash, std::string_view new_hash);
[[nodiscard]] std::string patches_path(std::string_view new_hash);

struct PatchRow {
  std::uint64_t window_from = 0;
  std::uint64_t window_length = 0;
  std::uint64_t frame_length = 0;
};
struct PatchHead {
  std::uint64_t new_size = 0;
  std::uint64_t old_size = 0;
  std::uint64_t segment = 0;
  std::vector<PatchRow> rows;
  [[nodiscard]] std::uint64_t frames_at() const { return patch_head_size + rows.size() * patch_row_size; }
};

// A patch this launcher can apply to an old file of `old_size` toward a content of `new_size`, within
// the memory bounds above; a message naming what is wrong otherwise.
[[nodiscard]] Result<PatchHead> read_patch_head(platform::File& patch, std::uint64_t new_size, std::uint64_t old_size);

// Writes the new content into `out` (from byte 0), segment by segment, handing every byte to `sink` in
// order. The caller checks the result's SHA-256.
[[nodiscard]] Status apply_patch(platform::File& patch, const PatchHead& head, platform::File& old, platform::File& out,
                                 const std::function<void(std::span<const unsigned char>)>& sink);

// The whole application: the patch file applied to the old file, written to `out` (created or
// truncated). The SHA-256 of the result, in hex, for the caller to compare with the listed one.
[[nodiscard]] Result<std::string> apply_patch_file(const std::filesystem::path& patch, const std::filesystem::path& old,
                                                   const std::filesystem::path& out, std::uint64_t new_size);

// A window of the old file held in memory; moving it forward keeps the bytes the two windows share.
struct OldWindow {
  // Never zeroed first: every byte is read before it is used, and zeroing a window costs as much as
  // reading it.
  platform::LargeBuffer bytes;
  std::size_t size = 0, capacity = 0;
  std::uint64_t from = 0;
  [[nodiscard]] std::span<const unsigned char> held() const { return {bytes.get(), size}; }
};
[[nodiscard]] Status load_window(platform::File& file, std::uint64_t from, std::uint64_t length, OldWindow& window);

// [SECTION] The publisher's side
struct PatchMade {
  std::uint64_t size = 0;
  std::string hash;  // SHA-256 of the patch
};
// Writes the patch from `old_file` to `new_file` at `target` (through a temporary name), at the zstd
// level given.
[[nodiscard]] Result<PatchMade> make_patch(const std::filesystem::path& old_file, const std::filesystem::path& new_file,
                                           const std::filesystem::path& target, int level);

}  // namespace update::delta
