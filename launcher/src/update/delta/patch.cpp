#include "update/delta/patch.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <thread>

#include "platform/file.h"
#include "platform/platform.h"
#include "text.h"
#include "update/delta/block_index.h"
#include "update/delta/hashing.h"
#include "update/delta/match.h"
#include "update/delta/ranges.h"
#include "update/delta/spread.h"
#include "update/delta/zstd_fetch.h"
#include "update/net/download.h"
#include "update/net/transfer.h"
#include "update/sha256.h"

namespace update::delta {
namespace {

using Spans = std::vector<Span>;

// Unfetched gaps shorter than this between two missing ranges are fetched with them: a part of a
// multipart answer costs about a hundred bytes of head.
constexpr std::uint64_t join_gap = 192;
// How far, in bytes fetched, the record of a partial file may lag behind it.
constexpr std::uint64_t record_every = 1ull << 20;
// Memory bounds, whatever an index says: at most this many coarse blocks (8 GiB at the published
// size; larger files are fetched whole) and fine blocks (128 MiB of a file the coarse blocks left open;
// beyond that the bytes are fetched).
constexpr std::uint64_t coarse_limit = 1u << 19;
constexpr std::uint64_t fine_budget = 1u << 18;
// A patch that fetches more than this share of the file (index included) is not worth its assembly:
// the whole file comes over the same connections in about the same time.
constexpr double worth_patching = 0.7;

Spans merged(Spans spans, std::uint64_t gap = 0) {
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
  Spans out;
  for (const auto& s : spans) {
    if (s.to <= s.from) continue;
    if (!out.empty() && s.from <= out.back().to + gap)
      out.back().to = std::max(out.back().to, s.to);
    else
      out.push_back(s);
  }
  return out;
}

// [0, size) less the spans (sorted, merged).
Spans complement(const Spans& spans, std::uint64_t size) {
  Spans out;
  std::uint64_t cursor = 0;
  for (const auto& s : spans) {
    if (s.from > cursor) out.push_back({cursor, std::min(s.from, size)});
    cursor = std::max(cursor, s.to);
  }
  if (cursor < size) out.push_back({cursor, size});
  return out;
}

bool inside(const Spans& spans, const Span& span) {
  auto it = std::upper_bound(spans.begin(), spans.end(), span.from,
                             [](std::uint64_t v, const Span& s) { return v < s.from; });
  return it != spans.begin() && std::prev(it)->to >= span.to;
}

// The counters as this attempt changed them, so a failed attempt leaves them as they were: bytes that
// come over the wire count as done; bytes that need not come leave the total.
struct Tally {
  Shared* shared = nullptr;
  // Several connections add to it at once while a patch's ranges are spread over them.
  std::atomic<std::uint64_t> done = 0;
  std::atomic<std::int64_t> total = 0;
  void grow(std::uint64_t n) {
    shared->bytes_total.fetch_add(n);
    total += static_cast<std::int64_t>(n);
  }
  void shrink(std::uint64_t n) {
    shared->bytes_total.fetch_sub(n);
    total -= static_cast<std::int64_t>(n);
  }
  void got(std::uint64_t n) {
    shared->bytes_done.fetch_add(n);
    done += n;
  }
  void undo() {
    shared->bytes_done.fetch_sub(done.exchange(0));
    auto was = total.exchange(0);
    if (was > 0) shared->bytes_total.fetch_sub(static_cast<std::uint64_t>(was));
    if (was < 0) shared->bytes_total.fetch_add(static_cast<std::uint64_t>(-was));
  }
};

void write_record(const std::filesystem::path& record, const Spans& filled) {
  std::string text;
  for (const auto& s : filled) text += std::to_string(s.from) + " " + std::to_string(s.to) + "\n";
  auto temporary = record;
  temporary += ".tmp";
  // Without a record the partial file counts as held only up to its first gap: slower, never wrong.
  if (!write_file(temporary, text) || !platform::rename_replace(temporary, record)) platform::remove_name(temporary);
}

void forget(const std::filesystem::path& part, const std::filesystem::path& record) {
  platform::remove_name(part);
  platform::remove_name(record);
}

// A run of the new file that the old file holds.
struct Local {
  std::uint64_t to = 0;    // offset in the new file
  std::uint64_t from = 0;  // offset in the old file
  std::uint64_t length = 0;
};

std::vector<Local> joined(std::vector<Local> pieces) {
  std::sort(pieces.begin(), pieces.end(), [](const Local& a, const Local& b) { return a.to < b.to; });
  std::vector<Local> out;
  for (const auto& p : pieces)
    if (!out.empty() && out.back().to + out.back().length == p.to && out.back().from + out.back().length == p.from)
      out.back().length += p.length;
    else
      out.push_back(p);
  return out;
}

Result<std::uint64_t> size_of(platform::File& file) { return platform::length(file); }

// Copies bytes from one file to another (or only reads them, with no target), handing them to the hash.
Status pass(platform::File& from, std::uint64_t from_at, platform::File* to, std::uint64_t to_at, std::uint64_t length,
            Hashing& hashing) {
  while (length > 0) {
    auto buffer = hashing.space();
    auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size()));
    auto n = platform::read_at(from, from_at, buffer.first(want));
    if (!n) return failure(n.error());
    if (*n != want) return failure(platform::display(from.path) + ": shorter than expected");
    if (to)
      if (auto written = platform::write_at(*to, to_at, buffer.first(want)); !written) return written;
    hashing.filled(want);
    from_at += want;
    to_at += want;
    length -= want;
  }
  return {};
}

