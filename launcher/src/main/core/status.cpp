/*
 * Turns the state of an update run into what the player sees: status texts, bar fraction, main
 * button, taskbar button and the pace of repainting. The text builders come first and feed
 * status_for, which picks one complete screen model per phase, while taskbar_for maps the same
 * phase and counters to the taskbar. Nothing here keeps state between calls, so a result depends
 * on the arguments and, for the texts, on the translation catalog. The pacing functions at the end
 * share one set of constants, which keeps the sheen in step with the frame rate.
 */
#include "main/core/status.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "main/lang/catalog.h"
#include "main/look/paint.h"

using lang::tr;
using lang::trn;

namespace {

// The span only borrows the list's array, which lives until the calling expression ends, so the
// values must be used up within this call.
std::string said(std::string_view pattern, std::initializer_list<std::string> values) {
  return fill(pattern, std::span<const std::string>(values.begin(), values.size()));
}

std::string number(const char* format, double value) {
  char out[64];
  std::snprintf(out, sizeof out, format, value);
  return out;
}

constexpr std::string_view dot = "  \xC2\xB7  ";

// The plain message is used only when the translatable one has no text and is not marked as_is;
// otherwise the text goes through lang::say on each call.
std::string message_of(const Phase& phase) {
  return phase.said.text.empty() && !phase.said.as_is ? phase.message : lang::say(phase.said);
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
  // The division is done in floating point so the rounding happens in the format: 1610612736 bytes
  // read "1.50 GB".
  if (bytes < (1ull << 30)) return said(tr("%s MB"), {number("%.0f", static_cast<double>(bytes) / 1048576.0)});
  return said(tr("%s GB"), {number("%.2f", static_cast<double>(bytes) / 1073741824.0)});
}

std::string time_left(std::uint64_t done, std::uint64_t total, double rate) {
  // Written as a negation so that a NaN rate is refused too. It also keeps the division below away
  // from zero.
  if (!(rate > 1.0)) return "";
  // The counters are unsigned, so subtracting when done has passed total would wrap to a huge
  // number.
  double remaining = done < total ? static_cast<double>(total - done) : 0.0;
  auto seconds = static_cast<std::uint64_t>(remaining / rate);
  if (seconds == 0) return "";
  std::string left;
  // Seconds are shown up to 59, then minutes rounded up: 60 s gives 1 min, 61 s gives (61 + 59) /
  // 60 = 2 min.
  if (seconds < 60)
    left = said(trn("%s s left", "%s s left", seconds), {std::to_string(seconds)});
  else
    left = said(trn("%s min left", "%s min left", (seconds + 59) / 60), {std::to_string((seconds + 59) / 60)});
  return std::string(dot) + left;
}

std::string file_progress(std::uint64_t files_done, std::uint64_t files_total) {
  // English keeps "files" for one file too, as it always read.
  return said(trn("Updating Duskharbor  \xC2\xB7  %s of %s files", "Updating Duskharbor  \xC2\xB7  %s of %s files",
                  files_total),
              {group(files_done), group(files_total)});
}

std::string byte_progress(std::uint64_t done, std::uint64_t total, double rate) {
  std::string sizes = said(tr("%s of %s"), {size_text(done), size_text(total)});
  // No rate before the first sample has measured one.
  if (!(rate > 0.0)) return sizes;
  std::string speed = said(tr("%s MB/s"), {number("%.1f", rate / 1048576.0)});
  return sizes + std::string(dot) + speed + time_left(done, total, rate);
}

namespace {

bool digits(std::string_view s, std::size_t at, std::size_t count) {
  // Callers probe past the end of the text, so the range is checked before any character is read.
  if (at + count > s.size()) return false;
  for (std::size_t i = at; i < at + count; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

bool letter_or_digit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The length of an ISO 8601 date-time ("2025-06-01T10:00", with optional seconds and fraction) starting
// at `at`, not counting a zone designator; 0 when none starts there.
std::size_t date_time_at(std::string_view s, std::size_t at) {
  // A digit just before means these four digits are the tail of a longer number, as in
  // "12025-06-01T10:00", and not a year.
  if (at > 0 && digits(s, at - 1, 1)) return 0;
  // The order of the tests matters: substr throws when its start lies beyond the end, and each
  // digits test that passes proves the text reaches the separator checked next.
  if (!digits(s, at, 4) || s.substr(at + 4, 1) != "-" || !digits(s, at + 5, 2) || s.substr(at + 7, 1) != "-" ||
      !digits(s, at + 8, 2) || s.substr(at + 10, 1) != "T" || !digits(s, at + 11, 2) || s.substr(at + 13, 1) != ":" ||
      !digits(s, at + 14, 2))
    return 0;
  // 16 is the length of "2025-06-01T10:00". Seconds add 3, and a fraction counts only after
  // seconds and with at least one digit, so a full stop that ends a sentence stays outside.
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
  return said(tr("Waiting for the update server\xE2\x80\xA6  \xC2\xB7  %s s"), {std::to_string(silent.count())});
}

std::string build_line(const std::string& build) {
  if (build.empty()) return "";
  // Only a timestamp is rewritten for reading: its "T" between date and time becomes a space and its
  // "Z" zone designator " UTC". Other capitals are the build text's own words ("Tide", "Zandalar").
  std::string out;
  std::string_view rest = build;
  std::size_t i = 0;
  // Copies the text through character by character and treats a date-time as one block, so several
  // stamps in one build text are each rewritten.
  while (i < rest.size()) {
    std::size_t length = date_time_at(rest, i);
    if (length == 0) {
      out += rest[i++];
      continue;
    }
    std::string stamp(rest.substr(i, length));
    // Offset 10 is the "T", since the ten characters of the date come before it.
    stamp[10] = ' ';
    out += stamp;
    i += length;
    // The "Z" is a zone only if no letter or digit follows: "10:00Z" becomes "10:00 UTC", while
    // "10:00Zulu" keeps its word.
    if (i < rest.size() && rest[i] == 'Z' && (i + 1 == rest.size() || !letter_or_digit(rest[i + 1]))) {
      out += " UTC";
      ++i;
    }
  }
  return said(tr("Build %s"), {out});
}

std::string speed_label(std::uint64_t bytes_per_second) {
  if (bytes_per_second == 0) return std::string(tr("Speed: no limit"));
  // Whole multiples of 2^20 are shown without a decimal: 5242880 gives "5", 1572864 gives "1.5".
  std::string megabytes = bytes_per_second % (1u << 20) == 0
                              ? group(bytes_per_second >> 20)
                              : number("%.1f", static_cast<double>(bytes_per_second) / 1048576.0);
  return said(tr("Speed: %s MB/s"), {megabytes});
}

// Each return fills StatusModel by position: left text, colour, right text, fraction, button
// label, enabled, label size. Reordering the struct's fields means changing every case here.
StatusModel status_for(const Phase& phase, const Counters& counters, double rate, const std::string& build,
                       bool has_data_folder, std::chrono::seconds since_last_byte, bool paused) {
  switch (phase.kind) {
    case PhaseKind::Checking:
      return {std::string(tr("Checking for updates\xE2\x80\xA6")),
              PARCHMENT,
              "",
              std::nullopt,
              std::string(tr("UPDATING")),
              false,
              24};
    case PhaseKind::Updating: {
      // With no files to fetch the bar is full, but the button stays off until the phase itself
      // moves on.
      if (counters.files_total == 0)
        return {
            std::string(tr("Up to date")), PARCHMENT, build_line(build), 1.0f, std::string(tr("UPDATING")), false, 24};
      // A total of zero bytes counts as complete, which avoids dividing by zero. Otherwise 512 of
      // 2048 bytes gives 0.25.
      float fraction = counters.bytes_total == 0
                           ? 1.0f
                           : static_cast<float>(static_cast<double>(counters.bytes_done) / counters.bytes_total);
      // The folder is not consistent yet: PLAY stays off, and what is done so far stays in view.
      if (paused)
        return {said(trn("Update paused  \xC2\xB7  %s of %s files", "Update paused  \xC2\xB7  %s of %s files",
                         counters.files_total),
                     {group(counters.files_done), group(counters.files_total)}),
                PARCHMENT,
                said(tr("%s of %s"), {size_text(counters.bytes_done), size_text(counters.bytes_total)}),
                fraction,
                std::string(tr("PAUSED")),
                false,
                24};
      return {file_progress(counters.files_done, counters.files_total), PARCHMENT,
              // A silent server freezes the rate and makes the time left grow: say what is going on instead.
              since_last_byte >= waiting_after ? waiting_progress(since_last_byte)
                                               : byte_progress(counters.bytes_done, counters.bytes_total, rate),
              fraction, std::string(tr("UPDATING")), false, 24};
    }
    case PhaseKind::Ready:
      return {std::string(tr("Ready to play")),
              PARCHMENT,
              build_line(build),
              1.0f,
              std::string(tr("PLAY")),
              has_data_folder,
              34};
    case PhaseKind::Offline:
      return {message_of(phase), ALERT, build_line(build), 0.0f, std::string(tr("PLAY")), has_data_folder, 34};
    // RETRY is enabled even without a data folder, unlike PLAY, which needs one.
    case PhaseKind::Failed:
      return {message_of(phase), ALERT, "", 0.0f, std::string(tr("RETRY")), true, 34};
    case PhaseKind::Playing:
      return {std::string(tr("Duskharbor is running")),
              PARCHMENT,
              build_line(build),
              1.0f,
              std::string(tr("PLAYING")),
              false,
              24};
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
      // Capped so that the taskbar is never given more done than its total.
      return {paused ? TaskbarState::paused : TaskbarState::normal, std::min(counters.bytes_done, counters.bytes_total),
              counters.bytes_total};
    case PhaseKind::Failed:
      // 1 of 1 fills the whole button with the error state.
      return {TaskbarState::error, 1, 1};
    case PhaseKind::Ready:
    case PhaseKind::Offline:
    case PhaseKind::Playing:
      break;
  }
  return {};
}

// Compares two phases in succession. Going from Checking to Offline does not count as an end, nor
// does returning from Playing to Ready.
bool ended_update(const Phase& before, const Phase& now) {
  bool working = before.kind == PhaseKind::Checking || before.kind == PhaseKind::Updating;
  return working && (now.kind == PhaseKind::Ready || now.kind == PhaseKind::Failed);
}

namespace {
constexpr std::chrono::milliseconds moving_frame{33}, slowest_paced{2000}, resting_frame{5000};
constexpr std::uint64_t bytes_per_frame = 4u << 20;
}  // namespace

std::chrono::milliseconds frame_interval(PhaseKind kind, bool paused, std::uint64_t limit) {
  if (kind == PhaseKind::Checking) return moving_frame;
  if (kind != PhaseKind::Updating || paused) return resting_frame;
  // No limit is handled before the division below, which would otherwise divide by zero.
  if (limit == 0) return moving_frame;
  // Milliseconds that 4 MiB take at the limit: at 10 MiB/s 400 ms, at 1 MiB/s 4000 ms, which the
  // clamp cuts to 2000.
  std::chrono::milliseconds paced{static_cast<long long>(bytes_per_frame * 1000 / limit)};
  return std::clamp(paced, moving_frame, slowest_paced);
}

bool sheen_moves(PhaseKind kind, bool paused, std::uint64_t limit) {
  // Checking is painted at the moving pace too, so the phase is tested separately. With a limit,
  // the pace equals moving_frame only from about 118 MiB/s upwards, where 4 MiB take less than 34
  // ms.
  return kind == PhaseKind::Updating && frame_interval(kind, paused, limit) == moving_frame;
}
