/*
 * Turns a file into its block index, keeps the served folder of indexes in step with the file
 * list, and reads headers and sums back. make_index takes a rolling value and a strong sum of each
 * whole fine block, joins the rolling values into the coarse block's, and puts a header before
 * both tables. publish_indexes removes stale entries, then runs make_index on worker threads for
 * the files still lacking one. Numbers are written low byte first and the checksum constants are
 * part of the format: changing either makes published indexes useless to existing readers.
 */
#include "update/delta/block_index.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <set>
#include <thread>

#include "platform/file.h"
#include "platform/platform.h"
#include "text.h"

namespace update::delta {
namespace {

constexpr char magic[8] = {'D', 'H', 'B', 'L', 'K', 'I', 'X', '1'};

// Each call advances the caller's state, so the order of calls decides which value a byte gets in
// the Rolling tables.
std::uint64_t splitmix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Squares the base once per exponent bit and multiplies in the set ones, modulo 2^64: exponent 5
// (binary 101) takes base^1 and base^4. Exponent 0 gives 1.
std::uint64_t power(std::uint64_t base, std::uint64_t exponent) {
  std::uint64_t out = 1;
  for (; exponent; exponent >>= 1, base *= base)
    if (exponent & 1) out *= base;
  return out;
}

std::uint64_t load64(const unsigned char* p) {
  std::uint64_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Copied rather than read through a cast pointer, since p may have any alignment.
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

std::uint32_t load32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// r must lie between 1 and 63: with 0 the right shift would be by 64, which is undefined.
std::uint64_t rotl(std::uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }

}  // namespace

std::string index_path(std::string_view hash) { return std::string(index_folder) + "/" + std::string(hash); }

Rolling::Rolling(std::uint32_t length) : length_(length) {
  // Fixed constants: the publisher and every launcher must compute the same values.
  std::uint64_t state = 0x4475736B68617262ull;
  // The oldest byte of a window has been multiplied once for every byte after it, length - 1
  // times; out_ holds that product ready for roll to subtract. For length 3 the value is
  // in_[a]*m^2 + in_[b]*m + in_[c].
  std::uint64_t leaving = power(multiplier, length - 1);
  for (int b = 0; b < 256; ++b) {
    in_[b] = splitmix(state);
    out_[b] = in_[b] * leaving;
  }
}

std::uint64_t Rolling::of(const unsigned char* bytes) const {
  std::uint64_t value = 0;
  for (std::uint32_t i = 0; i < length_; ++i) value = value * multiplier + in_[bytes[i]];
  return value;
}

// Moves the first value up by second_length places, as if those bytes had been appended to it. A
// first value of 0 leaves the second unchanged, so a chain of joins can start from 0.
std::uint64_t Rolling::join(std::uint64_t first, std::uint64_t second, std::uint32_t second_length) {
  return first * power(multiplier, second_length) + second;
}

std::uint32_t strong_sum(std::span<const unsigned char> bytes) {
  constexpr std::uint64_t p1 = 0x9E3779B185EBCA87ull, p2 = 0xC2B2AE3D27D4EB4Full;
  // Four lanes so the multiplications of neighbouring words overlap.
  std::uint64_t lanes[4] = {p1, p2, p1 ^ p2, bytes.size() * p1};
  std::size_t i = 0;
  const unsigned char* p = bytes.data();
  for (; i + 32 <= bytes.size(); i += 32)
    for (int k = 0; k < 4; ++k) lanes[k] = rotl(lanes[k] ^ (load64(p + i + 8 * k) * p2), 31) * p1;
  unsigned char tail[32] = {};
  std::memcpy(tail, p + i, bytes.size() - i);
  // Skipped when the length is a multiple of 32. For 40 bytes, one full round is followed by one
  // over the last 8 bytes and 24 zeros.
  if (i < bytes.size())
    for (int k = 0; k < 4; ++k) lanes[k] = rotl(lanes[k] ^ (load64(tail + 8 * k) * p2), 31) * p1;
  std::uint64_t h = rotl(lanes[0], 1) + rotl(lanes[1], 7) + rotl(lanes[2], 12) + rotl(lanes[3], 18);
  // Spreads the high bits downwards, because only the low 32 bits are returned.
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return static_cast<std::uint32_t>(h);
}

std::optional<Header> read_header(std::span<const unsigned char> bytes) {
  if (bytes.size() < header_size || std::memcmp(bytes.data(), magic, sizeof magic) != 0) return std::nullopt;
  Header header{load64(bytes.data() + 8), load32(bytes.data() + 16), load32(bytes.data() + 20)};
  // The lower bound also rules out zero, which would otherwise pass the bit test and then divide
  // by zero in the remainder below and in Header's counts.
  auto power_of_two = [](std::uint32_t v) { return v >= 64 && v <= (1u << 24) && (v & (v - 1)) == 0; };
  if (!power_of_two(header.coarse) || !power_of_two(header.fine) || header.coarse % header.fine != 0)
    return std::nullopt;
  return header;
}

std::vector<Sums> read_sums(std::span<const unsigned char> bytes) {
  // Bytes short of a whole entry are ignored: 20 bytes give two Sums.
  std::vector<Sums> out(bytes.size() / sums_size);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = {load32(bytes.data() + i * sums_size), load32(bytes.data() + i * sums_size + 4)};
  return out;
}

Result<std::string> make_index(const std::filesystem::path& file) {
  auto in = platform::open_read(file);
  if (!in) return failure(in.error());
  auto size = platform::length(*in);
  if (!size) return failure(size.error());
  const Header header{*size, coarse_block, fine_block};
  std::string coarse, fine;
  coarse.reserve(header.coarse_count() * sums_size);
  fine.reserve(header.fine_count() * sums_size);
  Rolling rolling(fine_block);
  const std::uint32_t per_coarse = coarse_block / fine_block;
  // Holds 64 coarse blocks (1 MiB), so a full read ends on a coarse boundary and the next one
  // starts at a new block.
  std::vector<unsigned char> buffer(coarse_block * 64);
  for (std::uint64_t at = 0; at < *size;) {
    auto n = platform::read_at(*in, at, buffer);
    if (!n) return failure(n.error());
    if (*n == 0) break;
    for (std::size_t c = 0; c + fine_block <= *n; c += coarse_block) {
      // A coarse block's rolling value joins those of its fine blocks.
      std::uint64_t joined = 0;
      std::uint32_t whole = 0;
      // Stops at the last whole fine block. A final 1300 bytes give two fine entries and leave 276
      // bytes without sums; whole is then 2, not 32, so no coarse entry is written.
      for (std::uint32_t f = 0; f < per_coarse && c + (f + 1) * fine_block <= *n; ++f, ++whole) {
        const unsigned char* block = buffer.data() + c + f * fine_block;
        std::uint64_t value = rolling.of(block);
        put(fine, Rolling::weak(value), 4);
        put(fine, strong_sum({block, fine_block}), 4);
        joined = Rolling::join(joined, value, fine_block);
      }
      if (whole == per_coarse) {
        put(coarse, Rolling::weak(joined), 4);
        // Unlike the rolling value, the strong sum cannot be joined from the fine ones and needs a
        // second pass over the block.
        put(coarse, strong_sum({buffer.data() + c, coarse_block}), 4);
      }
    }
    at += *n;
  }
  std::string out(magic, sizeof magic);
  put(out, header.size, 8);
  put(out, header.coarse, 4);
  put(out, header.fine, 4);
  return out + coarse + fine;
}

Status publish_indexes(const std::filesystem::path& root, const FileList& list, unsigned workers) {
  auto folder = root / std::string(index_folder);
  std::vector<std::pair<std::string, std::filesystem::path>> wanted;
  std::set<std::string> names;
  for (const auto& [path, entry] : list) {
    // Content listed under several paths is indexed once. Small files never enter names, so an
    // index left for one counts as stale below.
    if (entry.size < index_min_size || !names.insert(entry.hash).second) continue;
    wanted.emplace_back(entry.hash, root / local(path));
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return failure(platform::display(folder) + ": " + error.message());
  // Indexes of content no longer listed go; a launcher still working from the old list just fetches
  // its file whole. The patches and kept versions beside them are the publishing tool's to prune.
  std::vector<std::filesystem::path> stale;
  platform::list_folder(folder, [&](const platform::DirEntry& item) {
    std::string_view name = item.name;
    if (name.ends_with(".tmp")) name.remove_suffix(4);
    // The full name is looked up, so a leftover temporary goes even while its hash is still
    // listed. Names digest_text turns down stay.
    if (!item.directory && digest_text(name) && !names.contains(item.name)) stale.push_back(item.path);
  });
  for (const auto& path : stale) platform::remove_name(path);

  // One slot per file, sized before the threads start: each k is handed out once, so workers write
  // their own slots without a lock.
  std::vector<std::string> failures(wanted.size());
  std::atomic<std::size_t> next{0};
  {
    // Leaving this scope joins the threads, so failures is complete before it is read.
    std::vector<std::jthread> pool;
    for (unsigned i = 0; i < std::max(1u, workers); ++i)
      pool.emplace_back([&] {
        for (std::size_t k = next++; k < wanted.size(); k = next++) {
          auto target = folder / wanted[k].first;
          std::error_code ignored;
          if (std::filesystem::is_regular_file(target, ignored)) continue;
          auto index = make_index(wanted[k].second);
          if (!index) {
            failures[k] = index.error();
            continue;
          }
          // Written under another name first: a server never serves half an index.
          auto temporary = target;
          temporary += ".tmp";
          if (auto written = write_file(temporary, *index); !written)
            failures[k] = written.error();
          else if (auto moved = platform::rename_replace(temporary, target); !moved)
            failures[k] = moved.error();
        }
      });
  }
  // The first failure in list order, not in time; the other files have still been tried.
  for (const auto& message : failures)
    if (!message.empty()) return failure(message);
  return {};
}

}  // namespace update::delta