// A copy of the listed content from another path the stored list vouches for.
bool reuse(Context& context, const Entry& entry, const std::filesystem::path& destination, Shared& shared) {
  std::call_once(context.vouched_once, [&] {
    for (const auto& [path, known] : context.stored)
      if (digest_text(known.hash)) context.vouched.emplace(known.hash, path);
  });
  auto [first, last] = context.vouched.equal_range(entry.hash);
  for (auto it = first; it != last; ++it) {
    auto source = context.dir / local(it->second);
    if (source == destination) continue;
    auto in = platform::open_read(source);
    if (!in) continue;
    auto length = size_of(*in);
    if (!length || *length != entry.size) continue;
    std::error_code error;
    if (destination.has_parent_path()) std::filesystem::create_directories(destination.parent_path(), error);
    auto part = partial_path(destination, entry);
    auto out = platform::open_write(part, platform::Create::Fresh);
    if (!out) continue;
    Hashing hashing;
    bool copied = pass(*in, 0, &*out, 0, entry.size, hashing).has_value();
    copied = copied && hex(hashing.finish()) == entry.hash;
    copied = platform::close(*out).has_value() && copied;
    (void)platform::close(*in);
    if (copied) platform::remove_name(record_path(part));
    if (copied && platform::place_file(part, destination)) {
      shared.bytes_total.fetch_sub(entry.size);
      return true;
    }
    platform::remove_name(part);
    platform::remove_name(record_path(part));
  }
  return false;
}

