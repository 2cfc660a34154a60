// Finding blocks of a new content in an old file at any byte offset: a rolling checksum slides over the
// old file, and where a block was found the next one is tried right behind it first.
#pragma once
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/file.h"
#include "result.h"
#include "update/delta/block_index.h"

namespace update::delta {

inline constexpr std::uint64_t not_found = std::numeric_limits<std::uint64_t>::max();

// A run of bytes [from, to).
struct Span {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  bool operator==(const Span&) const = default;
};

// Blocks of one size sought in the old file, in ascending block number.
struct Sought {
  std::uint32_t block = 0;
  std::vector<std::uint64_t> number;  // block number in the new file
  std::vector<Sums> sums;
  std::vector<std::uint64_t> source;  // where the old file holds it, or not_found
};

// Scans the given regions of the old file (ascending, not overlapping) and fills `source`.
[[nodiscard]] Status find_blocks(platform::File& old, const std::vector<Span>& regions, Sought& sought);

}  // namespace update::delta
