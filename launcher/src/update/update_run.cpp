#include "update/update_run.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "text.h"
#include "update/delta/patch.h"
#include "update/disk/room.h"
#include "update/mirrors/mirrors.h"
#include "update/net/download.h"
#include "update/net/governor.h"
#include "update/self_update.h"
#include "update/list/folded_paths.h"
#include "update/list/stored_list.h"
#include "update/net/offers.h"
#include "update/net/transfer.h"
#include "update/list/unflushed.h"
#include "platform/file.h"

namespace update {
namespace {

std::once_flag install_dir_once;
std::atomic<const std::filesystem::path*> install_dir_value{nullptr};

std::mutex delays_lock;
RetryDelays current_delays;

RetryDelays retry_delays() {
  std::lock_guard guard(delays_lock);
  return current_delays;
}

// Four connections carry the large files, as four downloads; while small files remain, more connections
// take those, since each small file costs a round trip more than its bytes (a far player's 2,000 small
// files would wait 2,000 round trips shared by four). Every connection is kept for all its files. Under
// a speed limit the extra ones wait before each file while the limit holds the busy ones back.
constexpr int large_connections = 4;
constexpr int all_connections = 16;
constexpr std::uint64_t small_file = 1ull << 20;

// Which files a worker takes: any, in the list's order, or small ones only.
enum class Lane { any, small_only };

// The list path of a file below the install folder: UTF-8 with "/" separators.
std::string list_path(const std::filesystem::path& dir, const std::filesystem::path& file) {
  std::string text = platform::display(file.lexically_relative(dir));
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

struct Run {
  const std::filesystem::path& dir;
  const std::string& url;
  const FileList& server;
  Shared& shared;
  const std::function<void()>& redraw;
  RetryDelays delays;
  std::mutex queue_lock;
  std::vector<std::string_view> queue;  // paths of the server's list
  int preparing = 0;                    // paths taken from the queue whose job is not listed yet (under queue_lock)
  std::atomic<bool> stop{false};
  std::mutex error_lock;
  std::optional<std::string> first_error;
  std::atomic<bool> ranges_refused{false};
  Offers offers;  // files and patches being fetched now, for idle connections to help with
  std::mutex outcome_lock;
  std::vector<std::string_view> placed;        // paths whose file now holds the server's content
  std::vector<std::string_view> written;       // those of them this run wrote
  std::vector<std::string_view> kept_partial;  // paths whose partial file stays for the next run
  delta::Context* delta = nullptr;
  mirrors::Pool* sources = nullptr;
  std::vector<std::string_view> small_queue = {};  // the small files of the queue, in the same order

  // Moves the small files out of the queue into their own, each keeping its order.
  void sort_by_size() {
    std::vector<std::string_view> large;
    for (auto path : queue) (server.at(path).size < small_file ? small_queue : large).push_back(path);
    queue = std::move(large);
  }

  // The next path in the list's order (from the end), or the next small one.
  std::optional<std::string_view> take(Lane lane) {
    std::string_view path;
    {
      std::lock_guard guard(queue_lock);
      bool small =
          !small_queue.empty() && (lane == Lane::small_only || queue.empty() || small_queue.back() > queue.back());
      auto& from = small ? small_queue : queue;
      if (from.empty() || (lane == Lane::small_only && !small)) return std::nullopt;
      path = from.back();
      from.pop_back();
      ++preparing;
      if (!small || !small_queue.empty()) return path;
    }
    // The last small file is taken: spare connections waiting for room have nothing more to wait for.
    governor().release_spares();
    return path;
  }

  void prepared(std::shared_ptr<Offer> offer) {
    if (offer) offers.add(std::move(offer));
    std::lock_guard guard(queue_lock);
    --preparing;
  }

  // A file of the listed length whose SHA-256 is the listed one. Its bytes count as done while it is
  // read (a large file takes a while), and are given back when it turns out not to be current.
  bool already_correct(const std::filesystem::path& destination, const Entry& entry) {
    std::error_code error;
    auto length = std::filesystem::file_size(destination, error);
    if (error || length != entry.size) return false;
    ReadProgress progress{shared.bytes_done};
    auto sum = sha256_file(destination, &progress);
    shared.bytes_done.fetch_sub(progress.added);
    if (!sum || *sum != entry.hash) return false;
    shared.bytes_done.fetch_add(entry.size);
    return true;
  }

  Status fetch(Client& client, std::string_view path, const Entry& entry, const std::filesystem::path& destination) {
    // Content already on disk first: the same under another path, or an earlier version to patch.
    if (auto patched = delta::fetch(*delta, client, *sources, std::string(path), entry, destination, shared, delays);
        patched.outcome != delta::Outcome::fallback) {
      prepared(nullptr);
      std::lock_guard guard(outcome_lock);
      if (patched.kept) kept_partial.push_back(path);
      if (patched.outcome == delta::Outcome::failed) return failure(patched.message);
      return {};
    }
    auto job = make_job(url_for(url, path), destination, entry,
                        {&shared.bytes_done, &ranges_refused, false,
                         [this](const std::filesystem::path& file) { return server.contains(list_path(dir, file)); }});
    // Listed only once its pieces are laid out: an idle connection that finds nothing to split yet
    // would otherwise end for good.
    (void)prepare(*job);
    auto offer = offer_of(job);
    prepared(offer);
    auto result = mirrors::over_sources(
        *sources, delays, entry.size,
        [&](const std::string& base) {
          retarget(*job, url_for(base, path));
          return attempt(*job, client);
        },
        // A local failure would only fail again, from any source.
        [&](const Status& status) {
          return status || failed_locally(*job) ? mirrors::Verdict::done : mirrors::Verdict::source_failed;
        });
    offers.remove(offer);
    if (!result && abandon(*job)) {
      std::lock_guard guard(outcome_lock);
      kept_partial.push_back(path);
    }
    return result;
  }

  // A file found current whose stored entry was unverified may have been placed by a run that stopped
  // before it removed the partial file's record; nothing of it is needed any more.
  void forget_partial_of(std::string_view path, const std::filesystem::path& destination, const Entry& entry) {
    auto known = delta->stored.find(path);
    if (known == delta->stored.end() || digest_text(known->second.hash)) return;
    auto part = partial_path(destination, entry);
    platform::remove_name(record_path(part));
    platform::remove_name(part);
  }

  // A spare connection waits while the speed limit holds the busy ones back, as long as small files
  // are left for it.
  void wait_for_room() {
    for (;;) {
      {
        std::lock_guard guard(queue_lock);
        if (small_queue.empty()) return;
      }
      if (stop.load(std::memory_order_relaxed) || governor().wait_for_room(std::chrono::seconds(5))) return;
    }
  }

  void work(Lane lane) {
    Client client = agent();
    while (!stop.load(std::memory_order_relaxed)) {
      if (lane == Lane::small_only) wait_for_room();
      auto path = take(lane);
      if (!path) {
        // The extra connections end with the small files: large files keep their four.
        if (lane == Lane::small_only) return;
        if (offers.help_out(client)) continue;
        bool waiting;
        {
          std::lock_guard guard(queue_lock);
          waiting = preparing > 0;
        }
        // A file just taken may still become worth helping with.
        if (!waiting) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      const Entry& entry = server.at(*path);
      auto destination = dir / local(*path);
      // A file the stored list knows as another content is not hashed first when it may be patched:
      // the patch reads it anyway (and checks it as before if it falls back to the whole file).
      bool current = !delta::defer_check(*delta, std::string(*path), entry) && already_correct(destination, entry);
      if (current) {
        prepared(nullptr);
        forget_partial_of(*path, destination, entry);
      } else if (auto fetched = fetch(client, *path, entry, destination); !fetched) {
        stop.store(true, std::memory_order_relaxed);
        governor().release_spares();
        std::lock_guard guard(error_lock);
        // A path from the list may be any length: the message keeps to a readable one.
        if (!first_error) first_error = "Could not download " + cut(*path) + ": " + cut_middle(fetched.error());
        return;
      }
      {
        std::lock_guard guard(outcome_lock);
        placed.push_back(*path);
        if (!current) written.push_back(*path);
      }
      shared.files_done.fetch_add(1);
      redraw();
    }
  }
};

// Removes partial files of earlier runs that no longer lead to listed content. Only paths the stored
// list marks unverified can have any: every other path's file was placed whole.
void clear_old_partials(const std::filesystem::path& dir, const FileList& local_list, const FileList& server) {
  // Grouped by folder, so each folder is listed once however many of its files were interrupted.
  std::map<std::filesystem::path, std::map<std::string, const Entry*>> folders;
  std::deque<Entry> entries;
  for (const auto& [path, entry] : local_list) {
    if (digest_text(entry.hash)) continue;
    auto listed = server.find(path);
    auto location = dir / local(path);
    folders[location.parent_path()][platform::display(location.filename())] =
        listed == server.end() ? nullptr : &entries.emplace_back(listed->second);
  }
  // A listed file that merely looks like a partial file is never touched.
  auto listed = [&](const std::filesystem::path& path) {
    auto text = list_path(dir, path);
    return server.contains(text) || local_list.contains(text);
  };
  for (const auto& [folder, files] : folders) remove_partials_in(folder, files, listed);
}

// The stored list is read and parsed while the server's is parsed: for lists of 100,000 files both take
// about as long as checking the whole install folder.
void read_lists(const std::filesystem::path& dir, std::string_view text, FileList& local_list, FileList& server) {
  std::jthread reader([&] { local_list = parse_file(dir / std::string(stored_list_name)); });
  server = parse_in_place(text);
}

// The launcher's own executable goes first; a successful self-update restarts the process.
void update_launcher_first(const std::string& url, const FileList& local_list, const FileList& server,
                           std::vector<std::string_view>& pending) {
  for (auto it = pending.begin(); it != pending.end(); ++it) {
    if (*it != launcher_name) continue;
    if (self_update(url, local_list, server, std::string(*it))) pending.erase(it);
    return;
  }
}

// Before any file is placed, the stored list names every path this run may place: each stays named
// (so a list that later drops it removes it), and none of them is vouched for.
Status name_every_path(const std::filesystem::path& dir, const FileList& local_list, const FileList& server,
                       const std::vector<std::string_view>& pending) {
  if (pending.empty()) return {};
  if (auto made = make_folder(dir); !made) return made;
  auto intent = [&](const std::function<void(std::string_view)>& out) {
    write_list_with(
        local_list, pending,
        [&](std::string_view path) {
          return Entry{std::string(unverified), server.at(path).size};
        },
        out);
  };
  return store_list(dir, intent);
}

void publish_totals(Shared& shared, const FileList& server, const std::vector<std::string_view>& pending) {
  std::uint64_t bytes = 0;
  for (const auto& path : pending) bytes += server.at(path).size;
  // The done counters are reset before the totals change, so no reader ever sees more files done than
  // the run has in all (the old run's "10 of 10" next to a new total of 2).
  shared.files_done.store(0);
  shared.bytes_done.store(0);
  shared.files_total.store(pending.size());
  shared.bytes_total.store(bytes);
}

// The stored list records what a stopped run did: placed files with their new entries, files still
// being continued as unverified, and every other file as it was. The run's failure is the result.
Status store_stopped_run(Run& run, const FileList& local_list, std::vector<std::string_view>& pending) {
  std::sort(run.placed.begin(), run.placed.end());
  std::sort(run.kept_partial.begin(), run.kept_partial.end());
  auto now = [&](std::string_view path) -> std::optional<Entry> {
    if (std::binary_search(run.placed.begin(), run.placed.end(), path)) return run.server.at(path);
    if (std::binary_search(run.kept_partial.begin(), run.kept_partial.end(), path))
      return Entry{std::string(unverified), run.server.at(path).size};
    if (auto before = local_list.find(path); before != local_list.end()) return before->second;
    return std::nullopt;
  };
  std::sort(pending.begin(), pending.end());
  (void)store_list(run.dir, [&](const std::function<void(std::string_view)>& out) {
    write_list_with(local_list, pending, now, out);
  });
  return failure(*run.first_error);
}

// Stale files go, except one the new list names in another letter case: on Windows that is the file
// this run just placed.
void remove_stale(const std::filesystem::path& dir, const FileList& local_list, const FileList& server,
                  const FoldedPaths& listed) {
  for (const auto& [path, entry] : local_list) {
    if (server.contains(path) || listed.contains(path)) continue;
    std::error_code ignored;
    auto location = dir / local(path);
    if (!digest_text(entry.hash))
      remove_partials_in(location.parent_path(), {{platform::display(location.filename()), nullptr}},
                         [&](const std::filesystem::path& path) { return server.contains(list_path(dir, path)); });
    // Only files go; a folder that happens to carry a stale name is left alone.
    if (std::filesystem::is_regular_file(location, ignored) || std::filesystem::is_symlink(location, ignored))
      std::filesystem::remove(location, ignored);
  }
}

}  // namespace

std::optional<std::filesystem::path> install_dir() {
  const auto* value = install_dir_value.load();
  if (!value) return std::nullopt;
  return *value;
}

void set_retry_delays(RetryDelays delays) {
  std::lock_guard guard(delays_lock);
  current_delays = delays;
}

Status apply(const std::filesystem::path& dir, const std::string& url, std::string_view text, Shared& shared,
             const std::function<void()>& redraw, std::string_view mirrors_text) {
  // Set once for the life of the process; the value is never freed.
  std::call_once(install_dir_once, [&] { install_dir_value.store(new std::filesystem::path(dir)); });

  FileList local_list, server;
  read_lists(dir, text, local_list, server);
  if (server.empty()) return failure("The server's file list is empty; nothing was changed.");
  recover_unflushed(dir, local_list);
  // One path of each group that names a single file where letter case does not count.
  FoldedPaths listed(server);
  platform::remove_name(dir / (std::string(stored_list_name) + ".tmp"));
  clear_old_partials(dir, local_list, server);
  std::vector<std::string_view> pending = todo(server, local_list, dir);
  if (auto room = check_room(dir, bytes_to_write(dir, server, local_list, pending)); !room) return room;
  update_launcher_first(url, local_list, server, pending);
  if (auto named = name_every_path(dir, local_list, server, pending); !named) return named;
  publish_totals(shared, server, pending);

  delta::Context delta_context(dir, local_list);
  mirrors::Pool sources(url, mirrors::parse(mirrors_text, url).bases);
  Run run{dir, url, server, shared, redraw, retry_delays(), {}, pending, 0, {}, {}, {}, {},
          {},  {},  {},     {},     {},     &delta_context};
  delta_context.offers = &run.offers;
  delta_context.listed = [&](const std::filesystem::path& file) { return server.contains(list_path(dir, file)); };
  run.sources = &sources;
  run.sort_by_size();
  {
    int extra = static_cast<int>(std::min<std::size_t>(all_connections - large_connections, run.small_queue.size()));
    std::vector<std::jthread> workers;
    for (int i = 0; i < large_connections + extra; ++i)
      workers.emplace_back([&run, i] { run.work(i < large_connections ? Lane::any : Lane::small_only); });
  }
  // Whatever the stored list says next vouches for the files written here: they are recorded first,
  // and reach the disk after the run (see settle).
  record_unflushed(dir, run.written);
  if (run.first_error) return store_stopped_run(run, local_list, pending);
  remove_stale(dir, local_list, server, listed);
  return store_list(dir, text);
}

}  // namespace update
