// What the main screen says in each phase: texts, bar and main button, as plain values.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "imgui.h"
#include "main/shared.h"
#include "platform/taskbar.h"

// "1024 MB" below 2^30 bytes, "1.00 GB" from there on.
[[nodiscard]] std::string size_text(std::uint64_t bytes);
// "  ·  N s left" / "  ·  N min left", or nothing when the rate is too low or nothing is left.
[[nodiscard]] std::string time_left(std::uint64_t done, std::uint64_t total, double rate);
[[nodiscard]] std::string file_progress(std::uint64_t files_done, std::uint64_t files_total);
[[nodiscard]] std::string byte_progress(std::uint64_t done, std::uint64_t total, double rate);
// After this long without a byte, a run's byte text says it is waiting instead of showing a rate.
inline constexpr std::chrono::seconds waiting_after{10};
// "Waiting for the update server…  ·  12 s": the seconds since the last byte. Short enough to stand
// beside the longest file progress text; the bar still shows how far the run has come.
[[nodiscard]] std::string waiting_progress(std::chrono::seconds silent);
// "Build 2025-06-01 10:00:00 UTC" from "2025-06-01T10:00:00Z"; empty for an empty build text.
[[nodiscard]] std::string build_line(const std::string& build);

struct Counters {
  std::uint64_t files_done = 0, files_total = 0, bytes_done = 0, bytes_total = 0;
};

struct StatusModel {
  std::string left;
  ImU32 left_colour = 0;
  std::string right;
  std::optional<float> fraction;  // absent: the indeterminate sweep
  std::string label;
  bool enabled = false;
  float label_size = 24;
};

// "Speed: no limit", "Speed: 5 MB/s" (MB as on the rest of the screen, 2^20 bytes).
[[nodiscard]] std::string speed_label(std::uint64_t bytes_per_second);

// `since_last_byte`: while Updating, how long no byte has arrived. `paused`: the player has paused the
// download.
[[nodiscard]] StatusModel status_for(const Phase& phase, const Counters& counters, double rate,
                                     const std::string& build, bool has_data_folder,
                                     std::chrono::seconds since_last_byte = {}, bool paused = false);

// What the window's taskbar button shows: the sweep while checking, the bytes while updating (held
// while paused), the failure in red; nothing otherwise (an offline player can still play).
struct TaskbarModel {
  platform::TaskbarState state = platform::TaskbarState::none;
  std::uint64_t done = 0, total = 0;
  bool operator==(const TaskbarModel&) const = default;
};
[[nodiscard]] TaskbarModel taskbar_for(const Phase& phase, const Counters& counters, bool paused);
// An update that ended (ready, or failed) is worth a flash of the taskbar button.
[[nodiscard]] bool ended_update(const Phase& before, const Phase& now);

// How soon the next frame comes when nothing asks for one sooner. While checking or updating the bar
// moves: 30 frames a second. Paused, nothing moves: as at rest, every 5 s. Under a speed limit (bytes
// per second, 0 for none) the bar moves at the limit's pace, so the window follows the bytes rather
// than the clock: a frame for every 4 MiB (at most 30 a second, at least one every 2 s, so the texts
// stay fresh at low limits). An unlimited run on a player's line of 10 MB/s paints 3 frames per MB; a
// limit the player sets to keep the machine free paints a quarter of one, or at 1 MB/s half of one.
// Where the window is painted in software, a frame costs more than the bytes it shows.
[[nodiscard]] std::chrono::milliseconds frame_interval(PhaseKind kind, bool paused, std::uint64_t limit);
// Whether the bar's sheen moves: only while it is painted often enough for it to glide.
[[nodiscard]] bool sheen_moves(PhaseKind kind, bool paused, std::uint64_t limit);
