#include "update/update_run.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "text.h"
#include "update/download.h"
#include "update/self_update.h"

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

struct Run {
  const std::filesystem::path& dir;
  const std::string& url;
  const FileList& server;
  Shared& shared;
  const std::function<void()>& redraw;
  RetryDelays delays;
  std::mutex queue_lock;
  std::vector<std::string> queue;
  std::atomic<bool> stop{false};
  std::mutex error_lock;
  std::optional<std::string> first_error;

  std::optional<std::string> take() {
    std::lock_guard guard(queue_lock);
    if (queue.empty()) return std::nullopt;
    std::string path = std::move(queue.back());
    queue.pop_back();
    return path;
  }

  bool already_correct(const std::filesystem::path& destination, const Entry& entry) {
    std::error_code error;
    auto length = std::filesystem::file_size(destination, error);
    if (error || length != entry.size) return false;
    auto sum = sha256_file(destination);
    return sum && *sum == entry.hash;
  }

  Status fetch(Client& client, const std::string& path, const Entry& entry, const std::filesystem::path& destination) {
    std::string address = url_for(url, path);
    auto result = download(client, address, destination, entry, shared.bytes_done);
    for (auto delay : {delays.first, delays.second}) {
      if (result) break;
      std::this_thread::sleep_for(delay);
      result = download(client, address, destination, entry, shared.bytes_done);
    }
    return result;
  }

  void work() {
    Client client = agent();
    while (!stop.load(std::memory_order_relaxed)) {
      auto path = take();
      if (!path) return;
      const Entry& entry = server.at(*path);
      auto destination = dir / local(*path);
      if (already_correct(destination, entry)) {
        shared.bytes_done.fetch_add(entry.size);
      } else if (auto fetched = fetch(client, *path, entry, destination); !fetched) {
        stop.store(true, std::memory_order_relaxed);
        std::lock_guard guard(error_lock);
        if (!first_error) first_error = "Could not download " + *path + ": " + fetched.error();
        return;
      }
      shared.files_done.fetch_add(1);
      redraw();
    }
  }
};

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
             const std::function<void()>& redraw) {
  // Set once for the life of the process; the value is never freed.
  std::call_once(install_dir_once, [&] { install_dir_value.store(new std::filesystem::path(dir)); });

  // The stored list is read and parsed while the server's is parsed: for lists of 100,000 files both
  // take about as long as checking the whole install folder.
  FileList local_list;
  std::jthread reader([&] {
    auto stored = read_file(dir / ".manifest.local");
    if (stored && valid_utf8(*stored)) local_list = parse(*stored);
  });
  FileList server = parse(text);
  reader.join();
  if (server.empty()) return failure("The server's file list is empty; nothing was changed.");
  std::vector<std::string> pending = todo(server, local_list, dir);

  for (auto it = pending.begin(); it != pending.end(); ++it) {
    if (*it != launcher_name) continue;
    if (self_update(url, local_list, server, *it)) pending.erase(it);
    break;
  }

  std::uint64_t bytes = 0;
  for (const auto& path : pending) bytes += server.at(path).size;
  // The done counters are reset before the totals change, so no reader ever sees more files done than
  // the run has in all (the old run's "10 of 10" next to a new total of 2).
  shared.files_done.store(0);
  shared.bytes_done.store(0);
  shared.files_total.store(pending.size());
  shared.bytes_total.store(bytes);

  Run run{dir, url, server, shared, redraw, retry_delays(), {}, std::move(pending), {}, {}, {}};
  {
    std::vector<std::jthread> workers;
    for (int i = 0; i < 4; ++i) workers.emplace_back([&run] { run.work(); });
  }
  if (run.first_error) return failure(*run.first_error);

  for (const auto& [path, entry] : local_list) {
    if (server.contains(path)) continue;
    std::error_code ignored;
    // Only files go; a folder that happens to carry a stale name is left alone.
    if (std::filesystem::is_regular_file(dir / local(path), ignored) ||
        std::filesystem::is_symlink(dir / local(path), ignored))
      std::filesystem::remove(dir / local(path), ignored);
  }

  auto stored_list = dir / ".manifest.local";
  if (auto written = write_file(stored_list, text); !written)
    return failure(".manifest.local" + written.error().substr(platform::display(stored_list).size()));
  return {};
}

}  // namespace update
