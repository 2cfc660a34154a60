// The POSIX side of the engine's files: descriptors, pwrite/pread, fdatasync and syncfs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/file.h"
#include "platform/platform.h"

namespace platform {
namespace {

std::string system_failure(const std::filesystem::path& path, int error) {
  return display(path) + ": " + std::strerror(error);
}

int fd(const File& file) { return static_cast<int>(file.handle); }

}  // namespace

File::File(File&& other) noexcept : path(std::move(other.path)), handle(other.handle) { other.handle = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle != -1) ::close(fd(*this));
    path = std::move(other.path);
    handle = other.handle;
    other.handle = -1;
  }
  return *this;
}

File::~File() {
  if (handle != -1) ::close(fd(*this));
}

Result<File> open_write(const std::filesystem::path& path, Create how) {
  int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
  if (how == Create::Fresh) {
    // Unlinking removes a planted link itself, never its target; O_EXCL then refuses anything that
    // appears under the name in between.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return failure(system_failure(path, errno));
    flags |= O_CREAT | O_EXCL;
  }
  File file;
  file.path = path;
  file.handle = ::open(path.c_str(), flags, 0644);
  if (file.handle == -1) return failure(system_failure(path, errno));
  struct stat info;
  if (::fstat(fd(file), &info) != 0) return failure(system_failure(path, errno));
  if (!S_ISREG(info.st_mode)) return failure(system_failure(path, EINVAL));
  return file;
}

Result<File> open_read(const std::filesystem::path& path) {
  File file;
  file.path = path;
  file.handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file.handle == -1) return failure(system_failure(path, errno));
  return file;
}

Status write_at(File& file, std::uint64_t offset, std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(fd(file), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return failure(system_failure(file.path, n < 0 ? errno : ENOSPC));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

Result<std::size_t> read_at(File& file, std::uint64_t offset, std::span<unsigned char> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pread(fd(file), bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure(system_failure(file.path, errno));
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

Result<std::uint64_t> length(File& file) {
  struct stat info;
  if (::fstat(fd(file), &info) != 0) return failure(system_failure(file.path, errno));
  return static_cast<std::uint64_t>(info.st_size);
}

Status truncate(File& file, std::uint64_t size) {
  if (::ftruncate(fd(file), static_cast<off_t>(size)) != 0) return failure(system_failure(file.path, errno));
  return {};
}

Status flush(File& file) {
  if (::fdatasync(fd(file)) != 0) return failure(system_failure(file.path, errno));
  return {};
}

Status close(File& file) {
  int result = ::close(fd(file));
  file.handle = -1;
  if (result != 0 && errno != EINTR) return failure(system_failure(file.path, errno));
  return {};
}

namespace {

// A replaced file of at least this size is let go as place_file says; a smaller one costs little to free.
constexpr off_t large_file = off_t{16} << 20;

void close_in_background(int handle) {
  try {
    std::thread([handle] { ::close(handle); }).detach();
  } catch (const std::system_error&) {
    ::close(handle);
  }
}

}  // namespace

Status place_file(const std::filesystem::path& part, const std::filesystem::path& destination) {
  int held = ::open(destination.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat info;
  if (held != -1 && (fstat(held, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < large_file)) {
    ::close(held);
    held = -1;
  }
  // Held open, the old file keeps its blocks past the unlink and the rename; they are freed when it closes.
  // Never unlinked for a finished file that is not there: the rename would fail after it.
  struct stat finished;
  if (held != -1 && (lstat(part.c_str(), &finished) != 0 || !S_ISREG(finished.st_mode) ||
                     ::unlink(destination.c_str()) != 0)) {
    ::close(held);
    held = -1;
  }
  if (std::rename(part.c_str(), destination.c_str()) != 0) {
    int error = errno;
    if (held != -1) ::close(held);
    return failure(system_failure(destination, error));
  }
  if (held != -1) close_in_background(held);
  return {};
}

Status rename_durable(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return failure(system_failure(to, errno));
  auto parent = to.parent_path();
  int folder = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder == -1) return {};
  // The rename is done; a folder that cannot be flushed leaves it as durable as the system makes it.
  ::fsync(folder);
  ::close(folder);
  return {};
}

bool flush_file_system(const std::filesystem::path& folder) {
  int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle == -1) return false;
  bool done = ::syncfs(handle) == 0;
  ::close(handle);
  return done;
}

// Linux draws a new one at every boot; other systems have none here.
std::string session_id() {
  std::FILE* file = std::fopen("/proc/sys/kernel/random/boot_id", "re");
  if (!file) return {};
  char text[64] = {};
  bool read = std::fgets(text, sizeof text, file) != nullptr;
  std::fclose(file);
  std::string id = read ? text : "";
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

void remove_name(const std::filesystem::path& path) { ::unlink(path.c_str()); }

}  // namespace platform
