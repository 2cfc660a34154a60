// What duskharbor-publish keeps between publications, in the unlisted folder: a copy of the recent
// versions of each large file, and for each listed content the patches from its kept earlier versions.
// A record of every listed file's length, time and hashes lets the next publication skip hashing the
// files that did not change.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "result.h"
#include "update/list/file_list.h"

namespace publish {

// One listed file as the last publication saw it: its length and time, and its contents, newest first
// (the current one, then the kept earlier ones).
struct Seen {
  std::int64_t time = 0;
  std::uint64_t size = 0;
  std::vector<std::string> hashes;
};
using SeenFiles = std::map<std::string, Seen>;

struct StoreSettings {
  int keep = 3;   // earlier versions of each large file kept (and patched from); 0 keeps none
  int level = 3;  // zstd's level for the patches
  unsigned workers = 1;
};

// What the store holds after a publication.
struct StoreReport {
  std::size_t versions = 0;  // kept contents
  std::uint64_t kept_bytes = 0;
  std::size_t patches = 0;
  std::uint64_t patch_bytes = 0;
  std::size_t made = 0;  // patches made by this publication
};

// The record of the last publication; empty when there is none (or it cannot be read).
[[nodiscard]] SeenFiles read_seen(const std::filesystem::path& root);
// The file's time as the record keeps it.
[[nodiscard]] std::int64_t file_time(const std::filesystem::path& file);

// Keeps the listed large files' contents, makes the missing patches from each kept earlier version to
// the listed one, writes each content's list of patches, prunes what no listed file needs, and writes
// the record. The patches are in place before the file list that names their contents is written.
[[nodiscard]] Result<StoreReport> update_store(const std::filesystem::path& root, const update::FileList& list,
                                               const SeenFiles& before, const StoreSettings& settings);

}  // namespace publish
