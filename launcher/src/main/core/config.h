// Where the launcher works and which server it asks: settled once at start from the environment.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "result.h"

// The built-in update server, used when DUSKHARBOR_URL is not set.
inline constexpr const char* default_url = "http://updates.duskharbor.net/live/";

struct Environment {
  std::optional<std::filesystem::path> dir;         // DUSKHARBOR_DIR
  std::optional<std::filesystem::path> executable;  // the running program's path
  std::optional<std::filesystem::path> home;        // HOME
};

// The install folder by the rules below; failure is the fatal "install folder".
[[nodiscard]] Result<std::filesystem::path> install_folder(const Environment& environment);
[[nodiscard]] std::string base_address(const std::optional<std::string>& variable);
