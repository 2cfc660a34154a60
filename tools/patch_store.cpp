/*
 * Keeps recent contents of large files inside a served folder, with patches that lead from them to
 * the contents now listed. update_store drives one publication: it merges the new list with the
 * last record, copies the listed contents, makes patches over worker threads, writes a listing for
 * each content that has patches, prunes, and saves the record that read_seen loads next time.
 * Copies and patches are named by content hashes, so one that already exists is taken as finished
 * work, and a run that stopped halfway can be repeated.
 */
#include "patch_store.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <set>
#include <thread>
#include <tuple>

#include "platform/file.h"
#include "platform/platform.h"
#include "text.h"
#include "update/delta/block_index.h"
#include "update/delta/zstd_patch.h"
#include "update/net/download.h"

namespace publish {
namespace {

namespace delta = update::delta;

std::filesystem::path index_folder(const std::filesystem::path& root) {
  return root / std::string(delta::index_folder);
}
std::filesystem::path kept_folder(const std::filesystem::path& root) { return index_folder(root) / "kept"; }
std::filesystem::path record_file(const std::filesystem::path& root) { return kept_folder(root) / "record.txt"; }

// "time size hash,hash,... path" a line.
std::optional<std::pair<std::string, Seen>> read_line(std::string_view line) {
  Seen seen;
  // Takes one number off the front of the line. The digits must fill the field: parsed.ptr is
  // compared with the space just removed, so "12x 5" is refused.
  auto number = [&](auto& value) {
    auto space = line.find(' ');
    if (space == std::string_view::npos) return false;
    auto parsed = std::from_chars(line.data(), line.data() + space, value);
    line.remove_prefix(space + 1);
    return parsed.ec == std::errc() && parsed.ptr == line.data() - 1;
  };
  if (!number(seen.time) || !number(seen.size)) return std::nullopt;
  auto space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  for (auto hashes = line.substr(0, space); !hashes.empty();) {
    auto comma = hashes.find(',');
    auto hash = hashes.substr(0, comma);
    // A recorded hash later becomes a file name in the kept folder, so text that is not a digest
    // refuses the whole line.
    if (!update::digest_text(hash)) return std::nullopt;
    seen.hashes.emplace_back(hash);
    hashes.remove_prefix(comma == std::string_view::npos ? hashes.size() : comma + 1);
  }
  if (seen.hashes.empty()) return std::nullopt;
  // The path is everything after the third space, so a path that contains spaces comes back whole.
  return std::pair{std::string(line.substr(space + 1)), std::move(seen)};
}

// Writes the lines read_line takes apart. The text goes to a temporary name and is then renamed
// over the record, so a failed write leaves the last record as it was.
Status write_seen(const std::filesystem::path& root, const SeenFiles& files) {
  std::string text;
  for (const auto& [path, seen] : files) {
    text += std::to_string(seen.time) + " " + std::to_string(seen.size) + " ";
    for (std::size_t i = 0; i < seen.hashes.size(); ++i) text += (i ? "," : "") + seen.hashes[i];
    text += " " + path + "\n";
  }
  auto temporary = record_file(root);
  temporary += ".tmp";
  if (auto written = write_file(temporary, text); !written) return written;
  return platform::rename_replace(temporary, record_file(root));
}

// The contents each listed file keeps, newest first: the listed one, then its earlier ones that are
// still kept, up to the setting.
SeenFiles next_seen(const std::filesystem::path& root, const update::FileList& list, const SeenFiles& before,
                    const StoreSettings& settings) {
  SeenFiles out;
  // A file written within the clock's last ticks may be written again in the same tick, same length,
  // other bytes: its time is not recorded, so the next publication hashes it again.
  auto recent = static_cast<std::int64_t>(
      (std::filesystem::file_time_type::clock::now() - std::chrono::seconds(2)).time_since_epoch().count());
  for (const auto& [path, entry] : list) {
    // The listed hash goes first: the steps after this one take hashes[0] as the current content
    // and the rest as patch sources.
    Seen seen{file_time(root / update::local(path)), entry.size, {entry.hash}};
    // Both sides count ticks of the file clock, so they compare directly. A time ahead of the
    // clock is caught by the same test.
    if (seen.time >= recent) seen.time = -1;
    auto earlier = before.find(std::string(path));
    if (entry.size >= delta::index_min_size && earlier != before.end())
      for (const auto& hash : earlier->second.hashes) {
        // The current hash is counted too, hence > rather than >=. With keep 3 and D,C,B,A
        // recorded, new content E gives E,D,C,B and leaves A to prune. With keep 0 the loop stops
        // at once.
        if (static_cast<int>(seen.hashes.size()) > settings.keep) break;
        std::error_code error;
        // A file that returns to earlier content just reorders its history: B,A recorded and A
        // listed gives A,B. The copy must still exist, because make_patches reads it as the old
        // side, and a record can name copies that a later run pruned before failing to save its
        // own.
        if (hash != entry.hash && std::filesystem::is_regular_file(kept_folder(root) / hash, error))
          seen.hashes.push_back(hash);
      }
    out.emplace(std::string(path), std::move(seen));
  }
  return out;
}

// A copy of the listed content, kept for the patches of later publications.
Status keep_content(const std::filesystem::path& root, const std::string& path, const std::string& hash) {
  // The hash is the file name, so equal contents at two paths share one copy. Copying under a
  // temporary name keeps a half-written file from ever passing the existence test; prune clears
  // such leftovers.
  auto target = kept_folder(root) / hash;
  std::error_code error;
  if (std::filesystem::is_regular_file(target, error)) return {};
  auto temporary = target;
  temporary += ".tmp";
  std::filesystem::copy_file(root / update::local(path), temporary, std::filesystem::copy_options::overwrite_existing,
                             error);
  if (error) return failure(platform::display(temporary) + ": " + error.message());
  return platform::rename_replace(temporary, target);
}

// One patch to make. The old side is read from the kept folder by its hash, the new side from the
// listed file at path.
struct PatchWork {
  std::string path;
  std::string old_hash;
  std::string new_hash;
};

// The list of patches to one content: "<old hash> <patch size> <patch SHA-256>" a line.
// Lines of a listing already written are taken as they are, so an unchanged file's patches are not
// read again.
Status write_listing(const std::filesystem::path& root, const std::string& new_hash,
                     const std::vector<std::string>& olds) {
  auto target = root / delta::patches_path(new_hash);
  std::map<std::string, std::string, std::less<>> known;
  auto before = read_file(target);
  for (std::string_view rest = before ? std::string_view(*before) : std::string_view(); !rest.empty();) {
    auto end = rest.find('\n');
    auto line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // Keyed by the old hash, the text before the first space. The newline is put back so the line
    // can be appended unchanged.
    known.emplace(std::string(line.substr(0, line.find(' '))), std::string(line) + "\n");
  }
  std::string text;
  for (const auto& old_hash : olds) {
    if (auto line = known.find(old_hash); line != known.end()) {
      text += line->second;
      continue;
    }
    auto patch = root / delta::patch_path(old_hash, new_hash);
    auto sum = update::sha256_file(patch);
    std::error_code error;
    auto size = std::filesystem::file_size(patch, error);
    // A patch that cannot be read or measured is left out of the listing rather than failing the
    // publication.
    if (!sum || error) continue;
    text += old_hash + " " + std::to_string(size) + " " + *sum + "\n";
  }
  // An unchanged listing is not rewritten. This relies on olds arriving in the same order each
  // time, which the sort in update_store provides.
  if (before && *before == text) return {};
  auto temporary = target;
  temporary += ".tmp";
  if (auto written = write_file(temporary, text); !written) return written;
  return platform::rename_replace(temporary, target);
}

// Makes the missing patches over the workers; the first failure.
Status make_patches(const std::filesystem::path& root, const std::vector<PatchWork>& work,
                    const StoreSettings& settings, std::size_t& made) {
  // One slot for each piece of work. A worker writes only to the slot of the index it claimed, so
  // the strings need no lock.
  std::vector<std::string> failures(work.size());
  std::atomic<std::size_t> next{0}, count{0};
  {
    // The jthreads join when this scope closes, so count and failures are final before they are
    // read below.
    std::vector<std::jthread> pool;
    for (unsigned i = 0; i < std::max(1u, settings.workers); ++i)
      pool.emplace_back([&] {
        // The atomic increment hands each index to exactly one worker. A failure does not stop the
        // others; the remaining work is still tried.
        for (std::size_t k = next++; k < work.size(); k = next++) {
          auto target = root / delta::patch_path(work[k].old_hash, work[k].new_hash);
          std::error_code error;
          // An existing patch is neither remade nor counted, so a changed level affects just the
          // patches still missing.
          if (std::filesystem::is_regular_file(target, error)) continue;
          auto patch = delta::make_patch(kept_folder(root) / work[k].old_hash, root / update::local(work[k].path),
                                         target, settings.level);
          if (!patch)
            failures[k] = work[k].path + ": patch: " + patch.error();
          else
            ++count;
        }
      });
  }
  made = count;
  for (const auto& message : failures)
    if (!message.empty()) return failure(message);
  return {};
}

// Removes kept contents, patches and lists of patches no listed file needs any more.
void prune(const std::filesystem::path& root, const SeenFiles& seen) {
  // Names that must stay. For hashes E,D,C these are the three copies, the patches D to E and C to
  // E, and the listing of E. Patches to D go, unless another listed file has D as its current
  // content.
  std::set<std::string> kept, patches, listings;
  for (const auto& [path, file] : seen) {
    if (file.size < delta::index_min_size) continue;
    kept.insert(file.hashes.begin(), file.hashes.end());
    for (std::size_t i = 1; i < file.hashes.size(); ++i)
      patches.insert(std::filesystem::path(delta::patch_path(file.hashes[i], file.hashes[0])).filename().string());
    if (file.hashes.size() > 1)
      listings.insert(std::filesystem::path(delta::patches_path(file.hashes[0])).filename().string());
  }
  // Names are gathered first and removed after both walks, so no folder changes while it is being
  // read.
  std::vector<std::filesystem::path> doomed;
  platform::list_folder(kept_folder(root), [&](const platform::DirEntry& item) {
    if (!item.directory && item.name != "record.txt" && !kept.contains(item.name)) doomed.push_back(item.path);
  });
  platform::list_folder(index_folder(root), [&](const platform::DirEntry& item) {
    if (item.directory) return;
    // Other names in this folder, such as the block indexes, are left alone.
    if ((item.name.ends_with(".patch") && !patches.contains(item.name)) ||
        (item.name.ends_with(".patches") && !listings.contains(item.name)))
      doomed.push_back(item.path);
  });
  for (const auto& path : doomed) platform::remove_name(path);
}

StoreReport report(const std::filesystem::path& root) {
  StoreReport out;
  platform::list_folder(kept_folder(root), [&](const platform::DirEntry& item) {
    std::error_code error;
    // The digest test leaves out the record and any temporary file.
    if (item.directory || !update::digest_text(item.name)) return;
    ++out.versions;
    out.kept_bytes += std::filesystem::file_size(item.path, error);
  });
  platform::list_folder(index_folder(root), [&](const platform::DirEntry& item) {
    std::error_code error;
    if (item.directory || !item.name.ends_with(".patch")) return;
    ++out.patches;
    out.patch_bytes += std::filesystem::file_size(item.path, error);
  });
  return out;
}

}  // namespace

SeenFiles read_seen(const std::filesystem::path& root) {
  SeenFiles out;
  auto text = read_file(record_file(root));
  if (!text) return out;
  for (std::string_view rest = *text; !rest.empty();) {
    auto end = rest.find('\n');
    // A line that does not parse is skipped, which costs that file a fresh hash and its history.
    // If a path appears twice, the first line wins.
    if (auto line = read_line(rest.substr(0, end))) out.insert(std::move(*line));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  return out;
}

std::int64_t file_time(const std::filesystem::path& file) {
  std::error_code error;
  auto time = std::filesystem::last_write_time(file, error);
  return error ? 0 : static_cast<std::int64_t>(time.time_since_epoch().count());
}

Result<StoreReport> update_store(const std::filesystem::path& root, const update::FileList& list,
                                 const SeenFiles& before, const StoreSettings& settings) {
  std::error_code error;
  std::filesystem::create_directories(kept_folder(root), error);
  if (error) return failure(platform::display(kept_folder(root)) + ": " + error.message());
  auto seen = next_seen(root, list, before, settings);
  std::vector<PatchWork> work;
  for (const auto& [path, file] : seen) {
    // With keep 0 nothing is copied or patched, yet the record is still written below, so
    // unchanged files still skip hashing.
    if (file.size < delta::index_min_size || settings.keep <= 0) continue;
    if (auto kept = keep_content(root, path, file.hashes[0]); !kept) return failure(kept.error());
    for (std::size_t i = 1; i < file.hashes.size(); ++i) work.push_back({path, file.hashes[i], file.hashes[0]});
  }
  // Two paths of one content share its patches: each is made once.
  std::sort(work.begin(), work.end(), [](const PatchWork& a, const PatchWork& b) {
    return std::tie(a.new_hash, a.old_hash) < std::tie(b.new_hash, b.old_hash);
  });
  // unique drops only neighbours, so it needs the sort by the same two hashes. Whichever path
  // survives will do, as both hold the new content.
  work.erase(std::unique(work.begin(), work.end(),
                         [](const PatchWork& a, const PatchWork& b) {
                           return a.new_hash == b.new_hash && a.old_hash == b.old_hash;
                         }),
             work.end());
  StoreReport out;
  if (auto made = make_patches(root, work, settings, out.made); !made) return failure(made.error());
  // Two files with the same new content but different histories, N from A and N from B, end up in
  // one listing of N with both old hashes.
  std::map<std::string, std::vector<std::string>> olds;
  for (const auto& patch : work) olds[patch.new_hash].push_back(patch.old_hash);
  for (const auto& [new_hash, from] : olds)
    if (auto written = write_listing(root, new_hash, from); !written) return failure(written.error());
  // An empty map makes prune clear all copies, patches and listings.
  prune(root, settings.keep <= 0 ? SeenFiles{} : seen);
  // The record comes last: if an earlier step fails, the old one stays and the next run still
  // knows the earlier versions.
  if (auto written = write_seen(root, seen); !written) return failure(written.error());
  auto counted = report(root);
  counted.made = out.made;
  return counted;
}

}  // namespace publish
