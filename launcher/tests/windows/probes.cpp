// Small Windows programs through which the tests on this machine drive the Windows side of the platform
// layer under Wine. One program, a verb per facility:
//   probes game FOLDER      start FOLDER\Play.bat as the launcher does; prints "exit N" or "error: ..."
//   probes scan             the drive scan over C: to Z:; prints each folder found
//   probes shortcut FOLDER  the desktop-shortcut step; prints whether the ".shortcut" marker exists
//   probes sync FOLDER URL  one update run; prints "ok" or the message
// Copied over PowerShell's place it is also a PowerShell that does what the shortcut script asks: given
// "-NoProfile -NonInteractive -Command SCRIPT" it writes the script into the desktop's shortcut file.
#include <cstdio>
#include <string>

#include "main/data_folder.h"
#include "main/shared.h"
#include "main/shortcut.h"
#include "platform/platform.h"
#include "text.h"
#include "update/http.h"
#include "update/update_run.h"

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
  std::fprintf(stderr, "usage: probes game FOLDER | scan | shortcut FOLDER | sync FOLDER URL\n");
  return 2;
}
