/*
 * Turns the launcher's phase, transfer counters and rate into the texts, colour and fraction of
 * its status. status_for chooses by phase and calls the other functions for the progress and build
 * texts; they keep no state, so the same arguments give the same result.
 */
#include "main/status.h"

#include <cstdio>

#include "main/paint.h"

// Units are binary: 1610612736 bytes give "1.50 GB", and one byte less than 2^30 still gives "1024
// MB".
std::string size_text(std::uint64_t bytes) {
  char out[64];
  if (bytes < (1ull << 30))
    std::snprintf(out, sizeof out, "%.0f MB", static_cast<double>(bytes) / 1048576.0);
  else
    std::snprintf(out, sizeof out, "%.2f GB", static_cast<double>(bytes) / 1073741824.0);
  return out;
}

std::string time_left(std::uint64_t done, std::uint64_t total, double rate) {
  // Written as a negation so that a rate that is not a number also gives no estimate; it also
  // keeps zero out of the division below.
  if (!(rate > 1.0)) return "";
  // The subtraction is unsigned and would wrap if done were past total.
  double remaining = done < total ? static_cast<double>(total - done) : 0.0;
  auto seconds = static_cast<std::uint64_t>(remaining / rate);
  if (seconds == 0) return "";
  if (seconds < 60) return "  \xC2\xB7  " + std::to_string(seconds) + " s left";
  // Minutes round up: 60 s gives 1 and 61 s gives 2.
  return "  \xC2\xB7  " + std::to_string((seconds + 59) / 60) + " min left";
}

std::string file_progress(std::uint64_t files_done, std::uint64_t files_total) {
  return "Updating Duskharbor  \xC2\xB7  " + group(files_done) + " of " + group(files_total) + " files";
}

std::string byte_progress(std::uint64_t done, std::uint64_t total, double rate) {
  char speed[64];
  std::snprintf(speed, sizeof speed, "%.1f MB/s", rate / 1048576.0);
  // time_left brings its own separator, so an empty estimate leaves no dangling dot.
  return size_text(done) + " of " + size_text(total) + "  \xC2\xB7  " + speed + time_left(done, total, rate);
}

std::string waiting_progress(std::chrono::seconds silent) {
  return "Waiting for the update server\xE2\x80\xA6  \xC2\xB7  " + std::to_string(silent.count()) + " s";
}

std::string build_line(const std::string& build) {
  if (build.empty()) return "";
  std::string out = "Build ";
  // A build of "2031-01-02T03:04Z" reads "Build 2031-01-02 03:04 UTC".
  for (char c : build) {
    if (c == 'T')
      out += ' ';
    else if (c == 'Z')
      out += " UTC";
    else
      out += c;
  }
  return out;
}

StatusModel status_for(const Phase& phase, const Counters& counters, double rate, const std::string& build,
                       bool has_data_folder, std::chrono::seconds since_last_byte) {
  switch (phase.kind) {
    case PhaseKind::Checking:
      return {"Checking for updates\xE2\x80\xA6", PARCHMENT, "", std::nullopt, "UPDATING", false, 24};
    case PhaseKind::Updating: {
      if (counters.files_total == 0) return {"Up to date", PARCHMENT, build_line(build), 1.0f, "UPDATING", false, 24};
      // Files to fetch may add up to no bytes; the fraction is then full instead of zero divided
      // by zero.
      float fraction = counters.bytes_total == 0
                           ? 1.0f
                           : static_cast<float>(static_cast<double>(counters.bytes_done) / counters.bytes_total);
      return {file_progress(counters.files_done, counters.files_total),
              PARCHMENT,
              // A silent server freezes the rate and makes the time left grow: say what is going on instead.
              since_last_byte >= waiting_after
                  ? waiting_progress(since_last_byte)
                  : byte_progress(counters.bytes_done, counters.bytes_total, rate),
              fraction,
              "UPDATING",
              false,
              24};
    }
    case PhaseKind::Ready:
      return {"Ready to play", PARCHMENT, build_line(build), 1.0f, "PLAY", has_data_folder, 34};
    case PhaseKind::Offline:
      return {phase.message, ALERT, "", 0.0f, "PLAY", has_data_folder, 34};
    case PhaseKind::Failed:
      // Unlike Ready and Offline, the flag here does not depend on has_data_folder.
      return {phase.message, ALERT, "", 0.0f, "RETRY", true, 34};
    case PhaseKind::Playing:
      return {"Duskharbor is running", PARCHMENT, build_line(build), 1.0f, "PLAYING", false, 24};
  }
  return {};
}
