// Update checks as an idle launcher makes them every five minutes, without the window or the wait:
// the same App::check (the three texts, then the update run), COUNT times in a row.
//   check_probe FOLDER URL COUNT [unconditional]
// "unconditional" forgets the kept answers before each check, so every text is asked for whole, as a
// launcher that keeps nothing does.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "main/core/app.h"
#include "update/list/text_cache.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: check_probe FOLDER URL COUNT [unconditional]\n");
    return 2;
  }
  bool unconditional = argc > 4 && std::string(argv[4]) == "unconditional";
  auto app = std::make_unique<App>();
  app->dir = argv[1];
  app->url = argv[2];
  app->sound = Sound::create(app->dir);
  Gui gui = std::make_shared<GuiContext>();
  int count = std::atoi(argv[3]);
  for (int i = 0; i < count; ++i) {
    if (unconditional)
      for (const char* name : {"version.txt", "notes.txt", "manifest.txt"}) {
        std::error_code ignored;
        std::filesystem::remove(update::kept_path(app->dir, name), ignored);
      }
    app->check(gui);
    Phase phase;
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      phase = app->shared->phase.get();
    } while (phase.kind == PhaseKind::Checking || phase.kind == PhaseKind::Updating);
    if (phase.kind != PhaseKind::Ready) {
      std::fprintf(stderr, "check_probe: check %d ended with: %s\n", i + 1, phase.message.c_str());
      return 1;
    }
  }
  return 0;
}
