#include "update/net/transfer.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/file.h"
#include "platform/platform.h"
#include "text.h"
#include "update/net/download.h"
#include "update/sha256.h"

namespace update {
namespace {

// How often, in bytes received, a file split over several connections notes which bytes it has.
constexpr std::uint64_t record_every = 8ull << 20;
// A run of bytes of the file: [from, to), written up to `at`. The first request of a file too small to
// be split is a plain GET whose piece is open: it ends where the body ends.
struct Piece {
  std::uint64_t from = 0;
  std::uint64_t at = 0;
  std::uint64_t to = 0;
  bool open = false;
  bool active = false;
  bool done = false;
  // Where the request in flight ends: the server sends up to here whatever happens to the piece, so a
  // split never cuts before it.
  std::uint64_t asked_to = 0;
};

// The connections that carry a large file together.
constexpr std::uint64_t first_request_parts = 4;

std::uint64_t remaining(const Piece& piece) { return piece.to > piece.at ? piece.to - piece.at : 0; }

// Where an idle connection would cut the piece: half of what is left, but never inside the request in
// flight, whose bytes the server sends anyway.
std::uint64_t split_point(const Piece& piece) { return std::max(piece.at + remaining(piece) / 2, piece.asked_to); }

// The bytes an idle connection would take over from the piece.
std::uint64_t share(const Piece& piece) {
  auto split = split_point(piece);
  return piece.done || piece.to <= split ? 0 : piece.to - split;
}

std::span<const unsigned char> as_bytes(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

}  // namespace

struct Job {
  std::string address;  // read and changed under `lock`: a mirror may take over between attempts
  std::filesystem::path destination;
  std::filesystem::path part;
  std::filesystem::path record;
  Entry entry;
  JobSettings settings;

  // Guards the pieces and the flags below; held only to read or change them, never across I/O.
  std::mutex lock;
  std::condition_variable changed;  // a piece ended
  std::list<Piece> pieces;          // a list: pieces are split while others write through references
  int active = 0;
  bool restart = false;      // an answer the pieces cannot use: the file starts over with a plain GET
  bool no_split = false;     // the file is closing, or its server mishandles ranges
  bool local_error = false;  // the partial file could not be written
  std::uint64_t recorded = 0;

  // One writer of the record file at a time; held across that small write only.
  std::mutex record_lock;

