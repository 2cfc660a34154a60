/*
 * Turns the raw text of a failed check or update into a sentence for the player. The wording of
 * the message is all there is to go by: it is sorted into a FailureKind, the kind picks the
 * sentence, and the cleaned-up message goes into its parentheses as the detail. A change to the
 * wording of an error elsewhere can therefore change what is shown here. No state is kept between
 * calls.
 */
#include "main/core/messages.h"

#include "platform/platform.h"
#include "update/net/http.h"

namespace {

// The engine's words for a volume without room: "Not enough free space on <volume> — <amount> more needed".
constexpr std::string_view no_room = "Not enough free space on ";
constexpr std::string_view no_room_between = " \xE2\x80\x94 ";
constexpr std::string_view no_room_end = " more needed";

// Each kind with a sentence of its own returns from the switch; Other leaves it and gets the
// general sentence at the end.
Said sentence(FailureKind kind, std::string_view message) {
  Said d = failure_detail(message);
  switch (kind) {
    case FailureKind::Unreachable:
      return words(
          "Can't reach the update server (%s). Check your internet connection, then press RETRY; if it persists, the "
          "server may be down.",
          {d});
    case FailureKind::ServerError:
      return words(
          "The update server answered with an error (%s). Try again later; if it persists, tell the server's "
          "staff.",
          {d});
    case FailureKind::Refused:
      return words(
          "The update server sent a file that failed its signature check (%s). Nothing was changed; tell the "
          "server's staff.",
          {d});
    case FailureKind::DiskFull:
      return words("The disk is full (%s). Free some space, then press RETRY.", {d});
    case FailureKind::WriteRefused:
      return words(
          "Duskharbor may not write to its folder (%s). Make sure the folder is not read-only and that you "
          "may change it, then press RETRY.",
          {d});
    case FailureKind::Other:
      break;
  }
  return words("The update could not finish (%s). Press RETRY; if it persists, tell the server's staff.", {d});
}

}  // namespace

Said failure_detail(std::string_view message) {
  if (message.starts_with(no_room) && message.ends_with(no_room_end)) {
    // What is left between the fixed start and end: "Not enough free space on D: — 2 GB more
    // needed" gives "D: — 2 GB", which splits into the volume "D:" and the amount "2 GB".
    std::string_view rest = message.substr(no_room.size(), message.size() - no_room.size() - no_room_end.size());
    // The last separator is taken, so a volume whose name contains the same dash stays whole. With
    // no separator the message goes on to the plain path below.
    auto between = rest.rfind(no_room_between);
    if (between != std::string_view::npos)
      return words("Not enough free space on %s \xE2\x80\x94 %s more needed",
                   {as_is(std::string(rest.substr(0, between))),
                    as_is(std::string(rest.substr(between + no_room_between.size())))});
  }
  // "http status: 500" reads "http status 500" inside a sentence's parentheses.
  std::string out(message);
  // "http status" is 11 characters long, so the one character erased is the colon.
  if (auto at = out.find("http status: "); at != std::string::npos) out.erase(at + 11, 1);
  return as_is(std::move(out));
}

FailureKind failure_kind(std::string_view message) {
  // The start alone decides here, while failure_detail also needs the ending and the separator. A
  // message cut short still counts as a full disk, with its detail shown as it came.
  if (message.starts_with(no_room)) return FailureKind::DiskFull;
  switch (platform::disk_failure(message)) {
    case platform::DiskFailure::full:
      return FailureKind::DiskFull;
    case platform::DiskFailure::refused:
      return FailureKind::WriteRefused;
    case platform::DiskFailure::none:
      break;
  }
  switch (update::net_failure(message)) {
    case update::NetFailure::unreachable:
      return FailureKind::Unreachable;
    case update::NetFailure::status:
      return FailureKind::ServerError;
    case update::NetFailure::other:
      break;
  }
  return FailureKind::Other;
}

Said list_failure(std::string_view message, bool can_play) {
  FailureKind kind = failure_kind(message);
  if (!can_play) return sentence(kind, message);
  if (kind == FailureKind::ServerError)
    return words("The update server answered with an error (%s). You can still play the version you have.",
                 {failure_detail(message)});
  return words("Can't reach the update server. You can still play the version you have.");
}

// The caller already knows the text was refused, so the kind is fixed and not read from the
// wording.
Said refusal(std::string_view message) { return sentence(FailureKind::Refused, message); }

Said run_failure(std::string_view message) {
  FailureKind kind = failure_kind(message);
  // The run's own whole sentences already say what happened; the one the catalogs know is translated.
  if (message == "The server's file list is empty; nothing was changed.")
    return words("The server's file list is empty; nothing was changed.");
  // A message of no known kind that ends in a full stop is taken as a finished sentence and not
  // wrapped in another. One of a known kind gets that kind's sentence even with the full stop.
  if (kind == FailureKind::Other && message.ends_with('.')) return as_is(std::string(message));
  return sentence(kind, message);
}
