// The one small interface between the launcher and its operating system. The Windows side uses
// the Win32 facilities; the POSIX side is a stand-in with the same meaning, so every part of the
// launcher builds, runs and is tested on both.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace platform {

// [SECTION] Text, paths and the environment
// The path in the form a person reads, as UTF-8.
[[nodiscard]] std::string display(const std::filesystem::path& path);
// A path from UTF-8 text.
[[nodiscard]] std::filesystem::path from_utf8(std::string_view text);
// The variable's value as UTF-8 text; absent when unset or not valid text.
[[nodiscard]] std::optional<std::string> env_text(const char* name);
// The variable's raw value as a path; absent when unset.
[[nodiscard]] std::optional<std::filesystem::path> env_path(const char* name);
[[nodiscard]] std::FILE* open_file(const std::filesystem::path& path, const char* mode);
// The length of the file at folder joined with a relative path; absent when it cannot be asked (missing,
// access denied, not a file). Cheap enough to ask for every file of a large install folder.
[[nodiscard]] std::optional<std::uint64_t> file_length(const std::filesystem::path& folder,
                                                       const std::filesystem::path& relative);
// The system's text for an error number of its sockets layer (errno here, Winsock's codes on Windows).
[[nodiscard]] std::string socket_error_text(int code);
// Whether a failure message carries this system's text for a full disk, or for a write the system
// refused (access denied, read-only).
enum class DiskFailure { none, full, refused };
[[nodiscard]] DiskFailure disk_failure(std::string_view message);
// Rename that replaces an existing destination.
[[nodiscard]] Status rename_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Gives the file the program mode of the model file, where the system keeps one.
void copy_program_mode(const std::filesystem::path& model, const std::filesystem::path& file);

// [SECTION] This process
void remember_arguments(int argc, char** argv);
[[nodiscard]] std::optional<std::filesystem::path> executable_path();
// Starts the program with the arguments this process was given (program name left out); the new
// process inherits the environment, the working folder and the standard handles.
bool restart_as(const std::filesystem::path& program);
// Ends the process at once from any thread, without running destructors of the other threads' state.
[[noreturn]] void end_process(int status);
// The user's languages for the user interface, the preferred first, as the system writes them: Windows'
// preferred UI languages ("ru-RU", "zh-TW"); on POSIX, LANGUAGE's list and then the first set of
// LC_ALL, LC_MESSAGES and LANG ("pt_BR.UTF-8"), as gettext reads them (LANGUAGE counts only when the
// locale is not "C").
[[nodiscard]] std::vector<std::string> ui_languages();
// Keeps the audio libraries from writing to standard error.
void quiet_audio_logs();

// [SECTION] Child processes
struct ChildHandle;
struct ChildDeleter {
  void operator()(ChildHandle* child) const;
};
using Child = std::unique_ptr<ChildHandle, ChildDeleter>;
// Starts a batch file through the system's command interpreter, in the given working folder, with one
// added environment variable, no console window and no redirection.
[[nodiscard]] Result<Child> start_batch(const std::filesystem::path& batch, const std::filesystem::path& folder,
                                        const std::string& name, const std::string& value);
// Waits for the child to end; its exit code, or the system's message.
[[nodiscard]] Result<int> wait(Child& child);

// [SECTION] Drives and folders
// The drive roots C: to Z: that exist now; never A: or B:.
[[nodiscard]] std::vector<std::filesystem::path> drive_roots();
struct DirEntry {
  std::filesystem::path path;
  std::string name;        // UTF-8, unrepresentable characters replaced
  bool directory = false;  // a real folder: not a symbolic link, junction or other name surrogate
};
// Lists a folder, taking each entry's type from the listing itself; false when it cannot be listed.
bool list_folder(const std::filesystem::path& folder, const std::function<void(const DirEntry&)>& each);

// [SECTION] Desktop shortcut
// Runs the shortcut script (hidden, waited for) on Windows; elsewhere writes a launcher entry for the
// same target and working folder on the user's desktop. True when the tool reports success, which does
// not prove that the file was made: shortcut_file tells where to look.
bool create_shortcut(const std::string& script, const std::filesystem::path& target,
                     const std::filesystem::path& folder);
// The file create_shortcut makes: "Duskharbor.lnk" in the user's Desktop folder (here the launcher
// entry); absent when the desktop cannot be found.
[[nodiscard]] std::optional<std::filesystem::path> shortcut_file();

}  // namespace platform