  platform::File file;  // positioned writes of different pieces need no lock
  Sha256 digest;        // of the bytes [0, hashed), fed by the first piece while it writes in order
  std::uint64_t hashed = 0;
  std::atomic<std::uint64_t> tally{0};  // bytes this job has added to the counter
  bool resumed = false;                 // bytes of an earlier attempt or run are in the file
  bool whole_again = false;             // the one whole fetch after a resumed file failed its digest
};

namespace {

bool refused(const Job& job) { return job.settings.ranges_refused && job.settings.ranges_refused->load(); }

void count(Job& job, std::int64_t bytes) {
  if (bytes >= 0) {
    job.settings.counter->fetch_add(static_cast<std::uint64_t>(bytes));
    job.tally.fetch_add(static_cast<std::uint64_t>(bytes));
  } else {
    job.settings.counter->fetch_sub(static_cast<std::uint64_t>(-bytes));
    job.tally.fetch_sub(static_cast<std::uint64_t>(-bytes));
  }
}

// The record: one line "from at" per piece, the bytes [from, at) being written. It is only ever a
// lower bound of what the partial file holds, so a record from a killed run is safe to trust.
std::optional<std::vector<std::pair<std::uint64_t, std::uint64_t>>> read_record(const std::filesystem::path& path,
                                                                                std::uint64_t size) {
  // Our runs split a file into far fewer pieces; a longer record is not trusted (each hole would cost a request).
  constexpr std::size_t pieces_limit = 1024;
  auto text = read_file(path, pieces_limit * 42);
  if (!text) return std::nullopt;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> filled;
  std::string_view rest = *text;
  std::uint64_t previous_end = 0;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    std::uint64_t from = 0, at = 0;
    auto space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    auto a = std::from_chars(line.data(), line.data() + space, from);
    auto b = std::from_chars(line.data() + space + 1, line.data() + line.size(), at);
    if (a.ec != std::errc() || a.ptr != line.data() + space || b.ec != std::errc() ||
        b.ptr != line.data() + line.size())
      return std::nullopt;
    if (from < previous_end || at < from || at > size || filled.size() >= pieces_limit) return std::nullopt;
    filled.emplace_back(from, at);
    previous_end = at;
  }
  return filled;
}

void write_record(Job& job) {
  std::string text;
  {
    std::lock_guard guard(job.lock);
    if (job.pieces.size() < 2) return;
    for (const auto& piece : job.pieces) text += std::to_string(piece.from) + " " + std::to_string(piece.at) + "\n";
    job.recorded = job.tally.load();
  }
  std::lock_guard guard(job.record_lock);
  auto temporary = job.record;
  temporary += ".tmp";
  auto file = platform::open_write(temporary, platform::Create::Fresh);
  if (!file) return;
  // Without a record the partial file is continued from its first hole only: slower, never wrong.
  if (!platform::write_at(*file, 0, as_bytes(text)) || !platform::close(*file) ||
      !platform::rename_replace(temporary, job.record))
    platform::remove_name(temporary);
}

void forget_partial(Job& job) {
  if (job.file) (void)platform::close(job.file);
  platform::remove_name(job.part);
  platform::remove_name(job.record);
  job.digest = Sha256();
  job.hashed = 0;
  std::lock_guard guard(job.lock);
  job.pieces.clear();
}

Status make_parent(Job& job) {
  auto parent = job.destination.parent_path();
  if (parent.empty()) return {};
  std::error_code error;
  std::filesystem::create_directories(parent, error);
  if (!error) return {};
  job.local_error = true;
  return failure(platform::display(parent) + ": " + error.message());
}

// A folder (or anything but a file) standing at the partial file's name, such as one a list made for
// its own files, is stepped around rather than failing this file on every run; so is a file the list
// names, which would otherwise be taken for this file's beginning and renamed away.
void step_around(Job& job) {
  if (job.part != partial_path(job.destination, job.entry)) return;
  while (true) {
    std::error_code status_error;
    auto standing = std::filesystem::symlink_status(job.part, status_error);
    bool in_the_way = !status_error && std::filesystem::exists(standing) && !std::filesystem::is_regular_file(standing);
    if (!in_the_way && !(job.settings.listed && job.settings.listed(job.part))) return;
    job.part += "~";
    job.record = record_path(job.part);
  }
}

// The pieces of a partial file left for this content, as its record (or, without one, its length) says;
// the file stays open in the job when it holds any. Holes between the written runs are pieces too.
std::list<Piece> pieces_held(Job& job) {
  const std::uint64_t size = job.entry.size;
  std::list<Piece> pieces;
  auto existing = platform::open_write(job.part, platform::Create::Existing);
  if (!existing) return pieces;
  auto length = platform::length(*existing);
  std::optional<std::vector<std::pair<std::uint64_t, std::uint64_t>>> filled;
  if (length && *length <= size) {
    if (std::filesystem::exists(job.record))
      filled = read_record(job.record, std::min(size, *length));
    else
      filled.emplace(1, std::pair<std::uint64_t, std::uint64_t>{0, *length});
  }
  if (!filled || filled->empty()) return pieces;
  std::uint64_t cursor = 0;
  for (std::size_t i = 0; i < filled->size(); ++i) {
    auto [from, at] = (*filled)[i];
    std::uint64_t to = i + 1 < filled->size() ? (*filled)[i + 1].first : size;
    if (from > cursor) pieces.push_back({cursor, cursor, from});
    pieces.push_back({from, at, to});
    cursor = to;
  }
  job.file = std::move(*existing);
  return pieces;
}

// Nothing worth continuing: a new partial file, fetched with a plain request.
Status start_fresh(Job& job, std::list<Piece>& pieces) {
  if (job.file) (void)platform::close(job.file);
  platform::remove_name(job.record);
  auto created = platform::open_write(job.part, platform::Create::Fresh);
  if (!created) {
    job.local_error = true;
    return failure(created.error());
  }
  job.file = std::move(*created);
  pieces = {Piece{0, 0, job.entry.size, true}};
  return {};
}

// Opens the partial file: continues one left for this content, else starts a new one.
Status open_partial(Job& job) {
  if (auto made = make_parent(job); !made) return made;
  step_around(job);
  auto pieces = pieces_held(job);
  std::uint64_t have = 0;
  for (auto& piece : pieces) {
    have += piece.at - piece.from;
    piece.done = piece.at >= piece.to;
  }
  if (have == 0)
    if (auto fresh = start_fresh(job, pieces); !fresh) return fresh;
  job.resumed = have > 0;
  job.digest = Sha256();
  job.hashed = 0;
  // The counter holds exactly the bytes in the partial file (a verified file that could not be renamed
  // is opened again, and must not count twice).
  count(job, static_cast<std::int64_t>(have) - static_cast<std::int64_t>(job.tally.load()));
  std::lock_guard guard(job.lock);
  job.pieces = std::move(pieces);
  job.recorded = job.tally.load();
  return {};
}

// The file starts over from byte 0 with a plain request; called while no piece is active.
Status start_over(Job& job) {
  count(job, -static_cast<std::int64_t>(job.tally.load()));
  platform::remove_name(job.record);
  job.digest = Sha256();
  job.hashed = 0;
  job.resumed = false;
  {
    std::lock_guard guard(job.lock);
    // A piece that is fetching keeps its place: its request goes on from byte 0.
    if (job.pieces.size() == 1) {
      Piece& piece = job.pieces.front();
      piece = Piece{0, 0, job.entry.size, true, piece.active, false};
    } else {
      job.pieces = {Piece{0, 0, job.entry.size, true}};
    }
    job.restart = false;
  }
  if (auto cut = platform::truncate(job.file, 0); !cut) {
    job.local_error = true;
    return cut;
  }
  return {};
}

void refuse_ranges(Job& job) {
  if (job.settings.ranges_refused) job.settings.ranges_refused->store(true);
  std::lock_guard guard(job.lock);
  job.no_split = true;
}

// A body of unknown length is read one byte past the listed size at most: enough to know it is too long.
std::uint64_t past_listed(const Job& job) {
  return job.entry.size == std::numeric_limits<std::uint64_t>::max() ? job.entry.size : job.entry.size + 1;
}

// One request for bytes of a piece, written as they arrive. A piece that may still be split asks for
// half of what it has left at a time (a quarter at the file's start), so the second half can go to an idle connection without the
// server sending any of it twice; the rest of a piece too short to split is asked for in one request.
struct PieceFetch {
  Job& job;
  Piece& piece;
  std::uint64_t from = 0;
  std::optional<std::uint64_t> until;  // the request's end; none for a plain GET or a whole body
  std::string address;
  // A file too small to be split, from byte 0, is a plain GET: exactly what a server that knows no
  // ranges expects. So is every request once the server has shown that it ignores ranges.
  bool plain = false;
  bool first_piece = false;  // the piece that feeds the file's digest while it writes in order
  std::uint64_t skip = 0;    // bytes of a whole-file answer before this piece's own
  std::uint64_t gained = 0;

