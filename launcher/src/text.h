// Small text and file helpers shared by every module.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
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
// Bytes made piece by piece: the function hands each piece, in order, to the function it is given. It
// may be called more than once and must give the same bytes each time.
using Pieces = std::function<void(const std::function<void(std::string_view)>&)>;
// The same as above, without the whole text in memory at once.
[[nodiscard]] Status replace_file(const std::filesystem::path& path, const Pieces& pieces);
// True when the file holds exactly these bytes.
[[nodiscard]] bool same_bytes(const std::filesystem::path& path, const Pieces& pieces);
// The text, or its start and "…" when it is longer than `limit` bytes (never inside a character): a
// name from outside input quoted in a message stays readable whatever its length.
[[nodiscard]] std::string cut(std::string_view text, std::size_t limit = 200);
// The same for a message whose end matters (the system's text after a long path): its start, "…" and
// its last `tail` bytes.
[[nodiscard]] std::string cut_middle(std::string_view text, std::size_t limit = 600, std::size_t tail = 200);
