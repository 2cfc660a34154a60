// The update run as duskharbor-sync runs it, with the player's controls on standard input: a line
// "pause", "resume" or "limit RATE" (bytes per second) acts at once, as the launcher's controls do. For
// the speed-limit benchmark.
//
//   pause_probe [--limit RATE] FOLDER URL
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "main/shared.h"
#include "update/list/unflushed.h"
#include "update/net/governor.h"
#include "update/net/http.h"
#include "update/update_run.h"

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--limit") {
    if (auto rate = update::parse_rate(argv[2])) update::governor().set_limit(*rate);
    argv += 2;
    argc -= 2;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: pause_probe [--limit RATE] FOLDER URL\n");
    return 2;
  }
  std::thread([] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line == "pause") update::governor().pause();
      if (line == "resume") update::governor().resume();
      if (line.starts_with("limit "))
        if (auto rate = update::parse_rate(line.substr(6))) update::governor().set_limit(*rate);
    }
  }).detach();
  std::filesystem::path dir = argv[1];
  std::string url = argv[2];
  auto list = update::fetch_text(url, "manifest.txt");
  if (!list) {
    std::fprintf(stderr, "pause_probe: %s\n", list.error().c_str());
    return 1;
  }
  Shared shared;
  auto result = update::apply(dir, url, *list, shared, [] {});
  if (!result) {
    std::fprintf(stderr, "pause_probe: %s\n", result.error().c_str());
    return 1;
  }
  std::printf("pause_probe: done\n");
  std::fflush(stdout);
  update::settle(dir);
  return 0;
}
