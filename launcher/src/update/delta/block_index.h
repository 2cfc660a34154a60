// Differential updates: a block index published beside each large file describes its content block by
// block, so a launcher holding an earlier version fetches only the bytes it lacks.
// This header holds the index format, its checksums and the publisher's side.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"
#include "update/list/file_list.h"

namespace update::delta {

// The served folder that holds the indexes, each named by the SHA-256 of the file it describes (so an
// index never changes once published). The publishing tool never lists it.
inline constexpr std::string_view index_folder = ".index";
// Smaller files are always fetched whole: at this size a whole file costs about as much as one more
// round trip, and an index would save little.
inline constexpr std::uint64_t index_min_size = 1ull << 20;
// Block sizes, chosen by measurement on a 256 MiB archive of 2,000 entries (see bench/delta_bench.py):
// coarse blocks are always fetched; fine blocks only where the coarse ones found nothing.
inline constexpr std::uint32_t coarse_block = 16384;
inline constexpr std::uint32_t fine_block = 512;

// The index's relative address below the base address.
[[nodiscard]] std::string index_path(std::string_view hash);

// [SECTION] Checksums
// A block's two checksums: a rolling one that slides over the old file a byte at a time, and a strong
// one that confirms a candidate. Neither needs to resist an adversary: the SHA-256 of the whole file
// decides in the end.
struct Sums {
  std::uint32_t weak = 0;
  std::uint32_t strong = 0;
};

// A polynomial rolling hash over a window of fixed length; its upper 32 bits are the weak checksum.
class Rolling {
 public:
  explicit Rolling(std::uint32_t length);
  [[nodiscard]] std::uint64_t of(const unsigned char* bytes) const;  // a whole window
  [[nodiscard]] std::uint64_t roll(std::uint64_t value, unsigned char out, unsigned char in) const {
    return (value - out_[out]) * multiplier + in_[in];
  }
  static constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15ull | 1;
  [[nodiscard]] static std::uint32_t weak(std::uint64_t value) { return static_cast<std::uint32_t>(value >> 32); }
  // The value of two adjacent windows joined, from each one's value and the second one's length.
  [[nodiscard]] static std::uint64_t join(std::uint64_t first, std::uint64_t second, std::uint32_t second_length);

 private:
  std::uint32_t length_;
  std::uint64_t in_[256];
  std::uint64_t out_[256];  // a byte's share of the value when it leaves the window
};

[[nodiscard]] std::uint32_t strong_sum(std::span<const unsigned char> bytes);

// [SECTION] Format
// Little-endian: "DHBLKIX1", file size (8 bytes), coarse and fine block sizes (4 bytes each), then one
// Sums (weak, strong; 4 bytes each) per whole coarse block, then one per whole fine block. A last short
// block has no sums and is always fetched.
inline constexpr std::size_t header_size = 24;
inline constexpr std::size_t sums_size = 8;

struct Header {
  std::uint64_t size = 0;
  std::uint32_t coarse = 0;
  std::uint32_t fine = 0;
  [[nodiscard]] std::uint64_t coarse_count() const { return size / coarse; }
  [[nodiscard]] std::uint64_t fine_count() const { return size / fine; }
  [[nodiscard]] std::uint64_t fine_table() const { return header_size + coarse_count() * sums_size; }
  [[nodiscard]] std::uint64_t index_size() const { return fine_table() + fine_count() * sums_size; }
};

// Reads and checks a header; absent when the bytes are not one this launcher can use.
[[nodiscard]] std::optional<Header> read_header(std::span<const unsigned char> bytes);
[[nodiscard]] std::vector<Sums> read_sums(std::span<const unsigned char> bytes);

// The whole index of a file.
[[nodiscard]] Result<std::string> make_index(const std::filesystem::path& file);

// Writes the index of every listed file of at least index_min_size below `root`, skipping those already
// there, and removes indexes of content no longer listed. Returns the first failure.
[[nodiscard]] Status publish_indexes(const std::filesystem::path& root, const FileList& list, unsigned workers);

}  // namespace update::delta
