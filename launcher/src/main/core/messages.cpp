#include "main/core/messages.h"

#include "platform/platform.h"
#include "update/net/http.h"

namespace {

// "http status: 500" reads "http status 500" inside a sentence's parentheses.
std::string detail(std::string_view message) {
  std::string out(message);
  if (auto at = out.find("http status: "); at != std::string::npos) out.erase(at + 11, 1);
  return out;
}

std::string sentence(FailureKind kind, std::string_view message) {
  std::string d = detail(message);
  switch (kind) {
    case FailureKind::Unreachable:
      return "Can't reach the update server (" + d +
             "). Check your internet connection, then press RETRY; if it persists, the server may be down.";
    case FailureKind::ServerError:
      return "The update server answered with an error (" + d +
             "). Try again later; if it persists, tell the server's staff.";
    case FailureKind::Refused:
      return "The update server sent a file that failed its signature check (" + d +
             "). Nothing was changed; tell the server's staff.";
    case FailureKind::DiskFull:
      return "The disk is full (" + d + "). Free some space, then press RETRY.";
    case FailureKind::WriteRefused:
      return "Duskharbor may not write to its folder (" + d +
             "). Make sure the folder is not read-only and that you may change it, then press RETRY.";
    case FailureKind::Other:
      break;
  }
  return "The update could not finish (" + d + "). Press RETRY; if it persists, tell the server's staff.";
}

}  // namespace

FailureKind failure_kind(std::string_view message) {
  if (message.starts_with("Not enough free space")) return FailureKind::DiskFull;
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

std::string list_failure(std::string_view message, bool can_play) {
  FailureKind kind = failure_kind(message);
  if (!can_play) return sentence(kind, message);
  if (kind == FailureKind::ServerError)
    return "The update server answered with an error (" + detail(message) +
           "). You can still play the version you have.";
  return "Can't reach the update server. You can still play the version you have.";
}

std::string refusal(std::string_view message) { return sentence(FailureKind::Refused, message); }

std::string run_failure(std::string_view message) {
  FailureKind kind = failure_kind(message);
  // The run's own whole sentences (an empty list, for one) already say what happened.
  if (kind == FailureKind::Other && message.ends_with('.')) return std::string(message);
  return sentence(kind, message);
}
