// Files the update engine writes: created fresh (never through a link that was planted under the name),
// written at any offset (pieces of one file arrive on several connections), and flushed to the disk
// (see update/unflushed.h for when).
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "result.h"

namespace platform {

// One open file; the handle is closed with the record. Messages name the path.
struct File {
  std::filesystem::path path;
  std::intptr_t handle = -1;  // a descriptor here, a HANDLE on Windows

  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();
  explicit operator bool() const { return handle != -1; }
};

enum class Create {
  Fresh,    // whatever has the name (a file, a link) is removed first; a new file is made
  Existing  // an existing regular file is opened; a link or anything else is refused
};

[[nodiscard]] Result<File> open_write(const std::filesystem::path& path, Create how);
[[nodiscard]] Result<File> open_read(const std::filesystem::path& path);
[[nodiscard]] Status write_at(File& file, std::uint64_t offset, std::span<const unsigned char> bytes);
// The number of bytes read; fewer than asked only at the end of the file.
[[nodiscard]] Result<std::size_t> read_at(File& file, std::uint64_t offset, std::span<unsigned char> bytes);
[[nodiscard]] Result<std::uint64_t> length(File& file);
[[nodiscard]] Status truncate(File& file, std::uint64_t size);
// The file's content reaches the disk.
[[nodiscard]] Status flush(File& file);
[[nodiscard]] Status close(File& file);
// Puts a finished file in place of the destination, like rename_replace, for files the update engine
// places. A large file that it replaces is not waited for: its blocks are freed on a thread of its own,
// and on POSIX its name goes just before the rename (renaming over a file makes ext4 write the new file's
// data out at the next flush of anything, so the stored list's flush would wait for the disk). A crash
// between the two leaves the name missing: the run's stored list still marks it unverified, and the next
// run fetches it again, continuing from the partial file.
[[nodiscard]] Status place_file(const std::filesystem::path& part, const std::filesystem::path& destination);
// Renames over an existing destination; the new name reaches the disk before it returns.
[[nodiscard]] Status rename_durable(const std::filesystem::path& from, const std::filesystem::path& to);
// Everything written to the file system that holds the folder reaches the disk: one call instead of a
// flush of every file. False when the system has no such call (then each file is flushed on its own).
[[nodiscard]] bool flush_file_system(const std::filesystem::path& folder);
// Names this start of the machine (on Windows, this logon): what the system holds only in its memory
// survives exactly as long as the name stays the same. Empty where the system cannot tell.
[[nodiscard]] std::string session_id();
// Removes a file or a link (never what a link points to); a missing name is fine.
void remove_name(const std::filesystem::path& path);

}  // namespace platform
