// The folder's lock here: a Unix socket bound to an abstract name (nothing on any disk), released by
// the kernel when the process ends. Another start connects to it to wake the holder.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/instance.h"

namespace platform {

struct FolderLock::State {
  int socket = -1;
  std::jthread listener;
  ~State() {
    // Ends a waiting accept, then the listener with it.
    if (socket >= 0) ::shutdown(socket, SHUT_RDWR);
    if (listener.joinable()) listener.join();
    if (socket >= 0) ::close(socket);
  }
};

namespace {

socklen_t abstract_address(const std::filesystem::path& dir, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::string name = lock_name(dir);
  // A leading zero byte puts the name in the abstract namespace.
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

}  // namespace

FolderLock::FolderLock(std::unique_ptr<State> state) : state_(std::move(state)) {}
FolderLock::FolderLock(FolderLock&&) noexcept = default;
FolderLock& FolderLock::operator=(FolderLock&&) noexcept = default;
FolderLock::~FolderLock() = default;

void FolderLock::on_wake(std::function<void()> wake) {
  int socket = state_->socket;
  state_->listener = std::jthread([socket, wake = std::move(wake)] {
    for (;;) {
      int peer = ::accept4(socket, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      ::close(peer);
      wake();
    }
  });
}

std::optional<FolderLock> try_lock_folder(const std::filesystem::path& dir) {
  sockaddr_un address;
  socklen_t length = abstract_address(dir, address);
  // Close-on-exec: the game and any other child must not keep the lock after the launcher ends.
  int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return std::nullopt;
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(socket, 8) != 0) {
    ::close(socket);
    return std::nullopt;
  }
  auto state = std::make_unique<FolderLock::State>();
  state->socket = socket;
  return FolderLock(std::move(state));
}

bool wake_holder(const std::filesystem::path& dir) {
  sockaddr_un address;
  socklen_t length = abstract_address(dir, address);
  int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return false;
  bool woken = ::connect(socket, reinterpret_cast<sockaddr*>(&address), length) == 0;
  ::close(socket);
  return woken;
}

void mark_handover() { ::setenv("DUSKHARBOR_HANDOVER", "1", 1); }

bool take_handover_mark() {
  bool marked = std::getenv("DUSKHARBOR_HANDOVER") != nullptr;
  ::unsetenv("DUSKHARBOR_HANDOVER");
  return marked;
}

}  // namespace platform
