#include "update/list/unflushed.h"

#include <map>
#include <mutex>

#include "platform/file.h"
#include "platform/platform.h"
#include "text.h"
#include "update/net/download.h"
#include "update/list/stored_list.h"

namespace update {
namespace {

constexpr std::size_t record_paths_limit = 250000;

// One record per install folder, touched by the run and by the settling after it.
std::mutex record_lock;

struct Record {
  std::string session;
  std::vector<std::string> paths;
};

// "session <name>", then one list path per line.
std::optional<Record> read_record(const std::filesystem::path& dir) {
  // Bounded like the file list it names files of.
  auto text = read_file(dir / std::string(unflushed_name), text_limit);
  if (!text) return std::nullopt;
  Record record;
  std::string_view rest = *text;
  bool first = true;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    auto line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (first) {
      if (line.starts_with("session ")) record.session = line.substr(8);
      first = false;
    } else if (safe_path(line)) {
      // No run writes more files than a list at its bound holds; a longer record is not ours.
      if (record.paths.size() >= record_paths_limit) return std::nullopt;
      record.paths.emplace_back(line);
    }
  }
  return record;
}

// One flush of the whole file system where there is one, else each file on its own. False when any
// of it failed.
bool flush_files(const std::filesystem::path& dir, const std::vector<std::string>& paths) {
  if (paths.empty() || platform::flush_file_system(dir)) return true;
  bool all = true;
  for (const auto& path : paths) {
    auto location = dir / local(path);
    std::error_code missing;
    if (!std::filesystem::exists(location, missing)) continue;
    auto file = platform::open_write(location, platform::Create::Existing);
    all = all && file && platform::flush(*file);
  }
  return all;
}

}  // namespace

void record_unflushed(const std::filesystem::path& dir, const std::vector<std::string_view>& written) {
  if (written.empty()) return;
  std::lock_guard guard(record_lock);
  auto session = platform::session_id();
  if (!session.empty()) {
    std::string text = "session " + session + "\n";
    for (const auto& path : written) {
      text += path;
      text += '\n';
    }
    if (replace_file(dir / std::string(unflushed_name), text)) return;
  }
  (void)flush_files(dir, std::vector<std::string>(written.begin(), written.end()));
}

void settle(const std::filesystem::path& dir) {
  std::lock_guard guard(record_lock);
  auto record = read_record(dir);
  if (!record || record->session.empty() || record->session != platform::session_id()) return;
  if (flush_files(dir, record->paths)) platform::remove_name(dir / std::string(unflushed_name));
}

void recover_unflushed(const std::filesystem::path& dir, FileList& stored) {
  std::lock_guard guard(record_lock);
  // A run killed while the record was being replaced leaves its temporary file; under the lock no
  // replacement of ours is under way.
  platform::remove_name(dir / (std::string(unflushed_name) + ".tmp"));
  auto record = read_record(dir);
  if (!record) return;
  if (!record->session.empty() && record->session == platform::session_id() && flush_files(dir, record->paths)) {
    platform::remove_name(dir / std::string(unflushed_name));
    return;
  }
  std::map<std::string, Entry> vouched;  // path: the entry the stored list gave it
  for (const auto& path : record->paths)
    if (auto entry = stored.find(path); entry != stored.end() && digest_text(entry->second.hash)) {
      vouched[path] = entry->second;
      stored.insert_or_assign(path, Entry{std::string(unverified), entry->second.size});
    }
  // The run's workers check the files again, alongside its downloads. The record goes once the stored
  // list no longer vouches for them.
  if (vouched.empty() || store_list(dir, stored)) {
    platform::remove_name(dir / std::string(unflushed_name));
    return;
  }
  // The list cannot be written (a read-only folder): the files are checked here, so a folder whose
  // files are whole stays current and playable; the record stays.
  for (const auto& [path, entry] : vouched)
    if (sha256_file(dir / local(path)).value_or("") == entry.hash) stored.insert_or_assign(path, entry);
}

}  // namespace update
