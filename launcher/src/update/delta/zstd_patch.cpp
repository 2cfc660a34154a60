/*
 * Rebuilds a new file from an old one and a patch. apply_patch_file opens the files, has
 * read_patch_head check the sizes and every row against the memory bounds, then runs apply_patch,
 * which decompresses one frame at a time with a window of the old file as zstd's reference.
 * load_window carries that window from segment to segment, and each finished segment goes both to
 * the output and to the hashing. The digest is returned, not judged: the caller compares it.
 */
#include "update/delta/zstd_patch.h"

#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/platform.h"
#include "update/delta/block_index.h"
#include "update/delta/hashing.h"
#include "update/net/download.h"

namespace update::delta {
namespace {

// The maker writes the same eight bytes from its own copy; a change on one side alone makes its
// patches refused here.
constexpr char magic[8] = {'D', 'H', 'Z', 'P', 'A', 'T', 'C', '1'};

// Builds the value from the highest byte down, so neither the host's byte order nor alignment
// matters: bytes 01 02 followed by six zeros give 513.
std::uint64_t load64(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

struct DctxDeleter {
  void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

// A read may return fewer bytes than asked, hence the loop. Zero bytes while some are still wanted
// means the file has ended, which must fail or the loop would never finish. An empty span succeeds
// without reading.
Status read_exactly(platform::File& file, std::uint64_t at, std::span<unsigned char> bytes) {
  while (!bytes.empty()) {
    auto n = platform::read_at(file, at, bytes);
    if (!n) return failure(n.error());
    if (*n == 0) return failure(platform::display(file.path) + ": shorter than expected");
    at += *n;
    bytes = bytes.subspan(*n);
  }
  return {};
}

}  // namespace

std::string patch_path(std::string_view old_hash, std::string_view new_hash) {
  std::string out(index_folder);
  out += '/';
  out += old_hash;
  out += '-';
  out += new_hash;
  out += ".patch";
  return out;
}

std::string patches_path(std::string_view new_hash) {
  std::string out(index_folder);
  out += '/';
  out += new_hash;
  out += ".patches";
  return out;
}

Result<PatchHead> read_patch_head(platform::File& patch, std::uint64_t new_size, std::uint64_t old_size) {
  unsigned char head[patch_head_size];
  if (auto read = read_exactly(patch, 0, head); !read) return failure(read.error());
  if (std::memcmp(head, magic, sizeof magic) != 0) return failure("patch: not a patch");
  PatchHead out{load64(head + 8), load64(head + 16), load64(head + 24), {}};
  std::uint64_t count = load64(head + 32);
  if (out.new_size != new_size || out.old_size != old_size) return failure("patch: made for other files");
  // The count must be the new size divided by the segment, rounded up: 70 MiB in segments of 32
  // MiB needs exactly 3 rows, an empty file none. apply_patch relies on this when it derives each
  // segment's place and length from its index.
  if (out.segment == 0 || out.segment > patch_segment || count != (new_size + out.segment - 1) / out.segment)
    return failure("patch: segments this launcher does not take");
  std::vector<unsigned char> rows(count * patch_row_size);
  if (auto read = read_exactly(patch, patch_head_size, rows); !read) return failure(read.error());
  auto length = platform::length(patch);
  if (!length) return failure(length.error());
  std::uint64_t end = patch_head_size + rows.size();
  for (std::uint64_t i = 0; i < count; ++i) {
    const unsigned char* row = rows.data() + i * patch_row_size;
    // The checks below subtract only after the start is known to lie within the old file, so huge
    // values in a row cannot wrap a sum round. The frame is held against what remains of the patch
    // after the frames before it.
    PatchRow r{load64(row), load64(row + 8), load64(row + 16)};
    // Bounds first: a window or frame past them would take memory the launcher does not give.
    if (r.window_length > patch_window || r.window_from > old_size || r.window_length > old_size - r.window_from ||
        r.frame_length > ZSTD_compressBound(out.segment) || r.frame_length > *length - std::min(*length, end))
      return failure("patch: a segment out of bounds");
    end += r.frame_length;
    out.rows.push_back(r);
  }
  // The frames must fill the patch to its last byte; nothing may follow them.
  if (end != *length) return failure("patch: its length differs from its segments'");
  return out;
}

// Holding 0-128 MiB and asked for 16-144 MiB, it moves 112 MiB to the front and reads only the
// last 16 MiB. The same window again reads nothing; a start before the held bytes or past them
// reads everything. The new range is recorded before the read, so after a failure the window must
// not be used again.
Status load_window(platform::File& file, std::uint64_t from, std::uint64_t length, OldWindow& window) {
  std::uint64_t held_to = window.from + window.size;
  std::uint64_t kept = 0;
  // Moving forward over bytes already held: they move to the front, only the new ones are read.
  if (from >= window.from && from < held_to) {
    kept = std::min(held_to - from, length);
    // Source and destination can overlap, so memcpy would not do. The move also comes before any
    // growth, because the copy into a larger buffer takes the kept bytes from the front.
    if (from != window.from) std::memmove(window.bytes.get(), window.bytes.get() + (from - window.from), kept);
  }
  if (length > window.capacity) {
    auto larger = platform::large_buffer(length);
    if (kept > 0) std::memcpy(larger.get(), window.bytes.get(), kept);
    window.bytes = std::move(larger);
    window.capacity = length;
  }
  window.size = length;
  window.from = from;
  return read_exactly(file, from + kept, std::span(window.bytes.get() + kept, length - kept));
}

Status apply_patch(platform::File& patch, const PatchHead& head, platform::File& old, platform::File& out,
                   const std::function<void(std::span<const unsigned char>)>& sink) {
  std::unique_ptr<ZSTD_DCtx, DctxDeleter> context(ZSTD_createDCtx());
  if (!context) return failure("patch: out of memory");
  // The frames name windows up to the segment and its old window; their memory is ours, not zstd's.
  ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, 30);
  OldWindow window;
  // Neither buffer is zeroed: the frame is read into it whole, the segment decompressed into it whole.
  auto segment = platform::large_buffer(head.segment);
  platform::LargeBuffer frame;
  std::uint64_t frame_room = 0;
  std::uint64_t frame_at = head.frames_at();
  for (std::size_t i = 0; i < head.rows.size(); ++i) {
    const auto& row = head.rows[i];
    std::uint64_t at = i * head.segment;
    // The last segment may be shorter: of 70 MiB, the third starts at 64 MiB and has 6 MiB.
    auto length = static_cast<std::size_t>(std::min(head.segment, head.new_size - at));
    // The frame buffer only grows, so a smaller frame reuses the room of a larger one.
    if (row.frame_length > frame_room) {
      frame = platform::large_buffer(row.frame_length);
      frame_room = row.frame_length;
    }
    auto compressed = std::span(frame.get(), row.frame_length);
    if (auto read = read_exactly(patch, frame_at, compressed); !read) return read;
    frame_at += row.frame_length;
    if (auto loaded = load_window(old, row.window_from, row.window_length, window); !loaded) return loaded;
    // zstd applies a prefix to the next frame only and refers to it without copying, so it is set
    // for each segment and the window must stay unchanged until the frame is decompressed.
    ZSTD_DCtx_refPrefix(context.get(), window.bytes.get(), window.size);
    auto made = ZSTD_decompressDCtx(context.get(), segment.get(), length, compressed.data(), compressed.size());
    if (ZSTD_isError(made)) return failure(std::string("patch: ") + ZSTD_getErrorName(made));
    if (made != length) return failure("patch: a segment of the wrong length");
    auto bytes = std::span<const unsigned char>(segment.get(), length);
    if (auto written = platform::write_at(out, at, bytes); !written) return written;
    // The segment buffer is overwritten in the next round, so the sink must be done with these
    // bytes, or have copied them, when it returns.
    sink(bytes);
  }
  return {};
}

Result<std::string> apply_patch_file(const std::filesystem::path& patch, const std::filesystem::path& old,
                                     const std::filesystem::path& out, std::uint64_t new_size) {
  auto in = platform::open_read(patch);
  if (!in) return failure(in.error());
  auto reference = platform::open_read(old);
  if (!reference) return failure(reference.error());
  auto old_size = platform::length(*reference);
  if (!old_size) return failure(old_size.error());
  auto head = read_patch_head(*in, new_size, *old_size);
  if (!head) return failure(head.error());
  // Opened only after the head has passed, so a refused patch neither creates nor truncates the
  // output.
  auto written = platform::open_write(out, platform::Create::Fresh);
  if (!written) return failure(written.error());
  // The result is hashed on a thread of its own while the next segments are decompressed.
  Hashing hashing;
  auto applied = apply_patch(*in, *head, *reference, *written, [&](std::span<const unsigned char> bytes) {
    // The hashing hands out room in pieces that may be smaller than a segment, so the bytes are
    // copied across in as many steps as it takes.
    while (!bytes.empty()) {
      auto space = hashing.space();
      auto n = std::min(space.size(), bytes.size());
      std::copy_n(bytes.begin(), n, space.begin());
      hashing.filled(n);
      bytes = bytes.subspan(n);
    }
  });
  // Closed before either result is examined, so the file is closed after a failed application too;
  // that failure is then reported ahead of one from closing.
  auto closed = platform::close(*written);
  if (!applied) return failure(applied.error());
  if (!closed) return failure(closed.error());
  return hex(hashing.finish());
}

}  // namespace update::delta
