/*
 * Copies text, shows the folder dialog and names the system through Win32 and COM. Text is UTF-8
 * at the interface and UTF-16 in the system calls. Clipboard and COM resources sit in small
 * guards, declared in the order they are acquired, so an early return undoes them in reverse: the
 * clipboard closes before its window is destroyed, and COM objects are released before the
 * apartment ends. Keep that order when adding steps.
 */
#include <windows.h>
#include <shobjidl.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/desktop.h"
#include "platform/platform.h"

namespace platform {
namespace {

// The platform's one conversion to UTF-16, through the path it makes.
std::wstring widen(std::string_view text) { return from_utf8(text).native(); }

// The first call measures and the second fills. Empty text returns early because
// WideCharToMultiByte treats a length of zero as an error.
std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string hresult_text(const char* what, HRESULT result) {
  // "0x", eight digits and the terminator take 11 of the 16 characters; E_FAIL reads 0x80004005.
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(result));
  return std::string(what) + ": " + code;
}

// [SECTION] RAII around the handles below
struct ComRelease {
  void operator()(IUnknown* object) const { object->Release(); }
};
template <class T>
using Com = std::unique_ptr<T, ComRelease>;

struct ComApartment {
  HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  ~ComApartment() {
    // S_FALSE, for a thread already initialised, counts as success and needs its CoUninitialize
    // too; a failed call must not be balanced.
    if (SUCCEEDED(result)) CoUninitialize();
  }
};

struct TaskMemory {
  void operator()(wchar_t* text) const { CoTaskMemFree(text); }
};

// The clipboard is opened for a window; without an active one, a hidden message-only window stands in.
struct ClipboardOwner {
  HWND window = GetActiveWindow();
  // Marks a window created here; an active window belongs to someone else and must outlive this.
  bool made = false;
  ClipboardOwner() {
    if (window) return;
    window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    made = window != nullptr;
  }
  ~ClipboardOwner() {
    if (made) DestroyWindow(window);
  }
};

struct OpenedClipboard {
  bool open = false;
  explicit OpenedClipboard(HWND owner) : open(OpenClipboard(owner) != 0) {}
  ~OpenedClipboard() {
    if (open) CloseClipboard();
  }
};

// Frees the block unless the handle has been cleared, which is how copy_text gives it away.
struct GlobalMemory {
  HGLOBAL handle = nullptr;
  ~GlobalMemory() {
    if (handle) GlobalFree(handle);
  }
};

}  // namespace

Status copy_text(std::string_view text) {
  // Text on the Windows clipboard ends its lines with CR LF.
  std::wstring wide;
  // "a\nb" grows from 3 units to 4, so the block below takes (4 + 1) * 2 = 10 bytes with its
  // terminator.
  for (wchar_t c : widen(text)) {
    if (c == L'\n') wide += L'\r';
    wide += c;
  }
  ClipboardOwner owner;
  OpenedClipboard clipboard(owner.window);
  if (!clipboard.open) return failure("clipboard: " + std::to_string(GetLastError()));
  // Emptying also makes the window that opened the clipboard its owner. With no window there would
  // be no owner, and SetClipboardData would fail.
  if (!EmptyClipboard()) return failure("clipboard: " + std::to_string(GetLastError()));
  // SetClipboardData requires memory allocated as moveable, hence the lock and unlock around the
  // copy.
  GlobalMemory memory{GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(wchar_t))};
  if (!memory.handle) return failure("clipboard: out of memory");
  auto* bytes = static_cast<wchar_t*>(GlobalLock(memory.handle));
  if (!bytes) return failure("clipboard: " + std::to_string(GetLastError()));
  std::memcpy(bytes, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(memory.handle);
  if (!SetClipboardData(CF_UNICODETEXT, memory.handle)) return failure("clipboard: " + std::to_string(GetLastError()));
  memory.handle = nullptr;  // the clipboard owns it now
  return {};
}

bool has_folder_picker() { return true; }

Result<std::optional<std::string>> pick_folder(std::string_view title) {
  ComApartment apartment;
  IFileOpenDialog* raw = nullptr;
  HRESULT made = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&raw));
  if (FAILED(made) || !raw) return failure(hresult_text("folder picker", made));
  Com<IFileOpenDialog> dialog(raw);
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  // Added to the dialog's default options. FOS_FORCEFILESYSTEM limits the choice to items with a
  // real path, which SIGDN_FILESYSPATH below depends on.
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dialog->SetTitle(widen(title).c_str());
  HRESULT shown = dialog->Show(GetActiveWindow());
  // Cancelling is a failure code as well, so it has to be told apart before the FAILED test.
  if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::optional<std::string>();
  if (FAILED(shown)) return failure(hresult_text("folder picker", shown));
  IShellItem* item_raw = nullptr;
  if (HRESULT got = dialog->GetResult(&item_raw); FAILED(got) || !item_raw)
    return failure(hresult_text("folder picker", got));
  Com<IShellItem> item(item_raw);
  wchar_t* path_raw = nullptr;
  if (HRESULT named = item->GetDisplayName(SIGDN_FILESYSPATH, &path_raw); FAILED(named) || !path_raw)
    return failure(hresult_text("folder picker", named));
  // GetDisplayName allocates the string and leaves the caller to free it with CoTaskMemFree.
  std::unique_ptr<wchar_t, TaskMemory> path(path_raw);
  return std::optional<std::string>(narrow(path.get()));
}

std::string system_name() {
  // GetVersionEx answers what the program's manifest claims; ntdll tells the truth.
  using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  using WineVersion = const char*(CDECL*)();
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto find = [&](const char* name) { return ntdll ? reinterpret_cast<void*>(GetProcAddress(ntdll, name)) : nullptr; };
  char text[160] = "Windows";
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  // Zero is success. Version 10.0 with build 19045 gives "Windows 10.0 (build 19045)"; otherwise
  // the text stays plain "Windows".
  if (auto get = reinterpret_cast<RtlGetVersion>(find("RtlGetVersion")); get && get(&info) == 0)
    std::snprintf(text, sizeof text, "Windows %lu.%lu (build %lu)", info.dwMajorVersion, info.dwMinorVersion,
                  info.dwBuildNumber);
  std::string out = text;
  // Wine's own ntdll exports this function, so finding it is the test for Wine.
  if (auto wine = reinterpret_cast<WineVersion>(find("wine_get_version"))) out.append(" under Wine ").append(wine());
  return out;
}

}  // namespace platform
