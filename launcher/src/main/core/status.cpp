#include "main/core/status.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "main/look/paint.h"

std::string size_text(std::uint64_t bytes) {
  char out[64];
  if (bytes < (1ull << 30))
    std::snprintf(out, sizeof out, "%.0f MB", static_cast<double>(bytes) / 1048576.0);
  else
    std::snprintf(out, sizeof out, "%.2f GB", static_cast<double>(bytes) / 1073741824.0);
  return out;
}

std::string time_left(std::uint64_t done, std::uint64_t total, double rate) {
  if (!(rate > 1.0)) return "";
  double remaining = done < total ? static_cast<double>(total - done) : 0.0;
  auto seconds = static_cast<std::uint64_t>(remaining / rate);
  if (seconds == 0) return "";
  if (seconds < 60) return "  \xC2\xB7  " + std::to_string(seconds) + " s left";
  return "  \xC2\xB7  " + std::to_string((seconds + 59) / 60) + " min left";
}

std::string file_progress(std::uint64_t files_done, std::uint64_t files_total) {
  return "Updating Duskharbor  \xC2\xB7  " + group(files_done) + " of " + group(files_total) + " files";
}

std::string byte_progress(std::uint64_t done, std::uint64_t total, double rate) {
  char speed[64];
  std::snprintf(speed, sizeof speed, "%.1f MB/s", rate / 1048576.0);
  return size_text(done) + " of " + size_text(total) + "  \xC2\xB7  " + speed + time_left(done, total, rate);
}

namespace {

bool digits(std::string_view s, std::size_t at, std::size_t count) {
  if (at + count > s.size()) return false;
  for (std::size_t i = at; i < at + count; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

bool letter_or_digit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The length of an ISO 8601 date-time ("2025-06-01T10:00", with optional seconds and fraction) starting
// at `at`, not counting a zone designator; 0 when none starts there.
std::size_t date_time_at(std::string_view s, std::size_t at) {
  if (at > 0 && digits(s, at - 1, 1)) return 0;
  if (!digits(s, at, 4) || s.substr(at + 4, 1) != "-" || !digits(s, at + 5, 2) || s.substr(at + 7, 1) != "-" ||
      !digits(s, at + 8, 2) || s.substr(at + 10, 1) != "T" || !digits(s, at + 11, 2) || s.substr(at + 13, 1) != ":" ||
      !digits(s, at + 14, 2))
    return 0;
  std::size_t end = at + 16;
  if (s.substr(end, 1) == ":" && digits(s, end + 1, 2)) {
    end += 3;
    if (s.substr(end, 1) == "." && digits(s, end + 1, 1)) {
      ++end;
      while (digits(s, end, 1)) ++end;
    }
  }
  return end - at;
}

}  // namespace

std::string waiting_progress(std::chrono::seconds silent) {
  return "Waiting for the update server\xE2\x80\xA6  \xC2\xB7  " + std::to_string(silent.count()) + " s";
}

std::string build_line(const std::string& build) {
  if (build.empty()) return "";
  // Only a timestamp is rewritten for reading: its "T" between date and time becomes a space and its
  // "Z" zone designator " UTC". Other capitals are the build text's own words ("Tide", "Zandalar").
  std::string out = "Build ";
  std::string_view rest = build;
  std::size_t i = 0;
  while (i < rest.size()) {
    std::size_t length = date_time_at(rest, i);
    if (length == 0) {
      out += rest[i++];
      continue;
    }
    std::string stamp(rest.substr(i, length));
    stamp[10] = ' ';
    out += stamp;
    i += length;
    if (i < rest.size() && rest[i] == 'Z' && (i + 1 == rest.size() || !letter_or_digit(rest[i + 1]))) {
      out += " UTC";
      ++i;
    }
  }
  return out;
}

std::string speed_label(std::uint64_t bytes_per_second) {
  if (bytes_per_second == 0) return "Speed: no limit";
  if (bytes_per_second % (1u << 20) == 0) return "Speed: " + group(bytes_per_second >> 20) + " MB/s";
  char out[64];
  std::snprintf(out, sizeof out, "Speed: %.1f MB/s", static_cast<double>(bytes_per_second) / 1048576.0);
  return out;
}

StatusModel status_for(const Phase& phase, const Counters& counters, double rate, const std::string& build,
                       bool has_data_folder, std::chrono::seconds since_last_byte, bool paused) {
  switch (phase.kind) {
    case PhaseKind::Checking:
      return {"Checking for updates\xE2\x80\xA6", PARCHMENT, "", std::nullopt, "UPDATING", false, 24};
    case PhaseKind::Updating: {
      if (counters.files_total == 0) return {"Up to date", PARCHMENT, build_line(build), 1.0f, "UPDATING", false, 24};
      float fraction = counters.bytes_total == 0
                           ? 1.0f
                           : static_cast<float>(static_cast<double>(counters.bytes_done) / counters.bytes_total);
      // The folder is not consistent yet: PLAY stays off, and what is done so far stays in view.
      if (paused)
        return {
            "Update paused  \xC2\xB7  " + group(counters.files_done) + " of " + group(counters.files_total) + " files",
            PARCHMENT,
            size_text(counters.bytes_done) + " of " + size_text(counters.bytes_total),
            fraction,
            "PAUSED",
            false,
            24};
      return {file_progress(counters.files_done, counters.files_total), PARCHMENT,
              // A silent server freezes the rate and makes the time left grow: say what is going on instead.
              since_last_byte >= waiting_after ? waiting_progress(since_last_byte)
                                               : byte_progress(counters.bytes_done, counters.bytes_total, rate),
              fraction, "UPDATING", false, 24};
    }
    case PhaseKind::Ready:
      return {"Ready to play", PARCHMENT, build_line(build), 1.0f, "PLAY", has_data_folder, 34};
    case PhaseKind::Offline:
      return {phase.message, ALERT, build_line(build), 0.0f, "PLAY", has_data_folder, 34};
    case PhaseKind::Failed:
      return {phase.message, ALERT, "", 0.0f, "RETRY", true, 34};
    case PhaseKind::Playing:
      return {"Duskharbor is running", PARCHMENT, build_line(build), 1.0f, "PLAYING", false, 24};
  }
  return {};
}

TaskbarModel taskbar_for(const Phase& phase, const Counters& counters, bool paused) {
  using platform::TaskbarState;
  switch (phase.kind) {
    case PhaseKind::Checking:
      return {TaskbarState::indeterminate};
    case PhaseKind::Updating:
      if (counters.files_total == 0) return {TaskbarState::indeterminate};
      return {paused ? TaskbarState::paused : TaskbarState::normal, std::min(counters.bytes_done, counters.bytes_total),
              counters.bytes_total};
    case PhaseKind::Failed:
      return {TaskbarState::error, 1, 1};
    case PhaseKind::Ready:
    case PhaseKind::Offline:
    case PhaseKind::Playing:
      break;
  }
  return {};
}

bool ended_update(const Phase& before, const Phase& now) {
  bool working = before.kind == PhaseKind::Checking || before.kind == PhaseKind::Updating;
  return working && (now.kind == PhaseKind::Ready || now.kind == PhaseKind::Failed);
}
