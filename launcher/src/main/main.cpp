// Duskharbor: the launcher's entry. It settles the install folder and the update server, describes the
// one window and hands control to the window shell until the window closes.
#include <cstdio>

#include "main/core/app.h"
#include "main/look/art.h"
#include "main/core/config.h"
#include "platform/instance.h"
#include "platform/platform.h"
#include "update/list/unflushed.h"

int main(int argc, char** argv) {
  platform::remember_arguments(argc, argv);
  Environment environment{platform::env_path("DUSKHARBOR_DIR"), platform::executable_path(),
                          platform::env_path("HOME")};
  auto dir = install_folder(environment);
  if (!dir) {
    std::fprintf(stderr, "Error: %s\n", dir.error().c_str());
    return 1;
  }
  std::string url = base_address(platform::env_text("DUSKHARBOR_URL"));
  // One launcher per install folder: a second start shows the first one's window and ends.
  auto lock = single_launcher(*dir);
  if (!lock) return 0;

  // Beside the window's creation: the icons and the first frame's picture decoded.
  start_first_decoding();

  WindowOptions options;
  options.title = "Duskharbor";
  options.width = 1152;
  options.height = 768;
  options.decorated = false;
  options.transparent = true;
  options.resizable = false;
  options.centered = true;
  options.icons = window_icons;
  // The window shows the screen's background at once, in the frame's opening (from the half-size copy, which decodes
  // in about a third of the time); the creation step (the system's font list loaded, the type faces baked, the pictures
  // decoded and uploaded, the sound device opened and the first check started) runs behind it.
  FirstArt first;
  options.first_frame = [&first](ImDrawList& painter, const Uploader& upload) {
    first = first_art(upload);
    paint_backdrop(&painter, first.shown, has_frame_picture());
  };

  auto folder = *dir;
  auto result = run_window(options, [&](Creation& creation) -> std::unique_ptr<ShellApp> {
    lock->on_wake([gui = creation.gui] {
      gui->send(WindowCommand::Restore);
      gui->send(WindowCommand::Focus);
    });
    auto app = App::create(creation, std::move(*dir), std::move(url), App::Clock::now(), std::move(first.kept));
    first = {};  // the first frame's textures, once the screen has its own
    return app;
  });
  // The window is gone; files an update wrote reach the disk before the process ends.
  update::settle(folder);
  if (!result) {
    std::fprintf(stderr, "Error: %s\n", result.error().c_str());
    return 1;
  }
  // Detached workers (a check, a scan, the game watch) may still run: end without tearing down the
  // libraries they are using.
  std::fflush(nullptr);
  platform::end_process(0);
}
