// The Windows side of the engine's files: handles, positioned reads and writes, FlushFileBuffers and
// write-through renames.
#include <windows.h>

#include <cwchar>
#include <system_error>

#include "platform/file.h"
#include "platform/platform.h"

namespace platform {
namespace {

// The code arrives by value: callers read GetLastError before this body runs, so building the
// message cannot overwrite it.
std::string system_failure(const std::filesystem::path& path, DWORD error) {
  return display(path) + ": " + std::system_category().message(static_cast<int>(error));
}

// INVALID_HANDLE_VALUE is -1 as well, so the record's mark for "no file" means the same in both
// forms.
HANDLE native(const File& file) { return reinterpret_cast<HANDLE>(file.handle); }

// Splits the offset into two 32-bit halves: 6 GiB, 0x180000000, becomes Offset 0x80000000 and
// OffsetHigh 1. The handles here are not opened for overlapped work, so calls still wait; the
// structure only says where to read or write, without a separate seek.
OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

}  // namespace

// The source gives up its handle, otherwise both destructors would close it.
File::File(File&& other) noexcept : path(std::move(other.path)), handle(other.handle) { other.handle = -1; }

File& File::operator=(File&& other) noexcept {
  // Moving a file onto itself would otherwise close the very handle it is to keep.
  if (this != &other) {
    if (handle != -1) CloseHandle(native(*this));
    path = std::move(other.path);
    handle = other.handle;
    other.handle = -1;
  }
  return *this;
}

File::~File() {
  if (handle != -1) CloseHandle(native(*this));
}

// For Fresh the name is deleted first, and a missing one is fine. CREATE_NEW then fails if
// something takes the name in between, rather than opening it.
Result<File> open_write(const std::filesystem::path& path, Create how) {
  if (how == Create::Fresh && !DeleteFileW(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
    return failure(system_failure(path, GetLastError()));
  // A reparse point (a link, a junction) is opened as itself and then refused, never followed.
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              how == Create::Fresh ? CREATE_NEW : OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return failure(system_failure(path, GetLastError()));
  File file;
  file.path = path;
  // From here the record owns the handle, so the failures below close it on return.
  file.handle = reinterpret_cast<std::intptr_t>(handle);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return failure(system_failure(path, GetLastError()));
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
    return failure(system_failure(path, ERROR_INVALID_PARAMETER));
  return file;
}

// Unlike open_write, this follows links. Sharing for writing lets it open a file that open_write
// still holds, and sharing for deletion lets others rename or remove the file during the read.
Result<File> open_read(const std::filesystem::path& path) {
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return failure(system_failure(path, GetLastError()));
  File file;
  file.path = path;
  file.handle = reinterpret_cast<std::intptr_t>(handle);
  return file;
}

Status write_at(File& file, std::uint64_t offset, std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    OVERLAPPED position = at(offset);
    // WriteFile counts in 32 bits, so larger spans go in pieces of at most 1 GiB: 2.5 GiB takes
    // writes of 1, 1 and 0.5 GiB when each completes.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(native(file), bytes.data(), chunk, &written, &position))
      return failure(system_failure(file.path, GetLastError()));
    // A successful write of nothing would repeat this loop forever, so it is reported as a full
    // disk.
    if (written == 0) return failure(system_failure(file.path, ERROR_DISK_FULL));
    bytes = bytes.subspan(written);
    offset += written;
  }
  return {};
}

Result<std::size_t> read_at(File& file, std::uint64_t offset, std::span<unsigned char> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    OVERLAPPED position = at(offset + done);
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(native(file), bytes.data() + done, chunk, &got, &position)) {
      // A positioned read starting at the end fails with this code instead of returning zero
      // bytes; both mean the end. Asking for 16 bytes at offset 4 of a 10-byte file reads 6, stops
      // here and returns 6.
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return failure(system_failure(file.path, GetLastError()));
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

Result<std::uint64_t> length(File& file) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(native(file), &size)) return failure(system_failure(file.path, GetLastError()));
  return static_cast<std::uint64_t>(size.QuadPart);
}

// Sets the end directly, without moving the file pointer; a size past the current end makes the
// file longer.
Status truncate(File& file, std::uint64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFileInformationByHandle(native(file), FileEndOfFileInfo, &end, sizeof end))
    return failure(system_failure(file.path, GetLastError()));
  return {};
}

// FlushFileBuffers needs write access, so the file must come from open_write; one from open_read
// fails here.
Status flush(File& file) {
  if (!FlushFileBuffers(native(file))) return failure(system_failure(file.path, GetLastError()));
  return {};
}

Status close(File& file) {
  BOOL closed = CloseHandle(native(file));
  // Cleared whatever the result, so the destructor does not close the handle a second time.
  file.handle = -1;
  if (!closed) return failure(system_failure(file.path, GetLastError()));
  return {};
}

// Windows replaces the file in one step; nothing there makes a later flush wait for the new file's data.
Status place_file(const std::filesystem::path& part, const std::filesystem::path& destination) {
  return rename_replace(part, destination);
}

Status rename_durable(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return failure(system_failure(to, GetLastError()));
  return {};
}

// Windows has no call that flushes a whole volume without administrator rights.
bool flush_file_system(const std::filesystem::path&) { return false; }

// A volatile registry key lives in memory only: it is gone after a restart (and after the user logs
// off, which costs nothing but a second look at some files). Its value is drawn by the first process
// of the session that asks.
std::string session_id() {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Duskharbor Session", 0, nullptr, REG_OPTION_VOLATILE,
                      KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return {};
  wchar_t value[64] = {};
  // Holds back one character: a registry string may be stored without its terminator, and the
  // zeroed last element then ends it.
  DWORD size = sizeof value - sizeof(wchar_t);
  DWORD type = 0;
  // A missing value, one of another type and an empty one are all replaced by a new draw.
  if (RegQueryValueExW(key, L"Id", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
      type != REG_SZ || value[0] == 0) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    // Time, process and counter together tell sessions apart. The text is 8 + 8 + 1 + 8 + 1 + 16 =
    // 42 characters, well within 64.
    swprintf(value, 64, L"%08lx%08lx-%08lx-%016llx", now.dwHighDateTime, now.dwLowDateTime, GetCurrentProcessId(),
             static_cast<unsigned long long>(counter.QuadPart));
    // The stored size includes the terminator. A name that could not be stored would differ on the
    // next call, so the answer becomes empty, meaning the system cannot tell.
    if (RegSetValueExW(key, L"Id", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                       static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t))) != ERROR_SUCCESS)
      value[0] = 0;
  }
  RegCloseKey(key);
  std::string id;
  // The names drawn above hold only hexadecimal digits and hyphens, so narrowing each character
  // loses nothing.
  for (const wchar_t* c = value; *c; ++c) id += static_cast<char>(*c);
  return id;
}

void remove_name(const std::filesystem::path& path) { DeleteFileW(path.c_str()); }

}  // namespace platform
