// Game data and launch: finding the player's WoW 3.3.5a Data folder, its record, the dialog that picks
// it, starting and watching the game, and the desktop shortcut. This header: the folder and its record.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main/locked.h"
#include "result.h"
#include "shell/gui_context.h"

// The scan's result slot: absent while a scan runs, else the folders found.
using ScanSlot = std::shared_ptr<Locked<std::optional<std::vector<std::string>>>>;

// True when the folder holds a regular file "common.MPQ" (links followed).
[[nodiscard]] bool valid_data(const std::filesystem::path& folder);
// Scans the drive roots C: to Z: for Data folders, four levels deep, stopping softly after 8 results.
[[nodiscard]] std::vector<std::string> scan_data();
[[nodiscard]] std::vector<std::string> scan_data(const std::vector<std::filesystem::path>& roots);
void walk(const std::filesystem::path& folder, std::uint32_t depth, std::vector<std::string>& found);
// The recorded folder from "wowdata.txt" in the install folder, trimmed; absent when none is recorded.
[[nodiscard]] std::optional<std::string> read_data_folder(const std::filesystem::path& dir);
// Records the player's choice in "wowdata.txt", written whole.
[[nodiscard]] Status record_data_folder(const std::filesystem::path& dir, std::string_view folder);
// Empties the slot and scans on a thread of its own, which fills the slot and asks for a redraw.
void start_scan(const ScanSlot& found, const Gui& gui);