  PieceFetch(Job& job, Piece& piece) : job(job), piece(piece) {
    std::lock_guard guard(job.lock);
    from = piece.at;
    address = job.address;
    first_piece = piece.from == 0;
    bool ranges = !refused(job) && !job.no_split;
    bool may_split = ranges && remaining(piece) >= job.settings.split_from;
    plain = from == 0 && (!ranges || (piece.open && !may_split));
    if (plain) {
      piece.asked_to = std::numeric_limits<std::uint64_t>::max();
      return;
    }
    // The file's first request asks a quarter, not half: the half in flight could not be shared, and
    // the connection owning it would still be fetching long after the others had shared out the rest.
    std::uint64_t parts = piece.from == 0 && from == 0 && job.pieces.size() == 1 ? first_request_parts : 2;
    until = may_split ? from + remaining(piece) / parts : piece.to;
    piece.asked_to = *until;
    piece.open = false;
  }

  // The answer's head: the range asked for, or a whole body this piece can still use.
  Status check(const Answer& answer) {
    if (plain) return {};
    if (answer.status == 206 && answer.range && answer.range->first == from && answer.range->total == job.entry.size)
      return {};
    refuse_ranges(job);
    if (answer.status == 200) return take_whole_body();
    std::lock_guard guard(job.lock);
    job.restart = true;
    return failure("protocol: the server answered with another range");
  }

  // Alone on the file, a whole body simply starts the file over; beside other pieces, this piece reads
  // past the bytes it does not need.
  Status take_whole_body() {
    bool alone;
    {
      std::lock_guard guard(job.lock);
      alone = job.active == 1 && job.pieces.size() == 1;
    }
    // The whole body comes whatever was asked: the piece reads it to its own end.
    until.reset();
    if (!alone) {
      skip = from;
      return {};
    }
    if (auto restarted = start_over(job); !restarted) return restarted;
    first_piece = true;
    return {};
  }

