// duskharbor-publish: the operator's tool. Given the folder an update server serves, it writes the file
// list "manifest.txt" in exactly the format the launcher reads, hashing the files in parallel, and
// optionally "version.txt" with a build text; with a key it signs the texts (and "mirrors.txt", the
// mirrors an operator may list beside them, never a listed file) for launchers built with
// the key's public half.
//
//   duskharbor-publish [--key KEY_FILE [--expires DAYS]] FOLDER [BUILD_TEXT]
//   duskharbor-publish --new-key PREFIX        writes PREFIX.key and PREFIX.pub
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "signing.h"
#include "text.h"
#include "update/delta/block_index.h"
#include "update/net/download.h"
#include "update/list/file_list.h"

namespace {

// The server's own resources are not files of the install folder.
bool served_resource(const std::string& path) {
  for (const char* name : {"manifest.txt", "version.txt", "notes.txt", "mirrors.txt"})
    if (path == name || path == std::string(name) + ".minisig") return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const char* usage =
      "usage: duskharbor-publish [--key KEY_FILE [--expires DAYS]] FOLDER [BUILD_TEXT]\n"
      "       duskharbor-publish --new-key PREFIX\n";
  if (argc == 3 && std::string_view(argv[1]) == "--new-key") {
    auto line = write_key_pair(argv[2]);
    if (!line) {
      std::fprintf(stderr, "duskharbor-publish: %s\n", line.error().c_str());
      return 1;
    }
    std::printf(
        "duskharbor-publish: wrote %s.key and %s.pub; build the launcher with\n"
        "  -DDUSKHARBOR_TRUSTED_KEYS=%s\n",
        argv[2], argv[2], line->c_str());
    return 0;
  }
  std::optional<std::filesystem::path> key;
  std::optional<std::int64_t> expires;
  int first = 1;
  for (; first + 1 < argc; first += 2) {
    std::string_view option = argv[first];
    if (option == "--key") {
      key = argv[first + 1];
    } else if (option == "--expires") {
      char* end = nullptr;
      long days = std::strtol(argv[first + 1], &end, 10);
      if (*end || days <= 0) {
        std::fprintf(stderr, "duskharbor-publish: --expires takes a number of days\n");
        return 2;
      }
      expires = std::chrono::duration_cast<std::chrono::seconds>(
                    (std::chrono::system_clock::now() + std::chrono::days(days)).time_since_epoch())
                    .count();
    } else {
      break;
    }
  }
  if (argc - first < 1 || argc - first > 2 || (expires && !key)) {
    std::fprintf(stderr, "%s", usage);
    return 2;
  }
  const char* build_text = argc - first == 2 ? argv[first + 1] : nullptr;
  std::filesystem::path root = argv[first];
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
      std::fprintf(stderr, "duskharbor-publish: %s: left out, the launcher refuses this path\n", relative.c_str());
      continue;
    }
    paths.push_back(relative);
  }
  if (error) {
    std::fprintf(stderr, "duskharbor-publish: %s: %s\n", root.string().c_str(), error.message().c_str());
    return 1;
  }

  std::vector<update::Entry> entries(paths.size());
  std::vector<std::string> failures(paths.size());
  std::atomic<std::size_t> next{0};
  unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  {
    std::vector<std::jthread> pool;
    for (unsigned i = 0; i < workers; ++i)
      pool.emplace_back([&] {
        for (std::size_t k = next++; k < paths.size(); k = next++) {
          auto file = root / update::local(paths[k]);
          auto sum = update::sha256_file(file);
          std::error_code size_error;
          auto size = std::filesystem::file_size(file, size_error);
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
    if (!failures[k].empty()) {
      std::fprintf(stderr, "duskharbor-publish: %s\n", failures[k].c_str());
      return 1;
    }
    list.append(paths[k], entries[k].hash, entries[k].size, true);
  }
  list.finish();
  // Block indexes let launchers holding an earlier version fetch only the changed bytes;
  // they are in place before the list that names their files.
  if (auto indexed = update::delta::publish_indexes(root, list, workers); !indexed) {
    std::fprintf(stderr, "duskharbor-publish: %s\n", indexed.error().c_str());
    return 1;
  }
  if (auto written = write_file(root / "manifest.txt", update::render(list)); !written) {
    std::fprintf(stderr, "duskharbor-publish: %s\n", written.error().c_str());
    return 1;
  }
  if (build_text) {
    if (auto written = write_file(root / "version.txt", std::string(build_text) + "\n"); !written) {
      std::fprintf(stderr, "duskharbor-publish: %s\n", written.error().c_str());
      return 1;
    }
  }
  std::printf("duskharbor-publish: %zu files listed in %s\n", list.size(), (root / "manifest.txt").string().c_str());
  if (key) {
    auto sequence = sign_folder(root, *key, expires);
    if (!sequence) {
      std::fprintf(stderr, "duskharbor-publish: %s\n", sequence.error().c_str());
      return 1;
    }
    std::printf("duskharbor-publish: signed as publication %llu\n", static_cast<unsigned long long>(*sequence));
  }
  return 0;
}
