#include "update/delta/match.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace update::delta {
namespace {

// Sought blocks by weak checksum: an open-addressing table over a sort of the blocks, so a position
// of the old file that matches nothing (almost all of them, where the files differ) costs one probe.
struct Lookup {
  std::vector<std::uint32_t> order;  // positions in Sought, sorted by weak checksum
  std::vector<std::uint32_t> slots;  // 1 + an index into order of the first with that weak; 0 empty
  int shift = 0;

  explicit Lookup(const Sought& sought) {
    order.resize(sought.sums.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return sought.sums[a].weak < sought.sums[b].weak; });
    // Mostly empty, so most positions of the old file are turned away by their first probe.
    int bits = std::max(4, static_cast<int>(std::bit_width(order.size() * 8)));
    slots.assign(std::size_t{1} << bits, 0);
    shift = 32 - bits;
    for (std::uint32_t i = 0; i < order.size(); ++i) {
      std::uint32_t weak = sought.sums[order[i]].weak;
      if (i > 0 && sought.sums[order[i - 1]].weak == weak) continue;
      for (std::size_t s = slot(weak);; s = (s + 1) & (slots.size() - 1))
        if (slots[s] == 0) {
          slots[s] = i + 1;
          break;
        }
    }
  }

  [[nodiscard]] std::size_t slot(std::uint32_t weak) const { return shift >= 32 ? 0 : (weak * 0x9E3779B1u) >> shift; }

  // The first position in `order` with this weak checksum, or order.size().
  [[nodiscard]] std::size_t find(std::uint32_t weak, const Sought& sought) const {
    for (std::size_t s = slot(weak);; s = (s + 1) & (slots.size() - 1)) {
      if (slots[s] == 0) return order.size();
      if (sought.sums[order[slots[s] - 1]].weak == weak) return slots[s] - 1;
    }
  }
};

// A window of the old file in memory; bytes are read in large steps as the scan moves on.
struct Window {
  platform::File& file;
  std::vector<unsigned char> bytes;
  std::uint64_t base = 0;  // file offset of bytes[0]
  std::size_t filled = 0;

  // Makes [at, at + count) available; false when the file ends first.
  Result<bool> have(std::uint64_t at, std::size_t count) {
    if (at >= base && at + count <= base + filled) return true;
    if (count > bytes.size()) bytes.resize(count * 2);
    std::size_t keep = 0;
    if (at >= base && at < base + filled) {
      keep = static_cast<std::size_t>(base + filled - at);
      std::memmove(bytes.data(), bytes.data() + (at - base), keep);
    }
    base = at;
    filled = keep;
    while (filled < count) {
      auto n = platform::read_at(file, base + filled, std::span(bytes).subspan(filled));
      if (!n) return failure(n.error());
      if (*n == 0) return false;
      filled += *n;
    }
    return true;
  }
  [[nodiscard]] const unsigned char* at(std::uint64_t offset) const { return bytes.data() + (offset - base); }
};

// The scan of the old file for the sought blocks, region by region.
struct Scan {
  Sought& sought;
  const std::uint32_t block = sought.block;
  Lookup lookup{sought};
  Rolling rolling{block};
  Window window;

  Scan(platform::File& old, Sought& sought)
      : sought(sought), window{old, std::vector<unsigned char>(std::max<std::size_t>(4u << 20, block * 4u))} {}

  Status region(const Span& region) {
    std::uint64_t p = region.from;
    bool fresh = true;
    std::uint64_t value = 0;
    while (p + block <= region.to) {
      // One byte beyond the window, for the roll.
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block + 1, region.to - p));
      auto ok = window.have(p, want);
      if (!ok) return failure(ok.error());
      if (!*ok) break;
      const unsigned char* here = window.at(p);
      if (fresh) {
        value = rolling.of(here);
        fresh = false;
      }
      if (auto matched = match(here, Rolling::weak(value), p)) {
        auto next = follow(*matched, p + block, region.to);
        if (!next) return failure(next.error());
        p = *next;
        fresh = true;
        continue;
      }
      if (want <= block) break;  // the region ends here
      value = rolling.roll(value, here[0], here[block]);
      ++p;
      roll_through(p, value, region.to);
    }
    return {};
  }

  // The sought blocks whose checksums the block at `p` has take it as their source; the last of them.
  std::optional<std::size_t> match(const unsigned char* here, std::uint32_t weak, std::uint64_t p) {
    std::size_t first = lookup.find(weak, sought);
    if (first >= lookup.order.size()) return std::nullopt;
    std::optional<std::size_t> matched;
    std::uint32_t strong = strong_sum({here, block});
    for (std::size_t i = first; i < lookup.order.size() && sought.sums[lookup.order[i]].weak == weak; ++i) {
      auto k = lookup.order[i];
      if (sought.sums[k].strong != strong) continue;
      if (sought.source[k] == not_found) sought.source[k] = p;
      matched = k;
    }
    return matched;
  }

  // Blocks usually follow one another in the old file as they do in the new one: the next one is tried
  // right behind, by its strong checksum alone. Returns where the scan goes on.
  Result<std::uint64_t> follow(std::size_t k, std::uint64_t p, std::uint64_t end) {
    while (k + 1 < sought.number.size() && sought.number[k + 1] == sought.number[k] + 1 && p + block <= end) {
      auto next = window.have(p, block);
      if (!next) return failure(next.error());
      if (!*next || strong_sum({window.at(p), block}) != sought.sums[k + 1].strong) break;
      if (sought.source[k + 1] == not_found) sought.source[k + 1] = p;
      ++k;
      p += block;
    }
    return p;
  }

  // Where nothing is sought, roll on through the bytes in memory with one probe per byte.
  void roll_through(std::uint64_t& p, std::uint64_t& value, std::uint64_t region_end) {
    const std::uint64_t end = std::min(region_end, window.base + window.filled);
    const unsigned char* bytes = window.bytes.data();
    const std::uint64_t base = window.base;
    while (p + block < end && lookup.slots[lookup.slot(Rolling::weak(value))] == 0) {
      value = rolling.roll(value, bytes[p - base], bytes[p - base + block]);
      ++p;
    }
  }
};

}  // namespace

Status find_blocks(platform::File& old, const std::vector<Span>& regions, Sought& sought) {
  sought.source.assign(sought.sums.size(), not_found);
  if (sought.sums.empty()) return {};
  Scan scan(old, sought);
  for (const auto& region : regions)
    if (auto scanned = scan.region(region); !scanned) return scanned;
  return {};
}

}  // namespace update::delta