  Status write(std::span<const unsigned char> chunk) {
    chunk = skipped(chunk);
    if (chunk.empty()) return {};
    std::uint64_t at, end;
    {
      std::lock_guard guard(job.lock);
      at = piece.at;
      end = request_end();
    }
    if (at >= end) return failure(std::string(enough));
    auto bytes = chunk.first(static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), end - at)));
    if (auto written = platform::write_at(job.file, at, bytes); !written) {
      std::lock_guard guard(job.lock);
      job.local_error = true;
      return written;
    }
    if (first_piece && job.hashed == at) {
      job.digest.add(bytes);
      job.hashed += bytes.size();
    }
    // An answer that ends where it was asked to end leaves its connection for the next request; one
    // that would go on (a whole body, a piece cut short) is ended here.
    bool full = advance(bytes.size(), end);
    if (bytes.size() < chunk.size() || (full && (!until || end < *until))) return failure(std::string(enough));
    return {};
  }

  std::span<const unsigned char> skipped(std::span<const unsigned char> chunk) {
    auto n = static_cast<std::size_t>(std::min<std::uint64_t>(skip, chunk.size()));
    skip -= n;
    return chunk.subspan(n);
  }

  // Under the job's lock: where the piece's bytes end.
  std::uint64_t piece_end() const { return piece.open ? past_listed(job) : piece.to; }
  // Under the job's lock: where this request's bytes end.
  std::uint64_t request_end() const { return until ? std::min(*until, piece_end()) : piece_end(); }

  // Counts written bytes; true when the piece has all its bytes.
  bool advance(std::uint64_t written, std::uint64_t& end) {
    std::uint64_t counted = written;
    bool record_due;
    {
      std::lock_guard guard(job.lock);
      piece.at += written;
      // A split never cuts closer than half a threshold ahead, so this only guards the arithmetic.
      if (!piece.open && piece.at > piece.to) {
        counted -= piece.at - piece.to;
        piece.at = piece.to;
      }
      end = request_end();
      record_due = job.pieces.size() > 1 && job.tally.load() + counted - job.recorded >= record_every;
    }
    count(job, static_cast<std::int64_t>(counted));
    gained += counted;
    if (record_due) write_record(job);
    return piece.at >= end;
  }

  // After the request: whether the piece is done, or why not.
  Status conclude(Status status) {
    if (!status && !plain && status.error() == "http status: 416") {
      // The server has fewer bytes than the partial file expects: the file starts over.
      std::lock_guard guard(job.lock);
      job.restart = true;
      return status;
    }
    if (!status) return status;
    std::lock_guard guard(job.lock);
    if (piece.open) {
      piece.to = piece.at;
      piece.done = true;
    } else if (piece.at >= piece.to) {
      piece.done = true;
    } else if (gained == 0) {
      return failure("protocol: the answer ended before the requested range");
    }
    return {};
  }
};

// Requests for the piece's bytes, one after another on the same connection, until it has them all.
Status fetch_piece(Job& job, Client& client, Piece& piece) {
  while (true) {
    PieceFetch fetch(job, piece);
    Range range;
    if (!fetch.plain) range = {fetch.from, fetch.until};
    auto status = get_range(
        client, fetch.address, range, [&](const Answer& answer) { return fetch.check(answer); },
        [&](std::span<const unsigned char> chunk) { return fetch.write(chunk); });
    status = fetch.conclude(std::move(status));
    if (!status) return status;
    std::lock_guard guard(job.lock);
    if (piece.done || job.restart) return status;
  }
}

void end_piece(Job& job, Piece& piece) {
  {
    std::lock_guard guard(job.lock);
    piece.active = false;
    piece.asked_to = 0;
    --job.active;
  }
  job.changed.notify_all();
}

