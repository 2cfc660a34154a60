// Small text and file helpers shared by every module.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "result.h"

[[nodiscard]] bool valid_utf8(std::string_view text);
// Removes Unicode white space (line breaks included) from both ends.
[[nodiscard]] std::string_view trim(std::string_view text);
// Reads a whole file as bytes; the message names the path.
[[nodiscard]] Result<std::string> read_file(const std::filesystem::path& path);
// Writes a whole file (create or truncate); the message names the path.
[[nodiscard]] Status write_file(const std::filesystem::path& path, std::string_view bytes);
