// Small text and file helpers shared by every module.
#pragma once
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "result.h"

[[nodiscard]] bool valid_utf8(std::string_view text);
// Removes Unicode white space (line breaks included) from both ends.
[[nodiscard]] std::string_view trim(std::string_view text);
// Reads a whole file as bytes; the message names the path. A file longer than `limit` bytes is a
// failure, found before it is read.
[[nodiscard]] Result<std::string> read_file(const std::filesystem::path& path,
                                            std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());
// Writes a whole file (create or truncate); the message names the path.
[[nodiscard]] Status write_file(const std::filesystem::path& path, std::string_view bytes);
// Replaces a file whole: the bytes go to a fresh "<name>.tmp" (never written through a link planted
// there), reach the disk, and are renamed over the file, so a kill or a full disk leaves either the old
// file or the new one. The message names the path of whichever file failed; no temporary file is left.
[[nodiscard]] Status replace_file(const std::filesystem::path& path, std::string_view bytes);
// The text, or its start and "…" when it is longer than `limit` bytes (never inside a character): a
// name from outside input quoted in a message stays readable whatever its length.
[[nodiscard]] std::string cut(std::string_view text, std::size_t limit = 200);
// The same for a message whose end matters (the system's text after a long path): its start, "…" and
// its last `tail` bytes.
[[nodiscard]] std::string cut_middle(std::string_view text, std::size_t limit = 600, std::size_t tail = 200);
