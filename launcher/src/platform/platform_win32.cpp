// The Windows side of the platform layer, on Win32. Text is UTF-8 everywhere else in the launcher and
// becomes UTF-16 only here, at the calls that need it.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/platform.h"
#include "text.h"

namespace platform {
namespace {

// [SECTION] UTF-8 and UTF-16
std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// Lone surrogates become U+FFFD unless strict, when they make the text unusable.
std::optional<std::string> narrow(std::wstring_view text, bool strict) {
  if (text.empty()) return std::string();
  DWORD flags = strict ? WC_ERR_INVALID_CHARS : 0;
  int n = WideCharToMultiByte(CP_UTF8, flags, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, flags, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string system_message(DWORD error) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = n ? narrow(std::wstring_view(buffer, n), false).value_or("") : "";
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  return text.empty() ? "system error " + std::to_string(error) : text;
}

// The standard quoting of one argument for CommandLineToArgvW and the C runtime.
std::wstring quote_argument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  for (auto it = argument.begin();; ++it) {
    std::size_t backslashes = 0;
    while (it != argument.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == argument.end()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
      out += L'"';
    } else {
      out.append(backslashes, L'\\');
      out += *it;
    }
  }
  return out + L"\"";
}

struct Handle {
  HANDLE value = nullptr;
  ~Handle() {
    if (value && value != INVALID_HANDLE_VALUE) CloseHandle(value);
  }
};

struct FindHandle {
  HANDLE value = INVALID_HANDLE_VALUE;
  ~FindHandle() {
    if (value != INVALID_HANDLE_VALUE) FindClose(value);
  }
};

// Starts a program with a complete command line, no console window, and optionally a folder and an
// environment block; waits for nothing.
Result<HANDLE> start(const std::wstring& application, std::wstring command_line, const wchar_t* folder,
                     std::wstring* environment) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  DWORD flags = CREATE_NO_WINDOW | (environment ? CREATE_UNICODE_ENVIRONMENT : 0);
  if (!CreateProcessW(application.empty() ? nullptr : application.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                      flags, environment ? environment->data() : nullptr, folder, &startup, &process))
    return failure(system_message(GetLastError()));
  CloseHandle(process.hThread);
  return process.hProcess;
}

}  // namespace

// [SECTION] Text, paths and the environment
std::string display(const std::filesystem::path& path) { return narrow(path.native(), false).value_or(""); }

std::filesystem::path from_utf8(std::string_view text) { return std::filesystem::path(widen(text)); }

std::optional<std::string> env_text(const char* name) {
  const wchar_t* value = _wgetenv(widen(name).c_str());
  if (!value) return std::nullopt;
  return narrow(value, true);
}

std::optional<std::filesystem::path> env_path(const char* name) {
  const wchar_t* value = _wgetenv(widen(name).c_str());
  if (!value) return std::nullopt;
  return std::filesystem::path(value);
}

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
  return _wfopen(path.c_str(), widen(mode).c_str());
}

std::optional<std::uint64_t> file_length(const std::filesystem::path& folder, const std::filesystem::path& relative) {
  thread_local std::wstring full;
  full.assign(folder.native());
  if (!full.empty() && full.back() != L'\\' && full.back() != L'/') full += L'\\';
  full += relative.native();
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(full.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::string socket_error_text(int code) { return system_message(static_cast<DWORD>(code)); }

// Messages come from the system (std::filesystem, Win32 calls) or from the C library (files opened
// with _wfopen), so both texts of each kind are looked for.
DiskFailure disk_failure(std::string_view message) {
  auto has = [&](const std::string& text) { return !text.empty() && message.find(text) != std::string_view::npos; };
  for (DWORD code : {ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL})
    if (has(system_message(code))) return DiskFailure::full;
  if (has(std::strerror(ENOSPC))) return DiskFailure::full;
  for (DWORD code : {ERROR_ACCESS_DENIED, ERROR_WRITE_PROTECT})
    if (has(system_message(code))) return DiskFailure::refused;
  for (int code : {EACCES, EROFS})
    if (has(std::strerror(code))) return DiskFailure::refused;
  return DiskFailure::none;
}

Status rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
    return failure(display(to) + ": " + system_message(GetLastError()));
  return {};
}

void copy_program_mode(const std::filesystem::path&, const std::filesystem::path&) {}

// [SECTION] This process
void remember_arguments(int, char**) {
  // Windows keeps the command line itself, in UTF-16; restart_as reads it there.
}

std::optional<std::filesystem::path> executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool restart_as(const std::filesystem::path& program) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::wstring command_line = quote_argument(program.native());
  for (int i = 1; arguments && i < count; ++i) command_line += L" " + quote_argument(arguments[i]);
  if (arguments) LocalFree(arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process))
    return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

void end_process(int status) { std::_Exit(status); }

void quiet_audio_logs() {}

