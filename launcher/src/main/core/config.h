// Where the launcher works and which server it asks: settled once at start from the environment.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "platform/instance.h"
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

// The install folder's lock for this launcher. Another launcher holding it is asked to show its window,
// and this start has none (absent). A launcher started by a self-update waits for the old one to end.
[[nodiscard]] std::optional<platform::FolderLock> single_launcher(const std::filesystem::path& dir);
