#include <windows.h>
#include <shobjidl.h>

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

}  // namespace platform
