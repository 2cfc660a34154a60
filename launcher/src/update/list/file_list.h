// The lists and records the engine keeps: the server's file list with the letter-case rule of its paths,
// the stored list, the record of unflushed files and the kept server texts.
// The server's file list: one line per file, "hash<TAB>size<TAB>path", and the rules for its paths.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "update/list/letter_case.h"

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
// A relative path of non-empty parts that means the same file on every system: UTF-8, no "." or "..",
// no separators or drive letters of other systems, no control characters, nothing Windows refuses or
// maps to a device.
[[nodiscard]] bool safe_path(std::string_view path);
// The stored list's mark for a file the launcher has placed (or may have placed) without having verified
// it: it keeps the file named in the list, so a later list that drops the path removes it, and vouches
// for no content, since no SHA-256 is written this way.
inline constexpr std::string_view unverified = "unverified------------------------------------------------------";
// True when the hash is a SHA-256 as this launcher writes it (64 lower-case hexadecimal digits): only
// then can a stored entry vouch for a file's content.
[[nodiscard]] bool digest_text(std::string_view hash);
// List paths are install-folder paths: the location is the list path itself.
[[nodiscard]] std::filesystem::path local(std::string_view path);
// Paths of the server's list whose files must be fetched, in map order.
[[nodiscard]] std::vector<std::string> todo(const FileList& server, const FileList& local_list,
                                            const std::filesystem::path& dir);

}  // namespace update
