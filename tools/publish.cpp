// duskharbor-publish: the operator's tool. Given the folder an update server serves, it writes the file
// list "manifest.txt" in exactly the format the launcher reads, hashing the files in parallel, and
// optionally "version.txt" with a build text; with a key it signs the texts (and "mirrors.txt", the
// mirrors an operator may list beside them, never a listed file) for launchers built with
// the key's public half.
//
// It keeps, in the unlisted folder, the recent versions of each file of 1 MiB or more and writes a
// patch from each of them to the listed content (zstd, the old version as the reference), so that a
// launcher holding one fetches only the patch; a record of each file's length and time spares the
// next publication hashing the files that did not change.
//
//   duskharbor-publish [--key KEY_FILE [--expires DAYS]] [--keep N] [--level N] FOLDER [BUILD_TEXT]
//     --keep N   earlier versions of each large file kept and patched from (3; 0 keeps none)
//     --level N  zstd's level for the patches (3; up to 19 makes smaller patches, slowly)
//   duskharbor-publish --new-key PREFIX        writes PREFIX.key and PREFIX.pub
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <expected>
#include <string>
#include <optional>
#include <string_view>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "patch_store.h"
#include "signing.h"
#include "text.h"
#include "update/delta/block_index.h"
#include "update/net/download.h"
#include "update/list/file_list.h"

namespace {

const char* const usage =
    "usage: duskharbor-publish [--key KEY_FILE [--expires DAYS]] [--keep N] [--level N] FOLDER [BUILD_TEXT]\n"
    "       duskharbor-publish --new-key PREFIX\n";

// What the command line asks for.
struct Options {
  std::optional<std::filesystem::path> key;
  std::optional<std::int64_t> expires;  // unix seconds
  std::filesystem::path root;
  const char* build_text = nullptr;
  publish::StoreSettings store;
};

// A whole number from `lowest` to `highest`, or none.
std::optional<int> number(const char* text, int lowest, int highest) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end || value < lowest || value > highest) return std::nullopt;
  return static_cast<int>(value);
}

// Writes a message naming the tool; the exit status to go with it.
int complain(const std::string& message, int status = 1) {
  std::fprintf(stderr, "duskharbor-publish: %s\n", message.c_str());
  return status;
}

// The options, or the exit status of a command line that is no publication.
std::expected<Options, int> read_options(int argc, char** argv) {
  Options out;
  int first = 1;
  for (; first + 1 < argc; first += 2) {
    std::string_view option = argv[first];
    if (option == "--key") {
      out.key = argv[first + 1];
    } else if (option == "--expires") {
      char* end = nullptr;
      long days = std::strtol(argv[first + 1], &end, 10);
      if (*end || days <= 0) return std::unexpected(complain("--expires takes a number of days", 2));
      out.expires = std::chrono::duration_cast<std::chrono::seconds>(
                        (std::chrono::system_clock::now() + std::chrono::days(days)).time_since_epoch())
                        .count();
    } else if (option == "--keep" || option == "--level") {
      bool keep = option == "--keep";
      auto value = keep ? number(argv[first + 1], 0, 100) : number(argv[first + 1], 1, 19);
      if (!value) return std::unexpected(complain(keep ? "--keep takes 0 to 100" : "--level takes 1 to 19", 2));
      (keep ? out.store.keep : out.store.level) = *value;
    } else {
      break;
    }
  }
  if (argc - first < 1 || argc - first > 2 || (out.expires && !out.key)) {
    std::fprintf(stderr, "%s", usage);
    return std::unexpected(2);
  }
  out.root = argv[first];
  if (argc - first == 2) out.build_text = argv[first + 1];
  return out;
}

int new_key(const char* prefix) {
  auto line = write_key_pair(prefix);
  if (!line) return complain(line.error());
  std::printf(
      "duskharbor-publish: wrote %s.key and %s.pub; build the launcher with\n"
      "  -DDUSKHARBOR_TRUSTED_KEYS=%s\n",
      prefix, prefix, line->c_str());
  return 0;
}

// The server's own resources are not files of the install folder.
bool served_resource(const std::string& path) {
  for (const char* name : {"manifest.txt", "version.txt", "notes.txt", "mirrors.txt"})
    if (path == name || path == std::string(name) + ".minisig") return true;
  return false;
}