std::span<const unsigned char> as_bytes(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// One attempt at a differential download, step by step. Each step either goes on or ends the attempt
// with its outcome; `mirror` when the base address is not the configured one.
struct Attempt {
  using Step = std::expected<void, Patched>;

  Attempt(Context& context, Client& client, const std::string& base, bool mirror, const std::string& path,
          const Entry& entry, const std::filesystem::path& destination, Shared& shared)
      : context(context),
        client(client),
        base(base),
        mirror(mirror),
        path(path),
        entry(entry),
        destination(destination),
        tally{&shared} {}

  Context& context;
  Client& client;
  const std::string& base;
  bool mirror;
  const std::string& path;
  const Entry& entry;
  const std::filesystem::path& destination;
  const std::uint64_t size = entry.size;
  const std::filesystem::path part = partial_path(destination, entry);
  const std::filesystem::path record = record_path(part);
  const std::string index_address = url_for(base, index_path(entry.hash));
  Tally tally;

  platform::File old, out;
  std::uint64_t old_size = 0;
  Spans filled;  // what the partial file held before this attempt
  Header header;
  std::uint64_t index_length = 0;
  std::vector<Sums> coarse_sums;
  std::vector<Local> pieces;  // runs of the new file the old file holds
  Spans have, old_used;       // the new file's bytes at hand; the old file's bytes used for them
  Spans fetched;              // what this attempt received

  std::unexpected<Patched> fall_back(const std::string& why) {
    tally.undo();
    forget(part, record);
    return std::unexpected(Patched{Outcome::fallback, why, false});
  }
  std::unexpected<Patched> broke(const std::string& message) {
    if (is_unusable(message)) return fall_back(message);
    return source_failed(message);
  }
  std::unexpected<Patched> source_failed(const std::string& message) {
    tally.undo();
    std::error_code ignored;
    return std::unexpected(Patched{Outcome::failed, message, std::filesystem::exists(part, ignored)});
  }

  Step open_files() {
    auto opened = platform::open_read(destination);
    if (!opened) return fall_back(opened.error());
    old = std::move(*opened);
    auto length = size_of(old);
    if (!length) return fall_back(length.error());
    old_size = *length;
    for (auto [from, at] : held(part, size)) filled.push_back({from, at});
    filled = merged(filled);
    auto partial = platform::open_write(part, filled.empty() ? platform::Create::Fresh : platform::Create::Existing);
    if (!partial) return fall_back(partial.error());
    out = std::move(*partial);
    // Bytes land all over the partial file: from now on its record says which of them it holds, and a
    // partial file without one is never taken to hold more than its first bytes.
    write_record(record, filled);
    return {};
  }

  // The index's head and coarse sums, in one request.
  Step fetch_coarse_sums() {
    if (size / coarse_block > coarse_limit) return fall_back("too large for a patch");
    std::string index(header_size + size / coarse_block * sums_size, '\0');
    auto into_index = [&](std::uint64_t offset, std::span<const unsigned char> bytes) -> Status {
      if (offset + bytes.size() > index.size())
        return failure(std::string(unusable) + "index: more than was asked for");
      std::memcpy(index.data() + offset, bytes.data(), bytes.size());
      received(bytes.size());
      return {};
    };
    auto length = fetch_spans(client, index_address, {{0, index.size()}}, {std::nullopt, &context.single}, into_index);
    if (!length) {
      // A mirror may merely lag behind: only the base address tells that no index is published, and
      // another source is asked for it.
      if (mirror) return source_failed(length.error());
      if (length.error() == std::string(unusable) + "http status: 404") context.no_index.store(true);
      return broke(length.error());
    }
    auto read = read_header(as_bytes(index));
    if (!read || read->size != size || *length != read->index_size()) return fall_back("index: not one of this file");
    header = *read;
    index_length = *length;
    if (header.coarse_count() > coarse_limit) return fall_back("index: too many blocks");
    if (header.fine_table() > index.size()) {
      auto had = index.size();
      index.resize(header.fine_table());
      auto rest =
          fetch_spans(client, index_address, {{had, index.size()}}, {index_length, &context.single}, into_index);
      if (!rest) return broke(rest.error());
    }
    coarse_sums = read_sums(as_bytes(index).subspan(header_size, header.fine_table() - header_size));
    return {};
  }

  // Every coarse block not held yet is sought anywhere in the old file.
  Step find_coarse_blocks() {
    Sought coarse{header.coarse, {}, {}, {}};
    for (std::uint64_t i = 0; i < coarse_sums.size(); ++i) {
      if (inside(filled, {i * header.coarse, (i + 1) * header.coarse})) continue;
      coarse.number.push_back(i);
      coarse.sums.push_back(coarse_sums[i]);
    }
    coarse_sums = {};
    if (auto found = find_blocks(old, {{0, old_size}}, coarse); !found) return fall_back(found.error());
    have = filled;
    for (std::size_t k = 0; k < coarse.number.size(); ++k) {
      if (coarse.source[k] == not_found) continue;
      pieces.push_back({coarse.number[k] * header.coarse, coarse.source[k], header.coarse});
      have.push_back({coarse.number[k] * header.coarse, (coarse.number[k] + 1) * header.coarse});
      old_used.push_back({coarse.source[k], coarse.source[k] + header.coarse});
    }
    have = merged(have);
    return {};
  }

  // Where the coarse blocks found nothing, fine sums of just those regions, sought in the parts of the
  // old file no coarse block came from (an entry that moved keeps its edges there).
  Step find_fine_blocks() {
    Spans fine_index;
    Sought fine{header.fine, {}, {}, {}};
    std::uint64_t budget = fine_budget;
    for (const auto& open : complement(have, size)) {
      std::uint64_t first = (open.from + header.fine - 1) / header.fine, last = open.to / header.fine;
      if (last <= first || budget == 0) continue;
      last = std::min(last, first + budget);
      budget -= last - first;
      fine_index.push_back({header.fine_table() + first * sums_size, header.fine_table() + last * sums_size});
      for (auto j = first; j < last; ++j) fine.number.push_back(j);
    }
    if (fine_index.empty()) return {};
    auto bytes = fetch_fine_sums(fine_index, fine.number.size());
    if (!bytes) return broke(bytes.error());
    fine.sums = read_sums(as_bytes(*bytes));
    if (auto found = find_blocks(old, complement(merged(old_used), old_size), fine); !found)
      return fall_back(found.error());
    for (std::size_t k = 0; k < fine.number.size(); ++k) {
      if (fine.source[k] == not_found) continue;
      pieces.push_back({fine.number[k] * header.fine, fine.source[k], header.fine});
      have.push_back({fine.number[k] * header.fine, (fine.number[k] + 1) * header.fine});
    }
    have = merged(have);
    return {};
  }

  // The fine sums of the index's spans, one after the other.
  Result<std::string> fetch_fine_sums(const Spans& fine_index, std::size_t count) {
    std::string bytes(count * sums_size, '\0');
    // The fine sums arrive at their place in the index; each span maps to its place in `bytes`.
    std::vector<std::uint64_t> starts;
    std::uint64_t at = 0;
    for (const auto& s : fine_index) {
      starts.push_back(at);
      at += s.to - s.from;
    }
    auto into_fine = [&](std::uint64_t offset, std::span<const unsigned char> chunk) -> Status {
      auto it = std::upper_bound(fine_index.begin(), fine_index.end(), offset,
                                 [](std::uint64_t v, const Span& s) { return v < s.from; });
      if (it == fine_index.begin() || offset + chunk.size() > std::prev(it)->to)
        return failure(std::string(unusable) + "index: more than was asked for");
      auto k = static_cast<std::size_t>(std::prev(it) - fine_index.begin());
      std::memcpy(bytes.data() + starts[k] + (offset - fine_index[k].from), chunk.data(), chunk.size());
      received(chunk.size());
      return {};
    };
    auto got =
        fetch_spread(client, context.offers, index_address, fine_index, {index_length, &context.single}, into_fine);
    if (!got) return failure(got.error());
    return bytes;
  }

  // The rest comes over the wire, spread over the run's connections; what does not leaves the byte
  // total. A patch that would fetch nearly all of the file leaves it to the whole-file download, which
  // costs no search and no assembly.
  Step fetch_missing() {
    pieces = joined(std::move(pieces));
    Spans missing = merged(complement(have, size), join_gap);
    std::uint64_t coming = 0;
    for (const auto& s : missing) coming += s.to - s.from;
    if (static_cast<double>(coming + tally.done.load()) > worth_patching * static_cast<double>(size))
      return fall_back("a patch would fetch nearly all of the file");
    tally.shrink(size - coming);
    std::uint64_t unrecorded = 0;
    std::mutex noting;  // the connections share the list of fetched bytes and its record
    auto into_file = [&](std::uint64_t offset, std::span<const unsigned char> chunk) -> Status {
      if (offset + chunk.size() > size) return failure(std::string(unusable) + "an answer beyond the file's end");
      if (auto written = platform::write_at(out, offset, chunk); !written) return written;
      tally.got(chunk.size());
      std::lock_guard guard(noting);
      fetched.push_back({offset, offset + chunk.size()});
      unrecorded += chunk.size();
      if (unrecorded >= record_every) {
        unrecorded = 0;
        fetched = merged(std::move(fetched));
        note_held();
      }
      return {};
    };
    auto got = missing.empty() ? Result<std::uint64_t>(size)
                               : fetch_spread(client, context.offers, url_for(base, path), missing,
                                              {size, &context.single}, into_file);
    fetched = merged(std::move(fetched));
    note_held();
    if (!got) return broke(got.error());
    return {};
  }

  // In file order: blocks of the old file are written into place, and every byte is hashed once.
  Step assemble() {
    Hashing hashing;
    std::uint64_t cursor = 0;
    for (const auto& piece : pieces) {
      if (piece.to > cursor)
        if (auto read = pass(out, cursor, nullptr, 0, piece.to - cursor, hashing); !read) return broke(read.error());
      std::uint64_t start = std::max(piece.to, cursor), end = piece.to + piece.length;
      if (end <= start) continue;
      if (auto copied = pass(old, piece.from + (start - piece.to), &out, start, end - start, hashing); !copied)
        return broke(copied.error());
      cursor = end;
    }
    if (cursor < size)
      if (auto read = pass(out, cursor, nullptr, 0, size - cursor, hashing); !read) return broke(read.error());
    if (hex(hashing.finish()) != entry.hash) return fall_back("hash mismatch");
    return {};
  }

  Patched place() {
    (void)platform::close(old);
    if (auto closed = platform::close(out); !closed) return broke(closed.error()).error();
    // Verified whole, the partial file needs no record: should the run stop before the file is in place,
    // the next one finds it whole, and once it is placed no record stays behind it.
    platform::remove_name(record);
    if (auto moved = platform::place_file(part, destination); !moved)
      return Patched{Outcome::failed, moved.error(), true};
    return Patched{Outcome::placed, {}, false};
  }

  // Index bytes count as both coming and come.
  void received(std::uint64_t n) {
    tally.grow(n);
    tally.got(n);
  }
  void note_held() {
    auto now = filled;
    now.insert(now.end(), fetched.begin(), fetched.end());
    write_record(record, merged(now));
  }
};

Patched attempt(Context& context, Client& client, const std::string& base, bool mirror, const std::string& path,
                const Entry& entry, const std::filesystem::path& destination, Shared& shared) {
  Attempt attempt(context, client, base, mirror, path, entry, destination, shared);
  for (auto step : {&Attempt::open_files, &Attempt::fetch_coarse_sums, &Attempt::find_coarse_blocks,
                    &Attempt::find_fine_blocks, &Attempt::fetch_missing, &Attempt::assemble})
    if (auto went_on = (attempt.*step)(); !went_on) return went_on.error();
  return attempt.place();
}

}  // namespace

