// The publisher's side of patches, apart from the launcher's: only the publishing tool links zstd's
// compressor.
#include <zstd.h>

#include <algorithm>
#include <bit>
#include <memory>

#include "platform/platform.h"
#include "text.h"
#include "update/delta/zstd_patch.h"
#include "update/net/download.h"

namespace update::delta {
namespace {

// Must stay equal to the bytes read_patch_head compares, which come from a separate constant.
constexpr char magic[8] = {'D', 'H', 'Z', 'P', 'A', 'T', 'C', '1'};

// Lowest byte first, the order load64 reads: 513 becomes 01 02 and six zeros.
void put(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

struct CctxDeleter {
  void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

// The old window of a segment: the whole old file when it fits, else a window around the place that
// corresponds to the segment's (content grows or shrinks about evenly through a rebuilt file).
PatchRow window_for(std::uint64_t at, std::uint64_t new_size, std::uint64_t old_size) {
  // Every segment then gets the same window, which load_window reads from disk just once. The
  // frame length stays 0 until the segment is compressed.
  if (old_size <= patch_window) return {0, old_size, 0};
  // Scales the position by the two sizes: 256 MiB into a new file of 512 MiB corresponds to 512
  // MiB in an old one of 1024 MiB. Floating point keeps the product from overflowing 64 bits.
  auto centre =
      static_cast<std::uint64_t>(static_cast<long double>(at) * old_size / std::max<std::uint64_t>(new_size, 1));
  // The margin is (128 - 32) / 2 = 48 MiB on either side of the segment. With both files 1024 MiB
  // long, the segment at 320 MiB gets 272-400 MiB; the one at 992 MiB is held back to 896-1024
  // MiB, so the window stays full and inside the file. Starts never decrease as segments advance,
  // which lets load_window keep the shared bytes.
  std::uint64_t margin = (patch_window - patch_segment) / 2;
  std::uint64_t from = std::min(centre > margin ? centre - margin : 0, old_size - patch_window);
  return {from, patch_window, 0};
}

// What one patch being made holds: the files, the compressor and its buffers.
struct Maker {
  platform::File old, fresh, out;
  std::uint64_t old_size = 0, new_size = 0;
  std::unique_ptr<ZSTD_CCtx, CctxDeleter> context{ZSTD_createCCtx()};
  OldWindow window;
  std::vector<unsigned char> segment, frame;
  // Row i describes segment i; the rows wait here until head writes them out.
  std::vector<PatchRow> rows;

  Status write(std::span<const unsigned char> bytes, std::uint64_t at) {
    if (auto done = platform::write_at(out, at, bytes); !done) return done;
    return {};
  }

  // Must be called for segments 0, 1, 2 and so on: rows are appended in call order and frame_at
  // moves on by each frame's length, while the reader finds frames only by adding up those
  // lengths.
  Status compress_segment(std::size_t i, int level, std::uint64_t& frame_at) {
    std::uint64_t at = i * patch_segment;
    auto length = static_cast<std::size_t>(std::min(patch_segment, new_size - at));
    segment.resize(length);
    auto read = platform::read_at(fresh, at, segment);
    if (!read) return failure(read.error());
    // The size was taken when the file was opened, so fewer bytes than it promises are treated as
    // a change to the file.
    if (*read != length) return failure(platform::display(fresh.path) + ": changed while it was read");
    PatchRow row = window_for(at, new_size, old_size);
    if (auto loaded = load_window(old, row.window_from, row.window_length, window); !loaded) return loaded;
    // The window must reach from the segment's end back over the whole old window.
    int window_log = std::max(10, static_cast<int>(std::bit_width(row.window_length + length)));
    // Clears the previous segment's parameters along with its session, so all of them are set
    // again below.
    ZSTD_CCtx_reset(context.get(), ZSTD_reset_session_and_parameters);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, level);
    // A window of 128 MiB plus a segment of 32 MiB gives a log of 28, a reach of 256 MiB. The cap
    // of 30 equals the limit apply_patch sets on its decompressor; raising it here alone could
    // produce frames the launcher refuses.
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_windowLog, std::min(window_log, 30));
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_enableLongDistanceMatching, 1);
    // zstd checks this sum while decompressing, so a damaged segment can fail in apply_patch
    // before it is written out.
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1);
    ZSTD_CCtx_refPrefix(context.get(), window.bytes.get(), window.size);
    // The bound is zstd's worst case, so even incompressible content fits. read_patch_head limits
    // frames by the same function.
    frame.resize(ZSTD_compressBound(length));
    auto made = ZSTD_compress2(context.get(), frame.data(), frame.size(), segment.data(), length);
    if (ZSTD_isError(made)) return failure(std::string("zstd: ") + ZSTD_getErrorName(made));
    row.frame_length = made;
    rows.push_back(row);
    if (auto done = write(std::span(frame.data(), made), frame_at); !done) return done;
    frame_at += made;
    return {};
  }

