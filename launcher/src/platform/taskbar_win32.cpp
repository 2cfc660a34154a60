#include <windows.h>
#include <shobjidl.h>

#include <atomic>

#include "platform/taskbar.h"

namespace platform {
namespace {

// The taskbar's interface, made once on the UI thread; absent where the system has none to give.
ITaskbarList3* taskbar() {
  static ITaskbarList3* list = [] {
    ITaskbarList3* made = nullptr;
    // The UI thread may already be in an apartment (the toolkit's dialogs); either answer is fine.
    (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void**>(&made))) ||
        !made)
      return static_cast<ITaskbarList3*>(nullptr);
    if (FAILED(made->HrInit())) {
      made->Release();
      return static_cast<ITaskbarList3*>(nullptr);
    }
    return made;
  }();
  return list;
}

TBPFLAG flag(TaskbarState state) {
  switch (state) {
    case TaskbarState::none:
      return TBPF_NOPROGRESS;
    case TaskbarState::indeterminate:
      return TBPF_INDETERMINATE;
    case TaskbarState::normal:
      return TBPF_NORMAL;
    case TaskbarState::paused:
      return TBPF_PAUSED;
    case TaskbarState::error:
      return TBPF_ERROR;
  }
  return TBPF_NOPROGRESS;
}

std::atomic<std::uint64_t> buttons_made{0};

// The message the shell sends each window once its taskbar button exists.
UINT button_created() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
  return message;
}

// The window's own procedure (the toolkit's), kept on the window while it is watched.
constexpr const wchar_t* previous_procedure = L"Duskharbor.taskbar.previous";

LRESULT CALLBACK watched(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto previous = reinterpret_cast<WNDPROC>(GetPropW(window, previous_procedure));
  if (message == button_created()) buttons_made.fetch_add(1, std::memory_order_relaxed);
  if (message == WM_NCDESTROY) {
    RemovePropW(window, previous_procedure);
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
  }
  return previous ? CallWindowProcW(previous, window, message, w, l) : DefWindowProcW(window, message, w, l);
}

// The shell runs without elevation; a launcher started elevated would not hear from it unless it lets the
// message in. Looked up, not linked: systems before 7 lack the call, and have no such button either.
void let_in_from_the_shell(HWND window, UINT message) {
  using Allow = BOOL(WINAPI*)(HWND, UINT, DWORD, void*);
  HMODULE user = GetModuleHandleW(L"user32.dll");
  void* found = user ? reinterpret_cast<void*>(GetProcAddress(user, "ChangeWindowMessageFilterEx")) : nullptr;
  if (found) reinterpret_cast<Allow>(found)(window, message, MSGFLT_ALLOW, nullptr);
}

}  // namespace

bool show_taskbar_progress(void* window, TaskbarState state, std::uint64_t done, std::uint64_t total) {
  auto* list = taskbar();
  auto* handle = static_cast<HWND>(window);
  if (!list || !handle) return false;
  bool shown = SUCCEEDED(list->SetProgressState(handle, flag(state)));
  if (state == TaskbarState::normal || state == TaskbarState::paused || state == TaskbarState::error)
    shown = SUCCEEDED(list->SetProgressValue(handle, total == 0 ? 1 : done, total == 0 ? 1 : total)) && shown;
  return shown;
}

bool flash_until_noticed(void* window) {
  auto* handle = static_cast<HWND>(window);
  if (!handle || (GetForegroundWindow() == handle && !IsIconic(handle))) return false;
  FLASHWINFO flash{sizeof flash, handle, FLASHW_ALL | FLASHW_TIMERNOFG, 0, 0};
  FlashWindowEx(&flash);
  return true;
}

void watch_taskbar_button(void* window) {
  auto* handle = static_cast<HWND>(window);
  UINT message = button_created();
  if (!handle || message == 0) return;
  if (GetPropW(handle, previous_procedure)) return;  // watched already
  let_in_from_the_shell(handle, message);
  auto previous = GetWindowLongPtrW(handle, GWLP_WNDPROC);
  if (!previous || !SetPropW(handle, previous_procedure, reinterpret_cast<HANDLE>(previous))) return;
  SetWindowLongPtrW(handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(watched));
}

std::uint64_t taskbar_buttons_made() { return buttons_made.load(std::memory_order_relaxed); }

}  // namespace platform