bool defer_check(Context& context, const std::string& path, const Entry& entry) {
  auto known = context.stored.find(path);
  if (entry.size < index_min_size || context.no_index.load() || !digest_text(entry.hash) ||
      known == context.stored.end() || known->second.hash == entry.hash || !digest_text(known->second.hash))
    return false;
  std::lock_guard guard(context.deferred_lock);
  context.deferred.insert(path);
  return true;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> held(const std::filesystem::path& partial, std::uint64_t size) {
  std::error_code error;
  auto length = std::filesystem::file_size(partial, error);
  if (error || length > size) return {};
  auto record = record_path(partial);
  if (!std::filesystem::exists(record, error)) {
    if (length == 0) return {};
    return {{0, length}};
  }
  auto text = read_file(record);
  if (!text) return {};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  std::string_view rest = *text;
  std::uint64_t previous = 0;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    auto line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    auto space = line.find(' ');
    std::uint64_t from = 0, at = 0;
    if (space == std::string_view::npos) return {};
    auto a = std::from_chars(line.data(), line.data() + space, from);
    auto b = std::from_chars(line.data() + space + 1, line.data() + line.size(), at);
    if (a.ec != std::errc() || a.ptr != line.data() + space || b.ec != std::errc() ||
        b.ptr != line.data() + line.size() || from < previous || at < from || at > length)
      return {};
    if (at > from) out.emplace_back(from, at);
    previous = at;
  }
  return out;
}