// The list paths of the folder's files, in the order found; a path the launcher would refuse is left
// out with a line saying so.
Result<std::vector<std::string>> listed_paths(const std::filesystem::path& root) {
  std::error_code error;
  std::vector<std::string> paths;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    auto relative = it->path().lexically_relative(root).generic_string();
    if (served_resource(relative) || relative.ends_with(".part") ||
        relative.starts_with(std::string(update::delta::index_folder) + "/"))
      continue;
    if (!update::safe_path(relative)) {
      complain(relative + ": left out, the launcher refuses this path");
      continue;
    }
    paths.push_back(relative);
  }
  if (error) return failure(root.string() + ": " + error.message());
  return paths;
}

// Every file hashed, spread over the machine's cores; a file whose length and time are those the last
// publication recorded keeps the hash recorded with them.
Result<update::FileList> hashed_list(const std::filesystem::path& root, const std::vector<std::string>& paths,
                                     const publish::SeenFiles& seen, unsigned workers) {
  std::vector<update::Entry> entries(paths.size());
  std::vector<std::string> failures(paths.size());
  std::atomic<std::size_t> next{0};
  {
    std::vector<std::jthread> pool;
    for (unsigned i = 0; i < workers; ++i)
      pool.emplace_back([&] {
        for (std::size_t k = next++; k < paths.size(); k = next++) {
          auto file = root / update::local(paths[k]);
          std::error_code size_error;
          auto size = std::filesystem::file_size(file, size_error);
          if (auto known = seen.find(paths[k]); !size_error && known != seen.end() && known->second.size == size &&
                                                known->second.time == publish::file_time(file)) {
            entries[k] = {known->second.hashes.front(), size};
            continue;
          }
          auto sum = update::sha256_file(file);
          if (!sum)
            failures[k] = sum.error();
          else if (size_error)
            failures[k] = file.string() + ": " + size_error.message();
          else
            entries[k] = {*sum, size};
        }
      });
  }
  update::FileList list;
  list.reserve(paths.size());
  for (std::size_t k = 0; k < paths.size(); ++k) {
    if (!failures[k].empty()) return failure(failures[k]);
    list.append(paths[k], entries[k].hash, entries[k].size, true);
  }
  list.finish();
  return list;
}

// The block indexes and the patches, then the list that names their files, then the build text.
Status write_texts(const Options& options, const update::FileList& list, const publish::SeenFiles& seen,
                   unsigned workers) {
  // Block indexes and patches let launchers holding an earlier version fetch only the changed bytes;
  // they are in place before the list that names their files.
  if (auto indexed = update::delta::publish_indexes(options.root, list, workers); !indexed) return indexed;
  auto settings = options.store;
  settings.workers = workers;
  auto store = publish::update_store(options.root, list, seen, settings);
  if (!store) return failure(store.error());
  std::printf(
      "duskharbor-publish: %zu patches made; the store holds %zu earlier or current versions (%.1f MiB) "
      "and %zu patches (%.1f MiB)\n",
      store->made, store->versions, static_cast<double>(store->kept_bytes) / (1 << 20), store->patches,
      static_cast<double>(store->patch_bytes) / (1 << 20));
  if (auto written = write_file(options.root / "manifest.txt", update::render(list)); !written) return written;
  if (options.build_text)
    if (auto written = write_file(options.root / "version.txt", std::string(options.build_text) + "\n"); !written)
      return written;
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--new-key") return new_key(argv[2]);
  auto options = read_options(argc, argv);
  if (!options) return options.error();
  auto paths = listed_paths(options->root);
  if (!paths) return complain(paths.error());
  unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  auto seen = publish::read_seen(options->root);
  auto list = hashed_list(options->root, *paths, seen, workers);
  if (!list) return complain(list.error());
  if (auto written = write_texts(*options, *list, seen, workers); !written) return complain(written.error());
  std::printf("duskharbor-publish: %zu files listed in %s\n", list->size(),
              (options->root / "manifest.txt").string().c_str());
  if (!options->key) return 0;
  auto sequence = sign_folder(options->root, *options->key, options->expires);
  if (!sequence) return complain(sequence.error());
  std::printf("duskharbor-publish: signed as publication %llu\n", static_cast<unsigned long long>(*sequence));
  return 0;
}
