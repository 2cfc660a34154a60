#include "main/core/config.h"

#include <chrono>
#include <thread>

#include "platform/platform.h"

Result<std::filesystem::path> install_folder(const Environment& environment) {
  // Set: used verbatim, not tested, not created.
  if (environment.dir) return *environment.dir;
  if (!environment.executable) return failure("install folder");
  // Inside a macOS application bundle the program's own folder is not the place for game files.
  if (platform::display(*environment.executable).find(".app/Contents/MacOS/") != std::string::npos) {
    if (!environment.home) return failure("install folder");
    auto folder = *environment.home / "Library/Application Support/Duskharbor";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return failure("install folder");
    return folder;
  }
  if (!environment.executable->has_parent_path()) return failure("install folder");
  return environment.executable->parent_path();
}

std::string base_address(const std::optional<std::string>& variable) { return variable.value_or(default_url); }

std::optional<platform::FolderLock> single_launcher(const std::filesystem::path& dir) {
  using namespace std::chrono_literals;
  bool handover = platform::take_handover_mark();
  // A holder may be ending just now, between the two questions: they are asked again for a moment.
  auto deadline = std::chrono::steady_clock::now() + (handover ? 60s : 2s);
  do {
    if (auto lock = platform::try_lock_folder(dir)) return lock;
    if (!handover && platform::wake_holder(dir)) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}
