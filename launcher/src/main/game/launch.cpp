/*
 * Turns the child process's failed start, its running and its exit into phases for the report; the
 * wait sits on a detached thread, so the caller returns at once.
 */
#include "main/game/launch.h"

#include <thread>

#include "platform/platform.h"

void play_game(const std::filesystem::path& dir, const Gui& gui, const PhaseReport& report) {
  auto child = platform::start_batch(dir / "Play.bat", dir, "DUSKHARBOR_LAUNCHER", "1");
  if (!child) {
    report(Phase::failed(words("Could not start the game: %s", {as_is(child.error())})));
    return;
  }
  report(Phase::playing());
  gui->send(WindowCommand::Minimize);
  auto logs = platform::display(dir / "home" / "Logs");
  // Everything is captured by value or moved in, since the thread outlives this call and its
  // reference parameters.
  std::thread([process = std::move(*child), gui, report, logs]() mutable {
    auto code = platform::wait(process);
    gui->send(WindowCommand::Restore);
    gui->send(WindowCommand::Focus);
    if (code && *code == 0)
      report(Phase::ready());
    else
      report(Phase::failed(words("The game closed with an error. Logs: %s", {as_is(logs)})));
  }).detach();
}
