// The POSIX stand-in of the platform layer. Where Windows has drive letters, a command interpreter and
// PowerShell, this side uses the user's Wine prefix, /bin/sh and a freedesktop launcher entry.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/platform.h"
#include "text.h"

// Carries out the platform interface with POSIX and Linux calls. Paths are kept as raw bytes and
// become UTF-8 only for text that is shown or written, and failures carry the C library's error
// text, which disk_failure later searches for. Arguments saved by remember_arguments at startup
// are what restart_as hands to the next program, so the first has to run before the second. A
// batch started by start_batch is known only by its process id, held in a Child until wait
// collects the exit code.
extern char** environ;

namespace platform {
namespace {

std::mutex arguments_lock;
std::vector<std::string> saved_arguments;

// The parameter list has to match ALSA's variadic handler type exactly, since quiet_audio_logs
// passes this function to the library through a pointer.
void silent_alsa_error(const char*, int, const char*, int, const char*, ...) {}

// Failure messages here and the search in disk_failure both take their wording from this function;
// changing it for one side alone would stop the matches.
std::string errno_text(int error) { return std::strerror(error); }

// Text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes) {
  if (valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    // Tries the longest piece first, and a piece may hold several characters. With the bytes "ab",
    // 0xFF, "c", the pass at 0 fails for 4 and 3 bytes and copies "ab"; at 2 no length is valid,
    // so one U+FFFD replaces the single byte; then "c" is copied. Stepping one byte after a
    // failure lets a valid character right behind a bad byte survive.
    for (std::size_t n = 4; n >= 1; --n) {
      if (i + n <= bytes.size() && valid_utf8(bytes.substr(i, n))) {
        out.append(bytes.substr(i, n));
        i += n;
        goto next;
      }
    }
    out += "\xEF\xBF\xBD";
    ++i;
  next:;
  }
  return out;
}

// An empty HOME counts as unset; otherwise the callers would build paths relative to the working
// folder.
std::optional<std::filesystem::path> home() {
  const char* value = std::getenv("HOME");
  if (!value || !*value) return std::nullopt;
  return std::filesystem::path(value);
}

// The user's desktop: the XDG desktop folder when one is configured, else ~/Desktop.
std::optional<std::filesystem::path> desktop_folder() {
  if (const char* value = std::getenv("XDG_DESKTOP_DIR"); value && *value) return std::filesystem::path(value);
  auto user_home = home();
  if (!user_home) return std::nullopt;
  std::filesystem::path config = *user_home / ".config";
  if (const char* value = std::getenv("XDG_CONFIG_HOME"); value && *value) config = value;
  if (auto dirs = read_file(config / "user-dirs.dirs")) {
    std::string_view text = *dirs;
    auto at = text.find("XDG_DESKTOP_DIR=\"");
    if (at != std::string_view::npos) {
      // 17 is the length of XDG_DESKTOP_DIR=" with its quote, so the text now starts at the value.
      // With a home of /home/u, "$HOME/Schreibtisch" loses its first 5 characters and becomes
      // /home/u/Schreibtisch. An empty value falls through to ~/Desktop.
      text.remove_prefix(at + 17);
      std::string value(text.substr(0, text.find('"')));
      if (value.starts_with("$HOME")) value = user_home->string() + value.substr(5);
      if (!value.empty()) return std::filesystem::path(value);
    }
  }
  return *user_home / "Desktop";
}

// Quoting of one argument in a launcher entry's Exec key.
std::string exec_quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // The entry file is unescaped twice, once as a string value and once as a quoted argument, so
    // a dollar sign is written with two backslashes before it. A percent sign is doubled because a
    // single one starts a field code in Exec.
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// Lossy for names that are not valid UTF-8, so the result is for showing: from_utf8 does not bring
// such a path back.
std::string display(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::filesystem::path from_utf8(std::string_view text) { return std::filesystem::path(std::string(text)); }

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::filesystem::path(value);
}

std::FILE* open_file(const std::filesystem::path& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::optional<std::uint64_t> file_length(const std::filesystem::path& folder, const std::filesystem::path& relative) {
  // One buffer per thread: no allocation per question.
  thread_local std::string full;
  // The parts are joined as plain text, so a relative path that begins with a slash still stays
  // under the folder, where operator/ would drop the folder.
  full.assign(folder.native());
  if (!full.empty() && full.back() != '/') full += '/';
  full += relative.native();
  struct stat info;
  if (stat(full.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

std::string socket_error_text(int code) { return errno_text(code); }

DiskFailure disk_failure(std::string_view message) {
  // Looks for the wording, not a number: "/x/f: No space left on device" gives full in an English
  // locale. The message must have been made in the same locale as this search.
  for (int code : {ENOSPC, EDQUOT})
    if (message.find(errno_text(code)) != std::string_view::npos) return DiskFailure::full;
  for (int code : {EACCES, EROFS, EPERM})
    if (message.find(errno_text(code)) != std::string_view::npos) return DiskFailure::refused;
  return DiskFailure::none;
}

Status rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // POSIX rename swaps the destination in one step but cannot cross file systems, so both paths
  // have to lie on the same one.
  if (std::rename(from.c_str(), to.c_str()) != 0) return failure(display(to) + ": " + errno_text(errno));
  return {};
}

void copy_program_mode(const std::filesystem::path& model, const std::filesystem::path& file) {
  struct stat info;
  // The mask keeps the permission, set-id and sticky bits and drops the file type. Without a
  // readable model the file keeps the mode it has.
  if (stat(model.c_str(), &info) == 0) chmod(file.c_str(), info.st_mode & 07777);
}

void remember_arguments(int argc, char** argv) {
  std::lock_guard guard(arguments_lock);
  // Skips the program name; with argc 0 the range is empty instead of starting past its end.
  saved_arguments.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::optional<std::filesystem::path> executable_path() {
  std::error_code error;
  // Linux adds " (deleted)" to this link's text once the running file is unlinked, so ask for the
  // path before replacing the program.
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

bool restart_as(const std::filesystem::path& program) {
  std::vector<std::string> arguments;
  {
    std::lock_guard guard(arguments_lock);
    arguments = saved_arguments;
  }
  std::string name = program.string();
  // These are pointers into name and arguments, so neither may change before the fork.
  std::vector<char*> argv;
  argv.push_back(name.data());
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    execv(name.c_str(), argv.data());
    // _exit leaves the parent's exit handlers and buffered output alone; the child holds copies of
    // both.
    _exit(127);
  }
  return true;
}

void end_process(int status) { std::_Exit(status); }

std::vector<std::string> ui_languages() {
  auto set = [](const char* name) -> std::optional<std::string> {
    auto value = env_text(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
  };
  auto locale = set("LC_ALL");
  if (!locale) locale = set("LC_MESSAGES");
  if (!locale) locale = set("LANG");
  std::vector<std::string> out;
  // With LANGUAGE "de::fr" and LANG "pt_BR.UTF-8" the result is de, fr, pt_BR.UTF-8, the empty
  // item skipped. With LANG "C" the list is ignored and only "C" is returned.
  bool plain = !locale || *locale == "C" || *locale == "POSIX";
  if (auto list = set("LANGUAGE"); list && !plain) {
    std::string_view rest = *list;
    while (!rest.empty()) {
      auto end = rest.find(':');
      if (end != 0) out.emplace_back(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
  }
  if (locale) out.push_back(*locale);
  return out;
}

void quiet_audio_logs() {
  // The last 0 keeps a level the user has already set.
  setenv("ALSOFT_LOGLEVEL", "0", 0);
  // The audio library reaches ALSA through dlopen, and ALSA reports a missing card on standard error
  // unless its error handler is replaced. The library stays loaded, so the handler stays in place.
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
  if (!alsa) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  auto set_handler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (set_handler) set_handler(silent_alsa_error);
}

struct ChildHandle {
  pid_t pid = -1;
};

// Frees the record only: the process runs on, and collecting its exit code is left to wait.
void ChildDeleter::operator()(ChildHandle* child) const { delete child; }

Result<Child> start_batch(const std::filesystem::path& batch, const std::filesystem::path& folder,
                          const std::string& name, const std::string& value) {
  // The interpreter would start even without the file; the player must hear that the file is missing.
  struct stat info;
  if (stat(batch.c_str(), &info) != 0) return failure(display(batch) + ": " + errno_text(errno));
  if (!S_ISREG(info.st_mode)) return failure(display(batch) + ": " + errno_text(EISDIR));

  // Everything the child needs is built before fork: after it only exec-safe calls are made.
  std::string assignment = name + "=" + value;
  std::vector<char*> environment;
  // Comparing one character past the name takes in the "=", so adding FOO drops an old "FOO=1" but
  // keeps "FOOBAR=1". The kept entries are borrowed from environ, not copied.
  for (char** entry = environ; *entry; ++entry)
    if (std::strncmp(*entry, assignment.c_str(), name.size() + 1) != 0) environment.push_back(*entry);
  environment.push_back(assignment.data());
  environment.push_back(nullptr);
  std::string shell = "/bin/sh";
  std::string script = batch.string();
  std::string where = folder.string();
  char* argv[] = {shell.data(), script.data(), nullptr};

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return failure(errno_text(errno));
  pid_t pid = fork();
  if (pid < 0) {
    // Saved first, because the close calls may change errno.
    int error = errno;
    close(report[0]);
    close(report[1]);
    return failure(errno_text(error));
  }
  if (pid == 0) {
    close(report[0]);
    if ((where.empty() || chdir(where.c_str()) == 0)) execve(shell.c_str(), argv, environment.data());
    int error = errno;
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  // The parent's copy of the write end has to go before the read; while it is open, a successful
  // exec would never bring end of file and the read would block.
  close(report[1]);
  // The pipe closes on a successful exec (close-on-exec below), or carries the child's errno.
  int error = 0;
  ssize_t got = read(report[0], &error, sizeof error);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof error)) {
    // The child has failed and is about to exit; this collects it so that no zombie stays behind.
    waitpid(pid, nullptr, 0);
    return failure(display(folder) + ": " + errno_text(error));
  }
  return Child(new ChildHandle{pid});
}

Result<int> wait(Child& child) {
  int status = 0;
  // A signal handler can interrupt the call, so it is repeated. Success reaps the child, so call
  // this once per child.
  while (waitpid(child->pid, &status, 0) < 0) {
    if (errno != EINTR) return failure(errno_text(errno));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // The shell's convention for death by signal: SIGKILL, 9, gives 137.
  return 128 + WTERMSIG(status);
}

std::vector<std::filesystem::path> drive_roots() {
  std::filesystem::path prefix;
  if (const char* value = std::getenv("WINEPREFIX"); value && *value) {
    prefix = value;
  } else if (auto user_home = home()) {
    prefix = *user_home / ".wine";
  } else {
    return {};
  }
  std::vector<std::filesystem::path> roots;
  for (char letter = 'c'; letter <= 'z'; ++letter) {
    auto root = prefix / "dosdevices" / (std::string(1, letter) + ":");
    struct stat info;
    // Wine's drive entries are usually symbolic links; stat follows them, so a link whose target
    // is gone is left out.
    if (stat(root.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) roots.push_back(root);
  }
  return roots;
}

bool list_folder(const std::filesystem::path& folder, const std::function<void(const DirEntry&)>& each) {
  DIR* listing = opendir(folder.c_str());
  if (!listing) return false;
  // Closes the listing even when the callback throws.
  std::unique_ptr<DIR, int (*)(DIR*)> closer(listing, closedir);
  while (dirent* entry = readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    DirEntry out;
    out.path = folder / entry->d_name;
    out.name = lossy_utf8(name);
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      // Some file systems leave the type out of the listing; only then is the entry asked.
      struct stat info;
      // lstat does not follow links, so a link to a folder is not reported as a folder. If it
      // fails, the type stays unknown and the entry counts as no folder.
      if (lstat(out.path.c_str(), &info) == 0)
        type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
    }
    out.directory = type == DT_DIR;
    each(out);
  }
  return true;
}

bool create_shortcut(const std::string&, const std::filesystem::path& target, const std::filesystem::path& folder) {
  auto file = shortcut_file();
  if (!file) return false;
  std::error_code error;
  // The desktop folder is not created here; without it there is no shortcut.
  if (!std::filesystem::is_directory(file->parent_path(), error)) return false;
  std::string entry = "[Desktop Entry]\nType=Application\nName=Duskharbor\nExec=" + exec_quote(display(target)) +
                      "\nPath=" + display(folder) + "\nTerminal=false\n";
  if (!write_file(*file, entry)) return false;
  // Many desktops start an entry only when it is executable. The result stays true if this step
  // fails, since the file is already written.
  std::filesystem::permissions(*file, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add, error);
  return true;
}

std::optional<std::filesystem::path> shortcut_file() {
  auto desktop = desktop_folder();
  if (!desktop) return std::nullopt;
  return *desktop / "Duskharbor.desktop";
}

}  // namespace platform
