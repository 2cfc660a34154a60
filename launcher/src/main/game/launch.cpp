// Starting the game through "Play.bat" and watching it until it ends.
#include <thread>

#include "main/app.h"
#include "platform/platform.h"

void App::play(const Gui& gui) {
  auto child = platform::start_batch(dir / "Play.bat", dir, "DUSKHARBOR_LAUNCHER", "1");
  if (!child) {
    set_phase(*shared, *gui, Phase::failed("Could not start the game: " + child.error()));
    return;
  }
  set_phase(*shared, *gui, Phase::playing());
  gui->send(WindowCommand::Minimize);
  auto logs = platform::display(dir / "home" / "Logs");
  std::thread([process = std::move(*child), state = shared, gui, logs]() mutable {
    auto code = platform::wait(process);
    gui->send(WindowCommand::Restore);
    gui->send(WindowCommand::Focus);
    if (code && *code == 0)
      set_phase(*state, *gui, Phase::ready());
    else
      set_phase(*state, *gui, Phase::failed("The game closed with an error. Logs: " + logs));
  }).detach();
}