// Every piece is written: the whole file's length and digest decide whether it replaces the destination.
Status finish(Job& job) {
  auto length = platform::length(job.file);
  if (!length) return failure(length.error());
  if (*length != job.entry.size) {
    forget_partial(job);
    count(job, -static_cast<std::int64_t>(job.tally.load()));
    return failure("size mismatch: " + std::string(*length > job.entry.size ? "more" : "fewer") +
                   " bytes than the listed " + std::to_string(job.entry.size));
  }
  std::vector<unsigned char> buffer(65536);
  for (std::uint64_t at = job.hashed; at < *length;) {
    auto n = platform::read_at(job.file, at, buffer);
    if (!n) return failure(n.error());
    if (*n == 0) break;
    job.digest.add(std::span(buffer.data(), *n));
    at += *n;
  }
  auto sum = job.digest.finish();
  job.digest = Sha256();
  job.hashed = 0;
  if (hex(sum) != job.entry.hash) {
    forget_partial(job);
    count(job, -static_cast<std::int64_t>(job.tally.load()));
    return failure("hash mismatch");
  }
  auto keep = [&](Status status) {
    // The verified partial file stays; the next attempt hashes it again and only renames it.
    std::lock_guard guard(job.lock);
    job.pieces.clear();
    return status;
  };
  if (job.settings.flush_each)
    if (auto flushed = platform::flush(job.file); !flushed) return keep(flushed);
  if (auto closed = platform::close(job.file); !closed) return keep(closed);
  // The record goes before the file is placed, never after: a verified partial file without one is
  // whole to the next attempt or run, while a record left behind the placed file would stay for good.
  platform::remove_name(job.record);
  if (job.settings.keep_partial) {
    std::lock_guard guard(job.lock);
    job.pieces.clear();
    return {};
  }
  auto moved = job.settings.flush_each ? platform::rename_durable(job.part, job.destination)
                                       : platform::place_file(job.part, job.destination);
  if (!moved) return keep(moved);
  std::lock_guard guard(job.lock);
  job.pieces.clear();
  return {};
}

}  // namespace

std::string partial_tag(const Entry& entry) {
  // A hash that is no digest can never be verified; its partial file gets a name of its own.
  return digest_text(entry.hash) ? entry.hash.substr(0, 16) : std::string(16, 'x');
}

std::filesystem::path partial_path(const std::filesystem::path& destination, const Entry& entry) {
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on the chained temporaries.
  std::string suffix = ".";
  suffix += partial_tag(entry);
  suffix += ".part";
  auto path = destination;
  path += suffix;
  return path;
}

std::filesystem::path record_path(const std::filesystem::path& partial) {
  auto path = partial;
  path += ".pieces";
  return path;
}

void remove_partials(const std::filesystem::path& destination, const Entry* keep) {
  remove_partials_in(destination.parent_path(), {{platform::display(destination.filename()), keep}},
                     [](const std::filesystem::path&) { return false; });
}

void remove_partials_in(const std::filesystem::path& folder, const std::map<std::string, const Entry*>& files,
                        const std::function<bool(const std::filesystem::path&)>& listed) {
  std::vector<std::filesystem::path> doomed;
  platform::list_folder(folder.empty() ? "." : folder, [&](const platform::DirEntry& item) {
    if (item.directory) return;
    // "<name>.part", or "<name>.<16 characters>.part" with its record and the record's temporary file.
    std::string_view name = item.name, suffix;
    for (std::string_view known : {".part.pieces.tmp", ".part.pieces", ".part"}) {
      if (!name.ends_with(known)) continue;
      suffix = known;
      name.remove_suffix(known.size());
      break;
    }
    if (suffix.empty()) return;
    // The partial file of a listed entry first: a listed file that happens to carry the same name as a
    // partial file of the old naming never takes that partial file away.
    bool ours = false, kept = false;
    if (name.size() > 17 && name[name.size() - 17] == '.') {
      auto file = files.find(std::string(name.substr(0, name.size() - 17)));
      ours = file != files.end();
      kept = ours && file->second && name.substr(name.size() - 16) == partial_tag(*file->second);
    }
    if (!ours && !files.contains(std::string(name))) return;
    // A record is worth keeping only beside the partial file it describes.
    if (kept && suffix != ".part") {
      auto partial = item.path.native();
      partial.resize(partial.size() - (suffix.size() - std::string_view(".part").size()));
      std::error_code error;
      kept = std::filesystem::is_regular_file(std::filesystem::path(partial), error);
    }
    if (!kept && !listed(item.path)) doomed.push_back(item.path);
  });
  for (const auto& path : doomed) platform::remove_name(path);
}

std::shared_ptr<Job> make_job(std::string address, std::filesystem::path destination, Entry entry,
                              JobSettings settings) {
  auto job = std::make_shared<Job>();
  job->address = std::move(address);
  job->part = partial_path(destination, entry);
  job->record = record_path(job->part);
  job->destination = std::move(destination);
  job->entry = std::move(entry);
  job->settings = settings;
  return job;
}

