// The details a player can hand to the server's staff when something fails: a plain-text report of the
// launcher, the system, the install folder, the server, the last check's requests and the failure. It
// is copied to the clipboard on request and never written to a file; nothing secret goes into it.
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "update/trust/trust.h"

inline constexpr std::string_view launcher_version = "1.0.0";

// The address without the password a "user:password@" part may carry.
[[nodiscard]] std::string without_password(std::string_view address);

// One line per text the check asked for: its address and what came back (bytes, or the failure).
[[nodiscard]] std::string check_steps(std::string_view base, const Result<update::trust::CheckTexts>& texts);

struct ReportFacts {
  std::string system;
  std::string install_folder;
  std::string server;  // as configured; the password is removed here
  std::string game_build;
  bool signed_lists = false;
  std::string status;  // what the screen says now
  std::string steps;   // check_steps of the last check; empty before one ended
  std::uint64_t files_done = 0, files_total = 0, bytes_done = 0, bytes_total = 0;
  std::string free_space;  // "12.3 GB on /", or why it is not known
};

[[nodiscard]] std::string details_report(const ReportFacts& facts);
