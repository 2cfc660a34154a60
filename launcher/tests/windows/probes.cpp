// Small Windows programs through which the tests on this machine drive the Windows side of the platform
// layer under Wine. One program, a verb per facility:
//   probes game FOLDER      start FOLDER\Play.bat as the launcher does; prints "exit N" or "error: ..."
//   probes scan             the drive scan over C: to Z:; prints each folder found
//   probes shortcut FOLDER  the desktop-shortcut step; prints whether the ".shortcut" marker exists
//   probes sync FOLDER URL  one update run; prints "ok" or the message
//   probes icon EXE         the window class's icon resource in EXE; prints its sizes as Windows loads them
//   probes picker           the system's folder picker; prints "chosen FOLDER", "cancelled" or "error: ..."
//   probes clipboard TEXT   copies TEXT; prints what the clipboard then holds ("|" for a line break)
//   probes taskbar          a window's taskbar button: the count of buttons made for it, every state and
//                           a flash; prints what the taskbar took, then "ok"
// Copied over PowerShell's place it is also a PowerShell that does what the shortcut script asks: given
// "-NoProfile -NonInteractive -Command SCRIPT" it writes the script into the desktop's shortcut file.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>

#include "main/game/data_folder.h"
#include "main/shared.h"
#include "main/game/shortcut.h"
#include "platform/desktop.h"
#include "platform/instance.h"
#include "platform/platform.h"
#include "platform/taskbar.h"
#include "platform/volume.h"
#include "text.h"
#include "update/net/http.h"
#include "update/update_run.h"

namespace {

// What the clipboard holds as text, read back the way another program would, lines joined by "|".
std::string clipboard_text() {
  if (!OpenClipboard(nullptr)) return "unopened";
  std::string out = "empty";
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
      out.clear();
      for (const wchar_t* c = text; *c; ++c) {
        if (*c == L'\r') continue;
        out += *c == L'\n' ? '|' : static_cast<char>(*c < 128 ? *c : '?');
      }
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return out;
}

struct FreeModule {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};
struct DestroyIcon {
  void operator()(HICON icon) const { ::DestroyIcon(icon); }
};
using Icon = std::unique_ptr<std::remove_pointer_t<HICON>, DestroyIcon>;

// The size of an icon's colour bitmap.
std::string icon_size(HICON handle) {
  ICONINFO info{};
  if (!GetIconInfo(handle, &info)) return "no icon info";
  BITMAP bitmap{};
  GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return std::to_string(bitmap.bmWidth) + "x" + std::to_string(bitmap.bmHeight);
}

// Reads the icon group GLFW gives its window class ("GLFW_ICON") as Windows does: the group's sizes, each
// size looked up and made into an icon from its own resource, and the group loaded at the default size.
int icon_probe(const char* exe) {
  std::unique_ptr<std::remove_pointer_t<HMODULE>, FreeModule> module{LoadLibraryExW(
      platform::from_utf8(exe).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)};
  if (!module) return std::printf("error: cannot load %s\n", exe), 0;
  HRSRC group = FindResourceW(module.get(), L"GLFW_ICON", RT_GROUP_ICON);
  if (!group) return std::printf("error: no GLFW_ICON\n"), 0;
  auto* directory = static_cast<BYTE*>(LockResource(LoadResource(module.get(), group)));
  if (!directory) return std::printf("error: GLFW_ICON unreadable\n"), 0;
  int count = directory[4] | directory[5] << 8;
  std::string sizes = "GLFW_ICON", loaded = "loaded";
  for (int i = 0; i < count; ++i) {
    // Each entry of the group is 14 bytes after the 6-byte header; its first byte is the width (0 is 256).
    int size = directory[6 + 14 * i] == 0 ? 256 : directory[6 + 14 * i];
    sizes += ' ';
    sizes += std::to_string(size);
    int id = LookupIconIdFromDirectoryEx(directory, TRUE, size, size, LR_DEFAULTCOLOR);
    HRSRC one = FindResourceW(module.get(), MAKEINTRESOURCEW(id), RT_ICON);
    if (!one) {
      loaded += " none";
      continue;
    }
    Icon icon{CreateIconFromResourceEx(static_cast<BYTE*>(LockResource(LoadResource(module.get(), one))),
                                       SizeofResource(module.get(), one), TRUE, 0x00030000, size, size,
                                       LR_DEFAULTCOLOR)};
    loaded += ' ';
    loaded += icon ? icon_size(icon.get()) : "none";
  }
  Icon standard{static_cast<HICON>(LoadImageW(module.get(), L"GLFW_ICON", IMAGE_ICON, 0, 0, LR_DEFAULTSIZE))};
  std::printf("%s\n%s\nclass icon %s\n", sizes.c_str(), loaded.c_str(),
              standard ? icon_size(standard.get()).c_str() : "none");
  return 0;
}

}  // namespace