std::filesystem::path partial_of(const Job& job) { return job.part; }

Status prepare(Job& job) { return job.file ? Status{} : open_partial(job); }

void retarget(Job& job, std::string address) {
  std::lock_guard guard(job.lock);
  job.address = std::move(address);
}

Status attempt(Job& job, Client& client) {
  if (auto opened = prepare(job); !opened) return opened;
  while (true) {
    Status result;
    while (true) {
      Piece* next = nullptr;
      {
        std::lock_guard guard(job.lock);
        if (job.restart) break;
        for (auto& piece : job.pieces) {
          if (piece.done || piece.active) continue;
          next = &piece;
          piece.active = true;
          ++job.active;
          break;
        }
      }
      if (!next) {
        // Nothing left unclaimed: this connection helps with the pieces others still fetch.
        if (help(job, client)) continue;
        break;
      }
      result = fetch_piece(job, client, *next);
      end_piece(job, *next);
      if (!result) break;
    }
    bool restart, incomplete = false;
    {
      std::unique_lock guard(job.lock);
      job.changed.wait(guard, [&] { return job.active == 0; });
      restart = job.restart;
      for (const auto& piece : job.pieces) incomplete = incomplete || !piece.done;
    }
    if (restart) {
      // The server sent a range other than the one asked for: the file starts over, as a launcher
      // that knows nothing of ranges would fetch it.
      if (auto restarted = start_over(job); !restarted) return restarted;
      continue;
    }
    if (!result) {
      write_record(job);
      return result;
    }
    // Another connection's piece broke off: this one fetches the rest.
    if (incomplete) continue;
    bool resumed = job.resumed;
    auto finished = finish(job);
    if (!finished && finished.error() == "hash mismatch" && resumed && !job.whole_again) {
      // Bytes kept from before may have been damaged on the disk: the whole file once more.
      job.whole_again = true;
      return attempt(job, client);
    }
    return finished;
  }
}

bool abandon(Job& job) {
  {
    std::unique_lock guard(job.lock);
    job.no_split = true;
    job.changed.wait(guard, [&] { return job.active == 0; });
  }
  // A verified file the system would not rename stays too: the next attempt only renames it.
  bool keep = !job.local_error && job.tally.load() > 0;
  if (keep) {
    write_record(job);
    if (job.file) (void)platform::close(job.file);
  } else {
    forget_partial(job);
  }
  count(job, -static_cast<std::int64_t>(job.tally.load()));
  return keep;
}

bool failed_locally(Job& job) {
  std::lock_guard guard(job.lock);
  return job.local_error;
}

std::uint64_t splittable(Job& job) {
  if (refused(job)) return 0;
  std::lock_guard guard(job.lock);
  if (job.restart || job.no_split) return 0;
  std::uint64_t largest = 0;
  for (const auto& piece : job.pieces) largest = std::max(largest, share(piece));
  return largest >= job.settings.split_from / 2 ? largest : 0;
}

bool help(Job& job, Client& client) {
  if (refused(job)) return false;
  Piece* mine = nullptr;
  {
    std::lock_guard guard(job.lock);
    if (job.restart || job.no_split) return false;
    Piece* longest = nullptr;
    for (auto& piece : job.pieces)
      if (!piece.done && (!longest || share(piece) > share(*longest))) longest = &piece;
    if (!longest || share(*longest) < job.settings.split_from / 2) return false;
    std::uint64_t middle = split_point(*longest);
    auto after =
        std::next(std::find_if(job.pieces.begin(), job.pieces.end(), [&](const Piece& p) { return &p == longest; }));
    mine = &*job.pieces.insert(after, Piece{middle, middle, longest->to, false, true, false});
    longest->to = middle;
    longest->open = false;
    ++job.active;
  }
  // The record names the new piece before its first byte lands, so a killed run knows where it is.
  write_record(job);
  (void)fetch_piece(job, client, *mine);
  end_piece(job, *mine);
  return true;
}

std::shared_ptr<Offer> offer_of(const std::shared_ptr<Job>& job) {
  return std::make_shared<Offer>(
      Offer{[job] { return splittable(*job); }, [job](Client& client) { return help(*job, client); }});
}

}  // namespace update
