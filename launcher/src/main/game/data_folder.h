// Finding the player's WoW 3.3.5a Data folder (the one holding common.MPQ) and the file that records it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// True when the folder holds a regular file "common.MPQ" (links followed).
[[nodiscard]] bool valid_data(const std::filesystem::path& folder);
// Scans the drive roots C: to Z: for Data folders, four levels deep, stopping softly after 8 results.
[[nodiscard]] std::vector<std::string> scan_data();
[[nodiscard]] std::vector<std::string> scan_data(const std::vector<std::filesystem::path>& roots);
void walk(const std::filesystem::path& folder, std::uint32_t depth, std::vector<std::string>& found);
// The recorded folder from "wowdata.txt" in the install folder, trimmed; absent when none is recorded.
[[nodiscard]] std::optional<std::string> read_data_folder(const std::filesystem::path& dir);