  // The order of the values must match the offsets read_patch_head uses. Three segments give 40 +
  // 3 * 24 = 112 bytes, exactly the gap make_patch leaves before the first frame.
  std::string head() const {
    std::string out(magic, sizeof magic);
    for (auto value : {new_size, old_size, patch_segment, static_cast<std::uint64_t>(rows.size())}) put(out, value);
    for (const auto& row : rows)
      for (auto value : {row.window_from, row.window_length, row.frame_length}) put(out, value);
    return out;
  }
};

Status open_files(Maker& maker, const std::filesystem::path& old_file, const std::filesystem::path& new_file,
                  const std::filesystem::path& temporary) {
  auto old = platform::open_read(old_file);
  if (!old) return failure(old.error());
  maker.old = std::move(*old);
  auto fresh = platform::open_read(new_file);
  if (!fresh) return failure(fresh.error());
  maker.fresh = std::move(*fresh);
  auto out = platform::open_write(temporary, platform::Create::Fresh);
  if (!out) return failure(out.error());
  maker.out = std::move(*out);
  auto old_size = platform::length(maker.old);
  auto new_size = platform::length(maker.fresh);
  if (!old_size) return failure(old_size.error());
  if (!new_size) return failure(new_size.error());
  // These lengths fix the number of segments, the windows and the head for the whole run.
  maker.old_size = *old_size;
  maker.new_size = *new_size;
  // The compressor is created with the Maker, which cannot report a failure itself, so it is
  // checked here before first use.
  if (!maker.context) return failure("zstd: out of memory");
  return {};
}

}  // namespace

Result<PatchMade> make_patch(const std::filesystem::path& old_file, const std::filesystem::path& new_file,
                             const std::filesystem::path& target, int level) {
  auto temporary = target;
  temporary += ".tmp";
  Maker maker;
  // Gathering the steps in one lambda brings every early return to the single cleanup below.
  auto made = [&]() -> Status {
    if (auto opened = open_files(maker, old_file, new_file, temporary); !opened) return opened;
    std::size_t count = static_cast<std::size_t>((maker.new_size + patch_segment - 1) / patch_segment);
    // The frames go after the head, whose length the number of segments fixes.
    std::uint64_t frame_at = patch_head_size + count * patch_row_size;
    for (std::size_t i = 0; i < count; ++i)
      if (auto done = maker.compress_segment(i, level, frame_at); !done) return done;
    // Written last, since the frame lengths in its rows are known only once every segment is
    // compressed.
    auto head = maker.head();
    if (auto done = maker.write(std::span(reinterpret_cast<const unsigned char*>(head.data()), head.size()), 0); !done)
      return done;
    return platform::close(maker.out);
  }();
  if (!made) {
    // Opening can fail before there is an output, so it is closed only when held, and before its
    // name is removed.
    if (maker.out) (void)platform::close(maker.out);
    platform::remove_name(temporary);
    return failure(made.error());
  }
  // Hash and size are taken under the temporary name, so the target is replaced only by a finished
  // patch whose details are already known.
  auto sum = sha256_file(temporary);
  if (!sum) return failure(sum.error());
  std::error_code error;
  auto size = std::filesystem::file_size(temporary, error);
  if (error) return failure(platform::display(temporary) + ": " + error.message());
  if (auto moved = platform::rename_replace(temporary, target); !moved) return failure(moved.error());
  return PatchMade{size, *sum};
}

}  // namespace update::delta
