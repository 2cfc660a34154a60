// One launcher (or sync) per install folder: a lock named for the folder's path, held while the process
// runs and gone with it however it ends. Taking it creates and writes nothing in the folder.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

class FolderLock {
 public:
  struct State;
  explicit FolderLock(std::unique_ptr<State> state);
  FolderLock(FolderLock&&) noexcept;
  FolderLock& operator=(FolderLock&&) noexcept;
  ~FolderLock();
  // Calls `wake` on a thread of its own each time another start on the folder asks for this process.
  void on_wake(std::function<void()> wake);

 private:
  std::unique_ptr<State> state_;
};

// The folder's lock when no other process holds it.
[[nodiscard]] std::optional<FolderLock> try_lock_folder(const std::filesystem::path& dir);
// Asks the process that holds the folder's lock to show itself (and lets it take the foreground); false
// when no process listens.
bool wake_holder(const std::filesystem::path& dir);

// The self-update marks the new launcher it starts, which then waits for the old one to end instead of
// handing over to it; `take_handover_mark` reads the mark and clears it, so it goes no further.
void mark_handover();
[[nodiscard]] bool take_handover_mark();

// [SECTION] Shared by both sides
// The name the folder's lock goes by: the same for every spelling of one path.
[[nodiscard]] std::string lock_name(const std::filesystem::path& dir);

}  // namespace platform
