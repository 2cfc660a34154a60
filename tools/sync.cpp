// duskharbor-sync: one update run without a window. Brings FOLDER to the file list of the update
// server at URL exactly as the launcher does (four workers, verified downloads, stale files removed,
// ".manifest.local" kept; files spread over the mirrors the server lists in "mirrors.txt") and prints
// the outcome. For operators checking a server, and for benchmarks.
//
//   duskharbor-sync [--limit RATE] FOLDER URL
// RATE: bytes per second for all transfers together, with an optional K, M or G (2^10, 2^20, 2^30).
#include <cstdio>
#include <string_view>

#include "main/shared.h"
#include "platform/instance.h"
#include "platform/platform.h"
#include "update/net/governor.h"
#include "update/net/http.h"
#include "update/list/unflushed.h"
#include "update/mirrors/mirrors.h"
#include "update/trust/trust.h"
#include "update/update_run.h"

int main(int argc, char** argv) {
  std::optional<std::uint64_t> limit;
  if (argc == 5 && std::string_view(argv[1]) == "--limit") {
    limit = update::parse_rate(argv[2]);
    if (!limit) {
      std::fprintf(stderr, "duskharbor-sync: --limit takes bytes per second, with an optional K, M or G\n");
      return 2;
    }
    argv += 2;
    argc -= 2;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: duskharbor-sync [--limit RATE] FOLDER URL\n");
    return 2;
  }
  if (limit) update::governor().set_limit(*limit);
  std::filesystem::path dir = argv[1];
  std::string url = argv[2];
  // Never two updaters on one folder: a launcher or another sync keeping it now means no run here.
  auto lock = platform::try_lock_folder(dir);
  if (!lock) {
    std::fprintf(stderr,
                 "duskharbor-sync: %s is in use by a Duskharbor launcher or another sync; nothing was changed\n",
                 platform::display(dir).c_str());
    return 1;
  }
  auto list = update::trust::fetch_signed(dir, url, "manifest.txt", update::trust::Asking::whole);
  if (!list) {
    std::fprintf(stderr, "duskharbor-sync: %s\n", list.error().message.c_str());
    return 1;
  }
  // Optional: without it (or with it out of reach) every file comes from URL.
  auto mirrors = update::trust::fetch_signed(dir, url, update::mirrors::mirrors_name, update::trust::Asking::whole);
  if (!mirrors && mirrors.error().refused) {
    std::fprintf(stderr, "duskharbor-sync: %s\n", mirrors.error().message.c_str());
    return 1;
  }
  std::string mirrors_text = mirrors ? mirrors->text.text : std::string();
  for (const auto& skipped : update::mirrors::parse(mirrors_text, url).skipped)
    std::fprintf(stderr, "duskharbor-sync: %s\n", skipped.c_str());
  Shared shared;
  auto result = update::apply(
      dir, url, list->text.text, shared, [] {}, mirrors_text);
  // The floor an older list cannot undercut moves only with the list it belongs to applied.
  if (result) result = update::trust::record_applied(dir, *list);
  if (!result) {
    std::fprintf(stderr, "duskharbor-sync: %s\n", result.error().c_str());
    // What the run wrote before it stopped reaches the disk as after a success.
    update::settle(dir);
    return 1;
  }
  std::printf("duskharbor-sync: %llu files handled, %llu bytes\n",
              static_cast<unsigned long long>(shared.files_done.load()),
              static_cast<unsigned long long>(shared.bytes_done.load()));
  // Printed when the folder is ready, as the launcher shows it; the written files then reach the disk
  // before the tool ends, as they do behind the launcher's finished screen.
  std::fflush(stdout);
  update::settle(dir);
  return 0;
}