std::vector<std::string> ui_languages() {
  ULONG count = 0, length = 0;
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &length) || length == 0) return {};
  std::wstring names(length, L'\0');
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &length)) return {};
  // One name after another, each ended by a null, the list by a second one.
  std::vector<std::string> out;
  std::wstring_view rest(names.data(), length);
  while (!rest.empty() && rest.front() != L'\0') {
    auto end = rest.find(L'\0');
    if (auto name = narrow(rest.substr(0, end), true)) out.push_back(*name);
    if (end == std::wstring_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return out;
}

// [SECTION] Child processes
struct ChildHandle {
  HANDLE process = nullptr;
};

void ChildDeleter::operator()(ChildHandle* child) const {
  if (child->process) CloseHandle(child->process);
  delete child;
}

Result<Child> start_batch(const std::filesystem::path& batch, const std::filesystem::path& folder,
                          const std::string& name, const std::string& value) {
  // The interpreter would start even without the file; the player must hear that the file is missing.
  DWORD attributes = GetFileAttributesW(batch.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return failure(display(batch) + ": " + system_message(GetLastError()));

  // cmd.exe expands %NAME% even inside quotes; "%" followed by the empty expansion %cd:~,% stays a
  // plain "%", so no part of the install folder's path can name a variable. Inside the quotes &, ^,
  // ( and ) are plain characters, and a Windows path cannot hold a double quote.
  std::wstring path;
  for (wchar_t c : batch.native()) {
    path += c;
    if (c == L'%') path += L"%cd:~,%";
  }
  wchar_t system[MAX_PATH];
  UINT length = GetSystemDirectoryW(system, MAX_PATH);
  std::wstring interpreter = std::wstring(system, length) + L"\\cmd.exe";
  // The quoted path goes inside one more pair of quotes: cmd.exe strips the outer pair whenever the
  // line holds a special character, and the path's own pair then still holds it together.
  std::wstring command_line = L"cmd.exe /e:ON /v:OFF /d /c \"\"" + path + L"\"\"";

  // The launcher's environment, with the added variable replacing any of the same name.
  std::wstring added = widen(name + "=" + value);
  std::wstring prefix = widen(name + "=");
  std::wstring environment;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1) {
      if (_wcsnicmp(entry, prefix.c_str(), prefix.size()) == 0) continue;
      environment += entry;
      environment += L'\0';
    }
    FreeEnvironmentStringsW(block);
  }
  environment += added;
  environment += L'\0';
  environment += L'\0';

  auto process = start(interpreter, command_line, folder.empty() ? nullptr : folder.c_str(), &environment);
  if (!process) return failure(process.error());
  return Child(new ChildHandle{*process});
}

Result<int> wait(Child& child) {
  if (WaitForSingleObject(child->process, INFINITE) != WAIT_OBJECT_0) return failure(system_message(GetLastError()));
  DWORD code = 0;
  if (!GetExitCodeProcess(child->process, &code)) return failure(system_message(GetLastError()));
  return static_cast<int>(code);
}

// [SECTION] Drives and folders
std::vector<std::filesystem::path> drive_roots() {
  std::vector<std::filesystem::path> roots;
  for (wchar_t letter = L'C'; letter <= L'Z'; ++letter) {
    std::wstring root = std::wstring(1, letter) + L":\\";
    // No message box for an empty removable drive.
    UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    DWORD attributes = GetFileAttributesW(root.c_str());
    SetErrorMode(previous);
    if (attributes != INVALID_FILE_ATTRIBUTES) roots.emplace_back(root);
  }
  return roots;
}

bool list_folder(const std::filesystem::path& folder, const std::function<void(const DirEntry&)>& each) {
  std::wstring pattern = folder.native();
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data;
  FindHandle find{FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH)};
  if (find.value == INVALID_HANDLE_VALUE) return false;
  do {
    std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    DirEntry entry;
    entry.path = folder / data.cFileName;
    entry.name = narrow(name, false).value_or("");
    bool folder_entry = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    // Symbolic links and junctions carry a reparse tag with the name-surrogate bit: not entered.
    bool surrogate = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && (data.dwReserved0 & 0x20000000);
    entry.directory = folder_entry && !surrogate;
    each(entry);
  } while (FindNextFileW(find.value, &data));
  return true;
}

// [SECTION] Desktop shortcut
bool create_shortcut(const std::string& script, const std::filesystem::path&, const std::filesystem::path&) {
  // PowerShell from the system's own folder: a program search would look in the launcher's folder first,
  // where the update server's files land.
  wchar_t system[MAX_PATH];
  UINT length = GetSystemDirectoryW(system, MAX_PATH);
  std::wstring program = std::wstring(system, length) + L"\\WindowsPowerShell\\v1.0\\powershell.exe";
  std::wstring command_line = L"powershell -NoProfile -NonInteractive -Command " + quote_argument(widen(script));
  auto process = start(program, command_line, nullptr, nullptr);
  if (!process) return false;
  Handle handle{*process};
  if (WaitForSingleObject(handle.value, INFINITE) != WAIT_OBJECT_0) return false;
  DWORD code = 1;
  return GetExitCodeProcess(handle.value, &code) && code == 0;
}

std::optional<std::filesystem::path> shortcut_file() {
  // The folder the script's [Environment]::GetFolderPath('Desktop') names.
  wchar_t desktop[MAX_PATH];
  if (SHGetFolderPathW(nullptr, CSIDL_DESKTOP, nullptr, SHGFP_TYPE_CURRENT, desktop) != S_OK) return std::nullopt;
  return std::filesystem::path(desktop) / L"Duskharbor.lnk";
}

}  // namespace platform
