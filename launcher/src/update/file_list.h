// The server's file list: one line per file, "hash<TAB>size<TAB>path", and the rules for its paths.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace update {

struct Entry {
  std::string hash;  // 64 bytes; ASCII letters lower-cased when read
  std::uint64_t size = 0;
  bool operator==(const Entry&) const = default;
};

// Ordered by plain byte-wise comparison of the UTF-8 keys.
using FileList = std::map<std::string, Entry, std::less<>>;

[[nodiscard]] FileList parse(std::string_view text);
[[nodiscard]] std::string render(const FileList& list);
[[nodiscard]] bool safe_path(std::string_view path);
// List paths are install-folder paths: the location is the list path itself.
[[nodiscard]] std::filesystem::path local(std::string_view path);
// Paths of the server's list whose files must be fetched, in map order.
[[nodiscard]] std::vector<std::string> todo(const FileList& server, const FileList& local_list,
                                            const std::filesystem::path& dir);

}  // namespace update
