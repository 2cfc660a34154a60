// The folder's lock on Windows: a named mutex of the session, abandoned by the system when the process
// ends, and a named event by which another start wakes the holder.
#include <windows.h>

#include <thread>
#include <utility>

#include "platform/instance.h"

namespace platform {

namespace {

std::wstring object_name(const std::filesystem::path& dir, const wchar_t* suffix) {
  std::string name = lock_name(dir);
  return L"Local\\" + std::wstring(name.begin(), name.end()) + suffix;
}

struct Handle {
  HANDLE value = nullptr;
  Handle() = default;
  explicit Handle(HANDLE handle) : value(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (value) CloseHandle(value);
  }
};

}  // namespace

struct FolderLock::State {
  Handle mutex;
  Handle wake_event;
  Handle stop_event;
  std::thread listener;
  ~State() {
    if (listener.joinable()) {
      SetEvent(stop_event.value);
      listener.join();
    }
    if (mutex.value) ReleaseMutex(mutex.value);
  }
};

FolderLock::FolderLock(std::unique_ptr<State> state) : state_(std::move(state)) {}
FolderLock::FolderLock(FolderLock&&) noexcept = default;
FolderLock& FolderLock::operator=(FolderLock&&) noexcept = default;
FolderLock::~FolderLock() = default;

void FolderLock::on_wake(std::function<void()> wake) {
  State& state = *state_;
  if (!state.wake_event.value || !state.stop_event.value || state.listener.joinable()) return;
  state.listener = std::thread([&state, wake = std::move(wake)] {
    HANDLE events[] = {state.wake_event.value, state.stop_event.value};
    while (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0) wake();
  });
}

std::optional<FolderLock> try_lock_folder(const std::filesystem::path& dir) {
  // Not inheritable: the game and any other child must not keep the lock after the launcher ends.
  Handle mutex(CreateMutexW(nullptr, FALSE, object_name(dir, L"").c_str()));
  if (!mutex.value) return std::nullopt;
  // A holder that ended without releasing it leaves the mutex abandoned, which takes it just the same.
  DWORD taken = WaitForSingleObject(mutex.value, 0);
  if (taken != WAIT_OBJECT_0 && taken != WAIT_ABANDONED) return std::nullopt;
  auto state = std::make_unique<FolderLock::State>();
  state->mutex.value = std::exchange(mutex.value, nullptr);
  state->wake_event.value = CreateEventW(nullptr, FALSE, FALSE, object_name(dir, L"-wake").c_str());
  state->stop_event.value = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return FolderLock(std::move(state));
}

bool wake_holder(const std::filesystem::path& dir) {
  Handle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, object_name(dir, L"-wake").c_str()));
  if (!event.value) return false;
  // The holder may bring its window to the front: this start is what the player just did.
  AllowSetForegroundWindow(ASFW_ANY);
  return SetEvent(event.value) != 0;
}

void mark_handover() { SetEnvironmentVariableW(L"DUSKHARBOR_HANDOVER", L"1"); }

bool take_handover_mark() {
  bool marked = GetEnvironmentVariableW(L"DUSKHARBOR_HANDOVER", nullptr, 0) != 0;
  SetEnvironmentVariableW(L"DUSKHARBOR_HANDOVER", nullptr);
  return marked;
}

}  // namespace platform