static Patched patch(Context& context, Client& client, mirrors::Pool& sources, const std::string& path,
                     const Entry& entry, const std::filesystem::path& destination, Shared& shared, RetryDelays delays) {
  if (reuse(context, entry, destination, shared)) return {Outcome::placed, {}, false};
  std::error_code error;
  if (entry.size < index_min_size || context.no_index.load() || !digest_text(entry.hash) ||
      !std::filesystem::is_regular_file(destination, error) || std::filesystem::file_size(destination, error) == 0 ||
      error)
    return {};
  // A patch made from this very version first; else the block index.
  if (auto tried = fetch_zstd_patch(context, client, sources, path, entry, destination, shared, delays);
      tried.patched.outcome != Outcome::fallback || tried.next == Next::whole_file)
    return tried.patched;
  auto result = mirrors::over_sources(
      sources, delays, entry.size,
      [&](const std::string& base) {
        return attempt(context, client, base, base != sources.base(0), path, entry, destination, shared);
      },
      [](const Patched& result) {
        return result.outcome == Outcome::failed ? mirrors::Verdict::source_failed : mirrors::Verdict::done;
      });
  // Mirrors that have no index for the file (the base address no longer asked) leave the whole file.
  if (result.outcome == Outcome::failed && is_unusable(result.message)) return {};
  return result;
}

Patched fetch(Context& context, Client& client, mirrors::Pool& sources, const std::string& path, const Entry& entry,
              const std::filesystem::path& destination, Shared& shared, RetryDelays delays) {
  auto result = patch(context, client, sources, path, entry, destination, shared, delays);
  bool deferred;
  {
    std::lock_guard guard(context.deferred_lock);
    deferred = context.deferred.erase(path) > 0;
  }
  if (result.outcome != Outcome::fallback || !deferred) return result;
  // The check the run left to the patch: a file that is already the listed content stays.
  std::error_code error;
  if (std::filesystem::file_size(destination, error) != entry.size || error) return result;
  auto sum = sha256_file(destination);
  if (!sum || *sum != entry.hash) return result;
  shared.bytes_done.fetch_add(entry.size);
  return {Outcome::placed, {}, false};
}

}  // namespace update::delta
