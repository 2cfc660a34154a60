#include "update/self_update.h"

#include "platform/instance.h"
#include "platform/platform.h"
#include "text.h"
#include "update/net/download.h"
#include "update/list/stored_list.h"
#include "update/update_run.h"

namespace update {

bool self_update(const std::string& url, const FileList& local_list, const FileList& server, const std::string& path) {
  auto executable = platform::executable_path();
  if (!executable) return false;
  std::error_code error;
  auto running = std::filesystem::canonical(*executable, error);
  if (error) return false;
  if (platform::display(running.filename()) != launcher_name) return false;

  const Entry& entry = server.at(path);
  if (auto sum = sha256_file(running); sum && *sum == entry.hash) return true;

  auto folder = running.has_parent_path() ? running.parent_path() : std::filesystem::path(".");
  auto fresh = folder / (std::string(launcher_name) + ".new");
  auto old = folder / (std::string(launcher_name) + ".old");
  std::filesystem::remove(old, error);

  Client client = agent();
  // A private counter: the screen's progress does not include the launcher.
  std::atomic<std::uint64_t> counter{0};
  if (!download(client, url_for(url, path), fresh, entry, counter)) return false;
  // The downloaded file becomes a program the way the running one is (a no-op where files need no mode).
  platform::copy_program_mode(running, fresh);
  if (!platform::rename_replace(running, old)) return false;
  if (!platform::rename_replace(fresh, running)) {
    (void)platform::rename_replace(old, running);
    return false;
  }

  if (auto dir = install_dir())
    (void)store_list(*dir, [&](const std::function<void(std::string_view)>& out) {
      write_list_with(
          local_list, {path}, [&](std::string_view) { return std::optional(entry); }, out);
    });

  // The new launcher waits for this one to end, then takes the install folder over.
  platform::mark_handover();
  platform::restart_as(running);
  platform::end_process(0);
}

}  // namespace update
