// duskharbor-publish: the operator's tool. Given the folder an update server serves, it writes the file
// list "manifest.txt" in exactly the format the launcher reads, hashing the files in parallel, and
// optionally "version.txt" with a build text.
//
//   duskharbor-publish FOLDER [BUILD_TEXT]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "text.h"
#include "update/delta/block_index.h"
#include "update/net/download.h"
#include "update/list/file_list.h"

namespace {

// The server's own resources are not files of the install folder.
bool served_resource(const std::string& path) {
  return path == "manifest.txt" || path == "version.txt" || path == "notes.txt";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: duskharbor-publish FOLDER [BUILD_TEXT]\n");
    return 2;
  }
  std::filesystem::path root = argv[1];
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
  for (std::size_t k = 0; k < paths.size(); ++k) {
    if (!failures[k].empty()) {
      std::fprintf(stderr, "duskharbor-publish: %s\n", failures[k].c_str());
      return 1;
    }
    list.emplace(paths[k], entries[k]);
  }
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
  if (argc == 3) {
    if (auto written = write_file(root / "version.txt", std::string(argv[2]) + "\n"); !written) {
      std::fprintf(stderr, "duskharbor-publish: %s\n", written.error().c_str());
      return 1;
    }
  }
  std::printf("duskharbor-publish: %zu files listed in %s\n", list.size(), (root / "manifest.txt").string().c_str());
  return 0;
}