// The launcher's taskbar calls on a window of its own, shown but not in front, as after an update that
// ended behind another window.
int taskbar_probe() {
  HWND window = CreateWindowExW(0, L"STATIC", L"Duskharbor probe", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window) return std::printf("error: no window\n"), 0;
  ShowWindow(window, SW_SHOWMINNOACTIVE);
  // The shell's word that the button exists, as it comes after the window is shown and again after the
  // shell restarts; the window's own procedure still answers beside the watch.
  platform::watch_taskbar_button(window);
  platform::watch_taskbar_button(window);
  UINT made = RegisterWindowMessageW(L"TaskbarButtonCreated");
  auto pump = [&] {
    for (MSG message; PeekMessageW(&message, window, 0, 0, PM_REMOVE);) DispatchMessageW(&message);
  };
  pump();  // whatever the system sent of its own is counted before
  auto before = platform::taskbar_buttons_made();
  SendMessageW(window, made, 0, 0);
  PostMessageW(window, made, 0, 0);
  pump();
  wchar_t title[32] = {};
  GetWindowTextW(window, title, 32);
  std::printf("buttons made %llu, title %s\n",
              static_cast<unsigned long long>(platform::taskbar_buttons_made() - before),
              std::wstring(title) == L"Duskharbor probe" ? "answered" : "lost");
  using platform::TaskbarState;
  int taken = 0;
  for (auto state : {TaskbarState::indeterminate, TaskbarState::normal, TaskbarState::paused, TaskbarState::error,
                     TaskbarState::none})
    taken += platform::show_taskbar_progress(window, state, 300, 1000) ? 1 : 0;
  bool flashed = platform::flash_until_noticed(window);
  DestroyWindow(window);
  std::printf("taskbar: %d of 5 states taken, %s\nok\n", taken, flashed ? "flashed" : "not flashed");
  return 0;
}

int main(int argc, char** argv) {
  platform::remember_arguments(argc, argv);
  std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "-NoProfile") {
    auto file = platform::shortcut_file();
    bool command = argc == 5 && std::string(argv[2]) == "-NonInteractive" && std::string(argv[3]) == "-Command";
    if (!command || !file || !write_file(*file, argv[4])) return 1;
    return 0;
  }
  if (verb == "game" && argc == 3) {
    auto folder = platform::from_utf8(argv[2]);
    auto child = platform::start_batch(folder / "Play.bat", folder, "DUSKHARBOR_LAUNCHER", "1");
    if (!child) return std::printf("error: %s\n", child.error().c_str()), 0;
    auto code = platform::wait(*child);
    if (!code) return std::printf("error: %s\n", code.error().c_str()), 0;
    std::printf("exit %d\n", *code);
    return 0;
  }
  if (verb == "scan") {
    for (const auto& folder : scan_data()) std::printf("%s\n", folder.c_str());
    return 0;
  }
  if (verb == "shortcut" && argc == 3) {
    auto folder = platform::from_utf8(argv[2]);
    make_shortcut(folder);
    std::error_code error;
    std::printf("marker %s\n", std::filesystem::exists(folder / ".shortcut", error) ? "present" : "absent");
    return 0;
  }
  if (verb == "sync" && argc == 4) {
    auto folder = platform::from_utf8(argv[2]);
    auto list = update::fetch_text(argv[3], "manifest.txt");
    if (!list) return std::printf("%s\n", list.error().c_str()), 1;
    Shared shared;
    auto result = update::apply(folder, argv[3], *list, shared, [] {});
    std::printf("%s\n", result ? "ok" : result.error().c_str());
    return result ? 0 : 1;
  }
  if (verb == "icon" && argc == 3) return icon_probe(argv[2]);
  if (verb == "taskbar") return taskbar_probe();
  if (verb == "hold" && argc == 4) {
    auto lock = platform::try_lock_folder(platform::from_utf8(argv[2]));
    if (!lock) return std::printf("busy\n"), 1;
    auto mark = platform::from_utf8(argv[3]);
    lock->on_wake([mark] { (void)write_file(mark, "woken"); });
    std::printf("held\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 0;
  }
  if (verb == "lock" && argc == 3) {
    auto folder = platform::from_utf8(argv[2]);
    if (platform::try_lock_folder(folder)) return std::printf("taken\n"), 0;
    return std::printf(platform::wake_holder(folder) ? "woken\n" : "busy\n"), 0;
  }
  if (verb == "volume" && argc == 3) {
    auto volume = platform::volume_of(platform::from_utf8(argv[2]));
    if (!volume) return std::printf("%s\n", volume.error().c_str()), 1;
    std::printf("%s %s\n", platform::display(volume->root).c_str(), volume->available > 0 ? "room" : "full");
    return 0;
  }
  if (verb == "picker") {
    auto picked = platform::pick_folder("Choose your WoW Data folder");
    if (!picked) return std::printf("error: %s\n", picked.error().c_str()), 1;
    std::printf(*picked ? "chosen %s\n" : "cancelled\n", picked->value_or("").c_str());
    return 0;
  }
  if (verb == "clipboard" && argc == 3) {
    if (auto copied = platform::copy_text(argv[2]); !copied)
      return std::printf("error: %s\n", copied.error().c_str()), 1;
    std::printf("%s\n", clipboard_text().c_str());
    return 0;
  }
  std::fprintf(stderr, "usage: probes game FOLDER | scan | shortcut FOLDER | sync FOLDER URL | icon EXE\n");
  return 2;
}
